/*
 * Runs the SQLite wrapper against real database files: binding and reading values, guarded
 * transactions, backups, damage checks and read-only opening. Each test builds its own
 * QTemporaryDir and databases inside it, so no test depends on rows left by another. The folder is
 * declared before the connection, which means the connection closes first and the folder can then
 * be removed. Copies are also read back through a sqlite3 shell helper, so a mistake shared by the
 * wrapper's writing and reading would still show.
 */
#include "app/core/sqlite_db.h"
#include "test_storage_support.h"

#include <QTemporaryDir>
#include <QtGlobal>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace orvel;

class TestStorageSqlite : public QObject {
    Q_OBJECT

private slots:
    void values_round_trip();
    void value_count_must_match();
    void transactions_roll_back_their_own_work();
    void a_failed_commit_rolls_back();
    void backup_makes_a_readable_copy();
    void backup_into_a_missing_folder_leaves_nothing();
    void backup_copy_is_owner_only();
    void quick_check_tells_sound_from_damaged();
    void read_only_connections_refuse_writes();
};

void TestStorageSqlite::values_round_trip() {
    QTemporaryDir dir;
    SqliteDb db(dir.filePath(QStringLiteral("t.db")));
    db.exec_script(QStringLiteral("CREATE TABLE t (a, b, c, d, e, f)"));
    // The text holds a surrogate pair and a NUL in the middle. A bind or read that relied on a
    // terminating zero would lose everything after the NUL.
    const QString text = QStringLiteral("Ёлка 😀 \u0000 после нуля");
    // The explicit length is needed because the first byte is zero; without it QByteArray would
    // measure the literal as an empty string.
    const QByteArray blob("\x00\x01\xff", 3);
    // The integer does not fit in 32 bits, so a narrowing bind would change it. The bool has no
    // SQLite type of its own and is expected back as 1.
    db.execute(QStringLiteral("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?)"),
               {QVariant(), qint64(1) << 40, 2.5, text, blob, true});
    const StorageRow row = *db.query_one(QStringLiteral("SELECT * FROM t"));
    QVERIFY(row.value(0).isNull());
    QCOMPARE(row.value(1).toLongLong(), qint64(1) << 40);
    QCOMPARE(row.value(2).toDouble(), 2.5);
    QCOMPARE(row.value(3).toString(), text);
    QCOMPARE(row.value(4).toByteArray(), blob);
    QCOMPARE(row.value(5).toLongLong(), 1);
    QCOMPARE(row.columns(), QStringList({"a", "b", "c", "d", "e", "f"}));
    // The columns have no declared type, so SQLite converts nothing and typeof reports exactly how
    // each value was bound. A blob bound as text would compare equal as bytes above but fail here.
    QCOMPARE(db.scalar(QStringLiteral("SELECT typeof(d) || typeof(e) FROM t")).toString(), QStringLiteral("textblob"));
    // A query without rows gives an invalid QVariant from scalar and an empty optional from
    // query_one, so query_one may be dereferenced only when a row is certain, as above.
    QVERIFY(!db.scalar(QStringLiteral("SELECT a FROM t WHERE 0")).isValid());
    QVERIFY(!db.query_one(QStringLiteral("SELECT a FROM t WHERE 0")));
    // Utf8Text is a second way to bind text. It must store the same value as a QString does, so
    // the query below finds both rows by one QString parameter.
    db.execute(QStringLiteral("INSERT INTO t (d) VALUES (?)"), {Utf8Text::of(text)});
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM t WHERE d = ? AND typeof(d) = 'text'"), {text}).toInt(), 2);
    // Removes just the Utf8Text row, whose a and b are both NULL. The first row also has a NULL a,
    // but its b is 1 << 40, so it stays and the final count is 1 + 1 = 2.
    db.execute(QStringLiteral("DELETE FROM t WHERE a IS NULL AND b IS NULL"));
    // A value is data, never SQL.
    db.execute(QStringLiteral("INSERT INTO t (d) VALUES (?)"), {QStringLiteral("x'); DROP TABLE t; --")});
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM t")).toInt(), 2);
}

