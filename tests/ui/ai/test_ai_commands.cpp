/*
 * Drives the AI commands of the studio window from the menu action to the text in the assistant's
 * chat, with a local fake server in place of the service. A test builds a book on disk with
 * make_book, points the settings at the server with use_service, opens the book and triggers a
 * command; a worker sends the request and its answer comes back through the event loop, so the
 * results are awaited with QTRY macros. The tests check what is refused before a worker starts,
 * what text goes out, where answers and errors appear, and which cards, events and scan hashes the
 * book holds afterwards. The order matters in most of them: replies are set up before the command,
 * and a request is awaited before the next step that could race with it.
 */
#include "ai/support/fake_ai_server.h"
#include "app/ai/ai_client.h"
#include "app/ai/extractor.h"
#include "app/ai/writing_tools.h"
#include "app/core/count_words.h"
#include "app/ui/ai/assistant_panel.h"
#include "app/ui/editor/editor.h"
#include "app/ui/window/command_palette.h"
#include "app/ui/window/studio_tabs.h"
#include "app/ui/world/cards_panel.h"
#include "app/ui/world/timeline_panel.h"
#include "ui/support/studio_fixture.h"

#include <QAction>
#include <QDockWidget>
#include <QJsonArray>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusBar>

using namespace orvel;
using test::FakeAiServer;
using test::FakeReply;

namespace {

// Repeats a sentence of 20 characters and cuts the result to exactly the length asked for, so
// text_of(30) is one and a half sentences. The tests choose lengths on either side of the limits
// in the commands.
QString text_of(int chars) {
    QString text;
    while (text.size() < chars) text += QStringLiteral("Дождь шёл всю ночь. ");
    return text.left(chars);
}

// A book of one chapter; each text becomes a scene, the first one opens.
void make_book(const QString& folder, const QStringList& texts) {
    QVERIFY(QDir().mkpath(folder));
    // The store is local and closes on return, before the studio opens the same folder.
    Storage store(folder);
    const qint64 chapter = store.add_chapter(QStringLiteral("Первая"));
    // With no texts the chapter stays without scenes, which gives the tests a project where no
    // scene can be open.
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const qint64 scene = store.add_scene(chapter, QStringLiteral("Сцена %1").arg(i + 1));
        store.save_scene_content(scene, texts[i]);
    }
    // The tests count on this one character: the cards page starts with one row, and extraction
    // has a card to add facts to.
    store.add_character(QStringLiteral("Иван"), QStringLiteral("Кузнец."));
}

// Changes three keys of the "ai" map and writes the whole map back, so its other settings stay. A
// test that leaves this call out has no key, and the gate refuses its commands.
void use_service(config::Settings& settings, const QString& base_url) {
    config::Json ai = settings.get_map("ai");
    ai["provider"] = "openai";
    ai["base_url"] = base_url.toStdString();
    ai["api_key"] = "sk-local";
    settings.set("ai", ai);
}

QString sent_user_text(const test::RecordedRequest& request) {
    // Message 0 is the system prompt and message 1 the user's text. A missing field or element
    // gives an undefined JSON value and in the end an empty string, so a malformed request fails
    // the comparison and does not crash the test.
    return request.json().value(QStringLiteral("messages")).toArray().at(1).toObject().value(QStringLiteral("content")).toString();
}

// The studio as the author starts it: in its default mode, not shown.
struct Studio : test::StudioFixture {
    Studio() : StudioFixture(Options{.simple_mode = std::nullopt}) {}
    void open_project(const QString& folder) { studio->open_project(folder); }
    int workers() const { return studio->running_workers(); }
    QStatusBar* status_bar() { return window().statusBar(); }
    QMenu* ai_menu() {
        // Entries without a submenu are passed over, and the title must match exactly.
        for (QAction* entry : window().menuBar()->actions()) {
            if (entry->menu() && entry->text() == QStringLiteral("ИИ")) return entry->menu();
        }
        return nullptr;
    }
};

AssistantPanel& assistant_of(Studio& studio) { return *studio.page<AssistantPanel>(); }

// Maps the short names used in the data rows to action ids: "extract" becomes "ai_extract", while
// a writing tool such as "names" becomes "ai_tool.names".
void run_command(Studio& studio, const QString& command) {
    if (command == QLatin1String("consistency") || command == QLatin1String("extract") ||
        command == QLatin1String("rescan")) {
        studio.trigger(QStringLiteral("ai_") + command);
    } else {
        studio.trigger(QStringLiteral("ai_tool.") + command);
    }
}

