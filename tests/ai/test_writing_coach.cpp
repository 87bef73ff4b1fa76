/*
 * Checks how model replies become editorial findings and continuation ideas, and how the prompts
 * that ask for them are put together. Raw reply text goes through lenient JSON reading, then
 * per-item filtering, then a search for the quoted words in the scene; the tests cover each step
 * alone before joining them. Prompt and book-context tests work on exact character counts, using a
 * throwaway storage directory. The last two tests send real requests to a fake server, which must
 * have its reply set up before the client is called, and then inspect what it recorded. Most tests
 * are Qt data tables, where an expected value may hold either a result or an error message.
 */
#include "ai/support/fake_ai_server.h"
#include "app/ai/ai_client.h"
#include "app/ai/writing_coach.h"
#include "app/core/count_words.h"
#include "app/core/storage.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

using orvel::AIError;
using orvel::ContextFlags;
using orvel::ContinuationResult;
using orvel::SceneReviewReport;
using orvel::Storage;
using orvel::WritingIssue;
using orvel::config::Json;
using orvel::test::FakeAiServer;
using orvel::test::FakeReply;
using orvel::test::failure_of;
using orvel::test::local_snapshot;

namespace {

// These messages are compared in full, so changing a single character of the wording in the
// library fails the rows that expect it.
const QString kFormatError =
    QStringLiteral("ИИ вернул ответ не в формате ORVEL. Повторите проверку или смените модель.");
const QString kListError = QStringLiteral("ИИ вернул список вместо редакторского отчёта.");
const QString kContinuationFormat = QStringLiteral("ИИ вернул продолжения в неизвестном формате.");
const QString kNoContinuation = QStringLiteral("ИИ не предложил ни одного продолжения сцены.");
const QString kInstructError = QStringLiteral(
    "Подключение работает, но модель не нашла контрольную ошибку точной цитатой. Для ИИ-редактора нужна более "
    "сильная instruct-модель.");
// Appended after the cut context. It is 36 UTF-16 units long, line break included, which the size
// checks below rely on through size().
const QString kCutNote = QStringLiteral("\n[контекст обрезан по лимиту автора]");

// One finding in a line that a table row can spell out.
QString line_of(const WritingIssue& issue) {
    // The replacement is substituted last, so a percent sign followed by a digit inside it stays
    // as text instead of being taken for a placeholder.
    return QStringLiteral("%1 %2 %3 %4..%5 «%6»")
        .arg(issue.id, issue.kind, issue.severity)
        .arg(issue.start)
        .arg(issue.end)
        .arg(issue.replacement);
}

// Nothing is escaped here: a double quote or backslash in an argument would break the JSON. The
// three-argument arg() fills all the places in one pass, so inserted text is not scanned again.
QString issue_json(const QString& kind, const QString& quote, const QString& explanation = QStringLiteral("x")) {
    return QStringLiteral(R"({"kind": "%1", "quote": "%2", "explanation": "%3"})").arg(kind, quote, explanation);
}

// Storage on a temporary directory, fresh for each test that declares one.
struct Book {
    // Must be declared before the store: members are built in this order and destroyed in reverse,
    // so the directory exists when Storage opens it and is removed only after Storage is gone.
    QTemporaryDir dir;
    std::unique_ptr<Storage> store;
    Book() : store(std::make_unique<Storage>(dir.path())) {}

    // Adding a scene sets only its title, so the text is saved in a second call. The returned id
    // is what the context builder takes as the open scene.
    qint64 scene(qint64 chapter_id, const QString& title, const QString& text) {
        const qint64 id = store->add_scene(chapter_id, title);
        store->save_scene_content(id, text);
        return id;
    }
};

// Message 0 is the system prompt and message 1 the user prompt. A missing key or an index past the
// end gives an empty string through Qt's JSON defaults, so a malformed request shows up as a
// failed comparison, not a crash.
QString sent_text(const orvel::test::RecordedRequest& request, int message) {
    return request.json()
        .value(QStringLiteral("messages"))
        .toArray()
        .at(message)
        .toObject()
        .value(QStringLiteral("content"))
        .toString();
}

}  // namespace

// Qt Test runs each slot once per row of the slot with the same name plus _data; slots without
// such a partner run once. A new table must therefore keep the naming pair.
class TestWritingCoach : public QObject {
    Q_OBJECT

private slots:
    void payload_reads_lenient_replies_data();
    void payload_reads_lenient_replies();
    void anchor_finds_the_quote_data();
    void anchor_finds_the_quote();
    void review_reply_becomes_findings_data();
    void review_reply_becomes_findings();
    void review_summary_and_steps_data();
    void review_summary_and_steps();
    void continuation_reply_data();
    void continuation_reply();
    void results_cross_as_json();
    void limited_prompt_keeps_the_scene_data();
    void limited_prompt_keeps_the_scene();
    void book_context_sections_and_flags();
    void book_context_other_scenes_and_cut();
    void requests_reach_the_service();
    void probe_data();
    void probe();
};

