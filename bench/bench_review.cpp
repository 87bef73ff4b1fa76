// Figures of the offline review package on the synthetic 500,000-word book (40 chapters, 250
// scenes): writing the package, then its page in Debian's chromium (first scene shown, scene
// switch) when node, chromium and playwright-core are there (scripts/setup.sh --tests).
// Usage: bench_review [folder] — without a folder the book is made in a temporary one.

#include "app/core/storage.h"
#include "app/services/exchange/zip_archive.h"
#include "app/services/review/review_package.h"
#include "support/synthetic_book.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <cstdio>

using namespace orvel;
using namespace orvel::bench;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir temp;
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.filePath("book");
    QDir().mkpath(dir);

    SyntheticBookOptions options;
    options.history_per_scene = 0;
    const SyntheticBook book = make_synthetic_book(dir, options);
    std::printf("book: %lld words in %lld scenes\n", static_cast<long long>(book.words),
                static_cast<long long>(book.scene_ids.size()));

    Storage store(dir);
    const QString zip = temp.filePath("review.zip");
    QList<double> samples;
    for (int i = 0; i < 7; ++i) {
        QElapsedTimer timer;
        timer.start();
        review::create_review_package(store, zip);
        samples << double(timer.nsecsElapsed()) / 1e6;
    }
    std::printf("%-40s median %8.1f ms   p99 %8.1f ms   (%lld runs)   target under 2000 ms\n",
                "create_review_package", median_ms(samples), percentile_ms(samples, 99.0),
                static_cast<long long>(samples.size()));
    std::printf("package %.1f MB\n", double(QFileInfo(zip).size()) / 1048576.0);

    std::fflush(stdout);
    const QString page = temp.filePath(review::PAGE_MEMBER);
    ZipReader(zip).extract_to(review::PAGE_MEMBER, page);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains("ORVEL_PLAYWRIGHT_CORE"))
        env.insert("ORVEL_PLAYWRIGHT_CORE", ORVEL_BINARY_DIR "/_deps/playwright/node_modules/playwright-core");
    QProcess node;
    node.setProcessEnvironment(env);
    node.setProcessChannelMode(QProcess::ForwardedChannels);
    node.start("node", {ORVEL_SOURCE_DIR "/bench/review_page_bench.cjs", page});
    if (!node.waitForStarted() || !node.waitForFinished(600000) || node.exitCode() != 0) {
        std::printf("page in chromium: not measured (node, chromium or playwright-core missing or failed)\n");
        return 0;
    }
    return 0;
}
