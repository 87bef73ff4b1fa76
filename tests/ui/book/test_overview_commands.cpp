#include "app/config/clock.h"
#include "app/services/analysis/manuscript_readiness.h"
#include "app/ui/analysis/project_dashboard.h"
#include "app/ui/analysis/stats_panel.h"
#include "app/ui/editor/editor.h"
#include "app/ui/window/command_palette.h"
#include "app/ui/window/studio_tabs.h"
#include "app/ui/window/welcome_dialog.h"
#include "ui/window/test_project_lifecycle_support.h"

#include <QDockWidget>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>

using namespace orvel;
using test::Studio;

namespace {

// A book as the new-book dialog leaves it: title, author and genre, no goal, one empty scene.
QString open_new_book(Studio& studio) {
    const QString folder = studio.folder("Книга");
    [&] {
        QVERIFY(QDir().mkpath(folder));
        Storage store(folder);
        journey::ProjectProfile profile;
        profile.title = QStringLiteral("Северный ветер");
        profile.author = QStringLiteral("Анна");
        journey::initialize_project(store, profile);
        QVERIFY(store.close().ok);
    }();
    studio.window->open_project(folder);
    return folder;
}

ProjectDashboard* overview_of(MainWindow& window) { return qobject_cast<ProjectDashboard*>(window.dashboard); }

void type_words(MainWindow& window, const QString& text) {
    window.editor->selectAll();
    window.editor->textCursor().insertText(text);
    QVERIFY(window.save_current_scene(false));
}

}  // namespace

class TestMainWindowOverview : public QObject {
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

void TestMainWindowOverview::new_book_shows_its_route_and_next_step() {
    Studio studio;
    MainWindow& window = *studio.window;
    ProjectDashboard* overview = overview_of(window);
    QVERIFY(overview);
    QCOMPARE(window.central_stack->widget(0), window.dashboard);
    QVERIFY(!overview->isEnabled());

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    open_new_book(studio);
    QCOMPARE(window.central_stack->currentWidget(), window.dashboard);
    QVERIFY(overview->isEnabled());
    QCOMPARE(overview->title_label()->text(), QStringLiteral("Северный ветер"));
    QCOMPARE(overview->route_label()->text(), QStringLiteral("МАРШРУТ КНИГИ · 3 ИЗ 5 · Далее: Цель"));
    QCOMPARE(overview->next_title_label()->text(), QStringLiteral("Напишите первый абзац"));
    QCOMPARE(overview->next_button()->text(), QStringLiteral("Перейти к сцене"));
    // The opening's own copy is counted and checked, right after the window's first paint.
    QTRY_VERIFY(!overview->checks_pending());
    QCOMPARE(overview->backups_card()->value->text(), QStringLiteral("1"));
    QVERIFY(overview->protection_label()->text().startsWith(QStringLiteral("Рабочая база исправна.")));

    // An immediate copy refreshes the page.
    studio.prompter->answers_yes_no.clear();
    window._backup_now();
    QTRY_COMPARE(overview->backups_card()->value->text(), QStringLiteral("2"));
}

void TestMainWindowOverview::overview_requests_reach_their_commands_data() {
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<QString>("asked");  // the first question the command asks, "kind|title"
    QTest::newRow("backup") << QByteArray("backup_requested()") << "information|Резервная копия";
    QTest::newRow("health") << QByteArray("health_requested()") << "dialog|Резервные копии";
    QTest::newRow("readiness") << QByteArray("readiness_requested()") << "dialog|Готовность рукописи";
    QTest::newRow("goal") << QByteArray("goal_requested()") << "dialog|Цель книги";
    QTest::newRow("book card") << QByteArray("book_info_requested()") << "dialog|Карточка книги";
    QTest::newRow("new scene") << QByteArray("scene_create_requested()") << "text|Новая сцена";
}

void TestMainWindowOverview::overview_requests_reach_their_commands() {
    QFETCH(QByteArray, signal);
    QFETCH(QString, asked);
    Studio studio;
    open_new_book(studio);
    studio.prompter->asked.clear();
    ProjectDashboard* overview = overview_of(*studio.window);
    const int index = overview->metaObject()->indexOfSignal(signal.constData());
    QVERIFY(index >= 0);
    // Emitting through the meta-object is what a click on the page's button does.
    QVERIFY(overview->metaObject()->method(index).invoke(overview, Qt::DirectConnection));
    QVERIFY(!studio.prompter->asked.isEmpty());
    const auto& first = studio.prompter->asked.first();
    QCOMPARE(first.kind + QLatin1Char('|') + first.title, asked);
}

void TestMainWindowOverview::scene_requests_open_the_scene() {
    Studio studio;
    MainWindow& window = *studio.window;
    open_new_book(studio);
    const qint64 chapter = window.storage->chapters().first().id();
    const qint64 second = window.storage->add_scene(chapter, QStringLiteral("Вторая"));
    ProjectDashboard* overview = overview_of(window);
    emit overview->scene_requested(second);
    QCOMPARE(window.current_scene_id, std::optional<qint64>(second));
    QCOMPARE(window.central_stack->currentWidget(), window.editor_surface);

    emit overview->analyzer_requested();
    QCOMPARE(window.tabs->currentWidget(), window.page(QStringLiteral("review_panel")));
    QVERIFY(!window.right_dock->isHidden());
}

void TestMainWindowOverview::what_next() {
    Studio studio;
    MainWindow& window = *studio.window;
    // Without a book: the start centre.
    bool welcomed = false;
    QTimer* poll = test::when_shown<WelcomeDialog>([](WelcomeDialog& dialog) { dialog.reject(); }, &welcomed);
    window._what_next();
    delete poll;
    QVERIFY(welcomed);

    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    open_new_book(studio);
    window.editor->setFocus();
    type_words(window, QStringLiteral("Первая фраза книги."));
    window.central_stack->setCurrentWidget(window.editor_surface);
    window._what_next();
    QCOMPARE(window.central_stack->currentWidget(), window.dashboard);
    QTRY_VERIFY(overview_of(window)->next_button()->hasFocus());
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("На обзоре показан один следующий шаг по состоянию книги."));
    // Now with words, the step is the book's goal.
    QCOMPARE(overview_of(window)->next_button()->text(), QStringLiteral("Настроить цель"));
}