// ---- Lenient JSON ---------------------------------------------------------------------------

void TestWritingCoach::payload_reads_lenient_replies_data() {
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("json");  // compact form of the value, or empty for the format error
    QTest::newRow("object") << R"(  {"a": 1} )" << R"({"a":1})";
    QTest::newRow("fenced json") << "```json\n{\"a\": 1}\n```" << R"({"a":1})";
    // The language tag is matched in either case and needs no line break after it.
    QTest::newRow("fenced JSON, no newline") << "```JSON{\"a\": [2]}```" << R"({"a":[2]})";
    QTest::newRow("bare fence") << "```\n[3]\n```" << "[3]";
    QTest::newRow("prose around") << "Вот отчёт: {\"a\": \"б\"} Надеюсь, помог." << R"({"a":"б"})";
    // The first piece that parses wins, even if a fuller object follows. This is why a footnote
    // mark ahead of a report later ends in the list error.
    QTest::newRow("footnote list first") << "См. [1]. {\"summary\": \"x\"}" << "[1]";
    // A bracket that does not open valid JSON is not fatal: the search moves on to the next
    // candidate.
    QTest::newRow("bracket remark passed over") << "[см. ниже] {\"a\": 1}" << R"({"a":1})";
    QTest::newRow("object before a list") << "Итог {\"a\": [1]} и [2]" << R"({"a":[1]})";
    QTest::newRow("second value ignored") << R"({"a": 1} {"b": 2})" << R"({"a":1})";
    // The brace at 0 fails to parse, and the search resumes inside the same text, where the list
    // is found.
    QTest::newRow("broken object, later list") << "{oops [4] конец" << "[4]";
    // A bare scalar is accepted as a value here; refusing it is left to the callers that need an
    // object.
    QTest::newRow("scalar") << "42" << "42";
    QTest::newRow("prose only") << "Ошибок не нашёл." << "";
    QTest::newRow("empty") << "" << "";
    // The only opening brace never closes and no later candidate exists, so this is a format
    // error, not a repaired object.
    QTest::newRow("unclosed") << "Ответ: {\"a\": 1" << "";
}

void TestWritingCoach::payload_reads_lenient_replies() {
    QFETCH(QString, raw);
    QFETCH(QString, json);
    if (json.isEmpty()) {
        // The call sits in a lambda because failure_of has to run it to collect the message of the
        // error it raises.
        QCOMPARE(failure_of([&] { orvel::_payload(raw); }), kFormatError);
        return;
    }
    // dump() without arguments writes no spaces and keeps non-ASCII letters, which is why the
    // expected column is in compact form.
    QCOMPARE(QString::fromStdString(orvel::_payload(raw).dump()), json);
}

// ---- Anchoring ------------------------------------------------------------------------------

void TestWritingCoach::anchor_finds_the_quote_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("quote");
    QTest::addColumn<int>("preferred");  // -100: no hint
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    const QString twice = QStringLiteral("он сказал. Потом он сказал ещё.");
    QTest::newRow("first of two") << twice << "он сказал" << -100 << 0 << 9;
    // The matches start at 0 and 17. From hint 15 the distances are 15 and 2, so the second is
    // taken.
    QTest::newRow("nearest the hint") << twice << "он сказал" << 15 << 17 << 26;
    QTest::newRow("hint before the text") << twice << "он сказал" << -5 << 0 << 9;
    // Starts 0 and 4 both lie 2 away from the hint, and the earlier one wins.
    QTest::newRow("tie takes the earlier") << QStringLiteral("ааXXаа") << "аа" << 2 << 0 << 2;
    // Matches are taken left to right without overlap, giving starts 0 and 2. The pair at 3 would
    // fit the hint exactly but shares a letter with the one at 2, so 2..4 is returned.
    QTest::newRow("no overlaps") << QStringLiteral("ааааа") << "аа" << 3 << 2 << 4;
    // The quote is trimmed before the search. Starts 0 and 9 are 5 and 4 away from the hint, so
    // the upper-case word wins.
    QTest::newRow("letter case") << QStringLiteral("Вообщем, ВООБЩЕМ") << " вообщем " << 5 << 9 << 16;
    QTest::newRow("line break for a space") << QStringLiteral("Он\nсказал") << "он сказал" << -100 << 0 << 9;
    // A space in the quote matches a run of whitespace, so the range can be longer than the quote:
    // 10 units here for a quote of 9.
    QTest::newRow("double space in the scene") << QStringLiteral("x он  Сказал") << "ОН сказал" << -100 << 2 << 12;
    QTest::newRow("non-breaking space") << QStringLiteral("он\u00a0сказал") << "он сказал" << -100 << 0 << 9;
    QTest::newRow("pattern characters literal") << QStringLiteral("a(b)*c a b") << "(b)*" << -100 << 1 << 5;
    // Offsets count UTF-16 units, as QString does. The emoji takes two and the space one, so the
    // word starts at 3.
    QTest::newRow("utf-16 offsets") << QStringLiteral("😀 Вообщем") << "вообщем" << -100 << 3 << 10;
    QTest::newRow("absent") << QStringLiteral("Текст сцены.") << "другое" << 3 << -1 << -1;
    // Only whitespace may stand between the quoted words; another word in the gap means no match.
    QTest::newRow("words apart") << QStringLiteral("он тихо сказал") << "он сказал" << -100 << -1 << -1;
    // A quote that is blank after trimming must not match, even though the scene holds the same
    // spaces. The pair -1, -1 marks a quote that was not found.
    QTest::newRow("blank quote") << QStringLiteral("  ") << "  " << -100 << -1 << -1;
}

