#include "app/core/book_lock.h"

#include "app/config/atomic_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSysInfo>

#include <cerrno>

#ifdef Q_OS_WIN
#include <QLockFile>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(lcBookLock, "app.core.book_lock")

namespace orvel {

namespace {

#ifndef Q_OS_WIN
// What the holder writes into the lock file: three lines, host, process id, program.
QByteArray holder_record() {
    const QString program = QCoreApplication::applicationName().isEmpty()
                                ? QStringLiteral("ORVEL")
                                : QCoreApplication::applicationName();
    return (QSysInfo::machineHostName() + u'\n' + QString::number(QCoreApplication::applicationPid()) + u'\n' +
            program + u'\n')
        .toUtf8();
}

BookLock::Holder parse_holder(const QByteArray& bytes) {
    BookLock::Holder holder;
    // A record is three short lines; anything longer is not one of ours.
    const QList<QByteArray> lines = bytes.left(1024).split('\n');
    if (lines.size() > 0) holder.host = QString::fromUtf8(lines.at(0)).trimmed().left(255);
    if (lines.size() > 1) holder.pid = lines.at(1).trimmed().toLongLong();
    if (lines.size() > 2) holder.program = QString::fromUtf8(lines.at(2)).trimmed().left(255);
    return holder;
}

bool is_read_only_error(int error_number) {
    return error_number == EROFS || error_number == EACCES || error_number == EPERM;
}
#endif

}  // namespace

bool can_write(const QString& path, QString* reason) {
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    if (info.isWritable()) return true;
    if (reason) *reason = describe_file_error(EACCES);
    return false;
#else
    // access() asks the kernel, which also answers for root: a read-only mount and an
    // immutable file refuse writing whatever the rights say.
    if (::access(QFile::encodeName(path).constData(), W_OK) == 0) return true;
    if (reason) *reason = describe_file_error(errno);
    return false;
#endif
}

#ifdef Q_OS_WIN

struct BookLock::Native {
    explicit Native(const QString& path) : file(path) {}
    QLockFile file;
};

BookLock::BookLock(const QString& project_dir) : project_dir_(project_dir) {
    QString why;
    if (!can_write(project_dir_, &why)) {
        outcome_ = Outcome::FolderReadOnly;
        reason_ = why;
        return;
    }
    native_ = std::make_unique<Native>(path());
    // Stale only when its process is gone: a lock of another computer never ages out.
    native_->file.setStaleLockTime(0);
    if (native_->file.tryLock(0)) {
        outcome_ = Outcome::Taken;
        return;
    }
    qint64 pid = 0;
    QString host;
    QString program;
    native_->file.getLockInfo(&pid, &host, &program);
    native_.reset();
    if (pid == 0 && host.isEmpty()) {
        outcome_ = Outcome::FolderReadOnly;
        reason_ = describe_file_error(EACCES);
        return;
    }
    outcome_ = Outcome::HeldElsewhere;
    holder_ = {host, pid, program};
}

BookLock::~BookLock() = default;

#else

struct BookLock::Native {
    int fd = -1;
    ~Native() {
        // Closing the last descriptor releases the lock.
        if (fd >= 0) ::close(fd);
    }
};

BookLock::BookLock(const QString& project_dir) : project_dir_(project_dir) {
    const QByteArray native_path = QFile::encodeName(path());
    QString why;
    if (!can_write(project_dir_, &why)) {
        outcome_ = Outcome::FolderReadOnly;
        reason_ = why;
        // A lock that was written while the folder could be written still tells who has it open.
        const int fd = ::open(native_path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
                QByteArray bytes(1024, '\0');
                const ssize_t got = ::pread(fd, bytes.data(), size_t(bytes.size()), 0);
                holder_ = parse_holder(bytes.left(got > 0 ? got : 0));
                outcome_ = Outcome::HeldElsewhere;
            }
            ::close(fd);
        }
        return;
    }
    // The holder removes the file when it lets go, so a descriptor opened just before may
    // name a file that is no longer in the folder: a lock on it would lock nothing. Such a
    // lock is dropped and the file opened again.
    for (int attempt = 0; attempt < 20; ++attempt) {
        auto native = std::make_unique<Native>();
        // Never through a link: a planted link would lock (and rewrite) a file elsewhere.
        native->fd = ::open(native_path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (native->fd < 0) {
            const int error_number = errno;
            outcome_ = Outcome::FolderReadOnly;
            reason_ = describe_file_error(error_number);
            if (!is_read_only_error(error_number))
                qCWarning(lcBookLock) << "The book's lock file cannot be opened, errno" << error_number;
            return;
        }
        // flock, not fcntl: its lock belongs to this open file, so SQLite's own fcntl locks on
        // the book (which any close of any descriptor of a file drops) never touch it, and a
        // second window of this very process is refused like another process.
        if (::flock(native->fd, LOCK_EX | LOCK_NB) != 0) {
            const int error_number = errno;
            if (error_number == EWOULDBLOCK) {
                QByteArray bytes(1024, '\0');
                const ssize_t got = ::pread(native->fd, bytes.data(), size_t(bytes.size()), 0);
                holder_ = parse_holder(bytes.left(got > 0 ? got : 0));
                outcome_ = Outcome::HeldElsewhere;
            } else {
                outcome_ = Outcome::FolderReadOnly;
                reason_ = describe_file_error(error_number);
                qCWarning(lcBookLock) << "The book's lock cannot be taken, errno" << error_number;
            }
            return;
        }
        struct stat locked {};
        struct stat named {};
        if (::fstat(native->fd, &locked) != 0 || ::lstat(native_path.constData(), &named) != 0 ||
            locked.st_dev != named.st_dev || locked.st_ino != named.st_ino)
            continue;
        // Held: the record of a process that died with the lock is replaced by ours.
        const QByteArray record = holder_record();
        if (::ftruncate(native->fd, 0) != 0 || ::pwrite(native->fd, record.constData(), size_t(record.size()), 0) < 0)
            qCInfo(lcBookLock) << "The book's lock holds no record of its holder, errno" << errno;
        native_ = std::move(native);
        outcome_ = Outcome::Taken;
        return;
    }
    outcome_ = Outcome::HeldElsewhere;
}

BookLock::~BookLock() {
    if (!native_) return;
    // Removed while still held, so that the folder keeps nothing of the studio's once the
    // book is closed; whoever opened the file meanwhile sees that it left the folder.
    if (::unlink(QFile::encodeName(path()).constData()) != 0 && ::ftruncate(native_->fd, 0) != 0)
        qCInfo(lcBookLock) << "The book's lock record stays, errno" << errno;
}

#endif

QString BookLock::path() const { return QDir(project_dir_).filePath(FILE_NAME); }

QString BookLock::holder_place() const {
    QStringList where;
    if (!holder_.host.isEmpty()) {
        const bool here = holder_.host == QSysInfo::machineHostName();
        where << (here ? QStringLiteral("на этом же компьютере «%1»").arg(holder_.host)
                       : QStringLiteral("на компьютере «%1»").arg(holder_.host));
    }
    if (holder_.pid > 0) where << QStringLiteral("процесс %1").arg(holder_.pid);
    return where.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(where.join(QStringLiteral(", ")));
}

QString BookLock::refusal_message() const {
    return QStringLiteral("Книга в папке «%1» уже открыта в другом окне ORVEL%2. Менять книгу может только "
                          "одно окно: иначе одно окно затрёт то, что написано в другом. Закройте книгу там, "
                          "чтобы работать с ней здесь.")
        .arg(QDir::toNativeSeparators(project_dir_), holder_place());
}

}  // namespace orvel
