/*
 * Drives a whole main window through width changes, mode keys and restarts, then checks which side
 * docks, menu bar and window state come out. Tests start from a fresh StudioFixture, so no state
 * passes from one row to the next. Most data rows hold a script of steps or keys separated by
 * spaces; the test plays it in order and compares the end state with a short string. The restart
 * tests call make_window on the same fixture, so the second window reads the settings that the
 * first one left, and those about the kept layout must close the first window before that call.
 */
#include "ui/support/studio_fixture.h"

#include "app/ui/window/studio_tabs.h"

#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>

using namespace orvel;
using orvel::test::StudioFixture;

namespace {

// "LR": which docks are shown ("L-", "-R", "--").
QString docks_shown(StudioFixture& shell) {
    // isHidden reports a dock's own hidden flag and not whether it is on screen, so the answer
    // does not depend on the window around it. A floating dock that was not hidden still counts as
    // shown.
    return QString(shell.book_dock()->isHidden() ? '-' : 'L') + QString(shell.studio_dock()->isHidden() ? '-' : 'R');
}

// Runs one step of a layout script: a width, or one of the author's actions.
void run_step(StudioFixture& shell, const QString& step) {
    // The success flag of toInt separates the two kinds of step: "1200" is a width, while "simple"
    // fails to parse and falls through to the named actions.
    bool is_width = false;
    const int width = step.toInt(&is_width);
    if (is_width) {
        // The height is kept, so a step changes the width alone. The events are processed before
        // the next step so that the docks have reacted to this one. The width is then compared
        // because a window that refused to shrink that far would leave the row testing another
        // band.
        shell.window().resize(width, shell.window().height());
        QCoreApplication::processEvents();
        QCOMPARE(shell.window().width(), width);
    } else if (step == "show-studio") {
        // Shows the dock directly, while "button-studio" goes through the command, so rows can
        // tell the two ways apart.
        shell.studio_dock()->show();
    } else if (step == "button-studio") {
        shell.trigger("toggle_studio_dock");
    } else if (step == "float-studio") {
        shell.studio_dock()->setFloating(true);
    } else if (step == "simple") {
        // This flips the mode, so a second "simple" in the same script leaves it again.
        shell.action("simple_mode")->toggle();
    } else if (step == "reset") {
        shell.trigger("reset_panel_layout");
    } else {
        QFAIL(qPrintable("unknown step " + step));
    }
}

}  // namespace

// Qt Test runs a slot once for each row that its twin ending in _data adds; the twins are not
// tests themselves.
class TestMainWindowLayout : public QObject {
    Q_OBJECT

private slots:
    void width_rule_data();
    void width_rule();
    void first_pass_on_a_narrow_window();
    void modes_by_key_data();
    void modes_by_key();
    void leaving_focus_keeps_a_maximised_window();
    void studio_shortcut_and_button_in_simple_mode();
    void open_tab_leaves_simple_mode();
    void menu_bar_after_a_restart_data();
    void menu_bar_after_a_restart();
    void simple_mode_at_start_from_the_settings();
    void a_widened_dock_keeps_its_width_when_a_page_opens();
    void a_widened_dock_keeps_its_width_across_a_restart();
    void layout_kept_at_close_is_the_authors_data();
    void layout_kept_at_close_is_the_authors();
    void mode_switch_with_an_unwritable_settings_file();
};

void TestMainWindowLayout::width_rule_data() {
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("shown");
    // The rows pin three bands: 1350 and up shows both docks, 930 to 1349 hides the studio, and
    // below 930 hides the book as well. The pairs 1350/1349 and 930/929 hold both edges in place.
    QTest::newRow("1200 hides the studio") << "1200" << "L-";
    QTest::newRow("900 hides the book too") << "1200 900" << "--";
    QTest::newRow("straight to 900") << "900" << "--";
    QTest::newRow("widening restores both") << "1200 900 1400" << "LR";
    QTest::newRow("1350 is wide") << "1350" << "LR";
    QTest::newRow("1349 is compact") << "1349" << "L-";
    QTest::newRow("930 is not narrow") << "930" << "L-";
    QTest::newRow("929 is narrow") << "929" << "--";
    // Going from 900 to 1200 leaves the narrow band but stays under 1350, so the book returns and
    // the studio does not.
    QTest::newRow("back over 1350 only") << "900 1200" << "L-";
    // 1200 hides the studio and the script shows it again. 1100 lies in the same band, so the rule
    // has no edge to act on and the dock stays.
    QTest::newRow("within a band nothing happens") << "1200 show-studio 1100" << "LR";
    // The rule hides the studio at 1200, the first press shows it and the second hides it. That
    // last hiding is the author's, so 1400 must not undo it.
    QTest::newRow("the button clears the mark") << "1200 button-studio button-studio 1400" << "L-";
    QTest::newRow("a floating dock is left alone") << "float-studio 1200" << "LR";
    QTest::newRow("a floating dock stays when widening") << "float-studio 1200 1400" << "LR";
    // Here the mode hid the studio before the width did, so widening to 1400 has nothing of its
    // own to restore. The next row leaves the mode at 1400, and that is what brings the dock back.
    QTest::newRow("simple mode's dock does not come back") << "simple 1200 1400" << "L-";
    QTest::newRow("leaving simple brings it back") << "simple 1200 1400 simple" << "LR";
    QTest::newRow("reset clears the marks") << "1200 reset 1400" << "LR";
}

