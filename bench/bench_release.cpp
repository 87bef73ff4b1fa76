// The publication page's check over the synthetic book of 500,000 words: the whole text read
// from the store, the age label, the legal risks and the checklist, as every bind runs them.

#include "app/ai/ai_client.h"
#include "app/config/credential_store.h"
#include "app/config/settings.h"
#include "app/core/storage.h"
#include "app/services/release/publication_checks.h"
#include "app/ui/release/publication_panel.h"
#include "support/synthetic_book.h"

#include <QApplication>
#include <QElapsedTimer>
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
    return 0;
}
