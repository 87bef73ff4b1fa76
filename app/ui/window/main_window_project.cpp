// Project lifecycle of the main window: the start-up step, opening, binding and closing a
// book, protected or not. The commands that get or protect a book are `ProjectCommands`'
// (project_commands.cpp); they reach these steps through `BookLifecycle`.
//
// Files of a protected project: closed, only book.db.enc; open, book.db beside the
// book.db.enc of the last close; after a crash while open, book.db beside an older
// book.db.enc. The encrypted file is only ever replaced by a verified new one, so at every
// moment one complete copy of the book is on disk. The password is kept in
// `_project_password` alone while the project is open (the backup manager holds the copy it
// encrypts with) and is never logged or handed to a page.

#include "app/core/number_format.h"
#include "app/config/settings.h"
#include "app/config/user_error.h"
#include "app/core/backup.h"
#include "app/core/book_lock.h"
#include "app/core/leftovers.h"
#include "app/core/security.h"
#include "app/core/storage.h"
#include "app/services/project/project_journey.h"
#include "app/ui/editor/editor.h"
#include "app/ui/editor/editor_format_bar.h"
#include "app/ui/window/main_window.h"
#include "app/ui/book/scene_commands.h"
#include "app/ui/page/book_session.h"
#include "app/ui/page/command_table.h"
#include "app/ui/window/opening_copy.h"
#include "app/ui/book/project_tree.h"
#include "app/ui/page/prompter.h"
#include "app/ui/window/startup.h"
#include "app/ui/page/studio_page.h"

#include <QAction>
#include <QEvent>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QToolBar>
#include <QStatusBar>

#include <algorithm>
#include <exception>
#include <functional>
#include <utility>

namespace orvel {

namespace {

const QString WINDOW_TITLE_SUFFIX = QStringLiteral(" — Кастовир");
const QString NO_PROJECT_TITLE = QStringLiteral("ORVEL — студия рукописи");

QString folder_name(const QString& folder) {
    return QDir(QDir::cleanPath(QDir::fromNativeSeparators(folder))).dirName();
}


// Removes a plain database and the journal files SQLite may have left beside it.
void remove_database_files(const QString& db_path) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        const QString path = db_path + QString::fromLatin1(suffix);
        if (QFileInfo::exists(path)) QFile::remove(path);
    }
}

// Overwrites the characters before the text is released; copies that share the buffer
// detach first and are left alone, so this is a best effort, not a guarantee.
void wipe(std::optional<QString>& secret) {
    if (secret) secret->fill(QChar(u'\0'));
    secret.reset();
}

// Runs `step` once, in `context`, queued behind the first paint of `widget` (so that frame is
// flushed to the screen first), or a second after the call should no paint come.
class FirstPaintStep final : public QObject {
public:
    FirstPaintStep(QWidget& widget, QObject& context, std::function<void()> step)
        : QObject(&widget), _context(&context), _step(std::move(step)) {
        widget.installEventFilter(this);
        QTimer::singleShot(1000, this, [this] { _run(); });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) QMetaObject::invokeMethod(this, [this] { _run(); }, Qt::QueuedConnection);
        return QObject::eventFilter(watched, event);
    }

private:
    void _run() {
        if (!_step) return;
        const std::function<void()> step = std::exchange(_step, {});
        deleteLater();
        if (_context) step();
    }

    QPointer<QObject> _context;
    std::function<void()> _step;
};

void after_first_paint(QWidget& widget, QObject& context, std::function<void()> step) {
    new FirstPaintStep(widget, context, std::move(step));
}

}  // namespace

// ---- Start-up -------------------------------------------------------------------------------

void MainWindow::_startup() {
    startup_step("event loop running");
    const QString last = settings.get_text("last_project").trimmed();
    if (!last.isEmpty() && journey::holds_project(last)) {
        _first_scene_after_frame = true;
        open_project(last);
        _first_scene_after_frame = false;
        startup_finished();
        return;
    }
    startup_finished();
    if (const CommandRow* welcome = commands().row(QStringLiteral("welcome"))) welcome->run();
}

// ---- Opening --------------------------------------------------------------------------------

void MainWindow::adopt_startup_copy(std::unique_ptr<OpeningCopy> copy) { _startup_copy = std::move(copy); }

void MainWindow::open_project(const QString& directory) { _open_project(directory, std::nullopt); }

