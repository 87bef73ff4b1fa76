/*
 * Checks the studio navigator by filling a StudioTabs with blank pages, then switching pages
 * through the group chooser, the row buttons, the arrow keys, moving focus and direct calls. The
 * page list comes from a real studio window, so labels, groups and order match the running program
 * while the pages stay cheap. Tests that need to count signals attach their spy after the setup,
 * so only the step under test is counted. Most then end in one shared check that the chooser,
 * list, buttons and shown page agree, whichever way the switch was made.
 */
#include "app/ui/window/studio_tabs.h"
#include "app/ui/window/studio_window.h"
#include "ui/support/studio_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <memory>

using orvel::StudioWindow;
using orvel::StudioTabs;

namespace {

// The studio's navigator rows in order, read once from a real studio window.
const QList<StudioWindow::TabRow>& registry_rows() {
    // The lambda runs on the first call, inside a test, when the QApplication that widgets need
    // already exists. Later calls reuse the list, so the costly studio is built once per process.
    static const QList<StudioWindow::TabRow> rows = [] {
        orvel::test::StudioFixture studio;
        QList<StudioWindow::TabRow> read = studio.studio->tab_rows();
        // The studio is destroyed when the lambda returns, and the copied rows outlive it.
        // Clearing the page pointers keeps them from pointing at widgets of that dead window.
        for (StudioWindow::TabRow& row : read) row.page = nullptr;
        return read;
    }();
    return rows;
}

// The navigator filled as the window fills it: one page per registry row, in order.
struct Navigator {
    std::unique_ptr<StudioTabs> tabs = std::make_unique<StudioTabs>();
    QList<QWidget*> pages;

    // With all_groups false only the rows of "Писать" are added. The other groups then have no
    // pages, which is the state group_without_pages_keeps_the_shown_page needs.
    explicit Navigator(bool all_groups = true) {
        for (const StudioWindow::TabRow& row : registry_rows()) {
            if (!all_groups && row.group != QStringLiteral("Писать")) continue;
            auto* page = new QWidget();
            // The attribute becomes the object name, which is the key page() searches by.
            page->setObjectName(row.attribute);
            pages.append(page);
            tabs->addTab(page, row.label, QIcon(), row.group);
        }
    }
    // Returns null when no page has that name, for example a page left out by all_groups = false.
    // The pointers are only borrowed for lookup and are not deleted here.
    QWidget* page(const char* attribute) const {
        for (QWidget* page : pages) {
            if (page->objectName() == QLatin1String(attribute)) return page;
        }
        return nullptr;
    }
};

// Rows count within the list of the chosen group, not over all pages. The cast gives null if the
// row carries no tool button, and callers use the result unchecked, so pass a row that the list
// holds.
QToolButton* button_of_row(StudioTabs& tabs, int row) {
    return qobject_cast<QToolButton*>(tabs.nav->itemWidget(tabs.nav->item(row)));
}

// The navigator's promises after every operation: the chooser shows the shown page's
// group, the list holds that group's pages, the shown page's row is current and exactly
// its button is checked.
void check_invariants(StudioTabs& tabs) {
    // A failed check returns from this helper only; the test is marked failed but its own body
    // goes on.
    const int shown = tabs.currentIndex();
    QVERIFY(shown >= 0);
    QCOMPARE(tabs.currentGroup(), tabs.tabGroup(shown));
    // The expected list is rebuilt from the pages themselves in index order, so both a missing
    // label and a wrong order show up.
    QStringList expected;
    for (int i = 0; i < tabs.count(); ++i) {
        if (tabs.tabGroup(i) == tabs.currentGroup()) expected.append(tabs.tabText(i));
    }
    QCOMPARE(tabs.visibleLabels(), expected);
    QCOMPARE(tabs.nav->count(), expected.size());
    const int row = tabs.nav->currentRow();
    QVERIFY(row >= 0);
    // A row and a page index are different numbers: each item keeps the index over all groups in
    // Qt::UserRole, and that is what must equal currentIndex().
    QCOMPARE(tabs.nav->item(row)->data(Qt::UserRole).toInt(), shown);
    for (int r = 0; r < tabs.nav->count(); ++r) {
        // Comparing every button with r == row catches a second checked button as well as a
        // missing one.
        QCOMPARE(button_of_row(tabs, r)->isChecked(), r == row);
    }
}

}  // namespace

