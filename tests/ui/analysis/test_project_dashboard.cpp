/*
 * Drives the project dashboard page against a real store on disk and checks the text, visibility
 * and signals it produces. Each test fills the book through the store, binds or refreshes the
 * page, then reads its labels, lists and buttons. Binding and refreshing fill the cheap rows at
 * once, while the manuscript and backup checks wait until the page has been painted, so tests of
 * those rows must show the page and wait for the pending checks to finish. Button tests spy on the
 * page's signals, since the page asks its window to act through them. The book, the page and the
 * test clock are set up afresh around each test and each data row.
 */
#include "app/config/clock.h"
#include "app/config/user_error.h"
#include "app/core/backup.h"
#include "app/core/storage.h"
#include "app/services/analysis/manuscript_readiness.h"
#include "app/services/analysis/text_analysis.h"
#include "app/ui/analysis/project_dashboard.h"
#include "tests/support/storage_test_access.h"
#include "ui/support/page_fixture.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <sqlite3.h>

#include <cstring>

using namespace orvel;

namespace {

// Keeps the list order, so comparing the result with an expected list checks the number of rows as
// well as their texts.
QStringList rows_of(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

// Builds a text with an exact word count: words(3) is three copies joined by single spaces, and
// words(0) is an empty string. Tests rely on this for sums such as 12 000 + 345 = 12 345.
QString words(int n) {
    QStringList out;
    for (int i = 0; i < n; ++i) out << QStringLiteral("слово");
    return out.join(QLatin1Char(' '));
}

// A copy file in the backups folder with the given modification time.
void put_copy(const QString& dir, const QString& name, const QByteArray& bytes, const QDateTime& when) {
    // mkpath also succeeds when the folder already exists, so the helper can be called repeatedly
    // for one folder. A failed QVERIFY returns from this helper alone; the calling test is marked
    // as failed but goes on.
    QVERIFY(QDir().mkpath(dir));
    QFile file(QDir(dir).filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    // The time is set on a second opening, after the write has been flushed and closed, so that no
    // late write can move it again. ReadWrite keeps the bytes; WriteOnly would truncate the file.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
}

// Counts the walks over the scenes' texts that a connection runs (the checks read them once).
struct TextWalks {
    int count = 0;
    sqlite3* handle;
    explicit TextWalks(Storage& store) : handle(raw_con(store).handle()) {
        // The callback gets this object's address, so a TextWalks must stay where it was built.
        // Tracing belongs to the connection: statements run by the page and by the test itself are
        // both seen. SQLite holds one trace callback per connection, so two counters on the same
        // store would not work together.
        sqlite3_trace_v2(
            handle, SQLITE_TRACE_STMT,
            [](unsigned, void* self, void* statement, void*) {
                // For this trace event the third callback argument is the prepared statement, and
                // sqlite3_sql gives its text with the parameters still unfilled.
                const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
                // Both fragments must be present: a query that lists scenes in this order without
                // mentioning content does not count. Matching is by exact text, so rewording the
                // query in the store would leave the count at zero.
                if (sql && std::strstr(sql, "FROM scenes ORDER BY position, id") && std::strstr(sql, "content"))
                    ++static_cast<TextWalks*>(self)->count;
                return 0;
            },
            this);
    }
    // Switches the trace off before the counter's memory goes away. The connection must still be
    // open here, so the counter has to be destroyed before its store is closed.
    ~TextWalks() { sqlite3_trace_v2(handle, 0, nullptr, nullptr); }
};

}  // namespace

// QObject comes first among the bases because moc requires it. The fixture base provides the store
// and the page used throughout, and chapter_ holds the chapter that init() creates for scene() to
// fill.
class TestProjectDashboard : public QObject, test::PageFixture<ProjectDashboard> {
    Q_OBJECT

    qint64 chapter_ = 0;

    // Adds a scene to the fixture's chapter and returns its id. An empty text skips the save,
    // leaving the scene as it was created. A null updated_at is written as SQL NULL, which is how
    // tests get a scene without a change time.
    qint64 scene(const QString& title, const QString& text, const QString& updated_at) {
        const qint64 id = store_->add_scene(chapter_, title);
        if (!text.isEmpty()) store_->save_scene_content(id, text);
        // Written last and directly to the table, so that it replaces whatever time adding and
        // saving the scene have left.
        raw_con_at(store_).execute(QStringLiteral("UPDATE scenes SET updated_at = ? WHERE id = ?"),
                              {updated_at.isNull() ? QVariant() : QVariant(updated_at), id});
        return id;
    }

    void set_meta(const QMap<QString, QString>& values) {
        for (auto it = values.begin(); it != values.end(); ++it) store_->set_meta(it.key(), it.value());
    }

    // Binds, shows the page and lets the checks that follow its first paint run.
    void bind_shown(Storage* store, BackupManager* backup = nullptr, ProtectedCopyReader reader = {}) {
        // Binding alone fills the cheap rows; settle() is what makes the rows that depend on the
        // checks ready to compare.
        page_->bind(store, backup, std::move(reader));
        settle();
    }
    void refresh_shown() {
        page_->refresh();
        settle();
    }
    // The checks start after a paint, so the page has to be shown and exposed before waiting for
    // them; on a hidden page checks_pending() would stay true until the wait timed out.
    // QTRY_VERIFY keeps the event loop running while it polls.
    void settle() {
        page_->show();
        QVERIFY(QTest::qWaitForWindowExposed(page_.get()));
        QTRY_VERIFY(!page_->checks_pending());
    }

private slots:
    // Runs before each test function and again before each data row. The page is created but left
    // unbound, so a test can prepare the book first and choose how to bind it.
    void init() {
        clock::set_for_tests({});
        open_book();
        chapter_ = store_->add_chapter(QStringLiteral("Глава первая"));
        page_ = std::make_unique<ProjectDashboard>();  // the page asks nothing: no prompter
    }

    // Qt Test calls this after a failed test too, so the clock that backup_state() installs does
    // not carry over to the next row.
    void cleanup() {
        close_book();
        clock::set_for_tests({});
    }

    void unbound_page_is_disabled_and_empty() {
        QVERIFY(!page_->isEnabled());
        scene(QStringLiteral("Утро"), QStringLiteral("Текст"), QStringLiteral("2025-03-07 14:05:09"));
        // Not shown on purpose: the enabled state and the recent scenes must be right without
        // waiting for a paint.
        page_->bind(store_.get(), nullptr, {});
        QVERIFY(page_->isEnabled());
        QCOMPARE(page_->recent_list()->count(), 1);
        // Unbinding must also clear rows left from the previous book, which is why a scene was
        // listed first.
        page_->bind(nullptr, nullptr, {});
        QVERIFY(!page_->isEnabled());
        QCOMPARE(page_->recent_list()->count(), 0);
        QCOMPARE(page_->problems_list()->count(), 0);
        // Without a next step the button does nothing.
        QSignalSpy scene_spy(page_.get(), &ProjectDashboard::scene_requested);
        click(page_->next_button());
        QCOMPARE(scene_spy.count(), 0);
    }

    void title_and_author_data() {
        QTest::addColumn<QVariant>("title");
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("shown_title");
        QTest::addColumn<QString>("shown_author");
        QTest::newRow("absent title") << QVariant() << "Анна" << "Без названия" << "Анна";
        // QVariant(QString()) is valid although its string is null, so this row stores an empty
        // title, while the row above stores none. The page keeps the two apart: a missing title
        // gets the placeholder text, an empty one is shown empty. The author is trimmed.
        QTest::newRow("stored empty") << QVariant(QString()) << "  Анна  " << "" << "Анна";
        QTest::newRow("author of spaces") << QVariant(QStringLiteral("Ветер")) << "   " << "Ветер" << "Автор не указан";
    }

    void title_and_author() {
        QFETCH(QVariant, title);
        QFETCH(QString, author);
        QFETCH(QString, shown_title);
        QFETCH(QString, shown_author);
        // Removes any title the book already has; otherwise the "absent title" row would test that
        // one instead.
        raw_con_at(store_).execute(QStringLiteral("DELETE FROM meta WHERE key = 'title'"));
        if (title.isValid()) store_->set_meta(QStringLiteral("title"), title.toString());
        store_->set_meta(QStringLiteral("author"), author);
        page_->bind(store_.get(), nullptr, {});
        QCOMPARE(page_->title_label()->text(), shown_title);
        QCOMPARE(page_->author_label()->text(), shown_author);
    }

    // The creation order matters: the two scenes with equal times get ascending ids, so the later
    // one must be listed first. Six scenes are one more than the list shows, which makes the one
    // without a time drop out.
    void figures_and_recent_scenes() {
        const qint64 old = scene(QStringLiteral("Старая"), words(12000), QStringLiteral("2025-03-01 09:00:00"));
        const qint64 low = scene(QStringLiteral("Ровно"), words(345), QStringLiteral("2025-03-07 14:05:09"));
        const qint64 high = scene(QStringLiteral("Тоже ровно"), QString(), QStringLiteral("2025-03-07 14:05:09"));
        const qint64 never = scene(QStringLiteral("Без времени"), QString(), QString());
        // Hour 25 and minute 61 cannot be read as a time, but the date is the latest of all. The
        // scene therefore has to lead the list and show its stored text unchanged.
        const qint64 odd = scene(QStringLiteral("Странное время"), QString(), QStringLiteral("2025-03-08 25:61:00"));
        const qint64 sixth = scene(QStringLiteral("Шестая"), QString(), QStringLiteral("2025-02-01 00:00:00"));
        store_->add_chapter(QStringLiteral("Пустая глава"));
        bind_shown(store_.get());

        // 12 000 + 345 words, with the thousands set apart. The next card reads chapters / scenes:
        // the fixture's chapter plus the empty one, and six scenes.
        QCOMPARE(page_->words_card()->value->text(), QStringLiteral("12 345"));
        QCOMPARE(page_->structure_card()->value->text(), QStringLiteral("2 / 6"));
        // Checks just the shape, a score out of 100 followed by a stage name, so that tuning the
        // score does not break this test.
        QVERIFY(page_->readiness_card()->value->text().contains(QRegularExpression(QStringLiteral("^\\d+/100 · \\S"))));
        // Without a backup manager the copies are not counted.
        QCOMPARE(page_->backups_card()->value->text(), QStringLiteral("—"));

        // Latest first (an unreadable time is shown as stored); the higher id first on equal
        // times; the scene without a time is last and falls off after five.
        QCOMPARE(rows_of(page_->recent_list()),
                 (QStringList{"Странное время\nГлава первая  ·  2025-03-08 25:61:00", "Тоже ровно\nГлава первая  ·  07.03 · 14:05",
                              "Ровно\nГлава первая  ·  07.03 · 14:05", "Старая\nГлава первая  ·  01.03 · 09:00",
                              "Шестая\nГлава первая  ·  01.02 · 00:00"}));
        Q_UNUSED(never);
        // Both scenes of 14:05:09 show the same time, so the id stored in the row is compared as
        // well.
        QCOMPARE(page_->recent_list()->item(1)->data(ProjectDashboard::SCENE_ROLE).toLongLong(), high);

        QSignalSpy spy(page_.get(), &ProjectDashboard::scene_requested);
        click(page_->continue_button());
        orvel::test::double_click(page_->recent_list(), page_->recent_list()->item(2));
        // Both actions emit the same signal, so the arguments are read in order: the continue
        // button opens the top row, the double click opens the row it hits.
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toLongLong(), odd);
        QCOMPARE(spy.at(1).at(0).toLongLong(), low);
        Q_UNUSED(old);
        Q_UNUSED(sixth);
    }

    void missing_time_comes_last_and_empty_book_disables_continue() {
        page_->bind(store_.get(), nullptr, {});
        // The book has a chapter here but no scene, so there is nothing to continue.
        QVERIFY(!page_->continue_button()->isEnabled());
        const qint64 never = scene(QStringLiteral("Без времени"), QString(), QString());
        scene(QStringLiteral("Со временем"), QString(), QStringLiteral("2020-01-01 00:00:00"));
        page_->refresh();
        // A scene without a time gets no separator or date after its chapter name. The year is not
        // shown: 2020 appears as 01.01.
        QCOMPARE(rows_of(page_->recent_list()),
                 (QStringList{"Со временем\nГлава первая  ·  01.01 · 00:00", "Без времени\nГлава первая"}));
        QVERIFY(page_->continue_button()->isEnabled());
        QCOMPARE(page_->recent_list()->item(1)->data(ProjectDashboard::SCENE_ROLE).toLongLong(), never);
    }

    void goal_section_data() {
        QTest::addColumn<QString>("goal");
        QTest::addColumn<int>("written");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("bar");  // -1: hidden
        // 12 345 of 80 000 is 15.4 percent, shown as 15, and 80 000 − 12 345 leaves 67 655.
        QTest::newRow("on the way") << "80000" << 12345 << "12 345 из 80 000 слов · осталось 67 655" << 15;
        // Past the goal both figures are clamped: the bar stops at 100 instead of 150, and the
        // remainder is 0 rather than −500.
        QTest::newRow("exceeded") << "1000" << 1500 << "1 500 из 1 000 слов · осталось 0" << 100;
        QTest::newRow("no goal") << "" << 10 << "Объём и срок пока не заданы." << -1;
        // A goal that is not a number is treated like a missing one.
        QTest::newRow("unreadable goal") << "abc" << 10 << "Объём и срок пока не заданы." << -1;
    }

    void goal_section() {
        QFETCH(QString, goal);
        QFETCH(int, written);
        QFETCH(QString, text);
        QFETCH(int, bar);
        scene(QStringLiteral("Сцена"), words(written), QStringLiteral("2025-03-07 14:05:09"));
        store_->set_meta(QStringLiteral("goal_words"), goal);
        page_->bind(store_.get(), nullptr, {});
        // isVisible() is false for any child of a hidden window, so the bar can be judged only
        // once the page is shown. There is no need to wait for the checks, as the goal does not
        // depend on them.
        page_->show();
        QCOMPARE(page_->goal_label()->text(), text);
        QCOMPARE(page_->goal_bar()->isVisible(), bar >= 0);
        if (bar >= 0) QCOMPARE(page_->goal_bar()->value(), bar);
    }

    void route_and_next_step_data() {
        QTest::addColumn<QVariantMap>("meta");
        QTest::addColumn<bool>("with_scene");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("signal");
        // These three values complete three of the five steps of the route; a scene and a word
        // goal complete the other two.
        const QVariantMap card{{"title", "Ветер"}, {"author", "Анна"}, {"book_genre", "Роман"}};
        QVariantMap goal = card;
        goal.insert("goal_words", "80000");
        // The route line and the button follow separate rules. The goal is the first unfinished
        // step of the route, yet without scenes the button offers to open the book first.
        QTest::newRow("no scenes") << card << false << "МАРШРУТ КНИГИ · 3 ИЗ 5 · Далее: Цель" << "Открыть книгу"
                                   << "scene_create_requested";
        // The scene is the one finished step: the title "Моя книга" does not count as filled in,
        // so the route still points to the title.
        QTest::newRow("no card") << QVariantMap{{"title", "Моя книга"}} << true
                                 << "МАРШРУТ КНИГИ · 1 ИЗ 5 · Далее: Название" << "Заполнить данные"
                                 << "book_info_requested";
        QTest::newRow("no goal") << card << true << "МАРШРУТ КНИГИ · 4 ИЗ 5 · Далее: Цель" << "Настроить цель"
                                 << "goal_requested";
        // The empty chapter left by the fixture is an error of the manuscript check.
        QTest::newRow("remarks") << goal << true << "МАРШРУТ КНИГИ · 5 ИЗ 5 · Готово" << "Открыть анализатор"
                                 << "analyzer_requested";
    }

    void route_and_next_step() {
        QFETCH(QVariantMap, meta);
        QFETCH(bool, with_scene);
        QFETCH(QString, route);
        QFETCH(QString, button);
        QFETCH(QString, signal);
        for (auto it = meta.begin(); it != meta.end(); ++it) store_->set_meta(it.key(), it.value().toString());
        if (with_scene) {
            scene(QStringLiteral("Сцена"), words(200), QStringLiteral("2025-03-07 14:05:09"));
            // The scene has filled the fixture's chapter, so a second, empty one is added to give
            // the manuscript check something to report. Without it the "remarks" row would have no
            // reason to open the analyzer.
            store_->add_chapter(QStringLiteral("Пустая"));
        }
        bind_shown(store_.get());
        QCOMPARE(page_->route_label()->text(), route);
        QCOMPARE(page_->next_button()->text(), button);

        // The signal's name comes from the data row as a string, so it is looked up in the
        // meta-object. A misspelled name gives index −1 and fails here, not later as a spy that
        // counts nothing.
        const QByteArray normalized = QMetaObject::normalizedSignature((signal + "()").toLatin1());
        const int index = page_->metaObject()->indexOfSignal(normalized);
        QVERIFY(index >= 0);
        QSignalSpy spy(page_.get(), page_->metaObject()->method(index));
        QSignalSpy scenes(page_.get(), &ProjectDashboard::scene_requested);
        click(page_->next_button());
        QCOMPARE(spy.count(), 1);
        // The steps in this table must not open a scene as well; next_step_opens_a_scene() covers
        // the one that does.
        QCOMPARE(scenes.count(), 0);
    }

    void each_button_asks_the_window_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("signal");
        QTest::newRow("analyzer") << "analyzer" << "analyzer_requested";
        QTest::newRow("copy") << "backup" << "backup_requested";
        QTest::newRow("readiness") << "readiness" << "readiness_requested";
        QTest::newRow("goal") << "goal" << "goal_requested";
        QTest::newRow("protection details") << "details" << "health_requested";
    }

