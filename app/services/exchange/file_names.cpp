/*
 * Proposes where a file made from the book is saved: the title is cleaned into a usable file name
 * and placed one level above the project folder.
 */
#include "app/services/exchange/file_names.h"

#include <QDir>
#include <QFileInfo>

namespace orvel {

QString default_book_file_name(const QString& title, const QString& ending) {
    QString name = title.trimmed().isEmpty() ? QStringLiteral("Книга") : title;
    for (QChar& c : name) {
        // Control characters (a pasted line break) make names that Windows refuses.
        if (c.unicode() < 0x20 || QStringView(u"<>:\"/\\|?*").contains(c)) c = QLatin1Char('_');
    }
    return name + ending;
}

QString default_book_file_path(const QString& project_dir, const QString& title, const QString& ending) {
    // cleanPath removes a trailing slash, with which QFileInfo would return the project folder
    // itself.
    const QString parent = QFileInfo(QDir::cleanPath(QDir(project_dir).absolutePath())).absolutePath();
    return QDir(parent).filePath(default_book_file_name(title, ending));
}

}  // namespace orvel
