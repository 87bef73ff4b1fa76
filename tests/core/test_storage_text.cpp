/*
 * Drives a Storage over a real SQLite database and checks what it keeps of a scene's text: plain
 * and rich content, history entries, named versions, word counts and tags. Each test builds its
 * own store, so tests share only the test clock, which is set again before each of them. Calls go
 * in through the store, while results are often read back through the raw connection, a second
 * Storage or the sqlite3 shell, so that a wrong answer from the store cannot hide a wrong row.
 * Queued saves run on a writer thread and hand their results to callbacks on the test's own
 * thread; reading the store, waiting or closing it brings those results in.
 */
#include "app/config/clock.h"
#include "app/core/storage.h"
#include "support/core_support.h"
#include "test_storage_support.h"
#include "tests/support/storage_test_access.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using namespace orvel;
using orvel::test::set_time;

namespace {

// One book with one chapter and one scene, for the tests of one scene's text.
struct Book : orvel::test::TestBook {
    qint64 chapter = 0;
    qint64 scene = 0;
    // The base is constructed before this body runs, so the store is already there to add to. The
    // scene starts without any save of its text, and the tests make their first save themselves.
    Book() {
        chapter = store->add_chapter(QStringLiteral("Глава"));
        scene = store->add_scene(chapter, QStringLiteral("Сцена"));
    }
    // Reads the scene afresh on each call and dereferences the result, so the scene must exist.
    // Being a read of the store, it also waits for saves queued before it.
    StorageRow row() { return *store->scene(scene); }
    int entries() {
        // Counts in the table itself, so automatic snapshots and named versions are both included.
        return raw_con_at(store).scalar(QStringLiteral("SELECT count(*) FROM scene_history WHERE scene_id = ?"), {scene}).toInt();
    }
};

// The html argument has three meanings: nullopt says nothing about rich text, an empty string
// clears it, and other text is stored. With nullopt a caller may still set make_content_html on
// the returned write.
SceneWrite scene_write(qint64 scene, const QString& text, bool snapshot, const std::optional<QString>& html) {
    SceneWrite write;
    write.scene_id = scene;
    write.content = text;
    write.snapshot = snapshot;
    write.content_html = html;
    return write;
}

// Its words differ from the plain texts it is saved with, so a test would notice rich text that
// had been rebuilt from the plain text instead of stored as given.
const QString kHtml = QStringLiteral("<html><body><p>Первый <b>вариант</b></p></body></html>");

// The database may not grow: the next large write meets SQLITE_FULL, as on a full disk.
void fill_the_disk(SqliteDb& con) {
    // The limit is relative to the current size: a database of 40 pages may grow to 42. SQLite
    // keeps max_page_count per connection and not in the file, so con has to be the connection the
    // store writes with.
    const int pages = con.scalar(QStringLiteral("PRAGMA page_count")).toInt();
    con.exec_script(QStringLiteral("PRAGMA max_page_count = %1").arg(pages + 2));
}

}  // namespace

class TestStorageText : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this before each test function and before each row of a data-driven one, so a
    // test that moves the clock does not affect the next.
    void init() { set_time(QStringLiteral("2025-05-01 10:00:00")); }
    void cleanupTestCase() { clock::set_for_tests({}); }

    void unchanged_save_writes_nothing();
    void rich_text_follows_the_plain_text();
    void snapshot_records_the_saved_state_once();
    void blank_text_is_never_snapshotted();
    void automatic_snapshots_are_trimmed_named_ones_kept();
    void saving_empties_the_text_counts();
    void a_full_disk_leaves_the_scene_as_it_was();
    void queued_saves_land_in_order_without_the_caller_waiting();
    void a_queued_save_that_fails_reports_it_and_changes_nothing();
    // QtTest runs a slot ending in _data to fill the table for the slot of the same name without
    // the suffix, which then runs once per row.
    void version_labels_are_normalised_data();
    void version_labels_are_normalised();
    void versions_overwrite_under_latin_case_only();
    void versions_refuse_blank_input();
    void renaming_a_snapshot_makes_it_named();
    void tags_are_cleaned_data();
    void tags_are_cleaned();
    void tags_share_names_under_latin_case_only();
    void unused_tags_disappear();
    void iter_scenes_walks_the_book_in_order();
};

