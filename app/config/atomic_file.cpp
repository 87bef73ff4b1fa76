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
#include <unistd.h>
#endif

namespace orvel {

namespace {

QString describe_errno() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

bool replace_file(const QString& source, const QString& target, QString* error) {
#ifdef Q_OS_WIN
    const bool ok = MoveFileExW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(source).utf16()),
                                reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(target).utf16()),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok && error) *error = QStringLiteral("код ошибки %1").arg(GetLastError());
    return ok;
#else
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    if (::rename(from.constData(), to.constData()) != 0) {
        if (error) *error = describe_errno();
        return false;
    }
    // Make the rename itself durable: sync the folder entry.
    const QByteArray dir = QFile::encodeName(QFileInfo(target).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY);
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
    QFile file(tmp);
    auto fail = [&](const QString& why) {
        file.close();
        QFile::remove(tmp);
        throw UserError(QStringLiteral("Не удалось записать файл «%1»: %2.").arg(name, why));
    };
    // A stale temporary file would keep its old, possibly wider, rights: start afresh so
    // an owner-only file never exists with other rights, not even for a moment.
    if (QFile::exists(tmp) && !QFile::remove(tmp)) fail(QFile(tmp).errorString());
    const bool opened = permissions != QFileDevice::Permissions{}
                            ? file.open(QIODevice::WriteOnly | QIODevice::NewOnly, permissions)
                            : file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    if (!opened) fail(file.errorString());
    if (file.write(bytes) != bytes.size()) fail(file.errorString());
    if (!file.flush()) fail(file.errorString());
#ifndef Q_OS_WIN
    if (::fsync(file.handle()) != 0) fail(describe_errno());
#endif
    file.close();
    if (file.error() != QFileDevice::NoError) fail(file.errorString());
    QString why;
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
    auto fail = [&](const QString& why) {
        out.close();
        QFile::remove(tmp);
        throw FileCopyError(name, why);
    };
    if (!from.exists()) throw FileCopyError(name, QStringLiteral("файл не найден"));
    if (from.isDir()) throw FileCopyError(name, QStringLiteral("это папка, а не файл"));
    if (QFileInfo(target).isDir()) throw FileCopyError(name, QStringLiteral("на месте копии лежит папка"));
    if (from.canonicalFilePath() == QFileInfo(target).canonicalFilePath())
        throw FileCopyError(name, QStringLiteral("файл нельзя скопировать сам в себя"));
    if (!in.open(QIODevice::ReadOnly))
        throw FileCopyError(name, QStringLiteral("файл не читается (%1)").arg(in.errorString()));
    // A stale temporary file from an interrupted copy is not ours to append to.
    if (QFile::exists(tmp) && !QFile::remove(tmp))
        fail(QStringLiteral("не удаётся убрать старый временный файл (%1)").arg(QFile(tmp).errorString()));
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        fail(QStringLiteral("не удаётся создать копию в папке «%1» (%2)")
                 .arg(QDir::toNativeSeparators(QFileInfo(target).absolutePath()), out.errorString()));
    constexpr qint64 CHUNK = 1 << 20;
    QByteArray buffer(CHUNK, Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(buffer.data(), CHUNK);
        if (got < 0) fail(QStringLiteral("ошибка чтения (%1)").arg(in.errorString()));
        if (got == 0) break;
        if (out.write(buffer.constData(), got) != got)
            fail(QStringLiteral("ошибка записи копии (%1)").arg(out.errorString()));
    }
    if (!out.flush()) fail(QStringLiteral("ошибка записи копии (%1)").arg(out.errorString()));
#ifndef Q_OS_WIN
    if (::fsync(out.handle()) != 0) fail(QStringLiteral("ошибка записи копии (%1)").arg(describe_errno()));
#endif
    // Times last: any write after them would stamp the copy with the present moment again.
    const QDateTime modified = in.fileTime(QFileDevice::FileModificationTime);
    const QDateTime accessed = in.fileTime(QFileDevice::FileAccessTime);
    if (!out.setFileTime(modified, QFileDevice::FileModificationTime) ||
        (accessed.isValid() && !out.setFileTime(accessed, QFileDevice::FileAccessTime)))
        fail(QStringLiteral("не удаётся перенести время изменения (%1)").arg(out.errorString()));
    out.close();
    if (out.error() != QFileDevice::NoError) fail(QStringLiteral("ошибка записи копии (%1)").arg(out.errorString()));
    QString why;
    if (!replace_file(tmp, target, &why)) {
        QFile::remove(tmp);
        throw FileCopyError(name, why);
    }
}

}  // namespace orvel
