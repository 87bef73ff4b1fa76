// The open scene and the book tree: switching between two 20,000-word scenes through the
// tree (the caret remembered, the open scene saved with a history snapshot, the other one
// shown from the cache of recent scenes or read from its stored text), the memory of that
// cache, and building the tree of a 250-scene, 500,000-word book.
//
// Run with QT_QPA_PLATFORM=offscreen; targets: a switch to a cached scene under 10 ms, to
// another one under 50 ms, the tree's first build under 100 ms.

#include "app/config/credential_store.h"
#include "app/config/settings.h"
#include "app/core/storage.h"
#include "app/ui/editor/editor.h"
#include "app/ui/book/scene_commands.h"
#include "app/ui/book/project_tree.h"
#include "app/ui/page/book_session.h"
#include "app/ui/page/studio_context.h"
#include "app/ui/window/studio_window.h"
#include "support/synthetic_book.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <memory>

using namespace orvel;

namespace {

double elapsed_ms(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

// The processor time of this thread in ms: on a machine shared with other builds it leaves out
// the time spent waiting for a core, which the wall time includes.
double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void report(const char* what, const QList<double>& times, const char* target) {
    std::printf("%-58s median %7.1f ms  p99 %7.1f ms  (%lld runs; target %s)\n", what, bench::median_ms(times),
                bench::percentile_ms(times, 99), static_cast<long long>(times.size()), target);
    std::fflush(stdout);
}

void report_cpu(const QList<double>& times) {
    std::printf("%-58s median %7.1f ms  p99 %7.1f ms\n", "  processor time of the same switches", bench::median_ms(times),
                bench::percentile_ms(times, 99));
    std::fflush(stdout);
}

// Resident memory of the process in MB (Linux).
double resident_mb() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * 4096.0 / (1024.0 * 1024.0) : 0;
}

// The author's pause after a switch: the event loop runs whatever waits (the editor's lazy
// layout of the rest of the scene, work put off until after the first paint).
void author_pause() {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 150) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

void bench_switch(const QString& scratch) {
    const QString project = QDir(scratch).filePath(QStringLiteral("switch"));
    QDir().mkpath(project);
    config::Settings settings(QDir(scratch).filePath(QStringLiteral("settings.json")), QString(),
                              std::make_unique<config::MemoryCredentialStore>());
    QList<qint64> scenes;
    {
        Storage store(project);
        const qint64 chapter = store.add_chapter(QStringLiteral("Глава"));
        for (unsigned seed = 11; seed < 17; ++seed) {
            const qint64 id = store.add_scene(chapter, QStringLiteral("Сцена %1").arg(seed));
            const QString plain = bench::synthetic_russian_text(20000, seed);
            store.save_scene_content(id, plain, false, bench::synthetic_rich_text(plain, seed));
            scenes << id;
        }
        store.close();
    }
    const std::unique_ptr<StudioWindow> studio = StudioWindow::make(settings, false);
    QMainWindow& window = studio->main_window();
    StudioContext& context = studio->context();
    SceneEditor* const editor = &context.editor();
    // Shown, so the editor lays the text out at the width the author sees.
    window.show();
    QApplication::processEvents();
    studio->open_project(project);
    ProjectTreePanel* const book_tree = window.findChild<ProjectTreePanel*>();
    const SceneCommands* scene_commands = nullptr;
    for (QObject* child : window.children()) {
        if (auto* found = dynamic_cast<SceneCommands*>(child)) scene_commands = found;
    }
    book_tree->select_scene(scenes.first());
    author_pause();

    // Memory of the cache: five scenes visited with the caret at the end (so each document is
    // laid out completely), four of them then wait in the cache.
    const double before = resident_mb();
    for (int i = 1; i <= 5; ++i) {
        editor->moveCursor(QTextCursor::End);
        book_tree->select_scene(scenes.at(i % scenes.size()));
        author_pause();
    }
    std::printf("%-58s %7.1f MB for %lld documents\n", "memory of the cached 20,000-word documents",
                resident_mb() - before, static_cast<long long>(scene_commands->scene_documents().scene_ids().size()));

    // One switch between two scenes. `change` types into the open scene first, so the switch
    // writes its text and a snapshot; `cached` leaves the other scene's document in the cache,
    // otherwise the cache is emptied first and the other scene is read from its stored text.
    // The caret stays where the author left it: at the start, or at the end of the text
    // (restoring it there lays out the whole scene to scroll to it).
    auto run = [&](const char* what, bool cached, bool at_end, bool change) {
        QList<double> times;
        QList<double> cpu;
        book_tree->select_scene(scenes.at(0));
        author_pause();
        book_tree->select_scene(scenes.at(1));
        author_pause();
        for (int i = 0; i < 30; ++i) {
            QTextCursor caret = editor->textCursor();
            caret.movePosition(QTextCursor::End);
            if (change) caret.insertText(QStringLiteral(" Ещё %1.").arg(i));
            if (!at_end) caret.movePosition(QTextCursor::Start);
            editor->setTextCursor(caret);
            if (!cached) context.invalidate_scene_documents();
            const qint64 next = scenes.at(i % 2);
            QElapsedTimer timer;
            const double cpu_start = thread_cpu_ms();
            timer.start();
            book_tree->select_scene(next);
            // Up to the first paint of the scene: what the window put off until after it
            // (a 0 ms timer) is not part of the switch, but runs in the author's pause below.
            editor->viewport()->repaint();
            times << elapsed_ms(timer);
            cpu << thread_cpu_ms() - cpu_start;
            author_pause();
            if (context.session().open_scene() != next) {
                std::fprintf(stderr, "the switch did not happen\n");
                return;
            }
        }
        report(what, times, cached ? "under 10 ms" : "under 50 ms");
        report_cpu(cpu);
    };
    run("switch to a cached scene, caret at the start", true, false, false);
    run("switch to a cached scene, caret at the end", true, true, false);
    run("switch to a scene not in the cache, caret at the start", false, false, false);
    run("switch to a scene not in the cache, caret at the end", false, true, false);
    run("the same after typing (text and snapshot written), start", false, false, true);
    run("the same after typing (text and snapshot written), end", false, true, true);
    run("cached, after typing (text and snapshot written), start", true, false, true);
}

void bench_tree(const QString& scratch) {
    const QString project = QDir(scratch).filePath(QStringLiteral("tree"));
    QDir().mkpath(project);
    bench::SyntheticBookOptions options;
    options.history_per_scene = 0;  // the tree never reads the history
    const bench::SyntheticBook book = bench::make_synthetic_book(project, options);
    Storage store(project);
    QStringList tags;
    for (int i = 0; i < 12; ++i) tags << QStringLiteral("тег%1").arg(i);
    for (int i = 0; i < book.scene_ids.size(); ++i) {
        store.set_scene_tags(book.scene_ids.at(i), {tags.at(i % 12), tags.at((i * 7) % 12)});
    }

    ProjectTreePanel panel;
    QElapsedTimer cold;
    cold.start();
    panel.set_storage(&store);
    const double first = elapsed_ms(cold);
    QList<double> times;
    for (int i = 0; i < 15; ++i) {
        QElapsedTimer timer;
        timer.start();
        panel.reload(book.scene_ids.at(i * 7));
        times << elapsed_ms(timer);
    }
    std::printf("%-58s %7.1f ms  (%lld scenes, %lld words)\n", "tree of the book, first build (word totals counted)",
                first, static_cast<long long>(book.scene_ids.size()), static_cast<long long>(book.words));
    report("tree of the book, rebuild selecting a scene", times, "under 100 ms");
}

}  // namespace

