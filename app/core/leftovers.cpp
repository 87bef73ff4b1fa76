#include "app/core/leftovers.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>

namespace orvel {

Q_LOGGING_CATEGORY(lcLeftovers, "app.core.leftovers")

namespace {

const QStringList BOOK_TEMPORARIES = {
    QStringLiteral("book.db.tmp"),
    QStringLiteral("book.db.enc.tmp"),
    QStringLiteral("book.db.restore.tmp"),
    QStringLiteral("book.db.restore.tmp-journal"),
    QStringLiteral("book.db.restore.tmp-wal"),
    QStringLiteral("book.db.restore.tmp-shm"),
};

// The names BackupManager gives its copies, with the temporary endings of their writes.
const QRegularExpression COPY_TEMPORARY(
    QStringLiteral("^book_[0-9]{8}_[0-9]{6}(_[0-9]{2,})?\\.db(\\.enc\\.tmp|\\.tmp(-journal|-wal|-shm)?)$"));

void remove_in(const QDir& folder, const QString& name, const QString& shown, QStringList& removed) {
    const QString path = folder.filePath(name);
    // A link or folder under such a name is not the studio's: only plain files go.
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink()) return;
    if (QFile::remove(path)) {
        removed << shown;
        qCInfo(lcLeftovers) << "Removed a leftover temporary file:" << shown;
    } else {
        qCWarning(lcLeftovers) << "Could not remove the leftover temporary file" << shown;
    }
}

}  // namespace

QStringList remove_leftover_temporary_files(const QString& project_dir) {
    QStringList removed;
    const QDir folder(project_dir);
    for (const QString& name : BOOK_TEMPORARIES) remove_in(folder, name, name, removed);
    const QDir backups(folder.filePath(QStringLiteral("backups")));
    if (backups.exists()) {
        for (const QString& name : backups.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
            if (COPY_TEMPORARY.match(name).hasMatch())
                remove_in(backups, name, QStringLiteral("backups/") + name, removed);
        }
    }
    return removed;
}

}  // namespace orvel
