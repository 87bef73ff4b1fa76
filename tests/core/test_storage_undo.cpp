/*
 * Checks that a deleted scene or chapter can be brought back, and that a whole new order of
 * chapters and scenes can be applied at once. An undo runs in a fixed order: capture the record
 * while it exists, delete it, then hand the payload to restore_captured, which inserts new rows
 * under new ids. Since ids change, the helpers describe scenes, reviews and histories without
 * them, and the tests compare these descriptions from before and after. The failure tests make a
 * trigger stop the work halfway and check that no part of it remains.
 */
#include "app/core/capture_payload.h"
#include "app/core/sqlite_db.h"
#include "app/core/storage.h"
#include "support/core_support.h"
#include "tests/support/storage_test_access.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace orvel;

namespace {

// Besides building data, its methods read it back in a form that does not depend on ids. Calls
// written with -> go to the store, those with a dot to this helper or its base.
struct Book : orvel::test::TestBook {

    // Fills the text, rich text and details with values made from the title, so a field lost or
    // mixed up between scenes shows in a comparison. No snapshot is asked for, so the history
    // stays empty until history() is called.
    qint64 scene(qint64 chapter, const QString& title) {
        const qint64 id = store->add_scene(chapter, title);
        store->save_scene_content(id, "Текст сцены " + title, false, "<p>Текст сцены <b>" + title + "</b></p>");
        store->save_scene_details(id, {{"summary", "О сцене " + title}, {"pov", "Анна"}, {"status", "Черновик"}});
        return id;
    }
    QStringList titles(qint64 chapter) {
        QStringList out;
        for (const StorageRow& r : store->scenes(chapter)) out << r.text("title");
        return out;
    }
    QStringList chapter_titles() {
        QStringList out;
        for (const StorageRow& r : store->chapters()) out << r.text("title");
        return out;
    }
    // A thread and suggestions of each kind on a scene: two open comments (the first with two
    // replies), one resolved comment, and one suggestion of each status.
    void review(qint64 scene, const QString& tag) {
        const qint64 a = store->add_review_comment(scene, "где", "цитата " + tag, "Первый " + tag, 1, 5);
        store->add_review_reply(a, "Ответ один " + tag);
        store->add_review_reply(a, "Ответ два " + tag, "Редактор");
        store->add_review_comment(scene, "", "", "Второй " + tag);
        const qint64 c = store->add_review_comment(scene, "", "", "Решённый " + tag);
        store->toggle_review_comment(c, true);
        store->add_review_suggestion(scene, "", "открытое " + tag, "x");
        const qint64 acc = store->add_review_suggestion(scene, "", "принятое " + tag, "y");
        store->set_review_suggestion_status(acc, "accepted");
        const qint64 rej = store->add_review_suggestion(scene, "", "отклонённое " + tag, "z");
        store->set_review_suggestion_status(rej, "rejected");
    }
    // The review data of a scene with every id replaced by its place in the lists.
    QStringList review_of(qint64 scene) {
        QStringList out;
        for (const StorageRow& c : store->review_comments(true, scene)) {
            out << QStringLiteral("C %1 %2 %3 %4..%5")
                       .arg(c.text("comment"), c.text("quote"), QString::number(c.integer("resolved")))
                       .arg(c.integer("anchor_start"))
                       .arg(c.integer("anchor_end"));
            for (const StorageRow& r : store->review_replies(c.id()))
                out << QStringLiteral("  R %1 %2").arg(r.text("author"), r.text("message"));
        }
        for (const StorageRow& s : store->review_suggestions(true, scene))
            out << QStringLiteral("S %1 %2").arg(s.text("quote"), s.text("status"));
        return out;
    }
    // Five history entries, oldest first: three timed snapshots (one rich) and two named versions.
    void history(qint64 scene, const QString& tag) {
        store->save_scene_content(scene, "Снимок один " + tag, true);
        store->save_scene_content(scene, "Снимок два " + tag, true, "<p>Снимок <i>два</i> " + tag + "</p>");
        // Has the same text as the snapshot before it but counts as an entry of its own because it
        // is named. The next save gives no rich text, so the following two entries have none.
        store->create_scene_version(scene, "Первая редакция " + tag);
        store->save_scene_content(scene, "Снимок три " + tag, true);
        store->create_scene_version(scene, "Перед правкой " + tag);
    }
    // A scene's history entries, oldest first, without their ids.
    QStringList history_of(qint64 scene) {
        QStringList out;
        // Reads the table directly and by ascending id, because scene_history lists the newest
        // entry first.
        for (const StorageRow& r :
             raw_con_at(store).query("SELECT label, saved_at, content, content_html FROM scene_history WHERE scene_id = ? "
                                "ORDER BY id",
                                {scene}))
            out << QStringList{r.text("label"), r.text("saved_at"), r.text("content"), r.text("content_html")}.join('|');
        return out;
    }
    // Every column except the id, to compare a restored scene with the one captured.
    QVariantMap scene_without_id(qint64 scene) {
        QVariantMap m = store->scene(scene)->to_map();
        m.remove("id");
        // The chapter's id goes as well: a scene restored with its chapter belongs to a row with a
        // new id.
        m.remove("chapter_id");
        return m;
    }
};

// Tells only whether f threw something derived from std::exception; anything else passes through
// and fails the test.
bool fails(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception&) {
        return true;
    }
    return false;
}

}  // namespace

