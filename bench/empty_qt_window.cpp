// The yardstick of bench_startup: an empty Qt Widgets main window with a title, linked with Qt
// Widgets only. It prints "frame", the wall-clock milliseconds when main began and when its first
// frame was flushed to the display (the expose delivered), and quits.

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QMainWindow>
#include <QWindow>

#include <cstdio>

namespace {

qint64 g_started = 0;

class FrameProbe final : public QObject {
public:
    explicit FrameProbe(QMainWindow& window) : _window(window) { window.installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        QWindow* const handle = _window.windowHandle();
        if (watched == &_window && event->type() == QEvent::Show && handle) handle->installEventFilter(this);
        if (_reported || !handle || watched != handle || event->type() != QEvent::Expose) return false;
        watched->event(event);
        if (!handle->isExposed()) return true;
        _reported = true;
        std::printf("frame %lld %lld\n", static_cast<long long>(g_started),
                    static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
        std::fflush(stdout);
        QCoreApplication::exit(0);
        return true;
    }

private:
    QMainWindow& _window;
    bool _reported = false;
};

}  // namespace

int main(int argc, char** argv) {
    g_started = QDateTime::currentMSecsSinceEpoch();
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Пустое окно"));
    window.resize(1440, 960);
    FrameProbe probe(window);
    window.show();
    return QApplication::exec();
}
