/*
 * Checks the local text analysis at three scales: findings with exact ranges in one scene, advice
 * on one chapter, and advice on a whole book read from a store. Scene text goes through an ordered
 * set of rules that yield findings with quote, range and replacement; the merge then joins such a
 * list with findings from an AI source, drops overlaps and repeats, and keeps the limit of forty.
 * Chapter and book checks return advice items instead, compared by level and title. The small
 * helpers turn result lists into strings, so one comparison covers content and order at once.
 */
#include "app/core/storage.h"
#include "app/services/analysis/text_analysis.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace orvel;

namespace {

// "kind|quote|start|replacement" per finding, in list order: one string compares a whole list.
QStringList signatures(const WritingIssues& issues) {
    QStringList out;
    for (const WritingIssue& issue : issues) {
        // The four-argument form of arg fills all places in one pass. Chained calls would also
        // replace a "%1" that happens to stand in a quote.
        out << QStringLiteral("%1|%2|%3|%4").arg(issue.kind, issue.quote, QString::number(issue.start), issue.replacement);
    }
    return out;
}

// The detail is left out here; tests that care about it compare it separately.
QStringList titles(const AdviceItems& items) {
    QStringList out;
    for (const AdviceItem& item : items) out << item.level + QLatin1Char(' ') + item.title;
    return out;
}

// Builds a finding as if from the AI, with a range counted half-open. A start and end of -1 make
// it unanchored, that is, without a place in the text.
WritingIssue issue(const QString& kind, qint64 start, qint64 end, const QString& quote, const QString& id = {}) {
    WritingIssue out;
    out.id = id;
    out.source = QStringLiteral("ai");
    out.kind = kind;
    out.severity = QStringLiteral("warning");
    out.quote = quote;
    out.start = start;
    out.end = end;
    return out;
}

// The separator stands between words and not after the last, so count words bring count - 1
// separators.
QString repeat_words(const QString& word, int count, const QString& separator = QStringLiteral(" ")) {
    QStringList words;
    for (int i = 0; i < count; ++i) words << word;
    return words.join(separator);
}

// `count` short words, no two alike within 28 of each other: no repeat remark fires.
QString varied_words(int count) {
    const QString letters = QStringLiteral("абвгдежзиклмнопрстуфхцчшщэюя");
    QStringList words;
    // The second letter changes with each word and the third after every 28: ваа, вба and so on,
    // then ваб at i = 28. The words stay distinct up to 28 × 28 = 784.
    for (int i = 0; i < count; ++i) words << QStringLiteral("в") + letters[i % 28] + letters[(i / 28) % 28];
    return words.join(QLatin1Char(' '));
}

struct Book {
    // Declared before the store, so it is destroyed after it: the store is gone before its
    // directory is removed.
    QTemporaryDir dir;
    std::unique_ptr<Storage> store = std::make_unique<Storage>(dir.path());

    qint64 chapter(const QString& title) { return store->add_chapter(title); }
    qint64 scene(qint64 chapter_id, const QString& title, const QString& text, const QVariantMap& details = {}) {
        const qint64 id = store->add_scene(chapter_id, title);
        // Empty text or details are not saved at all, so such a scene stays as add_scene left it.
        if (!text.isEmpty()) store->save_scene_content(id, text);
        if (!details.isEmpty()) store->save_scene_details(id, details);
        return id;
    }
};

// Every field a check of the scene card reads, filled so that only the tested one fires.
QVariantMap full_card(const QVariantMap& overrides = {}) {
    QVariantMap card{{QStringLiteral("goal"), QStringLiteral("Найти ключ")},
                     {QStringLiteral("conflict"), QStringLiteral("Дверь заперта")},
                     {QStringLiteral("summary"), QStringLiteral("Итог")},
                     {QStringLiteral("pov"), QStringLiteral("Анна")}};
    // insert replaces the value of an existing key, so a test blanks one field by passing "" or a
    // space for it and leaves the others filled.
    for (auto it = overrides.begin(); it != overrides.end(); ++it) card.insert(it.key(), it.value());
    return card;
}

}  // namespace

class TestTextAnalysis : public QObject {
    Q_OBJECT

private slots:
    void ranged_rules_data();
    void ranged_rules();
    void quotes_are_exact_ranges_data();
    void quotes_are_exact_ranges();
    void cut_to_forty_in_rule_order();
    void long_sentence_at_thirty_eight_words();
    void metrics_data();
    void metrics();
    void counts_agree_with_an_independent_reader();
    void merge_data();
    void merge();
    void merge_caps_at_forty();
    void map_round_trip();
    void chapter_check_data();
    void chapter_check();
    void chapter_check_details();
    void consistency_two_places_and_death();
    void consistency_card_names_are_literal();
    void manuscript_check();
};

