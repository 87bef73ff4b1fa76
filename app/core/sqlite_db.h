#pragma once

#include "app/config/user_error.h"
#include "app/core/storage_row.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

struct sqlite3;
namespace SQLite {
class Database;
}

namespace orvel {

// A failure of SQLite itself. `message()` is a finished Russian sentence chosen by the result
// code (locked, read-only, full disk, damaged file, broken reference…), so the window can show
// it as it is; `code()` keeps SQLite's extended result code for callers that must tell cases
// apart (for example SQLITE_CONSTRAINT_UNIQUE) and `detail()` SQLite's own text for the log.
class DatabaseError : public UserError {
public:
    DatabaseError(int code, const QString& detail);
    int code() const noexcept { return code_; }
    int primary_code() const noexcept { return code_ & 0xff; }
    const QString& detail() const noexcept { return detail_; }
    // The Russian sentence shown for a result code.
    static QString message_for(int code);

private:
    int code_;
    QString detail_;
};

// Text already encoded as UTF-8, bound as TEXT without another conversion: a long scene that
// one operation binds several times is encoded once (QVariant::fromValue(Utf8Text{...})).
struct Utf8Text {
    QByteArray bytes;
    static QVariant of(const QString& text) { return QVariant::fromValue(Utf8Text{text.toUtf8()}); }
};

// One SQLite connection, configured the way every part of the studio needs it:
// - a busy time-out (10 s unless told otherwise) that bridges the short locks of the backup
//   copies and integrity checks running on other connections;
// - foreign keys on (set outside any transaction, where SQLite accepts the pragma);
// - the SQL function `plower(x)`: full Unicode lower case of a text value (Cyrillic too, unlike
//   SQLite's `lower`, `LIKE` and NOCASE, which fold A-Z only); other values come back unchanged.
//   Whole-string lower-casing can change a text's length ("İ"), so never take offsets from it.
// - the SQL function `text_counts(x)`: count_words and code_point_count (count_words.h) of a
//   text value, as words * 2^32 + code points (a value fits: SQLite keeps under 2^31 bytes).
// Every failure is thrown as DatabaseError. Values are always bound, never spliced into SQL:
// `?` placeholders take the values of the list in order (QVariant null -> NULL, integers and
// bools -> INTEGER, double -> REAL, QByteArray -> BLOB, Utf8Text -> TEXT as it is, anything
// else -> its text).
// A connection belongs to the thread that uses it; it does no locking of its own.
class SqliteDb {
public:
    static constexpr int BUSY_TIMEOUT_MS = 10000;
    enum class Mode { ReadWriteCreate, ReadWrite, ReadOnly };

    explicit SqliteDb(const QString& path, Mode mode = Mode::ReadWriteCreate,
                      int busy_timeout_ms = BUSY_TIMEOUT_MS);
    ~SqliteDb();
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    const QString& path() const { return path_; }
    // True when SQLite could only open the file for reading.
    bool is_read_only() const;

    // Runs a script of statements without values (schema scripts).
    void exec_script(const QString& sql);
    // Runs one statement; returns the number of rows it changed.
    int execute(const QString& sql, const QVariantList& values = {});
    // Runs one INSERT; returns the new row's id.
    qint64 insert(const QString& sql, const QVariantList& values = {});
    // Runs one query; every row carries the statement's columns in order.
    StorageRows query(const QString& sql, const QVariantList& values = {});
    std::optional<StorageRow> query_one(const QString& sql, const QVariantList& values = {});
    // The first column of the first row, or an invalid QVariant when there is no row.
    QVariant scalar(const QString& sql, const QVariantList& values = {});

    // SQLite's user version (the schema version of the studio's databases).
    int user_version();
    void set_user_version(int version);
    // Column names of a table in their order; empty when the table does not exist.
    QStringList columns_of(const QString& table);
    bool has_table(const QString& table);
    bool has_index(const QString& index);
    // True while a transaction is open on this connection (ours or a caller's).
    bool in_transaction() const;
    qint64 last_insert_id() const;
    int changes() const;

