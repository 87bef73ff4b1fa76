/*
 * Deletes the temporary files that an interrupted write can leave: fixed names in the project
 * folder, a name pattern in `backups`, and paths noted in a list file for those elsewhere. Each of
 * these deletions goes through remove_file, which also collects the names handed back to the
 * caller. PendingTemporary puts a path on the list in its constructor and takes it off in its
 * destructor, so a path still listed at the next cleanup belongs to a write that was cut short.
 * The list is UTF-8 text with one path per line.
 */
#include "app/core/leftovers.h"

#include "app/config/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
    PendingTemporary::LIST_NAME + QStringLiteral(".tmp"),
};

// The names BackupManager and the store's pre-upgrade copy give their copies, with the
// temporary endings of their writes.
const QRegularExpression COPY_TEMPORARY(QStringLiteral(
    "^book_(before_schema_[0-9]+_to_[0-9]+_)?[0-9]{8}_[0-9]{6}(_[0-9]{2,})?\\.db(\\.enc\\.tmp|\\.tmp(-journal|-wal|-shm)?)$"));

const char* const JOURNALS[] = {"-journal", "-wal", "-shm"};

// A list holds a handful of lines; anything larger is not ours and is read no further.
constexpr qint64 LIST_MAX_BYTES = 64 * 1024;
constexpr int LIST_MAX_ENTRIES = 200;

// True means the file was deleted. False covers both a skipped path and a failed removal, so a
// caller that must tell them apart has to look at the path again.
bool remove_file(const QString& path, const QString& shown, QStringList& removed) {
    // A link or folder under such a name is not the studio's: only plain files go.
    const QFileInfo info(path);
    // isFile() follows links and is true for a link to a file, so the link test is needed as well.
    if (!info.isFile() || info.isSymLink()) return false;
    if (QFile::remove(path)) {
        removed << shown;
        qCInfo(lcLeftovers) << "Removed a leftover temporary file:" << shown;
        return true;
    }
    qCWarning(lcLeftovers) << "Could not remove the leftover temporary file" << shown;
    return false;
}

void remove_in(const QDir& folder, const QString& name, const QString& shown, QStringList& removed) {
    remove_file(folder.filePath(name), shown, removed);
}

QString list_path(const QString& project_dir) { return QDir(project_dir).filePath(PendingTemporary::LIST_NAME); }

QStringList read_list(const QString& project_dir) {
    QFile file(list_path(project_dir));
    const QFileInfo info(file.fileName());
    if (!info.isFile() || info.isSymLink() || !file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.read(LIST_MAX_BYTES);
    QStringList entries;
    for (const QByteArray& line : bytes.split('\n')) {
        const QString entry = QString::fromUtf8(line).trimmed();
        // The newline that ends the list yields an empty last piece, which is dropped here. A
        // repeated path is kept once.
        if (!entry.isEmpty() && !entries.contains(entry)) entries << entry;
        if (entries.size() >= LIST_MAX_ENTRIES) break;
    }
    return entries;
}

void write_list(const QString& project_dir, const QStringList& entries) {
    const QString path = list_path(project_dir);
    // With nothing left to note, the list file is deleted instead of being written empty.
    if (entries.isEmpty()) {
        if (QFileInfo(path).isFile()) QFile::remove(path);
        return;
    }
    write_file_atomically(path, (entries.join(u'\n') + u'\n').toUtf8());
}

// A noted entry is removed only as what it was noted as: an absolute path of a file whose name
// ends in ".tmp".
bool is_noted_temporary(const QString& entry) {
    // A relative path would be resolved against the current directory and could hit an unrelated
    // file.
    return QDir::isAbsolutePath(entry) && entry.endsWith(QStringLiteral(".tmp")) && !entry.contains(u'\0');
}

}  // namespace

QStringList remove_noted_temporaries(const QString& project_dir) {
    QStringList removed;
    const QStringList entries = read_list(project_dir);
    // A list file that exists but yields no entries goes on, so that write_list deletes it.
    if (entries.isEmpty() && !QFileInfo::exists(list_path(project_dir))) return removed;
    QStringList kept;
    for (const QString& entry : entries) {
        if (!is_noted_temporary(entry)) continue;
        const QFileInfo info(entry);
        // An entry stays listed when its removal failed and it is still a plain file, to be tried
        // again next time. Of three entries, one deleted, one already gone and one locked, the
        // locked one is written back.
        if (info.exists() && !remove_file(entry, QDir::toNativeSeparators(entry), removed) && info.isFile() &&
            !info.isSymLink())
            kept << entry;
    }
    try {
        write_list(project_dir, kept);
    } catch (const UserError& error) {
        qCWarning(lcLeftovers) << "The list of temporary files was not rewritten:" << error.message();
    }
    return removed;
}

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
    removed << remove_noted_temporaries(project_dir);
    return removed;
}

QStringList remove_plain_leftovers_of_protected_book(const QString& project_dir) {
    QStringList removed;
    const QDir folder(project_dir);
    // Journals beside an existing book.db may hold changes that SQLite still needs for recovery.
    if (QFileInfo::exists(folder.filePath(QStringLiteral("book.db")))) return removed;
    for (const char* suffix : JOURNALS) {
        const QString name = QStringLiteral("book.db") + QLatin1String(suffix);
        remove_in(folder, name, name, removed);
    }
    return removed;
}

PendingTemporary::PendingTemporary(const QString& project_dir, const QString& temporary_path)
    : project_dir_(project_dir), temporary_path_(QFileInfo(temporary_path).absoluteFilePath()) {
    // One writer per book and one write at a time: every note already there is of a write
    // that never finished.
    remove_noted_temporaries(project_dir_);
    try {
        write_list(project_dir_, {temporary_path_});
        // Set after the write has succeeded, so the destructor leaves the list alone when no note
        // was made.
        noted_ = true;
    } catch (const UserError& error) {
        qCInfo(lcLeftovers) << "A temporary file goes unnoted:" << error.message();
    }
}

// Takes off this object's own path and keeps other entries. The error is caught because an
// exception leaving a destructor would end the program.
PendingTemporary::~PendingTemporary() {
    if (!noted_) return;
    QStringList entries = read_list(project_dir_);
    entries.removeAll(temporary_path_);
    try {
        write_list(project_dir_, entries);
    } catch (const UserError& error) {
        qCWarning(lcLeftovers) << "The list of temporary files keeps a finished write:" << error.message();
    }
}

}  // namespace orvel
