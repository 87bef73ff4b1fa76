#include "app/ui/window/main_window.h"

#include "app/ai/ai_client.h"
#include "app/ui/release/publication_panel.h"
#include "app/ui/window/prompter.h"

namespace orvel {

QWidget* MainWindow::_make_publication_panel(MainWindow& window) {
    auto* panel = new PublicationPanel(window.settings, *window.ai);
    panel->set_prompter([&window]() -> Prompter& { return window.prompter(); });
    return panel;
}

}  // namespace orvel
