#include "app/core/number_format.h"

namespace orvel {

namespace {

quint64 magnitude_of(qint64 n) {
    // Unsigned, so the smallest 64-bit value keeps its digits.
    return n < 0 ? quint64(0) - quint64(n) : quint64(n);
}

}  // namespace

QString grouped(qint64 n) {
    QString digits = QString::number(magnitude_of(n));
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, u' ');
    return n < 0 ? u'-' + digits : digits;
}

QString plural_form(qint64 n, QStringView one, QStringView few, QStringView many) {
    const quint64 magnitude = magnitude_of(n);
    const quint64 last_two = magnitude % 100;
    const quint64 last = magnitude % 10;
    if (last_two >= 11 && last_two <= 14) return many.toString();
    if (last == 1) return one.toString();
    if (last >= 2 && last <= 4) return few.toString();
    return many.toString();
}

QString plural_count(qint64 n, QStringView one, QStringView few, QStringView many) {
    return grouped(n) + u' ' + plural_form(n, one, few, many);
}

}  // namespace orvel
