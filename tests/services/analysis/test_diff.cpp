/*
 * Checks the word diff against Python's difflib, then the views built on it. Data rows supply
 * pairs of word lists, partly generated from fixed seeds; python_reference sends a pair to a
 * script, and its opcodes and listing must equal those of word_opcodes and word_listing. The
 * remaining tests need no Python: they cover word splitting, the statistics and HTML for small
 * texts, and the size limit on pairing similar words.
 */
#include "app/services/analysis/diff.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <random>

using namespace orvel;

namespace {

// Word lists like a scene's: a few very frequent short words, rarer ones, and word forms of one
// lemma that are at least 0.75 similar (комната / комнату), so the listing's pairing and the
// popular-word rule both come into play.
const QStringList kFrequent{"и", "в", "не", "на", "он", "она", "что", "с", "а", "как"};
const QList<QStringList> kLemmas{
    {"комната", "комнаты", "комнату", "комнатой"}, {"дорога", "дороги", "дорогу", "дорогой"},
    {"сказал", "сказала", "сказали"},              {"старый", "старая", "старое", "старого"},
    {"окно", "окна", "окном"},                     {"смотрел", "смотрела", "смотрели"},
    {"письмо", "письма", "письмом"},               {"тишина", "тишины", "тишину"},
};

// A frequent word or a name takes two draws from the generator and a word form takes three.
// Changing a branch or a list size therefore shifts the later words of the same seed and alters
// the data rows.
QString random_word(std::mt19937& random) {
    const unsigned kind = random() % 100;
    if (kind < 45) return kFrequent[random() % kFrequent.size()];
    // Rare words anchor the matches in a long text, where every frequent one is popular.
    if (kind < 55) return QStringLiteral("имя%1").arg(random() % 400);
    const QStringList& forms = kLemmas[random() % kLemmas.size()];
    return forms[random() % forms.size()];
}

// `count` words and an edited copy: each word kept, changed to another form, replaced,
// deleted or followed by an inserted word, with `edits` percent of them touched.
std::pair<QStringList, QStringList> edited_pair(unsigned seed, int count, int edits) {
    std::mt19937 random(seed);
    QStringList old_words;
    for (int i = 0; i < count; ++i) old_words << random_word(random);
    QStringList new_words;
    for (const QString& word : old_words) {
        // The draw runs from 0 to 99, so with edits at 0 each word is kept and both lists are
        // equal; the unrelated row relies on this to get plain texts.
        if (int(random() % 100) >= edits) {
            new_words << word;
            continue;
        }
        switch (random() % 4) {
        case 0:
            for (const QStringList& forms : kLemmas)
                if (forms.contains(word)) {
                    // Takes the next form and wraps at the end: комнатой has index 3 of 4, so (3 +
                    // 1) % 4 gives комната.
                    new_words << forms[(forms.indexOf(word) + 1) % forms.size()];
                    break;
                }
            // Frequent words have no forms, so и becomes И, which counts as a different word. A
            // name such as имя7 is in neither list and drops out of the copy.
            if (kFrequent.contains(word)) new_words << word.toUpper();
            break;
        case 1: new_words << random_word(random); break;
        case 2: break;
        default: new_words << word << random_word(random);
        }
    }
    return {old_words, new_words};
}

QStringList words(const char* text) { return QString::fromUtf8(text).split(u' ', Qt::SkipEmptyParts); }

// Holds the script's answer in the shapes the test compares: opcodes for word_opcodes and text
// lines for listing_lines.
struct Reference {
    QList<DiffOpcode> opcodes;
    QStringList listing;
};

// What Python's difflib makes of the two lists.
std::optional<Reference> python_reference(const QStringList& a, const QStringList& b) {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(ORVEL_SOURCE_DIR "/tests/services/analysis/difflib_reference.py")});
    // Failures come back as nullopt, so the caller can tell a Python that did not run from a valid
    // but empty result, as for two empty lists.
    if (!python.waitForStarted(20000)) return std::nullopt;
    const QJsonArray cases{QJsonArray{QJsonArray::fromStringList(a), QJsonArray::fromStringList(b)}};
    python.write(QJsonDocument(cases).toJson(QJsonDocument::Compact));
    // Gives the script its end of input; a script reading standard input to the end would
    // otherwise wait until the timeout.
    python.closeWriteChannel();
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        qWarning() << python.readAllStandardError();
        return std::nullopt;
    }
    // The reply is an array of results, and the single pair sent here is answered by its first
    // element.
    const QJsonObject result = QJsonDocument::fromJson(python.readAllStandardOutput()).array().at(0).toObject();
    Reference reference;
    const QHash<QString, DiffOpcode::Tag> tags{{"equal", DiffOpcode::Equal},
                                               {"replace", DiffOpcode::Replace},
                                               {"delete", DiffOpcode::Delete},
                                               {"insert", DiffOpcode::Insert}};
    for (const QJsonValue& op : result.value("ops").toArray()) {
        // An opcode arrives as its tag, then the start and end in the old words, then the start
        // and end in the new ones.
        const QJsonArray o = op.toArray();
        reference.opcodes.append({tags.value(o.at(0).toString()), o.at(1).toInteger(), o.at(2).toInteger(),
                                  o.at(3).toInteger(), o.at(4).toInteger()});
    }
    for (const QJsonValue& line : result.value("listing").toArray()) reference.listing << line.toString();
    return reference;
}

