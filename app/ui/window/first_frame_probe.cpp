#include "app/ui/window/first_frame_probe.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace orvel {

namespace {

// Delivers the window's expose and update requests itself, so the clock is read once the frame
// they paint has been flushed to the display, not when they arrive.
class FirstFrameProbe final : public QObject {
public:
    FirstFrameProbe(QMainWindow& window, long long started_ms) : QObject(&window), _window(window), _started(started_ms) {
        window.installEventFilter(this);
        if (QWindow* handle = window.windowHandle()) {
            handle->installEventFilter(this);
            _exposed = handle->isExposed();
        }
    }

    void startup_finished() {
        _finished = true;
        // The frame that shows the finished start-up comes with the repaints it asked for; should
        // it ask for none, a late repaint of the window is the frame.
        QTimer::singleShot(100, this, [this] {
            if (!_reported) _window.update();
        });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        QWindow* const handle = _window.windowHandle();
        const bool expose = handle && watched == handle && event->type() == QEvent::Expose;
        const bool update = watched == &_window && event->type() == QEvent::UpdateRequest && _exposed;
        if (_reported || (!expose && !update)) return false;
        watched->event(event);
        if (expose) _exposed = handle->isExposed();
        if (_exposed && _finished) {
            _reported = true;
            std::printf("frame %lld %lld\n", _started, static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
            std::fflush(stdout);
            QCoreApplication::exit(0);
        }
        return true;
    }

private:
    QMainWindow& _window;
    long long _started;
    bool _exposed = false;
    bool _finished = false;
    bool _reported = false;
};

QPointer<FirstFrameProbe> g_probe;

}  // namespace

void watch_first_frame(QMainWindow& window, long long started_ms) {
    if (!qEnvironmentVariableIsSet("ORVEL_QUIT_AFTER_FIRST_FRAME") || g_probe) return;
    g_probe = new FirstFrameProbe(window, started_ms);
}

void first_frame_startup_finished() {
    if (g_probe) g_probe->startup_finished();
}

}  // namespace orvel
