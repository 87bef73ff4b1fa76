// The open scene and its save path.
//
// PLACEHOLDER until the open scene and its save path land: only the behaviour of a
// window without an open scene. Replace every function of this file.

#include "app/ui/main_window.h"

#include <QStackedWidget>

namespace orvel {

void MainWindow::_load_scene(std::optional<qint64>) {}

bool MainWindow::save_current_scene(bool) { return false; }

void MainWindow::_schedule_quick_save() {}

void MainWindow::_quick_save() { save_current_scene(false); }

void MainWindow::_on_structure_changed() {}

void MainWindow::_open_scene_from_board(qint64) {}

void MainWindow::_show_dashboard() {
    if (dashboard) central_stack->setCurrentWidget(dashboard);
}

}  // namespace orvel
