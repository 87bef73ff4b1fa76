// The studio's book commands: the start centre, the ways to get a book and its protection.
//
// A new book is written into its folder whole or not at all: a failure takes back the
// half-made book.db and the folders made for it, so the folder never passes for a book.

#include "app/ui/window/project_commands.h"

#include "app/config/settings.h"
#include "app/config/user_error.h"
#include "app/core/number_format.h"
#include "app/core/security.h"
#include "app/core/storage.h"
#include "app/services/exchange/importer.h"
#include "app/services/exchange/portable_project.h"
#include "app/services/exchange/transfer_package.h"
#include "app/services/project/project_journey.h"
#include "app/ui/exchange/import_preview_dialog.h"
#include "app/ui/exchange/import_progress.h"
#include "app/ui/page/book_session.h"
#include "app/ui/page/command_table.h"
#include "app/ui/page/prompter.h"
#include "app/ui/page/studio_context.h"
#include "app/ui/window/book_lifecycle.h"
#include "app/ui/window/new_project_dialog.h"
#include "app/ui/window/welcome_dialog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

#include <algorithm>
#include <exception>
#include <functional>
#include <utility>

namespace orvel {

namespace {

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
        return failure_message(error);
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

ProjectCommands::ProjectCommands(StudioContext& context, BookLifecycle& lifecycle, QObject* parent)
    : StudioCommands(context, parent), _lifecycle(lifecycle) {}

// ---- The start centre ------------------------------------------------------------------------

void ProjectCommands::_welcome() {
    WelcomeDialog dialog(_context.dialog_parent(),
                         journey::available_recent_projects(_context.settings().get("recent_projects")));
    dialog.exec();
    if (!dialog.choice) return;
    const QString& choice = *dialog.choice;
    if (choice == QStringLiteral("new")) {
        _new_project_dialog();
    } else if (choice == QStringLiteral("open")) {
        _open_project_dialog();
    } else if (choice == QStringLiteral("recent")) {
        _lifecycle.open_project(dialog.project_path);
    } else if (choice == QStringLiteral("import")) {
        _import_manuscript();
    } else if (choice == QStringLiteral("restore")) {
        _restore_from_package();
    } else if (choice == QStringLiteral("device")) {
        _open_portable_as_project();
    }
}

void ProjectCommands::_restore_from_package() {
    Prompter& prompter = _context.prompter();
    QWidget* parent = _context.dialog_parent();
    const std::optional<QString> source =
        prompter.open_file(parent, QStringLiteral("Пакет книги или резервная копия"), QString(),
                           QStringLiteral("Книга (*.zip *.db *.enc);;Все файлы (*)"));
    if (!source || source->isEmpty()) return;
    const std::optional<QString> folder =
        prompter.folder(parent, QStringLiteral("Пустая папка, куда положить восстановленную книгу"));
    if (!folder || folder->isEmpty()) return;
    const QString failed = QStringLiteral("Не удалось восстановить");
    const std::optional<QStringList> made = make_folder(*folder);
    if (!made) {
        prompter.critical(parent, failed,
                          QStringLiteral("Не удалось создать папку «%1».").arg(QDir::toNativeSeparators(*folder)));
        return;
    }
    try {
        restore_book_file(*source, *folder);
    } catch (const std::exception& error) {
        // The restore takes back what it wrote; the folders made for it go too.
        remove_made_folders(*made);
        prompter.critical(parent, failed, failure_message(error));
        return;
    }
    _lifecycle.open_project(*folder);
}

void ProjectCommands::_open_portable_as_project() {
    Prompter& prompter = _context.prompter();
    QWidget* parent = _context.dialog_parent();
    const std::optional<QString> file =
        prompter.open_file(parent, QStringLiteral("Проект ORVEL с другого устройства"), QString(),
                           QStringLiteral("Проект ORVEL (*.orvel.json);;Все файлы (*)"));
    if (!file || file->isEmpty()) return;
    PortableProject payload;
    try {
        payload = read_portable_project(*file);
    } catch (const PortableProjectError& error) {
        prompter.warning(parent, QStringLiteral("Не удалось открыть проект"), error.message());
        return;
    }
    const std::optional<QString> folder =
        prompter.folder(parent, QStringLiteral("Пустая папка для книги с другого устройства"));
    if (!folder || folder->isEmpty()) return;
    if (journey::holds_project(*folder) || folder_holds_database_leftovers(*folder)) {
        prompter.warning(parent, QStringLiteral("Папка уже занята"),
                         QStringLiteral("В этой папке уже есть книга. Выберите другую пустую папку."));
        return;
    }
    const QString failed = QStringLiteral("Не удалось создать книгу");
    const std::optional<QStringList> made = make_folder(*folder);
    if (!made) {
        prompter.critical(parent, failed,
                          QStringLiteral("Не удалось создать папку «%1».").arg(QDir::toNativeSeparators(*folder)));
        return;
    }
    PortableMergeCounts counts;
    if (const auto failure = create_book(*folder, *made, [&](Storage& store) {
            counts = import_portable_project(store, payload, true);
        })) {
        prompter.critical(parent, failed, *failure);
        return;
    }
    _lifecycle.open_project(*folder);
    const BookSession& session = _context.session();
    if (!session.store() || !session.folder()) return;
    prompter.information(parent, QStringLiteral("Книга открыта"),
                         QStringLiteral("Проект с другого устройства открыт. Добавлено сцен: %1.").arg(grouped(counts.added)));
}

void ProjectCommands::_open_project_dialog() {
    if (const auto folder = _context.prompter().folder(_context.dialog_parent(), QStringLiteral("Папка с проектом книги")))
        _lifecycle.open_project(*folder);
}

void ProjectCommands::_new_project_dialog() {
    Prompter& prompter = _context.prompter();
    QWidget* parent = _context.dialog_parent();
    NewProjectDialog dialog(proposed_project_folder(_context.settings().get_text("last_project")), parent, &prompter);
    if (dialog.exec() != QDialog::Accepted) return;
    const QString folder = dialog.project_dir();
    const journey::ProjectProfile profile = dialog.profile();
    const QString title = QStringLiteral("Не удалось создать книгу");

    // The dialog checked the folder; it is checked again because an existing book must
    // never receive a second first chapter.
    if (journey::holds_project(folder)) {
        prompter.warning(parent, QStringLiteral("Здесь уже есть книга"),
                         QStringLiteral("Откройте существующий проект или выберите другую папку."));
        return;
    }
    const std::optional<QStringList> made_folders = make_folder(folder);
    if (!made_folders) {
        prompter.critical(parent, title,
                          QStringLiteral("Не удалось создать папку «%1».").arg(QDir::toNativeSeparators(folder)));
        return;
    }

    if (const auto failure = create_book(folder, *made_folders,
                                         [&](Storage& store) { journey::initialize_project(store, profile); })) {
        prompter.critical(parent, title, *failure);
        return;
    }
    _lifecycle.open_project(folder);
}

void ProjectCommands::_import_manuscript() {
    Prompter& prompter = _context.prompter();
    QWidget* parent = _context.dialog_parent();
    const std::optional<QString> source =
        prompter.open_file(parent, QStringLiteral("Выберите существующую рукопись"), {},
                           QStringLiteral("Рукописи (*.docx *.txt *.md *.markdown *.fb2 *.epub);;Все файлы (*)"));
    if (!source || source->isEmpty()) return;
    ImportedBook book;
    try {
        // Read on a worker with its progress shown: a long manuscript never freezes the window.
        std::optional<ImportedBook> read = read_manuscript_with_progress(
            parent, *source, [this](Worker::Function fn) { return _context.start_worker(std::move(fn), {}, {}); });
        if (!read) {
            _context.show_status(QStringLiteral("Импорт рукописи отменён."), 5000);
            return;
        }
        book = std::move(*read);
    } catch (const std::exception& error) {
        prompter.critical(parent, QStringLiteral("Не удалось прочитать рукопись"), failure_message(error));
        return;
    }
    ImportPreviewDialog preview(book, parent);
    if (prompter.run_dialog(preview) != QDialog::Accepted) return;
    const std::optional<QString> folder = prompter.folder(parent, QStringLiteral("Пустая папка для нового проекта книги"));
    if (!folder || folder->trimmed().isEmpty()) return;
    if (journey::holds_project(*folder)) {
        prompter.warning(parent, QStringLiteral("Папка уже занята"),
                         QStringLiteral("В этой папке уже есть книга. Выберите другую пустую папку."));
        return;
    }
    const QString failed = QStringLiteral("Импорт не завершён");
    try {
        create_imported_project(*folder, book);
    } catch (const std::exception& error) {
        prompter.critical(parent, failed, failure_message(error));
        return;
    }
    // Scene text was written outside the editor; the ids of the new book repeat the old ones.
    _context.invalidate_scene_documents();
    _lifecycle.open_project(*folder);
    const BookSession& session = _context.session();
    if (!session.store() || !session.folder() || *session.folder() != *folder) {
        // The opening told why; the new book itself is complete.
        prompter.critical(parent, failed,
                          QStringLiteral("Новый проект создан в папке «%1», но не открыт.").arg(QDir::toNativeSeparators(*folder)));
        return;
    }
    prompter.information(parent, QStringLiteral("Рукопись импортирована"),
                         QStringLiteral("Создан новый проект. Глав: %1, сцен: %2.\nИсходный файл не изменён.")
                             .arg(grouped(book.chapters.size()), grouped(book.scene_count())));
}

// ---- Protection -----------------------------------------------------------------------------

void ProjectCommands::_encrypt_project() {
    Prompter& prompter = _context.prompter();
    QWidget* parent = _context.dialog_parent();
    const BookSession& session = _context.session();
    const QString title = QStringLiteral("Защита");
    if (!session.store()) {
        prompter.information(parent, title, QStringLiteral("Сначала откройте проект."));
        return;
    }
    if (!security::HAS_CRYPTO) {
        prompter.warning(parent, title,
                         QStringLiteral("Модуль шифрования не установлен, поэтому защитить проект паролем нельзя."));
        return;
    }
    if (session.read_only_reason()) {
        prompter.information(parent, title, QStringLiteral("Книга открыта только для чтения: защитить её паролем "
                                                           "можно там, где её можно менять."));
        return;
    }
    // Closing a protected project already encrypts it with its current password and
    // removes book.db, so a new password could not reach the book this way.
    if (session.is_protected()) {
        prompter.information(parent, title,
                             QStringLiteral("Проект уже защищён паролем: он запрашивается при каждом открытии."));
        return;
    }
    std::optional<QString> first =
        prompter.password(parent, QStringLiteral("Защита рукописи"), QStringLiteral("Придумайте пароль:"));
    if (!first || first->isEmpty()) {
        wipe(first);
        return;
    }
    std::optional<QString> second =
        prompter.password(parent, QStringLiteral("Защита рукописи"), QStringLiteral("Повторите пароль:"));
    if (!second || *second != *first) {
        wipe(first);
        wipe(second);
        prompter.warning(parent, title, QStringLiteral("Пароли не совпадают."));
        return;
    }
    wipe(second);

    const QString db_path = session.store()->db_path();
    const QString folder = *session.folder();
    if (!_lifecycle.close_project()) {
        wipe(first);
        return;
    }
    try {
        for (const QString& copy : plain_backup_copies(folder)) security::encrypt_file(copy, *first);
        security::encrypt_file(db_path, *first);
    } catch (const std::exception& error) {
        wipe(first);
        prompter.critical(parent, QStringLiteral("Не удалось зашифровать"),
                          QStringLiteral("Открытая база сохранена, но защита не была завершена.\n\nПричина: %1")
                              .arg(failure_message(error)));
        if (QFileInfo::exists(db_path)) {
            _lifecycle.open_project(folder);
        } else {
            _lifecycle.show_no_project();
        }
        return;
    }
    wipe(first);
    _lifecycle.show_no_project();
    prompter.information(parent, QStringLiteral("Готово"),
                         QStringLiteral("Проект зашифрован. При следующем открытии потребуется пароль.\n"
                                        "ВАЖНО: если пароль потеряется, расшифровать текст будет невозможно."));
}

// ---- Commands ------------------------------------------------------------------------------

void ProjectCommands::register_commands(CommandTable& table) {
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
        .run = [this] { _context.dialog_parent()->window()->close(); },
    });
}

}  // namespace orvel