void TestStorageText::unchanged_save_writes_nothing() {
    Book book;
    book.store->save_scene_content(book.scene, QStringLiteral("Текст"), false, kHtml);
    // Both are taken before the clock moves on by a day. A save that touched the row would put
    // 2025-05-02 into updated_at, and one that wrote something else would still change the file's
    // digest.
    const QString stamp = book.row().text("updated_at");
    const QByteArray digest = orvel::test::file_digest(book.store->db_path());
    set_time(QStringLiteral("2025-05-02 10:00:00"));
    book.store->save_scene_content(book.scene, QStringLiteral("Текст"), false, kHtml);
    // Leaving out the rich text is no change either: it must not count as a request to clear
    // kHtml.
    book.store->save_scene_content(book.scene, QStringLiteral("Текст"));
    QCOMPARE(book.row().text("updated_at"), stamp);
    QCOMPARE(orvel::test::file_digest(book.store->db_path()), digest);
    QCOMPARE(book.row().text("content_html"), kHtml);
}

void TestStorageText::rich_text_follows_the_plain_text() {
    Book book;
    book.store->save_scene_content(book.scene, QStringLiteral("Текст"), false, kHtml);
    // Unchanged plain text without rich text keeps the stored rich text.
    book.store->save_scene_content(book.scene, QStringLiteral("Текст"), false);
    QCOMPARE(book.row().text("content_html"), kHtml);
    // Changed plain text without rich text drops it.
    set_time(QStringLiteral("2025-05-01 11:00:00"));
    book.store->save_scene_content(book.scene, QStringLiteral("Новый текст"), false);
    // The old rich text describes words that are gone, so keeping it would show the former text
    // wherever rich text is preferred.
    QCOMPARE(book.row().text("content_html"), QString());
    QCOMPARE(book.row().text("content"), QStringLiteral("Новый текст"));
    QCOMPARE(book.row().text("updated_at"), QStringLiteral("2025-05-01 11:00:00"));
    // An explicit empty rich text clears it even with the plain text unchanged.
    book.store->save_scene_content(book.scene, QStringLiteral("Новый текст"), false, kHtml);
    set_time(QStringLiteral("2025-05-01 12:00:00"));
    // An empty string passed here differs from an argument left out: the first save in this test
    // that left it out kept the rich text, this one removes it. The clock was moved first, so
    // updated_at proves that a change in rich text alone is written.
    book.store->save_scene_content(book.scene, QStringLiteral("Новый текст"), false, QString());
    QCOMPARE(book.row().text("content_html"), QString());
    QCOMPARE(book.row().text("updated_at"), QStringLiteral("2025-05-01 12:00:00"));
    // None of these saves asked for a snapshot, so changing the text by itself leaves no history.
    QCOMPARE(book.entries(), 0);
}

void TestStorageText::snapshot_records_the_saved_state_once() {
    Book book;
    // Unchanged plain text without rich text: the entry takes the stored rich text.
    book.store->save_scene_content(book.scene, QStringLiteral("Раз"), false, kHtml);
    // The scene row has nothing to change here, yet the history entry must still be made: the
    // check for unchanged text may not end the save before the snapshot step.
    book.store->save_scene_content(book.scene, QStringLiteral("Раз"), true);
    QCOMPARE(book.store->history_document(book.store->scene_history(book.scene).first().id()).content_html, kHtml);
    book.store->save_scene_content(book.scene, QStringLiteral("Раз"), true);
    QCOMPARE(book.entries(), 1);
    // Empties the history behind the store's back, so the next count starts from zero and no
    // earlier entry can be taken for a duplicate.
    raw_con_at(book.store).execute(QStringLiteral("DELETE FROM scene_history"));
    book.store->save_scene_content(book.scene, QStringLiteral("Два"), true, kHtml);
    // The newest entry already holds this plain and rich text, so a repeated request adds nothing.
    book.store->save_scene_content(book.scene, QStringLiteral("Два"), true, kHtml);
    QCOMPARE(book.entries(), 1);
    const StorageRows history = book.store->scene_history(book.scene);
    const HistoryDocument doc = book.store->history_document(history.first().id());
    QCOMPARE(doc.content, QStringLiteral("Два"));
    QCOMPARE(doc.content_html, kHtml);
    QCOMPARE(history.first().text("saved_at"), QStringLiteral("2025-05-01 10:00:00"));
    // Same plain text, other rich text: a new entry.
    book.store->save_scene_content(book.scene, QStringLiteral("Два"), true, QString());
    // Entries are compared by both texts. Clearing only the rich text makes a state that the
    // newest entry does not hold, which brings the count from 1 to 2.
    QCOMPARE(book.entries(), 2);
    // The newest entry is a named version with the same text: nothing is added.
    book.store->save_scene_content(book.scene, QStringLiteral("Три"), false, kHtml);
    book.store->create_scene_version(book.scene, QStringLiteral("Черновик"));
    book.store->save_scene_content(book.scene, QStringLiteral("Три"), true);
    // Two earlier entries and the named version make three. The snapshot asked for afterwards
    // finds its text in the newest entry, whose label must stay as it is.
    QCOMPARE(book.entries(), 3);
    QCOMPARE(book.store->scene_history(book.scene).first().text("label"), QStringLiteral("Черновик"));
}