void MainWindow::_reopen_for_writing() {
    if (!_read_only_reason || !storage || !project_dir) return;
    const QString folder = *project_dir;
    const QString db_path = QDir(folder).filePath(Storage::DB_NAME);
    {
        // Only a probe: the opening below takes the lock for good.
        const BookLock probe(folder);
        if (!probe.held() || (QFileInfo::exists(db_path) && !can_write(db_path))) {
            statusBar()->showMessage(QStringLiteral("Книга по-прежнему открыта только для чтения. ") + *_read_only_reason, 8000);
            return;
        }
    }
    std::optional<QString> password = _project_password;
    if (!_close_project()) {
        wipe(password);
        return;
    }
    _open_project(folder, password);
    wipe(password);
    if (storage && !_read_only_reason) statusBar()->showMessage(QStringLiteral("Книга снова открыта для записи."), 5000);
}

void MainWindow::_open_project(const QString& directory, std::optional<QString> known_password) {
    // Taken by this opening if it is the one the copy was made for, else dropped with it.
    const std::unique_ptr<OpeningCopy> startup_copy = std::move(_startup_copy);
    if (storage && project_dir &&
        journey::same_project_path(journey::resolve_project_path(directory),
                                   journey::resolve_project_path(*project_dir))) {
        return;
    }

    const QString open_failed = QStringLiteral("Не удалось открыть");
    // An empty folder text would name the working folder of the process.
    const QString enc_path = directory.trimmed().isEmpty() ? QString() : security::encrypted_db(directory);
    std::optional<QString> password;
    if (!enc_path.isEmpty() && QFileInfo(enc_path).isFile()) {
        password = known_password ? std::exchange(known_password, std::nullopt)
                                  : prompter().password(this, QStringLiteral("Защищённый проект"),
                                                        QStringLiteral("Проект зашифрован. Пароль:"));
        if (!password) return;
        try {
            security::verify_password(enc_path, *password);
        } catch (const std::exception& error) {
            wipe(password);
            prompter().warning(this, open_failed, failure_message(error));
            return;
        }
    }
    if (!journey::holds_project(directory)) {
        prompter().warning(this, QStringLiteral("Не проект"), QStringLiteral("В этой папке нет проекта книги (book.db)."));
        return;
    }

    const QString db_path = QDir(directory).filePath(Storage::DB_NAME);
    // One writer per book: taken before anything of the book or of the open project changes.
    auto lock = std::make_unique<BookLock>(directory);
    std::optional<QString> read_only;
    if (lock->outcome() == BookLock::Outcome::HeldElsewhere) {
        if (!prompter().question(this, QStringLiteral("Книга уже открыта"),
                                 lock->refusal_message() +
                                     QStringLiteral("\n\nОткрыть её здесь только для чтения, чтобы посмотреть?"))) {
            wipe(password);
            return;
        }
        read_only = QStringLiteral("Книга открыта в другом окне ORVEL%1, менять её может только оно. Здесь её можно "
                                   "только читать.")
                        .arg(lock->holder_place());
    } else if (lock->outcome() == BookLock::Outcome::FolderReadOnly) {
        read_only = QStringLiteral("Папка книги «%1» открыта только для чтения: %2. Изменения здесь не сохранятся.")
                        .arg(QDir::toNativeSeparators(directory), lock->reason());
    } else if (QString why; QFileInfo::exists(db_path) && !can_write(db_path, &why)) {
        read_only = QStringLiteral("Файл книги «%1» открыт только для чтения: %2. Изменения здесь не сохранятся.")
                        .arg(QDir::toNativeSeparators(db_path), why);
    }
    if (read_only) lock.reset();
    // A protected book is read from the book.db its writer decrypted; a closed one cannot be
    // decrypted into a folder that is only read.
    if (read_only && password && !QFileInfo::exists(db_path)) {
        wipe(password);
        prompter().warning(this, open_failed,
                           QStringLiteral("%1\n\nЗащищённую книгу нельзя открыть только для чтения: для расшифровки "
                                          "нужна запись в папку книги.")
                               .arg(*read_only));
        return;
    }

    if (!_close_project()) {
        wipe(password);
        return;
    }

    // Set only when this opening made book.db: a book.db found beside book.db.enc (a close
    // that never happened) may hold the newest text and is never removed.
    QString decrypted_db;
    if (password && !read_only && !QFileInfo::exists(db_path)) {
        // The password matched the book: journals of a book.db that is gone hold text in the
        // clear and would be played back into the decrypted one.
        remove_plain_leftovers_of_protected_book(directory);
        try {
            decrypted_db = security::decrypt_file(enc_path, *password, true);
        } catch (const std::exception& error) {
            wipe(password);
            _abandon_opening({}, failure_message(error));
            return;
        }
    }

    project_dir = directory;
    _project_password = std::move(password);
    password.reset();
    _book_lock = std::move(lock);
    _read_only_reason = read_only;
    try {
        // An opening never creates book.db: a book that went missing is reported, not replaced.
        storage = std::make_shared<Storage>(directory, read_only ? Storage::Access::ReadOnly : Storage::Access::Existing);
    } catch (const std::exception& error) {
        _abandon_opening(decrypted_db, failure_message(error));
        return;
    }
    startup_step("book's store opened");
    // A copy of this book made while the window was being built is this opening's copy. Its
    // temporary file has the name of a leftover, so it must have finished first.
    const bool copied_at_start = startup_copy && !_project_password && startup_copy->serves(directory);
    if (copied_at_start) startup_copy->wait();
    if (read_only) {
        // Nothing is written into a book that only reads: no copies, no clean-up.
        _bind_project_or_abandon(decrypted_db);
        return;
    }
    // Only now that the book itself opened: a folder that is refused stays as it was.
    remove_leftover_temporary_files(directory);
    // A copy that does not fit (a full disk, a folder of copies that cannot be written) changes
    // nothing in the book: the book opens without it, and the author is told once why.
    QString copy_failure;
    try {
        if (copied_at_start) backup = startup_copy->take();
        if (backup) {
            // The settings may have changed while the copy was made.
            backup->interval_sec = qint64(std::max(1, settings.get_int("backup_min", 10))) * 60;
        }
    } catch (const std::exception& error) {
        copy_failure = failure_message(error);
    }
    if (!backup) {
        try {
            backup = std::make_shared<BackupManager>(storage->db_path(), settings.get_int("backup_min", 10), 60,
                                                     _project_password);
        } catch (const std::exception& error) {
            _abandon_opening(decrypted_db, failure_message(error));
            return;
        }
        if (copy_failure.isEmpty()) {
            try {
                backup->backup_now();
            } catch (const std::exception& error) {
                copy_failure = failure_message(error);
            }
        }
    }
    startup_step(copy_failure.isEmpty() ? "opening's backup copy made" : "opening's backup copy failed");
    const QString skipped = backup->skipped_copies_message();
    if (!_bind_project_or_abandon(decrypted_db)) return;
    if (!copy_failure.isEmpty()) {
        prompter().warning(this, QStringLiteral("Резервная копия"),
                           copy_failure + QStringLiteral("\n\nКнига открыта без свежей резервной копии: всё, что в "
                                                         "ней было, на месте, писать можно."));
    }
    if (!skipped.isEmpty()) prompter().warning(this, QStringLiteral("Резервные копии"), skipped);
}

