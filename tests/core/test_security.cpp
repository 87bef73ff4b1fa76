/*
 * Tests password encryption at three levels: tokens held in memory, whole project files, and
 * restoring backups. Token tests use vectors from fixture files, fixed times and altered bytes.
 * File tests encrypt and decrypt a random payload in a temporary directory, then exchange files
 * with Python's cryptography package in both directions to pin the layout: a 13-byte signature, a
 * 16-byte salt, then the token. The last test compares snapshots of the directory before and after
 * an operation that fails, so a failure may neither change nor leave a file.
 */
#include "app/config/user_error.h"
#include "app/core/backup.h"
#include "app/core/fernet.h"
#include "app/core/security.h"
#include "tests/support/full_disk.h"
#include "support/core_support.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

using namespace orvel;
using orvel::test::FileSizeLimit;
using orvel::test::read_all;
using orvel::test::write_all;

namespace {

// Letters outside ASCII and a space make the password's byte encoding matter; the Python side is
// given its UTF-8 bytes.
const QString PASSWORD = QStringLiteral("Тайна ёлки 2025");

// The loop writes each byte, so the uninitialized buffer is never read. Values span 0 to 255, so
// zero bytes turn up and text handling of the data would show.
QByteArray random_payload(int size) {
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) data[i] = char(QRandomGenerator::global()->bounded(256));
    return data;
}

// Every file below `dir` with its bytes: comparing two of these shows any change,
// any new file (such as a leftover temporary) and any lost one.
QMap<QString, QByteArray> snapshot(const QString& dir) {
    QMap<QString, QByteArray> files;
    // Hidden and system files are listed as well, since a leftover temporary file may carry such a
    // mark. Subdirectories bring in the backups folder.
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(dir).relativeFilePath(path), read_all(path));
    }
    return files;
}

// A missing or unreadable file gives an empty array. Callers must check for that, or their loops
// would run zero times and pass.
QJsonArray load_vectors(const QString& name) {
    QFile f(QStringLiteral(ORVEL_TEST_FIXTURES "/fernet/") + name);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).array();
}

QByteArray secret_of(const QJsonObject& v) {
    return QByteArray::fromBase64(v.value("secret").toString().toLatin1(),
                                  QByteArray::Base64UrlEncoding);
}

// Gives whole seconds since the epoch, the unit in which tokens are stamped and checked.
qint64 time_of(const QJsonObject& v) {
    return QDateTime::fromString(v.value("now").toString(), Qt::ISODate).toSecsSinceEpoch();
}

struct PythonResult {
    // Stays -1 unless the process ended normally, so a comparison with 0 also covers a crash, a
    // timeout and a missing interpreter.
    int exit_code = -1;
    QByteArray out;
    QByteArray err;
};

// The script is passed with -c, so the given arguments start at sys.argv[1].
PythonResult run_python(const QString& script, const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), script} + args);
    PythonResult r;
    // Returns false after two minutes and also when python3 could not be started; the error text
    // tells the two apart.
    if (!p.waitForFinished(120000)) {
        r.err = "python3 did not finish: " + p.errorString().toUtf8();
        return r;
    }
    r.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Derives the Fernet key as the application must: PBKDF2 with SHA-256, 390,000 rounds and 32
// bytes, in URL-safe base64. A changed parameter on either side breaks both exchange tests. The
// password comes as hex, so the locale's encoding of command-line arguments cannot alter it.
const char* PY_PRELUDE = R"(
import sys, base64, hashlib
from cryptography.fernet import Fernet
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC
def key(password_hex, salt):
    kdf = PBKDF2HMAC(algorithm=hashes.SHA256(), length=32, salt=salt, iterations=390000)
    return base64.urlsafe_b64encode(kdf.derive(bytes.fromhex(password_hex)))
)";

}  // namespace