void TestMainWindowLayout::width_rule() {
    QFETCH(QString, steps);
    QFETCH(QString, shown);
    StudioFixture shell({.width = 1440});
    // 1440 is in the wide band and both docks must start shown; otherwise a dock missing at the
    // end could have been missing from the start.
    QCOMPARE(docks_shown(shell), QStringLiteral("LR"));
    for (const QString& step : steps.split(' ')) {
        run_step(shell, step);
        // A failed check inside run_step returns from that helper alone. Without this line the
        // remaining steps would run on a window in an unexpected state.
        if (QTest::currentTestFailed()) return;
    }
    QCOMPARE(docks_shown(shell), shown);
}

void TestMainWindowLayout::first_pass_on_a_narrow_window() {
    // The window is built at 1000, inside the compact band, so the rule has to apply without a
    // resize that crosses an edge. Widening to 1400 must then show the studio at 350.
    StudioFixture shell({.simple_mode = false, .width = 1000});
    QCOMPARE(docks_shown(shell), QStringLiteral("L-"));
    run_step(shell, "1400");
    QCOMPARE(docks_shown(shell), QStringLiteral("LR"));
    QCOMPARE(shell.studio_dock()->width(), 350);
}

void TestMainWindowLayout::modes_by_key_data() {
    // Keys, then: simple, focus, menu bar shown, docks shown, full screen.
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("state");
    // The expected text is the parts joined by spaces, with absent parts left out. "| menu LR |"
    // therefore means no mode, menu bar shown, both docks shown and no full screen.
    QTest::newRow("F11 leaves the text") << "F11" << "focus | -- | full";
    QTest::newRow("F11 twice") << "F11 F11" << "| menu LR |";
    QTest::newRow("F11 Esc") << "F11 Esc" << "| menu LR |";
    QTest::newRow("F10") << "F10" << "simple | L- |";
    QTest::newRow("F10 F11") << "F10 F11" << "simple focus | -- | full";
    // Esc leaves one mode at a time, focus first: one press gives simple mode back with its book
    // dock, and the next row's second press returns to the full studio.
    QTest::newRow("F10 F11 Esc") << "F10 F11 Esc" << "simple | L- |";
    QTest::newRow("F10 F11 Esc Esc") << "F10 F11 Esc Esc" << "| menu LR |";
    QTest::newRow("Esc with no mode") << "Esc" << "| menu LR |";
}

void TestMainWindowLayout::modes_by_key() {
    QFETCH(QString, keys);
    QFETCH(QString, state);
    StudioFixture shell({.width = 1440});
    for (const QString& key : keys.split(' ')) {
        if (key == "Esc") {
            QTest::keyClick(&shell.window(), Qt::Key_Escape);
        } else {
            QTest::keySequence(&shell.window(), QKeySequence(key));
        }
    }
    // The two bars are added whatever the state, so a missing part cannot make two different
    // states read the same.
    QStringList seen;
    if (shell.action("simple_mode")->isChecked()) seen << "simple";
    if (shell.action("focus_mode")->isChecked()) seen << "focus";
    seen << "|";
    if (shell.window().menuBar()->isVisible()) seen << "menu";
    seen << docks_shown(shell) << "|";
    if (shell.window().isFullScreen()) seen << "full";
    QCOMPARE(seen.join(' '), state);
}

void TestMainWindowLayout::leaving_focus_keeps_a_maximised_window() {
    StudioFixture shell({.width = 1440});
    shell.window().showMaximized();
    // Window state changes may arrive later than the call, so they are waited for. Focus mode must
    // be entered from a window that is already maximised, or the last check would prove nothing.
    QTRY_VERIFY(shell.window().isMaximized());
    shell.action("focus_mode")->setChecked(true);
    QTRY_VERIFY(shell.window().isFullScreen());
    // Read while focus mode is on, because the way out has to be told while the author needs it.
    QVERIFY(shell.window().statusBar()->currentMessage().contains("F11 — выход"));
    shell.action("focus_mode")->setChecked(false);
    QTRY_VERIFY(!shell.window().isFullScreen());
    QVERIFY(shell.window().isMaximized());
}

