#pragma once

#include <QDialog>
#include <QString>

#include <array>
#include <utility>

class QLabel;
class QLineEdit;
class QListWidget;
class QTextBrowser;

namespace orvel {

// The studio's help: nineteen sections with a search over their titles and their text.
class HelpDialog : public QDialog {
    Q_OBJECT

public:
    struct Section {
        const char* title;  // UTF-8, plain text
        const char* body;   // UTF-8, small rich text: headings, paragraphs, lists, one table
    };
    static const std::array<Section, 19> SECTIONS;

    // Opens at `start_section`, clamped to the sections there are.
    explicit HelpDialog(QWidget* parent = nullptr, int start_section = 0);

    QLineEdit* search = nullptr;
    QListWidget* sections = nullptr;
    QTextBrowser* viewer = nullptr;
    // Shown while a search matches no section.
    QLabel* nothing_found = nullptr;

    // Shows section `row`; nothing for a row outside the list.
    void _show(int row);
    // Hides the titles of sections whose title and visible text both lack the search text,
    // and opens the first matching section. With no match, or an empty search, the section
    // shown stays; with no match the «Ничего не найдено» line says so.
    void _filter(const QString& text);

    // A section's text as the reader sees it (markup removed), lower-cased.
    static QString searchable_text(int row);
};

}  // namespace orvel
