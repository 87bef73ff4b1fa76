// The studio shell with a 20,000-word scene open: focus mode on and off, one crossing of
// the width rule, and re-applying the program settings (editor style and theme).
//
// Run with QT_QPA_PLATFORM=offscreen; target: each under 100 ms.

#include "app/config/credential_store.h"
#include "app/config/settings.h"
#include "app/core/storage.h"
#include "app/ui/book/project_tree.h"
#include "app/ui/theme/theme.h"
#include "app/ui/window/main_window.h"
#include "support/synthetic_book.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>

using namespace orvel;

namespace {

double elapsed_ms(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

// Runs `step` `runs` times, each followed by the events it queued (layout, repaint), and
// prints the median and p99.
void measure(const char* what, int runs, const std::function<void(int)>& step) {
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        step(i);
        QApplication::processEvents();
        times << elapsed_ms(timer);
    }
    std::printf("%-52s median %7.1f ms  p99 %7.1f ms  (%d runs; target under 100 ms)\n", what,
                bench::median_ms(times), bench::percentile_ms(times, 99), runs);
    std::fflush(stdout);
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
    config::Settings settings(dir.filePath(QStringLiteral("settings.json")), QString(),
                              std::make_unique<config::MemoryCredentialStore>());
    settings.data["simple_mode"] = false;
    MainWindow window(settings, false);
    window.storage = std::make_shared<Storage>(project);
    window.project_dir = project;
    Storage& store = *window.storage;
    const qint64 chapter = store.add_chapter(QStringLiteral("Глава"));
    const qint64 scene = store.add_scene(chapter, QStringLiteral("Сцена"));
    const QString plain = bench::synthetic_russian_text(20000, 7);
    store.save_scene_content(scene, plain, false, bench::synthetic_rich_text(plain, 7));
    window.resize(1440, 900);
    window.show();
    QApplication::processEvents();
    window.book_tree->set_storage(&store);
    window.book_tree->select_scene(scene);
    QApplication::processEvents();
    if (window.current_scene_id != scene) {
        std::fprintf(stderr, "the scene did not open\n");
        return 1;
    }

    measure("focus mode on or off (alternating toggles)", 20, [&](int) { window.focus_action->toggle(); });
    measure("one crossing of the width rule (1400 <-> 1200)", 20,
            [&](int i) { window.resize(i % 2 ? 1400 : 1200, 900); });
    const QStringList themes{QStringLiteral("light"), QStringLiteral("dark")};
    measure("_apply_program_settings (style, theme, timers)", 15, [&](int i) {
        settings.data["theme"] = themes.at(i % 2).toStdString();
        window._apply_program_settings();
    });
    measure("  of which the editor style", 15, [&](int) { window._apply_editor_style(); });
    measure("  of which the theme (light <-> dark)", 15, [&](int i) {
        apply_theme(app, themes.at(i % 2));
    });
    measure("_apply_program_settings, theme unchanged", 15, [&](int) { window._apply_program_settings(); });
    return 0;
}
