/*
 * Checks how the contents of a book become the text that goes to the model with an author's
 * question. BookMemory reads the store and gives the structure, cards, timeline and excerpts
 * chosen for the question, besides the full text. Secretary joins the enabled parts, cuts them to
 * a character limit and appends the question; answer() sends that prompt. Tests that need a book
 * build their own in a temporary directory, and just the last one starts a fake server, since
 * building a context needs no client.
 */
#include "ai/support/fake_ai_server.h"
#include "app/ai/ai_client.h"
#include "app/ai/book_memory.h"
#include "app/core/count_words.h"
#include "app/core/storage.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using orvel::BookMemory;
using orvel::ContextFlags;
using orvel::Secretary;
using orvel::Storage;
using orvel::config::Json;
using orvel::test::FakeAiServer;
using orvel::test::FakeReply;
using orvel::test::local_snapshot;

namespace {

// Member order matters: the store opens in dir.path(), so dir must be constructed first, and on
// destruction the store goes before its directory is removed.
struct Book {
    QTemporaryDir dir;
    std::unique_ptr<Storage> store;
    Book() : store(std::make_unique<Storage>(dir.path())) {}

    qint64 chapter(const QString& title) { return store->add_chapter(title); }
    qint64 scene(qint64 chapter_id, const QString& title, const QString& text) {
        const qint64 id = store->add_scene(chapter_id, title);
        store->save_scene_content(id, text);
        return id;
    }
};

// A book with a little of everything: two chapters, cards of both kinds, three events.
void fill(Book& book) {
    const qint64 one = book.chapter(QStringLiteral("Начало"));
    const qint64 two = book.chapter(QStringLiteral("Дорога"));
    book.scene(one, QStringLiteral("Утро"), QStringLiteral("Иван проснулся рано. Глаза его были красны."));
    book.scene(two, QStringLiteral("Вечер"), QStringLiteral("Алёна ждала у моста."));
    // The blanks around this card are there for parts_read_the_store(), which expects the two
    // leading spaces to stay, as they follow the name, and the trailing ones to go.
    book.store->add_character(QStringLiteral("Иван"), QStringLiteral("  Кузнец, тридцать лет. \n"));
    book.store->add_character(QStringLiteral("Алёна"), QStringLiteral("Глаза зелёные."));
    book.store->add_location(QStringLiteral("Мост"), QString());
    book.store->add_event(QStringLiteral("Весна"), QStringLiteral("Свадьба"), QStringLiteral("в деревне"));
    book.store->add_event(QString(), QStringLiteral("Пожар"), QStringLiteral("ночью"));
    book.store->add_event(QStringLiteral("Осень"), QStringLiteral("Отъезд"), QString());
}

// A long card: the summary's cut falls inside it.
QString long_text(int chars) {
    // Adds six characters a turn, then cuts to the exact length: long_text(40) is six words with
    // their spaces and then "слов". There is at most one blank in a row, which bounds what
    // trimming can remove at a cut.
    QString text;
    while (text.size() < chars) text += QStringLiteral("слово ");
    return text.left(chars);
}

}  // namespace

class TestBookMemory : public QObject {
    Q_OBJECT

private slots:
    void empty_book_has_its_empty_texts();
    void parts_read_the_store();
    void timeline_drops_the_empty_separators_data();
    void timeline_drops_the_empty_separators();
    void excerpts_rank_by_stems_and_synonyms();
    void excerpts_stop_at_the_first_block_that_does_not_fit();
    void flags_and_limits_from_settings_data();
    void flags_and_limits_from_settings();
    void context_follows_flags_and_limit_data();
    void context_follows_flags_and_limit();
    void long_question_leaves_the_context_its_floor();
    void answer_sends_the_built_request();
};

