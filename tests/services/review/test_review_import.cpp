/*
 * Takes feedback from JSON text through the reader, through the analysis against a book and, in
 * one test, into the store. Each test builds its own Book, whose feedback() writes the lists to a
 * file and reads them back, so the values pass through the real parser. analyze_review_feedback
 * then gives each item a status and offsets, which the tests compare in file order, comments
 * before suggestions. The book is filled beforehand with comments and a closed suggestion, because
 * duplicates are judged against the store as well as within the file.
 */
#include "app/core/storage.h"
#include "app/services/review/review_import.h"
#include "app/services/review/review_package.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace orvel;
using namespace orvel::review;

namespace {

// "Начало. " is 8 units, so the first "Старый дом" stands at 8..18, "у реки" at 25..31 and the
// second "Старый дом" at 33..43.
const QString kText = QStringLiteral("Начало. Старый дом стоял у реки. Старый дом.");

// A small project made anew for each test or row, so nothing imported in one can turn up as a
// duplicate in another. dir stands before store on purpose: members are destroyed in reverse
// order, so the store goes before its folder is removed.
struct Book {
    QTemporaryDir dir;
    std::unique_ptr<Storage> store = std::make_unique<Storage>(dir.path());
    qint64 scene = 0;
    qint64 gone = 0;

    Book() {
        const qint64 chapter = store->add_chapter(QStringLiteral("Глава"));
        scene = store->add_scene(chapter, QStringLiteral("Дом у реки"));
        store->save_scene_content(scene, kText);
        gone = store->add_scene(chapter, QStringLiteral("Удалённая"));
        // The id stays in gone after the deletion and gives the tests a scene number that was once
        // valid but is no longer in the book.
        store->delete_scene(gone);
        // The author's own comment, an imported and since resolved comment, a closed suggestion.
        store->add_review_comment(scene, {}, QStringLiteral("Старый дом"), QStringLiteral("Проверить"), 8, 18,
                                  QStringLiteral("Автор"));
        ReviewImportRow imported;
        imported.scene_id = scene;
        imported.comment = QStringLiteral("Было");
        imported.author = QStringLiteral("Анна");
        // The row "known to the book" repeats this id with another text and expects a duplicate.
        imported.external_id = QStringLiteral("review-old");
        store->import_review_feedback({imported}, {});
        store->toggle_review_comment(store->review_comments().value(0).id(), true);
        // The row "known to the book" sends the same quote, replacement and author again. It must
        // come out as a duplicate even though this suggestion is already closed.
        const qint64 s = store->add_review_suggestion(scene, {}, QStringLiteral("дом"), QStringLiteral("особняк"),
                                                      {}, -1, -1, QStringLiteral("Анна"));
        store->set_review_suggestion_status(s, QStringLiteral("accepted"));
    }

    // The feedback as the reader returns it for a file with these lists ("@A" is the scene's id,
    // "@GONE" the deleted scene's).
    ReviewFeedback feedback(const QString& reviewer, const QString& comments, const QString& suggestions) {
        // The three arguments are pasted in as raw JSON, so a reviewer given as text must bring
        // its own quotes. All three go into one arg() call, which replaces in a single pass and
        // leaves a "%1" inside a passed text alone. The blanks in " k " are there to see
        // package_id trimmed.
        QString json = QStringLiteral(R"({"format": "orvel-review-v2", "project_id": "p", "package_id": " k ",
            "reviewer": %1, "comments": %2, "suggestions": %3})")
                           .arg(reviewer, comments, suggestions);
        // The replacement works on plain text, also inside quotes and next to other characters:
        // with scene id 1, "@A" in quotes becomes the text "1", and @A.0 becomes the number 1.0.
        json.replace(QStringLiteral("@GONE"), QString::number(gone)).replace(QStringLiteral("@A"), QString::number(scene));
        const QString path = dir.filePath(QStringLiteral("ORVEL-правки.json"));
        QFile file(path);
        // If the file can't be written, the feedback comes back empty, and a test that expects
        // items fails on its first comparison.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(json.toUtf8()) < 0) return {};
        // Closing writes out what is still buffered; the reader opens the same path by itself and
        // would otherwise see a shortened file.
        file.close();
        return read_review_feedback(path);
    }
};

