/*
 * Checks how the storage layer keeps review feedback: comments with their replies, suggested
 * replacements, and import rounds that bring in a batch of both. A test builds its own Book,
 * writes through storage calls, then reads back through the same layer or, where it needs a lookup
 * by external id or a forced failure, through the raw connection. Time is the one thing shared
 * between tests: set_time fixes the clock so that stored stamps can be compared exactly, and the
 * cleanup slot releases it. Refusals come in two kinds, UserError with a message for bad input and
 * DatabaseError for broken keys, and the tests tell them apart.
 */
#include "app/config/clock.h"
#include "app/config/user_error.h"
#include "app/core/sqlite_db.h"
#include "app/core/storage.h"
#include "support/core_support.h"
#include "tests/support/storage_test_access.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace orvel;
using orvel::test::ids_of;
using orvel::test::set_time;

namespace {

// The base part is built first, so store is ready when this constructor adds a chapter and a
// scene. Tests therefore start with one valid scene id to attach feedback to, and with no review
// rows.
struct Book : orvel::test::TestBook {
    qint64 chapter = 0;
    qint64 scene = 0;
    Book() {
        chapter = store->add_chapter("Глава");
        scene = store->add_scene(chapter, "Сцена");
    }
};

// Runs f and returns the message of a UserError, or a null string when f finishes normally, so
// comparing with an empty string means "accepted". Other exception types pass through and fail the
// test, which is why the DatabaseError cases below use their own try blocks.
QString user_error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const UserError& e) {
        return e.message();
    }
    return QString();
}

// Builds an import row that is valid when the scene exists and the text is not blank. The author
// stays unset, which lets the import test see what name storage fills in.
ReviewImportRow comment_item(qint64 scene, const QString& text, const QString& external_id) {
    ReviewImportRow row;
    row.comment = text;
    row.scene_id = scene;
    row.external_id = external_id;
    row.quote = "фрагмент";
    return row;
}

// The suggestion counterpart: it fills quote and replacement and leaves comment, note and author
// at their defaults. A test that needs one of those sets it on the returned row.
ReviewImportRow suggestion_item(qint64 scene, const QString& quote, const QString& replacement,
                                const QString& external_id) {
    ReviewImportRow row;
    row.quote = quote;
    row.replacement = replacement;
    row.scene_id = scene;
    row.external_id = external_id;
    return row;
}

}  // namespace

// QTest data columns carry values as metatypes, so addColumn and QFETCH need this for
// ReviewImportRow. It specialises a Qt template and so has to stand at global scope, outside the
// unnamed namespace above.
Q_DECLARE_METATYPE(orvel::ReviewImportRow)

class TestStorageReview : public QObject {
    Q_OBJECT

private slots:
    // QTest runs this after every test function and after every data row, also when a QCOMPARE has
    // returned early. A clock fixed by one test therefore cannot leak into the next.
    void cleanup() { clock::set_for_tests({}); }
    void comment_validation_and_defaults();
    void suggestion_validation_data();
    void suggestion_validation();
    void lists_put_open_items_first_then_newest();
    void replies_and_changes_stamp_the_comment();
    void studio_items_refuse_a_known_external_id();
    void import_and_delete_a_round();
    void import_skips_what_it_cannot_take_data();
    void import_skips_what_it_cannot_take();
    void import_of_nothing_leaves_no_round();
    void failed_import_or_removal_changes_nothing();
};

