#pragma once

#include "app/core/release_records.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

// Sales reports of online bookstores (CSV or TSV, UTF-8 or Windows-1251) read from the local
// file only: columns recognised by their header names, every usable row one sale line with a
// store name, an ISO date, whole units, revenue in minor units, a currency and a fingerprint.
// Stateless; runs on the caller's thread.
namespace orvel::sales {

constexpr qint64 MAX_REPORT_BYTES = 20'971'520;
constexpr int MAX_REPORT_ROWS = 100'000;

// Field -> header names, in the order they are tried.
extern const QList<QPair<QString, QStringList>> ALIASES;
// Fragments -> store name, in the order they are tried.
extern const QList<QPair<QStringList, QString>> SOURCE_HINTS;

// Reads one report. `default_source` is the store the author chose, empty for recognition.
// Every refusal is a UserError with a finished sentence; nothing is stored here.
ParsedSalesReport parse_sales_report(const QString& path, const QString& default_source = {});

// --- Steps, open for the tests ------------------------------------------------------------
// Strict UTF-8 (a leading byte-order mark dropped), else Windows-1251 through a full table in
// which 0x98 is undefined; nullopt when neither reads. The label is "utf-8-sig" or "cp1251".
std::optional<QPair<QString, QString>> _decode(const QByteArray& raw);
// ";", "," or "\t" for the first 8192 characters.
QString _delimiter(const QString& text);
// Records of delimited text with CSV quoting (quoted fields may hold the separator, "" and line
// breaks); records without a field are dropped. An unclosed quote raises UserError naming its
// line.
QList<QStringList> _records(const QString& text, QChar delimiter);
QString _header_key(const QString& value);
// Field -> header as written.
QMap<QString, QString> _column_map(const QStringList& fieldnames);
// Exact decimal as sign and digits scaled by 10^-scale; nullopt when unreadable.
struct Decimal {
    bool negative = false;
    QString integer;   // digits, possibly empty
    QString fraction;  // digits, possibly empty
};
std::optional<Decimal> _decimal(const QString& value);
std::optional<qint64> _units(const QString& value);
std::optional<qint64> _money_minor(const QString& value);
QString _currency(const QString& value, const QString& revenue_value);
std::optional<QString> _date(const QString& value, const QDate& fallback);
QString _source_from_name(const QString& path);
QString _source(const QString& value, const QString& fallback);

}  // namespace orvel::sales