void TestStorageText::blank_text_is_never_snapshotted() {
    Book book;
    // Blank covers the no-break space as well as the space, newline and tab. The text is still
    // stored exactly as typed; only the snapshot is skipped.
    book.store->save_scene_content(book.scene, QStringLiteral(" \n\t\u00a0"), true);
    QCOMPARE(book.row().text("content"), QStringLiteral(" \n\t\u00a0"));
    QCOMPARE(book.entries(), 0);
}

void TestStorageText::automatic_snapshots_are_trimmed_named_ones_kept() {
    Book book;
    // Saved without a snapshot, so the first history entry is the named version made next, and the
    // automatic ones come from the loop alone.
    book.store->save_scene_content(book.scene, QStringLiteral("Версия ноль"));
    book.store->create_scene_version(book.scene, QStringLiteral("Первая точка"));
    for (int i = 1; i <= 101; ++i) {
        book.store->save_scene_content(book.scene, QStringLiteral("Текст номер %1").arg(i), true);
        // The version holds the same text as the snapshot just made but is an entry of its own,
        // since it carries a label. It sits in the middle of the run, where trimming by age alone
        // could reach it.
        if (i == 50) book.store->create_scene_version(book.scene, QStringLiteral("Середина"));
    }
    SqliteDb& con = raw_con_at(book.store);
    // The loop makes 101 unlabelled entries, one more than are kept, so exactly the oldest of them
    // goes. The two named versions do not use up places: 100 + 2 = 102 rows in all.
    QCOMPARE(con.scalar(QStringLiteral("SELECT count(*) FROM scene_history WHERE label = ''")).toInt(), 100);
    QCOMPARE(con.scalar(QStringLiteral("SELECT count(*) FROM scene_history WHERE label <> ''")).toInt(), 2);
    // min() over no rows gives NULL, which arrives as a null QVariant, so this holds only if the
    // first automatic snapshot was removed.
    QCOMPARE(con.scalar(QStringLiteral("SELECT min(content) FROM scene_history WHERE content = 'Текст номер 1'")),
             QVariant());
    QCOMPARE(con.scalar(QStringLiteral("SELECT count(*) FROM scene_history WHERE content = 'Текст номер 2'")).toInt(), 1);
    const StorageRows history = book.store->scene_history(book.scene);
    QCOMPARE(history.size(), 102);
    // The list is newest first, and each id is strictly greater than the one after it.
    for (qsizetype i = 1; i < history.size(); ++i) QVERIFY(history.at(i - 1).id() > history.at(i).id());
}

void TestStorageText::saving_empties_the_text_counts() {
    Book book;
    book.store->save_scene_content(book.scene, QStringLiteral("Мир тесен"));
    QCOMPARE(book.store->total_words(), 2);
    // A write through the connection is seen at once, and so are writes to other columns.
    raw_con_at(book.store).execute(QStringLiteral("UPDATE scenes SET content = 'один два три четыре'"));
    // The update went past the store's own methods. A count remembered from the earlier call would
    // still say 2.
    QCOMPARE(book.store->total_words(), 4);
    // Neither the title nor the summary is part of the counted text, so the total stays at 4.
    book.store->rename_scene(book.scene, QStringLiteral("Другое имя"));
    book.store->save_scene_details(book.scene, {{QStringLiteral("summary"), QStringLiteral("x")}});
    QCOMPARE(book.store->total_words(), 4);
    book.store->save_scene_content(book.scene, QStringLiteral("одно"));
    QCOMPARE(book.store->total_words(), 1);
    TextStats copy = book.store->text_stats();
    // Changing the returned figures must not reach what the store answers next: the total stays 1
    // while the copy holds 1001.
    copy.words += 1000;
    QCOMPARE(book.store->total_words(), 1);
    QCOMPARE(copy.words, 1001);
}

