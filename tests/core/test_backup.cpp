/*
 * Exercises BackupManager on small SQLite books in temporary folders: copying, encrypting,
 * pruning, timing and restoring. A test typically builds a book with make_book, lets the manager
 * copy or restore it, then reads the result back through the sqlite3 command-line program, which
 * must be installed, and lists the folder to catch leftovers. Time comes from two shared variables
 * behind the replaced clock; init resets them before each test and cleanup removes the
 * replacement. Expected failures are turned into message text so that they can be compared.
 */
#include "app/config/clock.h"
#include "app/config/user_error.h"
#include "app/core/backup.h"
#include "app/core/security.h"
#include "app/core/sqlite_db.h"
#include "support/core_support.h"
#include "tests/support/full_disk.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>


using namespace orvel;
using orvel::test::read_all;
using orvel::test::write_all;

namespace {

const QString PASSWORD = QStringLiteral("кот в сапогах");

QDateTime g_wall;
qint64 g_mono = 0;

// The installed functions read the two variables at each call, so a test can move time by
// assigning g_wall or g_mono without installing the clock again.
void use_test_clock(const QDateTime& wall, qint64 mono = 0) {
    g_wall = wall;
    g_mono = mono;
    clock::set_for_tests([] { return g_wall; }, [] { return g_mono; });
}

// Expected copy names carry this moment as 20250314_092653.
const QDateTime NOON = QDateTime(QDate(2025, 3, 14), QTime(9, 26, 53));

std::string utf8(const QString& s) { return s.toStdString(); }

// A small book database: one table of lines, padded so it spans several pages.
void make_book(const QString& path, const QStringList& lines, bool wal = false) {
    SQLite::Database db(utf8(path), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // WAL mode is stored in the database file, so later connections use it too, including those
    // append_line opens without asking for it.
    if (wal) db.exec("PRAGMA journal_mode=WAL");
    // An existing table is kept, which is what lets append_line add rows to a book by calling
    // make_book again.
    db.exec("CREATE TABLE IF NOT EXISTS lines(id INTEGER PRIMARY KEY, text TEXT, pad BLOB)");
    for (const QString& line : lines) {
        // With 4096-byte pages, two rows of 3000 padding bytes cannot share a page, so four lines
        // already take four leaf pages besides the schema and root pages.
        SQLite::Statement insert(db, "INSERT INTO lines(text, pad) VALUES (?, randomblob(3000))");
        insert.bind(1, utf8(line));
        insert.exec();
    }
}

void append_line(const QString& path, const QString& line) { make_book(path, {line}); }

// What the sqlite3 shell prints for `sql` run on `path`, trimmed; "<failed: …>" on error.
QString shell(const QString& path, const QString& sql) {
    // Reading in a separate process keeps the check independent of the connections and library
    // calls used by the code being tested.
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), path, sql});
    // A program that cannot start, runs over 60 seconds, crashes or exits with an error yields the
    // marker text, so the caller's comparison fails with the reason in view.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("<failed: %1>").arg(QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString lines_of(const QString& path) {
    // The inner query fixes the order in which texts are joined: rows 1 and 2 holding a and b give
    // a|b. An empty table gives an empty string.
    return shell(path, QStringLiteral("SELECT group_concat(text, '|') FROM (SELECT text FROM lines ORDER BY id)"));
}

QStringList files_in(const QString& dir) {
    // Only files are listed, so directories planted to block a write do not appear. A missing
    // folder gives an empty list, the same as an empty one.
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    return names;
}


QString failure_of(const std::function<void()>& f) {
    // Only UserError becomes text; an exception of another type passes through to the test. A call
    // that succeeds returns a marker, so it cannot be mistaken for an expected message.
    try {
        f();
    } catch (const UserError& e) {
        return e.message();
    }
    return QStringLiteral("<no failure>");
}

}  // namespace

// Qt Test runs each private slot as a test, except init, cleanup and slots ending in _data. A
// _data slot supplies rows for the test of the same name, which then runs once per row with init
// and cleanup around it.
class TestBackup : public QObject {
    Q_OBJECT

private slots:
    void init() { use_test_clock(NOON); }
    // Runs after a failed test too, so a replaced clock does not leak into the next one.
    void cleanup() { clock::set_for_tests({}); }

