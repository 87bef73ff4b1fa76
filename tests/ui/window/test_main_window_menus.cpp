#include "shell_fixture.h"

#include "app/ui/editor/editor.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QToolBar>
#include <QToolButton>

using namespace orvel;
using orvel::test::Shell;

namespace {

// Every action of `menu` and its submenus.
QList<QAction*> all_actions(QMenu* menu) {
    QList<QAction*> out;
    for (QAction* action : menu->actions()) {
        out << action;
        if (action->menu()) out << all_actions(action->menu());
    }
    return out;
}

QList<QMenu*> bar_menus(MainWindow& window) {
    QList<QMenu*> out;
    for (QAction* action : window.menuBar()->actions()) {
        if (action->menu()) out << action->menu();
    }
    return out;
}

}  // namespace

class TestMainWindowMenus : public QObject {
    Q_OBJECT

private slots:
    void menus_behind_the_brand_button();
    void no_empty_menus_or_stray_separators();
    void every_shortcut_is_window_wide();
    void shortcuts_fire_data();
    void shortcuts_fire();
    void undo_and_redo_follow_the_editor();
    void toolbar_in_order();
};

void TestMainWindowMenus::menus_behind_the_brand_button() {
    Shell shell;
    MainWindow& window = *shell.window;
    QVERIFY(window.menuBar()->isHidden());
    QStringList bar_order;
    for (QMenu* menu : bar_menus(window)) bar_order << menu->title();
    QCOMPARE(bar_order, (QStringList{"Файл", "Правка", "Вид", "Атмосфера", "ИИ", "Справка"}));
    // The brand button holds the menu bar's own menus, so a hidden one is hidden there too.
    QList<QAction*> brand = window.brand_button->menu()->actions();
    QCOMPARE(brand, window.menuBar()->actions());
    QCOMPARE(window.brand_button->popupMode(), QToolButton::InstantPopup);
}

void TestMainWindowMenus::no_empty_menus_or_stray_separators() {
    Shell shell;
    for (QAction* entry : shell.window->menuBar()->actions()) {
        QMenu* menu = entry->menu();
        const QList<QAction*> actions = menu->actions();
        QCOMPARE(entry->isVisible(), !actions.isEmpty());
        if (actions.isEmpty()) continue;
        QVERIFY2(!actions.first()->isSeparator(), qPrintable(menu->title()));
        QVERIFY2(!actions.last()->isSeparator(), qPrintable(menu->title()));
        for (int i = 1; i < actions.size(); ++i) {
            QVERIFY2(!(actions[i]->isSeparator() && actions[i - 1]->isSeparator()), qPrintable(menu->title()));
        }
    }
    const QList<QAction*> bar = shell.window->main_toolbar->actions();
    for (int i = 1; i < bar.size(); ++i) QVERIFY(!(bar[i]->isSeparator() && bar[i - 1]->isSeparator()));
    QVERIFY(!bar.last()->isSeparator());
}

void TestMainWindowMenus::every_shortcut_is_window_wide() {
    // A shortcut living only in a menu goes dead while the menu bar is hidden.
    Shell shell;
    MainWindow& window = *shell.window;
    int with_shortcut = 0;
    for (QMenu* menu : bar_menus(window)) {
        for (QAction* action : all_actions(menu)) {
            if (action->shortcuts().isEmpty()) continue;
            ++with_shortcut;
            QVERIFY2(window.actions().contains(action), qPrintable(action->text()));
        }
    }
    QVERIFY(with_shortcut >= 12);
}

void TestMainWindowMenus::shortcuts_fire_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("toolbar_shown");
    const QList<QPair<const char*, const char*>> rows{
        {"Ctrl+S", "Сохранить"},
        {"Ctrl+O", "Открыть проект…"},
        {"Ctrl+=", "Текст крупнее"},
        {"Ctrl++", "Текст крупнее"},
        {"Ctrl+-", "Текст мельче"},
        {"Ctrl+0", "Обычный размер текста"},
        {"Ctrl+1", "Панель книги"},
        {"Ctrl+2", "Панель студии"},
        {"F10", "Основной режим"},
        {"F11", "Режим «Не отвлекать»"},
    };
    for (bool shown : {true, false}) {
        for (const auto& [keys, text] : rows) {
            QTest::addRow("%s, toolbar %s", keys, shown ? "shown" : "hidden")
                << QString::fromLatin1(keys) << QString::fromUtf8(text) << shown;
        }
    }
}

void TestMainWindowMenus::shortcuts_fire() {
    QFETCH(QString, keys);
    QFETCH(QString, text);
    QFETCH(bool, toolbar_shown);
    Shell shell;
    MainWindow& window = *shell.window;
    window.main_toolbar->setVisible(toolbar_shown);
    QAction* target = nullptr;
    for (QMenu* menu : bar_menus(window)) {
        for (QAction* action : all_actions(menu)) {
            if (action->text() == text) target = action;
        }
    }
    QVERIFY(target);
    QSignalSpy fired(target, &QAction::triggered);
    QTest::keySequence(&window, QKeySequence(keys));
    QCOMPARE(fired.count(), 1);
}

void TestMainWindowMenus::undo_and_redo_follow_the_editor() {
    Shell shell;
    MainWindow& window = *shell.window;
    QVERIFY(!window.undo_action->isEnabled());
    QVERIFY(!window.redo_action->isEnabled());
    window.editor->setPlainText(QString());
    window.editor->insertPlainText(QStringLiteral("Строка"));
    QVERIFY(window.undo_action->isEnabled());
    // Fired by key from outside the editor, with the toolbar hidden.
    window.main_toolbar->hide();
    window.brand_button->setFocus();
    QTest::keySequence(&window, QKeySequence(QStringLiteral("Ctrl+Z")));
    QCOMPARE(window.editor->toPlainText(), QString());
    QVERIFY(window.redo_action->isEnabled());
    QTest::keySequence(&window, QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
    QCOMPARE(window.editor->toPlainText(), QStringLiteral("Строка"));
    QTest::keySequence(&window, QKeySequence(QStringLiteral("Ctrl+Z")));
    QTest::keySequence(&window, QKeySequence(QStringLiteral("Ctrl+Y")));
    QCOMPARE(window.editor->toPlainText(), QStringLiteral("Строка"));
}

void TestMainWindowMenus::toolbar_in_order() {
    Shell shell;
    QStringList seen;
    for (QAction* action : shell.window->main_toolbar->actions()) {
        if (action->isSeparator()) {
            seen << QStringLiteral("|");
        } else if (!action->text().isEmpty()) {
            QVERIFY2(action->shortcuts().isEmpty(), qPrintable(action->text()));
            seen << action->text();
        }
    }
    const QStringList expected{"|",     "Обзор", "Создать", "Открыть", "Сохранить",   "Экспорт", "Спринт",
                               "|",     "Книга", "Студия",  "|",       "Что дальше?", "Справка"};
    QCOMPARE(seen, expected);
    QVERIFY(shell.window->main_toolbar->isMovable() == false);
}

QTEST_MAIN(TestMainWindowMenus)
#include "test_main_window_menus.moc"