void TestStorageText::a_full_disk_leaves_the_scene_as_it_was() {
    Book book;
    // This save makes the first history entry, so the failing one below has a scene row, rich text
    // and a history to leave alone.
    book.store->save_scene_content(book.scene, QStringLiteral("Сохранённый текст"), true, kHtml);
    SqliteDb& con = raw_con_at(book.store);
    fill_the_disk(con);
    // 42 characters repeated 5000 times are 210,000 characters, about 385,000 bytes in UTF-8. Even
    // with SQLite's largest page of 65,536 bytes, the two spare pages hold only 131,072.
    const QString huge = QStringLiteral("Очень длинная фраза для заполнения диска. ").repeated(5000);
    try {
        book.store->save_scene_content(book.scene, huge, true, QString());
        // Reached only if the save did not throw; QFAIL then ends the test.
        QFAIL("a save past the disk's end succeeded");
    } catch (const DatabaseError& e) {
        QCOMPARE(e.primary_code(), 13);  // SQLITE_FULL
        QCOMPARE(e.message(), QStringLiteral("На диске не хватает места, изменения не сохранены. "
                                             "Освободите место и повторите."));
    }
    // The failed save must end its own transaction. One left open would take in the following
    // writes and keep them uncommitted.
    QVERIFY(!con.in_transaction());
    // Content, rich text, history and word count are checked together, because the row update and
    // the snapshot must fail as one.
    QCOMPARE(book.row().text("content"), QStringLiteral("Сохранённый текст"));
    QCOMPARE(book.row().text("content_html"), kHtml);
    QCOMPARE(book.entries(), 1);
    QCOMPARE(book.store->total_words(), 2);
    // Lifts the limit on the same connection. The same save then succeeds and adds its snapshot,
    // which shows that the failure left the store usable.
    con.exec_script(QStringLiteral("PRAGMA max_page_count = 1073741823"));
    book.store->save_scene_content(book.scene, huge, true, QString());
    QCOMPARE(book.entries(), 2);
    QCOMPARE(orvel::test::shell_integrity(book.store->db_path()), QStringLiteral("ok"));
}