// The statuses in the order of the items, so that one comparison covers both their number and
// their sequence.
QStringList statuses(const ReviewImportAnalysis& analysis) {
    QStringList out;
    for (const ReviewImportCandidate& c : analysis.items) out << c.status;
    return out;
}

// Writes each pair of offsets as "start,end", for example "25,31"; an item without a position
// gives "-1,-1".
QStringList anchors(const ReviewImportAnalysis& analysis) {
    QStringList out;
    for (const ReviewImportCandidate& c : analysis.items)
        out << QStringLiteral("%1,%2").arg(c.item.anchor_start).arg(c.item.anchor_end);
    return out;
}

}  // namespace

class TestReviewImport : public QObject {
    Q_OBJECT

private slots:
    // The expected statuses and offsets list the comments first and then the suggestions, as the
    // analysis does. A failing item must still show the offsets it came with, or -1 where it had
    // none.
    void statuses_data() {
        QTest::addColumn<QString>("reviewer");
        QTest::addColumn<QString>("comments");
        QTest::addColumn<QString>("suggestions");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("offsets");

        const QString anna = QStringLiteral(R"({"name": " Анна ", "round": "1"})");
        // The first quote stands exactly at 33..43. The second claims 30..40, where the text
        // differs; of the matches at 8 and 33 the latter is nearer (3 against 22 units), so it
        // moves there. The third is nowhere in the text and keeps its offsets. The suggestion's
        // quote fits 25..31 only after trimming.
        QTest::newRow("quote in place, moved, lost")
            << anna
            << R"([{"scene_id": @A, "quote": "Старый дом", "anchor_start": 33, "anchor_end": 43, "comment": "a"},
                   {"scene_id": @A, "quote": "Старый дом", "anchor_start": 30, "anchor_end": 40, "comment": "b"},
                   {"scene_id": @A, "quote": "Новый дом", "anchor_start": 8, "anchor_end": 18, "comment": "c"}])"
            << R"([{"scene_id": @A, "quote": "  у реки ", "replacement": "у озера", "anchor_start": 25, "anchor_end": 31}])"
            << QStringList{"ready", "relocated", "missing_quote", "ready"} << QStringList{"33,43", "33,43", "8,18", "25,31"};
        // An empty quote leaves nothing to look for, so the offsets are neither checked nor
        // corrected.
        QTest::newRow("whole scene keeps its offsets")
            << anna << R"([{"scene_id": @A, "quote": "", "anchor_start": 5, "anchor_end": 9, "comment": "Вся сцена"}])"
            << "[]" << QStringList{"ready"} << QStringList{"5,9"};
        // The scene id is read despite its blanks. The start "abc" gives no number, so the quote's
        // place can't be confirmed and is found by searching, which makes the item "relocated"
        // even though the end was right.
        QTest::newRow("numbers as texts")
            << anna << R"([{"scene_id": " @A ", "quote": "у реки", "anchor_start": "abc", "anchor_end": "31", "comment": "a"}])"
            << "[]" << QStringList{"relocated"} << QStringList{"25,31"};
        // In order: a blank comment, scene 0, a scene number past the bound, a comment that is an
        // object, a suggestion without a quote, and one whose trimmed quote equals its
        // replacement. The last keeps -1,-1 although "дом" is in the text, so an invalid item is
        // not searched for.
        QTest::newRow("incomplete items")
            << anna
            << R"([{"scene_id": @A, "comment": "   "}, {"scene_id": 0, "comment": "без сцены"},
                   {"scene_id": 2.5e300, "comment": "за пределом"}, {"scene_id": @A, "comment": {"a": 1}}])"
            << R"([{"scene_id": @A, "replacement": "x"}, {"scene_id": @A, "quote": " дом ", "replacement": "дом"}])"
            << QStringList{"invalid", "invalid", "invalid", "invalid", "invalid", "invalid"}
            << QStringList{"-1,-1", "-1,-1", "-1,-1", "-1,-1", "-1,-1", "-1,-1"};
        // The trimmed external id decides alone here; a different text doesn't make the second
        // item new.
        QTest::newRow("same external id twice, the second differs")
            << anna
            << R"([{"scene_id": @A, "comment": "один", "external_id": "review-1"},
                   {"scene_id": @A, "comment": "другой", "external_id": " review-1 "}])"
            << "[]" << QStringList{"ready", "duplicate"} << QStringList{"-1,-1", "-1,-1"};
        // Three ways of being known: by external id although the text is new, by content although
        // the external id is new, and by content against a closed suggestion. The suggestion names
        // no author and matches through the trimmed reviewer "Анна". Its offsets stay -1,-1, so a
        // duplicate is not relocated either.
        QTest::newRow("known to the book: resolved id, own comment, closed suggestion")
            << anna
            << R"([{"scene_id": @A, "comment": "новый текст", "external_id": "review-old"},
                   {"scene_id": @A, "quote": "Старый дом", "anchor_start": 8, "anchor_end": 18,
                    "comment": " Проверить ", "author": "Автор", "external_id": "review-new"}])"
            << R"([{"scene_id": @A, "quote": "дом", "replacement": "особняк"}])"
            << QStringList{"duplicate", "duplicate", "duplicate"} << QStringList{"-1,-1", "8,18", "-1,-1"};
        // The same suggestion as in the row above, but its author is now "Редактор" and not
        // "Анна", so it is no duplicate: the author belongs to what is compared. With no start
        // given, the first "дом" at 15..18 is chosen over the one at 40..43.
        QTest::newRow("without author and reviewer the author is Редактор")
            << "null" << "[]" << R"([{"scene_id": @A, "quote": "дом", "replacement": "особняк"}])"
            << QStringList{"relocated"} << QStringList{"15,18"};
        // The second item lacks the location and is a duplicate all the same, so the location
        // doesn't count in the comparison. It also shows that an item with a missing scene is
        // remembered.
        QTest::newRow("missing scene, then its duplicate")
            << anna
            << R"([{"scene_id": @GONE, "comment": "x", "location": "Глава / Удалённая"}, {"scene_id": @GONE, "comment": "x"},
                   {"scene_id": 999, "comment": "y", "external_id": "review-9"}])"
            << "[]" << QStringList{"missing_scene", "duplicate", "missing_scene"} << QStringList{"-1,-1", "-1,-1", "-1,-1"};
        // If the broken first item had claimed the external id, the good second one would be lost
        // as a duplicate.
        QTest::newRow("an invalid item is not remembered")
            << anna << R"([{"scene_id": 0, "comment": "x", "external_id": "review-5"}, {"scene_id": @A, "comment": "x", "external_id": "review-5"}])"
            << "[]" << QStringList{"invalid", "ready"} << QStringList{"-1,-1", "-1,-1"};
        // Comments and suggestions keep separate sets of known external ids, so one id may serve
        // once in each list.
        QTest::newRow("kinds are apart")
            << anna << R"([{"scene_id": @A, "comment": "x", "external_id": "review-7"}])"
            << R"([{"scene_id": @A, "quote": "у реки", "replacement": "у озера", "anchor_start": 25, "anchor_end": 31, "external_id": "review-7"}])"
            << QStringList{"ready", "ready"} << QStringList{"-1,-1", "25,31"};
    }

    void statuses() {
        QFETCH(QString, reviewer);
        QFETCH(QString, comments);
        QFETCH(QString, suggestions);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, offsets);
        Book book;
        const ReviewImportAnalysis analysis =
            analyze_review_feedback(*book.store, book.feedback(reviewer, comments, suggestions));
        // The leading :: is needed because inside the class the plain name means the test slot,
        // which hides the helper.
        QCOMPARE(::statuses(analysis), expected);
        QCOMPARE(anchors(analysis), offsets);
        QCOMPARE(analysis.total, expected.size());
        // Counts the expected statuses anew, so the first row gives ready 2, relocated 1 and
        // missing_quote 1. Whole maps are compared, so a status with no items must be absent from
        // the summary and not stand there with 0.
        QMap<QString, int> summary;
        for (const QString& status : expected) ++summary[status];
        QCOMPARE(analysis.summary, summary);
    }

    // Follows seven comments and two suggestions through to the texts and flags shown for them.
    // The fifth comment repeats the fourth without an external id, and the last suggestion repeats
    // the closed one in the book, so both kinds of duplicate are present.
    void candidates_carry_the_status_table() {
        Book book;
        const ReviewImportAnalysis analysis = analyze_review_feedback(
            *book.store,
            book.feedback(QStringLiteral(R"("  Анна  ")"),
                          QStringLiteral(R"([{"scene_id": @A, "quote": "", "comment": " Целиком ", "location": "x"},
                   {"scene_id": @A, "quote": "Старый дом", "anchor_start": 8, "anchor_end": 18, "comment": "a"},
                   {"scene_id": @A, "quote": "Старый дом", "anchor_start": 30, "anchor_end": 40, "comment": "b"},
                   {"scene_id": @A, "quote": "Новый дом", "comment": "c"},
                   {"scene_id": @A, "quote": "Новый дом", "comment": "c"},
                   {"scene_id": @GONE, "comment": "d"},
                   {"scene_id": @GONE, "comment": "e", "location": "Глава / Удалённая"}])"),
                          QStringLiteral(R"([{"scene_id": @A, "replacement": "дом"},
                                            {"scene_id": @A, "quote": "дом", "replacement": "особняк", "location": ""}])")));
        QCOMPARE(analysis.reviewer, (ReviewerInfo{QStringLiteral("Анна"), QString()}));
        QCOMPARE(analysis.package_id, QStringLiteral("k"));
        // One expected candidate. An empty scene stands for the title built from the scene's
        // number, which is not known when the table is written.
        struct Row {
            const char* status;
            const char* label;
            const char* scene;
            const char* detail;
            bool selectable;
            bool selected;
        };
        // The two flags differ only for missing_quote: such an item may be ticked but doesn't
        // start out ticked, since it would lose its highlight. Duplicates, missing scenes and
        // invalid items can't be ticked at all.
        const QList<Row> rows = {
            {"ready", "Готово", "Дом у реки", "Комментарий относится ко всей сцене и готов к импорту.", true, true},
            {"ready", "Готово", "Дом у реки", "Фраза находится на исходном месте.", true, true},
            {"relocated", "Цитата найдена", "Дом у реки",
             "Текст менялся после отправки, но ORVEL нашла ближайшее совпадение цитаты.", true, true},
            {"missing_quote", "Цитата потеряна", "Дом у реки",
             "Фраза изменилась или удалена. Правку можно импортировать без подсветки.", true, false},
            {"duplicate", "Уже импортировано", "Сцена",
             "Эта правка уже есть в открытом проекте или повторяется в файле.", false, false},
            {"missing_scene", "Сцена не найдена", "", "Идентификатор сцены отсутствует в открытой книге.", false, false},
            {"missing_scene", "Сцена не найдена", "Глава / Удалённая",
             "Идентификатор сцены отсутствует в открытой книге.", false, false},
            {"invalid", "Повреждённая правка", "Неизвестная сцена", "Замена содержит неполные или неверные данные.",
             false, false},
            {"duplicate", "Уже импортировано", "Сцена", "Эта правка уже есть в открытом проекте или повторяется в файле.",
             false, false},
        };
        // Has to come before the loop, which reads analysis.items by the index of the expected
        // rows.
        QCOMPARE(analysis.items.size(), rows.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const ReviewImportCandidate& c = analysis.items.at(i);
            const Row& row = rows.at(i);
            // The file holds seven comments, so indices 0 to 6 are comments and 7 and 8 are
            // suggestions.
            QCOMPARE(c.kind, i < 7 ? KIND_COMMENT : KIND_SUGGESTION);
            QCOMPARE(c.status, QString::fromUtf8(row.status));
            QCOMPARE(c.status_label, QString::fromUtf8(row.label));
            // The label is compared with the shared table as well as with the literal text, so
            // neither can change without the other.
            QCOMPARE(c.status_label, STATUS_LABELS.value(c.status));
            // Without a location in the file, the title of a missing scene falls back to its
            // number: id 2 would give "Сцена 2".
            const QString scene = *row.scene ? QString::fromUtf8(row.scene)
                                             : QStringLiteral("Сцена %1").arg(book.gone);
            QCOMPARE(c.scene_title, scene);
            QCOMPARE(c.detail, QString::fromUtf8(row.detail));
            QCOMPARE(c.selectable, row.selectable);
            QCOMPARE(c.selected, row.selected);
        }
        // The normalised item: the reviewer as author, trimmed text, every field kept.
        const ReviewFeedbackItem whole = analysis.items.at(0).item;
        QCOMPARE(whole.author, QStringLiteral("Анна"));
        QCOMPARE(whole.comment, QStringLiteral("Целиком"));
        QCOMPARE(whole.location, QStringLiteral("x"));
        QCOMPARE(whole.external_id, QString());
        QCOMPARE(analysis.summary.value(QStringLiteral("ready")), 2);
        QCOMPARE(analysis.total, 9);
    }

    // A file without items is a valid one: the analysis returns empty results and raises no error.
    void an_empty_file_gives_nothing() {
        Book book;
        const ReviewImportAnalysis analysis =
            analyze_review_feedback(*book.store, book.feedback(QStringLiteral("{}"), QStringLiteral("[]"), QStringLiteral("[]")));
        QVERIFY(analysis.items.isEmpty());
        QVERIFY(analysis.summary.isEmpty());
        QCOMPARE(analysis.total, 0);
    }

    // Whatever odd values a file carries, the store takes every tickable item the analysis
    // let through; analysed again, the file is known item by item.
    void the_store_takes_every_tickable_item() {
        Book book;
        // With scene id 1, the first comment reads as scene 1, offsets 25 (cut from 25.9) and 31,
        // comment "42", author "true" and an empty location. In the second, 1e19 and the list give
        // no offsets, and the quote "5" is not in the text. The last suggestion has an empty
        // replacement, which is allowed and removes the quoted words.
        const ReviewFeedback feedback = book.feedback(
            QStringLiteral(R"({"name": 7, "round": true})"),
            QStringLiteral(R"([{"scene_id": "@A", "quote": "у реки", "anchor_start": 25.9, "anchor_end": "31",
                                "comment": 42, "author": true, "external_id": 7, "location": {"a": 1},
                                "created_at": null, "resolved": true},
                               {"scene_id": @A.0, "quote": 5, "anchor_start": 1e19, "anchor_end": [],
                                "comment": "  x  ", "external_id": "  "},
                               {"scene_id": @A, "comment": "без ссылок", "anchor_start": 1e300}])"),
            QStringLiteral(R"([{"scene_id": @A, "quote": " Старый дом ", "replacement": 0, "note": false,
                                "status": "accepted", "anchor_start": 33, "anchor_end": 43, "external_id": "r"},
                               {"scene_id": @A, "quote": "у реки", "replacement": "", "note": null}])"));
        const ReviewImportAnalysis analysis = analyze_review_feedback(*book.store, feedback);
        QCOMPARE(::statuses(analysis), (QStringList{"ready", "missing_quote", "ready", "ready", "relocated"}));
        QCOMPARE(anchors(analysis), (QStringList{"25,31", "-1,-1", "-1,-1", "33,43", "25,31"}));
        QCOMPARE(analysis.reviewer, (ReviewerInfo{QStringLiteral("7"), QStringLiteral("true")}));
        QList<ReviewImportRow> comments, suggestions;
        // The conditional picks one of the two lists, and the item is appended to that one. No
        // filter on selectable is needed, because the statuses compared above are all ones that
        // may be ticked.
        for (const ReviewImportCandidate& c : analysis.items) (c.kind == KIND_COMMENT ? comments : suggestions) << c.item;
        const ReviewImportResult result = book.store->import_review_feedback(comments, suggestions);
        QCOMPARE(result.comments, 3);
        QCOMPARE(result.suggestions, 2);
        StorageRow first;
        // The book also holds the comments it was filled with, so the imported one is found by its
        // external id and not by its position.
        for (const StorageRow& row : book.store->review_comments(true))
            if (row.text(QStringLiteral("external_id")) == QLatin1String("7")) first = row;
        QCOMPARE(first.text(QStringLiteral("comment")), QStringLiteral("42"));
        // The item's own author wins over the reviewer, whose name in this file is "7".
        QCOMPARE(first.text(QStringLiteral("author")), QStringLiteral("true"));
        QCOMPARE(first.text(QStringLiteral("location")), QString());
        QCOMPARE(first.integer(QStringLiteral("anchor_start")), 25);
        // The file says "resolved": true, yet the stored comment is open: a file can't close its
        // own comments.
        QCOMPARE(first.integer(QStringLiteral("resolved")), 0);

        // The same feedback is compared with the store as it stands after the import. All five
        // items are now known, also those that came without an external id.
        const ReviewImportAnalysis again = analyze_review_feedback(*book.store, feedback);
        QCOMPARE(::statuses(again), QStringList(5, STATUS_DUPLICATE));
    }

    // Every text field held to the page's own limits: a reviewer's field cut with a note, an
    // item past a limit or with a broken character marked invalid, never stored changed.
    void page_limits_hold_data() {
        // Each row holds a single item, so status and note speak of that item or of the reviewer
        // alone.
        QTest::addColumn<QString>("reviewer");
        QTest::addColumn<QString>("comments");
        QTest::addColumn<QString>("suggestions");
        QTest::addColumn<QString>("status");  // of the one item
        QTest::addColumn<QString>("name");    // the reviewer's name as analysed
        QTest::addColumn<QString>("note");    // the start of the one note, or empty for none
        const QString x80 = QString(80, u'я');
        const auto text = [](const QString& value) { return QStringLiteral("\"%1\"").arg(value); };
        // extra follows directly after the comment's value and therefore has to begin with its own
        // comma.
        const auto comment = [&](const QString& body, const QString& extra = {}) {
            return QStringLiteral(R"([{"scene_id": @A, "quote": "", "comment": %1%2}])").arg(body, extra);
        };
        // The offsets are fixed at 25..31, the place of "у реки", so a row with that quote is
        // judged by its texts and not by its position.
        const auto suggestion = [&](const QString& quote, const QString& replacement, const QString& extra = {}) {
            return QStringLiteral(R"([{"scene_id": @A, "quote": %1, "replacement": %2, "anchor_start": 25, "anchor_end": 31%3}])")
                .arg(quote, replacement, extra);
        };
        QTest::newRow("a name of 80 characters") << QStringLiteral(R"({"name": "%1"})").arg(x80) << comment(text("Да")) << "[]"
                                                 << "ready" << x80 << "";
        // Latin letters keep the file under the reader's 10 MiB: 9 500 000 of them take as many
        // bytes in UTF-8, while Cyrillic letters would take 19 000 000, and the reader would
        // refuse the file before any field was looked at.
        QTest::newRow("a name of 9.5 million characters cut to 80")
            << QStringLiteral(R"({"name": "%1"})").arg(QString(9500000, u'n')) << comment(text("Да")) << "[]"
            << "ready" << QString(80, u'n') << "Поле «Редактор» длиннее 80 знаков";
        QTest::newRow("a round of 81 characters cut")
            << QStringLiteral(R"({"name": "Анна", "round": "%1"})").arg(QString(81, u'р')) << comment(text("Да")) << "[]"
            << "ready" << "Анна" << "Поле «Раунд» длиннее 80 знаков";
        // In the reviewer's name a broken character is removed with a note and the item stays
        // ready. In an item's own text, as in the rows below, it makes the item invalid.
        QTest::newRow("a name with a lone surrogate") << R"({"name": "Ан\ud800на"})" << comment(text("Да")) << "[]"
                                                      << "ready" << "Анна" << "Из поля «Редактор» удалены";
        QTest::newRow("a comment of 4 000 characters") << R"("Анна")" << comment(text(QString(4000, u'к'))) << "[]"
                                                       << "ready" << "Анна" << "";
        QTest::newRow("a comment of 4 001 characters") << R"("Анна")" << comment(text(QString(4001, u'к'))) << "[]"
                                                       << "invalid" << "Анна" << "";
        QTest::newRow("a comment of 9.8 million characters") << R"("Анна")" << comment(text(QString(9800000, u'k')))
                                                             << "[]" << "invalid" << "Анна" << "";
        // An author given in the item is not shortened the way the reviewer's name is; 81
        // characters make the whole comment invalid.
        QTest::newRow("a comment whose author is past 80")
            << R"("Анна")" << comment(text("Да"), QStringLiteral(R"(, "author": "%1")").arg(QString(81, u'а'))) << "[]"
            << "invalid" << "Анна" << "";
        QTest::newRow("a comment with a lone surrogate") << R"("Анна")" << comment(text(R"(Да\udc00)")) << "[]"
                                                         << "invalid" << "Анна" << "";
        QTest::newRow("a replacement of 8 001 characters") << R"("Анна")" << "[]"
                                                           << suggestion(text("у реки"), text(QString(8001, u'з')))
                                                           << "invalid" << "Анна" << "";
        QTest::newRow("a note of 4 001 characters")
            << R"("Анна")" << "[]"
            << suggestion(text("у реки"), text("у моря"), QStringLiteral(R"(, "note": "%1")").arg(QString(4001, u'п')))
            << "invalid" << "Анна" << "";
        QTest::newRow("a quote that is a lone surrogate") << R"("Анна")" << "[]" << suggestion(text(R"(\ud83d)"), text("x"))
                                                          << "invalid" << "Анна" << "";
        QTest::newRow("an external id of 201 characters")
            << R"("Анна")" << comment(text("Да"), QStringLiteral(R"(, "external_id": "%1")").arg(QString(201, u'i'))) << "[]"
            << "invalid" << "Анна" << "";
        // The location is the one field of an item that is cut and not refused. The note counts
        // the items concerned, here 1, and doesn't name them.
        QTest::newRow("a place of 9 million characters is cut")
            << R"("Анна")" << comment(text("Да"), QStringLiteral(R"(, "location": "%1")").arg(QString(9000000, u'm'))) << "[]"
            << "ready" << "Анна" << "Правок, у которых место в книге длиннее 1 000 знаков: 1";
        QTest::newRow("a quote closed by NEL, as the page trims it")
            << R"("Анна")" << "[]" << suggestion(text(R"(у реки\u0085)"), text("у моря")) << "ready" << "Анна" << "";
    }

    void page_limits_hold() {
        QFETCH(QString, reviewer);
        QFETCH(QString, comments);
        QFETCH(QString, suggestions);
        QFETCH(QString, status);
        QFETCH(QString, name);
        QFETCH(QString, note);
        Book book;
        const ReviewImportAnalysis analysis = analyze_review_feedback(*book.store, book.feedback(reviewer, comments, suggestions));
        QCOMPARE(::statuses(analysis), QStringList{status});
        QCOMPARE(analysis.reviewer.name, name);
        // An empty note column demands no notes at all, so an invalid item must not add one
        // either.
        QCOMPARE(analysis.notes.size(), note.isEmpty() ? 0 : 1);
        if (!note.isEmpty()) QVERIFY2(analysis.notes.first().startsWith(note), qPrintable(analysis.notes.first()));
        const ReviewImportCandidate& item = analysis.items.first();
        // An invalid item is only checked for being unselectable and for its explanation. The size
        // checks below would fail for it, since they hold for items that may be stored.
        if (status == QLatin1String("invalid")) {
            QVERIFY(!item.selectable);
            QVERIFY2(item.detail.contains(QStringLiteral("содержит неполные или неверные данные")), qPrintable(item.detail));
            return;
        }
        // What would be stored is exactly what the page could have written.
        QVERIFY(item.item.location.size() <= 1000);
        QVERIFY(item.item.comment.size() <= 4000);
        if (item.kind == KIND_SUGGESTION) {
            // A suggestion that gets this far has its quote trimmed and its offsets unchanged.
            QCOMPARE(item.item.quote, QStringLiteral("у реки"));
            QCOMPARE(anchors(analysis), QStringList{QStringLiteral("25,31")});
        }
    }
};

QTEST_GUILESS_MAIN(TestReviewImport)
#include "test_review_import.moc"
