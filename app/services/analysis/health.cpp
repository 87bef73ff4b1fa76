/*
 * Judges how well a project's data is protected: it checks the working database, reads the free
 * disk space and tests backup copies. inspect_project checks the database first, then lists the
 * copies newest first and tests just the first one, while inspect_backup tests one named copy.
 * Both choose the test by the file name suffix: a protected copy is decrypted through the caller's
 * reader, another goes to quick_check_file. A record of the last protected copy that passed is
 * shared between calls of inspect_project; inspect_backup does not use it.
 */
#include "app/services/analysis/health.h"
#include "app/core/number_format.h"

#include "app/config/clock.h"
#include "app/config/user_error.h"
#include "app/core/backup.h"
#include "app/core/security.h"
#include "app/core/sqlite_db.h"
#include "app/core/storage.h"

#include <QDir>
#include <QFile>
#include <QStorageInfo>

#include <algorithm>

namespace orvel {

namespace {

bool is_protected(const QString& path) { return path.endsWith(security::ENC_SUFFIX); }

// Data shorter than 16 bytes fails, so an empty result from the reader does not count as a
// database.
bool has_sqlite_header(const QByteArray& data) {
    static constexpr char HEADER[] = "SQLite format 3";  // with its zero byte: 16
    return data.startsWith(QByteArrayView(HEADER, sizeof HEADER));
}

// SQLite's quick check gives the single row "ok" when it finds nothing wrong and problem
// descriptions otherwise; no answer at all counts as a failure.
bool first_is_ok(const QStringList& answers) { return !answers.isEmpty() && answers.first() == QLatin1String("ok"); }

// The verdict on a protected newest copy, kept while the file stays the same: decrypting a
// large copy takes seconds, and the overview asks at every refresh. Only a pass is kept, so a
// password typed later is tried at once. GUI thread only.
struct ProtectedVerdict {
    QString path;
    qint64 size = -1;
    QDateTime modified;
};
ProtectedVerdict& last_protected_pass() {
    static ProtectedVerdict verdict;
    return verdict;
}

bool protected_copy_passes(const QFileInfo& copy, const ProtectedCopyReader& read_protected) {
    if (!read_protected) return false;
    ProtectedVerdict& kept = last_protected_pass();
    const QString path = copy.absoluteFilePath();
    if (kept.path == path && kept.size == copy.size() && kept.modified == copy.lastModified()) return true;
    if (!has_sqlite_header(read_protected(path))) return false;
    // Reached only after the header matched, so a failed copy leaves the earlier record as it was.
    kept = {path, copy.size(), copy.lastModified()};
    return true;
}

}  // namespace

QString display_size(qint64 bytes) { return byte_size(bytes); }

QList<QFileInfo> backup_copies(const QString& dir) {
    QList<QFileInfo> copies;
    if (!QFileInfo(dir).isDir()) return copies;
    // A name filter must match the whole file name, so "book_*.db" does not take in
    // "book_1.db.enc" and needs the second pattern.
    for (const QFileInfo& info : QDir(dir).entryInfoList({QStringLiteral("book_*.db"), QStringLiteral("book_*.db.enc")},
                                                         QDir::Files | QDir::Hidden, QDir::NoSort)) {
        copies << info;
    }
    // File names are unique within a folder, so the name settles equal times and the order is the
    // same on every run.
    std::sort(copies.begin(), copies.end(), [](const QFileInfo& a, const QFileInfo& b) {
        const QDateTime ta = a.lastModified();
        const QDateTime tb = b.lastModified();
        if (ta != tb) return ta > tb;
        return a.fileName() > b.fileName();
    });
    return copies;
}

HealthReport inspect_project(Storage& storage, const BackupManager& backup, const ProtectedCopyReader& read_protected) {
    HealthReport report;
    report.database_ok = first_is_ok(storage.quick_check());
    const QStorageInfo disk(storage.project_dir());
    if (!disk.isValid()) {
        throw UserError(QStringLiteral("Не удалось узнать свободное место на диске с папкой «%1».")
                            .arg(QDir::toNativeSeparators(storage.project_dir())));
    }
    report.free_space = display_size(disk.bytesAvailable());

    const QList<QFileInfo> copies = backup_copies(backup.dir);
    report.backup_count = int(copies.size());
    if (!copies.isEmpty()) {
        const QFileInfo& newest = copies.first();
        report.latest_backup = newest.fileName();
        const double age = double(newest.lastModified().msecsTo(clock::now())) / 1000.0;
        // A copy dated in the future, as after the clock was set back, would give a negative age
        // and is shown as 0; 90500 ms gives 90.5.
        report.backup_age_sec = std::max(0.0, age);
        try {
            if (is_protected(newest.fileName())) {
                report.backup_ok = protected_copy_passes(newest, read_protected);
            } else {
                report.backup_ok = first_is_ok(quick_check_file(newest.absoluteFilePath()));
            }
        } catch (const std::exception&) {
            report.backup_ok = false;
        }
    }
    // Without copies backup_ok keeps its false, so a sound database alone does not make the
    // project ok.
    report.ok = report.database_ok && report.backup_ok;
    return report;
}

std::pair<bool, QString> inspect_backup(const QString& path, const ProtectedCopyReader& read_protected) {
    try {
        QStringList answers;
        if (is_protected(path)) {
            if (!read_protected) {
                return {false, QStringLiteral("Для проверки защищённой копии нужен пароль открытого проекта.")};
            }
            // Goes deeper than inspect_project does for a protected copy: the decrypted bytes get
            // a quick check, not just a look at the header.
            answers = check_database_bytes(read_protected(path)).quick_check;
        } else {
            answers = quick_check_file(path);
        }
        if (first_is_ok(answers)) return {true, QStringLiteral("Копия исправна и открывается как база книги.")};
        return {false, QStringLiteral("Проверка SQLite: ") +
                           (answers.isEmpty() ? QStringLiteral("нет ответа") : answers.first())};
    } catch (const UserError& error) {
        return {false, error.message()};
    } catch (const std::exception& error) {
        return {false, QString::fromUtf8(error.what())};
    }
}

}  // namespace orvel
