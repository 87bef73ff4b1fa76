// Project lifecycle of the main window: the start-up step, the start centre, opening,
// binding, closing and protecting a book.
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
#include "app/services/exchange/importer.h"
#include "app/services/exchange/portable_project.h"
#include "app/services/exchange/transfer_package.h"
#include "app/services/project/project_journey.h"
#include "app/ui/exchange/import_preview_dialog.h"
#include "app/ui/exchange/import_progress.h"
#include "app/ui/editor/editor.h"
#include "app/ui/editor/editor_format_bar.h"
#include "app/ui/window/main_window.h"
#include "app/ui/page/book_session.h"
#include "app/ui/page/command_table.h"
#include "app/ui/window/new_project_dialog.h"
#include "app/ui/window/opening_copy.h"
#include "app/ui/book/project_tree.h"
#include "app/ui/page/prompter.h"
#include "app/ui/window/startup.h"
#include "app/ui/page/studio_page.h"
#include "app/ui/window/welcome_dialog.h"

#include <QAction>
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

QString failure_text(const std::exception& error) {
    if (const auto* user = dynamic_cast<const UserError*>(&error)) return user->message();
    return QString::fromUtf8(error.what());
}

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

// Creates `folder` with its missing parents and returns the folders made, innermost first,
// so that a failure can take them back (`remove_made_folders`); nothing when it failed.
std::optional<QStringList> make_folder(const QString& folder) {
    QStringList made;
    for (QString probe = folder; !probe.isEmpty() && !QFileInfo::exists(probe);) {
        made.append(probe);
        const QString parent = QFileInfo(probe).absolutePath();
        if (parent == probe) break;
        probe = parent;
    }
    if (QDir().mkpath(folder)) return made;
    for (const QString& path : std::as_const(made)) QDir().rmdir(path);
    return std::nullopt;
}

// Removes the folders `make_folder` made with what was written into them since (they did not
// exist before, so nothing of the author's is in them).
void remove_made_folders(const QStringList& made) {
    if (!made.isEmpty()) QDir(made.last()).removeRecursively();
}

// Writes a new book into `folder` through `fill` and closes it; `made` are the folders
// `make_folder` made for it. On any failure the half-made book.db (it would make the folder
// pass for a book from now on) and those folders go, and the reason comes back.
std::optional<QString> create_book(const QString& folder, const QStringList& made,
                                   const std::function<void(Storage&)>& fill) {
    try {
        Storage store(folder);
        try {
            fill(store);
        } catch (...) {
            store.close();
            throw;
        }
        const CloseResult closed = store.close();
        if (!closed.ok) throw UserError(closed.message);
    } catch (const std::exception& error) {
        remove_database_files(QDir(folder).filePath(Storage::DB_NAME));
        remove_made_folders(made);
        return failure_text(error);
    }
    return std::nullopt;
}

// SQLite's journal files of a book whose database went missing: the folder is not empty.
bool folder_holds_database_leftovers(const QString& folder) {
    for (const char* suffix : {"-journal", "-wal"})
        if (QFileInfo::exists(QDir(folder).filePath(Storage::DB_NAME + QString::fromLatin1(suffix)))) return true;
    return false;
}

// Overwrites the characters before the text is released; copies that share the buffer
// detach first and are left alone, so this is a best effort, not a guarantee.
void wipe(std::optional<QString>& secret) {
    if (secret) secret->fill(QChar(u'\0'));
    secret.reset();
}

// The plain copies in a project's backups folder, in plain name order.
QStringList plain_backup_copies(const QString& project_folder) {
    const QDir dir(QDir(project_folder).filePath(QStringLiteral("backups")));
    if (!dir.exists()) return {};
    QStringList names = dir.entryList({QStringLiteral("book_*.db")}, QDir::Files | QDir::CaseSensitive, QDir::Unsorted);
    std::sort(names.begin(), names.end());
    QStringList paths;
    for (const QString& name : names) paths.append(dir.filePath(name));
    return paths;
}

}  // namespace

// ---- Menu and toolbar ---------------------------------------------------------------------

// ---- Start-up and the start centre ---------------------------------------------------------

void MainWindow::_startup() {
    startup_step("event loop running");
    const QString last = settings.get_text("last_project").trimmed();
    if (!last.isEmpty() && journey::holds_project(last)) {
        open_project(last);
        startup_finished();
        return;
    }
    startup_finished();
    _welcome();
}

