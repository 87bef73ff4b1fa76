// The story-world pages on large books: a card page refilled and a card selected among
// 2,000 characters, the relations graph of 150 names and 400 relations drawn and fitted,
// the timeline refilled with 1,000 events, the research archive refilled with 2,000 records,
// a 200 MB attachment copied into the project, and a story-structure template laid over the
// 500,000-word book with the window's structure-change step; then the plot pages of that book
// with 12 plotlines, 600 scene links and 150 story promises, and a drop on the storyboard with
// the window's step after it (the tree, the plot pages and the status bar follow the new order).
//
// Run with QT_QPA_PLATFORM=offscreen; targets: cards under 50 ms, graph under 100 ms,
// timeline under 50 ms, research under 50 ms, the attachment under 2 s with flat memory, the
// template under 300 ms, each plot page under 50 ms, a board drop under 250 ms.

#include "app/config/atomic_file.h"
#include "app/config/credential_store.h"
#include "app/config/settings.h"
#include "app/core/sqlite_db.h"
#include "app/core/storage.h"
#include "app/services/world/story_templates.h"
#include "app/ui/page/book_drop.h"
#include "app/ui/book/project_tree.h"
#include "app/ui/page/book_session.h"
#include "app/ui/page/studio_context.h"
#include "app/ui/window/studio_window.h"
#include "app/ui/world/cards_panel.h"
#include "app/ui/world/plotlines_panel.h"
#include "app/ui/world/relations_panel.h"
#include "app/ui/world/research_panel.h"
#include "app/ui/world/story_promises_panel.h"
#include "app/ui/world/storyboard_panel.h"
#include "app/ui/world/timeline_panel.h"
#include "support/synthetic_book.h"
#include "tests/support/storage_test_access.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMainWindow>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTreeWidget>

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

// A field of /proc/self/status in MB ("VmRSS", "VmHWM": the peak so far).
double status_mb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) return line.mid(line.indexOf(':') + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// Runs first, while the process is small, so the peak it reports is the copy's own.
void attachment_copy(const QString& scratch) {
    const QString source = QDir(scratch).filePath(QStringLiteral("scan.pdf"));
    {
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly)) return;
        QByteArray block(1 << 20, 'x');
        for (int i = 0; i < 200; ++i) {
            block[0] = char(i);
            file.write(block);
        }
    }
    const double before = status_mb("VmHWM");
    QList<double> times;
    for (int i = 0; i < 5; ++i) {
        const QString target = QDir(scratch).filePath(QStringLiteral("copy%1.pdf").arg(i));
        QElapsedTimer timer;
        timer.start();
        copy_file_atomically(source, target);
        times << elapsed_ms(timer);
        QFile::remove(target);
    }
    std::printf("%-58s median %7.1f ms  (5 runs; target under 2000 ms)\n", "research: copy of a 200 MB attachment",
                bench::median_ms(times));
    std::printf("%-58s %7.1f MB (peak before %.1f MB)\n", "research: growth of the peak memory during the copies",
                status_mb("VmHWM") - before, before);
    QFile::remove(source);
}

