#include "app/ui/window/main_window.h"
#include "app/ui/book/scene_commands.h"

#include "app/ui/editor/editor.h"
#include "app/ui/page/command_table.h"
#include "app/ui/page/studio_commands.h"
#include "app/ui/theme/object_names.h"

#include <QAction>
#include <QDockWidget>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QToolTip>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

namespace orvel {

// ---- The layouts ---------------------------------------------------------------------------
//
// The menus and the toolbar name commands of the command table by id, in the order the author
// sees them; titles, shortcuts and what a command does live in its row. A command nobody
// registered is left out; separators around it fold away, and a menu left without actions
// is hidden.

namespace {

enum class Menu { File, Edit, View, Atmosphere, Ai, Help };

// One item of a menu's layout: a command, every command whose id starts with `group` (in a
// submenu when `submenu` is given), a separator, or a piece the window builds itself.
struct MenuItem {
    Menu menu;
    const char* id = nullptr;
    const char* group = nullptr;
    const char* submenu = nullptr;  // UTF-8
    bool pieces = false;  // the window's own piece of this menu
};

MenuItem cmd(Menu menu, const char* id) { return {menu, id}; }
MenuItem sep(Menu menu) { return {menu}; }
MenuItem group(Menu menu, const char* prefix, const char* submenu = nullptr) { return {menu, nullptr, prefix, submenu}; }
MenuItem piece(Menu menu) { return {menu, nullptr, nullptr, nullptr, true}; }

const std::vector<MenuItem>& menu_layout() {
    using M = Menu;
    static const std::vector<MenuItem> items{
        cmd(M::File, "welcome"),
        sep(M::File),
        cmd(M::File, "new_project"),
        cmd(M::File, "open_project"),
        cmd(M::File, "import_manuscript"),
        cmd(M::File, "restore_from_package"),
        sep(M::File),
        cmd(M::File, "save"),
        cmd(M::File, "scene_history"),
        cmd(M::File, "backup_now"),
        cmd(M::File, "restore_backup"),
        cmd(M::File, "project_health"),
        cmd(M::File, "manuscript_readiness"),
        sep(M::File),
        cmd(M::File, "export_book"),
        cmd(M::File, "export_print_pdf"),
        cmd(M::File, "export_portable_project"),
        cmd(M::File, "import_portable_project"),
        cmd(M::File, "create_transfer_package"),
        cmd(M::File, "create_review_package"),
        cmd(M::File, "import_review_comments"),
        cmd(M::File, "review_import_history"),
        sep(M::File),
        cmd(M::File, "encrypt_project"),
        sep(M::File),
        cmd(M::File, "quit"),

        piece(M::Edit),
        sep(M::Edit),
        cmd(M::Edit, "palette"),
        sep(M::Edit),
        cmd(M::Edit, "search_book"),
        cmd(M::Edit, "replace_book"),
        cmd(M::Edit, "review_comment"),
        cmd(M::Edit, "review_suggestion"),
        sep(M::Edit),
        cmd(M::Edit, "story_template"),
        cmd(M::Edit, "appearance_map"),
        cmd(M::Edit, "book_goal"),
        cmd(M::Edit, "book_info"),

        cmd(M::View, "program_settings"),
        sep(M::View),
        cmd(M::View, "zoom_in"),
        cmd(M::View, "zoom_out"),
        cmd(M::View, "zoom_reset"),
        sep(M::View),
        group(M::View, "theme.", "Тема студии"),
        sep(M::View),
        piece(M::View),
        cmd(M::View, "reset_panel_layout"),
        sep(M::View),
        cmd(M::View, "simple_mode"),
        cmd(M::View, "focus_mode"),

        cmd(M::Atmosphere, "sprint"),
        sep(M::Atmosphere),
        cmd(M::Atmosphere, "speak_scene"),
        cmd(M::Atmosphere, "stop_speaking"),
        sep(M::Atmosphere),
        cmd(M::Atmosphere, "silence"),
        sep(M::Atmosphere),
        group(M::Atmosphere, "ambience."),
        sep(M::Atmosphere),
        cmd(M::Atmosphere, "custom_sound"),
        cmd(M::Atmosphere, "sound_volume"),

        cmd(M::Ai, "ai_settings"),
        cmd(M::Ai, "ai_scene_review"),
        cmd(M::Ai, "ai_continuations"),
        sep(M::Ai),
        cmd(M::Ai, "next_word"),
        cmd(M::Ai, "live_proofreading"),
        sep(M::Ai),
        cmd(M::Ai, "ai_extract"),
        cmd(M::Ai, "ai_rescan"),
        cmd(M::Ai, "ai_consistency"),
        sep(M::Ai),
        group(M::Ai, "ai_tool.", "Инструменты"),

        cmd(M::Help, "help"),
        cmd(M::Help, "what_next"),
        sep(M::Help),
        cmd(M::Help, "product_site"),
        cmd(M::Help, "open_logs"),
        cmd(M::Help, "about"),
    };
    return items;
}

// One entry of the toolbar: a command's button with its own short text and icon, a
// separator, or a piece the window builds.
struct ToolItem {
    const char* id = nullptr;
    const char* text = nullptr;  // UTF-8
    std::optional<icons::IconName> icon{};
    // The window's own pieces: the brand button, the spacer, the save state.
    enum class Piece { None, Brand, Spacer, SaveState } piece = Piece::None;
};

const std::vector<ToolItem>& toolbar_layout() {
    static const std::vector<ToolItem> items{
        {nullptr, nullptr, std::nullopt, ToolItem::Piece::Brand},
        {},
        {"overview", "Обзор", icons::IconName("house-light")},
        {"new_project", "Создать", icons::IconName("file-plus-light")},
        {"open_project", "Открыть", icons::IconName("folder-open-light")},
        {"save", "Сохранить", icons::IconName("floppy-disk-light")},
        {"export_book", "Экспорт", icons::IconName("export-light")},
        {"sprint", "Спринт", icons::IconName("timer-light")},
        {},
        {"toggle_book_dock", "Книга", icons::IconName("list-light")},
        {"toggle_studio_dock", "Студия", icons::IconName("layout-light")},
        {nullptr, nullptr, std::nullopt, ToolItem::Piece::Spacer},
        {nullptr, nullptr, std::nullopt, ToolItem::Piece::SaveState},
        {},
        {"what_next", "Что дальше?", icons::IconName("compass-light")},
        {"help", "Справка", icons::IconName("question-light")},
    };
    return items;
}

}  // namespace

// ---- Building -------------------------------------------------------------------------------

namespace {

// A separator only between two groups: never first, never doubled. The last one of a menu
// or toolbar is dropped by `drop_trailing_separators`.
void add_separator(QWidget& owner) {
    const QList<QAction*> actions = owner.actions();
    if (actions.isEmpty() || actions.last()->isSeparator()) return;
    auto* separator = new QAction(&owner);
    separator->setSeparator(true);
    owner.addAction(separator);
}

void drop_trailing_separators(QWidget& owner) {
    while (!owner.actions().isEmpty() && owner.actions().last()->isSeparator()) {
        QAction* last = owner.actions().last();
        owner.removeAction(last);
        delete last;
    }
}

}  // namespace

void MainWindow::_register_commands() {
    CommandTable& table = commands();
    for (StudioCommands* controller : std::as_const(_controllers)) controller->register_commands(table);

    _register_layout_commands(table);
}

void MainWindow::_build_menus() {
    QMenu* file_menu = menuBar()->addMenu(QStringLiteral("Файл"));
    QMenu* edit_menu = menuBar()->addMenu(QStringLiteral("Правка"));
    QMenu* view_menu = menuBar()->addMenu(QStringLiteral("Вид"));
    QMenu* atmosphere_menu = menuBar()->addMenu(QStringLiteral("Атмосфера"));
    QMenu* ai_menu = menuBar()->addMenu(QStringLiteral("ИИ"));
    QMenu* help_menu = menuBar()->addMenu(QStringLiteral("Справка"));
    const auto menu_of = [&](Menu menu) -> QMenu* {
        switch (menu) {
        case Menu::File: return file_menu;
        case Menu::Edit: return edit_menu;
        case Menu::View: return view_menu;
        case Menu::Atmosphere: return atmosphere_menu;
        case Menu::Ai: return ai_menu;
        case Menu::Help: return help_menu;
        }
        return nullptr;
    };

    CommandTable& table = commands();
    for (const MenuItem& item : menu_layout()) {
        QMenu* menu = menu_of(item.menu);
        if (item.pieces) {
            if (item.menu == Menu::Edit) _add_undo_actions(*menu);
            if (item.menu == Menu::View) _add_dock_actions(*menu);
        } else if (item.id) {
            if (table.row(QString::fromLatin1(item.id))) menu->addAction(table.action(QString::fromLatin1(item.id)));
        } else if (item.group) {
            const QList<const CommandRow*> rows = table.rows_starting(QString::fromLatin1(item.group));
            if (rows.isEmpty()) continue;
            QMenu* target = item.submenu ? menu->addMenu(QString::fromUtf8(item.submenu)) : menu;
            for (const CommandRow* row : rows) target->addAction(table.action(row->id));
        } else {
            add_separator(*menu);
        }
    }

    for (QAction* entry : menuBar()->actions()) {
        QMenu* menu = entry->menu();
        if (!menu) continue;
        drop_trailing_separators(*menu);
        entry->setVisible(!menu->isEmpty());
        // A command with an enabled rule is offered only while the rule says yes.
        connect(menu, &QMenu::aboutToShow, this, [this] { commands().refresh_enabled(); });
    }

    // The actions the window's own steps read or set.
    simple_action = table.action(QStringLiteral("simple_mode"));
    focus_action = table.action(QStringLiteral("focus_mode"));
}

void MainWindow::_build_toolbar() {
    main_toolbar = new QToolBar(QStringLiteral("Основные действия"), this);
    main_toolbar->setObjectName(object_names::mainToolbar);
    main_toolbar->setMovable(false);
    main_toolbar->setFloatable(false);
    main_toolbar->setIconSize(QSize(18, 18));
    main_toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    addToolBar(Qt::TopToolBarArea, main_toolbar);

    for (const ToolItem& item : toolbar_layout()) {
        if (item.piece == ToolItem::Piece::Brand) {
            _add_brand_button(*main_toolbar);
        } else if (item.piece == ToolItem::Piece::Spacer) {
            auto* spacer = new QWidget(main_toolbar);
            spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            main_toolbar->addWidget(spacer);
        } else if (item.piece == ToolItem::Piece::SaveState) {
            _add_save_state_label(*main_toolbar);
        } else if (!item.id) {
            add_separator(*main_toolbar);
        } else if (const CommandRow* row = commands().row(QString::fromLatin1(item.id))) {
            // Its own action: the button's short text is not the menu's title.
            auto* action = new QAction(icon(*item.icon), QString::fromUtf8(item.text), this);
            QAction* command = commands().action(row->id);
            connect(action, &QAction::triggered, command, &QAction::trigger);
            main_toolbar->addAction(action);
        }
    }
    drop_trailing_separators(*main_toolbar);
    // Commands that find no room go behind the toolbar's own arrow; it says what it holds.
    if (auto* overflow = main_toolbar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"))) {
        overflow->setToolTip(QStringLiteral("Ещё команды"));
        overflow->setAccessibleName(QStringLiteral("Ещё команды"));
    }

    menuBar()->hide();
}

// ---- Built pieces -----------------------------------------------------------------------------

void MainWindow::_add_undo_actions(QMenu& menu) {
    // Fed by the editor rather than the command table: their state is the editor's.
    auto* undo_action = new QAction(QStringLiteral("Отменить"), this);
    undo_action->setShortcut(QKeySequence(QStringLiteral("Ctrl+Z")));
    connect(undo_action, &QAction::triggered, this, [this] { editor->undo(); });
    addAction(undo_action);
    menu.addAction(undo_action);
    undo_action->setIcon(icon("arrow-counter-clockwise-light"));
    auto* redo_action = new QAction(QStringLiteral("Повторить"), this);
    redo_action->setShortcuts(keys("Ctrl+Y; Ctrl+Shift+Z"));
    connect(redo_action, &QAction::triggered, this, [this] { editor->redo(); });
    addAction(redo_action);
    menu.addAction(redo_action);
    redo_action->setIcon(icon("arrow-clockwise-light"));
    // Fed like the editor's own buttons: enabled exactly while the editor can undo or redo.
    undo_action->setEnabled(false);
    redo_action->setEnabled(false);
    connect(editor, &QTextEdit::undoAvailable, undo_action, &QAction::setEnabled);
    connect(editor, &QTextEdit::redoAvailable, redo_action, &QAction::setEnabled);
}

void MainWindow::_add_dock_actions(QMenu& menu) {
    QAction* left_dock_action = left_dock->toggleViewAction();
    left_dock_action->setText(QStringLiteral("Панель книги"));
    left_dock_action->setShortcut(QKeySequence(QStringLiteral("Ctrl+1")));
    QAction* right_dock_action = right_dock->toggleViewAction();
    right_dock_action->setText(QStringLiteral("Панель студии"));
    right_dock_action->setShortcut(QKeySequence(QStringLiteral("Ctrl+2")));
    for (QAction* action : {left_dock_action, right_dock_action}) {
        menu.addAction(action);
        addAction(action);
    }
}

void MainWindow::_add_brand_button(QToolBar& toolbar) {
    auto* brand_button = new QToolButton(&toolbar);
    brand_button->setObjectName(object_names::brandButton);
    brand_button->setText(QStringLiteral("Кастовир"));
    brand_button->setIcon(icon("pen-nib-light"));
    brand_button->setIconSize(QSize(24, 24));
    brand_button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    brand_button->setPopupMode(QToolButton::InstantPopup);
    auto* brand_menu = new QMenu(brand_button);
    // The menu bar's own menus, so every action exists once and a hidden menu stays hidden.
    for (QAction* menu_action : menuBar()->actions()) {
        if (menu_action->menu()) brand_menu->addAction(menu_action);
    }
    brand_button->setMenu(brand_menu);
    toolbar.addWidget(brand_button);
}

namespace {

// The save state takes the room its text needs and no more; where the toolbar has less, the
// text is cut with an ellipsis and shown whole as the tooltip (a tooltip of its own wins).
class SaveStateLabel final : public QLabel {
public:
    using QLabel::QLabel;

    QSize minimumSizeHint() const override {
        const QSize full = QLabel::minimumSizeHint();
        const QMargins margins = contentsMargins();
        const int least = fontMetrics().horizontalAdvance(QStringLiteral("Черно…")) + margins.left() + margins.right();
        return {std::min(full.width(), least), full.height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        style()->drawItemText(&painter, contentsRect(), int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(),
                              shown_text(), foregroundRole());
    }

    bool event(QEvent* event) override {
        if (event->type() == QEvent::ToolTip && toolTip().isEmpty() && shown_text() != text()) {
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
            return true;
        }
        return QLabel::event(event);
    }

private:
    QString shown_text() const { return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()); }
};

}  // namespace

void MainWindow::_add_save_state_label(QToolBar& toolbar) {
    save_state_label = new SaveStateLabel(QStringLiteral("Откройте сцену, чтобы начать писать"), &toolbar);
    save_state_label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    save_state_label->setObjectName(object_names::saveStateLabel);
    toolbar.addWidget(save_state_label);
}

}  // namespace orvel
