/*
 * Drives the main window's writing sprint, background sounds, speech and pet by calling its
 * methods directly. A test queues the dialog answers in the prompter, makes the call, then reads
 * the labels, the status bar and the prompter's record of what was asked. Sprint and pet time
 * comes from TestClock, which replaces the program's clock, so minutes pass without waiting. Book
 * adds an open project with one scene where a test needs text to count. TestClock is declared
 * before the window that reads it and so outlives it.
 */
#include "shell_fixture.h"
#include "test_project_lifecycle_support.h"

#include "app/config/clock.h"
#include "app/core/storage.h"
#include "app/services/project/atmosphere.h"
#include "app/ui/editor/editor.h"

#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTextCursor>
#include <QTimer>

using namespace orvel;
using orvel::test::Shell;

namespace {

// A test clock that moves a millisecond at every reading, as a real one does.
struct TestClock {
    // A fixed starting moment, so results don't depend on the day or hour the tests run.
    qint64 ms = QDateTime(QDate(2026, 3, 2), QTime(10, 0)).toMSecsSinceEpoch();
    TestClock() {
        // Reading the clock changes it: two readings in a row differ by one millisecond. The
        // function keeps a pointer to this object, so a TestClock must stay where it was built
        // until its destructor has run.
        clock::set_for_tests([this] { return QDateTime::fromMSecsSinceEpoch(++ms); });
    }
    // An empty function takes the place of the one that points into this object, so no later
    // reading can reach it after it is gone.
    ~TestClock() { clock::set_for_tests({}); }
    // Moves the time only and fires no timer, so the caller has to run the tick itself. Parts of a
    // millisecond are dropped.
    void advance(double seconds) { ms += qint64(seconds * 1000); }
};

// A shown window with a book open: one scene holding `text`.
struct Book {
    Shell shell;
    explicit Book(const QString& text = QStringLiteral("Раз два три.")) {
        // The book is written to disk first and then opened by path. The folder lies in the
        // shell's directory, which exists by now because members are built before this body runs.
        const QString folder = shell.dir.filePath("Книга");
        test::make_book(folder, "Книга", text);
        shell.window->open_project(folder);
    }
    MainWindow& window() { return *shell.window; }
    void type(const QString& words) {
        // textCursor() gives a copy, yet inserting through it edits the editor's document, so it
        // need not be set back. The words go to the very end, and a caller must bring the leading
        // blank or the first word would join the last one.
        QTextCursor caret = window().editor->textCursor();
        caret.movePosition(QTextCursor::End);
        caret.insertText(words);
    }
};

}  // namespace

class TestCompanions : public QObject {
    Q_OBJECT

private slots:
    void atmosphere_menu_in_order();
    void sprint_data();
    void sprint();
    void sprint_dialog_and_refusals();
    void sprint_ends_with_its_project();
    void ambience_messages();
    void volume_dialog_and_bad_setting();
    void speak_without_a_scene();
    void pet_follows_the_settings();
};

void TestCompanions::atmosphere_menu_in_order() {
    Shell shell;
    QStringList seen;
    for (QAction* action : shell.window->atmosphere_menu->actions()) seen << (action->isSeparator() ? "—" : action->text());
    QCOMPARE(seen, (QStringList{"Спринт письма…", "—", "Прослушать сцену", "Остановить озвучку", "—", "Тишина", "—",
                                "Дождь", "Камин", "Ночь", "Ветер", "Лес", "Поезд", "Корабль", "Космос", "—",
                                "Свой звук…", "Громкость…"}));
}

void TestCompanions::sprint_data() {
    // Minutes; steps: "+S" moves the clock S seconds and ticks, "type:…" adds words, "cut" deletes the text.
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("label");  // the sprint label after the last step
    QTest::addColumn<QString>("message");  // the box at the end, "-" for none yet
    // The clock has moved a few milliseconds since the end was set, so slightly less than 300
    // seconds remain. Parts of a second are cut off, which gives 04:59 and not 05:00.
    QTest::newRow("5 minutes at once") << 5 << "" << "спринт 04:59" << "-";
    // Minutes are not carried into hours: just under 7200 seconds shows as 119:59.
    QTest::newRow("two hours at once") << 120 << "" << "спринт 119:59" << "-";
    QTest::newRow("a second left") << 5 << "+298" << "спринт 00:01" << "-";
    // About 0.8 seconds remain, which is zero whole seconds, and that already ends the sprint. The
    // row above has just under two seconds left and still shows 00:01.
    QTest::newRow("under a second left ends") << 5 << "+299.2" << "" << "Спринт завершён без новых слов.";
    // The steps are split at blanks, so "четыре", "новых" and "слова." arrive as steps of their
    // own and are typed by the last branch of the loop. Together with "Ещё" that makes four words.
    QTest::newRow("words written") << 5 << "type:Ещё четыре новых слова. +300" << ""
                                   << "Спринт завершён. Написано слов: 4.";
    // The scene goes from three words to none and then to one, a difference of minus two. It is
    // told as no new words, not as a negative number.
    QTest::newRow("more deleted than written") << 5 << "cut type:Одно +300" << ""
                                               << "Спринт завершён без новых слов.";
}

