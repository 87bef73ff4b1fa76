/*
 * Checks search and replace over the scenes of a book, from the bare pattern matcher up to a
 * replace that rewrites several scenes at once. SearchPattern decides what counts as a match; the
 * search, the preview and the replace must then agree with it on offsets and counts. Scenes may
 * hold plain text only, or plain text with matching HTML, and a replace has to keep the two in
 * step. The later tests cover history snapshots, rollback after a failure, and the joined text of
 * the whole book. The clock is fixed in one test only, which releases it itself.
 */
#include "app/config/clock.h"
#include "app/core/search_pattern.h"
#include "app/core/sqlite_db.h"
#include "app/core/storage.h"
#include "support/core_support.h"
#include "tests/support/storage_test_access.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <memory>

using namespace orvel;

namespace {

// Adds no chapter or scene of its own, so each test controls how many scenes a search will see.
// The helpers here are called with a dot, while the arrow reaches the storage object.
struct Book : orvel::test::TestBook {

    // Adds the scene and then saves its text, with HTML only when some is given. Neither path
    // leaves a history entry, so tests can count snapshots from 0.
    qint64 scene(qint64 chapter, const QString& title, const QString& text, const QString& html = QString()) {
        const qint64 id = store->add_scene(chapter, title);
        if (html.isEmpty())
            store->save_scene_content(id, text);
        else
            store->save_scene_content(id, text, false, html);
        return id;
    }
    // A rich scene whose plain text is what the editor would store for that HTML.
    qint64 rich_scene(qint64 chapter, const QString& title, const QString& html) {
        // The HTML goes through a QTextDocument, and both stored forms come from that one
        // document. Saving the raw input instead could leave plain text and HTML that do not
        // match, for instance in blanks or paragraph breaks.
        QTextDocument doc;
        doc.setHtml(html);
        return scene(chapter, title, doc.toPlainText(), doc.toHtml());
    }
    // Dereferences the lookup directly, so the scene must exist; the same goes for html below.
    QString content(qint64 id) { return store->scene(id)->text(QStringLiteral("content")); }
    QString html(qint64 id) { return store->scene(id)->text(QStringLiteral("content_html")); }
    int history_count(qint64 id) { return int(store->scene_history(id).size()); }
};

// Looks at the first place where the word occurs, ignoring case, and reads the format of the last
// character of that match. A word that is not found gives false, the same answer as for normal
// weight.
bool is_bold_at(const QString& html, const QString& word) {
    QTextDocument doc;
    doc.setHtml(html);
    const QTextCursor found = doc.find(word);
    return !found.isNull() && found.charFormat().fontWeight() >= QFont::Bold;
}

}  // namespace

class TestStorageSearch : public QObject {
    Q_OBJECT

private slots:
    void pattern_matches_data();
    void pattern_matches();
    void folding_keeps_offsets();
    void hits_carry_places_and_snippets();
    void search_limits();
    void blank_query_changes_nothing();
    void preview_counts_and_scope();
    void replace_plain_and_rich();
    void replace_snapshots_old_text();
    void replace_ignores_repeats_unknown_ids_and_no_ops();
    void replace_agrees_with_preview();
    void failed_replace_leaves_book_as_it_was();
    void all_text_blocks_and_cut();
};