    void backup_copies_committed_state_while_store_is_open() {
        QTemporaryDir tmp;
        const QString db = tmp.filePath("book.db");
        BackupManager manager(db);
        QCOMPARE(manager.dir, tmp.filePath("backups"));
        // The book does not exist yet, so there is nothing to copy: the result is empty and the
        // backup folder is not created.
        QVERIFY(!manager.backup_now());
        QVERIFY(!QFileInfo::exists(manager.dir));

        make_book(db, {"Пролог", "Глава 1"}, true);
        // The store keeps its connection open; rows still sitting in its WAL must be in the copy.
        SQLite::Database store(utf8(db), SQLite::OPEN_READWRITE);
        // Without automatic checkpoints the next row stays in the -wal file while this connection
        // is open. A bare copy of book.db would lack it.
        store.exec("PRAGMA wal_autocheckpoint=0");
        store.exec("INSERT INTO lines(text) VALUES ('Глава 2')");

        const auto copy = manager.backup_now();
        QVERIFY(copy);
        QCOMPARE(*copy, QDir(manager.dir).filePath("book_20250314_092653.db"));
        QCOMPARE(shell(*copy, "PRAGMA integrity_check"), QStringLiteral("ok"));
        QCOMPARE(lines_of(*copy), QStringLiteral("Пролог|Глава 1|Глава 2"));
        // The finished copy stands alone, with no journal or temporary file beside it.
        QCOMPARE(files_in(manager.dir), QStringList{"book_20250314_092653.db"});
    }

    void failed_copies_reach_the_caller() {
        QTemporaryDir tmp;
        const QString db = tmp.filePath("book.db");
        // Plain text has no SQLite header, so copying it must fail, and the failed attempt may
        // leave no file behind.
        write_all(db, QByteArray("Это не база данных, а текст.\n").repeated(300));
        BackupManager manager(db);
        QVERIFY(failure_of([&] { manager.backup_now(); }) != "<no failure>");
        QCOMPARE(files_in(manager.dir), QStringList{});

        // An encryption that fails takes its plain copy back: a protected book keeps no text
        // that reads without the password, and the book itself is untouched.
        make_book(tmp.filePath("other.db"), {"текст"});
        // QFile::rename does not overwrite an existing file, so the text file has to go first.
        QVERIFY(QFile::remove(db) && QFile::rename(tmp.filePath("other.db"), db));
        // A directory at the temporary file's path cannot be opened for writing, which makes the
        // encryption step fail after the plain copy was made.
        QVERIFY(QDir().mkpath(manager.dir + "/book_20250314_092653.db.enc.tmp"));
        manager.encryption_password = PASSWORD;
        QVERIFY(failure_of([&] { manager.backup_now(); }).startsWith("Не удалось записать файл"));
        QCOMPARE(files_in(manager.dir), QStringList{});
        QCOMPARE(lines_of(db), QStringLiteral("текст"));
    }

    // A copy that a full disk stops names the full disk and, since the book itself is
    // untouched, never says that changes were lost; a protected book keeps no plain copy.
    void full_disk_copy_says_so_data() {
        QTest::addColumn<bool>("protect");
        QTest::newRow("plain book") << false;
        QTest::newRow("protected book") << true;
    }

    void full_disk_copy_says_so() {
        QFETCH(bool, protect);
        QTemporaryDir tmp;
        const QString db = tmp.filePath("book.db");
        QStringList lines;
        // With the padding, 3000 rows take roughly 12 MB, far above the plain row's limit.
        for (int i = 0; i < 3000; ++i) lines << QStringLiteral("Строка книги номер %1, довольно длинная.").arg(i);
        make_book(db, lines);
        QVERIFY(QFileInfo(db).size() > 64 * 1024);
        // The two limits aim at different steps. 16 KiB is smaller than the book, so the plain
        // copy itself cannot finish. The book's size plus 4096 bytes leaves room for the plain
        // copy, so that the shortage strikes during encryption.
        const qint64 limit = protect ? QFileInfo(db).size() + 4096 : 16 * 1024;
        const QString message = orvel::test::failure_on_a_full_disk(limit, [&] {
            BackupManager manager(db, 10, 60, protect ? std::optional<QString>(PASSWORD) : std::nullopt);
            manager.backup_now();
        });
        QVERIFY2(message.contains(QStringLiteral("на диске не хватает места")), qPrintable(message));
        QVERIFY2(!message.contains(QStringLiteral("не сохранены")), qPrintable(message));
        QVERIFY2(!message.contains(QStringLiteral("Неизвестная")), qPrintable(message));
        // Holds for both rows: neither a partial copy nor a plain one awaiting encryption may
        // remain.
        QCOMPARE(files_in(tmp.filePath("backups")), QStringList{});
        // 3000 rows joined by a separator that no line contains give 2999 separators, so the count
        // proves that no row was lost.
        QCOMPARE(lines_of(db).count(u'|'), 2999);
    }

