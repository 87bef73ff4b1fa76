/*
 * Checks how scenes are sent to a model and how the characters, places, events and relations it
 * names are merged into the store. The work has three steps: prepare() picks the scenes, send()
 * asks about them and packs the replies as JSON, merge_and_report() writes them and returns the
 * report; run() covers the whole path. A hash stored for a merged scene decides what the next run
 * may skip, so it must be kept only together with that scene's facts. A scripted local server
 * plays the model.
 */
#include "ai/support/fake_ai_server.h"
#include "app/ai/ai_client.h"
#include "app/ai/extractor.h"
#include "app/core/count_words.h"
#include "app/core/sqlite_db.h"
#include "app/core/storage.h"
#include "tests/support/storage_test_access.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace orvel;
using orvel::test::FakeAiServer;
using orvel::test::FakeReply;

namespace {

const QByteArray CHAT = "/v1/chat/completions";

// The initialisers run from top to bottom: the directory first, then the store opened in it, then
// a chapter added through the store. Reordering the members would use one before it exists.
struct Book {
    QTemporaryDir dir;
    std::unique_ptr<Storage> store{std::make_unique<Storage>(dir.path())};
    qint64 chapter = store->add_chapter(QStringLiteral("Первая"));

    qint64 scene(const QString& text, const QString& title = QStringLiteral("Утро")) {
        const qint64 id = store->add_scene(chapter, title);
        store->save_scene_content(id, text);
        return id;
    }
};

QString text_of(int chars) {
    // The sentence is 35 characters long with its closing space. Callers depend on exact lengths,
    // and the ones used here do not end in a blank, so trimming leaves them alone: 100 is two
    // sentences and 30 characters more.
    QString text;
    while (text.size() < chars) text += QStringLiteral("Иван ковал подкову у старой кузни. ");
    return text.left(chars);
}

AIClient client_of(const FakeAiServer& server) {
    config::AiSnapshot taken;
    taken.ai = {{"provider", "openai"}, {"base_url", server.local_url().toStdString()}, {"api_key", "sk"}};
    return AIClient(taken, server.endpoints());
}

QString sent_user_text(const test::RecordedRequest& request) {
    return request.json().value(QStringLiteral("messages")).toArray().at(1).toObject().value(QStringLiteral("content")).toString();
}

// A reply naming one character with one fact.
QString character_reply(const QString& name, const QString& fact) {
    // Both values go in with one arg() call and without JSON escaping, so they must not contain
    // quotes or backslashes.
    return QStringLiteral(R"({"characters": [{"name": "%1", "facts": ["%2"]}]})").arg(name, fact);
}

// Everything the merge can write, one line per row, in a fixed order.
QString world_of(Storage& store) {
    QStringList lines;
    for (const StorageRow& row : store.characters()) {
        lines << QStringLiteral("персонаж %1: %2").arg(row.text(QStringLiteral("name")), row.text(QStringLiteral("card")));
    }
    for (const StorageRow& row : store.locations()) {
        lines << QStringLiteral("место %1: %2").arg(row.text(QStringLiteral("name")), row.text(QStringLiteral("card")));
    }
    for (const StorageRow& row : store.events()) {
        lines << QStringLiteral("событие %1|%2|%3")
                     .arg(row.text(QStringLiteral("time_label")), row.text(QStringLiteral("title")),
                          row.text(QStringLiteral("description")));
    }
    for (const StorageRow& row : store.relations()) {
        lines << QStringLiteral("связь %1|%2|%3|%4")
                     .arg(row.text(QStringLiteral("source")), row.text(QStringLiteral("target")),
                          row.text(QStringLiteral("kind")), row.text(QStringLiteral("note")));
    }
    return lines.join(u'\n');
}

// SHA-256 hex digests of the texts' UTF-8 bytes by Debian's own Python.
QStringList python_digests(const QStringList& texts) {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import hashlib, json, sys\n"
                                 "for t in json.loads(sys.stdin.buffer.read().decode('utf-8')):\n"
                                 "    print(hashlib.sha256(t.encode('utf-8')).hexdigest())")});
    // An interpreter that is missing or fails gives an empty list. The callers compare with it or
    // check its size, so this shows up as a failed test.
    if (!python.waitForStarted()) return {};
    // The texts travel as a JSON array on stdin, so that empty strings, line separators and emoji
    // arrive unchanged. Closing the write channel afterwards is required: Python's read() waits
    // for the end of input.
    python.write(QJsonDocument(QJsonArray::fromStringList(texts)).toJson());
    python.closeWriteChannel();
    if (!python.waitForFinished() || python.exitCode() != 0) return {};
    return QString::fromUtf8(python.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

}  // namespace

