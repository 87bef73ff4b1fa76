#include "app/core/count_words.h"
#include "app/core/storage.h"
#include "support/core_support.h"

#include <QtTest>

#include <functional>

using namespace orvel;

namespace {

// Two chapters with scenes and one without, in an order that differs from the id order.
struct OutlineBook : orvel::test::TestBook {
    qint64 first = 0, second = 0, empty = 0;
    qint64 a = 0, b = 0, c = 0;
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
        store->set_scene_status(b, QStringLiteral("Готово"));
    }
};

// Every scene's counts and the totals against the stored texts, read by a second connection
// that has counted nothing yet.
void check_counts_against_store(Storage& store, const QString& folder) {
    const BookOutline outline = store.outline();
    Storage fresh(folder);
    qint64 words = 0;
    qint64 characters = 0;
    for (const OutlineChapter& chapter : outline.chapters) {
        for (const OutlineScene& scene : chapter.scenes) {
            const QString text = fresh.scene(scene.id)->text(QStringLiteral("content"));
            QCOMPARE(scene.words, qint64(count_words(text)));
            QCOMPARE(scene.characters, qint64(code_point_count(text)));
            words += scene.words;
            characters += scene.characters;
        }
    }
    QCOMPARE(outline.scene_count(), fresh.con().scalar(QStringLiteral("SELECT count(*) FROM scenes")).toLongLong());
    QCOMPARE(outline.words(), words);
    QCOMPARE(store.text_stats().words, fresh.text_stats().words);
    QCOMPARE(store.text_stats().characters, fresh.text_stats().characters);
    QCOMPARE(fresh.text_stats().words, words);
    QCOMPARE(fresh.text_stats().characters, characters);
}

}  // namespace

class TestStorageOutline : public QObject {
    Q_OBJECT

private slots:
    void outline_is_the_book_in_order();
    void counts_follow_every_writer_data();
    void counts_follow_every_writer();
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
    QCOMPARE(outline.words(), 7);
    QVERIFY(!outline.find_scene(999));
    QCOMPARE(outline.find_chapter(book.empty)->title, QStringLiteral("Пустая"));

    orvel::test::TestBook blank;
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
        book->outline();
        book->restore_captured(*payload);
    });
    QTest::newRow("a caller's own statement") << Writer([](OutlineBook& book) {
        book->con().execute(QStringLiteral("UPDATE scenes SET content = 'одно' WHERE id = ?"), {book.c});
        book->_invalidate_text_stats();
    });
}

void TestStorageOutline::counts_follow_every_writer() {
    QFETCH(Writer, writer);
    OutlineBook book;
    book->outline();
    book->text_stats();
    writer(book);
    check_counts_against_store(*book.store, book.dir.path());
}

QTEST_GUILESS_MAIN(TestStorageOutline)
#include "test_storage_outline.moc"
