/*
 * Writes, copies and renames files so that a reader finds either the old or the new content under
 * the target's name, and words failures in Russian for the author. The atomic write and the copy
 * both fill and flush a temporary file, then hand it to replace_file, whose rename is the first
 * step to touch the target. write_new_file does the writing for write_file_atomically_via, and its
 * FileWriteError carries the bare reason up so the sentence can be rebuilt with the right name.
 * errno is passed on before cleanup calls can overwrite it.
 */
#include "app/config/atomic_file.h"

#include "app/config/user_error.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orvel {

namespace {

QString describe_errno() { return describe_file_error(errno); }

#ifndef Q_OS_WIN
mode_t mode_of(QFileDevice::Permissions permissions) {
    // Empty permissions mean no special request: 0666 under a umask of 022 gives a file with 0644.
    if (permissions == QFileDevice::Permissions{}) return 0666;  // narrowed by the umask
    mode_t mode = 0;
    // Qt has separate flags for owner and current user where a mode has one set of bits, so either
    // flag grants it. ReadOwner with WriteOwner gives 0600.
    if (permissions & (QFileDevice::ReadOwner | QFileDevice::ReadUser)) mode |= S_IRUSR;
    if (permissions & (QFileDevice::WriteOwner | QFileDevice::WriteUser)) mode |= S_IWUSR;
    if (permissions & (QFileDevice::ExeOwner | QFileDevice::ExeUser)) mode |= S_IXUSR;
    if (permissions & QFileDevice::ReadGroup) mode |= S_IRGRP;
    if (permissions & QFileDevice::WriteGroup) mode |= S_IWGRP;
    if (permissions & QFileDevice::ExeGroup) mode |= S_IXGRP;
    if (permissions & QFileDevice::ReadOther) mode |= S_IROTH;
    if (permissions & QFileDevice::WriteOther) mode |= S_IWOTH;
    if (permissions & QFileDevice::ExeOther) mode |= S_IXOTH;
    return mode;
}
#endif

}  // namespace

QString describe_file_error(int error_number) {
    switch (error_number) {
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    // Past the size a file may have here (a quota, a process limit): to the author the disk is full.
    case EFBIG:
        return QStringLiteral("на диске не хватает места");
    case EACCES:
    case EPERM:
        return QStringLiteral("нет прав на запись в эту папку или в этот файл");
    case EROFS:
        return QStringLiteral("диск или папка доступны только для чтения");
    case ENOENT:
        return QStringLiteral("файл или папка не найдены");
    case ENOTDIR:
        return QStringLiteral("в пути вместо папки стоит файл");
    case EISDIR:
        return QStringLiteral("на месте файла лежит папка");
    case EEXIST:
        return QStringLiteral("файл с таким именем уже есть");
    case EIO:
        return QStringLiteral("ошибка чтения или записи диска");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("открыто слишком много файлов");
    case ENAMETOOLONG:
        return QStringLiteral("слишком длинное имя файла");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("файл занят другой программой");
#ifdef ELOOP
    case ELOOP:
        return QStringLiteral("ссылка на файл ведёт по кругу");
#endif
    // No call left a number, so the phrase admits it rather than naming a cause.
    case 0:
        return QStringLiteral("причина неизвестна");
    default:
        return QStringLiteral("системная ошибка %1").arg(error_number);
    }
}

// The number is more exact than Qt's error kind, so the kind is consulted only when the number is
// 0. ResourceError then borrows the full-disk phrase and PermissionsError the missing-rights one.
QString describe_file_error(const QFileDevice& file, int error_number) {
    if (error_number != 0) return describe_file_error(error_number);
    switch (file.error()) {
    case QFileDevice::ResourceError:
        return describe_file_error(ENOSPC);
    case QFileDevice::PermissionsError:
        return describe_file_error(EACCES);
    case QFileDevice::ReadError:
        return QStringLiteral("ошибка чтения файла");
    case QFileDevice::WriteError:
        return QStringLiteral("ошибка записи файла");
    case QFileDevice::OpenError:
        return QStringLiteral("файл не открывается");
    case QFileDevice::RenameError:
        return QStringLiteral("файл не удалось переименовать");
    case QFileDevice::RemoveError:
        return QStringLiteral("файл не удалось удалить");
    default:
        return describe_file_error(0);
    }
}

FileWriteError::FileWriteError(const QString& file_name, int error_number)
    : FileWriteError(file_name, describe_file_error(error_number), error_number) {}

// Both values go in through one arg call, which fills them in a single pass, so a file name that
// itself contains %2 stays as it is.
FileWriteError::FileWriteError(const QString& file_name, const QString& reason, int error_number)
    : UserError(QStringLiteral("Не удалось записать файл «%1»: %2.").arg(file_name, reason)),
      reason_(reason),
      error_number_(error_number) {}