class TestExtractor : public QObject {
    Q_OBJECT

private slots:
    void content_hash_matches_python();
    void parse_json_data();
    void parse_json();
    void merge_data();
    void merge();
    void failure_at_three_of_five_keeps_the_first_two();
    void unreadable_reply_is_sent_again();
    void nothing_to_send_data();
    void nothing_to_send();
    void stop_between_scenes();
    void store_failure_takes_back_the_whole_reply();
};

void TestExtractor::content_hash_matches_python() {
    // The texts cover the empty string, plain ASCII, multi-byte letters, a character outside the
    // BMP with a no-break space and U+2028, and a long text. Hashing the UTF-16 data instead of
    // UTF-8 would change every digest but the first.
    const QStringList texts{QString(), QStringLiteral("abc"), QStringLiteral("Ёжик в тумане — «туман»."),
                            QStringLiteral("😀 \u00a0тире\u2028строка"), text_of(5000)};
    QStringList ours;
    for (const QString& text : texts) {
        ours << Extractor::_content_hash(text);
        QCOMPARE(ours.last().size(), 64);
        QCOMPARE(ours.last(), ours.last().toLower());
    }
    QCOMPARE(ours, python_digests(texts));
}

void TestExtractor::parse_json_data() {
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("names");  // the "characters" names, or "fails"
    QTest::newRow("plain") << R"({"characters": [{"name": "Иван"}]})" << "Иван";
    QTest::newRow("json fence") << "```json\n{\"characters\": [{\"name\": \"Иван\"}]}\n```" << "Иван";
    QTest::newRow("bare fence") << "```\n  {\"characters\": [{\"name\": \"Ольга\"}]}  ```" << "Ольга";
    QTest::newRow("prose around") << "Вот данные: {\"characters\": [{\"name\": \"Пётр\"}]} — готово." << "Пётр";
    QTest::newRow("list before it") << "[1] {\"characters\": [{\"name\": \"Вера\"}]}" << "Вера";
    QTest::newRow("no braces") << "Персонажей нет." << "fails";
    // The span from the first "{" to the last "}" is read, here an object without lists.
    QTest::newRow("a list of objects") << "[{\"name\": \"Иван\"}]" << "";
    QTest::newRow("closing brace first") << "} нет {" << "fails";
    QTest::newRow("broken") << "{\"characters\": [}" << "fails";
    QTest::newRow("two objects") << "{\"a\": 1} и {\"b\": 2}" << "fails";
}

void TestExtractor::parse_json() {
    QFETCH(QString, raw);
    QFETCH(QString, names);
    QString got;
    try {
        QStringList found;
        for (const QJsonValue& value : Extractor::_parse_json(raw).value(QStringLiteral("characters")).toArray()) {
            found << value.toObject().value(QStringLiteral("name")).toString();
        }
        got = found.join(u',');
    } catch (const AIError&) {
        // Failure needs a word of its own, because a readable object without characters gives an
        // empty string, as in the row with a list of objects.
        got = QStringLiteral("fails");
    }
    QCOMPARE(got, names);
}

