// One writer per book, between processes: a child of this test program takes a book's lock the
// way a studio's opening does; the parent is refused and told where, and takes the lock once the
// child is killed.

#include "app/core/book_lock.h"
#include "app/core/leftovers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

using namespace orvel;

namespace {

constexpr char kChildFolder[] = "ORVEL_BOOK_LOCK_CHILD";

// The child: takes the lock, says so, and keeps it until its input ends (or it is killed).
int run_child(const QString& folder) {
    // The lock lasts as long as this frame. At end of input the function returns and the lock is
    // destroyed normally; SIGKILL skips that destructor, which is the case the parent wants to
    // see.
    BookLock lock(folder);
    std::printf("%s\n", lock.held() ? "held" : "refused");
    // stdout is a pipe here and so fully buffered. Without the flush the word would stay in the
    // child while getline blocks, and the parent would wait until its timeout.
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    return 0;
}

// Runs this same program as a second process. The destructor matters on failure: a failed QVERIFY
// returns from the test at once, and the child must not go on holding the folder.
struct Child {
    QProcess process;
    bool start(const QString& folder) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildFolder), folder);
        process.setProcessEnvironment(env);
        process.start(QCoreApplication::applicationFilePath(), {});
        if (!process.waitForStarted(10000)) return false;
        // A read may bring part of a line, so the loop goes on until a whole one is there. A child
        // that exits without a word makes the wait fail, which ends the loop.
        while (!process.canReadLine())
            if (!process.waitForReadyRead(10000)) return false;
        // False covers a refused lock as well as a child that did not start or did not answer in
        // time.
        return process.readLine().trimmed() == "held";
    }
    // Call this on a running child. Once a process has ended processId() is 0, and ::kill(0,
    // SIGKILL) would hit the test's whole process group; the destructor checks the state for that
    // reason.
    void kill() {
        ::kill(pid_t(process.processId()), SIGKILL);
        // Waits until the process is really gone, so that its lock is released before the caller
        // tries to take it.
        process.waitForFinished(10000);
    }
    ~Child() {
        if (process.state() != QProcess::NotRunning) kill();
    }
};

