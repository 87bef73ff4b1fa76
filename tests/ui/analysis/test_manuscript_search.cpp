// The search centre: both modes, the info line and its limits, navigation, choosing, and the
// window's command that opens the chosen hit with its range selected.

#include "app/config/credential_store.h"
#include "app/config/settings.h"
#include "app/core/storage.h"
#include "app/ui/analysis/manuscript_search_dialog.h"
#include "app/ui/book/project_tree.h"
#include "app/ui/editor/editor.h"
#include "ui/support/failing_store.h"
#include "ui/support/scripted_prompter.h"
#include "ui/support/studio_fixture.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

#include <memory>

using namespace orvel;

// Checks the manuscript search dialog by itself and then as the studio's search_book command uses
// it. Each test starts from a studio with a freshly written book of two chapters and three scenes,
// whose texts are chosen so that hit counts, line numbers and ranking can be worked out by hand.
// Tests of the dialog alone build it over the studio's store and mostly call its search step
// directly; one lets the typing timer do the work. The window tests queue a function that acts on
// the dialog when it is shown, then look at which scene is open and what is selected in the
// editor. That last part depends on the stored text and the editor's text being the same, and the
// final test covers the case where they differ.
class TestManuscriptSearch : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    // Every other helper leans on it: folder() asks it for a path and store() for the open book,
    // so it must exist before either is called.
    std::unique_ptr<test::StudioFixture> studio_;
    // Not owned: init() takes it from the new fixture each time, and it has no use once that
    // fixture is gone.
    test::ScriptedPrompter* prompter_ = nullptr;
    qint64 morning = 0, evening = 0, holiday = 0;

    QString folder() const { return studio_->folder(QStringLiteral("book")); }
    // Valid only while a project is open; init() opens one and checks the pointer before any test
    // runs.
    Storage& store() { return *studio_->store(); }

    // Changing the box or the text schedules a delayed run; calling _search() at once replaces it,
    // so the results are ready on return. It is static so that the dialog functions below can call
    // it without capturing the test object.
    static void search(ManuscriptSearchDialog& dialog, const QString& query, bool semantic) {
        dialog.semantic_box()->setChecked(semantic);
        dialog.query_field()->setText(query);
        dialog._search();
    }

private slots:
    void init();
    void cleanup();
    void modes_list_their_hits();
    void info_line_and_limits_data();
    void info_line_and_limits();
    void typing_and_mode_schedule_a_search();
    void navigation_wraps_and_choosing_needs_a_row();
    void window_selects_the_hit_in_the_editor();
    void window_selects_nothing_when_the_save_failed();
};

// The environment variable is set before the fixture is built, so that state looked up through
// XDG_STATE_HOME falls in the temporary directory.
void TestManuscriptSearch::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    qputenv("XDG_STATE_HOME", QFile::encodeName(dir_->filePath(QStringLiteral("state"))));
    studio_ = std::make_unique<test::StudioFixture>();
    prompter_ = studio_->prompter;
    QDir().mkpath(folder());
    {
        // The block closes this store before the studio opens the same folder.
        Storage made(folder());
        const qint64 one = made.add_chapter(QStringLiteral("Первая"));
        const qint64 two = made.add_chapter(QStringLiteral("Вторая"));
        // Order of creation matters: the first scene is the one the studio opens, and exact hits
        // are listed in the order morning, evening, holiday.
        morning = made.add_scene(one, QStringLiteral("Утро"));
        evening = made.add_scene(one, QStringLiteral("Вечер"));
        holiday = made.add_scene(two, QStringLiteral("Праздник"));
        made.save_scene_content(morning, QStringLiteral("Анна проснулась.\nОна вошла в комнату <b>тихо</b>."));
        made.save_scene_content(evening, QStringLiteral("Вечером Анна читала. Комната остыла."));
        made.save_scene_content(holiday, QStringLiteral("У окна стояла\nнарядная Ёлка. Анна смотрела на ёлку."));
    }
    studio_->studio->open_project(folder());
    QVERIFY(studio_->store());
    QCOMPARE(studio_->session().open_scene(), std::optional<qint64>(morning));
    // Drops whatever was asked while opening, so tests see only their own prompts.
    prompter_->asked.clear();
}

