// Export of the synthetic book of 500,000 words (rich text in every scene, two anchored review
// comments per scene) to every format, and the selection dialog over it. Prints the median of
// three runs per figure.

#include "app/core/storage.h"
#include "app/services/exchange/docx_export.h"
#include "app/services/exchange/exporter.h"
#include "app/ui/exchange/export_selection_dialog.h"
#include "support/synthetic_book.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

using namespace orvel;

namespace {

void measure(const char* what, const std::function<QString()>& run, const char* target) {
    QList<double> times;
    QString note;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer timer;
        timer.start();
        note = run();
        times << double(timer.nsecsElapsed()) / 1e6;
    }
    std::printf("%-44s %9.1f ms  (target %s)  %s\n", what, bench::median_ms(times), target, note.toUtf8().constData());
    std::fflush(stdout);
}

QString size_of(const QString& path) {
    return QStringLiteral("%1 KB").arg(QFileInfo(path).size() / 1024);
}

}  // namespace

int main(int argc, char** argv) {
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
        const bool slow = QByteArray(kind) == "md" || QByteArray(kind) == "docx";
        measure(label.constData(), [&] { return size_of(export_book(store, path, QLatin1String(kind))); },
                slow ? "5 s" : "2 s");
    }
    const ExportOutline outline = _parts(store);
    measure("  of it: DOCX comments prepared", [&] {
        return QStringLiteral("%1 items").arg(_prepare_docx_comments(store, outline).items.size());
    }, "-");
    measure("ExportSelectionDialog built", [&] {
        ExportSelectionDialog dialog(store, book.scene_ids.value(3));
        return QStringLiteral("%1 chapters").arg(dialog.selection().size());
    }, "300 ms");
    return 0;
}
