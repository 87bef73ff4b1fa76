#pragma once

// Set-up shared by the core test programs: a throw-away book, a fixed clock, whole-file reads
// and writes. Built once into this folder's support library.

#include "app/core/storage.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace orvel::test {

// A new book in a temporary folder, removed again with the object.
struct TestBook {
    QTemporaryDir dir;
    std::unique_ptr<Storage> store;
    TestBook();
    Storage* operator->() { return store.get(); }
    // Rows of a table named by the test itself.
    qint64 count(const QString& table);
};

QList<qint64> ids_of(const StorageRows& rows);

// Stops the store's clock at "yyyy-MM-dd HH:mm:ss" until the next call (or
// clock::set_for_tests({})).
void set_time(const QString& stamp);

// The whole file; empty when it cannot be read.
QByteArray read_all(const QString& path);
// Replaces the file with `bytes`; a failure fails the running test.
void write_all(const QString& path, const QByteArray& bytes);

}  // namespace orvel::test