// ---- Ranged findings -------------------------------------------------------------------------

void TestTextAnalysis::ranged_rules_data() {
    // Each expected list follows the order of the rules, not of the text, and the part after the
    // last bar is the replacement. An empty one means that the finding offers no fix.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("only marks and digits") << QStringLiteral("12 34... 5") << QStringList();
    // Rule 1.
    QTest::newRow("misspelling") << QStringLiteral("Вообщем да") << QStringList{"spelling|Вообщем|0|В общем"};
    // Matching ignores case, and the fix takes over just a capital first letter: even an
    // all-capital word gets В общем.
    QTest::newRow("misspelling upper") << QStringLiteral("ВООБЩЕМ") << QStringList{"spelling|ВООБЩЕМ|0|В общем"};
    // A hyphenated word is compared as a whole, so a listed misspelling inside it is not reported.
    QTest::newRow("misspelling inside hyphenated word") << QStringLiteral("вообщем-то") << QStringList();
    QTest::newRow("misspelling lower") << QStringLiteral("он сдесь") << QStringList{"spelling|сдесь|3|здесь"};
    // Rule 2.
    QTest::newRow("doubled") << QStringLiteral("Он он пришёл") << QStringList{"spelling|Он он|0|Он"};
    // The first two words form the pair and are used up by it; the third has no partner left, so
    // there is one finding and not two.
    QTest::newRow("tripled") << QStringLiteral("да да да") << QStringList{"spelling|да да|0|да"};
    // Mended like rule 3: removing the second word would join two paragraphs.
    QTest::newRow("doubled across a line") << QStringLiteral("дом\nдом") << QStringList{"spelling|дом\nдом|0|"};
    // A hyphen ends a word for this rule, so the tail то at 4 pairs with the word that follows.
    QTest::newRow("hyphen tail") << QStringLiteral("как-то то") << QStringList{"spelling|то то|4|то"};
    // A digit, unlike a hyphen, does not open a new word: да after 2 is no word of its own here.
    QTest::newRow("glued to digits") << QStringLiteral("2да да") << QStringList();
    // Rules 3 and 4.
    QTest::newRow("space before comma") << QStringLiteral("Привет ,мир")
                                        << QStringList{"grammar| ,|6|, "};
    // Just the comma is quoted, and its replacement brings the space. In the row before, one
    // finding mends both sides of the mark at once.
    QTest::newRow("no space after comma") << QStringLiteral("Привет,мир") << QStringList{"grammar|,|6|, "};
    QTest::newRow("space before full stop") << QStringLiteral("Да .") << QStringList{"grammar| .|2|."};
    // A space already follows the comma, so the fix adds none. The two spaces before it also break
    // the rule on double spaces: findings of different rules may overlap, and both stay in the
    // list.
    QTest::newRow("two spaces before comma") << QStringLiteral("Да  , нет")
                                             << QStringList{"grammar|  ,|2|,", "grammar|  |2| "};
    // Mended: the fix of a mark at a line start would join two paragraphs.
    QTest::newRow("mark at line start") << QStringLiteral("Строка\n, дальше") << QStringList{"grammar|\n,|6|"};
    // Both characters of the line end belong to the quote, so the range starts at 6 and not
    // between CR and LF.
    QTest::newRow("mark after CR LF") << QStringLiteral("Строка\r\n: дальше") << QStringList{"grammar|\r\n:|6|"};
    QTest::newRow("comma at text start") << QStringLiteral(",да") << QStringList{"grammar|,|0|, "};
    // Rule 5.
    QTest::newRow("tab and no-break space") << QStringLiteral("а\t\u00a0б") << QStringList{"grammar|\t\u00a0|1| "};
    // Line breaks are not part of a run of spaces, so a blank line between paragraphs is left
    // alone.
    QTest::newRow("line breaks are not double spaces") << QStringLiteral("а\n\nб") << QStringList();
    // Rule 6.
    QTest::newRow("emotional") << QStringLiteral("Что?!") << QStringList{"style|?!|3|?"};
    // Rule 7, with the mended cases.
    QTest::newRow("glued sentence") << QStringLiteral("Конец.Начало") << QStringList{"grammar|Н|6| Н"};
    // A lower-case letter after a full stop is not taken for the start of a sentence, which keeps
    // forms such as file names or abbreviations out of the list.
    QTest::newRow("glued lower") << QStringLiteral("конец.начало") << QStringList();
    // Initials written without spaces are reported like glued sentences, once for each capital
    // that follows a full stop.
    QTest::newRow("initials") << QStringLiteral("А.С.Пушкин") << QStringList{"grammar|С|2| С", "grammar|П|4| П"};
    // An ellipsis that opens a line, a quotation or a line of speech ends no sentence, so the
    // capital after it needs no space. The next two rows cover the quotation mark and the dash.
    QTest::newRow("ellipsis at line start") << QStringLiteral("…Когда") << QStringList();
    QTest::newRow("ellipsis after guillemet") << QStringLiteral("Он: «…Когда»") << QStringList();
    QTest::newRow("ellipsis after dash") << QStringLiteral("— …Когда") << QStringList();
    // The first of the three dots counts as a mark at a line start and is reported without a fix;
    // the capital after the dots is not reported.
    QTest::newRow("ellipsis on a new line") << QStringLiteral("Да.\n...Когда") << QStringList{"grammar|\n.|3|"};
    // A closing quotation mark before the full stop does not hide the end of the sentence: the
    // capital at 5 is still found.
    QTest::newRow("after closing quote") << QStringLiteral("«Да».Нет") << QStringList{"grammar|Н|5| Н"};
    QTest::newRow("after digit") << QStringLiteral("в 5.Потом") << QStringList{"grammar|П|4| П"};
    // Offsets are UTF-16 units: an emoji is two.
    QTest::newRow("emoji before a finding") << QStringLiteral("😀 Вообщем") << QStringList{"spelling|Вообщем|3|В общем"};
    // Several rules meet in one text. Вообщем at 27 comes first because its rule runs first, and
    // the doubled word and the glued capital both start at 12 without pushing each other out.
    QTest::newRow("the lead example")
        << QStringLiteral("Привет ,мир.Он он пришёл!! Вообщем всё.")
        << QStringList{"spelling|Вообщем|27|В общем", "spelling|Он он|12|Он", "grammar| ,|6|, ",
                       "style|!!|24|!", "grammar|О|12| О"};
}

