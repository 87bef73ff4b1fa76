// Key to pixel on screen: the studio window with one 20,000-word Russian scene on an X server of
// its own (Xvfb), real key presses sent through XTest, and the time from each press to the first
// changed pixel of the caret's line read back from the server's frame buffer. The matrix: the
// next-word suggestions on and off, the caret at the end and in the middle of the scene. Every
// 75 keys the typist pauses long enough for the quick save (and the retraining of the word
// predictor after it) to run, and the 10 s status refresh writes the scene while the keys go on,
// so saves are caught among the keys.
//
// Run: bench_keys [keys per case, default 300] [display number, default the first free from 171];
// bench_keys --book FOLDER [SCENES] writes the bench's book into FOLDER and ends (to try it by hand).
// It starts Xvfb itself and needs no display of its own. Target: p99 under 16.7 ms (one frame at
// 60 Hz) in every case.

#include "app/config/credential_store.h"
#include "app/config/settings.h"
#include "app/core/storage.h"
#include "app/ui/book/project_tree.h"
#include "app/ui/editor/editor.h"
#include "app/ui/page/book_session.h"
#include "app/ui/page/studio_context.h"
#include "app/ui/window/studio_window.h"
#include "support/synthetic_book.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QHash>
#include <QRegularExpression>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvel;

namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// An X server of the bench's own; killed when the bench ends.
struct OwnXServer {
    pid_t pid = -1;
    int display = -1;

    bool start(int wanted) {
        for (int number = wanted > 0 ? wanted : 171; number < (wanted > 0 ? wanted + 1 : 200); ++number) {
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))) continue;
            const QByteArray name = ":" + QByteArray::number(number);
            pid = fork();
            if (pid == 0) {
                execlp("Xvfb", "Xvfb", name.constData(), "-screen", "0", "1440x900x24", "-nolisten", "tcp",
                       static_cast<char*>(nullptr));
                _exit(127);
            }
            for (int i = 0; i < 100; ++i) {
                usleep(50000);
                if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))) {
                    display = number;
                    qputenv("DISPLAY", name);
                    return true;
                }
                if (waitpid(pid, nullptr, WNOHANG) == pid) break;
            }
            stop();
        }
        return false;
    }
    void stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
    ~OwnXServer() { stop(); }
};

struct CaseResult {
    QList<double> times;
    QList<double> at_save;  // the letters typed within 0.5 s of a write of the book
    int lost = 0;  // keys whose pixels never changed within the time limit
};

