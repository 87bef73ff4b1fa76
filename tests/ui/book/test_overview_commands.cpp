/*
 * Runs the whole studio window and checks that the overview page, the statistics page, the menus
 * and the command palette lead to the same commands. Each test makes its own StudioFixture, most
 * open a new book in it, and a command is then started by its name, a button, a signal or a
 * palette row. The fixture's prompter records the questions asked and plays back scripted answers,
 * so dialogs can be checked as kind and title. Helpers find the pages among the window's children.
 * Some results arrive only through the event loop, and those are waited for with the QTRY macros.
 */
#include "app/config/clock.h"
#include "app/services/analysis/manuscript_readiness.h"
#include "app/services/project/project_journey.h"
#include "app/ui/analysis/project_dashboard.h"
#include "app/ui/analysis/readiness_dialog.h"
#include "app/ui/analysis/review_panel.h"
#include "app/ui/analysis/stats_panel.h"
#include "app/ui/editor/editor.h"
#include "app/ui/window/command_palette.h"
#include "app/ui/window/studio_tabs.h"
#include "app/ui/window/welcome_dialog.h"
#include "ui/support/studio_fixture.h"

#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>

using namespace orvel;
using Studio = test::StudioFixture;

namespace {

// A book as the new-book dialog leaves it: title, author and genre, no goal, one empty scene.
QString open_new_book(Studio& studio) {
    const QString folder = studio.folder("Книга");
    // QVERIFY leaves with a bare return, which a function returning a QString cannot hold, so
    // these steps run inside a void lambda.
    [&] {
        QVERIFY(QDir().mkpath(folder));
        Storage store(folder);
        journey::ProjectProfile profile;
        profile.title = QStringLiteral("Северный ветер");
        profile.author = QStringLiteral("Анна");
        journey::initialize_project(store, profile);
        // This store has to be closed before the window opens the same folder through a store of
        // its own.
        QVERIFY(store.close().ok);
    }();
    studio.studio->open_project(folder);
    return folder;
}

ProjectDashboard* overview_of(Studio& studio) { return studio.window().findChild<ProjectDashboard*>(); }

// The central area: the overview is its first page, the editor's surface its second.
QStackedWidget* central_of(Studio& studio) {
    // The stack is reached through its page: a widget added to a QStackedWidget has the stack as
    // its parent. Null when there is no overview.
    ProjectDashboard* overview = overview_of(studio);
    return overview ? qobject_cast<QStackedWidget*>(overview->parentWidget()) : nullptr;
}

bool editor_shown(Studio& studio) {
    QStackedWidget* central = central_of(studio);
    // Asks whether the stack's current page contains the editor. It does not ask whether the
    // window is on screen, so it works without show().
    return central && central->currentWidget() && central->currentWidget()->isAncestorOf(&studio.editor());
}

StudioTabs* tabs_of(Studio& studio) { return studio.window().findChild<StudioTabs*>(); }

QDockWidget* studio_dock(Studio& studio) {
    // The dock is known by its content, the tabs, and not by a name; null if no dock holds them.
    for (auto* dock : studio.window().findChildren<QDockWidget*>()) {
        if (dock->widget() == tabs_of(studio)) return dock;
    }
    return nullptr;
}

// Replaces the scene's whole text, as textCursor() carries the selection that insertText()
// overwrites. Later word counts are therefore those of the last text, not a sum. The save makes
// the counts visible to the pages.
void type_words(Studio& studio, const QString& text) {
    studio.editor().selectAll();
    studio.editor().textCursor().insertText(text);
    QVERIFY(studio.session().save_open_scene(false));
}

}  // namespace

// Has no init() or cleanup(): a Studio is local to its test, so windows, books and recorded
// questions do not carry over.
class TestOverviewCommands : public QObject {
    Q_OBJECT

private slots:
    void new_book_shows_its_route_and_next_step();
    void overview_requests_reach_their_commands_data();
    void overview_requests_reach_their_commands();
    void scene_requests_open_the_scene();
    void what_next();
    void goal_command();
    void statistics_page_shows_today();
    void palette_rows();
    void menu_rows();
    void readiness_card_actions_open_the_book_card();
};