void TestMainWindowLayout::studio_shortcut_and_button_in_simple_mode() {
    StudioFixture shell({.width = 1440});
    shell.action("simple_mode")->setChecked(true);
    QCOMPARE(docks_shown(shell), QStringLiteral("L-"));
    // The menu's action only shows the dock.
    QTest::keySequence(&shell.window(), QKeySequence("Ctrl+2"));
    // Ctrl+2 shows the studio dock and leaves simple mode on, unlike the toolbar's command tested
    // below.
    QCOMPARE(docks_shown(shell), QStringLiteral("LR"));
    QVERIFY(shell.action("simple_mode")->isChecked());

    // Hidden again so that the command starts from a hidden dock in simple mode. It then has to
    // leave the mode, store that, and show the dock at 350.
    shell.studio_dock()->hide();
    shell.trigger("toggle_studio_dock");
    QVERIFY(!shell.action("simple_mode")->isChecked());
    // The fallback passed is the opposite of the expected value, so a setting that was not stored
    // cannot pass.
    QCOMPARE(shell.settings->get_bool("simple_mode", true), false);
    QVERIFY(shell.window().menuBar()->isVisible());
    QCOMPARE(docks_shown(shell), QStringLiteral("LR"));
    QCOMPARE(shell.studio_dock()->width(), 350);
    // With simple mode already off, the same command is a plain toggle and hides the dock.
    shell.trigger("toggle_studio_dock");
    QCOMPARE(docks_shown(shell), QStringLiteral("L-"));
}

void TestMainWindowLayout::open_tab_leaves_simple_mode() {
    StudioFixture shell({.width = 1440});
    auto* first = new QLabel(QStringLiteral("первая"));
    auto* second = new QLabel(QStringLiteral("вторая"));
    shell.tabs()->addTab(first, QStringLiteral("Первая"), QIcon(), QStringLiteral("Писать"));
    shell.tabs()->addTab(second, QStringLiteral("Вторая"), QIcon(), QStringLiteral("Сюжет"));
    shell.action("simple_mode")->setChecked(true);
    // The page sits in the studio dock that simple mode hid, so opening it has to leave the mode.
    // The second of two pages is asked for, so the check on the current page shows that a switch
    // took place.
    shell.context().open_tab(second);
    QVERIFY(!shell.action("simple_mode")->isChecked());
    QCOMPARE(shell.settings->get_bool("simple_mode", true), false);
    QCOMPARE(docks_shown(shell), QStringLiteral("LR"));
    QCOMPARE(shell.studio_dock()->width(), 350);
    QCOMPARE(shell.tabs()->currentWidget(), second);
}

void TestMainWindowLayout::menu_bar_after_a_restart_data() {
    // Keys pressed in the first window, then whether the next one shows the menu bar.
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("menu");
    // The first window starts in simple mode, as its settings say, so one F10 leaves it and two
    // F10 return to it. The second window must start in whichever state came last.
    QTest::newRow("simple mode left") << "F10" << true;
    QTest::newRow("simple mode left and taken again") << "F10 F10" << false;
}

void TestMainWindowLayout::menu_bar_after_a_restart() {
    QFETCH(QString, keys);
    QFETCH(bool, menu);
    StudioFixture shell({.simple_mode = std::nullopt, .width = 1440});
    for (const QString& key : keys.split(' ')) QTest::keySequence(&shell.window(), QKeySequence(key));
    shell.make_window({.simple_mode = std::nullopt, .width = 1440});
    // The menu bar and simple mode exclude each other, so one flag gives both expected values.
    QCOMPARE(shell.action("simple_mode")->isChecked(), !menu);
    QCOMPARE(shell.window().menuBar()->isVisible(), menu);
}

void TestMainWindowLayout::simple_mode_at_start_from_the_settings() {
    // With no mode given, the fixture leaves the choice to the settings, and a fresh start must
    // come up in simple mode and store it.
    StudioFixture shell({.simple_mode = std::nullopt, .width = 1440});
    QVERIFY(shell.action("simple_mode")->isChecked());
    QCOMPARE(docks_shown(shell), QStringLiteral("L-"));
    QVERIFY(!shell.window().menuBar()->isVisible());
    QCOMPARE(shell.settings->get_bool("simple_mode", false), true);
}