class TestStorageUndo : public QObject {
    Q_OBJECT

private slots:
    void missing_records_capture_nothing();
    void deleted_chapter_returns_whole();
    void deleted_scene_returns_between_its_neighbours();
    void scene_without_its_chapter_goes_to_a_new_one();
    void repeated_positions_after_undo();
    void payload_cannot_name_columns_or_statuses();
    void failed_restore_leaves_nothing_behind();
    void structure_reorders_across_chapters();
    void structure_with_unknown_ids_data();
    void structure_with_unknown_ids();
    void failed_structure_changes_nothing();
};

void TestStorageUndo::missing_records_capture_nothing() {
    Book book;
    QVERIFY(!book->capture_scene(12345));
    QVERIFY(!book->capture_chapter(12345));
    // A default payload must add nothing, not even the chapter that is made for a scene without
    // one.
    book->restore_captured(CapturePayload{});
    QCOMPARE(book.count("chapters"), 0);
}

void TestStorageUndo::deleted_chapter_returns_whole() {
    Book book;
    const qint64 before = book->add_chapter("Первая");
    const qint64 doomed = book->add_chapter("Средняя");
    const qint64 after = book->add_chapter("Последняя");
    // A braced list is evaluated from left to right, so the ids ascend and ids[2] is the greatest
    // of the three.
    const QList<qint64> ids = {book.scene(doomed, "А"), book.scene(doomed, "Б"), book.scene(doomed, "В")};
    book.scene(before, "До");
    book.scene(after, "После");
    // The first scene gets reviews and history, the second only history and the third only
    // reviews, so data put back on the wrong scene cannot go unnoticed.
    book.review(ids[0], "a");
    book.review(ids[2], "c");
    book.history(ids[0], "a");
    book.history(ids[1], "b");
    QList<QVariantMap> rows;
    QList<QStringList> reviews;
    QList<QStringList> histories;
    // Has to run before the deletion, since these descriptions are what the restored scenes are
    // measured against.
    for (qint64 id : ids) {
        rows << book.scene_without_id(id);
        reviews << book.review_of(id);
        histories << book.history_of(id);
    }
    // Makes sure the comparison below is not between empty lists, and that one scene really has no
    // history.
    QCOMPARE(histories[0].size(), 5);
    QVERIFY(histories[2].isEmpty());
    const qint64 doomed_position = raw_con_at(book).scalar("SELECT position FROM chapters WHERE id = ?", {doomed}).toLongLong();

    const auto payload = book->capture_chapter(doomed);
    QVERIFY(payload);
    QCOMPARE(payload->kind, QStringLiteral("chapter"));
    QCOMPARE(payload->scenes.size(), 3);
    // There is one key for each captured scene, including the second, whose list of threads is
    // empty.
    QCOMPARE(payload->review_threads.size(), 3);
    QVERIFY(payload->threads_of(ids[1]).isEmpty());
    // Newest open comment first: "Второй", then "Первый" with its two replies, then the resolved.
    QCOMPARE(payload->threads_of(ids[0]).size(), 3);
    QCOMPARE(payload->threads_of(ids[0]).at(1).replies.size(), 2);
    QCOMPARE(payload->threads_of(ids[0]).at(2).comment.value("resolved").toInt(), 1);
    book->delete_chapter(doomed);
    // The neighbouring chapters have no reviews or history, so the whole tables must be empty now.
    // What appears after the restore can only come from the payload.
    QCOMPARE(book.count("review_comments"), 0);
    QCOMPARE(book.count("review_replies"), 0);
    QCOMPARE(book.count("scene_history"), 0);

    book->restore_captured(*payload);
    QCOMPARE(book.chapter_titles(), (QStringList{"Первая", "Средняя", "Последняя"}));
    const StorageRow restored = book->chapters().at(1);
    // The chapter comes back as a new row, so its old id no longer finds it. Its old position is
    // what puts it between its neighbours again.
    QVERIFY(restored.id() > after);
    QCOMPARE(restored.integer("position"), doomed_position);
    const StorageRows scenes = book->scenes(restored.id());
    QCOMPARE(scenes.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QVERIFY(scenes[i].id() > ids[2]);
        QCOMPARE(book.scene_without_id(scenes[i].id()), rows[i]);
        QCOMPARE(book.review_of(scenes[i].id()), reviews[i]);
        QCOMPARE(book.history_of(scenes[i].id()), histories[i]);
    }
    // Same lists in the same order: the new ids keep the order of the old ones, so newest
    // first still means what it meant.
    QCOMPARE(book.review_of(scenes[0].id()).size(), 8);
}