// The starts column holds offsets in UTF-16 units, as QString counts them. The pattern's length is
// fixed, so the starts alone describe the matches.
void TestStorageSearch::pattern_matches_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("case_sensitive");
    QTest::addColumn<bool>("whole_words");
    QTest::addColumn<QList<qsizetype>>("starts");

    using L = QList<qsizetype>;
    // A comma ends a word, so the first "кот" counts, while "кошка" does not contain the query at
    // all.
    QTest::newRow("whole word before a comma") << "кот, и кошка" << "кот" << false << true << L{0};
    QTest::newRow("not inside a longer word") << "котёнок" << "кот" << false << true << L{};
    // In "кот_1 2кот кот" the first candidate is followed by an underscore and the second, at 7,
    // is preceded by a digit. Only the one at 11 stands alone.
    QTest::newRow("underscore and digits are word characters") << "кот_1 2кот кот" << "кот" << false << true
                                                                << L{11};
    // In "ааа аа" the candidates at 0 and 1 fail because another "а" touches them. The scan must
    // go on from the next character after a failure, and it then finds the word at 4.
    QTest::newRow("a failed boundary does not hide the next match") << "ааа аа" << "аа" << false << true << L{4};
    QTest::newRow("case folding") << "Москва москва МОСКВА" << "москва" << false << false << L{0, 7, 14};
    QTest::newRow("exact case") << "Москва москва МОСКВА" << "Москва" << true << false << L{0};
    QTest::newRow("yo folds with its capital") << "Ёлка ёлка" << "ёлка" << false << false << L{0, 5};
    // After a hit the scan continues at its end, so "аааа" gives 0 and 2, not 0, 1 and 2.
    // Overlapping ranges could not be replaced one by one.
    QTest::newRow("no overlaps") << "аааа" << "аа" << false << false << L{0, 2};
    // Brackets, dots and stars have no special meaning: "(a)" is found as three characters at 8,
    // not as a group matching every "a".
    QTest::newRow("query is literal") << "a.b a*b (a)" << "(a)" << false << false << L{8};
    QTest::newRow("query is trimmed") << "один два" << "  два\t" << false << false << L{5};
    // The first letter takes two UTF-16 units, so "кот" right after it starts at 2 and the free
    // one at 6. A boundary check that looked at a single unit would see half a surrogate pair, not
    // a letter, and wrongly report 2.
    QTest::newRow("letters outside the basic plane are word characters")
        << QStringLiteral("\U0001D400кот кот") << "кот" << false << true << L{6};
}

void TestStorageSearch::pattern_matches() {
    QFETCH(QString, text);
    QFETCH(QString, query);
    QFETCH(bool, case_sensitive);
    QFETCH(bool, whole_words);
    QFETCH(QList<qsizetype>, starts);

    QList<qsizetype> got;
    const SearchPattern pattern(query, case_sensitive, whole_words);
    for (const TextRange& r : pattern.find_all(text)) {
        // A range is exactly as long as the trimmed query, since folding maps unit to unit. The
        // loop also checks this for the rows with blanks around the query.
        QCOMPARE(r.end - r.start, pattern.query().size());
        got << r.start;
    }
    QCOMPARE(got, starts);
}

void TestStorageSearch::folding_keeps_offsets() {
    // Lower-casing "İ" as a whole string makes it two units long; folded one by one it stays
    // one, so the hits after it keep their places.
    const QString text = QStringLiteral("İİİ Анна и анна");
    // Guards the premise of the test: if lower-casing did not lengthen this text, the offsets
    // below would prove nothing.
    QVERIFY(text.toLower().size() > text.size());
    Book book;
    const qint64 ch = book->add_chapter("Глава");
    const qint64 id = book.scene(ch, "Сцена", text);
    const QList<SearchHit> hits = book->search_occurrences("АННА");
    QCOMPARE(hits.size(), 2);
    // Three dotted capitals and a space put "Анна" at 4. Offsets taken from the lower-cased
    // string, which is three units longer by then, would give 7.
    QCOMPARE(hits[0].start, 4);
    QCOMPARE(hits[0].match, QStringLiteral("Анна"));
    QCOMPARE(hits[1].start, 11);
    QCOMPARE(hits[1].match, QStringLiteral("анна"));
    QCOMPARE(hits[0].scene_id, id);
    // Folded one by one, "İ" becomes a plain "i", so the query finds the three of them.
    QCOMPARE(book->search_occurrences("i").size(), 3);
}