    void each_button_asks_the_window() {
        QFETCH(QString, button);
        QFETCH(QString, signal);
        // The book has its card, a goal and a scene, so that the buttons are tested on an ordinary
        // project rather than in an empty state.
        set_meta({{"title", "Ветер"}, {"author", "Анна"}, {"book_genre", "Роман"}, {"goal_words", "80000"}});
        scene(QStringLiteral("Сцена"), words(200), QStringLiteral("2025-03-07 14:05:09"));
        bind_shown(store_.get());
        const QMap<QString, QPushButton*> buttons{{"analyzer", page_->analyzer_button()},
                                                  {"backup", page_->backup_button()},
                                                  {"readiness", page_->readiness_button()},
                                                  {"goal", page_->goal_button()},
                                                  {"details", page_->details_button()}};
        // The name followed by () is already in normalized form, so it can be looked up directly.
        const int index = page_->metaObject()->indexOfSignal((signal + "()").toLatin1());
        QVERIFY(index >= 0);
        QSignalSpy spy(page_.get(), page_->metaObject()->method(index));
        click(buttons.value(button));
        QCOMPARE(spy.count(), 1);
    }

    // No goal is set here either, but an empty scene comes before the goal: the step is to write
    // the first paragraph. It is known straight after binding, without waiting for the checks.
    void next_step_opens_a_scene() {
        set_meta({{"title", "Ветер"}, {"author", "Анна"}, {"book_genre", "Роман"}});
        const qint64 first = scene(QStringLiteral("Пустая сцена"), QString(), QStringLiteral("2025-03-07 14:05:09"));
        page_->bind(store_.get(), nullptr, {});
        QCOMPARE(page_->next_title_label()->text(), QStringLiteral("Напишите первый абзац"));
        QSignalSpy spy(page_.get(), &ProjectDashboard::scene_requested);
        click(page_->next_button());
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toLongLong(), first);
    }

    // With the card, the goal and enough text in place and no empty chapter, the next step is to
    // keep writing. Its button then has the same caption as the quick continue button, so one of
    // the two must be hidden.
    void one_continue_button_when_the_next_step_is_writing() {
        set_meta({{"title", "Ветер"}, {"author", "Анна"}, {"book_genre", "Роман"}, {"goal_words", "80000"}});
        const qint64 id = scene(QStringLiteral("Сцена"), words(1500), QStringLiteral("2025-03-07 14:05:09"));
        bind_shown(store_.get());
        QCOMPARE(page_->next_button()->text(), QStringLiteral("Продолжить писать"));
        int shown = 0;
        // The search goes through all nested widgets and also finds hidden buttons, hence the
        // visibility test.
        for (QPushButton* button : page_->findChildren<QPushButton*>())
            if (button->isVisible() && button->text() == QStringLiteral("Продолжить писать")) ++shown;
        QCOMPARE(shown, 1);
        // The quick buttons close up: no empty cell where the hidden one stood.
        QTRY_COMPARE(page_->analyzer_button()->x(), page_->next_button()->parentWidget()->x());
        QSignalSpy spy(page_.get(), &ProjectDashboard::scene_requested);
        click(page_->next_button());
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toLongLong(), id);
        // Another next step brings the quick button back.
        store_->set_meta(QStringLiteral("goal_words"), QString());
        // Clearing the goal makes setting it the next step, so the captions no longer coincide.
        refresh_shown();
        QVERIFY(page_->continue_button()->isVisible());
        // The layout moves the buttons when events are processed, so the position is polled
        // instead of being compared once.
        QTRY_COMPARE(page_->continue_button()->x(), page_->next_button()->parentWidget()->x());
        QVERIFY(page_->analyzer_button()->x() > page_->continue_button()->x());
    }

    void problems_list() {
        // A long enough scene with summary and point of view, and no empty chapter: nothing to fix.
        const qint64 id = scene(QStringLiteral("Сцена"), words(300), QStringLiteral("2025-03-07 14:05:09"));
        // Summary and point of view are set directly in the table, so that their absence cannot
        // bring remarks into the clean case.
        raw_con_at(store_).execute(QStringLiteral("UPDATE scenes SET summary = 'Итог', pov = 'Анна' WHERE id = ?"), {id});
        bind_shown(store_.get());
        QCOMPARE(rows_of(page_->problems_list()), QStringList{QStringLiteral("Явных пробелов в структуре не найдено")});
        QSignalSpy spy(page_.get(), &ProjectDashboard::analyzer_requested);
        // The row saying that nothing was found is still a row, and a double click on it opens the
        // analyzer too.
        orvel::test::double_click(page_->problems_list(), page_->problems_list()->item(0));
        QCOMPARE(spy.count(), 1);

        // Seven empty chapters: only the first five remarks, in the check's order; no "info".
        for (int i = 1; i <= 7; ++i) store_->add_chapter(QStringLiteral("Пустая %1").arg(i));
        refresh_shown();
        QCOMPARE(rows_of(page_->problems_list()),
                 (QStringList{"Пустая глава: Пустая 1", "Пустая глава: Пустая 2", "Пустая глава: Пустая 3",
                              "Пустая глава: Пустая 4", "Пустая глава: Пустая 5"}));
    }

    // Follows one book through the stages of loading: bound but unpainted, refreshed before any
    // paint, painted, repainted, and refreshed again after a change. The walk counter shows that
    // waiting and repainting do not read the texts again.
    void checks_follow_the_first_paint() {
        // A book with remarks (an empty chapter), every other step of the route done, one copy.
        scene(QStringLiteral("Сцена"), words(300), QStringLiteral("2025-03-07 14:05:09"));
        store_->add_chapter(QStringLiteral("Пустая"));
        set_meta({{"title", "Ветер"}, {"author", "Анна"}, {"book_genre", "Роман"}, {"goal_words", "80000"}});
        BackupManager backup(store_->db_path());
        QVERIFY(backup.backup_now().has_value());
        // Started after the book is filled, so the setup is not counted. It is a local of the test
        // and so ends before cleanup() closes the book.
        TextWalks walks(*store_);

        // Bound, not yet painted: the cheap rows at once, the checks' rows held.
        page_->bind(store_.get(), &backup, {});
        // These rows are correct before any event is processed, so bind() itself must have filled
        // them.
        QCOMPARE(page_->words_card()->value->text(), QStringLiteral("300"));
        QCOMPARE(page_->goal_label()->text(), QStringLiteral("300 из 80 000 слов · осталось 79 700"));
        QCOMPARE(page_->recent_list()->count(), 1);
        QCOMPARE(page_->readiness_card()->value->text(), QStringLiteral("…"));
        QCOMPARE(page_->backups_card()->value->text(), QStringLiteral("…"));
        QCOMPARE(rows_of(page_->problems_list()), QStringList{QStringLiteral("Проверяем рукопись…")});
        QCOMPARE(page_->protection_label()->text(), QStringLiteral("Проверяем резервные копии…"));
        // The next step waits for the remarks; until then the button does nothing.
        QCOMPARE(page_->next_detail_label()->text(), QStringLiteral("Проверяем рукопись…"));
        QSignalSpy analyzer(page_.get(), &ProjectDashboard::analyzer_requested);
        page_->next_button()->click();  // not a mouse click: that would show and paint the page
        QCOMPARE(analyzer.count(), 0);
        // Refreshed once more before any paint: still one pass over the texts, after the paint.
        page_->refresh();
        // Gives queued work a chance to run. The page has never been shown, so the checks must
        // still be waiting and no text may have been read.
        QTest::qWait(20);
        QVERIFY(page_->checks_pending());
        QCOMPARE(walks.count, 0);
        settle();
        QCOMPARE(walks.count, 1);
        // A second paint with nothing new to check must not start another pass.
        page_->repaint();
        QTest::qWait(20);
        QCOMPARE(walks.count, 1);

        // The rows the checks give.
        const QList<ChapterScene> steps = store_->iter_scenes_without_html();
        // The expected values come from the same services the page relies on, so the test verifies
        // that the page passes them on, not what the services decide.
        const ReadinessReport readiness = assess_manuscript(*store_, steps);
        QCOMPARE(page_->readiness_card()->value->text(), QStringLiteral("%1/100 · %2").arg(readiness.score).arg(readiness.stage));
        QStringList remarks;
        for (const AdviceItem& item : manuscript_issues(*store_, steps))
            if (item.level == QLatin1String("tip") || item.level == QLatin1String("error") || item.level == QLatin1String("warning"))
                remarks << item.title;
        // Guards the comparison below, which would say little about remarks if there were none.
        // mid() copes with fewer remarks than the limit.
        QVERIFY(!remarks.isEmpty());
        QCOMPARE(rows_of(page_->problems_list()), remarks.mid(0, ProjectDashboard::PROBLEM_LIMIT));
        QCOMPARE(page_->next_button()->text(), QStringLiteral("Открыть анализатор"));
        click(page_->next_button());
        QCOMPARE(analyzer.count(), 1);
        QCOMPARE(page_->backups_card()->value->text(), QStringLiteral("1"));
        // Compares just the beginning, because the age of the copy that follows depends on the
        // real clock here.
        QVERIFY(page_->protection_label()->text().startsWith(QStringLiteral("Рабочая база исправна.")));

        // A step that the rules before the check decide is shown at once.
        store_->set_meta(QStringLiteral("goal_words"), QString());
        page_->refresh();
        // A missing goal settles the next step without the manuscript check, so the button changes
        // before the event loop runs, and must stay the same once the checks are done.
        QCOMPARE(page_->next_button()->text(), QStringLiteral("Настроить цель"));
        QTRY_VERIFY(!page_->checks_pending());
        // The trace covers the whole connection, so the two direct service calls above are counted
        // too: one walk for the first paint, one for this refresh and one for those calls.
        QCOMPARE(walks.count, 3);
        QCOMPARE(page_->next_button()->text(), QStringLiteral("Настроить цель"));
    }

    void checks_for_a_store_no_longer_held_are_dropped_data() {
        QTest::addColumn<bool>("closed");
        QTest::newRow("another book bound") << false;
        QTest::newRow("the store closed") << true;
    }

    // Covers the moment between the paint that queues the checks and their run. The page must
    // neither read the old book nor show its results, whether another book took its place or the
    // store was closed.
    void checks_for_a_store_no_longer_held_are_dropped() {
        QFETCH(bool, closed);
        scene(QStringLiteral("Сцена"), words(300), QStringLiteral("2025-03-07 14:05:09"));
        bind_shown(store_.get());
        QTemporaryDir other_dir;
        // Declared after its temporary folder, so the store is destroyed first and the folder is
        // removed once nothing uses it.
        Storage other(other_dir.path());
        const qint64 chapter = other.add_chapter(QStringLiteral("Другая"));
        other.save_scene_content(other.add_scene(chapter, QStringLiteral("Другая сцена")), words(7));

        // The paint queues the checks; before they run, the store goes.
        page_->refresh();
        // repaint() paints immediately without running the event loop, so the checks are queued
        // but cannot have started when the store goes.
        page_->repaint();
        QVERIFY(page_->checks_pending());
        if (closed) {
            QVERIFY(store_->close().ok);
        } else {
            // Watches the old store: a count of 0 shows that the queued checks were dropped rather
            // than run on it before the new book's own.
            TextWalks walks(*store_);
            page_->bind(&other, nullptr, {});
            QTRY_VERIFY(!page_->checks_pending());
            QCOMPARE(walks.count, 0);
            // The seven words of the other book, not the 300 of the first.
            QCOMPARE(page_->words_card()->value->text(), QStringLiteral("7"));
            QVERIFY(page_->readiness_card()->value->text().contains(QStringLiteral("/100 · ")));
            return;
        }
        // For the closed store the pending flag must still clear, or anything waiting for it would
        // hang. The extra wait lets leftover queued work run, after which the placeholders must
        // still be there.
        QTRY_VERIFY(!page_->checks_pending());
        QTest::qWait(20);
        QCOMPARE(page_->readiness_card()->value->text(), QStringLiteral("…"));
        QCOMPARE(rows_of(page_->problems_list()), QStringList{QStringLiteral("Проверяем рукопись…")});
    }

    void copy_age_text_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("0 s") << 0.0 << "только что";
        QTest::newRow("59 s") << 59.0 << "только что";
        QTest::newRow("61 s") << 61.0 << "1 мин. назад";
        // 125 × 60 + 59 = 7559 seconds is almost 126 minutes; the fraction is dropped, and the
        // text stays in minutes instead of turning to hours.
        QTest::newRow("beyond an hour") << 125.0 * 60 + 59 << "125 мин. назад";
    }

    void copy_age_text() {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        // Called on the class, so the page's own state plays no part in the result.
        QCOMPARE(ProjectDashboard::copy_age_text(seconds), text);
    }

    void backup_state_data() {
        QTest::addColumn<int>("age");
        QTest::addColumn<QString>("text");
        QTest::newRow("59 s") << 59 << "Рабочая база исправна. Последняя копия: только что.";
        QTest::newRow("61 s") << 61 << "Рабочая база исправна. Последняя копия: 1 мин. назад.";
    }

    // Makes a real copy and then moves the clock relative to it, so that the age shown is exact
    // however long the test takes.
    void backup_state() {
        QFETCH(int, age);
        QFETCH(QString, text);
        BackupManager backup(store_->db_path());
        QVERIFY(backup.backup_now().has_value());
        const QList<QFileInfo> copies = QDir(backup.dir).entryInfoList({QStringLiteral("book_*.db")}, QDir::Files);
        QCOMPARE(copies.size(), 1);
        const QDateTime mtime = copies.first().lastModified();
        // Set after the copy exists and before binding, because the age is worked out from it when
        // the checks run. The values are captured by copy, as the function stays installed until
        // cleanup(), after these locals are gone.
        clock::set_for_tests([mtime, age] { return mtime.addSecs(age); });
        bind_shown(store_.get(), &backup);
        QCOMPARE(page_->backups_card()->value->text(), QStringLiteral("1"));
        QCOMPARE(page_->protection_label()->text(), text);
    }

    void copies_to_check_or_remake() {
        BackupManager backup(store_->db_path());
        bind_shown(store_.get(), &backup);
        // With a backup manager and no copies the card reads 0; the dash is kept for a page that
        // has no manager.
        QCOMPARE(page_->backups_card()->value->text(), QStringLiteral("0"));
        QCOMPARE(page_->protection_label()->text(), QStringLiteral("Резервную копию нужно проверить или создать заново."));

        // A protected project whose newest copy cannot be decrypted: still counted.
        const QDateTime now = QDateTime::currentDateTime();
        put_copy(backup.dir, QStringLiteral("book_20250101_000000.db.enc"), "not a protected copy", now.addSecs(-10));
        // The later modification time makes this the newest copy, ten seconds ahead of the other.
        put_copy(backup.dir, QStringLiteral("book_20250102_000000.db.enc"), "neither", now);
        // The return type is spelled out because the body only throws; it would otherwise be
        // deduced as void and not fit the reader's type.
        const ProtectedCopyReader refuses = [](const QString&) -> QByteArray { throw UserError(QStringLiteral("Неверный пароль.")); };
        bind_shown(store_.get(), &backup, refuses);
        // The refused password must not escape from the checks or lower the count: both files are
        // counted, and the label asks for the copy to be checked or made again.
        QCOMPARE(page_->backups_card()->value->text(), QStringLiteral("2"));
        QCOMPARE(page_->protection_label()->text(), QStringLiteral("Резервную копию нужно проверить или создать заново."));
    }

    void change_time_text_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("store form") << "2025-03-07 14:05:09" << "07.03 · 14:05";
        // Month 13 cannot be parsed, so the stored text is shown as it is instead of being hidden.
        QTest::newRow("unreadable") << "2025-13-07 14:05:09" << "2025-13-07 14:05:09";
        QTest::newRow("missing") << "" << "";
    }

    void change_time_text() {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QCOMPARE(ProjectDashboard::change_time_text(stored), shown);
    }
};

// Creates the application object that widgets need and runs the slots. The moc output is included
// below because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestProjectDashboard)
#include "test_project_dashboard.moc"