void TestOverviewCommands::new_book_shows_its_route_and_next_step() {
    Studio studio;
    ProjectDashboard* overview = overview_of(studio);
    QVERIFY(overview);
    QVERIFY(central_of(studio));
    QCOMPARE(central_of(studio)->widget(0), overview);
    // The page is there from the start but stays disabled until a book is open.
    QVERIFY(!overview->isEnabled());

    // Shown before the book is opened, since the count and check of the copy below wait for the
    // window to be painted.
    studio.window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&studio.window()));
    open_new_book(studio);
    QCOMPARE(central_of(studio)->currentWidget(), overview);
    QVERIFY(overview->isEnabled());
    QCOMPARE(overview->title_label()->text(), QStringLiteral("Северный ветер"));
    // Title, author and genre are filled in but the goal is not, so the route names the goal as
    // its next stop while the larger step asks for the first paragraph.
    QCOMPARE(overview->route_label()->text(), QStringLiteral("МАРШРУТ КНИГИ · 3 ИЗ 5 · Далее: Цель"));
    QCOMPARE(overview->next_title_label()->text(), QStringLiteral("Напишите первый абзац"));
    QCOMPARE(overview->next_button()->text(), QStringLiteral("Перейти к сцене"));
    // The opening's own copy is counted and checked, right after the window's first paint.
    QTRY_VERIFY(!overview->checks_pending());
    QCOMPARE(overview->backups_card()->value->text(), QStringLiteral("1"));
    QVERIFY(overview->protection_label()->text().startsWith(QStringLiteral("Рабочая база исправна.")));

    // An immediate copy refreshes the page.
    studio.prompter->answers_yes_no.clear();
    studio.trigger(QStringLiteral("backup_now"));
    // Polled, because the new count need not be there when the command returns. The copy from the
    // opening was the first, this one is the second.
    QTRY_COMPARE(overview->backups_card()->value->text(), QStringLiteral("2"));
}

void TestOverviewCommands::overview_requests_reach_their_commands_data() {
    // The full signature with its brackets, as indexOfSignal() looks it up; a bare name would not
    // be found.
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<QString>("asked");  // the first question the command asks, "kind|title"
    QTest::newRow("backup") << QByteArray("backup_requested()") << "information|Резервная копия";
    QTest::newRow("health") << QByteArray("health_requested()") << "dialog|Резервные копии";
    QTest::newRow("readiness") << QByteArray("readiness_requested()") << "dialog|Готовность рукописи";
    QTest::newRow("goal") << QByteArray("goal_requested()") << "dialog|Цель книги";
    QTest::newRow("book card") << QByteArray("book_info_requested()") << "dialog|Карточка книги";
    QTest::newRow("new scene") << QByteArray("scene_create_requested()") << "text|Новая сцена";
}

void TestOverviewCommands::overview_requests_reach_their_commands() {
    QFETCH(QByteArray, signal);
    QFETCH(QString, asked);
    Studio studio;
    open_new_book(studio);
    // Opening the book may already have asked something. Clearing the record makes first() the
    // question of the command under test.
    studio.prompter->asked.clear();
    ProjectDashboard* overview = overview_of(studio);
    // Gives -1 for an unknown signature, so a renamed signal fails here by itself and not as a
    // missing question.
    const int index = overview->metaObject()->indexOfSignal(signal.constData());
    QVERIFY(index >= 0);
    // Emitting through the meta-object is what a click on the page's button does.
    QVERIFY(overview->metaObject()->method(index).invoke(overview, Qt::DirectConnection));
    // The direct connection runs the slots inside invoke(), so the question is already recorded
    // and nothing has to be waited for.
    QVERIFY(!studio.prompter->asked.isEmpty());
    const auto& first = studio.prompter->asked.first();
    QCOMPARE(first.kind + QLatin1Char('|') + first.title, asked);
}

