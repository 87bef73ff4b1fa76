// Moving the synthetic book of 500,000 words between devices: the portable file written, the
// same file merged back unchanged (every scene hashed twice), and the transfer package of its
// database plus 50 MB of media created and restored. Prints the median of three runs each.

#include "app/core/storage.h"
#include "app/services/exchange/portable_project.h"
#include "app/services/exchange/transfer_package.h"
#include "support/synthetic_book.h"
#include "tests/support/storage_test_access.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

using namespace orvel;

namespace {

// Takes three samples of run and prints their median. The note comes from the last run alone, and
// building it counts in the time. The target is only printed beside the figure, never compared
// with it.
void measure(const char* what, const std::function<QString()>& run, const char* target,
             const std::function<void()>& reset = {}) {
    QList<double> times;
    QString note;
    for (int i = 0; i < 3; ++i) {
        // Runs before the timer starts, so clearing up after the previous run stays out of the
        // sample.
        if (reset) reset();
        QElapsedTimer timer;
        timer.start();
        note = run();
        times << double(timer.nsecsElapsed()) / 1e6;
    }
    std::printf("%-44s %9.1f ms  (target %s)  %s\n", what, bench::median_ms(times), target, note.toUtf8().constData());
    std::fflush(stdout);
}

// 50 MB of attachments that deflate poorly, as pictures do: ten files of 5 MB.
void make_media(const QString& project) {
    QDir().mkpath(project + QStringLiteral("/media/art"));
    // The fixed seed gives the same bytes on each start, so package sizes and times can be
    // compared between builds.
    QRandomGenerator random(20261219);
    for (int i = 0; i < 10; ++i) {
        QByteArray bytes(5 * 1024 * 1024, Qt::Uninitialized);
        // 5 MB is 5,242,880 bytes, a multiple of 4, so 1,310,720 words fill the uninitialized
        // array with no tail left over.
        random.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        QFile file(project + QStringLiteral("/media/art/picture_%1.png").arg(i));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Must precede the QGuiApplication, which picks its platform plugin when constructed. A
    // platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Declared before the store, so it is destroyed after it: the database is closed by the time
    // the folder is removed.
    QTemporaryDir dir;
    bench::SyntheticBookOptions options;
    options.history_per_scene = 0;
    QDir().mkpath(dir.filePath(QStringLiteral("book")));
    const bench::SyntheticBook book = bench::make_synthetic_book(dir.filePath(QStringLiteral("book")), options);
    Storage store(book.dir);
    std::printf("book: %lld words, %lld scenes\n", static_cast<long long>(book.words),
                static_cast<long long>(book.scene_ids.size()));

    const QString portable = dir.filePath(QStringLiteral("book.orvel.json"));
    measure("write_portable_project", [&] {
        write_portable_project(store, portable);
        return QStringLiteral("%1 KB").arg(QFileInfo(portable).size() / 1024);
    }, "5 s");
    // Read once outside the measure, so the next figure covers the merge alone, without reading
    // the file.
    const PortableProject payload = read_portable_project(portable);
    measure("import_portable_project, unchanged file", [&] {
        const PortableMergeCounts counts = import_portable_project(store, payload);
        return QStringLiteral("kept %1").arg(counts.kept);
    }, "10 s");

    make_media(book.dir);
    const QString snapshot = dir.filePath(QStringLiteral("snapshot.db"));
    // The store still has the database open, so the package is made from a backup copy, taken
    // outside the timing.
    raw_con(store).backup_to(snapshot);
    const QString package = dir.filePath(QStringLiteral("book.zip"));
    measure("create_transfer_package (db + 50 MB media)", [&] {
        create_transfer_package(snapshot, package, QStringLiteral("Книга"), book.dir);
        return QStringLiteral("%1 KB").arg(QFileInfo(package).size() / 1024);
    }, "15 s");
    const QString target = dir.filePath(QStringLiteral("restored"));
    measure("restore_book_file (package)", [&] {
        restore_book_file(package, target);
        return QStringLiteral("db %1 KB").arg(QFileInfo(target + QStringLiteral("/book.db")).size() / 1024);
    }, "15 s", [&] { QDir(target).removeRecursively(); });
    return 0;
}