// The palette's rows as "title|hint|SECTION" (the section as the palette heads its rows, in
// capitals), read from the dialog its command opens.
QStringList palette_rows(Studio& studio) {
    QStringList rows;
    // The handler has to be queued before the command is triggered, since the palette is answered
    // from this queue while the trigger runs. It writes to rows by reference, which holds because
    // rows is returned only after the trigger has come back.
    studio.prompter->answers_dialog.append([&rows](QDialog& dialog) {
        auto& palette = dynamic_cast<CommandPalette&>(dialog);
        for (int i = 0; i < palette.list->count(); ++i) {
            const QStringList lines = palette.list->item(i)->text().split(u'\n');
            // The head is the section, then the badge a row may carry.
            rows << lines.value(1) + u'|' + lines.value(2) + u'|' + lines.value(0).section(QStringLiteral("  ·  "), 0, 0);
        }
    });
    studio.trigger(QStringLiteral("palette"));
    return rows;
}

}  // namespace

class TestAiCommands : public QObject {
    Q_OBJECT

private slots:
    void menu_and_palette_list_the_commands();
    void gate_refuses_before_anything_starts_data();
    void gate_refuses_before_anything_starts();
    void scene_tools_need_a_scene_with_text_data();
    void scene_tools_need_a_scene_with_text();
    void tool_sends_the_saved_scene_and_posts_the_answer();
    void logic_check_posts_with_the_dock_hidden();
    void answers_are_posted_in_arrival_order();
    void refused_request_is_posted_as_an_error();
    void answers_leave_the_story_world_pages_alone();
    void extraction_fills_the_cards_and_a_rerun_sends_nothing();
    void rescan_asks_first_data();
    void rescan_asks_first();
    void extraction_failure_keeps_what_came_before_it();
    void late_extraction_changes_no_book_data();
    void late_extraction_changes_no_book();
};

void TestAiCommands::menu_and_palette_list_the_commands() {
    Studio studio;
    QStringList menu;
    for (QAction* action : studio.ai_menu()->actions()) {
        menu << (action->isSeparator() ? QStringLiteral("—") : action->text());
    }
    // The comparison starts at a known entry, so what stands above it in the menu can change
    // without breaking this test.
    QCOMPARE(menu.mid(menu.indexOf(QStringLiteral("Подчёркивать ошибки при наборе"))),
             QStringList({"Подчёркивать ошибки при наборе", "—", "Обновить карточки (только новое)",
                          "Пересканировать всю книгу", "Проверить противоречия", "—", "Инструменты"}));
    // The tools submenu is the last entry, as the list just compared shows.
    QMenu* tools = studio.ai_menu()->actions().last()->menu();
    QVERIFY(tools);
    QStringList titles;
    for (const WritingTool& tool : TOOLS) titles << QString::fromUtf8(tool.title);
    QStringList shown;
    for (QAction* action : tools->actions()) shown << action->text();
    // The submenu must follow the TOOLS table in both content and order.
    QCOMPARE(shown, titles);

    // Without a project the menu entry reaches the gate.
    tools->actions().at(3)->trigger();
    // A recorded prompt reads as kind, title and text joined by bars; index 0 is the first one
    // asked.
    QCOMPARE(studio.asked_line(0), QStringLiteral("information|ИИ|Сначала откройте проект книги."));

    const QStringList palette = palette_rows(studio);
    // The block is found by its first row and compared as one piece, so rows before and after it
    // are free, but a row put in between fails the test.
    const qsizetype from = palette.indexOf(QStringLiteral("Настройки ИИ|Ключ, модель, готовые профили|ДЕЙСТВИЯ"));
    QVERIFY(from >= 0);
    QStringList expected{"Настройки ИИ|Ключ, модель, готовые профили|Действия",
                         "Обновить карточки (только новое)|ИИ читает изменённые сцены|Мир",
                         "Пересканировать всю книгу|ИИ заново читает все сцены|Мир",
                         "Проверить противоречия|ИИ ищет несостыковки по книге|Редактура",
                         "Быстрая проверка сцены|Орфография и пунктуация без интернета|Редактура",
                         "ИИ-проверка открытой сцены|Орфография, стиль и логика с выделением|Редактура",
                         "Что написать дальше|Три направления продолжения от ИИ|Редактура"};
    for (const QString& title : titles) expected << title + QStringLiteral("|ИИ-инструмент|Действия");
    // This row closes the block and so shows that the tools are followed directly by it, with no
    // further tool listed.
    expected << QStringLiteral("Основной режим|F10 — книга и редактор без профессиональной панели|Действия");
    // The palette heads each row with its section in capitals.
    for (QString& row : expected) row = row.section(u'|', 0, 1) + u'|' + row.section(u'|', 2).toUpper();
    QCOMPARE(palette.mid(from, expected.size()), expected);
}

