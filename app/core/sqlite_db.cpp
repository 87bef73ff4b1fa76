/*
 * Wraps one SQLite connection for the book: it runs statements with bound values, returns rows as
 * Qt values and turns SQLite failures into DatabaseError with a message for the author. Calls with
 * values go through a short-lived prepared statement, scripts go straight to sqlite3_exec, and
 * both report errors through the same function, which reads the connection's last error.
 * Transactions nest by means of savepoints counted on the connection, so they must end in the
 * reverse order of their start. Copies of the book are written under a temporary name and then
 * moved over the target, and integrity checks work on a file or on bytes in memory.
 */
#include "app/core/sqlite_db.h"

#include "app/config/atomic_file.h"
#include "app/core/count_words.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <cerrno>

namespace orvel {

namespace {

// SQLite names a full disk SQLITE_FULL only when the system said ENOSPC; a quota or a file size
// limit reaches it as an I/O error, which to the author is the same full disk.
int with_full_disk(sqlite3* db, int code) {
    // The low byte of an extended code is its primary code, so this matches each kind of I/O
    // error. The system errno belongs to the connection's last failure, so this has to be asked
    // before another call on that connection.
    if ((code & 0xff) != SQLITE_IOERR || !db) return code;
    const int error_number = sqlite3_system_errno(db);
    if (error_number == ENOSPC || error_number == EFBIG
#ifdef EDQUOT
        || error_number == EDQUOT
#endif
    )
        return SQLITE_FULL;
    return code;
}

// Throws the extended code when its primary part agrees with rc, otherwise rc itself. For a broken
// reference the connection reports 787, whose low byte is 19 (787 - 3 * 256), so an rc of 19 or
// 787 both lead to 787. The message is copied into the exception before unwinding finalizes the
// statement.
[[noreturn]] void fail(sqlite3* db, int rc) {
    const int code = with_full_disk(db, db ? sqlite3_extended_errcode(db) : rc);
    const char* text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // sqlite3_extended_errcode reports the last failure of the connection, which is the one at
    // hand except for the few calls that return a code without setting it.
    throw DatabaseError((code & 0xff) == (with_full_disk(db, rc) & 0xff) ? code : with_full_disk(db, rc),
                        QString::fromUtf8(text));
}

[[noreturn]] void rethrow(const SQLite::Exception& e) {
    // SQLiteCpp leaves the extended code non-positive when the exception was made without a
    // connection; the plain code is used then.
    throw DatabaseError(e.getExtendedErrorCode() > 0 ? e.getExtendedErrorCode() : e.getErrorCode(),
                        QString::fromUtf8(e.what()));
}

// SQL function that lower-cases text by Unicode rules, because SQLite's built-in lower() handles
// only ASCII by default. Numbers, blobs and NULL are returned unchanged rather than turned into
// text.
void plower(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
        sqlite3_result_value(ctx, argv[0]);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    // Asked after sqlite3_value_text, because that call may convert the value to UTF-8 and change
    // its length.
    const int bytes = sqlite3_value_bytes(argv[0]);
    const QByteArray lowered = QString::fromUtf8(text, bytes).toLower().toUtf8();
    // SQLITE_TRANSIENT makes SQLite take its own copy, since `lowered` is destroyed when this
    // function returns.
    sqlite3_result_text(ctx, lowered.constData(), int(lowered.size()), SQLITE_TRANSIENT);
}

// text_counts(x): count_words and code_point_count of a text value in one pass over SQLite's
// own UTF-8 bytes, packed as words * 2^32 + code points (NULL counts 0). One pass, because
// reading a long value costs as much as counting it.
void text_counts_sql(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int bytes = sqlite3_value_bytes(argv[0]);
    const TextCounts counts = text ? count_utf8(text, bytes) : TextCounts{};
    // With 3 words and 17 code points the result is 3 * 4294967296 + 17 = 12884901905. A reader
    // gets the words back by shifting right 32 bits and the code points from the low 32 bits,
    // which holds as long as the code points fit there.
    sqlite3_result_int64(ctx, sqlite3_int64(counts.words) << 32 | sqlite3_int64(counts.code_points));
}

// A prepared statement that is finalized whatever happens, so no statement outlives a failure
// and keeps a read lock or blocks the closing of the connection.
class Stmt {
public:
    Stmt(sqlite3* db, const QString& sql) : db_(db) {
        const QByteArray utf8 = sql.toUtf8();
        // The tail pointer is null, so only the first statement of `sql` is compiled and later
        // ones are ignored; use exec_script for several. On failure SQLite sets stmt_ to null, so
        // nothing leaks although the destructor does not run after a throwing constructor.
        const int rc = sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &stmt_, nullptr);
        if (rc != SQLITE_OK) fail(db, rc);
    }
    ~Stmt() { sqlite3_finalize(stmt_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    void bind(const QVariantList& values) {
        // SQLite treats unbound parameters as NULL without an error, so a missing value would
        // otherwise be written silently. The count is the highest parameter index: a numbered ?1
        // used twice needs one value.
        const int expected = sqlite3_bind_parameter_count(stmt_);
        if (expected != values.size()) {
            throw DatabaseError(SQLITE_RANGE, QStringLiteral("statement expects %1 values, got %2")
                                                  .arg(expected)
                                                  .arg(values.size()));
        }
        // SQLite numbers parameters from 1, the list from 0.
        for (int i = 0; i < values.size(); ++i) bind_one(i + 1, values.at(i));
    }

    // True while there is a row.
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        fail(db_, rc);
    }

    int column_count() const { return sqlite3_column_count(stmt_); }

    // The list is shared, so the rows of one result can all point to it instead of each holding
    // its own copy.
    QSharedPointer<const QStringList> column_names() const {
        QStringList names;
        const int n = column_count();
        names.reserve(n);
        for (int i = 0; i < n; ++i) names << QString::fromUtf8(sqlite3_column_name(stmt_, i));
        return QSharedPointer<const QStringList>::create(std::move(names));
    }

    // Copies the value out, because SQLite's pointers are valid only until the next step or the
    // end of the statement. The explicit byte length keeps text with embedded zero characters
    // whole.
    QVariant column(int i) const {
        switch (sqlite3_column_type(stmt_, i)) {
        case SQLITE_INTEGER:
            return QVariant(qint64(sqlite3_column_int64(stmt_, i)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(stmt_, i));
        case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
            return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(stmt_, i)));
        }
        case SQLITE_BLOB: {
            const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, i));
            return QVariant(QByteArray(data, sqlite3_column_bytes(stmt_, i)));
        }
        default:
            // SQL NULL becomes an invalid QVariant, which bind_one turns back into NULL.
            return {};
        }
    }

    StorageRow row(const QSharedPointer<const QStringList>& names) const {
        QVariantList values;
        const int n = column_count();
        values.reserve(n);
        for (int i = 0; i < n; ++i) values << column(i);
        return StorageRow(names, std::move(values));
    }

