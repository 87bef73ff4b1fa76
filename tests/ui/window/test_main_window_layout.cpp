#include "shell_fixture.h"

#include "app/ui/window/studio_tabs.h"

#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>

using namespace orvel;
using orvel::test::Shell;

namespace {

// "LR": which docks are shown ("L-", "-R", "--").
QString docks_shown(const MainWindow& window) {
    return QString(window.left_dock->isHidden() ? '-' : 'L') + QString(window.right_dock->isHidden() ? '-' : 'R');
}

// Runs one step of a layout script: a width, or one of the author's actions.
void run_step(MainWindow& window, const QString& step) {
    bool is_width = false;
    const int width = step.toInt(&is_width);
    if (is_width) {
        window.resize(width, window.height());
        QCoreApplication::processEvents();
        QCOMPARE(window.width(), width);
    } else if (step == "show-studio") {
        window.right_dock->show();
    } else if (step == "button-studio") {
        window._toggle_right_dock();
    } else if (step == "float-studio") {
        window.right_dock->setFloating(true);
    } else if (step == "simple") {
        window.simple_action->toggle();
    } else if (step == "reset") {
        window._reset_panel_layout();
    } else {
        QFAIL(qPrintable("unknown step " + step));
    }
}

}  // namespace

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
    void simple_mode_at_start_from_the_settings();
    void layout_kept_at_close_is_the_authors_data();
    void layout_kept_at_close_is_the_authors();
    void mode_switch_with_an_unwritable_settings_file();
};

void TestMainWindowLayout::width_rule_data() {
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("shown");
    QTest::newRow("1200 hides the studio") << "1200" << "L-";
    QTest::newRow("900 hides the book too") << "1200 900" << "--";
    QTest::newRow("straight to 900") << "900" << "--";
    QTest::newRow("widening restores both") << "1200 900 1400" << "LR";
    QTest::newRow("1350 is wide") << "1350" << "LR";
    QTest::newRow("1349 is compact") << "1349" << "L-";
    QTest::newRow("930 is not narrow") << "930" << "L-";
    QTest::newRow("929 is narrow") << "929" << "--";
    QTest::newRow("back over 1350 only") << "900 1200" << "L-";
    QTest::newRow("within a band nothing happens") << "1200 show-studio 1100" << "LR";
    QTest::newRow("the button clears the mark") << "1200 button-studio button-studio 1400" << "L-";
    QTest::newRow("a floating dock is left alone") << "float-studio 1200" << "LR";
    QTest::newRow("a floating dock stays when widening") << "float-studio 1200 1400" << "LR";
    QTest::newRow("simple mode's dock does not come back") << "simple 1200 1400" << "L-";
    QTest::newRow("leaving simple brings it back") << "simple 1200 1400 simple" << "LR";
    QTest::newRow("reset clears the marks") << "1200 reset 1400" << "LR";
}

void TestMainWindowLayout::width_rule() {
    QFETCH(QString, steps);
    QFETCH(QString, shown);
    Shell shell;
    QCOMPARE(docks_shown(*shell.window), QStringLiteral("LR"));
    for (const QString& step : steps.split(' ')) {
        run_step(*shell.window, step);
        if (QTest::currentTestFailed()) return;
    }
    QCOMPARE(docks_shown(*shell.window), shown);
}

void TestMainWindowLayout::first_pass_on_a_narrow_window() {
    Shell shell(false, 1000);
    QCOMPARE(docks_shown(*shell.window), QStringLiteral("L-"));
    QVERIFY(shell.window->_auto_hidden_right);
    run_step(*shell.window, "1400");
    QCOMPARE(docks_shown(*shell.window), QStringLiteral("LR"));
    QCOMPARE(shell.window->right_dock->width(), 350);
}

void TestMainWindowLayout::modes_by_key_data() {
    // Keys, then: simple, focus, menu bar shown, docks shown, full screen.
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("state");
    QTest::newRow("F11 leaves the text") << "F11" << "focus | -- | full";
    QTest::newRow("F11 twice") << "F11 F11" << "| menu LR |";
    QTest::newRow("F11 Esc") << "F11 Esc" << "| menu LR |";
    QTest::newRow("F10") << "F10" << "simple | L- |";
    QTest::newRow("F10 F11") << "F10 F11" << "simple focus | -- | full";
    QTest::newRow("F10 F11 Esc") << "F10 F11 Esc" << "simple | L- |";
    QTest::newRow("F10 F11 Esc Esc") << "F10 F11 Esc Esc" << "| menu LR |";
    QTest::newRow("Esc with no mode") << "Esc" << "| LR |";
}

void TestMainWindowLayout::modes_by_key() {
    QFETCH(QString, keys);
    QFETCH(QString, state);
    Shell shell;
    MainWindow& window = *shell.window;
    for (const QString& key : keys.split(' ')) {
        if (key == "Esc") {
            QTest::keyClick(&window, Qt::Key_Escape);
        } else {
            QTest::keySequence(&window, QKeySequence(key));
        }
    }
    QStringList seen;
    if (window.simple_action->isChecked()) seen << "simple";
    if (window.focus_action->isChecked()) seen << "focus";
    seen << "|";
    if (window.menuBar()->isVisible()) seen << "menu";
    seen << docks_shown(window) << "|";
    if (window.isFullScreen()) seen << "full";
    QCOMPARE(seen.join(' '), state);
}

