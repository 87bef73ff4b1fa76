// The live local check of the open scene, run at a pause in typing.

#include "app/ui/ai/coach_commands.h"
#include "app/ui/editor/editor.h"
#include "ui/support/studio_fixture.h"

#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>

using namespace orvel;
using test::StudioFixture;
using test::make_two_chapter_book;
using test::wave_ranges;
class TestLiveCheck : public QObject {
    Q_OBJECT

private slots:
    void typing_underlines_after_a_pause();
};

void TestLiveCheck::typing_underlines_after_a_pause() {
    StudioFixture studio({.simple_mode = std::nullopt});
    const QString folder = studio.folder("Книга");
    make_two_chapter_book(folder);
    studio.studio->open_project(folder);
    QVERIFY(studio.session().open_scene());
    auto* proofread = studio.window().findChild<QTimer*>(QStringLiteral("proofread_timer"));
    QVERIFY(proofread);
    // The findings the coach keeps for its page.
    const auto* coach = studio.window().findChild<CoachCommands*>();
    QVERIFY(coach);
    SceneEditor& editor = studio.editor();

    // An emoji before the findings: offsets count UTF-16 units in the editor and the checks alike.
    studio.window().statusBar()->clearMessage();
    editor.selectAll();
    editor.textCursor().insertText(QStringLiteral("😀 Привет ,мир.Он он пришёл!! Вообщем всё."));
    QVERIFY(proofread->isActive());
    QCOMPARE(proofread->interval(), 650);
    QTRY_VERIFY_WITH_TIMEOUT(!coach->writing_issues().isEmpty(), 3000);

    const QString text = editor.toPlainText();
    QStringList expected;
    for (const WritingIssue& issue : std::as_const(coach->writing_issues())) {
        QCOMPARE(issue.quote, text.mid(issue.start, issue.end - issue.start));
        expected << QStringLiteral("%1-%2").arg(issue.start).arg(issue.end);
    }
    QCOMPARE(coach->writing_issues().size(), 5);
    QCOMPARE(wave_ranges(editor), expected);
    QCOMPARE(coach->writing_metrics().words, 7);
    QCOMPARE(coach->writing_metrics().characters, text.size());
    // A timer run leaves the status bar alone.
    QVERIFY(studio.window().statusBar()->currentMessage().isEmpty());

    // Fixing the text clears the marks at the next pause.
    editor.selectAll();
    editor.textCursor().insertText(QStringLiteral("Всё хорошо."));
    QTRY_VERIFY_WITH_TIMEOUT(coach->writing_issues().isEmpty(), 3000);
    QVERIFY(wave_ranges(editor).isEmpty());

    // With live proofreading off, typing starts no check.
    studio.settings->set("editor_assistance", config::Json{{"next_word", true}, {"live_proofreading", false}});
    proofread->stop();
    editor.textCursor().insertText(QStringLiteral(" Он он."));
    QVERIFY(!proofread->isActive());
}

QTEST_MAIN(TestLiveCheck)
#include "test_live_check.moc"
