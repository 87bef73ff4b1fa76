#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;

namespace orvel {

// One entry of the palette: what it shows and what it runs.
struct PaletteEntry {
    QString title;
    QString hint;
    std::function<void()> callback;
    QString section = QStringLiteral("Действия");
    QString keywords;
    QString badge;
    // Lower-cased title, hint, section and keywords (the badge is shown, not searched): made
    // once per opening.
    QString search_text;
};

// One searchable list of everything the author can do or open. The dialog knows nothing of
// the window: it is given its entries and hands back the chosen command, which the caller
// runs after the dialog has closed.
class CommandPalette : public QDialog {
    Q_OBJECT

public:
    struct Section {
        const char* label;  // UTF-8
        const char* value;  // "all" or the label itself
    };
    static const std::array<Section, 9> SECTIONS;

    explicit CommandPalette(QList<PaletteEntry> entries, QWidget* parent = nullptr);

    QLineEdit* search = nullptr;
    QComboBox* section = nullptr;
    QLabel* count_label = nullptr;
    QLabel* empty_label = nullptr;
    QListWidget* list = nullptr;

    // The chosen entry's command once the dialog was accepted.
    std::function<void()> selected;
    std::optional<PaletteEntry> selected_entry;

    // Lower scores rank higher; nothing: the entry does not match every token.
    static std::optional<int> _score(const PaletteEntry& entry, const QStringList& tokens);
    void _filter();
    void _run();
    // The titles of the listed rows, in order.
    QStringList shown_titles() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // True when the key moved the current row.
    bool _move(int key);
    QList<PaletteEntry> _entries;
    // Per entry, made once per opening: the lower-cased title and its words.
    struct Title {
        QString title;
        QStringList words;
    };
    QList<Title> _titles;
};

}  // namespace orvel
