// The writing aids in the studio: the word totals against an independent count, the status
// refresh around pending and failing saves, retraining of the predictor on the test clock,
// the switch of next-word completion and the book card.

#include "ui/support/studio_fixture.h"

#include "app/config/clock.h"
#include "app/ui/book/book_info_dialog.h"
#include "app/ui/book/writing_commands.h"
#include "app/ui/editor/editor.h"
#include "app/ui/theme/object_names.h"
#include "ui/support/failing_store.h"
#include "ui/editor/test_editor_typing.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

using namespace orvel;
using orvel::test::StudioFixture;

namespace {

// "Москва" stands here twice, "Москве" and "мосту" once each. The predictor tests rely on that
// when they expect "Москва" as the first suggestion for "мос".
const QString BOOK_TEXT = QStringLiteral("В Москве шёл снег. Москва спала, и только Анна шла к мосту.\n"
                                         "Москва молчала; снег падал на крыши.");

// The clock's lambda reads this variable at each call, so a test moves time by assigning to it.
QDateTime g_now = QDateTime(QDate(2025, 5, 10), QTime(9, 0));

// The book is made on disk first and then opened as a project. The window is shown last, since the
// popup test needs a visible editor.
void open_book(StudioFixture& studio, const QString& text = BOOK_TEXT) {
    const QString folder = studio.folder("Москва");
    test::make_book(folder, "Снег", text);
    studio.studio->open_project(folder);
    studio.window().show();
}

WritingCommands& aids(StudioFixture& studio) { return *studio.controller<WritingCommands>(); }

QTimer& quick_save_timer(StudioFixture& studio) {
    return *studio.window().findChild<QTimer*>(QStringLiteral("quick_save_timer"));
}

// The quick save as its pause ends it.
void quick_save(StudioFixture& studio) {
    // Restarting the timer at zero sends the save through the timer's own timeout, the path that a
    // pause in typing takes. It fires only from the event loop, which QTRY_VERIFY keeps turning.
    QTimer& timer = quick_save_timer(studio);
    timer.start(0);
    QTRY_VERIFY(!timer.isActive());
    // The timer stops before the write is finished, so the writes are awaited too. Without this a
    // caller could look at the store or the predictor too early.
    studio.session().wait_for_writes();
}

QString save_state(StudioFixture& studio) {
    return studio.window().findChild<QLabel*>(object_names::saveStateLabel)->text();
}

// The status bar's word totals ("Всего слов: …"), empty when it shows none.
QString words_line(StudioFixture& studio) {
    for (QLabel* label : studio.window().statusBar()->findChildren<QLabel*>()) {
        if (label->text().startsWith(QStringLiteral("Всего слов:"))) return label->text();
    }
    return {};
}

// Returns the trimmed standard output on success and the error output on failure, so the caller
// can print the reason. The tool gets ten seconds to start and two minutes to finish.
QString run_tool(const QString& program, const QStringList& args, bool* ok) {
    QProcess process;
    // The checks below run in order and stop at the first that fails: a program that did not start
    // is not waited for, and its exit code is not read.
    process.start(program, args);
    *ok = process.waitForStarted(10000) && process.waitForFinished(120000) &&
          process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return QString::fromUtf8(*ok ? process.readAllStandardOutput() : process.readAllStandardError()).trimmed();
}

}  // namespace

