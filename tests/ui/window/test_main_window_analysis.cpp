/*
 * Drives a complete main window through its text analysis features: the delayed proofreading
 * check, the review page and the appearance map. A two-chapter book is written to disk through a
 * separate Storage, then the window opens that folder and the tests act on its widgets. Results
 * are read back from the editor, the coach commands, the review panel and the window's storage.
 * Where a dialog needs an answer, it is queued on the prompter before the action that asks for it.
 */
#include "app/ui/ai/coach_commands.h"
#include "app/ui/analysis/appearance_map_dialog.h"
#include "app/ui/analysis/review_panel.h"
#include "app/ui/editor/editor.h"
#include "ui/window/test_project_lifecycle_support.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>

using namespace orvel;
using test::Studio;

namespace {

// The ranges the editor paints with a wave underline, as "start-end".
QStringList wave_ranges(const SceneEditor& editor) {
    QStringList out;
    for (const QTextEdit::ExtraSelection& selection : editor.extraSelections()) {
        // Extra selections can carry other decorations too, so anything without a wave underline
        // is passed over.
        if (selection.format.underlineStyle() != QTextCharFormat::WaveUnderline) continue;
        out << QStringLiteral("%1-%2").arg(selection.cursor.selectionStart()).arg(selection.cursor.selectionEnd());
    }
    return out;
}

// A book of two chapters; the first scene is the one the window opens.
QList<qint64> make_two_chapter_book(const QString& folder) {
    // The folder has to exist before Storage is pointed at it.
    QDir().mkpath(folder);
    Storage store(folder);
    const qint64 one = store.add_chapter(QStringLiteral("Первая"));
    const qint64 two = store.add_chapter(QStringLiteral("Вторая"));
    // A braced list is evaluated left to right, so ids[0] is the scene of the first chapter and
    // ids[1] that of the second.
    QList<qint64> ids{store.add_scene(one, QStringLiteral("Утро")), store.add_scene(two, QStringLiteral("Вечер"))};
    store.save_scene_content(ids[0], QStringLiteral("Начало."));
    store.save_scene_content(ids[1], QStringLiteral("Иван ушёл."));
    store.set_scene_status(ids[1], QStringLiteral("Черновик"));
    // The appearance map test relies on this character: its name occurs once in the second scene.
    store.add_character(QStringLiteral("Иван"));
    return ids;
}

}  // namespace

class TestMainWindowAnalysis : public QObject {
    Q_OBJECT

private slots:
    void typing_underlines_after_a_pause();
    void analyser_page_opens_and_rebinds();
    void appearance_map_command();
};

void TestMainWindowAnalysis::typing_underlines_after_a_pause() {
    Studio studio;
    const QString folder = studio.folder("Книга");
    make_two_chapter_book(folder);
    MainWindow& window = *studio.window;
    window.open_project(folder);
    QVERIFY(window.current_scene_id);
    // The timer is looked up by object name, so renaming it makes the next check fail.
    auto* proofread = window.findChild<QTimer*>(QStringLiteral("proofread_timer"));
    QVERIFY(proofread);

    // An emoji before the findings: offsets count UTF-16 units in the editor and the checks alike.
    window.statusBar()->clearMessage();
    window.editor->selectAll();
    // The cursor still holds the selection made above, so the insert replaces the whole scene
    // text.
    window.editor->textCursor().insertText(QStringLiteral("😀 Привет ,мир.Он он пришёл!! Вообщем всё."));
    QVERIFY(proofread->isActive());
    QCOMPARE(proofread->interval(), 650);
    // Runs the event loop until the check delivers; 3000 ms leaves ample room beyond the 650 ms
    // pause.
    QTRY_VERIFY_WITH_TIMEOUT(!window._coach_commands->writing_issues().isEmpty(), 3000);

    const QString text = window.editor->toPlainText();
    QStringList expected;
    for (const WritingIssue& issue : std::as_const(window._coach_commands->writing_issues())) {
        // The emoji takes two UTF-16 units, so "Привет" starts at 3, not 2. An offset counted in
        // code points would cut a different quote here.
        QCOMPARE(issue.quote, text.mid(issue.start, issue.end - issue.start));
        expected << QStringLiteral("%1-%2").arg(issue.start).arg(issue.end);
    }
    QCOMPARE(window._coach_commands->writing_issues().size(), 5);
    // Lists compare in order, so the underlines must match the issues one for one and in the same
    // sequence.
    QCOMPARE(wave_ranges(*window.editor), expected);
    // The emoji and punctuation are not words: Привет, мир, Он, он, пришёл, Вообщем, всё make
    // seven.
    QCOMPARE(window._coach_commands->writing_metrics().words, 7);
    QCOMPARE(window._coach_commands->writing_metrics().characters, text.size());
    // A timer run leaves the status bar alone.
    QVERIFY(window.statusBar()->currentMessage().isEmpty());

    // Fixing the text clears the marks at the next pause.
    window.editor->selectAll();
    window.editor->textCursor().insertText(QStringLiteral("Всё хорошо."));
    QTRY_VERIFY_WITH_TIMEOUT(window._coach_commands->writing_issues().isEmpty(), 3000);
    QVERIFY(wave_ranges(*window.editor).isEmpty());

    // With live proofreading off, typing starts no check.
    studio.settings->set("editor_assistance", config::Json{{"next_word", true}, {"live_proofreading", false}});
    // Drops any run still pending, so the last check reflects only the insert that follows.
    proofread->stop();
    window.editor->textCursor().insertText(QStringLiteral(" Он он."));
    QVERIFY(!proofread->isActive());
}