void TestTextAnalysis::ranged_rules() {
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    const WritingIssues issues = analyze_scene_ranges(text);
    QCOMPARE(signatures(issues), expected);
    for (int i = 0; i < issues.size(); ++i) {
        // Ids number the final list, so they run from 0 without gaps and follow the order of the
        // rules.
        QCOMPARE(issues[i].id, QStringLiteral("local-%1").arg(i));
        QCOMPARE(issues[i].source, QStringLiteral("local"));
        QVERIFY(!issues[i].explanation.isEmpty());
        QVERIFY(issues[i].severity == QLatin1String("error") || issues[i].severity == QLatin1String("warning"));
    }
}

void TestTextAnalysis::quotes_are_exact_ranges_data() {
    QTest::addColumn<QString>("text");
    // The fixed seed gives the same twelve texts on each run, so a failing row can be repeated.
    QRandomGenerator random(7);
    // The pieces trigger the rules and are awkward for offsets: an emoji of two units, CR LF, tabs
    // and no-break spaces. Joined at random, they place findings next to and on top of one
    // another.
    const QStringList pieces{"Вообщем", "он", "он", " ,", ",мир", "  ", "?!", ".Конец", "😀", "\r\n", "\n, ",
                             "сдесь", "Ёлка", "…Когда", "\t", "как-то то", "\u00a0\u00a0", "Слово"};
    for (int row = 0; row < 12; ++row) {
        QString text;
        for (int i = 0; i < 60; ++i) text += pieces[random.bounded(pieces.size())] + QLatin1Char(' ');
        QTest::newRow(qPrintable(QStringLiteral("random %1").arg(row))) << text;
    }
    // One paragraph of 100,000 words without a mark: one long-sentence finding over all of it.
    QTest::newRow("100000-word paragraph") << repeat_words(QStringLiteral("слово"), 100000);
}

void TestTextAnalysis::quotes_are_exact_ranges() {
    QFETCH(QString, text);
    const WritingIssues issues = analyze_scene_ranges(text);
    QVERIFY(issues.size() <= MAX_WRITING_ISSUES);
    for (const WritingIssue& found : issues) {
        // Local findings have a real, non-empty range; the -1 of an unanchored finding would fail
        // here.
        QVERIFY(found.start >= 0 && found.start < found.end && found.end <= text.size());
        QCOMPARE(found.quote, text.mid(found.start, found.end - found.start));
        // No fix ever removes a line break: applying every fix keeps the paragraphs.
        if (!found.replacement.isEmpty()) QCOMPARE(found.replacement.count(QLatin1Char('\n')), found.quote.count(QLatin1Char('\n')));
    }
}