bool MainWindow::_bind_project_or_abandon(const QString& decrypted_db) {
    try {
        _bind_project();
    } catch (const std::exception& error) {
        _abandon_opening(decrypted_db, failure_message(error));
        return false;
    }
    if (_read_only_reason) {
        _show_read_only_state();
        prompter().warning(this, QStringLiteral("Только для чтения"), *_read_only_reason);
    }
    return true;
}

void MainWindow::_show_read_only_state() {
    const bool reading = _read_only_reason.has_value();
    if (read_only_banner) {
        read_only_banner->setText(reading ? QStringLiteral("Только для чтения. ") + *_read_only_reason : QString());
        read_only_banner->setVisible(reading);
    }
    if (!reading) return;
    if (editor) editor->setReadOnly(true);
    if (format_bar) format_bar->setEnabled(false);
    if (storage && project_dir) setWindowTitle(_project_title() + QStringLiteral(" — только чтение") + WINDOW_TITLE_SUFFIX);
    save_state_label->setText(QStringLiteral("Только для чтения"));
    save_state_label->setToolTip(*_read_only_reason);
}

void MainWindow::_abandon_opening(const QString& decrypted_db, const QString& message) {
    // Pages may already hold the new store: it lives until they have been unbound.
    const std::shared_ptr<Storage> failed = std::move(storage);
    backup.reset();
    if (failed) failed->close();
    if (!decrypted_db.isEmpty()) remove_database_files(decrypted_db);
    _reset_project_state();
    // The lock goes last: until the decrypted book is gone no other studio may take it.
    _book_lock.reset();
    _unbind_ui();
    prompter().warning(this, QStringLiteral("Не удалось открыть"), message);
}

