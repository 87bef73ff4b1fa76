#include "app/core/backup.h"

#include "app/config/atomic_file.h"
#include "app/config/clock.h"
#include "app/config/user_error.h"
#include "app/core/migrations.h"
#include "app/core/security.h"
#include "app/core/sqlite_db.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QScopeGuard>

#include <algorithm>

Q_LOGGING_CATEGORY(lcBackup, "app.core.backup")

namespace orvel {

namespace {

const QLatin1String PREFIX{"book_"};
const QLatin1String PLAIN_SUFFIX{".db"};
const QLatin1String ENC_COPY_SUFFIX{".db.enc"};
// The journal files SQLite keeps beside a database; left over from another state of
// book.db they would be replayed into the restored file on the next open.
const QLatin1String JOURNAL_SUFFIXES[] = {QLatin1String("-journal"), QLatin1String("-wal"),
                                          QLatin1String("-shm")};

bool is_plain_copy(const QString& name) {
    return name.startsWith(PREFIX) && name.endsWith(PLAIN_SUFFIX);
}

bool is_copy(const QString& name) {
    return is_plain_copy(name) || (name.startsWith(PREFIX) && name.endsWith(ENC_COPY_SUFFIX));
}

// File names in plain character order, which is the order the copies were made in.
QStringList list_copies(const QString& dir, bool plain_only) {
    QStringList names;
    const QStringList all = QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::NoSort);
    for (const QString& name : all) {
        if (plain_only ? is_plain_copy(name) : is_copy(name)) names << name;
    }
    std::sort(names.begin(), names.end());
    return names;
}

QByteArray read_copy(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UserError(QStringLiteral("Не удалось прочитать резервную копию «%1»: %2.")
                            .arg(QFileInfo(path).fileName(), file.errorString()));
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw UserError(QStringLiteral("Не удалось прочитать резервную копию «%1»: %2.")
                            .arg(QFileInfo(path).fileName(), file.errorString()));
    return data;
}

void remove_journals(const QString& db_file) {
    for (const QLatin1String& suffix : JOURNAL_SUFFIXES) QFile::remove(db_file + suffix);
}

}  // namespace

BackupManager::BackupManager(const QString& db_path_, int interval_min, int keep_,
                             const std::optional<QString>& encryption_password_)
    : db_path(db_path_),
      dir(QFileInfo(db_path_).absoluteDir().filePath(QStringLiteral("backups"))),
      interval_sec(qint64(std::max(1, interval_min)) * 60),
      keep(keep_),
      encryption_password(encryption_password_),
      last_backup_ms_(clock::monotonic_ms()) {
    if (!protected_project() || !QFileInfo(dir).isDir()) return;
    for (const QString& name : list_copies(dir, true)) {
        const QString path = QDir(dir).filePath(name);
        try {
            security::encrypt_file(path, *encryption_password);
        } catch (const UserError& e) {
            // One copy that cannot be encrypted must not keep the project from opening;
            // it stays as it is and the next manager with the password tries again.
            qCWarning(lcBackup) << "Could not encrypt old copy" << name << ":" << e.message();
            skipped_copies.append({path, e.message()});
        }
    }
}

bool BackupManager::protected_project() const {
    return encryption_password && !encryption_password->isEmpty();
}

QString BackupManager::skipped_copies_message() const {
    if (skipped_copies.isEmpty()) return {};
    QStringList lines;
    for (const SkippedCopy& copy : skipped_copies)
        lines << QStringLiteral("«%1»: %2").arg(QFileInfo(copy.path).fileName(), copy.message);
    return QStringLiteral("Не удалось зашифровать старые резервные копии, они остались "
                          "незашифрованными:\n") +
           lines.join(QLatin1Char('\n'));
}