void TestStorageSearch::hits_carry_places_and_snippets() {
    Book book;
    const qint64 first = book->add_chapter("Первая");
    const qint64 second = book->add_chapter("Вторая");
    // The word starts at 201, after 200 letters and a space, and is followed by four blank
    // characters. That gives the snippet text to cut on both sides and a run of blanks to shrink.
    const QString long_text = QString(200, u'x') + QStringLiteral(" мост\n\n  ") + QString(200, u'y');
    // Added to the second chapter first: book order goes by chapter, not by id.
    const qint64 late = book.scene(second, "Поздняя", "мост");
    const qint64 early = book.scene(first, "Ранняя", "мост в начале\nвторая строка\nтретья: мост, и ещё мост");
    const qint64 cut = book.scene(first, "Длинная", long_text);

    const QList<SearchHit> hits = book->search_occurrences("мост");
    QCOMPARE(hits.size(), 5);
    QCOMPARE(hits[0].scene_id, early);
    QCOMPARE(hits[0].chapter_title, QStringLiteral("Первая"));
    QCOMPARE(hits[0].scene_title, QStringLiteral("Ранняя"));
    QCOMPARE(hits[0].line, 1);
    QCOMPARE(hits[0].snippet.left(4), QStringLiteral("мост"));
    QVERIFY(hits[0].start < hits[1].start && hits[1].start < hits[2].start);
    QCOMPARE(hits[1].line, 3);
    QCOMPARE(hits[2].line, 3);
    // The scene is short enough to fit whole, so there is no ellipsis, and its line breaks turn
    // into single spaces.
    QCOMPARE(hits[0].snippet, QStringLiteral("мост в начале вторая строка третья: мост, и ещё мост"));

    QCOMPARE(hits[3].scene_id, cut);
    QCOMPARE(hits[3].line, 1);
    // The window is measured on the raw text and tidied afterwards. 65 characters before the word
    // are 64 x and a space. 105 after it are the four blanks, which shrink to one, and 101 y. An
    // ellipsis marks each cut side.
    QCOMPARE(hits[3].snippet, QStringLiteral("…") + QString(65 - 1, u'x') + QStringLiteral(" мост ") +
                                  QString(105 - 4, u'y') + QStringLiteral("…"));
    QCOMPARE(hits[4].scene_id, late);

    const QVariantMap map = hits[1].to_map();
    // The map carries the scene id under two keys, "id" and "scene_id", and both must stay in
    // step.
    QCOMPARE(map.value("id").toLongLong(), early);
    QCOMPARE(map.value("scene_id").toLongLong(), early);
    QCOMPARE(map.value("end").toLongLong(), hits[1].end);
    QCOMPARE(map.value("match").toString(), QStringLiteral("мост"));
}

void TestStorageSearch::search_limits() {
    Book book;
    const qint64 ch = book->add_chapter("Глава");
    QString many;
    // 10050 matches are more than the highest limit tested below, so every cut is visible in the
    // result size.
    for (int i = 0; i < 10050; ++i) many += QStringLiteral("да ");
    book.scene(ch, "Много", many);
    // A limit of 0 is raised to 1; it means neither "no hits" nor "no limit".
    QCOMPARE(book->search_occurrences("да", false, false, 0).size(), 1);
    QCOMPARE(book->search_occurrences("да", false, false, 3).size(), 3);
    // Without a limit argument the search stops at 2000. A larger request is honoured only up to
    // 10000, as the next line shows with 50000.
    QCOMPARE(book->search_occurrences("да").size(), 2000);
    QCOMPARE(book->search_occurrences("да", false, false, 50000).size(), 10000);
}

void TestStorageSearch::blank_query_changes_nothing() {
    Book book;
    const qint64 ch = book->add_chapter("Глава");
    const qint64 id = book.scene(ch, "Сцена", "текст с пробелами");
    QVERIFY(book->search_occurrences("   ").isEmpty());
    QVERIFY(book->preview_replace(" \t ").rows.isEmpty());
    // A query of blanks is empty after trimming, so the replace must return before it touches the
    // scene. No count, no new text and no snapshot may result.
    const ReplaceResult r = book->replace_in_scenes("  ", "x", {id});
    QCOMPARE(r.scenes, 0);
    QCOMPARE(r.replacements, 0);
    QCOMPARE(book.content(id), QStringLiteral("текст с пробелами"));
    QCOMPARE(book.history_count(id), 0);
}