void TestStorageUndo::deleted_scene_returns_between_its_neighbours() {
    Book book;
    const qint64 ch = book->add_chapter("Глава");
    const qint64 first = book.scene(ch, "Один");
    const qint64 middle = book.scene(ch, "Два");
    book.scene(ch, "Три");
    book.review(middle, "m");
    book.history(middle, "m");
    // Gives the scene a text that no history entry holds and drops its rich text. A restore that
    // took the newest history entry for the current text would fail the comparison.
    book->save_scene_content(middle, "Новый текст");
    const QVariantMap row = book.scene_without_id(middle);
    const QStringList review = book.review_of(middle);
    const QStringList history = book.history_of(middle);
    QCOMPARE(history.size(), 5);
    QCOMPARE(book->scene_history(middle).size(), 5);

    const auto payload = book->capture_scene(middle);
    QVERIFY(payload);
    QCOMPARE(payload->kind, QStringLiteral("scene"));
    // The payload remembers the chapter, which is how the scene finds its way back while that
    // chapter exists.
    QCOMPARE(payload->data.value("chapter_id").toLongLong(), ch);
    // The total is taken before the deletion. It must fall and then return to the same number, so
    // the counts follow both steps.
    const qint64 words = book->total_words();
    book->delete_scene(middle);
    QCOMPARE(book.titles(ch), (QStringList{"Один", "Три"}));
    QVERIFY(book->total_words() < words);

    book->restore_captured(*payload);
    QCOMPARE(book->total_words(), words);
    QCOMPARE(book.titles(ch), (QStringList{"Один", "Два", "Три"}));
    const qint64 back = book->scenes(ch).at(1).id();
    QVERIFY(back > middle);
    QCOMPARE(book.scene_without_id(back), row);
    QCOMPARE(book.review_of(back), review);
    QCOMPARE(book.history_of(back), history);
    // The newest entry is first, so index 3 of five is the second oldest: "Снимок два", the only
    // entry saved with rich text.
    QCOMPARE(book->history_document(book->scene_history(back).at(3).id()).content_html,
             QStringLiteral("<p>Снимок <i>два</i> m</p>"));
    QCOMPARE(book.scene_without_id(first).value("title").toString(), QStringLiteral("Один"));
}