class TestStudioTabs : public QObject {
    Q_OBJECT

private slots:
    void groups_list_registry_pages_in_order_data();
    void groups_list_registry_pages_in_order();
    void starts_on_the_scene_card();
    void choosing_a_group_shows_its_first_page();
    void set_current_widget_switches_group();
    void set_current_widget_without_change_emits_nothing();
    void clicking_the_shown_button_keeps_it_checked();
    void arrow_keys_stay_in_the_group();
    void group_without_pages_keeps_the_shown_page();
    void focus_leaving_a_hidden_control_keeps_the_page();
    void widgets_carry_their_names();
};

void TestStudioTabs::groups_list_registry_pages_in_order_data() {
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QStringList>("labels");
    // Each row gives the chooser's group key, its hint and the labels in the order they must
    // appear. The first label is also the page that must be shown after the group is chosen.
    QTest::newRow("write") << "Писать" << "Текст, сцена и темп работы"
                           << QStringList{"Сцена", "Ассистент", "Статистика"};
    QTest::newRow("plot") << "Сюжет" << "Хронология, доска, линии и обещания"
                          << QStringList{"Хронология", "Доска", "Линии", "Обещания"};
    QTest::newRow("world") << "Мир" << "Герои, места и отношения" << QStringList{"Персонажи", "Места", "Связи"};
    QTest::newRow("edit") << "Редактура" << "Проверка, цели и заметки"
                          << QStringList{"ИИ-правки", "Анализатор", "Правки", "Цели", "Заметки"};
    QTest::newRow("design") << "Оформление" << "Обложка и иллюстрации"
                            << QStringList{"Исследования", "Обложка", "Арты"};
    // "Выпуск" is both the group and one of its pages here, so a lookup must not mix up the two.
    QTest::newRow("release") << "Выпуск" << "Публикация, поиск и защита"
                             << QStringList{"Серия", "Публикация", "Выпуск", "Приватность"};
}

void TestStudioTabs::groups_list_registry_pages_in_order() {
    QFETCH(QString, group);
    QFETCH(QString, description);
    QFETCH(QStringList, labels);
    Navigator nav;
    // The six groups of the data table add up to this: 3 + 4 + 3 + 5 + 3 + 4 = 22. A page added to
    // the registry changes this number and one row of the table.
    QCOMPARE(nav.tabs->count(), 22);
    // findData looks the group up by its stored key. For "Писать" the index is already current, so
    // that row checks the state right after filling.
    nav.tabs->group_select->setCurrentIndex(nav.tabs->group_select->findData(group));
    QCOMPARE(nav.tabs->visibleLabels(), labels);
    QCOMPARE(nav.tabs->group_hint->text(), description);
    QCOMPARE(nav.tabs->group_select->itemData(nav.tabs->group_select->currentIndex(), Qt::ToolTipRole).toString(),
             description);
    QCOMPARE(nav.tabs->tabText(nav.tabs->currentIndex()), labels.first());
    check_invariants(*nav.tabs);
}

void TestStudioTabs::starts_on_the_scene_card() {
    Navigator nav;
    QCOMPARE(nav.tabs->group_select->count(), 6);
    QCOMPARE(nav.tabs->currentGroup(), QStringLiteral("Писать"));
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(nav.tabs->visibleLabels(), (QStringList{"Сцена", "Ассистент", "Статистика"}));
    QCOMPARE(nav.tabs->currentWidget(), nav.page("scene_details"));
    QVERIFY(button_of_row(*nav.tabs, 0)->isChecked());
    check_invariants(*nav.tabs);
}

