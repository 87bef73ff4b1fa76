/*
 * Checks that the outline, word counts and character counts a Storage keeps in memory still match
 * the database file after many kinds of write. The writer-driven tests build a fresh book, read
 * the outline so that something is kept, run one writer from their data rows, then compare the
 * store's answers with a recount by a second store or by the same store once its kept values are
 * dropped. Two tests also trace the SQL on the store's connection to show whether an answer came
 * from memory. The last two tests cover counts that begin before the first read.
 */
#include "app/core/count_words.h"
#include "app/core/storage.h"
#include "support/core_support.h"
#include "test_storage_support.h"
#include "tests/support/storage_test_access.h"

#include <QtTest>
#include <sqlite3.h>

#include <cstring>
#include <functional>

using namespace orvel;

namespace {

// Two chapters with scenes and one without, in an order that differs from the id order.
struct OutlineBook : orvel::test::TestBook {
    // Row ids filled in by the constructor, so a writer can name a chapter or scene without a
    // lookup. Scenes a and b lie in first, c lies in second.
    qint64 first = 0, second = 0, empty = 0;
    qint64 a = 0, b = 0, c = 0;
    // second is added before first, and the move by -1 then puts first ahead of it; c is likewise
    // added before a and b. The outline order is a, b, c while the rows were made in the order c,
    // a, b, so a read sorted by id alone fails the order checks.
    OutlineBook() {
        second = store->add_chapter(QStringLiteral("Вторая"));
        first = store->add_chapter(QStringLiteral("Первая"));
        empty = store->add_chapter(QStringLiteral("Пустая"));
        store->move_chapter(first, -1);
        c = store->add_scene(second, QStringLiteral("В"));
        a = store->add_scene(first, QStringLiteral("А"));
        b = store->add_scene(first, QStringLiteral("Б"));
        store->save_scene_content(a, QStringLiteral("Мир тесен, 😀 да."));
        store->save_scene_content(b, QStringLiteral("Ёлка"), false, QStringLiteral("<p><b>Ёлка</b></p>"));
        store->save_scene_content(c, QStringLiteral("кто-то пришёл"));
        // Comes after the text saves: it changes the row of b and so drops the count that saving b
        // had left. The first outline then has one scene to count, the number the trace test
        // expects.
        store->set_scene_status(b, QStringLiteral("Готово"));
    }
};

// Every scene's counts and the totals against the stored texts, read by a second connection
// that has counted nothing yet.
void check_counts_against_store(Storage& store, const QString& folder) {
    const BookOutline outline = store.outline();
    // Opened only after the outline was read, so it cannot influence what the tested store had
    // kept. A QCOMPARE that fails in here leaves this helper alone; the calling test is marked as
    // failed but runs on.
    Storage fresh(folder);
    qint64 words = 0;
    qint64 characters = 0;
    for (const OutlineChapter& chapter : outline.chapters) {
        for (const OutlineScene& scene : chapter.scenes) {
            const QString text = fresh.scene(scene.id)->text(QStringLiteral("content"));
            QCOMPARE(scene.words, qint64(count_words(text)));
            // Counted in code points, not QChars: an emoji takes two QChars but is one character
            // in the outline.
            QCOMPARE(scene.characters, qint64(code_point_count(text)));
            words += scene.words;
            characters += scene.characters;
        }
    }
    // The loop visits only scenes the outline lists, so a scene missing from it would go unnoticed
    // there. The row count in the table catches that.
    QCOMPARE(outline.scene_count(), raw_con(fresh).scalar(QStringLiteral("SELECT count(*) FROM scenes")).toLongLong());
    QCOMPARE(outline.words(), words);
    QCOMPARE(store.text_stats().words, fresh.text_stats().words);
    QCOMPARE(store.text_stats().characters, fresh.text_stats().characters);
    QCOMPARE(fresh.text_stats().words, words);
    QCOMPARE(fresh.text_stats().characters, characters);
}

// The outline as lines, every field of it.
QStringList described(const BookOutline& outline) {
    QStringList lines;
    for (const OutlineChapter& chapter : outline.chapters) {
        // A chapter without scenes still gives its own line, so an untouched OutlineBook gives six
        // lines, three for chapters and three for scenes. Comparing two such lists compares order
        // and fields at once.
        lines << QStringLiteral("%1 %2 @%3").arg(chapter.id).arg(chapter.title).arg(chapter.position);
        for (const OutlineScene& s : chapter.scenes) {
            lines << QStringLiteral("  %1/%2 %3 [%4] @%5 %6w %7c %8")
                         .arg(s.id)
                         .arg(s.chapter_id)
                         .arg(s.title, s.status)
                         .arg(s.position)
                         .arg(s.words)
                         .arg(s.characters)
                         .arg(s.updated_at);
        }
    }
    return lines;
}

// Counts the statements a connection runs that contain `needle` (its reads of the outline,
// its passes of the counting function).
struct StatementCounter {
    QList<QPair<QByteArray, int>> counts;
    // SQLite holds one trace callback per connection and gets the address of this object with it.
    // The counter must therefore stay in place until the trace is taken off, and a second counter
    // on the same connection would silence the first.
    explicit StatementCounter(SqliteDb& db, const QList<QByteArray>& needles) {
        for (const QByteArray& needle : needles) counts.append({needle, 0});
        sqlite3_trace_v2(
            db.handle(), SQLITE_TRACE_STMT,
            [](unsigned, void* self, void* statement, void*) {
                // sqlite3_sql gives the text as it was prepared, with its ? placeholders and not
                // the bound values, so a needle can match only what is written in the statement
                // itself.
                const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
                for (auto& count : static_cast<StatementCounter*>(self)->counts)
                    if (sql && std::strstr(sql, count.first.constData())) ++count.second;
                return 0;
            },
            this);
    }
    int operator[](const QByteArray& needle) const {
        for (const auto& count : counts)
            if (count.first == needle) return count.second;
        // A needle that was not given to the constructor yields -1, so a mistyped one fails the
        // comparison instead of passing as "ran zero times".
        return -1;
    }
};

}  // namespace

