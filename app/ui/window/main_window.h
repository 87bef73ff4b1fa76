#pragma once

#include "app/ui/page/worker.h"
#include "app/ui/theme/icons.h"
#include "app/ui/window/book_lifecycle.h"
#include "app/ui/window/studio_layout.h"
#include "app/ui/window/studio_window.h"
#include "app/ui/window/tab_registry.h"

#include <QList>
#include <QMargins>
#include <QMainWindow>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QDockWidget;
class QLabel;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolBar;

namespace orvel {

class AIClient;
class BackupManager;
class BookLock;
class BookSession;
class CoachCommands;
class CompanionCommands;
class EditorFormatBar;
class OverviewCommands;
class ProjectTreePanel;
class SceneCommands;
class SceneEditor;
class Storage;
class StudioCommands;
class StudioTabs;
class WindowContext;
class WritingCommands;
struct CapturePayload;

// The studio's shell, one per process: it builds the window (central area, docks, status
// bar, menus and toolbar drawn from the command table), keeps the layout and the modes, and
// runs the book's open/close lifecycle and the window's close. Every feature's commands are a
// controller over the window's context (`WindowContext`, the only friend). GUI thread only;
// background requests go through the context's worker start.
class MainWindow : public QMainWindow, public StudioWindow, public BookLifecycle, public StudioLayout {
    Q_OBJECT

public:
    // `settings` outlives the window; with `autoload` off the loop's start runs nothing.
    explicit MainWindow(config::Settings& settings, bool autoload = true, QWidget* parent = nullptr);
    ~MainWindow() override;

    Prompter& prompter() { return *_prompter; }
    QMainWindow& main_window() override { return *this; }
    StudioContext& context() override;
    CommandTable& commands() override { return *_commands; }
    void set_prompter(std::unique_ptr<Prompter> prompter) override;
    // A refusal before the open book is closed leaves it open; a failure after that leaves
    // no book, and a book.db this opening decrypted is removed again.
    void open_project(const QString& folder) override;
    bool close_project() override { return _close_project(); }
    void startup() override { _startup(); }
    void adopt_startup_copy(std::unique_ptr<OpeningCopy> copy) override;
    int running_workers() const override { return int(_workers.size()); }
    QList<TabRow> tab_rows() const override;
    void show_no_project() override;
    void apply_program_settings() override { _apply_program_settings(); }
    void apply_editor_style() override;
    void reset_panel_layout() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class WindowContext;

    // ---- The book and the shared pieces ----------------------------------------------------
    config::Settings& settings;
    // The one AI client; commands hand their workers `ai->frozen()`, never the client itself.
    std::unique_ptr<AIClient> ai;
    // Made before everything that names the book's state.
    std::unique_ptr<BookSession> _session;
    std::unique_ptr<WindowContext> _context;
    std::unique_ptr<CommandTable> _commands;
    // The session's state under the lifecycle's names; present exactly while a book is open.
    std::shared_ptr<Storage>& storage;
    std::shared_ptr<BackupManager>& backup;
    std::optional<QString>& project_dir;
    std::optional<qint64>& current_scene_id;
    bool& _scene_dirty;
    std::optional<QString>& _read_only_reason;
    std::optional<QString> _project_password;
    // A closed book's store, kept while pages may hold its pointer (it refuses cleanly).
    std::shared_ptr<Storage> _retired_storage;
    std::unique_ptr<OpeningCopy> _startup_copy;
    // While the start-up reopens the last book: the overview covers the editor, so its first
    // scene is read into the editor once the window's first frame is on screen.
    bool _first_scene_after_frame = false;
    void _load_first_scene_after_frame(qint64 scene_id);
    // The OS-held lock that makes this window the open book's one writer; none while it only reads.
    std::unique_ptr<BookLock> _book_lock;
    std::unique_ptr<Prompter> _prompter;
    QList<Worker*> _workers;

