#include "app/config/atomic_file.h"
#include "app/config/user_error.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace orvel;

class TestAtomicFile : public QObject {
    Q_OBJECT

private slots:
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

    void stale_temporary_never_lends_its_rights() {
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.json");
        {
            QFile stale(path + ".tmp");
            QVERIFY(stale.open(QIODevice::WriteOnly));
            stale.write("old");
        }
        ::chmod(QFile::encodeName(path + ".tmp").constData(), 0666);
        write_file_atomically(path, "{}", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
    }

    void failure_keeps_target_and_says_why_in_russian() {
        QTemporaryDir dir;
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

    void custom_suffix_names_the_temporary() {
        QTemporaryDir dir;
        const QString path = dir.filePath("book.db");
        write_file_atomically(path, "db", {}, QStringLiteral(".restore.tmp"));
        QVERIFY(QFile::exists(path));
        QVERIFY(!QFile::exists(path + ".restore.tmp"));
    }
};

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "test_atomic_file.moc"
