// Figures of the project store on a synthetic 500,000-word Russian book (40 chapters, 250 scenes,
// rich text, 20 history snapshots per scene). Usage: bench_storage [folder] — without a folder the
// book is generated in a temporary one and removed afterwards.

#include "app/core/storage.h"
#include "support/synthetic_book.h"
#include "tests/support/storage_test_access.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

using namespace orvel;
using namespace orvel::bench;

namespace {

double elapsed_ms(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

void report(const char* what, const QList<double>& samples, const char* target = "") {
    std::printf("%-46s median %8.2f ms   p99 %8.2f ms   (%lld runs)%s%s\n", what, median_ms(samples),
                percentile_ms(samples, 99.0), static_cast<long long>(samples.size()), *target ? "   target " : "",
                target);
}

// Saves `runs` changed versions of one scene, each a few words longer than the last.
QList<double> time_saves(Storage& store, qint64 scene, const QString& base, int runs, bool snapshot) {
    QList<double> samples;
    const QString html_head = QStringLiteral("<html><body><p>");
    for (int i = 0; i < runs; ++i) {
        const QString text = base + QStringLiteral(" И ещё одно слово номер %1.").arg(i);
        const QString html = html_head + text.toHtmlEscaped() + QStringLiteral("</p></body></html>");
        QElapsedTimer timer;
        timer.start();
        store.save_scene_content(scene, text, snapshot, html);
        samples << elapsed_ms(timer);
    }
    return samples;
}

// The same saves handed to the store's writer thread: what the caller's thread holds is the
// queueing alone. The write itself is waited for outside the measure, as the studio's next
// read of the store would.
QList<double> time_queued_saves(Storage& store, qint64 scene, const QString& base, int runs, bool snapshot) {
    QList<double> samples;
    const QString html_head = QStringLiteral("<html><body><p>");
    for (int i = 0; i < runs; ++i) {
        const QString text = base + QStringLiteral(" И ещё одно слово номер %1.").arg(i);
        const QString html = html_head + text.toHtmlEscaped() + QStringLiteral("</p></body></html>");
        SceneWrite write;
        write.scene_id = scene;
        write.content = text;
        write.snapshot = snapshot;
        write.content_html = html;
        QElapsedTimer timer;
        timer.start();
        store.queue_scene_content(std::move(write), {});
        samples << elapsed_ms(timer);
        store.wait_for_writes();
    }
    return samples;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir temp;
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();

    QElapsedTimer timer;
    timer.start();
    const SyntheticBook book = make_synthetic_book(dir);
    const QString db_path = QDir(dir).filePath(Storage::DB_NAME);
    std::printf("generated %lld words in %lld scenes; book.db %.1f MB; %.1f s\n", static_cast<long long>(book.words),
                static_cast<long long>(book.scene_ids.size()), double(QFileInfo(db_path).size()) / 1048576.0,
                elapsed_ms(timer) / 1000.0);

    QList<double> open_samples;
    for (int i = 0; i < 30; ++i) {
        timer.restart();
        Storage store(dir);
        qsizetype scenes = 0;
        for (const StorageRow& chapter : store.chapters()) scenes += store.scenes(chapter.id()).size();
        open_samples << elapsed_ms(timer);
        if (scenes != book.scene_ids.size()) {
            std::fprintf(stderr, "structure lost scenes: %lld\n", static_cast<long long>(scenes));
            return 1;
        }
    }
    report("open store + list whole structure", open_samples, "< 100 ms");

    Storage store(dir);
    const qint64 scene_2k = book.scene_ids.at(book.scene_ids.size() / 2);
    const QString base_2k = store.scene(scene_2k)->text(QStringLiteral("content"));
    const qint64 scene_20k = store.add_scene(book.chapter_ids.last(), QStringLiteral("Длинная сцена"));
    const QString base_20k = synthetic_russian_text(20000, 4242);
    store.save_scene_content(scene_20k, base_20k, true, synthetic_rich_text(base_20k, 4242));
    std::printf("scene sizes: %lld and %lld words\n", static_cast<long long>(count_words(base_2k)),
                static_cast<long long>(count_words(base_20k)));

    report("save_scene_content 2,000 words", time_saves(store, scene_2k, base_2k, 200, false), "< 10 ms");
    report("save_scene_content 2,000 words + snapshot", time_saves(store, scene_2k, base_2k, 200, true), "< 10 ms");
    report("save_scene_content 20,000 words", time_saves(store, scene_20k, base_20k, 100, false), "< 10 ms");
    report("save_scene_content 20,000 words + snapshot", time_saves(store, scene_20k, base_20k, 100, true), "< 10 ms");

    // What the GUI thread holds for a save of the long scene: the whole save above (before),
    // the queueing for the writer thread (after).
    report("GUI hold, 20,000 words, save on the GUI thread", time_saves(store, scene_20k, base_20k, 100, false));
    report("GUI hold, 20,000 words, queued to the writer", time_queued_saves(store, scene_20k, base_20k, 100, false));
    report("GUI hold, 20,000 words + snapshot, GUI thread", time_saves(store, scene_20k, base_20k, 100, true));
    report("GUI hold, 20,000 words + snapshot, queued", time_queued_saves(store, scene_20k, base_20k, 100, true));

    // The same saves without waiting for the disk: what the store itself costs, apart from the
    // flush that a busy or slow disk adds (the studio always runs with the flush).
    raw_con(store).exec_script(QStringLiteral("PRAGMA synchronous = OFF"));
    report("  same, 2,000 words, no disk flush", time_saves(store, scene_2k, base_2k, 200, false));
    report("  same, 2,000 words + snapshot, no disk flush", time_saves(store, scene_2k, base_2k, 200, true));
    report("  same, 20,000 words, no disk flush", time_saves(store, scene_20k, base_20k, 100, false));
    report("  same, 20,000 words + snapshot, no disk flush", time_saves(store, scene_20k, base_20k, 100, true));
    raw_con(store).exec_script(QStringLiteral("PRAGMA synchronous = FULL"));

    QList<double> unchanged;
    const QString current = store.scene(scene_2k)->text(QStringLiteral("content"));
    for (int i = 0; i < 200; ++i) {
        timer.restart();
        store.save_scene_content(scene_2k, current);
        unchanged << elapsed_ms(timer);
    }
    report("save_scene_content unchanged (quick save)", unchanged);

    QList<double> cold, cached;
    for (int i = 0; i < 20; ++i) {
        StorageTestAccess::invalidate_text_stats(store);
        timer.restart();
        const TextStats stats = store.text_stats();
        cold << elapsed_ms(timer);
        timer.restart();
        const TextStats again = store.text_stats();
        cached << elapsed_ms(timer);
        if (stats.words != again.words) return 1;
    }
    report("text_stats cold", cold);
    report("text_stats cached", cached);

    QList<double> walks;
    qsizetype pairs = 0;
    for (int i = 0; i < 20; ++i) {
        timer.restart();
        pairs = store.iter_scenes().size();
        walks << elapsed_ms(timer);
    }
    report("iter_scenes over the whole book", walks);
    std::printf("iter_scenes pairs: %lld; total words now %lld\n", static_cast<long long>(pairs),
                static_cast<long long>(store.total_words()));
    return 0;
}
