// The book's safety: the timed and immediate copies, the backup centre, the restore of a
// copy, which never leaves the book worse than it was, and the readiness centre.

#include "app/ui/analysis/health_commands.h"

#include "app/config/user_error.h"
#include "app/core/backup.h"
#include "app/core/security.h"
#include "app/core/storage.h"
#include "app/ui/analysis/backup_center_dialog.h"
#include "app/ui/analysis/readiness_dialog.h"
#include "app/ui/analysis/review_panel.h"
#include "app/ui/page/book_session.h"
#include "app/ui/page/command_table.h"
#include "app/ui/page/prompter.h"
#include "app/ui/page/studio_context.h"
#include "app/ui/page/studio_page.h"
#include "app/ui/release/publication_panel.h"
#include "app/ui/release/publishing_panel.h"
#include "app/ui/review/review_comments_panel.h"
#include "app/ui/world/story_promises_panel.h"

#include <QDialog>
#include <QTimer>

namespace orvel {

namespace {

const QString kNoProject = QStringLiteral("Сначала откройте проект.");
const QString kRestoreFailed = QStringLiteral("Не удалось восстановить");

}  // namespace

// The timer is owned by this object and first fires a full minute after construction, so no copy
// is tried while the studio is still starting. Each tick only asks; `maybe_backup()` in the
// handler decides whether a copy is due.
HealthCommands::HealthCommands(StudioContext& context, QObject* parent) : StudioCommands(context, parent) {
    backup_timer = new QTimer(this);
    backup_timer->setObjectName(QStringLiteral("backup_timer"));
    backup_timer->setInterval(60000);
    connect(backup_timer, &QTimer::timeout, this, &HealthCommands::_auto_backup);
    backup_timer->start();
}

// Runs a command by its id through the shared table, which also reaches commands registered
// elsewhere, such as `book_info`. Before `register_commands` has stored the table, for an unknown
// id, or for a row without a `run` function, it does nothing.
void HealthCommands::_run_command(const QString& id) {
    const CommandRow* row = _table ? _table->row(id) : nullptr;
    if (row && row->run) row->run();
}

// Does nothing while no book is open, so the timer can keep running for the whole session. The
// catch has to stay: this runs as a slot called from the event loop, and Qt does not support
// exceptions leaving a slot.
void HealthCommands::_auto_backup() {
    BackupManager* backup = _context.session().backup();
    if (!backup) return;
    // The open scene goes to storage before the copy is considered, because the copy is taken from
    // the database and not from the editor.
    _context.session().save_open_scene(false);
    try {
        backup->maybe_backup();
    } catch (const std::exception& error) {
        // Tried again at the next tick; a box every minute would bury the manuscript.
        _context.show_status(QStringLiteral("Резервная копия не создана: ") + failure_message(error), 10000);
    }
}

// The copy on request ends in one of three ways, each with its own message: a path when a copy was
// written, no value when there was no book file to copy, and an exception when the copying failed.
// Unlike the timed copy, it calls `backup_now()` without asking whether a copy is due.
void HealthCommands::_backup_now() {
    const QString title = QStringLiteral("Резервная копия");
    QWidget* parent = _context.dialog_parent();
    BackupManager* backup = _context.session().backup();
    if (!backup) {
        _context.prompter().information(parent, title, kNoProject);
        return;
    }
    _context.session().save_open_scene(true);
    std::optional<QString> made;
    try {
        made = backup->backup_now();
    } catch (const std::exception& error) {
        _context.prompter().warning(parent, QStringLiteral("Резервная копия не создана"), failure_message(error));
        return;
    }
    // The overview is refreshed with or without a new copy, but not after an exception, which has
    // returned already. The page may be absent, hence the check.
    if (OverviewPage* overview = _context.overview()) overview->refresh();
    if (made) {
        _context.prompter().information(parent, title, QStringLiteral("Создана копия:\n") + *made);
    } else {
        _context.prompter().warning(parent, title, QStringLiteral("Копия не создана: файла книги нет на диске."));
    }
}

// Shows the backup centre and, when it is accepted with a path, hands that path to
// `_restore_backup_path`. The dialog is on the heap for two reasons: a failing constructor can be
// reported from the `try`, and the dialog can be destroyed before the restore begins.
void HealthCommands::_project_health() {
    QWidget* parent = _context.dialog_parent();
    Storage* store = _context.session().store();
    BackupManager* backup = _context.session().backup();
    if (!store || !backup) {
        _context.prompter().information(parent, QStringLiteral("Здоровье проекта"), kNoProject);
        return;
    }
    _context.session().save_open_scene(false);
    std::unique_ptr<BackupCenterDialog> dialog;
    try {
        dialog = std::make_unique<BackupCenterDialog>(*store, *backup, _context.book_restore().protected_copy_reader(),
                                                      _context.prompter(), parent);
    } catch (const std::exception& error) {
        _context.prompter().critical(parent, QStringLiteral("Проверка не завершена"), failure_message(error));
        return;
    }
    if (_context.prompter().run_dialog(*dialog) != QDialog::Accepted || !dialog->restore_path) return;
    // The path is copied out first because it lives inside the dialog. The dialog must then go
    // before the restore: it was built on references to the store and the backup manager, and the
    // restore releases the store.
    const QString chosen = *dialog->restore_path;
    dialog.reset();
    _restore_backup_path(chosen);
}

void HealthCommands::_restore_backup() {
    BackupManager* backup = _context.session().backup();
    if (!_context.session().store() || !backup) {
        _context.prompter().information(_context.dialog_parent(), QStringLiteral("Восстановление"), kNoProject);
        return;
    }
    // The picker starts in the backup folder, but its second filter admits every file, so the
    // chosen path may lie anywhere and have any name. A cancelled or empty choice ends here with
    // nothing changed.
    const auto chosen =
        _context.prompter().open_file(_context.dialog_parent(), QStringLiteral("Выберите резервную копию"), backup->dir,
                                      QStringLiteral("Копии книги (book_*.db book_*.db.enc);;Все файлы (*)"));
    if (!chosen || chosen->isEmpty()) return;
    _restore_backup_path(*chosen);
}

// The single way back to an open book, used after a restore, after a failed one and after the
// return to the emergency copy. The caller chooses the password; no value stands for a book
// without one. Exceptions go through to the caller, which decides what to undo.
void HealthCommands::_reopen_after_restore(const QString& folder, const std::optional<QString>& password) {
    _context.book_restore().reopen_book(folder, password);
}

// The order is the protection here: ask for the password and consent, save the scene, make the
// emergency copy, and only then release the store, replace the database and reopen it. Every
// return before `release_store()` leaves the project open; every path after it ends with a
// reopened book or with `drop_book()`.
void HealthCommands::_restore_backup_path(const QString& filename) {
    BookSession& session = _context.session();
    BookRestore& book = _context.book_restore();
    QWidget* parent = _context.dialog_parent();
    Prompter& prompter = _context.prompter();
    if (!session.store() || !session.backup() || !session.folder()) return;
    const std::optional<QString> previous_password = book.password();
    std::optional<QString> password = previous_password;
    // A password is asked for only when the copy is encrypted and the book has none. Say the book
    // is open without a password and the file ends with `ENC_SUFFIX`: the typed password decrypts
    // the copy and later opens the book. If the book already has a password, that one is tried on
    // the copy and no question is asked.
    const bool adopts_password = filename.endsWith(security::ENC_SUFFIX) && !previous_password;
    if (adopts_password) {
        password = prompter.password(parent, QStringLiteral("Зашифрованная копия"),
                                     QStringLiteral("Пароль резервной копии:"));
        if (!password || password->isEmpty()) return;
    }
    if (!prompter.question(parent, QStringLiteral("Восстановить книгу?"),
                           QStringLiteral("Текущее состояние будет заменено выбранной копией.\n"
                                          "Перед заменой программа создаст аварийную резервную копию."),
                           false)) {
        return;
    }

    // Nothing is closed until the present state is safe: the open scene written and the
    // emergency copy made.
    if (session.open_scene()) {
        // The cursor is noted while the scene is still open, since the store is about to be closed
        // under it.
        book.remember_cursor();
        // Here the result of the save decides whether to go on. Continuing after a failed save
        // would close the book while the latest text exists only in the editor, and the emergency
        // copy would lack it too.
        if (!session.save_open_scene(true)) {
            prompter.critical(parent, kRestoreFailed,
                              QStringLiteral("Открытую сцену не удалось сохранить, её последние изменения есть "
                                             "только в редакторе. Восстановление отменено."));
            return;
        }
    }
    // Shared ownership keeps the manager alive whatever the session does once the store is
    // released. It is needed after that point for the restore and possibly for a second restore
    // from the emergency copy.
    const std::shared_ptr<BackupManager> manager = session.shared_backup();
    std::optional<QString> emergency;
    try {
        // The chosen copy is spared by the pruning that follows this copy.
        emergency = manager->backup_now(filename);
    } catch (const std::exception& error) {
        prompter.critical(parent, kRestoreFailed,
                          QStringLiteral("Аварийная копия не создана: %1 Восстановление отменено.").arg(failure_message(error)));
        return;
    }
    if (!emergency) {
        prompter.critical(parent, kRestoreFailed,
                          QStringLiteral("Аварийная копия не создана: файла книги нет на диске. Восстановление "
                                         "отменено."));
        return;
    }

    // The folder is taken by value before the release, because reopening needs it when the session
    // may no longer hold it.
    const QString folder = *session.folder();
    book.release_store();

    // A failed restore is recorded and does not return at once: the store is already released, so
    // the book has to be opened again in either case. From here on an empty `failure` means that
    // the chosen copy was put in place.
    QString failure;
    try {
        manager->restore(filename, password);
    } catch (const std::exception& error) {
        failure = failure_message(error);
    }

    try {
        // The restored copy's password is the book's from now on; a copy not restored leaves
        // the book's own.
        _reopen_after_restore(folder, failure.isEmpty() && adopts_password ? password : previous_password);
    } catch (const std::exception& error) {
        // Two different failures meet in this handler. With `failure` set, the restore itself
        // failed and there is nothing to undo; with it empty, the restored database is in place
        // but cannot be opened.
        if (!failure.isEmpty()) {
            // book.db is as it was, yet it does not open again: no half-open project.
            book.drop_book();
            prompter.critical(parent, kRestoreFailed,
                              QStringLiteral("%1\n\nКнигу не удалось открыть снова: %2").arg(failure, failure_message(error)));
            return;
        }
        // The restored database replaced book.db but the store refuses it: the emergency copy
        // brings the previous state back.
        failure = failure_message(error);
        try {
            // The emergency copy was made before the switch, so it goes with the previous password
            // and not with the one typed for the chosen copy. For a book without a password and an
            // encrypted copy, the first reopening used the typed password and this one uses none.
            manager->restore(*emergency, previous_password);
            _reopen_after_restore(folder, previous_password);
        } catch (const std::exception& second) {
            // Both attempts have failed, so the project is closed completely. The message carries
            // the path of the emergency copy, which is what remains for restoring the former state
            // by hand.
            book.drop_book();
            prompter.critical(parent, kRestoreFailed,
                              QStringLiteral("%1\n\nПрежнее состояние вернуть не удалось: %2\nАварийная копия: %3")
                                  .arg(failure, failure_message(second), *emergency));
            return;
        }
        prompter.critical(parent, kRestoreFailed,
                          QStringLiteral("%1\n\nКнига возвращена в прежнее состояние из аварийной копии.").arg(failure));
        return;
    }
    // Reached when the restore failed but the earlier book opened again: the user is back where
    // they were and only needs the reason.
    if (!failure.isEmpty()) {
        prompter.critical(parent, kRestoreFailed, failure);
        return;
    }
    prompter.information(parent, QStringLiteral("Восстановление завершено"),
                         QStringLiteral("Книга восстановлена. Аварийная копия прежнего состояния:\n") + *emergency);
}

// ---- Release readiness ------------------------------------------------------------------------

void HealthCommands::_manuscript_readiness() {
    Storage* store = _context.session().store();
    if (!store) {
        _context.prompter().information(_context.dialog_parent(), QStringLiteral("Готовность рукописи"), kNoProject);
        return;
    }
    // The checks are built from the store, so the text in the editor has to be written there
    // before the dialog is created.
    _context.session().save_open_scene(false);
    ReadinessDialog dialog(*store, _context.prompter(), _context.dialog_parent());
    // The handler runs while the dialog is still on the stack, and the `ReadinessCheck` reference
    // it gets is used only during that call. The connection ends with the dialog, so opening the
    // readiness centre again does not pile up handlers.
    connect(&dialog, &ReadinessDialog::action_requested, this, &HealthCommands::_handle_readiness_action);
    _context.prompter().run_dialog(dialog);
    if (OverviewPage* overview = _context.overview()) overview->refresh();
}

void HealthCommands::_handle_readiness_action(const ReadinessCheck& check) {
    const QString& key = check.key;
    // A page the studio does not have yet falls through to the overview.
    auto open_page = [this](QWidget* target) {
        // The result tells the caller whether a page was opened. On false the chain below is left
        // without a return and control reaches `show_dashboard()`.
        if (!target) return false;
        _context.open_tab(target);
        return true;
    };
    // The order of the branches matters: a known key wins over the scene id. A check with key
    // `comments` and scene 12 opens the comments page, or the overview if that page is absent, but
    // not the scene. Only a key not named here is sent to its scene, and only when the id is above
    // zero.
    if (key == QLatin1String("genre") || key == QLatin1String("title") || key == QLatin1String("author")) {
        _run_command(QStringLiteral("book_info"));
        return;
    }
    if (key == QLatin1String("rights") || key == QLatin1String("age_rating") || key == QLatin1String("annotation")) {
        if (open_page(_context.page<PublicationPanel>())) return;
    } else if (key == QLatin1String("cover")) {
        if (open_page(_context.page<PublishingPanel>())) return;
    } else if (key == QLatin1String("comments") || key == QLatin1String("suggestions")) {
        if (open_page(_context.page<ReviewCommentsPanel>())) return;
    } else if (key == QLatin1String("promises")) {
        if (open_page(_context.page<StoryPromisesPanel>())) return;
    } else if (key == QLatin1String("scene_statuses")) {
        if (open_page(_context.page<ReviewPanel>())) return;
    } else if (check.scene_id > 0) {
        _context.open_scene(check.scene_id);
        return;
    }
    _context.show_dashboard();
}

// ---- Commands ------------------------------------------------------------------------------

void HealthCommands::register_commands(CommandTable& table) {
    // The pointer is kept for `_run_command`, so the table has to live as long as readiness
    // actions can arrive. In turn the `run` functions below capture `this`, so this object must
    // outlive their use by the table.
    _table = &table;
    table.add({
        .id = QStringLiteral("backup_now"),
        .title = QStringLiteral("Резервная копия сейчас"),
        .palette_hint = QStringLiteral("Копия базы в папку backups"),
        .run = [this] { _backup_now(); },
    });
    table.add({
        .id = QStringLiteral("restore_backup"),
        .title = QStringLiteral("Восстановить резервную копию…"),
        .palette_hint = QStringLiteral("С аварийной копией текущего состояния"),
        .run = [this] { _restore_backup(); },
    });
    table.add({
        .id = QStringLiteral("project_health"),
        .title = QStringLiteral("Здоровье проекта…"),
        .palette_hint = QStringLiteral("База, копии, место на диске"),
        .run = [this] { _project_health(); },
    });
    table.add({
        .id = QStringLiteral("manuscript_readiness"),
        .title = QStringLiteral("Готовность рукописи…"),
        .palette_hint = QStringLiteral("Оценка 0–100 и конкретные шаги до выпуска"),
        .palette_section = QStringLiteral("Выпуск"),
        .run = [this] { _manuscript_readiness(); },
    });
}

}  // namespace orvel
