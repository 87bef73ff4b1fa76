/*
 * Decides which docks and bars are on screen and how wide the text column is. A dock can be hidden
 * for two independent reasons: a mode, read from the checked state of the focus and simple
 * actions, or a window too narrow, kept in the _auto_hidden flags. Commands change the actions,
 * their handlers call _apply_chrome, and resizes go through _apply_width_band; each respects the
 * other's reason. Opening or closing a dock by hand clears its flag, so the width rule no longer
 * owns that choice. The mode actions are set late in building, which is why several methods test
 * them for null.
 */
#include "app/ui/window/main_window.h"
#include "app/ui/book/scene_commands.h"
#include "app/ui/page/command_table.h"

#include "app/config/editor_style.h"
#include "app/config/settings.h"
#include "app/config/user_error.h"
#include "app/core/backup.h"
#include "app/ui/editor/companion_commands.h"
#include "app/ui/editor/editor.h"
#include "app/ui/editor/editor_format_bar.h"
#include "app/ui/page/prompter.h"
#include "app/ui/window/settings_commands.h"
#include "app/ui/window/studio_tabs.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolBar>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include <QAction>
#include <QDockWidget>
#include <QKeyEvent>
#include <QLayout>
#include <QLabel>
#include <QMenuBar>
#include <QResizeEvent>
#include <QStatusBar>

#include <algorithm>
#include <cmath>
#include <functional>

