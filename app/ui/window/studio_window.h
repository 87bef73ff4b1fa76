#pragma once

#include <QList>
#include <QString>

#include <memory>

class QMainWindow;
class QWidget;

namespace orvel {

class CommandTable;
class OpeningCopy;
class Prompter;
class StudioContext;
namespace config {
class Settings;
}

// The studio window as the start-up and the tests see it: its context, its commands and
// its open/close lifecycle. Everything else of the window is its own.
class StudioWindow {
public:
    virtual ~StudioWindow() = default;

    // The studio over `settings` (which outlives it). With `autoload` off nothing runs when
    // the event loop starts (tests build it that way).
    static std::unique_ptr<StudioWindow> make(config::Settings& settings, bool autoload = true);

    virtual QMainWindow& main_window() = 0;
    virtual StudioContext& context() = 0;
    virtual CommandTable& commands() = 0;
    virtual void set_prompter(std::unique_ptr<Prompter> prompter) = 0;
    // Opens the book in `folder`; every refusal and failure is shown to the author.
    virtual void open_project(const QString& folder) = 0;
    // Closes the open book: true when none is open afterwards (the author may keep it open
    // when its scene cannot be saved).
    virtual bool close_project() = 0;
    // The start-up step a window made without autoload did not run: the last book reopened,
    // or the start centre.
    virtual void startup() = 0;
    // The copy of the book to be reopened that the start-up began before the window was
    // built; the first opening takes it when it is for that book.
    virtual void adopt_startup_copy(std::unique_ptr<OpeningCopy> copy) = 0;
    // Background requests the window still waits for.
    virtual int running_workers() const = 0;

    // One row of the studio navigator, in navigation order; `page` is nullptr while the
    // studio pages are not built (or the row has none).
    struct TabRow {
        QString attribute;
        QString label;
        QString icon;
        QString group;
        QWidget* page = nullptr;
    };
    virtual QList<TabRow> tab_rows() const = 0;
};

}  // namespace orvel