void TestMainWindowLayout::a_widened_dock_keeps_its_width_when_a_page_opens() {
    StudioFixture shell({.simple_mode = false, .width = 1440});
    shell.open_new_book();
    // The author drags the studio dock wider, then opens a page from the palette's command.
    shell.window().resizeDocks({shell.studio_dock()}, {450}, Qt::Horizontal);
    QCoreApplication::processEvents();
    // The layout may not grant exactly 450, so the width it did give is measured and used below.
    // Above 400 it is clear of the default 350, so falling back to the default could not pass as
    // kept.
    const int widened = shell.studio_dock()->width();
    QVERIFY(widened > 400);
    shell.trigger("story_promises");
    QCoreApplication::processEvents();
    QCOMPARE(shell.studio_dock()->width(), widened);
    // Hidden and shown again by a command, it comes back at its default width.
    shell.studio_dock()->hide();
    shell.trigger("story_promises");
    QCoreApplication::processEvents();
    QCOMPARE(shell.studio_dock()->width(), 350);
}

void TestMainWindowLayout::a_widened_dock_keeps_its_width_across_a_restart() {
    StudioFixture shell({.simple_mode = false, .width = 1440});
    shell.window().resizeDocks({shell.studio_dock(), shell.book_dock()}, {450, 320}, Qt::Horizontal);
    QCoreApplication::processEvents();
    // Both widths are measured after the layout has settled and before the close, as these are
    // what the next window must reproduce.
    const int studio = shell.studio_dock()->width();
    const int book = shell.book_dock()->width();
    QVERIFY(studio > 400);
    QVERIFY(book > 300);
    // close returns false when the window refuses, and a refused close would leave the restart
    // without the layout it is meant to test.
    QVERIFY(shell.window().close());
    // The next start, with the studio mode and the layout the close wrote; a page opened by
    // a command keeps the width too.
    shell.make_window({.simple_mode = std::nullopt, .width = 1440});
    QCOMPARE(docks_shown(shell), QStringLiteral("LR"));
    QCOMPARE(shell.studio_dock()->width(), studio);
    QCOMPARE(shell.book_dock()->width(), book);
    shell.open_new_book();
    shell.trigger("story_promises");
    QCoreApplication::processEvents();
    QCOMPARE(shell.studio_dock()->width(), studio);
}

void TestMainWindowLayout::layout_kept_at_close_is_the_authors_data() {
    QTest::addColumn<bool>("focus");
    QTest::addColumn<QString>("shown");
    // At 1440 the studio comes back because the width had hidden it, not the author. The book was
    // hidden by the author and stays hidden.
    QTest::newRow("width-hidden studio, hidden book") << false << "-R";
    // Leaving focus mode shows the book dock again.
    QTest::newRow("the same in focus mode") << true << "LR";
}

void TestMainWindowLayout::layout_kept_at_close_is_the_authors() {
    QFETCH(bool, focus);
    QFETCH(QString, shown);
    StudioFixture shell({.simple_mode = false, .width = 1440});
    shell.window().resize(1200, 900);  // the width rule hides the studio dock
    QCoreApplication::processEvents();
    shell.book_dock()->hide();  // the author hides the book dock
    // Set last, so that in the second row the window closes while still in focus mode. The next
    // window must not start in that mode or in full screen.
    shell.action("focus_mode")->setChecked(focus);
    QVERIFY(shell.window().close());
    // The next start reads the layout and the mode from the file the close wrote.
    shell.make_window({.simple_mode = std::nullopt, .width = 1440});
    QVERIFY(!shell.action("focus_mode")->isChecked());
    QVERIFY(!shell.window().isFullScreen());
    QCOMPARE(docks_shown(shell), shown);
}

void TestMainWindowLayout::mode_switch_with_an_unwritable_settings_file() {
    StudioFixture shell({.width = 1440});
    // A folder where the file should be: every write fails.
    QVERIFY(QDir().mkpath(shell.settings_path() + ".tmp"));
    // The file has to go first, since a folder cannot be made under a name that a file holds.
    QFile::remove(shell.settings_path());
    QVERIFY(QDir().mkpath(shell.settings_path()));
    // The mode must still switch on screen when it cannot be stored. The status bar has to say
    // something, and not the usual F10 hint, which would cover up the failed write.
    shell.action("simple_mode")->setChecked(true);
    QCOMPARE(docks_shown(shell), QStringLiteral("L-"));
    QVERIFY(!shell.window().statusBar()->currentMessage().isEmpty());
    QVERIFY(!shell.window().statusBar()->currentMessage().contains("F10 откроет"));
}

QTEST_MAIN(TestMainWindowLayout)
#include "test_main_window_layout.moc"
