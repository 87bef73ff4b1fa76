// The manuscript page under the theme commands: a page in the other base's default palette
// follows the theme the author picks; a palette the author chose or changed stays.

#include "app/config/editor_style.h"
#include "app/services/project/appearance_profiles.h"
#include "app/ui/editor/editor.h"
#include "ui/support/studio_fixture.h"

#include <QtTest>

using namespace orvel;
using namespace orvel::test;

class TestThemePage : public QObject {
    Q_OBJECT
private slots:
    void the_page_follows_the_theme_data();
    void the_page_follows_the_theme();
};

// The first two columns are the saved state and the third is the command; the last two are the
// profile and background expected afterwards.
void TestThemePage::the_page_follows_the_theme_data() {
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("background");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("paper");
    QTest::newRow("dark page under a light theme") << "archive" << "#111714" << "theme.light" << "white" << "#fbfaf4";
    QTest::newRow("dark page under paper") << "archive" << "#111714" << "theme.paper" << "white" << "#fbfaf4";
    QTest::newRow("white page under a dark theme") << "white" << "#fbfaf4" << "theme.graphite" << "archive"
                                                   << "#111714";
    QTest::newRow("dark page stays dark") << "archive" << "#111714" << "theme.midnight" << "archive" << "#111714";
    QTest::newRow("a chosen palette stays") << "sepia" << "#f2e7cf" << "theme.light" << "sepia" << "#f2e7cf";
    // The profile name is still "archive", but #202020 is not its #111714. A check by name alone
    // would take this page for an untouched default and repaint it.
    QTest::newRow("a changed colour stays") << "archive" << "#202020" << "theme.light" << "archive" << "#202020";
}

void TestThemePage::the_page_follows_the_theme() {
    QFETCH(QString, profile);
    QFETCH(QString, background);
    QFETCH(QString, command);
    QFETCH(QString, page);
    QFETCH(QString, paper);
    StudioFixture shell;
    // Text and selection colours come from the profile itself, so the background is the only value
    // that can differ from the default palette.
    const EditorProfile start = editor_profile(profile);
    config::Json& style = config::editor_style_map(*shell.settings);
    style["profile"] = profile.toStdString();
    style["background"] = background.toStdString();
    style["foreground"] = start.foreground.toString().toStdString();
    style["selection"] = start.selection.toString().toStdString();
    // The starting theme is light for the white page and dark for the others, sepia included.
    shell.settings->data["theme"] = profile == u"white" ? "light" : "dark";
    // The settings must be complete before make_window, because the window starts from them.
    shell.settings->save();
    shell.make_window();
    shell.show();
    shell.open_new_book();
    shell.context().load_scene(shell.store()->iter_scenes().first().scene.id());
    QTRY_VERIFY(shell.editor().isVisible());

    shell.trigger(command);

    const config::Json& stored = config::editor_style_map(*shell.settings);
    QCOMPARE(config::json_text(config::json_member(stored, "profile")), page);
    QCOMPARE(config::json_text(config::json_member(stored, "background")), paper);
    // What the author sees: the editor's page, and the same after a restart.
    const QImage shown = shell.editor().viewport()->grab().toImage();
    // Sampled 3 pixels in from the bottom right corner, away from where text begins. name() gives
    // lower-case #rrggbb, so the table's colours must be written that way.
    QCOMPARE(shown.pixelColor(shown.width() - 3, shown.height() - 3).name(), paper);
    // A second window over the same settings stands for the restart; the stored profile must
    // survive it.
    shell.make_window();
    QCOMPARE(config::json_text(config::json_member(config::editor_style_map(*shell.settings), "profile")), page);
    // The style sheet belongs to the application and outlives the window, so it is cleared before
    // the next data row.
    qApp->setStyleSheet(QString());
}

QTEST_MAIN(TestThemePage)
#include "test_theme_page.moc"
