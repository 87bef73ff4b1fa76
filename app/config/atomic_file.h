#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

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

// Replaces `target` by `source` in one rename (replace semantics on every platform).
// Returns false and fills `error` when the rename fails.
bool replace_file(const QString& source, const QString& target, QString* error = nullptr);

}  // namespace orvel
