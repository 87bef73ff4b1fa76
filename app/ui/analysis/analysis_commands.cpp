// The book-wide checks of the manuscript: the analyser page's wiring, the search centre, the
// replace over the whole book, the scene's history and the character appearance map.

#include "app/ui/analysis/analysis_commands.h"

#include "app/config/user_error.h"
#include "app/core/backup.h"
#include "app/core/number_format.h"
#include "app/core/storage.h"
#include "app/ui/analysis/appearance_map_dialog.h"
#include "app/ui/analysis/book_replace_dialog.h"
#include "app/ui/analysis/history_dialog.h"
#include "app/ui/analysis/manuscript_search_dialog.h"
#include "app/ui/analysis/review_panel.h"
#include "app/ui/editor/editor.h"
#include "app/ui/page/book_session.h"
#include "app/ui/page/command_table.h"
#include "app/ui/page/prompter.h"
#include "app/ui/page/studio_context.h"

#include <QDir>

namespace orvel {

AnalysisCommands::AnalysisCommands(StudioContext& context, QObject* parent) : StudioCommands(context, parent) {
    // The queue shows every scene's stage: a card saved, a stage set or a scene added anywhere
    // reaches it at once, the check results staying.
    connect(&context.session(), &BookSession::changed, this, [this](BookSession::Changes what) {
        if (!what.testFlag(BookSession::Change::Scenes)) return;
        if (auto* review = _context.page<ReviewPanel>(false)) review->reload();
    });
}

QWidget* AnalysisCommands::make_review_panel(StudioContext& context, QWidget* parent) {
    auto* panel = new ReviewPanel(parent);
    panel->set_prompter([&context]() -> Prompter& { return context.prompter(); });
    return panel;
}

void AnalysisCommands::connect_pages() {
    if (auto* review = _context.page<ReviewPanel>()) {
        connect(review, &ReviewPanel::scene_requested, this, [this](qint64 scene_id) { _context.open_scene(scene_id); });
        // The tree, the card and the other pages that show the stage follow.
        connect(review, &ReviewPanel::status_changed, this, [this] { _context.structure_changed(); });
    }
}

void AnalysisCommands::_show_appearance_map() {
    Storage* store = _context.session().store();
    if (!store) {
        _context.prompter().information(_context.dialog_parent(), QStringLiteral("Карта появлений"),
                                        QStringLiteral("Сначала откройте проект."));
        return;
    }
    // The map counts what the editor holds.
    _context.session().save_open_scene(false);
    AppearanceMapDialog dialog(*store, _context.dialog_parent());
    _context.prompter().run_dialog(dialog);
}

// ---- Search centre -------------------------------------------------------------------------------

void AnalysisCommands::_search_book() {
    BookSession& session = _context.session();
    Storage* store = session.store();
    if (!store) {
        _context.prompter().information(_context.dialog_parent(), QStringLiteral("Поиск"),
                                        QStringLiteral("Сначала откройте проект."));
        return;
    }
    // The search reads the stored texts: the editor's text goes in first.
    session.save_open_scene(false);
    ManuscriptSearchDialog dialog(*store, _context.dialog_parent());
    if (_context.prompter().run_dialog(dialog) != QDialog::Accepted || !dialog.selected_result) return;
    const SearchHit hit = *dialog.selected_result;
    _context.open_scene(hit.scene_id);
    // A save that failed keeps another scene, or this one with text the search never saw, in
    // the editor: the hit's offsets would select the wrong words there.
    if (session.open_scene() != hit.scene_id || session.has_unsaved_text()) return;
    _context.editor().focus_text_range(int(hit.start), int(hit.end));
    _context.editor().setFocus();
}

// ---- Scene history -------------------------------------------------------------------------------

void AnalysisCommands::_show_history() {
    BookSession& session = _context.session();
    QWidget* parent = _context.dialog_parent();
    if (!session.store() || !session.open_scene()) {
        _context.prompter().information(parent, QStringLiteral("История"), QStringLiteral("Сначала выберите сцену."));
        return;
    }
    // The editor's text becomes a version itself, and the dialog compares with it. Restoring
    // over text that no version holds would lose it: a failed save stops here.
    if (!session.save_open_scene(true)) {
        _context.prompter().warning(parent, QStringLiteral("История"),
                                    QStringLiteral("Не удалось сохранить открытую сцену, поэтому история не открыта. "
                                                   "Текст сцены остаётся в редакторе."));
        return;
    }
    const qint64 scene_id = *session.open_scene();
    HistoryDialog dialog(*session.store(), scene_id, _context.prompter(), parent);
    if (_context.prompter().run_dialog(dialog) != QDialog::Accepted || !dialog.restored_content) return;
    // The editor's scene change refreshes the format bar.
    _context.editor().set_scene(*dialog.restored_content, dialog.restored_html);
    _context.invalidate_scene_documents(QList<qint64>{scene_id});
    // An unsaved change like any typed one: the next save writes it.
    _context.schedule_quick_save();
    _context.show_status(QStringLiteral("Версия восстановлена (не забудьте сохранить)."), 5000);
}

// ---- Book-wide replace ---------------------------------------------------------------------------

void AnalysisCommands::_replace_book() {
    const QString title = QStringLiteral("Замена");
    BookSession& session = _context.session();
    QWidget* parent = _context.dialog_parent();
    Storage* store = session.store();
    BackupManager* backup = session.backup();
    if (!store || !backup) {
        _context.prompter().information(parent, title, QStringLiteral("Сначала откройте проект."));
        return;
    }
    // The preview must see the editor's text, and the reload after the replace would throw
    // away text that no history entry holds: a save that fails stops here.
    if (session.open_scene() && !session.save_open_scene(true)) {
        _context.prompter().warning(parent, title,
                                    QStringLiteral("Не удалось сохранить открытую сцену, поэтому замена не начата. "
                                                   "Текст сцены остаётся в редакторе."));
        return;
    }
    BookReplaceDialog dialog(*store, parent);
    if (_context.prompter().run_dialog(dialog) != QDialog::Accepted) return;
    const QList<qint64> chosen = dialog.selected_scene_ids();
    if (!_context.prompter().question(parent, QStringLiteral("Применить замену?"),
                                      QStringLiteral("Будут изменены сцены: %1.\nПеред заменой создаётся резервная "
                                                     "копия, а старый текст каждой сцены попадает в историю версий.")
                                          .arg(grouped(chosen.size())),
                                      false)) {
        return;
    }
    QString copy;
    ReplaceResult result;
    try {
        const std::optional<QString> made = backup->backup_now();
        // No copy, no replace: the promise of the dialog is a copy made before it.
        if (!made) throw UserError(QStringLiteral("Резервная копия не создана: файл книги не найден."));
        copy = *made;
        result = store->replace_in_scenes(dialog.query(), dialog.replacement(), chosen, dialog.case_sensitive_value(),
                                          dialog.whole_words_value());
    } catch (const std::exception& failure) {
        _context.prompter().critical(parent, QStringLiteral("Замена не выполнена"), failure_message(failure));
        return;
    }
    _context.invalidate_scene_documents(chosen);
    const std::optional<qint64> open = session.open_scene();
    if (open && chosen.contains(*open)) _context.load_scene(*open);
    _context.update_status();
    _context.prompter().information(
        parent, QStringLiteral("Замена завершена"),
        QStringLiteral("Изменено сцен: %1. Заменено фрагментов: %2.\n\nРезервная копия:\n%3")
            .arg(grouped(result.scenes), grouped(result.replacements), QDir::toNativeSeparators(copy)));
}

// ---- Commands ------------------------------------------------------------------------------

void AnalysisCommands::register_commands(CommandTable& table) {
    table.add({
        .id = QStringLiteral("scene_history"),
        .title = QStringLiteral("История версий сцены…"),
        .palette_hint = QStringLiteral("До 100 снимков текущей сцены"),
        .palette_section = QStringLiteral("Рукопись"),
        .run = [this] { _show_history(); },
    });
    table.add({
        .id = QStringLiteral("search_book"),
        .title = QStringLiteral("Поисковый центр рукописи…"),
        .shortcuts = keys("Ctrl+Shift+F"),
        .palette_hint = QStringLiteral("{shortcut} · точные вхождения и смысловой поиск"),
        .palette_section = QStringLiteral("Рукопись"),
        .run = [this] { _search_book(); },
    });
    table.add({
        .id = QStringLiteral("replace_book"),
        .title = QStringLiteral("Замена по всей книге…"),
        .shortcuts = keys("Ctrl+Shift+H"),
        .palette_hint = QStringLiteral("{shortcut} — с предпросмотром и копией"),
        .palette_section = QStringLiteral("Рукопись"),
        .run = [this] { _replace_book(); },
    });
    table.add({
        .id = QStringLiteral("appearance_map"),
        .title = QStringLiteral("Карта появлений героев…"),
        .palette_hint = QStringLiteral("Кто в каких главах упоминается"),
        .palette_section = QStringLiteral("Мир"),
        .run = [this] { _show_appearance_map(); },
    });
}

}  // namespace orvel
