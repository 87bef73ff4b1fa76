#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace orvel {
class SqliteDb;
class Storage;
}  // namespace orvel

namespace orvel::test {

// Makes the writes of an open store fail the way a real machine makes them fail, until
// `stop()` or the end of the object:
// - "disk full": the database may not grow (PRAGMA max_page_count at its current size), so
//   every write that needs a new page is refused with SQLite's "full" code; a write small
//   enough to fit the free room of existing pages still goes through, as on a full disk;
// - "database locked": a second connection holds the write lock (BEGIN IMMEDIATE) and the
//   store waits 50 ms for it, so every write is refused with the "busy" code.
// Both reach the caller as the store's DatabaseError with its Russian sentence.
class FailingStore {
public:
    static QStringList causes() { return {QStringLiteral("disk full"), QStringLiteral("database locked")}; }

    FailingStore(Storage& store, const QString& cause);
    ~FailingStore();
    FailingStore(const FailingStore&) = delete;
    FailingStore& operator=(const FailingStore&) = delete;

    void stop();

private:
    Storage& store_;
    QString cause_;
    std::unique_ptr<SqliteDb> blocker_;
    bool active_ = true;
};

// Text long enough to need new database pages, so a database at its page limit refuses it.
QString long_text(const QString& marker);

}  // namespace orvel::test