void TestOverviewCommands::scene_requests_open_the_scene() {
    Studio studio;
    open_new_book(studio);
    const qint64 chapter = studio.store()->chapters().first().id();
    // Added straight to the store and not opened, so the request below has to change the open
    // scene to pass.
    const qint64 second = studio.store()->add_scene(chapter, QStringLiteral("Вторая"));
    ProjectDashboard* overview = overview_of(studio);
    emit overview->scene_requested(second);
    QCOMPARE(studio.session().open_scene(), std::optional<qint64>(second));
    // Opening a scene has to turn the central area from the overview to the editor as well.
    QVERIFY(editor_shown(studio));

    emit overview->analyzer_requested();
    QVERIFY(studio.page<ReviewPanel>());
    QCOMPARE(tabs_of(studio)->currentWidget(), studio.page<ReviewPanel>());
    // Choosing the tab is not enough: the dock around the tabs has to be open, or the page would
    // be chosen out of sight.
    QVERIFY(!studio_dock(studio)->isHidden());
}

void TestOverviewCommands::what_next() {
    Studio studio;
    // Without a book: the start centre.
    bool welcomed = false;
    // Set up before the command is triggered, so that it is already watching when the start centre
    // appears. It closes the dialog and sets the flag.
    QTimer* poll = test::when_shown<WelcomeDialog>([](WelcomeDialog& dialog) { dialog.reject(); }, &welcomed);
    studio.trigger(QStringLiteral("what_next"));
    delete poll;
    QVERIFY(welcomed);

    // Keyboard focus needs a shown window, and the next button is expected to take it from the
    // editor later on.
    studio.show();
    open_new_book(studio);
    studio.editor().setFocus();
    type_words(studio, QStringLiteral("Первая фраза книги."));
    // Page 1 is the editor. Starting there shows that the command itself brings the overview back.
    central_of(studio)->setCurrentIndex(1);
    QVERIFY(editor_shown(studio));
    studio.trigger(QStringLiteral("what_next"));
    QCOMPARE(central_of(studio)->currentWidget(), overview_of(studio));
    // Focus arrives through window events, so it is polled.
    QTRY_VERIFY(overview_of(studio)->next_button()->hasFocus());
    QCOMPARE(studio.window().statusBar()->currentMessage(),
             QStringLiteral("На обзоре показан один следующий шаг по состоянию книги."));
    // Now with words, the step is the book's goal.
    QCOMPARE(overview_of(studio)->next_button()->text(), QStringLiteral("Настроить цель"));
}

void TestOverviewCommands::goal_command() {
    Studio studio;
    // Without a book the command explains itself and opens no dialog; asked_line() gives kind,
    // title and text in one string.
    studio.trigger(QStringLiteral("book_goal"));
    QCOMPARE(studio.asked_line(0), QStringLiteral("information|Цель книги|Сначала откройте проект."));

    open_new_book(studio);
    type_words(studio, QStringLiteral("Раз два три четыре пять."));
    ProjectDashboard* overview = overview_of(studio);
    auto* stats_page = studio.page<StatsPanel>();
    QVERIFY(stats_page);

    // Cancel changes nothing and says nothing.
    studio.window().statusBar()->clearMessage();
    overview->goal_button()->click();
    // The new book's goal of 0 is still in place after the cancel.
    QCOMPARE(studio.store()->get_meta("goal_words"), QStringLiteral("0"));
    QVERIFY(studio.window().statusBar()->currentMessage().isEmpty());

    // Through the statistics page's own button this time.
    studio.prompter->answers_dialog.append([](QDialog& dialog) {
        // A cast to a reference throws if some other dialog was opened, so a wrong dialog cannot
        // pass unnoticed.
        auto& goal = dynamic_cast<GoalDialog&>(dialog);
        goal.words_box()->setValue(80000);
        goal.save_button()->click();
    });
    stats_page->goal_button()->click();
    QCOMPARE(studio.store()->get_meta("goal_words"), QStringLiteral("80000"));
    QCOMPARE(studio.window().statusBar()->currentMessage(), QStringLiteral("Цель обновлена."));
    // The text typed above has five words, and 80 000 less 5 leaves 79 995. The dialog was opened
    // from the statistics page, yet the overview has to follow too.
    QCOMPARE(overview->goal_label()->text(), QStringLiteral("5 из 80 000 слов · осталось 79 995"));
    // isHidden() tells whether the bar itself was hidden; isVisible() would depend on its parents
    // as well, and this test does not show the window.
    QVERIFY(!overview->goal_bar()->isHidden());
    QVERIFY(stats_page->goal_label()->text().startsWith(QStringLiteral("Написано 5 из 80 000 слов")));
    QVERIFY(!stats_page->goal_bar()->isHidden());
}

