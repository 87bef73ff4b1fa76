// The open scene and the book tree: switching between two 20,000-word scenes through the
// tree (the caret remembered, the open scene saved with a history snapshot, the other one
// shown from the cache of recent scenes or read from its stored text), the memory of that
// cache, and building the tree of a 250-scene, 500,000-word book.
//
// Run with QT_QPA_PLATFORM=offscreen; targets: a switch to a cached scene under 10 ms, to
// another one under 50 ms, the tree's first build under 100 ms.

#include "app/config/credential_store.h"
#include "app/config/settings.h"
#include "app/core/sqlite_db.h"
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

#include <QEventLoop>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <ctime>
#include <memory>
#include <atomic>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <csignal>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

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
void author_pause(int ms = 150) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Six rich 20,000-word scenes in one chapter, their seeds from `first_seed` on.
QList<qint64> make_six_scenes(const QString& project, unsigned first_seed) {
    QList<qint64> scenes;
    Storage store(project);
    const qint64 chapter = store.add_chapter(QStringLiteral("Глава"));
    for (unsigned seed = first_seed; seed < first_seed + 6; ++seed) {
        const qint64 id = store.add_scene(chapter, QStringLiteral("Сцена %1").arg(seed));
        const QString plain = bench::synthetic_russian_text(20000, seed);
        store.save_scene_content(id, plain, false, bench::synthetic_rich_text(plain, seed));
        scenes << id;
    }
    store.close();
    return scenes;
}

void bench_switch(const QString& scratch) {
    const QString project = QDir(scratch).filePath(QStringLiteral("switch"));
    QDir().mkpath(project);
    config::Settings settings(QDir(scratch).filePath(QStringLiteral("settings.json")), QString(),
                              std::make_unique<config::MemoryCredentialStore>());
    const QList<qint64> scenes = make_six_scenes(project, 11);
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
    // writes its text and a snapshot. `Visited` goes back to the scene just left (its document
    // parked in the cache); `Prepared` empties the cache before the author's pause, so the other
    // scene is there only if the window made it ready in the background meanwhile; `Cold`
    // empties the cache right before the click (what is being made is dropped too), so the
    // other scene is read from its stored text on the switch. The caret stays where the author
    // left it: at the start, or at the end of the text (restoring it there needs every line
    // above it laid out).
    enum class Kind { Visited, Prepared, Cold };
    auto run = [&](const char* what, Kind kind, bool at_end, bool change) {
        const bool cached = kind == Kind::Visited;
        // BENCH_SCENE_ONLY=text runs only the switches whose name holds it (for a profiler).
        if (!QString::fromUtf8(what).contains(qEnvironmentVariable("BENCH_SCENE_ONLY"))) return;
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
            if (kind == Kind::Prepared) {
                context.invalidate_scene_documents();
                author_pause(400);
            }
            if (kind == Kind::Cold) context.invalidate_scene_documents();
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
    run("switch to a cached scene, caret at the start", Kind::Visited, false, false);
    run("switch to a cached scene, caret at the end", Kind::Visited, true, false);
    run("switch to a scene made ready meanwhile, caret at the start", Kind::Prepared, false, false);
    run("switch to a scene made ready meanwhile, caret at the end", Kind::Prepared, true, false);
    run("switch to a scene not in the cache, caret at the start", Kind::Cold, false, false);
    run("switch to a scene not in the cache, caret at the end", Kind::Cold, true, false);
    run("the same after typing (text and snapshot written), start", Kind::Cold, false, true);
    run("the same after typing (text and snapshot written), end", Kind::Cold, true, true);
    run("cached, after typing (text and snapshot written), start", Kind::Visited, false, true);
}

// A book as the first studio wrote it (schema 0, plain text only), with six 20,000-word scenes
// after the fixture's three small ones; the studio migrates it when it opens it.
QList<qint64> make_old_book(const QString& project, unsigned seed) {
    QDir().mkpath(project);
    QFile fixture(QStringLiteral(ORVEL_SOURCE_DIR "/tests/core/fixtures/book_v0.sql"));
    if (!fixture.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "no schema-0 fixture\n");
        return {};
    }
    SqliteDb con(QDir(project).filePath(QStringLiteral("book.db")));
    con.exec_script(QString::fromUtf8(fixture.readAll()));
    const qint64 chapter = con.insert(QStringLiteral("INSERT INTO chapters (title, position) VALUES ('Длинная', 3)"));
    QList<qint64> scenes;
    for (int i = 0; i < 6; ++i) {
        scenes << con.insert(QStringLiteral("INSERT INTO scenes (chapter_id, title, position, content, updated_at) "
                                            "VALUES (?, ?, ?, ?, '2021-05-01 10:00:00')"),
                             {chapter, QStringLiteral("Сцена %1").arg(i + 1), 10 + i,
                              Utf8Text::of(bench::synthetic_russian_text(20000, seed + unsigned(i)))});
    }
    return scenes;
}