void TestStorageReview::comment_validation_and_defaults() {
    Book book;
    // Spaces and a tab count as blank, so the text is checked after trimming. The row count that
    // follows shows that the refusal happens before anything is stored.
    QCOMPARE(user_error_of([&] { book->add_review_comment(book.scene, "", "", "  \t "); }),
             QStringLiteral("Комментарий не может быть пустым."));
    QCOMPARE(book.count("review_comments"), 0);

    set_time("2031-05-06 07:08:09");
    // Three rules in one call: the comment text is trimmed to "Проверить", the quote keeps its
    // outer blanks, and an author of two spaces falls back to "Автор". Trimming the quote here
    // would break the check on " цитата ".
    const qint64 id = book->add_review_comment(book.scene, "Глава / Сцена", " цитата ", "  Проверить  ", 3, 9, "  ");
    const StorageRow row = *book->review_comment(id);
    QCOMPARE(row.text("comment"), QStringLiteral("Проверить"));
    QCOMPARE(row.text("quote"), QStringLiteral(" цитата "));
    QCOMPARE(row.text("author"), QStringLiteral("Автор"));
    QCOMPARE(row.integer("resolved"), 0);
    QCOMPARE(row.integer("anchor_start"), 3);
    QCOMPARE(row.integer("anchor_end"), 9);
    QCOMPARE(row.text("created_at"), QStringLiteral("2031-05-06 07:08:09"));
    QCOMPARE(row.text("updated_at"), row.text("created_at"));
    // A comment written by hand belongs to no round and reads as import_id 0. The import test
    // relies on this when it asks to remove round 0.
    QCOMPARE(row.integer("import_id"), 0);

    // A creation time given by the caller wins over the fixed clock. It is trimmed but not
    // reformatted, so the ISO form with T and Z is stored next to stamps in the clock's own
    // format. Scene 0 and anchors of -1 are accepted here.
    const qint64 dated = book->add_review_comment(0, "", "", "Общее", -1, -1, "Ира", " 2020-01-01T10:00:00Z ");
    QCOMPARE(book->review_comment(dated)->text("created_at"), QStringLiteral("2020-01-01T10:00:00Z"));
    QCOMPARE(book->review_comment(dated)->integer("anchor_start"), -1);
    // An unknown id gives an empty result instead of an exception, so dereferencing is valid only
    // for ids known to exist.
    QVERIFY(!book->review_comment(99999));
}

// An empty error column means the row must be accepted, and only then is stored_quote compared.
// For refused rows that last column is just a filler.
void TestStorageReview::suggestion_validation_data() {
    QTest::addColumn<QString>("quote");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("stored_quote");

    QTest::newRow("blank quote") << "   " << "что-то" << "Исходный фрагмент не может быть пустым." << "";
    // The quote is trimmed before it is compared: "  слово  " becomes "слово", which equals the
    // replacement, so the suggestion would change nothing and is refused.
    QTest::newRow("same as the trimmed quote") << "  слово  " << "слово"
                                              << "Предложенная замена совпадает с исходным текстом." << "";
    // The comparison is case-sensitive, so a suggestion that only capitalises a word is a real
    // change.
    QTest::newRow("differs in case") << "  слово  " << "Слово" << "" << "слово";
    // An empty replacement is valid and means that the fragment should be removed; only the quote
    // must not be blank.
    QTest::newRow("deletion") << "лишнее" << "" << "" << "лишнее";
    // The replacement is neither trimmed for the comparison nor for storage. " слово " differs
    // from "слово", so a suggestion that only adds blanks around a word passes.
    QTest::newRow("replacement kept with its blanks") << "слово" << " слово " << "" << "слово";
}

void TestStorageReview::suggestion_validation() {
    QFETCH(QString, quote);
    QFETCH(QString, replacement);
    QFETCH(QString, error);
    QFETCH(QString, stored_quote);

    Book book;
    qint64 id = 0;
    const QString got = user_error_of([&] {
        id = book->add_review_suggestion(book.scene, "где", quote, replacement, "  заметка ");
    });
    QCOMPARE(got, error);
    // Refused rows stop here. The id is still 0 because the assignment never happened, and going
    // on would dereference an empty lookup result.
    if (!error.isEmpty()) {
        QCOMPARE(book.count("review_suggestions"), 0);
        return;
    }
    const StorageRow row = *book->review_suggestion(id);
    QCOMPARE(row.text("quote"), stored_quote);
    QCOMPARE(row.text("replacement"), replacement);
    QCOMPARE(row.text("note"), QStringLiteral("заметка"));
    QCOMPARE(row.text("status"), QStringLiteral("open"));
    QCOMPARE(row.text("author"), QStringLiteral("Автор"));
}

