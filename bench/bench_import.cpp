// Import of a headingless manuscript as pandoc writes it (paragraphs of 20 words, the chapter
// titles typed as ordinary paragraphs) at 50,000, 200,000 and 500,000 words, from Markdown,
// DOCX and EPUB: the reading alone and the reading with the new project written. Needs pandoc
// for the DOCX and EPUB; prints the median of three runs per figure.

#include "app/services/exchange/importer.h"
#include "support/synthetic_book.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

using namespace orvel;

namespace {

// The timer covers the whole of `run`, and the printed figure is the median in milliseconds. The
// note comes from the last run only, so a caller with nothing to add returns an empty string.
void measure(const QByteArray& what, const std::function<QString()>& run, const char* target) {
    QList<double> times;
    QString note;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer timer;
        timer.start();
        note = run();
        times << double(timer.nsecsElapsed()) / 1e6;
    }
    std::printf("%-52s %9.1f ms  (target %s)  %s\n", what.constData(), bench::median_ms(times), target,
                note.toUtf8().constData());
    std::fflush(stdout);
}

// Russian prose without any heading a reader would recognise.
QByteArray headingless_markdown(int words) {
    // Split once, on the first call, into 30 entries; the dash counts as an entry and "он," keeps
    // its comma.
    static const QStringList vocabulary = QStringLiteral(
        "утро дом река она сказала тихо и ушла в сад где ветер гнал листья — да ответил он, глядя на воду "
        "потом долго молчал а дождь всё шёл над городом")
                                              .split(QLatin1Char(' '));
    QString text;
    int written = 0;
    // The count is tested only between paragraphs, so the text may run up to 19 words over. For
    // 50,000 words, 16 full blocks of 2 + 149 × 20 = 2,982 give 47,712; a 17th title and 115
    // paragraphs bring it to 50,014.
    for (int paragraph = 0; written < words; ++paragraph) {
        // Paragraphs 0, 150 and 300 become titles 1, 2 and 3, with no Markdown heading mark.
        if (paragraph % 150 == 0) {
            text += QStringLiteral("ГЛАВА %1. ВОЗВРАЩЕНИЕ\n\n").arg(paragraph / 150 + 1);
            written += 2;
            continue;
        }
        QStringList line;
        // A step of 3 through 30 entries meets ten different words, each twice in a paragraph; the
        // factor 7 shifts the starting word from one paragraph to the next.
        for (int i = 0; i < 20; ++i) line << vocabulary.at((paragraph * 7 + i * 3) % vocabulary.size());
        text += line.join(QLatin1Char(' ')) + QStringLiteral(".\n\n");
        written += 20;
    }
    return text.toUtf8();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("app.core.migrations.info=false"));
    QTemporaryDir dir;
    for (const int words : {50000, 200000, 500000}) {
        const QString source = dir.filePath(QStringLiteral("book-%1.md").arg(words));
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly) || file.write(headingless_markdown(words)) < 0) return 1;
        // Closing flushes the buffered text to disk before pandoc or the importer opens the file
        // by its path.
        file.close();
        for (const char* kind : {"md", "docx", "epub"}) {
            QString path = source;
            if (QByteArray(kind) != "md") {
                path = dir.filePath(QStringLiteral("book-%1.%2").arg(words).arg(QLatin1String(kind)));
                // The conversion stays outside the timings. A failed start gives a negative code,
                // so a missing pandoc also lands here, and the loop goes on with the next format.
                if (QProcess::execute(QStringLiteral("pandoc"), {source, QStringLiteral("--metadata=title:Книга"), QStringLiteral("-o"), path}) != 0) {
                    std::printf("pandoc is missing or failed: %s skipped\n", kind);
                    continue;
                }
            }
            const QByteArray size = QByteArray::number(QFileInfo(path).size() / 1024) + " KB";
            measure(QByteArray("import_manuscript ") + kind + " " + QByteArray::number(words) + " words, " + size, [&] {
                const ImportedBook book = import_manuscript(path);
                return QStringLiteral("%1 characters").arg(book.character_count());
            }, words == 500000 ? "2 s" : "-");
            // Counts the runs across the lambda's calls, so each writes a project of its own:
            // p-50000-md-1, then -2 and -3. The import is repeated inside the timing, so this
            // figure holds both reading and writing.
            int round = 0;
            measure(QByteArray("  and the new project written"), [&] {
                const ImportedBook book = import_manuscript(path);
                create_imported_project(dir.filePath(QStringLiteral("p-%1-%2-%3").arg(words).arg(kind).arg(++round)), book);
                return QString();
            }, words == 500000 ? "2 s" : "-");
        }
    }
    return 0;
}