void TestWritingCoach::anchor_finds_the_quote() {
    QFETCH(QString, text);
    QFETCH(QString, quote);
    QFETCH(int, preferred);
    QFETCH(int, start);
    QFETCH(int, end);
    // Minus 100 stands for no hint because other negative numbers are valid hints: the table also
    // passes -5.
    const auto hint = preferred == -100 ? std::nullopt : std::optional<qint64>(preferred);
    QCOMPARE(orvel::_anchor(text, quote, hint), std::make_pair(qint64(start), qint64(end)));
}

// ---- Review replies -------------------------------------------------------------------------

void TestWritingCoach::review_reply_becomes_findings_data() {
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("scene");
    QTest::addColumn<QStringList>("lines");  // one per finding, or the error message alone
    // Offsets used in the rows: the doubled word spans 8..13, and the phrase with the verb occurs
    // at 11..21 and again, capitalised, at 38..48.
    const QString scene = QStringLiteral("Вообщем он он ответил ,что согласен!! Он ответил.");

    // Kinds are trimmed and accept Russian names; an unknown or missing kind becomes style, and an
    // unknown or empty severity becomes warning. A replacement equal to the quote is dropped,
    // since it would change nothing.
    QTest::newRow("kinds and severities")
        << QStringLiteral(R"({"issues": [)"
                          R"({"kind": " Орфография ", "severity": "ERROR", "quote": "Вообщем", "replacement": "В общем", "explanation": "раздельно"},)"
                          R"({"kind": "punctuation", "severity": "critical", "quote": " ,что", "replacement": ", что", "explanation": "пробел"},)"
                          R"({"kind": "Логика", "severity": "tip", "quote": "он он", "explanation": "повтор"},)"
                          R"({"severity": "", "quote": "согласен!!", "replacement": "согласен!!", "explanation": "знак"}]})")
        << scene
        << QStringList{"ai-0 spelling error 0..7 «В общем»", "ai-1 style warning 22..26 «, что»",
                       "ai-2 logic tip 8..13 «»", "ai-3 style warning 27..37 «»"};
    // Ids come from the position in the reply, so items 0, 1, 3 and 4, skipped as non-objects or
    // for lack of a quote or explanation, leave gaps. An integer start of 40 picks the match at
    // 38. The last item gives 40.0, which is not taken as a hint, so it falls back to the first
    // match at 11.
    QTest::newRow("hint, absent quote, skipped items keep their numbers")
        << QStringLiteral(R"({"issues": ["строка", 7, {"kind": "grammar", "quote": "он ответил", "start": 40, "explanation": "x"},)"
                          R"({"kind": "grammar", "quote": "", "explanation": "x"}, {"kind": "grammar", "quote": "y"},)"
                          R"({"kind": "spelling", "quote": "нет такого", "explanation": "x"},)"
                          R"({"kind": "grammar", "quote": "он ответил", "start": 40.0, "explanation": "y"}]})")
        << scene
        << QStringList{"ai-2 grammar warning 38..48 «»", "ai-5 spelling warning -1..-1 «»",
                       "ai-6 grammar warning 11..21 «»"};
    // Kind, quote and explanation together form the key. Item 1 differs from item 0 only in letter
    // case and is dropped; item 2 differs in kind and item 3 in explanation, so both stay.
    QTest::newRow("duplicates compared without case")
        << QStringLiteral(R"({"issues": [%1, %2, %3, %4]})")
               .arg(issue_json("style", "он он", "Повтор"), issue_json("style", "ОН ОН", "повтор"),
                    issue_json("grammar", "он он", "повтор"), issue_json("style", "он он", "другое"))
        << scene << QStringList{"ai-0 style warning 8..13 «»", "ai-2 grammar warning 8..13 «»", "ai-3 style warning 8..13 «»"};
    QStringList items;
    QStringList twenty;
    // None of these words occurs in the scene, so the rows show that unanchored findings are kept
    // and count towards the limit of 20.
    for (int i = 0; i < 25; ++i) {
        items << issue_json("spelling", QStringLiteral("слово%1").arg(i));
        if (i < 20) twenty << QStringLiteral("ai-%1 spelling warning -1..-1 «»").arg(i);
    }
    QTest::newRow("25 give 20") << QStringLiteral(R"({"issues": [%1]})").arg(items.join(u',')) << scene << twenty;
    const QString contact = QStringLiteral("Пиши на ivan@mail.ru вечером.");
    const QString masked = orvel::AIClient::_mask_personal_data(contact);
    // Checked before the row is added: if masking changed nothing, the quote would be found at 0
    // and the row would no longer test a masked quote.
    QVERIFY(masked != contact);
    QTest::newRow("masked quote does not anchor")
        << QStringLiteral(R"({"issues": [%1]})").arg(issue_json("style", masked.chopped(1))) << contact
        << QStringList{"ai-0 style warning -1..-1 «»"};
    // A wrong type for the list counts as no findings; only a wrong type for the whole reply is an
    // error.
    QTest::newRow("issues not a list") << R"({"issues": {"kind": "style"}})" << scene << QStringList();
    QTest::newRow("fenced") << "```json\n" + QStringLiteral(R"({"issues": [%1]})").arg(issue_json("style", "он он")) +
                                   "\n```"
                            << scene << QStringList{"ai-0 style warning 8..13 «»"};
    QTest::newRow("array reply") << QStringLiteral("[%1]").arg(issue_json("style", "он он")) << scene
                                 << QStringList{kListError};
    // The lenient reader returns the footnote's list, and a top-level value that is not an object
    // is refused.
    QTest::newRow("footnote first") << R"(Замечания [1]: {"issues": []})" << scene << QStringList{kListError};
    // The list message also serves for a top-level string.
    QTest::newRow("string reply") << R"("всё хорошо")" << scene << QStringList{kListError};
    QTest::newRow("prose") << "Всё хорошо, ошибок нет." << scene << QStringList{kFormatError};
}

