#include "app/ui/window/main_window.h"

#include "app/ui/editor/editor.h"
#include "app/ui/theme/object_names.h"

#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

namespace orvel {

// ---- The tables -----------------------------------------------------------------------------
//
// Both tables list what exists, in the order the author sees it. A feature adds its row at
// its place once its command works; separators around missing rows fold away when the
// menus are built, and a menu left without actions is hidden.

const std::vector<MainWindow::MenuRow>& MainWindow::_menu_rows() {
    using M = Menu;
    static const std::vector<MenuRow> rows{
        command(M::File, "Стартовый экран…", &MainWindow::_welcome, nullptr, &MainWindow::welcome_action),
        separator(M::File),
        command(M::File, "Новый проект…", &MainWindow::_new_project_dialog, "Ctrl+N", &MainWindow::new_project_action),
        command(M::File, "Открыть проект…", &MainWindow::_open_project_dialog, "Ctrl+O",
                &MainWindow::open_project_action),
        command(M::File, "Импортировать рукопись…", &MainWindow::_import_manuscript),
        command(M::File, "Восстановить книгу из пакета…", &MainWindow::_restore_from_package),
        separator(M::File),
        command(M::File, "Сохранить", &MainWindow::_manual_save, "Ctrl+S", &MainWindow::save_action),
        command(M::File, "История версий сцены…", &MainWindow::_show_history, nullptr, &MainWindow::history_action),
        command(M::File, "Резервная копия сейчас", &MainWindow::_backup_now),
        command(M::File, "Восстановить резервную копию…", &MainWindow::_restore_backup),
        command(M::File, "Здоровье проекта…", &MainWindow::_project_health),
        command(M::File, "Готовность рукописи…", &MainWindow::_manuscript_readiness),
        separator(M::File),
        command(M::File, "Экспортировать книгу…", &MainWindow::_export_book),
        command(M::File, "Печатный PDF с настройками…", &MainWindow::_export_print_pdf),
        command(M::File, "Передать книгу на другое устройство…", &MainWindow::_export_portable_project),
        command(M::File, "Обновить книгу с другого устройства…", &MainWindow::_import_portable_project),
        command(M::File, "Создать пакет для передачи…", &MainWindow::_create_transfer_package),
        command(M::File, "Создать пакет для редактора…", &MainWindow::_create_review_package),
        command(M::File, "Проверить и импортировать правки…", &MainWindow::_import_review_comments),
        command(M::File, "История редакторских раундов…", &MainWindow::_show_review_import_history),
        separator(M::File),
        command(M::File, "Зашифровать проект (пароль)…", &MainWindow::_encrypt_project, nullptr,
                &MainWindow::encrypt_action),
        separator(M::File),
        command(M::File, "Выход", [](MainWindow& window) { window.close(); }, nullptr, &MainWindow::quit_action),

        built(M::Edit, &MainWindow::_add_undo_actions),
        separator(M::Edit),
        command(M::Edit, "Палитра команд…", &MainWindow::_open_palette, "Ctrl+K"),
        separator(M::Edit),
        separator(M::Edit),
        command(M::Edit, "Поисковый центр рукописи…", &MainWindow::_search_book, "Ctrl+Shift+F",
                &MainWindow::search_book_action),
        command(M::Edit, "Замена по всей книге…", &MainWindow::_replace_book, "Ctrl+Shift+H",
                &MainWindow::replace_book_action),
        command(M::Edit, "Комментарий к выделению", [](MainWindow& window) { window.editor->request_comment(); },
                "Ctrl+Alt+M"),
        command(M::Edit, "Предложить замену", [](MainWindow& window) { window.editor->request_suggestion(); },
                "Ctrl+Alt+R"),
        separator(M::Edit),
        command(M::Edit, "Вставить структуру сюжета…", &MainWindow::_insert_story_template),
        command(M::Edit, "Карта появлений героев…", &MainWindow::_show_appearance_map, nullptr,
                &MainWindow::appearance_map_action),
        command(M::Edit, "Цель книги…", &MainWindow::_edit_goal),
        command(M::Edit, "Название и автор книги…", &MainWindow::_edit_book_info, nullptr, &MainWindow::book_info_action),

        command(M::View, "Настройки программы…", &MainWindow::_program_settings),
        separator(M::View),
        command(M::View, "Текст крупнее", [](MainWindow& window) { window._zoom_editor(1); }, "Ctrl+=; Ctrl++"),
        command(M::View, "Текст мельче", [](MainWindow& window) { window._zoom_editor(-1); }, "Ctrl+-"),
        command(M::View, "Обычный размер текста", &MainWindow::_zoom_reset, "Ctrl+0"),
        separator(M::View),
        built(M::View, &MainWindow::_add_theme_menu),
        separator(M::View),
        built(M::View, &MainWindow::_add_dock_actions),
        command(M::View, "Сбросить расположение панелей", &MainWindow::_reset_panel_layout),
        separator(M::View),
        toggle(M::View, "Основной режим", &MainWindow::_toggle_simple, "F10", &MainWindow::simple_action),
        toggle(M::View, "Режим «Не отвлекать»", &MainWindow::_toggle_focus, "F11", &MainWindow::focus_action),

        command(M::Atmosphere, "Спринт письма…", &MainWindow::_start_sprint),
        separator(M::Atmosphere),
        command(M::Atmosphere, "Прослушать сцену", &MainWindow::_speak_scene),
        command(M::Atmosphere, "Остановить озвучку", &MainWindow::_stop_speaking),
        separator(M::Atmosphere),
        command(M::Atmosphere, "Тишина", &MainWindow::_atmosphere_off),
        separator(M::Atmosphere),
        built(M::Atmosphere, &MainWindow::_add_ambience_modes),
        separator(M::Atmosphere),
        command(M::Atmosphere, "Свой звук…", &MainWindow::_atmosphere_custom),
        command(M::Atmosphere, "Громкость…", &MainWindow::_atmosphere_volume),

        command(M::Ai, "Настройки ИИ…", &MainWindow::_ai_settings),
        command(M::Ai, "Проверить открытую сцену", &MainWindow::_run_ai_scene_review, "Ctrl+Alt+I"),
        command(M::Ai, "Что написать дальше", &MainWindow::_run_ai_continuations),
        separator(M::Ai),
        toggle(M::Ai, "Предлагать следующее слово (Tab)",
               [](MainWindow& window, bool on) { window._toggle_editor_assistance(QStringLiteral("next_word"), on); },
               nullptr, &MainWindow::next_word_action,
               [](MainWindow& window) { return window._editor_aid_enabled("next_word"); }),
        toggle(M::Ai, "Подчёркивать ошибки при наборе",
               [](MainWindow& window, bool on) { window._toggle_editor_assistance(QStringLiteral("live_proofreading"), on); },
               nullptr, &MainWindow::live_proofreading_action,
               [](MainWindow& window) { return window._editor_aid_enabled("live_proofreading"); }),
        separator(M::Ai),
        command(M::Ai, "Обновить карточки (только новое)", &MainWindow::_ai_extract),
        command(M::Ai, "Пересканировать всю книгу", &MainWindow::_ai_rescan),
        command(M::Ai, "Проверить противоречия", &MainWindow::_ai_consistency),
        separator(M::Ai),
        built(M::Ai, &MainWindow::_add_ai_tools_menu),

        command(M::Help, "Справка…", &MainWindow::_show_help, "F1"),
        command(M::Help, "Что мне делать дальше?", &MainWindow::_what_next),
        separator(M::Help),
        command(M::Help, "Сайт ORVEL", &MainWindow::_open_product_site),
        command(M::Help, "Открыть папку журналов", &MainWindow::_open_logs),
        command(M::Help, "О программе", &MainWindow::_about),
    };
    return rows;
}

const std::vector<MainWindow::ToolbarRow>& MainWindow::_toolbar_rows() {
    static const std::vector<ToolbarRow> rows{
        tool_built(&MainWindow::_add_brand_button),
        tool_separator(),
        tool("house-light", "Обзор", [](MainWindow& window) { window._show_dashboard(); }),
        tool("file-plus-light", "Создать", &MainWindow::_new_project_dialog),
        tool("folder-open-light", "Открыть", &MainWindow::_open_project_dialog),
        tool("floppy-disk-light", "Сохранить", &MainWindow::_manual_save),
        tool("export-light", "Экспорт", &MainWindow::_export_book),
        tool("timer-light", "Спринт", &MainWindow::_start_sprint),
        tool_separator(),
        tool("list-light", "Книга", &MainWindow::_toggle_left_dock),
        tool("layout-light", "Студия", &MainWindow::_toggle_right_dock),
        tool_built(&MainWindow::_add_toolbar_spacer),
        tool_built(&MainWindow::_add_save_state_label),
        tool_separator(),
        tool("compass-light", "Что дальше?", &MainWindow::_what_next),
        tool("question-light", "Справка", &MainWindow::_show_help),
    };
    return rows;
}

// ---- Rows -----------------------------------------------------------------------------------

MainWindow::MenuRow MainWindow::command(Menu menu, const char* text, Command run, const char* shortcuts,
                                        QAction* MainWindow::*keep) {
    MenuRow row;
    row.menu = menu;
    row.text = text;
    row.run = std::move(run);
    row.shortcuts = shortcuts;
    row.keep = keep;
    return row;
}

MainWindow::MenuRow MainWindow::toggle(Menu menu, const char* text, Toggle toggled, const char* shortcuts,
                                       QAction* MainWindow::*keep, std::function<bool(MainWindow&)> initially_checked) {
    MenuRow row;
    row.menu = menu;
    row.text = text;
    row.toggled = std::move(toggled);
    row.shortcuts = shortcuts;
    row.keep = keep;
    row.initially_checked = std::move(initially_checked);
    return row;
}

MainWindow::MenuRow MainWindow::separator(Menu menu) {
    MenuRow row;
    row.menu = menu;
    return row;
}

MainWindow::MenuRow MainWindow::built(Menu menu, void (MainWindow::*build)(QMenu&)) {
    MenuRow row;
    row.menu = menu;
    row.build = build;
    return row;
}

MainWindow::ToolbarRow MainWindow::tool(icons::IconName icon_name, const char* text, Command run) {
    ToolbarRow row;
    row.icon = icon_name;
    row.text = text;
    row.run = std::move(run);
    return row;
}

MainWindow::ToolbarRow MainWindow::tool_separator() { return {}; }

MainWindow::ToolbarRow MainWindow::tool_built(void (MainWindow::*build)(QToolBar&)) {
    ToolbarRow row;
    row.build = build;
    return row;
}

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

QMenu* MainWindow::_menu(Menu menu) const {
    switch (menu) {
    case Menu::File: return file_menu;
    case Menu::Edit: return edit_menu;
    case Menu::View: return view_menu;
    case Menu::Atmosphere: return atmosphere_menu;
    case Menu::Ai: return ai_menu;
    case Menu::Help: return help_menu;
    }
    return nullptr;
}

QAction* MainWindow::_action(QMenu* menu, const QString& title, Command slot, const QList<QKeySequence>& shortcuts) {
    auto* action = new QAction(title, this);
    if (!shortcuts.isEmpty()) {
        action->setShortcuts(shortcuts);
        // With the menu bar hidden, a shortcut that lives only in a menu stops firing.
        addAction(action);
    }
    if (slot) connect(action, &QAction::triggered, this, [this, slot = std::move(slot)] { slot(*this); });
    if (menu) menu->addAction(action);
    return action;
}

QAction* MainWindow::_toolbar_action(QToolBar* toolbar, icons::IconName icon_name, const QString& text,
                                     Command slot) {
    auto* action = new QAction(icon(icon_name), text, this);
    connect(action, &QAction::triggered, this, [this, slot = std::move(slot)] { slot(*this); });
    toolbar->addAction(action);
    return action;
}

void MainWindow::_build_menus() {
    file_menu = menuBar()->addMenu(QStringLiteral("Файл"));
    edit_menu = menuBar()->addMenu(QStringLiteral("Правка"));
    view_menu = menuBar()->addMenu(QStringLiteral("Вид"));
    atmosphere_menu = menuBar()->addMenu(QStringLiteral("Атмосфера"));
    ai_menu = menuBar()->addMenu(QStringLiteral("ИИ"));
    help_menu = menuBar()->addMenu(QStringLiteral("Справка"));

    for (const MenuRow& row : _menu_rows()) {
        QMenu* menu = _menu(row.menu);
        if (row.build) {
            (this->*row.build)(*menu);
            continue;
        }
        if (!row.text) {
            add_separator(*menu);
            continue;
        }
        const QList<QKeySequence> shortcuts =
            row.shortcuts ? QKeySequence::listFromString(QString::fromLatin1(row.shortcuts)) : QList<QKeySequence>();
        QAction* action = _action(menu, QString::fromUtf8(row.text), row.run, shortcuts);
        if (row.toggled) {
            action->setCheckable(true);
            if (row.initially_checked) action->setChecked(row.initially_checked(*this));
            connect(action, &QAction::toggled, this,
                    [this, toggled = row.toggled](bool checked) { toggled(*this, checked); });
        }
        if (row.keep) this->*row.keep = action;
    }

    for (QAction* entry : menuBar()->actions()) {
        QMenu* menu = entry->menu();
        if (!menu) continue;
        drop_trailing_separators(*menu);
        entry->setVisible(!menu->isEmpty());
    }
}

void MainWindow::_build_toolbar() {
    main_toolbar = new QToolBar(QStringLiteral("Основные действия"), this);
    main_toolbar->setObjectName(object_names::mainToolbar);
    main_toolbar->setMovable(false);
    main_toolbar->setFloatable(false);
    main_toolbar->setIconSize(QSize(18, 18));
    main_toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    addToolBar(Qt::TopToolBarArea, main_toolbar);

    for (const ToolbarRow& row : _toolbar_rows()) {
        if (row.build) {
            (this->*row.build)(*main_toolbar);
        } else if (!row.text) {
            add_separator(*main_toolbar);
        } else {
            _toolbar_action(main_toolbar, *row.icon, QString::fromUtf8(row.text), row.run);
        }
    }
    drop_trailing_separators(*main_toolbar);

    menuBar()->hide();
}

// ---- Built pieces -----------------------------------------------------------------------------

void MainWindow::_add_undo_actions(QMenu& menu) {
    undo_action = _action(&menu, QStringLiteral("Отменить"), [](MainWindow& window) { window.editor->undo(); },
                          {QKeySequence(QStringLiteral("Ctrl+Z"))});
    undo_action->setIcon(icon("arrow-counter-clockwise-light"));
    redo_action = _action(&menu, QStringLiteral("Повторить"), [](MainWindow& window) { window.editor->redo(); },
                          {QKeySequence(QStringLiteral("Ctrl+Y")), QKeySequence(QStringLiteral("Ctrl+Shift+Z"))});
    redo_action->setIcon(icon("arrow-clockwise-light"));
    // Fed like the editor's own buttons: enabled exactly while the editor can undo or redo.
    undo_action->setEnabled(false);
    redo_action->setEnabled(false);
    connect(editor, &QTextEdit::undoAvailable, undo_action, &QAction::setEnabled);
    connect(editor, &QTextEdit::redoAvailable, redo_action, &QAction::setEnabled);
}

void MainWindow::_add_dock_actions(QMenu& menu) {
    left_dock_action = left_dock->toggleViewAction();
    left_dock_action->setText(QStringLiteral("Панель книги"));
    left_dock_action->setShortcut(QKeySequence(QStringLiteral("Ctrl+1")));
    right_dock_action = right_dock->toggleViewAction();
    right_dock_action->setText(QStringLiteral("Панель студии"));
    right_dock_action->setShortcut(QKeySequence(QStringLiteral("Ctrl+2")));
    for (QAction* action : {left_dock_action, right_dock_action}) {
        menu.addAction(action);
        addAction(action);
    }
}

void MainWindow::_add_brand_button(QToolBar& toolbar) {
    brand_button = new QToolButton(&toolbar);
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

void MainWindow::_add_toolbar_spacer(QToolBar& toolbar) {
    auto* spacer = new QWidget(&toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar.addWidget(spacer);
}

void MainWindow::_add_save_state_label(QToolBar& toolbar) {
    save_state_label = new QLabel(QStringLiteral("Откройте сцену, чтобы начать писать"), &toolbar);
    save_state_label->setObjectName(object_names::saveStateLabel);
    toolbar.addWidget(save_state_label);
}

}  // namespace orvel
