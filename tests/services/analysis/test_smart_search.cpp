/*
 * Checks scene search from its smallest part to the whole: stemming, tokenising and synonym
 * expansion on bare strings, then search itself against a store in a temporary directory, and last
 * the snippet builder. A query is broken into stems, widened by synonym groups and matched with
 * the words of saved scenes; a hit carries a score, a normalised match and a range in the original
 * text. The store tests build their own chapters and scenes, so they share no state.
 */
#include "app/core/storage.h"
#include "app/services/analysis/smart_search.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace orvel;

namespace {

// A scene of `tokens` tokens: `text` followed by filler words that match no query here.
QString padded(const QString& text, int tokens) {
    // The text is one list entry but is counted in tokens, and filler makes up the difference:
    // padded("комната", 100) holds 1 + 99 words. Scores depend on the token count, so a wrong
    // total would shift the expected numbers.
    QStringList words{text};
    const int have = int(tokenize(text).size());
    for (int i = have; i < tokens; ++i) words << QStringLiteral("тишь");
    return words.join(u' ');
}

}  // namespace

// Qt Test feeds a slot the rows of the slot with the same name plus _data, so the two names must
// change together.
class TestSmartSearch : public QObject {
    Q_OBJECT

private slots:
    void stems_data();
    void stems();
    void tokens_and_stem_sets();
    void synonyms_expand_within_their_group();
    void semantic_hits_data();
    void semantic_hits();
    void relevance_and_order();
    void range_is_the_scoring_token();
    void snippets();
};

// The expected stems pin a cut at the end of the normalised word, not true grammar: сражение loses
// two letters and сражения one, so two forms of a noun can end up with different stems.
void TestSmartSearch::stems_data() {
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("expected");
    QTest::newRow("комнате") << "комнате" << "комнат";
    QTest::newRow("комнату") << "комнату" << "комнат";
    QTest::newRow("битвы") << "битвы" << "битв";
    QTest::newRow("сражение") << "сражение" << "сражен";
    QTest::newRow("сражения keeps и") << "сражения" << "сражени";
    QTest::newRow("говорил") << "говорил" << "говор";
    QTest::newRow("говорить") << "говорить" << "говори";
    QTest::newRow("four-letter ending") << "линиями" << "лин";
    // At least three letters must remain: a three-letter cut would leave ст, so just the и goes.
    QTest::newRow("ending that would leave two letters") << "стали" << "стал";
    QTest::newRow("three letters stay") << "дом" << "дом";
    QTest::newRow("capitals and ё") << "ЁЛКА" << "елк";
    QTest::newRow("latin has no ending") << "Hello" << "hello";
    QTest::newRow("empty") << "" << "";
}

void TestSmartSearch::stems() {
    QFETCH(QString, word);
    QFETCH(QString, expected);
    QCOMPARE(stem(word), expected);
}

void TestSmartSearch::tokens_and_stem_sets() {
    // Hyphen, underscore, quotes and punctuation separate tokens, digits are kept, and ё becomes е
    // so that both spellings of a word meet.
    QCOMPARE(tokenize(QStringLiteral("Ёлка-палка, 2026 год! Hello_world «ель»")),
             (QStringList{"елка", "палка", "2026", "год", "hello", "world", "ель"}));
    QVERIFY(tokenize(QString()).isEmpty());
    QVERIFY(tokenize(QStringLiteral(" — … ")).isEmpty());
    // Tokens of one or two letters have no stem in the set; repeats collapse.
    QCOMPARE(stem_set(QStringLiteral("В комнате, в КОМНАТУ он шёл")), (QSet<QString>{"комнат", "шел"}));
    QVERIFY(stem_set(QStringLiteral("я и ты в ад")).isEmpty());
}

void TestSmartSearch::synonyms_expand_within_their_group() {
    const ExpandedStems battle = expand_stems({stem(QStringLiteral("битва"))});
    QCOMPARE(battle.exact, QSet<QString>{"битв"});
    QCOMPARE(battle.synonyms, (QSet<QString>{"сражен", "бой", "схватк", "поединок", "драк"}));
    // Two words of one group: neither is its own synonym.
    const ExpandedStems both = expand_stems({QStringLiteral("битв"), QStringLiteral("бой")});
    QVERIFY(!both.synonyms.contains(QStringLiteral("бой")));
    QVERIFY(!both.synonyms.contains(QStringLiteral("битв")));
    QVERIFY(both.synonyms.contains(QStringLiteral("драк")));
    // Words written with ё are stemmed in their normalised form.
    QVERIFY(expand_stems({QStringLiteral("дит")}).synonyms.contains(stem(QStringLiteral("ребенок"))));
    QVERIFY(expand_stems({QStringLiteral("комнат")}).synonyms.isEmpty());
}

