// The book's home: the overview page and the requests it makes, the what-next command, the
// goal dialog and the statistics page.

#include "app/ui/book/overview_commands.h"

#include "app/core/storage.h"
#include "app/ui/analysis/project_dashboard.h"
#include "app/ui/analysis/review_panel.h"
#include "app/ui/analysis/stats_panel.h"
#include "app/ui/page/book_session.h"
#include "app/ui/page/command_table.h"
#include "app/ui/page/prompter.h"
#include "app/ui/page/studio_context.h"
#include "app/ui/page/studio_page.h"

#include <QDialog>

namespace orvel {

// The command table and the dashboard arrive later, through register_commands and make_dashboard;
// until then the handlers find null pointers and do nothing.
OverviewCommands::OverviewCommands(StudioContext& context, QObject* parent) : StudioCommands(context, parent) {
    // The overview counts chapters, scenes and stages; shown, it reads them again once the
    // writes of the moment are done (one read for a burst of them; it is read whenever it is shown).
    connect(&context.session(), &BookSession::changed, this, [this] {
        // Three changes in one burst queue one read: the first sets the flag, the other two return
        // here.
        if (_overview_refresh_queued || !_dashboard || !_dashboard->isVisible()) return;
        _overview_refresh_queued = true;
        // The call runs from the event loop, with this object as its context, so it is dropped if
        // the object is destroyed first.
        QMetaObject::invokeMethod(this, [this] {
            // Cleared before the read, so a change that arrives during refresh can queue another
            // one.
            _overview_refresh_queued = false;
            // Checked again because the page may have been hidden or deleted, or the book closed,
            // since the call was queued.
            if (!_dashboard || !_dashboard->isVisible() || !_context.session().store()) return;
            if (OverviewPage* overview = _context.overview()) overview->refresh();
        }, Qt::QueuedConnection);
    });
}

QWidget* OverviewCommands::make_dashboard(QWidget* parent) {
    // Made in the central stack, where it stays.
    _dashboard = new ProjectDashboard(parent);
    // Needs _dashboard to be set already, since the connections are made on that pointer.
    _connect_dashboard_signals();
    return _dashboard;
}

void OverviewCommands::_run_command(const QString& id) {
    // The row is looked up by id on each call, so the order in which features register their
    // commands does not matter. An unknown id, or a row without a run function, does nothing.
    const CommandRow* row = _table ? _table->row(id) : nullptr;
    if (row && row->run) row->run();
}

void OverviewCommands::_connect_dashboard_signals() {
    auto* overview = qobject_cast<ProjectDashboard*>(_dashboard.data());
    if (!overview) return;
    connect(overview, &ProjectDashboard::scene_requested, this, [this](qint64 scene_id) { _context.open_scene(scene_id); });
    connect(overview, &ProjectDashboard::analyzer_requested, this, [this] {
        if (QWidget* analyser = _context.page<ReviewPanel>()) _context.open_tab(analyser);
    });
    connect(overview, &ProjectDashboard::backup_requested, this, [this] { _run_command(QStringLiteral("backup_now")); });
    connect(overview, &ProjectDashboard::health_requested, this,
            [this] { _run_command(QStringLiteral("project_health")); });
    connect(overview, &ProjectDashboard::readiness_requested, this,
            [this] { _run_command(QStringLiteral("manuscript_readiness")); });
    connect(overview, &ProjectDashboard::goal_requested, this, &OverviewCommands::_edit_goal);
    connect(overview, &ProjectDashboard::book_info_requested, this, [this] { _run_command(QStringLiteral("book_info")); });
    // The book tree's own "Новая сцена".
    connect(overview, &ProjectDashboard::scene_create_requested, this,
            [this] { _run_command(QStringLiteral("new_scene")); });
}

// The page comes back unbound: its figures appear once StatsPanel::bind has given it providers.
QWidget* OverviewCommands::make_stats_panel(StudioContext& /*context*/, QWidget* parent) { return new StatsPanel(parent); }

void OverviewCommands::_what_next() {
    if (!_context.session().store()) {
        _run_command(QStringLiteral("welcome"));
        return;
    }
    // The page is brought up before its next step takes the focus.
    _context.show_dashboard();
    if (OverviewPage* overview = _context.overview()) overview->focus_next_action();
    _context.show_status(QStringLiteral("На обзоре показан один следующий шаг по состоянию книги."), 4000);
}

void OverviewCommands::_edit_goal() {
    Storage* store = _context.session().store();
    if (!store) {
        _context.prompter().information(_context.dialog_parent(), QStringLiteral("Цель книги"),
                                        QStringLiteral("Сначала откройте проект."));
        return;
    }
    GoalDialog dialog(*store, _context.dialog_parent());
    // The dialog gets a provider rather than a prompter, so the context is asked at the time a
    // message is needed.
    dialog.set_prompter([this]() -> Prompter& { return _context.prompter(); });
    // The dialog writes the goal itself before it accepts; this method only has the pages read it
    // again, and a cancelled dialog skips that.
    if (_context.prompter().run_dialog(dialog) != QDialog::Accepted) return;
    // A dynamic_cast of null gives null, so without a statistics page only the overview is
    // refreshed.
    if (auto* stats_page = dynamic_cast<RefreshablePage*>(_context.page<StatsPanel>(false))) stats_page->refresh();
    if (OverviewPage* overview = _context.overview()) overview->refresh();
    _context.show_status(QStringLiteral("Цель обновлена."), 3000);
}

// ---- Commands ------------------------------------------------------------------------------

void OverviewCommands::register_commands(CommandTable& table) {
    // The address is kept for _run_command, so the table has to outlive the use of these commands.
    _table = &table;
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