void MainWindow::_welcome() {
    WelcomeDialog dialog(this, journey::available_recent_projects(settings.get("recent_projects")));
    dialog.exec();
    if (!dialog.choice) return;
    const QString& choice = *dialog.choice;
    if (choice == QStringLiteral("new")) {
        _new_project_dialog();
    } else if (choice == QStringLiteral("open")) {
        _open_project_dialog();
    } else if (choice == QStringLiteral("recent")) {
        open_project(dialog.project_path);
    } else if (choice == QStringLiteral("import")) {
        _import_manuscript();
    } else if (choice == QStringLiteral("restore")) {
        _restore_from_package();
    } else if (choice == QStringLiteral("device")) {
        _open_portable_as_project();
    }
}

void MainWindow::_restore_from_package() {
    const std::optional<QString> source = prompter().open_file(
        this, QStringLiteral("Пакет книги или резервная копия"), QString(), QStringLiteral("Книга (*.zip *.db *.enc);;Все файлы (*)"));
    if (!source || source->isEmpty()) return;
    const std::optional<QString> folder =
        prompter().folder(this, QStringLiteral("Пустая папка, куда положить восстановленную книгу"));
    if (!folder || folder->isEmpty()) return;
    const QString failed = QStringLiteral("Не удалось восстановить");
    const std::optional<QStringList> made = make_folder(*folder);
    if (!made) {
        prompter().critical(this, failed, QStringLiteral("Не удалось создать папку «%1».").arg(QDir::toNativeSeparators(*folder)));
        return;
    }
    try {
        restore_book_file(*source, *folder);
    } catch (const std::exception& error) {
        // The restore takes back what it wrote; the folders made for it go too.
        remove_made_folders(*made);
        prompter().critical(this, failed, failure_text(error));
        return;
    }
    open_project(*folder);
}

void MainWindow::_open_portable_as_project() {
    const std::optional<QString> file =
        prompter().open_file(this, QStringLiteral("Проект ORVEL с другого устройства"), QString(),
                             QStringLiteral("Проект ORVEL (*.orvel.json);;Все файлы (*)"));
    if (!file || file->isEmpty()) return;
    PortableProject payload;
    try {
        payload = read_portable_project(*file);
    } catch (const PortableProjectError& error) {
        prompter().warning(this, QStringLiteral("Не удалось открыть проект"), error.message());
        return;
    }
    const std::optional<QString> folder =
        prompter().folder(this, QStringLiteral("Пустая папка для книги с другого устройства"));
    if (!folder || folder->isEmpty()) return;
    if (journey::holds_project(*folder) || folder_holds_database_leftovers(*folder)) {
        prompter().warning(this, QStringLiteral("Папка уже занята"),
                           QStringLiteral("В этой папке уже есть книга. Выберите другую пустую папку."));
        return;
    }
    const QString failed = QStringLiteral("Не удалось создать книгу");
    const std::optional<QStringList> made = make_folder(*folder);
    if (!made) {
        prompter().critical(this, failed, QStringLiteral("Не удалось создать папку «%1».").arg(QDir::toNativeSeparators(*folder)));
        return;
    }
    PortableMergeCounts counts;
    if (const auto failure = create_book(*folder, *made, [&](Storage& store) {
            counts = import_portable_project(store, payload, true);
        })) {
        prompter().critical(this, failed, *failure);
        return;
    }
    open_project(*folder);
    if (!storage || !project_dir) return;
    prompter().information(this, QStringLiteral("Книга открыта"),
                           QStringLiteral("Проект с другого устройства открыт. Добавлено сцен: %1.").arg(grouped(counts.added)));
}

void MainWindow::_open_project_dialog() {
    if (const auto folder = prompter().folder(this, QStringLiteral("Папка с проектом книги"))) open_project(*folder);
}

void MainWindow::_new_project_dialog() {
    NewProjectDialog dialog(proposed_project_folder(settings.get_text("last_project")), this, &prompter());
    if (dialog.exec() != QDialog::Accepted) return;
    const QString folder = dialog.project_dir();
    const journey::ProjectProfile profile = dialog.profile();
    const QString title = QStringLiteral("Не удалось создать книгу");

    // The dialog checked the folder; it is checked again because an existing book must
    // never receive a second first chapter.
    if (journey::holds_project(folder)) {
        prompter().warning(this, QStringLiteral("Здесь уже есть книга"),
                           QStringLiteral("Откройте существующий проект или выберите другую папку."));
        return;
    }
    const std::optional<QStringList> made_folders = make_folder(folder);
    if (!made_folders) {
        prompter().critical(this, title, QStringLiteral("Не удалось создать папку «%1».").arg(QDir::toNativeSeparators(folder)));
        return;
    }

    if (const auto failure = create_book(folder, *made_folders,
                                         [&](Storage& store) { journey::initialize_project(store, profile); })) {
        prompter().critical(this, title, *failure);
        return;
    }
    open_project(folder);
}