    void protected_copies_are_encrypted() {
        QTemporaryDir tmp;
        const QString db = tmp.filePath("book.db");
        make_book(db, {"Тайная глава"});
        BackupManager manager(db, 10, 60, PASSWORD);
        const auto copy = manager.backup_now();
        QVERIFY(copy);
        QCOMPARE(*copy, QDir(manager.dir).filePath("book_20250314_092653.db.enc"));
        QCOMPARE(files_in(manager.dir), QStringList{"book_20250314_092653.db.enc"});
        const QString plain = tmp.filePath("check.db");
        // The decrypted bytes must go to a file because the shell opens databases by path. It lies
        // outside the backup folder, leaving that folder's listing unaffected.
        write_all(plain, security::decrypt_bytes(*copy, PASSWORD));
        QCOMPARE(shell(plain, "PRAGMA integrity_check"), QStringLiteral("ok"));
        QCOMPARE(lines_of(plain), QStringLiteral("Тайная глава"));
    }

    void copies_in_one_second_keep_each_other_data() {
        QTest::addColumn<bool>("protect");
        QTest::newRow("plain") << false;
        QTest::newRow("protected") << true;
    }

    // The emergency copy before a restore may fall into the same second as the copy
    // chosen for restoring; replacing it would restore the wrong state.
    void copies_in_one_second_keep_each_other() {
        QFETCH(bool, protect);
        QTemporaryDir tmp;
        const QString db = tmp.filePath("book.db");
        make_book(db, {"первая"});
        BackupManager manager(db, 10, 60, protect ? std::optional(PASSWORD) : std::nullopt);
        // The clock stands still, so all three copies get the same stamp and only the suffix tells
        // them apart: none, then _01, then _02.
        const QString first = *manager.backup_now();
        append_line(db, "вторая");
        const QString second = *manager.backup_now();
        append_line(db, "третья");
        const QString third = *manager.backup_now();

        const QString ext = protect ? ".db.enc" : ".db";
        QCOMPARE(QFileInfo(first).fileName(), "book_20250314_092653" + ext);
        QCOMPARE(QFileInfo(second).fileName(), "book_20250314_092653_01" + ext);
        QCOMPARE(QFileInfo(third).fileName(), "book_20250314_092653_02" + ext);
        // The sorted listing matches the order of creation because a dot sorts before an
        // underscore, which puts the name without a suffix first.
        QCOMPARE(files_in(manager.dir), (QStringList{first, second, third}.replaceInStrings(manager.dir + "/", "")));

        // The password is passed for the plain row as well, so restore must also accept one with a
        // copy that does not need it.
        const QString restored = manager.restore(first, PASSWORD);
        QCOMPARE(lines_of(restored), QStringLiteral("первая"));
    }

    void pruning_keeps_newest_and_premigration_copies() {
        QTemporaryDir tmp;
        const QString db = tmp.filePath("book.db");
        make_book(db, {"текст"});
        QDir().mkpath(tmp.filePath("backups"));
        QStringList dated;
        // Makes names stamped 000000 to 000059, with every odd one ending in .enc, so that pruning
        // has to order plain and encrypted copies together.
        for (int i = 0; i < 60; ++i) {
            const QString name = QStringLiteral("book_20240101_%1.db%2")
                                     .arg(i, 6, 10, QLatin1Char('0'))
                                     .arg(i % 2 ? ".enc" : "");
            dated << name;
            write_all(tmp.filePath("backups/" + name), "old");
        }
        // Dated before all the others, so pruning by age alone would remove this one first.
        const QString premigration = "book_before_schema_11_to_12_20231231_235959.db";
        write_all(tmp.filePath("backups/" + premigration), "pre");
        write_all(tmp.filePath("backups/notes.txt"), "not a copy");

        BackupManager manager(db);
        const QString copy = QFileInfo(*manager.backup_now()).fileName();
        const QStringList left = files_in(manager.dir);
        // There are 62 copies before pruning: 60 dated, one made before a migration and the new
        // one. Two must go to leave 60, and those are the oldest dated pair, stamped 000000 and
        // 000001.
        QCOMPARE(left.size(), 61);  // 60 copies and the unrelated note
        QVERIFY(!left.contains(dated[0]));
        QVERIFY(!left.contains(dated[1]));
        QVERIFY(left.contains(dated[2]));
        QVERIFY(left.contains(premigration));
        QVERIFY(left.contains(copy));
        QVERIFY(left.contains("notes.txt"));
    }