void TestWritingCoach::review_reply_becomes_findings() {
    QFETCH(QString, raw);
    QFETCH(QString, scene);
    QFETCH(QStringList, lines);
    SceneReviewReport report;
    const QString error = failure_of([&] { report = orvel::parse_review_response(raw, scene); });
    // A failing row holds the message as its single line, so an unexpected error prints its text
    // in the comparison.
    if (!error.isEmpty()) {
        QCOMPARE(QStringList{error}, lines);
        return;
    }
    QStringList got;
    for (const WritingIssue& issue : report.issues) {
        got << line_of(issue);
        QCOMPARE(issue.source, QStringLiteral("ai"));
        QVERIFY(!issue.quote.isEmpty() && !issue.explanation.isEmpty());
        // An anchored range holds the scene's own letters of the quote.
        if (issue.start >= 0 && !issue.quote.contains(u' ')) {
            // Quotes with a space are left out because whitespace may match a different run in the
            // scene, and then the two texts need not be equal.
            QCOMPARE(scene.mid(issue.start, issue.end - issue.start).toLower(), issue.quote.toLower());
        }
    }
    QCOMPARE(got, lines);
}

void TestWritingCoach::review_summary_and_steps_data() {
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QStringList>("steps");
    // Steps are trimmed, blank ones skipped and the number turned into text before the limit of
    // three applies. That leaves four candidates, and the fourth is dropped.
    QTest::newRow("given") << R"({"summary": "  Итог. ", "next_steps": [" Один ", "", "  ", 5, "Три", "Четыре"]})"
                           << "Итог." << QStringList{"Один", "5", "Три"};
    QTest::newRow("missing") << "{}" << "Проверка завершена." << QStringList();
    QTest::newRow("blank summary, steps not a list") << R"({"summary": " ", "next_steps": "совет"})"
                                                     << "Проверка завершена." << QStringList();
    // Null is treated like a missing key in all three fields.
    QTest::newRow("null values") << R"({"summary": null, "next_steps": null, "issues": null})"
                                 << "Проверка завершена." << QStringList();
}

void TestWritingCoach::review_summary_and_steps() {
    QFETCH(QString, raw);
    QFETCH(QString, summary);
    QFETCH(QStringList, steps);
    const SceneReviewReport report = orvel::parse_review_response(raw, QStringLiteral("текст"));
    QCOMPARE(report.summary, summary);
    QCOMPARE(report.next_steps, steps);
    QVERIFY(report.issues.isEmpty());
}

