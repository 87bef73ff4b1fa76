// The writing aids in the window: the word totals against an independent count, the status
// refresh around pending and failing saves, retraining of the predictor on the test clock,
// the switch of next-word completion and the book card.

#include "test_project_lifecycle_support.h"

#include "app/config/clock.h"
#include "app/ui/book/book_info_dialog.h"
#include "app/ui/editor/editor.h"
#include "ui/support/failing_store.h"
#include "ui/editor/test_editor_typing.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

using namespace orvel;
using orvel::test::Studio;

namespace {

// 18 words. "Москва" occurs twice, "Москве" and "мосту" once each, so the predictor tests can
// expect "Москва" first for "мос".
const QString BOOK_TEXT = QStringLiteral("В Москве шёл снег. Москва спала, и только Анна шла к мосту.\n"
                                         "Москва молчала; снег падал на крыши.");

// The test clock reads this variable on each call, so a test moves time just by assigning to it.
QDateTime g_now = QDateTime(QDate(2025, 5, 10), QTime(9, 0));

// Writes the book to disk before opening it. The folder name is fixed, so tests reach the same
// book again through studio.folder("Москва").
void open_book(Studio& studio, const QString& text = BOOK_TEXT) {
    const QString folder = studio.folder("Москва");
    test::make_book(folder, "Снег", text);
    studio.window->open_project(folder);
    studio.window->show();
}

}  // namespace