void TestExtractor::merge_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QList<int>>("counts");  // characters, facts, locations, events, relations
    QTest::addColumn<QString>("world");      // what the store holds afterwards
    // This is what merge() puts in the store beforehand. Places and events are printed between
    // characters and relations, so rows that add them splice their lines in: section 0 is Иван's
    // line, and everything from section 1 on is the relation.
    const QString before = QStringLiteral("персонаж Иван: Кузнец.\nсвязь Иван|Ольга|любит|");
    const QString ref = QStringLiteral("(Первая / Утро)");

    QTest::newRow("empty object") << "{}" << QList<int>{0, 0, 0, 0, 0} << before;
    // Entries of the wrong type are skipped one by one, and a list given as text or as an object
    // counts as empty; the reply as a whole is not refused.
    QTest::newRow("not objects") << R"({"characters": ["Пётр", 5, null, []], "locations": "Москва",
                                        "events": [["Бал"]], "relations": {"source": "a", "target": "b", "kind": "c"}})"
                                 << QList<int>{0, 0, 0, 0, 0} << before;
    QTest::newRow("blank names and titles")
        << R"({"characters": [{"name": "  ", "facts": ["высокий"]}, {"name": 7}],
               "locations": [{"name": "", "facts": ["сырой"]}], "events": [{"title": " ", "description": "x"}],
               "relations": [{"source": "Иван", "target": " ", "kind": "любит"}]})"
        << QList<int>{0, 0, 0, 0, 0} << before;
    // The names are usable and get their cards; just the malformed facts are dropped, which leaves
    // the cards empty. The blanks around " Пётр " are trimmed.
    QTest::newRow("facts not a list") << R"({"characters": [{"name": " Пётр ", "facts": "высокий"}],
                                             "locations": [{"name": "Кузня", "facts": {"a": "b"}}]})"
                                      << QList<int>{1, 0, 1, 0, 0}
                                      << before.section(u'\n', 0, 0) + QStringLiteral("\nперсонаж Пётр: \nместо Кузня: \n") +
                                             before.section(u'\n', 1);
    // ИВАН finds the existing Иван, whose card is extended and not replaced, so the count of
    // characters stays 0. Of five facts one counts: the blank and the number are skipped, and the
    // other two repeat "левша" after trimming.
    QTest::newRow("other capitalisation, repeated and blank facts")
        << R"({"characters": [{"name": "ИВАН", "facts": ["левша", " ", 7, "левша", " левша "]}]})"
        << QList<int>{0, 1, 0, 0, 0}
        << QStringLiteral("персонаж Иван: Кузнец.\n- левша ") + ref + QStringLiteral("\nсвязь Иван|Ольга|любит|");
    // The second entry finds the place that the first has just created, so matching sees additions
    // from the same reply. The first fact of an empty card starts without a line break. Both facts
    // are written, yet the facts count stays 0.
    QTest::newRow("place facts are not counted")
        << R"({"locations": [{"name": "Кузня", "facts": ["у реки"]}, {"name": "кузня", "facts": ["дымная"]}]})"
        << QList<int>{0, 0, 1, 0, 0}
        << before.section(u'\n', 0, 0) + QStringLiteral("\nместо Кузня: - у реки ") + ref + QStringLiteral("\n- дымная ") +
               ref + u'\n' + before.section(u'\n', 1);
    // The later "ярмарка" is dropped whole and does not change the first description. Without a
    // description the scene reference still follows its space, hence "| (" in the line for Пожар.
    QTest::newRow("events once by title, description may be absent")
        << R"({"events": [{"time_label": " весна ", "title": " Ярмарка ", "description": " Шум. "},
                          {"title": "ярмарка", "description": "снова"}, {"title": "Пожар"}]})"
        << QList<int>{0, 0, 0, 2, 0}
        << before.section(u'\n', 0, 0) + QStringLiteral("\nсобытие весна|Ярмарка|Шум. ") + ref +
               QStringLiteral("\nсобытие |Пожар| ") + ref + u'\n' + before.section(u'\n', 1);
    // The first relation matches the stored one in all three fields apart from case. The second
    // runs from Ольга to Иван with another kind, so it is new, and its note holds the scene
    // reference.
    QTest::newRow("relations once without regard to case")
        << R"({"relations": [{"source": "иван", "target": "ОЛЬГА", "kind": "Любит"},
                             {"source": " Ольга ", "target": "Иван", "kind": "боится"}]})"
        << QList<int>{0, 0, 0, 0, 1} << before + QStringLiteral("\nсвязь Ольга|Иван|боится|") + ref;
}

