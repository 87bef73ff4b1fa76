#pragma once

#include <QDateTime>
#include <QString>

// The stored form of paths of files that a book refers to (art images, research attachments,
// the cover). Shared by the store and the schema migration that rewrites old absolute paths.
namespace orvel::storage_paths {

// How this platform compares paths: case-folded on Windows only.
inline constexpr Qt::CaseSensitivity PATH_CASE =
#ifdef Q_OS_WIN
    Qt::CaseInsensitive;
#else
    Qt::CaseSensitive;
#endif

// The absolute form of a path with symbolic links and ".." resolved; the part of the path
// that does not exist yet is resolved as far as the existing folders go and cleaned lexically.
QString resolve(const QString& path);

// True when `path` (resolved) is `root` (resolved) or lies inside it.
bool is_inside(const QString& resolved_path, const QString& resolved_root);

// Empty stays empty; a relative path keeps its value with "/" separators (backslashes from
// another computer included); an absolute path inside the project folder becomes relative to
// it with "/" separators; any other absolute path stays as it is.
QString portable_path(const QString& project_dir, const QString& value);

// The file a stored path names: empty -> the project folder, absolute -> unchanged, relative ->
// joined to the project folder. A relative path that resolves outside the project folder
// ("../../etc/passwd" in a database from another computer) is refused with a UserError.
QString project_path(const QString& project_dir, const QString& value);

// Where a new attachment goes without replacing a file: `path` while no file has that name,
// else the first free "name (2).ext", "name (3).ext", … in the same folder.
QString untaken_path(const QString& path);

// The name of a file copied into the project at `when` (research attachments, imported art):
// the local time as yyyyMMdd_HHmmss, "_", the file's own name.
QString attachment_copy_name(const QDateTime& when, const QString& file_name);

}  // namespace orvel::storage_paths