void MainWindow::_import_manuscript() {
    const std::optional<QString> source =
        prompter().open_file(this, QStringLiteral("Выберите существующую рукопись"), {},
                             QStringLiteral("Рукописи (*.docx *.txt *.md *.markdown *.fb2 *.epub);;Все файлы (*)"));
    if (!source || source->isEmpty()) return;
    ImportedBook book;
    try {
        // Read on a worker with its progress shown: a long manuscript never freezes the window.
        std::optional<ImportedBook> read = read_manuscript_with_progress(
            this, *source, [this](Worker::Function fn) { return _start_worker(std::move(fn), {}, {}); });
        if (!read) {
            statusBar()->showMessage(QStringLiteral("Импорт рукописи отменён."), 5000);
            return;
        }
        book = std::move(*read);
    } catch (const std::exception& error) {
        prompter().critical(this, QStringLiteral("Не удалось прочитать рукопись"), failure_text(error));
        return;
    }
    ImportPreviewDialog preview(book, this);
    if (prompter().run_dialog(preview) != QDialog::Accepted) return;
    const std::optional<QString> folder = prompter().folder(this, QStringLiteral("Пустая папка для нового проекта книги"));
    if (!folder || folder->trimmed().isEmpty()) return;
    if (journey::holds_project(*folder)) {
        prompter().warning(this, QStringLiteral("Папка уже занята"),
                           QStringLiteral("В этой папке уже есть книга. Выберите другую пустую папку."));
        return;
    }
    const QString failed = QStringLiteral("Импорт не завершён");
    try {
        create_imported_project(*folder, book);
    } catch (const std::exception& error) {
        prompter().critical(this, failed, failure_text(error));
        return;
    }
    // Scene text was written outside the editor; the ids of the new book repeat the old ones.
    _invalidate_scene_documents();
    open_project(*folder);
    if (!storage || !project_dir || *project_dir != *folder) {
        // The opening told why; the new book itself is complete.
        prompter().critical(this, failed,
                            QStringLiteral("Новый проект создан в папке «%1», но не открыт.").arg(QDir::toNativeSeparators(*folder)));
        return;
    }
    prompter().information(this, QStringLiteral("Рукопись импортирована"),
                           QStringLiteral("Создан новый проект. Глав: %1, сцен: %2.\nИсходный файл не изменён.")
                               .arg(grouped(book.chapters.size()), grouped(book.scene_count())));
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
            prompter().warning(this, open_failed, failure_text(error));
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
            _abandon_opening({}, failure_text(error));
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
        _abandon_opening(decrypted_db, failure_text(error));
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
    try {
        if (copied_at_start) backup = startup_copy->take();
        if (backup) {
            // The settings may have changed while the copy was made.
            backup->interval_sec = qint64(std::max(1, settings.get_int("backup_min", 10))) * 60;
        } else {
            backup = std::make_shared<BackupManager>(storage->db_path(), settings.get_int("backup_min", 10), 60,
                                                     _project_password);
            backup->backup_now();
        }
    } catch (const std::exception& error) {
        _abandon_opening(decrypted_db, failure_text(error));
        return;
    }
    startup_step("opening's backup copy made");
    const QString skipped = backup->skipped_copies_message();
    if (!_bind_project_or_abandon(decrypted_db)) return;
    if (!skipped.isEmpty()) prompter().warning(this, QStringLiteral("Резервные копии"), skipped);
}