void TestAiCommands::gate_refuses_before_anything_starts_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("project");
    QTest::addColumn<QString>("message");
    const QString no_project = QStringLiteral("Сначала откройте проект книги.");
    const QString no_key = QStringLiteral("Задайте API-ключ: меню «ИИ → Настройки ИИ…».");
    // The list takes in both kinds of action id. The rows without a project have no key either and
    // still expect the message about the project, so they also fix the order of the two checks.
    for (const char* command : {"consistency", "summary", "names", "extract", "rescan"}) {
        QTest::addRow("%s, no project", command) << command << false << no_project;
        QTest::addRow("%s, no key", command) << command << true << no_key;
    }
}

void TestAiCommands::gate_refuses_before_anything_starts() {
    QFETCH(QString, command);
    QFETCH(bool, project);
    QFETCH(QString, message);
    Studio studio;
    if (project) {
        make_book(studio.folder(QStringLiteral("Книга")), {text_of(200)});
        studio.open_project(studio.folder(QStringLiteral("Книга")));
        QVERIFY(studio.store());
        // Drops whatever opening the book may have asked, so that the count below is of the
        // command's prompts alone.
        studio.prompter->asked.clear();
    }
    run_command(studio, command);
    // Exactly one prompt also means that "rescan" is refused before it asks for its confirmation.
    QCOMPARE(studio.prompter->asked.size(), 1);
    QCOMPARE(studio.asked_line(0), QStringLiteral("information|ИИ|") + message);
    QVERIFY(studio.workers() == 0);
    // A refusal is shown as a message and leaves no line in the chat.
    QCOMPARE(assistant_of(studio).chat->toPlainText(), QString());
}

void TestAiCommands::scene_tools_need_a_scene_with_text_data() {
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("message");
    QTest::newRow("no scene") << QStringList() << "Сначала откройте сцену в редакторе.";
    // Thirty characters fall under the tools' minimum; the tests below that expect a request use
    // scenes of 100 and more.
    QTest::newRow("30 characters") << QStringList{text_of(30)} << "В сцене пока слишком мало текста для анализа.";
}

void TestAiCommands::scene_tools_need_a_scene_with_text() {
    QFETCH(QStringList, texts);
    QFETCH(QString, message);
    Studio studio;
    FakeAiServer server;
    // The service is fully set up, so the gate lets the command through and the refusal must come
    // from the check of the scene.
    use_service(*studio.settings, server.local_url());
    make_book(studio.folder(QStringLiteral("Книга")), texts);
    studio.open_project(studio.folder(QStringLiteral("Книга")));
    studio.prompter->asked.clear();

    studio.trigger(QStringLiteral("ai_tool.style"));
    QCOMPARE(studio.asked_line(0), QStringLiteral("information|Советы по стилю сцены|") + message);
    QVERIFY(studio.workers() == 0);
    // Counts connections and not requests, so even an attempt to reach the server would show.
    QCOMPARE(server.connections(), 0);
}

