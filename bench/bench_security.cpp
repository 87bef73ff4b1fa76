// Figures of project protection and backups: the key derivation an author waits for at the
// password prompt, encrypting and decrypting a 100 MB book, and backup copies of it.
// Usage: bench_security [folder for the scratch files] (default: the system's temp folder).
#include "app/core/backup.h"
#include "app/core/security.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace orvel;

namespace {

// Times key derivation, encryption, decryption, backup and restore on one scratch database of
// about 100 MB, printing a median for each. The steps work on the same files, so their order
// matters: decryption reads what the last encryption run left, and the plain database is put back
// from a kept copy before each encryption and before the backups.
const QString PASSWORD = QStringLiteral("длинный пароль автора");

// Median of `runs` timings in milliseconds; `prepare` runs untimed before each.
double median_ms(int runs, const std::function<void()>& prepare, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        // Callers with nothing to prepare pass {}, which makes an empty function that would throw
        // if called.
        if (prepare) prepare();
        QElapsedTimer t;
        t.start();
        work();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    // With an odd number of runs this is the exact middle: 7 runs give index 3, the fourth
    // smallest. There must be at least one run, or the index points past an empty vector.
    return times[times.size() / 2];
}

// Fills the table until the bound text reaches the given number of bytes, so the file ends up
// somewhat larger. A row holds 30,400 bytes of UTF-8 text and 30,407 of HTML, so 100 MB takes
// 1,725 rows.
void make_database(const QString& path, qint64 bytes) {
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("CREATE TABLE scenes(id INTEGER PRIMARY KEY, content TEXT, content_html TEXT)");
    // Keeps the inserts in one transaction instead of committing each row. Leaving the scope
    // without commit() would roll them all back.
    SQLite::Transaction tx(db);
    SQLite::Statement insert(db, "INSERT INTO scenes(content, content_html) VALUES (?, ?)");
    const std::string text = QStringLiteral("Сцена, в которой герой долго идёт по лесу. ").repeated(400).toStdString();
    const std::string html = "<p>" + text + "</p>";
    for (qint64 written = 0; written < bytes; written += qint64(text.size() + html.size())) {
        insert.bind(1, text);
        insert.bind(2, html);
        insert.exec();
        // SQLite accepts new bindings only after the statement that has run is reset.
        insert.reset();
    }
    tx.commit();
}

void print(const char* what, double ms) { std::printf("%-48s %10.1f ms\n", what, ms); }

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir scratch(argc > 1 ? QDir(QString::fromLocal8Bit(argv[1])).filePath("bench-XXXXXX")
                                   : QDir::temp().filePath("bench-security-XXXXXX"));
    if (!scratch.isValid()) {
        std::fprintf(stderr, "no scratch folder\n");
        return 1;
    }
    const QString db = scratch.filePath("book.db");
    make_database(db, 100LL * 1024 * 1024);
    std::printf("database: %.1f MB\n", double(QFileInfo(db).size()) / (1024.0 * 1024.0));

    const QByteArray salt = QByteArray(security::SALT_SIZE, '\x5a');
    print("key derivation (PBKDF2, 390000 rounds)", median_ms(7, {}, [&] { security::derive_key(PASSWORD, salt); }));

    const QString keep = scratch.filePath("book.db.keep");
    QFile::copy(db, keep);
    auto restore_plain = [&] {
        // QFile::copy does not overwrite an existing file, so the old database has to go first.
        QFile::remove(db);
        QFile::copy(keep, db);
    };
    print("encrypt_file, 100 MB (2 derivations)",
          median_ms(3, restore_plain, [&] { security::encrypt_file(db, PASSWORD); }));
    const QString enc = db + security::ENC_SUFFIX;
    print("decrypt_bytes, 100 MB (1 derivation)",
          median_ms(3, {}, [&] { security::decrypt_bytes(enc, PASSWORD); }));
    // No preparation between runs, so each one relies on the encrypted file still being in place.
    print("decrypt_file, 100 MB (1 derivation)",
          median_ms(3, {}, [&] { security::decrypt_file(enc, PASSWORD); }));

    // Gives the backup steps a plain database, whatever state the steps above left it in.
    restore_plain();
    const QString backups = scratch.filePath("backups");
    {
        BackupManager manager(db);
        // Emptying the folder before each run, outside the timing, keeps earlier copies from
        // affecting the figure.
        print("backup_now, 100 MB, unprotected", median_ms(5, [&] { QDir(backups).removeRecursively(); },
                                                           [&] { manager.backup_now(); }));
    }
    {
        BackupManager manager(db, 10, 60, PASSWORD);
        print("backup_now, 100 MB, protected", median_ms(3, [&] { QDir(backups).removeRecursively(); },
                                                         [&] { manager.backup_now(); }));
        // Made outside the timing, so the three restores read the same copy and measure restoring
        // alone.
        const QString copy = *manager.backup_now();
        print("restore of an encrypted 100 MB copy", median_ms(3, {}, [&] { manager.restore(copy, PASSWORD); }));
    }
    return 0;
}
