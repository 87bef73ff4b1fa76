#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include "app/config/user_error.h"

#include <initializer_list>

namespace orvel {

// The cause of a failed file operation as a Russian phrase (lower case, no full stop) from the
// C library's error number: a full disk says the disk is full, missing rights say so. Never the
// system's own text, which may be English.
QString describe_file_error(int error_number);

// The cause of a failed QFile call: `error_number` is errno read right after the call (0 when
// unknown); without it the file's error kind decides.
QString describe_file_error(const QFileDevice& file, int error_number);

// A failed write: the message is a finished sentence naming the file, `reason` the bare cause
// (lower case, no full stop) and `error_number` the C library's error number (0 when unknown).
class FileWriteError : public UserError {
public:
    FileWriteError(const QString& file_name, int error_number);
    FileWriteError(const QString& file_name, const QString& reason, int error_number);
    const QString& reason() const noexcept { return reason_; }
    int error_number() const noexcept { return error_number_; }

private:
    QString reason_;
    int error_number_ = 0;
};

// Writes `parts` into a new file at `path`, which must not exist (a file slipped in under that
// name is refused, never written through), and syncs it. `permissions`, when given, are the
// new file's rights from the moment it exists. A short write counts as a failure with its
// cause (a full disk), and the half-written file is removed. Throws UserError
// "Не удалось записать файл «name»: cause." (FileWriteError).
void write_new_file(const QString& path, std::initializer_list<QByteArrayView> parts,
                    QFileDevice::Permissions permissions = {});

// Writes bytes to `path + suffix`, flushes and syncs it, then replaces `path` with one
// rename. The temporary file is removed whatever happens, so the target is always either
// the old or the new complete file. `permissions`, when given, is set on the temporary
// file before the rename (owner-only files never exist with wider rights).
// Throws UserError with a Russian sentence on failure.
void write_file_atomically(const QString& path, const QByteArray& bytes,
                           QFileDevice::Permissions permissions = {},
                           const QString& suffix = QStringLiteral(".tmp"));

// The same with the temporary file named in full (a format may ask for a hidden sibling such
// as ".series.json.tmp"); it must lie in the target's folder.
void write_file_atomically_via(const QString& path, const QString& temporary_path, const QByteArray& bytes,
                               QFileDevice::Permissions permissions = {});

// A failed copy: the message is a finished sentence naming the file, `reason` the bare cause
// (lower case, no full stop) for callers that word the sentence themselves.
class FileCopyError : public UserError {
public:
    FileCopyError(const QString& file_name, const QString& reason);
    const QString& reason() const noexcept { return reason_; }

private:
    QString reason_;
};

// Copies `source` to `target` the way write_file_atomically writes: streamed in pieces into
// `target + ".tmp"` (memory stays flat for any size), synced, given the source's modification
// and access times, then put in place with one rename over `target`. On failure the temporary
// file is removed, `target` is untouched, and FileCopyError says why.
void copy_file_atomically(const QString& source, const QString& target);

// Replaces `target` by `source` in one rename (replace semantics on every platform).
// Returns false and fills `error` when the rename fails.
bool replace_file(const QString& source, const QString& target, QString* error = nullptr);

}  // namespace orvel