void TestStorageUndo::scene_without_its_chapter_goes_to_a_new_one() {
    Book book;
    const qint64 first = book->add_chapter("Первая");
    const qint64 ch = book->add_chapter("Вторая");
    book->add_chapter("Третья");
    const qint64 id = book.scene(ch, "Сцена");
    const auto scene_payload = book->capture_scene(id);
    book->delete_scene(id);
    // Captured after its scene was deleted, so this payload holds a chapter without scenes. The
    // scene exists only in the older payload.
    const auto chapter_payload = book->capture_chapter(ch);
    book->delete_chapter(ch);

    // Only the newer payload is offered; the older one, given back later, still finds a home.
    book->restore_captured(*chapter_payload);
    QVERIFY(book->scenes(book->chapters().at(1).id()).isEmpty());
    // Removes the restored chapter too, so the scene's payload names a chapter that is not there.
    book->delete_chapter(book->chapters().at(1).id());
    book->restore_captured(*scene_payload);
    // The scene goes into a newly made chapter at the end of the book and not into one of the
    // surviving chapters, where it would be hard to find.
    QCOMPARE(book.chapter_titles(), (QStringList{"Первая", "Третья", "Восстановленное"}));
    QCOMPARE(book.titles(book->chapters().last().id()), QStringList{"Сцена"});
    QVERIFY(book->scenes(first).isEmpty());
}

void TestStorageUndo::repeated_positions_after_undo() {
    Book book;
    const qint64 ch = book->add_chapter("Глава");
    // Written directly, so that the positions are exactly 1, 2 and 3 whatever number add_scene
    // would give.
    raw_con_at(book).execute("INSERT INTO scenes (chapter_id, title, position) VALUES (?, '1', 1), (?, '2', 2), (?, '3', 3)",
                      {ch, ch, ch});
    const qint64 third = book->scenes(ch).last().id();
    const auto payload = book->capture_scene(third);
    book->delete_scene(third);
    const qint64 added = book->add_scene(ch, "новая");
    // With the third scene gone, the new one takes the place after 2, which is the position the
    // captured scene remembers.
    QCOMPARE(book->scene(added)->integer("position"), 3);
    book->restore_captured(*payload);
    const StorageRows scenes = book->scenes(ch);
    // Both scenes have position 3 and neither is renumbered. The restored one was inserted later,
    // so it has the greater id and comes second.
    QCOMPARE(book.titles(ch), (QStringList{"1", "2", "новая", "3"}));
    QCOMPARE(scenes[2].integer("position"), 3);
    QCOMPARE(scenes[3].integer("position"), 3);
}

void TestStorageUndo::payload_cannot_name_columns_or_statuses() {
    Book book;
    const qint64 ch = book->add_chapter("Глава");
    const qint64 id = book.scene(ch, "Сцена");
    book->add_review_suggestion(id, "", "слово", "иное");
    auto payload = book->capture_scene(id);
    book->delete_scene(id);

    // Keys that are no columns, or that try to be SQL, are ignored; an unknown status opens.
    payload->data.insert("title) VALUES ('x'); DROP TABLE chapters; --", "x");
    payload->data.insert("no_such_column", 1);
    // A missing field is no obstacle: the summary is expected to come back empty.
    payload->data.remove("summary");
    payload->review_suggestions[QString::number(id)][0]["status"] = "done";
    // The comment carries nothing but its text and the reply nothing but its message, so the rest
    // must come from defaults: the author "Автор", an anchor of -1 and a creation time that is not
    // empty.
    payload->review_threads[QString::number(id)].append(
        ReviewThread{{{"comment", "Без полей"}}, {QVariantMap{{"message", "ответ"}}}});
    book->restore_captured(*payload);

    // The chapters table is still there, and the scene returned to its own chapter instead of
    // getting a new one.
    QCOMPARE(book.count("chapters"), 1);
    const qint64 back = book->scenes(ch).first().id();
    QCOMPARE(book->scene(back)->text("title"), QStringLiteral("Сцена"));
    QCOMPARE(book->scene(back)->text("summary"), QString());
    QCOMPARE(book->review_suggestions(true, back).first().text("status"), QStringLiteral("open"));
    const StorageRow bare = book->review_comments(true, back).first();
    QCOMPARE(bare.text("author"), QStringLiteral("Автор"));
    QCOMPARE(bare.integer("anchor_start"), -1);
    QVERIFY(!bare.text("created_at").isEmpty());
    QCOMPARE(book->review_replies(bare.id()).first().text("author"), QStringLiteral("Автор"));
}

