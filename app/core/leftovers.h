#pragma once

#include <QString>
#include <QStringList>

namespace orvel {

// The one rule for what a killed run of the studio's own writes can leave behind. It knows
// every temporary name the studio makes and removes those alone; files of any other name stay,
// and a link or a folder under such a name is never touched.
//
// In the project folder: the temporary files of the book's encryption, decryption and restore
// (book.db.enc.tmp, book.db.tmp, book.db.restore.tmp and its journals) and of the list below.
// In `backups`: the temporary files of the timed copies (book_<stamp>.db.tmp,
// book_<stamp>.db.enc.tmp and the copy's journals) and of the copies taken before a schema
// upgrade (book_before_schema_<v>_to_<v>_<stamp>.db.tmp, its journals and .db.enc.tmp).
// Elsewhere: the temporary files listed in the book's `book.temporaries` (an export's
// `<target>.tmp`, written beside a target the author chose), see `PendingTemporary`.
// Every one of them lies beside a complete file that only a finished, checked write replaces,
// so none holds anything the folder lacks. Answers the names removed (relative to the folder,
// listed ones as their full paths).
QStringList remove_leftover_temporary_files(const QString& project_dir);

// The plain files a protected book may hold beside book.db.enc while no book.db lies there:
// SQLite's journals of a book.db that is gone (a kill during a save, then an encrypted close).
// They hold text in the clear, and a hot journal beside a newly decrypted book.db would be
// played back into it. Called once the password has been checked and before decrypting, and
// after a close has encrypted the book. Nothing is removed while book.db exists.
QStringList remove_plain_leftovers_of_protected_book(const QString& project_dir);

// Notes a temporary file that the studio writes outside the book's folder under a name the
// rule cannot know by itself (an export's `<target>.tmp`) in the book's list
// `book.temporaries`, for as long as this object lives. A write that a kill interrupted leaves
// its note, and the next opening of the book, or the next export, removes the file. Notes
// that cannot be written (a read-only book folder) are skipped: the write itself goes on.
class PendingTemporary {
public:
    static inline const QString LIST_NAME = QStringLiteral("book.temporaries");

    PendingTemporary(const QString& project_dir, const QString& temporary_path);
    ~PendingTemporary();
    PendingTemporary(const PendingTemporary&) = delete;
    PendingTemporary& operator=(const PendingTemporary&) = delete;

private:
    QString project_dir_;
    QString temporary_path_;
    bool noted_ = false;
};

// Removes the files of earlier notes that are still there and empties the list; the names
// removed come back. Part of `remove_leftover_temporary_files`.
QStringList remove_noted_temporaries(const QString& project_dir);

}  // namespace orvel