void TestMainWindowOverview::goal_command() {
    Studio studio;
    MainWindow& window = *studio.window;
    window._edit_goal();
    QCOMPARE(studio.asked_line(0), QStringLiteral("information|Цель книги|Сначала откройте проект."));

    open_new_book(studio);
    type_words(window, QStringLiteral("Раз два три четыре пять."));
    ProjectDashboard* overview = overview_of(window);
    auto* stats_page = qobject_cast<StatsPanel*>(window.page(QStringLiteral("stats_panel")));
    QVERIFY(stats_page);

    // Cancel changes nothing and says nothing.
    window.statusBar()->clearMessage();
    overview->goal_button()->click();
    QCOMPARE(window.storage->get_meta("goal_words"), QStringLiteral("0"));
    QVERIFY(window.statusBar()->currentMessage().isEmpty());

    // Through the statistics page's own button this time.
    studio.prompter->answers_dialog.append([](QDialog& dialog) {
        auto& goal = dynamic_cast<GoalDialog&>(dialog);
        goal.words_box()->setValue(80000);
        goal.save_button()->click();
    });
    stats_page->goal_button()->click();
    QCOMPARE(window.storage->get_meta("goal_words"), QStringLiteral("80000"));
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Цель обновлена."));
    QCOMPARE(overview->goal_label()->text(), QStringLiteral("5 из 80 000 слов · осталось 79 995"));
    QVERIFY(!overview->goal_bar()->isHidden());
    QVERIFY(stats_page->goal_label()->text().startsWith(QStringLiteral("Написано 5 из 80 000 слов")));
    QVERIFY(!stats_page->goal_bar()->isHidden());
}