void TestStorageText::queued_saves_land_in_order_without_the_caller_waiting() {
    Book book;
    book.store->save_scene_content(book.scene, QStringLiteral("Исходный текст"), false, kHtml);
    // Another connection holds the write lock: the writer thread waits for it, the caller not.
    SqliteDb blocker(book.store->db_path(), SqliteDb::Mode::ReadWrite);
    // BEGIN IMMEDIATE takes the write lock at once, not at the first write, so no queued save can
    // get through before the COMMIT below.
    blocker.exec_script(QStringLiteral("BEGIN IMMEDIATE"));
    const auto write = [&book](const QString& text, bool snapshot, const std::optional<QString>& html) {
        return scene_write(book.scene, text, snapshot, html);
    };
    QStringList ended;
    const auto done = [&ended](const SceneWriteResult& result) {
        QVERIFY(!result.failure);
        // Results are delivered on the application's thread, not on the writer thread, which is
        // why ended can be filled without a lock.
        QCOMPARE(QThread::currentThread(), qApp->thread());
        ended << result.write.content;
    };
    QElapsedTimer held;
    held.start();
    book.store->queue_scene_content(write(QStringLiteral("Первая правка"), false, kHtml), done);
    book.store->queue_scene_content(write(QStringLiteral("Вторая правка"), true, QString()), done);
    // The rich text made on the writer thread, just before its save.
    SceneWrite made = write(QStringLiteral("Третья правка"), false, std::nullopt);
    QThread* made_on = nullptr;
    // Runs later and on another thread, so it writes to made_on by reference. The variable is read
    // only after the queue has been waited for.
    made.make_content_html = [&made_on] {
        made_on = QThread::currentThread();
        return QStringLiteral("<p>Третья правка</p>");
    };
    // The result carries the write as it was finally made: content_html was nullopt when queued
    // and now holds what make_content_html returned.
    book.store->queue_scene_content(std::move(made), [&](const SceneWriteResult& result) {
        QCOMPARE(result.write.content_html, std::optional<QString>(QStringLiteral("<p>Третья правка</p>")));
        done(result);
    });
    QVERIFY2(held.elapsed() < 1000, "queueing waited for the locked database");
    QVERIFY(book.store->has_pending_writes());
    // The first save is still held up by the lock, so no result may have been reported yet.
    QVERIFY(ended.isEmpty());
    // Has to come before the next read: row() waits for the queued saves, and they wait for the
    // lock this thread holds.
    blocker.exec_script(QStringLiteral("COMMIT"));

    // A read of the store sees every save queued before it, and their results are in.
    QCOMPARE(book.row().text("content"), QStringLiteral("Третья правка"));
    // One read is enough for all three callbacks to have run, in the order of queueing.
    QCOMPARE(ended, QStringList({QStringLiteral("Первая правка"), QStringLiteral("Вторая правка"),
                                 QStringLiteral("Третья правка")}));
    QVERIFY(!book.store->has_pending_writes());
    // Only the second save asked for a snapshot. Its text is in the history although a third save
    // followed, so queued saves are not merged into the last one.
    QCOMPARE(book.entries(), 1);
    QCOMPARE(book.store->history_document(book.store->scene_history(book.scene).first().id()).content,
             QStringLiteral("Вторая правка"));
    QCOMPARE(book.store->total_words(), 2);
    // An independent reader finds the last save committed.
    QCOMPARE(orvel::test::sqlite3_shell(book.store->db_path(),
                                        QStringLiteral("SELECT content, content_html FROM scenes WHERE id = %1;")
                                            .arg(book.scene))
                 .trimmed(),
             QStringLiteral("Третья правка|<p>Третья правка</p>"));
    // The pointer is only compared: the rich text was made, and not on the application's thread.
    QVERIFY(made_on && made_on != qApp->thread());

    // Inside a batch the save joins the caller's transaction and is taken back with it.
    {
        Storage::Batch batch(*book.store);
        book.store->queue_scene_content(write(QStringLiteral("Отменённая правка"), false, QString()), done);
        // The callback has already run when the call returns. Handing the save to the writer
        // thread would put it outside the batch's transaction.
        QCOMPARE(ended.last(), QStringLiteral("Отменённая правка"));
    }
    // The batch went out of scope without being committed, which rolls the save back even though
    // its callback reported no failure.
    QCOMPARE(book.row().text("content"), QStringLiteral("Третья правка"));

    // Closing writes what is still queued.
    book.store->queue_scene_content(write(QStringLiteral("Перед закрытием"), false, QString()), done);
    // The save may still be waiting when close is called; it has to be written and its callback
    // run before close returns.
    QVERIFY(book.store->close().ok);
    QCOMPARE(ended.last(), QStringLiteral("Перед закрытием"));
    // A second Storage on the same directory has none of the first one's state, so it can only
    // answer from what was written to disk.
    Storage reopened(book.dir.path());
    QCOMPARE(reopened.scene_text(book.scene), QStringLiteral("Перед закрытием"));
}

void TestStorageText::a_queued_save_that_fails_reports_it_and_changes_nothing() {
    Book book;
    book.store->save_scene_content(book.scene, QStringLiteral("Сохранённый текст"), true, kHtml);
    SqliteDb& con = raw_con_at(book.store);
    fill_the_disk(con);
    const QString huge = QStringLiteral("Очень длинная фраза для заполнения диска. ").repeated(5000);
    int code = 0;
    // The callback keeps a reference to the local code, so the queue must be waited for before
    // this function ends.
    book.store->queue_scene_content(scene_write(book.scene, huge, true, QString()), [&code](const SceneWriteResult& result) {
        try {
            // The error arises on another thread and arrives as an exception_ptr. Rethrowing it
            // here, inside a try, is the way to get at its type and code; without a failure code
            // stays 0.
            if (result.failure) std::rethrow_exception(result.failure);
        } catch (const DatabaseError& e) {
            code = e.primary_code();
        }
    });
    // Besides the write itself this waits for the callback, so code is final, and the limit is not
    // lifted while the save is still running.
    book.store->wait_for_writes();
    QCOMPARE(code, 13);  // SQLITE_FULL
    QVERIFY(!con.in_transaction());
    QCOMPARE(book.row().text("content"), QStringLiteral("Сохранённый текст"));
    QCOMPARE(book.entries(), 1);
    con.exec_script(QStringLiteral("PRAGMA max_page_count = 1073741823"));
    QCOMPARE(orvel::test::shell_integrity(book.store->db_path()), QStringLiteral("ok"));
}

