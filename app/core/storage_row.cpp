/*
 * Gives read access to one row of a query result, held as a list of column names beside a list of
 * values that match it by position. A read by name turns the name into a position with index_of
 * and then goes through the bounds-checked value(index), so an unknown name ends as an invalid
 * QVariant, not as an error. A default-made row has no name list, and columns() and index_of both
 * allow for that.
 */
#include "app/core/storage_row.h"

namespace orvel {

namespace {

const QStringList& no_columns() {
    static const QStringList empty;
    return empty;
}

}  // namespace

StorageRow::StorageRow(QSharedPointer<const QStringList> columns, QVariantList values)
    : columns_(std::move(columns)), values_(std::move(values)) {}

// Repeated names are kept: a later read by name finds the first of them, while to_map ends up with
// the last.
StorageRow StorageRow::from_pairs(const QList<QPair<QString, QVariant>>& pairs) {
    QStringList names;
    QVariantList values;
    names.reserve(pairs.size());
    values.reserve(pairs.size());
    for (const auto& [name, value] : pairs) {
        names << name;
        values << value;
    }
    return StorageRow(QSharedPointer<const QStringList>::create(std::move(names)), std::move(values));
}

const QStringList& StorageRow::columns() const { return columns_ ? *columns_ : no_columns(); }

qsizetype StorageRow::index_of(const QString& column) const {
    if (!columns_) return -1;
    // Rows are narrow (at most a few dozen columns): a linear scan beats hashing here.
    const QStringList& names = *columns_;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (names.at(i) == column) return i;
    }
    return -1;
}

QVariant StorageRow::value(const QString& column) const { return value(index_of(column)); }

QVariant StorageRow::value(qsizetype index) const {
    if (index < 0 || index >= values_.size()) return {};
    return values_.at(index);
}

QString StorageRow::text(const QString& column) const {
    const QVariant v = value(column);
    return v.isNull() ? QString() : v.toString();
}

// A text that is not a number also reads as 0; is_null tells a NULL from a stored 0.
qint64 StorageRow::integer(const QString& column) const { return value(column).toLongLong(); }

double StorageRow::real(const QString& column) const { return value(column).toDouble(); }

bool StorageRow::is_null(const QString& column) const { return value(column).isNull(); }

QVariantMap StorageRow::to_map() const {
    QVariantMap map;
    const QStringList& names = columns();
    // Stops at the shorter list, so a name without a value is left out.
    for (qsizetype i = 0; i < names.size() && i < values_.size(); ++i) map.insert(names.at(i), values_.at(i));
    return map;
}

QList<QPair<QString, QVariant>> StorageRow::items() const {
    QList<QPair<QString, QVariant>> out;
    const QStringList& names = columns();
    out.reserve(names.size());
    for (qsizetype i = 0; i < names.size() && i < values_.size(); ++i) out.append({names.at(i), values_.at(i)});
    return out;
}

// Names are compared by content, so rows of two different results can be equal; column order
// counts.
bool StorageRow::operator==(const StorageRow& other) const {
    return columns() == other.columns() && values_ == other.values_;
}

}  // namespace orvel
