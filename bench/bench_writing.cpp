// The writing aids on the 500,000-word book: training the next-word model on every scene,
// a suggestion with a 20,000-word context (p99), and the statistics the status bar reads.

#include "app/core/storage.h"
#include "app/services/analysis/statistics.h"
#include "app/services/project/completion.h"
#include "support/synthetic_book.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>

using namespace orvel;

namespace {

// Nanoseconds are divided as a double, so fractions of a millisecond survive: 1,500,000 ns gives
// 1.5.
double elapsed_ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
    // Must run before QGuiApplication is constructed, because that is when Qt picks its platform
    // plugin. A value already set by the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    bench::SyntheticBookOptions options;
    // No drafts are written, since the timings below read only the final scene texts.
    options.history_per_scene = 0;
    bench::make_synthetic_book(dir.path(), options);
    Storage store(dir.path());

    QStringList texts;
    // The texts are gathered before any timer starts, so reading them from the store is not part
    // of the training time.
    for (const ChapterScene& step : store.iter_scenes()) texts << step.scene.text(QStringLiteral("content"));
    NextWordPredictor predictor;
    QList<double> train;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        predictor.train(texts);
        train << elapsed_ms(t);
    }
    std::printf("%-60s %9.1f ms\n", "train, 500,000 words (target under 300 ms), median", bench::median_ms(train));

    const QString context = bench::synthetic_russian_text(20000, 7);
    QList<double> suggest;
    for (int i = 0; i < 300; ++i) {
        // Odd rounds complete the prefix "по" and even rounds pass an empty one, 150 of each, so
        // the percentile covers both cases.
        const QString prefix = i % 2 ? QStringLiteral("по") : QString();
        QElapsedTimer t;
        t.start();
        predictor.suggest(context, prefix, 6);
        suggest << elapsed_ms(t);
    }
    std::printf("%-60s %9.3f ms\n", "suggest, 20,000-word context (target p99 under 2 ms), p99",
                bench::percentile_ms(suggest, 99));

    StatsTracker tracker;
    tracker.bind(&store);
    QList<double> idle;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer t;
        t.start();
        store.total_words();
        store.today_written();
        store.writing_streak();
        idle << elapsed_ms(t);
    }
    std::printf("%-60s %9.2f ms\n", "status totals while idle (target under 5 ms), median", bench::median_ms(idle));
    QList<double> edited;
    const qint64 scene = store.iter_scenes().first().scene.id();
    for (int i = 0; i < 10; ++i) {
        // The save comes before the timer starts, so only the three reads that follow it are
        // measured. The seed changes with i, so each round stores a different text.
        store.save_scene_content(scene, bench::synthetic_russian_text(2000, 100 + i));
        QElapsedTimer t;
        t.start();
        store.total_words();
        store.today_written();
        store.writing_streak();
        edited << elapsed_ms(t);
    }
    std::printf("%-60s %9.2f ms\n", "status totals after an edit (target under 60 ms), median", bench::median_ms(edited));
    return 0;
}