void TestAiCommands::tool_sends_the_saved_scene_and_posts_the_answer() {
    Studio studio;
    FakeAiServer server;
    FakeReply reply = FakeReply::chat(QStringLiteral("Иван проснулся и ушёл."));
    // The delay keeps the request running long enough for the status bar to be read before the
    // answer clears it.
    reply.delay_ms = 300;
    server.script("/v1/chat/completions", reply);
    use_service(*studio.settings, server.local_url());
    make_book(studio.folder(QStringLiteral("Книга")), {text_of(100)});
    studio.open_project(studio.folder(QStringLiteral("Книга")));
    QVERIFY(studio.session().open_scene());

    // Typed and not yet saved: the command saves it first, so the request holds it.
    const QString typed = QStringLiteral("😀") + text_of(20000);
    // Selecting everything first makes the insertion replace the 100 saved characters, so the old
    // text cannot be mistaken for the new.
    studio.editor().selectAll();
    studio.editor().textCursor().insertText(typed);
    studio.trigger(QStringLiteral("ai_tool.summary"));
    QCOMPARE(studio.status_bar()->currentMessage(),
             QStringLiteral("Пересказать сцену: ИИ работает, это может занять минуту-другую…"));
    // Read right after the trigger, with the answer still to come: the save belongs to the command
    // itself and does not wait for the worker.
    QCOMPARE(studio.store()->scene(*studio.session().open_scene())->text(QStringLiteral("content")), typed);

    AssistantPanel& assistant = assistant_of(studio);
    // The macro runs the event loop while it waits; without that the worker's answer would not be
    // delivered to the panel.
    QTRY_VERIFY(!assistant.chat->toPlainText().isEmpty());
    QCOMPARE(assistant.chat->toPlainText(), QStringLiteral("— Пересказать сцену:\nИван проснулся и ушёл.\n"));
    QCOMPARE(studio.status_bar()->currentMessage(), QString());
    // The assistant's tab comes to the front with the answer, without the author choosing it.
    QCOMPARE(studio.tabs()->currentWidget(), &assistant);

    const QList<test::RecordedRequest> requests = server.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].json().value(QStringLiteral("max_tokens")).toInt(), 2500);
    const QString sent = sent_user_text(requests[0]);
    // The typed text is far longer than 12000, so this checks the cut as well as the save. The
    // expected part goes through the same cut_text, which matters for the emoji: it is one
    // character but two units of a QString.
    QVERIFY(sent.startsWith(QStringLiteral("Сцена «Сцена 1» (глава «Первая»):\n---\n") + cut_text(typed, 12000) +
                            QStringLiteral("\n---\n\nПерескажи сцену")));
    // The text in the chat does not by itself show that the worker has ended, so the count gets
    // its own wait.
    QTRY_VERIFY(studio.workers() == 0);
}

void TestAiCommands::logic_check_posts_with_the_dock_hidden() {
    Studio studio;
    FakeAiServer server;
    server.script("/v1/chat/completions", FakeReply::chat(QStringLiteral("Противоречий не найдено.")));
    use_service(*studio.settings, server.local_url());
    // Two scenes of 30000 characters make the report longer than it may be, so the mark of a
    // shortened text must stand at its end.
    make_book(studio.folder(QStringLiteral("Книга")), {text_of(30000), text_of(30000)});
    studio.open_project(studio.folder(QStringLiteral("Книга")));
    studio.studio_dock()->hide();
    // Built from the store before the command runs. Nothing has been typed, so the saved book and
    // the one the command reads are the same.
    const QString expected = build_report_request(*studio.store());

    studio.trigger(QStringLiteral("ai_consistency"));
    AssistantPanel& assistant = assistant_of(studio);
    QTRY_VERIFY(!assistant.chat->toPlainText().isEmpty());
    QCOMPARE(assistant.chat->toPlainText(), QStringLiteral("— Проверка логики:\nПротиворечий не найдено.\n"));
    // The answer changes the current tab inside the hidden dock, but does not bring the dock back
    // on screen.
    QCOMPARE(studio.tabs()->currentWidget(), &assistant);
    QVERIFY(studio.studio_dock()->isHidden());

    const QString sent = sent_user_text(server.requests().value(0));
    QCOMPARE(sent, expected);
    QVERIFY(sent.endsWith(QStringLiteral("\n[…текст усечён…]")));
    // The whole-book check is given more room for its answer than the scene summary above, 3500
    // tokens against 2500.
    QCOMPARE(server.requests().value(0).json().value(QStringLiteral("max_tokens")).toInt(), 3500);
}