void TestBookMemory::empty_book_has_its_empty_texts() {
    Book book;
    const BookMemory memory(*book.store);
    // Each part has a bracketed placeholder for a book with nothing to show, so a part is not
    // simply blank; full_text() alone returns an empty string.
    QCOMPARE(memory.structure_overview(), QStringLiteral("(книга пока пуста)"));
    QCOMPARE(memory.cards_summary(), QStringLiteral("(карточек пока нет)"));
    QCOMPARE(memory.timeline_summary(), QStringLiteral("(хронология пуста)"));
    QCOMPARE(memory.relevant_excerpts(QStringLiteral("Когда появился Иван?")),
             QStringLiteral("(подходящих фрагментов не найдено)"));
    QCOMPARE(memory.full_text(), QString());
}

void TestBookMemory::parts_read_the_store() {
    Book book;
    fill(book);
    book.chapter(QStringLiteral("Пустая глава"));
    const BookMemory memory(*book.store);
    QCOMPARE(memory.structure_overview(),
             QStringLiteral("Начало\n  - Утро\nДорога\n  - Вечер\nПустая глава"));
    // Characters by name, then locations; each block trimmed, so a blank card leaves the name.
    QCOMPARE(memory.cards_summary(), QStringLiteral("Персонаж: Алёна\nГлаза зелёные.\n\nПерсонаж: Иван\n  Кузнец, "
                                                    "тридцать лет.\n\nЛокация: Мост"));
    // The limit of 30 covers heading and text: 21 characters of heading, a line break and the 8 of
    // "Иван про". The marker comes on top of it.
    QCOMPARE(memory.full_text(30), QStringLiteral("=== Начало / Утро ===\nИван про\n[…текст усечён…]"));

    // The cut counts code points and carries no marker.
    book.store->add_character(QStringLiteral("Борис"), QStringLiteral("😀") + long_text(6000));
    // memory was built before Борис was added, so this also shows that the store is read at the
    // time of the call. By name Борис stands between Алёна and Иван, and his 6001 code points push
    // Иван past the cut.
    const QString cards = memory.cards_summary(5000);
    QCOMPARE(orvel::code_point_count(cards), 5000);
    QVERIFY(!cards.contains(QStringLiteral("Иван")) && !cards.contains(QStringLiteral("[")));
}

void TestBookMemory::timeline_drops_the_empty_separators_data() {
    QTest::addColumn<QString>("time_label");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("line");
    // The dash belongs to the time and the colon to the description: a missing field takes its
    // separator with it.
    QTest::newRow("all") << "Весна" << "Свадьба" << "в деревне" << "Весна — Свадьба: в деревне";
    QTest::newRow("no time") << "" << "Пожар" << "ночью" << "Пожар: ночью";
    QTest::newRow("no description") << "Осень" << "Отъезд" << "" << "Осень — Отъезд";
    QTest::newRow("title only") << "" << "Отъезд" << "" << "Отъезд";
}

void TestBookMemory::timeline_drops_the_empty_separators() {
    QFETCH(QString, time_label);
    QFETCH(QString, title);
    QFETCH(QString, description);
    QFETCH(QString, line);
    Book book;
    book.store->add_event(time_label, title, description);
    book.store->add_event(QStringLiteral("Потом"), QStringLiteral("Конец"), QString());
    QCOMPARE(BookMemory(*book.store).timeline_summary(), line + QStringLiteral("\nПотом — Конец"));
}

