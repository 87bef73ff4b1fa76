/*
 * Carries out the commands that move a book in and out of the program: export, print PDF, portable
 * project in both directions and transfer package. The handlers follow one outline: take the
 * session's objects, check that a book is open, ask for options and a path, get the open scene's
 * words into the store, do the work inside a `try` and report through the prompter. They read the
 * store or a backup, not the editor, which is why the scene has to be dealt with before any data
 * is read. Cancelling a dialog ends a command silently, and register_commands ties the handlers to
 * the command table.
 */
#include "app/ui/exchange/export_commands.h"

#include "app/ui/page/book_session.h"
#include "app/ui/page/command_table.h"
#include "app/ui/page/studio_context.h"

#include "app/config/settings.h"
#include "app/config/user_error.h"
#include "app/core/backup.h"
#include "app/core/leftovers.h"
#include "app/core/number_format.h"
#include "app/core/storage.h"
#include "app/services/exchange/exporter.h"
#include "app/services/exchange/file_names.h"
#include "app/services/exchange/portable_project.h"
#include "app/services/exchange/print_layout.h"
#include "app/services/exchange/transfer_package.h"
#include "app/ui/exchange/export_selection_dialog.h"
#include "app/ui/exchange/print_export_dialog.h"
#include "app/ui/page/prompter.h"
#include "app/ui/page/world_file.h"

#include <QApplication>
#include <QFileInfo>

#include <exception>

