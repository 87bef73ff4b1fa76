// Export of the synthetic book of 500,000 words (rich text in every scene, two anchored review
// comments per scene) to every format, and the selection dialog over it; then the print
// layout (its HTML, the preview and the PDF) and the import of the book's own DOCX, EPUB and
// FB2 files into a new project. Prints the median of three runs per figure (one for the PDF).

#include "app/core/storage.h"
#include "app/services/exchange/docx_export.h"
#include "app/services/exchange/exporter.h"
#include "app/services/exchange/importer.h"
#include "app/services/exchange/print_layout.h"
#include "app/ui/exchange/export_selection_dialog.h"
#include "app/ui/exchange/print_export_dialog.h"
#include "support/synthetic_book.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBrowser>

#include <cstdio>
#include <functional>

using namespace orvel;

namespace {

// Runs the callback `runs` times and prints the median. The clock stops only after the callback
// has returned its note, so building the note counts in the figure, and so does destroying the
// callback's locals. The note printed is the one from the last run; with one run the median is
// simply that run.
void measure(const char* what, const std::function<QString()>& run, const char* target, int runs = 3) {
    QList<double> times;
    QString note;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        note = run();
        times << double(timer.nsecsElapsed()) / 1e6;
    }
    std::printf("%-44s %9.1f ms  (target %s)  %s\n", what, bench::median_ms(times), target, note.toUtf8().constData());
    std::fflush(stdout);
}

// Whole kilobytes, rounded down: a file of 2,047 bytes shows as 1 KB, and a path with no file
// shows as 0 KB.
QString size_of(const QString& path) {
    return QStringLiteral("%1 KB").arg(QFileInfo(path).size() / 1024);
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QApplication is being constructed, so the variable has to
    // be set before that. A value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    bench::SyntheticBookOptions options;
    options.history_per_scene = 0;
    options.comments_per_scene = 2;
    const bench::SyntheticBook book = bench::make_synthetic_book(dir.path(), options);
    Storage store(book.dir);
    std::printf("book: %lld words, %lld scenes, %lld open comments\n", static_cast<long long>(book.words),
                static_cast<long long>(book.scene_ids.size()),
                static_cast<long long>(store.review_comments(false).size()));

    for (const char* kind : {"txt", "epub", "fb2", "md", "docx"}) {
        const QString path = dir.filePath(QStringLiteral("book.") + QLatin1String(kind));
        const QByteArray label = QByteArray("export_book ") + kind;
        // Wrapped in QByteArray so that == compares the text; on two bare `const char*` values it
        // would compare addresses.
        const bool slow = QByteArray(kind) == "md" || QByteArray(kind) == "docx";
        measure(label.constData(), [&] { return size_of(export_book(store, path, QLatin1String(kind))); },
                slow ? "5 s" : "2 s");
    }
    const ExportOutline outline = _parts(store);
    // The outline is collected once, outside the clock, so this figure holds the comment
    // preparation alone.
    measure("  of it: DOCX comments prepared", [&] {
        return QStringLiteral("%1 items").arg(_prepare_docx_comments(store, outline).items.size());
    }, "-");
    measure("ExportSelectionDialog built", [&] {
        // value(3) gives a default-constructed id when the book has fewer than four scenes, where
        // at(3) would assert.
        ExportSelectionDialog dialog(store, book.scene_ids.value(3));
        return QStringLiteral("%1 chapters").arg(dialog.selection().size());
    }, "300 ms");

    const PrintSettings print;
    QString html;
    measure("build_print_html", [&] {
        // Kept outside the lambda because the next measurement loads this same HTML into the
        // preview.
        html = build_print_html(store, print);
        // QString stores UTF-16, two bytes per unit: 1,000,000 units are reported as 1953 KB.
        return QStringLiteral("%1 KB").arg(html.size() * 2 / 1024);
    }, "-");
    QTextBrowser preview;
    measure("  preview shown (setHtml)", [&] {
        preview.setHtml(html);
        return QStringLiteral("%1 blocks").arg(preview.document()->blockCount());
    }, "-");
    measure("build_print_html plus preview", [&] {
        // Builds the HTML anew instead of reusing `html`, so that both costs fall under one clock.
        preview.setHtml(build_print_html(store, print));
        return QString();
    }, "1 s");
    measure("PrintExportDialog opened (one preview)", [&] {
        PrintExportDialog dialog(store, config::Json::object(), nullptr);
        return QString();
    }, "-");
    const QString pdf = dir.filePath(QStringLiteral("book.pdf"));
    measure("export_print_pdf", [&] { return size_of(export_print_pdf(store, pdf, print)); }, "60 s", 1);
    // Text outside the text area of its page is a line drawn on a page it does not belong
    // to (clipped out of sight, still found by search and copy): poppler counts it.
    QProcess poppler;
    // The final "-" sends the result to standard output, where it is read below; -bbox gives each
    // word with its box.
    poppler.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    // Without pdftotext on the machine the wait returns false and the check is skipped, with no
    // line printed.
    if (poppler.waitForFinished(300000) && poppler.exitCode() == 0) {
        static const QRegularExpression word(QStringLiteral("<word xMin=\"[\\d.]+\" yMin=\"([\\d.]+)\" xMax=\"[\\d.]+\" yMax=\"([\\d.]+)\""));
        static const QRegularExpression page(QStringLiteral("<page width=\"[\\d.]+\" height=\"([\\d.]+)\""));
        // PDF points per millimetre: a 20 mm margin is about 56.7 points.
        const double per_mm = 72.0 / 25.4;
        // Set by each page line and used for the word lines that follow it, so the output must be
        // read in order.
        double height = 0;
        qsizetype pages = 0, outside = 0;
        for (const QString& line : QString::fromUtf8(poppler.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            if (const QRegularExpressionMatch m = page.match(line); m.hasMatch()) {
                height = m.captured(1).toDouble();
                ++pages;
            } else if (const QRegularExpressionMatch w = word.match(line); w.hasMatch()) {
                // Coordinates grow downwards from the top of the page. A word counts only when its
                // whole box lies in a margin: with a height of 842 and a bottom margin of 20 mm
                // the limit is about 785.3, so a word from 780 to 792 passes and one starting at
                // 790 is counted.
                if (w.captured(2).toDouble() < print.margin_top * per_mm ||
                    w.captured(1).toDouble() > height - print.margin_bottom * per_mm)
                    ++outside;
            }
        }
        std::printf("  PDF: %lld pages, %lld words outside the text area\n", static_cast<long long>(pages),
                    static_cast<long long>(outside));
    }

    for (const char* kind : {"docx", "epub", "fb2"}) {
        const QString path = dir.filePath(QStringLiteral("import.") + QLatin1String(kind));
        // Exported before the clock starts, so the figure covers only reading the file and
        // creating the project.
        export_book(store, path, QLatin1String(kind));
        int round = 0;
        const QByteArray label = QByteArray("import_manuscript + write_imported_book ") + kind;
        measure(label.constData(), [&] {
            const ImportedBook imported = import_manuscript(path);
            // The counter gives each run its own folder, imported_docx_1 and then imported_docx_2,
            // so no run writes into the project of the one before.
            const QString folder = dir.filePath(QStringLiteral("imported_%1_%2").arg(QLatin1String(kind)).arg(++round));
            create_imported_project(folder, imported);
            return QStringLiteral("%1 scenes, %2 characters").arg(imported.scene_count()).arg(imported.character_count());
        }, "5 s");
    }
    return 0;
}