void TestCompanions::sprint() {
    QFETCH(int, minutes);
    QFETCH(QString, steps);
    QFETCH(QString, label);
    QFETCH(QString, message);
    // Declared before the book so that it is destroyed after it, and the window has the test clock
    // for its whole life.
    TestClock clock;
    Book book;
    MainWindow& window = book.window();
    QVERIFY(window.storage);
    // Queued before the call, because the sprint asks for its length while _start_sprint runs.
    book.shell.prompter->answers_int = {minutes};
    window._start_sprint();
    // The record reads as the offered value, the range, the step and the two button texts. The
    // rows with 5 and 120 minutes sit on the two ends of that range.
    QCOMPARE(book.shell.prompter->last_integer_range, QStringLiteral("25 5..120 5 Начать/Отмена"));
    QVERIFY(window.sprint_timer->isActive());
    QCOMPARE(window.statusBar()->currentMessage(),
             QStringLiteral("Спринт на %1 мин начался. Просто пишите — счёт слов идёт.").arg(minutes));
    QStringList words_to_type;
    // Empty parts are skipped, so a row with no steps leaves the loop at once and the label is
    // what the start itself wrote.
    for (const QString& step : steps.split(' ', Qt::SkipEmptyParts)) {
        if (step.startsWith('+')) {
            clock.advance(step.mid(1).toDouble());
            // Called by hand in place of the timer, which would need real seconds and a running
            // event loop.
            window._sprint_tick();
        } else if (step.startsWith("type:")) {
            book.type(" " + step.mid(5));
        } else if (step == "cut") {
            window.editor->setPlainText(QString());
        } else {
            book.type(" " + step);
        }
    }
    QCOMPARE(window.sprint_label->text(), label);
    if (message == "-") {
        // sprint_end holds a value exactly while a sprint runs, so it serves as the running flag
        // here and in the tests below.
        QVERIFY(window.sprint_end);
        QCOMPARE(book.shell.prompter->kinds(), QStringList{"integer"});
    } else {
        QVERIFY(!window.sprint_end);
        QVERIFY(!window.sprint_timer->isActive());
        // The exact list shows that the end was announced in one box. An announcement repeated on
        // a later tick would add another entry.
        QCOMPARE(book.shell.prompter->kinds(), (QStringList{"integer", "information"}));
        QCOMPARE(book.shell.prompter->asked.last().text, message);
        QCOMPARE(window.pet_label->text(), "Домовой: " + message);
    }
    // In the rows marked "-" the sprint is still running here, and closing the project has to
    // succeed all the same.
    QVERIFY(window._close_project());
}

void TestCompanions::sprint_dialog_and_refusals() {
    TestClock clock;
    {
        Shell shell;
        // No answer is queued because the refusal must come before the question about minutes. The
        // block ends this shell before the one with a book is built.
        shell.window->_start_sprint();
        QCOMPARE(shell.prompter->asked.last().text, QStringLiteral("Сначала откройте проект."));
        QCOMPARE(shell.prompter->asked.last().title, QStringLiteral("Спринт письма"));
    }
    Book book;
    MainWindow& window = book.window();
    auto& prompter = *book.shell.prompter;
    // An empty optional stands for the author closing the dialog, as opposed to choosing a number.
    prompter.answers_int = {std::nullopt};
    window._start_sprint();  // cancelled
    QVERIFY(!window.sprint_end);

    prompter.answers_int = {10};
    window._start_sprint();
    // Copied by value, so it can be compared after the next call. With the clock moved 30 seconds
    // on, a sprint that was restarted would have an end 30 seconds later and fail the comparison.
    const double end = *window.sprint_end;
    clock.advance(30);
    prompter.answers_yes_no = {false};
    window._start_sprint();  // No keeps it running, its clock unchanged
    QCOMPARE(prompter.asked.last().title, QStringLiteral("Спринт уже идёт"));
    QCOMPARE(*window.sprint_end, end);
    // Yes stops the running sprint and does not begin another, so no number is queued. The two
    // words typed after the earlier No still count from the original start.
    prompter.answers_yes_no = {true};
    book.type(" Два слова.");
    window._start_sprint();
    QVERIFY(!window.sprint_end);
    QCOMPARE(prompter.asked.last().text, QStringLiteral("Спринт остановлен. Написано слов: 2."));
    QVERIFY(window._close_project());
}

