// The window on the screen it opens on, and the toolbar at the widths authors' screens have.

#include "ui/support/studio_fixture.h"

#include "app/ui/window/settings_commands.h"

#include <QAction>
#include <QFile>
#include <QHelpEvent>
#include <QMainWindow>
#include <QMenu>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QSet>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>

using namespace orvel;
using orvel::test::StudioFixture;
using orvel::test::use_offscreen_screen;

class TestMainWindowScreen : public QObject {
    Q_OBJECT
private slots:
    void opens_inside_a_small_screen();
    void every_toolbar_command_stays_reachable_data();
    void every_toolbar_command_stays_reachable();
    void a_cut_save_state_shows_its_text_on_hover();
};

void TestMainWindowScreen::opens_inside_a_small_screen() {
    StudioFixture studio({.screen_size = true});
    QMainWindow& window = studio.window();
    const QRect room = window.screen()->availableGeometry();
    QCOMPARE(room.size(), QSize(1366, 768));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(room.contains(window.frameGeometry()));
    QVERIFY(window.width() >= 760);
    QVERIFY(window.height() >= 540);
    // The status bar's bottom edge is on the screen.
    const QPoint status_bottom = window.statusBar()->mapToGlobal(QPoint(0, window.statusBar()->height() - 1));
    QVERIFY(room.contains(status_bottom));
}

void TestMainWindowScreen::every_toolbar_command_stays_reachable_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("maximised");
    QTest::addColumn<QString>("theme");
    QTest::newRow("1100") << 1100 << false << "dark";
    QTest::newRow("1366") << 1366 << false << "dark";
    QTest::newRow("1440") << 1440 << false << "dark";
    QTest::newRow("maximised") << 0 << true << "dark";
    QTest::newRow("1100, light") << 1100 << false << "light";
}

void TestMainWindowScreen::every_toolbar_command_stays_reachable() {
    QFETCH(int, width);
    QFETCH(bool, maximised);
    QFETCH(QString, theme);
    // The studio's own look: its style sheet sizes the toolbar's buttons.
    apply_theme_to_application(theme, QString());
    StudioFixture studio;
    if (maximised) {
        studio.window().showMaximized();
        QTRY_VERIFY(studio.window().isMaximized());
    } else {
        studio.show(width, 700);
    }
    auto* toolbar = studio.child<QToolBar>(QStringLiteral("mainToolbar"));
    QVERIFY(toolbar);
    QCoreApplication::processEvents();
    const QRect bar = toolbar->rect();
    QVERIFY(studio.window().rect().contains(toolbar->geometry()));
    auto* overflow = toolbar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
    QStringList lost;
    for (QAction* action : toolbar->actions()) {
        if (action->isSeparator() || action->text().isEmpty()) continue;
        QWidget* button = toolbar->widgetForAction(action);
        const bool on_bar = button && button->isVisible() && bar.contains(button->geometry());
        const bool in_overflow = !on_bar && overflow && overflow->isVisible() && bar.contains(overflow->geometry());
        if (!on_bar && !in_overflow) lost << action->text();
    }
    QCOMPARE(lost.join(", "), QString());
    // On the bar, the save state keeps a readable piece of its text and takes no more room
    // than it needs; with no room at all it goes behind the arrow with the commands.
    QLabel* save_state = studio.label(QStringLiteral("saveStateLabel"));
    if (save_state->isVisible()) {
        QVERIFY(save_state->width() >= save_state->minimumSizeHint().width());
        QVERIFY(save_state->width() <= save_state->sizeHint().width());
    }
    // Where commands went behind the arrow, the arrow is drawn and opens them.
    if (overflow && overflow->isVisible()) {
        QCOMPARE(overflow->toolTip(), QStringLiteral("Ещё команды"));
        const QImage drawn = overflow->grab().toImage();
        QSet<QRgb> colours;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) colours.insert(drawn.pixel(x, y));
        QVERIFY2(colours.size() > 1, "the overflow button is drawn blank");
        QTest::mouseClick(overflow, Qt::LeftButton);
        QTRY_VERIFY(toolbar->widgetForAction(toolbar->actions().constLast())->isVisible());
    }
    // The last command is there for the author to press, on the bar or behind the arrow.
    QAction* help = toolbar->actions().constLast();
    QCOMPARE(help->text(), QStringLiteral("Справка"));
}

void TestMainWindowScreen::a_cut_save_state_shows_its_text_on_hover() {
    StudioFixture studio({.width = 1366});
    QLabel* save_state = studio.label(QStringLiteral("saveStateLabel"));
    save_state->setMaximumWidth(save_state->minimumSizeHint().width());
    QTRY_COMPARE(save_state->width(), save_state->minimumSizeHint().width());
    QHelpEvent hover(QEvent::ToolTip, QPoint(2, 2), save_state->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(save_state, &hover);
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("Откройте сцену, чтобы начать писать"));
    QToolTip::hideText();
    // A tooltip of its own, such as the reason a save failed, is not replaced.
    save_state->setToolTip(QStringLiteral("Диск заполнен"));
    QApplication::sendEvent(save_state, &hover);
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("Диск заполнен"));
}

int main(int argc, char** argv) {
    // One offscreen screen of a common laptop's size.
    QTemporaryDir dir;
    if (!use_offscreen_screen(dir, "laptop", 1366, 768)) return 1;
    QApplication app(argc, argv);
    TestMainWindowScreen test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_main_window_screen.moc"