void TestTextAnalysis::cut_to_forty_in_rule_order() {
    // 40 misspellings (rule 1) and, at the very start of the text, one "?!" (rule 6).
    const QString text = QStringLiteral("Да?! ") + repeat_words(QStringLiteral("сдесь"), 40, QStringLiteral(", "));
    const WritingIssues issues = analyze_scene_ranges(text);
    QCOMPARE(issues.size(), 40);
    for (const WritingIssue& found : issues) QCOMPARE(found.kind, QStringLiteral("spelling"));
    QCOMPARE(issues.last().id, QStringLiteral("local-39"));
}

void TestTextAnalysis::long_sentence_at_thirty_eight_words() {
    // With 37 words nothing is reported and with 38 one finding appears. The words must differ, or
    // the rule on doubled words would add findings of its own.
    const QString short_one = QStringLiteral("\n ") + varied_words(37) + QStringLiteral(".");
    QVERIFY(analyze_scene_ranges(short_one).isEmpty());
    const QString text = QStringLiteral("Да... ") + varied_words(38) + QStringLiteral("! Нет");
    const WritingIssues issues = analyze_scene_ranges(text);
    QCOMPARE(issues.size(), 1);
    // From the first character after the preceding marks to its own mark.
    QCOMPARE(issues[0].start, 5);
    QCOMPARE(issues[0].end, text.indexOf(QLatin1Char('!')) + 1);
    QCOMPARE(issues[0].explanation, QStringLiteral("В предложении 38 слов. Проверьте, можно ли разделить мысль."));
    QVERIFY(issues[0].replacement.isEmpty());
}

// ---- Metrics -----------------------------------------------------------------------------------

void TestTextAnalysis::metrics_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("words");
    QTest::addColumn<int>("sentences");
    QTest::addColumn<int>("characters");
    QTest::addColumn<int>("minutes");

    QTest::newRow("empty") << QString() << 0 << 0 << 0 << 0;
    // Digits are no words, and a stretch without a word is no sentence; characters still count
    // everything, spaces included.
    QTest::newRow("marks only") << QStringLiteral("... !? 12") << 0 << 0 << 9 << 0;
    // The hyphen belongs to the letters of a word, so it counts even alone, while the longer dash
    // of the next row does not.
    QTest::newRow("lone hyphen is a word") << QStringLiteral("-") << 1 << 1 << 1 << 1;
    QTest::newRow("dash is not") << QStringLiteral("а — б") << 2 << 1 << 5 << 1;
    // The digit and the apostrophe split words: abc, def, it, s.
    QTest::newRow("digits and apostrophe split")
        << QStringLiteral("abc1def it's") << 4 << 1 << 12 << 1;
    // Three dots close one sentence, not three, and the last sentence counts without a mark. The
    // length is 6 + 1 + 8 + 1 + 6 = 22.
    QTest::newRow("ellipsis and line break") << QStringLiteral("Раз...\nдва три. Четыре") << 4 << 3 << 22 << 1;
    QTest::newRow("emoji counts two units") << QStringLiteral("Да 😀") << 1 << 1 << 5 << 1;
    // 201 words of two letters with 200 spaces make 602 characters. Reading time rounds up: one
    // word gives 1 minute and 201 give 2, while a text without words gives 0.
    QTest::newRow("201 words") << repeat_words(QStringLiteral("ёж"), 201) << 201 << 1 << 201 * 3 - 1 << 2;
}

void TestTextAnalysis::metrics() {
    QFETCH(QString, text);
    QFETCH(int, words);
    QFETCH(int, sentences);
    QFETCH(int, characters);
    QFETCH(int, minutes);
    const SceneMetrics metrics = scene_metrics(text);
    QCOMPARE(metrics.words, words);
    QCOMPARE(metrics.sentences, sentences);
    QCOMPARE(metrics.characters, characters);
    QCOMPARE(metrics.reading_minutes, minutes);
}

