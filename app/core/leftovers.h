#pragma once

#include <QStringList>

namespace orvel {

// Removes what a killed run of the studio's own writes can leave in a project folder: the
// temporary files of the book's encryption, decryption and restore (book.db.enc.tmp,
// book.db.tmp, book.db.restore.tmp and its journals) and of the timed copies in `backups`
// (book_<stamp>.db.tmp, book_<stamp>.db.enc.tmp and the copy's journals). Every one of them is
// written beside a complete file that only a finished, checked write replaces, so none
// holds anything the folder lacks. Files of any other name stay. Answers the names removed,
// relative to the folder.
QStringList remove_leftover_temporary_files(const QString& project_dir);

}  // namespace orvel