// The expected lists hold the words found in the scenes, not the query, best hit first. In the
// synonym row битвы precedes бой although its scene comes later: both scenes have two tokens, but
// an exact word weighs 1 and a synonym 0.6.
void TestSmartSearch::semantic_hits_data() {
    QTest::addColumn<QStringList>("scenes");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("found");  // matches in result order
    QTest::newRow("word forms meet")
        << QStringList{"Она вошла в комнату.", "Сад был пуст."} << "комнате" << QStringList{"комнату"};
    // "сражения" stems to "сражени", which is not the group's "сражен".
    QTest::newRow("synonyms, and a form that misses")
        << QStringList{"Начался бой.", "Итоги сражения.", "Две битвы."} << "битва" << QStringList{"битвы", "бой"};
    QTest::newRow("only short words") << QStringList{"Я и ты в доме."} << "я и ты в" << QStringList{};
    QTest::newRow("blank query") << QStringList{"Дом."} << "   " << QStringList{};
    // The scene holds these very characters, yet a query without a token finds nothing; they are
    // neither matched literally nor read as a pattern.
    QTest::newRow("punctuation query") << QStringList{"Дом *.[(\\ стоит."} << "*.[(\\" << QStringList{};
    QTest::newRow("blank and token-free scenes skipped")
        << QStringList{"   ", "— … !", "Старый дом."} << "дома" << QStringList{"дом"};
}

void TestSmartSearch::semantic_hits() {
    QFETCH(QStringList, scenes);
    QFETCH(QString, query);
    QFETCH(QStringList, found);
    QTemporaryDir dir;
    Storage store(dir.path());
    const qint64 chapter = store.add_chapter(QStringLiteral("Глава"));
    for (int i = 0; i < scenes.size(); ++i)
        store.save_scene_content(store.add_scene(chapter, QStringLiteral("Сцена %1").arg(i + 1)), scenes[i]);
    QStringList matches;
    for (const SemanticHit& hit : search(store, query)) matches << hit.match;
    QCOMPARE(matches, found);
}

void TestSmartSearch::relevance_and_order() {
    QTemporaryDir dir;
    Storage store(dir.path());
    const qint64 first = store.add_chapter(QStringLiteral("Первая"));
    const qint64 second = store.add_chapter(QStringLiteral("Вторая"));
    // Created in the second chapter first: book order is not the order of ids.
    const qint64 later = store.add_scene(second, QStringLiteral("Поздняя"));
    const qint64 earlier = store.add_scene(first, QStringLiteral("Ранняя"));
    const qint64 titled = store.add_scene(second, QStringLiteral("Комната"));
    // An exact word counts 1, and the sum is divided by the square root of the token count: 1 /
    // √100 = 0.1. The three texts hold different forms of one word and so score alike.
    store.save_scene_content(later, padded(QStringLiteral("комната"), 100));
    store.save_scene_content(earlier, padded(QStringLiteral("комнатой"), 100));
    store.save_scene_content(titled, padded(QStringLiteral("комнате"), 100));
    // One synonym among four tokens: 0.6 / 2.
    const qint64 synonyms = store.add_scene(second, QStringLiteral("Иное"));
    store.save_scene_content(synonyms, padded(QStringLiteral("сражение"), 4));

    const QList<SemanticHit> hits = search(store, QStringLiteral("комнаты"));
    QCOMPARE(hits.size(), 3);
    // The title Комната adds 1 to the 0.1 of the text, which lifts this scene above the others.
    QCOMPARE(hits[0].scene_id, titled);
    QVERIFY(std::abs(hits[0].score - 1.1) < 1e-12);
    // Both texts score 0.1, so book order decides, and the scene of the first chapter wins though
    // it was created later.
    QCOMPARE(hits[1].scene_id, earlier);
    QCOMPARE(hits[2].scene_id, later);
    QCOMPARE(hits[1].score, hits[2].score);
    QVERIFY(std::abs(hits[1].score - 0.1) < 1e-12);
    QCOMPARE(hits[1].chapter_title, QStringLiteral("Первая"));
    QCOMPARE(hits[1].scene_title, QStringLiteral("Ранняя"));

    QCOMPARE(search(store, QStringLiteral("комнаты"), 1).size(), 1);
    // A synonym in a title adds nothing; in the text it counts 0.6.
    const QList<SemanticHit> battle = search(store, QStringLiteral("битва"));
    QCOMPARE(battle.size(), 1);
    QVERIFY(std::abs(battle[0].score - 0.3) < 1e-12);

    // Equal tenths over equal token counts tie exactly, whatever the order of the sums.
    const qint64 a = store.add_scene(first, QStringLiteral("А"));
    const qint64 b = store.add_scene(first, QStringLiteral("Б"));
    // Ten tokens each, with two synonyms and one exact word: (0.6 + 0.6 + 1) / √10 ≈ 0.70, above
    // the 0.3 of the older scene. Adding 0.6 and 1 in another order can change the last bit of a
    // double, and a tie broken that way would override book order.
    store.save_scene_content(a, QStringLiteral("бой бой битва тишь тишь тишь тишь тишь тишь тишь"));
    store.save_scene_content(b, QStringLiteral("битва тишь бой тишь бой тишь тишь тишь тишь тишь"));
    QList<qint64> order;
    for (const SemanticHit& hit : search(store, QStringLiteral("битва"))) order << hit.scene_id;
    QCOMPARE(order, (QList<qint64>{a, b, synonyms}));
}