void TestCompanions::sprint_ends_with_its_project() {
    TestClock clock;
    Book book;
    MainWindow& window = book.window();
    const QString other = book.shell.dir.filePath("Другая");
    // This text has 13 words against the first book's 3 at the start. Counting in the wrong book
    // would report 10 new words, while the right answer is 3.
    test::make_book(other, "Другая", QStringLiteral("В другой книге намного больше слов, чем в первой, и все они старые."));
    book.shell.prompter->answers_int = {25};
    window._start_sprint();
    book.type(" Три новых слова.");
    // The sprint has to be counted before the editor takes the new book's text, as the old words
    // can't be read from it afterwards.
    window.open_project(other);
    QCOMPARE(window.windowTitle(), QStringLiteral("Другая — Кастовир"));
    // Counted against the book it began in, told on the pet's line only.
    QVERIFY(!window.sprint_end);
    QCOMPARE(window.sprint_label->text(), QString());
    QCOMPARE(window.pet_label->text(), QStringLiteral("Домовой: Спринт остановлен. Написано слов: 3."));
    QVERIFY(!book.shell.prompter->kinds().contains("information"));
    QVERIFY(window._close_project());
}

void TestCompanions::ambience_messages() {
    Shell shell;
    MainWindow& window = *shell.window;
    // The test program has no sounds folder beside it.
    window._atmosphere_on("Дождь");
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Не найден встроенный звук «Дождь» (rain.mp3)."));
    window._atmosphere_off();
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Тишина."));

    // A real file with the wrong extension, so the refusal is about its format and not about a
    // missing file.
    const QString text = shell.dir.filePath("заметки.txt");
    QFile file(text);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("не звук");
    file.close();
    // Two answers for two calls: the path first, then a cancel. The second call must leave the
    // earlier message in the status bar.
    shell.prompter->answers_text = {text, std::nullopt};
    window._atmosphere_custom();
    QCOMPARE(shell.prompter->asked.last().title, QStringLiteral("Выберите фоновый звук"));
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Формат .txt не поддерживается."));
    // A refused file does not make its folder the remembered one; the setting stays empty.
    QCOMPARE(shell.settings->get_text("atmosphere_last_dir"), QString());
    window._atmosphere_custom();  // cancelled: nothing
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Формат .txt не поддерживается."));
}

void TestCompanions::volume_dialog_and_bad_setting() {
    Shell shell;
    MainWindow& window = *shell.window;
    // Text where a number belongs. The dialog then offers 40, as the recorded range shows, and the
    // chosen 70 replaces the bad value.
    shell.settings->data["atmosphere_volume"] = "loud";
    shell.prompter->answers_int = {70};
    window._atmosphere_volume();
    QCOMPARE(shell.prompter->asked.last().title, QStringLiteral("Громкость"));
    QCOMPARE(shell.prompter->asked.last().text, QStringLiteral("Громкость (0–100):"));
    QCOMPARE(shell.prompter->last_integer_range, QStringLiteral("40 0..100 1 /"));
    QCOMPARE(shell.settings->get_int("atmosphere_volume", 0), 70);
    // A second Settings object reads the same file, which shows that the volume was written to
    // disk and not just kept in memory.
    config::Settings reread(shell.settings_path(), QString(), std::make_unique<config::MemoryCredentialStore>());
    QCOMPARE(reread.get_int("atmosphere_volume", 0), 70);
}

void TestCompanions::speak_without_a_scene() {
    Shell shell;
    shell.window->_speak_scene();
    QCOMPARE(shell.prompter->kinds(), QStringList{"information"});
    QCOMPARE(shell.prompter->asked.last().title, QStringLiteral("Озвучка"));
    QCOMPARE(shell.prompter->asked.last().text, QStringLiteral("Сначала откройте сцену."));
    // Nothing is being spoken at this point, and stopping must still be accepted and reported.
    shell.window->_stop_speaking();
    QCOMPARE(shell.window->statusBar()->currentMessage(), QStringLiteral("Озвучка остановлена."));
}

void TestCompanions::pet_follows_the_settings() {
    TestClock clock;
    {
        // No project: the settings do not start the pet.
        Shell shell;
        shell.window->_apply_program_settings();
        QVERIFY(!shell.window->pet->timer->isActive());
    }
    Book book;
    MainWindow& window = book.window();
    QVERIFY(window.pet->timer->isActive());  // started by the bind
    // Before any key press the pause counts from the opening, not from 1970.
    clock.advance(120);
    // About 120 seconds have passed, so 200 leaves room. A pause counted from 1970 would be well
    // over a billion seconds.
    QVERIFY(window._pet_stats()->idle < 200);
    window.pet_label->setText("Домовой: привет");
    // Writing the value does not touch the pet; the call after it makes the window read the
    // setting again. The label is given a text first so that its clearing can be seen.
    book.shell.settings->data["pet_enabled"] = false;
    window._apply_program_settings();
    QVERIFY(!window.pet->timer->isActive());
    QCOMPARE(window.pet_label->text(), QString());
    book.shell.settings->data["pet_enabled"] = true;
    window._apply_program_settings();
    QVERIFY(window.pet->timer->isActive());
    QVERIFY(window._close_project());
    // With the project closed there is nothing to describe, so the result is empty and must be
    // tested before it is dereferenced.
    QVERIFY(!window._pet_stats());
}

QTEST_MAIN(TestCompanions)
#include "test_companions.moc"