// ---- Continuation replies -------------------------------------------------------------------

void TestWritingCoach::continuation_reply_data() {
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QStringList>("lines");  // "title|direction|sample|risk", or the error alone
    // Longer than the 80 characters a title may keep.
    const QString long_title = QString(100, u'т');
    // The limit of three counts accepted items, not positions: the stray string and the blank
    // direction are skipped, so the fifth entry is still the third idea. A missing title gets the
    // default word.
    QTest::newRow("four give three")
        << QStringLiteral(R"(Вот: {"suggestions": [)"
                          R"({"title": " Тихо ", "direction": " Она уходит. ", "sample": "Дверь закрылась.", "risk": "мелодрама"},)"
                          R"({"direction": "Приходит брат."}, "мусор", {"title": "", "direction": " "},)"
                          R"({"title": "%1", "direction": "Пожар."}, {"direction": "Четвёртое."}]})")
               .arg(long_title)
        << QStringList{"Тихо|Она уходит.|Дверь закрылась.|мелодрама", "Направление|Приходит брат.||",
                       QString(80, u'т') + "|Пожар.||"};
    // Each field has its own limit: direction 700, sample 500, risk 400.
    QTest::newRow("cut lengths")
        << QStringLiteral(R"({"suggestions": [{"direction": "%1", "sample": "%2", "risk": "%3"}]})")
               .arg(QString(800, u'д'), QString(600, u'с'), QString(450, u'р'))
        << QStringList{"Направление|" + QString(700, u'д') + "|" + QString(500, u'с') + "|" + QString(400, u'р')};
    // Unlike a review without findings, a continuation without a usable direction is an error.
    QTest::newRow("no direction anywhere") << R"({"suggestions": [{"title": "Одно"}, {"direction": ""}]})"
                                           << QStringList{kNoContinuation};
    QTest::newRow("suggestions not a list") << R"({"suggestions": {"direction": "x"}})" << QStringList{kNoContinuation};
    QTest::newRow("array reply") << R"([{"direction": "x"}])" << QStringList{kContinuationFormat};
    QTest::newRow("prose") << "Продолжите сами." << QStringList{kFormatError};
}

void TestWritingCoach::continuation_reply() {
    QFETCH(QString, raw);
    QFETCH(QStringList, lines);
    ContinuationResult result;
    const QString error = failure_of([&] { result = orvel::parse_continuation_response(raw); });
    QStringList got;
    if (!error.isEmpty()) got << error;
    // After an error the result is still in its default state, so the loop adds nothing and the
    // message stands alone.
    for (const auto& item : result.suggestions) {
        got << QStringList{item.title, item.direction, item.sample, item.risk}.join(u'|');
    }
    QCOMPARE(got, lines);
}

void TestWritingCoach::results_cross_as_json() {
    const QString scene = QStringLiteral("Вообщем он он ответил.");
    const SceneReviewReport report = orvel::parse_review_response(
        QStringLiteral(R"({"summary": "Итог", "issues": [%1, %2], "next_steps": ["Шаг"]})")
            .arg(issue_json("spelling", "Вообщем"), issue_json("style", "нет в тексте")),
        scene);
    const QString json = report.to_json();
    QVERIFY(json.contains(QStringLiteral("Вообщем")));  // non-ASCII kept, not escaped
    // The whole report is compared after the round trip, so a field left out of either direction
    // of the conversion would show wherever its value differs from the default.
    QCOMPARE(SceneReviewReport::from_json(json), report);
    // The unanchored mark must survive as a negative number, or the finding would seem to point
    // into the text.
    QCOMPARE(SceneReviewReport::from_json(json).issues.at(1).start, -1);

    const ContinuationResult ideas =
        orvel::parse_continuation_response(R"({"suggestions": [{"title": "Т", "direction": "Д", "risk": "Р"}]})");
    QCOMPARE(ContinuationResult::from_json(ideas.to_json()), ideas);
}

// ---- Requests -------------------------------------------------------------------------------

void TestWritingCoach::limited_prompt_keeps_the_scene_data() {
    // The request is clamped to 6000..60000, with zero meaning 24000. In these rows the scene's
    // share is 68 percent of the limit, at most 18000: 6000 gives 4080 and 24000 gives 16320,
    // while 60000 would give 40800 and is held to 18000.
    QTest::addColumn<int>("max_chars");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("scene_cap");
    QTest::newRow("smallest") << 6000 << 6000 << 4080;
    QTest::newRow("below the smallest") << 100 << 6000 << 4080;
    QTest::newRow("default") << 24000 << 24000 << 16320;
    QTest::newRow("zero is the default") << 0 << 24000 << 16320;
    QTest::newRow("largest") << 60000 << 60000 << 18000;
    QTest::newRow("above the largest") << 90000 << 60000 << 18000;
}