void TestAiCommands::answers_are_posted_in_arrival_order() {
    Studio studio;
    FakeAiServer server;
    FakeReply slow = FakeReply::chat(QStringLiteral("медленный ответ"));
    // Longer than the quick request needs from start to finish, so the command given second is
    // answered first.
    slow.delay_ms = 1500;
    server.queue("/v1/chat/completions", slow);
    server.queue("/v1/chat/completions", FakeReply::chat(QStringLiteral("быстрый ответ")));
    use_service(*studio.settings, server.local_url());
    make_book(studio.folder(QStringLiteral("Книга")), {text_of(200)});
    studio.open_project(studio.folder(QStringLiteral("Книга")));

    studio.trigger(QStringLiteral("ai_consistency"));
    // Replies are handed out in the order requests arrive. Without this wait the two workers could
    // race, and the slow reply might go to the second command.
    QVERIFY(server.wait_for_requests(1));
    studio.trigger(QStringLiteral("ai_tool.names"));
    AssistantPanel& assistant = assistant_of(studio);
    QTRY_VERIFY(!assistant.chat->toPlainText().isEmpty());
    // The title comes from the command that asked, so an answer that overtakes another still
    // stands under its own heading.
    QCOMPARE(assistant.chat->toPlainText(), QStringLiteral("— Придумать имена персонажей:\nбыстрый ответ\n"));
    // The first answer clears the status bar though the other request still runs.
    QCOMPARE(studio.status_bar()->currentMessage(), QString());
    QCOMPARE(studio.workers(), 1);
    // The slow reply takes 1.5 seconds, and the longer limit leaves room for a loaded machine.
    QTRY_VERIFY_WITH_TIMEOUT(studio.workers() == 0, 10000);
    QCOMPARE(assistant.chat->toPlainText(), QStringLiteral("— Придумать имена персонажей:\nбыстрый ответ\n"
                                                           "— Проверка логики:\nмедленный ответ\n"));
}

void TestAiCommands::refused_request_is_posted_as_an_error() {
    Studio studio;
    FakeAiServer server;
    // This reply must not be seen; it is there so that a request that did get out would put a
    // known text in the chat.
    server.script("/v1/chat/completions", FakeReply::chat(QStringLiteral("не должно прийти")));
    // 127.0.0.2 is not this computer by the privacy rule: without consent nothing goes out.
    use_service(*studio.settings, server.cloud_url());
    make_book(studio.folder(QStringLiteral("Книга")), {text_of(200)});
    studio.open_project(studio.folder(QStringLiteral("Книга")));
    // The refusal is taken from the client itself by a direct call, so the test compares the chat
    // with the real message and does not repeat its wording.
    QString refusal;
    try {
        studio.context().ai().ask(QStringLiteral("s"), QStringLiteral("u"));
    } catch (const AIError& error) {
        refusal = error.message();
    }
    // Empty means that ask() threw no AIError, and the comparison below would then have nothing to
    // check against.
    QVERIFY(!refusal.isEmpty());

    studio.trigger(QStringLiteral("ai_tool.blurb"));
    AssistantPanel& assistant = assistant_of(studio);
    QTRY_VERIFY(!assistant.chat->toPlainText().isEmpty());
    // A failure in the worker takes the same path as an answer: it is posted under the tool's
    // title, with a word for error in front.
    QCOMPARE(assistant.chat->toPlainText(), QStringLiteral("— Аннотация и слоганы книги:\nОшибка: ") + refusal + u'\n');
    // Covers the direct call and the command alike, since both ran before this line.
    QCOMPARE(server.connections(), 0);
}

void TestAiCommands::answers_leave_the_story_world_pages_alone() {
    Studio studio;
    FakeAiServer server;
    // The queued reply goes to the first request, the names tool; the scripted one then serves the
    // card extraction.
    server.queue("/v1/chat/completions", FakeReply::chat(QStringLiteral("Имена: Олег, Вера.")));
    server.script("/v1/chat/completions",
                  FakeReply::chat(QStringLiteral(R"({"characters": [], "events": [{"title": "Жатва"}]})")));
    use_service(*studio.settings, server.local_url());
    make_book(studio.folder(QStringLiteral("Книга")), {text_of(200)});
    studio.open_project(studio.folder(QStringLiteral("Книга")));

    auto* cards = studio.page<CardTab>();
    auto* timeline = studio.page<TimelinePanel>();
    QVERIFY(cards && timeline);
    studio.context().open_tab(cards);
    // Nothing but the character from make_book is listed, and the text typed next goes into that
    // card without being saved.
    QCOMPARE(cards->list->count(), 1);
    cards->card_edit->setPlainText(QStringLiteral("Кузнец. Левша, дописываю…"));
    // Written elsewhere while the author types: not shown until the page is re-read.
    studio.store()->add_event(QStringLiteral("Весна"), QStringLiteral("Ярмарка"));
    // Taken after the event was written, yet the page still shows the old number. An unwanted
    // re-read would raise it by one.
    const int events = timeline->list->count();

    studio.trigger(QStringLiteral("ai_tool.names"));
    QTRY_VERIFY(studio.workers() == 0);
    QVERIFY(assistant_of(studio).chat->toPlainText().contains(QStringLiteral("Имена: Олег, Вера.")));
    QCOMPARE(cards->card_edit->toPlainText(), QStringLiteral("Кузнец. Левша, дописываю…"));
    QCOMPARE(timeline->list->count(), events);

    // An answer that wrote to the story world (card extraction) re-reads the pages.
    studio.trigger(QStringLiteral("ai_extract"));
    QTRY_VERIFY(studio.workers() == 0);
    QVERIFY(assistant_of(studio).chat->toPlainText().contains(QStringLiteral("— Карточки:\n")));
    // Two more: "Весна", written behind the page's back, and "Жатва" from the reply. The scene is
    // read in one request, so the reply is merged once.
    QCOMPARE(timeline->list->count(), events + 2);
}

