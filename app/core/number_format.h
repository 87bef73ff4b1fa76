#pragma once

#include <QString>

namespace orvel {

// Thousands separated by a plain space ("1 234 567"), as every number shown in a text.
// The Russian locale would use U+00A0, which looks the same but does not match a typed space.
QString grouped(qint64 n);

}  // namespace orvel