void TestMainWindowLayout::leaving_focus_keeps_a_maximised_window() {
    Shell shell;
    MainWindow& window = *shell.window;
    window.showMaximized();
    QTRY_VERIFY(window.isMaximized());
    window.focus_action->setChecked(true);
    QTRY_VERIFY(window.isFullScreen());
    QVERIFY(window.statusBar()->currentMessage().contains("F11 — выход"));
    window.focus_action->setChecked(false);
    QTRY_VERIFY(!window.isFullScreen());
    QVERIFY(window.isMaximized());
}

void TestMainWindowLayout::studio_shortcut_and_button_in_simple_mode() {
    Shell shell;
    MainWindow& window = *shell.window;
    window.simple_action->setChecked(true);
    QCOMPARE(docks_shown(window), QStringLiteral("L-"));
    // The menu's action only shows the dock.
    QTest::keySequence(&window, QKeySequence("Ctrl+2"));
    QCOMPARE(docks_shown(window), QStringLiteral("LR"));
    QVERIFY(window.simple_action->isChecked());

    window.right_dock->hide();
    window._toggle_right_dock();
    QVERIFY(!window.simple_action->isChecked());
    QCOMPARE(shell.settings->get_bool("simple_mode", true), false);
    QVERIFY(window.menuBar()->isVisible());
    QCOMPARE(docks_shown(window), QStringLiteral("LR"));
    QCOMPARE(window.right_dock->width(), 350);
    window._toggle_right_dock();
    QCOMPARE(docks_shown(window), QStringLiteral("L-"));
}

void TestMainWindowLayout::open_tab_leaves_simple_mode() {
    Shell shell;
    MainWindow& window = *shell.window;
    auto* first = new QLabel(QStringLiteral("первая"));
    auto* second = new QLabel(QStringLiteral("вторая"));
    window.tabs->addTab(first, QStringLiteral("Первая"), QIcon(), QStringLiteral("Писать"));
    window.tabs->addTab(second, QStringLiteral("Вторая"), QIcon(), QStringLiteral("Сюжет"));
    window.simple_action->setChecked(true);
    window._open_tab(second);
    QVERIFY(!window.simple_action->isChecked());
    QCOMPARE(shell.settings->get_bool("simple_mode", true), false);
    QCOMPARE(docks_shown(window), QStringLiteral("LR"));
    QCOMPARE(window.right_dock->width(), 350);
    QCOMPARE(window.tabs->currentWidget(), second);
}

void TestMainWindowLayout::simple_mode_at_start_from_the_settings() {
    Shell shell(std::nullopt);
    QVERIFY(shell.window->simple_action->isChecked());
    QCOMPARE(docks_shown(*shell.window), QStringLiteral("L-"));
    QVERIFY(!shell.window->menuBar()->isVisible());
    QCOMPARE(shell.settings->get_bool("simple_mode", false), true);
}

void TestMainWindowLayout::layout_kept_at_close_is_the_authors_data() {
    QTest::addColumn<bool>("focus");
    QTest::addColumn<QString>("shown");
    QTest::newRow("width-hidden studio, hidden book") << false << "-R";
    // Leaving focus mode shows the book dock again.
    QTest::newRow("the same in focus mode") << true << "LR";
}

void TestMainWindowLayout::layout_kept_at_close_is_the_authors() {
    QFETCH(bool, focus);
    QFETCH(QString, shown);
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.json");
    {
        config::Settings settings(path, QString(), std::make_unique<config::MemoryCredentialStore>());
        settings.data["simple_mode"] = false;
        MainWindow window(settings, false);
        window.set_prompter(std::make_unique<test::ScriptedPrompter>());
        window.resize(1440, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.resize(1200, 900);  // the width rule hides the studio dock
        QCoreApplication::processEvents();
        window.left_dock->hide();  // the author hides the book dock
        window.focus_action->setChecked(focus);
        QVERIFY(window.close());
    }
    config::Settings settings(path, QString(), std::make_unique<config::MemoryCredentialStore>());
    MainWindow window(settings, false);
    window.resize(1440, 900);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    QVERIFY(!window.focus_action->isChecked());
    QVERIFY(!window.isFullScreen());
    QCOMPARE(docks_shown(window), shown);
}

void TestMainWindowLayout::mode_switch_with_an_unwritable_settings_file() {
    Shell shell;
    MainWindow& window = *shell.window;
    // A folder where the file should be: every write fails.
    QVERIFY(QDir().mkpath(shell.settings_path() + ".tmp"));
    QFile::remove(shell.settings_path());
    QVERIFY(QDir().mkpath(shell.settings_path()));
    window.simple_action->setChecked(true);
    QCOMPARE(docks_shown(window), QStringLiteral("L-"));
    QVERIFY(!window.statusBar()->currentMessage().isEmpty());
    QVERIFY(!window.statusBar()->currentMessage().contains("F10 откроет"));
}

QTEST_MAIN(TestMainWindowLayout)
#include "test_main_window_layout.moc"