// Writes an item as its tag, a space and the word, for example "- пароход", to match the lines of
// the script.
QStringList listing_lines(const QList<DiffListItem>& items) {
    QStringList lines;
    for (const DiffListItem& item : items) lines << QString(QLatin1Char(item.tag)) + u' ' + item.word;
    return lines;
}

}  // namespace

class TestDiff : public QObject {
    Q_OBJECT

private slots:
    void same_as_difflib_data();
    void same_as_difflib();
    void words_split_at_any_white_space();
    void counts_and_views();
    void large_replaced_block_is_listed_without_pairing();
};

void TestDiff::same_as_difflib_data() {
    QTest::addColumn<QStringList>("old_words");
    QTest::addColumn<QStringList>("new_words");
    for (const auto& [seed, count, edits] :
         {std::tuple{1u, 250, 5}, std::tuple{2u, 400, 15}, std::tuple{3u, 220, 40}, std::tuple{4u, 1200, 8},
          std::tuple{5u, 60, 50}}) {
        const auto [a, b] = edited_pair(seed, count, edits);
        QTest::addRow("%d words, %d%% edits, seed %u", count, edits, seed) << a << b;
    }
    // Two unrelated texts of the same vocabulary.
    QTest::newRow("unrelated") << edited_pair(6, 300, 0).first << edited_pair(7, 280, 0).first;
    QTest::newRow("empty to seven words") << QStringList() << words("раз два три четыре пять шесть семь");
    QTest::newRow("all deleted") << words("раз два три") << QStringList();
    QTest::newRow("both empty") << QStringList() << QStringList();
    // комнату and комнаты share 6 of 7 letters, a ratio of 12/14 or about 0.86, enough to be
    // paired; вошёл and зашёл share 3 of 5 and reach only 0.6.
    QTest::newRow("similar pair inside a block")
        << words("он вошёл в комнату и сел") << words("он зашёл в комнаты тихо и сел");
    QTest::newRow("one common word")
        << words("альфа бета гамма дельта") << words("эпсилон гамма зета");
    QTest::newRow("halves of equal length, deleted first") << words("а б в х") << words("а д е х");
    // Four old words face one new word here, so the new half is the shorter and is listed first: +
    // е, then - б, - в, - г, - д. The row above has two against two, where the deleted words lead.
    QTest::newRow("shorter half first") << words("а б в г д х") << words("а е х");
}

void TestDiff::same_as_difflib() {
    QFETCH(QStringList, old_words);
    QFETCH(QStringList, new_words);
    const std::optional<Reference> reference = python_reference(old_words, new_words);
    // Must come before the comparisons, which dereference the optional. A machine without Python
    // fails the test instead of skipping it.
    QVERIFY2(reference, "Debian's python3 did not answer");
    QCOMPARE(word_opcodes(old_words, new_words, false), reference->opcodes);
    QCOMPARE(listing_lines(word_listing(old_words, new_words)), reference->listing);
}

void TestDiff::words_split_at_any_white_space() {
    // No-break space, line separator and ideographic space split words as well, and blanks at
    // either end add no empty words.
    QCOMPARE(diff_words(QStringLiteral("  раз\nдва\t\tтри\u00a0четыре\u2028пять\u3000шесть ")),
             (QStringList{"раз", "два", "три", "четыре", "пять", "шесть"}));
    QVERIFY(diff_words(QString()).isEmpty());
    QVERIFY(diff_words(QStringLiteral(" \n ")).isEmpty());
}