void TestSmartSearch::range_is_the_scoring_token() {
    QTemporaryDir dir;
    Storage store(dir.path());
    const qint64 chapter = store.add_chapter(QStringLiteral("Глава"));
    const qint64 tree = store.add_scene(chapter, QStringLiteral("Праздник"));
    const QString tree_text = QStringLiteral("Под\nЁлкой лежал снег.");
    store.save_scene_content(tree, tree_text);
    const QList<SemanticHit> trees = search(store, QStringLiteral("ёлка"));
    QCOMPARE(trees.size(), 1);
    QCOMPARE(trees[0].match, QStringLiteral("елкой"));
    // The range is half-open and addresses the original text: Под and the line break take 0 to 3,
    // so the word spans 4 to 9. The match is the normalised form, hence its lower case and its е.
    QCOMPARE(tree_text.mid(trees[0].start, trees[0].end - trees[0].start), QStringLiteral("Ёлкой"));
    QCOMPARE(trees[0].line, 2);

    // "фон" lies first inside "телефон", a longer word that does not score.
    const qint64 phone = store.add_scene(chapter, QStringLiteral("Звонок"));
    // Фон sits at 319: 18 characters, 300 of filler and a space. The filler keeps it far from
    // Телефон, so a snippet cut around the wrong word would begin at the text start, without an
    // ellipsis.
    const QString phone_text = QStringLiteral("Телефон зазвонил. ") + QString(300, u'ж') + QStringLiteral(" Фон был тихим.");
    store.save_scene_content(phone, phone_text);
    const QList<SemanticHit> hits = search(store, QStringLiteral("фон"));
    QCOMPARE(hits.size(), 1);
    QCOMPARE(hits[0].start, phone_text.indexOf(QStringLiteral("Фон")));
    QCOMPARE(hits[0].end, hits[0].start + 3);
    QVERIFY(hits[0].snippet.startsWith(u'…'));
    QVERIFY(hits[0].snippet.endsWith(QStringLiteral("Фон был тихим.")));
}

void TestSmartSearch::snippets() {
    QCOMPARE(_snippet(QStringLiteral("Старый   дом\nстоял."), QStringLiteral("дом")), QStringLiteral("Старый дом стоял."));
    const QString long_text = QString(200, u'а') + QStringLiteral(" Дом ") + QString(200, u'б');
    const QString around = _snippet(long_text, QStringLiteral("дом"));
    // The window reaches 110 characters to either side of the needle. Дом spans 201 to 204, so the
    // cut runs from 91 to 314, and the space on each side uses up one of the 110.
    QCOMPARE(around, QStringLiteral("…") + QString(109, u'а') + QStringLiteral(" Дом ") + QString(109, u'б') +
                         QStringLiteral("…"));
    QCOMPARE(_snippet(long_text, QStringLiteral("дом"), 10), QStringLiteral("…") + QString(9, u'а') + QStringLiteral(" Дом ") + QString(9, u'б') + QStringLiteral("…"));
    // Without the needle: the first 220 characters, collapsed, never an ellipsis.
    QCOMPARE(_snippet(QStringLiteral("  Один\n\nдва  ") + QString(300, u'в'), QStringLiteral("кот")),
             (QStringLiteral("  Один\n\nдва  ") + QString(300, u'в')).left(220).simplified());
    // A window edge never splits a surrogate pair.
    const QString emoji = QString(5, u'а') + QStringLiteral("😀") + QStringLiteral("дом");
    // The emoji takes units 5 and 6, and дом begins at 7. One unit back lands on the second half
    // of the pair, so the start moves to 5. The text ends with the needle, so there is no closing
    // ellipsis.
    QCOMPARE(_snippet(emoji, QStringLiteral("дом"), 1), QStringLiteral("…😀дом"));
}

QTEST_GUILESS_MAIN(TestSmartSearch)
#include "test_smart_search.moc"