    void construction_encrypts_old_copies_and_skips_a_stuck_one() {
        QTemporaryDir tmp;
        const QString db = tmp.filePath("book.db");
        make_book(db, {"текст"});
        const QString dir = tmp.filePath("backups");
        QDir().mkpath(dir);
        const QStringList names = {"book_20240101_000000.db", "book_20240102_000000.db",
                                   "book_before_schema_11_to_12_20240103_000000.db"};
        for (const QString& name : names) write_all(dir + "/" + name, "copy " + name.toUtf8());
        // A directory where the temporary file must go makes that one copy unencryptable.
        QVERIFY(QDir().mkpath(dir + "/book_20240102_000000.db.enc.tmp"));

        // Giving a password makes the constructor encrypt the plain copies already in the folder.
        // One that fails is recorded in skipped_copies instead of stopping the rest.
        BackupManager manager(db, 10, 60, PASSWORD);
        QCOMPARE(manager.skipped_copies.size(), 1);
        QCOMPARE(manager.skipped_copies[0].path, dir + "/book_20240102_000000.db");
        QVERIFY(!manager.skipped_copies[0].message.isEmpty());
        QVERIFY(manager.skipped_copies_message().contains("book_20240102_000000.db"));

        QCOMPARE(files_in(dir), (QStringList{"book_20240101_000000.db.enc", "book_20240102_000000.db",
                                             "book_before_schema_11_to_12_20240103_000000.db.enc"}));
        // The skipped copy must stay intact, since no encrypted version exists to replace it.
        QCOMPARE(read_all(dir + "/book_20240102_000000.db"), QByteArray("copy book_20240102_000000.db"));
        QCOMPARE(security::decrypt_bytes(dir + "/book_20240101_000000.db.enc", PASSWORD),
                 QByteArray("copy book_20240101_000000.db"));
        // The manager works despite the stuck copy.
        QVERIFY(manager.backup_now());
    }

    void interval_from_minutes_data() {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("default") << 10 << qint64(600);
        // Intervals have a floor of one minute, so zero and negative settings give 60 seconds too.
        QTest::newRow("one") << 1 << qint64(60);
        QTest::newRow("zero") << 0 << qint64(60);
        QTest::newRow("negative") << -5 << qint64(60);
    }

    void interval_from_minutes() {
        QFETCH(int, minutes);
        QFETCH(qint64, seconds);
        QCOMPARE(BackupManager("/nonexistent/book.db", minutes).interval_sec, seconds);
    }

    void timed_copies_follow_the_monotonic_clock() {
        QTemporaryDir tmp;
        const QString db = tmp.filePath("book.db");
        make_book(db, {"текст"});
        // The monotonic clock counts milliseconds: one minute is 60000. It starts at a value other
        // than zero, so the interval has to be measured from the manager's construction.
        use_test_clock(NOON, 1000000);
        BackupManager manager(db, 1);
        QVERIFY(!manager.maybe_backup());
        g_mono += 59999;
        QVERIFY(!manager.maybe_backup());
        // Completes exactly 60000 since construction; the boundary itself counts as due.
        g_mono += 1;
        QVERIFY(manager.maybe_backup());
        QVERIFY(!manager.maybe_backup());

        // The wall clock set back by a day does not hold the next copy back.
        g_wall = NOON.addDays(-1);
        g_mono += 60000;
        const auto late = manager.maybe_backup();
        QVERIFY(late);
        // The interval follows the monotonic clock but the name follows the wall clock, so this
        // copy carries the earlier date.
        QCOMPARE(QFileInfo(*late).fileName(), QStringLiteral("book_20250313_092653.db"));

        // A copy taken by a command restarts the interval.
        g_mono += 30000;
        QVERIFY(manager.backup_now());
        g_mono += 59999;
        // 89999 have passed since the last timed copy but only 59999 since the command, so nothing
        // is due until one more millisecond.
        QVERIFY(!manager.maybe_backup());
        g_mono += 1;
        QVERIFY(manager.maybe_backup());
    }

    void restore_puts_checked_copy_back_data() {
        QTest::addColumn<bool>("protect");
        QTest::newRow("plain copy") << false;
        QTest::newRow("encrypted copy") << true;
    }

    void restore_puts_checked_copy_back() {
        QFETCH(bool, protect);
        QTemporaryDir tmp;
        const QString db = tmp.filePath("book.db");
        make_book(db, {"было"}, true);
        BackupManager manager(db, 10, 60, protect ? std::optional(PASSWORD) : std::nullopt);
        const QString copy = *manager.backup_now();
        // Changes the book after the copy, so a restore that did nothing would still show both
        // lines.
        append_line(db, "стало");

        QCOMPARE(manager.restore(copy, protect ? std::optional(PASSWORD) : std::nullopt), db);
        QCOMPARE(shell(db, "PRAGMA integrity_check"), QStringLiteral("ok"));
        QCOMPARE(lines_of(db), QStringLiteral("было"));
        QCOMPARE(files_in(tmp.path()), QStringList{"book.db"});
        // Restoring must not use up the chosen copy.
        QVERIFY(QFileInfo::exists(copy));
    }