void TestTextAnalysis::counts_agree_with_an_independent_reader() {
    // 200 generated paragraphs; Debian's own Python counts them with its `re`, and its
    // casefold gives the folded quotes the merge compares.
    QRandomGenerator random(2026);
    // Several pieces sit at the edge of the word rule: і and é are letters outside its ranges, and
    // ß and the ligature ﬁ change length when folded.
    const QStringList pieces{"Ёлка", "ель", "бело-синий", "-", "42", "...", "!", "?", "…", "😀", "word",
                             "it's", "—", "ПРИВЕТ", "Straße", "ﬁre", "\n", ",", "і", "é"};
    QJsonArray texts;
    QStringList paragraphs;
    for (int p = 0; p < 200; ++p) {
        QString text;
        const int count = 1 + random.bounded(40);
        // About one piece in three gets no space after it, so pieces also fuse into new words or
        // are split by digits and marks.
        for (int i = 0; i < count; ++i) text += pieces[random.bounded(pieces.size())] + (random.bounded(3) ? " " : "");
        paragraphs << text;
        texts.append(text);
    }
    // The script states the same rules in Python: a word is a run of the listed letters and
    // hyphens, and a sentence is a run up to a mark that holds at least one word. If the rules in
    // the analysis change on purpose, these expressions must change with them.
    const char* script = R"(
import json, re, sys
texts = json.loads(sys.stdin.buffer.read().decode("utf-8"))
word = re.compile(r"[А-Яа-яЁёA-Za-z-]+")
sentence = re.compile(r"[^.!?…]+[.!?…]?")
out = []
for t in texts:
    words = len(word.findall(t))
    sentences = sum(1 for s in sentence.findall(t) if word.search(s))
    out.append({"words": words, "sentences": sentences, "folded": t.strip().casefold()})
sys.stdout.buffer.write(json.dumps(out, ensure_ascii=False).encode("utf-8"))
)";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script)});
    QVERIFY2(python.waitForStarted(), "/usr/bin/python3 is needed for this test");
    python.write(QJsonDocument(texts).toJson(QJsonDocument::Compact));
    // The script reads its input to the end before it answers; without closing the channel it
    // would wait until the time limit.
    python.closeWriteChannel();
    QVERIFY(python.waitForFinished(60000));
    QCOMPARE(python.exitCode(), 0);
    const QJsonArray answers = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    // Output that is not valid JSON parses to an empty array, so this check stops the test before
    // any answer is read.
    QCOMPARE(answers.size(), paragraphs.size());
    for (int p = 0; p < paragraphs.size(); ++p) {
        const QJsonObject answer = answers[p].toObject();
        const SceneMetrics metrics = scene_metrics(paragraphs[p]);
        QCOMPARE(metrics.words, answer.value("words").toInteger());
        QCOMPARE(metrics.sentences, answer.value("sentences").toInteger());
        // Two findings whose quotes fold alike are one repeat in the merge.
        const WritingIssue local = issue(QStringLiteral("style"), 0, 1, QStringLiteral("x"));
        const WritingIssue first = issue(QStringLiteral("logic"), 5, 9, paragraphs[p]);
        const WritingIssue second = issue(QStringLiteral("logic"), 5, 9, answer.value("folded").toString());
        // The local finding covers 0 to 1 and the others 5 to 9, so nothing is dropped for
        // overlap. A size of 2 is the local one plus the first; the second must fold to the same
        // quote and go as a repeat.
        QCOMPARE(merge_writing_issues({local}, {first, second}).size(), 2);
    }
}

// ---- Merge -----------------------------------------------------------------------------------

void TestTextAnalysis::merge_data() {
    QTest::addColumn<WritingIssues>("ai");
    QTest::addColumn<QStringList>("kept");  // ids of the AI findings kept

    // The rows are set against one local finding, a spelling at 5 to 10, which merge() adds. Here
    // 3 to 8 overlaps it, and the AI finding yields.
    QTest::newRow("overlapping spelling dropped") << WritingIssues{issue("spelling", 3, 8, "x", "ai-0")} << QStringList();
    // The range is that of the row before; a logic finding is kept all the same, since the kind
    // decides whether an overlap matters.
    QTest::newRow("overlapping logic kept") << WritingIssues{issue("logic", 3, 8, "x", "ai-0")} << QStringList{"ai-0"};
    // Ranges are half-open: one that starts at 10 only touches one that ends there.
    QTest::newRow("touching is no overlap") << WritingIssues{issue("style", 10, 12, "x", "ai-0")} << QStringList{"ai-0"};
    QTest::newRow("unanchored kept") << WritingIssues{issue("grammar", -1, -1, "x", "ai-0")} << QStringList{"ai-0"};
    // Quotes are trimmed and folded before they are compared, and of two repeats the first stays.
    QTest::newRow("repeat by case and spaces")
        << WritingIssues{issue("style", 20, 25, "Тёмный Лес", "ai-0"), issue("style", 20, 25, "  тёмный лес ", "ai-1")}
        << QStringList{"ai-0"};
    // The kind is part of what makes a repeat, so equal range and quote are not enough.
    QTest::newRow("same range other kind")
        << WritingIssues{issue("style", 20, 25, "лес", "ai-0"), issue("grammar", 20, 25, "лес", "ai-1")}
        << QStringList{"ai-0", "ai-1"};
    // Both spellings fold to strasse. Plain lower-casing would keep ß in the first and let the
    // repeat through.
    QTest::newRow("full folding") << WritingIssues{issue("logic", -1, -1, "Straße", "ai-0"),
                                                   issue("logic", -1, -1, "STRASSE", "ai-1")}
                                  << QStringList{"ai-0"};
}