void TestExtractor::merge() {
    QFETCH(QString, reply);
    QFETCH(QList<int>, counts);
    QFETCH(QString, world);
    Book book;
    book.store->add_character(QStringLiteral("Иван"), QStringLiteral("Кузнец."));
    book.store->add_relation(QStringLiteral("Иван"), QStringLiteral("Ольга"), QStringLiteral("любит"));
    FakeAiServer server;
    const AIClient client = client_of(server);
    Extractor extractor(client, *book.store);

    ExtractionCounts added;
    extractor._merge(Extractor::_parse_json(reply), QStringLiteral("Первая"), QStringLiteral("Утро"), added);
    QCOMPARE((QList<int>{added.characters, added.facts, added.locations, added.events, added.relations}), counts);
    QCOMPARE(world_of(*book.store), world);

    // The same reply again from the same scene adds nothing.
    ExtractionCounts again;
    // Facts are stored with their scene reference, so a repeated merge has to recognise its own
    // earlier line, such as "- левша (Первая / Утро)", and not append it a second time.
    extractor._merge(Extractor::_parse_json(reply), QStringLiteral("Первая"), QStringLiteral("Утро"), again);
    QCOMPARE((QList<int>{again.characters, again.facts, again.locations, again.events, again.relations}),
             (QList<int>{0, 0, 0, 0, 0}));
    QCOMPARE(world_of(*book.store), world);
}

void TestExtractor::failure_at_three_of_five_keeps_the_first_two() {
    Book book;
    QStringList texts;
    QList<qint64> ids;
    for (int i = 1; i <= 5; ++i) {
        // Scene 5 is longer than one request carries.
        const QString text = QStringLiteral("  \n") + text_of(i == 5 ? 15000 : 100 + i) + QStringLiteral(" \n");
        // Requests and hashes are based on the trimmed text, so the digests are taken from it and
        // not from the padded content that was stored.
        texts << text.trimmed();
        ids << book.scene(text, QStringLiteral("Сцена %1").arg(i));
    }
    // At 30 characters this is below the minimum of 40: the scene is neither sent nor counted in
    // the reports, which speak of five scenes.
    book.scene(QStringLiteral("Коротко: меньше сорока знаков."), QStringLiteral("Заметка"));
    const QStringList digests = python_digests(texts);
    QCOMPARE(digests.size(), 5);

    FakeAiServer server;
    // Queued replies are used once each, in order; after them the scripted "{}" answers the later
    // requests.
    server.queue(CHAT, FakeReply::chat(character_reply(QStringLiteral("Иван"), QStringLiteral("кузнец"))));
    server.queue(CHAT, FakeReply::chat(character_reply(QStringLiteral("Ольга"), QStringLiteral("дочь мельника"))));
    server.queue(CHAT, FakeReply::json(R"({"error": {"message": "overloaded"}})", 500));
    server.script(CHAT, FakeReply::chat(QStringLiteral("{}")));
    const AIClient client = client_of(server);
    Extractor extractor(client, *book.store);

    const QString report = extractor.run();
    QVERIFY2(report.startsWith(QStringLiteral("Ошибка: ")), qPrintable(report));
    // Three requests, not five: the failed one is not repeated, and it ends the sending.
    QCOMPARE(server.requests().size(), 3);
    QCOMPARE(book.store->scan_hash(ids[0]), digests[0]);
    QCOMPARE(book.store->scan_hash(ids[1]), digests[1]);
    for (int i = 2; i < 5; ++i) QCOMPARE(book.store->scan_hash(ids[i]), std::nullopt);
    QCOMPARE(world_of(*book.store), QStringLiteral("персонаж Иван: - кузнец (Первая / Сцена 1)\n"
                                                   "персонаж Ольга: - дочь мельника (Первая / Сцена 2)"));

    const test::RecordedRequest first = server.requests().at(0);
    QCOMPARE(first.json().value(QStringLiteral("max_tokens")).toInt(), 3000);
    QCOMPARE(first.json().value(QStringLiteral("messages")).toArray().at(0).toObject().value(QStringLiteral("content")).toString(),
             EXTRACTION_SYSTEM);
    const QString request = sent_user_text(first);
    QVERIFY(request.startsWith(QStringLiteral("Извлеки из фрагмента книги данные строго в таком JSON-формате:\n"
                                              "{\"characters\": [{\"name\": \"Имя\", \"facts\": [")));
    QVERIFY(request.endsWith(QStringLiteral("Включай только то, что ПРЯМО сказано в тексте. Пустые списки допустимы.\n\n"
                                            "Фрагмент (Первая / Сцена 1):\n---\n") +
                             texts[0] + QStringLiteral("\n---")));

    // The rerun sends the three that were not merged; the long one cut to 12000 characters.
    const QString rerun = extractor.run();
    QCOMPARE(server.requests().size(), 6);
    // The replies are "{}", so nothing is added, but the three scenes still count as scanned. The
    // skipped two are those merged in the first run.
    QCOMPARE(rerun, QStringLiteral("Просканировано сцен: 3, пропущено без изменений: 2. Добавлено — персонажей: 0, "
                                   "фактов: 0, локаций: 0, событий: 0, связей: 0. Смотрите вкладки «Персонажи», "
                                   "«Места», «Сюжет», «Связи»."));
    QVERIFY(sent_user_text(server.requests().at(3)).contains(QStringLiteral("(Первая / Сцена 3)")));
    QVERIFY(sent_user_text(server.requests().at(5)).endsWith(QStringLiteral("---\n") + cut_text(texts[4], 12000) +
                                                              QStringLiteral("\n---")));
    // The hash covers the full 15000 characters of scene 5, not just the 12000 that were sent, so
    // a change past the cut also brings the scene back.
    for (int i = 0; i < 5; ++i) QCOMPARE(book.store->scan_hash(ids[i]), digests[i]);

    // Nothing changed: nothing is sent. A rescan sends every scene again.
    QCOMPARE(extractor.run(), QStringLiteral("Все сцены (5) не менялись с прошлого сканирования — запросы к ИИ не "
                                             "отправлялись. При необходимости запустите «ИИ → Пересканировать всю книгу»."));
    QCOMPARE(server.requests().size(), 6);
    QVERIFY(extractor.run(false).startsWith(QStringLiteral("Просканировано сцен: 5. Добавлено — ")));
    QCOMPARE(server.requests().size(), 11);

    // A changed scene is sent again, alone.
    book.store->save_scene_content(ids[1], texts[1] + QStringLiteral(" Ольга ушла."));
    QVERIFY(extractor.run().startsWith(QStringLiteral("Просканировано сцен: 1, пропущено без изменений: 4.")));
    QVERIFY(sent_user_text(server.requests().last()).contains(QStringLiteral("Ольга ушла.")));
}