void TestStorageText::version_labels_are_normalised_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("stored");
    QTest::newRow("blanks") << QStringLiteral("  Первый \t\n  вариант  ") << QStringLiteral("Первый вариант");
    // U+00A0 and U+2003 count as blanks too, and the pair becomes a single ordinary space.
    QTest::newRow("no-break space") << QStringLiteral("Первый\u00a0\u2003вариант") << QStringLiteral("Первый вариант");
    QTest::newRow("100 characters") << QString(100, u'ж') << QString(80, u'ж');
    // 79 letters and an emoji: the emoji is the 80th character and stays whole.
    QTest::newRow("emoji at the cut") << QString(79, u'a') + QStringLiteral("😀😀") << QString(79, u'a') + QStringLiteral("😀");
}

void TestStorageText::version_labels_are_normalised() {
    QFETCH(QString, label);
    QFETCH(QString, stored);
    Book book;
    book.store->save_scene_content(book.scene, QStringLiteral("Текст"));
    const qint64 id = book.store->create_scene_version(book.scene, label);
    QCOMPARE(book.store->scene_history(book.scene).first().text("label"), stored);
    // The returned id is that of the new entry, which is also the newest in the history.
    QCOMPARE(book.store->scene_history(book.scene).first().id(), id);
}

void TestStorageText::versions_overwrite_under_latin_case_only() {
    Book book;
    book.store->save_scene_content(book.scene, QStringLiteral("Старый текст"), false, kHtml);
    const qint64 sketch = book.store->create_scene_version(book.scene, QStringLiteral("Sketch"));
    const qint64 draft = book.store->create_scene_version(book.scene, QStringLiteral("Набросок"));
    set_time(QStringLiteral("2025-05-03 09:30:00"));
    // Changes the text without giving rich text, which drops kHtml from the scene. The version
    // overwritten next must lose its rich text as well.
    book.store->save_scene_content(book.scene, QStringLiteral("Новый текст"));
    // The label differs from "Sketch" only in Latin case, so the call reuses that entry and
    // returns its id, although "Набросок" is newer. The label is matched against the scene's
    // versions, not just the latest.
    QCOMPARE(book.store->create_scene_version(book.scene, QStringLiteral("sketch")), sketch);
    const HistoryDocument doc = book.store->history_document(sketch);
    QCOMPARE(doc.content, QStringLiteral("Новый текст"));
    QCOMPARE(doc.content_html, QString());
    const auto row = raw_con_at(book.store).query_one(QStringLiteral("SELECT label, saved_at FROM scene_history WHERE id = ?"),
                                                 {sketch});
    // Overwriting replaces the spelling of the label and the time along with the text; only the id
    // stays.
    QCOMPARE(row->text("label"), QStringLiteral("sketch"));
    QCOMPARE(row->text("saved_at"), QStringLiteral("2025-05-03 09:30:00"));
    const qint64 second = book.store->create_scene_version(book.scene, QStringLiteral("набросок"));
    // Cyrillic case is not folded, so "Набросок" and "набросок" are two versions. With the single
    // Latin one that makes three entries.
    QVERIFY(second != draft);
    QCOMPARE(book.entries(), 3);
}