// The template command after its OK: the skeleton, the tree reloaded at the open scene and
// the structure-change step, on the 500,000-word book.
void story_template(const QString& scratch) {
    const QString project = QDir(scratch).filePath(QStringLiteral("book"));
    QDir().mkpath(project);
    bench::SyntheticBookOptions options;
    options.history_per_scene = 0;
    const bench::SyntheticBook book = bench::make_synthetic_book(project, options);
    config::Settings settings(QDir(scratch).filePath(QStringLiteral("settings.json")), QString(),
                              std::make_unique<config::MemoryCredentialStore>());
    const std::unique_ptr<StudioWindow> studio = StudioWindow::make(settings, false);
    studio->main_window().show();
    studio->open_project(project);
    StudioContext& context = studio->context();
    context.open_scene(book.scene_ids.at(book.scene_ids.size() / 2));
    QApplication::processEvents();
    measure("template: three acts over 500,000 words, with the step", 7, "under 300 ms", [&] {
        apply_template(*context.session().store(), QStringLiteral("three_acts"));
        context.structure_changed();
    });
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir scratch;
    attachment_copy(scratch.path());
    Storage store(scratch.path());
    QRandomGenerator random(20261219);

    {
        SqliteDb::Transaction transaction(raw_con(store));
        for (int i = 0; i < 2000; ++i) {
            store.add_character(QStringLiteral("Персонаж %1").arg(random.bounded(100000)), card_text(random));
        }
        for (int i = 0; i < 1000; ++i) {
            store.add_event(QStringLiteral("день %1").arg(i), QStringLiteral("Событие %1").arg(i), card_text(random));
        }
        for (int i = 0; i < 2000; ++i) {
            store.add_research_item(QStringLiteral("Источник %1").arg(i), ResearchPanel::KINDS.at(i % 5),
                                    QStringLiteral("https://example.com/%1").arg(i), card_text(random),
                                    i % 3 ? QString() : QStringLiteral("research/20250314_093005_%1.pdf").arg(i));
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

    ResearchPanel research;
    research.resize(350, 800);
    research.show();
    research.set_storage(&store);
    measure("research: the store's list of 2,000 records alone", 21, "", [&] { store.research_items(); });
    measure("research: reload of 2,000 records", 21, "under 50 ms", [&] { research.reload(); });
    measure("research: open the archive at one record (palette)", 21, "", [&] { research.select_record(1000); });

    story_template(QDir(scratch.path()).filePath(QStringLiteral("template")));

    // The plot pages and the board inside the window, on the long book.
    const QString project = QDir(scratch.path()).filePath(QStringLiteral("book"));
    QDir().mkpath(project);
    const bench::SyntheticBook book = bench::make_synthetic_book(project, {.history_per_scene = 0});
    {
        Storage plot(project);
        SqliteDb::Transaction transaction(raw_con(plot));
        QList<qint64> lines;
        for (int i = 0; i < 12; ++i) lines << plot.add_plotline(QStringLiteral("Линия %1").arg(i + 1));
        for (int i = 0; i < 600; ++i) {
            plot.set_scene_plotline(book.scene_ids.at((i * 7) % book.scene_ids.size()), lines.at(i % 12), true,
                                    QStringLiteral("заметка %1").arg(i));
        }
        for (int i = 0; i < 150; ++i) {
            const qint64 setup = book.scene_ids.at(i % book.scene_ids.size());
            const bool paid = i % 3 == 0;
            plot.add_story_promise(QStringLiteral("Обещание %1").arg(i), QStringLiteral("Тайна"),
                                   paid ? QStringLiteral("paid") : QStringLiteral("open"), setup,
                                   paid ? QVariant(book.scene_ids.at((i + 40) % book.scene_ids.size())) : QVariant());
        }
        transaction.commit();
    }
    qputenv("XDG_STATE_HOME", QFile::encodeName(QDir(scratch.path()).filePath(QStringLiteral("state"))));
    config::Settings settings(QDir(scratch.path()).filePath(QStringLiteral("settings.json")), QString(),
                              std::make_unique<config::MemoryCredentialStore>());
    settings.data["simple_mode"] = false;
    const std::unique_ptr<StudioWindow> studio = StudioWindow::make(settings, false);
    studio->main_window().resize(1440, 900);
    studio->main_window().show();
    studio->open_project(project);
    QApplication::processEvents();
    StudioContext& context = studio->context();
    if (!context.session().store()) {
        std::fprintf(stderr, "the book did not open\n");
        return 1;
    }
    auto* plotlines = context.page<PlotlinesPanel>();
    auto* promises = context.page<StoryPromisesPanel>();
    auto* board = context.page<StoryboardPanel>();
    if (!plotlines || !promises || !board) {
        std::fprintf(stderr, "a plot page is missing\n");
        return 1;
    }
    measure("plotlines: reload, 12 lines, 600 links, 250 scenes", 21, "under 50 ms", [&] { plotlines->reload(); });
    measure("promises: reload of 150 promises", 21, "under 50 ms", [&] { promises->reload(std::nullopt); });
    measure("storyboard: reload of 250 scene cards", 21, "under 50 ms", [&] { board->reload(); });
    // A drop moves the first scene of the first chapter to the end of the second and back;
    // the board writes the order and the window follows it.
    _BookTree* board_tree = board->board;
    int drop = 0;
    measure("storyboard: a drop with the window's step", 21, "under 250 ms", [&] {
        QTreeWidgetItem* from = board_tree->topLevelItem(drop % 2);
        QTreeWidgetItem* to = board_tree->topLevelItem((drop + 1) % 2);
        to->addChild(from->takeChild(0));
        ++drop;
        emit board_tree->dropped();
    });
    return 0;
}