void TestBookMemory::excerpts_rank_by_stems_and_synonyms() {
    Book book;
    const qint64 chapter = book.chapter(QStringLiteral("Глава"));
    // A match of the asked word counts 1 and the synonym "взгляд" 0.6, without regard to case.
    // This scene and "Тоже раз" reach 1 each and keep book order; the blank scene and the one
    // about rain match nothing and are left out.
    book.scene(chapter, QStringLiteral("Один раз"), QStringLiteral("Её глаза потемнели."));
    book.scene(chapter, QStringLiteral("Пусто"), QStringLiteral("   "));
    book.scene(chapter, QStringLiteral("Мимо"), QStringLiteral("Дождь шёл весь день."));
    book.scene(chapter, QStringLiteral("Тоже раз"), QStringLiteral("Глаза блестели."));
    // Twice the word and once a synonym: 2.6, ahead of the scenes above.
    book.scene(chapter, QStringLiteral("Дважды"), QStringLiteral("Глаза, глаза и тяжёлый взгляд."));
    // Equal totals of 2.8 summed in another order: they keep book order. Summed in doubles
    // the second would come out larger and jump ahead.
    book.scene(chapter, QStringLiteral("Взгляды А"), QStringLiteral("взгляд взгляд взгляд глаза"));
    // 0.6 + 1 + 0.6 + 0.6 here against 0.6 + 0.6 + 0.6 + 1 above. Both make 2.8 on paper, while
    // doubles give 2.8000000000000003 here, so the score has to be summed in a way that word order
    // cannot influence.
    book.scene(chapter, QStringLiteral("Взгляды Б"), QStringLiteral("взгляд глаза взгляд взгляд"));
    const BookMemory memory(*book.store);

    QStringList heads;
    for (const QString& block : memory.relevant_excerpts(QStringLiteral("глаза")).split(QStringLiteral("\n\n"))) {
        heads << block.section(u'\n', 0, 0);
    }
    QCOMPARE(heads, QStringList({"[Глава / Взгляды А]", "[Глава / Взгляды Б]", "[Глава / Дважды]",
                                 "[Глава / Один раз]", "[Глава / Тоже раз]"}));
    // Words of two letters or fewer give no stems.
    QCOMPARE(memory.relevant_excerpts(QStringLiteral("у её да")), QStringLiteral("(подходящих фрагментов не найдено)"));
}

void TestBookMemory::excerpts_stop_at_the_first_block_that_does_not_fit() {
    Book book;
    const qint64 chapter = book.chapter(QStringLiteral("Г"));
    // Best first: the long scene (cut to 1500), then two short ones.
    book.scene(chapter, QStringLiteral("Длинная"), QStringLiteral("мост мост ") + long_text(3000));
    book.scene(chapter, QStringLiteral("Короткая"), QStringLiteral("мост и река"));
    book.scene(chapter, QStringLiteral("Ещё"), QStringLiteral("мост"));
    const BookMemory memory(*book.store);

    const QString all = memory.relevant_excerpts(QStringLiteral("мост"), 6000);
    const QStringList blocks = all.split(QStringLiteral("\n\n"));
    QCOMPARE(blocks.size(), 3);
    // Only the scene text is cut to 1500; the heading line comes on top: 14 + 1500 = 1514
    // characters.
    QCOMPARE(blocks[0].size(), QStringLiteral("[Г / Длинная]\n").size() + 1500);
    // The long block does not fit in 1000: nothing after it is tried.
    QCOMPARE(memory.relevant_excerpts(QStringLiteral("мост"), 1000), QStringLiteral("(подходящих фрагментов не найдено)"));
    // Room for the first two exactly (their blocks, without the joining blank lines).
    const qsizetype two = blocks[0].size() + blocks[1].size();
    QCOMPARE(memory.relevant_excerpts(QStringLiteral("мост"), two), blocks[0] + QStringLiteral("\n\n") + blocks[1]);
}

void TestBookMemory::flags_and_limits_from_settings_data() {
    QTest::addColumn<QString>("ai");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("flags");
    QTest::newRow("defaults") << R"({})" << 24000 << "1111";
    // A value of 0, or one that is not a number, counts as not set and gives 24000. Other numbers
    // are clamped to the range from 6000 to 60000, so -5 gives 6000 and not the default.
    QTest::newRow("zero") << R"({"context_max_chars": 0})" << 24000 << "1111";
    QTest::newRow("text") << R"({"context_max_chars": "много", "context": "все"})" << 24000 << "1111";
    QTest::newRow("negative") << R"({"context_max_chars": -5})" << 6000 << "1111";
    QTest::newRow("huge") << R"({"context_max_chars": 1000000000})" << 60000 << "1111";
    QTest::newRow("in range") << R"({"context_max_chars": 30000})" << 30000 << "1111";
    // A JSON false switches a part off. The text "нет" and the number 0 are not booleans and leave
    // their parts on, hence 0110.
    QTest::newRow("switches") << R"({"context": {"structure": false, "cards": "нет", "timeline": 0, "excerpts": false}})"
                              << 24000 << "0110";
}