// SQLite itself treats an unbound parameter as NULL, so a missing value would quietly insert a
// NULL row. The wrapper has to compare the counts and throw before the statement runs, which the
// final count of 0 confirms.
void TestStorageSqlite::value_count_must_match() {
    QTemporaryDir dir;
    SqliteDb db(dir.filePath(QStringLiteral("t.db")));
    db.exec_script(QStringLiteral("CREATE TABLE t (a)"));
    QVERIFY_THROWS_EXCEPTION(DatabaseError, db.execute(QStringLiteral("INSERT INTO t VALUES (?)"), {}));
    QVERIFY_THROWS_EXCEPTION(DatabaseError, db.execute(QStringLiteral("INSERT INTO t VALUES (?)"), {1, 2}));
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM t")).toInt(), 0);
}

// A guard that leaves its scope without commit undoes its own work and nothing more. The scopes in
// braces matter, because the rollback happens in the destructor.
void TestStorageSqlite::transactions_roll_back_their_own_work() {
    QTemporaryDir dir;
    SqliteDb db(dir.filePath(QStringLiteral("t.db")));
    db.exec_script(QStringLiteral("CREATE TABLE t (a)"));
    const auto count = [&] { return db.scalar(QStringLiteral("SELECT count(*) FROM t")).toInt(); };
    {
        SqliteDb::Transaction tx(db);
        QVERIFY(!tx.is_nested());
        db.execute(QStringLiteral("INSERT INTO t VALUES (1)"));
    }
    QCOMPARE(count(), 0);
    QVERIFY(!db.in_transaction());
    {
        // The outer guard inserts 1, the first inner guard inserts 2 and is dropped, and the
        // second inserts 3 and commits. Only 2 is undone, and the rest becomes permanent with the
        // outer commit, leaving 1 and 3.
        SqliteDb::Transaction outer(db);
        db.execute(QStringLiteral("INSERT INTO t VALUES (1)"));
        {
            SqliteDb::Transaction inner(db);
            QVERIFY(inner.is_nested());
            db.execute(QStringLiteral("INSERT INTO t VALUES (2)"));
        }
        {
            SqliteDb::Transaction inner(db);
            db.execute(QStringLiteral("INSERT INTO t VALUES (3)"));
            inner.commit();
        }
        // An inner commit must not end the outer transaction, or the outer guard could no longer
        // undo its work.
        QVERIFY(db.in_transaction());
        outer.commit();
    }
    QCOMPARE(db.scalar(QStringLiteral("SELECT group_concat(a) FROM t")).toString(), QStringLiteral("1,3"));
    // Inside a caller's own transaction a guard's commit waits for the caller's.
    db.exec_script(QStringLiteral("BEGIN"));
    {
        SqliteDb::Transaction tx(db);
        db.execute(QStringLiteral("INSERT INTO t VALUES (4)"));
        tx.commit();
    }
    // The guard joined a transaction begun by plain SQL, so its commit left that transaction open.
    // The ROLLBACK then takes row 4 away and the count returns to 2.
    QVERIFY(db.in_transaction());
    db.exec_script(QStringLiteral("ROLLBACK"));
    QCOMPARE(count(), 2);
}

// SQLite leaves the transaction open when COMMIT fails on a deferred foreign key, so the guard has
// to roll back itself. Foreign key enforcement must already be on for the connection, as the test
// does not enable it.
void TestStorageSqlite::a_failed_commit_rolls_back() {
    QTemporaryDir dir;
    SqliteDb db(dir.filePath(QStringLiteral("t.db")));
    db.exec_script(QStringLiteral("CREATE TABLE p (id INTEGER PRIMARY KEY); "
                                  "CREATE TABLE c (p INTEGER REFERENCES p(id));"));
    {
        SqliteDb::Transaction tx(db);
        // Moves the foreign key check from the INSERT to the COMMIT. SQLite resets this setting at
        // the end of every transaction, so it has to be set after the guard has begun one.
        db.exec_script(QStringLiteral("PRAGMA defer_foreign_keys = ON"));
        db.execute(QStringLiteral("INSERT INTO c VALUES (7)"));
        try {
            tx.commit();
            QFAIL("committed a broken reference");
        } catch (const DatabaseError& e) {
            // This is the extended code: the primary constraint code 19 plus 3 * 256 gives 787.
            QCOMPARE(e.code(), 787);  // SQLITE_CONSTRAINT_FOREIGNKEY
            QCOMPARE(e.message(),
                     QStringLiteral("Запись ссылается на главу, сцену или другую запись, которой нет в книге."));
        }
    }
    QVERIFY(!db.in_transaction());
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM c")).toInt(), 0);
}