    // Journal files of the replaced database must not be replayed into the restored one.
    void restore_drops_stale_journals() {
        QTemporaryDir tmp;
        const QString db = tmp.filePath("book.db");
        make_book(db, {"копия"}, true);
        BackupManager manager(db);
        const QString copy = *manager.backup_now();

        const QString saved = tmp.filePath("saved");
        QDir().mkpath(saved);
        {
            SQLite::Database store(utf8(db), SQLite::OPEN_READWRITE);
            // Keeps the inserted row in the -wal file, so the files saved next really hold a
            // change that replaying would bring back.
            store.exec("PRAGMA wal_autocheckpoint=0");
            store.exec("INSERT INTO lines(text, pad) VALUES ('из старого журнала', randomblob(3000))");
            // Both files must be saved while the connection is open, because closing the last one
            // checkpoints the WAL and deletes them.
            QVERIFY(QFile::copy(db + "-wal", saved + "/book.db-wal"));
            QVERIFY(QFile::copy(db + "-shm", saved + "/book.db-shm"));
        }
        // As left by a crash: the journal of another state of book.db beside it.
        QVERIFY(QFile::copy(saved + "/book.db-wal", db + "-wal"));
        QVERIFY(QFile::copy(saved + "/book.db-shm", db + "-shm"));
        write_all(db + "-journal", QByteArray(512, '\x17'));

        manager.restore(copy);
        // If the old WAL were replayed, its row would appear here or the integrity check below
        // would fail.
        QCOMPARE(lines_of(db), QStringLiteral("копия"));
        QCOMPARE(shell(db, "PRAGMA integrity_check"), QStringLiteral("ok"));
        QCOMPARE(files_in(tmp.path()), QStringList{"book.db"});
    }

    void restore_refuses_damaged_copy_data() {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("message");
        // A page the check lists as a problem, and pages so broken that SQLite itself
        // stops the check with its error.
        QTest::newRow("orphan page") << "orphan" << "Резервная копия повреждена и не будет восстановлена.";
        QTest::newRow("noise in pages") << "noise" << DatabaseError::message_for(SQLITE_CORRUPT);
    }

    void restore_refuses_damaged_copy() {
        QFETCH(QString, damage);
        QFETCH(QString, message);
        QTemporaryDir tmp;
        const QString db = tmp.filePath("book.db");
        make_book(db, {"один", "два", "три", "четыре"});
        BackupManager manager(db);
        const QString copy = *manager.backup_now();
        QByteArray bytes = read_all(copy);
        // The noise case overwrites from the third 4096-byte page on, so the copy needs pages
        // beyond that point.
        QVERIFY(bytes.size() > 4 * 4096);
        // The header stays right in both cases.
        if (damage == "orphan") {
            // Adds a zeroed page that no table or free list refers to. The count at header offset
            // 28 is big-endian and must include it: 7 pages are written as 0, 0, 0, 7. Otherwise
            // the new page would lie outside the declared database.
            const quint32 pages = quint32(bytes.size() / 4096) + 1;
            bytes.append(QByteArray(4096, '\0'));
            for (int i = 0; i < 4; ++i) bytes[28 + i] = char((pages >> (8 * (3 - i))) & 0xff);
        } else {
            // Starts at byte 8192, leaving the first two pages intact. The pattern depends only on
            // the offset, for example 0 at 8192 and 0xef at 8193, so each run damages the copy
            // identically.
            for (qsizetype i = 2 * 4096; i < bytes.size(); ++i) bytes[i] = char((i * 7919) & 0xff);
        }
        write_all(copy, bytes);
        // Makes the book differ from the copy, so the byte comparison below would reveal a restore
        // that went ahead.
        append_line(db, "после");
        const QByteArray before = read_all(db);

        QCOMPARE(failure_of([&] { manager.restore(copy); }), message);
        QCOMPARE(read_all(db), before);
        QCOMPARE(files_in(tmp.path()), QStringList{"book.db"});
    }
};

// Runs the tests under QCoreApplication, so no display is needed. The .moc include after it
// supplies the meta-object code for a Q_OBJECT class declared in a .cpp file.
QTEST_GUILESS_MAIN(TestBackup)
#include "test_backup.moc"