// What the GUI thread holds for the quick save of a 20,000-word scene after a word was typed:
// the whole save on the GUI thread (the editor's two forms taken, written and flushed, as the
// save ran before it had a writer thread), and the save as the quick save now runs it (the
// plain text and a copy of the document taken, the stored form made and written on the store's
// writer thread). Each write is waited for outside the measure, as the author's next pause would.
void bench_quick_save(const QString& scratch) {
    const QString project = QDir(scratch).filePath(QStringLiteral("quick_save"));
    QDir().mkpath(project);
    config::Settings settings(QDir(scratch).filePath(QStringLiteral("settings-save.json")), QString(),
                              std::make_unique<config::MemoryCredentialStore>());
    qint64 scene = 0;
    {
        Storage store(project);
        scene = store.add_scene(store.add_chapter(QStringLiteral("Глава")), QStringLiteral("Сцена"));
        const QString plain = bench::synthetic_russian_text(20000, 21);
        store.save_scene_content(scene, plain, false, bench::synthetic_rich_text(plain, 21));
        store.close();
    }
    const std::unique_ptr<StudioWindow> studio = StudioWindow::make(settings, false);
    QMainWindow& window = studio->main_window();
    StudioContext& context = studio->context();
    SceneEditor* const editor = &context.editor();
    window.show();
    QApplication::processEvents();
    studio->open_project(project);
    SceneCommands* scene_commands = nullptr;
    for (QObject* child : window.children()) {
        if (auto* found = dynamic_cast<SceneCommands*>(child)) scene_commands = found;
    }
    window.findChild<ProjectTreePanel*>()->select_scene(scene);
    author_pause();
    auto run = [&](const char* what, bool queued) {
        QList<double> times;
        for (int i = 0; i < 60; ++i) {
            editor->moveCursor(QTextCursor::End);
            editor->textCursor().insertText(QStringLiteral(" Слово %1.").arg(i));
            scene_commands->quick_save_timer->stop();
            QElapsedTimer timer;
            timer.start();
            if (queued) {
                scene_commands->_quick_save();
            } else {
                // The save as it ran before: both forms taken and written on this thread.
                context.session().store()->save_scene_content(scene, editor->toPlainText(), false,
                                                              editor->storage_html());
            }
            times << elapsed_ms(timer);
            context.session().wait_for_writes();
            if (queued && context.session().has_unsaved_text()) {
                std::fprintf(stderr, "the quick save did not write\n");
                return;
            }
        }
        report(what, times, queued ? "under 2 ms" : "-");
    };
    run("quick save hold, 20,000 words, written on the GUI thread", false);
    run("quick save hold, 20,000 words, queued to the writer", true);
    // Of that hold, the two forms of the text taken from the live document.
    QList<double> plain, rich;
    for (int i = 0; i < 60; ++i) {
        editor->moveCursor(QTextCursor::End);
        editor->textCursor().insertText(QStringLiteral(" Ещё %1.").arg(i));
        scene_commands->quick_save_timer->stop();
        QElapsedTimer timer;
        timer.start();
        const QString text = editor->toPlainText();
        plain << elapsed_ms(timer);
        timer.restart();
        const QString html = editor->storage_html();
        rich << elapsed_ms(timer);
        if (text.isEmpty() || html.isEmpty()) return;
    }
    report("  of which toPlainText", plain, "-");
    report("  of which storage_html", rich, "-");
    context.session().save_open_scene();
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir dir(argc > 1 ? QDir(QString::fromLocal8Bit(argv[1])).filePath(QStringLiteral("bench_scene-XXXXXX"))
                               : QDir::tempPath() + QStringLiteral("/bench_scene-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "no scratch folder\n");
        return 1;
    }
    qputenv("XDG_STATE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("state"))));
    if (!qEnvironmentVariableIsSet("BENCH_SCENE_TREE_ONLY")) bench_switch(dir.path());
    if (!qEnvironmentVariableIsSet("BENCH_SCENE_SWITCH_ONLY")) bench_tree(dir.path());
    if (!qEnvironmentVariableIsSet("BENCH_SCENE_TREE_ONLY")) bench_quick_save(dir.path());
    return 0;
}