namespace orvel {

namespace {

// Runs `on_resize` after each resize of the widget it watches (its parent).
class ResizeWatcher final : public QObject {
public:
    // The watcher is a child of the widget it watches, so it needs no owner and goes away with it.
    ResizeWatcher(QObject* parent, std::function<void()> on_resize) : QObject(parent), on_resize_(std::move(on_resize)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A widget already has its new geometry when this event arrives, so the callback can read
        // the new width. The event is passed on, not swallowed.
        if (watched == parent() && event->type() == QEvent::Resize) on_resize_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> on_resize_;
};

}  // namespace

// ---- Docks --------------------------------------------------------------------------------

void MainWindow::_toggle_left_dock() {
    // From here the dock's state is the author's choice: without this, widening the window would
    // bring back a dock just closed by hand.
    _auto_hidden_left = false;
    left_dock->setVisible(left_dock->isHidden());
    // A floating dock has no share of the window's width, so there is nothing to set.
    if (left_dock->isVisible() && !left_dock->isFloating()) {
        resizeDocks({left_dock}, {LEFT_DOCK_WIDTH}, Qt::Horizontal);
    }
}

void MainWindow::_toggle_right_dock() {
    // Read before simple mode is switched off, because leaving the mode shows the dock through
    // _apply_chrome. With the mode on and the dock hidden this is false, so the dock ends up
    // shown; read one line later it could be true, and the command would hide the dock again.
    const bool was_shown = !right_dock->isHidden();
    if (simple_action->isChecked()) simple_action->setChecked(false);
    _auto_hidden_right = false;
    right_dock->setVisible(!was_shown);
    if (!was_shown && !right_dock->isFloating()) resizeDocks({right_dock}, {RIGHT_DOCK_WIDTH}, Qt::Horizontal);
}

void MainWindow::reset_panel_layout() {
    // Floating docks are attached first, then both return to their home sides and default widths.
    for (QDockWidget* dock : {left_dock, right_dock}) dock->setFloating(false);
    addDockWidget(Qt::LeftDockWidgetArea, left_dock);
    addDockWidget(Qt::RightDockWidgetArea, right_dock);
    left_dock->show();
    right_dock->show();
    resizeDocks({left_dock, right_dock}, {LEFT_DOCK_WIDTH, RIGHT_DOCK_WIDTH}, Qt::Horizontal);
    // Both docks now stand by request, even in a narrow window, and stay until the width next
    // crosses a limit.
    _auto_hidden_left = false;
    _auto_hidden_right = false;
}

void MainWindow::_open_tab(QWidget* page) {
    // Simple mode hides the studio dock, so it has to end before a page there can be seen.
    if (simple_action->isChecked()) simple_action->setChecked(false);
    _auto_hidden_right = false;
    // A dock coming back gets its default width; one on screen keeps the width the author gave it.
    const bool was_hidden = right_dock->isHidden();
    right_dock->show();
    if (was_hidden && !right_dock->isFloating()) resizeDocks({right_dock}, {RIGHT_DOCK_WIDTH}, Qt::Horizontal);
    // Null is allowed and opens the dock on whatever tab was current.
    if (page) tabs->setCurrentWidget(page);
}

// ---- The width rule -----------------------------------------------------------------------------

void MainWindow::_apply_initial_responsive_layout() {
    // Sets both bands from the present width without waiting for a crossing, so a window that
    // starts narrow is arranged at once. Docks already hidden are not flagged, so widening will
    // not open them.
    const int width = this->width();
    _compact_mode = width < COMPACT_WIDTH;
    _narrow_mode = width < NARROW_WIDTH;
    if (_compact_mode && !right_dock->isHidden() && !right_dock->isFloating()) {
        right_dock->hide();
        _auto_hidden_right = true;
    }
    if (_narrow_mode && !left_dock->isHidden() && !left_dock->isFloating()) {
        left_dock->hide();
        _auto_hidden_left = true;
    }
}

// Acts only when the width crosses the limit. With a limit of 1000, going from 1010 to 990 hides
// the dock, while 990 to 980 changes nothing, so a dock opened by hand in a narrow window survives
// further resizing.
void MainWindow::_apply_width_band(bool now, bool& was, QDockWidget* dock, bool& auto_hidden) {
    if (now == was) return;
    was = now;
    if (now) {
        if (!dock->isHidden() && !dock->isFloating()) {
            dock->hide();
            auto_hidden = true;
        }
    } else if (auto_hidden) {
        // Cleared even when a mode forbids showing the dock now: _apply_chrome then finds the flag
        // down and shows the dock once the mode ends.
        auto_hidden = false;
        // A dock a mode keeps hidden comes back when the author leaves the mode.
        if (_dock_allowed_by_modes(dock)) {
            dock->show();
            resizeDocks({dock}, {dock == left_dock ? LEFT_DOCK_WIDTH : RIGHT_DOCK_WIDTH}, Qt::Horizontal);
        }
    }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Before the menus exist (the first resizes while building) there is nothing to arrange.
    if (!simple_action) return;
    const int width = event->size().width();
    // Each dock has its own limit and its own pair of flags, so one can be hidden while the other
    // stays.
    _apply_width_band(width < COMPACT_WIDTH, _compact_mode, right_dock, _auto_hidden_right);
    _apply_width_band(width < NARROW_WIDTH, _narrow_mode, left_dock, _auto_hidden_left);
}

// ---- Modes --------------------------------------------------------------------------------------

bool MainWindow::_dock_allowed_by_modes(const QDockWidget* dock) const {
    const bool focus = focus_action && focus_action->isChecked();
    const bool simple = simple_action && simple_action->isChecked();
    // Simple mode keeps the book dock; focus mode hides both.
    if (dock == left_dock) return !focus;
    return !focus && !simple;
}

void MainWindow::_apply_chrome() {
    left_dock->setVisible(_dock_allowed_by_modes(left_dock) && !_auto_hidden_left);
    right_dock->setVisible(_dock_allowed_by_modes(right_dock) && !_auto_hidden_right);
    // The menu bar follows the modes only. A studio dock hidden by a narrow window does not take
    // the menu with it.
    menuBar()->setVisible(_dock_allowed_by_modes(right_dock));
}

void MainWindow::_toggle_focus(bool enabled) {
    _apply_chrome();
    if (enabled) {
        // Recorded before the bars are hidden, so leaving the mode restores only those that were
        // on. isHidden asks about the bar itself, so a window not yet shown does not make every
        // bar look hidden.
        _bars_before_focus = {!main_toolbar->isHidden(), !statusBar()->isHidden(), format_bar && !format_bar->isHidden()};
        main_toolbar->hide();
        statusBar()->hide();
        if (format_bar) format_bar->hide();
    } else {
        main_toolbar->setVisible(_bars_before_focus.toolbar);
        statusBar()->setVisible(_bars_before_focus.status);
        if (format_bar) format_bar->setVisible(_bars_before_focus.format);
    }
    _fit_editor_to_mode();
    if (enabled) {
        // The full-screen bit is removed from what is remembered: a maximised full-screen window
        // is kept as maximised, and leaving the mode really leaves full screen.
        _state_before_focus = windowState() & ~Qt::WindowFullScreen;
        setWindowState(windowState() | Qt::WindowFullScreen);
        statusBar()->showMessage(QStringLiteral("Режим «Не отвлекать»: только вы и текст. F11 — выход."), 6000);
    } else {
        // Back to the state before: a maximised window stays maximised.
        setWindowState(_state_before_focus);
    }
}

void MainWindow::_fit_editor_to_mode() {
    QLayout* surface = editor_surface->layout();
    // Captured once, on the first call, before this method widens anything. Read again in focus
    // mode, the widened margins would be taken for the usual ones.
    if (!_surface_margins) _surface_margins = surface->contentsMargins();
    const QMargins base = *_surface_margins;
    if (!focus_action || !focus_action->isChecked()) {
        surface->setContentsMargins(base);
        return;
    }
    // The average advance of running Russian text, spaces and punctuation included.
    static const QString sample = QStringLiteral("Съешь же ещё этих мягких французских булок, да выпей чаю. ");
    const QFontMetricsF metrics(editor->document()->defaultFont(), editor);
    // Average width of one character times the measure, so the column follows the font instead of
    // a fixed pixel width.
    const qreal column = metrics.horizontalAdvance(sample) / sample.size() * FOCUS_MEASURE;
    // What the editor draws beside the text: its padding and frame, the scroll bar, the margins.
    const int beside = editor->width() - editor->viewport()->width() + int(2 * editor->document()->documentMargin());
    // Rounded up, so a fraction of a pixel does not cost the line its last character.
    const int wanted = int(std::ceil(column)) + beside;
    // Equal room on both sides puts the column in the middle; never less than the usual margin.
    const int side = std::max({base.left(), base.right(), (editor_surface->width() - wanted) / 2});
    // With usual margins of 24 and a wanted width of 600, a surface of 1000 gets 200 on each side;
    // at 620 the computed 10 loses to 24. Top and bottom stay as they were.
    surface->setContentsMargins(side, base.top(), side, base.bottom());
}

void MainWindow::_toggle_simple(bool enabled) {
    settings.data["simple_mode"] = enabled;
    _apply_chrome();
    if (enabled) {
        statusBar()->showMessage(
            QStringLiteral("Основной режим: книга и редактор перед глазами. F10 откроет всю студию."), 6000);
    }
    // After the mode's message: a failed save's note must not be covered by it.
    _save_settings_noting_failure();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // One press leaves one mode: with both on, the first Escape ends focus and the second ends
    // simple mode.
    if (event->key() == Qt::Key_Escape && (focus_action->isChecked() || simple_action->isChecked())) {
        // The docks that come back take no keys: whoever had them (the editor above all) keeps
        // them, so the next word typed lands where the caret is.
        const QPointer<QWidget> had_focus = QApplication::focusWidget();
        if (focus_action->isChecked()) focus_action->setChecked(false);
        else simple_action->setChecked(false);
        // Focus is given back only if it moved and the widget still exists and is visible; the
        // guarded pointer turns null if it was destroyed meanwhile.
        if (had_focus && had_focus->isVisible() && QApplication::focusWidget() != had_focus)
            had_focus->setFocus(Qt::OtherFocusReason);
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// ---- Program settings -------------------------------------------------------------------------

void MainWindow::_apply_program_settings() {
    _scene_commands->_apply_editor_style();
    apply_theme_to_application(settings.get_text("theme", QStringLiteral("dark")), settings.get_text("accent_color"));
    // The setting is in seconds and the timer in milliseconds: 30 gives 30000, and 0 or a negative
    // value is raised to 5 and gives 5000.
    _scene_commands->autosave_timer->setInterval(std::max(5, settings.get_int("autosave_sec", 30)) * 1000);
    // The running manager is changed in place, so a new interval needs no reopening of the
    // project. A setting of 0 becomes one minute, 60 seconds.
    if (backup) backup->interval_sec = std::max(1, settings.get_int("backup_min", 10)) * 60;
    _companion_commands->apply_settings();
    // Setting the state it already has does nothing, so the mode's handler runs only on a real
    // change.
    simple_action->setChecked(settings.get_bool("simple_mode", true));
}

void MainWindow::apply_editor_style() { _scene_commands->_apply_editor_style(); }

void MainWindow::_save_settings_noting_failure() {
    config::save_settings_noting_failure(settings,
                                         [this](const QString& reason) { statusBar()->showMessage(reason, 5000); });
}

// ---- Commands ------------------------------------------------------------------------------

void MainWindow::_register_layout_commands(CommandTable& table) {
    // A zoom, a new font or a new width in focus mode keeps the measure in characters.
    connect(editor, &SceneEditor::display_font_changed, this, [this] { _fit_editor_to_mode(); });
    // Full screen arrives as a resize after the mode has switched, and this brings the column back
    // to the middle. Outside focus mode the margins are fixed, so resizes are ignored.
    editor_surface->installEventFilter(new ResizeWatcher(editor_surface, [this] {
        if (focus_action && focus_action->isChecked()) _fit_editor_to_mode();
    }));
    // The dock commands use run because they work out the direction from the dock itself; the
    // toolbar's layout names them by id.
    table.add({
        .id = QStringLiteral("toggle_book_dock"),
        .title = QStringLiteral("Книга"),
        .run = [this] { _toggle_left_dock(); },
    });
    table.add({
        .id = QStringLiteral("toggle_studio_dock"),
        .title = QStringLiteral("Студия"),
        .run = [this] { _toggle_right_dock(); },
    });
    // The mode rows receive the new state. The checked action is the only record of a mode that
    // the dock rules read, so other code switches modes through setChecked, not by calling the
    // handlers directly.
    table.add({
        .id = QStringLiteral("simple_mode"),
        .title = QStringLiteral("Основной режим"),
        .shortcuts = keys("F10"),
        .palette_hint = QStringLiteral("{shortcut} — книга и редактор без профессиональной панели"),
        .toggled = [this](bool on) { _toggle_simple(on); },
    });
    table.add({
        .id = QStringLiteral("focus_mode"),
        .title = QStringLiteral("Режим «Не отвлекать»"),
        .shortcuts = keys("F11"),
        .palette_hint = QStringLiteral("{shortcut} — полный экран"),
        .toggled = [this](bool on) { _toggle_focus(on); },
    });
}

}  // namespace orvel
