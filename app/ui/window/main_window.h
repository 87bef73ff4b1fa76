#pragma once

#include "app/services/analysis/manuscript_readiness.h"
#include "app/services/analysis/statistics.h"
#include "app/services/analysis/text_analysis.h"
#include "app/services/project/completion.h"
#include "app/ui/editor/pet_widget.h"
#include "app/ui/editor/scene_commands.h"
#include "app/ui/page/worker.h"
#include "app/ui/theme/icons.h"
#include "app/ui/window/book_lifecycle.h"
#include "app/ui/window/studio_layout.h"
#include "app/ui/window/studio_window.h"

#include <QKeySequence>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QAction;
class QCloseEvent;
class QKeyEvent;
class QResizeEvent;
class QDockWidget;
class QEvent;
class QLabel;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolBar;
class QToolButton;
class QVBoxLayout;

namespace orvel {

class AIClient;
class Atmosphere;
struct ContextFlags;
struct PaletteEntry;
class BackupManager;
class BookSession;
class CoachCommands;
class CommandTable;
class StudioCommands;
class OverviewCommands;
class StudioContext;
class WindowContext;
class BookLock;
class OpeningCopy;
class PaletteCommands;
class CompanionCommands;
class WritingCommands;
class Pet;
class ReadAloud;
struct CapturePayload;
struct StatsProviders;
class EditorFormatBar;
class Prompter;
class ProjectTreePanel;
class SceneCommands;
class SceneEditor;
class Storage;
class StorageRow;
class StudioTabs;
namespace config {
class Settings;
}

// The studio's shell: one per process. It owns everything that lives longer than a
// dialog and, while a project is open, the project's store and backup manager; every
// feature command is one of its methods, grouped by feature over several source files.
//
// Thread rule: everything here runs on the GUI thread, the store included. Background
// requests go through `_start_worker`; their results come back as queued signals.
class MainWindow : public QMainWindow, public StudioWindow, public BookLifecycle, public StudioLayout {
    Q_OBJECT

public:
    // `settings` outlives the window. With `autoload` off nothing runs when the event loop
    // starts (tests build the window that way).
    explicit MainWindow(config::Settings& settings, bool autoload = true, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The questions the window asks go through this; tests put a scripted one in.
    Prompter& prompter() { return *_prompter; }
    void set_prompter(std::unique_ptr<Prompter> prompter) override;
    bool close_project() override { return _close_project(); }
    void startup() override { _startup(); }
    int running_workers() const override { return int(_workers.size()); }
    QList<TabRow> tab_rows() const override;

    QMainWindow& main_window() override { return *this; }
    StudioContext& context() override;
    CommandTable& commands() override { return *_commands; }
    BookSession& session() { return *_session; }

    // ---- State -------------------------------------------------------------------------
    config::Settings& settings;
    // The one AI client, over `settings`; every AI feature shares it. Commands hand their
    // workers `ai->frozen()`, never the client itself.
    std::unique_ptr<AIClient> ai;
    // The open book; made before everything that names its state.
    std::unique_ptr<BookSession> _session;
    std::unique_ptr<WindowContext> _context;
    std::unique_ptr<CommandTable> _commands;
    // The session's state under the names the window's files use. Present exactly while a
    // project is open; pages borrow the raw pointer.
    std::shared_ptr<Storage>& storage;
    std::shared_ptr<BackupManager>& backup;
    std::optional<QString>& project_dir;
    std::optional<QString> _project_password;
    std::optional<qint64>& current_scene_id;
    bool& _scene_dirty;
    QList<Worker*> _workers;
    bool _compact_mode = false;
    bool _narrow_mode = false;
    bool _auto_hidden_left = false;
    bool _auto_hidden_right = false;

    // ---- Central area ------------------------------------------------------------------
    QStackedWidget* central_stack = nullptr;
    // The book overview, the stack's first page; nullptr while the overview page is not built.
    QWidget* dashboard = nullptr;
    QWidget* editor_surface = nullptr;
    QLabel* breadcrumb_label = nullptr;
    QToolButton* undo_button = nullptr;
    QToolButton* redo_button = nullptr;
    QLabel* chapter_label = nullptr;
    QLabel* scene_label = nullptr;
    EditorFormatBar* format_bar = nullptr;
    SceneEditor* editor = nullptr;

    // ---- Docks and studio pages ----------------------------------------------------------
    QDockWidget* left_dock = nullptr;
    QDockWidget* right_dock = nullptr;
    // The book tree; nullptr while it is not built.
    QWidget* tree = nullptr;
    StudioTabs* tabs = nullptr;

    // A page's factory: makes the page for this window as a child of `parent`, the
    // navigator's page stack, where it stays (moving a built page is costly: the style sheet
    // polishes its whole tree again).
    using PageFactory = QWidget* (*)(StudioContext& context, QWidget* parent);
    // One row of the tab registry. A page plugs in by giving its row a factory and adding
    // its signal rows to `_connect_page_signals`; a row without one stays in the data but
    // has no page, and the navigator and the palette do not list it.
    struct TabSpec {
        const char* attribute;
        const char* label;  // UTF-8
        icons::IconName icon;
        const char* group;  // UTF-8, one of StudioTabs::GROUPS
        PageFactory make;
    };
    static const std::array<TabSpec, 22> TAB_REGISTRY;

    struct TabEntry {
        QString attribute;
        QString label;
        icons::IconName icon;
        QString group;
        QWidget* page;  // nullptr while the page is not built
    };
    // The 22 rows in navigation order, with the pages made for them.
    QList<TabEntry> _tab_registry;
    // The studio pages are made when the window first needs them, all at once and once:
    // when the studio dock is first shown (however it is shown), when a command asks for a
    // page (`page`), or when the palette opens one. The step binds them to the open project
    // and gives them what the window pushed into pages before they existed (the loaded
    // scene, the AI state, the coach's findings and request size); `_connect_page_signals`
    // runs for them then.
    void _build_studio_pages();
    bool studio_pages_built() const { return _studio_pages_built; }
    // The page of a registry attribute ("scene_details", ...), nullptr when absent. Builds
    // the studio pages first: every command that asks for a page gets it.
    QWidget* page(const QString& attribute);
    // The same without building: nullptr while the pages are not built. For the steps that
    // only push state into pages (a page made later is given that state when it is made).
    QWidget* built_page(const QString& attribute) const;
    // True when the registry row of `attribute` has a factory (its page exists or will).
    static bool has_page(const QString& attribute);

    // ---- Status bar ----------------------------------------------------------------------
    QPushButton* undo_delete_button = nullptr;
    QLabel* pet_label = nullptr;
    QLabel* selection_label = nullptr;
    QLabel* sprint_label = nullptr;
    QLabel* words_label = nullptr;
    QTimer* _undo_timer = nullptr;

    // ---- Menus and toolbar (main_window_menus.cpp) -----------------------------------------
    QMenu* file_menu = nullptr;
    QMenu* edit_menu = nullptr;
    QMenu* view_menu = nullptr;
    QMenu* atmosphere_menu = nullptr;
    QMenu* ai_menu = nullptr;
    QMenu* help_menu = nullptr;
    QAction* quit_action = nullptr;
    QAction* save_action = nullptr;
    QAction* undo_action = nullptr;
    QAction* redo_action = nullptr;
    QAction* left_dock_action = nullptr;
    QAction* right_dock_action = nullptr;
    QAction* simple_action = nullptr;
    QAction* focus_action = nullptr;
    QAction* welcome_action = nullptr;
    QAction* new_project_action = nullptr;
    QAction* open_project_action = nullptr;
    QAction* encrypt_action = nullptr;
    QToolBar* main_toolbar = nullptr;
    QToolButton* brand_button = nullptr;
    QLabel* save_state_label = nullptr;

    // The window's own rows of the command table (the layout's); `_register_commands`
    // collects every feature's rows.
    void _register_commands();
    // The features' controllers (children of the window), made before the command table is
    // filled; each registers its rows and connects its pages.
    void _make_controllers();
    QList<StudioCommands*> _controllers;
    QMenu* _menu_named(const QString& title) const;

    // ---- Timers ----------------------------------------------------------------------------
    QTimer* status_timer = nullptr;

    // ---- Window shell (main_window.cpp) ----------------------------------------------------
    // Runs `fn` on a new worker kept in `_workers` until its `finished`; the handlers run on
    // the GUI thread and are not called once the window is gone.
    Worker* _start_worker(Worker::Function fn, std::function<void(const QString&)> on_done,
                          std::function<void(const QString&)> on_failed);
    void _cleanup_worker(Worker* worker);
    // Waits up to `wait_ms` for running workers, then gives up the ones still running
    // (they end on their own, unheard). Runs when the window closes and when it is destroyed.
    void _stop_workers(int wait_ms = WORKER_CLOSE_WAIT_MS);
    static constexpr int WORKER_CLOSE_WAIT_MS = 3000;

    // Binds every built page that keeps a store to the open project, or unbinds them
    // (`storage` empty). The project lifecycle calls these from its bind and unbind steps.
    void _bind_studio_pages();
    void _unbind_studio_pages();

    // The offer to undo the book tree's last deletion. The payload stays tied to the project
    // it was captured in and is withdrawn when that project closes.
    void _offer_undo_delete(const CapturePayload& payload);
    void _hide_undo();
    void _undo_delete();

    // The tab-change hook: re-reads the page just shown when it has a `refresh`.
    void _on_tab_changed(int index);
    // The pet's and the sprint's messages in the status bar, cleared 30 s later unless a
    // newer message replaced them.
    void _pet_say(const QString& text);

    // Timer slots of features that are not part of the studio yet do nothing.
    void _apply_initial_responsive_layout();
    void _update_status();

    // ---- Local checks ---------------------------------------------------------------------
    // The commands are `AnalysisCommands`' (app/ui/analysis); the menus keep their actions.
    QAction* appearance_map_action = nullptr;
    QAction* replace_book_action = nullptr;
    QAction* search_book_action = nullptr;
    QAction* history_action = nullptr;
    // ---- Copies, restore and the overview ----------------------------------------------------
    // `HealthCommands` (app/ui/analysis) and `OverviewCommands` (app/ui/book); the window makes
    // its overview through the latter and lends the restore its lifecycle steps.
    OverviewCommands* _overview_commands = nullptr;
    friend class WindowContext;

    // Saves whatever the author typed when an uncaught failure is about to be reported;
    // never throws.
    void _rescue_unsaved_text() noexcept;


    // ---- Projects (main_window_project.cpp) ----------------------------------------------
    // The start-up step: reopens the last book when its folder still holds one, else shows
    // the start centre.
    void _startup();
    // The start centre and the ways to get or protect a book are `ProjectCommands`'
    // (project_commands.cpp); they open and close books through `BookLifecycle`.
    // Opens the project in `folder` (as given; `last_project` keeps it in this form). Every
    // refusal and failure is shown to the author here. A refusal before the current project
    // is closed leaves it open and untouched; a failure after that leaves no project, and a
    // book.db that this opening decrypted is removed again (book.db.enc stays).
    void open_project(const QString& folder) override;
    // The opening's copy of the book to be reopened, started before the window was built
    // (run_studio). The first opening takes it when it is for that book, else drops it.
    void adopt_startup_copy(std::unique_ptr<OpeningCopy> copy) override;
    // Binds the open store to the whole window; also run by commands that replace the open
    // database (they set `current_scene_id` to nothing first).
    void _bind_project();
    // True when no project is open afterwards. False when the project stays open: the open
    // scene could not be saved and the author chose to keep it, or encrypting a protected
    // project again failed (the project is then rebound to a freshly opened store).
    // Withdraws the undo offer (`_hide_undo`): a captured deletion belongs to its book.
    bool _close_project();
    // Gives every page no store and resets the title: the state of a window that never had
    // a project.
    void _unbind_ui();
    void show_no_project() override;
    // "{title} — Кастовир" for the open book.
    QString _project_title() const;
    // What the overview checks protected copies with (`ProtectedCopyReader`): empty for a
    // project without protection. It reads the password when called, so none is copied out.
    std::function<QByteArray(const QString& enc_path)> _protected_copy_reader();


private:
    // The project state without the store: what closing and a failed opening reset.
    void _reset_project_state();
    // Ends an opening that failed after the current project was closed: no project, every
    // page unbound, and `decrypted_db` (a plain book.db this opening made) removed.
    void _abandon_opening(const QString& decrypted_db, const QString& message);
    // Binds the opened book; a failure abandons the opening (false). A book that only reads is
    // then shown so, and the author is told why before anything can be typed.
    bool _bind_project_or_abandon(const QString& decrypted_db);
    // `open_project` with the password already known (nothing asks for it then; it is still
    // checked against book.db.enc).
    void _open_project(const QString& directory, std::optional<QString> known_password);

public:
    // A book that only read is opened again as its writer when nothing stands in the way any
    // more (the other studio closed it, the file or folder can be written again); otherwise the
    // status bar says it still only reads. Run by a manual save.
    void _reopen_for_writing();

private:
    void _show_publication_reminder();
    // The store of a closed project, kept alive while pages may still hold its pointer
    // (a close does not unbind them); released at the next bind or unbind. Its operations
    // refuse cleanly because it is closed.
    std::shared_ptr<Storage> _retired_storage;
    // Until the first opening: see `adopt_startup_copy`.
    std::unique_ptr<OpeningCopy> _startup_copy;
    // The OS-held lock that makes this window the open book's one writer; none while the book
    // is only read.
    std::unique_ptr<BookLock> _book_lock;
    // Shows the book as one that only reads: editor, format bar, banner and save label.
    void _show_read_only_state();

public:
    // Set while the open book can only be read, with the reason the banner names.
    std::optional<QString>& _read_only_reason;
    // The banner above the editor that says the book only reads and why; hidden otherwise.
    QLabel* read_only_banner = nullptr;

public:

    // ---- Open scene and save path (app/ui/editor/scene_commands.cpp) ------------------------
    // The open scene's controller: the lifecycle, the book tree and the central area call it.
    SceneCommands* _scene_commands = nullptr;
    // The book tree in the left dock (`tree` as its own type); made by _build_book_tree.
    ProjectTreePanel* book_tree = nullptr;

    // ---- Writing aids (writing_commands.cpp) -----------------------------------------------
    // The completion provider, the quick save's retraining and the statistics page's binding
    // reach it; its announcements retitle the window and read the book tree again.
    WritingCommands* _writing_commands = nullptr;

    // Makes the book tree and connects its signals; `_build_docks` calls it first.
    void _build_book_tree();
    // The window's own steps when the open scene is loaded, retitled or saved after a pause.
    void _follow_open_scene();
    // The loaded scene on the built pages that follow it: the scene card, the plot lines and
    // the story promises.
    void _show_scene_on_pages(qint64 scene_id, const QString& title);
    void _show_dashboard(bool save_scene = true);

    // ---- Layout and modes (main_window_layout.cpp) ------------------------------------------
    // This feature's rows of the command table.
    void _register_layout_commands(CommandTable& table);
    // The toolbar's dock buttons: they also clear the width rule's mark and give a docked
    // dock its default width; "Студия" leaves simple mode first.
    void _toggle_left_dock();
    void _toggle_right_dock();
    void reset_panel_layout() override;
    // Shows the book dock exactly when focus mode is off, and the studio dock and the menu
    // bar when neither mode is on; a dock the width rule hid stays hidden.
    void _apply_chrome();
    void _toggle_focus(bool enabled);
    void _toggle_simple(bool enabled);
    // Shows a studio page in the studio dock, leaving simple mode.
    void _open_tab(QWidget* page);
    // The program settings and the theme are `SettingsCommands`' (settings_commands.cpp); they
    // reach the docks and what the settings drive through `StudioLayout`.
    // Re-applies the stored settings to the running window.
    void _apply_program_settings();
    void apply_program_settings() override { _apply_program_settings(); }
    // Saves the settings file; a failure is noted in the status bar, not asked about.
    void _save_settings_noting_failure();
    static constexpr int LEFT_DOCK_WIDTH = 270;
    static constexpr int RIGHT_DOCK_WIDTH = 350;
    static constexpr int COMPACT_WIDTH = 1350;  // narrower: the studio dock gives way
    static constexpr int NARROW_WIDTH = 930;    // narrower: the book dock gives way too

    // ---- Command palette (palette_commands.cpp) ------------------------------------------------
    PaletteCommands* _palette_commands = nullptr;
    // The controller's own, for the tests that still reach the palette through the window;
    // they go once those tests find the controller through the studio fixture.
    QList<PaletteEntry> _palette_entries();
    void _open_palette();

    // ---- Companions (companion_commands.cpp) --------------------------------------------------
    // The program settings and the window's closing reach it.
    CompanionCommands* _companion_commands = nullptr;

    // ---- AI, card extraction and the writing coach (app/ui/ai) ------------------------------
    // The coach follows the live proofreading switch and a scene retitled in place.
    CoachCommands* _coach_commands = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _build_central();
    void _build_docks();
    void _build_statusbar();
    void _build_menus();
    void _build_toolbar();
    // Built pieces of the tables.
    void _add_undo_actions(QMenu& menu);
    void _add_dock_actions(QMenu& menu);
    void _add_brand_button(QToolBar& toolbar);
    void _add_toolbar_spacer(QToolBar& toolbar);
    void _add_save_state_label(QToolBar& toolbar);
    void _build_timers();
    void _restore_window_layout();
    // The dock and toolbar state to keep at close: focus mode left, docks the width rule
    // hid counted as shown (they stay hidden on screen).
    QByteArray _authors_layout();
    void _connect_page_signals();
    void _bind_pages_to(Storage* store);
    void _bind_page(const TabEntry& entry, Storage* store);
    // The page-building step's replay of the state pushed into pages before they existed.
    void _give_new_pages_the_state();
    bool _studio_pages_built = false;
    // Set at the end of the constructor: from then on the first showing of the studio dock
    // builds the pages.
    bool _window_built = false;

    // The width rule's step for one threshold: acts only when `now` differs from `was`.
    void _apply_width_band(bool now, bool& was, QDockWidget* dock, bool& auto_hidden);
    bool _dock_allowed_by_modes(const QDockWidget* dock) const;
    // The window state before focus mode put it in full screen, restored on leaving.
    Qt::WindowStates _state_before_focus = Qt::WindowNoState;

    std::unique_ptr<Prompter> _prompter;
    // The deletion offered for undo and the project folder it was made in.
    std::shared_ptr<const CapturePayload> _undo_payload;
    std::optional<QString> _undo_project_dir;
    QString _pet_message;
};

}  // namespace orvel