// The target already exists with unrelated bytes, so the backup has to replace it whole.
// user_version is kept in the database header, and reading back 7 shows that the copy carries more
// than the table rows.
void TestStorageSqlite::backup_makes_a_readable_copy() {
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("book.db"));
    SqliteDb db(source);
    db.exec_script(QStringLiteral("CREATE TABLE t (a TEXT); PRAGMA user_version = 7;"));
    db.execute(QStringLiteral("INSERT INTO t VALUES (?)"), {QStringLiteral("Глава первая")});
    const QString target = dir.filePath(QStringLiteral("copy.db"));
    QFile stale(target);
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("old bytes that are not a database");
    stale.close();
    db.backup_to(target);
    // The copy is built under the target's name plus .tmp, and that name must be free again after
    // success.
    QVERIFY(!QFile::exists(target + QStringLiteral(".tmp")));
    QCOMPARE(orvel::test::sqlite3_shell(target, QStringLiteral("SELECT a FROM t; PRAGMA user_version;\n")),
             QStringLiteral("Глава первая\n7\n"));
    QCOMPARE(orvel::test::shell_integrity(target), QStringLiteral("ok"));

    // From a connection of its own while the store keeps the source open.
    const QString second = dir.filePath(QStringLiteral("second.db"));
    backup_database_file(source, second);
    QCOMPARE(quick_check_file(second), QStringList{QStringLiteral("ok")});
    QCOMPARE(orvel::test::sqlite3_shell(second, QStringLiteral("SELECT count(*) FROM t;\n")), QStringLiteral("1\n"));
}

// Covers a failure on either side: a target folder that does not exist, reported as UserError, and
// a source that does not exist, reported as DatabaseError. Neither may leave an empty or partial
// file that could pass for a backup.
void TestStorageSqlite::backup_into_a_missing_folder_leaves_nothing() {
    QTemporaryDir dir;
    SqliteDb db(dir.filePath(QStringLiteral("book.db")));
    db.exec_script(QStringLiteral("CREATE TABLE t (a)"));
    const QString target = dir.filePath(QStringLiteral("missing/copy.db"));
    QVERIFY_THROWS_EXCEPTION(UserError, db.backup_to(target));
    QVERIFY(!QFile::exists(target));
    QVERIFY(!QFile::exists(target + QStringLiteral(".tmp")));
    QVERIFY_THROWS_EXCEPTION(DatabaseError, backup_database_file(dir.filePath(QStringLiteral("absent.db")),
                                                                 dir.filePath(QStringLiteral("x.db"))));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("x.db"))));
}

