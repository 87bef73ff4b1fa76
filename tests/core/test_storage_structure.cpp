/*
 * Exercises Storage against real book files on disk: opening and closing, the tree of chapters and
 * scenes, moves, cascading deletes, row access and path conversion. A test makes its own temporary
 * folder, opens a store on it, drives it through its public calls, and checks the outcome through
 * the store, by raw SQL on the store's own connection, or with the external sqlite3 shell. Raw SQL
 * also sets up states that are awkward to reach through the calls, such as repeated positions or a
 * broken reference. The tests share no book; what they do share is the test clock, which is put
 * back before each of them. The sqlite3 program has to be installed, or the checks that go through
 * the shell fail.
 */
#include "app/config/clock.h"
#include "app/core/storage.h"
#include "support/core_support.h"
#include "test_storage_support.h"
#include "tests/support/storage_test_access.h"

#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using namespace orvel;
using orvel::test::set_time;

namespace {

// Reduces rows to their ids in the order given, so one QCOMPARE against a list checks both which
// rows came back and how they were sorted.
QList<qint64> ids(const StorageRows& rows) { return orvel::test::ids_of(rows); }

}  // namespace

// Qt Test runs the private slots as tests in the order declared, apart from the reserved names:
// init and cleanupTestCase are hooks, and moves_data only supplies the rows for moves. A new test
// has to be declared here to be run.
class TestStorageStructure : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function, and before each data row of moves. Tests that advance the
    // clock therefore need not restore it, and expected time stamps can be written as literals.
    void init() { set_time(QStringLiteral("2025-03-05 14:07:09")); }
    // Runs once after the last test and clears the time set for tests.
    void cleanupTestCase() { clock::set_for_tests({}); }

    void opening_an_empty_folder_creates_the_book();
    void opening_a_folder_with_a_russian_name();
    void opening_a_missing_folder_fails_clearly();
    void meta_values();
    void chapters_in_order();
    void scene_positions_run_across_the_book();
    void new_scene_defaults_and_stamps();
    void scene_in_missing_chapter_is_refused();
    void moves_data();
    void moves();
    void move_with_repeated_positions_still_moves();
    void scene_details_write_the_fixed_card();
    void deleting_a_scene_removes_what_hangs_on_it();
    void deleting_a_chapter_removes_its_scenes();
    void missing_ids_change_nothing();
    void rows_carry_table_order_and_convert_to_maps();
    void portable_and_project_paths();
    void project_path_refuses_paths_leaving_the_folder();
    void close_reports_a_failed_commit();
    void other_threads_are_refused();
    void a_locked_book_gives_a_clear_message();
};

