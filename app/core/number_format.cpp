#include "app/core/number_format.h"

namespace orvel {

QString grouped(qint64 n) {
    // Unsigned, so the smallest 64-bit value keeps its digits.
    const quint64 magnitude = n < 0 ? quint64(0) - quint64(n) : quint64(n);
    QString digits = QString::number(magnitude);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, u' ');
    return n < 0 ? u'-' + digits : digits;
}

}  // namespace orvel