    // What tells two moments of this connection's view of the database apart, for caches of
    // what was read: equal stamps mean no row of it changed in between, except where noted.
    // - `changes`: rows this connection inserted, updated or deleted, by triggers and foreign
    //   key actions too (sqlite3_total_changes64). It never goes back, also not when a
    //   rollback takes the rows back: keep nothing read inside a transaction past it.
    // - `data_version`: moves with every commit of another connection (another window, the
    //   sqlite3 shell, another process) to the main database.
    // - `schema_version`, `temp_schema_version`: move with every schema change (a temporary
    //   table that hides a main one included), with VACUUM and with an online backup into
    //   this connection, which writes pages and no rows.
    // Not seen: sqlite3_deserialize and sqlite3_blob_write through handle(); whoever does that
    // drops the caches himself.
    struct ContentStamp {
        qint64 changes = -1;
        qint64 data_version = -1;
        qint64 schema_version = -1;
        qint64 temp_schema_version = -1;
        bool operator==(const ContentStamp&) const = default;
    };
    ContentStamp content_stamp();

    // Called with the table's name and the row's id for each row this connection inserts,
    // updates or deletes in a rowid table, by triggers and foreign key actions too. As SQLite
    // documents it, not called for the rows a rollback takes back, for rows a REPLACE drops on
    // a conflict, nor for a table emptied in one step (`DELETE FROM t` without a condition).
    // The listener must not use the connection. An empty function removes it.
    using RowChange = std::function<void(const char* table, qint64 rowid)>;
    void on_row_change(RowChange listener);

    // Copies the whole database with SQLite's online backup to `target_path`: written to
    // `target_path + ".tmp"` first and renamed over the target only when complete, so a failed
    // copy leaves no file that looks like a backup. Throws DatabaseError or UserError.
    void backup_to(const QString& target_path);
    // `PRAGMA quick_check`: {"ok"} for a sound database, else SQLite's list of problems.
    QStringList quick_check();

    sqlite3* handle() const;
    SQLite::Database& database() { return *db_; }

    // One write transaction as an RAII guard. On a connection without an open transaction it
    // runs BEGIN IMMEDIATE (the write lock is taken up front, so a busy database fails at the
    // start and not halfway through) and COMMIT; inside an open transaction (a caller's own,
    // or an outer guard) it becomes a SAVEPOINT that is released into the outer one.
    // A guard that is destroyed without commit() rolls back exactly its own work; a commit that
    // fails rolls back too and throws, so nothing half-written survives.
    class Transaction {
    public:
        explicit Transaction(SqliteDb& db);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        void commit();
        void rollback() noexcept;
        bool is_nested() const { return nested_; }

    private:
        SqliteDb& db_;
        bool nested_ = false;
        bool open_ = false;
        QString savepoint_;
    };

private:
    QString path_;
    std::unique_ptr<SQLite::Database> db_;
    int savepoint_depth_ = 0;
    RowChange row_change_;
};

// The same online backup from a connection of its own, opened read-only on `source_path`
// (the backup manager copies a database that the store keeps open).
void backup_database_file(const QString& source_path, const QString& target_path);
// `PRAGMA quick_check` of a file opened read-only: {"ok"} when sound. A file that is not an
// SQLite database throws DatabaseError (SQLITE_NOTADB).
QStringList quick_check_file(const QString& path);

// What a check of a whole database held in memory finds: `PRAGMA quick_check` ({"ok"} when
// sound) and its user version. The bytes are opened read-only in memory, so the plain text of
// a protected copy never reaches the disk. Bytes that are no database throw DatabaseError.
struct DatabaseBytesCheck {
    QStringList quick_check;
    int user_version = 0;
};
DatabaseBytesCheck check_database_bytes(const QByteArray& data);

}  // namespace orvel

Q_DECLARE_METATYPE(orvel::Utf8Text)