void TestBookMemory::flags_and_limits_from_settings() {
    QFETCH(QString, ai);
    QFETCH(int, limit);
    QFETCH(QString, flags);
    const Json map = Json::parse(ai.toStdString());
    QCOMPARE(orvel::context_limit_from(map), limit);
    const ContextFlags read = ContextFlags::from_json(orvel::config::json_member(map, "context"));
    const QString shown = QString::number(read.structure) + QString::number(read.cards) +
                          QString::number(read.timeline) + QString::number(read.excerpts);
    QCOMPARE(shown, flags);
}

void TestBookMemory::context_follows_flags_and_limit_data() {
    QTest::addColumn<int>("flags");  // bits: structure, cards, timeline, excerpts
    QTest::addColumn<qint64>("given_limit");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QStringList>("heads");
    const QStringList all{"СТРУКТУРА КНИГИ:", "КАРТОЧКИ ПЕРСОНАЖЕЙ И МИРА:", "ХРОНОЛОГИЯ:",
                          "РЕЛЕВАНТНЫЕ ФРАГМЕНТЫ РУКОПИСИ:"};
    // qint64(...) is needed: Qt Test demands the exact type of the column, and a plain int would
    // not match.
    QTest::newRow("all on") << 0b1111 << qint64(24000) << 24000 << all;
    QTest::newRow("cards and excerpts") << 0b0101 << qint64(24000) << 24000 << QStringList{all[1], all[3]};
    QTest::newRow("all off") << 0 << qint64(24000) << 24000 << QStringList{"(автор отключил весь контекст книги)"};
    QTest::newRow("3000 works as 6000") << 0b1111 << qint64(3000) << 6000 << all;
    QTest::newRow("100000 works as 60000") << 0b1111 << qint64(100000) << 60000 << all;
    QTest::newRow("zero works as 24000") << 0b1111 << qint64(0) << 24000 << all;
}

void TestBookMemory::context_follows_flags_and_limit() {
    QFETCH(int, flags);
    QFETCH(qint64, given_limit);
    QFETCH(int, limit);
    QFETCH(QStringList, heads);
    Book book;
    fill(book);
    ContextFlags chosen;
    // The mask reads from left to right: 0b0101 leaves structure and timeline off, so the second
    // row expects just the headings all[1] and all[3].
    chosen.structure = flags & 0b1000;
    chosen.cards = flags & 0b0100;
    chosen.timeline = flags & 0b0010;
    chosen.excerpts = flags & 0b0001;
    // A null client is enough here, as context_for() and user_prompt() build text without a
    // request.
    const Secretary secretary(nullptr, *book.store, chosen, given_limit);
    QCOMPARE(secretary.max_chars(), limit);

    const QString question = QStringLiteral("Какого цвета глаза у Алёны?");
    const QString context = secretary.context_for(question);
    QStringList found;
    for (const QString& part : context.split(QStringLiteral("\n\n"))) {
        const QString head = part.section(u'\n', 0, 0);
        if (head.endsWith(u':') || head.startsWith(u'(')) found << head;
    }
    // A blank line inside the cards part leaves a card block without a head: only heads count.
    found.removeAll(QStringLiteral("Персонаж: Алёна"));
    QCOMPARE(found, heads);
    if (chosen.excerpts) QVERIFY(context.contains(QStringLiteral("[Начало / Утро]\nИван проснулся рано.")));
    QCOMPARE(secretary.user_prompt(question), context + QStringLiteral("\n\nВОПРОС АВТОРА: ") + question);
}