void TestStorageStructure::opening_an_empty_folder_creates_the_book() {
    // The folder is declared before the store, here and in the other tests, because locals are
    // destroyed in reverse: the store goes first, and only then is the folder with its file
    // removed.
    QTemporaryDir dir;
    Storage store(dir.path());
    QCOMPARE(store.db_path(), QDir(dir.path()).filePath(QStringLiteral("book.db")));
    QVERIFY(QFile::exists(store.db_path()));
    // SQLite keeps user_version in the database file for the application's use, and a fresh
    // database starts at 0. A new book must therefore be stamped with 12 during the opening
    // itself.
    QCOMPARE(raw_con(store).user_version(), 12);
    QVERIFY(store.chapters().isEmpty());
    QVERIFY(store.iter_scenes().isEmpty());
    // Creating a new book must not leave a backups folder behind.
    QVERIFY(!QDir(dir.filePath(QStringLiteral("backups"))).exists());
    // SQLite holds this setting per connection, so it is read on the store's own one. The refusal
    // of a scene in a missing chapter and the failed commit further down both depend on it.
    QCOMPARE(raw_con(store).scalar(QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);
    // In milliseconds. This is the ten seconds that the locked-book test has to sit through.
    QCOMPARE(raw_con(store).scalar(QStringLiteral("PRAGMA busy_timeout")).toInt(), 10000);
    // SQLite's built-in lower() folds only ASCII unless extended, so Cyrillic needs this function.
    // ß is already lower case and stays, while İ becomes two code points, i and a combining dot,
    // so the result can be longer than the input.
    QCOMPARE(raw_con(store).scalar(QStringLiteral("SELECT plower('ЁЛКА Straße İ')")).toString(),
             QStringLiteral("ёлка straße i̇"));
    QCOMPARE(raw_con(store).scalar(QStringLiteral("SELECT plower(42)")).toInt(), 42);
    // NULL has to stay NULL and not turn into an empty string.
    QVERIFY(raw_con(store).scalar(QStringLiteral("SELECT plower(NULL)")).isNull());
}

void TestStorageStructure::opening_a_folder_with_a_russian_name() {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Моя книга — черновик"));
    QVERIFY(QDir().mkpath(folder));
    {
        // The inner block destroys the store before the file is looked at, so the shell reads what
        // a finished session leaves on disk.
        Storage store(folder);
        store.set_meta(QStringLiteral("title"), QStringLiteral("Ёлка"));
    }
    QVERIFY(QFile::exists(QDir(folder).filePath(QStringLiteral("book.db"))));
    // The shell is an independent reader: it shows that both the Cyrillic path and the value are
    // stored in a form other programs understand. The final line break is the shell's own row
    // ending.
    QCOMPARE(orvel::test::sqlite3_shell(QDir(folder).filePath(QStringLiteral("book.db")),
                                        QStringLiteral("SELECT value FROM meta WHERE key = 'title';\n")),
             QStringLiteral("Ёлка\n"));
}

void TestStorageStructure::opening_a_missing_folder_fails_clearly() {
    QTemporaryDir dir;
    try {
        // Several levels of the path are missing. Opening may create the book file, but it must
        // not create the folders leading to it.
        Storage store(dir.filePath(QStringLiteral("нет/такой/папки")));
        QFAIL("opened a book in a folder that does not exist");
    } catch (const DatabaseError& e) {
        // Only the opening sentence is compared, which leaves the rest of the message free to
        // carry details.
        QVERIFY2(e.message().startsWith(QStringLiteral("Не удалось открыть или создать файл книги.")),
                 qPrintable(e.message()));
    }
}

void TestStorageStructure::meta_values() {
    QTemporaryDir dir;
    Storage store(dir.path());
    // QString treats a null and an empty string as equal in comparisons, so this check accepts
    // either for a missing key.
    QCOMPARE(store.get_meta(QStringLiteral("title")), QString());
    QCOMPARE(store.get_meta(QStringLiteral("title"), QStringLiteral("Книга")), QStringLiteral("Книга"));
    // Storing an empty value is different from having no value: the next read must return the
    // empty string and not the fallback passed to get_meta.
    store.set_meta(QStringLiteral("title"), QString());
    QCOMPARE(store.get_meta(QStringLiteral("title"), QStringLiteral("Книга")), QString());
    store.set_meta(QStringLiteral("title"), QStringLiteral("Повесть"));
    QCOMPARE(store.get_meta(QStringLiteral("title")), QStringLiteral("Повесть"));
    // Numbers are accepted but kept as text, which typeof() confirms in the database itself, since
    // reading through get_meta would give a string either way.
    store.set_meta(QStringLiteral("goal_words"), 80000);
    QCOMPARE(store.get_meta(QStringLiteral("goal_words")), QStringLiteral("80000"));
    QCOMPARE(raw_con(store).scalar(QStringLiteral("SELECT typeof(value) FROM meta WHERE key = 'goal_words'")).toString(),
             QStringLiteral("text"));
    // The title was written twice and goal_words once, yet there are two rows: a second write to a
    // key replaces the first.
    QCOMPARE(raw_con(store).scalar(QStringLiteral("SELECT count(*) FROM meta")).toInt(), 2);
}

void TestStorageStructure::chapters_in_order() {
    QTemporaryDir dir;
    Storage store(dir.path());
    const qint64 a = store.add_chapter(QStringLiteral("Первая"));
    const qint64 b = store.add_chapter(QStringLiteral("Вторая"));
    QCOMPARE(store.chapter(a)->integer("position"), 0);
    QCOMPARE(store.chapter(b)->integer("position"), 1);
    // Opens a gap in the numbering. The next chapter must get the highest position plus one, 7 + 1
    // = 8, whereas counting the rows would give 2 and place it before this one.
    raw_con(store).execute(QStringLiteral("UPDATE chapters SET position = 7 WHERE id = ?"), {a});
    const qint64 c = store.add_chapter(QStringLiteral("Третья"));
    QCOMPARE(store.chapter(c)->integer("position"), 8);
    // Sorted by position, not by id: b is at 1, a at 7, c at 8.
    QCOMPARE(ids(store.chapters()), QList<qint64>({b, a, c}));
    // The title is kept exactly as passed, outer spaces included, and renaming leaves the position
    // alone.
    store.rename_chapter(b, QStringLiteral("  Пролог "));
    QCOMPARE(store.chapter(b)->text("title"), QStringLiteral("  Пролог "));
    QCOMPARE(store.chapter(b)->integer("position"), 1);
    // An unknown id gives an empty result that can be tested, not an exception.
    QVERIFY(!store.chapter(999));
}

void TestStorageStructure::scene_positions_run_across_the_book() {
    QTemporaryDir dir;
    Storage store(dir.path());
    const qint64 first = store.add_chapter(QStringLiteral("Первая"));
    const qint64 second = store.add_chapter(QStringLiteral("Вторая"));
    QList<qint64> scenes;
    for (int i = 1; i <= 5; ++i) {
        scenes << store.add_scene(first, QStringLiteral("Сцена %1").arg(i));
        // Fixes the positions at 1 to 5, so the expected numbers below don't depend on where the
        // numbering starts.
        raw_con(store).execute(QStringLiteral("UPDATE scenes SET position = ? WHERE id = ?"), {i, scenes.last()});
    }
    // The second chapter is empty, yet its first scene gets 6, because the next position is taken
    // from the highest one in the whole book and not within the chapter.
    const qint64 in_second = store.add_scene(second, QStringLiteral("Другая глава"));
    QCOMPARE(store.scene(in_second)->integer("position"), 6);
    store.delete_scene(in_second);
    // Removes position 3 from the middle. With 6 deleted as well, the highest left is 5, so the
    // next scene gets 6 again: gaps are not filled, and the new scene comes last.
    store.delete_scene(scenes.at(2));
    const qint64 next = store.add_scene(first, QStringLiteral("После удаления"));
    QCOMPARE(store.scene(next)->integer("position"), 6);
    QCOMPARE(ids(store.scenes(first)), QList<qint64>({scenes[0], scenes[1], scenes[3], scenes[4], next}));
    QVERIFY(store.scenes(second).isEmpty());
    // A chapter id that doesn't exist looks the same as an empty chapter.
    QVERIFY(store.scenes(12345).isEmpty());
}

void TestStorageStructure::new_scene_defaults_and_stamps() {
    QTemporaryDir dir;
    Storage store(dir.path());
    const qint64 chapter = store.add_chapter(QStringLiteral("Глава"));
    const qint64 id = store.add_scene(chapter, QStringLiteral("Сцена"));
    auto row = store.scene(id);
    QVERIFY(row);
    QCOMPARE(row->text("content"), QString());
    QCOMPARE(row->text("content_html"), QString());
    QCOMPARE(row->text("status"), QStringLiteral("Задумка"));
    QCOMPARE(row->integer("cursor_pos"), 0);
    QCOMPARE(row->text("summary"), QString());
    QCOMPARE(row->text("updated_at"), QStringLiteral("2025-03-05 14:07:09"));

    // Moves the clock on, so that a changed stamp can be told from an untouched one.
    set_time(QStringLiteral("2025-03-06 09:00:00"));
    // A rename changes the title but not updated_at, while the status change after it does set the
    // stamp.
    store.rename_scene(id, QStringLiteral("Новое имя"));
    QCOMPARE(store.scene(id)->text("updated_at"), QStringLiteral("2025-03-05 14:07:09"));
    store.set_scene_status(id, QStringLiteral("Готово"));
    row = store.scene(id);
    QCOMPARE(row->text("status"), QStringLiteral("Готово"));
    QCOMPARE(row->text("title"), QStringLiteral("Новое имя"));
    QCOMPARE(row->text("updated_at"), QStringLiteral("2025-03-06 09:00:00"));
}

void TestStorageStructure::scene_in_missing_chapter_is_refused() {
    QTemporaryDir dir;
    Storage store(dir.path());
    try {
        // The refusal comes from the foreign key in the database, as the constraint code below
        // shows, and it must leave no row behind.
        store.add_scene(77, QStringLiteral("Сирота"));
        QFAIL("a scene was added to a chapter that does not exist");
    } catch (const DatabaseError& e) {
        QCOMPARE(e.primary_code(), 19);  // SQLITE_CONSTRAINT
        QVERIFY(!e.message().isEmpty());
    }
    QCOMPARE(raw_con(store).scalar(QStringLiteral("SELECT count(*) FROM scenes")).toInt(), 0);
}

// Each row picks the item at index and moves it by delta; order lists the original indexes in the
// sequence expected afterwards.
void TestStorageStructure::moves_data() {
    QTest::addColumn<bool>("chapters");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("delta");
    QTest::addColumn<QList<int>>("order");
    QTest::newRow("first scene up") << false << 0 << -1 << QList<int>{0, 1, 2, 3};
    QTest::newRow("first scene down") << false << 0 << 1 << QList<int>{1, 0, 2, 3};
    // A move by more than one place swaps the two ends and leaves what lies between. Moving 0 by 2
    // gives 2, 1, 0, 3; shifting the others along would give 1, 2, 0, 3.
    QTest::newRow("scene by two") << false << 0 << 2 << QList<int>{2, 1, 0, 3};
    QTest::newRow("last scene down") << false << 3 << 1 << QList<int>{0, 1, 2, 3};
    // The target would be 1 + 40 = 41, outside 0 to 3. Such a move does nothing; it isn't cut back
    // to the last place.
    QTest::newRow("scene far outside") << false << 1 << 40 << QList<int>{0, 1, 2, 3};
    QTest::newRow("last chapter down") << true << 3 << 1 << QList<int>{0, 1, 2, 3};
    QTest::newRow("last chapter up") << true << 3 << -1 << QList<int>{0, 1, 3, 2};
    QTest::newRow("chapter by minus three") << true << 3 << -3 << QList<int>{3, 1, 2, 0};
}

// Runs once per row of moves_data, each time with a new book.
void TestStorageStructure::moves() {
    QFETCH(bool, chapters);
    QFETCH(int, index);
    QFETCH(int, delta);
    QFETCH(QList<int>, order);
    QTemporaryDir dir;
    Storage store(dir.path());
    QList<qint64> chapter_ids, scene_ids;
    for (int i = 0; i < 4; ++i) chapter_ids << store.add_chapter(QStringLiteral("Глава %1").arg(i));
    // All four scenes go into the second chapter, so that a scene of the first can be placed after
    // them in the numbering of the book.
    for (int i = 0; i < 4; ++i) scene_ids << store.add_scene(chapter_ids[1], QStringLiteral("Сцена %1").arg(i));
    // A scene of another chapter in between: moves stay inside the scene's own chapter.
    store.add_scene(chapter_ids[0], QStringLiteral("Чужая"));
    // Added and deleted again, so the scene of the other chapter is left holding the highest
    // position. For the row "last scene down" it is the next one in the book, but it must not be
    // taken as a neighbour.
    const qint64 extra = store.add_scene(chapter_ids[1], QStringLiteral("Поздняя"));
    store.delete_scene(extra);

    // Lets the same index and order columns serve both kinds of item; the reference avoids copying
    // the list.
    const QList<qint64>& items = chapters ? chapter_ids : scene_ids;
    if (chapters)
        store.move_chapter(items[index], delta);
    else
        store.move_scene(items[index], delta);
    QList<qint64> expected;
    for (int i : order) expected << items[i];
    QCOMPARE(ids(chapters ? store.chapters() : store.scenes(chapter_ids[1])), expected);
}

void TestStorageStructure::move_with_repeated_positions_still_moves() {
    QTemporaryDir dir;
    Storage store(dir.path());
    const qint64 chapter = store.add_chapter(QStringLiteral("Глава"));
    const qint64 a = store.add_scene(chapter, QStringLiteral("А"));
    const qint64 b = store.add_scene(chapter, QStringLiteral("Б"));
    const qint64 c = store.add_scene(chapter, QStringLiteral("В"));
    // As an undone deletion leaves them: three scenes sharing one position.
    raw_con(store).execute(QStringLiteral("UPDATE scenes SET position = 4"));
    // Swapping two equal positions would change nothing, so a move has to give the scenes distinct
    // places first. Tied scenes start in the order they were added: a, b, c.
    store.move_scene(a, 1);
    QCOMPARE(ids(store.scenes(chapter)), QList<qint64>({b, a, c}));
    // c is at index 2 and swaps with b at index 0, which turns b, a, c into c, a, b.
    store.move_scene(c, -2);
    QCOMPARE(ids(store.scenes(chapter)), QList<qint64>({c, a, b}));

    const qint64 x = store.add_chapter(QStringLiteral("X"));
    const qint64 y = store.add_chapter(QStringLiteral("Y"));
    raw_con(store).execute(QStringLiteral("UPDATE chapters SET position = 1"));
    // The same rule for chapters: from the tied order chapter, x, y, the last one swaps with x.
    store.move_chapter(y, -1);
    QCOMPARE(ids(store.chapters()), QList<qint64>({chapter, y, x}));
}

void TestStorageStructure::scene_details_write_the_fixed_card() {
    QTemporaryDir dir;
    Storage store(dir.path());
    const qint64 chapter = store.add_chapter(QStringLiteral("Глава"));
    const qint64 id = store.add_scene(chapter, QStringLiteral("Сцена"));
    QVariantMap full;
    // Fills each field of the card with text that contains its own name, so a value written to the
    // wrong column would show.
    for (const QString& field : Storage::SCENE_DETAIL_FIELDS) full.insert(field, field + QStringLiteral(" значение"));
    store.save_scene_details(id, full);
    QCOMPARE(store.scene(id)->text("pov"), QStringLiteral("pov значение"));

    set_time(QStringLiteral("2025-04-01 08:00:00"));
    // A save replaces the whole card: fields that are absent or null end up empty, status
    // included. Keys outside SCENE_DETAIL_FIELDS are ignored, even real columns such as title and
    // content, and a key holding SQL text must never become part of the statement.
    store.save_scene_details(id, {{QStringLiteral("summary"), QStringLiteral("Кратко")},
                                  {QStringLiteral("goal"), QVariant()},
                                  {QStringLiteral("title"), QStringLiteral("Взлом")},
                                  {QStringLiteral("content"), QStringLiteral("Взлом")},
                                  {QStringLiteral("status = 'x', title"), QStringLiteral("Взлом")},
                                  {QStringLiteral("summary; DROP TABLE scenes; --"), QStringLiteral("Взлом")}});
    const auto row = store.scene(id);
    QCOMPARE(row->text("summary"), QStringLiteral("Кратко"));
    for (const char* field : {"goal", "conflict", "location", "time_label", "pov", "status"})
        QCOMPARE(row->text(field), QString());
    QCOMPARE(row->text("title"), QStringLiteral("Сцена"));
    QCOMPARE(row->text("content"), QString());
    QCOMPARE(row->text("updated_at"), QStringLiteral("2025-04-01 08:00:00"));
    // A map without a single known field still counts as a full save and empties the summary.
    store.save_scene_details(id, {{QStringLiteral("cursor"), 5}});
    QCOMPARE(store.scene(id)->text("summary"), QString());
}

void TestStorageStructure::deleting_a_scene_removes_what_hangs_on_it() {
    QTemporaryDir dir;
    Storage store(dir.path());
    SqliteDb& con = raw_con(store);
    const qint64 chapter = store.add_chapter(QStringLiteral("Глава"));
    const qint64 doomed = store.add_scene(chapter, QStringLiteral("Удаляемая"));
    const qint64 kept = store.add_scene(chapter, QStringLiteral("Остаётся"));
    // Both scenes get the same set of attachments. After one is deleted, a count of 1 shows that
    // its rows went and that those of the other stayed; 0 would mean too much was removed.
    for (qint64 scene : {doomed, kept}) {
        store.save_scene_content(scene, QStringLiteral("Текст сцены"), true);
        store.set_scan_hash(scene, QStringLiteral("hash"));
        store.set_scene_tags(scene, {QStringLiteral("Лес")});
        const qint64 comment = con.insert(
            QStringLiteral("INSERT INTO review_comments (scene_id, comment, created_at) VALUES (?, 'c', '')"), {scene});
        // A reply refers to the comment and not to the scene, so it can only disappear through a
        // second step of the cascade.
        con.execute(QStringLiteral("INSERT INTO review_replies (comment_id, message, created_at) VALUES (?, 'r', '')"),
                    {comment});
        con.execute(QStringLiteral("INSERT INTO review_suggestions (scene_id, quote, created_at) VALUES (?, 'q', '')"),
                    {scene});
    }
    const qint64 plotline = con.insert(QStringLiteral("INSERT INTO plotlines (name) VALUES ('Линия')"));
    con.execute(QStringLiteral("INSERT INTO scene_plotlines (scene_id, plotline_id) VALUES (?, ?)"), {doomed, plotline});
    // The promise refers to both scenes. Deleting the first must keep the promise and set only
    // that reference to NULL.
    con.execute(QStringLiteral("INSERT INTO story_promises (title, setup_scene_id, payoff_scene_id, created_at, "
                               "updated_at) VALUES ('Тайна', ?, ?, '', '')"),
                {doomed, kept});
    // Two words in each of the two scenes. The total has to follow the deletion below without any
    // further call.
    QCOMPARE(store.total_words(), 4);

    store.delete_scene(doomed);
    QVERIFY(!store.scene(doomed));
    QCOMPARE(store.total_words(), 2);
    const auto count = [&](const char* sql) { return con.scalar(QString::fromUtf8(sql)).toInt(); };
    QCOMPARE(count("SELECT count(*) FROM review_comments"), 1);
    QCOMPARE(count("SELECT count(*) FROM review_replies"), 1);
    QCOMPARE(count("SELECT count(*) FROM review_suggestions"), 1);
    QCOMPARE(count("SELECT count(*) FROM scene_history"), 1);
    QCOMPARE(count("SELECT count(*) FROM ai_scans"), 1);
    QCOMPARE(count("SELECT count(*) FROM scene_tags"), 1);
    QCOMPARE(count("SELECT count(*) FROM scene_plotlines"), 0);
    // Checks both halves at once: the promise has lost its link to the deleted scene and still has
    // the one to the scene that stays.
    QCOMPARE(count("SELECT count(*) FROM story_promises WHERE setup_scene_id IS NULL AND payoff_scene_id IS NOT NULL"),
             1);
    // Besides the file structure, this runs foreign_key_check, which would print a line for any
    // reference left dangling and so break the match with "ok".
    QCOMPARE(orvel::test::shell_integrity(store.db_path()), QStringLiteral("ok"));
}

void TestStorageStructure::deleting_a_chapter_removes_its_scenes() {
    QTemporaryDir dir;
    Storage store(dir.path());
    SqliteDb& con = raw_con(store);
    const qint64 doomed = store.add_chapter(QStringLiteral("Удаляемая"));
    const qint64 kept = store.add_chapter(QStringLiteral("Остаётся"));
    QList<qint64> scenes;
    // Puts scenes 0 and 1 in the chapter to be deleted and scene 2 in the one that stays. At two
    // words each the total is 6, and 2 after the deletion.
    for (qint64 chapter : {doomed, doomed, kept}) {
        scenes << store.add_scene(chapter, QStringLiteral("Сцена"));
        store.save_scene_content(scenes.last(), QStringLiteral("Раз два"), true);
        con.execute(QStringLiteral("INSERT INTO review_comments (scene_id, comment, created_at) VALUES (?, 'c', '')"),
                    {scenes.last()});
        con.execute(QStringLiteral("INSERT INTO review_suggestions (scene_id, quote, created_at) VALUES (?, 'q', '')"),
                    {scenes.last()});
    }
    QCOMPARE(store.total_words(), 6);
    store.delete_chapter(doomed);
    QCOMPARE(ids(store.chapters()), QList<qint64>{kept});
    QCOMPARE(store.total_words(), 2);
    // group_concat joins the ids that are left, so a surviving row of a deleted scene would appear
    // in the text. This says which row stayed, where a count would only say how many.
    QCOMPARE(con.scalar(QStringLiteral("SELECT group_concat(scene_id) FROM review_comments")).toString(),
             QString::number(scenes[2]));
    QCOMPARE(con.scalar(QStringLiteral("SELECT group_concat(scene_id) FROM review_suggestions")).toString(),
             QString::number(scenes[2]));
    QCOMPARE(con.scalar(QStringLiteral("SELECT count(*) FROM scene_history")).toInt(), 1);
}

void TestStorageStructure::missing_ids_change_nothing() {
    QTemporaryDir dir;
    Storage store(dir.path());
    const qint64 chapter = store.add_chapter(QStringLiteral("Глава"));
    store.add_scene(chapter, QStringLiteral("Сцена"));
    // The dump holds the schema and all rows as text, so comparing it before and after catches a
    // change in any table, including stray history, scan or tag rows for the missing scene.
    const QString before = orvel::test::sqlite3_shell(store.db_path(), QStringLiteral(".dump\n"));
    store.rename_chapter(999, QStringLiteral("x"));
    store.rename_scene(999, QStringLiteral("x"));
    store.set_scene_status(999, QStringLiteral("x"));
    store.save_scene_details(999, {{QStringLiteral("summary"), QStringLiteral("x")}});
    store.move_chapter(999, 1);
    store.move_scene(999, 1);
    store.delete_chapter(999);
    store.delete_scene(999);
    store.save_scene_content(999, QStringLiteral("x"), true);
    store.set_cursor_pos(999, 3);
    store.set_scan_hash(999, QStringLiteral("h"));
    store.set_scene_tags(999, {QStringLiteral("тег")});
    store.rename_scene_version(999, QStringLiteral("x"));
    store.delete_scene_version(999);
    QVERIFY(!store.scene(999));
    QVERIFY(!store.scan_hash(999));
    // Asking for an unknown version gives a document with empty content and doesn't throw.
    QCOMPARE(store.history_document(999).content, QString());
    QCOMPARE(orvel::test::sqlite3_shell(store.db_path(), QStringLiteral(".dump\n")), before);
}

void TestStorageStructure::rows_carry_table_order_and_convert_to_maps() {
    QTemporaryDir dir;
    Storage store(dir.path());
    const qint64 chapter = store.add_chapter(QStringLiteral("Глава"));
    const qint64 id = store.add_scene(chapter, QStringLiteral("Сцена"));
    const StorageRow row = *store.scene(id);
    // Reading by number relies on this order: index 0 is the id and index 2 the title. A column
    // inserted earlier in the table would shift those numbers.
    QCOMPARE(row.columns(), raw_con(store).columns_of(QStringLiteral("scenes")));
    QCOMPARE(row.value(0).toLongLong(), id);
    QCOMPARE(row["title"].toString(), QStringLiteral("Сцена"));
    QCOMPARE(row[2].toString(), QStringLiteral("Сцена"));
    // An unknown column name and an index past the end both give an invalid QVariant.
    QVERIFY(!row.value(QStringLiteral("no_such_column")).isValid());
    QVERIFY(!row.value(99).isValid());
    const QVariantMap map = row.to_map();
    // Map keys are unique, so equal sizes mean that no column was lost in the conversion.
    QCOMPARE(map.size(), row.size());
    QCOMPARE(map.value(QStringLiteral("chapter_id")).toLongLong(), chapter);
    QCOMPARE(row.items().first().first, QStringLiteral("id"));
    QCOMPARE(store.chapters().first().columns(), QStringList({"id", "title", "position"}));
}

void TestStorageStructure::portable_and_project_paths() {
    QTemporaryDir dir;
    Storage store(dir.path());
    QDir(dir.path()).mkpath(QStringLiteral("media"));
    // Only the media folder is created. Neither this picture nor the other files named below
    // exist, so the conversion can't depend on the file being there.
    const QString inside = QDir(dir.path()).filePath(QStringLiteral("media/обложка.png"));
    QCOMPARE(store.portable_path(inside), QStringLiteral("media/обложка.png"));
    // The ".." is resolved first, and what remains is still inside the folder, so the result is
    // relative.
    QCOMPARE(store.portable_path(QDir(dir.path()).filePath(QStringLiteral("media/../research/x.pdf"))),
             QStringLiteral("research/x.pdf"));
    // A path outside the project can't be made relative, so it comes back unchanged.
    QCOMPARE(store.portable_path(QStringLiteral("/elsewhere/file.png")), QStringLiteral("/elsewhere/file.png"));
    QCOMPARE(store.portable_path(QString()), QString());
    QCOMPARE(store.portable_path(QStringLiteral("media/a.png")), QStringLiteral("media/a.png"));
    // Backslashes become forward slashes, so a path written the Windows way names the same file
    // here.
    QCOMPARE(store.portable_path(QStringLiteral("media\\a.png")), QStringLiteral("media/a.png"));
    // A folder reached through a symbolic link is still inside.
    QTemporaryDir other;
    const QString link = other.filePath(QStringLiteral("link"));
    QVERIFY(QFile::link(dir.path(), link));
    // The text of this path doesn't begin with the project folder; it only matches once the link
    // has been resolved, although b.png itself doesn't exist.
    QCOMPARE(store.portable_path(link + QStringLiteral("/media/b.png")), QStringLiteral("media/b.png"));

    QCOMPARE(QFileInfo(store.project_path(QStringLiteral("media/обложка.png"))).absoluteFilePath(),
             QFileInfo(inside).absoluteFilePath());
    // An absolute path is passed through even when it lies elsewhere. The refusals in the next
    // test concern relative paths that climb or lead out.
    QCOMPARE(store.project_path(QStringLiteral("/elsewhere/file.png")), QStringLiteral("/elsewhere/file.png"));
    QCOMPARE(store.project_path(QString()), dir.path());
}

void TestStorageStructure::project_path_refuses_paths_leaving_the_folder() {
    QTemporaryDir dir;
    Storage store(dir.path());
    QTemporaryDir outside;
    // Places a link inside the project that points to another folder, so that a path without any
    // ".." can still lead out.
    QVERIFY(QFile::link(outside.path(), dir.filePath(QStringLiteral("escape"))));
    for (const QString& value : {QStringLiteral("../secret.txt"), QStringLiteral("media/../../secret.txt"),
                                 QStringLiteral("..\\..\\secret.txt"), QStringLiteral("escape/secret.txt")}) {
        try {
            store.project_path(value);
            QFAIL(qPrintable(QStringLiteral("accepted ") + value));
        } catch (const UserError& e) {
            QVERIFY(e.message().contains(QStringLiteral("за пределы папки проекта")));
        }
    }
    // A ".." alone is no reason for refusal: this path steps back only as far as the project
    // folder, and the result is returned tidied.
    QCOMPARE(store.project_path(QStringLiteral("media/../cover.png")), dir.filePath(QStringLiteral("cover.png")));
}

void TestStorageStructure::close_reports_a_failed_commit() {
    QTemporaryDir dir;
    // Held by pointer so that the closed store can be destroyed before the same book is opened
    // again.
    auto store = std::make_unique<Storage>(dir.path());
    store->add_chapter(QStringLiteral("Глава"));
    SqliteDb& con = raw_con_at(store);
    // A caller's own transaction whose commit fails: the deferred check of a broken reference.
    con.exec_script(QStringLiteral("BEGIN; PRAGMA defer_foreign_keys = ON;"));
    con.execute(QStringLiteral("INSERT INTO scenes (chapter_id, title) VALUES (999, 'Сирота')"));
    const CloseResult result = store->close();
    QVERIFY(!result.ok);
    QVERIFY2(result.message.startsWith(QStringLiteral("Последние изменения не удалось записать в книгу.")),
             qPrintable(result.message));
    // The failure is reported, but the store is closed all the same. A second close then has
    // nothing to do and succeeds, and reading from the store throws.
    QVERIFY(!store->is_open());
    QVERIFY(store->close().ok);
    QVERIFY_THROWS_EXCEPTION(UserError, store->chapters());
    store.reset();

    Storage reopened(dir.path());
    // The chapter was saved before the transaction began and survives; the orphan scene was part
    // of the failed one and is gone.
    QCOMPARE(reopened.chapters().size(), 1);
    QCOMPARE(raw_con(reopened).scalar(QStringLiteral("SELECT count(*) FROM scenes")).toInt(), 0);
    // An open transaction that can commit is committed.
    raw_con(reopened).exec_script(QStringLiteral("BEGIN"));
    raw_con(reopened).execute(QStringLiteral("INSERT INTO meta (key, value) VALUES ('k', 'v')"));
    QVERIFY(reopened.close().ok);
    Storage third(dir.path());
    QCOMPARE(third.get_meta(QStringLiteral("k")), QStringLiteral("v"));
}

void TestStorageStructure::other_threads_are_refused() {
    QTemporaryDir dir;
    Storage store(dir.path());
    // The outcomes are gathered in flags and checked on the main thread, since a failing QVERIFY
    // inside the lambda would only return from the lambda.
    bool refused_write = false, refused_read = false, refused_con = false;
    QThread* thread = QThread::create([&] {
        try {
            store.add_chapter(QStringLiteral("Чужой поток"));
        } catch (const std::logic_error&) {
            refused_write = true;
        }
        try {
            store.chapters();
        } catch (const std::logic_error&) {
            refused_read = true;
        }
        try {
            // Even fetching the raw connection has to be refused, or the thread check could be
            // passed by with plain SQL.
            raw_con(store);
        } catch (const std::logic_error&) {
            refused_con = true;
        }
    });
    thread->start();
    // Waiting for the thread to finish comes before reading the flags it writes through
    // references.
    QVERIFY(thread->wait(10000));
    delete thread;
    QVERIFY(refused_write);
    QVERIFY(refused_read);
    QVERIFY(refused_con);
    // The store still works on its own thread, and the refused call added no chapter.
    QVERIFY(store.chapters().isEmpty());
}

void TestStorageStructure::a_locked_book_gives_a_clear_message() {
    QTemporaryDir dir;
    Storage store(dir.path());
    store.set_meta(QStringLiteral("title"), QStringLiteral("До блокировки"));
    // A second connection to the same file plays the part of another program.
    SqliteDb other(store.db_path(), SqliteDb::Mode::ReadWrite, 0);
    other.exec_script(QStringLiteral("BEGIN EXCLUSIVE"));
    try {
        // Waits out the 10-second busy time-out, then gives up.
        store.set_meta(QStringLiteral("title"), QStringLiteral("Во время блокировки"));
        QFAIL("wrote through an exclusive lock");
    } catch (const DatabaseError& e) {
        QCOMPARE(e.primary_code(), 5);  // SQLITE_BUSY
        QCOMPARE(e.message(), QStringLiteral("Файл книги занят другой программой или другим окном ORVEL. "
                                             "Закройте их и повторите."));
    }
    // Lets go of the lock before reading, so the last check shows that the refused write left the
    // old title and that the store can still be used.
    other.exec_script(QStringLiteral("ROLLBACK"));
    QCOMPARE(store.get_meta(QStringLiteral("title")), QStringLiteral("До блокировки"));
}

// The tests need no window system, so a main without GUI support is enough.
QTEST_GUILESS_MAIN(TestStorageStructure)
#include "test_storage_structure.moc"