class TestStorageOutline : public QObject {
    Q_OBJECT

private slots:
    void outline_is_the_book_in_order();
    void counts_follow_every_writer_data();
    void counts_follow_every_writer();
    void kept_outline_follows_every_write_data();
    void kept_outline_follows_every_write();
    void unchanged_reads_are_answered_from_the_kept_outline();
    void first_count_of_a_long_book_data();
    void first_count_of_a_long_book();
    void early_count_is_taken_only_for_the_file_it_read_data();
    void early_count_is_taken_only_for_the_file_it_read();
};

void TestStorageOutline::outline_is_the_book_in_order() {
    OutlineBook book;
    const BookOutline outline = book->outline();
    QCOMPARE(outline.chapters.size(), 3);
    QCOMPARE(outline.chapters.at(0).id, book.first);
    QCOMPARE(outline.chapters.at(0).title, QStringLiteral("Первая"));
    QCOMPARE(outline.chapters.at(1).id, book.second);
    QCOMPARE(outline.chapters.at(2).id, book.empty);
    QVERIFY(outline.chapters.at(2).scenes.isEmpty());

    // The same walk as iter_scenes, without the texts.
    QList<qint64> walked;
    for (const ChapterScene& step : book->iter_scenes()) walked << step.scene.id();
    QList<qint64> listed;
    for (const OutlineChapter& chapter : outline.chapters)
        for (const OutlineScene& scene : chapter.scenes) listed << scene.id;
    QCOMPARE(listed, walked);
    QCOMPARE(listed, (QList<qint64>{book.a, book.b, book.c}));

    // The walk without the rich text: the same rows, every other column kept.
    const QList<ChapterScene> full = book->iter_scenes();
    const QList<ChapterScene> plain = book->iter_scenes_without_html();
    QCOMPARE(plain.size(), full.size());
    for (qsizetype i = 0; i < full.size(); ++i) {
        QCOMPARE(plain.at(i).chapter, full.at(i).chapter);
        QVERIFY(!plain.at(i).scene.contains(QStringLiteral("content_html")));
        // The expected columns come from the full row with the one rich text column taken out, so
        // a column added to the table later is covered without a change here.
        QStringList columns = full.at(i).scene.columns();
        columns.removeOne(QStringLiteral("content_html"));
        QCOMPARE(plain.at(i).scene.columns(), columns);
        for (const QString& column : columns) QCOMPARE(plain.at(i).scene.value(column), full.at(i).scene.value(column));
    }
    QCOMPARE(book->scenes_without_html(book.first).size(), 2);
    QCOMPARE(book->scenes_without_html(book.first).at(1).text(QStringLiteral("content")), QStringLiteral("Ёлка"));
    QVERIFY(!book->scenes_without_html(book.first).at(1).contains(QStringLiteral("content_html")));
    QCOMPARE(book->scene_cards(book.first).at(1).text(QStringLiteral("status")), QStringLiteral("Готово"));
    QVERIFY(!book->scene_cards(book.first).at(1).contains(QStringLiteral("content")));

    const OutlineScene* b = outline.find_scene(book.b);
    QVERIFY(b);
    QCOMPARE(b->chapter_id, book.first);
    QCOMPARE(b->title, QStringLiteral("Б"));
    QCOMPARE(b->status, QStringLiteral("Готово"));
    QCOMPARE(b->position, book->scene(book.b)->integer(QStringLiteral("position")));
    QCOMPARE(b->words, 1);
    QCOMPARE(outline.find_scene(book.a)->words, 3);  // the emoji is no word
    QCOMPARE(outline.find_scene(book.a)->characters, 16);  // but one character
    QCOMPARE(outline.first_scene_id(), std::optional<qint64>(book.a));
    // 3 words in a, 1 in b and 3 in c: the hyphen splits "кто-то" into two words, and "пришёл" is
    // the third.
    QCOMPARE(outline.words(), 7);
    QVERIFY(!outline.find_scene(999));
    QCOMPARE(outline.find_chapter(book.empty)->title, QStringLiteral("Пустая"));

    orvel::test::TestBook blank;
    // Both a book with no chapters and one whose only chapter has no scenes must answer with no
    // id, not with 0.
    QCOMPARE(blank->outline().first_scene_id(), std::nullopt);
    blank->add_chapter(QStringLiteral("Одна"));
    QCOMPARE(blank->outline().chapters.size(), 1);
    QCOMPARE(blank->outline().first_scene_id(), std::nullopt);
}

