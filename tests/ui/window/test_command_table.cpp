// The menus, the toolbar and the command palette are drawn from one command table: every
// menu in the order the author knows it, the toolbar's buttons, and a palette that shows a
// command's live shortcut and runs the very action its menu entry runs.

#include "app/ui/window/command_palette.h"
#include "ui/support/studio_fixture.h"

#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QSignalSpy>
#include <QToolBar>
#include <QtTest>

using namespace orvel;
using namespace orvel::test;

// Each slot builds its own StudioFixture and so starts from a freshly built window. That matters
// because one test changes a shortcut and another runs a command.
class TestCommandTable : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs this slot with menus_in_their_order by its "_data" suffix, calls it first,
    // then runs the test once per row. Renaming one of the two without the other leaves QFETCH
    // with no columns to read.
    void menus_in_their_order_data();
    void menus_in_their_order();
    void toolbar_in_its_order();
    void palette_shows_the_live_shortcut();
    void palette_row_runs_the_menu_action();
};

namespace {

// "text shortcut" per action, "—" for a separator, "▸ title" for a submenu followed by its
// actions indented.
QStringList entries_of(const QMenu& menu, const QString& indent = {}) {
    // The tree is flattened depth first: a submenu's title goes in, then the recursion's result
    // for its entries. One flat list lets QCOMPARE name the first index that differs.
    QStringList out;
    for (QAction* action : menu.actions()) {
        // Asked before the text is looked at. A separator without text would otherwise reach the
        // last branch and come out as an empty line instead of a dash.
        if (action->isSeparator()) {
            out << indent + QStringLiteral("—");
        } else if (action->menu()) {
            out << indent + QStringLiteral("▸ ") + action->text();
            // Two blanks are added per level, so an entry one level down reads "  Кастовир". A
            // deeper submenu would get four.
            out << entries_of(*action->menu(), indent + QStringLiteral("  "));
        } else {
            // The whole list of keys is read rather than the primary one, in the order the action
            // holds them. Redo with two keys gives "Повторить Ctrl+Y; Ctrl+Shift+Z", so swapping
            // the two fails the test.
            QStringList shortcuts;
            // PortableText spells keys the same on any platform and in any language. NativeText
            // would make the expected strings depend on the machine.
            for (const QKeySequence& key : action->shortcuts()) shortcuts << key.toString(QKeySequence::PortableText);
            // Without a shortcut the join is empty and "Выход" becomes "Выход " with a blank at
            // its end; the loop below removes it. Blanks at the end of an action's own text go the
            // same way, so this test can't notice them.
            QString line = indent + action->text() + QLatin1Char(' ') + shortcuts.join(QStringLiteral("; "));
            while (line.endsWith(QLatin1Char(' '))) line.chop(1);
            out << line;
        }
    }
    return out;
}

}  // namespace