void TestStorageReview::lists_put_open_items_first_then_newest() {
    Book book;
    const qint64 other = book->add_scene(book.chapter, "Другая");
    const qint64 a = book->add_review_comment(book.scene, "", "", "a");
    const qint64 b = book->add_review_comment(book.scene, "", "", "b");
    const qint64 c = book->add_review_comment(other, "", "", "c");
    const qint64 d = book->add_review_comment(book.scene, "", "", "d");
    // Comment d ends up resolved, while a is resolved and then reopened, so a must be listed among
    // the open ones again. The call with 99999 shows that toggling an unknown id is silently
    // ignored.
    book->toggle_review_comment(d, true);
    book->toggle_review_comment(a, true);
    book->toggle_review_comment(a, false);
    book->toggle_review_comment(99999, true);

    // Open comments come first, newest to oldest: c, b, a. The resolved d follows although it was
    // added last. The clock is not fixed here and its stamps have whole seconds, so the order must
    // hold for items created within the same second too.
    QCOMPARE(ids_of(book->review_comments()), (QList<qint64>{c, b, a, d}));
    // The first argument says whether resolved comments are included and the second limits the
    // list to one scene. Here c drops out because of its scene and d because it is resolved.
    QCOMPARE(ids_of(book->review_comments(false, book.scene)), (QList<qint64>{b, a}));
    QCOMPARE(ids_of(book->review_comments(true, book.scene)), (QList<qint64>{b, a, d}));

    const qint64 s1 = book->add_review_suggestion(book.scene, "", "один", "1");
    const qint64 s2 = book->add_review_suggestion(book.scene, "", "два", "2");
    const qint64 s3 = book->add_review_suggestion(other, "", "три", "3");
    const qint64 s4 = book->add_review_suggestion(book.scene, "", "четыре", "4");
    book->set_review_suggestion_status(s2, "accepted");
    book->set_review_suggestion_status(s4, "rejected");
    // An unknown status is refused with a UserError, and the next check shows that the row keeps
    // the status it had.
    QCOMPARE(user_error_of([&] { book->set_review_suggestion_status(s1, "done"); }),
             QStringLiteral("Неизвестный статус предложения."));
    QCOMPARE(book->review_suggestion(s1)->text("status"), QStringLiteral("open"));

    // Accepted and rejected suggestions both go behind the open ones. Among the closed, s4
    // precedes s2 because it is newer.
    QCOMPARE(ids_of(book->review_suggestions()), (QList<qint64>{s3, s1, s4, s2}));
    QCOMPARE(ids_of(book->review_suggestions(false)), (QList<qint64>{s3, s1}));
    QCOMPARE(ids_of(book->review_suggestions(true, book.scene)), (QList<qint64>{s1, s4, s2}));

    book->delete_review_suggestion(s3);
    book->delete_review_comment(c);
    // Deleting an id that does not exist must pass quietly, just like the toggle above.
    book->delete_review_comment(99999);
    QCOMPARE(ids_of(book->review_suggestions(true, other)), QList<qint64>{});
    QCOMPARE(ids_of(book->review_comments(true, other)), QList<qint64>{});
}