using Writer = std::function<void(OutlineBook&)>;
Q_DECLARE_METATYPE(Writer)

void TestStorageOutline::counts_follow_every_writer_data() {
    // Each writer of scene text after the counts were taken once; none may leave them stale.
    QTest::addColumn<Writer>("writer");
    QTest::newRow("save of new text") << Writer([](OutlineBook& book) {
        book->save_scene_content(book.a, QStringLiteral("теперь совсем другой текст из шести слов"));
    });
    QTest::newRow("save twice, then the other scene") << Writer([](OutlineBook& book) {
        book->save_scene_content(book.a, QStringLiteral("раз"));
        book->save_scene_content(book.a, QStringLiteral("раз два"), true);
        book->save_scene_content(book.c, QString());
    });
    // The plain text stays "Ёлка" and only the markup changes, so the counts must come out as
    // before: one word, four characters.
    QTest::newRow("save of rich text only") << Writer([](OutlineBook& book) {
        book->save_scene_content(book.b, QStringLiteral("Ёлка"), false, QStringLiteral("<p><i>Ёлка</i></p>"));
    });
    QTest::newRow("book-wide replace") << Writer([](OutlineBook& book) {
        book->replace_in_scenes(QStringLiteral("ёлка"), QStringLiteral("новая ель"), {book.a, book.b, book.c});
    });
    QTest::newRow("scene deleted") << Writer([](OutlineBook& book) { book->delete_scene(book.a); });
    QTest::newRow("chapter deleted") << Writer([](OutlineBook& book) { book->delete_chapter(book.first); });
    QTest::newRow("undo of a deletion") << Writer([](OutlineBook& book) {
        const auto payload = book->capture_chapter(book.first);
        book->delete_chapter(book.first);
        // Makes the outline without the chapter the kept one. Without this read the restore would
        // run with nothing kept after the deletion, and a restore that failed to refresh could go
        // unseen.
        book->outline();
        book->restore_captured(*payload);
    });
    // Goes past the store's own methods, so no method of Storage can adjust the counts; the change
    // has to be noticed on the connection.
    QTest::newRow("a caller's own statement") << Writer([](OutlineBook& book) {
        raw_con_at(book).execute(QStringLiteral("UPDATE scenes SET content = 'одно' WHERE id = ?"), {book.c});
    });
}

void TestStorageOutline::counts_follow_every_writer() {
    QFETCH(Writer, writer);
    OutlineBook book;
    // Both reads fill what the store keeps. Without them the writer would run before anything was
    // counted, and stale counts could not show up.
    book->outline();
    book->text_stats();
    writer(book);
    check_counts_against_store(*book.store, book.dir.path());
}

