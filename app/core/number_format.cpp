/*
 * Turns counts, decimals, sizes and dates into the text shown to the author. Numbers follow one
 * path: the sign is taken off, the digits are grouped in threes, and the minus is put back last,
 * so grouping never meets it. Counted words and byte sizes build on those grouped forms. Stored
 * timestamps are parsed first and then go through the same date formatters as live values.
 */
#include "app/core/number_format.h"

#include <QRegularExpression>

#include <cmath>

namespace orvel {

namespace {

quint64 magnitude_of(qint64 n) {
    // Unsigned, so the smallest 64-bit value keeps its digits.
    return n < 0 ? quint64(0) - quint64(n) : quint64(n);
}

}  // namespace

QString grouped(qint64 n) {
    QString digits = QString::number(magnitude_of(n));
    // Works from the right, so an insertion shifts only digits already passed: 1234567 gets a
    // blank at 4, then at 1. A length that is a multiple of three stops at 0 and gets no leading
    // blank.
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, u' ');
    return n < 0 ? u'-' + digits : digits;
}

QString plural_form(qint64 n, QStringView one, QStringView few, QStringView many) {
    const quint64 magnitude = magnitude_of(n);
    const quint64 last_two = magnitude % 100;
    const quint64 last = magnitude % 10;
    // Tested before the last digit, which would send 12 to `few`: 112 leaves 12 and takes `many`,
    // 122 leaves 22 and takes `few`.
    if (last_two >= 11 && last_two <= 14) return many.toString();
    if (last == 1) return one.toString();
    if (last >= 2 && last <= 4) return few.toString();
    return many.toString();
}

QString plural_count(qint64 n, QStringView one, QStringView few, QStringView many) {
    return grouped(n) + u' ' + plural_form(n, one, few, many);
}

QString decimal(double value, int decimals) {
    if (!std::isfinite(value)) return QStringLiteral("—");
    decimals = qBound(0, decimals, 9);
    QString text = QString::number(std::fabs(value), 'f', decimals);
    const qsizetype point = text.indexOf(u'.');
    QString whole = point < 0 ? text : text.left(point);
    for (qsizetype i = whole.size() - 3; i > 0; i -= 3) whole.insert(i, u' ');
    if (point >= 0) whole += u',' + text.mid(point + 1);
    // No «-0,0» for a value that rounds to zero.
    const bool shows_nonzero = whole.contains(QRegularExpression(QStringLiteral("[1-9]")));
    return value < 0 && shows_nonzero ? u'-' + whole : whole;
}

QString byte_size(qint64 bytes) {
    static const char16_t* const UNITS[] = {u"Б", u"КБ", u"МБ", u"ГБ", u"ТБ"};
    double value = double(bytes);
    int unit = 0;
    // The index stops at the last unit, so larger sizes stay in it with a growing number.
    while (std::fabs(value) >= 1024.0 && unit < 4) {
        value /= 1024.0;
        ++unit;
    }
    return decimal(value, 1) + u' ' + QString::fromUtf16(UNITS[unit]);
}

QString shown_date(const QDate& date) {
    return date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

QString shown_date_time(const QDateTime& moment) {
    return moment.isValid() ? moment.toString(QStringLiteral("dd.MM.yyyy · HH:mm")) : QString();
}

QString shown_stamp(const QString& stored) {
    const QString& text = stored;
    if (text.size() == 10) {
        const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
        return date.isValid() ? shown_date(date) : stored;
    }
    if (text.size() >= 16 && text.at(4) == u'-' && text.at(7) == u'-' && (text.at(10) == u' ' || text.at(10) == u'T')) {
        QString iso = text;
        iso[10] = u'T';
        QDateTime moment = QDateTime::fromString(iso, Qt::ISODateWithMs);
        if (!moment.isValid()) return stored;
        // A text without a zone already parses as local time and keeps its hour.
        if (moment.timeSpec() != Qt::LocalTime) moment = moment.toLocalTime();
        return shown_date_time(moment);
    }
    return stored;
}

}  // namespace orvel
