// The local checks in the window: live proofreading of the open scene, the analyser page's
// wiring and the character appearance map.

#include "app/ui/window/main_window.h"
#include "app/ui/page/command_table.h"
#include "app/ui/window/window_context.h"

#include "app/core/storage.h"
#include "app/config/user_error.h"
#include "app/core/backup.h"
#include "app/core/number_format.h"
#include "app/ui/analysis/appearance_map_dialog.h"
#include "app/ui/analysis/book_replace_dialog.h"
#include "app/ui/analysis/history_dialog.h"
#include "app/ui/analysis/manuscript_search_dialog.h"
#include "app/ui/analysis/review_panel.h"
#include "app/ui/editor/editor.h"
#include "app/ui/editor/editor_format_bar.h"
#include "app/ui/page/prompter.h"
#include "app/ui/page/studio_page.h"

#include <QDir>
#include <QStatusBar>

namespace orvel {

QWidget* MainWindow::_make_review_panel(StudioContext& context, QWidget* parent) {
    MainWindow& window = window_of(context);
    auto* panel = new ReviewPanel(parent);
    panel->set_prompter([&window]() -> Prompter& { return window.prompter(); });
    return panel;
}

void MainWindow::_connect_analysis_signals() {
    if (auto* review = qobject_cast<ReviewPanel*>(page(QStringLiteral("review_panel")))) {
        connect(review, &ReviewPanel::scene_requested, this, &MainWindow::_open_scene_from_board);
        // The structure-change sync binds the page again, which clears its results.
        connect(review, &ReviewPanel::status_changed, this, [this] { _on_structure_changed(); });
    }
}

void MainWindow::_show_appearance_map() {
    if (!storage) {
        prompter().information(this, QStringLiteral("Карта появлений"), QStringLiteral("Сначала откройте проект."));
        return;
    }
    // The map counts what the editor holds.
    save_current_scene(false);
    AppearanceMapDialog dialog(*storage, this);
    prompter().run_dialog(dialog);
}

// ---- Search centre -------------------------------------------------------------------------------

void MainWindow::_search_book() {
    if (!storage) {
        prompter().information(this, QStringLiteral("Поиск"), QStringLiteral("Сначала откройте проект."));
        return;
    }
    // The search reads the stored texts: the editor's text goes in first.
    save_current_scene(false);
    ManuscriptSearchDialog dialog(*storage, this);
    if (prompter().run_dialog(dialog) != QDialog::Accepted || !dialog.selected_result) return;
    const SearchHit hit = *dialog.selected_result;
    _open_scene_from_board(hit.scene_id);
    // A save that failed keeps another scene, or this one with text the search never saw, in
    // the editor: the hit's offsets would select the wrong words there.
    if (current_scene_id != hit.scene_id || _scene_dirty) return;
    editor->focus_text_range(int(hit.start), int(hit.end));
    editor->setFocus();
}

// ---- Scene history -------------------------------------------------------------------------------

void MainWindow::_show_history() {
    if (!storage || !current_scene_id) {
        prompter().information(this, QStringLiteral("История"), QStringLiteral("Сначала выберите сцену."));
        return;
    }
    // The editor's text becomes a version itself, and the dialog compares with it. Restoring
    // over text that no version holds would lose it: a failed save stops here.
    if (!save_current_scene(true)) {
        prompter().warning(this, QStringLiteral("История"),
                           QStringLiteral("Не удалось сохранить открытую сцену, поэтому история не открыта. "
                                          "Текст сцены остаётся в редакторе."));
        return;
    }
    const qint64 scene_id = *current_scene_id;
    HistoryDialog dialog(*storage, scene_id, prompter(), this);
    if (prompter().run_dialog(dialog) != QDialog::Accepted || !dialog.restored_content) return;
    editor->set_scene(*dialog.restored_content, dialog.restored_html);
    _invalidate_scene_documents(QList<qint64>{scene_id});
    format_bar->refresh();
    // An unsaved change like any typed one: the next save writes it.
    _schedule_quick_save();
    statusBar()->showMessage(QStringLiteral("Версия восстановлена (не забудьте сохранить)."), 5000);
}

// ---- Book-wide replace ---------------------------------------------------------------------------

void MainWindow::_replace_book() {
    const QString title = QStringLiteral("Замена");
    if (!storage || !backup) {
        prompter().information(this, title, QStringLiteral("Сначала откройте проект."));
        return;
    }
    // The preview must see the editor's text, and the reload after the replace would throw
    // away text that no history entry holds: a save that fails stops here.
    if (current_scene_id && !save_current_scene(true)) {
        prompter().warning(this, title,
                           QStringLiteral("Не удалось сохранить открытую сцену, поэтому замена не начата. "
                                          "Текст сцены остаётся в редакторе."));
        return;
    }
    BookReplaceDialog dialog(*storage, this);
    if (prompter().run_dialog(dialog) != QDialog::Accepted) return;
    const QList<qint64> chosen = dialog.selected_scene_ids();
    if (!prompter().question(this, QStringLiteral("Применить замену?"),
                             QStringLiteral("Будут изменены сцены: %1.\nПеред заменой создаётся резервная копия, а "
                                            "старый текст каждой сцены попадает в историю версий.")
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
        result = storage->replace_in_scenes(dialog.query(), dialog.replacement(), chosen,
                                            dialog.case_sensitive_value(), dialog.whole_words_value());
    } catch (const std::exception& failure) {
        const auto* user = dynamic_cast<const UserError*>(&failure);
        prompter().critical(this, QStringLiteral("Замена не выполнена"),
                            user ? user->message() : QString::fromUtf8(failure.what()));
        return;
    }
    _invalidate_scene_documents(chosen);
    if (current_scene_id && chosen.contains(*current_scene_id)) _load_scene(*current_scene_id);
    _update_status();
    prompter().information(this, QStringLiteral("Замена завершена"),
                           QStringLiteral("Изменено сцен: %1. Заменено фрагментов: %2.\n\nРезервная копия:\n%3")
                               .arg(grouped(result.scenes), grouped(result.replacements), QDir::toNativeSeparators(copy)));
}

// ---- Commands ------------------------------------------------------------------------------

void MainWindow::_register_analysis_commands(CommandTable& table) {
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