void TestWritingCoach::limited_prompt_keeps_the_scene() {
    QFETCH(int, max_chars);
    QFETCH(int, limit);
    QFETCH(int, scene_cap);
    // Every position of the scene is told apart by its neighbours: a cut one character off shows.
    QString scene;
    for (int i = 0; scene.size() < 30000; ++i) scene += QStringLiteral("%1 ").arg(i);
    // More than the largest scene share of 18000, so the scene is cut in every row.
    scene.truncate(30000);
    QString context;
    while (context.size() < 30000) context += QStringLiteral("контекст книги ");
    context.truncate(30000);
    const QString header = orvel::scene_header(QStringLiteral("Глава"), QStringLiteral("Сцена"));
    QCOMPARE(header, QStringLiteral("ОТКРЫТАЯ СЦЕНА [Глава / Сцена]"));

    // A review keeps the beginning of the scene, while a continuation keeps its end, where the new
    // text has to join on.
    for (const bool tail : {false, true}) {
        const QString prompt = tail ? orvel::build_continuation_prompt(context, QStringLiteral("Глава"),
                                                                       QStringLiteral("Сцена"), scene, max_chars)
                                    : orvel::build_review_prompt(context, QStringLiteral("Глава"),
                                                                 QStringLiteral("Сцена"), scene, max_chars);
        const QString part = tail ? scene.right(scene_cap) : scene.left(scene_cap);
        const QString instruction = tail ? orvel::CONTINUATION_INSTRUCTION : orvel::REVIEW_INSTRUCTION;
        // The parts that are never shortened further: header, scene share and instruction. Their
        // length decides how much context fits.
        const QString frame = "\n\n" + header + ":\n---\n" + part + "\n---\n" + instruction;
        QVERIFY2(prompt.endsWith(frame), qPrintable(QString::number(tail)));
        const QString kept = prompt.chopped(frame.size());
        // The context gives way, and only as far as the frame needs.
        QVERIFY(context.startsWith(kept));
        // Trailing whitespace is trimmed after the cut, so the prompt can end up a little shorter
        // than the limit; the size check therefore uses at most, not equal.
        QCOMPARE(kept, orvel::trim_end(context.left(std::min<qsizetype>(context.size(), limit - frame.size()))));
        QVERIFY(prompt.size() <= limit);
        // Both public builders must agree with the shared one, which differs between them only by
        // the instruction and the tail flag.
        QCOMPARE(orvel::_limited_prompt(context, header, scene, instruction, max_chars, tail), prompt);
    }
    // No context at all: the frame alone.
    QVERIFY(orvel::build_review_prompt(QString(), "Г", "С", QStringLiteral("Текст."), max_chars).startsWith("\n\nОТКРЫТАЯ"));
}

void TestWritingCoach::book_context_sections_and_flags() {
    Book book;
    const qint64 one = book.store->add_chapter(QStringLiteral("Начало"));
    const qint64 open = book.scene(one, QStringLiteral("Утро"), QStringLiteral("Открытая сцена."));
    // A whitespace-only scene is still listed in the structure but gives no excerpt.
    book.scene(one, QStringLiteral("Пустая"), QStringLiteral("  \n "));
    book.scene(one, QStringLiteral("Вечер"), QStringLiteral("Алёна ждала у моста."));
    book.store->add_character(QStringLiteral("Иван"), QStringLiteral("Кузнец."));
    book.store->add_event(QStringLiteral("Весна"), QStringLiteral("Свадьба"), QStringLiteral("в деревне"));

    // Pins the section order and separators. The open scene appears in the structure, yet not
    // among the excerpts, because the prompt carries its text separately.
    QCOMPARE(orvel::build_book_context(*book.store, open),
             QStringLiteral("СТРУКТУРА:\nНачало\n  - Утро\n  - Пустая\n  - Вечер\n\n"
                            "КАРТОЧКИ:\nПерсонаж: Иван\nКузнец.\n\n"
                            "ХРОНОЛОГИЯ:\nВесна — Свадьба: в деревне\n\n"
                            "ДРУГИЕ СЦЕНЫ (фрагменты):\n[Начало / Вечер]\nАлёна ждала у моста."));
    ContextFlags flags;
    flags.structure = flags.cards = flags.timeline = false;
    QCOMPARE(orvel::build_book_context(*book.store, open, 12000, flags),
             QStringLiteral("ДРУГИЕ СЦЕНЫ (фрагменты):\n[Начало / Вечер]\nАлёна ждала у моста."));
    // Clears the third scene, the only one besides the open scene that had text. The section then
    // stays, with a placeholder, because its flag is still on.
    book.store->save_scene_content(book.store->outline().chapters[0].scenes[2].id, QString());
    QCOMPARE(orvel::build_book_context(*book.store, open, 12000, flags), QStringLiteral("ДРУГИЕ СЦЕНЫ (фрагменты):\n(нет)"));
    // With all four flags off the context is a notice rather than an empty string, which differs
    // from a section that is on but has nothing to show.
    flags.excerpts = false;
    QCOMPARE(orvel::build_book_context(*book.store, open, 12000, flags), QStringLiteral("КОНТЕКСТ КНИГИ ОТКЛЮЧЁН АВТОРОМ."));
    // An empty settings map switches everything on.
    QCOMPARE(ContextFlags::from_json(Json::object()), ContextFlags{});
}