void TestStorageReview::replies_and_changes_stamp_the_comment() {
    Book book;
    set_time("2030-01-01 10:00:00");
    const qint64 id = book->add_review_comment(book.scene, "", "старая", "Комментарий");

    // The clock moves an hour on before the reply, so the changed updated_at can only come from
    // the reply and not from creating the comment.
    set_time("2030-01-01 11:00:00");
    const qint64 r1 = book->add_review_reply(id, "  Первый ответ ", " ");
    QCOMPARE(book->review_comment(id)->text("updated_at"), QStringLiteral("2030-01-01 11:00:00"));
    set_time("2030-01-01 11:30:00");
    const qint64 r2 = book->add_review_reply(id, "Второй", "Редактор");
    const StorageRows replies = book->review_replies(id);
    // Replies read oldest first, the opposite of the comment list, so that a thread runs in the
    // order it was written.
    QCOMPARE(ids_of(replies), (QList<qint64>{r1, r2}));
    QCOMPARE(replies[0].text("message"), QStringLiteral("Первый ответ"));
    QCOMPARE(replies[0].text("author"), QStringLiteral("Автор"));
    QCOMPARE(replies[0].text("created_at"), QStringLiteral("2030-01-01 11:00:00"));
    QCOMPARE(replies[1].text("author"), QStringLiteral("Редактор"));

    QCOMPARE(user_error_of([&] { book->add_review_reply(id, "   "); }), QStringLiteral("Ответ не может быть пустым."));
    bool refused = false;
    try {
        // A reply to a comment that does not exist fails in the database layer, not in input
        // checking, so it has to arrive as a DatabaseError. The count of 2 afterwards covers this
        // refusal and the blank reply before it.
        book->add_review_reply(99999, "В пустоту");
    } catch (const DatabaseError&) {
        refused = true;
    }
    QVERIFY(refused);
    QCOMPARE(book.count("review_replies"), 2);

    set_time("2030-01-02 09:00:00");
    // Without a quote argument only the anchor and updated_at change and "старая" stays. The
    // second call passes a quote and replaces it, and its anchors of -1 are accepted.
    book->update_review_anchor(id, 4, 10);
    StorageRow row = *book->review_comment(id);
    QCOMPARE(row.integer("anchor_start"), 4);
    QCOMPARE(row.text("quote"), QStringLiteral("старая"));
    QCOMPARE(row.text("updated_at"), QStringLiteral("2030-01-02 09:00:00"));
    book->update_review_anchor(id, -1, -1, QStringLiteral("новая"));
    QCOMPARE(book->review_comment(id)->text("quote"), QStringLiteral("новая"));

    const qint64 s = book->add_review_suggestion(book.scene, "", "фраза", "другая");
    set_time("2030-01-03 09:00:00");
    book->update_review_suggestion_anchor(s, 1, 6, QStringLiteral("фраза!"));
    row = *book->review_suggestion(s);
    QCOMPARE(row.integer("anchor_end"), 6);
    QCOMPARE(row.text("quote"), QStringLiteral("фраза!"));
    QCOMPARE(row.text("updated_at"), QStringLiteral("2030-01-03 09:00:00"));

    book->delete_review_comment(id);
    // Both replies must go together with their comment; if they stayed behind, the count would
    // still be 2.
    QCOMPARE(book.count("review_replies"), 0);
}

void TestStorageReview::studio_items_refuse_a_known_external_id() {
    Book book;
    book->add_review_comment(book.scene, "", "", "Первый", -1, -1, "", "", "ext-1");
    bool refused = false;
    try {
        // The id is trimmed before it is compared, so " ext-1 " collides with the stored "ext-1".
        // A single add reports a duplicate with an exception, while the bulk calls further down
        // skip it.
        book->add_review_comment(book.scene, "", "", "Второй", -1, -1, "", "", " ext-1 ");
    } catch (const DatabaseError&) {
        refused = true;
    }
    QVERIFY(refused);
    // Empty external ids never collide.
    book->add_review_comment(book.scene, "", "", "Третий");
    book->add_review_comment(book.scene, "", "", "Четвёртый");
    QCOMPARE(book.count("review_comments"), 3);
}