void TestDiff::counts_and_views() {
    // Only spacing and line breaks differ: nothing changed.
    const QString before = QStringLiteral("Он вошёл.\n\nИ сел   у окна.");
    const QString after = QStringLiteral("Он  вошёл. И\nсел у окна.");
    const DiffStats same = diff_stats(before, after);
    QCOMPARE(same.added + same.removed + same.delta, 0);
    const auto [old_same, new_same] = side_by_side_diff_html(before, after);
    QVERIFY(!old_same.contains(QStringLiteral("<span")));
    // The view is rebuilt from the words joined by single spaces, so the line break of the input
    // is not in the output.
    QCOMPARE(new_same, QStringLiteral("<p style=\"line-height:170%;\">Он вошёл. И сел у окна.</p>"));
    QVERIFY(!diff_html(before, after).contains(QStringLiteral("<span")));

    const QString seven = QStringLiteral("раз два три четыре пять шесть семь");
    const DiffStats grown = diff_stats(QString(), seven);
    QCOMPARE(grown.old_words, 0);
    QCOMPARE(grown.new_words, 7);
    QCOMPARE(grown.added, 7);
    QCOMPARE(grown.removed, 0);
    QCOMPARE(grown.delta, 7);
    const auto [old_empty, new_all] = side_by_side_diff_html(QString(), seven);
    QCOMPARE(old_empty, QStringLiteral("<p style=\"line-height:170%;\"></p>"));
    // Side by side, a run of added words shares one span; the unified view below colours each of
    // the seven words on its own.
    QCOMPARE(new_all.count(QStringLiteral("<span")), 1);
    QVERIFY(new_all.contains(QStringLiteral("font-weight:600;padding:1px 2px;\">") + seven + QStringLiteral("</span>")));
    QCOMPARE(diff_html(QString(), seven).count(QStringLiteral("color:#7cc98f")), 7);

    // A replacement counts both ways, struck through on the old side and bold on the new one;
    // markup in a word stays text.
    const QString old_text = QStringLiteral("Кот <b> & 'мышь' ушли");
    const QString new_text = QStringLiteral("Кот \"пёс\" ушли");
    // Three old words, the tag, the ampersand and the quoted мышь, give way to one new word, so
    // delta is 1 - 3 = -2.
    const DiffStats changed = diff_stats(old_text, new_text);
    QCOMPARE(changed.removed, 3);
    QCOMPARE(changed.added, 1);
    QCOMPARE(changed.delta, -2);
    const auto [old_side, new_side] = side_by_side_diff_html(old_text, new_text);
    QVERIFY(old_side.contains(QStringLiteral("line-through;padding:1px 2px;\">&lt;b&gt; &amp; &#x27;мышь&#x27;</span> ушли")));
    QVERIFY(new_side.contains(QStringLiteral("Кот <span style=\"background-color:#173d29;")));
    QVERIFY(new_side.contains(QStringLiteral("\">&quot;пёс&quot;</span>")));
    const QString unified = diff_html(old_text, new_text);
    QVERIFY(unified.startsWith(QStringLiteral("<p style=\"line-height:160%;\">Кот <span")));
    QVERIFY(unified.contains(QStringLiteral("text-decoration:line-through;\">&lt;b&gt;</span>")));
    QVERIFY(!unified.contains(QStringLiteral("<b>")));
}

void TestDiff::large_replaced_block_is_listed_without_pairing() {
    // One replaced block of n × n different words; a[n/2] and b[n/2] are 0.8 similar.
    const auto block = [](int n) {
        QStringList a;
        QStringList b;
        for (int i = 0; i < n; ++i) {
            a << QStringLiteral("a%1").arg(i);
            b << QStringLiteral("b%1").arg(i);
        }
        a[n / 2] = QStringLiteral("пароход");
        b[n / 2] = QStringLiteral("пароходы");
        return std::pair{a, b};
    };
    // 150 × 150 is 22,500 pairs, within the budget, while the 250 × 250 below makes 62,500 and is
    // listed without pairing.
    const auto [small_a, small_b] = block(150);
    QCOMPARE(small_a.size() * small_b.size() <= SIMILAR_PAIR_BUDGET, true);
    const QStringList small = listing_lines(word_listing(small_a, small_b));
    // A similar pair is listed together, old word then new. Without pairing the line after "-
    // пароход" would be "- a76".
    QCOMPARE(small.at(small.indexOf(QStringLiteral("- пароход")) + 1), QStringLiteral("+ пароходы"));

    const auto [large_a, large_b] = block(250);
    const QStringList large = listing_lines(word_listing(large_a, large_b));
    // Listed whole: every old word, then every new one.
    QCOMPARE(large.size(), 500);
    QCOMPARE(large.at(249), QStringLiteral("- a249"));
    QCOMPARE(large.at(250), QStringLiteral("+ b0"));
    // The 250 old words come first and пароходы is new word 125, hence 250 + 125 = 375.
    QCOMPARE(large.indexOf(QStringLiteral("+ пароходы")), 375);
}

QTEST_GUILESS_MAIN(TestDiff)
#include "test_diff.moc"