private:
    void bind_one(int index, const QVariant& value) {
        int rc = SQLITE_OK;
        if (value.isNull()) {
            rc = sqlite3_bind_null(stmt_, index);
        } else {
            switch (value.typeId()) {
            case QMetaType::Bool:
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::Long:
            case QMetaType::LongLong:
            case QMetaType::Short:
            case QMetaType::UShort:
            case QMetaType::Char:
            case QMetaType::SChar:
            case QMetaType::UChar:
                rc = sqlite3_bind_int64(stmt_, index, value.toLongLong());
                break;
            case QMetaType::ULong:
            case QMetaType::ULongLong:
                // The 64 bits are kept as they are, so a value above 9223372036854775807 is stored
                // as a negative integer.
                rc = sqlite3_bind_int64(stmt_, index, qint64(value.toULongLong()));
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                rc = sqlite3_bind_double(stmt_, index, value.toDouble());
                break;
            case QMetaType::QByteArray: {
                const QByteArray bytes = value.toByteArray();
                // constData() is not null even for an empty array, so an empty value is stored as
                // an empty blob and not as NULL. SQLite copies the bytes because `bytes` is gone
                // before the statement is stepped.
                rc = sqlite3_bind_blob64(stmt_, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                                         SQLITE_TRANSIENT);
                break;
            }
            default: {
                // Text that is already UTF-8 is bound as it is, which avoids a round trip through
                // UTF-16. It has to be recognised by its meta type, since a registered custom type
                // has no constant to switch on.
                if (value.metaType() == QMetaType::fromType<Utf8Text>()) {
                    const QByteArray utf8 = value.value<Utf8Text>().bytes;  // shared, not copied
                    rc = sqlite3_bind_text64(stmt_, index, utf8.constData(), sqlite3_uint64(utf8.size()),
                                             SQLITE_TRANSIENT, SQLITE_UTF8);
                    break;
                }
                // Types not listed above are stored as their string form; one that QVariant cannot
                // convert to a string becomes empty text.
                const QByteArray utf8 = value.toString().toUtf8();
                rc = sqlite3_bind_text64(stmt_, index, utf8.constData(), sqlite3_uint64(utf8.size()),
                                         SQLITE_TRANSIENT, SQLITE_UTF8);
                break;
            }
            }
        }
        if (rc != SQLITE_OK) fail(db_, rc);
    }

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Without OPEN_CREATE a missing file is an error instead of a new empty database. The create mode
// leaves the switch for the final return, which also gives the function a result after the switch.
int open_flags(SqliteDb::Mode mode) {
    switch (mode) {
    case SqliteDb::Mode::ReadOnly:
        return SQLite::OPEN_READONLY;
    case SqliteDb::Mode::ReadWrite:
        return SQLite::OPEN_READWRITE;
    case SqliteDb::Mode::ReadWriteCreate:
        break;
    }
    return SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

DatabaseError::DatabaseError(int code, const QString& detail)
    : UserError(message_for(code)), code_(code), detail_(detail) {}

QString DatabaseError::message_for(int code) {
    // Reduces an extended code to its primary one, so 2067 (a unique violation, 8 * 256 + 19)
    // reaches the constraint case. The full code is compared again there to choose the more exact
    // message.
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("Файл книги занят другой программой или другим окном ORVEL. "
                              "Закройте их и повторите.");
    case SQLITE_READONLY:
        return QStringLiteral("Файл книги доступен только для чтения. "
                              "Проверьте права на папку проекта и повторите.");
    case SQLITE_CANTOPEN:
        return QStringLiteral("Не удалось открыть или создать файл книги. Проверьте, что папка "
                              "проекта существует и в неё можно записывать.");
    case SQLITE_FULL:
        return QStringLiteral("На диске не хватает места, изменения не сохранены. "
                              "Освободите место и повторите.");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return QStringLiteral("Файл книги повреждён или не является базой данных ORVEL.");
    case SQLITE_IOERR:
        return QStringLiteral("Ошибка чтения или записи файла книги. Проверьте диск и повторите.");
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("Нет прав на работу с файлом книги.");
    case SQLITE_NOMEM:
        return QStringLiteral("Не хватает памяти для работы с книгой.");
    case SQLITE_CONSTRAINT:
        if (code == SQLITE_CONSTRAINT_FOREIGNKEY) {
            return QStringLiteral("Запись ссылается на главу, сцену или другую запись, "
                                  "которой нет в книге.");
        }
        if (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY) {
            return QStringLiteral("Такая запись уже есть в книге.");
        }
        return QStringLiteral("Изменение не подходит к правилам базы данных книги и не сохранено.");
    default:
        return QStringLiteral("Ошибка базы данных книги: действие не выполнено.");
    }
}