void TestWritingCoach::book_context_other_scenes_and_cut() {
    Book book;
    const qint64 chapter = book.store->add_chapter(QStringLiteral("Г"));
    // 1000 characters each: blocks of "[Г / N]\n" + 900, so the seventh block reaches 6000.
    QList<qint64> ids;
    for (int i = 0; i < 9; ++i) {
        // Scene 1 starts with 950 spaces, more than the 900 characters an excerpt takes. It must
        // still be included, so blankness is judged on the whole text.
        QString text = i == 1 ? QString(950, u' ') + QStringLiteral("поздний текст") : QString();
        while (text.size() < 1000) text += QString::number(i).repeated(10) + u' ';
        ids << book.scene(chapter, QString::number(i), text.left(1000));
    }
    ContextFlags flags;
    flags.structure = flags.cards = flags.timeline = false;
    // A block is 8 characters of heading plus 900 of text. Six blocks make 5448, still under 6000,
    // so a seventh is added; 6356 then stops the collection before scene 8.
    const QString context = orvel::build_book_context(*book.store, ids[0], 60000, flags);
    // The separator includes the opening bracket of the next heading, so blocks after the first
    // lose theirs. That is why the last block is compared without it.
    QStringList blocks = context.mid(QStringLiteral("ДРУГИЕ СЦЕНЫ (фрагменты):\n").size()).split(QStringLiteral("\n\n["));
    QCOMPARE(blocks.size(), 7);  // scenes 1..7: the open scene is skipped, 8 is past the total
    QVERIFY(blocks[0].startsWith(QStringLiteral("[Г / 1]\n") + QString(900, u' ')));  // blank start, text later
    QCOMPARE(blocks[0].size(), QStringLiteral("[Г / 1]\n").size() + 900);
    QVERIFY(blocks[6].startsWith(QStringLiteral("Г / 7]\n7777777777 ")));

    // A context past the cap: its first cap − 48 characters, then the marker.
    book.store->add_event(QStringLiteral("Т"), QStringLiteral("Событие"), QString(40000, u'ж'));
    flags.timeline = true;
    flags.excerpts = false;
    const QString cut = orvel::build_book_context(*book.store, ids[0], 24000, flags);
    // 24000 less 48 leaves 23952 characters of context. The marker's 36 fit into the reserve, so
    // the total of 23988 stays below the cap.
    QCOMPARE(cut.size(), 23952 + kCutNote.size());
    QVERIFY(cut.startsWith(QStringLiteral("ХРОНОЛОГИЯ:\nТ — Событие: жжж")));
    QVERIFY(cut.endsWith(QStringLiteral("ж") + kCutNote));
    // The cap never falls under 1000.
    QCOMPARE(orvel::build_book_context(*book.store, ids[0], 10, flags).size(), 952 + kCutNote.size());
}