    // ---- Controllers (the shell calls the typed ones) ---------------------------------------
    QList<StudioCommands*> _controllers;
    SceneCommands* _scene_commands = nullptr;
    OverviewCommands* _overview_commands = nullptr;
    WritingCommands* _writing_commands = nullptr;
    CompanionCommands* _companion_commands = nullptr;
    CoachCommands* _coach_commands = nullptr;
    void _make_controllers();
    void _register_commands();
    void _register_layout_commands(CommandTable& table);

    // ---- Widgets -------------------------------------------------------------------------------
    QStackedWidget* central_stack = nullptr;
    QWidget* dashboard = nullptr;  // the book overview, the stack's first page
    QWidget* editor_surface = nullptr;
    QLabel* breadcrumb_label = nullptr;
    QLabel* chapter_label = nullptr;
    QLabel* scene_label = nullptr;
    QLabel* read_only_banner = nullptr;
    SceneEditor* editor = nullptr;
    EditorFormatBar* format_bar = nullptr;
    QDockWidget* left_dock = nullptr;
    QDockWidget* right_dock = nullptr;
    ProjectTreePanel* book_tree = nullptr;
    StudioTabs* tabs = nullptr;
    QPushButton* undo_delete_button = nullptr;
    QLabel* pet_label = nullptr;
    QLabel* selection_label = nullptr;
    QLabel* sprint_label = nullptr;
    QLabel* words_label = nullptr;
    QLabel* save_state_label = nullptr;
    QToolBar* main_toolbar = nullptr;
    QAction* simple_action = nullptr;
    QAction* focus_action = nullptr;
    QTimer* _undo_timer = nullptr;
    QTimer* status_timer = nullptr;
    void _build_central();
    void _build_docks();
    void _build_book_tree();
    void _build_statusbar();
    void _build_menus();
    void _build_toolbar();
    void _add_undo_actions(QMenu& menu);
    void _add_dock_actions(QMenu& menu);
    void _add_brand_button(QToolBar& toolbar);
    void _add_save_state_label(QToolBar& toolbar);
    void _build_timers();
    void _fit_to_screen();
    void _restore_window_layout();

    // ---- Studio pages ------------------------------------------------------------------------
    QList<TabEntry> _tab_registry;
    bool _studio_pages_built = false;
    bool _window_built = false;  // from then on the studio dock's first showing builds the pages
    // Made once, together, when the studio dock first shows or a command asks for a page.
    void _build_studio_pages();
    QWidget* page(const QString& attribute);
    QWidget* built_page(const QString& attribute) const;
    void _connect_page_signals();
    void _bind_studio_pages();
    void _unbind_studio_pages();
    void _bind_pages_to(Storage* store);
    void _bind_page(const TabEntry& entry, Storage* store);
    void _give_new_pages_the_state();
    void _on_tab_changed(int index);
    // The loaded scene on the pages that follow it: the scene card, the plot lines, the promises.
    void _show_scene_on_pages(qint64 scene_id, const QString& title);
    void _follow_open_scene();
    void _show_dashboard(bool save_scene = true);

    // ---- Workers, status line, undo of a deletion, failures -------------------------------
    Worker* _start_worker(Worker::Function fn, std::function<void(const QString&)> on_done,
                          std::function<void(const QString&)> on_failed);
    void _cleanup_worker(Worker* worker);
    // Waits up to `wait_ms`, then gives up the workers still running (they end on their own).
    void _stop_workers(int wait_ms = WORKER_CLOSE_WAIT_MS);
    static constexpr int WORKER_CLOSE_WAIT_MS = 3000;
    void _pet_say(const QString& text);  // cleared 30 s later unless a newer line replaced it
    QString _pet_message;
    void _update_status();
    // The 10-second refresh: the same, with the open scene's save left to the writer thread.
    void _status_tick();
    // The status line's totals and save state after the open scene's save (`saved`: it is in the store).
    void _show_status_totals(bool saved);
    // The book tree's last deletion, undoable while its book stays open.
    void _offer_undo_delete(const CapturePayload& payload);
    void _hide_undo();
    void _undo_delete();
    std::shared_ptr<const CapturePayload> _undo_payload;
    std::optional<QString> _undo_project_dir;
    void _rescue_unsaved_text() noexcept;  // before an uncaught failure is reported