void TestCommandTable::menus_in_their_order_data() {
    // The column names and types must agree with the QFETCH lines of the test. A mismatch shows up
    // when the test runs, not when it is built.
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QStringList>("expected");
    // The row's name is what a failure report prints, and the first value is the title the menu is
    // looked up by. Both are the same word here, but only the value takes part in the lookup.
    QTest::newRow("Файл") << "Файл"
                          << QStringList{"Стартовый экран…",
                                         "—",
                                         "Новый проект… Ctrl+N",
                                         "Открыть проект… Ctrl+O",
                                         "Импортировать рукопись…",
                                         "Восстановить книгу из пакета…",
                                         "—",
                                         "Сохранить Ctrl+S",
                                         "История версий сцены…",
                                         "Резервная копия сейчас",
                                         "Восстановить резервную копию…",
                                         "Здоровье проекта…",
                                         "Готовность рукописи…",
                                         "—",
                                         "Экспортировать книгу…",
                                         "Печатный PDF с настройками…",
                                         "Передать книгу на другое устройство…",
                                         "Обновить книгу с другого устройства…",
                                         "Создать пакет для передачи…",
                                         "Создать пакет для редактора…",
                                         "Проверить и импортировать правки…",
                                         "История редакторских раундов…",
                                         "—",
                                         "Зашифровать проект (пароль)…",
                                         "—",
                                         "Выход"};
    QTest::newRow("Правка") << "Правка"
                            << QStringList{"Отменить Ctrl+Z",
                                           "Повторить Ctrl+Y; Ctrl+Shift+Z",
                                           "—",
                                           "Палитра команд… Ctrl+K",
                                           "—",
                                           "Поисковый центр рукописи… Ctrl+Shift+F",
                                           "Замена по всей книге… Ctrl+Shift+H",
                                           "Комментарий к выделению Ctrl+Alt+M",
                                           "Предложить замену Ctrl+Alt+R",
                                           "—",
                                           "Вставить структуру сюжета…",
                                           "Карта появлений героев…",
                                           "Цель книги…",
                                           "Название и автор книги…"};
    // The five themes are indented because they are entries of the submenu titled just above them.
    // The dash after them has no indent: it belongs to the outer menu and closes the group.
    QTest::newRow("Вид") << "Вид"
                         << QStringList{"Настройки программы…",
                                        "—",
                                        "Текст крупнее Ctrl+=; Ctrl++",
                                        "Текст мельче Ctrl+-",
                                        "Обычный размер текста Ctrl+0",
                                        "—",
                                        "▸ Тема студии",
                                        "  Кастовир",
                                        "  Чернильная ночь",
                                        "  Графит и золото",
                                        "  Белая редакция",
                                        "  Бумага и киноварь",
                                        "—",
                                        "Панель книги Ctrl+1",
                                        "Панель студии Ctrl+2",
                                        "Сбросить расположение панелей",
                                        "—",
                                        "Основной режим F10",
                                        "Режим «Не отвлекать» F11"};
    // Laid out in columns to save space, but it is one list read left to right, line by line. A
    // new entry goes in at its place in that reading order.
    QTest::newRow("Атмосфера") << "Атмосфера"
                               << QStringList{"Спринт письма…", "—",      "Прослушать сцену", "Остановить озвучку",
                                              "—",              "Тишина", "—",                "Дождь",
                                              "Камин",          "Ночь",   "Ветер",            "Лес",
                                              "Поезд",          "Корабль", "Космос",          "—",
                                              "Свой звук…",     "Громкость…"};
    // The "(Tab)" in this menu is part of the action's text. A real shortcut would be appended
    // after a blank, without parentheses.
    QTest::newRow("ИИ") << "ИИ"
                        << QStringList{"Настройки ИИ…",
                                       "Проверить открытую сцену Ctrl+Alt+I",
                                       "Что написать дальше",
                                       "—",
                                       "Предлагать следующее слово (Tab)",
                                       "Подчёркивать ошибки при наборе",
                                       "—",
                                       "Обновить карточки (только новое)",
                                       "Пересканировать всю книгу",
                                       "Проверить противоречия",
                                       "—",
                                       "▸ Инструменты",
                                       "  Пересказать сцену",
                                       "  Советы по стилю сцены",
                                       "  Идеи: что дальше в сцене",
                                       "  Придумать имена персонажей",
                                       "  Аннотация и слоганы книги",
                                       "  Куда движется сюжет"};
    QTest::newRow("Справка") << "Справка"
                             << QStringList{"Справка… F1", "Что мне делать дальше?", "—", "Сайт ORVEL",
                                            "Открыть папку журналов", "О программе"};
}

// Runs once per data row with a new window each time, so the check of the menu bar's titles is
// repeated for every menu.
void TestCommandTable::menus_in_their_order() {
    QFETCH(QString, menu);
    QFETCH(QStringList, expected);
    StudioFixture studio;
    QStringList bar;
    // actions() returns hidden and disabled entries too. The test therefore fixes which entries
    // exist and their order, not whether they can be used at the moment.
    for (QAction* entry : studio.window().menuBar()->actions()) bar << entry->text();
    QCOMPARE(bar, (QStringList{"Файл", "Правка", "Вид", "Атмосфера", "ИИ", "Справка"}));
    QMenu* shown = studio.menu(menu);
    // A failed QVERIFY returns from the test, which keeps the dereference below from touching a
    // null menu.
    QVERIFY(shown);
    QCOMPARE(entries_of(*shown), expected);
}

