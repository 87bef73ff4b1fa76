/*
 * Runs the atomic write and copy helpers on real files in temporary folders. The tests hold them
 * to one promise: the target has either its old content or the whole new one, and the temporary
 * beside it, named after the target plus a suffix, is gone after success and failure alike.
 * Failures are provoked with absent folders, wrong kinds of path and a simulated full disk, then
 * judged by the exception, its Russian text and what is left in the folder.
 */
#include "app/config/atomic_file.h"
#include "app/config/user_error.h"
#include "tests/support/full_disk.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace orvel;

namespace {

// A file that cannot be opened reads as empty, so callers compare with content that is not empty.
QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed QVERIFY leaves this helper but not the test that called it: the test is marked as
// failed and runs on. The bytes reach the disk when the file object closes at the end.
void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// What an independent tool says, trimmed; the exit code goes to `code`.
QString run(const QString& program, const QStringList& args, int* code = nullptr) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished();
    if (code) *code = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}


}  // namespace

class TestAtomicFile : public QObject {
    Q_OBJECT

private slots:
    // The second call meets an existing target, so this covers replacing as well as creating.
    void replaces_target_and_leaves_no_temporary() {
        QTemporaryDir dir;
        const QString path = dir.filePath("book.txt");
        write_file_atomically(path, "first");
        write_file_atomically(path, "second");
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("second"));
        QVERIFY(!QFile::exists(path + ".tmp"));
    }

    // Opening an existing file keeps its mode, so a reused temporary would pass 0666 on to the
    // settings. The mode is set with chmod because the umask would narrow it at creation.
    void stale_temporary_never_lends_its_rights() {
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.json");
        {
            QFile stale(path + ".tmp");
            QVERIFY(stale.open(QIODevice::WriteOnly));
            stale.write("old");
        }
        ::chmod(QFile::encodeName(path + ".tmp").constData(), 0666);
        // The rights asked for here, read and write for the owner, are the 0600 expected below.
        write_file_atomically(path, "{}", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
    }

    void failure_keeps_target_and_says_why_in_russian() {
        QTemporaryDir dir;
        // The folder does not exist, so not even the temporary can be created. The message names
        // the file without its path.
        const QString path = dir.filePath("missing-folder/book.txt");
        try {
            write_file_atomically(path, "text");
            QFAIL("expected a failure");
        } catch (const UserError& e) {
            QVERIFY(e.message().startsWith(QStringLiteral("Не удалось записать файл «book.txt»")));
        }
        QVERIFY(!QFile::exists(path));
        QVERIFY(!QFile::exists(path + ".tmp"));
    }

    // A write that the disk cuts short names the full disk: the file's own error text would
    // be empty ("Неизвестная ошибка") or the system's English.
    void full_disk_names_the_cause_data() {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("copy");
        QTest::newRow("nothing fits") << qint64(0) << false;
        QTest::newRow("cut short") << qint64(4096) << false;
        QTest::newRow("copy cut short") << qint64(4096) << true;
    }

    void full_disk_names_the_cause() {
        QFETCH(qint64, limit);
        QFETCH(bool, copy);
        QTemporaryDir dir;
        const QString source = dir.filePath("source.bin");
        const QString target = dir.filePath("e05.docx");
        // The phrase takes 25 bytes in UTF-8, so the content is 500,000 bytes, far past both
        // limits of 0 and 4096.
        const QByteArray bytes = QByteArray("Глава первая. ").repeated(20000);
        // Both files are written before the limit applies; otherwise the setup itself would fail.
        write(source, bytes);
        write(target, "old");
        const QString message = orvel::test::failure_on_a_full_disk(limit, [&] {
            if (copy)
                copy_file_atomically(source, target);
            else
                write_file_atomically(target, bytes);
        });
        // A failed copy names the source, a failed write names the target.
        const QString expected = copy ? QStringLiteral("Не удалось скопировать файл «source.bin»: ошибка записи копии (на диске не хватает места).")
                                      : QStringLiteral("Не удалось записать файл «e05.docx»: на диске не хватает места.");
        QCOMPARE(message, expected);
        QCOMPARE(read_all(target), QByteArray("old"));
        QVERIFY(!QFile::exists(target + ".tmp"));
    }

    void custom_suffix_names_the_temporary() {
        QTemporaryDir dir;
        const QString path = dir.filePath("book.db");
        write_file_atomically(path, "db", {}, QStringLiteral(".restore.tmp"));
        QVERIFY(QFile::exists(path));
        QVERIFY(!QFile::exists(path + ".restore.tmp"));
    }
    // Several pieces and a ragged tail, over an older copy, with the source's times kept.
    void copy_streams_content_and_keeps_times() {
        QTemporaryDir dir;
        const QString source = dir.filePath("source.pdf");
        const QString target = dir.filePath("copy.pdf");
        QByteArray bytes;
        // Grows to at least 2,621,440 bytes. The numbers do not repeat, so a lost or swapped piece
        // shows, the zero bytes rule out handling as text, and the last number may run past the
        // bound, which gives the uneven end.
        for (int i = 0; bytes.size() < (5 << 20) / 2; ++i) bytes.append(QByteArray::number(i * 7919)).append('\0');
        write(source, bytes);
        write(target, "older copy");
        const QDateTime when = QDateTime::fromSecsSinceEpoch(978307200);  // 2001-01-01
        {
            // The time is set after the content, since writing would renew it. ReadWrite keeps the
            // bytes that WriteOnly would truncate, and the block closes the file before it is
            // copied.
            QFile f(source);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
        }
        copy_file_atomically(source, target);
        int code = -1;
        // cmp ends with 0 only when the two files are identical byte for byte.
        run("cmp", {source, target}, &code);
        QCOMPARE(code, 0);
        QCOMPARE(run("stat", {"-c", "%Y", target}), QStringLiteral("978307200"));
        QVERIFY(!QFile::exists(target + ".tmp"));
    }

    void copy_replaces_a_stale_temporary() {
        QTemporaryDir dir;
        const QString source = dir.filePath("a.txt");
        const QString target = dir.filePath("b.txt");
        write(source, "fresh");
        // The old temporary is longer than the 5 bytes of the source, so writing over it without
        // truncating would leave a tail in the target.
        write(target + ".tmp", "half of an interrupted copy that was longer");
        copy_file_atomically(source, target);
        QCOMPARE(read_all(target), QByteArray("fresh"));
        QVERIFY(!QFile::exists(target + ".tmp"));
    }

    // Paths are relative to the test folder, where "out" is an empty folder, "plain" is a file and
    // "a.pdf" is a valid source.
    void copy_failure_leaves_nothing_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("reason");
        QTest::newRow("source gone") << "gone.pdf" << "out/copy.pdf" << "файл не найден";
        QTest::newRow("source is a folder") << "out" << "out/copy.pdf" << "это папка, а не файл";
        QTest::newRow("target folder missing") << "a.pdf" << "missing/copy.pdf" << "не удаётся создать копию";
        QTest::newRow("target folder is a file") << "a.pdf" << "plain/copy.pdf" << "не удаётся создать копию";
        QTest::newRow("target is a folder") << "a.pdf" << "out" << "на месте копии лежит папка";
        QTest::newRow("onto itself") << "a.pdf" << "a.pdf" << "файл нельзя скопировать сам в себя";
    }

    void copy_failure_leaves_nothing() {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("out"));
        write(dir.filePath("a.pdf"), "pdf");
        write(dir.filePath("plain"), "a file where a folder should be");
        // This list covers the top level alone, so the inside of "out" is checked separately at
        // the end.
        const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        try {
            copy_file_atomically(dir.filePath(source), dir.filePath(target));
            QFAIL("expected a failure");
        } catch (const FileCopyError& e) {
            // The start is enough: the reason may go on with details of the system.
            QVERIFY2(e.reason().startsWith(reason), qPrintable(e.reason()));
            QVERIFY(e.message().startsWith(QStringLiteral("Не удалось скопировать файл «%1»: ").arg(QFileInfo(source).fileName())));
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        QVERIFY(QDir(dir.filePath("out")).isEmpty());
        // Matters most for the copy onto itself, where opening the target for writing would empty
        // the source.
        QCOMPARE(read_all(dir.filePath("a.pdf")), QByteArray("pdf"));
    }
};

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "test_atomic_file.moc"