// ---------------------------------------------------------------------------------------------

SqliteDb::SqliteDb(const QString& path, Mode mode, int busy_timeout_ms) : path_(path) {
    try {
        // SQLite takes UTF-8 file names on every platform (its Windows layer converts them itself).
        db_ = std::make_unique<SQLite::Database>(path.toUtf8().toStdString(), open_flags(mode),
                                                 busy_timeout_ms);
        // Extended codes tell a broken reference from a duplicate and a read-only folder from a
        // read-only file.
        sqlite3_extended_result_codes(db_->getHandle(), 1);
        // SQLite keeps this setting per connection and has it off by default, so it is repeated at
        // each opening. It has no effect inside a transaction, hence its place before any other
        // work.
        db_->exec("PRAGMA foreign_keys = ON");
        // Registered as deterministic, which lets SQLite reuse results and accept the function in
        // index expressions. The result must therefore depend on the argument alone. Registration
        // lasts only as long as this connection.
        db_->createFunction("plower", 1, true, nullptr, &plower);
        db_->createFunction("text_counts", 1, true, nullptr, &text_counts_sql);
    } catch (const SQLite::Exception& e) {
        db_.reset();
        rethrow(e);
    }
}

SqliteDb::~SqliteDb() = default;

sqlite3* SqliteDb::handle() const { return db_->getHandle(); }

// Asks SQLite rather than the mode given at opening: a write-protected file opened for reading and
// writing may be opened read-only instead.
bool SqliteDb::is_read_only() const { return sqlite3_db_readonly(handle(), "main") == 1; }

