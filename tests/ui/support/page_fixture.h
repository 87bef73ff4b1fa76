#pragma once

// One studio page on a book of its own, as the page tests build it: a fresh book folder in a
// temporary directory, its store, a scripted prompter and the page asking it. A test class
// takes PageFixture as a second base beside QObject, calls `open_book()` and `make_page()`
// from `init()` and `close_book()` from `cleanup()`, and presses the page's buttons with
// `click()` as the author does, so a button that lost its connection fails the test that
// needs it. A dialog test without a page of this kind calls the free `click()` itself.

#include "app/core/storage.h"
#include "core/test_storage_support.h"
#include "ui/support/scripted_prompter.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <utility>

namespace orvel::test {

// A left click in the middle of `button`, as the author's mouse gives it, on the page shown
// (a page never shown has no real geometry to click in). A disabled button takes no
// click and does nothing; a button the page keeps hidden cannot be clicked at all, so
// that is a failure of its own.
inline void click(QAbstractButton* button) {
    QVERIFY(button);
    QWidget* window = button->window();
    if (!window->isVisible()) {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    QVERIFY2(button->isVisible() && !button->rect().isEmpty(),
             qPrintable(button->text() + QStringLiteral(": the button is not on the screen")));
    // A check box or a radio button takes the click on its box, not on the empty room a
    // layout may give it beside its label.
    QPoint at = button->rect().center();
    if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button)) {
        QStyleOptionButton option;
        option.initFrom(button);
        const bool check = qobject_cast<QCheckBox*>(button) != nullptr;
        at = button->style()
                 ->subElementRect(check ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator, &option, button)
                 .center();
    }
    QTest::mouseClick(button, Qt::LeftButton, {}, at);
}

// The tab titled `title` of `tabs` chosen with a click on its tab, as the author turns to it.
inline void choose_tab(QTabWidget* tabs, const QString& title) {
    QVERIFY(tabs);
    QWidget* window = tabs->window();
    if (!window->isVisible()) {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    int index = -1;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == title) index = i;
    QVERIFY2(index >= 0, qPrintable(title + QStringLiteral(" is not a tab")));
    QTabBar* bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    QCOMPARE(tabs->currentIndex(), index);
}

// A right click at `pos` of `widget` and a choice of `entry` in the menu it opens, by the
// keys the author would press. False when no menu opened or it had no such entry (the
// menu is then closed).
inline bool choose_in_context_menu(QWidget* widget, const QPoint& pos, const QString& entry) {
    auto chosen = std::make_shared<bool>(false);
    QTimer::singleShot(0, widget, [chosen, entry] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (QAction* action : menu->actions()) {
            if (action->text() != entry || !action->isEnabled()) continue;
            *chosen = true;
            menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Return);
            return;
        }
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, widget->mapToGlobal(pos));
    QCoreApplication::sendEvent(widget, &event);
    return *chosen;
}

// A double click on a row of a list or a tree, where the page shows it: the mouse presses,
// lets go and presses again on the row.
template <class View, class Item>
void double_click(View* view, Item* item) {
    QVERIFY(view && item);
    QWidget* window = view->window();
    if (!window->isVisible()) {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    view->scrollToItem(item);
    const QRect row = view->visualItemRect(item);
    QVERIFY2(!row.isEmpty() && view->viewport()->rect().intersects(row), "the row is not on the screen");
    const QPoint at = row.center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
}

// The author's pick of `text` in `combo`: its list opened, the highlight moved there by the
// arrow keys and Return pressed, so the combo announces the pick as the author's own
// (`activated`), which a change of the current index alone never does.
inline void choose_in_combo(QComboBox* combo, const QString& text) {
    QVERIFY(combo);
    const int target = combo->findText(text);
    QVERIFY2(target >= 0, qPrintable(text + QStringLiteral(" is not in the list")));
    QWidget* window = combo->window();
    if (!window->isVisible()) {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    combo->showPopup();
    QAbstractItemView* list = combo->view();
    QTRY_VERIFY(list->isVisible());
    const Qt::Key step = list->currentIndex().row() < target ? Qt::Key_Down : Qt::Key_Up;
    for (int guard = combo->count(); guard > 0 && list->currentIndex().row() != target; --guard)
        QTest::keyClick(list, step);
    QCOMPARE(list->currentIndex().row(), target);
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_VERIFY(!list->isVisible());
}

// The dialog's accepting button (OK, Save…) pressed with the mouse; Esc is
// `QTest::keyClick(&dialog, Qt::Key_Escape)`.
inline void press_ok(QDialog& dialog) {
    auto* box = dialog.findChild<QDialogButtonBox*>();
    QVERIFY2(box, "the dialog has no buttons");
    for (QAbstractButton* button : box->buttons()) {
        if (box->buttonRole(button) != QDialogButtonBox::AcceptRole) continue;
        click(button);
        return;
    }
    QFAIL("the dialog has no accepting button");
}

// `Script` is the prompter: ScriptedPrompter or a test's own kind of it.
template <class Page, class Script = ScriptedPrompter>
class PageFixture {
protected:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<Storage> store_;
    std::unique_ptr<Script> prompter_;
    std::unique_ptr<Page> page_;

    // A new temporary directory with a book in it (in `subfolder` of it when given) and a
    // fresh prompter; no page yet.
    void open_book(const QString& subfolder = {}) {
        close_book();
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        const QString folder = subfolder.isEmpty() ? dir_->path() : dir_->filePath(subfolder);
        QDir().mkpath(folder);
        store_ = std::make_unique<Storage>(folder);
        prompter_ = std::make_unique<Script>();
    }

    // Reopens the store on `folder` (the page goes first, since it may hold the old store).
    void reopen_store(const QString& folder) {
        page_.reset();
        store_ = std::make_unique<Storage>(folder);
    }

    // The page, built from `args`, with its questions going to the scripted prompter.
    template <class... Args>
    Page& make_page(Args&&... args) {
        page_ = std::make_unique<Page>(std::forward<Args>(args)...);
        page_->set_prompter([this]() -> Prompter& { return *prompter_; });
        return *page_;
    }

    // The page on the screen, for tests where what it lays out or shows matters.
    void show_page() {
        page_->show();
        QVERIFY(QTest::qWaitForWindowExposed(page_.get()));
    }

    void close_book() {
        page_.reset();
        store_.reset();
        prompter_.reset();
        dir_.reset();
    }

    static void click(QAbstractButton* button) { test::click(button); }
    static bool choose_in_context_menu(QWidget* widget, const QPoint& pos, const QString& entry) {
        return test::choose_in_context_menu(widget, pos, entry);
    }

    // The sqlite3 shell's answer to `sql` on the book's database.
    QString shell(const QString& sql) const { return sqlite3_shell(store_->db_path(), sql + u'\n'); }
};

}  // namespace orvel::test
