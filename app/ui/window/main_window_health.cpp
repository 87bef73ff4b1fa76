// The project's safety in the window: the timed and immediate copies, the backup centre, the
// restore of a copy, which never leaves the book worse than it was, and the readiness centre.

#include "app/ui/window/main_window.h"
#include "app/ui/page/command_table.h"

#include "app/config/settings.h"
#include "app/config/user_error.h"
#include "app/core/backup.h"
#include "app/core/security.h"
#include "app/core/storage.h"
#include "app/ui/analysis/backup_center_dialog.h"
#include "app/ui/analysis/readiness_dialog.h"
#include "app/ui/page/prompter.h"
#include "app/ui/page/studio_page.h"

#include <QAction>
#include <QDialog>
#include <QLoggingCategory>
#include <QStatusBar>

// Carries the failed close of the store before a restore, which goes to the log and is not shown
// to the author.
Q_LOGGING_CATEGORY(lcHealth, "app.ui.health")

namespace orvel {

namespace {

// A UserError carries text written for the author, so its message() wins; any other exception
// gives its what(), read as UTF-8. The cast is on a pointer, so a different type yields null
// instead of throwing.
QString reason_of(const std::exception& error) {
    if (const auto* user = dynamic_cast<const UserError*>(&error)) return user->message();
    return QString::fromUtf8(error.what());
}

const QString kNoProject = QStringLiteral("Сначала откройте проект.");
const QString kRestoreFailed = QStringLiteral("Не удалось восстановить");

}  // namespace

void MainWindow::_auto_backup() {
    // No project open means no manager, and a timer run ends without a word.
    if (!backup) return;
    // The copy is taken from the file on disk, so what is still only in the editor has to be
    // written first.
    save_current_scene(false);
    try {
        backup->maybe_backup();
    } catch (const std::exception& error) {
        // Tried again at the next tick; a box every minute would bury the manuscript.
        statusBar()->showMessage(QStringLiteral("Резервная копия не создана: ") + reason_of(error), 10000);
    }
}

// Three endings are told apart: an exception with its reason, an empty result when there is no
// book file to copy, and the path of the new copy.
void MainWindow::_backup_now() {
    const QString title = QStringLiteral("Резервная копия");
    if (!backup) {
        prompter().information(this, title, kNoProject);
        return;
    }
    save_current_scene(true);
    std::optional<QString> made;
    try {
        made = backup->backup_now();
    } catch (const std::exception& error) {
        prompter().warning(this, QStringLiteral("Резервная копия не создана"), reason_of(error));
        return;
    }
    // The dashboard is refreshed only if it really is an overview page, and before the box opens,
    // so the page behind the box is already up to date.
    if (auto* overview = dynamic_cast<OverviewPage*>(dashboard)) overview->refresh();
    if (made) {
        prompter().information(this, title, QStringLiteral("Создана копия:\n") + *made);
    } else {
        prompter().warning(this, title, QStringLiteral("Копия не создана: файла книги нет на диске."));
    }
}

// The backup centre only chooses a copy; the replacement runs here after the dialog is gone,
// through the same path as the file picker's choice.
void MainWindow::_project_health() {
    if (!storage || !backup) {
        prompter().information(this, QStringLiteral("Здоровье проекта"), kNoProject);
        return;
    }
    save_current_scene(false);
    std::unique_ptr<BackupCenterDialog> dialog;
    try {
        // Building the dialog may throw, which is why the pointer is declared outside the try: a
        // failure ends in a box and the open project is left as it was.
        dialog = std::make_unique<BackupCenterDialog>(*storage, *backup, _protected_copy_reader(), prompter(), this);
    } catch (const std::exception& error) {
        prompter().critical(this, QStringLiteral("Проверка не завершена"), reason_of(error));
        return;
    }
    // Accepting without a chosen path is not a request to restore, so both conditions are needed.
    if (prompter().run_dialog(*dialog) != QDialog::Accepted || !dialog->restore_path) return;
    // The path is copied out because the next step destroys the dialog that owns it. The dialog
    // was built on the current store and manager, and the restore replaces both, so it must not
    // outlive them.
    const QString chosen = *dialog->restore_path;
    dialog.reset();
    _restore_backup_path(chosen);
}

void MainWindow::_restore_backup() {
    if (!storage || !backup) {
        prompter().information(this, QStringLiteral("Восстановление"), kNoProject);
        return;
    }
    const auto chosen = prompter().open_file(this, QStringLiteral("Выберите резервную копию"), backup->dir,
                                             QStringLiteral("Копии книги (book_*.db book_*.db.enc);;Все файлы (*)"));
    // A cancelled picker may come back as no value or as an empty path; both mean nothing was
    // chosen.
    if (!chosen || chosen->isEmpty()) return;
    _restore_backup_path(*chosen);
}

void MainWindow::_reopen_after_restore(const QString& folder) {
    // The restored book.db is in place; a missing one is reported, never made anew.
    storage = std::make_shared<Storage>(folder, Storage::Access::Existing);
    // Takes _project_password as it stands now, so the caller must settle the password before
    // calling. If opening the store above threw, neither this line nor the scene state below has
    // been touched.
    backup = std::make_shared<BackupManager>(storage->db_path(), settings.get_int("backup_min", 10), 60,
                                             _project_password);
    // The scene id and the unsaved mark belong to the database that was just replaced. Both are
    // cleared before binding, so nothing from the old book is carried over to the restored one.
    current_scene_id.reset();
    _scene_dirty = false;
    _bind_project();
}

// Works in stages: ask, save and copy the present state, close, replace the file, reopen. Until
// the close, each refusal or error returns with the project still open. After it, a failure either
// reopens the book or closes the project completely.
void MainWindow::_restore_backup_path(const QString& filename) {
    if (!storage || !backup || !project_dir) return;
    // Kept for the way back: adopting the copy's password overwrites _project_password, and the
    // emergency copy belongs to the old one.
    const std::optional<QString> previous_password = _project_password;
    std::optional<QString> password = _project_password;
    // Asks only when an encrypted copy meets a project without a password. A project that has one
    // uses it for the chosen copy without asking, so the copy must open with that same password.
    const bool adopts_password = filename.endsWith(security::ENC_SUFFIX) && !_project_password;
    if (adopts_password) {
        password = prompter().password(this, QStringLiteral("Зашифрованная копия"),
                                       QStringLiteral("Пароль резервной копии:"));
        if (!password || password->isEmpty()) return;
    }
    if (!prompter().question(this, QStringLiteral("Восстановить книгу?"),
                             QStringLiteral("Текущее состояние будет заменено выбранной копией.\n"
                                            "Перед заменой программа создаст аварийную резервную копию."),
                             false)) {
        return;
    }

    // Nothing is closed until the present state is safe: the open scene written and the
    // emergency copy made.
    if (current_scene_id) {
        // Needs the scene still open in the editor, so it comes before the store is closed.
        _remember_cursor();
        if (!save_current_scene(true)) {
            prompter().critical(this, kRestoreFailed,
                                QStringLiteral("Открытую сцену не удалось сохранить, её последние изменения есть "
                                               "только в редакторе. Восстановление отменено."));
            return;
        }
    }
    std::optional<QString> emergency;
    try {
        // The chosen copy is spared by the pruning that follows this copy.
        emergency = backup->backup_now(filename);
    } catch (const std::exception& error) {
        prompter().critical(this, kRestoreFailed,
                            QStringLiteral("Аварийная копия не создана: %1 Восстановление отменено.").arg(reason_of(error)));
        return;
    }
    // No path means no way back, and the rollback below dereferences this value, so the restore
    // stops here while everything is still open.
    if (!emergency) {
        prompter().critical(this, kRestoreFailed,
                            QStringLiteral("Аварийная копия не создана: файла книги нет на диске. Восстановление "
                                           "отменено."));
        return;
    }

    // The folder and the manager are held locally because reopening replaces the backup member,
    // and the original manager is still needed if the emergency copy has to be put back.
    const QString folder = *project_dir;
    const std::shared_ptr<BackupManager> manager = backup;
    // The database is closed before its file is replaced. A close that reports a problem is logged
    // and the restore goes on, since the emergency copy already exists.
    const CloseResult closed = storage->close();
    if (!closed.ok) qCWarning(lcHealth) << "Closing before the restore:" << closed.message;
    // Pages hold the closed store's pointer until they are bound again.
    _retired_storage = storage;
    // Drops only the window's own handle; the retired pointer keeps the object alive for the
    // pages.
    storage.reset();

    // A failed restore is remembered rather than returned at once: the store is already closed, so
    // the book has to be reopened whichever way this went.
    QString failure;
    try {
        manager->restore(filename, password);
    } catch (const std::exception& error) {
        failure = reason_of(error);
    }
    // The typed password becomes the project's only once it has opened the copy, and before
    // reopening, because the new manager is built with it.
    if (failure.isEmpty() && adopts_password) _project_password = password;

    try {
        _reopen_after_restore(folder);
    } catch (const std::exception& error) {
        // A non-empty failure here means that both the restore and the reopening failed. The
        // emergency copy is not tried, and the project is closed instead.
        if (!failure.isEmpty()) {
            // book.db is as it was, yet it does not open again: no half-open project.
            storage.reset();
            backup.reset();
            _reset_project_state();
            _unbind_ui();
            prompter().critical(this, kRestoreFailed,
                                QStringLiteral("%1\n\nКнигу не удалось открыть снова: %2").arg(failure, reason_of(error)));
            return;
        }
        // The restored database replaced book.db but the store refuses it: the emergency copy
        // brings the previous state back.
        failure = reason_of(error);
        // Goes back before the second reopening, which hands this member to the new manager. For a
        // project without a password it runs from none to the typed one and back to none.
        _project_password = previous_password;
        // The failed reopening may have assigned the new store before it threw while binding, so
        // it is let go before book.db is replaced again.
        storage.reset();
        try {
            manager->restore(*emergency, previous_password);
            _reopen_after_restore(folder);
        } catch (const std::exception& second) {
            // Both copies failed to open, so the project is closed as a whole: store, manager,
            // project state, then the pages. The message names the emergency copy, which the
            // author can still find on disk.
            storage.reset();
            backup.reset();
            _reset_project_state();
            _unbind_ui();
            prompter().critical(this, kRestoreFailed,
                                QStringLiteral("%1\n\nПрежнее состояние вернуть не удалось: %2\nАварийная копия: %3")
                                    .arg(failure, reason_of(second), *emergency));
            return;
        }
        // Shown as an error although the book is intact, because the restore the author asked for
        // did not happen.
        prompter().critical(this, kRestoreFailed,
                            QStringLiteral("%1\n\nКнига возвращена в прежнее состояние из аварийной копии.").arg(failure));
        return;
    }
    // The restore failed but the old book opened again, so only the reason is reported and work
    // can go on.
    if (!failure.isEmpty()) {
        prompter().critical(this, kRestoreFailed, failure);
        return;
    }
    prompter().information(this, QStringLiteral("Восстановление завершено"),
                           QStringLiteral("Книга восстановлена. Аварийная копия прежнего состояния:\n") + *emergency);
}

// ---- Release readiness ------------------------------------------------------------------------

void MainWindow::_manuscript_readiness() {
    if (!storage) {
        prompter().information(this, QStringLiteral("Готовность рукописи"), kNoProject);
        return;
    }
    // The readiness checks read the store, not the editor, so the open scene is written first.
    save_current_scene(false);
    ReadinessDialog dialog(*storage, prompter(), this);
    // Connected before the dialog runs, because its requests arrive while it is open. The
    // connection ends with the dialog at the end of this method.
    connect(&dialog, &ReadinessDialog::action_requested, this, &MainWindow::_handle_readiness_action);
    prompter().run_dialog(dialog);
    // What the author changed from the dialog may alter the overview's figures.
    if (auto* overview = dynamic_cast<OverviewPage*>(dashboard)) overview->refresh();
}

// Turns a check into the place where it can be settled. The key is tried first and the scene only
// for keys not named here: a "comments" check with scene 12 opens the comments page, and if that
// page is missing it ends at the overview, not at the scene.
void MainWindow::_handle_readiness_action(const ReadinessCheck& check) {
    const QString& key = check.key;
    // A page the studio does not have yet falls through to the overview.
    auto open_page = [this](const char* attribute) {
        QWidget* target = page(QString::fromLatin1(attribute));
        if (!target) return false;
        _open_tab(target);
        return true;
    };
    // These open the book_info command instead of a page, so there is no fallback to the overview.
    if (key == QLatin1String("genre") || key == QLatin1String("title") || key == QLatin1String("author")) {
        commands().action(QStringLiteral("book_info"))->trigger();
        return;
    }
    if (key == QLatin1String("rights") || key == QLatin1String("age_rating") || key == QLatin1String("annotation")) {
        if (open_page("publication_panel")) return;
    } else if (key == QLatin1String("cover")) {
        if (open_page("publishing_panel")) return;
    } else if (key == QLatin1String("comments") || key == QLatin1String("suggestions")) {
        if (open_page("review_comments_panel")) return;
    } else if (key == QLatin1String("promises")) {
        if (open_page("story_promises_panel")) return;
    } else if (key == QLatin1String("scene_statuses")) {
        if (open_page("review_panel")) return;
    } else if (check.scene_id > 0) {
        // Reached only with a positive id; zero or less counts as a check without a scene.
        _open_scene_from_board(check.scene_id);
        return;
    }
    _show_dashboard();
}

// ---- Commands ------------------------------------------------------------------------------

void MainWindow::_register_health_commands(CommandTable& table) {
    // The ids in these rows are the ones the File menu's layout names. The menu leaves out an id
    // it cannot find, so renaming one here alone makes its item disappear without an error.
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
