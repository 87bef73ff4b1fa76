#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>

namespace orvel {

// Thousands separated by a plain space ("1 234 567"), as every number shown in a text.
// The Russian locale would use U+00A0, which looks the same but does not match a typed space.
QString grouped(qint64 n);

// The Russian word form that goes with a count: `one` for 1, 21, 101 («сцена»), `few` for 2–4, 22–24
// («сцены»), `many` for 0, 5–20, 111–114 and the rest («сцен»). Negative counts take the form of their magnitude.
QString plural_form(qint64 n, QStringView one, QStringView few, QStringView many);

// The count, grouped, followed by its word form: «1 сцена», «22 сцены», «1 500 сцен».
QString plural_count(qint64 n, QStringView one, QStringView few, QStringView many);

// A number with `decimals` digits after a decimal comma, the whole part grouped like
// `grouped`: «232,0», «1 234,56», «-0,5». Russian text never shows a decimal point.
QString decimal(double value, int decimals);

// A size in bytes in the largest unit that keeps it at least 1, one decimal: «512,0 Б»,
// «232,0 КБ», «1,5 МБ» (units of 1024).
QString byte_size(qint64 bytes);

// Dates and times as the author reads them: «19.12.2026» and «19.12.2026 · 23:05».
QString shown_date(const QDate& date);
QString shown_date_time(const QDateTime& moment);
// A stored date or time ("2026-12-19", "2026-12-19 23:05:00", "2026-12-19T23:05:00" with an
// optional zone; a zoned one is shown in local time) in the form above; any other text, a
// padded one included, unchanged.
QString shown_stamp(const QString& stored);

}  // namespace orvel
