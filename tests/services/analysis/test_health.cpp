/*
 * Checks the health report of a project and the deeper check of a single backup copy. Each project
 * test builds a temporary book, puts copies with chosen names and modification times into its
 * backup directory, and compares what inspect_project or inspect_backup says. The clock is pinned
 * to NOW, so backup ages come out exact. Protected copies are read through a callback that holds
 * the password, and inspect_project remembers a passed copy between calls, which makes the order
 * of calls in protected_copies matter.
 */
#include "app/config/clock.h"
#include "app/core/backup.h"
#include "app/core/security.h"
#include "app/core/storage.h"
#include "app/services/analysis/health.h"
#include "tests/support/storage_test_access.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace orvel;

namespace {

// Runs Debian's own Python; the scripts use only its standard library.
bool python(const QString& script, const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    if (!process.waitForFinished(60000)) return false;
    if (process.exitCode() != 0) qWarning() << process.readAllStandardError();
    // The exit code means something only after a normal exit, so a crashed interpreter is ruled
    // out first.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Overwrites page 2 of a database with garbage: the file still starts with the SQLite header.
bool damage_page(const QString& path) {
    // The SQLite header keeps the page size as a big-endian number at bytes 16 and 17, where 1
    // stands for 65536. Seeking to that size lands on the second page, and size / 2 two-byte pairs
    // fill exactly one page: 2048 pairs for 4096 bytes.
    return python(QStringLiteral("import sys\n"
                                 "f = open(sys.argv[1], 'r+b')\n"
                                 "size = int.from_bytes(open(sys.argv[1], 'rb').read()[16:18], 'big')\n"
                                 "size = 65536 if size == 1 else size\n"
                                 "f.seek(size)\n"
                                 "f.write(b'\\xde\\xad' * (size // 2))\n"),
                  {path});
}

// A failed QVERIFY returns from this helper only; the test is marked as failed, but its next lines
// still run.
void set_mtime(const QString& path, const QDateTime& when) {
    QFile file(path);
    // The time can be set only on an open file, and ReadWrite keeps the contents, where WriteOnly
    // would empty the file.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
}

// The member order matters: the store opens inside dir and the backup manager asks the store for
// its path. Destruction runs the other way, so the store goes before its directory is removed.
struct Project {
    QTemporaryDir dir;
    std::unique_ptr<Storage> store = std::make_unique<Storage>(dir.path());
    BackupManager backup{store->db_path()};

    Project() {
        const qint64 chapter = store->add_chapter(QStringLiteral("Глава"));
        store->save_scene_content(store->add_scene(chapter, QStringLiteral("Сцена")), QStringLiteral("Текст книги."));
    }
    QString copy_path(const QString& name) const { return QDir(backup.dir).filePath(name); }
    // A plain copy of the book under `name`, modified at `when`.
    QString copy(const QString& name, const QDateTime& when) {
        QDir().mkpath(backup.dir);
        const QString path = copy_path(name);
        raw_con_at(store).backup_to(path);
        // Set after the copy is written, since writing stamps the file with the machine's real
        // time.
        set_mtime(path, when);
        return path;
    }
};

const QDateTime NOW = QDateTime(QDate(2025, 3, 7), QTime(14, 5, 0));

}  // namespace

class TestHealth : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init before and cleanup after each test function, so the pinned clock does not
    // carry over.
    void init() { clock::set_for_tests([] { return NOW; }); }
    void cleanup() { clock::set_for_tests({}); }

