/*
 * Checks the prompts of the writing tools and the request of the logic check against exact Russian
 * texts. A test fills a throw-away store through Book, has build_prompt or build_report_request
 * turn it into text, and compares that with a text put together by hand or with cut_text and
 * BookMemory. The last test alone sends something: the request goes to a scripted local server,
 * and what the server recorded is inspected afterwards.
 */
#include "ai/support/fake_ai_server.h"
#include "app/ai/ai_client.h"
#include "app/ai/book_memory.h"
#include "app/ai/writing_tools.h"
#include "app/config/user_error.h"
#include "app/core/count_words.h"
#include "app/core/storage.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace orvel;
using orvel::test::FakeAiServer;
using orvel::test::FakeReply;
using orvel::test::failure_of;

namespace {

// The order of the fields matters: the store opens in the folder and the chapter is added to the
// store, so each initialiser needs the one above it. Destruction runs backwards, so the store is
// gone before the folder is deleted.
struct Book {
    QTemporaryDir dir;
    std::unique_ptr<Storage> store{std::make_unique<Storage>(dir.path())};
    qint64 chapter = store->add_chapter(QStringLiteral("Начало"));

    // The row is read back after the content is saved, so that it carries the text; the row as it
    // stood after add_scene would not.
    StorageRow scene(const QString& text, const QString& title = QStringLiteral("Утро")) {
        const qint64 id = store->add_scene(chapter, title);
        store->save_scene_content(id, text);
        return *store->scene(id);
    }
};

// The repeated piece has 11 characters, so 40 takes four rounds (44) and is then cut back. The
// result at 40 ends in a letter, which keeps its length at 40 after trimming.
QString text_of(int chars) {
    QString text;
    while (text.size() < chars) text += QStringLiteral("Дождь шёл. ");
    return text.left(chars);
}

}  // namespace

class TestWritingTools : public QObject {
    Q_OBJECT

private slots:
    void registry_in_menu_order();
    void scene_tools_refuse_without_enough_text_data();
    void scene_tools_refuse_without_enough_text();
    void scene_block_is_cut_at_12000();
    void book_tools_read_the_store();
    void logic_check_request_and_answer();
};

void TestWritingTools::registry_in_menu_order() {
    QStringList rows;
    for (const WritingTool& tool : TOOLS) {
        // One text per tool puts the id, the title and the need for a scene under a single
        // comparison, which also fixes the order of TOOLS.
        rows << QString::fromLatin1(tool.id) + u'|' + QString::fromUtf8(tool.title) + u'|' + (tool.needs_scene ? u'1' : u'0');
    }
    QCOMPARE(rows, QStringList({"summary|Пересказать сцену|1", "style|Советы по стилю сцены|1",
                                "continue|Идеи: что дальше в сцене|1", "names|Придумать имена персонажей|0",
                                "blurb|Аннотация и слоганы книги|0", "plot|Куда движется сюжет|0"}));
    QVERIFY(!find_tool(QStringLiteral("nothing")));
}

void TestWritingTools::scene_tools_refuse_without_enough_text_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("with_row");
    QTest::addColumn<QString>("refusal");
    // The text is long enough here, so the missing row is the sole reason for a refusal.
    QTest::newRow("no scene") << text_of(200) << false << "Сначала откройте сцену в редакторе.";
    QTest::newRow("30 characters") << text_of(30) << true << "В сцене пока слишком мало текста для анализа.";
    // Blanks around the text do not count.
    QTest::newRow("39 and blanks") << QStringLiteral("   \n") + text_of(39) + QStringLiteral("  \n\n") << true
                                   << "В сцене пока слишком мало текста для анализа.";
    // An empty refusal stands for a prompt that is built without an exception.
    QTest::newRow("40") << text_of(40) << true << "";
}

void TestWritingTools::scene_tools_refuse_without_enough_text() {
    QFETCH(QString, text);
    QFETCH(bool, with_row);
    QFETCH(QString, refusal);
    Book book;
    const StorageRow row = book.scene(text);
    for (const char* id : {"summary", "style", "continue"}) {
        const QString message = failure_of([&] {
            // The scene is in the store in all four cases; what decides is whether its row is
            // handed over.
            build_prompt(QString::fromLatin1(id), *book.store, with_row ? std::optional(row) : std::nullopt,
                         QStringLiteral("Начало"));
        });
        QCOMPARE(message, refusal);
    }
}