void TestStorageOutline::kept_outline_follows_every_write_data() {
    // After the outline was kept, each write; `lasting` says whether the book differs after it.
    QTest::addColumn<Writer>("writer");
    QTest::addColumn<bool>("lasting");
    QTest::newRow("scene added") << Writer([](OutlineBook& book) { book->add_scene(book.first, QStringLiteral("Г")); }) << true;
    QTest::newRow("scene renamed") << Writer([](OutlineBook& book) { book->rename_scene(book.a, QStringLiteral("Я")); }) << true;
    QTest::newRow("scene status") << Writer([](OutlineBook& book) { book->set_scene_status(book.c, QStringLiteral("Черновик 2")); })
                                  << true;
    QTest::newRow("scene moved") << Writer([](OutlineBook& book) { book->move_scene(book.b, -1); }) << true;
    QTest::newRow("scene deleted") << Writer([](OutlineBook& book) { book->delete_scene(book.b); }) << true;
    QTest::newRow("chapter added") << Writer([](OutlineBook& book) { book->add_chapter(QStringLiteral("Новая")); }) << true;
    QTest::newRow("chapter renamed") << Writer([](OutlineBook& book) { book->rename_chapter(book.empty, QStringLiteral("Полная")); })
                                     << true;
    QTest::newRow("chapter moved") << Writer([](OutlineBook& book) { book->move_chapter(book.empty, -1); }) << true;
    QTest::newRow("chapter deleted") << Writer([](OutlineBook& book) { book->delete_chapter(book.first); }) << true;
    QTest::newRow("text save of another length") << Writer([](OutlineBook& book) {
        book->save_scene_content(book.c, QStringLiteral("кто-то пришёл и ушёл"));
    }) << true;
    QTest::newRow("a caller's transaction rolled back") << Writer([](OutlineBook& book) {
        {
            // Leaving the block without commit() rolls everything back. Inside it the outline must
            // already show the uncommitted state, 3 + 1 = 4 scenes and two words in a; after it,
            // none of that may remain.
            SqliteDb::Transaction tx(raw_con_at(book));
            book->add_scene(book.first, QStringLiteral("Г"));
            book->save_scene_content(book.a, QStringLiteral("совсем иначе"));
            const BookOutline inside = book->outline();
            QCOMPARE(inside.scene_count(), 4);
            QCOMPARE(inside.find_scene(book.a)->words, 2);
            QCOMPARE(book->text_stats().words, inside.words());
        }
        QVERIFY(!raw_con_at(book).in_transaction());
    }) << false;
    QTest::newRow("a savepoint taken back") << Writer([](OutlineBook& book) {
        SqliteDb::Transaction outer(raw_con_at(book));
        book->rename_chapter(book.second, QStringLiteral("Вторая и последняя"));
        {
            // A nested Transaction undoes only its own part. The outline shows 2 scenes inside it
            // and 3 after it, while the rename made in the outer one survives and is committed,
            // which is why the book differs at the end.
            SqliteDb::Transaction inner(raw_con_at(book));
            book->delete_scene(book.a);
            book->save_scene_content(book.c, QStringLiteral("одно"));
            QCOMPARE(book->outline().scene_count(), 2);
        }
        QCOMPARE(book->outline().scene_count(), 3);
        outer.commit();
    }) << true;
    QTest::newRow("ROLLBACK TO in the caller's own SQL") << Writer([](OutlineBook& book) {
        // A savepoint opened outside a transaction starts one. Four words in each of three scenes
        // give 12. ROLLBACK TO undoes the update but leaves the savepoint open, so RELEASE is
        // needed to end the transaction.
        raw_con_at(book).exec_script(QStringLiteral("SAVEPOINT mine; UPDATE scenes SET content = 'раз два три четыре'"));
        QCOMPARE(book->outline().words(), 12);
        raw_con_at(book).exec_script(QStringLiteral("ROLLBACK TO mine; RELEASE mine"));
    }) << false;
    QTest::newRow("a statement that failed") << Writer([](OutlineBook& book) {
        // The first rows are changed before the broken reference of the last one stops it.
        bool failed = false;
        // Chapter 999 does not exist, so the statement fails if foreign keys are enforced on this
        // connection. SQLite then undoes the whole statement, and the outline must equal the one
        // read before.
        try {
            raw_con_at(book).execute(QStringLiteral("UPDATE scenes SET content = 'x', chapter_id = "
                                               "CASE WHEN id = ? THEN 999 ELSE chapter_id END"),
                                {book.c});
        } catch (const DatabaseError&) {
            failed = true;
        }
        QVERIFY(failed);
    }) << false;
    // The commit comes from another connection, so nothing runs on the store's own one that could
    // tell it of the change.
    QTest::newRow("a second connection") << Writer([](OutlineBook& book) {
        SqliteDb other(book->db_path());
        other.execute(QStringLiteral("UPDATE scenes SET content = 'пять слов в этой сцене' WHERE id = ?"), {book.a});
    }) << true;
    QTest::newRow("the sqlite3 shell") << Writer([](OutlineBook& book) {
        bool ok = false;
        orvel::test::sqlite3_shell(book->db_path(),
                                   QStringLiteral("UPDATE scenes SET content = 'два слова' WHERE id = %1;").arg(book.b), &ok);
        QVERIFY(ok);
    }) << true;
    QTest::newRow("a trigger") << Writer([](OutlineBook& book) {
        raw_con_at(book).exec_script(QStringLiteral("CREATE TRIGGER retell AFTER INSERT ON meta BEGIN "
                                               "UPDATE scenes SET content = 'а б в г д е', title = 'Пересказ' "
                                               "WHERE id = %1; END")
                                    .arg(book.c));
        // Keeps an outline taken after the trigger exists. The only write left is then an insert
        // into meta, a statement that names no scene, yet c goes from 3 words to 6 and gets a new
        // title.
        book->outline();
        book->set_meta(QStringLiteral("retold"), QStringLiteral("yes"));
    }) << true;
    // SQLite looks up an unqualified table name in temp before main, so from here on the store's
    // reads of scenes find this copy with the single row c.
    QTest::newRow("a temporary table over the scenes") << Writer([](OutlineBook& book) {
        raw_con_at(book).exec_script(QStringLiteral("CREATE TEMP TABLE scenes AS SELECT * FROM main.scenes WHERE id = %1").arg(book.c));
    }) << true;
    QTest::newRow("an online backup into the open connection") << Writer([](OutlineBook& book) {
        orvel::test::TestBook source;
        const qint64 chapter = source->add_chapter(QStringLiteral("Чужая"));
        source->save_scene_content(source->add_scene(chapter, QStringLiteral("Чужая сцена")), QStringLiteral("чужой текст"));
        sqlite3_backup* backup = sqlite3_backup_init(raw_con_at(book).handle(), "main", raw_con_at(source).handle(), "main");
        QVERIFY(backup);
        // -1 copies all pages in one step. The book's content is replaced beneath the open
        // connection without any SQL statement running on it.
        QCOMPARE(sqlite3_backup_step(backup, -1), SQLITE_DONE);
        QCOMPARE(sqlite3_backup_finish(backup), SQLITE_OK);
    }) << true;
}

