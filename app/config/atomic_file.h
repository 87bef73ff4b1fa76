#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include "app/config/user_error.h"

namespace orvel {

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
