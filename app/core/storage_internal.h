#pragma once

#include <QString>

namespace orvel {

// The store's timestamp: local time "YYYY-MM-DD HH:MM:SS" read from orvel::clock. For the
// store's own files.
QString _now();

}  // namespace orvel