// ---- Binding --------------------------------------------------------------------------------

QString MainWindow::_project_title() const {
    QString title;
    if (storage && storage->is_open()) title = storage->get_meta(QStringLiteral("title")).trimmed();
    if (title.isEmpty() && project_dir) title = folder_name(*project_dir);
    return title;
}

void MainWindow::_bind_project() {
    if (!storage || !project_dir) return;
    Storage& store = *storage;
    _bind_studio_pages();
    _session->announce_bound();
    _retired_storage.reset();
    startup_step("pages bound to the book");

    const std::optional<qint64> first_scene = store.outline().first_scene_id();
    const bool first_scene_later = first_scene && _first_scene_after_frame && dashboard;
    if (first_scene_later) {
        current_scene_id.reset();
        // Marked in the tree now, read into the editor behind the overview after the frame.
        if (book_tree) book_tree->show_scene(*first_scene);
        _load_first_scene_after_frame(*first_scene);
    } else if (first_scene) {
        const std::optional<qint64> before = current_scene_id;
        if (book_tree) book_tree->select_scene(*first_scene);
        // The tree's selection loads the scene itself; once is enough.
        if (current_scene_id != first_scene || before == first_scene) _scene_commands->_load_scene(first_scene);
    } else {
        current_scene_id.reset();
        _scene_commands->_forget_shown_scene();
        if (editor) editor->set_scene(std::nullopt);
        if (format_bar) format_bar->setEnabled(false);
        breadcrumb_label->setText(QStringLiteral("Создайте первую сцену в панели книги слева"));
        chapter_label->clear();
        scene_label->clear();
        save_state_label->setText(QStringLiteral("В книге пока нет сцен"));
    }

    startup_step("first scene shown");
    _show_dashboard(false);
    startup_step("overview shown");

    const QString title = _project_title();
    setWindowTitle(title + WINDOW_TITLE_SUFFIX);
    startup_step("window titled");

    // A folder given relative to the working folder would name another place at the next start.
    const QString remembered = QDir::isAbsolutePath(*project_dir) ? *project_dir : QFileInfo(*project_dir).absoluteFilePath();
    settings.data["last_project"] = remembered.toStdString();
    settings.data["recent_projects"] =
        journey::remember_recent_project(settings.get("recent_projects"), *project_dir, title);
    try {
        settings.save();
    } catch (const UserError& error) {
        prompter().warning(this, QStringLiteral("Настройки не сохранены"), error.message());
    }

    _update_status();
    save_state_label->setText(current_scene_id || first_scene_later ? QStringLiteral("Черновик сохранён")
                                                                     : QStringLiteral("Откройте сцену, чтобы начать писать"));
    _show_publication_reminder();
}

void MainWindow::_load_first_scene_after_frame(qint64 scene_id) {
    // Queued behind the overview's first paint, so that frame reaches the screen first; a window
    // that is not painted soon (started hidden) gets its scene all the same.
    const std::weak_ptr<Storage> opened = storage;
    after_first_paint(*dashboard, *this, [this, scene_id, opened] {
        // The author may have opened a scene, or another book, in the meantime.
        if (!storage || storage != opened.lock() || current_scene_id) return;
        const bool overview_shown = dashboard && central_stack->currentWidget() == dashboard;
        const QString state = save_state_label->text();
        _scene_commands->_load_scene(scene_id);
        if (current_scene_id != scene_id || !overview_shown) return;
        // As the opening leaves it: the scene open behind the overview.
        central_stack->setCurrentWidget(dashboard);
        save_state_label->setText(state);
    });
}

void MainWindow::_show_publication_reminder() {
    const QVariantMap summary = storage->publication_task_summary();
    const qint64 overdue = summary.value(QStringLiteral("overdue")).toLongLong();
    const qint64 due_today = summary.value(QStringLiteral("due_today")).toLongLong();
    if (overdue > 0 || due_today > 0) {
        statusBar()->showMessage(QStringLiteral("Календарь выпуска: просрочено %1 · на сегодня %2. Откройте «Выпуск → Календарь».")
                                     .arg(grouped(overdue), grouped(due_today)),
                                 9000);
    } else {
        statusBar()->showMessage(QStringLiteral("Проект открыт. Хорошей работы!"), 4000);
    }
}