void TestStorageOutline::kept_outline_follows_every_write() {
    QFETCH(Writer, writer);
    QFETCH(bool, lasting);
    OutlineBook book;
    const QStringList before = described(book->outline());
    const qint64 words_before = book->text_stats().words;
    writer(book);
    const QStringList seen = described(book->outline());
    const TextStats stats = book->text_stats();
    // The same read with nothing kept.
    StorageTestAccess::invalidate_text_stats(*book.operator->());
    QCOMPARE(seen, described(book->outline()));
    // Dropped a second time because the outline() just above has counted again; the totals below
    // must come from a fresh count too.
    StorageTestAccess::invalidate_text_stats(*book.operator->());
    QCOMPARE(stats.words, book->text_stats().words);
    QCOMPARE(stats.characters, book->text_stats().characters);
    // Guards the rows themselves: a writer that changed nothing would pass the comparisons above
    // without testing anything, and an undone one must leave no trace.
    if (lasting) {
        QVERIFY(seen != before);
    } else {
        QCOMPARE(seen, before);
        QCOMPARE(stats.words, words_before);
    }
    // A store that opens the file now reads the same (what is kept is never more than the file).
    // (A temporary table is this connection's alone.)
    if (!raw_con_at(book).scalar(QStringLiteral("SELECT 1 FROM temp.sqlite_master WHERE name = 'scenes'")).isValid())
        check_counts_against_store(*book.store, book.dir.path());
}