void TestBookMemory::long_question_leaves_the_context_its_floor() {
    Book book;
    fill(book);
    book.store->add_character(QStringLiteral("Борис"), long_text(9000));
    const qint64 chapter = book.chapter(QStringLiteral("Слова"));
    // The long card and these scenes make the joined context exceed 6000 characters yet stay
    // within 24000, so one limit cuts it and the other does not.
    for (int i = 0; i < 4; ++i) book.scene(chapter, QStringLiteral("Слова %1").arg(i), long_text(2000));
    const Secretary secretary(nullptr, *book.store);
    const Secretary tight(nullptr, *book.store, orvel::DEFAULT_FLAGS, 6000);

    // Above the cap (6000 − 17 − 40 here) the context is cut to cap − 36, trailing blanks
    // dropped, and marked.
    const QString question = long_text(40);
    // 17 is the length of the two line breaks and "ВОПРОС АВТОРА: " between context and question,
    // 40 that of the question: the cap is 5943 and the cut falls at 5907.
    const QString whole = secretary.context_for(question);
    const QString context = tight.context_for(question);
    const QString note = QStringLiteral("\n[контекст обрезан по лимиту автора]");
    QCOMPARE(orvel::code_point_count(note), 36);
    QVERIFY(orvel::code_point_count(whole) > 6000);
    QVERIFY(!whole.endsWith(note));
    QVERIFY(context.endsWith(note));
    QVERIFY(orvel::code_point_count(context) <= 6000 - 17 - 40);
    QVERIFY(orvel::code_point_count(context) >= 6000 - 17 - 40 - 6);
    // Without its note the shorter context is a prefix of the longer one: the limit cuts the
    // joined text and does not reorder the parts.
    QVERIFY(whole.startsWith(context.chopped(note.size())));

    // A question of 100,000 characters: the context keeps its floor of 1000 and the prompt is
    // cut at the limit, which shortens the question's end.
    const QString huge = long_text(100000);
    const QString floor = secretary.context_for(huge);
    QVERIFY(floor.endsWith(note));
    QVERIFY(orvel::code_point_count(floor) <= 1000);
    QVERIFY(orvel::code_point_count(floor) >= 1000 - 6);  // only trailing blanks removed
    // The ready context is passed in and not built again. At most 1000 + 17 of the 24000
    // characters come before the question, so at least its first 22983 survive.
    const QString prompt = secretary.user_prompt(huge, floor);
    QCOMPARE(orvel::code_point_count(prompt), 24000);
    QVERIFY(prompt.startsWith(floor + QStringLiteral("\n\nВОПРОС АВТОРА: слово")));
}

void TestBookMemory::answer_sends_the_built_request() {
    Book book;
    fill(book);
    FakeAiServer server;
    server.script("/v1/chat/completions", FakeReply::chat(QStringLiteral("В сцене [Начало / Утро].")));
    const orvel::AIClient client(local_snapshot(server), server.endpoints());
    const Secretary secretary(&client, *book.store);
    const QString question = QStringLiteral("Когда впервые появился Иван?");
    const QString context = secretary.context_for(question);

    // answer() takes the context prepared by the caller. The request must carry that same text
    // after the system message, and there is just one request.
    QCOMPARE(secretary.answer(question, context), QStringLiteral("В сцене [Начало / Утро]."));
    const QList<orvel::test::RecordedRequest> requests = server.requests();
    QCOMPARE(requests.size(), 1);
    const QJsonObject body = requests[0].json();
    QCOMPARE(body.value(QStringLiteral("max_tokens")).toInt(), 2048);
    const QJsonArray messages = body.value(QStringLiteral("messages")).toArray();
    QCOMPARE(messages.at(0).toObject().value(QStringLiteral("content")).toString(), Secretary::SYSTEM);
    QCOMPARE(messages.at(1).toObject().value(QStringLiteral("content")).toString(),
             context + QStringLiteral("\n\nВОПРОС АВТОРА: ") + question);
}

QTEST_GUILESS_MAIN(TestBookMemory)
#include "test_book_memory.moc"