void TestStorageSearch::preview_counts_and_scope() {
    Book book;
    const qint64 ch = book->add_chapter("Глава");
    // The raw connection fills the book in one statement, as 600 separate storage calls would be
    // slow. Position i fixes the book order, which puts the only "конец" into the very last scene.
    auto& con = raw_con_at(book);
    // 600 scenes in one statement; only the last one holds the word.
    con.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
                "INSERT INTO scenes (chapter_id, title, position, content) "
                "SELECT ?, 'Сцена ' || i, i, CASE WHEN i = 600 THEN 'конец' ELSE 'Кот и кот, котёнок' END FROM n",
                {ch});

    // Only the first 500 of 600 scenes are read, so the preview has to call itself truncated. The
    // row count equals the scenes scanned because each of those holds the word.
    const ReplacePreview preview = book->preview_replace("кот", 500, "пёс", false, true);
    QCOMPARE(preview.scenes_scanned, 500);
    QCOMPARE(preview.scenes_total, 600);
    QVERIFY(preview.truncated());
    QCOMPARE(preview.rows.size(), 500);
    QCOMPARE(preview.scope_note(),
             QStringLiteral("Показаны совпадения только в первых 500 сценах из 600. Остальные сцены не просмотрены, "
                            "и замена их не затронет."));
    const QVariantMap row = preview.rows.first();
    // Whole words without regard to case: "Кот" and "кот" count and "котёнок" does not, in the
    // count as well as in the preview text.
    QCOMPARE(row.value("count").toInt(), 2);
    QCOMPARE(row.value("chapter_title").toString(), QStringLiteral("Глава"));
    QCOMPARE(row.value("scene_title").toString(), QStringLiteral("Сцена 1"));
    QCOMPARE(row.value("snippet").toString(), QStringLiteral("Кот и кот, котёнок"));
    QCOMPARE(row.value("preview").toString(), QStringLiteral("пёс и пёс, котёнок"));
    // The default limit also ends before scene 600, so the word exists in the book and is still
    // not found. Raising the limit to 1000 finds it, and the scope note becomes empty.
    QVERIFY(book->preview_replace("конец").rows.isEmpty());

    const ReplacePreview whole = book->preview_replace("конец", 1000);
    QCOMPARE(whole.rows.size(), 1);
    QVERIFY(!whole.truncated());
    QVERIFY(whole.scope_note().isEmpty());
}

void TestStorageSearch::replace_plain_and_rich() {
    Book book;
    const qint64 ch = book->add_chapter("Глава");
    const qint64 plain = book.scene(ch, "Простая", "а а");
    const qint64 rich = book.rich_scene(ch, "Богатая", "<p>Пришла <b>Анна</b>, а <i>анна</i> ушла.</p><p>Анна!</p>");
    const qint64 untouched = book.scene(ch, "Чужая", "Анна");
    const QString untouched_stamp = book->scene(untouched)->text("updated_at");

    const qint64 words = book->total_words();
    // Both "а" are replaced once and the inserted text is not searched again, or "а" to "аа" would
    // never end. Two words stay two words, so the total does not move.
    QCOMPARE(book->replace_in_scenes("а", "аа", {plain}).replacements, 2);
    QCOMPARE(book.content(plain), QStringLiteral("аа аа"));
    QCOMPARE(book->total_words(), words);
    book->replace_in_scenes("аа", "а б", {plain});
    // "аа аа" becomes "а б а б": four words instead of two. The book's word total has to follow a
    // replace just as it follows a normal save.
    QCOMPARE(book->total_words(), words + 2);
    book->replace_in_scenes("а б", "аа", {plain});
    // A scene without HTML must not gain any through a replace, even after three of them.
    QVERIFY(book.html(plain).isEmpty());

    // This class has no cleanup slot, so the clock is released right after the call and before the
    // checks. A failing QCOMPARE returns at once and would otherwise leave the clock fixed for the
    // next tests.
    clock::set_for_tests([] { return QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5)); });
    const ReplaceResult r = book->replace_in_scenes("анна", "Мария", {rich});
    clock::set_for_tests({});
    QCOMPARE(r.scenes, 1);
    // The three hits lie in bold text, in italic text and in a second paragraph. The replace has
    // to work across formats and keep the paragraph break, which is a line feed in the plain text.
    QCOMPARE(r.replacements, 3);
    QCOMPARE(book.content(rich), QStringLiteral("Пришла Мария, а Мария ушла.\nМария!"));
    // The new name takes over the format of the text it replaces, and the words around it keep
    // theirs.
    QVERIFY(is_bold_at(book.html(rich), "Мария"));
    QVERIFY(!is_bold_at(book.html(rich), "Пришла"));
    QCOMPARE(book->scene(rich)->text("updated_at"), QStringLiteral("2030-01-02 03:04:05"));
    // This scene holds the word too but is not in the id list, so neither its text nor its stamp
    // may change.
    QCOMPARE(book.content(untouched), QStringLiteral("Анна"));
    QCOMPARE(book->scene(untouched)->text("updated_at"), untouched_stamp);
}