bool MainWindow::_bind_project_or_abandon(const QString& decrypted_db) {
    try {
        _bind_project();
    } catch (const std::exception& error) {
        _abandon_opening(decrypted_db, failure_text(error));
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
    if (first_scene) {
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
    save_state_label->setText(current_scene_id ? QStringLiteral("Черновик сохранён")
                                               : QStringLiteral("Откройте сцену, чтобы начать писать"));
    _show_publication_reminder();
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
        // Replies already on their way are dropped on arrival; no further scene is sent.
        _interrupt_extractions();
        if (!closed.ok) prompter().warning(this, QStringLiteral("Проект закрыт с ошибкой"), closed.message);

        // A window that only reads a protected book reads its writer's book.db: that is not
        // this window's to encrypt or remove.
        if (_project_password && !_read_only_reason) {
            try {
                security::encrypt_file(db_path, *_project_password);
                // Journals of the book.db that is now gone would hold its text in the clear.
                remove_plain_leftovers_of_protected_book(folder);
            } catch (const std::exception& error) {
                const QString reason = failure_text(error);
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
                                            .arg(reason, failure_text(reopen_error)));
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
    _shown_findings_scene.reset();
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

// ---- Protection -----------------------------------------------------------------------------

void MainWindow::_encrypt_project() {
    const QString title = QStringLiteral("Защита");
    if (!storage) {
        prompter().information(this, title, QStringLiteral("Сначала откройте проект."));
        return;
    }
    if (!security::HAS_CRYPTO) {
        prompter().warning(this, title,
                           QStringLiteral("Модуль шифрования не установлен, поэтому защитить проект паролем нельзя."));
        return;
    }
    if (_read_only_reason) {
        prompter().information(this, title, QStringLiteral("Книга открыта только для чтения: защитить её паролем "
                                                           "можно там, где её можно менять."));
        return;
    }
    // Closing a protected project already encrypts it with its current password and
    // removes book.db, so a new password could not reach the book this way.
    if (_project_password) {
        prompter().information(this, title,
                               QStringLiteral("Проект уже защищён паролем: он запрашивается при каждом открытии."));
        return;
    }
    std::optional<QString> first =
        prompter().password(this, QStringLiteral("Защита рукописи"), QStringLiteral("Придумайте пароль:"));
    if (!first || first->isEmpty()) {
        wipe(first);
        return;
    }
    std::optional<QString> second =
        prompter().password(this, QStringLiteral("Защита рукописи"), QStringLiteral("Повторите пароль:"));
    if (!second || *second != *first) {
        wipe(first);
        wipe(second);
        prompter().warning(this, title, QStringLiteral("Пароли не совпадают."));
        return;
    }
    wipe(second);

    const QString db_path = storage->db_path();
    const QString folder = *project_dir;
    if (!_close_project()) {
        wipe(first);
        return;
    }
    try {
        for (const QString& copy : plain_backup_copies(folder)) security::encrypt_file(copy, *first);
        security::encrypt_file(db_path, *first);
    } catch (const std::exception& error) {
        wipe(first);
        prompter().critical(this, QStringLiteral("Не удалось зашифровать"),
                            QStringLiteral("Открытая база сохранена, но защита не была завершена.\n\nПричина: %1")
                                .arg(failure_text(error)));
        if (QFileInfo::exists(db_path)) {
            open_project(folder);
        } else {
            _unbind_ui();
        }
        return;
    }
    wipe(first);
    _unbind_ui();
    prompter().information(this, QStringLiteral("Готово"),
                           QStringLiteral("Проект зашифрован. При следующем открытии потребуется пароль.\n"
                                          "ВАЖНО: если пароль потеряется, расшифровать текст будет невозможно."));
}

// ---- Commands ------------------------------------------------------------------------------

void MainWindow::_register_window_commands(CommandTable& table) {
    table.add({
        .id = QStringLiteral("welcome"),
        .title = QStringLiteral("Стартовый экран…"),
        .palette_hint = QStringLiteral("Последние книги, импорт и восстановление"),
        .run = [this] { _welcome(); },
    });
    table.add({
        .id = QStringLiteral("new_project"),
        .title = QStringLiteral("Новый проект…"),
        .shortcuts = keys("Ctrl+N"),
        .palette_title = QStringLiteral("Новая книга"),
        .palette_hint = QStringLiteral("{shortcut} — профиль и первая сцена за один шаг"),
        .run = [this] { _new_project_dialog(); },
    });
    table.add({
        .id = QStringLiteral("open_project"),
        .title = QStringLiteral("Открыть проект…"),
        .shortcuts = keys("Ctrl+O"),
        .run = [this] { _open_project_dialog(); },
    });
    table.add({
        .id = QStringLiteral("import_manuscript"),
        .title = QStringLiteral("Импортировать рукопись…"),
        .run = [this] { _import_manuscript(); },
    });
    table.add({
        .id = QStringLiteral("restore_from_package"),
        .title = QStringLiteral("Восстановить книгу из пакета…"),
        .palette_hint = QStringLiteral("Из ZIP или файла копии"),
        .palette_section = QStringLiteral("Выпуск"),
        .run = [this] { _restore_from_package(); },
    });
    table.add({
        .id = QStringLiteral("encrypt_project"),
        .title = QStringLiteral("Зашифровать проект (пароль)…"),
        .palette_title = QStringLiteral("Зашифровать проект"),
        .palette_hint = QStringLiteral("Пароль на всю книгу"),
        .run = [this] { _encrypt_project(); },
    });
    table.add({
        .id = QStringLiteral("quit"),
        .title = QStringLiteral("Выход"),
        .run = [this] { close(); },
    });
}

}  // namespace orvel