    void display_sizes_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("0") << qint64(0) << "0,0 Б";
        QTest::newRow("512") << qint64(512) << "512,0 Б";
        // Steps are 1024 wide: 1023 is the last value shown in bytes, and 1536 / 1024 gives the
        // 1,5 below.
        QTest::newRow("1023") << qint64(1023) << "1 023,0 Б";
        QTest::newRow("1024") << qint64(1024) << "1,0 КБ";
        QTest::newRow("1536") << qint64(1536) << "1,5 КБ";
        QTest::newRow("5 GiB") << (qint64(5) << 30) << "5,0 ГБ";
        // ТБ is the last unit, so the number grows past 1024 instead of moving up.
        QTest::newRow("past TiB") << (qint64(3000) << 40) << "3 000,0 ТБ";
    }
    void display_sizes() {
        QFETCH(qint64, bytes);
        QFETCH(QString, shown);
        QCOMPARE(display_size(bytes), shown);
    }

    void no_copies() {
        Project project;
        const HealthReport report = inspect_project(*project.store, project.backup);
        QVERIFY(report.database_ok);
        QCOMPARE(report.backup_count, 0);
        QVERIFY(!report.latest_backup);
        QVERIFY(!report.backup_age_sec);
        QVERIFY(!report.backup_ok);
        // A sound database is not enough; without a backup copy the whole report fails.
        QVERIFY(!report.ok);
        // Free space depends on the machine, so only the letter that ends each unit is checked.
        QVERIFY(report.free_space.endsWith(QStringLiteral("Б")));
    }

    void newest_copy_by_time_then_name() {
        Project project;
        // This copy has the latest name but is 300 seconds old, so it loses to the two that are 90
        // seconds old. Those tie on time, and 20250306 beats 20250301 by name.
        project.copy(QStringLiteral("book_20250307_140000.db"), NOW.addSecs(-300));
        project.copy(QStringLiteral("book_20250306_090000.db"), NOW.addSecs(-90));
        project.copy(QStringLiteral("book_20250301_090000.db"), NOW.addSecs(-90));
        // A copy from the future (a clock set back) is 0 seconds old, never negative.
        HealthReport report = inspect_project(*project.store, project.backup);
        QCOMPARE(report.backup_count, 3);
        QCOMPARE(report.latest_backup, std::optional<QString>(QStringLiteral("book_20250306_090000.db")));
        QCOMPARE(*report.backup_age_sec, 90.0);
        QVERIFY(report.backup_ok);
        QVERIFY(report.ok);
        project.copy(QStringLiteral("book_20250308_000000.db"), NOW.addSecs(60));
        QCOMPARE(*inspect_project(*project.store, project.backup).backup_age_sec, 0.0);
        QCOMPARE(backup_copies(project.backup.dir).size(), 4);
    }

    void damaged_newest_copy() {
        Project project;
        const QString path = project.copy(QStringLiteral("book_20250307_140000.db"), NOW);
        QVERIFY(damage_page(path));
        // For a plain copy the report itself notices damage behind an intact header.
        QVERIFY(!inspect_project(*project.store, project.backup).backup_ok);
        const auto [passed, message] = inspect_backup(path);
        QVERIFY(!passed);
        // SQLite either answers its check with the problems or refuses the damaged image.
        QVERIFY2(message.startsWith(QStringLiteral("Проверка SQLite: ")) ||
                     message == QStringLiteral("Файл книги повреждён или не является базой данных ORVEL."),
                 qPrintable(message));
        const auto [good, good_message] = inspect_backup(project.copy(QStringLiteral("book_20250306_000000.db"), NOW.addDays(-1)));
        QVERIFY(good);
        QCOMPARE(good_message, QStringLiteral("Копия исправна и открывается как база книги."));
        // Not a database at all.
        const QString text = project.copy_path(QStringLiteral("book_20250101_000000.db"));
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("просто текст");
        file.close();
        QVERIFY(!inspect_backup(text).first);
    }

    void protected_copies() {
        if (!security::HAS_CRYPTO) QSKIP("no crypto library");
        Project project;
        const QString plain = project.copy(QStringLiteral("book_20250307_140000.db"), NOW);
        const QString enc = security::encrypt_file(plain, QStringLiteral("секрет"));
        set_mtime(enc, NOW);
        const ProtectedCopyReader right = [](const QString& path) { return security::decrypt_bytes(path, QStringLiteral("секрет")); };
        const ProtectedCopyReader wrong = [](const QString& path) { return security::decrypt_bytes(path, QStringLiteral("не тот")); };

        // Without a reader, or with the wrong password, the copy fails. Neither failure may stick,
        // because the same file has to pass below once the right password is given.
        QVERIFY(!inspect_project(*project.store, project.backup).backup_ok);
        QVERIFY(!inspect_project(*project.store, project.backup, wrong).backup_ok);
        int reads = 0;
        const ProtectedCopyReader counted = [&](const QString& path) {
            ++reads;
            return security::decrypt_bytes(path, QStringLiteral("секрет"));
        };
        QVERIFY(inspect_project(*project.store, project.backup, counted).backup_ok);
        // A pass is kept while the copy's path, size and time stay; a changed copy is read again.
        QVERIFY(inspect_project(*project.store, project.backup, counted).backup_ok);
        QCOMPARE(reads, 1);
        // Moving the time by one second is enough to make the copy count as changed, though its
        // contents are the same.
        set_mtime(enc, NOW.addSecs(-1));
        QVERIFY(inspect_project(*project.store, project.backup, counted).backup_ok);
        QCOMPARE(reads, 2);
        // Without the password nothing is kept to pass on.
        QVERIFY(!inspect_project(*project.store, project.backup).backup_ok);

        // A missing password, a wrong password and a foreign file each have their own message, and
        // the pair compares it together with the result.
        QCOMPARE(inspect_backup(enc), std::make_pair(false, QStringLiteral("Для проверки защищённой копии нужен пароль открытого проекта.")));
        QCOMPARE(inspect_backup(enc, right).first, true);
        QCOMPARE(inspect_backup(enc, wrong), std::make_pair(false, QStringLiteral("Неверный пароль.")));

        // A ".enc" name on a file that is not an encrypted project file.
        const QString foreign = project.copy_path(QStringLiteral("book_20250306_000000.db.enc"));
        QFile file(foreign);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("SQLite format 3");
        file.close();
        set_mtime(foreign, NOW.addDays(-2));
        QCOMPARE(inspect_backup(foreign, right), std::make_pair(false, QStringLiteral("Это не зашифрованный файл проекта.")));

        // A damaged database inside a protected copy: the report checks the header only, the
        // deep check runs SQLite's quick check in memory.
        const QString damaged = project.copy(QStringLiteral("book_20250308_000000.db"), NOW);
        QVERIFY(damage_page(damaged));
        const QString damaged_enc = security::encrypt_file(damaged, QStringLiteral("секрет"));
        // Ten seconds past NOW makes this the newest copy, so the report below looks at it and not
        // at the intact one.
        set_mtime(damaged_enc, NOW.addSecs(10));
        QVERIFY(inspect_project(*project.store, project.backup, right).backup_ok);
        const auto [passed, message] = inspect_backup(damaged_enc, right);
        QVERIFY(!passed);
        // SQLite either answers its check with the problems or refuses the damaged image.
        QVERIFY2(message.startsWith(QStringLiteral("Проверка SQLite: ")) ||
                     message == QStringLiteral("Файл книги повреждён или не является базой данных ORVEL."),
                 qPrintable(message));
    }
};

QTEST_GUILESS_MAIN(TestHealth)
#include "test_health.moc"
