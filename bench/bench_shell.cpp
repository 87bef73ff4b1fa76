// The studio shell with a 20,000-word scene open: focus mode on and off, one crossing of
// the width rule, and re-applying the program settings (editor style and theme). Then the
// command palette on a 500,000-word book with 250 scenes, 300 cards, 100 research records,
// 100 art pictures and 100 publication tasks.
//
// The studio is driven as the author drives it: its commands (the program settings and the
// palette answered by the bench's prompter), the book tree, the window's size.
//
// Run with QT_QPA_PLATFORM=offscreen; targets: each shell step under 100 ms; the palette's
// entries built and first filter under 50 ms, one keystroke of filtering under 8 ms.

#include "app/config/credential_store.h"
#include "app/config/settings.h"
#include "app/core/storage.h"
#include "app/ui/book/project_tree.h"
#include "app/ui/page/book_session.h"
#include "app/ui/page/command_table.h"
#include "app/ui/page/prompter.h"
#include "app/ui/page/studio_context.h"
#include "app/ui/theme/theme.h"
#include "app/ui/window/command_palette.h"
#include "app/ui/window/studio_window.h"
#include "support/synthetic_book.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>

using namespace orvel;

namespace {

double elapsed_ms(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

// Runs `step` `runs` times, each followed by the events it queued (layout, repaint), and
// prints the median and p99.
void measure(const char* what, int runs, const std::function<void(int)>& step, int target_ms = 100) {
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        step(i);
        QApplication::processEvents();
        times << elapsed_ms(timer);
    }
    std::printf("%-52s median %7.1f ms  p99 %7.1f ms  (%d runs; target under %d ms)\n", what,
                bench::median_ms(times), bench::percentile_ms(times, 99), runs, target_ms);
    std::fflush(stdout);
}

// The studio's own prompter, except that every dialog the studio runs goes to `answer`
// (rejected when none is set), so a command's dialog is answered without a nested loop.
class BenchPrompter : public QtPrompter {
public:
    std::function<int(QDialog&)> answer;
    int run_dialog(QDialog& dialog) override { return answer ? answer(dialog) : int(QDialog::Rejected); }
};

// The palette over the long book: what one opening costs before the author sees it, and what
// each typed or erased letter costs afterwards (the dialog shown, so repaints count).
void measure_palette(const QString& scratch, StudioWindow& studio, BenchPrompter& prompter) {
    const QString project = QDir(scratch).filePath(QStringLiteral("long_book"));
    QDir().mkpath(project);
    bench::SyntheticBookOptions options;
    options.history_per_scene = 2;
    options.characters = 150;
    options.locations = 150;
    const bench::SyntheticBook book = bench::make_synthetic_book(project, options);
    {
        Storage store(project);
        for (int i = 0; i < 100; ++i) {
            const QString text = bench::synthetic_russian_text(40, 900 + unsigned(i));
            store.add_research_item(QStringLiteral("Источник %1").arg(i + 1), QStringLiteral("Ссылка"),
                                    QStringLiteral("https://example.org/archive/%1").arg(i), text);
            store.add_art_asset(QStringLiteral("scene"), book.scene_ids.at(i), QStringLiteral("Эскиз %1").arg(i + 1),
                                text, QString());
            store.add_publication_task(QStringLiteral("Задача %1").arg(i + 1),
                                       QDate(2027, 1, 1).addDays(i).toString(Qt::ISODate),
                                       QStringLiteral("Подготовка"), 1, text);
        }
        store.close();
    }
    studio.open_project(project);
    if (studio.context().session().folder() != project) {
        std::fprintf(stderr, "the long book did not open\n");
        return;
    }
    QAction* open_palette = studio.commands().action(QStringLiteral("palette"));
    int entries = 0;
    prompter.answer = [&](QDialog& dialog) {
        // Nothing typed yet: every entry is listed.
        if (auto* palette = qobject_cast<CommandPalette*>(&dialog)) entries = palette->list->count();
        return int(QDialog::Rejected);
    };
    open_palette->trigger();
    std::printf("palette book: %lld words, %lld scenes, %d entries\n", static_cast<long long>(book.words),
                static_cast<long long>(book.scene_ids.size()), entries);

    // «Ctrl+K» with the palette answered at once: its entries built, the palette made and
    // first filtered.
    measure("palette: entries built and first filter", 25, [&](int) { open_palette->trigger(); }, 50);
    prompter.answer = [](QDialog& dialog) {
        dialog.show();
        QApplication::processEvents();
        return int(QDialog::Rejected);
    };
    measure("palette: opened and shown", 15, [&](int) { open_palette->trigger(); }, 50);

    // The list lays its rows out in batches between events; this is until the last one.
    const auto settle = [] {
        for (int i = 0; i < 40; ++i) QApplication::processEvents();
    };
    prompter.answer = [&](QDialog& dialog) {
        dialog.show();
        settle();
        return int(QDialog::Rejected);
    };
    measure("palette: opened, every row laid out", 15, [&](int) { open_palette->trigger(); }, 50);

    // Typing a name letter by letter, then erasing it, then a word found only in the texts,
    // in one palette kept open.
    prompter.answer = [&](QDialog& dialog) {
        auto* palette = qobject_cast<CommandPalette*>(&dialog);
        if (!palette) return int(QDialog::Rejected);
        palette->show();
        QApplication::processEvents();
        const QStringList queries{QStringLiteral("п"), QStringLiteral("пе"), QStringLiteral("пер"),
                                  QStringLiteral("перс"), QStringLiteral("персонаж 1"), QStringLiteral("персонаж 12"),
                                  QStringLiteral("персонаж 1"), QStringLiteral("перс"), QStringLiteral("п"),
                                  QString(), QStringLiteral("л"), QStringLiteral("ле"), QStringLiteral("лес"),
                                  QStringLiteral("лест"), QStringLiteral("лестница"), QString()};
        measure("palette: one keystroke of filtering", 160,
                [&](int i) { palette->search->setText(queries.at(i % queries.size())); }, 8);
        measure("palette: the empty query (every entry listed)", 20, [&](int i) {
            palette->search->setText(i % 2 ? QString() : QStringLiteral("я"));
        }, 8);
        measure("palette: one keystroke, every row laid out", 160, [&](int i) {
            palette->search->setText(queries.at(i % queries.size()));
            settle();
        }, 8);
        return int(QDialog::Rejected);
    };
    open_palette->trigger();
    prompter.answer = {};
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir dir(argc > 1 ? QDir(QString::fromLocal8Bit(argv[1])).filePath(QStringLiteral("bench_shell-XXXXXX"))
                               : QDir::tempPath() + QStringLiteral("/bench_shell-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "no scratch folder\n");
        return 1;
    }
    qputenv("XDG_STATE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("state"))));
    const QString project = dir.filePath(QStringLiteral("book"));
    QDir().mkpath(project);
    qint64 scene = 0;
    {
        Storage store(project);
        const qint64 chapter = store.add_chapter(QStringLiteral("Глава"));
        scene = store.add_scene(chapter, QStringLiteral("Сцена"));
        const QString plain = bench::synthetic_russian_text(20000, 7);
        store.save_scene_content(scene, plain, false, bench::synthetic_rich_text(plain, 7));
        store.close();
    }
    config::Settings settings(dir.filePath(QStringLiteral("settings.json")), QString(),
                              std::make_unique<config::MemoryCredentialStore>());
    settings.data["simple_mode"] = false;
    std::unique_ptr<StudioWindow> studio = StudioWindow::make(settings, false);
    auto owned_prompter = std::make_unique<BenchPrompter>();
    BenchPrompter& prompter = *owned_prompter;
    studio->set_prompter(std::move(owned_prompter));
    QMainWindow& window = studio->main_window();
    window.resize(1440, 900);
    window.show();
    QApplication::processEvents();
    studio->open_project(project);
    auto* tree = window.findChild<ProjectTreePanel*>();
    if (tree) tree->select_scene(scene);
    QApplication::processEvents();
    if (studio->context().session().open_scene() != scene) {
        std::fprintf(stderr, "the scene did not open\n");
        return 1;
    }

    QAction* focus = studio->commands().action(QStringLiteral("focus_mode"));
    measure("focus mode on or off (alternating toggles)", 20, [&](int) { focus->toggle(); });
    measure("one crossing of the width rule (1400 <-> 1200)", 20,
            [&](int i) { window.resize(i % 2 ? 1400 : 1200, 900); });
    // «Настройки программы…» accepted as it stands: the editor style, the theme and the timers
    // applied again.
    QAction* program_settings = studio->commands().action(QStringLiteral("program_settings"));
    prompter.answer = [](QDialog&) { return int(QDialog::Accepted); };
    const QStringList themes{QStringLiteral("light"), QStringLiteral("dark")};
    measure("program settings applied (style, theme, timers)", 15, [&](int i) {
        settings.data["theme"] = themes.at(i % 2).toStdString();
        program_settings->trigger();
    });
    measure("  of which the editor style (with its font stored)", 15, [&](int i) {
        studio->context().apply_editor_font(QStringLiteral("PT Serif"), 18 + i % 2);
    });
    measure("  of which the theme (light <-> dark)", 15, [&](int i) {
        apply_theme(app, themes.at(i % 2));
    });
    measure("program settings applied, theme unchanged", 15, [&](int) { program_settings->trigger(); });
    prompter.answer = {};
    measure_palette(dir.path(), *studio, prompter);
    return 0;
}
