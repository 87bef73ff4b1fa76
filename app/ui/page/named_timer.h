#pragma once

#include <QString>
#include <QTimer>

namespace orvel {

// A timer of `owner` found by its object name (tests and the window's modes look timers up so).
inline QTimer* named_timer(QObject* owner, const char* name, int interval_ms, bool single_shot) {
    auto* timer = new QTimer(owner);
    timer->setObjectName(QString::fromLatin1(name));
    timer->setInterval(interval_ms);
    timer->setSingleShot(single_shot);
    return timer;
}

}  // namespace orvel
