/*
 * Checks the main window's commands as the author meets them: in the menu bar, behind the brand
 * button, by key and on the toolbar. Two helpers flatten the menus into lists of actions, and the
 * tests look through these for order, separators, shortcuts and a given text. The key tests send
 * keys to the window itself, with the toolbar hidden in some cases, so a shortcut that depends on
 * a visible toolbar fails.
 */
#include "ui/support/studio_fixture.h"

#include "app/ui/editor/editor.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QToolBar>
#include <QToolButton>

using namespace orvel;
using orvel::test::StudioFixture;

namespace {

// Every action of `menu` and its submenus.
QList<QAction*> all_actions(QMenu* menu) {
    // Walks depth first: the entry that opens a submenu comes before the submenu's own actions.
    // Separators are kept, so callers must pass over what they don't want.
    QList<QAction*> out;
    for (QAction* action : menu->actions()) {
        out << action;
        if (action->menu()) out << all_actions(action->menu());
    }
    return out;
}

QList<QMenu*> bar_menus(StudioFixture& shell) {
    QList<QMenu*> out;
    for (QAction* action : shell.window().menuBar()->actions()) {
        // Entries without a menu are left out. Hidden menus are kept, in bar order.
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
    StudioFixture shell({.width = 1440});
    // Neither mode on: the full studio, its menu bar shown beside the brand button.
    QVERIFY(shell.window().menuBar()->isVisible());
    QStringList bar_order;
    for (QMenu* menu : bar_menus(shell)) bar_order << menu->title();
    QCOMPARE(bar_order, (QStringList{"Файл", "Правка", "Вид", "Атмосфера", "ИИ", "Справка"}));
    // The brand button holds the menu bar's own menus, so a hidden one is hidden there too.
    QList<QAction*> brand = shell.child<QToolButton>("brandButton")->menu()->actions();
    // This compares the action pointers and not their titles, so a copy with the same text would
    // fail.
    QCOMPARE(brand, shell.window().menuBar()->actions());
    QCOMPARE(shell.child<QToolButton>("brandButton")->popupMode(), QToolButton::InstantPopup);
}

void TestMainWindowMenus::no_empty_menus_or_stray_separators() {
    StudioFixture shell({.width = 1440});
    for (QAction* entry : shell.window().menuBar()->actions()) {
        QMenu* menu = entry->menu();
        const QList<QAction*> actions = menu->actions();
        QCOMPARE(entry->isVisible(), !actions.isEmpty());
        // An empty menu has no first or last action to ask for, and its hidden entry has just been
        // checked.
        if (actions.isEmpty()) continue;
        QVERIFY2(!actions.first()->isSeparator(), qPrintable(menu->title()));
        QVERIFY2(!actions.last()->isSeparator(), qPrintable(menu->title()));
        // Starting at 1 lets each action be compared with the one before it: for A, separator,
        // separator, B the check fails at i = 2.
        for (int i = 1; i < actions.size(); ++i) {
            QVERIFY2(!(actions[i]->isSeparator() && actions[i - 1]->isSeparator()), qPrintable(menu->title()));
        }
    }
    const QList<QAction*> bar = shell.child<QToolBar>("mainToolbar")->actions();
    // The toolbar gets the same neighbour check, but its first action may be a separator, as the
    // expected order in toolbar_in_order shows.
    for (int i = 1; i < bar.size(); ++i) QVERIFY(!(bar[i]->isSeparator() && bar[i - 1]->isSeparator()));
    QVERIFY(!bar.last()->isSeparator());
}

void TestMainWindowMenus::every_shortcut_is_window_wide() {
    // A shortcut living only in a menu goes dead while the menu bar is hidden.
    StudioFixture shell({.width = 1440});
    int with_shortcut = 0;
    for (QMenu* menu : bar_menus(shell)) {
        for (QAction* action : all_actions(menu)) {
            if (action->shortcuts().isEmpty()) continue;
            ++with_shortcut;
            // An action added to the window itself keeps its shortcut working when no menu holding
            // it is shown.
            QVERIFY2(shell.window().actions().contains(action), qPrintable(action->text()));
        }
    }
    // Without a minimum, a walk that found no actions would pass, since the check in the loop
    // would never run.
    QVERIFY(with_shortcut >= 12);
}

void TestMainWindowMenus::shortcuts_fire_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("toolbar_shown");
    // "Ctrl+=" and "Ctrl++" name the same action, so both of its shortcuts are tested. With the
    // two toolbar states, the ten pairs give twenty rows.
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
    StudioFixture shell({.width = 1440});
    shell.child<QToolBar>("mainToolbar")->setVisible(toolbar_shown);
    QAction* target = nullptr;
    for (QMenu* menu : bar_menus(shell)) {
        for (QAction* action : all_actions(menu)) {
            // The action is found by its menu text, so renaming a command means changing its row
            // too. If two shared a text, the later one would be taken.
            if (action->text() == text) target = action;
        }
    }
    QVERIFY(target);
    // The spy has to be connected before the key is sent. A count of exactly one rules out a dead
    // shortcut, a key claimed by two actions, for which Qt triggers neither, and a command that
    // fires twice.
    QSignalSpy fired(target, &QAction::triggered);
    QTest::keySequence(&shell.window(), QKeySequence(keys));
    QCOMPARE(fired.count(), 1);
}

void TestMainWindowMenus::undo_and_redo_follow_the_editor() {
    StudioFixture shell({.width = 1440});
    QVERIFY(!shell.menu_action("Правка", "Отменить")->isEnabled());
    QVERIFY(!shell.menu_action("Правка", "Повторить")->isEnabled());
    // setPlainText clears the undo history, so the insertion that follows is the one step to undo.
    shell.editor().setPlainText(QString());
    shell.editor().insertPlainText(QStringLiteral("Строка"));
    QVERIFY(shell.menu_action("Правка", "Отменить")->isEnabled());
    // Fired by key from outside the editor, with the toolbar hidden.
    shell.child<QToolBar>("mainToolbar")->hide();
    // With the focus on the button, the editor's own key handling cannot answer Ctrl+Z, so the
    // window's action has to.
    shell.child<QToolButton>("brandButton")->setFocus();
    QTest::keySequence(&shell.window(), QKeySequence(QStringLiteral("Ctrl+Z")));
    QCOMPARE(shell.editor().toPlainText(), QString());
    QVERIFY(shell.menu_action("Правка", "Повторить")->isEnabled());
    QTest::keySequence(&shell.window(), QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
    QCOMPARE(shell.editor().toPlainText(), QStringLiteral("Строка"));
    // Undone once more so that Ctrl+Y, the second key for redo, has something to bring back.
    QTest::keySequence(&shell.window(), QKeySequence(QStringLiteral("Ctrl+Z")));
    QTest::keySequence(&shell.window(), QKeySequence(QStringLiteral("Ctrl+Y")));
    QCOMPARE(shell.editor().toPlainText(), QStringLiteral("Строка"));
}

void TestMainWindowMenus::toolbar_in_order() {
    StudioFixture shell({.width = 1440});
    QStringList seen;
    for (QAction* action : shell.child<QToolBar>("mainToolbar")->actions()) {
        if (action->isSeparator()) {
            seen << QStringLiteral("|");
        } else if (!action->text().isEmpty()) {
            // The toolbar's actions are separate from the menus' and must carry no shortcut, or
            // one key would belong to two actions and trigger neither.
            QVERIFY2(action->shortcuts().isEmpty(), qPrintable(action->text()));
            seen << action->text();
        }
    }
    const QStringList expected{"|",     "Обзор", "Создать", "Открыть", "Сохранить",   "Экспорт", "Спринт",
                               "|",     "Книга", "Студия",  "|",       "Что дальше?", "Справка"};
    QCOMPARE(seen, expected);
    QVERIFY(shell.child<QToolBar>("mainToolbar")->isMovable() == false);
}

QTEST_MAIN(TestMainWindowMenus)
#include "test_main_window_menus.moc"