void TestTextAnalysis::merge() {
    QFETCH(WritingIssues, ai);
    QFETCH(QStringList, kept);
    WritingIssue local = issue(QStringLiteral("spelling"), 5, 10, QStringLiteral("слово"), QStringLiteral("local-0"));
    local.source = QStringLiteral("local");
    // Kept to show that the merge leaves the list it is given unchanged.
    const WritingIssues ai_before = ai;
    const WritingIssues merged = merge_writing_issues({local}, ai);
    QCOMPARE(merged.first(), local);
    QStringList ids;
    // Starts at 1 because the local finding comes first; the rest are the AI findings in their own
    // order.
    for (qsizetype i = 1; i < merged.size(); ++i) ids << merged[i].id;
    QCOMPARE(ids, kept);
    QCOMPARE(ai, ai_before);
}

void TestTextAnalysis::merge_caps_at_forty() {
    WritingIssues local;
    // Forty local findings fill the limit, so the AI finding gets no place, though it would
    // overlap none of them.
    for (int i = 0; i < 40; ++i) local << issue(QStringLiteral("spelling"), i * 10, i * 10 + 2, QStringLiteral("ab"));
    QCOMPARE(merge_writing_issues(local, {issue(QStringLiteral("logic"), -1, -1, QStringLiteral("x"))}), local);
    WritingIssues ai;
    // The number as quote keeps the findings distinct; equal ones would be dropped as repeats
    // before the limit is reached.
    for (int i = 0; i < 45; ++i) ai << issue(QStringLiteral("logic"), -1, -1, QString::number(i));
    QCOMPARE(merge_writing_issues({}, ai).size(), 40);
}

void TestTextAnalysis::map_round_trip() {
    WritingIssue original = issue(QStringLiteral("logic"), 4, 9, QStringLiteral("цитата"), QStringLiteral("ai-3"));
    original.replacement = QStringLiteral("замена");
    QCOMPARE(WritingIssue::from_map(original.to_map()), original);
    // An AI finding without offsets, or with text in them, is unanchored.
    const WritingIssue loose = WritingIssue::from_map({{"kind", "logic"}, {"start", "начало"}});
    QCOMPARE(loose.start, -1);
    QCOMPARE(loose.end, -1);
    const QVariantMap advice = AdviceItem{"warning", "Заголовок", "Подробно"}.to_map();
    QCOMPARE(advice.value("level").toString(), QStringLiteral("warning"));
    QCOMPARE(advice.value("title").toString(), QStringLiteral("Заголовок"));
}

// ---- Chapter check ---------------------------------------------------------------------------