std::optional<QString> BackupManager::backup_now(const QString& spare) {
    if (!QFileInfo(db_path).isFile()) return std::nullopt;
    if (!QDir().mkpath(dir))
        throw UserError(QStringLiteral("Не удалось создать папку резервных копий «%1».")
                            .arg(QDir::toNativeSeparators(dir)));

    const QString stamp = PREFIX + clock::now().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    QString base = stamp;
    const QDir folder(dir);
    for (int n = 1; folder.exists(base + PLAIN_SUFFIX) || folder.exists(base + ENC_COPY_SUFFIX); ++n)
        base = stamp + QStringLiteral("_%1").arg(n, 2, 10, QLatin1Char('0'));
    QString target = folder.filePath(base + PLAIN_SUFFIX);

    backup_database_file(db_path, target);
    if (protected_project()) {
        // The plain copy holds the whole book; narrow it to its owner for the moment
        // before it is encrypted (and for good if encryption fails).
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        try {
            target = security::encrypt_file(target, *encryption_password);
        } catch (...) {
            // A plain copy of a protected book reads without the password. The book itself
            // is untouched by a failed copy, so the copy goes and the failure is reported.
            QFile::remove(target);
            remove_journals(target);
            throw;
        }
    }
    last_backup_ms_ = clock::monotonic_ms();
    qCInfo(lcBackup) << "Backup made:" << QFileInfo(target).fileName();
    prune(spare);
    return target;
}

std::optional<QString> BackupManager::maybe_backup() {
    if (clock::monotonic_ms() - last_backup_ms_ < interval_sec * 1000) return std::nullopt;
    return backup_now();
}

void BackupManager::prune(const QString& spare) {
    QStringList names = list_copies(dir, false);
    if (!spare.isEmpty() && QFileInfo(spare).absoluteDir() == QDir(dir)) names.removeOne(QFileInfo(spare).fileName());
    const qsizetype survivors = std::max(1, keep);
    for (qsizetype i = 0; i + survivors < names.size(); ++i) {
        if (!QFile::remove(QDir(dir).filePath(names[i])))
            qCWarning(lcBackup) << "Could not prune" << names[i];
    }
}

QString BackupManager::restore(const QString& backup_path, const std::optional<QString>& password) {
    QByteArray data;
    if (backup_path.endsWith(security::ENC_SUFFIX)) {
        if (!password || password->isEmpty())
            throw UserError(QStringLiteral("Для этой резервной копии нужен пароль."));
        data = security::decrypt_bytes(backup_path, *password);
    } else {
        data = read_copy(backup_path);
    }
    static constexpr char SQLITE_HEADER[] = "SQLite format 3";  // with its zero byte: 16
    if (!data.startsWith(QByteArrayView(SQLITE_HEADER, sizeof SQLITE_HEADER)))
        throw UserError(QStringLiteral("Выбранный файл не является резервной копией книги."));

    const QString tmp = db_path + QStringLiteral(".restore.tmp");
    auto cleanup = qScopeGuard([&] {
        QFile::remove(tmp);
        remove_journals(tmp);
    });
    remove_journals(tmp);
    security::write_private_file(tmp, {data});
    data.clear();

    const QStringList check = quick_check_file(tmp);
    remove_journals(tmp);
    if (check.isEmpty() || check.first() != QLatin1String("ok")) {
        qCWarning(lcBackup) << "Backup failed its check:" << QFileInfo(backup_path).fileName();
        throw UserError(QStringLiteral("Резервная копия повреждена и не будет восстановлена."));
    }
    // Refused before book.db is replaced: the store would refuse to open it afterwards.
    const int version = SqliteDb(tmp, SqliteDb::Mode::ReadOnly).user_version();
    remove_journals(tmp);
    if (version > SCHEMA_VERSION) throw UserError(newer_schema_message());

    // The store is closed, so any journal beside book.db belongs to the state being
    // replaced; replayed into the restored file it would bring that state back or
    // corrupt it.
    for (const QLatin1String& suffix : JOURNAL_SUFFIXES) {
        QFile journal(db_path + suffix);
        if (journal.exists() && !journal.remove())
            throw UserError(QStringLiteral("Рядом с книгой остался служебный файл «%1», и его не "
                                           "удалось удалить: %2. Восстановление отменено.")
                                .arg(QFileInfo(journal.fileName()).fileName(), journal.errorString()));
    }
    QString why;
    if (!replace_file(tmp, db_path, &why))
        throw UserError(QStringLiteral("Не удалось заменить файл «%1»: %2.")
                            .arg(QFileInfo(db_path).fileName(), why));
    qCInfo(lcBackup) << "Restored from" << QFileInfo(backup_path).fileName();
    return db_path;
}

}  // namespace orvel