void TestStudioTabs::choosing_a_group_shows_its_first_page() {
    Navigator nav;
    // Created after the navigator is filled, so signals from adding pages are not counted.
    QSignalSpy changed(nav.tabs.get(), &StudioTabs::currentChanged);
    nav.tabs->group_select->setCurrentIndex(nav.tabs->group_select->findData(QStringLiteral("Редактура")));
    // One choice by the author must give one signal, although both the group and the page change.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed[0][0].toInt(), nav.tabs->indexOf(nav.page("writing_coach_panel")));
    QCOMPARE(nav.tabs->currentWidget(), nav.page("writing_coach_panel"));
    QCOMPARE(nav.tabs->group_hint->text(), QStringLiteral("Проверка, цели и заметки"));
    check_invariants(*nav.tabs);
}

void TestStudioTabs::set_current_widget_switches_group() {
    Navigator nav;
    // Starting in another group makes the next call cross from "Мир" to "Писать", which is the
    // switch being tested.
    nav.tabs->setCurrentWidget(nav.page("relations_panel"));
    QCOMPARE(nav.tabs->currentGroup(), QStringLiteral("Мир"));
    QSignalSpy changed(nav.tabs.get(), &StudioTabs::currentChanged);
    nav.tabs->setCurrentWidget(nav.page("assistant"));
    QCOMPARE(changed.size(), 1);
    // The signal carries the index over all pages. The assistant is the second page of the first
    // group, so its index and its row are both 1.
    QCOMPARE(changed[0][0].toInt(), 1);
    QCOMPARE(nav.tabs->currentGroup(), QStringLiteral("Писать"));
    QCOMPARE(nav.tabs->nav->currentRow(), 1);
    check_invariants(*nav.tabs);
}

void TestStudioTabs::set_current_widget_without_change_emits_nothing() {
    Navigator nav;
    nav.tabs->setCurrentWidget(nav.page("plan_panel"));
    QSignalSpy changed(nav.tabs.get(), &StudioTabs::currentChanged);
    // Three calls that must change nothing: the page already shown, a widget that was never added,
    // and null.
    nav.tabs->setCurrentWidget(nav.page("plan_panel"));
    QWidget stranger;
    nav.tabs->setCurrentWidget(&stranger);
    nav.tabs->setCurrentWidget(nullptr);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(nav.tabs->currentWidget(), nav.page("plan_panel"));
    check_invariants(*nav.tabs);
}

void TestStudioTabs::clicking_the_shown_button_keeps_it_checked() {
    Navigator nav;
    QSignalSpy changed(nav.tabs.get(), &StudioTabs::currentChanged);
    // Clicking a checked button of a plain checkable kind would uncheck it, leaving the shown page
    // without a marked row.
    button_of_row(*nav.tabs, 0)->click();
    QCOMPARE(changed.size(), 0);
    QVERIFY(button_of_row(*nav.tabs, 0)->isChecked());

    button_of_row(*nav.tabs, 2)->click();
    QCOMPARE(changed.size(), 1);
    QCOMPARE(nav.tabs->currentWidget(), nav.page("stats_panel"));
    check_invariants(*nav.tabs);
}

void TestStudioTabs::arrow_keys_stay_in_the_group() {
    Navigator nav;
    nav.tabs->show();
    QVERIFY(QTest::qWaitForWindowExposed(nav.tabs.get()));
    nav.tabs->nav->setFocus();
    QSignalSpy changed(nav.tabs.get(), &StudioTabs::currentChanged);
    QTest::keyClick(nav.tabs->nav, Qt::Key_Down);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(nav.tabs->currentWidget(), nav.page("assistant"));
    // The first Down went from row 0 to row 1. Of these two, one reaches row 2 and the other meets
    // the end of the list, so three presses give two signals and do not run on into the next
    // group.
    QTest::keyClick(nav.tabs->nav, Qt::Key_Down);
    QTest::keyClick(nav.tabs->nav, Qt::Key_Down);
    QCOMPARE(changed.size(), 2);
    QCOMPARE(nav.tabs->currentWidget(), nav.page("stats_panel"));
    QCOMPARE(nav.tabs->currentGroup(), QStringLiteral("Писать"));
    check_invariants(*nav.tabs);
}

