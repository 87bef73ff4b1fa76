#pragma once

// Header-only helpers of the studio's tests for books on disk: a file's bytes, the files of a
// folder and their fingerprints, the backup copies of a book, a closed protected book, and
// an outside tool's answer, and the title of a protected book read without the studio.

#include "app/core/security.h"
#include "ui/support/studio_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QtTest>

namespace orvel::test {

inline QString sha256_of(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("missing");
    return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
}

// A file's bytes; empty when it cannot be read.
inline QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Every file below `folder`, relative, sorted.
inline QStringList files_in(const QString& folder) {
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

inline QStringList backups_in(const QString& folder) {
    QStringList out;
    for (const QString& name : files_in(folder)) {
        if (name.startsWith(QStringLiteral("backups/"))) out << name.mid(8);
    }
    return out;
}

// Fingerprints of every file below `folder`: name and content hash.
inline QStringList fingerprint(const QString& folder) {
    QStringList out;
    for (const QString& name : files_in(folder)) out << name + QLatin1Char(' ') + sha256_of(QDir(folder).filePath(name));
    return out;
}

// A closed protected book: only book.db.enc in the folder.
inline void make_protected_book(const QString& folder, const QString& title, const QString& password) {
    make_book(folder, title);
    security::encrypt_file(QDir(folder).filePath(QStringLiteral("book.db")), password);
}

inline QString run_tool(const QString& program, const QStringList& args, const QByteArray& input = {},
                        bool* ok = nullptr) {
    QProcess process;
    process.start(program, args);
    if (!process.waitForStarted(10000)) {
        if (ok) *ok = false;
        return program + QStringLiteral(" did not start");
    }
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(120000);
    const bool fine = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (ok) *ok = fine;
    return QString::fromUtf8(fine ? process.readAllStandardOutput() : process.readAllStandardError()).trimmed();
}

// The book's meta `title` read by tools that share no code with the studio: Python's
// cryptography package decrypts the file (PBKDF2-HMAC-SHA256, Fernet), the sqlite3 shell
// reads the result.
inline QString independent_title(const QString& enc_path, const QString& password, const QString& scratch) {
    static const char* const script = R"PY(
import base64, sys
from cryptography.fernet import Fernet
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC
data = open(sys.argv[1], 'rb').read()
if data[:13] != b'TAMBERLOWICK1':
    sys.exit('no signature')
kdf = PBKDF2HMAC(algorithm=hashes.SHA256(), length=32, salt=data[13:29], iterations=390000)
key = base64.urlsafe_b64encode(kdf.derive(sys.argv[2].encode('utf-8')))
open(sys.argv[3], 'wb').write(Fernet(key).decrypt(data[29:]))
)PY";
    const QString plain = QDir(scratch).filePath(QStringLiteral("independent.db"));
    QFile::remove(plain);
    bool ok = false;
    const QString python = run_tool(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(script), enc_path,
                                                                 password, plain},
                                    {}, &ok);
    if (!ok) return QStringLiteral("python failed: ") + python;
    const QString title = run_tool(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), plain},
                                   "SELECT value FROM meta WHERE key = 'title';\n", &ok);
    QFile::remove(plain);
    return ok ? title : QStringLiteral("sqlite3 failed: ") + title;
}

}  // namespace orvel::test