void TestStorageSqlite::backup_copy_is_owner_only() {
#ifndef Q_OS_UNIX
    QSKIP("Owner-only rights are checked on Unix.");
#else
    // Under the usual umask SQLite would make the copy readable by everyone.
    const mode_t previous = umask(022);
    QTemporaryDir dir;
    SqliteDb db(dir.filePath(QStringLiteral("book.db")));
    db.exec_script(QStringLiteral("CREATE TABLE t (a TEXT)"));
    db.execute(QStringLiteral("INSERT INTO t VALUES (?)"), {QStringLiteral("Тайна")});
    const QString target = dir.filePath(QStringLiteral("copy.db"));
    // A temporary file left by an earlier crash, readable by others, must not be reused.
    QFile stale(target + QStringLiteral(".tmp"));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("left over");
    stale.close();
    // Gives the leftover file mode 0644 explicitly. A creation mode applies only to new files, so
    // reopening this one would carry the group and other read bits into the copy.
    QVERIFY(stale.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                 QFileDevice::ReadOther));
    db.backup_to(target);
    // The umask belongs to the whole process, so it is put back as soon as the copy exists.
    umask(previous);
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther;
    QCOMPARE(QFile::permissions(target) & others, QFileDevice::Permissions{});
    QVERIFY(!QFile::exists(target + QStringLiteral(".tmp")));
    QCOMPARE(orvel::test::sqlite3_shell(target, QStringLiteral("SELECT a FROM t;\n")), QStringLiteral("Тайна\n"));
#endif
}

// Distinguishes three files: a sound database, one with overwritten bytes, and one that was never
// a database.
void TestStorageSqlite::quick_check_tells_sound_from_damaged() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.db"));
    {
        SqliteDb db(path);
        db.exec_script(QStringLiteral("CREATE TABLE t (a TEXT); CREATE INDEX ia ON t(a);"));
        SqliteDb::Transaction tx(db);
        // Enough rows to spread the table and its index over many pages, inserted in one
        // transaction to avoid a separate commit for each row.
        for (int i = 0; i < 2000; ++i) db.execute(QStringLiteral("INSERT INTO t VALUES (?)"), {QString::number(i * 7919)});
        tx.commit();
        QCOMPARE(db.quick_check(), QStringList{QStringLiteral("ok")});
    }
    QCOMPARE(quick_check_file(path), QStringList{QStringLiteral("ok")});
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Writing starts at byte 12388 and ends before 13888, inside the fourth page if pages are
        // 4096 bytes. The first page with the file header stays intact, so the file is still
        // recognised as SQLite.
        file.seek(4096 * 3 + 100);
        file.write(QByteArray(1500, '\x5a'));
    }
    // Damage may surface as a report other than ok or as an exception, and both count. Any other
    // database error leaves the flag false and fails the test.
    bool damaged = false;
    try {
        damaged = quick_check_file(path) != QStringList{QStringLiteral("ok")};
    } catch (const DatabaseError& e) {
        damaged = e.primary_code() == 11;  // SQLITE_CORRUPT
    }
    QVERIFY(damaged);

    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    QFile notes(text);
    QVERIFY(notes.open(QIODevice::WriteOnly));
    // The file needs content, since SQLite accepts an empty file as an empty database.
    notes.write(QByteArray("Просто текст, а не база данных.\n").repeated(100));
    notes.close();
    try {
        quick_check_file(text);
        QFAIL("checked a text file as a database");
    } catch (const DatabaseError& e) {
        QCOMPARE(e.primary_code(), 26);  // SQLITE_NOTADB
    }
}

void TestStorageSqlite::read_only_connections_refuse_writes() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.db"));
    { SqliteDb(path).exec_script(QStringLiteral("CREATE TABLE t (a)")); }
    // The table was created beforehand through a connection that has already closed, because a
    // read-only connection cannot create the file.
    SqliteDb db(path, SqliteDb::Mode::ReadOnly);
    QVERIFY(db.is_read_only());
    try {
        db.execute(QStringLiteral("INSERT INTO t VALUES (1)"));
        QFAIL("wrote through a read-only connection");
    } catch (const DatabaseError& e) {
        QCOMPARE(e.message(), QStringLiteral("Файл книги доступен только для чтения. "
                                             "Проверьте права на папку проекта и повторите."));
    }
    // ReadWrite opens only what exists, unlike the default mode used above, which creates the
    // file. A mistyped path therefore fails instead of producing an empty book.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, SqliteDb(dir.filePath(QStringLiteral("absent.db")), SqliteDb::Mode::ReadWrite));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("absent.db"))));
}

QTEST_GUILESS_MAIN(TestStorageSqlite)
#include "test_storage_sqlite.moc"