void TestMainWindowAnalysis::analyser_page_opens_and_rebinds() {
    Studio studio;
    const QString folder = studio.folder("Книга");
    const QList<qint64> ids = make_two_chapter_book(folder);
    MainWindow& window = *studio.window;
    // The page is fetched before a project is open, and the same pointer serves to the end, so
    // binding and unbinding must update this panel in place.
    auto* panel = qobject_cast<ReviewPanel*>(window.page(QStringLiteral("review_panel")));
    QVERIFY(panel);
    QVERIFY(!panel->chapter_chooser()->isEnabled());
    window.open_project(folder);
    QVERIFY(panel->chapter_chooser()->isEnabled());
    QCOMPARE(panel->queue()->count(), 2);

    // "Открыть следующую" on the second row opens that scene.
    panel->queue()->setCurrentRow(1);
    panel->next_button()->click();
    QCOMPARE(window.current_scene_id, std::optional<qint64>(ids[1]));

    // Marking the current row done: the window syncs the structure, which binds the page again.
    panel->run_full_check();
    // There must be findings first, or the empty result list below would prove nothing about
    // rebinding.
    QVERIFY(panel->results()->count() > 0);
    panel->queue()->setCurrentRow(1);
    panel->done_button()->click();
    QCOMPARE(window.storage->scene(ids[1])->text("status"), QStringLiteral("Готово"));
    QCOMPARE(panel->results()->count(), 0);
    // The finished scene leaves the queue, taking it from two rows to one, while the editor stays
    // on that scene.
    QCOMPARE(panel->queue()->count(), 1);
    QCOMPARE(window.current_scene_id, std::optional<qint64>(ids[1]));

    // The report's questions go through the window's prompter.
    studio.prompter->answers_text = {std::nullopt};
    // The empty optional answers the file question without a path; what matters is that the
    // question reached the prompter.
    panel->save_report();
    QCOMPARE(studio.prompter->kinds().last(), QStringLiteral("save_file"));

    // Unbinding must bring the panel back to its state before the project was opened: chooser
    // disabled, queue empty.
    window._unbind_ui();
    QVERIFY(!panel->chapter_chooser()->isEnabled());
    QCOMPARE(panel->queue()->count(), 0);
}

void TestMainWindowAnalysis::appearance_map_command() {
    Studio studio;
    MainWindow& window = *studio.window;
    QVERIFY(window.appearance_map_action);
    QCOMPARE(window.appearance_map_action->text(), QStringLiteral("Карта появлений героев…"));
    window.appearance_map_action->trigger();
    // Without a project the command ends in a message, recorded as kind, title and text joined by
    // bars.
    QCOMPARE(studio.asked_line(0), QStringLiteral("information|Карта появлений|Сначала откройте проект."));

    const QString folder = studio.folder("Книга");
    make_two_chapter_book(folder);
    window.open_project(folder);
    // The map counts what the editor holds, saved first.
    window.editor->selectAll();
    window.editor->textCursor().insertText(QStringLiteral("Иван и Иван."));
    QStringList shown;
    // Runs while the map is open: it copies the first row into shown, then rejects the dialog to
    // close it.
    studio.prompter->answers_dialog = {[&shown](QDialog& dialog) {
        auto* map = qobject_cast<AppearanceMapDialog*>(&dialog);
        QVERIFY(map && map->table());
        for (int c = 0; c < map->table()->columnCount(); ++c) shown << map->table()->item(0, c)->text();
        dialog.reject();
    }};
    window.appearance_map_action->trigger();
    // The first scene now names Иван twice, in text typed but not saved by the test, and the
    // second scene names him once.
    QCOMPARE(shown, (QStringList{"2", "1"}));
    QCOMPARE(window.storage->scene(*window.current_scene_id)->text("content"), QStringLiteral("Иван и Иван."));
}

// The Q_OBJECT class is defined in this .cpp, so its moc output is included after it.
QTEST_MAIN(TestMainWindowAnalysis)
#include "test_main_window_analysis.moc"
