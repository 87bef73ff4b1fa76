/*
 * Collects what the author can jump to into one flat list, shows it in the command palette and
 * runs the chosen entry. register_commands() comes first: it adds the row that opens the palette
 * and keeps the command table that the list is later built from. The list is made anew at each
 * opening: commands, then studio sections, then, with a book open, its scenes, cards and other
 * records. Entries for records carry ids or page names instead of pages, and the page is looked up
 * only when an entry is chosen.
 */
#include "app/ui/window/palette_commands.h"
#include "app/core/number_format.h"

#include "app/core/count_words.h"
#include "app/core/storage.h"
#include "app/core/storage_outline.h"
#include "app/ui/page/book_session.h"
#include "app/ui/page/command_table.h"
#include "app/ui/page/prompter.h"
#include "app/ui/page/studio_context.h"
#include "app/ui/page/studio_page.h"
#include "app/ui/window/command_palette.h"
#include "app/ui/window/studio_tabs.h"
#include "app/ui/world/story_promises_panel.h"

#include <QAction>
#include <QRegularExpression>

namespace orvel {

// Makes a one-line hint out of longer text; blank text gives the fallback.
QString PaletteCommands::_palette_preview(const QString& value, const QString& fallback, int limit) {
    // Line breaks and runs of spaces collapse into single spaces, so a card of several paragraphs
    // fits one row, and text of blanks alone counts as empty.
    const QString line = value.simplified();
    if (line.isEmpty()) return fallback;
    // The kept length is one less than the limit to leave room for the ellipsis: for a limit of
    // 60, 59 is passed.
    return cut_preview(line, limit, limit - 1, u"…", Tail::Trimmed);
}

// Must run before the palette is opened, since both the list and _run_row() go through the stored
// pointer. The table is not owned and has to stay alive as long as this object uses it; the row's
// function captures this object, so it must live as long as that row can run.
void PaletteCommands::register_commands(CommandTable& table) {
    _table = &table;
    table.add({
        .id = QStringLiteral("palette"),
        .title = QStringLiteral("Палитра команд…"),
        .shortcuts = keys("Ctrl+K"),
        .run = [this] { _open_palette(); },
    });
}

// Calls page() on the matching tab only, because asking for a page may build it. An unknown name
// gives nullptr.
QWidget* PaletteCommands::_page(const QString& attribute) {
    for (const StudioContext::StudioTab& tab : _context.studio_tabs()) {
        if (tab.attribute == attribute) return tab.page();
    }
    return nullptr;
}

// An id without a row, or a row without a function, is ignored.
void PaletteCommands::_run_row(const QString& id) {
    if (const CommandRow* row = _table->row(id); row && row->run) row->run();
}

// Compares names without calling page(), so filling the palette does not build the studio pages
// just to learn which are registered.
bool PaletteCommands::_has_page(const QString& attribute) {
    for (const StudioContext::StudioTab& tab : _context.studio_tabs()) {
        if (tab.attribute == attribute) return true;
    }
    return false;
}

void PaletteCommands::_open_palette() {
    CommandPalette palette(_palette_entries(), _context.dialog_parent());
    // Both are checked: a dialog may be accepted with no row selected, and calling an empty
    // function would throw. The palette stays in scope during the call below because the function
    // is its member.
    if (_context.prompter().run_dialog(palette) != QDialog::Accepted || !palette.selected) return;
    // Runs once the palette has closed: a command may open a dialog of its own.
    palette.selected();
}

// The tab is opened before the card is selected. A page that does not implement SelectablePage is
// still opened, just without a selection.
void PaletteCommands::_open_card(QWidget* panel, qint64 item_id) {
    _context.open_tab(panel);
    if (auto* selectable = dynamic_cast<SelectablePage*>(panel)) selectable->select_id(item_id);
}

// The page is looked up when the entry is chosen; if it is not registered, nothing happens.
void PaletteCommands::_open_research_item(qint64 item_id) {
    if (QWidget* research = _page(QStringLiteral("research_panel"))) _open_card(research, item_id);
}

void PaletteCommands::_open_story_promise(qint64 item_id) {
    if (QWidget* panel = _page(QStringLiteral("story_promises_panel"))) _open_card(panel, item_id);
}

// Entries keep the order in which they are appended, so the order of the blocks below is the order
// handed to the palette.
QList<PaletteEntry> PaletteCommands::_palette_entries() {
    QList<PaletteEntry> entries;
    // Puts the arguments into the member order of PaletteEntry, where the function stands third,
    // before the section. Keywords and badge may be left out.
    const auto add = [&](const QString& title, const QString& hint, const QString& section, std::function<void()> run,
                         const QString& keywords = {}, const QString& badge = {}) {
        entries.append({title, hint, std::move(run), section, keywords, badge, {}});
    };
    const QString actions = QStringLiteral("Действия");
    const QString manuscript = QStringLiteral("Рукопись");
    const QString world = QStringLiteral("Мир");
    const QString review = QStringLiteral("Редактура");
    const QString plot = QStringLiteral("Сюжет");
    const QString release = QStringLiteral("Выпуск");
    // A page row opens its page, making the studio pages first when they are not made yet.
    const auto open_page = [this](const char* attribute) {
        // Captures the bare pointer, not a copy of the text, so pass string literals: the entry
        // runs after this function has returned.
        return [this, attribute] { _context.open_tab(_page(QString::fromLatin1(attribute))); };
    };

    // The commands, in the order the author learns them: a row of the command table each,
    // or every row of a group. Only commands that exist and are offered now.
    static const char* const order[] = {
        "new_project", "welcome", "save", "search_book", "replace_book", "review_comment", "review_suggestion",
        "new_chapter", "new_scene", "scene_history", "book_goal", "book_info", "manuscript_readiness",
        "appearance_map", "story_template", "story_promises", "speak_scene", "stop_speaking", "sprint", "what_next",
        "export_book", "export_print_pdf", "export_portable_project", "import_portable_project", "create_review_package",
        "import_review_comments", "review_import_history", "create_transfer_package", "restore_from_package",
        "backup_now", "restore_backup", "project_health", "encrypt_project", "program_settings", "ai_settings",
        "ai_extract", "ai_rescan", "ai_consistency", "quick_check", "ai_scene_review", "ai_continuations",
        "ai_tool.*", "simple_mode", "focus_mode", "theme.*", "help", "product_site", "silence", "ambience.*",
        "custom_sound",
    };
    CommandTable& table = *_table;
    for (const char* item : order) {
        const QString id = QString::fromLatin1(item);
        QList<const CommandRow*> rows;
        if (id.endsWith(u'*')) {
            // Only the star is cut off and the dot stays: "theme.*" asks for rows starting with
            // "theme.", so an id such as "themes" would not match.
            rows = table.rows_starting(id.chopped(1));
        } else if (const CommandRow* row = table.row(id)) {
            rows.append(row);
        }
        for (const CommandRow* row : std::as_const(rows)) {
            // Decided while the list is built; the next opening of the palette asks again.
            if (!CommandTable::is_enabled(*row)) continue;
            // The entry triggers the row's action instead of calling its function, so whatever is
            // connected to that action reacts as it does for other triggers. The captured pointer
            // has to stay valid until the entry runs.
            QAction* action = table.action(row->id);
            add(CommandTable::palette_title(*row), table.palette_hint(*row),
                row->palette_section.isEmpty() ? actions : row->palette_section, [action] { action->trigger(); });
        }
    }

    // From the registry rows, built or not: opening one makes the pages.
    for (const StudioContext::StudioTab& tab : _context.studio_tabs()) {
        // The general hint stays when the tab's group is not in GROUPS or has no description.
        QString hint = QStringLiteral("Панель студии справа");
        for (const StudioTabs::Group& group : StudioTabs::GROUPS) {
            if (QString::fromUtf8(group.name) == tab.group && group.description)
                hint = QString::fromUtf8(group.description);
        }
        // Copied because the entry outlives the loop variable. The group name goes into both the
        // keywords and the badge.
        const QString attribute = tab.attribute;
        add(tab.label, hint, QStringLiteral("Разделы"), [this, attribute] { _context.open_tab(_page(attribute)); },
            QStringLiteral("открыть вкладку панель студия ") + tab.group, tab.group);
    }

    // Without an open book the list ends here, with commands and sections only; the blocks below
    // read from the store.
    Storage* open_store = _context.session().store();
    if (!open_store) return entries;
    Storage& store = *open_store;
    // The outline carries titles and statuses only, never the texts of the scenes.
    const BookOutline outline = store.outline();
    for (const OutlineChapter& chapter : outline.chapters) {
        for (const OutlineScene& scene : chapter.scenes) {
            // The placeholder goes into the keywords as well as the hint, so scenes without a
            // status carry a word to be found by. A scene with a status reads as chapter title,
            // dot, status.
            const QString status = scene.status.isEmpty() ? QStringLiteral("Без этапа") : scene.status;
            // The outline is local to this function, so the entry keeps the number and not a
            // reference to the scene.
            const qint64 id = scene.id;
            add(scene.title, chapter.title + QStringLiteral(" · ") + status, manuscript,
                [this, id] { _context.open_scene(id); },
                QStringLiteral("сцена глава ") + chapter.title + QLatin1Char(' ') + status, QStringLiteral("Сцена"));
        }
    }
    // Characters and places differ only in these values, so one loop serves both. A further kind
    // needs a Storage method of the same signature whose rows have "id", "name" and "card". The
    // keywords end in a space because the card text is appended directly.
    const struct {
        const char* attribute;
        StorageRows (Storage::*rows)();
        const char* fallback;
        const char* keywords;
        const char* badge;
    } cards[] = {
        {"characters_tab", &Storage::characters, "Карточка персонажа", "персонаж герой ", "Персонаж"},
        {"world_tab", &Storage::locations, "Карточка места", "место локация мир ", "Место"},
    };
    for (const auto& kind : cards) {
        const QString attribute = QString::fromLatin1(kind.attribute);
        // A kind whose page is not registered is skipped before its rows are read, as its entries
        // would have nothing to open.
        if (!_has_page(attribute)) continue;
        for (const StorageRow& row : (store.*kind.rows)()) {
            const qint64 id = row.integer("id");
            // The full card text goes into the keywords, while the hint shows only its shortened
            // preview; a word deep in a long card is therefore still among the keywords.
            const QString card = row.text("card");
            add(row.text("name"), _palette_preview(card, QString::fromUtf8(kind.fallback)), world,
                [this, attribute, id] { _open_card(_page(attribute), id); }, QString::fromUtf8(kind.keywords) + card,
                QString::fromUtf8(kind.badge));
        }
    }
    // These entries open the panel as a whole and select no line, so no id is captured.
    if (_has_page(QStringLiteral("plotlines_panel"))) {
        for (const StorageRow& line : store.plotlines()) {
            const QString description = line.text("description");
            add(line.text("name"), _palette_preview(description, QStringLiteral("Сюжетная линия")), plot,
                open_page("plotlines_panel"), QStringLiteral("сюжет линия арка ") + description,
                QStringLiteral("Линия"));
        }
    }
    if (_has_page(QStringLiteral("story_promises_panel"))) {
        for (const StorageRow& promise : store.story_promises()) {
            const qint64 id = promise.id();
            // Stored as a code and replaced by its label from the panel's own table, so both
            // places show the same wording. A code missing from the table is shown as it is.
            QString state = promise.text("status");
            for (const auto& label : StoryPromisesPanel::STATUS_LABELS)
                if (state == QLatin1String(label.status)) state = QString::fromUtf8(label.label);
            add(promise.text("title"), promise.text("kind") + QStringLiteral(" · ") + state, plot,
                [this, id] { _open_story_promise(id); },
                QStringLiteral("обещание загадка развязка завязка ") + promise.text("note"), QStringLiteral("Обещание"));
        }
    }
    if (_has_page(QStringLiteral("research_panel"))) {
        for (const StorageRow& record : store.research_items()) {
            const qint64 id = record.id();
            const QString source = record.text(QStringLiteral("source"));
            const QString note = record.text(QStringLiteral("note"));
            const QString kind = record.text(QStringLiteral("kind"));
            // The hint falls back in two steps: the source, then the note if the source is blank,
            // then the placeholder if both are. Kind "Статья" with a blank source and the note
            // "том 2" gives "Статья · том 2".
            add(record.text(QStringLiteral("title")),
                kind + QStringLiteral(" · ") +
                    _palette_preview(source.trimmed().isEmpty() ? note : source, QStringLiteral("Без источника")),
                QStringLiteral("Оформление"), [this, id] { _open_research_item(id); },
                QStringLiteral("исследование архив источник ") + source + QLatin1Char(' ') + note, kind);
        }
    }
    // As with plot lines, choosing an asset opens the panel without selecting the asset.
    if (_has_page(QStringLiteral("art_studio_panel"))) {
        for (const StorageRow& asset : store.art_assets(QString(), 0, 100)) {
            const QString prompt = asset.text("prompt");
            add(asset.text("title"), _palette_preview(prompt, QStringLiteral("Материал арт-студии")),
                QStringLiteral("Оформление"), open_page("art_studio_panel"),
                QStringLiteral("арт изображение референс ") + prompt, QStringLiteral("Арт"));
        }
    }
    if (_has_page(QStringLiteral("favorites_panel"))) {
        for (const StorageRow& fragment : store.favorites()) {
            const QString content = fragment.text(QStringLiteral("content"));
            const QString kind = fragment.text(QStringLiteral("kind"));
            // A fragment has no title of its own here, so its shortened content serves as one. The
            // kind gets a capital first letter and lower case for the rest: "цитата" becomes
            // "Цитата", and an empty kind stays empty.
            add(_palette_preview(content, QStringLiteral("Заметка")), kind.left(1).toUpper() + kind.mid(1).toLower(),
                review, open_page("favorites_panel"), QStringLiteral("заметка цитата избранное ") + content,
                QStringLiteral("Заметка"));
        }
    }
    // No page check here: these entries run a command row instead of opening a page. They all lead
    // to the same import history, whichever round is chosen.
    for (const StorageRow& round : store.review_imports()) {
        const QString label = round.text(QStringLiteral("round_label"));
        const QString reviewer = round.text(QStringLiteral("reviewer"));
        const QString source = round.text(QStringLiteral("source_file"));
        // Each missing part has its own placeholder, so a round with no reviewer and the source
        // "a.docx" reads "Редактор не указан · a.docx".
        add(label.isEmpty() ? QStringLiteral("Редакторский раунд") : label,
            (reviewer.isEmpty() ? QStringLiteral("Редактор не указан") : reviewer) + QStringLiteral(" · ") +
                (source.isEmpty() ? QStringLiteral("Источник не указан") : source),
            review, [this] { _run_row(QStringLiteral("review_import_history")); },
            QStringLiteral("история импорт правки редактор раунд"), QStringLiteral("Раунд"));
    }
    if (_has_page(QStringLiteral("release_monitor_panel"))) {
        for (const StorageRow& task : store.publication_tasks(QStringLiteral("all"), {}, 100)) {
            const QString category = task.text("category");
            // For a finished task the word for done replaces the due date; the date is shown only
            // while the task is open.
            const QString when = task.integer("done") ? QStringLiteral("Готово") : shown_stamp(task.text("due_date"));
            // The note is in the keywords but not in the hint, so a task can be listed for a word
            // that its row does not show.
            add(task.text("title"), category + QStringLiteral(" · ") + when, release, open_page("release_monitor_panel"),
                QStringLiteral("календарь релиз задача ") + category + QLatin1Char(' ') + task.text("note"),
                QStringLiteral("Задача"));
        }
    }
    return entries;
}

}  // namespace orvel