// The first visit of each scene of a book migrated from the oldest schema: five switches per
// book (the first scene is opened when the book opens), each to a scene never opened before,
// in book order. `cold` empties the cache right before each click; otherwise the window had
// the author's pause to make the next scene ready.
void bench_first_visits(const QString& scratch) {
    config::Settings settings(QDir(scratch).filePath(QStringLiteral("settings-old.json")), QString(),
                              std::make_unique<config::MemoryCredentialStore>());
    const std::unique_ptr<StudioWindow> studio = StudioWindow::make(settings, false);
    QMainWindow& window = studio->main_window();
    StudioContext& context = studio->context();
    window.show();
    QApplication::processEvents();
    ProjectTreePanel* const book_tree = window.findChild<ProjectTreePanel*>();
    int book = 0;
    auto run = [&](const char* what, bool cold, bool at_end) {
        QList<double> times;
        for (int round = 0; round < 5; ++round) {
            const QString project = QDir(scratch).filePath(QStringLiteral("old-%1").arg(++book));
            const QList<qint64> scenes = make_old_book(project, 100 + unsigned(book) * 10);
            if (scenes.isEmpty()) return;
            studio->open_project(project);
            book_tree->select_scene(scenes.first());
            author_pause();
            for (int i = 1; i < scenes.size(); ++i) {
                if (at_end) context.session().store()->set_cursor_pos(scenes.at(i), 1 << 30);
                if (cold) context.invalidate_scene_documents();
                QElapsedTimer timer;
                timer.start();
                book_tree->select_scene(scenes.at(i));
                context.editor().viewport()->repaint();
                times << elapsed_ms(timer);
                author_pause(400);
                if (context.session().open_scene() != scenes.at(i)) {
                    std::fprintf(stderr, "the switch did not happen\n");
                    return;
                }
            }
        }
        report(what, times, "under 50 ms");
    };
    run("first visit after a migration, made ready, caret at the start", false, false);
    run("first visit after a migration, made ready, caret at the end", false, true);
    run("first visit after a migration, not ready, caret at the start", true, false);
    run("first visit after a migration, not ready, caret at the end", true, true);
    studio->close_project();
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

// On screen: an XTest click on a scene's row of the book tree, then the screen read back
// through XShm from a thread of its own, until the editor's area shows another picture. The
// studio runs its own event loop meanwhile, as it does for an author.
class ScreenProbe {
public:
    ScreenProbe() : display_(XOpenDisplay(nullptr)) {}
    ~ScreenProbe() {
        if (image_) {
            XShmDetach(display_, &shm_);
            XDestroyImage(image_);
            shmdt(shm_.shmaddr);
        }
        if (display_) XCloseDisplay(display_);
    }
    bool usable() const { return display_ && XShmQueryExtension(display_); }

    void watch(const QRect& area) {
        area_ = area;
        const int screen = DefaultScreen(display_);
        image_ = XShmCreateImage(display_, DefaultVisual(display_, screen), unsigned(DefaultDepth(display_, screen)),
                                 ZPixmap, nullptr, &shm_, unsigned(area.width()), unsigned(area.height()));
        shm_.shmid = shmget(IPC_PRIVATE, size_t(image_->bytes_per_line) * size_t(image_->height), IPC_CREAT | 0600);
        shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
        shm_.readOnly = False;
        XShmAttach(display_, &shm_);
        XSync(display_, False);
        shmctl(shm_.shmid, IPC_RMID, nullptr);
    }

    QByteArray grab() {
        XShmGetImage(display_, DefaultRootWindow(display_), image_, area_.x(), area_.y(), AllPlanes);
        return QByteArray(image_->data, image_->bytes_per_line * image_->height);
    }

    // Clicks at `at` (screen coordinates) and answers the ms until the watched area changed,
    // or -1 after two seconds.
    double click_to_change(const QPoint& at) {
        const QByteArray before = grab();
        XTestFakeMotionEvent(display_, -1, at.x(), at.y(), CurrentTime);
        XSync(display_, False);
        QElapsedTimer timer;
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XFlush(display_);
        timer.start();
        while (timer.elapsed() < 2000) {
            if (grab() != before) return elapsed_ms(timer);
            // Xvfb serves the studio's drawing on the same thread as these reads.
            usleep(500);
        }
        return -1;
    }

private:
    Display* display_;
    XImage* image_ = nullptr;
    XShmSegmentInfo shm_{};
    QRect area_;
};

void bench_on_screen(const QString& scratch) {
    const QString project = QDir(scratch).filePath(QStringLiteral("screen"));
    QDir().mkpath(project);
    config::Settings settings(QDir(scratch).filePath(QStringLiteral("settings-screen.json")), QString(),
                              std::make_unique<config::MemoryCredentialStore>());
    const QList<qint64> scenes = make_six_scenes(project, 31);
    const std::unique_ptr<StudioWindow> studio = StudioWindow::make(settings, false);
    QMainWindow& window = studio->main_window();
    StudioContext& context = studio->context();
    window.move(0, 0);
    window.resize(1400, 900);
    window.show();
    studio->open_project(project);
    ProjectTreePanel* const book_tree = window.findChild<ProjectTreePanel*>();
    book_tree->select_scene(scenes.first());
    author_pause(1000);
    SceneEditor* const editor = &context.editor();
    QTreeWidget* const tree = book_tree->findChild<QTreeWidget*>();
    const auto row_centre = [&](qint64 id) {
        QTreeWidgetItem* item = book_tree->scene_item(id);
        return tree->viewport()->mapToGlobal(tree->visualItemRect(item).center());
    };
    ScreenProbe probe;
    if (!probe.usable()) {
        std::fprintf(stderr, "no X display with XShm\n");
        return;
    }
    const QRect shown = editor->viewport()->rect();
    probe.watch(QRect(editor->viewport()->mapToGlobal(shown.topLeft()), shown.size()));

    // The probe runs on its own thread; this one runs the studio's event loop until it is done.
    const auto click = [&](qint64 scene) {
        const QPoint target = row_centre(scene);
        std::atomic<double> answer{-2};
        std::thread clicker([&] { answer = probe.click_to_change(target); });
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(1);
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (answer.load() != -2) loop.quit();
        });
        poll.start();
        loop.exec();
        clicker.join();
        return answer.load();
    };
    enum class Kind { Visited, Prepared, Cold };
    qint64 previous = scenes.first();
    book_tree->select_scene(scenes.at(1));
    author_pause(600);
    auto run = [&](const char* what, Kind kind, bool at_end) {
        QList<double> times;
        int missed = 0;
        for (int i = 0; i < 30; ++i) {
            // Clicks walk the six scenes in book order, or go back to the scene left last.
            const qint64 open = *context.session().open_scene();
            const qint64 next = kind == Kind::Visited ? previous : scenes.at((scenes.indexOf(open) + 1) % scenes.size());
            previous = open;
            for (qint64 id : scenes) {
                if (id != open) context.session().store()->set_cursor_pos(id, at_end ? (1 << 30) : 0);
            }
            if (kind == Kind::Prepared) context.invalidate_scene_documents();
            author_pause(kind == Kind::Prepared ? 600 : 300);
            if (kind == Kind::Cold) context.invalidate_scene_documents();
            const double result = click(next);
            if (result < 0 || context.session().open_scene() != next) {
                ++missed;
                continue;
            }
            times << result;
        }
        report(what, times, "under 25 ms");
        if (missed) std::printf("  (%d clicks showed nothing within 2 s or opened another scene)\n", missed);
    };
    run("on screen: back to a scene visited last, caret at the start", Kind::Visited, false);
    run("on screen: back to a scene visited last, caret at the end", Kind::Visited, true);
    run("on screen: the next scene, made ready meanwhile, caret at the start", Kind::Prepared, false);
    run("on screen: the next scene, made ready meanwhile, caret at the end", Kind::Prepared, true);
    run("on screen: the next scene, not ready, caret at the start", Kind::Cold, false);
    run("on screen: the next scene, not ready, caret at the end", Kind::Cold, true);

    // First visits in books migrated from the oldest schema, each scene once, in book order.
    int book = 0;
    auto first_visits = [&](const char* what, bool cold) {
        QList<double> times;
        for (int round = 0; round < 5; ++round) {
            const QString old_book = QDir(scratch).filePath(QStringLiteral("screen-old-%1").arg(++book));
            const QList<qint64> old_scenes = make_old_book(old_book, 300 + unsigned(book) * 10);
            if (old_scenes.isEmpty()) return;
            studio->open_project(old_book);
            book_tree->select_scene(old_scenes.first());
            author_pause(600);
            for (int i = 1; i < old_scenes.size(); ++i) {
                if (cold) context.invalidate_scene_documents();
                const double result = click(old_scenes.at(i));
                if (result >= 0 && context.session().open_scene() == old_scenes.at(i)) times << result;
                author_pause(600);
            }
        }
        report(what, times, "under 25 ms");
    };
    first_visits("on screen: first visits after a migration, made ready", false);
    first_visits("on screen: first visits after a migration, not ready", true);
    studio->close_project();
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