void TestStorageUndo::failed_restore_leaves_nothing_behind() {
    Book book;
    const qint64 ch = book->add_chapter("Глава");
    const qint64 id = book.scene(ch, "Сцена");
    book.review(id, "x");
    const auto payload = book->capture_scene(id);
    // Takes the scene with it, so the restore has to make a chapter, a scene and comments before
    // it comes to a reply.
    book->delete_chapter(ch);

    // A reply needs the id of its comment, so by the time this trigger fires other rows have been
    // inserted and have to be rolled back. A temporary trigger exists only on its own connection,
    // hence the store's is used.
    raw_con_at(book).execute("CREATE TEMP TRIGGER no_replies BEFORE INSERT ON main.review_replies "
                      "BEGIN SELECT RAISE(ABORT, 'forced failure'); END");
    QVERIFY(fails([&] { book->restore_captured(*payload); }));
    QVERIFY(!raw_con_at(book).in_transaction());
    QCOMPARE(book.count("chapters"), 0);
    QCOMPARE(book.count("scenes"), 0);
    QCOMPARE(book.count("review_comments"), 0);

    // The next write commits on its own, without a half-restored scene in it.
    book->add_chapter("Новая");
    raw_con_at(book).execute("DROP TRIGGER no_replies");
    QCOMPARE(book.count("chapters"), 1);
    QCOMPARE(book.count("scenes"), 0);
    // The payload is unchanged by the failed attempt and can be used again once the trigger is
    // gone.
    book->restore_captured(*payload);
    QCOMPARE(book.chapter_titles(), (QStringList{"Новая", "Восстановленное"}));
    QCOMPARE(book.count("review_replies"), 2);
}

void TestStorageUndo::structure_reorders_across_chapters() {
    Book book;
    const qint64 a = book->add_chapter("A");
    const qint64 b = book->add_chapter("B");
    const qint64 s1 = book.scene(a, "1");
    const qint64 s2 = book.scene(a, "2");
    const qint64 s3 = book.scene(b, "3");
    const QString stamp = book->scene(s1)->text("updated_at");

    // An empty structure means no change; it does not remove or renumber the chapters left out of
    // it.
    book->apply_structure({});
    QCOMPARE(book.chapter_titles(), (QStringList{"A", "B"}));

    // Each item is a chapter id with its scenes in the wanted order. The list's own order becomes
    // that of the chapters, and a scene named under another chapter moves there.
    book->apply_structure({{b, {s3, s1}}, {a, {s2}}});
    QCOMPARE(book.chapter_titles(), (QStringList{"B", "A"}));
    auto pos = [&](qint64 id) { return book->scene(id)->integer("position"); };
    QCOMPARE(raw_con_at(book).scalar("SELECT position FROM chapters WHERE id = ?", {b}).toLongLong(), 1);
    QCOMPARE(raw_con_at(book).scalar("SELECT position FROM chapters WHERE id = ?", {a}).toLongLong(), 2);
    QCOMPARE(pos(s3), 1);
    QCOMPARE(pos(s1), 2);
    // Scenes are numbered through the whole book, not anew in each chapter: s3 and s1 in the first
    // chapter take 1 and 2, so s2 in the second gets 3.
    QCOMPARE(pos(s2), 3);
    QCOMPARE(book->scene(s1)->integer("chapter_id"), b);
    QCOMPARE(book->scene(s2)->integer("chapter_id"), a);
    // Moving a scene is not an edit of its text, so the time of its last change is left alone.
    QCOMPARE(book->scene(s1)->text("updated_at"), stamp);
    QCOMPARE(book.titles(b), (QStringList{"3", "1"}));
}