void TestManuscriptSearch::cleanup() {
    studio_.reset();
    dir_.reset();
}

void TestManuscriptSearch::modes_list_their_hits() {
    ManuscriptSearchDialog dialog(store());
    QCOMPARE(dialog.info()->text(), QStringLiteral("Введите запрос: результаты появятся по мере набора."));
    QVERIFY(dialog.empty_state()->isHidden());

    // The query matches neither scene letter for letter. The mode finds other forms of the word,
    // "комнату" in one and "Комната" in the other.
    search(dialog, QStringLiteral("комнате"), true);
    QCOMPARE(dialog.rows.size(), 2);
    QListWidgetItem* first = dialog.results()->item(0);
    // The shorter scene ranks first: one match among fewer tokens.
    QCOMPARE(first->text(), QStringLiteral("Первая  →  Вечер  ·  строка 1\n«комната»  Вечером Анна читала. Комната остыла."));
    QCOMPARE(first->data(Qt::AccessibleTextRole).toString(), QStringLiteral("Первая, Вечер, строка 1"));
    const SearchHit& second = dialog.rows[1];
    QCOMPARE(second.scene_id, morning);
    // Lines count from one, and the word stands after the scene's single line break.
    QCOMPARE(second.line, 2);
    QCOMPARE(dialog.info()->text(), QStringLiteral("Найдено: 2 · сцен: 2 · режим: по смыслу"));
    QCOMPARE(dialog.results()->currentRow(), 0);
    QCOMPARE(dialog.position()->text(), QStringLiteral("1 / 2"));
    // Text of the book in a tool tip is never read as markup.
    const QString tip = dialog.results()->item(1)->toolTip();
    // The tip is rendered as HTML and read back as plain text. It equals the snippet only if the
    // tags from the book were escaped; otherwise "<b>" would vanish into formatting.
    QTextDocument shown;
    shown.setHtml(tip);
    QCOMPARE(shown.toPlainText(), second.snippet);
    QVERIFY(second.snippet.contains(QStringLiteral("<b>тихо</b>")));

    // Exact mode: case and whole words as the store searches; the info names the mode.
    search(dialog, QStringLiteral("анна"), false);
    QCOMPARE(dialog.rows.size(), 3);
    QCOMPARE(dialog.info()->text(), QStringLiteral("Найдено: 3 · сцен: 3 · режим: точный"));
    QCOMPARE(dialog.results()->item(0)->text().section(u'\n', 1), QStringLiteral("«Анна»  Анна проснулась. Она вошла в комнату <b>тихо</b>."));
    // The book has the name only with a capital, so matching case leaves nothing.
    dialog.case_box()->setChecked(true);
    dialog._search();
    QVERIFY(dialog.rows.isEmpty());
    QCOMPARE(dialog.info()->text(), QStringLiteral("Совпадений нет · режим: точный"));
    QVERIFY(!dialog.empty_state()->isHidden());
    QVERIFY(dialog.results()->isHidden());
    QVERIFY(dialog.position()->text().isEmpty());

    // A blank query clears everything and shows the list again.
    search(dialog, QStringLiteral("   "), false);
    QCOMPARE(dialog.info()->text(), QStringLiteral("Введите запрос: результаты появятся по мере набора."));
    QVERIFY(dialog.empty_state()->isHidden());
    QVERIFY(!dialog.results()->isHidden());
    QCOMPARE(dialog.results()->count(), 0);
}

