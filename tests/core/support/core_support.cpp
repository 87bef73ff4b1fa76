/*
 * Backs the core tests with a temporary Storage, row counts read past it over a raw connection, a
 * frozen clock and whole-file access.
 */
#include "core_support.h"
#include "tests/support/storage_test_access.h"

#include "app/config/clock.h"
#include "app/core/sqlite_db.h"

#include <QDateTime>
#include <QFile>
#include <QtTest>

namespace orvel::test {

// Members are built in declaration order, so dir exists before Storage opens in it and outlives
// store on destruction.
TestBook::TestBook() : store(std::make_unique<Storage>(dir.path())) {}

qint64 TestBook::count(const QString& table) {
    return raw_con_at(store).scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toLongLong();
}

QList<qint64> ids_of(const StorageRows& rows) {
    QList<qint64> out;
    for (const StorageRow& row : rows) out << row.id();
    return out;
}

void set_time(const QString& stamp) {
    const QDateTime t = QDateTime::fromString(stamp, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    clock::set_for_tests([t] { return t; });
}

QByteArray read_all(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

void write_all(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // A failed check returns only from this function; the caller carries on.
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
}

}  // namespace orvel::test