void TestStorageOutline::unchanged_reads_are_answered_from_the_kept_outline() {
    OutlineBook book;
    StatementCounter counter(raw_con_at(book), {"SELECT id, title, position FROM chapters", "text_counts("});
    const QStringList first = described(book->outline());
    QCOMPARE(counter["SELECT id, title, position FROM chapters"], 1);
    // The saves that made the book left their counts; the status change of one scene took its
    // counts away (a changed row may have a changed text), so that one scene is counted.
    QCOMPARE(counter["text_counts("], 1);

    // Reads and more reads: one read of the outline.
    for (int i = 0; i < 5; ++i) QCOMPARE(described(book->outline()), first);
    book->text_stats();
    book->get_meta(QStringLiteral("title"));
    book->scene(book.a);
    book->iter_scenes();
    QCOMPARE(described(book->outline()), first);
    QCOMPARE(counter["SELECT id, title, position FROM chapters"], 1);

    // A write that touches no scene: read again, nothing counted again.
    book->set_meta(QStringLiteral("author"), QStringLiteral("Анна"));
    book->outline();
    QCOMPARE(counter["SELECT id, title, position FROM chapters"], 2);
    QCOMPARE(counter["text_counts("], 1);
    // A save counts its own scene without a pass; the caret's place is a change of the row.
    book->save_scene_content(book.a, QStringLiteral("три новых слова"));
    book->set_cursor_pos(book.b, 2);
    // Row b was changed by the caret, so its count is dropped and taken again: the passes go from
    // 1 to 2. Scene a, whose text did change, adds none, since its save brought the count along.
    QCOMPARE(book->outline().find_scene(book.a)->words, 3);
    QCOMPARE(counter["SELECT id, title, position FROM chapters"], 3);
    QCOMPARE(counter["text_counts("], 2);
    book->outline();
    QCOMPARE(counter["SELECT id, title, position FROM chapters"], 3);

    // What is read inside a transaction is not kept past it.
    {
        SqliteDb::Transaction tx(raw_con_at(book));
        book->outline();
        book->outline();
        tx.commit();
    }
    QCOMPARE(counter["SELECT id, title, position FROM chapters"], 3);  // nothing changed: still the kept one
    {
        SqliteDb::Transaction tx(raw_con_at(book));
        book->rename_scene(book.c, QStringLiteral("Ц"));
        book->outline();
        book->outline();
    }
    // Once the transaction has written something, each of the two outlines inside it reads the
    // chapters anew: 3 + 2 = 5. The read after the rollback is the sixth.
    QCOMPARE(counter["SELECT id, title, position FROM chapters"], 5);
    QCOMPARE(described(book->outline()).join(QLatin1Char('\n')).contains(QStringLiteral(" Ц ")), false);
    QCOMPARE(counter["SELECT id, title, position FROM chapters"], 6);

    // Deleting and bringing back a chapter counts no other scene again.
    const int counted = counter["text_counts("];
    const auto payload = book->capture_chapter(book.second);
    book->delete_chapter(book.second);
    QCOMPARE(book->outline().scene_count(), 2);
    book->restore_captured(*payload);
    // Only the number of lines is compared, because the restored rows have new ids and their lines
    // differ from the first ones.
    QCOMPARE(described(book->outline()).size(), first.size());
    QCOMPARE(counter["text_counts("], counted + 1);  // the restored scene, under its new id
    // The counter was declared after the book and is destroyed before it. With the trace still on,
    // a statement run while the store closes would call into a dead object.
    sqlite3_trace_v2(raw_con_at(book).handle(), 0, nullptr, nullptr);
}

using StoreWriter = std::function<void(Storage&)>;
Q_DECLARE_METATYPE(StoreWriter)

