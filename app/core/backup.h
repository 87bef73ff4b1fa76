#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace orvel {

// Timed and on-demand copies of an open project's book.db in the `backups` folder beside
// it, named book_YYYYMMDD_HHMMSS.db (plus ".enc" for a protected project), and the
// verified restore of one of them. Used by one thread at a time: the GUI thread, once it
// holds the manager (the start-up copy is made on a thread of its own and then handed
// over). It never opens the project's store: the copy is taken through a connection of its
// own, and the caller closes its store before `restore` and opens a new one afterwards.
class BackupManager {
public:
    struct SkippedCopy {
        QString path;
        QString message;
    };

    // With a password, every plain copy already in `dir` is encrypted; a copy that
    // cannot be encrypted stays as it is and is listed in `skipped_copies`.
    explicit BackupManager(const QString& db_path, int interval_min = 10, int keep = 60,
                           const std::optional<QString>& encryption_password = std::nullopt);

    // Copies book.db now; nothing when it does not exist. A name already taken in this
    // second gets a suffix (_01, _02, …) rather than replacing that copy, which may be the
    // very copy the author is about to restore.
    // `spare`, a copy about to be restored, is never pruned by this copy.
    std::optional<QString> backup_now(const QString& spare = {});

    // A copy when `interval_sec` has passed on the monotonic clock since the last one.
    std::optional<QString> maybe_backup();

    // Puts the copy at `backup_path` in place of book.db after checking it and returns
    // book.db's path. book.db is not touched unless the copy passed every check; stale
    // journal files of the replaced database are removed first.
    QString restore(const QString& backup_path,
                    const std::optional<QString>& password = std::nullopt);

    // One Russian sentence naming the copies construction could not encrypt, or empty.
    QString skipped_copies_message() const;

    // Deletes the oldest copies beyond `keep` (by file name); `spare` is never deleted.
    void prune(const QString& spare = {});

    QString db_path;
    QString dir;
    qint64 interval_sec = 600;
    int keep = 60;
    std::optional<QString> encryption_password;
    QList<SkippedCopy> skipped_copies;

private:
    bool protected_project() const;

    qint64 last_backup_ms_ = 0;
};

}  // namespace orvel