void TestExtractor::unreadable_reply_is_sent_again() {
    Book book;
    const qint64 id = book.scene(text_of(200));
    FakeAiServer server;
    server.queue(CHAT, FakeReply::chat(QStringLiteral("Персонажей в этом фрагменте нет.")));
    server.script(CHAT, FakeReply::chat(QStringLiteral("```json\n") + character_reply(QStringLiteral("Иван"), QStringLiteral("кузнец")) +
                                        QStringLiteral("\n```")));
    const AIClient client = client_of(server);
    Extractor extractor(client, *book.store);

    // A reply without JSON is no error for the run: the scene counts as scanned, yet merged()
    // stays 0 and no hash is stored. A stored hash would make the next run skip the scene and lose
    // its facts.
    QCOMPARE(extractor.run(), QStringLiteral("Просканировано сцен: 1. Добавлено — персонажей: 0, фактов: 0, локаций: 0, "
                                             "событий: 0, связей: 0. Смотрите вкладки «Персонажи», «Места», «Сюжет», «Связи»."));
    QCOMPARE(extractor.merged(), 0);
    QCOMPARE(book.store->scan_hash(id), std::nullopt);
    QCOMPARE(world_of(*book.store), QString());

    QVERIFY(extractor.run().startsWith(QStringLiteral("Просканировано сцен: 1. Добавлено — персонажей: 1, фактов: 1,")));
    QCOMPARE(server.requests().size(), 2);
    QCOMPARE(book.store->scan_hash(id), Extractor::_content_hash(text_of(200)));
}

void TestExtractor::nothing_to_send_data() {
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<bool>("only_changed");
    QTest::addColumn<QString>("report");
    const QString no_text = QStringLiteral("В книге пока нет текста для анализа.");
    QTest::newRow("empty book") << QStringList() << true << no_text;
    // 39 code points, one of them outside the Basic Multilingual Plane, padded with spaces.
    QTest::newRow("short scenes") << QStringList{QString(), QStringLiteral("   ") + text_of(38) + QStringLiteral("😀   ")}
                                  << true << no_text;
    QTest::newRow("short scenes, rescan") << QStringList{text_of(39)} << false << no_text;
}