// The last change of the book's database files (nanoseconds of their modification time).
qint64 last_write_ns(const QByteArray& db) {
    qint64 latest = 0;
    for (const char* suffix : {"", "-wal", "-journal"}) {
        struct stat st {};
        if (stat((db + suffix).constData(), &st) == 0)
            latest = std::max<qint64>(latest, qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
    }
    return latest;
}

// The typist: its own connection to the server, real key presses through XTest, the frame
// buffer read back around the caret until it changes.
class Typist {
public:
    static constexpr int kWordBefore = 40;

    explicit Typist(const char* display) : dpy_(XOpenDisplay(display)) {}
    ~Typist() {
        if (dpy_) XCloseDisplay(dpy_);
    }
    bool ok() const { return dpy_ != nullptr; }

    // Gives spare key codes the letters the bench types (the server's keymap is a US one), as
    // Unicode key symbols.
    void map_letters(const QString& text) {
        int min_code = 0, max_code = 0;
        XDisplayKeycodes(dpy_, &min_code, &max_code);
        int per_code = 0;
        KeySym* map = XGetKeyboardMapping(dpy_, KeyCode(min_code), max_code - min_code + 1, &per_code);
        int code = max_code;
        for (const QChar ch : text) {
            if (ch == u' ' || codes_.contains(ch)) continue;
            for (; code >= min_code; --code) {
                bool empty = true;
                for (int i = 0; i < per_code; ++i)
                    if (map[(code - min_code) * per_code + i] != NoSymbol) empty = false;
                if (empty) break;
            }
            if (code < min_code) break;
            KeySym syms[2] = {KeySym(0x1000000 + ch.unicode()), KeySym(0x1000000 + ch.unicode())};
            XChangeKeyboardMapping(dpy_, code, 2, syms, 1);
            codes_.insert(ch, KeyCode(code));
            --code;
        }
        XFree(map);
        codes_.insert(QChar(u' '), XKeysymToKeycode(dpy_, XK_space));
        XSync(dpy_, False);
    }
    qsizetype letters() const { return codes_.size(); }
    bool can_type(QChar ch) const { return codes_.contains(ch); }

    void click(const QPoint& at) {
        XTestFakeMotionEvent(dpy_, -1, at.x(), at.y(), CurrentTime);
        XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
        XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
        XFlush(dpy_);
    }

    // Presses one key and waits for the first change of the pixels in `at_caret` (the caret's
    // own columns left out) or in `next_line` (root coordinates); returns the time in ms, or a
    // negative value after `limit_ms`.
    double press(QChar letter, const QRect& at_caret, const QRect& next_line, double limit_ms) {
        XImage* caret_before = grab(at_caret);
        XImage* line_before = grab(next_line);
        const KeyCode code = codes_.value(letter);
        const Clock::time_point start = Clock::now();
        XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
        XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
        XFlush(dpy_);
        double result = -1;
        while (true) {
            XImage* caret_now = grab(at_caret);
            XImage* line_now = grab(next_line);
            const Clock::time_point seen = Clock::now();
            const bool changed = differs(caret_before, caret_now, kWordBefore) || differs(line_before, line_now, -10);
            for (XImage* image : {caret_now, line_now})
                if (image) XDestroyImage(image);
            if (changed) {
                result = ms_between(start, seen);
                break;
            }
            if (ms_between(start, seen) > limit_ms) break;
            usleep(100);
        }
        for (XImage* image : {caret_before, line_before})
            if (image) XDestroyImage(image);
        return result;
    }

private:
    XImage* grab(const QRect& r) {
        return XGetImage(dpy_, DefaultRootWindow(dpy_), r.x(), r.y(), unsigned(r.width()), unsigned(r.height()),
                         AllPlanes, ZPixmap);
    }
    // Columns around `caret` (the caret's own) are left out.
    static bool differs(XImage* a, XImage* b, int caret) {
        if (!a || !b) return false;
        for (int y = 0; y < a->height; ++y)
            for (int x = 0; x < a->width; ++x)
                if ((x < caret - 2 || x > caret + 1) && XGetPixel(a, x, y) != XGetPixel(b, x, y)) return true;
        return false;
    }

    Display* dpy_ = nullptr;
    QHash<QChar, KeyCode> codes_;
};

void report(const char* what, const CaseResult& result) {
    std::printf("%-44s p50 %6.1f  p95 %6.1f  p99 %6.1f  max %6.1f ms  (%lld letters%s)\n", what,
                bench::percentile_ms(result.times, 50), bench::percentile_ms(result.times, 95),
                bench::percentile_ms(result.times, 99),
                result.times.isEmpty() ? 0.0 : *std::max_element(result.times.begin(), result.times.end()),
                static_cast<long long>(result.times.size()),
                result.lost ? qPrintable(QStringLiteral(", %1 never shown within 3 s").arg(result.lost)) : "");
    if (!result.at_save.isEmpty())
        std::printf("%-44s p50 %6.1f  p95 %6.1f  p99 %6.1f  max %6.1f ms  (%lld letters)\n",
                    "  of them within 0.5 s of a write of the book", bench::percentile_ms(result.at_save, 50),
                    bench::percentile_ms(result.at_save, 95), bench::percentile_ms(result.at_save, 99),
                    *std::max_element(result.at_save.begin(), result.at_save.end()),
                    static_cast<long long>(result.at_save.size()));
    std::fflush(stdout);
}

}  // namespace

// The bench's book: one chapter of `scenes` 20,000-word rich scenes; gives the first scene's id.
qint64 make_book(const QString& folder, int scenes = 1) {
    Storage store(folder);
    const qint64 chapter = store.add_chapter(QStringLiteral("Глава"));
    qint64 first = 0;
    for (int i = 0; i < scenes; ++i) {
        const qint64 scene = store.add_scene(
            chapter, scenes == 1 ? QStringLiteral("Сцена") : QStringLiteral("Сцена %1").arg(i + 1));
        const unsigned seed = 7 + unsigned(i);
        const QString plain = bench::synthetic_russian_text(20000, seed);
        store.save_scene_content(scene, plain, false, bench::synthetic_rich_text(plain, seed));
        if (i == 0) first = scene;
    }
    store.close();
    return first;
}