void TestMainWindowOverview::statistics_page_shows_today() {
    Studio studio;
    MainWindow& window = *studio.window;
    auto* stats_page = qobject_cast<StatsPanel*>(window.page(QStringLiteral("stats_panel")));
    QVERIFY(stats_page);
    const int index = window.tabs->indexOf(stats_page);
    QVERIFY(index >= 0);
    QCOMPARE(window.tabs->tabText(index), QStringLiteral("Статистика"));
    QCOMPARE(window.tabs->tabGroup(index), QStringLiteral("Писать"));
    QCOMPARE(stats_page->value_label("total")->text(), QStringLiteral("—"));

    open_new_book(studio);
    type_words(window, QStringLiteral("Утро было тихим и ясным."));
    window._open_tab(stats_page);
    QCOMPARE(window.tabs->currentWidget(), stats_page);
    QCOMPARE(stats_page->value_label("total")->text(), QStringLiteral("5"));
    QCOMPARE(stats_page->value_label("today")->text(), QStringLiteral("5"));
    const QList<DayWritten> days = stats_page->chart()->days();
    QCOMPARE(days.size(), 1);
    QCOMPARE(days.last().date, clock::now().date().toString(Qt::ISODate));
    QCOMPARE(days.last().written, 5);

    // The 10-second refresh reads it again while it is shown.
    type_words(window, QStringLiteral("Утро было тихим и ясным. Потом пошёл дождь."));
    window._update_status();
    QCOMPARE(stats_page->value_label("total")->text(), QStringLiteral("8"));
}

void TestMainWindowOverview::palette_rows() {
    Studio studio;
    MainWindow& window = *studio.window;
    open_new_book(studio);
    const QList<PaletteEntry> entries = window._palette_entries();
    QStringList seen;
    for (const PaletteEntry& entry : entries) seen << entry.title + QStringLiteral(" | ") + entry.section;
    const QStringList ours{"Цель книги | Рукопись",
                           "Название и автор книги | Рукопись",
                           "Готовность рукописи | Выпуск",
                           "Что мне делать дальше? | Действия",
                           "Резервная копия сейчас | Действия",
                           "Восстановить резервную копию | Действия",
                           "Здоровье проекта | Действия",
                           "Статистика | Разделы"};
    qsizetype last = -1;
    for (const QString& row : ours) {
        const qsizetype at = seen.indexOf(row);
        QVERIFY2(at > last, qPrintable(row));
        last = at;
    }
    // The goal row runs the goal command.
    studio.prompter->asked.clear();
    entries.at(seen.indexOf(ours.first())).callback();
    QCOMPARE(studio.prompter->asked.first().title, QStringLiteral("Цель книги"));
}

void TestMainWindowOverview::menu_rows() {
    Studio studio;
    MainWindow& window = *studio.window;
    const auto texts = [](QMenu* menu) {
        QStringList out;
        for (QAction* action : menu->actions()) out << (action->isSeparator() ? QStringLiteral("—") : action->text());
        return out;
    };
    const QStringList edit = texts(window.edit_menu);
    const qsizetype goal = edit.indexOf(QStringLiteral("Цель книги…"));
    QVERIFY(goal > 0);
    QCOMPARE(edit.mid(goal - 1, 3),
             (QStringList{"Карта появлений героев…", "Цель книги…", "Название и автор книги…"}));
    QCOMPARE(texts(window.help_menu).mid(0, 3), (QStringList{"Справка…", "Что мне делать дальше?", "—"}));

    window.edit_menu->actions().at(goal)->trigger();
    QCOMPARE(studio.asked_line(0), QStringLiteral("information|Цель книги|Сначала откройте проект."));
}

void TestMainWindowOverview::readiness_card_actions_open_the_book_card() {
    Studio studio;
    MainWindow& window = *studio.window;
    open_new_book(studio);
    for (const char* key : {"title", "author", "genre"}) {
        studio.prompter->asked.clear();
        ReadinessCheck check;
        check.key = QString::fromLatin1(key);
        window._handle_readiness_action(check);
        QCOMPARE(studio.prompter->kinds(), QStringList{QStringLiteral("dialog")});
        QCOMPARE(studio.prompter->asked.first().title, QStringLiteral("Карточка книги"));
    }
}

QTEST_MAIN(TestMainWindowOverview)
#include "test_main_window_overview.moc"