namespace {

const QByteArray CHAT = "/v1/chat/completions";

// One character with one fact, and one event that carries the name. Both places of %1 are filled,
// so "Ольга" gives the event "Ярмарка Ольга" and each reply adds an event of its own.
QString extraction_reply(const QString& name, const QString& fact) {
    return QStringLiteral(R"({"characters": [{"name": "%1", "facts": ["%2"]}], "events": [{"title": "Ярмарка %1"}]})")
        .arg(name, fact);
}

}  // namespace

void TestAiCommands::extraction_fills_the_cards_and_a_rerun_sends_nothing() {
    Studio studio;
    FakeAiServer server;
    FakeReply first = FakeReply::chat(extraction_reply(QStringLiteral("Ольга"), QStringLiteral("дочь мельника")));
    first.delay_ms = 300;
    server.queue(CHAT, first);
    // The second reply differs in two ways on purpose: the JSON stands inside a code fence, and
    // the name is in capitals, so it must still be matched to the card of "Иван".
    server.script(CHAT, FakeReply::chat(QStringLiteral("```json\n") + extraction_reply(QStringLiteral("ИВАН"), QStringLiteral("левша")) +
                                        QStringLiteral("\n```")));
    use_service(*studio.settings, server.local_url());
    // The third scene, 20 characters long, is too short to be scanned, which is why the counts
    // below speak of two scenes.
    make_book(studio.folder(QStringLiteral("Книга")), {text_of(100), text_of(300), text_of(20)});
    studio.open_project(studio.folder(QStringLiteral("Книга")));
    auto* cards = studio.page<CardTab>();
    auto* timeline = studio.page<TimelinePanel>();
    QVERIFY(cards && timeline);
    QCOMPARE(cards->list->count(), 1);

    // Typed and not yet saved: the command saves it first.
    const QString typed = text_of(120) + QStringLiteral(" Ольга пришла.");
    // Replaces the first scene. The new ending is looked for in the first request, which shows
    // that the scan read the text after the save.
    studio.editor().selectAll();
    studio.editor().textCursor().insertText(typed);
    studio.trigger(QStringLiteral("ai_extract"));
    QCOMPARE(studio.status_bar()->currentMessage(), QStringLiteral("Карточки: ИИ работает, это может занять минуту-другую…"));
    AssistantPanel& assistant = assistant_of(studio);
    QTRY_VERIFY(!assistant.chat->toPlainText().isEmpty());
    // Each of the two replies brings a fact and an event, so both counts are 2. Only one character
    // is new, as "ИВАН" was joined to the existing card.
    QCOMPARE(assistant.chat->toPlainText(),
             QStringLiteral("— Карточки:\nПросканировано сцен: 2. Добавлено — персонажей: 1, фактов: 2, локаций: 0, "
                            "событий: 2, связей: 0. Смотрите вкладки «Персонажи», «Места», «Сюжет», «Связи».\n"));
    QCOMPARE(studio.status_bar()->currentMessage(), QString());
    QVERIFY(sent_user_text(server.requests().value(0)).contains(QStringLiteral("Ольга пришла.\n---")));
    // The pages show what was merged at once.
    QCOMPARE(cards->list->count(), 2);
    QCOMPARE(timeline->list->count(), 2);
    // Looked up in small letters, so the search has to ignore case for Cyrillic too.
    const auto ivan = studio.store()->find_character(QStringLiteral("иван"));
    QVERIFY(ivan);
    // The fact goes on a new line under the author's own text, with the chapter and scene it came
    // from.
    QCOMPARE(ivan->text(QStringLiteral("card")), QStringLiteral("Кузнец.\n- левша (Первая / Сцена 2)"));
    QTRY_VERIFY(studio.workers() == 0);

    // From the menu, as the author does it: nothing changed, nothing is sent.
    QAction* extract = nullptr;
    // The action is found by its visible title, so this run goes through the menu entry and not
    // through the command id.
    for (QAction* action : studio.ai_menu()->actions()) {
        if (action->text() == QStringLiteral("Обновить карточки (только новое)")) extract = action;
    }
    QVERIFY(extract);
    extract->trigger();
    // Checked without waiting: with nothing to scan the message is posted during the trigger
    // itself, and no worker starts.
    QVERIFY(assistant.chat->toPlainText().endsWith(
        QStringLiteral("— Карточки:\nВсе сцены (2) не менялись с прошлого сканирования — запросы к ИИ не отправлялись. "
                       "При необходимости запустите «ИИ → Пересканировать всю книгу».\n")));
    QVERIFY(studio.workers() == 0);
    // Still the two requests of the first run.
    QCOMPARE(server.requests().size(), 2);
}

