#include "app/ui/window/main_window.h"

#include "app/ai/ai_client.h"
#include "app/ui/release/publication_panel.h"
#include "app/ui/release/series_panel.h"
#include "app/ui/window/prompter.h"

namespace orvel {

QWidget* MainWindow::_make_publication_panel(MainWindow& window) {
    auto* panel = new PublicationPanel(window.settings, *window.ai);
    panel->set_prompter([&window]() -> Prompter& { return window.prompter(); });
    return panel;
}

QWidget* MainWindow::_make_series_panel(MainWindow& window) {
    auto* panel = new SeriesPanel();
    panel->set_prompter([&window]() -> Prompter& { return window.prompter(); });
    return panel;
}

void MainWindow::_connect_publication_signals() {
    if (auto* series = qobject_cast<SeriesPanel*>(page(QStringLiteral("series_panel")))) {
        connect(series, &SeriesPanel::project_requested, this, &MainWindow::open_project);
        connect(series, &SeriesPanel::reference_applied, this, &MainWindow::_on_series_reference_applied);
    }
}

}  // namespace orvel
