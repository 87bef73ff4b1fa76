#pragma once

#include "app/ui/page/studio_commands.h"

#include <QList>
#include <QString>

class QWidget;

namespace orvel {

struct PaletteEntry;

// Ctrl+K: every command, page and piece of the open book in one search; the chosen command
// runs after the palette has closed.
class PaletteCommands : public StudioCommands {
public:
    using StudioCommands::StudioCommands;

    void register_commands(CommandTable& table) override;

    // What the palette lists now, in its order: the offered commands, the studio pages and
    // the open book's scenes, cards, lines, promises, records, pictures, notes, rounds and tasks.
    QList<PaletteEntry> _palette_entries();
    // One line of a stored text: white space collapsed, `fallback` when empty, cut to `limit`
    // characters with "…".
    static QString _palette_preview(const QString& value, const QString& fallback, int limit = 86);

    void _open_palette();
    // Shows the research page at one record.
    void _open_research_item(qint64 item_id);

private:
    // Shows a card page at one record.
    void _open_card(QWidget* panel, qint64 item_id);
    // Shows the story promises page at one promise.
    void _open_story_promise(qint64 item_id);
    // The studio page of a navigator row (the pages made first); nullptr for a row without one.
    QWidget* _page(const QString& attribute);
    bool _has_page(const QString& attribute);
    // Runs a row of the table as its own command does, whatever its enabled rule says.
    void _run_row(const QString& id);

    // The table the palette lists; set when the rows are registered.
    CommandTable* _table = nullptr;
};

}  // namespace orvel