void TestStorageOutline::first_count_of_a_long_book_data() {
    // What happens between the opening (the count starts on its own connection) and the first
    // read; `adopted`: the store's connection then counts nothing itself.
    QTest::addColumn<StoreWriter>("between");
    QTest::addColumn<bool>("adopted");
    QTest::newRow("nothing") << StoreWriter([](Storage&) {}) << true;
    QTest::newRow("a write elsewhere in the book") << StoreWriter([](Storage& store) {
        store.set_meta(QStringLiteral("author"), QStringLiteral("Анна"));
    }) << true;
    // Changes the text of one scene, so the count taken at opening no longer covers the whole book
    // and the store's connection has to make a pass of its own.
    QTest::newRow("a save") << StoreWriter([](Storage& store) {
        store.save_scene_content(raw_con(store).scalar(QStringLiteral("SELECT min(id) FROM scenes")).toLongLong(),
                                 QStringLiteral("одно"));
    }) << false;
    QTest::newRow("a second connection's commit") << StoreWriter([](Storage& store) {
        SqliteDb other(store.db_path());
        other.execute(QStringLiteral("UPDATE scenes SET content = 'два слова' WHERE id = (SELECT max(id) FROM scenes)"));
    }) << false;
    QTest::newRow("a caller's transaction") << StoreWriter([](Storage& store) {
        SqliteDb::Transaction tx(raw_con(store));
        raw_con(store).execute(QStringLiteral("UPDATE scenes SET content = 'три слова тут' WHERE id = (SELECT min(id) FROM scenes)"));
        QCOMPARE(store.outline().chapters.first().scenes.first().words, 3);
        tx.commit();
    }) << false;
}

void TestStorageOutline::first_count_of_a_long_book() {
    QFETCH(StoreWriter, between);
    QFETCH(bool, adopted);
    orvel::test::TestBook book;
    const qint64 chapter = book->add_chapter(QStringLiteral("Длинная"));
    for (int i = 0; i < 12; ++i) {
        // Scene i gets i + 1 words, 1 to 12, which makes 78 in the book. Each scene has a
        // different count, so counts given to the wrong scenes would show.
        book->save_scene_content(book->add_scene(chapter, QStringLiteral("Сцена %1").arg(i)),
                                 QStringLiteral("слово ").repeated(i + 1).trimmed());
    }
    // Reset first, because a plain assignment would build the new store while the old one was
    // still open. The new one starts with no counts in memory.
    book.store.reset();
    book.store = std::make_unique<Storage>(book.dir.path());
    StatementCounter counter(raw_con_at(book), {"text_counts("});
    between(*book.store);
    const QStringList seen = described(book->outline());
    const qint64 words = book->text_stats().words;
    // Read before the kept values are dropped below, since the recount after that runs the
    // counting function on this connection. Passes made on the separate counting connection are
    // not traced here.
    QCOMPARE(counter["text_counts("] == 0, adopted);
    StorageTestAccess::invalidate_text_stats(*book.operator->());
    QCOMPARE(seen, described(book->outline()));
    QCOMPARE(words, book->text_stats().words);
    sqlite3_trace_v2(raw_con_at(book).handle(), 0, nullptr, nullptr);
}

void TestStorageOutline::early_count_is_taken_only_for_the_file_it_read_data() {
    // What happens to the file between the early count and the opening of its store.
    QTest::addColumn<bool>("commit");
    QTest::newRow("nothing") << false;
    QTest::newRow("another connection's commit") << true;
}

void TestStorageOutline::early_count_is_taken_only_for_the_file_it_read() {
    QFETCH(bool, commit);
    orvel::test::TestBook book;
    const qint64 chapter = book->add_chapter(QStringLiteral("Длинная"));
    for (int i = 0; i < 12; ++i) {
        book->save_scene_content(book->add_scene(chapter, QStringLiteral("Сцена %1").arg(i)),
                                 QStringLiteral("слово ").repeated(i + 1).trimmed());
    }
    const QString db_path = book->db_path();
    book.store.reset();
    // Takes only the path and runs while no store has the file open; the store made further down
    // may then use the result.
    Storage::start_early_count(db_path);
    if (commit) {
        // Late enough for the count to have read the texts as they were.
        QThread::msleep(300);
        SqliteDb other(db_path);
        other.execute(QStringLiteral("UPDATE scenes SET content = 'два слова' WHERE id = (SELECT max(id) FROM scenes)"));
    }
    book.store = std::make_unique<Storage>(book.dir.path());
    check_counts_against_store(*book.store, book.dir.path());
    // max(id) picked the scene added last, which had 12 words. Had the early count been taken over
    // in spite of the commit, 12 would still stand here.
    if (commit) QCOMPARE(book->outline().chapters.first().scenes.last().words, 2);
}

// Starts the tests with a QCoreApplication, so no display is needed. The moc file has to be
// included because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestStorageOutline)
#include "test_storage_outline.moc"