void TestStorageSearch::replace_snapshots_old_text() {
    Book book;
    const qint64 ch = book->add_chapter("Глава");
    const qint64 id = book.scene(ch, "Сцена", "старый текст");
    QCOMPARE(book.history_count(id), 0);
    book->replace_in_scenes("старый", "новый", {id});
    QCOMPARE(book.history_count(id), 1);
    // History is listed newest first, so first() is the snapshot just taken, and it must hold the
    // text from before the replace.
    const qint64 hid = book->scene_history(id).first().id();
    QCOMPARE(book->history_document(hid).content, QStringLiteral("старый текст"));

    // The newest entry already holds the text being replaced: no second copy.
    book->save_scene_content(id, book.content(id), true);
    // Saving with true adds an entry although the text is unchanged. That makes the newest entry
    // equal to the current text, the case the next replace has to notice.
    QCOMPARE(book.history_count(id), 2);
    book->replace_in_scenes("новый", "третий", {id});
    QCOMPARE(book.history_count(id), 2);
    QCOMPARE(book.content(id), QStringLiteral("третий текст"));

    // A full history loses its oldest automatic entry; named versions stay.
    book->create_scene_version(id, "Черновик");
    // Writing straight to the table puts in 100 unlabelled entries without any trimming by
    // storage, so the replace that follows has to bring the history back to its limit itself.
    raw_con_at(book).execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
                        "INSERT INTO scene_history (scene_id, content, saved_at) SELECT ?, 'старое ' || i, '' FROM n",
                        {id});
    book->replace_in_scenes("третий", "четвёртый", {id});
    const StorageRows history = book->scene_history(id);
    int automatic = 0;
    // An empty label marks an automatic entry. Only these count towards HISTORY_LIMIT; the named
    // version comes on top, hence the limit plus one below.
    for (const StorageRow& h : history) automatic += h.text("label").isEmpty() ? 1 : 0;
    QCOMPARE(automatic, Storage::HISTORY_LIMIT);
    QCOMPARE(history.size(), Storage::HISTORY_LIMIT + 1);
    QCOMPARE(book->history_document(history.first().id()).content, QStringLiteral("третий текст"));
}

void TestStorageSearch::replace_ignores_repeats_unknown_ids_and_no_ops() {
    Book book;
    const qint64 ch = book->add_chapter("Глава");
    const qint64 id = book.scene(ch, "Сцена", "раз и раз");
    const qint64 gone = book.scene(ch, "Удалённая", "раз");
    book->delete_scene(gone);

    // The same id three times must count as one scene. A second pass would also inflate the counts
    // and could add another snapshot. The deleted and the unknown id are skipped without an error.
    const ReplaceResult r = book->replace_in_scenes("раз", "два", {id, id, gone, 99999, id});
    QCOMPARE(r.scenes, 1);
    QCOMPARE(r.replacements, 2);
    QCOMPARE(book.content(id), QStringLiteral("два и два"));
    QCOMPARE(book.history_count(id), 1);

    // A replacement equal to the query changes no text: nothing is counted or written.
    const QString stamp = book->scene(id)->text("updated_at");
    const ReplaceResult same = book->replace_in_scenes("два", "два", {id});
    QCOMPARE(same.scenes, 0);
    QCOMPARE(same.replacements, 0);
    QCOMPARE(book.history_count(id), 1);
    QCOMPARE(book->scene(id)->text("updated_at"), stamp);
    // An empty id list means no scenes at all, not the whole book.
    QCOMPARE(book->replace_in_scenes("два", "три", {}).scenes, 0);
}

void TestStorageSearch::replace_agrees_with_preview() {
    Book book;
    const qint64 ch = book->add_chapter("Глава");
    // Rich scenes where the document's own find would disagree with the plain-text rules:
    // the underscore, a no-break space, a dotted capital before the match.
    const QList<qint64> ids = {
        book.rich_scene(ch, "1", "<p>кот_1 и <b>кот</b>; КОТ</p>"),
        book.rich_scene(ch, "2", "<p>старый&nbsp;кот и старый кот</p>"),
        book.rich_scene(ch, "3", "<p>İİ кот</p><p><i>кот</i></p>"),
        book.scene(ch, "4", "кот котёнок кот_ кот"),
    };
    // The order matters, as the second query runs on what the first one left. The first finds two
    // hits in scene 2. The second then finds two each in scenes 1, 3 and 4, so six in three
    // scenes, and none in scene 2.
    const QList<QPair<QString, bool>> queries = {{"старый кот", false}, {"кот", true}};
    for (const auto& [query, whole] : queries) {
        const ReplacePreview preview = book->preview_replace(query, 500, "пёс", false, whole);
        int previewed = 0;
        for (const QVariantMap& row : preview.rows) previewed += row.value("count").toInt();
        // Without this check, a preview and a replace that both found nothing would count as
        // agreeing.
        QVERIFY(previewed > 0);
        const ReplaceResult done = book->replace_in_scenes(query, "пёс", ids, false, whole);
        QCOMPARE(done.replacements, previewed);
        QCOMPARE(done.scenes, int(preview.rows.size()));
    }
    QCOMPARE(book.content(ids[0]), QStringLiteral("кот_1 и пёс; пёс"));
    QVERIFY(is_bold_at(book.html(ids[0]), "пёс"));
    // The no-break space reads as a normal space in the plain text, so the preview counts that hit
    // and the replace must change it in the rich document too.
    QCOMPARE(book.content(ids[1]), QStringLiteral("пёс и пёс"));
}

