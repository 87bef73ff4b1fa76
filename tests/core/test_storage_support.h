#pragma once

// Helpers around the sqlite3 shell and fixtures for the store's test programs (header-only;
// the shared set-up of a book lives in support/core_support.h).

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtTest>

namespace orvel::test {

// Runs the sqlite3 shell (an independent reader) on `db_path` with `sql` on standard input.
inline QString sqlite3_shell(const QString& db_path, const QString& sql, bool* ok = nullptr) {
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), QStringLiteral("-bail"), db_path});
    if (!process.waitForStarted(10000)) {
        if (ok) *ok = false;
        return QStringLiteral("sqlite3 did not start");
    }
    process.write(sql.toUtf8());
    process.closeWriteChannel();
    process.waitForFinished(60000);
    const bool fine = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (ok) *ok = fine;
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    return fine ? out : out + QString::fromUtf8(process.readAllStandardError());
}

inline QString fixture_path(const QString& name) {
    return QDir(QStringLiteral(ORVEL_TEST_FIXTURES)).filePath(name);
}

// Builds a database from an SQL fixture with the sqlite3 shell; "@PROJECT@" in the script is
// replaced by the project folder (fixtures with absolute paths).
inline bool build_fixture(const QString& fixture, const QString& db_path, const QString& project_dir = {}) {
    QFile file(fixture_path(fixture));
    if (!file.open(QIODevice::ReadOnly)) return false;
    QString sql = QString::fromUtf8(file.readAll());
    sql.replace(QStringLiteral("@PROJECT@"), project_dir);
    bool ok = false;
    const QString out = sqlite3_shell(db_path, sql, &ok);
    if (!ok) qWarning() << "fixture" << fixture << "failed:" << out;
    return ok;
}

// PRAGMA integrity_check and foreign_key_check through the shell: "ok" and nothing.
inline QString shell_integrity(const QString& db_path) {
    bool ok = false;
    const QString out =
        sqlite3_shell(db_path, QStringLiteral("PRAGMA integrity_check;\nPRAGMA foreign_key_check;\n"), &ok);
    return ok ? out.trimmed() : QStringLiteral("shell failed: ") + out;
}

// The structure of a database as plain lines: tables in creation order with their columns
// (type, not null, default, primary key), foreign keys, and every index with its columns,
// uniqueness, collation and condition. Independent of the whitespace of CREATE statements.
inline QString shell_structure(const QString& db_path, bool sorted_tables = false) {
    const QString order = sorted_tables ? QStringLiteral("m.name") : QStringLiteral("m.rowid");
    const QString sql = QStringLiteral(
        ".mode list\n.separator ' '\n"
        "SELECT 'table', m.name, '|', p.name, p.type, CASE WHEN p.\"notnull\" THEN 'NOT NULL' ELSE 'NULL' END, "
        "'default', coalesce(p.dflt_value, '-'), 'pk', p.pk FROM sqlite_master m JOIN pragma_table_info(m.name) p "
        "WHERE m.type = 'table' AND m.name <> 'sqlite_sequence' ORDER BY %1, p.cid;\n"
        "SELECT 'fk', m.name, '|', f.\"from\", '->', f.\"table\", f.\"to\", 'on delete', f.on_delete "
        "FROM sqlite_master m JOIN pragma_foreign_key_list(m.name) f WHERE m.type = 'table' "
        "ORDER BY m.name, f.\"from\";\n"
        "SELECT 'index', il.name, 'on', m.name, 'unique', il.\"unique\", 'partial', il.partial, '|', "
        "(SELECT group_concat(x.name || CASE WHEN x.\"desc\" THEN ' DESC' ELSE '' END || ' ' || x.coll, ', ') "
        " FROM pragma_index_xinfo(il.name) x WHERE x.key), "
        "coalesce((SELECT substr(i.sql, instr(i.sql, 'WHERE')) FROM sqlite_master i "
        "          WHERE i.name = il.name AND i.sql LIKE '%WHERE%'), '') "
        "FROM sqlite_master m JOIN pragma_index_list(m.name) il WHERE m.type = 'table' "
        "ORDER BY il.name;\n")
                            .arg(order);
    bool ok = false;
    const QString out = sqlite3_shell(db_path, sql, &ok);
    return ok ? out : QStringLiteral("shell failed: ") + out;
}

// On a difference, prints a line diff of the two texts (long dumps are unreadable in QCOMPARE).
inline bool same_text(const QString& actual, const QString& expected) {
    if (actual == expected) return true;
    const QStringList a = actual.split(u'\n');
    const QStringList e = expected.split(u'\n');
    for (const QString& line : a)
        if (!e.contains(line)) qWarning().noquote() << "+ " + line;
    for (const QString& line : e)
        if (!a.contains(line)) qWarning().noquote() << "- " + line;
    return false;
}

inline QByteArray file_digest(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

}  // namespace orvel::test