// Runs both calls through a real client and checks what was sent as well as what came back.
void TestWritingCoach::requests_reach_the_service() {
    FakeAiServer server;
    const orvel::AIClient client(local_snapshot(server), server.endpoints());
    // Longer than the 16320 characters a default review sends, so the misspelt word, at 20001
    // after the space, is not in the prompt.
    QString scene = QString(20000, u'а');
    scene += QStringLiteral(" Вообщем конец.");
    // Replies are queued just before the call that will consume them.
    server.queue("/v1/chat/completions",
                 FakeReply::chat(QStringLiteral(R"({"issues": [%1]})").arg(issue_json("spelling", "вообщем"))));
    const SceneReviewReport report = orvel::review_scene(client, QStringLiteral("КОНТЕКСТ"), QStringLiteral("Г"),
                                                         QStringLiteral("С"), scene);
    // The quote lies past the part that was sent, yet it is found in the whole scene.
    QCOMPARE(report.issues.value(0).start, 20001);

    server.queue("/v1/chat/completions",
                 FakeReply::chat(QStringLiteral("```json\n{\"suggestions\": [{\"direction\": \"Дальше.\"}]}\n```")));
    const ContinuationResult ideas = orvel::suggest_continuations(client, QStringLiteral("КОНТЕКСТ"),
                                                                  QStringLiteral("Г"), QStringLiteral("С"), scene, 6000);
    QCOMPARE(ideas.suggestions.value(0).direction, QStringLiteral("Дальше."));

    // Taken before the failing call below, so the count of two covers only the successful review
    // and continuation.
    const auto requests = server.requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[0].json().value(QStringLiteral("max_tokens")).toInt(), 3200);
    QCOMPARE(sent_text(requests[0], 0), orvel::REVIEW_SYSTEM);
    // The prompt is rebuilt with the default limit, which shows that the call passes the context
    // and scene on unchanged.
    QCOMPARE(sent_text(requests[0], 1), orvel::build_review_prompt(QStringLiteral("КОНТЕКСТ"), QStringLiteral("Г"),
                                                                   QStringLiteral("С"), scene));
    QCOMPARE(requests[1].json().value(QStringLiteral("max_tokens")).toInt(), 1800);
    QCOMPARE(sent_text(requests[1], 0), orvel::CONTINUATION_SYSTEM);
    QVERIFY(sent_text(requests[1], 1).contains(QStringLiteral("---\n") + scene.right(4080) + QStringLiteral("\n---\n")));
    // Counting line breaks catches a system prompt that lost or gained a line; its wording is not
    // checked here.
    QCOMPARE(orvel::REVIEW_SYSTEM.count(u'\n'), 20);
    QCOMPARE(orvel::CONTINUATION_SYSTEM.count(u'\n'), 13);

    // A service error must reach the caller as a message with the status code, not as an empty
    // report.
    server.queue("/v1/chat/completions", FakeReply::json("{}", 500));
    QVERIFY(failure_of([&] { orvel::review_scene(client, {}, "Г", "С", scene); }).startsWith(QStringLiteral("Ошибка API (500)")));
}

// ---- Connection test ------------------------------------------------------------------------

void TestWritingCoach::probe_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("result");  // the returned sentence or the error's text
    // One anchored finding is enough: the first quote is absent, but the second matches the
    // doubled word regardless of letter case.
    QTest::newRow("control error quoted")
        << 200 << QStringLiteral(R"({"issues": [%1, %2]})").arg(issue_json("spelling", "нет такого"), issue_json("grammar", "ОН ОН"))
        << "Подключение, структурированный ответ и контрольная проверка работают.";
    // The corrected spelling is not in the control scene, so naming the mistake without quoting it
    // exactly fails the probe.
    QTest::newRow("paraphrased") << 200 << QStringLiteral(R"({"issues": [%1]})").arg(issue_json("spelling", "В общем"))
                                 << kInstructError;
    QTest::newRow("no findings") << 200 << R"({"summary": "Ошибок нет."})" << kInstructError;
    QTest::newRow("prose") << 200 << "В сцене есть ошибки: «вообщем»." << kFormatError;
    QTest::newRow("list") << 200 << R"([{"quote": "Вообщем"}])" << kListError;
    // The reply column is unused here; the text comes from the error body set in the test.
    QTest::newRow("service failure") << 500 << "" << "Ошибка API (500): модель не загружена";
}

void TestWritingCoach::probe() {
    QFETCH(int, status);
    QFETCH(QString, reply);
    QFETCH(QString, result);
    FakeAiServer server;
    // The server must be set up before the probe runs, since the probe sends its request at once.
    server.script("/v1/chat/completions", status == 200 ? FakeReply::chat(reply)
                                                        : FakeReply::json(QStringLiteral("модель не загружена").toUtf8(), status));
    const orvel::AIClient client(local_snapshot(server), server.endpoints());
    QString got;
    const QString error = failure_of([&] { got = orvel::probe_writing_coach(client); });
    // The row has one column for both outcomes, so success is told from failure by whether an
    // error text was collected.
    QCOMPARE(error.isEmpty() ? got : error, result);

    const auto requests = server.requests();
    // The probe settles the matter in one request, even when the reply is unusable or the service
    // fails.
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].json().value(QStringLiteral("max_tokens")).toInt(), 900);
    QCOMPARE(sent_text(requests[0], 0), orvel::REVIEW_SYSTEM);
    // The control scene is fixed and goes out without book context, so the outcome depends only on
    // the model and the connection.
    QCOMPARE(sent_text(requests[0], 1),
             QStringLiteral("Контроль качества. Проверь сцену и перечисли очевидные ошибки точными цитатами:\n---\n"
                            "Вообщем он он ответил ,что согласен!!\n---"));
}

// Creates a QCoreApplication, whose event loop the network code needs, without requiring a
// display. The generated moc file is included after it because the Q_OBJECT class is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(TestWritingCoach)
#include "test_writing_coach.moc"