void TestStorageUndo::structure_with_unknown_ids_data() {
    QTest::addColumn<bool>("unknown_chapter");
    QTest::newRow("unknown scene id") << false;
    QTest::newRow("unknown chapter id") << true;
}

void TestStorageUndo::structure_with_unknown_ids() {
    QFETCH(bool, unknown_chapter);
    Book book;
    const qint64 a = book->add_chapter("A");
    const qint64 b = book->add_chapter("B");
    const qint64 s1 = book.scene(a, "1");
    const qint64 s2 = book.scene(b, "2");
    const qint64 s1_position = book->scene(s1)->integer("position");

    if (unknown_chapter) {
        // A scene sent into a chapter that is gone stays where it was; the rest is renumbered.
        book->apply_structure({{a + b + 100, {s1}}, {b, {s2}}});
        QCOMPARE(book->scene(s1)->integer("chapter_id"), a);
        QCOMPARE(book->scene(s1)->integer("position"), s1_position);
        QCOMPARE(raw_con_at(book).scalar("SELECT position FROM chapters WHERE id = ?", {b}).toLongLong(), 2);
        QCOMPARE(book->scene(s2)->integer("position"), 2);
    } else {
        // The unknown scene comes first and uses up number 1, so s2 and s1 get 2 and 3. The gap is
        // harmless, as only the order of positions matters for the lists.
        book->apply_structure({{b, {99999, s2, s1}}, {a, {}}});
        QCOMPARE(book.chapter_titles(), (QStringList{"B", "A"}));
        QCOMPARE(book.titles(b), (QStringList{"2", "1"}));
        QCOMPARE(book->scene(s2)->integer("position"), 2);
        QCOMPARE(book->scene(s1)->integer("position"), 3);
    }
    QCOMPARE(book.count("scenes"), 2);
}

void TestStorageUndo::failed_structure_changes_nothing() {
    Book book;
    const qint64 a = book->add_chapter("A");
    const qint64 b = book->add_chapter("B");
    const qint64 s1 = book.scene(a, "1");
    const qint64 s2 = book.scene(b, "2");
    // Whole rows are kept, so a change in any column, not only in the position, would show.
    const QVariantMap before_1 = book->scene(s1)->to_map();
    const QVariantMap before_2 = book->scene(s2)->to_map();
    const StorageRows chapters = book->chapters();

    // Lets the update of s1 through and stops at s2, which comes later in the list. The failure
    // therefore falls after at least one move that has to be undone.
    raw_con_at(book).execute(QStringLiteral("CREATE TEMP TRIGGER stop_move BEFORE UPDATE ON main.scenes WHEN NEW.id = %1 "
                                     "BEGIN SELECT RAISE(ABORT, 'forced failure'); END")
                          .arg(s2));
    QVERIFY(fails([&] { book->apply_structure({{b, {s1, s2}}, {a, {}}}); }));
    QVERIFY(!raw_con_at(book).in_transaction());
    QCOMPARE(book->scene(s1)->to_map(), before_1);
    QCOMPARE(book->scene(s2)->to_map(), before_2);
    QCOMPARE(book->chapters(), chapters);

    // A later write does not carry half the reorder with it.
    book->rename_chapter(a, "A2");
    // If the failed call had left its transaction open, the rename could have carried the move of
    // s1 into b along with it.
    QCOMPARE(book->scene(s1)->integer("chapter_id"), a);
}

QTEST_GUILESS_MAIN(TestStorageUndo)
#include "test_storage_undo.moc"
