// The publication page's check over the synthetic book of 500,000 words: the whole text read
// from the store, the age label, the legal risks and the checklist, as every bind runs them.

#include "app/ai/ai_client.h"
#include "app/config/credential_store.h"
#include "app/config/settings.h"
#include "app/core/storage.h"
#include "app/services/release/publication_checks.h"
#include "app/ui/release/publication_panel.h"
#include "app/ui/release/series_panel.h"
#include "app/services/release/series.h"
#include "support/synthetic_book.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>

using namespace orvel;

namespace {

void measure(const char* what, int runs, const std::function<void()>& run) {
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        run();
        times << double(t.nsecsElapsed()) / 1e6;
    }
    std::printf("%-56s %9.1f ms\n", what, bench::median_ms(times));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir dir;
    bench::SyntheticBookOptions options;
    options.history_per_scene = 0;
    bench::make_synthetic_book(dir.path(), options);
    Storage store(dir.path());
    std::printf("synthetic book: %lld words\n\n", qlonglong(store.total_words()));

    const QString text = store.all_text();
    measure("all_text", 7, [&] { (void)store.all_text(); });
    measure("classify_age", 7, [&] { (void)classify_age(text); });
    measure("legal_risks", 7, [&] { (void)legal_risks(text); });
    measure("publication_checklist", 7, [&] { (void)publication_checklist(store); });

    config::Settings settings(dir.filePath(QStringLiteral("settings.json")), QString(),
                              std::make_unique<config::MemoryCredentialStore>());
    AIClient ai(settings);
    PublicationPanel panel(settings, ai);
    panel.set_storage(&store);
    measure("PublicationPanel::run_check (target under 300 ms)", 7, [&] { panel.run_check(); });

    // A series of three such books, each with 200 cards, read anew at every reload.
    QTemporaryDir series_dir;
    const QString series_path = QDir(series_dir.path()).filePath(QStringLiteral("series.json"));
    SeriesJson series = new_series(series_path, QStringLiteral("Сага"));
    for (int i = 1; i <= 3; ++i) {
        const QString folder = QDir(series_dir.path()).filePath(QStringLiteral("Book%1").arg(i));
        QDir().mkpath(folder);
        bench::SyntheticBookOptions book_options;
        book_options.history_per_scene = 0;
        book_options.characters = 100;
        book_options.locations = 100;
        book_options.seed = 100 + unsigned(i);
        bench::make_synthetic_book(folder, book_options);
        series["books"].push_back({{"path", QStringLiteral("Book%1").arg(i).toStdString()}});
    }
    save_series(series_path, series);
    SeriesPanel series_panel;
    series_panel._load(series_path);
    measure("SeriesPanel::reload, three books (target under 600 ms)", 5, [&] { series_panel.reload(); });
    return 0;
}
