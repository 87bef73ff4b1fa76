// Release planning in the window: the page «Выпуск» asks its questions and opens its web
// addresses through the window's prompter, looked up at each question.

#include "app/ui/window/main_window.h"

#include "app/ui/release/release_monitor_panel.h"
#include "app/ui/window/prompter.h"

namespace orvel {

QWidget* MainWindow::_make_release_monitor_panel(MainWindow& window) {
    auto* panel = new ReleaseMonitorPanel(&window);
    panel->set_prompter([&window]() -> Prompter& { return window.prompter(); });
    return panel;
}

}  // namespace orvel