void TestStorageSearch::failed_replace_leaves_book_as_it_was() {
    Book book;
    const qint64 ch = book->add_chapter("Глава");
    QList<qint64> ids;
    for (int i = 0; i < 4; ++i) ids << book.scene(ch, QString::number(i), QStringLiteral("слово %1").arg(i));
    // A rich scene takes the second place, so the rollback is checked for HTML as well as for
    // plain text. The plain scene it displaces stays in the book but is not part of the replace.
    ids[1] = book.rich_scene(ch, "rich", "<p><b>слово</b> богатое</p>");
    const QList<qint64> order = {ids[0], ids[1], ids[2], ids[3]};
    QList<QString> before_plain, before_rich;
    for (qint64 id : order) {
        before_plain << book.content(id);
        before_rich << book.html(id);
    }

    auto& con = raw_con_at(book);
    // The update fails for the third id in the list and not for the first, so changes to other
    // scenes may already have been written and must be undone. The trigger watches the content
    // column of that one scene only.
    con.execute(QStringLiteral("CREATE TEMP TRIGGER fail_third BEFORE UPDATE OF content ON main.scenes "
                               "WHEN NEW.id = %1 BEGIN SELECT RAISE(ABORT, 'forced failure'); END")
                    .arg(order[2]));
    bool failed = false;
    try {
        book->replace_in_scenes("слово", "имя", order);
    } catch (const std::exception&) {
        failed = true;
    }
    QVERIFY(failed);
    for (int i = 0; i < order.size(); ++i) {
        QCOMPARE(book.content(order[i]), before_plain[i]);
        QCOMPARE(book.html(order[i]), before_rich[i]);
        // Snapshots are part of the same transaction: a failed replace must not leave history
        // entries for text that never changed.
        QCOMPARE(book.history_count(order[i]), 0);
    }
    QVERIFY(!con.in_transaction());

    // The connection is usable again and a later replace commits normally.
    con.execute("DROP TRIGGER fail_third");
    const ReplaceResult r = book->replace_in_scenes("слово", "имя", order);
    QCOMPARE(r.scenes, 4);
    QCOMPARE(book.content(order[0]), QStringLiteral("имя 0"));
}

void TestStorageSearch::all_text_blocks_and_cut() {
    Book book;
    const qint64 ch = book->add_chapter("Глава");
    // A scene with only blanks adds neither text nor a heading, so a book with nothing else gives
    // an empty string.
    book.scene(ch, "Пустая", "  \n ");
    QCOMPARE(book->all_text(), QString());
    book.scene(ch, "Первая", "Текст один.");
    book.scene(ch, "Вторая", "Текст два.");
    const QString whole = QStringLiteral("=== Глава / Первая ===\nТекст один.\n\n=== Глава / Вторая ===\nТекст два.");
    QCOMPARE(book->all_text(), whole);
    // Here 0 means no limit, unlike in search_occurrences, where it is raised to 1.
    QCOMPARE(book->all_text(0), whole);
    // The limit applies to the book text alone. Ten characters are kept and the marker is added
    // after them, so the result is longer than the limit.
    QCOMPARE(book->all_text(10), whole.left(10) + QStringLiteral("\n[…текст усечён…]"));
    // A text exactly as long as the limit is complete and gets no marker.
    QCOMPARE(book->all_text(whole.size()), whole);
}

// QTextDocument works with fonts and so needs a GUI application object, which the guiless variant
// would not create.
QTEST_MAIN(TestStorageSearch)
#include "test_storage_search.moc"