void TestOverviewCommands::statistics_page_shows_today() {
    Studio studio;
    auto* stats_page = studio.page<StatsPanel>();
    QVERIFY(stats_page);
    StudioTabs* tabs = tabs_of(studio);
    const int index = tabs->indexOf(stats_page);
    QVERIFY(index >= 0);
    QCOMPARE(tabs->tabText(index), QStringLiteral("Статистика"));
    QCOMPARE(tabs->tabGroup(index), QStringLiteral("Писать"));
    QCOMPARE(stats_page->value_label("total")->text(), QStringLiteral("—"));

    open_new_book(studio);
    type_words(studio, QStringLiteral("Утро было тихим и ясным."));
    // The text was saved before the page became the current tab, so the figures below also cover
    // words written while another tab was in front.
    tabs->setCurrentWidget(stats_page);
    QCOMPARE(tabs->currentWidget(), stats_page);
    QCOMPARE(stats_page->value_label("total")->text(), QStringLiteral("5"));
    QCOMPARE(stats_page->value_label("today")->text(), QStringLiteral("5"));
    const QList<DayWritten> days = stats_page->chart()->days();
    // A book begun today has a history of one day, with the words of the text typed above and no
    // empty days before it.
    QCOMPARE(days.size(), 1);
    QCOMPARE(days.last().date, clock::now().date().toString(Qt::ISODate));
    QCOMPARE(days.last().written, 5);

    // The 10-second refresh reads it again while it is shown.
    type_words(studio, QStringLiteral("Утро было тихим и ясным. Потом пошёл дождь."));
    auto* status_timer = studio.window().findChild<QTimer*>(QStringLiteral("status_timer"));
    QVERIFY(status_timer);
    // Fires the window's own timer once and at once, without waiting out its interval. A
    // single-shot timer is no longer active after its timeout, which is what the next wait looks
    // for.
    status_timer->setSingleShot(true);
    status_timer->start(0);
    QTRY_VERIFY(!status_timer->isActive());
    QCOMPARE(stats_page->value_label("total")->text(), QStringLiteral("8"));
}

void TestOverviewCommands::palette_rows() {
    Studio studio({.width = 1200});
    open_new_book(studio);
    QStringList seen;
    // Each row reads "SECTION\ntitle\nhint".
    for (const QString& row : studio.palette_rows()) {
        // Turns the section and title lines of a row into "title | SECTION" and drops the hint.
        seen << row.section(QLatin1Char('\n'), 1, 1) + QStringLiteral(" | ") + row.section(QLatin1Char('\n'), 0, 0);
    }
    const QStringList ours{"Цель книги | РУКОПИСЬ",
                           "Название и автор книги | РУКОПИСЬ",
                           "Готовность рукописи | ВЫПУСК",
                           "Что мне делать дальше? | ДЕЙСТВИЯ",
                           "Резервная копия сейчас | ДЕЙСТВИЯ",
                           "Восстановить резервную копию | ДЕЙСТВИЯ",
                           "Здоровье проекта | ДЕЙСТВИЯ",
                           "Статистика | РАЗДЕЛЫ  ·  Писать"};
    // Starting at -1 lets the first row stand at 0. A missing row also gives -1, which is not
    // above the last place, so one check covers both absence and order. Other rows may stand in
    // between.
    qsizetype last = -1;
    for (const QString& row : ours) {
        const qsizetype at = seen.indexOf(row);
        QVERIFY2(at > last, qPrintable(row));
        last = at;
    }
    // The goal row runs the goal command.
    studio.prompter->asked.clear();
    studio.palette_rows(QStringLiteral("Цель книги"));
    // Two dialogs are recorded for this run, and the last of them has to be the goal's.
    QCOMPARE(studio.prompter->kinds(), (QStringList{"dialog", "dialog"}));
    QCOMPARE(studio.prompter->asked.last().title, QStringLiteral("Цель книги"));
}

