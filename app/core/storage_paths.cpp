/*
 * Turns file paths into the form a book stores and back, and picks names for new files.
 * portable_path makes a path relative to the project folder when it lies inside, and project_path
 * joins it to that folder again. Both compare the results of resolve through is_inside, which
 * expects resolved paths on both sides. No state is kept; the answers depend on the arguments and
 * on what exists on disk.
 */
#include "app/core/storage_paths.h"

#include "app/config/user_error.h"

#include <QDir>
#include <QFileInfo>

namespace orvel::storage_paths {

namespace {

QString with_forward_slashes(const QString& value) {
    QString out = QDir::fromNativeSeparators(value);
    // fromNativeSeparators converts backslashes on Windows only; this covers other systems.
    out.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return out;
}

}  // namespace

QString resolve(const QString& path) {
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString existing = absolute;
    QString rest;
    // Walk up to the nearest folder that exists; canonicalFilePath() is empty for the rest.
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash < 0) return absolute;
        rest = existing.mid(slash + 1) + (rest.isEmpty() ? QString() : QStringLiteral("/") + rest);
        // At the root the slash itself is kept, as left(0) would give an empty path. If only /book
        // exists and links to /data/book, then /book/art/a.png leaves rest as "art/a.png" and
        // resolves to /data/book/art/a.png.
        existing = slash == 0 ? QStringLiteral("/") : existing.left(slash);
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty()) return absolute;
    return rest.isEmpty() ? canonical : QDir::cleanPath(canonical + QLatin1Char('/') + rest);
}

bool is_inside(const QString& resolved_path, const QString& resolved_root) {
    if (resolved_path.compare(resolved_root, PATH_CASE) == 0) return true;
    // The closing slash keeps /book2 from counting as inside /book.
    const QString prefix = resolved_root.endsWith(QLatin1Char('/')) ? resolved_root : resolved_root + QLatin1Char('/');
    return resolved_path.startsWith(prefix, PATH_CASE);
}

QString portable_path(const QString& project_dir, const QString& value) {
    if (value.isEmpty()) return {};
    if (QDir::isRelativePath(value)) return with_forward_slashes(value);
    const QString root = resolve(project_dir);
    const QString resolved = resolve(value);
    if (!is_inside(resolved, root)) return value;
    const QString relative = QDir(root).relativeFilePath(resolved);
    return with_forward_slashes(relative.isEmpty() ? QStringLiteral(".") : relative);
}

QString project_path(const QString& project_dir, const QString& value) {
    if (value.isEmpty()) return project_dir;
    if (QDir::isAbsolutePath(value)) return value;
    const QString joined = QDir::cleanPath(project_dir + QLatin1Char('/') + with_forward_slashes(value));
    // The check follows links, but the path returned keeps the project folder's own spelling.
    if (!is_inside(resolve(joined), resolve(project_dir))) {
        throw UserError(QStringLiteral("Путь «%1» из книги ведёт за пределы папки проекта, "
                                       "поэтому файл не будет открыт.")
                            .arg(value));
    }
    return joined;
}

QString untaken_path(const QString& path) {
    if (!QFileInfo::exists(path)) return path;
    const QFileInfo info(path);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts no extension: ".notes" becomes ".notes (2)", and "a.tar.gz" becomes
    // "a.tar (2).gz".
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    const QDir folder = info.dir();
    for (int n = 2;; ++n) {
        const QString candidate = folder.filePath(QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(extension));
        if (!QFileInfo::exists(candidate)) return candidate;
    }
}

QString attachment_copy_name(const QDateTime& when, const QString& file_name) {
    return when.toLocalTime().toString(QStringLiteral("yyyyMMdd_HHmmss")) + QLatin1Char('_') + file_name;
}

}  // namespace orvel::storage_paths
