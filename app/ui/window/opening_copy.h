#pragma once

#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <thread>

namespace orvel {

class BackupManager;

// The opening's backup copy of the book reopened at start-up, made on a thread of its own
// while the window is being built, by the backup manager the opening then keeps.
//
// Only for a book whose opening is certain to make this very copy next: book.db without a
// book.db.enc (a protected book asks its password first), at the current schema (an older
// one is copied aside and migrated before its opening copy; a newer one is refused) and
// with no journal of an unfinished write beside it (the store replays it first). For any
// other folder the thread finds nothing to do and the opening copies as it always does.
//
// The opening of that folder takes the copy in place of its own (`take`); the first opening
// of any other kind drops it. A copy nobody took is removed again when this object goes, so
// a book gains no copy that no opening made; and the oldest copies beyond the manager's
// `keep` are pruned only when the copy is taken, so a dropped copy costs the book none of them.
// Nothing but this object touches the manager until `take` has handed it over.
class OpeningCopy {
public:
    // Starts the copy of the book in `folder` with a manager made with `interval_min`.
    static std::unique_ptr<OpeningCopy> start(const QString& folder, int interval_min);

    OpeningCopy(const OpeningCopy&) = delete;
    OpeningCopy& operator=(const OpeningCopy&) = delete;
    // Waits for the thread; removes the copy if it was made and never taken.
    ~OpeningCopy();

    // Whether this is the copy of the book in `folder` (links and relative parts resolved).
    bool serves(const QString& folder) const;

    // Blocks until the thread has ended.
    void wait();

    // Waits, then hands over the manager that made the copy, as after its `backup_now`;
    // nothing when the book did not qualify. The copy's failure is thrown as it was raised.
    std::shared_ptr<BackupManager> take();

private:
    OpeningCopy(const QString& folder, int interval_min);
    void run(int interval_min);

    const QString folder_;
    const QString resolved_;
    std::shared_ptr<BackupManager> manager_;
    std::optional<QString> copy_;
    std::exception_ptr failure_;
    bool taken_ = false;
    // Last: it starts once everything it writes into exists.
    std::thread thread_;
};

}  // namespace orvel
