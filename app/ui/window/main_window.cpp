#include "app/ui/window/wheel_guard.h"
#include "app/ui/window/main_window.h"
#include "app/ui/book/project_tree.h"
#include "app/ui/book/writing_commands.h"
#include "app/ui/editor/companion_commands.h"

#include "app/ai/ai_client.h"
#include "app/config/settings.h"
#include "app/config/user_error.h"
#include "app/core/backup.h"
#include "app/core/book_lock.h"
#include "app/core/capture_payload.h"
#include "app/core/number_format.h"
#include "app/core/storage.h"
#include "app/ui/ai/ai_commands.h"
#include "app/ui/ai/coach_commands.h"
#include "app/ui/exchange/export_commands.h"
#include "app/ui/page/book_session.h"
#include "app/ui/page/command_table.h"
#include "app/ui/page/named_timer.h"
#include "app/ui/page/studio_commands.h"
#include "app/ui/analysis/analysis_commands.h"
#include "app/ui/analysis/health_commands.h"
#include "app/ui/book/overview_commands.h"
#include "app/ui/book/project_tree.h"
#include "app/ui/editor/editor.h"
#include "app/ui/book/scene_commands.h"
#include "app/ui/window/application.h"
#include "app/ui/window/command_palette.h"
#include "app/ui/window/help_commands.h"
#include "app/ui/window/palette_commands.h"
#include "app/ui/window/window_context.h"
#include "app/ui/theme/object_names.h"
#include "app/ui/window/opening_copy.h"
#include "app/ui/window/project_commands.h"
#include "app/ui/window/settings_commands.h"
#include "app/ui/page/prompter.h"
#include "app/ui/page/studio_page.h"
#include "app/ui/release/release_commands.h"
#include "app/ui/review/review_commands.h"
#include "app/ui/window/studio_tabs.h"
#include "app/ui/window/startup.h"
#include "app/ui/world/cards_panel.h"
#include "app/ui/world/world_commands.h"

#include <QAction>
#include <QByteArray>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QDockWidget>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStatusBar>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

Q_LOGGING_CATEGORY(lcMainWindow, "app.ui.main_window")