class TestSecurity : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this slot first and skips the others if it fails, so a build without encryption
    // gives one clear failure.
    void initTestCase() { QVERIFY(security::HAS_CRYPTO); }

    void fernet_generates_published_vectors() {
        const QJsonArray vectors = load_vectors("generate.json");
        QVERIFY(!vectors.isEmpty());
        for (const QJsonValue& value : vectors) {
            const QJsonObject v = value.toObject();
            QByteArray iv;
            // The fixture holds the IV as a list of numbers; each one becomes one byte.
            for (const QJsonValue& b : v.value("iv").toArray()) iv.append(char(b.toInt()));
            const QByteArray src = v.value("src").toString().toUtf8();
            // With time and IV both given, encryption has no random part left, and the token can
            // be compared byte for byte.
            const QByteArray token = fernet::encrypt(secret_of(v), src, time_of(v), iv);
            QCOMPARE(token, v.value("token").toString().toLatin1());
            // A rejected token turns into readable text in the failure message, where reading an
            // empty optional would be undefined.
            QCOMPARE(fernet::decrypt(secret_of(v), token).value_or("<rejected>"), src);
        }
    }

    void fernet_verifies_published_vectors() {
        const QJsonArray vectors = load_vectors("verify.json");
        QVERIFY(!vectors.isEmpty());
        for (const QJsonValue& value : vectors) {
            const QJsonObject v = value.toObject();
            const QByteArray token = v.value("token").toString().toLatin1();
            const QByteArray src = v.value("src").toString().toUtf8();
            const qint64 ttl = v.value("ttl_sec").toInt();
            const qint64 now = time_of(v);
            QCOMPARE(fernet::decrypt(secret_of(v), token, ttl, now).value_or("<rejected>"), src);
            // Without a time-to-live the token's age does not count, so an old stamp is accepted
            // against today's clock.
            QCOMPARE(fernet::decrypt(secret_of(v), token).value_or("<rejected>"), src);
            // The same token past its time-to-live, or seen from long before it was made.
            QVERIFY(!fernet::decrypt(secret_of(v), token, ttl, now + ttl + 5));
            // An hour before the stamp is well beyond the allowed clock skew, which the boundary
            // rows below put at 60 seconds.
            QVERIFY(!fernet::decrypt(secret_of(v), token, ttl, now - 3600));
        }
    }

    // Stamps and limits at the ends of the range decide by order, never by a sum that wraps.
    void fernet_time_check_at_the_ends_of_the_range_data() {
        QTest::addColumn<qint64>("stamp");
        QTest::addColumn<qint64>("ttl");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<bool>("accepted");
        const qint64 most = std::numeric_limits<qint64>::max();
        const qint64 least = std::numeric_limits<qint64>::min();
        // Stamp plus limit would overflow here, although the token is brand new and must be
        // accepted.
        QTest::newRow("largest stamp, largest limit, now at the stamp") << most << most << most << true;
        // The stamp lies far in the future, so it is refused even though the limit of 60 has not
        // run out.
        QTest::newRow("largest stamp seen from today") << most << qint64(60) << qint64(1'700'000'000) << false;
        QTest::newRow("largest limit keeps an old token") << qint64(0) << most << qint64(1'700'000'000) << true;
        QTest::newRow("now at the largest value, token old") << qint64(0) << qint64(60) << most << false;
        QTest::newRow("now at the smallest value") << qint64(0) << qint64(60) << least << false;
        // A negative limit refuses a token even in the second it was made.
        QTest::newRow("negative limit") << qint64(100) << least << qint64(100) << false;
        // The stamp is 160 and now is 100, exactly 60 seconds ahead and still accepted. The next
        // row has 161, one second too many.
        QTest::newRow("stamp a minute ahead") << qint64(160) << qint64(10) << qint64(100) << true;
        QTest::newRow("stamp just past the skew") << qint64(161) << qint64(10) << qint64(100) << false;
    }

    void fernet_time_check_at_the_ends_of_the_range() {
        QFETCH(qint64, stamp);
        QFETCH(qint64, ttl);
        QFETCH(qint64, now);
        QFETCH(bool, accepted);
        const QByteArray key(fernet::KEY_SIZE, 'k');
        // Repeated letters will do for key and IV, as the outcome depends on the three times
        // alone.
        const QByteArray token = fernet::encrypt(key, "plain", stamp, QByteArray(fernet::IV_SIZE, 'i'));
        QCOMPARE(fernet::decrypt(key, token, ttl, now).has_value(), accepted);
    }

    void fernet_rejects_tampered_tokens_data() {
        QTest::addColumn<int>("flip_at");  // byte of the raw token to change, -1 for none
        QTest::addColumn<QByteArray>("text_suffix");
        QTest::addColumn<bool>("other_key");
        // A raw token holds the version in byte 0, the time in bytes 1 to 8, the IV in bytes 9 to
        // 24, then the ciphertext, and the HMAC in the last 32 bytes. Offsets 0, 4, 12 and 30 thus
        // touch one field each.
        QTest::newRow("version byte") << 0 << QByteArray() << false;
        QTest::newRow("timestamp") << 4 << QByteArray() << false;
        QTest::newRow("iv") << 12 << QByteArray() << false;
        QTest::newRow("ciphertext") << 30 << QByteArray() << false;
        // Negative offsets count from the end. The last byte but one is used because -1 already
        // means no change.
        QTest::newRow("hmac") << -2 << QByteArray() << false;
        QTest::newRow("other key") << -1 << QByteArray() << true;
        QTest::newRow("text cut short") << -1 << QByteArray("cut") << false;
        // These two characters belong to the standard base64 alphabet and not to the URL-safe one
        // used for tokens.
        QTest::newRow("foreign characters") << -1 << QByteArray("+/") << false;
    }

    void fernet_rejects_tampered_tokens() {
        QFETCH(int, flip_at);
        QFETCH(QByteArray, text_suffix);
        QFETCH(bool, other_key);
        const QByteArray key = fernet::random_bytes(fernet::KEY_SIZE);
        const QByteArray token = fernet::encrypt(key, "Глава первая, в которой всё начинается");
        // The unaltered token has to open first, otherwise the rejection below could have another
        // cause.
        QVERIFY(fernet::decrypt(key, token));

        QByteArray raw = QByteArray::fromBase64(token, QByteArray::Base64UrlEncoding);
        if (flip_at != -1) {
            const int at = flip_at >= 0 ? flip_at : raw.size() + flip_at;
            // Flips the lowest bit, so the byte is certain to differ whatever it held.
            raw[at] = char(raw[at] ^ 0x01);
        }
        QByteArray text = raw.toBase64(QByteArray::Base64UrlEncoding);
        // Removing four characters keeps the length a multiple of four, so the text still decodes
        // as base64 and the loss must be noticed in the contents. The foreign characters overwrite
        // positions 8 and 9, leaving the length as it was.
        if (text_suffix == "cut") text.chop(4);
        else if (!text_suffix.isEmpty()) text = text.left(8) + text_suffix + text.mid(10);
        const QByteArray use_key = other_key ? fernet::random_bytes(fernet::KEY_SIZE) : key;
        QVERIFY(!fernet::decrypt(use_key, text));
    }

    void encrypts_and_decrypts_files() {
        QTemporaryDir tmp;
        const QString db = tmp.filePath("book.db");
        // The size leaves a remainder of 1 when divided by the 16-byte cipher block, so the last
        // block is a partial one.
        const QByteArray original = random_payload(70001);
        write_all(db, original);

        const QString enc = security::encrypt_file(db, PASSWORD);
        QCOMPARE(enc, db + ".enc");
        // Looking in the project directory must lead to the same file that encryption reported.
        QCOMPARE(enc, security::encrypted_db(tmp.path()));
        // Encryption replaces the plain file. Decryption by default keeps the encrypted one, as
        // checked further down, and removes it when false is passed.
        QVERIFY(!QFile::exists(db));
        const QByteArray first = read_all(enc);
        QVERIFY(first.startsWith("TAMBERLOWICK1"));
        QVERIFY(security::verify_password(enc, PASSWORD));
        QCOMPARE(security::decrypt_bytes(enc, PASSWORD), original);

        QCOMPARE(security::decrypt_file(enc, PASSWORD), db);
        QCOMPARE(read_all(db), original);
        QVERIFY(QFile::exists(enc));
#ifdef Q_OS_UNIX
        // Files written in either direction must be closed to the group and to others, so the book
        // is readable by its owner alone.
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                            QFileDevice::ReadOther | QFileDevice::WriteOther;
        QCOMPARE(QFile::permissions(db) & others, QFileDevice::Permissions{});
        QCOMPARE(QFile::permissions(enc) & others, QFileDevice::Permissions{});
#endif

        // A new encryption of the same bytes takes a new salt and a new IV.
        security::encrypt_file(db, PASSWORD);
        const QByteArray second = read_all(enc);
        QVERIFY(first.mid(13, 16) != second.mid(13, 16));
        // Sixty characters of the token decode to 45 bytes, which cover the version, the time, the
        // whole IV and the first 20 bytes of ciphertext.
        QVERIFY(first.mid(29, 60) != second.mid(29, 60));

        QCOMPARE(security::decrypt_file(enc, PASSWORD, false), db);
        QCOMPARE(read_all(db), original);
        QVERIFY(!QFile::exists(enc));
        // The plain database is the one file left, so no temporary from the three rewrites
        // remains.
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files), QStringList{"book.db"});
    }

    void our_file_opens_with_python_cryptography() {
        QTemporaryDir tmp;
        const QString db = tmp.filePath("book.db");
        const QByteArray original = random_payload(123457);
        write_all(db, original);
        const QString enc = security::encrypt_file(db, PASSWORD);

        // The script splits the file by fixed offsets, signature to 13 and salt to 29, and prints
        // a digest, which keeps the binary payload out of the pipe.
        const QString script = QString::fromLatin1(PY_PRELUDE) + R"(
data = open(sys.argv[1], 'rb').read()
assert data[:13] == b'TAMBERLOWICK1', 'signature'
plain = Fernet(key(sys.argv[2], data[13:29])).decrypt(data[29:])
sys.stdout.write(hashlib.sha256(plain).hexdigest())
)";
        const PythonResult r = run_python(script, {enc, QString::fromLatin1(PASSWORD.toUtf8().toHex())});
        // Checked before the output, so a failure shows Python's own error and not a mere
        // difference in digests.
        QVERIFY2(r.exit_code == 0, r.err.constData());
        QCOMPARE(r.out, QCryptographicHash::hash(original, QCryptographicHash::Sha256).toHex());
    }

    void python_cryptography_file_opens_with_us() {
        QTemporaryDir tmp;
        // The payload goes under another name, so book.db does not exist until decryption creates
        // it.
        const QString source = tmp.filePath("source.bin");
        const QString enc = tmp.filePath("book.db.enc");
        const QByteArray original = random_payload(54321);
        write_all(source, original);

        const QString script = QString::fromLatin1(PY_PRELUDE) + R"(
import os
salt = os.urandom(16)
token = Fernet(key(sys.argv[2], salt)).encrypt(open(sys.argv[1], 'rb').read())
open(sys.argv[3], 'wb').write(b'TAMBERLOWICK1' + salt + token)
)";
        const PythonResult r =
            run_python(script, {source, QString::fromLatin1(PASSWORD.toUtf8().toHex()), enc});
        QVERIFY2(r.exit_code == 0, r.err.constData());

        QVERIFY(security::verify_password(enc, PASSWORD));
        // The target name is the encrypted name without ".enc", in the same directory.
        QCOMPARE(security::decrypt_file(enc, PASSWORD), tmp.filePath("book.db"));
        QCOMPARE(read_all(tmp.filePath("book.db")), original);
    }

    // Each bad input fails with its message and leaves every file of the project as it was.
    void bad_input_leaves_project_untouched_data() {
        QTest::addColumn<QString>("operation");
        // Says how to spoil the encrypted file. In the restore rows it is the name of the backup
        // to restore instead.
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");  // a trailing "…" matches the start only
        const QString wrong = QStringLiteral("Неверный пароль.");
        // A wrong password and a damaged token share one message: in both cases the token fails
        // authentication, and the two cannot be told apart.
        QTest::newRow("wrong password, open") << "decrypt_file" << "" << "не тот" << wrong;
        QTest::newRow("wrong password, verify") << "verify_password" << "" << "не тот" << wrong;
        QTest::newRow("damaged token") << "decrypt_file" << "flip" << PASSWORD << wrong;
        QTest::newRow("truncated file") << "decrypt_file" << "truncate" << PASSWORD << wrong;
        QTest::newRow("signature only") << "decrypt_bytes" << "signature only" << PASSWORD << wrong;
        QTest::newRow("plain database as encrypted") << "decrypt_file" << "plain db" << PASSWORD
                                                    << "Это не зашифрованный файл проекта.";
        QTest::newRow("empty password") << "encrypt_file" << "" << ""
                                        << "Пароль не может быть пустым.";
        QTest::newRow("text file named like a backup")
            << "restore" << "book_20250101_120000.db" << "" << "Выбранный файл не является резервной копией книги.";
        QTest::newRow("encrypted copy, wrong password")
            << "restore" << "book_20250101_120500.db.enc" << "не тот" << wrong;
        QTest::newRow("encrypted copy without password")
            << "restore" << "book_20250101_120500.db.enc" << "" << "Для этой резервной копии нужен пароль.";
        QTest::newRow("plain database as encrypted copy")
            << "restore" << "book_20250101_121000.db.enc" << PASSWORD << "Это не зашифрованный файл проекта.";
        QTest::newRow("full disk during encryption")
            << "encrypt_file" << "full disk" << PASSWORD
            << QStringLiteral("Не удалось записать файл «book.db.enc.tmp»: …");
    }

    void bad_input_leaves_project_untouched() {
        QFETCH(QString, operation);
        QFETCH(QString, damage);
        QFETCH(QString, password);
        QFETCH(QString, message);
        QTemporaryDir tmp;
        const QString db = tmp.filePath("book.db");
        const QString enc = db + ".enc";
        // The encrypted file holds the state of the last close, book.db the work since.
        write_all(db, "older state " + random_payload(30000));
        // This removes book.db, so the line after it writes a new one. The two files then hold
        // different states, and a failed operation that overwrote either would show.
        security::encrypt_file(db, PASSWORD);
        write_all(db, "SQLite format 3" + QByteArray(1, '\0') + random_payload(65536));

        QByteArray enc_bytes = read_all(enc);
        // Swaps one character in the middle for another letter of the base64 alphabet, so the text
        // still decodes and the token's authentication has to catch it.
        if (damage == "flip") enc_bytes[enc_bytes.size() / 2] = enc_bytes[enc_bytes.size() / 2] == 'A' ? 'B' : 'A';
        // Keeps the signature, the salt and 100 characters of the token, so the file is still
        // recognised as an encrypted project.
        if (damage == "truncate") enc_bytes.truncate(29 + 100);
        if (damage == "signature only") enc_bytes.truncate(13);
        if (damage == "plain db") enc_bytes = read_all(db);
        write_all(enc, enc_bytes);
        // Copies to restore from: a text file, an encrypted copy and a plain database
        // dressed as an encrypted one.
        QVERIFY(QDir().mkpath(tmp.filePath("backups")));
        write_all(tmp.filePath("backups/book_20250101_120000.db"), "Это заметки, а не книга.\n");
        write_all(tmp.filePath("backups/book_20250101_120500.db"), read_all(db));
        // Turns the copy just written into "book_20250101_120500.db.enc", the name the restore
        // rows use.
        security::encrypt_file(tmp.filePath("backups/book_20250101_120500.db"), PASSWORD);
        write_all(tmp.filePath("backups/book_20250101_121000.db.enc"), read_all(db));
        // Taken after the damage is done, so the spoiled file itself belongs to the state that
        // must be preserved.
        const auto before = snapshot(tmp.path());

        QString got;
        try {
#ifdef Q_OS_UNIX
            std::optional<FileSizeLimit> limit;
            // The database has 65,552 bytes, so the limit is 69,648. Base64 makes the encrypted
            // file about a third larger, 87,529 bytes, so writing it has to fail partway. The
            // limit lives inside the try block and ends before the second snapshot.
            if (damage == "full disk") limit.emplace(rlim_t(read_all(db).size() + 4096));
#else
            if (damage == "full disk") QSKIP("needs a per-process file size limit");
#endif
            // Picks the call by the row's name. For a restore, an empty password is passed as no
            // password at all, which is what the row about a missing one needs.
            if (operation == "decrypt_file") security::decrypt_file(enc, password);
            else if (operation == "verify_password") security::verify_password(enc, password);
            else if (operation == "decrypt_bytes") security::decrypt_bytes(enc, password);
            else if (operation == "encrypt_file") security::encrypt_file(db, password);
            else if (operation == "restore")
                BackupManager(db).restore(tmp.filePath("backups/" + damage),
                                          password.isEmpty() ? std::nullopt : std::optional(password));
            // Reached when nothing was thrown; the comparison below then fails with this text.
            // Exceptions other than UserError are not caught and fail the test by themselves.
            got = QStringLiteral("<no failure>");
        } catch (const UserError& e) {
            got = e.message();
        }
        // A message ending in an ellipsis is compared without it and as a beginning, because the
        // rest is the system's own wording.
        if (message.endsWith(QChar(0x2026))) QVERIFY2(got.startsWith(message.chopped(1)), qPrintable(got));
        else QCOMPARE(got, message);

        const auto after = snapshot(tmp.path());
        // Names are compared first, so an extra or lost file fails on this line and changed
        // contents on the next.
        QCOMPARE(after.keys(), before.keys());
        QVERIFY(after == before);
    }
};

// Files and encryption need just a core application object, so the test runs without a display.
QTEST_GUILESS_MAIN(TestSecurity)
#include "test_security.moc"
