#pragma once

#include <QList>
#include <QPair>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace orvel {

// One row of a store result: read-only values addressable by column name or by position,
// in the column order of the statement that read them (a `SELECT *` gives the table's own
// column order). Values are QVariant: INTEGER -> qint64, REAL -> double, TEXT -> QString,
// BLOB -> QByteArray, NULL -> an invalid QVariant. The rows of one result share their
// column list, so a long list of rows costs one copy of the names.
class StorageRow {
public:
    StorageRow() = default;
    StorageRow(QSharedPointer<const QStringList> columns, QVariantList values);
    // Builds a row from literal pairs, in the given order (summaries, tests).
    static StorageRow from_pairs(const QList<QPair<QString, QVariant>>& pairs);

    bool is_empty() const { return values_.isEmpty(); }
    qsizetype size() const { return values_.size(); }
    const QStringList& columns() const;
    const QVariantList& values() const { return values_; }
    bool contains(const QString& column) const { return index_of(column) >= 0; }
    // -1 when the row has no such column.
    qsizetype index_of(const QString& column) const;

    // An unknown column or position gives an invalid QVariant, never a throw.
    QVariant value(const QString& column) const;
    QVariant value(qsizetype index) const;
    QVariant operator[](const QString& column) const { return value(column); }
    QVariant operator[](qsizetype index) const { return value(index); }

    // Typed reads: NULL and unknown columns give "", 0 and 0.0.
    QString text(const QString& column) const;
    qint64 integer(const QString& column) const;
    double real(const QString& column) const;
    bool is_null(const QString& column) const;
    // Shorthand for integer("id").
    qint64 id() const { return integer(QStringLiteral("id")); }

    // Column name -> value. QVariantMap sorts its keys; items() keeps the row's order.
    QVariantMap to_map() const;
    QList<QPair<QString, QVariant>> items() const;

    bool operator==(const StorageRow& other) const;
    bool operator!=(const StorageRow& other) const { return !(*this == other); }

private:
    QSharedPointer<const QStringList> columns_;
    QVariantList values_;
};

using StorageRows = QList<StorageRow>;

}  // namespace orvel