// Runs the statements one after another and stops at the first failure. Those already run keep
// their effect unless the caller has a transaction open and rolls it back.
void SqliteDb::exec_script(const QString& sql) {
    const QByteArray utf8 = sql.toUtf8();
    char* error = nullptr;
    const int rc = sqlite3_exec(handle(), utf8.constData(), nullptr, nullptr, &error);
    // The separate message is freed unused, because fail() reads the same error from the
    // connection.
    if (error) sqlite3_free(error);
    if (rc != SQLITE_OK) fail(handle(), rc);
}

int SqliteDb::execute(const QString& sql, const QVariantList& values) {
    Stmt stmt(handle(), sql);
    stmt.bind(values);
    // Steps to the end, so that a statement which also returns rows, such as one with RETURNING,
    // is completed. The rows themselves are dropped.
    while (stmt.step()) {
    }
    // Counts the rows of the latest INSERT, UPDATE or DELETE; another kind of statement leaves the
    // earlier number standing.
    return sqlite3_changes(handle());
}

qint64 SqliteDb::insert(const QString& sql, const QVariantList& values) {
    execute(sql, values);
    // When the statement adds no row, as INSERT OR IGNORE may do, this is still the id of an
    // earlier insert.
    return sqlite3_last_insert_rowid(handle());
}

StorageRows SqliteDb::query(const QString& sql, const QVariantList& values) {
    Stmt stmt(handle(), sql);
    stmt.bind(values);
    StorageRows rows;
    QSharedPointer<const QStringList> names;
    while (stmt.step()) {
        // The names are read once, at the first row, and shared by the rest; an empty result never
        // builds them.
        if (!names) names = stmt.column_names();
        rows.append(stmt.row(names));
    }
    return rows;
}

std::optional<StorageRow> SqliteDb::query_one(const QString& sql, const QVariantList& values) {
    Stmt stmt(handle(), sql);
    stmt.bind(values);
    // Rows after the first are not fetched; finalizing the statement on return ends the read.
    if (!stmt.step()) return std::nullopt;
    return stmt.row(stmt.column_names());
}

QVariant SqliteDb::scalar(const QString& sql, const QVariantList& values) {
    Stmt stmt(handle(), sql);
    stmt.bind(values);
    // An invalid QVariant stands both for no row and for a NULL in the first column, so a caller
    // that must tell them apart needs query_one.
    if (!stmt.step() || stmt.column_count() < 1) return {};
    return stmt.column(0);
}

int SqliteDb::user_version() { return scalar(QStringLiteral("PRAGMA user_version")).toInt(); }