namespace orvel {

namespace {

// The version number of the saved dock and toolbar state; a state saved by another
// arrangement of the window is refused by Qt and the default layout stays.
constexpr int WINDOW_LAYOUT_VERSION = 2;

}  // namespace

MainWindow::MainWindow(config::Settings& settings_, bool autoload, QWidget* parent)
    : QMainWindow(parent),
      settings(settings_),
      ai(std::make_unique<AIClient>(settings_)),
      _session(std::make_unique<BookSession>()),
      _context(std::make_unique<WindowContext>(*this)),
      _commands(std::make_unique<CommandTable>(*this)),
      storage(_session->_store),
      backup(_session->_backup),
      project_dir(_session->_folder),
      current_scene_id(_session->_scene),
      _scene_dirty(_session->_scene_dirty),
      _read_only_reason(_session->_read_only_reason),
      _prompter(std::make_unique<QtPrompter>()) {
    _session->set_save([this](bool snapshot) { return _scene_commands->save_current_scene(snapshot); });
    _session->_protected = [this] { return _project_password.has_value(); };
    setWindowTitle(QStringLiteral("ORVEL — студия рукописи"));
    // Every page and dialog of the studio scrolls under the wheel rather than changing values.
    install_wheel_guard();
    setMinimumSize(760, 540);
    _fit_to_screen();
    // Before the controllers subscribe: the window's own steps of a load come first.
    _follow_open_scene();
    // First, so that every later step may hand work to them; they touch no widget until
    // their commands are registered.
    _make_controllers();
    startup_step("sound, speech and pet made");

    _build_central();
    startup_step("editor surface built");
    _build_docks();
    startup_step("docks placed");
    _build_statusbar();
    _register_commands();
    _build_menus();
    _build_toolbar();
    _scene_commands->set_surface({central_stack, editor_surface, breadcrumb_label, chapter_label, scene_label,
                                  save_state_label, selection_label, book_tree, [this] { _show_read_only_state(); },
                                  [this] { _reopen_for_writing(); }});
    startup_step("menus and toolbar built");
    _restore_window_layout();
    simple_action->setChecked(settings.get_bool("simple_mode", true));
    // The menu bar belongs to the full studio: shown at start unless a mode hides it.
    menuBar()->setVisible(_dock_allowed_by_modes(right_dock));
    // The layout and the mode decided whether the studio dock is shown at start; its pages
    // are made now only when it is.
    _window_built = true;
    if (!right_dock->isHidden()) _build_studio_pages();

    // Both zero-delay steps are queued in this order and run in it once the loop starts.
    QTimer::singleShot(0, this, &MainWindow::_apply_initial_responsive_layout);
    _build_timers();
    if (autoload) QTimer::singleShot(0, this, &MainWindow::_startup);

    set_rescue_hook([this] { _rescue_unsaved_text(); });
}

MainWindow::~MainWindow() {
    set_rescue_hook({});
    _stop_workers();
}

std::unique_ptr<StudioWindow> StudioWindow::make(config::Settings& settings, bool autoload) {
    return std::make_unique<MainWindow>(settings, autoload);
}

StudioContext& MainWindow::context() { return *_context; }

void MainWindow::set_prompter(std::unique_ptr<Prompter> prompter) {
    if (prompter) _prompter = std::move(prompter);
}

// ---- Building ---------------------------------------------------------------------------

void MainWindow::_build_central() {
    // The stack stands in the window before anything goes into it, and everything is made in
    // its place: moving a built tree is costly (the style sheet polishes it again).
    central_stack = new QStackedWidget(this);
    central_stack->setObjectName(object_names::centralWorkspace);
    setCentralWidget(central_stack);
    editor_surface = new QWidget(central_stack);
    editor_surface->setObjectName(object_names::editorSurface);
    auto* layout = new QVBoxLayout(editor_surface);
    layout->setContentsMargins(26, 16, 26, 8);
    layout->setSpacing(6);

    read_only_banner = new QLabel(editor_surface);
    read_only_banner->setObjectName(QStringLiteral("readOnlyBanner"));
    // The reason names a folder the author chose: never read as markup.
    read_only_banner->setTextFormat(Qt::PlainText);
    read_only_banner->setWordWrap(true);
    read_only_banner->setStyleSheet(QStringLiteral("QLabel#readOnlyBanner { background: #7a4b00; color: #ffffff; "
                                                   "padding: 8px 12px; border-radius: 4px; }"));
    read_only_banner->hide();
    layout->addWidget(read_only_banner);

    breadcrumb_label = new QLabel(QStringLiteral("Выберите сцену в структуре книги"), editor_surface);
    breadcrumb_label->setObjectName(object_names::breadcrumbLabel);
    // Chapter and scene titles come from the book: never read as markup.
    breadcrumb_label->setTextFormat(Qt::PlainText);

    auto* undo_button = new QToolButton(editor_surface);
    undo_button->setObjectName(object_names::editorActionButton);
    undo_button->setIcon(icon("arrow-counter-clockwise-light"));
    undo_button->setToolTip(QStringLiteral("Отменить последнее изменение (Ctrl+Z)"));
    undo_button->setAccessibleName(QStringLiteral("Отменить последнее изменение"));
    undo_button->setEnabled(false);

    auto* redo_button = new QToolButton(editor_surface);
    redo_button->setObjectName(object_names::editorActionButton);
    redo_button->setIcon(icon("arrow-clockwise-light"));
    redo_button->setToolTip(QStringLiteral("Повторить отменённое изменение (Ctrl+Y)"));
    redo_button->setAccessibleName(QStringLiteral("Повторить отменённое изменение"));
    redo_button->setEnabled(false);

    auto* header = new QHBoxLayout();
    header->addWidget(breadcrumb_label, 1);
    header->addWidget(undo_button);
    header->addWidget(redo_button);
    layout->addLayout(header);
    layout->addSpacing(18);

    chapter_label = new QLabel(editor_surface);
    chapter_label->setObjectName(object_names::chapterKicker);
    chapter_label->setTextFormat(Qt::PlainText);
    layout->addWidget(chapter_label);

    scene_label = new QLabel(editor_surface);
    scene_label->setObjectName(object_names::sceneTitle);
    scene_label->setTextFormat(Qt::PlainText);
    layout->addWidget(scene_label);

    auto* rule = new QFrame(editor_surface);
    rule->setObjectName(object_names::titleRule);
    rule->setFrameShape(QFrame::HLine);
    layout->addWidget(rule);
    layout->addSpacing(8);
    editor = _scene_commands->_build_scene_editor(editor_surface, layout, undo_button, redo_button);
    format_bar = _scene_commands->format_bar();
    editor->set_completion_provider(
        [this](const QString& context, const QString& prefix) {
            return _writing_commands->word_predictor.suggest(context, prefix, 6);
        },
        _writing_commands->_editor_aid_enabled("next_word"));

    dashboard = _overview_commands->make_dashboard(central_stack);
    if (dashboard) {
        // The stack shows its first page as it takes it, which lays the empty overview out; the
        // window's showing lays it out again, and the book's texts once more.
        QLayout* held = dashboard->layout();
        if (held) held->setEnabled(false);
        central_stack->addWidget(dashboard);
        if (held) held->setEnabled(true);
    }
    central_stack->addWidget(editor_surface);
    central_stack->setCurrentIndex(0);
}

void MainWindow::_build_book_tree() {
    book_tree = new ProjectTreePanel(left_dock);
    book_tree->set_prompter([this]() -> Prompter& { return prompter(); });
    SceneCommands* scene = _scene_commands;
    // The undo record must hold what the author sees, so the open scene is written before
    // the tree captures it; a write that fails stops the deletion.
    book_tree->set_before_delete([this, scene] { return !current_scene_id || scene->save_current_scene(false); });
    connect(book_tree, &ProjectTreePanel::scene_selected, scene, &SceneCommands::_on_scene_selected);
    // A scene clicked in the tree is where the author writes next: the open scene comes back from
    // behind the overview, and the keys go to the editor at its caret rather than to the tree.
    connect(book_tree, &ProjectTreePanel::scene_chosen, this, [this, scene](qint64 scene_id) {
        if (current_scene_id != scene_id) return;  // a switch the save refused
        if (central_stack->currentWidget() != editor_surface) scene->_open_scene_from_board(scene_id);
        if (current_scene_id == scene_id && !editor->isReadOnly()) editor->setFocus();
    });
    connect(book_tree, &ProjectTreePanel::structure_changed, scene, &SceneCommands::_on_structure_changed);
    connect(book_tree, &ProjectTreePanel::item_deleted, this, &MainWindow::_offer_undo_delete);
}

void MainWindow::_follow_open_scene() {
    BookSession* session = _session.get();
    connect(session, &BookSession::scene_loaded, this, &MainWindow::_show_scene_on_pages);
    connect(session, &BookSession::scene_retitled, this,
            [this](qint64 scene_id, const QString& title) { _coach_commands->scene_renamed(scene_id, title); });
    connect(session, &BookSession::quick_saved, this, [this] { _writing_commands->_retrain_after_quick_save(); });
}

void MainWindow::_show_scene_on_pages(qint64 scene_id, const QString& /*title*/) {
    if (auto* card = dynamic_cast<SceneCardPage*>(built_page(QStringLiteral("scene_details")))) card->load_scene(scene_id);
    for (const char* attribute : {"plotlines_panel", "story_promises_panel"}) {
        if (auto* follower = dynamic_cast<SceneFollowingPage*>(built_page(QString::fromLatin1(attribute)))) {
            follower->set_current_scene(scene_id);
        }
    }
}

void MainWindow::_show_dashboard(bool save_scene) {
    if (!storage) return;
    const bool saved = !save_scene || !current_scene_id || _scene_commands->save_current_scene(false);
    if (auto* overview = dynamic_cast<OverviewPage*>(dashboard)) {
        overview->bind(storage.get(), backup.get(), _protected_copy_reader());
    }
    if (dashboard) central_stack->setCurrentWidget(dashboard);
    // A failed save keeps its notice: the author must still see that the text is not stored.
    if (saved) save_state_label->setText(QStringLiteral("Обзор книги"));
}

void MainWindow::_build_docks() {
    // The dock first, then the tree made in it: a built tree moved into the dock is polished
    // by the style sheet again.
    left_dock = new QDockWidget(QStringLiteral("Книга"), this);
    left_dock->setObjectName(object_names::projectDock);
    _build_book_tree();
    if (book_tree) left_dock->setWidget(book_tree);
    left_dock->setMinimumWidth(200);
    left_dock->setMaximumWidth(480);
    left_dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable |
                           QDockWidget::DockWidgetClosable);
    addDockWidget(Qt::LeftDockWidgetArea, left_dock);