void TestStorageReview::import_and_delete_a_round() {
    Book book;
    // The user's own comment, suggestion and reply are in place before the import, so that
    // removing the round later can be shown to leave them alone.
    const qint64 own_comment = book->add_review_comment(book.scene, "", "", "Моё");
    const qint64 own_suggestion = book->add_review_suggestion(book.scene, "", "моё", "наше");
    book->add_review_reply(own_comment, "Ответ себе");

    set_time("2032-02-03 04:05:06");
    ReviewImportRow resolved = comment_item(book.scene, "  Уже решено  ", "c-1");
    resolved.created_at = "2032-01-01T08:00:00Z";
    resolved.anchor_start = 2;
    resolved.anchor_end = 7;
    ReviewImportRow accepted = suggestion_item(book.scene, " фраза ", "другая фраза", "s-1");
    accepted.note = " пояснение ";
    accepted.author = "Ольга";
    const ReviewImportRow done = suggestion_item(book.scene, "ещё", "иначе", "s-2");

    // The source is a Windows path, and only the part after the last backslash is stored. This has
    // to work on platforms where the separator is a slash as well. Reviewer, label and package id
    // are trimmed.
    const ReviewImportResult r = book->import_review_feedback(
        {resolved, comment_item(book.scene, "Второй", "c-2")}, {accepted, done}, "  Ольга ", " Раунд 1 ",
        " pkg ", "C:\\Users\\Ольга\\Desktop\\отзыв.orvel-review.json");
    QVERIFY(r.id > 0);
    QCOMPARE(r.comments, 2);
    QCOMPARE(r.suggestions, 2);
    QCOMPARE(r.imported_at, QStringLiteral("2032-02-03 04:05:06"));

    const StorageRow round = *book->review_import(r.id);
    QCOMPARE(round.text("reviewer"), QStringLiteral("Ольга"));
    QCOMPARE(round.text("round_label"), QStringLiteral("Раунд 1"));
    QCOMPARE(round.text("package_id"), QStringLiteral("pkg"));
    QCOMPARE(round.text("source_file"), QStringLiteral("отзыв.orvel-review.json"));
    QCOMPARE(round.integer("comment_count"), 2);
    QCOMPARE(round.integer("suggestion_count"), 2);

    // Every imported item arrives open; everything else is taken as given.
    const StorageRow c1 = *raw_con_at(book).query_one("SELECT * FROM review_comments WHERE external_id = 'c-1'");
    QCOMPARE(c1.integer("resolved"), 0);
    QCOMPARE(c1.text("comment"), QStringLiteral("Уже решено"));
    // This row has no author, and an imported comment then gets "Редактор": neither the "Автор" of
    // items added by hand nor the reviewer name of the round. The s-1 suggestion has its own
    // author and keeps it.
    QCOMPARE(c1.text("author"), QStringLiteral("Редактор"));
    QCOMPARE(c1.text("created_at"), QStringLiteral("2032-01-01T08:00:00Z"));
    // A supplied creation time also becomes updated_at; the clock of the import is used for
    // imported_at.
    QCOMPARE(c1.text("updated_at"), c1.text("created_at"));
    QCOMPARE(c1.integer("anchor_start"), 2);
    QCOMPARE(c1.integer("anchor_end"), 7);
    QCOMPARE(c1.integer("import_id"), r.id);
    const StorageRow s1 = *raw_con_at(book).query_one("SELECT * FROM review_suggestions WHERE external_id = 's-1'");
    QCOMPARE(s1.text("status"), QStringLiteral("open"));
    QCOMPARE(s1.text("quote"), QStringLiteral("фраза"));
    QCOMPARE(s1.text("note"), QStringLiteral("пояснение"));
    QCOMPARE(s1.text("author"), QStringLiteral("Ольга"));
    QCOMPARE(raw_con_at(book).scalar("SELECT status FROM review_suggestions WHERE external_id = 's-2'").toString(),
             QStringLiteral("open"));

    // The same file again adds nothing and keeps no round.
    const ReviewImportResult again = book->import_review_feedback({resolved}, {accepted}, "Ольга");
    // Items whose external ids are already stored are skipped, not refused. With nothing left to
    // add, no round is kept, and an id of 0 tells the caller so.
    QCOMPARE(again.id, 0);
    QCOMPARE(again.comments + again.suggestions, 0);
    QCOMPARE(book->review_imports().size(), 1);

    // A reply on an imported comment makes the removal below prove that replies go with the
    // comments of the round. There are two replies before it and one after, the user's own.
    const qint64 c2 = raw_con_at(book).scalar("SELECT id FROM review_comments WHERE external_id = 'c-2'").toLongLong();
    book->add_review_reply(c2, "Ответ редактору");
    set_time("2032-02-04 00:00:00");
    const ReviewImportResult second =
        book->import_review_feedback({comment_item(book.scene, "Новый", "c-3")}, {}, "Ира");
    QCOMPARE(ids_of(book->review_imports()), (QList<qint64>{second.id, r.id}));

    const ReviewImportRemoval removed = book->delete_review_import(r.id);
    QCOMPARE(removed.comments, 2);
    QCOMPARE(removed.suggestions, 2);
    QVERIFY(!book->review_import(r.id));
    // What remains is the user's own comment and c-3 from the second round: removal takes only the
    // rows of the given round.
    QCOMPARE(ids_of(book->review_comments()).size(), 2);
    QVERIFY(book->review_comment(own_comment));
    QVERIFY(book->review_suggestion(own_suggestion));
    QCOMPARE(book.count("review_replies"), 1);
    QCOMPARE(book->review_replies(own_comment).size(), 1);

    const ReviewImportRemoval none = book->delete_review_import(99999);
    QCOMPARE(none.comments + none.suggestions, 0);
    // Items outside a round read as import_id 0, so a removal of round 0 that matched them would
    // wipe the user's own feedback. It must remove nothing.
    QCOMPARE(book->delete_review_import(0).comments, 0);
    QVERIFY(book->review_comment(own_comment));
}

