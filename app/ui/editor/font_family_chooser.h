#pragma once

// The format bar's chooser of a font family. A QFontComboBox lists every installed family (and
// resolves the current font against them) as it is made and again at every change of the current
// font, which put the font database's lookups on the path to the window's first frame although
// the editor starts hidden. This chooser shows the current family alone and lists the installed
// ones the first time the author opens it or goes into its field; after that it behaves as the
// toolkit's: each family drawn in its own face, typing completes a name, Enter or a click takes it.

#include <QComboBox>
#include <QFont>

namespace orvel {

class FontFamilyChooser : public QComboBox {
    Q_OBJECT

public:
    explicit FontFamilyChooser(QWidget* parent = nullptr);

    QFont currentFont() const { return QFont(family_); }
    // Shows `font`'s family; emits nothing. A family the list does not hold is shown as it is.
    void setCurrentFont(const QFont& font);
    bool families_listed() const { return listed_; }

    void showPopup() override;
    QSize sizeHint() const override;

signals:
    // The author took another family from the list.
    void currentFontChanged(const QFont& font);

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    void list_families();
    void show_family();
    void take_index(int index);

    QString family_;
    bool listed_ = false;
    bool showing_ = false;  // the chooser itself moves the current row: nothing was chosen
};

}  // namespace orvel