    // The navigator stands in its dock before any page is made; the pages come later, made
    // in its page stack (`_build_studio_pages`).
    right_dock = new QDockWidget(QStringLiteral("Студия"), this);
    right_dock->setObjectName(object_names::studioDock);
    tabs = new StudioTabs(right_dock);
    right_dock->setWidget(tabs);
    _tab_registry.clear();
    for (const TabSpec& spec : TAB_REGISTRY) {
        _tab_registry.append({QString::fromUtf8(spec.attribute), QString::fromUtf8(spec.label), spec.icon,
                              QString::fromUtf8(spec.group), nullptr});
    }
    connect(tabs, &StudioTabs::currentChanged, this, &MainWindow::_on_tab_changed);
    // The first showing of the dock, whatever shows it, makes the pages.
    right_dock->installEventFilter(this);

    right_dock->setMinimumWidth(280);
    right_dock->setMaximumWidth(560);
    right_dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable |
                            QDockWidget::DockWidgetClosable);
    addDockWidget(Qt::RightDockWidgetArea, right_dock);

    resizeDocks({left_dock, right_dock}, {270, 350}, Qt::Horizontal);
}

void MainWindow::_connect_page_signals() {
    // One block per built page, in registry order, each signal to one handler.
    for (StudioCommands* controller : std::as_const(_controllers)) controller->connect_pages();
}

