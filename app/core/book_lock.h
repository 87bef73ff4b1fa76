#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace orvel {

// One writer per book: an exclusive lock that the operating system holds on the file
// `book.lock` in the book's folder for as long as this object lives. A second studio (another
// process of any user, or another window of this one) that tries the same folder is refused and
// told where the book is open. The lock goes with the process that held it: after a crash or a
// kill the next opening takes it at once, with no stale name to guess about (the file a killed
// holder leaves names a process that holds nothing). The holder removes the file when it lets
// go; a lock taken on a file that meanwhile left the folder is taken again on the new one.
class BookLock {
public:
    static inline const QString FILE_NAME = QStringLiteral("book.lock");

    // Who holds the lock, as the holder wrote it down; empty fields when unknown.
    struct Holder {
        QString host;
        qint64 pid = 0;
        QString program;
    };

    enum class Outcome {
        Taken,           // this object holds the lock
        HeldElsewhere,   // another studio has the book open (`holder`)
        FolderReadOnly,  // no lock can be written here: the folder only reads (`reason`)
    };

    // Tries to take the lock of the book in `project_dir` at once, without waiting.
    explicit BookLock(const QString& project_dir);
    ~BookLock();
    BookLock(const BookLock&) = delete;
    BookLock& operator=(const BookLock&) = delete;

    Outcome outcome() const { return outcome_; }
    bool held() const { return outcome_ == Outcome::Taken; }
    const Holder& holder() const { return holder_; }
    // Why the folder takes no lock, a Russian phrase (lower case, no full stop).
    const QString& reason() const { return reason_; }
    QString path() const;

    // The Russian sentence for a refused opening: the folder and where the book is open.
    QString refusal_message() const;
    // Where the book is open, as far as the holder wrote it down: " (на компьютере «…», процесс …)",
    // or empty.
    QString holder_place() const;

private:
    struct Native;
    QString project_dir_;
    Outcome outcome_ = Outcome::FolderReadOnly;
    Holder holder_;
    QString reason_;
    std::unique_ptr<Native> native_;
};

// Whether `path` can be written by this process now (a read-only disk, an immutable file or
// missing rights say no, also for root); `reason` receives the cause when not.
bool can_write(const QString& path, QString* reason = nullptr);

}  // namespace orvel