void write_new_file(const QString& path, std::initializer_list<QByteArrayView> parts,
                    QFileDevice::Permissions permissions) {
    const QString name = QFileInfo(path).fileName();
#ifndef Q_OS_WIN
    const auto failure = [&](int error_number) { return FileWriteError(name, error_number); };
#endif
#ifdef Q_OS_WIN
    QFile file(path);
    const bool opened = permissions != QFileDevice::Permissions{}
                            ? file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered, permissions)
                            : file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered);
    // The cause is taken before close, which can change the file's error state, and the file is
    // closed before removal because Windows may refuse to delete an open one.
    auto fail = [&] {
        const QString why = describe_file_error(file, 0);
        file.close();
        QFile::remove(path);
        throw FileWriteError(name, why, 0);
    };
    // After a failed open the name may belong to an existing file, so this path throws without
    // removing anything.
    if (!opened) throw FileWriteError(name, describe_file_error(file, 0), 0);
    for (QByteArrayView part : parts)
        if (file.write(part.data(), part.size()) != part.size()) fail();
    if (!file.flush()) fail();
    file.close();
    if (file.error() != QFileDevice::NoError) fail();
#else
    // Plain system calls: QFile reports a short write (a disk that filled up mid-way) as
    // success with no error text, and its texts are the system's English ones.
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL makes creation fail with EEXIST if the name is taken, even by a symbolic link;
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode_of(permissions));
    if (fd < 0) throw failure(errno);
    // error_number is a copy, so close and unlink may change errno without changing the reported
    // cause. Valid only while fd is open.
    auto fail = [&](int error_number) {
        ::close(fd);
        ::unlink(native.constData());
        throw failure(error_number);
    };
    // The rights asked for hold whatever the umask says.
    if (permissions != QFileDevice::Permissions{} && ::fchmod(fd, mode_of(permissions)) != 0) fail(errno);
    for (QByteArrayView part : parts) {
        const char* data = part.data();
        qsizetype left = part.size();
        // One write may take only part of the data: of 10 bytes, a return of 4 moves data on by 4
        // and leaves 6 for the next turn. An empty part skips the loop.
        while (left > 0) {
            const ssize_t written = ::write(fd, data, size_t(left));
            if (written < 0) {
                // A signal came before any byte was written, so the same range is tried again.
                if (errno == EINTR) continue;
                fail(errno);
            }
            // Nothing written and no error: there is no room for more.
            if (written == 0) fail(ENOSPC);
            data += written;
            left -= written;
        }
    }
    // Synced before the caller can rename it, or a power cut could leave the final name pointing
    // at content that never reached the disk.
    if (::fsync(fd) != 0) fail(errno);
    // The descriptor must be treated as given up even when close fails, so the fail helper, which
    // would close it a second time, is not used here.
    if (::close(fd) != 0) {
        const int error_number = errno;
        ::unlink(native.constData());
        throw failure(error_number);
    }
#endif
}

bool replace_file(const QString& source, const QString& target, QString* error) {
#ifdef Q_OS_WIN
    // Without MOVEFILE_REPLACE_EXISTING the move fails when target exists; MOVEFILE_WRITE_THROUGH
    // makes the call wait until the move is on disk.
    const bool ok = MoveFileExW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(source).utf16()),
                                reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(target).utf16()),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok && error) *error = QStringLiteral("код ошибки %1").arg(GetLastError());
    return ok;
#else
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    // rename switches the name in one step, so target is never absent in between. Both paths must
    // lie on one file system.
    if (::rename(from.constData(), to.constData()) != 0) {
        if (error) *error = describe_errno();
        return false;
    }
    // Make the rename itself durable: sync the folder entry.
    const QByteArray dir = QFile::encodeName(QFileInfo(target).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY);
    // The new file is already in place, so a folder that cannot be opened or synced is not
    // reported: false would tell the caller that the old target still stands.
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return true;
#endif
}

void write_file_atomically(const QString& path, const QByteArray& bytes,
                           QFileDevice::Permissions permissions, const QString& suffix) {
    write_file_atomically_via(path, path + suffix, bytes, permissions);
}

void write_file_atomically_via(const QString& path, const QString& tmp, const QByteArray& bytes,
                               QFileDevice::Permissions permissions) {
    const QString name = QFileInfo(path).fileName();
    // A stale temporary file would keep its old, possibly wider, rights: start afresh so
    // an owner-only file never exists with other rights, not even for a moment.
    if (QFile::exists(tmp) && !QFile::remove(tmp)) {
        // The static remove returns only a bool, so missing rights are assumed as the cause. The
        // unopened QFile just selects the overload.
        QFile stale(tmp);
        throw UserError(QStringLiteral("Не удалось записать файл «%1»: %2.")
                            .arg(name, describe_file_error(stale, EACCES)));
    }
    try {
        // write_new_file removes its own partial file on failure, so the handler has nothing to
        // clean up.
        write_new_file(tmp, {QByteArrayView(bytes)}, permissions);
    } catch (const FileWriteError& error) {
        // The sentence names the file the author asked for, not its temporary sibling.
        throw FileWriteError(name, error.reason(), error.error_number());
    }
    QString why;
    // replace_file gives a phrase but no error number, so this failure is a plain UserError, and a
    // handler for FileWriteError alone does not catch it.
    if (!replace_file(tmp, path, &why)) {
        QFile::remove(tmp);
        throw UserError(QStringLiteral("Не удалось записать файл «%1»: %2.").arg(name, why));
    }
}