void TestManuscriptSearch::info_line_and_limits_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("semantic");
    QTest::addColumn<QString>("info");
    // One letter repeated 2000 times gives 2000 hits, and no other scene contains that letter,
    // hence one scene. At this count the line adds that only the first results are shown.
    QTest::newRow("exact at its limit") << QString(2000, u'ж') << "ж" << false
                                        << "Найдено: 2 000 · сцен: 1 · режим: точный · показаны первые результаты";
    // 200 hits in exact mode carry no such note.
    QTest::newRow("exact at the other mode's limit") << QString(200, u'ж') << "ж" << false
                                                     << "Найдено: 200 · сцен: 1 · режим: точный";
    // All four words do occur in the text, yet words of one or two letters give no hits in this
    // mode.
    QTest::newRow("only short words") << "Я и ты в доме." << "я и ты в" << true << "Совпадений нет · режим: по смыслу";
    // The query is 10,000 characters long, 5000 times a letter and a space, and must end the same
    // way as a short one.
    QTest::newRow("long query of short words") << "Я и ты." << QStringLiteral("я ").repeated(5000) << true
                                               << "Совпадений нет · режим: по смыслу";
    QTest::newRow("pattern characters are literal") << "Сумма *.[(\\ итог." << "*.[(\\" << false
                                                    << "Найдено: 1 · сцен: 1 · режим: точный";
}

void TestManuscriptSearch::info_line_and_limits() {
    QFETCH(QString, text);
    QFETCH(QString, query);
    QFETCH(bool, semantic);
    QFETCH(QString, info);
    // Replaces a scene that is not open in the editor, so only the store is involved. It is saved
    // before the dialog is built.
    store().save_scene_content(evening, text);
    ManuscriptSearchDialog dialog(store());
    search(dialog, query, semantic);
    QCOMPARE(dialog.info()->text(), info);
}

void TestManuscriptSearch::typing_and_mode_schedule_a_search() {
    ManuscriptSearchDialog dialog(store());
    dialog.query_field()->setText(QStringLiteral("Анна"));
    QVERIFY(dialog.timer().isActive());
    QCOMPARE(dialog.timer().interval(), 220);
    // Nothing calls _search() here: the check keeps the event loop running until the timer has
    // fired and the three hits are in.
    QTRY_COMPARE(dialog.rows.size(), 3);

    dialog.semantic_box()->setChecked(true);
    // Case and whole words apply to exact search alone, so their boxes are locked in the other
    // mode and come back with it.
    QVERIFY(!dialog.case_box()->isEnabled());
    QVERIFY(!dialog.whole_words_box()->isEnabled());
    QVERIFY(dialog.timer().isActive());
    QTRY_VERIFY(dialog.info()->text().endsWith(QStringLiteral("режим: по смыслу")));
    dialog.semantic_box()->setChecked(false);
    QVERIFY(dialog.case_box()->isEnabled());
    dialog.whole_words_box()->setChecked(true);
    QVERIFY(dialog.timer().isActive());
    // "Найти" and Enter search at once and stop the pending run.
    dialog._search();
    QVERIFY(!dialog.timer().isActive());
}

void TestManuscriptSearch::navigation_wraps_and_choosing_needs_a_row() {
    ManuscriptSearchDialog dialog(store());
    dialog._step(1);  // nothing to step through
    dialog._choose();
    // Rejected is also the value a new dialog starts with, so this shows that choosing without a
    // row did not accept it.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    search(dialog, QStringLiteral("Анна"), false);
    // A search selects the first row, so one step back wraps to the third, and one step forward
    // returns to the first.
    dialog._step(-1);
    QCOMPARE(dialog.position()->text(), QStringLiteral("3 / 3"));
    dialog._step(1);
    QCOMPARE(dialog.position()->text(), QStringLiteral("1 / 3"));
    dialog.results()->setCurrentRow(-1);
    QVERIFY(dialog.position()->text().isEmpty());
    // With no row selected, stepping back lands on the first row instead of wrapping to the last.
    dialog._step(-1);
    QCOMPARE(dialog.results()->currentRow(), 0);
    // Moves from row 0 to row 1, which is the evening scene's hit.
    dialog._step(1);
    dialog._choose();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(dialog.selected_result);
    QCOMPARE(dialog.selected_result->scene_id, evening);
    // Every search forgets the choice.
    dialog._search();
    QVERIFY(!dialog.selected_result);
}