void TestExtractor::nothing_to_send() {
    QFETCH(QStringList, texts);
    QFETCH(bool, only_changed);
    QFETCH(QString, report);
    Book book;
    for (const QString& text : texts) book.scene(text);
    FakeAiServer server;
    const AIClient client = client_of(server);
    QCOMPARE(Extractor(client, *book.store).run(only_changed), report);
    // This looks at connections and not at requests: not even a socket is opened when there is
    // nothing to send.
    QCOMPARE(server.connections(), 0);

    // Exactly 40 characters make a scene to send.
    book.scene(text_of(34) + QStringLiteral(" Иван!"));
    // 34 + 6 = 40. The scenes of the row are still too short, so the plan holds this one alone,
    // and being new it is picked with either value of only_changed.
    const ExtractionPlan plan = Extractor(client, *book.store).prepare(only_changed);
    QCOMPARE(plan.scenes.size(), 1);
    QCOMPARE(plan.project_dir, book.store->project_dir());
}

void TestExtractor::stop_between_scenes() {
    Book book;
    for (int i = 0; i < 3; ++i) book.scene(text_of(100 + i));
    FakeAiServer server;
    server.script(CHAT, FakeReply::chat(QStringLiteral("{}")));
    const AIClient client = client_of(server);
    Extractor extractor(client, *book.store);
    const ExtractionPlan plan = extractor.prepare(true);

    int asked = 0;
    // The callback is asked before each scene: the first call returns false and one scene is sent,
    // the second returns true and the other two are not.
    const QString sent = Extractor::send(client, plan.scenes, [&asked] { return ++asked > 1; });
    QCOMPARE(server.requests().size(), 1);
    const QJsonObject result = QJsonDocument::fromJson(sent.toUtf8()).object();
    QCOMPARE(result.value(QStringLiteral("replies")).toArray().size(), 1);
    QVERIFY(result.value(QStringLiteral("error")).isString());
    // The reply that came is still merged; the error is reported.
    QVERIFY(extractor.merge_and_report(plan, sent).startsWith(QStringLiteral("Ошибка: ")));
    // merged() counts the replies taken in, not the rows added: "{}" adds nothing and still gives
    // 1.
    QCOMPARE(extractor.merged(), 1);

    const QString complete = Extractor::send(client, plan.scenes);
    QVERIFY(QJsonDocument::fromJson(complete.toUtf8()).object().value(QStringLiteral("error")).isNull());
}

void TestExtractor::store_failure_takes_back_the_whole_reply() {
    Book book;
    const qint64 first = book.scene(text_of(100), QStringLiteral("Раз"));
    const qint64 second = book.scene(text_of(101), QStringLiteral("Два"));
    FakeAiServer server;
    server.queue(CHAT, FakeReply::chat(character_reply(QStringLiteral("Иван"), QStringLiteral("кузнец"))));
    server.queue(CHAT, FakeReply::chat(character_reply(QStringLiteral("Ольга"), QStringLiteral("мельничиха"))));
    const AIClient client = client_of(server);
    Extractor extractor(client, *book.store);
    const ExtractionPlan plan = extractor.prepare(true);
    // Sending finishes before the trigger is set, so the failure hits just the merge. A TEMP
    // trigger is visible to one connection alone, so it has to be created on the connection the
    // store itself uses.
    const QString sent = Extractor::send(client, plan.scenes);

    // The second scene's hash cannot be stored: its card must not stay either.
    raw_con_at(book.store).exec_script(
        QStringLiteral("CREATE TEMP TRIGGER refuse_hash BEFORE INSERT ON ai_scans WHEN NEW.scene_id = %1 "
                       "BEGIN SELECT RAISE(ABORT, 'disk full'); END")
            .arg(second));
    // RAISE(ABORT) undoes the refused INSERT but not the rest of its transaction, so Ольга's card
    // disappears only if the merge rolls back. The first reply stays, as each one is stored on its
    // own. The exception reaches the caller and does not become a report.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, extractor.merge_and_report(plan, sent));
    QCOMPARE(extractor.merged(), 1);
    QCOMPARE(world_of(*book.store), QStringLiteral("персонаж Иван: - кузнец (Первая / Раз)"));
    QVERIFY(book.store->scan_hash(first));
    QCOMPARE(book.store->scan_hash(second), std::nullopt);
}

QTEST_GUILESS_MAIN(TestExtractor)
#include "test_extractor.moc"
