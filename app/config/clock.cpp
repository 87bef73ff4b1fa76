/*
 * Gives wall time and monotonic milliseconds from replaceable functions, falling back to Qt when
 * none is set; one mutex guards both.
 */
#include "app/config/clock.h"

#include <QElapsedTimer>
#include <mutex>

namespace orvel::clock {

namespace {

std::mutex g_mutex;
std::function<QDateTime()> g_wall;
std::function<qint64()> g_monotonic;

}  // namespace

QDateTime now() {
    std::lock_guard lock(g_mutex);
    // The replacement runs with the mutex held, so it must not call back into this clock.
    return g_wall ? g_wall() : QDateTime::currentDateTime();
}

QString now_text() { return now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

qint64 monotonic_ms() {
    {
        std::lock_guard lock(g_mutex);
        if (g_monotonic) return g_monotonic();
    }
    // Counting starts at the first call that gets here, so only differences between readings mean
    // something.
    static const QElapsedTimer start = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return start.elapsed();
}

void set_for_tests(std::function<QDateTime()> wall, std::function<qint64()> monotonic) {
    std::lock_guard lock(g_mutex);
    g_wall = std::move(wall);
    g_monotonic = std::move(monotonic);
}

}  // namespace orvel::clock