void TestStudioTabs::focus_leaving_a_hidden_control_keeps_the_page() {
    // A control of the page with the focus hides (its tab switched, its list emptied): the
    // focus goes on along the chain, and the page stays whatever widget takes it.
    Navigator nav;
    nav.tabs->show();
    QVERIFY(QTest::qWaitForWindowExposed(nav.tabs.get()));
    // The page's control is made before the group's buttons (the page is built first), so
    // the buttons follow it in the focus chain.
    QWidget* page = nav.page("release_monitor_panel");
    auto* control = new QPushButton(QStringLiteral("Экспорт"), page);
    nav.tabs->setCurrentWidget(page);
    control->show();
    control->setFocus(Qt::MouseFocusReason);
    // Without the focus here, hiding the control would move nothing and the test would pass
    // without testing anything.
    QVERIFY(control->hasFocus());
    QSignalSpy changed(nav.tabs.get(), &StudioTabs::currentChanged);
    // Qt hands the focus of a hidden widget to the next one in the chain, which may be a navigator
    // button. Receiving focus must not count as choosing that page.
    control->hide();
    QCOMPARE(nav.tabs->currentWidget(), page);
    QCOMPARE(changed.size(), 0);
    check_invariants(*nav.tabs);
}

void TestStudioTabs::group_without_pages_keeps_the_shown_page() {
    Navigator nav(false);
    // The last page of the group, not the first, so that keeping the page can be told from falling
    // back to the first one.
    nav.tabs->setCurrentWidget(nav.page("stats_panel"));
    QSignalSpy changed(nav.tabs.get(), &StudioTabs::currentChanged);
    nav.tabs->group_select->setCurrentIndex(nav.tabs->group_select->findData(QStringLiteral("Мир")));
    QCOMPARE(changed.size(), 0);
    // check_invariants cannot be used at this point: the chooser shows "Мир" while the shown page
    // still belongs to "Писать".
    QCOMPARE(nav.tabs->nav->count(), 0);
    QCOMPARE(nav.tabs->currentWidget(), nav.page("stats_panel"));
    QCOMPARE(nav.tabs->group_hint->text(), QStringLiteral("Герои, места и отношения"));

    // Back in the page's own group the list and the buttons follow the shown page again.
    nav.tabs->group_select->setCurrentIndex(0);
    QCOMPARE(changed.size(), 0);
    check_invariants(*nav.tabs);
}

void TestStudioTabs::widgets_carry_their_names() {
    Navigator nav;
    // Style sheets and findChild match on object names, so a rename here breaks them without a
    // build error.
    QCOMPARE(nav.tabs->group_select->objectName(), QStringLiteral("studioGroupSelect"));
    QCOMPARE(nav.tabs->group_select->accessibleName(), QStringLiteral("Направление работы"));
    QCOMPARE(nav.tabs->group_hint->objectName(), QStringLiteral("studioGroupHint"));
    QCOMPARE(nav.tabs->nav->objectName(), QStringLiteral("studioNav"));
    QCOMPARE(nav.tabs->nav->accessibleName(), QStringLiteral("Разделы студии"));
    QCOMPARE(nav.tabs->nav->width(), 112);
    QCOMPARE(nav.tabs->stack->objectName(), QStringLiteral("studioStack"));
    QToolButton* button = button_of_row(*nav.tabs, 1);
    QCOMPARE(button->objectName(), QStringLiteral("studioNavButton"));
    QCOMPARE(button->text(), QStringLiteral("Ассистент"));
    QCOMPARE(button->accessibleName(), QStringLiteral("Ассистент"));
    QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    QCOMPARE(nav.tabs->nav->item(1)->toolTip(), QStringLiteral("Ассистент"));
    // The item is 104 wide in a list of 112, which leaves 8 pixels beside it.
    QCOMPARE(nav.tabs->nav->item(1)->sizeHint(), QSize(104, 62));
}

QTEST_MAIN(TestStudioTabs)
#include "test_studio_tabs.moc"
