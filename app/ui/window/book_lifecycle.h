#pragma once

#include <QString>

namespace orvel {

// The steps of the open/close lifecycle that the studio's book commands take: the window
// opens and closes books, a command only asks it to. What the open book is (its store,
// folder, protection, read-only state) the commands read from the book session.
class BookLifecycle {
public:
    virtual ~BookLifecycle() = default;

    // Opens the book in `folder` (as given); every refusal and failure is shown to the author.
    virtual void open_project(const QString& folder) = 0;
    // Closes the open book, encrypting a protected one again: true when none is open
    // afterwards (the author may keep it open when its scene cannot be saved).
    virtual bool close_project() = 0;
    // After a close whose book the command then changed on disk (protected it): every page
    // without a store and the window titled as one that never had a book.
    virtual void show_no_project() = 0;
};

}  // namespace orvel