// False also when the tool is missing or lacks the privilege to change the attribute; the caller
// then skips its test.
bool chattr(const QString& flag, const QString& path) {
    QProcess p;
    p.start(QStringLiteral("chattr"), {flag, path});
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A failing QVERIFY here returns from this helper alone: the test is marked failed, but its caller
// carries on. The bytes are on file when the function returns, as f closes on the way out.
void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

class TestBookLock : public QObject {
    Q_OBJECT

private slots:
    void second_process_is_refused_until_the_first_is_killed_data() {
        QTest::addColumn<QString>("book");
        QTest::newRow("plain book") << QStringLiteral("book.db");
        QTest::newRow("protected book") << QStringLiteral("book.db.enc");
    }

    void second_process_is_refused_until_the_first_is_killed() {
        QFETCH(QString, book);
        QTemporaryDir dir;
        // A folder name outside ASCII also has to survive the environment variable, the lock and
        // the refusal message.
        const QString folder = dir.filePath(QStringLiteral("Роман"));
        QVERIFY(QDir().mkpath(folder));
        write(QDir(folder).filePath(book), "book");

        Child first;
        QVERIFY(first.start(folder));
        {
            BookLock second(folder);
            QCOMPARE(second.outcome(), BookLock::Outcome::HeldElsewhere);
            // The holder must be the child, so its process id is expected here and not that of
            // this process.
            QCOMPARE(second.holder().pid, first.process.processId());
            QCOMPARE(second.holder().host, QSysInfo::machineHostName());
            const QString message = second.refusal_message();
            QVERIFY2(message.contains(QDir::toNativeSeparators(folder)), qPrintable(message));
            QVERIFY2(message.contains(QStringLiteral("процесс %1").arg(first.process.processId())), qPrintable(message));
            QVERIFY2(message.contains(QSysInfo::machineHostName()), qPrintable(message));
        }
        // The killed holder leaves its file; the lock itself went with the process.
        first.kill();
        // By now the refused lock has been destroyed too, so this also shows that a refused opener
        // does not remove the holder's file.
        QVERIFY(QFileInfo::exists(QDir(folder).filePath(BookLock::FILE_NAME)));
        {
            BookLock taken(folder);
            QVERIFY(taken.held());
            // A third opener now meets this process.
            Child third;
            // The child answers "refused", so start() gives false, but it still waits for input.
            // Locals die in reverse order: third is killed first, then taken lets the lock go.
            QVERIFY(!third.start(folder));
        }
        // Let go on close: the folder keeps nothing of the lock.
        QVERIFY(!QFileInfo::exists(QDir(folder).filePath(BookLock::FILE_NAME)));
        // Hidden files are listed too, so a lock file under a dotted name would show up here.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{book});
    }

    void second_window_of_one_process_is_refused() {
        QTemporaryDir dir;
        BookLock first(dir.path());
        QVERIFY(first.held());
        // A lock that the system grants per process would let this second object through; it must
        // be refused, with this process named as holder.
        BookLock second(dir.path());
        QCOMPARE(second.outcome(), BookLock::Outcome::HeldElsewhere);
        QCOMPARE(second.holder().pid, QCoreApplication::applicationPid());
    }

    void read_only_folder_takes_no_lock() {
        QTemporaryDir dir;
        // The immutable attribute stops even root, which permission bits do not.
        if (!chattr(QStringLiteral("+i"), dir.path())) QSKIP("chattr +i does not work here (no immutable attribute)");
        BookLock lock(dir.path());
        // Cleared before the first check: a failed QCOMPARE returns at once, and the temporary
        // folder could not be deleted while immutable.
        chattr(QStringLiteral("-i"), dir.path());
        QCOMPARE(lock.outcome(), BookLock::Outcome::FolderReadOnly);
        QCOMPARE(lock.reason(), QStringLiteral("нет прав на запись в эту папку или в этот файл"));
        QString why;
        // With the attribute gone the same folder is writable, so the refusal above came from the
        // attribute.
        QVERIFY(can_write(dir.path(), &why));
    }

    // The rule removes every temporary name the studio makes and nothing else.
    void leftovers_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("removed");
        const auto row = [](const char* name, bool removed) { QTest::newRow(name) << QString::fromUtf8(name) << removed; };
        row("book.db.tmp", true);
        row("book.db.enc.tmp", true);
        row("book.db.restore.tmp-journal", true);
        row("book.temporaries.tmp", true);
        row("backups/book_20250101_101010.db.tmp", true);
        row("backups/book_20250101_101010_02.db.enc.tmp", true);
        row("backups/book_20250101_101010.db.tmp-journal", true);
        row("backups/book_before_schema_0_to_12_20250101_101010.db.tmp", true);
        row("backups/book_before_schema_0_to_12_20250101_101010.db.tmp-journal", true);
        row("backups/book_before_schema_3_to_12_20250101_101010.db.enc.tmp", true);
        // What must stay: finished books and backups, a journal without ".tmp", the lock file, and
        // near misses. "book.db.tmp.bak" has a further suffix, "my_book_..." a prefix,
        // "2025_101010" too short a date, and "media/" is not the backups folder.
        row("book.db", false);
        row("book.db.enc", false);
        row("book.db-journal", false);
        row("book.lock", false);
        row("notes.tmp", false);
        row("book.db.tmp.bak", false);
        row("backups/book_20250101_101010.db", false);
        row("backups/book_before_schema_0_to_12_20250101_101010.db", false);
        row("backups/book_before_schema_0_to_12_20250101_101010.db.enc", false);
        row("backups/my_book_20250101_101010.db.tmp", false);
        row("backups/book_2025_101010.db.tmp", false);
        row("media/book.db.tmp", false);
    }

    void leftovers() {
        QFETCH(QString, name);
        QFETCH(bool, removed);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        write(path, "leftover");
        const QStringList gone = remove_leftover_temporary_files(dir.path());
        QCOMPARE(QFileInfo::exists(path), !removed);
        // Removed files are reported relative to the folder, with the subfolder included, as in
        // "backups/book_20250101_101010.db.tmp".
        QCOMPARE(gone, removed ? QStringList{name} : QStringList{});
    }

    void links_under_leftover_names_stay() {
        QTemporaryDir dir;
        write(dir.filePath("elsewhere.txt"), "the author's");
        QVERIFY(QFile::link(dir.filePath("elsewhere.txt"), dir.filePath("book.db.tmp")));
        QVERIFY(remove_leftover_temporary_files(dir.path()).isEmpty());
        // isSymLink looks at the link itself, whereas exists() would follow it to the target.
        QVERIFY(QFileInfo(dir.filePath("book.db.tmp")).isSymLink());
    }

    // An export's `<target>.tmp` lies beside a target the author chose: the book's note of it
    // lets the next opening (or the next export) remove it, and only it.
    void noted_export_temporaries() {
        QTemporaryDir book;
        QTemporaryDir exports;
        const QString killed = exports.filePath("Роман.docx.tmp");
        const QString finished = exports.filePath("Роман.epub.tmp");
        const QString authors = exports.filePath("Черновик.docx.tmp");
        write(authors, "the author's own");
        {
            // A kill mid-way: the note stays with the half-written file.
            auto* note = new PendingTemporary(book.path(), killed);
            // The note comes first, then the file. A kill between the two leaves a note without a
            // file, not a file nobody knows of.
            write(killed, "half an export");
            Q_UNUSED(note);  // never destroyed, as in a killed process
        }
        {
            const PendingTemporary note(book.path(), finished);
            // The next export's note found the killed one's file and removed it.
            QVERIFY(!QFileInfo::exists(killed));
            write(finished, "a whole export");
            // The rename happens while the note is alive. When the note ends, nothing is left
            // under the temporary name and the list file goes too.
            QVERIFY(QFile::rename(finished, exports.filePath("Роман.epub")));
        }
        QVERIFY(!QFileInfo::exists(QDir(book.path()).filePath(PendingTemporary::LIST_NAME)));

        // The same kill again, but this time the clean-up at opening has to find the file, not the
        // next export's note.
        new PendingTemporary(book.path(), killed);
        write(killed, "half an export");
        const QStringList gone = remove_leftover_temporary_files(book.path());
        // Noted files lie outside the book's folder and are reported by full native path, unlike
        // the relative names in leftovers().
        QCOMPARE(gone, QStringList{QDir::toNativeSeparators(killed)});
        // Same folder and same ".docx.tmp" ending, yet it stays, because no note names it.
        QVERIFY(QFileInfo::exists(authors));
        QVERIFY(QFileInfo::exists(exports.filePath("Роман.epub")));
        QVERIFY(!QFileInfo::exists(QDir(book.path()).filePath(PendingTemporary::LIST_NAME)));
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The child must turn off before qExec; otherwise it would run the tests and start children of
    // its own.
    if (qEnvironmentVariableIsSet(kChildFolder)) return run_child(qEnvironmentVariable(kChildFolder));
    TestBookLock test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_book_lock.moc"