void MainWindow::_make_controllers() {
    // Each feature's controller over the window's context, made before the command table is
    // filled; the window owns them and keeps typed pointers to the ones its own steps call.
    _controllers.append(new ReviewCommands(*_context, this));

    _controllers.append(new ProjectCommands(*_context, *this, this));
    _controllers.append(new SettingsCommands(*_context, *this, this));

    _controllers.append(new ExportCommands(*_context, this));

    auto* ai_commands = new AiCommands(*_context, this);
    _controllers.append(ai_commands);
    _controllers.append(_coach_commands = new CoachCommands(*_context, *ai_commands, this));

    _controllers.append(new AnalysisCommands(*_context, this));
    _controllers.append(new HealthCommands(*_context, this));
    _controllers.append(_overview_commands = new OverviewCommands(*_context, this));

    _controllers.append(new WorldCommands(*_context, this));
    _controllers.append(new ReleaseCommands(*_context, this));

    _controllers.append(_writing_commands = new WritingCommands(*_context, this));
    connect(_writing_commands, &WritingCommands::book_card_saved, this,
            [this](const QString& title) { setWindowTitle(title + QStringLiteral(" — Кастовир")); });
    connect(_writing_commands, &WritingCommands::scene_card_saved, this, [this] {
        if (book_tree) book_tree->reload();
    });
    connect(_writing_commands, &WritingCommands::live_proofreading_switched, this,
            [this](bool enabled) { _coach_commands->live_check_switched(enabled); });
    _controllers.append(_companion_commands = new CompanionCommands(*_context, this));
    _controllers.append(new HelpCommands(*_context, this));
    _controllers.append(new PaletteCommands(*_context, this));

    _controllers.append(_scene_commands = new SceneCommands(*_context, this));
}