void TestStorageReview::import_skips_what_it_cannot_take_data() {
    QTest::addColumn<ReviewImportRow>("comment");
    QTest::addColumn<ReviewImportRow>("suggestion");

    // No book exists yet when the data rows are built, so -1 marks the place of the real scene id
    // and the test function fills it in.
    const ReviewImportRow c = comment_item(-1, "текст", "");
    const ReviewImportRow s = suggestion_item(-1, "слово", "иное", "");
    // Copies a valid row and changes one field through a member pointer. A data row thus differs
    // from the valid pair in a single field per item, so that field must be the cause of the skip.
    auto with = [](ReviewImportRow row, auto field, const auto& value) {
        row.*field = value;
        return row;
    };
    const auto text = [](const char* value) { return QString::fromUtf8(value); };
    QTest::newRow("empty texts") << with(c, &ReviewImportRow::comment, text("   "))
                                 << with(s, &ReviewImportRow::quote, text("  "));
    QTest::newRow("replacement equal to the trimmed quote") << with(c, &ReviewImportRow::comment, QString())
                                                            << with(s, &ReviewImportRow::replacement, text("слово"));
    // Import insists on a real scene, although add_review_comment accepts scene 0 for a general
    // remark.
    QTest::newRow("no scene") << with(c, &ReviewImportRow::scene_id, qint64(0))
                              << with(s, &ReviewImportRow::scene_id, qint64(0));
    // The negative case uses -99999 because -1 would be swapped for the real scene and the item
    // would then be accepted.
    QTest::newRow("scene that does not exist") << with(c, &ReviewImportRow::scene_id, qint64(99999))
                                               << with(s, &ReviewImportRow::scene_id, qint64(-99999));
}

void TestStorageReview::import_skips_what_it_cannot_take() {
    QFETCH(ReviewImportRow, comment);
    QFETCH(ReviewImportRow, suggestion);
    Book book;
    // -1 in the rows stands for the book's real scene.
    for (ReviewImportRow* row : {&comment, &suggestion})
        if (row->scene_id == -1) row->scene_id = book.scene;
    const ReviewImportResult r = book->import_review_feedback({comment}, {suggestion}, "Ольга");
    // Unusable items are skipped without an exception. Since both were skipped, no round may
    // remain, neither as an id nor as a row.
    QCOMPARE(r.id, 0);
    QCOMPARE(r.comments, 0);
    QCOMPARE(r.suggestions, 0);
    QCOMPARE(book.count("review_imports"), 0);
    QCOMPARE(book.count("review_comments"), 0);
    QCOMPARE(book.count("review_suggestions"), 0);
}

