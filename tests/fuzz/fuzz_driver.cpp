// A libFuzzer driver for one reader (ORVEL_FUZZ_READER): each input is written to a file of
// the reader's kind and read as an author would open it. A UserError is the reader's refusal
// and fine; any other exception escaping the reader aborts, which libFuzzer reports with the
// input, as it does every sanitizer finding.

#include "support/readers.h"

#include "app/config/user_error.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

const orvel::fuzz::Reader* g_reader = nullptr;
QString g_folder;

// The file name ending the reader chooses its format by: the manuscript importer and the
// feedback reader take several.
QString suffix_for(const QByteArray& bytes) {
    const QString name = g_reader->name;
    const bool zip = bytes.startsWith("PK");
    if (name == QLatin1String("feedback")) return zip ? QStringLiteral(".zip") : QStringLiteral(".json");
    if (name != QLatin1String("import")) return g_reader->suffix;
    if (zip) return bytes.contains("application/epub+zip") ? QStringLiteral(".epub") : QStringLiteral(".docx");
    if (bytes.contains("FictionBook")) return QStringLiteral(".fb2");
    if (bytes.startsWith("#")) return QStringLiteral(".md");
    return QStringLiteral(".txt");
}

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

// Qt's font database and the font libraries under it keep their caches until the process
// ends, which LeakSanitizer reports at exit for every reader that lays text out; the
// project's own allocations are still checked.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Gui.so\nleak:libfreetype.so\nleak:libharfbuzz.so\nleak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Warnings of the readers would drown libFuzzer's own lines.
    qInstallMessageHandler(quiet);
    static QGuiApplication app(*argc, *argv);
    g_reader = orvel::fuzz::reader_named(QStringLiteral(ORVEL_FUZZ_READER));
    if (!g_reader) {
        std::fprintf(stderr, "no reader named %s\n", ORVEL_FUZZ_READER);
        std::abort();
    }
    g_folder = orvel::fuzz::scratch_folder();
    std::atexit([] { QDir(g_folder).removeRecursively(); });
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(g_folder + QStringLiteral("/config")));
    qputenv("XDG_STATE_HOME", QFile::encodeName(g_folder + QStringLiteral("/state")));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString path = g_folder + QStringLiteral("/input") + suffix_for(bytes);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) std::abort();
    }
    try {
        g_reader->read(path);
    } catch (const orvel::UserError&) {
        // The reader's own refusal.
    } catch (const std::exception& error) {
        std::fprintf(stderr, "an exception escaped the reader: %s\n", error.what());
        std::abort();
    } catch (...) {
        std::fprintf(stderr, "an exception escaped the reader\n");
        std::abort();
    }
    // The settings reader sets a refused file aside beside it: nothing may pile up.
    QDir folder(g_folder);
    for (const QString& left : folder.entryList(QDir::Files)) folder.remove(left);
    return 0;
}