void MainWindow::_build_statusbar() {
    undo_delete_button = new QPushButton(QStringLiteral("Отменить удаление"), this);
    undo_delete_button->setObjectName(QStringLiteral("undoDeleteButton"));
    undo_delete_button->setAccessibleName(QStringLiteral("Отменить последнее удаление"));
    undo_delete_button->hide();
    connect(undo_delete_button, &QPushButton::clicked, this, &MainWindow::_undo_delete);
    _undo_payload.reset();
    _undo_project_dir.reset();
    _undo_timer = new QTimer(this);
    _undo_timer->setObjectName(QStringLiteral("_undo_timer"));
    _undo_timer->setInterval(10000);
    _undo_timer->setSingleShot(true);
    connect(_undo_timer, &QTimer::timeout, this, &MainWindow::_hide_undo);

    pet_label = new QLabel(this);
    pet_label->setObjectName(QStringLiteral("petLabel"));
    pet_label->setTextFormat(Qt::PlainText);
    selection_label = new QLabel(this);
    selection_label->setObjectName(QStringLiteral("selectionLabel"));
    sprint_label = new QLabel(this);
    sprint_label->setObjectName(QStringLiteral("sprintLabel"));
    words_label = new QLabel(this);
    words_label->setObjectName(QStringLiteral("wordsLabel"));

    QStatusBar* bar = statusBar();
    bar->addWidget(undo_delete_button);
    bar->addWidget(pet_label, 1);
    bar->addPermanentWidget(selection_label);
    bar->addPermanentWidget(sprint_label);
    bar->addPermanentWidget(words_label);
}

void MainWindow::_fit_to_screen() {
    const QSize wanted(1440, 960);
    const QScreen* shown_on = screen();
    const QSize room = shown_on ? shown_on->availableGeometry().size() : wanted;
    resize(wanted.boundedTo(room).expandedTo(minimumSize()));
    // On a screen smaller than the studio's own size the window takes the whole of it, its
    // frame included, so the status bar and the right edge stay in sight.
    if (room.width() < wanted.width() || room.height() < wanted.height()) {
        move(shown_on->availableGeometry().topLeft());
        setWindowState(windowState() | Qt::WindowMaximized);
    }
}

void MainWindow::_restore_window_layout() {
    const QString stored = settings.get_text("window_layout");
    if (stored.isEmpty()) return;
    const QByteArray state = QByteArray::fromBase64(stored.toLatin1());
    // A refused state leaves the default layout; nothing else needs undoing.
    if (!restoreState(state, WINDOW_LAYOUT_VERSION)) {
        qCInfo(lcMainWindow, "The stored window layout was not accepted; the default layout stays");
    }
}

void MainWindow::_build_timers() {
    auto make = [this](const char* name, int interval, bool single_shot) {
        return named_timer(this, name, interval, single_shot);
    };


    status_timer = make("status_timer", 10000, false);
    connect(status_timer, &QTimer::timeout, this, &MainWindow::_status_tick);
    status_timer->start();

}

// ---- Studio pages ------------------------------------------------------------------------

