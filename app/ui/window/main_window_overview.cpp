// The book's home in the window: the overview page and the requests it makes, the what-next
// command, the goal dialog and the statistics page.

#include "app/ui/window/main_window.h"
#include "app/ui/page/command_table.h"

#include "app/core/storage.h"
#include "app/ui/analysis/project_dashboard.h"
#include "app/ui/analysis/stats_panel.h"
#include "app/ui/book/project_tree.h"
#include "app/ui/page/prompter.h"
#include "app/ui/page/studio_page.h"

#include <QAction>
#include <QDialog>
#include <QStackedWidget>
#include <QStatusBar>

namespace orvel {

void MainWindow::_build_dashboard() {
    // Made in the central stack, where it stays.
    auto* overview = new ProjectDashboard(central_stack);
    // The field has to be set before the connections are made: _connect_dashboard_signals takes no
    // argument, reads the page back from `dashboard`, and connects nothing if it finds null or
    // another type there.
    dashboard = overview;
    _connect_dashboard_signals();
}

void MainWindow::_connect_dashboard_signals() {
    auto* overview = qobject_cast<ProjectDashboard*>(dashboard);
    if (!overview) return;
    connect(overview, &ProjectDashboard::scene_requested, this, &MainWindow::_open_scene_from_board);
    // The analyser page is looked up when the request arrives, not when the connection is made. If
    // no page answers to the name, the request does nothing.
    connect(overview, &ProjectDashboard::analyzer_requested, this, [this] {
        if (QWidget* analyser = page(QStringLiteral("review_panel"))) _open_tab(analyser);
    });
    connect(overview, &ProjectDashboard::backup_requested, this, &MainWindow::_backup_now);
    connect(overview, &ProjectDashboard::health_requested, this, &MainWindow::_project_health);
    connect(overview, &ProjectDashboard::readiness_requested, this, &MainWindow::_manuscript_readiness);
    connect(overview, &ProjectDashboard::goal_requested, this, &MainWindow::_edit_goal);
    // The action is looked up when the signal fires, so "book_info" has to be registered by then,
    // not yet at connection time.
    connect(overview, &ProjectDashboard::book_info_requested, this,
            [this] { commands().action(QStringLiteral("book_info"))->trigger(); });
}

// Needs both the overview and the book tree, so it has to run once the two exist; with either
// missing it returns and nothing is connected. Call it once per pair: a second call would add a
// second connection, and one request would then open the scene dialog twice.
void MainWindow::_connect_overview_signals() {
    auto* overview = qobject_cast<ProjectDashboard*>(dashboard);
    if (!overview || !book_tree) return;
    connect(overview, &ProjectDashboard::scene_create_requested, book_tree, &ProjectTreePanel::add_scene_dialog);
}

QWidget* MainWindow::_make_stats_panel(StudioContext& /*context*/, QWidget* parent) { return new StatsPanel(parent); }

void MainWindow::_what_next() {
    if (!storage) {
        _welcome();
        return;
    }
    // The overview is brought up first and focused second, so the focus goes to a page the author
    // is already looking at.
    _show_dashboard();
    if (auto* overview = dynamic_cast<OverviewPage*>(dashboard)) overview->focus_next_action();
    statusBar()->showMessage(QStringLiteral("На обзоре показан один следующий шаг по состоянию книги."), 4000);
}

void MainWindow::_edit_goal() {
    if (!storage) {
        prompter().information(this, QStringLiteral("Цель книги"), QStringLiteral("Сначала откройте проект."));
        return;
    }
    // The dialog takes the store by reference, which is why a missing book is turned away above.
    GoalDialog dialog(*storage, this);
    dialog.set_prompter([this]() -> Prompter& { return prompter(); });
    if (prompter().run_dialog(dialog) != QDialog::Accepted) return;
    // A null from built_page, or a page that is not a RefreshablePage, fails the cast and is
    // passed over. The overview below is refreshed either way.
    if (auto* stats_page = dynamic_cast<RefreshablePage*>(built_page(QStringLiteral("stats_panel")))) {
        stats_page->refresh();
    }
    if (auto* overview = dynamic_cast<OverviewPage*>(dashboard)) overview->refresh();
    statusBar()->showMessage(QStringLiteral("Цель обновлена."), 3000);
}

// ---- Commands ------------------------------------------------------------------------------

void MainWindow::_register_overview_commands(CommandTable& table) {
    // _palette_entries in main_window_palette.cpp writes its own rows for this command and the
    // next, with the same hints, so a change of wording has to be made in both places.
    table.add({
        .id = QStringLiteral("book_goal"),
        .title = QStringLiteral("Цель книги…"),
        .palette_hint = QStringLiteral("Объём и срок с мягким прогнозом"),
        .palette_section = QStringLiteral("Рукопись"),
        .run = [this] { _edit_goal(); },
    });
    table.add({
        .id = QStringLiteral("what_next"),
        .title = QStringLiteral("Что мне делать дальше?"),
        .palette_hint = QStringLiteral("Короткие подсказки по проекту"),
        .run = [this] { _what_next(); },
    });
}

}  // namespace orvel