void TestStorageReview::import_of_nothing_leaves_no_round() {
    Book book;
    const qint64 doomed = book->add_scene(book.chapter, "Удалённая");
    // Unlike the made-up ids above, this scene did exist, so feedback written for it earlier can
    // still arrive after it was deleted.
    book->delete_scene(doomed);
    const ReviewImportResult r = book->import_review_feedback({comment_item(doomed, "Куда?", "x-1")},
                                                              {suggestion_item(doomed, "а", "б", "x-2")});
    QCOMPARE(r.id, 0);
    QCOMPARE(book.count("review_imports"), 0);
    QCOMPARE(book->import_review_feedback({}, {}).id, 0);
    QCOMPARE(book.count("review_imports"), 0);

    // Bulk adds outside a round.
    QCOMPARE(book->add_review_comments({comment_item(book.scene, "Один", ""), comment_item(book.scene, "Два", "")}), 2);
    // Both suggestions carry the external id "y". The first is stored and the second is skipped as
    // a duplicate within the same batch, so the result is 1 and not 2.
    QCOMPARE(book->add_review_suggestions({suggestion_item(book.scene, "а", "б", "y"),
                                           suggestion_item(book.scene, "в", "г", "y")}),
             1);
}

void TestStorageReview::failed_import_or_removal_changes_nothing() {
    Book book;
    const ReviewImportResult first = book->import_review_feedback({comment_item(book.scene, "Есть", "k-1")}, {});
    QVERIFY(first.id > 0);
    const qint64 rounds = book.count("review_imports");

    // The trigger makes every insert into review_suggestions fail. The import also has a valid
    // comment, k-2, so the counts below show whether the round and the comment are undone together
    // with the failed suggestion. As a TEMP trigger it belongs to this connection and not to the
    // book's own schema.
    raw_con_at(book).execute("CREATE TEMP TRIGGER no_suggestions BEFORE INSERT ON main.review_suggestions "
                      "BEGIN SELECT RAISE(ABORT, 'forced failure'); END");
    bool failed = false;
    try {
        book->import_review_feedback({comment_item(book.scene, "Новый", "k-2")},
                                     {suggestion_item(book.scene, "а", "б", "k-3")}, "Ольга");
    } catch (const std::exception&) {
        failed = true;
    }
    QVERIFY(failed);
    QCOMPARE(book.count("review_imports"), rounds);
    QCOMPARE(book.count("review_comments"), 1);
    // The failed call must also close its transaction; otherwise later writes on this connection
    // would land in one that was left open.
    QVERIFY(!raw_con_at(book).in_transaction());
    raw_con_at(book).execute("DROP TRIGGER no_suggestions");

    // Now the delete of the round row itself fails. The comment k-1 must still be there
    // afterwards, whichever order the removal works in.
    raw_con_at(book).execute("CREATE TEMP TRIGGER keep_rounds BEFORE DELETE ON main.review_imports "
                      "BEGIN SELECT RAISE(ABORT, 'forced failure'); END");
    failed = false;
    try {
        book->delete_review_import(first.id);
    } catch (const std::exception&) {
        failed = true;
    }
    QVERIFY(failed);
    QCOMPARE(book.count("review_comments"), 1);
    QVERIFY(book->review_import(first.id));
    QVERIFY(!raw_con_at(book).in_transaction());
    raw_con_at(book).execute("DROP TRIGGER keep_rounds");
    // With the trigger gone the same removal succeeds and takes the one comment, so the failure
    // left the round complete.
    QCOMPARE(book->delete_review_import(first.id).comments, 1);
}

// A QCoreApplication is enough, as nothing here builds a text document or needs fonts. The moc
// include has to follow because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestStorageReview)
#include "test_storage_review.moc"
