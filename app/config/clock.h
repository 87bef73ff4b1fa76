#pragma once

#include <QDateTime>
#include <functional>

namespace orvel::clock {

// The one wall clock the store, the backups and the timers read. Tests replace it.
QDateTime now();

// Local time in the store's form: "YYYY-MM-DD HH:MM:SS".
QString now_text();

// Milliseconds of a monotonic clock, immune to the wall clock being set back.
qint64 monotonic_ms();

// Replaces the wall clock (and, when given, the monotonic one); an empty function
// restores the system clock.
void set_for_tests(std::function<QDateTime()> wall, std::function<qint64()> monotonic = {});

}  // namespace orvel::clock
