/*
 * Drives the writing sprint, the background sounds, the reading aloud and the pet through the
 * studio's own actions, and judges them by what the status bar, the prompter and the settings
 * show. Answers are queued on the prompter before an action is triggered, since the dialog asks
 * for them during that call. Sprint time comes from TestClock and hand-given ticks, so a two-hour
 * sprint costs no waiting. Where a book is needed, a Book opens one in a studio of its own and its
 * close method checks that the store is gone.
 */
#include "ui/support/studio_fixture.h"

#include "app/config/clock.h"
#include "app/core/storage.h"
#include "app/services/project/atmosphere.h"
#include "app/ui/editor/companion_commands.h"
#include "app/ui/editor/editor.h"
#include "app/ui/window/program_settings_dialog.h"

#include <QAudioDevice>
#include <QCheckBox>
#include <QLabel>
#include <QMediaDevices>
#include <QMenu>
#include <QStatusBar>
#include <QTextCursor>
#include <QTimer>

using namespace orvel;
using orvel::test::StudioFixture;

namespace {

// A test clock that moves a millisecond at every reading, as a real one does.
struct TestClock {
    qint64 ms = QDateTime(QDate(2026, 3, 2), QTime(10, 0)).toMSecsSinceEpoch();
    // The lambda keeps this object's address, so the clock has to stay where it was built and live
    // until its destructor takes the lambda away.
    TestClock() {
        // The time is moved before it is returned, so two readings are at least a millisecond
        // apart. The sprint's first label depends on that.
        clock::set_for_tests([this] { return QDateTime::fromMSecsSinceEpoch(++ms); });
    }
    ~TestClock() { clock::set_for_tests({}); }
    // The seconds may have a fraction: 299.2 moves the clock by 299200 ms. Anything below a
    // millisecond is cut off.
    void advance(double seconds) { ms += qint64(seconds * 1000); }
};

StudioFixture::Options shown() { return {.width = 1440}; }

// The reference is taken without a check, so the studio must have this controller.
CompanionCommands& companions(StudioFixture& studio) { return *studio.controller<CompanionCommands>(); }

QString status_message(StudioFixture& studio) { return studio.window().statusBar()->currentMessage(); }

// The status bar's line that starts with `prefix` ("Домовой: ", "спринт "); empty when none does.
QString status_line(StudioFixture& studio, const QString& prefix) {
    for (QLabel* label : studio.window().statusBar()->findChildren<QLabel*>()) {
        if (label->text().startsWith(prefix)) return label->text();
    }
    return {};
}

// One second of the sprint's clock, as its timer gives it.
void sprint_tick(StudioFixture& studio) {
    // The timer's signal is raised by name, so no real second has to pass. The direct connection
    // runs the connected slots before this returns, and the caller can read the label at once.
    QVERIFY(QMetaObject::invokeMethod(companions(studio).sprint_timer, "timeout", Qt::DirectConnection));
}

// The program settings with the pet switched as asked, saved.
void set_pet_in_settings(StudioFixture& studio, bool enabled) {
    // The handler waits in the queue until the trigger below opens the dialog. Queued after it,
    // the answer would come too late.
    studio.prompter->answers_dialog.append([enabled](QDialog& dialog) {
        auto& settings = static_cast<ProgramSettingsDialog&>(dialog);
        settings.pet_check->setChecked(enabled);
        settings.save();
    });
    studio.trigger("program_settings");
}

// A shown window with a book open: one scene holding `text`.
struct Book {
    StudioFixture shell{shown()};
    explicit Book(const QString& text = QStringLiteral("Раз два три.")) {
        const QString folder = shell.dir.filePath("Книга");
        test::make_book(folder, "Книга", text);
        shell.studio->open_project(folder);
    }
    void type(const QString& words) {
        // The text goes in through a copy of the cursor, so the document changes without any key
        // event.
        QTextCursor caret = shell.editor().textCursor();
        caret.movePosition(QTextCursor::End);
        caret.insertText(words);
    }
    void close() {
        // Closing has to succeed and leave no store behind, which also shows that no sprint or pet
        // held the project open.
        QVERIFY(shell.studio->close_project());
        QVERIFY(!shell.store());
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
    void a_sound_into_nothing_is_told();
    void volume_dialog_and_bad_setting();
    void speak_without_a_scene();
    void pet_follows_the_settings();
    void sprint_timer_waits_for_a_sprint();
};

void TestCompanions::atmosphere_menu_in_order() {
    StudioFixture shell(shown());
    QMenu* atmosphere_menu = shell.menu(QStringLiteral("Атмосфера"));
    QVERIFY(atmosphere_menu);
    QStringList seen;
    for (QAction* action : atmosphere_menu->actions()) seen << (action->isSeparator() ? "—" : action->text());
    // The whole menu is compared at once, separators included, so an item moved to another group
    // fails as surely as a missing one.
    QCOMPARE(seen, (QStringList{"Спринт письма…", "—", "Прослушать сцену", "Остановить озвучку", "—", "Тишина", "—",
                                "Дождь", "Камин", "Ночь", "Ветер", "Лес", "Поезд", "Корабль", "Космос", "—",
                                "Свой звук…", "Громкость…"}));
}

// A space separates steps as well, so a typed phrase falls into several of them: the first word
// carries "type:" and the rest come through as bare words.
void TestCompanions::sprint_data() {
    // Minutes; steps: "+S" moves the clock S seconds and ticks, "type:…" adds words, "cut" deletes the text.
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("label");  // the sprint label after the last step
    QTest::addColumn<QString>("message");  // the box at the end, "-" for none yet
    // The label shows whole seconds, rounded down. The clock moves a few milliseconds between the
    // start and the label, so a little under 300 s is left, which reads 04:59 and not 05:00.
    QTest::newRow("5 minutes at once") << 5 << "" << "спринт 04:59" << "-";
    QTest::newRow("two hours at once") << 120 << "" << "спринт 119:59" << "-";
    // 300 less 298 leaves 2 s, and the milliseconds spent on readings bring it just under, so
    // 00:01 is shown.
    QTest::newRow("a second left") << 5 << "+298" << "спринт 00:01" << "-";
    // About 0.8 s is left, which is zero whole seconds: the sprint ends instead of showing 00:00.
    QTest::newRow("under a second left ends") << 5 << "+299.2" << "" << "Спринт завершён без новых слов.";
    QTest::newRow("words written") << 5 << "type:Ещё четыре новых слова. +300" << ""
                                   << "Спринт завершён. Написано слов: 4.";
    // The book starts with three words, the cut leaves none and one is typed, so the difference is
    // 1 - 3 = -2. It is told as no new words, not as a negative number.
    QTest::newRow("more deleted than written") << 5 << "cut type:Одно +300" << ""
                                               << "Спринт завершён без новых слов.";
}

void TestCompanions::sprint() {
    QFETCH(int, minutes);
    QFETCH(QString, steps);
    QFETCH(QString, label);
    QFETCH(QString, message);
    // Declared before the book, the clock is in place when the studio starts and goes away after
    // the studio is destroyed.
    TestClock clock;
    Book book;
    StudioFixture& studio = book.shell;
    CompanionCommands& sprint = companions(studio);
    QVERIFY(studio.store());
    studio.prompter->answers_int = {minutes};
    studio.trigger("sprint");
    // The prompter records what the dialog offered: 25 minutes to begin with, 5 to 120 allowed in
    // steps of 5, and the texts of the two buttons.
    QCOMPARE(studio.prompter->last_integer_range, QStringLiteral("25 5..120 5 Начать/Отмена"));
    QVERIFY(sprint.sprint_timer->isActive());
    QCOMPARE(status_message(studio),
             QStringLiteral("Спринт на %1 мин начался. Просто пишите — счёт слов идёт.").arg(minutes));
    QStringList words_to_type;
    for (const QString& step : steps.split(' ', Qt::SkipEmptyParts)) {
        if (step.startsWith('+')) {
            clock.advance(step.mid(1).toDouble());
            // Moving the clock alone changes nothing on the screen. The tick makes the sprint
            // compare the time with its end.
            sprint_tick(studio);
        } else if (step.startsWith("type:")) {
            book.type(" " + step.mid(5));
        } else if (step == "cut") {
            studio.editor().setPlainText(QString());
        } else {
            // A bare word continues the phrase begun by "type:". The space put before it keeps it
            // from joining the previous word.
            book.type(" " + step);
        }
    }
    QCOMPARE(status_line(studio, "спринт "), label);
    if (message == "-") {
        QVERIFY(sprint.sprint_end);
        // While the sprint runs, the question about its length is the only prompt so far. A
        // finished one adds exactly one message box.
        QCOMPARE(studio.prompter->kinds(), QStringList{"integer"});
    } else {
        QVERIFY(!sprint.sprint_end);
        QVERIFY(!sprint.sprint_timer->isActive());
        QCOMPARE(studio.prompter->kinds(), (QStringList{"integer", "information"}));
        QCOMPARE(studio.prompter->asked.last().text, message);
        // The result is told twice, in the box and on the pet's line, with the same words.
        QCOMPARE(status_line(studio, "Домовой: "), "Домовой: " + message);
    }
    book.close();
}

void TestCompanions::sprint_dialog_and_refusals() {
    TestClock clock;
    {
        // This studio has no project open, so the sprint is refused before any length is asked
        // for.
        StudioFixture shell(shown());
        shell.trigger("sprint");
        QCOMPARE(shell.prompter->asked.last().text, QStringLiteral("Сначала откройте проект."));
        QCOMPARE(shell.prompter->asked.last().title, QStringLiteral("Спринт письма"));
    }
    Book book;
    CompanionCommands& sprint = companions(book.shell);
    auto& prompter = *book.shell.prompter;
    // An empty answer stands for the cancelled dialog and must leave no sprint behind.
    prompter.answers_int = {std::nullopt};
    book.shell.trigger("sprint");  // cancelled
    QVERIFY(!sprint.sprint_end);

    prompter.answers_int = {10};
    book.shell.trigger("sprint");
    // The end is copied out as a number. After 30 s on the clock a restarted sprint would have a
    // later one, so equality proves that the running sprint was left alone.
    const double end = *sprint.sprint_end;
    clock.advance(30);
    prompter.answers_yes_no = {false};
    book.shell.trigger("sprint");  // No keeps it running, its clock unchanged
    QCOMPARE(prompter.asked.last().title, QStringLiteral("Спринт уже идёт"));
    QCOMPARE(*sprint.sprint_end, end);
    prompter.answers_yes_no = {true};
    book.type(" Два слова.");
    // Triggering during a sprint and answering yes stops it and does not begin another: sprint_end
    // is empty afterwards, and the two words just typed are counted.
    book.shell.trigger("sprint");
    QVERIFY(!sprint.sprint_end);
    QCOMPARE(prompter.asked.last().text, QStringLiteral("Спринт остановлен. Написано слов: 2."));
    book.close();
}

void TestCompanions::sprint_ends_with_its_project() {
    TestClock clock;
    Book book;
    StudioFixture& studio = book.shell;
    const QString other = studio.dir.filePath("Другая");
    // The other book is longer on purpose. It has 13 words against the 3 the sprint began with, so
    // a count taken after the switch would give 10 instead of the 3 typed.
    test::make_book(other, "Другая", QStringLiteral("В другой книге намного больше слов, чем в первой, и все они старые."));
    studio.prompter->answers_int = {25};
    studio.trigger("sprint");
    QVERIFY(!status_line(studio, "спринт ").isEmpty());
    book.type(" Три новых слова.");
    // The project is replaced while the sprint runs, so its words have to be counted before the
    // first book's text leaves the editor.
    studio.studio->open_project(other);
    QCOMPARE(studio.window().windowTitle(), QStringLiteral("Другая — Кастовир"));
    // Counted against the book it began in, told on the pet's line only.
    QVERIFY(!companions(studio).sprint_end);
    QCOMPARE(status_line(studio, "спринт "), QString());
    QCOMPARE(status_line(studio, "Домовой: "), QStringLiteral("Домовой: Спринт остановлен. Написано слов: 3."));
    // A message box would interrupt the opening of the next book, so the result must not have
    // raised one.
    QVERIFY(!studio.prompter->kinds().contains("information"));
    book.close();
}

void TestCompanions::ambience_messages() {
    StudioFixture shell(shown());
    // The test program has no sounds folder beside it.
    shell.trigger("ambience.Дождь");
    QCOMPARE(status_message(shell), QStringLiteral("Не найден встроенный звук «Дождь» (rain.mp3)."));
    shell.trigger("silence");
    QCOMPARE(status_message(shell), QStringLiteral("Тишина."));

    const QString text = shell.dir.filePath("заметки.txt");
    QFile file(text);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("не звук");
    file.close();
    // Two answers for two triggers: the first picks the text file, the second cancels the choice.
    shell.prompter->answers_text = {text, std::nullopt};
    shell.trigger("custom_sound");
    QCOMPARE(shell.prompter->asked.last().title, QStringLiteral("Выберите фоновый звук"));
    QCOMPARE(status_message(shell), QStringLiteral("Формат .txt не поддерживается."));
    // A refused file does not change the remembered folder, so the setting is still empty.
    QCOMPARE(shell.settings->get_text("atmosphere_last_dir"), QString());
    shell.trigger("custom_sound");  // cancelled: nothing
    // The old message still stands, which shows that cancelling reports nothing.
    QCOMPARE(status_message(shell), QStringLiteral("Формат .txt не поддерживается."));
}

void TestCompanions::a_sound_into_nothing_is_told() {
    // The case exists only where there is nothing to play on, so a machine with an output skips
    // it.
    if (!QMediaDevices::audioOutputs().isEmpty()) QSKIP("this machine has an audio output");
    StudioFixture shell(shown());
    const QString sound = shell.dir.filePath("дождь.wav");
    // A real sound file is copied under a new name, so neither its format nor its content gives a
    // reason for refusal. The name without its extension appears in the status line.
    QVERIFY(QFile::copy(qEnvironmentVariable("ORVEL_TEST_BINARY_DIR") + "/assets/sounds/fire.wav", sound));
    shell.prompter->answers_text = {sound};
    shell.trigger("custom_sound");
    // The start is announced at once, before the lack of an output is noticed. The wait that
    // follows is for the second message to replace this one.
    QCOMPARE(status_message(shell), QStringLiteral("Атмосфера: Свой звук — дождь · играет по кругу"));
    // The start's line does not stay the last word: the silence is told and the sound stops.
    QTRY_COMPARE_WITH_TIMEOUT(status_message(shell),
                              QStringLiteral("Атмосфера остановлена — звук не воспроизводится: ") + SOUND_NO_OUTPUT,
                              10000);
    // Nothing counts as playing any more, so the state agrees with the message.
    QVERIFY(!companions(shell).atmosphere->current);
}

void TestCompanions::volume_dialog_and_bad_setting() {
    StudioFixture shell(shown());
    // A word stands where a number belongs. The dialog must still open, and it starts from 40.
    shell.settings->data["atmosphere_volume"] = "loud";
    shell.prompter->answers_int = {70};
    shell.trigger("sound_volume");
    QCOMPARE(shell.prompter->asked.last().title, QStringLiteral("Громкость"));
    QCOMPARE(shell.prompter->asked.last().text, QStringLiteral("Громкость (0–100):"));
    QCOMPARE(shell.prompter->last_integer_range, QStringLiteral("40 0..100 1 /"));
    QCOMPARE(shell.settings->get_int("atmosphere_volume", 0), 70);
    // A second settings object reads the same path, which proves that the new volume reached the
    // file and not just memory.
    config::Settings reread(shell.settings_path(), QString(), std::make_unique<config::MemoryCredentialStore>());
    QCOMPARE(reread.get_int("atmosphere_volume", 0), 70);
}

void TestCompanions::speak_without_a_scene() {
    StudioFixture shell(shown());
    shell.trigger("speak_scene");
    QCOMPARE(shell.prompter->kinds(), QStringList{"information"});
    QCOMPARE(shell.prompter->asked.last().title, QStringLiteral("Озвучка"));
    QCOMPARE(shell.prompter->asked.last().text, QStringLiteral("Сначала откройте сцену."));
    // Nothing is being read aloud here, yet the command still answers in the status bar.
    shell.trigger("stop_speaking");
    QCOMPARE(status_message(shell), QStringLiteral("Озвучка остановлена."));
}

void TestCompanions::pet_follows_the_settings() {
    TestClock clock;
    {
        // No project: the settings do not start the pet.
        StudioFixture shell(shown());
        // The setting is saved even without a project, but the timer waits for a book to be
        // opened.
        set_pet_in_settings(shell, true);
        QCOMPARE(status_message(shell), QStringLiteral("Настройки применены."));
        QVERIFY(!companions(shell).pet->timer->isActive());
    }
    Book book;
    StudioFixture& studio = book.shell;
    CompanionCommands& companion = companions(studio);
    QVERIFY(companion.pet->timer->isActive());  // started by the bind
    // Before any key press the pause counts from the opening, not from 1970.
    clock.advance(120);
    // Idle time is in seconds: 120 from the advance plus a few milliseconds of readings stay under
    // 200. Counted from 1970 it would be over a billion.
    QVERIFY(companion._pet_stats()->idle < 200);
    // The signal is raised directly, so the check of the line does not wait for the pet to speak
    // by itself.
    emit companion.pet->say(QStringLiteral("Домовой: привет"));
    QCOMPARE(status_line(studio, "Домовой: "), QStringLiteral("Домовой: привет"));
    set_pet_in_settings(studio, false);
    QVERIFY(!companion.pet->timer->isActive());
    // Switching the pet off also takes its last words from the status bar, not just the timer
    // behind them.
    QCOMPARE(status_line(studio, "Домовой: "), QString());
    set_pet_in_settings(studio, true);
    QVERIFY(companion.pet->timer->isActive());
    book.close();
    // Without a project there are no statistics, and the result is empty rather than filled with
    // zeros.
    QVERIFY(!companion._pet_stats());
}

void TestCompanions::sprint_timer_waits_for_a_sprint() {
    StudioFixture shell(shown());
    // The timer is looked up by its object name and must be the controller's own, so the name in
    // the window and the member stay in step.
    auto* timer = shell.window().findChild<QTimer*>(QStringLiteral("sprint_timer"));
    QCOMPARE(timer, companions(shell).sprint_timer);
    QCOMPARE(timer->interval(), 1000);
    // It has to repeat, since one start serves the whole sprint with a tick each second. It stays
    // idle until then, so an open studio is not woken for nothing.
    QVERIFY(!timer->isSingleShot());
    QVERIFY(!timer->isActive());
}

QTEST_MAIN(TestCompanions)
#include "test_companions.moc"