void TestOverviewCommands::menu_rows() {
    Studio studio;
    // Separators are kept as dashes, so their places can be compared and an index into the texts
    // is also an index into the actions.
    const auto texts = [](QMenu* menu) {
        QStringList out;
        for (QAction* action : menu->actions()) out << (action->isSeparator() ? QStringLiteral("—") : action->text());
        return out;
    };
    QMenu* edit_menu = studio.menu(QStringLiteral("Правка"));
    QMenu* help_menu = studio.menu(QStringLiteral("Справка"));
    QVERIFY(edit_menu && help_menu);
    const QStringList edit = texts(edit_menu);
    const qsizetype goal = edit.indexOf(QStringLiteral("Цель книги…"));
    // Above 0 and not just found, since the slice below starts one row earlier.
    QVERIFY(goal > 0);
    QCOMPARE(edit.mid(goal - 1, 3),
             (QStringList{"Карта появлений героев…", "Цель книги…", "Название и автор книги…"}));
    QCOMPARE(texts(help_menu).mid(0, 3), (QStringList{"Справка…", "Что мне делать дальше?", "—"}));

    // Triggers the menu's own action, which has to end in the same message as the goal command
    // without a book.
    edit_menu->actions().at(goal)->trigger();
    QCOMPARE(studio.asked_line(0), QStringLiteral("information|Цель книги|Сначала откройте проект."));
}

void TestOverviewCommands::readiness_card_actions_open_the_book_card() {
    Studio studio;
    // A book without a title, an author or a genre: each check fails and leads to the card.
    studio.open_new_book(QStringLiteral("bare"), QString());
    for (const char* key : {"title", "author", "genre"}) {
        // Cleared on each pass, so the two dialogs counted below belong to this key alone.
        studio.prompter->asked.clear();
        QString label;
        // One answer for the first dialog only. It finds the failed check, selects its row and
        // presses the button that is to open the second.
        studio.prompter->answers_dialog = {[&](QDialog& dialog) {
            auto& centre = static_cast<ReadinessDialog&>(dialog);
            for (const ReadinessCheck& check : centre.report().checks) {
                // The rows show labels and not keys, so the key is first turned into its label
                // through the report.
                if (check.key == QLatin1String(key)) label = check.label;
            }
            for (int row = 0; row < centre.checks()->count(); ++row) {
                if (centre.checks()->item(row)->text().contains(label)) centre.checks()->setCurrentRow(row);
            }
            QTest::mouseClick(centre.action_button(), Qt::LeftButton);
        }};
        studio.trigger(QStringLiteral("manuscript_readiness"));
        // An empty label would be contained in any row, so the selection proves nothing unless the
        // key was found; the message names the key.
        QVERIFY2(!label.isEmpty(), key);
        QCOMPARE(studio.prompter->kinds(), (QStringList{"dialog", "dialog"}));
        QCOMPARE(studio.prompter->asked.last().title, QStringLiteral("Карточка книги"));
    }
}

QTEST_MAIN(TestOverviewCommands)
#include "test_overview_commands.moc"