void TestManuscriptSearch::window_selects_the_hit_in_the_editor() {
    {
        // The command's shortcut in a studio without a book.
        test::StudioFixture empty({.width = 1200});
        test::ScriptedPrompter* asked = empty.prompter;
        QTest::keyClick(&empty.window(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(asked->asked.size(), 1);
        QCOMPARE(asked->asked[0].title, QStringLiteral("Поиск"));
        QCOMPARE(asked->asked[0].text, QStringLiteral("Сначала откройте проект."));
    }

    // The editor's unsaved text is searched: it is saved first.
    studio_->editor().moveCursor(QTextCursor::End);
    studio_->editor().textCursor().insertText(QStringLiteral(" Ёлки."));
    QVERIFY(studio_->session().has_unsaved_text());
    // A local copy lets the function below capture one id instead of the test object.
    const qint64 wanted = holiday;
    prompter_->answers_dialog << [wanted](QDialog& shown) {
        auto& dialog = dynamic_cast<ManuscriptSearchDialog&>(shown);
        search(dialog, QStringLiteral("ёлка"), true);
        // One row is the open scene, which matches only through the "Ёлки" just typed and saved;
        // the other is the holiday scene. The loop picks by scene id, so the test does not depend
        // on ranking.
        QCOMPARE(dialog.rows.size(), 2);
        for (int i = 0; i < dialog.rows.size(); ++i)
            if (dialog.rows[i].scene_id == wanted) dialog.results()->setCurrentRow(i);
        dialog._choose();
    };
    studio_->trigger(QStringLiteral("search_book"));
    QCOMPARE(studio_->session().open_scene(), std::optional<qint64>(holiday));
    // The first line with its break takes 14 characters and "нарядная " another 9, so the hit
    // covers positions 23 to 27 of the scene. The scene had to be switched before this range could
    // be selected.
    QCOMPARE(studio_->editor().textCursor().selectedText(), QStringLiteral("Ёлка"));
    QVERIFY(store().scene(morning)->text(QStringLiteral("content")).endsWith(QStringLiteral("Ёлки.")));

    // Closing without a choice changes nothing.
    studio_->trigger(QStringLiteral("search_book"));
    QCOMPARE(studio_->session().open_scene(), std::optional<qint64>(holiday));
    QCOMPARE(studio_->editor().textCursor().selectedText(), QStringLiteral("Ёлка"));
}

void TestManuscriptSearch::window_selects_nothing_when_the_save_failed() {
    // The open scene's new text cannot be stored: the search sees the old one, and its
    // offsets must not be applied to the text in the editor.
    studio_->editor().moveCursor(QTextCursor::Start);
    // Text put in at the start shifts everything after it. In the stored scene "проснулась" begins
    // at offset 5, which in the editor now lies inside the inserted words.
    studio_->editor().textCursor().insertText(test::long_text(QStringLiteral("Вставка ")));
    test::FailingStore failing(store(), QStringLiteral("database locked"));
    prompter_->answers_dialog << [](QDialog& shown) {
        auto& dialog = dynamic_cast<ManuscriptSearchDialog&>(shown);
        search(dialog, QStringLiteral("проснулась"), false);
        // Reading still works while saving fails, so the dialog opens and finds the word in the
        // stored text.
        QCOMPARE(dialog.rows.size(), 1);
        dialog._choose();
    };
    studio_->trigger(QStringLiteral("search_book"));
    // The chosen hit belongs to the scene already open, so nothing is reloaded and the unsaved
    // words must still be there.
    QCOMPARE(studio_->session().open_scene(), std::optional<qint64>(morning));
    QVERIFY(studio_->session().has_unsaved_text());
    QVERIFY(!studio_->editor().textCursor().hasSelection());
    QVERIFY(studio_->editor().toPlainText().startsWith(QStringLiteral("Вставка ")));
}

// Supplies main() for this test program, which runs the private slots above as its tests.
QTEST_MAIN(TestManuscriptSearch)
#include "test_manuscript_search.moc"