void TestTextAnalysis::chapter_check_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

    const QString clean = QStringLiteral("Тихий вечер опустился на город. Мы шли домой.");
    QTest::newRow("no letters") << QStringLiteral("123 ... !!") << QStringList{"info Текста пока нет"};
    QTest::newRow("clean") << clean << QStringList{"ok Явных проблем не найдено"};
    // Here 31 words pass and 32 are reported, a lower limit than the 38 words of the ranged check.
    QTest::newRow("long sentence") << varied_words(31) + ". " + varied_words(32) + "."
                                   << QStringList{"warning Длинное предложение — 32 слова"};
    // The pair is found whatever its case, and the title shows it in lower case, with one item per
    // pair.
    QTest::newRow("doubled word") << QStringLiteral("Мы мы пошли. Ты ты стоишь.")
                                  << QStringList{"error Слово «мы» повторено подряд", "error Слово «ты» повторено подряд"};
    // Findings of one sort are counted into a single item: two spaces before marks, and two runs
    // of strong marks.
    QTest::newRow("spaces and marks") << QStringLiteral("Да , нет . Что?! Как!!")
                                      << QStringList{"error Пробелы перед знаками препинания — 2",
                                                     "tip Слишком сильные знаки эмоций — 2"};
    QTest::newRow("monotonous openings")
        << repeat_words(QStringLiteral("Он шёл."), 5) << QStringList{"tip Много предложений начинается со слова «он»"};
    // Four whole words очень count, with or without a mark after them; оченьмного does not. A
    // filler of two words is counted in the same way.
    QTest::newRow("fillers as whole words")
        << QStringLiteral("Очень тихо. очень? оченьмного. Как бы да, как бы нет, как бы так, как бы. Очень ясно, очень.")
        << QStringList{"tip Часто встречается «очень» — 4 раза", "tip Часто встречается «как бы» — 4 раза"};
    // Four lines open with a dash, one of them indented and with the shorter dash. None has a verb
    // of speech, so the tip appears; in the next row a single Сказала, capital and all, is enough
    // to silence it.
    QTest::newRow("dialogue without speech verbs")
        << QStringLiteral("— Да.\nТекст.\n  – Нет.\n— Может.\n— Точно.") << QStringList{"tip В диалоге трудно определить говорящих"};
    QTest::newRow("dialogue with a speech verb")
        << QStringLiteral("— Да.\n— Нет, — Сказала она.\n— Может.\n— Точно.") << QStringList{"ok Явных проблем не найдено"};
}

void TestTextAnalysis::chapter_check() {
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QCOMPARE(titles(analyze_text(text, QStringLiteral("Первая"))), expected);
}

void TestTextAnalysis::chapter_check_details() {
    // The excerpt: trimmed, white space collapsed, 150 characters and always the ellipsis;
    // a title holding "%1" stays as written.
    const QString sentence = QStringLiteral("  ") + repeat_words(QStringLiteral("длинное\n\tслово"), 20) + QStringLiteral(".");
    const AdviceItems items = analyze_text(sentence, QStringLiteral("Глава %1"));
    QCOMPARE(items.first().title, QStringLiteral("Длинное предложение — 40 слов"));
    const QString excerpt = repeat_words(QStringLiteral("длинное слово"), 20).left(150);
    QCOMPARE(items.first().detail, QStringLiteral("Глава %1: «") + excerpt + QStringLiteral("…» Разделите его на два или три."));

    // Paragraphs: a blank line splits, a single line break does not.
    const QString big = repeat_words(QStringLiteral("ветер"), 100, QStringLiteral(". "));
    const QStringList joined = titles(analyze_text(big + "\n" + big + "\n \n" + big));
    // The text also draws other advice, so just the items on paragraphs are counted.
    QCOMPARE(joined.count(QStringLiteral("warning Очень большой абзац — 200 слов")), 1);
    QCOMPARE(joined.count(QStringLiteral("warning Очень большой абзац — 100 слов")), 0);
}

// ---- Book-wide checks --------------------------------------------------------------------------

void TestTextAnalysis::consistency_two_places_and_death() {
    Book book;
    book.store->add_character(QStringLiteral("Иван"));
    // A card with a blank name must find nothing; a search for an empty name would match in every
    // scene.
    book.store->add_character(QStringLiteral("  "));
    const qint64 one = book.chapter(QStringLiteral("Первая"));
    // All cards made here share the time and the observer Анна, so only the place can differ. Case
    // is ignored: the сад of the third scene adds no second error beside Сад.
    auto card = [](const QString& location) {
        return full_card({{"time_label", "Полночь"}, {"location", location}});
    };
    // The death in this scene is followed by two scenes with the name, but just the first of them
    // is reported. The inflected form Ивана is enough to count as the name.
    book.scene(one, QStringLiteral("Сад"), QStringLiteral("Иван умер в саду."), card("Сад"));
    book.scene(one, QStringLiteral("Дом"), QStringLiteral("Ивана вспоминали."), card("Дом"));
    book.scene(one, QStringLiteral("Сад снова"), QStringLiteral("Иван опять тут."), card("сад"));
    // A second death, with words between the name and the verb, starts a new watch, so the next
    // scene brings another warning. The goal of a single space counts as missing.
    book.scene(one, QStringLiteral("Битва"), QStringLiteral("Там Иван, раненый и усталый, погиб."),
               full_card({{"goal", " "}}));
    book.scene(one, QStringLiteral("После"), QStringLiteral("Иван вернулся."), full_card({{"conflict", ""}}));

    const AdviceItems items = consistency_issues(*book.store);
    // Items follow the scenes in book order. Within a scene the clash of places or the missing
    // card field comes before the return after death.
    QCOMPARE(titles(items), (QStringList{"error Анна находится в двух местах одновременно",
                                          "warning Иван появляется после смерти", "tip Не указана цель: Битва",
                                          "tip Не указан конфликт: После", "warning Иван появляется после смерти"}));
    QCOMPARE(items[0].detail, QStringLiteral("В момент «Полночь»: сначала «Сад» (Первая → Сад), затем «Дом» (Первая → Дом)."));
    QCOMPARE(items[1].detail, QStringLiteral("Смерть отмечена в «Первая → Сад», но имя снова встречается в «Первая → Дом». "
                                             "Проверьте, не воспоминание ли это."));

    // A book without findings gives a single ok item, not an empty list.
    Book calm;
    calm.scene(calm.chapter(QStringLiteral("Глава")), QStringLiteral("Сцена"), QStringLiteral("Текст."), full_card());
    QCOMPARE(titles(consistency_issues(*calm.store)), QStringList{"ok Противоречий не найдено"});
}