void MainWindow::_build_studio_pages() {
    if (_studio_pages_built) return;
    // Set first: whatever the pages or their binding ask of the window meanwhile finds them
    // being built and never starts a second round.
    _studio_pages_built = true;
    QWidget* const stack = tabs->stack;
    for (qsizetype i = 0; i < _tab_registry.size(); ++i) {
        const TabSpec& spec = TAB_REGISTRY[std::size_t(i)];
        if (spec.make && !_tab_registry[i].page) _tab_registry[i].page = spec.make(*_context, stack);
    }
    {
        // Adding the pages is no change of the author's: the tab-change hook stays out of it.
        const QSignalBlocker quiet(tabs);
        for (const TabEntry& entry : std::as_const(_tab_registry)) {
            if (entry.page) tabs->addTab(entry.page, entry.label, icon(entry.icon), entry.group);
        }
    }
    _connect_page_signals();
    _give_new_pages_the_state();
    startup_step("studio pages built");
}

void MainWindow::_give_new_pages_the_state() {
    // What the opening and the later commands pushed into the pages had they existed: the
    // open project (or none), the loaded scene, the AI state, the coach's findings, its
    // request size and its busy line.
    Storage* store = storage.get();
    for (const TabEntry& entry : std::as_const(_tab_registry)) {
        if (entry.page) _bind_page(entry, store);
    }
    if (!store || !current_scene_id) return;
    _show_scene_on_pages(*current_scene_id, scene_label->text());
}

QWidget* MainWindow::page(const QString& attribute) {
    if (!_studio_pages_built && has_page(attribute)) _build_studio_pages();
    return built_page(attribute);
}

QWidget* MainWindow::built_page(const QString& attribute) const {
    for (const TabEntry& entry : _tab_registry) {
        if (entry.attribute == attribute) return entry.page;
    }
    return nullptr;
}