int main(int argc, char** argv) {
    // `bench_keys --book FOLDER [SCENES]` only writes the bench's book there (one scene, or
    // SCENES of them), to try it by hand.
    if (argc > 2 && QByteArray(argv[1]) == "--book") {
        QCoreApplication core(argc, argv);
        const QString folder = QString::fromLocal8Bit(argv[2]);
        QDir().mkpath(folder);
        make_book(folder, argc > 3 ? std::max(1, std::atoi(argv[3])) : 1);
        return 0;
    }
    const int keys = argc > 1 ? std::max(20, std::atoi(argv[1])) : 300;
    OwnXServer server;
    if (!server.start(argc > 2 ? std::atoi(argv[2]) : 0)) {
        std::fprintf(stderr, "could not start Xvfb\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    // A steady caret: its blinking would count as a changed pixel.
    QApplication::setCursorFlashTime(0);

    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/bench_keys-XXXXXX"));
    const QString project = dir.filePath(QStringLiteral("book"));
    QDir().mkpath(project);
    config::Settings settings(dir.filePath(QStringLiteral("settings.json")), QString(),
                              std::make_unique<config::MemoryCredentialStore>());
    const qint64 scene = make_book(project);
    const std::unique_ptr<StudioWindow> studio = StudioWindow::make(settings, false);
    QMainWindow& window = studio->main_window();
    StudioContext& context = studio->context();
    SceneEditor& editor = context.editor();
    window.setGeometry(0, 0, 1400, 860);
    window.show();
    QApplication::processEvents();
    studio->open_project(project);
    // The event loop runs as in the studio (waiting in poll between events), not spinning.
    auto settle = [](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    settle(500);

    const QByteArray display_name = ":" + QByteArray::number(server.display);
    Typist typist(display_name.constData());
    if (!typist.ok()) {
        std::fprintf(stderr, "no connection to the bench's X server\n");
        return 1;
    }
    // As the author starts: a click on the scene in the book tree brings the editor up.
    auto* tree = window.findChild<ProjectTreePanel*>()->findChild<QTreeWidget*>();
    QTreeWidgetItem* item = tree->topLevelItem(0)->child(0);
    tree->scrollToItem(item);
    settle(100);
    typist.click(tree->viewport()->mapToGlobal(tree->visualItemRect(item).center()));
    settle(1500);
    if (context.session().open_scene() != scene || !editor.hasFocus()) {
        std::fprintf(stderr, "the scene is not open in the editor with the keys (open: %d, focus on %s)\n",
                     context.session().open_scene() == scene,
                     QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
        return 1;
    }

    // What the typist types: words of the book's own kind, so the suggestions have something
    // to offer while a word is typed.
    QStringList vocabulary;
    for (const QString& word : bench::synthetic_russian_text(3000, 99).toLower().split(QRegularExpression(
             QStringLiteral("[^а-яё]+"), QRegularExpression::UseUnicodePropertiesOption)))
        if (word.size() >= 3) vocabulary << word;
    typist.map_letters(vocabulary.join(u' '));
    settle(300);  // the toolkit reads the changed keymap
    std::printf("key to first changed pixel, 20,000-word scene, Xvfb :%d (%lld key codes mapped)\n", server.display,
                static_cast<long long>(typist.letters()));

    // Where the next letter's ink goes: a strip of the caret's line just right of the caret, in
    // root coordinates (no window manager: the window's global coordinates are the root's). The
    // caret itself is outside it, before the key and after it, so its move alone does not count.
    // The word before the caret is read too (columns up to two pixels left of the caret): when
    // the word wraps to the next line, it is there that the frame changes first.
    // A letter that wraps its word to the next line shows at that line's start.
    auto letter_strip = [&editor] {
        const QRect caret = editor.cursorRect();
        const QPoint at = editor.viewport()->mapToGlobal(caret.topLeft());
        return QRect(at.x() - Typist::kWordBefore, at.y(), Typist::kWordBefore + 7, std::max(8, caret.height()));
    };
    auto next_line_start = [&editor] {
        const QRect caret = editor.cursorRect();
        const int margin = int(editor.document()->documentMargin());
        const QPoint at = editor.viewport()->mapToGlobal(QPoint(margin, caret.bottom() + 1));
        return QRect(at.x(), at.y(), 30, std::max(8, caret.height()));
    };

    auto run_case = [&](bool suggestions, bool at_end) {
        editor.set_completion_enabled(suggestions);
        QTextCursor caret = editor.textCursor();
        if (at_end) {
            caret.movePosition(QTextCursor::End);
        } else {
            caret.setPosition(editor.document()->characterCount() / 2);
            caret.movePosition(QTextCursor::EndOfWord);
        }
        editor.setTextCursor(caret);
        editor.ensureCursorVisible();
        settle(200);
        // A word boundary first, so the first key starts a word.
        QTextCursor(editor.textCursor()).insertText(QStringLiteral(" "));
        settle(300);

        std::mt19937 random(at_end ? 11 : 23);
        std::uniform_int_distribution<qsizetype> word_of(0, vocabulary.size() - 1);
        std::uniform_int_distribution<int> gap_ms(60, 180);  // a brisk typist, with the 55 ms pause now and then
        QString text;
        while (text.size() < keys) {
            const QString word = vocabulary.at(word_of(random));
            if (std::all_of(word.begin(), word.end(), [&](QChar ch) { return typist.can_type(ch); }))
                text += word + u' ';
        }
        text.truncate(keys);
        CaseResult result;
        std::atomic<bool> done{false};
        const QByteArray db = QFile::encodeName(QDir(project).filePath(QStringLiteral("book.db")));
        QThread* worker = QThread::create([&] {
            qint64 seen_write = last_write_ns(db);
            Clock::time_point write_seen_at = Clock::now() - std::chrono::seconds(10);
            for (int i = 0; i < keys; ++i) {
                QRect strip;
                QRect next_line;
                QMetaObject::invokeMethod(
                    &editor,
                    [&] {
                        strip = letter_strip();
                        next_line = next_line_start();
                    },
                    Qt::BlockingQueuedConnection);
                const Clock::time_point pressed = Clock::now();
                bool near_write = last_write_ns(db) != seen_write || ms_between(write_seen_at, pressed) < 500;
                const double took = typist.press(text.at(i), strip, next_line, 3000);
                if (const qint64 written = last_write_ns(db); written != seen_write) {
                    seen_write = written;
                    write_seen_at = Clock::now();
                    near_write = true;
                }
                // A space leaves no ink of its own: only the letters are timed.
                if (text.at(i) == u' ') {
                } else if (took < 0) {
                    ++result.lost;
                } else {
                    result.times << took;
                    if (near_write) result.at_save << took;
                }
                // Every 75 keys a pause: the quick save and what follows it run.
                usleep(useconds_t((i % 75 == 74 ? 1800 : gap_ms(random)) * 1000));
            }
            done = true;
        });
        QEventLoop loop;
        QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
        worker->start();
        if (!done) loop.exec();
        worker->wait();
        delete worker;
        const QString what = QStringLiteral("suggestions %1, caret %2")
                                 .arg(suggestions ? QStringLiteral("on ") : QStringLiteral("off"),
                                      at_end ? QStringLiteral("at the end") : QStringLiteral("in the middle"));
        report(qPrintable(what), result);
        if (qEnvironmentVariableIsSet("BENCH_KEYS_SHOW")) {
            const QTextBlock block = editor.textCursor().block();
            std::printf("  typed: …%s\n", qPrintable(block.text().left(editor.textCursor().positionInBlock()).right(60)));
            std::printf("  suggestions shown after the run: %d\n", int(editor.completion_popup_visible()));
        }
        settle(300);
    };
    run_case(true, true);
    run_case(true, false);
    run_case(false, true);
    run_case(false, false);
    studio->close_project();
    return 0;
}
