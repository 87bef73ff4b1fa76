#pragma once

#include <QList>
#include <QString>

namespace orvel {

class SqliteDb;

// The schema version of the studio's databases, kept in SQLite's user version.
inline constexpr int SCHEMA_VERSION = 12;

// The refusal of a database written by a newer studio.
QString newer_schema_message();

struct Migration {
    int number;
    const char* name;
    void (*run)(SqliteDb& con, const QString& project_dir);
};

// The steps by number, 1 to SCHEMA_VERSION. Every step may run again over a database where it
// ran completely or only in part (a crash in the middle): columns are added only when missing,
// tables and indexes created only when missing, rewrites change only what differs.
const QList<Migration>& migrations();

// Brings the database from its stored version to SCHEMA_VERSION and returns it. Each step runs
// in one transaction together with the user version it reaches, so a failure leaves the
// database at the last completed step (SQLite rolls schema changes back too) and the next
// opening resumes there. A database above SCHEMA_VERSION is refused before anything is written.
// Runs after the base schema script (Storage's constructor), never elsewhere.
int apply_migrations(SqliteDb& con, const QString& project_dir);

}  // namespace orvel