int run_benchmarks(int argc, char** argv, bool on_screen) {
    QApplication app(argc, argv);
    QTemporaryDir dir(argc > 1 ? QDir(QString::fromLocal8Bit(argv[1])).filePath(QStringLiteral("bench_scene-XXXXXX"))
                               : QDir::tempPath() + QStringLiteral("/bench_scene-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "no scratch folder\n");
        return 1;
    }
    qputenv("XDG_STATE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("state"))));
    if (on_screen) {
        bench_on_screen(dir.path());
        return 0;
    }
    if (!qEnvironmentVariableIsSet("BENCH_SCENE_TREE_ONLY")) bench_switch(dir.path());
    if (!qEnvironmentVariableIsSet("BENCH_SCENE_TREE_ONLY")) bench_first_visits(dir.path());
    if (!qEnvironmentVariableIsSet("BENCH_SCENE_SWITCH_ONLY")) bench_tree(dir.path());
    if (!qEnvironmentVariableIsSet("BENCH_SCENE_TREE_ONLY")) bench_quick_save(dir.path());
    return 0;
}

int main(int argc, char** argv) {
    // `bench_scene [scratch folder] --screen` measures on an X display of its own: an Xvfb
    // started here, on display :93 unless BENCH_SCENE_DISPLAY names another number.
    const bool on_screen = argc > 1 && qstrcmp(argv[argc - 1], "--screen") == 0;
    if (!on_screen) return run_benchmarks(argc, argv, false);
    const QByteArray name = ":" + (qEnvironmentVariableIsSet("BENCH_SCENE_DISPLAY") ? qgetenv("BENCH_SCENE_DISPLAY")
                                                                                     : QByteArray("93"));
    const pid_t server = fork();
    if (server == 0) {
        execlp("Xvfb", "Xvfb", name.constData(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    qputenv("DISPLAY", name);
    qputenv("QT_QPA_PLATFORM", "xcb");
    // A loaded machine may take seconds to bring the server up.
    for (int i = 0; i < 300; ++i) {
        if (Display* probe = XOpenDisplay(name.constData())) {
            XCloseDisplay(probe);
            break;
        }
        usleep(100000);
    }
    const int result = run_benchmarks(argc - 1, argv, true);
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    return result;
}