namespace orvel {

namespace {

const QString EXPORT_TITLE = QStringLiteral("Экспорт");
const QString PRINT_TITLE = QStringLiteral("Печатный PDF");

// The wait cursor for as long as the window does not respond.
struct WaitCursor {
    // Qt keeps override cursors on a stack, so each one set needs exactly one restore. The
    // destructor sees to that on exceptions too, and the deleted copies keep one object from
    // restoring twice.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

const QString TRANSFER_TITLE = QStringLiteral("Передача книги");
const QString UPDATE_TITLE = QStringLiteral("Обновление книги");
const QString NO_PROJECT = QStringLiteral("Сначала откройте проект.");

// True with a book open (and its copies' keeper, when the command makes or takes copies);
// otherwise says «Сначала откройте проект.» under `title`.
bool book_is_open(StudioContext& context, const QString& title, bool with_backup = false) {
    // The handlers fetch their pointers before calling this and may dereference them only after it
    // returns true. Those that call `backup_now` must pass `with_backup`, since a book can be open
    // while `backup()` is null.
    const BookSession& book = context.session();
    if (book.store() && book.folder() && (!with_backup || book.backup())) return true;
    context.prompter().information(context.dialog_parent(), title, NO_PROJECT);
    return false;
}

}  // namespace

void ExportCommands::_export_book() {
    BookSession& book = _context.session();
    Prompter& prompter = _context.prompter();
    QWidget* const parent = _context.dialog_parent();
    // May be null, and the folder below may be unset, until book_is_open has passed.
    Storage* const storage = book.store();
    const std::optional<QString>& project_dir = book.folder();
    if (!book_is_open(_context, EXPORT_TITLE)) return;
    // Done before the selection dialog, because both that dialog and the export work from the
    // store.
    if (!scene_saved_or_accepted(_context, EXPORT_TITLE)) return;

    ExportSelection selection;
    QString proposed;
    try {
        // The dialog is built inside the `try` since it works on the store from the start. The
        // selection and the title are copied out because the dialog is gone when the block ends.
        ExportSelectionDialog dialog(*storage, book.open_scene(), parent, &prompter);
        if (prompter.run_dialog(dialog) != QDialog::Accepted) return;
        selection = dialog.selection();
        proposed = storage->get_meta(QStringLiteral("title"));
    } catch (const UserError& failure) {
        prompter.critical(parent, QStringLiteral("Ошибка экспорта"), failure.message());
        return;
    }

    // The kind used last comes first in the filter list and gives the proposed name its suffix;
    // the others follow in the order of `export_kinds()`.
    const ExportKind& preferred = export_kind_or_default(_context.settings().get_text("last_export_kind"));
    QStringList filters{preferred.filter};
    for (const ExportKind& kind : export_kinds())
        if (kind.id != preferred.id) filters << kind.filter;
    // Goes in as the filter to start with and comes back as the one the author picked, which
    // decides the format below.
    QString chosen_filter = preferred.filter;
    const std::optional<QString> chosen =
        prompter.save_file(parent, QStringLiteral("Экспортировать выбранные главы и сцены"),
                           default_book_file_path(*project_dir, proposed, preferred.suffix),
                           filters.join(QStringLiteral(";;")), &chosen_filter);
    if (!chosen || chosen->isEmpty()) return;
    // Stays the preferred kind when the returned filter matches none of the known ones.
    const ExportKind* kind = &preferred;
    for (const ExportKind& candidate : export_kinds())
        if (candidate.filter == chosen_filter) kind = &candidate;
    // Uses the suffix of the kind finally picked, not the preferred one: the proposed name may
    // have been made for DOCX while the author switched the filter to EPUB.
    const std::optional<QString> target = path_with_suffix(_context, *chosen, kind->suffix, EXPORT_TITLE);
    if (!target) return;
    const QString& path = *target;

    QString written;
    try {
        // A kill mid-way leaves `<target>.tmp`: noted, it goes at the next opening or export.
        const PendingTemporary note(*project_dir, path + QStringLiteral(".tmp"));
        // The note above is a named local so that it lasts until this call returns or throws; an
        // unnamed temporary would be gone before the writing began.
        written = export_book(*storage, path, kind->id, selection);
    } catch (const std::exception& failure) {
        prompter.critical(parent, QStringLiteral("Ошибка экспорта"), failure_message(failure));
        return;
    }
    try {
        // Reached only after a successful export, so a failed or cancelled one does not change the
        // remembered format. It has its own `try` so that a settings error is not reported as a
        // failed export.
        _context.settings().set("last_export_kind", kind->id.toStdString());
    } catch (const UserError& failure) {
        // The book is written; only the remembered format is lost.
        _context.show_status(QStringLiteral("Формат экспорта не запомнен: ") + failure.message(), 8000);
    }
    prompter.information(parent, QStringLiteral("Экспорт завершён"), QStringLiteral("Книга сохранена:\n") + written);
}

// Unlike the book export, this asks about the open scene only once the target path is settled, so
// giving up in either dialog leaves the scene alone.
void ExportCommands::_export_print_pdf() {
    BookSession& book = _context.session();
    Prompter& prompter = _context.prompter();
    QWidget* const parent = _context.dialog_parent();
    Storage* const storage = book.store();
    const std::optional<QString>& project_dir = book.folder();
    if (!book_is_open(_context, PRINT_TITLE)) return;
    const QString failed = QStringLiteral("Не удалось создать PDF");
    PrintSettings chosen_settings;
    QString title;
    try {
        // With these arguments the parser does not throw: text that is not valid JSON comes back
        // as a discarded value, and the next statement turns that into an empty object. Damaged
        // settings therefore cannot keep the dialog from opening.
        const config::Json saved =
            config::Json::parse(storage->get_meta(QStringLiteral("print_settings")).toStdString(), nullptr, false);
        PrintExportDialog dialog(*storage, saved.is_discarded() ? config::Json::object() : saved, &_context.settings(),
                                 parent, &prompter);
        if (prompter.run_dialog(dialog) != QDialog::Accepted) return;
        chosen_settings = dialog.settings_value();
        title = storage->get_meta(QStringLiteral("title"));
    } catch (const UserError& failure) {
        prompter.critical(parent, failed, failure.message());
        return;
    }

    const std::optional<QString> chosen =
        prompter.save_file(parent, QStringLiteral("Сохранить печатный PDF"),
                           default_book_file_path(*project_dir, title, QStringLiteral("_печать.pdf")),
                           QStringLiteral("PDF (*.pdf)"));
    if (!chosen || chosen->isEmpty()) return;
    const std::optional<QString> target = path_with_suffix(_context, *chosen, QStringLiteral(".pdf"), PRINT_TITLE);
    // The order matters: with no target the second test is not run, so the scene is not touched
    // for a PDF that will not be made.
    if (!target || !scene_saved_or_accepted(_context, PRINT_TITLE, QStringLiteral("PDF"))) return;
    const QString& path = *target;

    QString written;
    try {
        {
            // The inner block ends the wait cursor before the closing message appears. If the
            // export throws, unwinding restores it before the `catch` shows its dialog.
            const WaitCursor waiting;
            const PendingTemporary note(*project_dir, path + QStringLiteral(".tmp"));
            // Characters no printing font has are named before the PDF is made without them.
            const auto ask = [&prompter, parent](const QString& characters) {
                // Puts an arrow on top of the wait cursor while the question is open. The restore
                // below takes off just that arrow, so the wait cursor is back while the PDF is
                // made.
                QApplication::setOverrideCursor(Qt::ArrowCursor);
                const bool yes = prompter.question(parent, PRINT_TITLE, unprintable_question(characters));
                QApplication::restoreOverrideCursor();
                return yes;
            };
            written = export_print_pdf(*storage, path, chosen_settings, ask);
        }
        // An empty path is neither a success nor an error: the command ends without a message and
        // the book keeps its former print settings.
        if (written.isEmpty()) return;
        // Stored with the book, not in the program's settings, and only after a PDF was written,
        // so settings from an abandoned attempt are not kept.
        storage->set_meta(QStringLiteral("print_settings"), print_settings_text(chosen_settings));
    } catch (const std::exception& failure) {
        prompter.critical(parent, failed, failure_message(failure));
        return;
    }
    prompter.information(parent, QStringLiteral("PDF готов"), QStringLiteral("Печатный файл сохранён:\n") + written);
}

// Writes the whole book from the store into one file that `_import_portable_project` can later
// merge back into it.
void ExportCommands::_export_portable_project() {
    BookSession& book = _context.session();
    Prompter& prompter = _context.prompter();
    QWidget* const parent = _context.dialog_parent();
    Storage* const storage = book.store();
    if (!book_is_open(_context, TRANSFER_TITLE)) return;
    const std::optional<QString> path =
        ask_target_file(_context, TRANSFER_TITLE, QStringLiteral("Передать книгу на другое устройство"),
                        QString::fromLatin1(portable_project::SUFFIX), QStringLiteral("Проект ORVEL (*.orvel.json)"),
                        QString::fromLatin1(portable_project::SUFFIX));
    // A missing path stops here before the scene is looked at; the scene must be settled before
    // the write below reads the store.
    if (!path || !scene_saved_or_accepted(_context, TRANSFER_TITLE)) return;
    QString written;
    try {
        written = write_portable_project(*storage, *path);
    } catch (const std::exception& failure) {
        prompter.critical(parent, QStringLiteral("Не удалось подготовить проект"), failure_message(failure));
        return;
    }
    prompter.information(parent, QStringLiteral("Проект готов"),
                         QStringLiteral("Этот файл можно открыть в ORVEL на Android или другом компьютере:\n") + written +
                             QStringLiteral("\n\nПосле работы передайте файл обратно и выберите «Обновить книгу»."));
}

// Merges a portable project into the open book. The order carries the protection: read the file,
// save the open scene, make a backup, merge, then reload. A failure in any of the first three
// steps stops the command before the merge starts.
void ExportCommands::_import_portable_project() {
    BookSession& book = _context.session();
    Prompter& prompter = _context.prompter();
    QWidget* const parent = _context.dialog_parent();
    Storage* const storage = book.store();
    const std::optional<QString>& project_dir = book.folder();
    BackupManager* const backup = book.backup();
    if (!book_is_open(_context, UPDATE_TITLE, true)) return;
    const QString failed = QStringLiteral("Не удалось обновить книгу");
    // The dialog starts in the folder that holds the project's folder: for `/books/novel`,
    // `absolutePath()` gives `/books`.
    const std::optional<QString> chosen =
        prompter.open_file(parent, QStringLiteral("Обновить книгу с другого устройства"),
                           QFileInfo(*project_dir).absolutePath(), QStringLiteral("Проект ORVEL (*.orvel.json);;Все файлы (*)"));
    if (!chosen || chosen->isEmpty()) return;
    PortableMergeCounts counts;
    try {
        // The file is read in full first, so one that cannot be read costs neither a save nor a
        // backup.
        const PortableProject payload = read_portable_project(*chosen);
        // Binding the book again reloads the editor from the store: words that could not be
        // saved would be lost, so the merge waits until they are in.
        if (book.open_scene() && !book.save_open_scene(true)) {
            prompter.critical(parent, failed,
                              QStringLiteral("Открытая сцена не сохранилась, поэтому книга не обновлена: иначе её "
                                             "последние изменения пропали бы. Сохраните сцену и повторите."));
            return;
        }
        // Comes after the save, so the copy includes the newest words, and before the merge, so it
        // holds the book as it was. Without a copy the merge must not run; the exception goes to
        // the general handler below.
        if (!backup->backup_now())
            throw UserError(QStringLiteral("Резервная копия не создана: файла книги нет на диске."));
        counts = import_portable_project(*storage, payload);
    } catch (const PortableProjectMismatch& mismatch) {
        // Handlers are tried in order, so this one has to stand before the general one to give a
        // file from another book its own message.
        prompter.warning(parent, QStringLiteral("Это другая книга"), mismatch.message());
        return;
    } catch (const std::exception& failure) {
        prompter.critical(parent, failed, failure_message(failure));
        return;
    }
    // Every scene of the file may have new text.
    _context.invalidate_scene_documents();
    // Must follow the invalidation: rebinding loads the editor again, and a scene document kept
    // from before the merge would show the old text.
    _context.rebind_book();
    // The three counts are filled in by one `arg` call, so a number already inserted is not
    // searched for place markers.
    QString report = QStringLiteral("Обновлено сцен: %1.\nДобавлено новых: %2.\nБез изменений: %3.")
                         .arg(grouped(counts.updated), grouped(counts.added), grouped(counts.kept));
    // The conflict paragraph appears only for a count above zero; an ordinary update reports just
    // the three lines.
    if (counts.conflicts > 0)
        report += QStringLiteral("\n\nОдновременно изменено на двух устройствах: %1. Текущий текст оставлен, а версия с "
                                 "другого устройства сохранена в «Файл → История версий сцены».")
                      .arg(grouped(counts.conflicts));
    prompter.information(parent, QStringLiteral("Книга обновлена"), report);
}

// Packs a fresh backup rather than the live book file. The chain is therefore strict: the scene
// goes into the store, the store into the copy, and the copy into the package.
void ExportCommands::_create_transfer_package() {
    BookSession& book = _context.session();
    Prompter& prompter = _context.prompter();
    QWidget* const parent = _context.dialog_parent();
    Storage* const storage = book.store();
    const std::optional<QString>& project_dir = book.folder();
    BackupManager* const backup = book.backup();
    if (!book_is_open(_context, TRANSFER_TITLE, true)) return;
    const std::optional<QString> path =
        ask_target_file(_context, TRANSFER_TITLE, QStringLiteral("Создать пакет книги"), QStringLiteral("_для_передачи.zip"),
                        QStringLiteral("Пакет книги (*.zip)"), QStringLiteral(".zip"));
    if (!path || !scene_saved_or_accepted(_context, TRANSFER_TITLE)) return;
    QString written;
    try {
        const std::optional<QString> copy = backup->backup_now();
        // A missing copy is turned into an exception so that it takes the same path to the author
        // as a failed write.
        if (!copy) throw UserError(QStringLiteral("Резервная копия не создана: файла книги нет на диске."));
        // Only the title is still read from the store; the book itself comes from the copy made
        // two lines above.
        written = create_transfer_package(*copy, *path, storage->get_meta(QStringLiteral("title")), *project_dir);
    } catch (const std::exception& failure) {
        prompter.critical(parent, QStringLiteral("Не удалось создать пакет"), failure_message(failure));
        return;
    }
    prompter.information(parent, QStringLiteral("Пакет готов"),
                         QStringLiteral("Создан единый проверенный ZIP-файл. Его можно передать другому человеку:\n") +
                             written);
}

// ---- Commands ------------------------------------------------------------------------------

void ExportCommands::register_commands(CommandTable& table) {
    // Each `run` captures a bare `this`, so this object must live as long as the table can start
    // its commands. Registering runs nothing: the session and its pointers are looked up anew on
    // every start, which lets one registration serve whichever book is open.
    table.add({
        .id = QStringLiteral("export_book"),
        .title = QStringLiteral("Экспортировать книгу…"),
        .palette_hint = QStringLiteral("DOCX, EPUB, FB2, Markdown или TXT"),
        .palette_section = QStringLiteral("Выпуск"),
        .run = [this] { _export_book(); },
    });
    table.add({
        .id = QStringLiteral("export_print_pdf"),
        .title = QStringLiteral("Печатный PDF с настройками…"),
        .palette_hint = QStringLiteral("Страница, шрифт, предпросмотр и профили вёрстки"),
        .palette_section = QStringLiteral("Выпуск"),
        .run = [this] { _export_print_pdf(); },
    });
    // This command and the next are the two halves of one exchange and share a palette section,
    // apart from the exports and the package.
    table.add({
        .id = QStringLiteral("export_portable_project"),
        .title = QStringLiteral("Передать книгу на другое устройство…"),
        .palette_hint = QStringLiteral("Один проект ORVEL для ПК и Android"),
        .palette_section = QStringLiteral("Рукопись"),
        .run = [this] { _export_portable_project(); },
    });
    table.add({
        .id = QStringLiteral("import_portable_project"),
        .title = QStringLiteral("Обновить книгу с другого устройства…"),
        .palette_hint = QStringLiteral("Применить изменения без дублирования сцен"),
        .palette_section = QStringLiteral("Рукопись"),
        .run = [this] { _import_portable_project(); },
    });
    table.add({
        .id = QStringLiteral("create_transfer_package"),
        .title = QStringLiteral("Создать пакет для передачи…"),
        .palette_hint = QStringLiteral("Один проверенный ZIP"),
        .palette_section = QStringLiteral("Выпуск"),
        .run = [this] { _create_transfer_package(); },
    });
}

}  // namespace orvel