std::function<QByteArray(const QString&)> MainWindow::_protected_copy_reader() {
    if (!_project_password) return {};
    return [this](const QString& enc_path) {
        if (!_project_password) throw UserError(QStringLiteral("Проект закрыт: защищённую копию нечем открыть."));
        return security::decrypt_bytes(enc_path, *_project_password);
    };
}

// ---- Closing --------------------------------------------------------------------------------

bool MainWindow::_close_project() {
    if (storage) {
        // Remembers the caret and saves with a snapshot; a failed save asks whether to close
        // without the text that is only in the editor. A book that only reads holds nothing
        // unsaved.
        if (!_read_only_reason && !_scene_commands->_save_before_close()) return false;
        _session->announce_closing();

        const QString db_path = storage->db_path();
        const QString folder = project_dir.value_or(storage->project_dir());
        const CloseResult closed = storage->close();
        if (!closed.ok) prompter().warning(this, QStringLiteral("Проект закрыт с ошибкой"), closed.message);

        // A window that only reads a protected book reads its writer's book.db: that is not
        // this window's to encrypt or remove.
        if (_project_password && !_read_only_reason) {
            try {
                security::encrypt_file(db_path, *_project_password);
                // Journals of the book.db that is now gone would hold its text in the clear.
                remove_plain_leftovers_of_protected_book(folder);
            } catch (const std::exception& error) {
                const QString reason = failure_message(error);
                // The old store object stays alive for the pages until they are rebound.
                _retired_storage = storage;
                try {
                    // Never a new book.db: with the file gone, an empty book would take its
                    // place and be encrypted over the good book.db.enc at the next close.
                    storage = std::make_shared<Storage>(folder, Storage::Access::Existing);
                    current_scene_id.reset();
                    _bind_project();
                } catch (const std::exception& reopen_error) {
                    // The files are as they were; the window shows no project rather than a
                    // store it cannot use.
                    storage.reset();
                    backup.reset();
                    _reset_project_state();
                    _book_lock.reset();
                    _unbind_ui();
                    prompter().critical(this, QStringLiteral("Проект не закрыт"),
                                        QStringLiteral("Не удалось снова зашифровать книгу. Открытая база не удалена.\n\n"
                                                       "Причина: %1\n\nОткрыть её снова тоже не удалось: %2")
                                            .arg(reason, failure_message(reopen_error)));
                    return false;
                }
                prompter().critical(this, QStringLiteral("Проект не закрыт"),
                                    QStringLiteral("Не удалось снова зашифровать книгу. Открытая база не удалена.\n\n"
                                                   "Причина: %1")
                                        .arg(reason));
                return false;
            }
        }
        _retired_storage = storage;
    }
    storage.reset();
    backup.reset();
    _reset_project_state();
    // Last: the book is another studio's to open only once this one has left it whole.
    _book_lock.reset();
    _session->announce_unbound();
    return true;
}

void MainWindow::_reset_project_state() {
    // Withdrawn with the project: a captured deletion belongs to the book it came from.
    _hide_undo();
    project_dir.reset();
    wipe(_project_password);
    if (_read_only_reason) {
        _read_only_reason.reset();
        if (read_only_banner) read_only_banner->hide();
        save_state_label->setToolTip(QString());
    }
    current_scene_id.reset();
    _scene_dirty = false;
    // Nothing of this book may be shown in the next one.
    _scene_commands->_forget_shown_scene();
    _scene_commands->_invalidate_scene_documents();
    if (editor) {
        editor->set_scene(std::nullopt);
        editor->set_comment_ranges({});
        editor->set_suggestion_ranges({});
        editor->set_ai_issue_ranges({});
    }
    if (format_bar) format_bar->setEnabled(false);
    breadcrumb_label->setText(QStringLiteral("Выберите сцену в структуре книги"));
    chapter_label->clear();
    scene_label->clear();
}

void MainWindow::_unbind_ui() {
    _unbind_studio_pages();
    _retired_storage.reset();
    words_label->clear();
    setWindowTitle(NO_PROJECT_TITLE);
}

void MainWindow::show_no_project() { _unbind_ui(); }

}  // namespace orvel