void TestTextAnalysis::consistency_card_names_are_literal() {
    // Pattern characters in a card name are text: "( + ." neither fail nor match anything else.
    Book book;
    book.store->add_character(QStringLiteral("Ан(на"));
    book.store->add_character(QStringLiteral("Б+."));
    const qint64 chapter = book.chapter(QStringLiteral("Глава"));
    // Read as a pattern, Б+. would match Ббб and record a death, and the next scene would then
    // draw a second warning. The open bracket in the other name would make a pattern invalid.
    book.scene(chapter, QStringLiteral("Один"), QStringLiteral("Ан(на умерла. Ббб умер."), full_card());
    book.scene(chapter, QStringLiteral("Два"), QStringLiteral("Ан(на пришла. Б+. тоже."), full_card());
    QCOMPARE(titles(consistency_issues(*book.store)), QStringList{"warning Ан(на появляется после смерти"});
}

void TestTextAnalysis::manuscript_check() {
    Book empty;
    // The map item is present even for a book without chapters, and no other advice joins it.
    QCOMPARE(titles(manuscript_issues(*empty.store)), QStringList{"info Карта рукописи: 0 глав, 0 сцен"});

    Book book;
    const qint64 first = book.chapter(QStringLiteral("Первая"));
    book.chapter(QStringLiteral("Пустая"));
    const qint64 big = book.chapter(QStringLiteral("Большая"));
    const qint64 full_scene = book.scene(first, QStringLiteral("Полная"), repeat_words(QStringLiteral("лес"), 120), full_card());
    // The scene has text but no words, so it counts as empty; saved content alone is not enough.
    book.scene(first, QStringLiteral("Цифры"), QStringLiteral("12 34. 5."), full_card());
    // One hyphen is one word, so this scene is short but not empty. Its blank fields draw the two
    // tips on the card, which the empty scene above does not get, as its card is full.
    book.scene(first, QStringLiteral("Дефис"), QStringLiteral("-"), full_card({{"summary", " "}, {"pov", ""}}));
    book.scene(big, QStringLiteral("Огромная"), repeat_words(QStringLiteral("слово"), 8001), full_card());
    const qint64 used = book.store->add_plotline(QStringLiteral("Любовь"));
    book.store->add_plotline(QStringLiteral("Месть"));
    // Linked to one scene, the first line gets the tip about a single scene; the second has no
    // scene and gets the warning.
    book.store->set_scene_plotline(full_scene, used, true);

    const AdviceItems items = manuscript_issues(*book.store);
    // Scene and chapter items follow the book, and plotlines come last. The word forms change with
    // the number: 3 главы, 4 сцены, 1 слово.
    QCOMPARE(titles(items), (QStringList{"info Карта рукописи: 3 главы, 4 сцены", "error Пустая сцена: Цифры",
                                          "tip Очень короткая сцена — 1 слово", "tip Нет краткого итога: Дефис",
                                          "tip Не указан герой-наблюдатель: Дефис", "error Пустая глава: Пустая",
                                          "warning Очень большая глава — 8 001 слово",
                                          "tip Линия «Любовь» есть только в одной сцене",
                                          "warning Линия «Месть» не используется"}));
    // 120 + 0 + 1 + 8 001 = 8 122: the scene of digits adds nothing.
    QCOMPARE(items[0].detail, QStringLiteral("Общий объём: 8 122 слова. Ниже перечислены места, которые стоит проверить."));
    QCOMPARE(items[1].detail, QStringLiteral("Первая → Цифры: текста пока нет."));
}

QTEST_GUILESS_MAIN(TestTextAnalysis)
#include "test_text_analysis.moc"
