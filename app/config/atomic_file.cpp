#include "app/config/atomic_file.h"

#include "app/config/user_error.h"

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

}  // namespace orvel
