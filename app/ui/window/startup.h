#pragma once

#include <functional>

class QMainWindow;

namespace orvel {

// Hooks for a test that starts the whole studio in a child process.
struct StartupObserver {
    // Called once the window is shown and its opening is logged, before the event loop runs.
    std::function<void(QMainWindow& window)> window_shown;
};

// The studio's start-up and event loop: log, handler of uncaught failures, application
// identity, the toolkit's Russian texts, icon, settings, theme, one main window. Returns
// the process's exit status: the event loop's, or 1 when start-up failed (the failure has
// then been reported and shown).
int run_studio(int& argc, char** argv, const StartupObserver& observer = {});

// One debug line ("app.startup") per step of the start-up up to the first titled window, with
// the milliseconds since run_studio began; nothing once that window stands (or outside a
// start-up, as in tests). Steps name what was done, never anything of the book.
void startup_step(const char* step);
// The first titled window stands: the closing line, and later steps log nothing.
void startup_finished();

}  // namespace orvel
