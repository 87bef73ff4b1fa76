// Project lifecycle of the main window: start-up step, open, bind, close.
//
// PLACEHOLDER until the project lifecycle lands: only the behaviour of a window that
// never has a project open. Replace every function of this file.

#include "app/ui/main_window.h"

namespace orvel {

void MainWindow::_startup() {}

void MainWindow::open_project(const QString&) {}

void MainWindow::_bind_project() { _bind_studio_pages(); }

bool MainWindow::_close_project() {
    // Withdrawn with the project: a captured deletion belongs to the book it came from.
    _hide_undo();
    return true;
}

}  // namespace orvel