    // ---- The book's open/close lifecycle (main_window_project.cpp) --------------------------
    void _startup();  // the last book reopened, or the start centre
    // `open_project` with the password already known (it is still checked against book.db.enc).
    void _open_project(const QString& directory, std::optional<QString> known_password);
    bool _bind_project_or_abandon(const QString& decrypted_db);  // false: the opening abandoned
    // No book after a failed opening, and `decrypted_db` (a plain book.db it made) removed.
    void _abandon_opening(const QString& decrypted_db, const QString& message);
    // Binds the open store to the whole window; also run after a command replaced the database.
    void _bind_project();
    // False when the book stays open: its scene unsaved and kept, or re-encrypting it failed.
    bool _close_project();
    void _reset_project_state();  // what a close and a failed opening reset
    void _unbind_ui();            // the pages and the title of a window that never had a book
    QString _project_title() const;
    // What the overview checks protected copies with; reads the password only when called.
    std::function<QByteArray(const QString& enc_path)> _protected_copy_reader();
    void _show_publication_reminder();
    void _show_read_only_state();
    // Opens a read-only book as its writer once nothing stands in the way (a manual save asks).
    void _reopen_for_writing();

    // ---- Layout and modes (main_window_layout.cpp) ------------------------------------------
    bool _compact_mode = false;
    bool _narrow_mode = false;
    bool _auto_hidden_left = false;
    bool _auto_hidden_right = false;
    Qt::WindowStates _state_before_focus = Qt::WindowNoState;  // restored when focus mode ends
    // The bars focus mode hides, as they were when it began; given back when it ends.
    struct BarsBeforeFocus {
        bool toolbar = true;
        bool status = true;
        bool format = true;
    };
    BarsBeforeFocus _bars_before_focus;
    std::optional<QMargins> _surface_margins;  // the editor surface's own, outside focus mode
    // Characters in a line of focus mode: a book page's measure, not the screen's width.
    static constexpr int FOCUS_MEASURE = 70;
    // In focus mode the editor surface's side margins leave the editor FOCUS_MEASURE characters
    // of its font wide, in the middle of the window; otherwise the surface keeps its margins.
    void _fit_editor_to_mode();
    static constexpr int LEFT_DOCK_WIDTH = 270;
    static constexpr int RIGHT_DOCK_WIDTH = 350;
    static constexpr int COMPACT_WIDTH = 1350;  // narrower: the studio dock gives way
    static constexpr int NARROW_WIDTH = 930;    // narrower: the book dock gives way too
    void _apply_initial_responsive_layout();
    // Also clear the width rule's mark and restore the default width; "Студия" leaves simple mode.
    void _toggle_left_dock();
    void _toggle_right_dock();
    // The book dock without focus mode, the studio dock and menu bar without either mode; the
    // toolbar, the status bar and the format bar without focus mode (as the author left them).
    void _apply_chrome();
    void _toggle_focus(bool enabled);
    void _toggle_simple(bool enabled);
    void _open_tab(QWidget* page);  // in the studio dock, leaving simple mode
    void _apply_program_settings();
    void _save_settings_noting_failure();  // a failure is noted in the status bar
    void _apply_width_band(bool now, bool& was, QDockWidget* dock, bool& auto_hidden);
    bool _dock_allowed_by_modes(const QDockWidget* dock) const;
    // Kept at close: focus mode left, docks the width rule hid counted as shown.
    QByteArray _authors_layout();
};

}  // namespace orvel