class TestWritingAids : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // Tests move g_now forward, so each one starts again from the same moment.
        g_now = QDateTime(QDate(2025, 5, 10), QTime(9, 0));
        clock::set_for_tests([] { return g_now; });
    }
    void cleanup() { clock::set_for_tests({}); }

    void words_label_shows_the_independent_count() {
        StudioFixture studio;
        open_book(studio);
        const QString db = QDir(studio.folder("Москва")).filePath("book.db");
        bool ok = false;
        // Python reads the book's database file itself and counts the runs of word characters, so
        // agreement cannot come from shared counting code. BOOK_TEXT alone gives 18: twelve words
        // in the first line and six in the second.
        const QString counted = run_tool(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import re, sqlite3, sys\n"
                            "rows = sqlite3.connect(sys.argv[1]).execute('SELECT content FROM scenes').fetchall()\n"
                            "print(sum(len(re.findall(r'\\w+', text)) for (text,) in rows))"),
             db},
            &ok);
        QVERIFY2(ok, qPrintable(counted));
        studio.context().update_status();
        // The words the book was opened with belong to the total but not to today's count, hence
        // +0.
        QCOMPARE(words_line(studio), QStringLiteral("Всего слов: %1   Сегодня: +0").arg(counted));
    }

    void status_refresh_around_pending_and_failing_saves() {
        StudioFixture studio;
        open_book(studio);
        SceneEditor& editor = studio.editor();
        editor.moveCursor(QTextCursor::End);
        editor.textCursor().insertText(QStringLiteral(" Ещё три слова."));
        // The insertion itself armed the timer. This has to hold before the refresh, or the label
        // below would not be that of a pending save.
        QVERIFY(quick_save_timer(studio).isActive());
        studio.context().update_status();
        // The pending quick save owns the label; the totals already count the new words.
        QCOMPARE(save_state(studio), QStringLiteral("Есть изменения…"));
        QVERIFY(words_line(studio).endsWith(QStringLiteral("Сегодня: +3")));

        // With no quick save pending, update_status saves the text itself. The insertion that
        // follows arms the timer again, so it is stopped a second time.
        quick_save_timer(studio).stop();
        editor.textCursor().insertText(QStringLiteral(" ") + test::long_text(QStringLiteral("сбой")));
        quick_save_timer(studio).stop();
        {
            test::FailingStore failing(*studio.store(), QStringLiteral("database locked"));
            studio.context().update_status();
            QCOMPARE(save_state(studio), QStringLiteral("Не удалось сохранить — текст остаётся в редакторе"));
        }
        // The same call succeeds once the failing store is gone: the text stayed in the editor and
        // is saved by this refresh.
        studio.context().update_status();
        QCOMPARE(save_state(studio), QStringLiteral("Черновик сохранён"));
    }

    void predictor_trains_after_the_opening_in_the_background() {
        StudioFixture studio;
        open_book(studio);
        // The same controller serves one project after another, so this reference stays good
        // across the closings and openings below.
        WritingCommands& writing = aids(studio);
        // The opening leaves the training to the event loop: the window stands first.
        QVERIFY(writing.word_predictor.is_empty());
        QTRY_VERIFY(!writing.word_predictor.is_empty());
        // The prefix is matched without regard to case, and the suggestion keeps the capital it
        // has in the book.
        QCOMPARE(writing.word_predictor.suggest(QString(), QStringLiteral("мос")).first(), QStringLiteral("Москва"));

        // A training still running when its book closes never lands: not in the closed window,
        // not in the next book (this one is long enough to be caught while it trains).
        QVERIFY(studio.studio->close_project());
        const QString forest = studio.folder("Лес");
        // Six words repeated 40000 times make 240000, enough for the training to be still running
        // when the next lines look for it.
        test::make_book(forest, "Лес", QStringLiteral("Лиса бежала лесом, и лес молчал. ").repeated(40000));
        studio.studio->open_project(forest);
        // Closing before a worker has started would not exercise a training caught halfway, so its
        // start is awaited first.
        QTRY_VERIFY(studio.studio->running_workers() > 0);
        QVERIFY(studio.studio->close_project());
        // The worker has to finish before the model is checked. An empty model while it still ran
        // would only show that the result had not arrived yet.
        QTRY_COMPARE(studio.studio->running_workers(), 0);
        QVERIFY(writing.word_predictor.is_empty());
        studio.studio->open_project(studio.folder("Москва"));
        QTRY_VERIFY(!writing.word_predictor.is_empty());
        QCOMPARE(writing.word_predictor.suggest(QString(), QStringLiteral("мос")).first(), QStringLiteral("Москва"));
        // The forest book has "Лиса" and this one does not, so the word would show up here if the
        // abandoned training had landed.
        QVERIFY(!writing.word_predictor.suggest(QString(), QStringLiteral("ли")).contains(QStringLiteral("Лиса")));
    }

    void predictor_retrains_at_most_every_15_seconds() {
        StudioFixture studio;
        open_book(studio);
        WritingCommands& writing = aids(studio);
        QTRY_VERIFY(!writing.word_predictor.is_empty());
        QCOMPARE(writing.word_predictor.suggest(QString(), QStringLiteral("мос")).first(), QStringLiteral("Москва"));
        // The stamp is in seconds of the test clock. It is copied, so the later checks can tell a
        // new training from the old one.
        const double trained = writing._predictor_trained_at;
        const auto type_and_quick_save = [&](const QString& words) {
            studio.editor().moveCursor(QTextCursor::End);
            studio.editor().textCursor().insertText(words);
            // The insertion arms the quick save with its usual pause. It is stopped so that the
            // save runs once, under the helper's control.
            quick_save_timer(studio).stop();
            quick_save(studio);
        };
        // Ten seconds after the training is under the fifteen, so the save goes through and the
        // new word stays unknown.
        g_now = g_now.addSecs(10);
        type_and_quick_save(QStringLiteral(" Зебра"));
        QCOMPARE(writing._predictor_trained_at, trained);
        QVERIFY(writing.word_predictor.suggest(QString(), QStringLiteral("зеб")).isEmpty());
        // Now twenty seconds have passed and a training is due, which leaves the failed save as
        // the only reason for its absence.
        g_now = g_now.addSecs(10);
        {
            // A failed save trains nothing.
            test::FailingStore failing(*studio.store(), QStringLiteral("database locked"));
            type_and_quick_save(QStringLiteral(" Жираф"));
        }
        QCOMPARE(writing._predictor_trained_at, trained);
        type_and_quick_save(QStringLiteral(" Ёжик"));
        // The stamp moves when the training starts, not when it lands: it already reads 20 seconds
        // later while the old model still answers.
        QCOMPARE(writing._predictor_trained_at, trained + 20);
        // The retraining runs on a worker: the model in use answers until the new one lands.
        QVERIFY(writing.word_predictor.suggest(QString(), QStringLiteral("зеб")).isEmpty());
        QCOMPARE(writing.word_predictor.suggest(QString(), QStringLiteral("мос")).first(), QStringLiteral("Москва"));
        // The new model is swapped in from the event loop. It also knows "Зебра", typed when no
        // training was due, because it learns from the whole book.
        QTRY_COMPARE(writing.word_predictor.suggest(QString(), QStringLiteral("зеб")), QStringList{"Зебра"});

        QVERIFY(studio.studio->close_project());
        QVERIFY(writing.word_predictor.is_empty());
    }

    void next_word_switch_stops_the_popup() {
        StudioFixture studio;
        open_book(studio);
        QAction* next_word = studio.action("next_word");
        QVERIFY(next_word->isCheckable() && next_word->isChecked());
        QVERIFY(studio.action("live_proofreading")->isChecked());
        // The rows come from what the predictor learnt of the book, on a worker after the
        // opening: a word typed before it lands has nothing to offer (a loaded machine is slow
        // to run that worker).
        QTRY_VERIFY(!aids(studio).word_predictor.is_empty());
        SceneEditor* editor = &studio.editor();
        studio.window().activateWindow();
        editor->setFocus();
        editor->moveCursor(QTextCursor::End);
        // The leading space ends the last word of the book, so the three letters form a prefix of
        // their own.
        type_text(editor, QStringLiteral(" Мос"));
        QTRY_VERIFY(editor->completion_popup_visible());
        QCOMPARE(editor->completion_rows().first(), QStringLiteral("Москва"));

        next_word->trigger();
        QVERIFY(!editor->completion_popup_visible());
        // The fallback is true, the opposite of what is expected, so a missing key in the file
        // fails the check as well.
        QCOMPARE(config::json_bool(studio.settings_file()["editor_assistance"]["next_word"], true), false);
        type_text(editor, QStringLiteral(" Мо"));
        // The popup does not have to open within the keystroke, so the event loop gets 200 ms.
        // Without the wait its absence would prove little.
        QTest::qWait(200);
        QVERIFY(!editor->completion_popup_visible());
    }

    void book_card_retitles_the_window_and_the_recent_list() {
        StudioFixture studio;
        open_book(studio);
        // The answer is queued before the trigger, because the dialog is handled inside that call.
        // The lambda plays the author: one refused save, then a good one in the same dialog.
        studio.prompter->answers_dialog.append([](QDialog& dialog) {
            auto& card = static_cast<BookInfoDialog&>(dialog);
            QCOMPARE(card.genre_box()->currentText(), QStringLiteral("Роман"));
            card.title_field()->setText(QStringLiteral("   "));
            card.save_button()->click();  // refused: the title is empty
            // The result stays 0 until the dialog is accepted, which shows that the refused save
            // left the card open.
            QVERIFY(!card.result());
            card.title_field()->setText(QStringLiteral("  Белая Москва "));
            card.author_field()->setText(QStringLiteral("А. Автор"));
            // An emptied genre is not stored as blank: the book's metadata below reads "Другое".
            card.genre_box()->setEditText(QString());
            card.save_button()->click();
        });
        studio.trigger("book_info");
        bool refused = false;
        // The whole list is searched, so the check does not depend on where the warning falls
        // among the prompts.
        for (const auto& asked : studio.prompter->asked)
            refused = refused || (asked.kind == "warning" && asked.title == "Нужное поле" && asked.text == "Укажите название книги.");
        QVERIFY(refused);
        // The title was typed with blanks around it. The store, the window and the recent list all
        // get the trimmed form.
        QCOMPARE(studio.store()->get_meta("title"), QStringLiteral("Белая Москва"));
        QCOMPARE(studio.store()->get_meta("book_genre"), QStringLiteral("Другое"));
        QCOMPARE(studio.window().windowTitle(), QStringLiteral("Белая Москва — Кастовир"));
        QCOMPARE(config::json_text(studio.settings_file()["recent_projects"][0]["title"]), QStringLiteral("Белая Москва"));
    }
};

QTEST_MAIN(TestWritingAids)
#include "test_writing_aids.moc"