QList<StudioWindow::TabRow> MainWindow::tab_rows() const {
    QList<TabRow> rows;
    for (const TabEntry& entry : _tab_registry) {
        rows.append({entry.attribute, entry.label,
                     QString::fromUtf8(entry.icon.name().data(), qsizetype(entry.icon.name().size())), entry.group,
                     entry.page});
    }
    return rows;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // ShowToParent comes with every explicit show, also while the window itself is not on
    // screen; a dock never hidden is shown with the window (Show). During construction the
    // constructor decides once the layout and the modes are applied.
    if (watched == right_dock && _window_built && !_studio_pages_built &&
        (event->type() == QEvent::ShowToParent || event->type() == QEvent::Show)) {
        _build_studio_pages();
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- Pages ------------------------------------------------------------------------------

void MainWindow::_bind_studio_pages() { _bind_pages_to(storage.get()); }

void MainWindow::_unbind_studio_pages() { _bind_pages_to(nullptr); }

void MainWindow::_bind_pages_to(Storage* store) {
    // The bind step shows the overview once the first scene is loaded, which binds it to the
    // store then (one refresh of the whole page, not two); until then it holds no store, never
    // the one just closed.
    if (auto* overview = dynamic_cast<OverviewPage*>(dashboard)) overview->bind(nullptr, nullptr, {});
    if (book_tree) book_tree->set_storage(store);
    // Pages not built yet are bound when they are made.
    for (const TabEntry& entry : std::as_const(_tab_registry)) {
        if (entry.page) _bind_page(entry, store);
    }
}

void MainWindow::_bind_page(const TabEntry& entry, Storage* store) {
    if (auto* page = dynamic_cast<StoragePage*>(entry.page)) page->set_storage(store);
    if (auto* coach = dynamic_cast<WritingCoachPage*>(entry.page)) coach->set_context(store, ai->is_configured());
    if (auto* assistant = dynamic_cast<AssistantPage*>(entry.page)) assistant->set_context(ai.get(), store, &settings);
    if (auto* cards = dynamic_cast<CardPage*>(entry.page)) {
        if (store) {
            CardOperations operations = entry.attribute == QLatin1String("world_tab") ? place_operations(store)
                                                                                       : character_operations(store);
            // A card written, added or removed is a change of the cast for every page that offers it.
            cards->bind(with_notice(std::move(operations), [session = _session.get()] {
                session->announce_changed(BookSession::Change::Cast);
            }));
        } else {
            cards->clear();
        }
    }
    if (auto* stats_page = dynamic_cast<StatsPage*>(entry.page)) {
        stats_page->bind(store ? _writing_commands->_stats_providers() : StatsProviders{});
    }
}

void MainWindow::_on_tab_changed(int index) {
    if (auto* page = dynamic_cast<RefreshablePage*>(tabs->widget(index))) page->refresh();
}

// ---- Undo of a deletion -------------------------------------------------------------------

void MainWindow::_offer_undo_delete(const CapturePayload& payload) {
    // Only the latest deletion can be undone; it stays tied to the book it was made in.
    _undo_payload = std::make_shared<const CapturePayload>(payload);
    _undo_project_dir = project_dir;
    const QString label = payload.kind == QLatin1String("chapter") ? QStringLiteral("главы") : QStringLiteral("сцены");
    const QString title = payload.data.value(QStringLiteral("title")).toString();
    undo_delete_button->setText(QStringLiteral("↩ Отменить удаление %1 «%2»").arg(label, title));
    undo_delete_button->show();
    _undo_timer->start();
}

void MainWindow::_hide_undo() {
    undo_delete_button->hide();
    _undo_payload.reset();
    _undo_project_dir.reset();
}

void MainWindow::_undo_delete() {
    const std::shared_ptr<const CapturePayload> payload = std::move(_undo_payload);
    const bool same_project = storage && project_dir && _undo_project_dir == project_dir;
    // Dropped before restoring: whatever happens below, nothing can be restored twice.
    _hide_undo();
    if (!payload || !same_project) return;
    try {
        storage->restore_captured(*payload);
    } catch (const UserError& error) {
        prompter().warning(this, QStringLiteral("Удаление не отменено"), error.message());
        return;
    }
    _scene_commands->_invalidate_scene_documents();
    if (book_tree) book_tree->reload();
    _scene_commands->_on_structure_changed();
    statusBar()->showMessage(QStringLiteral("Восстановлено ✓"), 3000);
}

// ---- Status bar messages --------------------------------------------------------------------

void MainWindow::_update_status() {
    if (!storage) return;
    _show_status_totals(_scene_commands->save_current_scene(false));
}

void MainWindow::_status_tick() {
    if (!storage) return;
    // The open scene's text goes to the store's writer thread and the totals are read once it
    // is written: the tick that comes while the author types never waits for the disk.
    if (_scene_commands->save_in_background([this](bool saved) { _show_status_totals(saved); })) return;
    _show_status_totals(current_scene_id && !_session->has_unsaved_text());
}

void MainWindow::_show_status_totals(bool saved) {
    if (!storage) return;
    try {
        QString words = QStringLiteral("Всего слов: %1   Сегодня: +%2")
                            .arg(grouped(storage->total_words()))
                            .arg(std::max<qint64>(0, storage->today_written()));
        const int streak = storage->writing_streak();
        if (streak >= 2) words += QStringLiteral("   Пишете подряд: %1 дн.").arg(streak);
        words_label->setText(words);
        if (book_tree) book_tree->refresh_stats();
    } catch (const UserError& error) {
        // A store that cannot be read right now (locked by another program) keeps the last
        // totals; the refresh comes again in 10 seconds, and a failed save has its own notice.
        qCWarning(lcMainWindow) << "Status totals not refreshed:" << error.message();
    }
    if (dynamic_cast<StatsPage*>(tabs->currentWidget())) {
        if (auto* page = dynamic_cast<RefreshablePage*>(tabs->currentWidget())) page->refresh();
    }
    // A pending quick save owns the label ("Есть изменения…"); a failed save keeps its notice.
    if (_scene_commands->quick_save_timer->isActive()) return;
    if (_read_only_reason) {
        // A book that only reads keeps saying so; nothing of it is ever saved here.
        save_state_label->setText(QStringLiteral("Только для чтения"));
    } else if (!current_scene_id) {
        save_state_label->setText(QStringLiteral("Откройте сцену, чтобы начать писать"));
    } else if (saved && !_session->save_failed()) {
        save_state_label->setText(QStringLiteral("Черновик сохранён"));
    }
}

void MainWindow::_pet_say(const QString& text) {
    _pet_message = text;
    pet_label->setText(text);
    QTimer::singleShot(30000, this, [this, text] {
        if (_pet_message == text && pet_label->text() == text) {
            pet_label->clear();
            _pet_message.clear();
        }
    });
}

// ---- Workers ----------------------------------------------------------------------------------

Worker* MainWindow::_start_worker(Worker::Function fn, std::function<void(const QString&)> on_done,
                                  std::function<void(const QString&)> on_failed) {
    auto* worker = new Worker(std::move(fn), this);
    // The handlers run only while the worker is still the window's: once the window has
    // given its workers up (closing), a result already queued is dropped. `worker` is only
    // compared here, never dereferenced, since it may be gone by then.
    connect(worker, &Worker::done, this, [this, worker, on_done = std::move(on_done)](const QString& result) {
        if (_workers.contains(worker) && on_done) on_done(result);
    });
    connect(worker, &Worker::failed, this,
            [this, worker, on_failed = std::move(on_failed)](const QString& message) {
                if (_workers.contains(worker) && on_failed) on_failed(message);
            });
    connect(worker, &QThread::finished, this, [this, worker] { _cleanup_worker(worker); });
    _workers.append(worker);
    worker->start();
    return worker;
}

void MainWindow::_cleanup_worker(Worker* worker) {
    if (!_workers.removeOne(worker)) return;
    worker->deleteLater();
}

void MainWindow::_stop_workers(int wait_ms) {
    if (_workers.isEmpty()) return;
    const QList<Worker*> workers = std::exchange(_workers, {});
    const QDeadlineTimer deadline(wait_ms);
    for (Worker* worker : workers) worker->requestInterruption();
    int given_up = 0;
    for (Worker* worker : workers) {
        if (worker->wait(deadline)) {
            delete worker;
        } else {
            // Destroying a running QThread would abort the process.
            worker->release_when_finished();
            ++given_up;
        }
    }
    if (given_up) {
        qCWarning(lcMainWindow, "%d background request(s) still running were left to end on their own",
                  given_up);
    }
}

// ---- Failures and closing -----------------------------------------------------------------

void MainWindow::_rescue_unsaved_text() noexcept {
    if (!_scene_dirty || !storage || !current_scene_id) return;
    try {
        _scene_commands->save_current_scene(false);
    } catch (...) {
        // The report of the original failure matters more; the save path logs its own failure.
    }
}

QByteArray MainWindow::_authors_layout() {
    // Focus mode and the width rule hide docks for the moment only: the layout kept for the
    // next start is the one the author arranged. Focus mode is left for good (a full-screen
    // window is not what a refused close should keep either).
    if (focus_action->isChecked()) focus_action->setChecked(false);
    const bool left_hidden_by_width = _auto_hidden_left && left_dock->isHidden();
    const bool right_hidden_by_width = _auto_hidden_right && right_dock->isHidden();
    if (left_hidden_by_width) left_dock->show();
    if (right_hidden_by_width) right_dock->show();
    QByteArray state = saveState(WINDOW_LAYOUT_VERSION);
    if (left_hidden_by_width) left_dock->hide();
    if (right_hidden_by_width) right_dock->hide();
    return state;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    settings.data["window_layout"] = QString::fromLatin1(_authors_layout().toBase64()).toStdString();
    if (!_close_project()) {
        event->ignore();
        return;
    }
    _companion_commands->stop_sounds();
    _hide_undo();
    _stop_workers();
    try {
        settings.save();
    } catch (const UserError& error) {
        prompter().warning(this, QStringLiteral("Настройки не сохранены"), error.message());
    }
    event->accept();
}

}  // namespace orvel