void TestAiCommands::rescan_asks_first_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("no") << false;
    QTest::newRow("yes") << true;
}

void TestAiCommands::rescan_asks_first() {
    QFETCH(bool, yes);
    Studio studio;
    FakeAiServer server;
    server.script(CHAT, FakeReply::chat(QStringLiteral("{}")));
    use_service(*studio.settings, server.local_url());
    make_book(studio.folder(QStringLiteral("Книга")), {text_of(100), text_of(200)});
    studio.open_project(studio.folder(QStringLiteral("Книга")));
    // Marks each scene as already scanned in its present state. An ordinary update would find
    // nothing to do, so the requests counted at the end prove that a rescan passes over these
    // marks.
    for (const ChapterScene& step : studio.store()->iter_scenes()) {
        studio.store()->set_scan_hash(step.scene.id(), Extractor::_content_hash(step.scene.text(QStringLiteral("content"))));
    }
    studio.prompter->asked.clear();
    studio.prompter->answers_yes_no = {yes};

    studio.trigger(QStringLiteral("ai_rescan"));
    QCOMPARE(studio.prompter->asked.size(), 1);
    QCOMPARE(studio.asked_line(0),
             QStringLiteral("question|Пересканировать всю книгу?|ИИ заново прочитает все сцены (обычно достаточно команды "
                            "«Обновить карточки», которая берёт только изменённое).\nЭто может занять время и потратить "
                            "больше токенов. Продолжить?"));
    // "No" is the default, so a careless Enter does not start the costly run.
    QVERIFY(!studio.prompter->asked[0].default_yes);
    // After a refusal nothing may have begun, and there is no answer to wait for.
    if (!yes) {
        QVERIFY(studio.workers() == 0);
        QCOMPARE(server.connections(), 0);
        return;
    }
    AssistantPanel& assistant = assistant_of(studio);
    QTRY_VERIFY(!assistant.chat->toPlainText().isEmpty());
    // The comparison stops after the number of scenes; the reply is an empty object, so what
    // follows would be a row of zeros.
    QVERIFY(assistant.chat->toPlainText().startsWith(QStringLiteral("— Карточки (всё заново):\nПросканировано сцен: 2. ")));
    QCOMPARE(server.requests().size(), 2);
}

