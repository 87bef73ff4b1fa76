#pragma once

#include "app/ui/page/studio_commands.h"

#include <QPointer>
#include <QString>

class QWidget;

namespace orvel {

// The book's home: the overview page and the requests it makes, the what-next command, the
// goal dialog and the statistics page.
class OverviewCommands : public StudioCommands {
public:
    explicit OverviewCommands(StudioContext& context, QObject* parent = nullptr);

    void register_commands(CommandTable& table) override;

    // The book overview, made once by the window as the first page of its central stack, with
    // its requests connected: the ones for other features run those features' commands.
    QWidget* make_dashboard(QWidget* parent);
    // The «Статистика» page.
    static QWidget* make_stats_panel(StudioContext& context, QWidget* parent);

    // Toolbar "Что дальше?": the overview with its next step focused, or the start centre.
    void _what_next();
    // "Цель книги…": the goal dialog over the open store; after Save the statistics page and
    // the overview are read again.
    void _edit_goal();

private:
    void _connect_dashboard_signals();
    // Runs the command `id` of the table as its menu entry would.
    void _run_command(const QString& id);

    CommandTable* _table = nullptr;
    QPointer<QWidget> _dashboard;
    bool _overview_refresh_queued = false;
};

}  // namespace orvel