void SqliteDb::set_user_version(int version) {
    // PRAGMA takes no bound values; the number is an int, never outside text.
    exec_script(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

QStringList SqliteDb::columns_of(const QString& table) {
    QStringList names;
    for (const StorageRow& row :
         query(QStringLiteral("SELECT name FROM pragma_table_info(?) ORDER BY cid"), {table})) {
        names << row.text(QStringLiteral("name"));
    }
    return names;
}

// SELECT 1 yields a valid value exactly when a row exists. The name is compared case-sensitively,
// so it has to be spelled as it was created.
bool SqliteDb::has_table(const QString& table) {
    return scalar(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"), {table})
        .isValid();
}

bool SqliteDb::has_index(const QString& index) {
    return scalar(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?"), {index})
        .isValid();
}

// SQLite turns autocommit off from BEGIN until COMMIT or ROLLBACK, so this also sees transactions
// started by a plain script.
bool SqliteDb::in_transaction() const { return sqlite3_get_autocommit(handle()) == 0; }

qint64 SqliteDb::last_insert_id() const { return sqlite3_last_insert_rowid(handle()); }

int SqliteDb::changes() const { return sqlite3_changes(handle()); }

// Combines counters that cover different writers: total changes move with row changes on this
// connection, data_version with commits of other connections, and the schema versions with
// structural changes that change no counted row. Stamps can be compared only when they come from
// the same connection. A rolled-back edit still raises the total, so a different stamp does not
// prove different content.
SqliteDb::ContentStamp SqliteDb::content_stamp() {
    ContentStamp stamp;
    stamp.changes = sqlite3_total_changes64(handle());
    stamp.data_version = scalar(QStringLiteral("PRAGMA main.data_version")).toLongLong();
    stamp.schema_version = scalar(QStringLiteral("PRAGMA main.schema_version")).toLongLong();
    stamp.temp_schema_version = scalar(QStringLiteral("PRAGMA temp.schema_version")).toLongLong();
    return stamp;
}

void SqliteDb::on_row_change(RowChange listener) {
    row_change_ = std::move(listener);
    // An empty listener removes the hook, because calling an empty std::function would throw.
    if (!row_change_) {
        sqlite3_update_hook(handle(), nullptr, nullptr);
        return;
    }
    sqlite3_update_hook(
        handle(),
        [](void* self, int, const char*, const char* table, sqlite3_int64 rowid) {
            // Runs inside SQLite while a statement is being executed, so the listener must neither
            // use this connection nor throw through the C code. SQLite does not call the hook for
            // WITHOUT ROWID tables.
            static_cast<SqliteDb*>(self)->row_change_(table, rowid);
        },
        this);
}

namespace {

// Why a copy of the book could not be written, from SQLite's result code: a copy that fails
// changes nothing in the book, so its message must not say that changes were lost.
QString copy_failure_cause(int code) {
    switch (code & 0xff) {
    case SQLITE_FULL:
        // Uses the same wording as a full disk met by ordinary file writes.
        return describe_file_error(ENOSPC);
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("в папку копий нельзя записывать");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("книга занята другой программой");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return QStringLiteral("файл книги повреждён");
    case SQLITE_IOERR:
        return QStringLiteral("ошибка чтения или записи диска");
    default:
        return QStringLiteral("ошибка базы данных");
    }
}

UserError copy_failure(const QString& target_path, const QString& cause) {
    // Both values go into one arg() call, which substitutes them in a single pass; a "%2" in the
    // file name is therefore left alone.
    return UserError(QStringLiteral("Не удалось записать копию книги «%1»: %2. Сама книга не изменилась.")
                         .arg(QFileInfo(target_path).fileName(), cause));
}

}  // namespace

void SqliteDb::backup_to(const QString& target_path) {
    const QString temp = target_path + QStringLiteral(".tmp");
    QFile::remove(temp);
    // The copy of a protected project is plain text until it is encrypted: the file must be
    // owner-only from the moment it exists. SQLite keeps an existing file's rights (and gives
    // its journal the same), so it is created empty here first; a file that someone slipped
    // in after the removal is refused.
    try {
        write_new_file(temp, {}, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    } catch (const FileWriteError& error) {
        throw copy_failure(target_path, error.reason());
    }
    try {
        {
            // The inner block closes the copy before replace_file moves it, so the file is
            // complete and no longer open at that point.
            SqliteDb target(temp, Mode::ReadWriteCreate);
            sqlite3_backup* backup = sqlite3_backup_init(target.handle(), "main", handle(), "main");
            if (!backup) fail(target.handle(), sqlite3_errcode(target.handle()));
            // A writer on another connection may hold the lock for a moment; retry within the
            // busy time-out rather than fail at once.
            int rc = SQLITE_OK;
            for (int attempt = 0; attempt < 100; ++attempt) {
                // -1 copies all remaining pages in one step, so success is reported as
                // SQLITE_DONE. Being busy or locked is not final, and the same backup object may
                // be stepped again: up to 100 tries with 100 ms pauses add about 10 seconds, on
                // top of any waiting inside SQLite. The calling thread is blocked meanwhile.
                rc = sqlite3_backup_step(backup, -1);
                if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
                QThread::msleep(100);
            }
            // Must come before `target` closes and on the failure path too, since the backup holds
            // on to both connections.
            sqlite3_backup_finish(backup);
            if (rc != SQLITE_DONE) throw DatabaseError(with_full_disk(target.handle(), rc), QString::fromUtf8(sqlite3_errstr(rc)));
        }
        QString error;
        if (!replace_file(temp, target_path, &error)) throw copy_failure(target_path, error);
    } catch (const DatabaseError& error) {
        QFile::remove(temp);
        QFile::remove(temp + QStringLiteral("-journal"));
        // The DatabaseError text speaks of lost changes, so it is replaced by a cause worded for a
        // copy.
        throw copy_failure(target_path, copy_failure_cause(error.code()));
    } catch (...) {
        // The error from a failed replace_file arrives here, since copy_failure returns a plain
        // UserError; its message passes through unchanged after the cleanup.
        QFile::remove(temp);
        QFile::remove(temp + QStringLiteral("-journal"));
        throw;
    }
}

// For a sound database SQLite returns the single row "ok", so the list is not empty then; callers
// have to compare with that text.
QStringList SqliteDb::quick_check() {
    QStringList problems;
    for (const StorageRow& row : query(QStringLiteral("PRAGMA quick_check"))) problems << row.value(0).toString();
    return problems;
}

// ---------------------------------------------------------------------------------------------

SqliteDb::Transaction::Transaction(SqliteDb& db) : db_(db) {
    if (db_.in_transaction()) {
        nested_ = true;
        // The depth makes the name unique among open savepoints: the first nested level is
        // orvel_sp_1, one inside it orvel_sp_2.
        savepoint_ = QStringLiteral("orvel_sp_%1").arg(++db_.savepoint_depth_);
        try {
            db_.exec_script(QStringLiteral("SAVEPOINT ") + savepoint_);
        } catch (...) {
            // The destructor does not run when the constructor throws, so the counter is put back
            // by hand.
            --db_.savepoint_depth_;
            throw;
        }
    } else {
        // Takes the write lock at once, so a competing writer is met here and not at the first
        // change halfway through the work.
        db_.exec_script(QStringLiteral("BEGIN IMMEDIATE"));
    }
    open_ = true;
}

SqliteDb::Transaction::~Transaction() { rollback(); }

void SqliteDb::Transaction::commit() {
    if (!open_) return;
    try {
        // RELEASE only merges the nested changes into the enclosing transaction; they can still be
        // undone until the outermost COMMIT. After a failure the transaction is rolled back and
        // the error passed on.
        db_.exec_script(nested_ ? QStringLiteral("RELEASE ") + savepoint_ : QStringLiteral("COMMIT"));
    } catch (...) {
        rollback();
        throw;
    }
    open_ = false;
    if (nested_) --db_.savepoint_depth_;
}

void SqliteDb::Transaction::rollback() noexcept {
    if (!open_) return;
    // Cleared before anything else, so that the destructor does nothing after an explicit rollback
    // or a failed commit.
    open_ = false;
    if (nested_) --db_.savepoint_depth_;
    // A failed COMMIT (full disk, I/O error) may already have ended the transaction.
    if (!db_.in_transaction()) return;
    // ROLLBACK TO undoes the changes but keeps the savepoint on the stack; RELEASE then removes
    // it.
    const QByteArray sql = nested_ ? (QStringLiteral("ROLLBACK TO ") + savepoint_ + QStringLiteral("; RELEASE ") +
                                      savepoint_)
                                         .toUtf8()
                                   : QByteArrayLiteral("ROLLBACK");
    // Called directly, with the result ignored, because exec_script would throw and end the
    // program in a noexcept function.
    sqlite3_exec(db_.handle(), sql.constData(), nullptr, nullptr, nullptr);
}

// ---------------------------------------------------------------------------------------------

void backup_database_file(const QString& source_path, const QString& target_path) {
    SqliteDb source(source_path, SqliteDb::Mode::ReadOnly);
    source.backup_to(target_path);
}

QStringList quick_check_file(const QString& path) {
    // Read-only mode keeps a wrong path from creating a new file; a missing file throws instead.
    SqliteDb db(path, SqliteDb::Mode::ReadOnly);
    return db.quick_check();
}

DatabaseBytesCheck check_database_bytes(const QByteArray& data) {
    // SQLite reads the buffer in place (no copy, no FREEONCLOSE): it must outlive `db`.
    QByteArray buffer = data;
    SqliteDb db(QStringLiteral(":memory:"));
    // Non-const data() detaches from the caller's array, so the pointer belongs to `buffer` alone.
    // `buffer` is declared before `db` and is therefore destroyed after the connection has closed.
    auto* bytes = reinterpret_cast<unsigned char*>(buffer.data());
    const int rc = sqlite3_deserialize(db.handle(), "main", bytes, buffer.size(), buffer.size(),
                                       SQLITE_DESERIALIZE_READONLY);
    if (rc != SQLITE_OK) throw DatabaseError(rc, QString::fromUtf8(sqlite3_errstr(rc)));
    DatabaseBytesCheck check;
    // Deserializing does not examine the content, so damage shows up only here: as rows of the
    // result, or as a DatabaseError when the bytes cannot be read as a database at all.
    check.quick_check = db.quick_check();
    check.user_version = db.user_version();
    return check;
}

}  // namespace orvel