void TestAiCommands::extraction_failure_keeps_what_came_before_it() {
    Studio studio;
    FakeAiServer server;
    // The first scene gets a good reply and later requests get a server error, so the run breaks
    // at the second of three scenes.
    server.queue(CHAT, FakeReply::chat(extraction_reply(QStringLiteral("Ольга"), QStringLiteral("мельничиха"))));
    server.script(CHAT, FakeReply::json(R"({"error": {"message": "overloaded"}})", 500));
    use_service(*studio.settings, server.local_url());
    make_book(studio.folder(QStringLiteral("Книга")), {text_of(100), text_of(200), text_of(300)});
    studio.open_project(studio.folder(QStringLiteral("Книга")));
    auto* cards = studio.page<CardTab>();

    studio.trigger(QStringLiteral("ai_extract"));
    AssistantPanel& assistant = assistant_of(studio);
    QTRY_VERIFY(!assistant.chat->toPlainText().isEmpty());
    // Compares the beginning only, up to the status code, and leaves the rest of the error text
    // free.
    QVERIFY2(assistant.chat->toPlainText().startsWith(QStringLiteral("— Карточки:\nОшибка: Ошибка API (500)")),
             qPrintable(assistant.chat->toPlainText()));
    QCOMPARE(studio.status_bar()->currentMessage(), QString());
    // Two requests mean that the failed one was not repeated and the third scene was not sent.
    QCOMPARE(server.requests().size(), 2);
    // The character found in the first scene is already on the page, although the run ended with
    // an error.
    QCOMPARE(cards->list->count(), 2);
    const QList<ChapterScene> scenes = studio.store()->iter_scenes();
    // A scene gets its hash once its reply is merged. The first has one and the second has none,
    // so the next update can go on from the scene that failed.
    QVERIFY(studio.store()->scan_hash(scenes[0].scene.id()));
    QCOMPARE(studio.store()->scan_hash(scenes[1].scene.id()), std::nullopt);
}

void TestAiCommands::late_extraction_changes_no_book_data() {
    QTest::addColumn<bool>("another_book");
    QTest::newRow("book closed") << false;
    QTest::newRow("another book opened") << true;
}

void TestAiCommands::late_extraction_changes_no_book() {
    QFETCH(bool, another_book);
    Studio studio;
    FakeAiServer server;
    FakeReply slow = FakeReply::chat(extraction_reply(QStringLiteral("Ольга"), QStringLiteral("мельничиха")));
    // Leaves time to close the book, or to open another, while the answer is still on its way.
    slow.delay_ms = 800;
    server.script(CHAT, slow);
    use_service(*studio.settings, server.local_url());
    const QString folder = studio.folder(QStringLiteral("Книга"));
    const QString other = studio.folder(QStringLiteral("Другая"));
    make_book(folder, {text_of(100), text_of(200), text_of(300)});
    make_book(other, {text_of(400)});
    studio.open_project(folder);

    studio.trigger(QStringLiteral("ai_extract"));
    // Without this wait the book could be closed before anything was sent, and the late answer
    // would not be tested.
    QVERIFY(server.wait_for_requests(1));
    if (another_book) {
        studio.open_project(other);
        QCOMPARE(studio.store()->project_dir(), other);
    } else {
        QVERIFY(studio.studio->close_project());
    }
    QTRY_VERIFY_WITH_TIMEOUT(studio.workers() == 0, 10000);
    // The closing asked the worker to stop: no further scene of that book went out.
    QTest::qWait(200);
    // The book has three scenes long enough to scan, so a worker that had gone on would have sent
    // a second request by now.
    QCOMPARE(server.requests().size(), 1);
    // The command still reports its end in the chat, even when another book is open by then.
    QCOMPARE(assistant_of(studio).chat->toPlainText(),
             QStringLiteral("— Карточки:\nКнига закрыта до ответа ИИ — карточки не изменены.\n"));
    QCOMPARE(studio.status_bar()->currentMessage(), QString());

    // The second book is closed before its folder is opened directly below; in the other row the
    // studio has already let go of its book.
    if (another_book) QVERIFY(studio.studio->close_project());
    // Both books are read from disk: the answer must not be merged into the one it was asked for,
    // nor into the one that took its place.
    for (const QString& book : {folder, other}) {
        Storage store(book);
        // The one character is "Иван" from make_book; "Ольга" from the late reply would make it
        // two.
        QCOMPARE(store.characters().size(), 1);
        QVERIFY(store.events().isEmpty());
        // No scene is marked as scanned either, so the next update reads the first scene again and
        // its facts are not lost.
        for (const ChapterScene& step : store.iter_scenes()) QCOMPARE(store.scan_hash(step.scene.id()), std::nullopt);
    }
}

// The studio is made of widgets, so this needs the main function with a full application object,
// not the one without a GUI.
QTEST_MAIN(TestAiCommands)
#include "test_ai_commands.moc"