FileCopyError::FileCopyError(const QString& file_name, const QString& reason)
    : UserError(QStringLiteral("Не удалось скопировать файл «%1»: %2.").arg(file_name, reason)), reason_(reason) {}

void copy_file_atomically(const QString& source, const QString& target) {
    const QFileInfo from(source);
    const QString name = from.fileName();
    const QString tmp = target + QStringLiteral(".tmp");
    QFile in(source);
    QFile out(tmp);
    // For failures once the temporary file is in play; the caller builds the phrase before close
    // can alter the error state. The earlier checks throw directly and leave a file under the
    // temporary name alone.
    auto fail = [&](const QString& why) {
        out.close();
        QFile::remove(tmp);
        throw FileCopyError(name, why);
    };
    if (!from.exists()) throw FileCopyError(name, QStringLiteral("файл не найден"));
    if (from.isDir()) throw FileCopyError(name, QStringLiteral("это папка, а не файл"));
    if (QFileInfo(target).isDir()) throw FileCopyError(name, QStringLiteral("на месте копии лежит папка"));
    // Canonical paths resolve links, so a link to the source counts as the source. A target that
    // does not exist yet yields an empty path, which cannot equal that of an existing file.
    if (from.canonicalFilePath() == QFileInfo(target).canonicalFilePath())
        throw FileCopyError(name, QStringLiteral("файл нельзя скопировать сам в себя"));
    if (!in.open(QIODevice::ReadOnly))
        throw FileCopyError(name, QStringLiteral("файл не читается (%1)").arg(describe_file_error(in, errno)));
    // A stale temporary file from an interrupted copy is not ours to append to.
    if (QFile::exists(tmp) && !QFile::remove(tmp))
        fail(QStringLiteral("не удаётся убрать старый временный файл (%1)").arg(describe_file_error(EACCES)));
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        fail(QStringLiteral("не удаётся создать копию в папке «%1» (%2)")
                 .arg(QDir::toNativeSeparators(QFileInfo(target).absolutePath()), describe_file_error(out, errno)));
    // A piece is 1048576 bytes: a file of 2.5 MiB takes two full pieces and a half one, then a
    // read of 0 ends the loop.
    constexpr qint64 CHUNK = 1 << 20;
    QByteArray buffer(CHUNK, Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(buffer.data(), CHUNK);
        if (got < 0) fail(QStringLiteral("ошибка чтения (%1)").arg(describe_file_error(in, errno)));
        if (got == 0) break;
        // Cleared so that an older error is not blamed. If the write falls short and errno is
        // still 0, a full disk is assumed.
        errno = 0;
        if (out.write(buffer.constData(), got) != got)
            fail(QStringLiteral("ошибка записи копии (%1)").arg(describe_file_error(out, errno ? errno : ENOSPC)));
    }
    // A short write leaves QFile's error unset; errno still names the cause.
    errno = 0;
    if (!out.flush()) fail(QStringLiteral("ошибка записи копии (%1)").arg(describe_file_error(out, errno ? errno : ENOSPC)));
#ifndef Q_OS_WIN
    // flush only hands Qt's buffer to the system; fsync then waits for the disk, so it has to come
    // second.
    if (::fsync(out.handle()) != 0) fail(QStringLiteral("ошибка записи копии (%1)").arg(describe_errno()));
#endif
    // Times last: any write after them would stamp the copy with the present moment again.
    const QDateTime modified = in.fileTime(QFileDevice::FileModificationTime);
    const QDateTime accessed = in.fileTime(QFileDevice::FileAccessTime);
    // The modification time must carry over or the copy fails; the access time is set only when
    // the source reports a valid one.
    if (!out.setFileTime(modified, QFileDevice::FileModificationTime) ||
        (accessed.isValid() && !out.setFileTime(accessed, QFileDevice::FileAccessTime)))
        fail(QStringLiteral("не удаётся перенести время изменения (%1)").arg(describe_file_error(out, errno)));
    // Closed before the rename because Windows may refuse to move an open file; closing can itself
    // fail, hence the check after it.
    out.close();
    if (out.error() != QFileDevice::NoError) fail(QStringLiteral("ошибка записи копии (%1)").arg(describe_file_error(out, errno)));
    QString why;
    if (!replace_file(tmp, target, &why)) {
        QFile::remove(tmp);
        throw FileCopyError(name, why);
    }
}

}  // namespace orvel