class TestWritingAids : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // Reset before each test, since predictor_retrains_at_most_every_15_seconds moves the time
        // forward.
        g_now = QDateTime(QDate(2025, 5, 10), QTime(9, 0));
        clock::set_for_tests([] { return g_now; });
    }
    void cleanup() { clock::set_for_tests({}); }

    void words_label_shows_the_independent_count() {
        Studio studio;
        open_book(studio);
        const QString db = QDir(studio.folder("Москва")).filePath("book.db");
        bool ok = false;
        // The count is made outside the program: Python reads the scenes straight from the
        // database file and counts runs of \w, which cover Cyrillic letters in Python 3.
        const QString counted = test::run_tool(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import re, sqlite3, sys\n"
                            "rows = sqlite3.connect(sys.argv[1]).execute('SELECT content FROM scenes').fetchall()\n"
                            "print(sum(len(re.findall(r'\\w+', text)) for (text,) in rows))"),
             db},
            {}, &ok);
        QVERIFY2(ok, qPrintable(counted));
        // Called directly so that the label is fresh without waiting for a timer.
        studio.window->_update_status();
        QCOMPARE(studio.window->words_label->text(), QStringLiteral("Всего слов: %1   Сегодня: +0").arg(counted));
    }

    void status_refresh_around_pending_and_failing_saves() {
        Studio studio;
        open_book(studio);
        MainWindow& window = *studio.window;
        window.editor->moveCursor(QTextCursor::End);
        window.editor->textCursor().insertText(QStringLiteral(" Ещё три слова."));
        // An active timer is what marks the edit as not yet saved; the label checked below depends
        // on it.
        QVERIFY(window.quick_save_timer->isActive());
        window._update_status();
        // The pending quick save owns the label; the totals already count the new words.
        QCOMPARE(window.save_state_label->text(), QStringLiteral("Есть изменения…"));
        QVERIFY(window.words_label->text().endsWith(QStringLiteral("Сегодня: +3")));

        window.quick_save_timer->stop();
        window.editor->textCursor().insertText(QStringLiteral(" ") + test::long_text(QStringLiteral("сбой")));
        // Typing starts the timer again, so it is stopped after the insert too. With no quick save
        // pending, _update_status saves the draft itself and reports the outcome.
        window.quick_save_timer->stop();
        {
            // Saves fail only while this object lives. Once the block ends, the same call succeeds
            // and the label must recover from the error.
            test::FailingStore failing(*window.storage, QStringLiteral("database locked"));
            window._update_status();
            QCOMPARE(window.save_state_label->text(), QStringLiteral("Не удалось сохранить — текст остаётся в редакторе"));
        }
        window._update_status();
        QCOMPARE(window.save_state_label->text(), QStringLiteral("Черновик сохранён"));
    }

    void predictor_trains_after_the_opening_in_the_background() {
        Studio studio;
        MainWindow& window = *studio.window;
        open_book(studio);
        // The opening leaves the training to the event loop: the window stands first.
        QVERIFY(window.word_predictor.is_empty());
        // QTRY_VERIFY runs the event loop while it waits, which is what lets the training start
        // and deliver its model.
        QTRY_VERIFY(!window.word_predictor.is_empty());
        QCOMPARE(window.word_predictor.suggest(QString(), QStringLiteral("мос")).first(), QStringLiteral("Москва"));

        // A training still running when its book closes never lands: not in the closed window,
        // not in the next book (this one is long enough to be caught while it trains).
        QVERIFY(window._close_project());
        const QString forest = studio.folder("Лес");
        // Six words repeated 40000 times give 240000, enough to keep the worker busy while the
        // book is closed.
        test::make_book(forest, "Лес", QStringLiteral("Лиса бежала лесом, и лес молчал. ").repeated(40000));
        window.open_project(forest);
        // Waits until a worker exists; closing earlier would not test a training in progress.
        QTRY_VERIFY(!window._workers.isEmpty());
        QVERIFY(window._close_project());
        // The worker may end after the close. Only when the list is empty is it certain that its
        // late result was dropped, so the model is checked after this.
        QTRY_VERIFY(window._workers.isEmpty());
        QVERIFY(window.word_predictor.is_empty());
        window.open_project(studio.folder("Москва"));
        QTRY_VERIFY(!window.word_predictor.is_empty());
        QCOMPARE(window.word_predictor.suggest(QString(), QStringLiteral("мос")).first(), QStringLiteral("Москва"));
        // "Лиса" occurs only in the closed book, so seeing it here would mean that book's model
        // had leaked into this one.
        QVERIFY(!window.word_predictor.suggest(QString(), QStringLiteral("ли")).contains(QStringLiteral("Лиса")));
    }

    void predictor_retrains_at_most_every_15_seconds() {
        Studio studio;
        open_book(studio);
        MainWindow& window = *studio.window;
        QTRY_VERIFY(!window.word_predictor.is_empty());
        QCOMPARE(window.word_predictor.suggest(QString(), QStringLiteral("мос")).first(), QStringLiteral("Москва"));
        // The later checks measure from this moment, T: no training at T+10, none after the failed
        // save at T+20, then one at T+20 once a save succeeds.
        const double trained = window._predictor_trained_at;
        const auto type_and_quick_save = [&](const QString& words) {
            window.editor->moveCursor(QTextCursor::End);
            window.editor->textCursor().insertText(words);
            // The timer is stopped so that the direct call below is the only save, at the test
            // clock's time.
            window.quick_save_timer->stop();
            window._quick_save();
        };
        g_now = g_now.addSecs(10);
        type_and_quick_save(QStringLiteral(" Зебра"));
        // Only 10 seconds have passed, under the limit of 15. The word is saved, but the model
        // does not know it yet.
        QCOMPARE(window._predictor_trained_at, trained);
        QVERIFY(window.word_predictor.suggest(QString(), QStringLiteral("зеб")).isEmpty());
        g_now = g_now.addSecs(10);
        {
            // A failed save trains nothing.
            test::FailingStore failing(*window.storage, QStringLiteral("database locked"));
            type_and_quick_save(QStringLiteral(" Жираф"));
        }
        // At 20 seconds the time limit no longer holds training back, so only the failed save can
        // explain the unchanged value. The failure must not use up the turn either: the next save
        // trains at the same clock time.
        QCOMPARE(window._predictor_trained_at, trained);
        type_and_quick_save(QStringLiteral(" Ёжик"));
        QCOMPARE(window._predictor_trained_at, trained + 20);
        // The retraining runs on a worker: the model in use answers until the new one lands.
        QVERIFY(window.word_predictor.suggest(QString(), QStringLiteral("зеб")).isEmpty());
        QCOMPARE(window.word_predictor.suggest(QString(), QStringLiteral("мос")).first(), QStringLiteral("Москва"));
        // "Зебра" was typed at T+10 and is learnt only now, so the retraining reads the whole text
        // and not just the latest edit.
        QTRY_COMPARE(window.word_predictor.suggest(QString(), QStringLiteral("зеб")), QStringList{"Зебра"});

        QVERIFY(window._close_project());
        QVERIFY(window.word_predictor.is_empty());
    }

    void next_word_switch_stops_the_popup() {
        Studio studio;
        open_book(studio);
        MainWindow& window = *studio.window;
        QVERIFY(window.next_word_action->isCheckable() && window.next_word_action->isChecked());
        QVERIFY(window.live_proofreading_action->isChecked());
        window.activateWindow();
        window.editor->setFocus();
        window.editor->moveCursor(QTextCursor::End);
        type_text(window.editor, QStringLiteral(" Мос"));
        // The popup opens from the event loop, so it is waited for. This also proves that
        // completion works before it is switched off.
        QTRY_VERIFY(window.editor->completion_popup_visible());
        QCOMPARE(window.editor->completion_rows().first(), QStringLiteral("Москва"));

        window.next_word_action->trigger();
        QVERIFY(!window.editor->completion_popup_visible());
        // The fallback is true, so a missing key fails the check as well: the choice must really
        // be written to the settings file.
        QCOMPARE(config::json_bool(studio.settings_file()["editor_assistance"]["next_word"], true), false);
        type_text(window.editor, QStringLiteral(" Мо"));
        // Absence cannot be polled for, so a fixed wait gives a popup time to appear if one were
        // still coming.
        QTest::qWait(200);
        QVERIFY(!window.editor->completion_popup_visible());
    }

    void book_card_retitles_the_window_and_the_recent_list() {
        Studio studio;
        open_book(studio);
        MainWindow& window = *studio.window;
        // The answer is queued before the action is triggered, because the dialog is run and
        // answered inside trigger(). The cast relies on the book card being the first dialog asked
        // for.
        studio.prompter->answers_dialog.append([](QDialog& dialog) {
            auto& card = static_cast<BookInfoDialog&>(dialog);
            QCOMPARE(card.genre_box()->currentText(), QStringLiteral("Роман"));
            card.title_field()->setText(QStringLiteral("   "));
            card.save_button()->click();  // refused: the title is empty
            // A result of 0 means the dialog has not been accepted, so the card stays open for the
            // second try.
            QVERIFY(!card.result());
            // The outer spaces must be trimmed: "  Белая Москва " is stored as "Белая Москва".
            card.title_field()->setText(QStringLiteral("  Белая Москва "));
            card.author_field()->setText(QStringLiteral("А. Автор"));
            // An emptied genre is not stored as empty; it becomes "Другое", as checked below.
            card.genre_box()->setEditText(QString());
            card.save_button()->click();
        });
        window.book_info_action->trigger();
        bool refused = false;
        // The whole log is searched, so the test does not depend on how many other questions were
        // asked before the warning.
        for (const auto& asked : studio.prompter->asked)
            refused = refused || (asked.kind == "warning" && asked.title == "Нужное поле" && asked.text == "Укажите название книги.");
        QVERIFY(refused);
        QCOMPARE(window.storage->get_meta("title"), QStringLiteral("Белая Москва"));
        QCOMPARE(window.storage->get_meta("book_genre"), QStringLiteral("Другое"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Белая Москва — Кастовир"));
        // Read from the settings file, where the open book is expected at the front of the recent
        // list under its new title.
        QCOMPARE(config::json_text(studio.settings_file()["recent_projects"][0]["title"]), QStringLiteral("Белая Москва"));
    }
};

QTEST_MAIN(TestWritingAids)
#include "test_writing_aids.moc"
