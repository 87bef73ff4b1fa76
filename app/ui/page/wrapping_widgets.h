#pragma once

#include <QCheckBox>
#include <QLayout>
#include <QList>
#include <QPushButton>

namespace orvel {

// A row of widgets that wraps onto further lines when the width runs out, so that a row of
// buttons in a narrow dock keeps every label whole. Each widget keeps its size hint; a line
// holds as many as fit. The height follows the width (heightForWidth).
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int spacing = 6);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(_items.size()); }
    QLayoutItem* itemAt(int index) const override { return _items.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return _arrange(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    int _arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> _items;
};

// A check box whose text wraps onto further lines in a narrow dock instead of being cut:
// its text stays what `text()` says, its height follows its width.
class WrappingCheckBox : public QCheckBox {
    Q_OBJECT

public:
    explicit WrappingCheckBox(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    int _indicator_room() const;
    QRect _text_rect(int width) const;
};

// A push button whose text wraps onto further lines in a narrow dock instead of being cut;
// `text()` stays the whole label, the height follows the width.
class WrappingButton : public QPushButton {
    Q_OBJECT

public:
    WrappingButton(const QIcon& icon, const QString& text, QWidget* parent = nullptr);
    explicit WrappingButton(const QString& text, QWidget* parent = nullptr) : WrappingButton(QIcon(), text, parent) {}

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // The room around the text: the style's padding and the icon.
    int _chrome() const;
    int _longest_word(const QString& text) const;
};

}  // namespace orvel
