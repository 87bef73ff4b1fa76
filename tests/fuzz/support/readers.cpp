#include "readers.h"

#include "app/config/credential_store.h"
#include "app/config/settings.h"
#include "app/config/user_error.h"
#include "app/core/rich_text.h"
#include "app/core/storage.h"
#include "app/services/exchange/importer.h"
#include "app/services/exchange/portable_project.h"
#include "app/services/exchange/transfer_package.h"
#include "app/services/exchange/zip_archive.h"
#include "app/services/release/sales_reports.h"
#include "app/services/release/series.h"
#include "app/services/review/review_package.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextDocument>
#include <QTemporaryDir>
#include <QUuid>

#include <memory>

namespace orvel::fuzz {

namespace {

// Each reader is removed with its scratch folder whatever the reader does.
struct Scratch {
    QString path = scratch_folder();
    ~Scratch() { QDir(path).removeRecursively(); }
};

void read_settings(const QString& path) {
    // The studio's own start: a settings file beside nothing else, a store that holds no key.
    config::Settings settings(path, {}, std::make_unique<config::MemoryCredentialStore>());
    (void)settings.data.dump();
    // A file refused and set aside is the reader's refusal, told as the window tells it.
    if (!settings.set_aside_notice().isEmpty()) throw UserError(settings.set_aside_notice());
}

void read_portable(const QString& path) {
    const PortableProject project = read_portable_project(path);
    // A file that reads is merged into a new book, as «Открыть переносимый проект» does.
    Scratch scratch;
    Storage store(scratch.path);
    import_portable_project(store, project, true);
    store.close();
}

void restore_transfer(const QString& path) {
    Scratch scratch;
    restore_book_file(path, QDir(scratch.path).filePath(QStringLiteral("book")));
}

// Rich text as it comes in: pasted (cleaned, then read by Qt and held to the editor's limits)
// and stored (a scene that opens in the editor).
void read_rich_text(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw UserError(QStringLiteral("Не удалось прочитать файл."));
    const QString html = QString::fromUtf8(file.read(16 * 1024 * 1024));
    QTextDocument pasted;
    pasted.setHtml(clean_pasted_html(html));
    sanitize_pasted_document(pasted);
    (void)pasted.toPlainText();
    QTextDocument stored;
    stored.setHtml(bounded_stored_html(html));
    bound_table_lengths(stored);
    (void)stored.pageCount();
}

void test_zip(const QString& path) {
    const ZipReader zip(path);
    zip.test();
}

}  // namespace

QString scratch_folder() {
    const QString path =
        QDir(QDir::tempPath()).filePath(QStringLiteral("orvel-reader-") + QUuid::createUuid().toString(QUuid::Id128));
    QDir().mkpath(path);
    return path;
}

const QList<Reader>& readers() {
    static const QList<Reader> all{
        {QStringLiteral("settings"), QStringLiteral(".json"), read_settings},
        {QStringLiteral("series"), QStringLiteral(".json"), [](const QString& path) { (void)load_series(path); }},
        {QStringLiteral("portable"), QStringLiteral(".orvel.json"), read_portable},
        {QStringLiteral("transfer"), QStringLiteral(".zip"), restore_transfer},
        {QStringLiteral("feedback"), QStringLiteral(".json"),
         [](const QString& path) { (void)review::read_review_feedback(path); }},
        {QStringLiteral("zip"), QStringLiteral(".zip"), test_zip},
        {QStringLiteral("import"), QStringLiteral(".txt"), [](const QString& path) { (void)import_manuscript(path); }},
        {QStringLiteral("rich_text"), QStringLiteral(".html"), read_rich_text},
        {QStringLiteral("sales"), QStringLiteral(".csv"), [](const QString& path) { (void)sales::parse_sales_report(path); }},
    };
    return all;
}

const Reader* reader_named(const QString& name) {
    for (const Reader& reader : readers())
        if (reader.name == name) return &reader;
    return nullptr;
}

}  // namespace orvel::fuzz
