// What the AI commands read from the store before a request leaves, on the synthetic
// 500,000-word book with 100 character cards, 40 places and 200 events: the assistant's
// context for a question (outline, cards, timeline, excerpts scored with the stemmer) and
// the whole-book logic check's request.
//
// `bench_ai [scratch folder]`; targets: context under 250 ms, logic-check request under 150 ms.

#include "app/ai/book_memory.h"
#include "app/ai/writing_tools.h"
#include "app/core/sqlite_db.h"
#include "app/core/storage.h"
#include "support/synthetic_book.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

using namespace orvel;

namespace {

void measure(const char* what, int runs, const char* target, const std::function<qsizetype()>& step) {
    QList<double> times;
    qsizetype size = step();  // one run unmeasured: the database pages are in memory afterwards
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        size = step();
        times << double(timer.nsecsElapsed()) / 1e6;
    }
    std::printf("%-62s median %7.1f ms  p99 %7.1f ms  (%d runs, %lld chars; target %s)\n", what,
                bench::median_ms(times), bench::percentile_ms(times, 99), runs, static_cast<long long>(size), target);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir scratch(argc > 1 ? QString::fromLocal8Bit(argv[1]) + QStringLiteral("/bench_ai-XXXXXX")
                                   : QString());
    bench::SyntheticBookOptions options;
    options.characters = 100;
    options.locations = 40;
    options.history_per_scene = 0;
    const bench::SyntheticBook book = bench::make_synthetic_book(scratch.path(), options);
    Storage store(book.dir);
    {
        SqliteDb::Transaction transaction(store.con());
        for (int i = 0; i < 200; ++i) {
            store.add_event(QStringLiteral("день %1").arg(i + 1), QStringLiteral("Событие %1").arg(i + 1),
                            bench::synthetic_russian_text(25, 7000 + i));
        }
        transaction.commit();
    }
    std::printf("book: %lld words, %lld scenes\n", static_cast<long long>(book.words),
                static_cast<long long>(book.scene_ids.size()));

    // The first outline read counts the book once; the window has done it long before.
    store.outline();
    const Secretary secretary(nullptr, store);
    const BookMemory memory(store);
    const QString question = QStringLiteral("Когда впервые появилась дорога у реки и что было в доме?");
    measure("the store's iter_scenes alone (every scene with its rich text)", 9, "", [&] {
        return store.iter_scenes().size();
    });
    measure("the store's all_text(45000) alone", 9, "", [&] { return store.all_text(45000).size(); });
    measure("excerpts alone (every scene tokenised and stemmed)", 9, "", [&] {
        return memory.relevant_excerpts(question).size();
    });
    measure("context_for: outline, cards, timeline, excerpts", 9, "under 250 ms", [&] {
        return secretary.context_for(question).size();
    });
    measure("user_prompt with the context built", 9, "under 250 ms", [&] {
        return secretary.user_prompt(question).size();
    });
    measure("logic-check request (cards, timeline, 45,000 characters)", 9, "under 150 ms", [&] {
        return build_report_request(store).size();
    });
    measure("writing tool «Куда движется сюжет» request", 9, "", [&] {
        return build_prompt(QStringLiteral("plot"), store).user.size();
    });
    return 0;
}