void TestWritingTools::scene_block_is_cut_at_12000() {
    Book book;
    // The emoji takes two UTF-16 units, so a limit counted in units and one counted in characters
    // end at different places. The expected text goes through cut_text to follow the same rule.
    const QString text = QStringLiteral("😀") + text_of(20000);
    const StorageRow row = book.scene(QStringLiteral("  ") + text + QStringLiteral("\n"), QStringLiteral("Погоня"));
    // The chapter in the store is called «Начало», so «Вторая» in the prompt can come from the
    // argument alone.
    const ToolPrompt prompt = build_prompt(QStringLiteral("summary"), *book.store, row, QStringLiteral("Вторая"));
    QCOMPARE(prompt.system, TOOLS_SYSTEM);
    QCOMPARE(prompt.user, QStringLiteral("Сцена «Погоня» (глава «Вторая»):\n---\n") + cut_text(text, 12000) +
                              QStringLiteral("\n---\n\nПерескажи сцену в 3–5 предложениях: что произошло, что "
                                             "изменилось для героев, какие «ружья» повешены. Последней строкой "
                                             "назови главное напряжение сцены."));
    // A scene row is not needed by the book tools and changes nothing for them.
    QCOMPARE(build_prompt(QStringLiteral("plot"), *book.store, row).user,
             build_prompt(QStringLiteral("plot"), *book.store).user);
}

void TestWritingTools::book_tools_read_the_store() {
    Book book;
    // Longer than the 5000 and 6000 characters asked for below, so both excerpts have to be
    // shortened.
    book.scene(text_of(20000));
    book.store->add_character(QStringLiteral("Иван"), QStringLiteral("Кузнец."));
    book.store->add_event(QStringLiteral("Весна"), QStringLiteral("Свадьба"));
    const BookMemory memory(*book.store);
    // Fixes the order of the blocks: structure, cards, chronology, excerpts. The blurb and plot
    // tools open with this same block.
    const QString book_block = QStringLiteral("СТРУКТУРА КНИГИ:\nНачало\n  - Утро\n\nКАРТОЧКИ:\nПерсонаж: Иван\nКузнец."
                                              "\n\nХРОНОЛОГИЯ:\nВесна — Свадьба\n\nФРАГМЕНТЫ ТЕКСТА:\n") +
                               memory.full_text(5000) + QStringLiteral("\n\n");

    const QString blurb = build_prompt(QStringLiteral("blurb"), *book.store).user;
    QVERIFY2(blurb.startsWith(book_block), qPrintable(blurb.left(300)));
    QVERIFY(blurb.endsWith(QStringLiteral("Тон подбери по настроению текста.")));
    QVERIFY(build_prompt(QStringLiteral("plot"), *book.store).user.startsWith(book_block));

    const QString names = build_prompt(QStringLiteral("names"), *book.store).user;
    // Names get the cards and a longer excerpt, 6000 against 5000, without the structure and the
    // chronology.
    QVERIFY(names.startsWith(QStringLiteral("КАРТОЧКИ КНИГИ:\nПерсонаж: Иван\nКузнец.\n\nФРАГМЕНТЫ ТЕКСТА:\n") +
                             memory.full_text(6000) + QStringLiteral("\n\nПредложи 10 имён")));
}

void TestWritingTools::logic_check_request_and_answer() {
    Book book;
    // 60000 characters exceed the 45000 that the report takes, which brings out the truncation
    // mark. No cards or events are added, so their placeholders must appear.
    book.scene(text_of(60000));
    const QString request = build_report_request(*book.store);
    QVERIFY(request.startsWith(QStringLiteral("Проверь материалы книги на противоречия:\n1. Внешность персонажей")));
    QVERIFY(request.contains(QStringLiteral("\n\nКАРТОЧКИ ПЕРСОНАЖЕЙ И МИРА:\n(карточек пока нет)\n\nХРОНОЛОГИЯ:\n"
                                            "(хронология пуста)\n\nТЕКСТ КНИГИ (может быть усечён):\n=== Начало")));
    QVERIFY(request.endsWith(QStringLiteral("\n[…текст усечён…]")));
    QVERIFY(request.endsWith(BookMemory(*book.store).full_text(45000)));

    FakeAiServer server;
    server.script("/v1/chat/completions", FakeReply::chat(QStringLiteral("Противоречий нет.")));
    config::AiSnapshot taken;
    // The base URL points at the local server, so the client's request ends up in the list read
    // below.
    taken.ai = {{"provider", "openai"}, {"base_url", server.local_url().toStdString()}, {"api_key", "sk"}};
    const AIClient client(taken, server.endpoints());
    QCOMPARE(build_report(client, request), QStringLiteral("Противоречий нет."));
    const QJsonObject body = server.requests().value(0).json();
    QCOMPARE(body.value(QStringLiteral("max_tokens")).toInt(), 3500);
    const QJsonArray messages = body.value(QStringLiteral("messages")).toArray();
    QCOMPARE(messages.at(0).toObject().value(QStringLiteral("content")).toString(), LOGIC_SYSTEM);
    // The system text comes first and the request follows unchanged as the second message.
    QCOMPARE(messages.at(1).toObject().value(QStringLiteral("content")).toString(), request);
}

QTEST_GUILESS_MAIN(TestWritingTools)
#include "test_writing_tools.moc"