void TestStorageText::versions_refuse_blank_input() {
    Book book;
    // Turns a refusal into its message. Exceptions other than UserError pass through and fail the
    // test, and a call that is not refused gives "no error", which matches none of the expected
    // messages.
    const auto message_of = [&](auto&& call) -> QString {
        try {
            call();
        } catch (const UserError& e) {
            return e.message();
        }
        return QStringLiteral("no error");
    };
    // The text is blank while the label used next is a good one, so the text is the only ground
    // for refusal.
    book.store->save_scene_content(book.scene, QStringLiteral("   \n"));
    QCOMPARE(message_of([&] { book.store->create_scene_version(book.scene, QStringLiteral("Точка")); }),
             QStringLiteral("Пустую сцену нельзя сохранить как контрольную точку."));
    book.store->save_scene_content(book.scene, QStringLiteral("Текст"));
    QCOMPARE(message_of([&] { book.store->create_scene_version(book.scene, QStringLiteral(" \t ")); }),
             QStringLiteral("Укажите название контрольной точки."));
    QCOMPARE(message_of([&] { book.store->create_scene_version(4242, QStringLiteral("Точка")); }),
             QStringLiteral("Укажите название контрольной точки."));
    // The blank name is reported although there is no version 4242.
    QCOMPARE(message_of([&] { book.store->rename_scene_version(4242, QStringLiteral("  ")); }),
             QStringLiteral("Название контрольной точки не может быть пустым."));
    QCOMPARE(book.entries(), 0);
}

void TestStorageText::renaming_a_snapshot_makes_it_named() {
    Book book;
    book.store->save_scene_content(book.scene, QStringLiteral("Первый"), true);
    const qint64 first = book.store->scene_history(book.scene).first().id();
    book.store->rename_scene_version(first, QStringLiteral("  Начало   сцены "));
    QCOMPARE(book.store->scene_history(book.scene).first().text("label"), QStringLiteral("Начало сцены"));
    // Makes five more automatic snapshots than are kept. The renamed entry is the oldest of all
    // and survives only because its label takes it out of the trimming.
    for (int i = 0; i < Storage::HISTORY_LIMIT + 5; ++i)
        book.store->save_scene_content(book.scene, QStringLiteral("Текст %1").arg(i), true);
    QCOMPARE(book.store->history_document(first).content, QStringLiteral("Первый"));
    book.store->delete_scene_version(first);
    // An unknown id gives an empty document, not an exception.
    QCOMPARE(book.store->history_document(first).content, QString());
    // Only automatic entries are left, exactly as many as the limit allows: deleting a named
    // version frees no extra place.
    QCOMPARE(book.entries(), Storage::HISTORY_LIMIT);
}

void TestStorageText::tags_are_cleaned_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("kept");
    // Leading hashes and outer blanks are removed first, then repeats are dropped without regard
    // to case, the first spelling winning. "" and "##" have nothing left and disappear.
    QTest::newRow("hashes, case, blanks")
        << QStringList{"#Лес", "лес", " Море ", "", "##"} << QStringList{"Лес", "Море"};
    QTest::newRow("60 characters") << QStringList{QString(60, u'к')} << QStringList{QString(48, u'к')};
    // The limit is 48 characters, not UTF-16 units: 47 letters and one whole emoji are kept, 49
    // units in all.
    QTest::newRow("emoji at the cut") << QStringList{QString(47, u'a') + QStringLiteral("🌲🌲")}
                                      << QStringList{QString(47, u'a') + QStringLiteral("🌲")};
    // Full folding turns ß into ss, so both spellings are one name. Lowering each letter on its
    // own would keep them apart.
    QTest::newRow("full case folding") << QStringList{"Straße", "STRASSE"} << QStringList{"Straße"};
    // Only hashes at the front are removed: "#c#" becomes "c#", which repeats "C#" in another
    // case.
    QTest::newRow("hash inside stays") << QStringList{"C#", "#c#"} << QStringList{"C#"};
}

void TestStorageText::tags_are_cleaned() {
    QFETCH(QStringList, names);
    QFETCH(QStringList, kept);
    Book book;
    book.store->set_scene_tags(book.scene, names);
    QCOMPARE(book.store->scene_tags(book.scene), kept);
    QCOMPARE(book.store->tag_names(), kept);
}