void TestCommandTable::toolbar_in_its_order() {
    StudioFixture studio;
    // The toolbar is found by its object name, so that name is part of what this test relies on. A
    // renamed toolbar gives null here and fails at the next line.
    auto* toolbar = studio.window().findChild<QToolBar*>(QStringLiteral("mainToolbar"));
    QVERIFY(toolbar);
    QStringList buttons;
    for (QAction* action : toolbar->actions()) {
        // Separators are recorded first because they may have no text. Other actions without text,
        // such as the one QToolBar makes for an embedded widget, are passed over and leave no
        // trace in the list.
        if (action->isSeparator()) buttons << QStringLiteral("—");
        else if (!action->text().isEmpty()) buttons << action->text();
    }
    QCOMPARE(buttons, (QStringList{"—", "Обзор", "Создать", "Открыть", "Сохранить", "Экспорт", "Спринт", "—", "Книга",
                                   "Студия", "—", "Что дальше?", "Справка"}));
}

// The same window's palette is read twice with a shortcut change in between. A hint fixed when the
// window was built would pass the first half and fail the second.
void TestCommandTable::palette_shows_the_live_shortcut() {
    StudioFixture studio({.width = 1200});
    const QStringList before = studio.palette_rows();
    // A row is three lines joined by "\n": the section, the command, the hint.
    // QStringList::contains compares whole strings, so a change in any of the three parts fails;
    // the joined rows are printed to show what was there.
    QVERIFY2(before.contains("РУКОПИСЬ\nСохранить\nCtrl+S — снимок в историю версий"), qPrintable(before.join(" | ")));
    QVERIFY(before.contains("РУКОПИСЬ\nПоисковый центр рукописи\nCtrl+Shift+F · точные вхождения и смысловой поиск"));

    // The author's own shortcut on the command reaches the palette's hint.
    studio.action(QStringLiteral("save"))->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    const QStringList after = studio.palette_rows();
    QVERIFY2(after.contains("РУКОПИСЬ\nСохранить\nCtrl+Shift+S — снимок в историю версий"), qPrintable(after.join(" | ")));
    // An equal count means the new hint replaced the old one. A second row for the same command
    // would give one more.
    QCOMPARE(after.size(), before.size());
}

void TestCommandTable::palette_row_runs_the_menu_action() {
    StudioFixture studio({.width = 1200});
    QMenu* edit = studio.menu(QStringLiteral("Правка"));
    QVERIFY(edit);
    QAction* appearance = nullptr;
    // The action is picked by the text the author sees, and the loop runs on after a match, so the
    // last of two equal entries would be taken. A changed menu text leaves the pointer null and
    // stops the test below.
    for (QAction* action : edit->actions()) {
        if (action->text() == QStringLiteral("Карта появлений героев…")) appearance = action;
    }
    QVERIFY(appearance);
    // The spy has to be connected before the palette is used, since it records only signals
    // emitted after that.
    QSignalSpy triggered(appearance, &QAction::triggered);
    // The text has no "…", unlike the menu entry, because palette rows show the command without
    // it. The returned rows are not needed; what counts is that the action ran.
    studio.palette_rows(QStringLiteral("Карта появлений героев"));
    // The palette ran the menu's own action (which, without a book, only says so).
    QCOMPARE(triggered.count(), 1);
    // Checked before last(), which must not be called on an empty list. It also shows that the
    // action got as far as telling the author something.
    QVERIFY(!studio.prompter->asked.isEmpty());
    QCOMPARE(studio.prompter->asked.last().kind, QStringLiteral("information"));
}

// Supplies main() with an application object, which the widgets need. The .moc include after it is
// required because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestCommandTable)
#include "test_command_table.moc"
