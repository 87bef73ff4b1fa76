// The live local check of the open scene, run at a pause in typing.

#include "app/ui/editor/editor.h"
#include "ui/window/test_project_lifecycle_support.h"

#include <QStatusBar>
#include <QTextEdit>

using namespace orvel;
using test::Studio;
namespace {

// The ranges the editor paints with a wave underline, as "start-end".
QStringList wave_ranges(const SceneEditor& editor) {
    QStringList out;
    for (const QTextEdit::ExtraSelection& selection : editor.extraSelections()) {
        if (selection.format.underlineStyle() != QTextCharFormat::WaveUnderline) continue;
        out << QStringLiteral("%1-%2").arg(selection.cursor.selectionStart()).arg(selection.cursor.selectionEnd());
    }
    return out;
}

// A book of two chapters; the first scene is the one the window opens.
QList<qint64> make_two_chapter_book(const QString& folder) {
    QDir().mkpath(folder);
    Storage store(folder);
    const qint64 one = store.add_chapter(QStringLiteral("Первая"));
    const qint64 two = store.add_chapter(QStringLiteral("Вторая"));
    QList<qint64> ids{store.add_scene(one, QStringLiteral("Утро")), store.add_scene(two, QStringLiteral("Вечер"))};
    store.save_scene_content(ids[0], QStringLiteral("Начало."));
    store.save_scene_content(ids[1], QStringLiteral("Иван ушёл."));
    store.set_scene_status(ids[1], QStringLiteral("Черновик"));
    store.add_character(QStringLiteral("Иван"));
    return ids;
}

}  // namespace

class TestMainWindowChecks : public QObject {
    Q_OBJECT

private slots:
    void typing_underlines_after_a_pause();
};

void TestMainWindowChecks::typing_underlines_after_a_pause() {
    Studio studio;
    const QString folder = studio.folder("Книга");
    make_two_chapter_book(folder);
    MainWindow& window = *studio.window;
    window.open_project(folder);
    QVERIFY(window.current_scene_id);

    // An emoji before the findings: offsets count UTF-16 units in the editor and the checks alike.
    window.statusBar()->clearMessage();
    window.editor->selectAll();
    window.editor->textCursor().insertText(QStringLiteral("😀 Привет ,мир.Он он пришёл!! Вообщем всё."));
    QVERIFY(window.proofread_timer->isActive());
    QCOMPARE(window.proofread_timer->interval(), 650);
    QTRY_VERIFY_WITH_TIMEOUT(!window._writing_issues.isEmpty(), 3000);

    const QString text = window.editor->toPlainText();
    QStringList expected;
    for (const WritingIssue& issue : std::as_const(window._writing_issues)) {
        QCOMPARE(issue.quote, text.mid(issue.start, issue.end - issue.start));
        expected << QStringLiteral("%1-%2").arg(issue.start).arg(issue.end);
    }
    QCOMPARE(window._writing_issues.size(), 5);
    QCOMPARE(wave_ranges(*window.editor), expected);
    QCOMPARE(window._writing_metrics.words, 7);
    QCOMPARE(window._writing_metrics.characters, text.size());
    // A timer run leaves the status bar alone.
    QVERIFY(window.statusBar()->currentMessage().isEmpty());

    // Fixing the text clears the marks at the next pause.
    window.editor->selectAll();
    window.editor->textCursor().insertText(QStringLiteral("Всё хорошо."));
    QTRY_VERIFY_WITH_TIMEOUT(window._writing_issues.isEmpty(), 3000);
    QVERIFY(wave_ranges(*window.editor).isEmpty());

    // With live proofreading off, typing starts no check.
    studio.settings->set("editor_assistance", config::Json{{"next_word", true}, {"live_proofreading", false}});
    window.proofread_timer->stop();
    window.editor->textCursor().insertText(QStringLiteral(" Он он."));
    QVERIFY(!window.proofread_timer->isActive());
}

QTEST_MAIN(TestMainWindowChecks)
#include "test_main_window_checks.moc"
