/*
 * Drives a whole studio window through StudioFixture and checks what the analysis page and the
 * appearance map do to the open book. Each test builds its own Studio, so no book, answer or
 * recorded question passes from one to the other. Control goes in through mouse clicks, menu
 * actions and direct panel calls; results are read back from the widgets, the session and the
 * store. Questions and dialogs end up in the fixture's prompter, which plays answers queued
 * beforehand, so an answer has to be set before the call that needs it.
 */
#include "app/ui/analysis/appearance_map_dialog.h"
#include "app/ui/analysis/review_panel.h"
#include "app/ui/editor/editor.h"
#include "ui/support/studio_fixture.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>

using namespace orvel;
using Studio = test::StudioFixture;
using test::make_two_chapter_book;

class TestAnalysisCommands : public QObject {
    Q_OBJECT

private slots:
    void analyser_page_opens_and_rebinds();
    void appearance_map_command();
};

void TestAnalysisCommands::analyser_page_opens_and_rebinds() {
    Studio studio;
    const QString folder = studio.folder("Книга");
    const QList<qint64> ids = make_two_chapter_book(folder);
    auto* panel = studio.page<ReviewPanel>();
    QVERIFY(panel);
    // The panel is fetched before any book is open, and the same pointer is used after
    // open_project(), so the later checks show the existing page being rebound rather than a new
    // one built.
    QVERIFY(!panel->chapter_chooser()->isEnabled());
    studio.studio->open_project(folder);
    QVERIFY(panel->chapter_chooser()->isEnabled());
    QCOMPARE(panel->queue()->count(), 2);

    // "Открыть следующую" on the second row opens that scene.
    panel->queue()->setCurrentRow(1);
    QTest::mouseClick(panel->next_button(), Qt::LeftButton);
    QCOMPARE(studio.session().open_scene(), std::optional<qint64>(ids[1]));

    // Marking the current row done: the queue follows; the check's remarks, about the text,
    // stay.
    panel->run_full_check();
    const int remarks = panel->results()->count();
    // Without at least one remark, the comparison after the done click would be 0 against 0 and
    // prove nothing.
    QVERIFY(remarks > 0);
    panel->queue()->setCurrentRow(1);
    QTest::mouseClick(panel->done_button(), Qt::LeftButton);
    QCOMPARE(studio.store()->scene(ids[1])->text("status"), QStringLiteral("Готово"));
    QCOMPARE(panel->results()->count(), remarks);
    // The done scene leaves the queue, 2 rows becoming 1, yet it stays open in the editor.
    QCOMPARE(panel->queue()->count(), 1);
    QCOMPARE(studio.session().open_scene(), std::optional<qint64>(ids[1]));

    // The report's questions go through the window's prompter.
    studio.prompter->answers_text = {std::nullopt};
    // A nullopt answer stands for a cancelled file chooser, so no report is written and
    // "save_file" remains the last question asked.
    panel->save_report();
    QCOMPARE(studio.prompter->kinds().last(), QStringLiteral("save_file"));

    // An opening that fails after the book was closed leaves every page without a store.
    const QString broken = studio.folder("Сломанная");
    QVERIFY(QDir().mkpath(broken));
    {
        QFile garbage(QDir(broken).filePath(QStringLiteral("book.db")));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        // The block ends here so that the file is closed and its 8192 bytes are on disk before the
        // studio tries to open them as a database.
        garbage.write(QByteArray(8192, 'x'));
    }
    studio.studio->open_project(broken);
    QVERIFY(!studio.session().is_open());
    QVERIFY(!panel->chapter_chooser()->isEnabled());
    QCOMPARE(panel->queue()->count(), 0);
}

void TestAnalysisCommands::appearance_map_command() {
    Studio studio;
    QAction* map_action = studio.action(QStringLiteral("appearance_map"));
    QVERIFY(map_action);
    QCOMPARE(map_action->text(), QStringLiteral("Карта появлений героев…"));
    map_action->trigger();
    QCOMPARE(studio.asked_line(0), QStringLiteral("information|Карта появлений|Сначала откройте проект."));

    const QString folder = studio.folder("Книга");
    make_two_chapter_book(folder);
    studio.studio->open_project(folder);
    // The map counts what the editor holds, saved first.
    studio.editor().selectAll();
    // Inserting over the full selection replaces the scene's text. The test never saves it, so
    // finding it in the store at the end shows that the command did.
    studio.editor().textCursor().insertText(QStringLiteral("Иван и Иван."));
    QStringList shown;
    studio.prompter->answers_dialog = {[&shown](QDialog& dialog) {
        auto* map = qobject_cast<AppearanceMapDialog*>(&dialog);
        // A QVERIFY that fails here leaves only the lambda; `shown` then stays empty and the
        // comparison below fails too.
        QVERIFY(map && map->table());
        for (int c = 0; c < map->table()->columnCount(); ++c) shown << map->table()->item(0, c)->text();
        dialog.reject();
    }};
    map_action->trigger();
    QCOMPARE(shown, (QStringList{"2", "1"}));
    QCOMPARE(studio.store()->scene(*studio.session().open_scene())->text("content"), QStringLiteral("Иван и Иван."));
}

// Widgets need an application object, which this macro's main() creates. The .moc include after it
// is required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestAnalysisCommands)
#include "test_analysis_commands.moc"
