#pragma once

#include <QByteArray>
#include <QFileInfo>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace orvel {

class BackupManager;
class Storage;

// Decrypts a protected copy of the open project in memory with the password the window keeps;
// throws UserError ("Неверный пароль.", ...). Empty for a project without protection.
using ProtectedCopyReader = std::function<QByteArray(const QString& enc_path)>;

// What the backup centre and the overview show of the project's safety.
struct HealthReport {
    bool ok = false;             // database_ok && backup_ok
    bool database_ok = false;    // the working database's quick check answered "ok"
    QString free_space;          // free space of the project's disk, as a display size
    int backup_count = 0;
    std::optional<QString> latest_backup;   // file name of the newest copy
    bool backup_ok = false;                 // the newest copy passed its check
    std::optional<double> backup_age_sec;   // never below 0
};

// "512.0 Б", "1.0 КБ", "5.0 ГБ": steps of 1024 up to ТБ, one decimal with a point.
QString display_size(qint64 bytes);

// The copy files (book_*.db, book_*.db.enc) of a backups folder, newest modification time
// first, ties to the later name; empty without the folder.
QList<QFileInfo> backup_copies(const QString& dir);

// Quick check of the working database, free space, the copies and a check of the newest one
// (a protected copy is decrypted in memory through `read_protected` and must start with the
// SQLite header; a plain one gets a quick check). A protected copy's pass is kept while its
// path, size and modification time stay, since decrypting it takes seconds. Failures of the
// working database's check or of the disk query propagate; those of the newest copy only make
// `backup_ok` false.
HealthReport inspect_project(Storage& storage, const BackupManager& backup,
                             const ProtectedCopyReader& read_protected = {});

// A deep check of one copy: (passed, a Russian sentence for the author). A protected copy is
// checked in memory, never as a plain file on disk. Never throws; never changes the copy.
std::pair<bool, QString> inspect_backup(const QString& path, const ProtectedCopyReader& read_protected = {});

}  // namespace orvel
