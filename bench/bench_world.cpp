// The story-world pages on large books: a card page refilled and a card selected among
// 2,000 characters, the relations graph of 150 names and 400 relations drawn and fitted,
// the timeline refilled with 1,000 events.
//
// Run with QT_QPA_PLATFORM=offscreen; targets: cards under 50 ms, graph under 100 ms,
// timeline under 50 ms.

#include "app/core/sqlite_db.h"
#include "app/core/storage.h"
#include "app/ui/world/cards_panel.h"
#include "app/ui/world/relations_panel.h"
#include "app/ui/world/timeline_panel.h"
#include "support/synthetic_book.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>

using namespace orvel;

namespace {

double elapsed_ms(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

void measure(const char* what, int runs, const char* target, const std::function<void()>& step) {
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        step();
        QApplication::processEvents();
        times << elapsed_ms(timer);
    }
    std::printf("%-58s median %7.1f ms  p99 %7.1f ms  (%d runs; target %s)\n", what, bench::median_ms(times),
                bench::percentile_ms(times, 99), runs, target);
    std::fflush(stdout);
}

QString card_text(QRandomGenerator& random) {
    return bench::synthetic_russian_text(60 + random.bounded(80), random.generate());
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir scratch;
    Storage store(scratch.path());
    QRandomGenerator random(20261219);

    {
        SqliteDb::Transaction transaction(store.con());
        for (int i = 0; i < 2000; ++i) {
            store.add_character(QStringLiteral("Персонаж %1").arg(random.bounded(100000)), card_text(random));
        }
        for (int i = 0; i < 1000; ++i) {
            store.add_event(QStringLiteral("день %1").arg(i), QStringLiteral("Событие %1").arg(i), card_text(random));
        }
        for (int i = 0; i < 400; ++i) {
            store.add_relation(QStringLiteral("Герой %1").arg(random.bounded(150)),
                               QStringLiteral("Герой %1").arg(random.bounded(150)), QStringLiteral("знает"));
        }
        transaction.commit();
    }

    CardTab cards(QStringLiteral("персонажа"));
    cards.resize(350, 800);
    cards.show();
    cards.bind(character_operations(&store));
    measure("cards: the store's list of 2,000 cards alone", 21, "", [&] { store.characters(); });
    measure("cards: reload of 2,000 cards", 21, "under 50 ms", [&] { cards.reload(); });
    int row = 0;
    measure("cards: reload plus a selection (2,000 cards)", 21, "under 50 ms", [&] {
        cards.reload();
        row = (row + 397) % cards.list->count();
        cards.list->setCurrentRow(row);
    });

    RelationsPanel relations;
    relations.resize(350, 800);
    relations.show();
    relations.set_storage(&store);
    measure("relations: reload and graph, 150 names, 400 relations", 21, "under 100 ms", [&] { relations.reload(); });
    bool wide = false;
    measure("relations: resize and refit", 21, "", [&] {
        wide = !wide;
        relations.resize(wide ? 500 : 350, 800);
    });

    TimelinePanel timeline;
    timeline.resize(350, 800);
    timeline.show();
    timeline.set_storage(&store);
    measure("timeline: reload of 1,000 events", 21, "under 50 ms", [&] { timeline.reload(); });
    return 0;
}
