// Release planning in the window: the page «Выпуск» asks its questions and opens its web
// addresses through the window's prompter, looked up at each question; the cover page
// restyles the editor and takes the art studio's pictures.

#include "app/ui/window/main_window.h"
#include "app/ui/window/window_context.h"

#include "app/ui/ai/art_studio_panel.h"
#include "app/ui/page/prompter.h"
#include "app/ui/release/publishing_panel.h"
#include "app/ui/release/release_monitor_panel.h"

#include <QStatusBar>

namespace orvel {

QWidget* MainWindow::_make_release_monitor_panel(StudioContext& context, QWidget* parent) {
    MainWindow& window = window_of(context);
    auto* panel = new ReleaseMonitorPanel(parent);
    panel->set_prompter([&window]() -> Prompter& { return window.prompter(); });
    return panel;
}

QWidget* MainWindow::_make_publishing_panel(StudioContext& context, QWidget* parent) {
    MainWindow& window = window_of(context);
    auto* panel = new PublishingPanel(window.settings, parent);
    panel->set_prompter([&window]() -> Prompter& { return window.prompter(); });
    return panel;
}

void MainWindow::_connect_cover_signals() {
    if (auto* cover = qobject_cast<PublishingPanel*>(page(QStringLiteral("publishing_panel")))) {
        connect(cover, &PublishingPanel::font_changed, this, &MainWindow::_apply_editor_font);
    }
    if (auto* art = qobject_cast<ArtStudioPanel*>(page(QStringLiteral("art_studio_panel")))) {
        connect(art, &ArtStudioPanel::cover_requested, this, &MainWindow::_use_art_as_cover);
    }
}

void MainWindow::_use_art_as_cover(const QString& path) {
    auto* cover = qobject_cast<PublishingPanel*>(page(QStringLiteral("publishing_panel")));
    if (!cover || !cover->use_background(path)) return;
    _open_tab(cover);
    statusBar()->showMessage(QStringLiteral("Арт установлен фоном обложки"), 3000);
}

}  // namespace orvel