void TestStorageText::tags_share_names_under_latin_case_only() {
    Book book;
    const qint64 other = book.store->add_scene(book.chapter, QStringLiteral("Другая"));
    book.store->set_scene_tags(other, {QStringLiteral("Forest"), QStringLiteral("Лес")});
    book.store->set_scene_tags(book.scene, {QStringLiteral("forest"), QStringLiteral("лес")});
    // "forest" is matched to the existing "Forest" and shows that spelling. "лес" gets a row of
    // its own beside "Лес", though within one scene's list the two would be merged, as
    // tags_are_cleaned expects.
    QCOMPARE(book.store->scene_tags(book.scene), QStringList({"Forest", "лес"}));
    QCOMPARE(book.store->tag_names(), QStringList({"Forest", "Лес", "лес"}));
    QCOMPARE(raw_con_at(book.store).scalar(QStringLiteral("SELECT count(*) FROM tags")).toInt(), 3);
}

void TestStorageText::unused_tags_disappear() {
    Book book;
    const qint64 other = book.store->add_scene(book.chapter, QStringLiteral("Другая"));
    book.store->set_scene_tags(book.scene, {QStringLiteral("Ночь"), QStringLiteral("Город")});
    book.store->set_scene_tags(other, {QStringLiteral("Город")});
    book.store->set_scene_tags(book.scene, {});
    // Saving an empty list detaches both tags from the scene. "Ночь" is then used nowhere and
    // goes, while the other scene still holds "Город".
    QCOMPARE(book.store->tag_names(), QStringList{QStringLiteral("Город")});
    // A deletion leaves the tag until some scene's tags are saved again.
    book.store->delete_scene(other);
    QCOMPARE(book.store->tag_names(), QStringList{QStringLiteral("Город")});
    // Saving the tags of one scene also clears out names that no scene uses, whichever scene they
    // came from.
    book.store->set_scene_tags(book.scene, {QStringLiteral("Утро")});
    QCOMPARE(book.store->tag_names(), QStringList{QStringLiteral("Утро")});
}

void TestStorageText::iter_scenes_walks_the_book_in_order() {
    // Declared before the store, so it is destroyed after it and the directory outlives the open
    // database.
    QTemporaryDir dir;
    Storage store(dir.path());
    QVERIFY(store.iter_scenes().isEmpty());
    const qint64 late = store.add_chapter(QStringLiteral("Поздняя"));
    const qint64 empty = store.add_chapter(QStringLiteral("Пустая"));
    const qint64 early = store.add_chapter(QStringLiteral("Ранняя"));
    // Puts the chapter added last at the front and the one added first behind it, so an order by
    // id would not pass.
    raw_con(store).execute(QStringLiteral("UPDATE chapters SET position = 0 WHERE id = ?"), {early});
    raw_con(store).execute(QStringLiteral("UPDATE chapters SET position = 5 WHERE id = ?"), {late});
    const qint64 l1 = store.add_scene(late, QStringLiteral("Л1"));
    const qint64 e1 = store.add_scene(early, QStringLiteral("Р1"));
    const qint64 e2 = store.add_scene(early, QStringLiteral("Р2"));
    // Both scenes now share position 0. Swapping their positions would change nothing, yet the
    // move up must still put e2 before e1.
    raw_con(store).execute(QStringLiteral("UPDATE scenes SET position = 0 WHERE id IN (?, ?)"), {e1, e2});
    store.move_scene(e2, -1);
    const QList<ChapterScene> book = store.iter_scenes();
    QCOMPARE(book.size(), 3);
    QList<qint64> order;
    for (const ChapterScene& item : book) {
        order << item.scene.id();
        QCOMPARE(item.scene.integer("chapter_id"), item.chapter.id());
        // Scenes and chapters share column names such as id and position. Comparing the full
        // column lists shows that each half of the pair is a complete row of its own table.
        QCOMPARE(item.scene.columns(), raw_con(store).columns_of(QStringLiteral("scenes")));
        QCOMPARE(item.chapter.columns(), raw_con(store).columns_of(QStringLiteral("chapters")));
        // The empty chapter has no scene to pair with, so it is left out of the walk.
        QVERIFY(item.chapter.id() != empty);
    }
    QCOMPARE(order, QList<qint64>({e2, e1, l1}));
    QCOMPARE(book.first().chapter.text("title"), QStringLiteral("Ранняя"));
}

// Creates a QCoreApplication, which the threaded tests need for qApp->thread(), without requiring
// a display.
QTEST_GUILESS_MAIN(TestStorageText)
#include "test_storage_text.moc"
