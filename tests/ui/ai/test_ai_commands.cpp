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
#include "ui/window/test_project_lifecycle_support.h"

#include <QAction>
#include <QDockWidget>
#include <QJsonArray>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStatusBar>

using namespace orvel;
using test::FakeAiServer;
using test::FakeReply;
using test::Studio;

namespace {

QString text_of(int chars) {
    QString text;
    while (text.size() < chars) text += QStringLiteral("Дождь шёл всю ночь. ");
    return text.left(chars);
}

// A book of one chapter; each text becomes a scene, the first one opens.
void make_book(const QString& folder, const QStringList& texts) {
    QVERIFY(QDir().mkpath(folder));
    Storage store(folder);
    const qint64 chapter = store.add_chapter(QStringLiteral("Первая"));
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const qint64 scene = store.add_scene(chapter, QStringLiteral("Сцена %1").arg(i + 1));
        store.save_scene_content(scene, texts[i]);
    }
    store.add_character(QStringLiteral("Иван"), QStringLiteral("Кузнец."));
}

void use_service(config::Settings& settings, const QString& base_url) {
    config::Json ai = settings.get_map("ai");
    ai["provider"] = "openai";
    ai["base_url"] = base_url.toStdString();
    ai["api_key"] = "sk-local";
    settings.set("ai", ai);
}

QString sent_user_text(const test::RecordedRequest& request) {
    return request.json().value(QStringLiteral("messages")).toArray().at(1).toObject().value(QStringLiteral("content")).toString();
}

AssistantPanel& assistant_of(MainWindow& window) {
    return *qobject_cast<AssistantPanel*>(window.page(QStringLiteral("assistant")));
}

// The command's own action, as its menu entry and the palette run it.
void trigger(MainWindow& window, const QString& id) { window.commands().action(id)->trigger(); }

void run_command(MainWindow& window, const QString& command) {
    if (command == QLatin1String("consistency") || command == QLatin1String("extract") ||
        command == QLatin1String("rescan")) {
        trigger(window, QStringLiteral("ai_") + command);
    } else {
        trigger(window, QStringLiteral("ai_tool.") + command);
    }
}

}  // namespace

class TestMainWindowAiCommands : public QObject {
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

void TestMainWindowAiCommands::menu_and_palette_list_the_commands() {
    Studio studio;
    MainWindow& window = *studio.window;
    QStringList menu;
    for (QAction* action : window.ai_menu->actions()) {
        menu << (action->isSeparator() ? QStringLiteral("—") : action->text());
    }
    QCOMPARE(menu.mid(menu.indexOf(QStringLiteral("Подчёркивать ошибки при наборе"))),
             QStringList({"Подчёркивать ошибки при наборе", "—", "Обновить карточки (только новое)",
                          "Пересканировать всю книгу", "Проверить противоречия", "—", "Инструменты"}));
    QMenu* tools = window.ai_menu->actions().last()->menu();
    QVERIFY(tools);
    QStringList titles;
    for (const WritingTool& tool : TOOLS) titles << QString::fromUtf8(tool.title);
    QStringList shown;
    for (QAction* action : tools->actions()) shown << action->text();
    QCOMPARE(shown, titles);

    // Without a project the menu entry reaches the gate.
    tools->actions().at(3)->trigger();
    QCOMPARE(studio.asked_line(0), QStringLiteral("information|ИИ|Сначала откройте проект книги."));

    QStringList palette;
    for (const PaletteEntry& entry : window._palette_entries()) {
        palette << entry.title + u'|' + entry.hint + u'|' + entry.section;
    }
    const qsizetype from = palette.indexOf(QStringLiteral("Настройки ИИ|Ключ, модель, готовые профили|Действия"));
    QVERIFY(from >= 0);
    QStringList expected{"Настройки ИИ|Ключ, модель, готовые профили|Действия",
                         "Обновить карточки (только новое)|ИИ читает изменённые сцены|Мир",
                         "Пересканировать всю книгу|ИИ заново читает все сцены|Мир",
                         "Проверить противоречия|ИИ ищет несостыковки по книге|Редактура",
                         "Быстрая проверка сцены|Орфография и пунктуация без интернета|Редактура",
                         "ИИ-проверка открытой сцены|Орфография, стиль и логика с выделением|Редактура",
                         "Что написать дальше|Три направления продолжения от ИИ|Редактура"};
    for (const QString& title : titles) expected << title + QStringLiteral("|ИИ-инструмент|Действия");
    expected << QStringLiteral("Основной режим|F10 — книга и редактор без профессиональной панели|Действия");
    QCOMPARE(palette.mid(from, expected.size()), expected);
}

void TestMainWindowAiCommands::gate_refuses_before_anything_starts_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("project");
    QTest::addColumn<QString>("message");
    const QString no_project = QStringLiteral("Сначала откройте проект книги.");
    const QString no_key = QStringLiteral("Задайте API-ключ: меню «ИИ → Настройки ИИ…».");
    for (const char* command : {"consistency", "summary", "names", "extract", "rescan"}) {
        QTest::addRow("%s, no project", command) << command << false << no_project;
        QTest::addRow("%s, no key", command) << command << true << no_key;
    }
}

void TestMainWindowAiCommands::gate_refuses_before_anything_starts() {
    QFETCH(QString, command);
    QFETCH(bool, project);
    QFETCH(QString, message);
    Studio studio;
    MainWindow& window = *studio.window;
    if (project) {
        make_book(studio.folder(QStringLiteral("Книга")), {text_of(200)});
        window.open_project(studio.folder(QStringLiteral("Книга")));
        QVERIFY(window.storage);
        studio.prompter->asked.clear();
    }
    run_command(window, command);
    QCOMPARE(studio.prompter->asked.size(), 1);
    QCOMPARE(studio.asked_line(0), QStringLiteral("information|ИИ|") + message);
    QVERIFY(window._workers.isEmpty());
    QCOMPARE(assistant_of(window).chat->toPlainText(), QString());
}

void TestMainWindowAiCommands::scene_tools_need_a_scene_with_text_data() {
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("message");
    QTest::newRow("no scene") << QStringList() << "Сначала откройте сцену в редакторе.";
    QTest::newRow("30 characters") << QStringList{text_of(30)} << "В сцене пока слишком мало текста для анализа.";
}

void TestMainWindowAiCommands::scene_tools_need_a_scene_with_text() {
    QFETCH(QStringList, texts);
    QFETCH(QString, message);
    Studio studio;
    MainWindow& window = *studio.window;
    FakeAiServer server;
    use_service(*studio.settings, server.local_url());
    make_book(studio.folder(QStringLiteral("Книга")), texts);
    window.open_project(studio.folder(QStringLiteral("Книга")));
    studio.prompter->asked.clear();

    trigger(window, QStringLiteral("ai_tool.style"));
    QCOMPARE(studio.asked_line(0), QStringLiteral("information|Советы по стилю сцены|") + message);
    QVERIFY(window._workers.isEmpty());
    QCOMPARE(server.connections(), 0);
}

void TestMainWindowAiCommands::tool_sends_the_saved_scene_and_posts_the_answer() {
    Studio studio;
    MainWindow& window = *studio.window;
    FakeAiServer server;
    FakeReply reply = FakeReply::chat(QStringLiteral("Иван проснулся и ушёл."));
    reply.delay_ms = 300;
    server.script("/v1/chat/completions", reply);
    use_service(*studio.settings, server.local_url());
    make_book(studio.folder(QStringLiteral("Книга")), {text_of(100)});
    window.open_project(studio.folder(QStringLiteral("Книга")));
    QVERIFY(window.current_scene_id);

    // Typed and not yet saved: the command saves it first, so the request holds it.
    const QString typed = QStringLiteral("😀") + text_of(20000);
    window.editor->selectAll();
    window.editor->textCursor().insertText(typed);
    trigger(window, QStringLiteral("ai_tool.summary"));
    QCOMPARE(window.statusBar()->currentMessage(),
             QStringLiteral("Пересказать сцену: ИИ работает, это может занять минуту-другую…"));
    QCOMPARE(window.storage->scene(*window.current_scene_id)->text(QStringLiteral("content")), typed);

    AssistantPanel& assistant = assistant_of(window);
    QTRY_VERIFY(!assistant.chat->toPlainText().isEmpty());
    QCOMPARE(assistant.chat->toPlainText(), QStringLiteral("— Пересказать сцену:\nИван проснулся и ушёл.\n"));
    QCOMPARE(window.statusBar()->currentMessage(), QString());
    QCOMPARE(window.tabs->currentWidget(), &assistant);

    const QList<test::RecordedRequest> requests = server.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].json().value(QStringLiteral("max_tokens")).toInt(), 2500);
    const QString sent = sent_user_text(requests[0]);
    QVERIFY(sent.startsWith(QStringLiteral("Сцена «Сцена 1» (глава «Первая»):\n---\n") + cut_text(typed, 12000) +
                            QStringLiteral("\n---\n\nПерескажи сцену")));
    QTRY_VERIFY(window._workers.isEmpty());
}

void TestMainWindowAiCommands::logic_check_posts_with_the_dock_hidden() {
    Studio studio;
    MainWindow& window = *studio.window;
    FakeAiServer server;
    server.script("/v1/chat/completions", FakeReply::chat(QStringLiteral("Противоречий не найдено.")));
    use_service(*studio.settings, server.local_url());
    make_book(studio.folder(QStringLiteral("Книга")), {text_of(30000), text_of(30000)});
    window.open_project(studio.folder(QStringLiteral("Книга")));
    window.right_dock->hide();
    const QString expected = build_report_request(*window.storage);

    trigger(window, QStringLiteral("ai_consistency"));
    AssistantPanel& assistant = assistant_of(window);
    QTRY_VERIFY(!assistant.chat->toPlainText().isEmpty());
    QCOMPARE(assistant.chat->toPlainText(), QStringLiteral("— Проверка логики:\nПротиворечий не найдено.\n"));
    QCOMPARE(window.tabs->currentWidget(), &assistant);
    QVERIFY(window.right_dock->isHidden());

    const QString sent = sent_user_text(server.requests().value(0));
    QCOMPARE(sent, expected);
    QVERIFY(sent.endsWith(QStringLiteral("\n[…текст усечён…]")));
    QCOMPARE(server.requests().value(0).json().value(QStringLiteral("max_tokens")).toInt(), 3500);
}

void TestMainWindowAiCommands::answers_are_posted_in_arrival_order() {
    Studio studio;
    MainWindow& window = *studio.window;
    FakeAiServer server;
    FakeReply slow = FakeReply::chat(QStringLiteral("медленный ответ"));
    slow.delay_ms = 1500;
    server.queue("/v1/chat/completions", slow);
    server.queue("/v1/chat/completions", FakeReply::chat(QStringLiteral("быстрый ответ")));
    use_service(*studio.settings, server.local_url());
    make_book(studio.folder(QStringLiteral("Книга")), {text_of(200)});
    window.open_project(studio.folder(QStringLiteral("Книга")));

    trigger(window, QStringLiteral("ai_consistency"));
    QVERIFY(server.wait_for_requests(1));
    trigger(window, QStringLiteral("ai_tool.names"));
    AssistantPanel& assistant = assistant_of(window);
    QTRY_VERIFY(!assistant.chat->toPlainText().isEmpty());
    QCOMPARE(assistant.chat->toPlainText(), QStringLiteral("— Придумать имена персонажей:\nбыстрый ответ\n"));
    // The first answer clears the status bar though the other request still runs.
    QCOMPARE(window.statusBar()->currentMessage(), QString());
    QCOMPARE(window._workers.size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(window._workers.isEmpty(), 10000);
    QCOMPARE(assistant.chat->toPlainText(), QStringLiteral("— Придумать имена персонажей:\nбыстрый ответ\n"
                                                           "— Проверка логики:\nмедленный ответ\n"));
}

void TestMainWindowAiCommands::refused_request_is_posted_as_an_error() {
    Studio studio;
    MainWindow& window = *studio.window;
    FakeAiServer server;
    server.script("/v1/chat/completions", FakeReply::chat(QStringLiteral("не должно прийти")));
    // 127.0.0.2 is not this computer by the privacy rule: without consent nothing goes out.
    use_service(*studio.settings, server.cloud_url());
    make_book(studio.folder(QStringLiteral("Книга")), {text_of(200)});
    window.open_project(studio.folder(QStringLiteral("Книга")));
    QString refusal;
    try {
        window.ai->ask(QStringLiteral("s"), QStringLiteral("u"));
    } catch (const AIError& error) {
        refusal = error.message();
    }
    QVERIFY(!refusal.isEmpty());

    trigger(window, QStringLiteral("ai_tool.blurb"));
    AssistantPanel& assistant = assistant_of(window);
    QTRY_VERIFY(!assistant.chat->toPlainText().isEmpty());
    QCOMPARE(assistant.chat->toPlainText(), QStringLiteral("— Аннотация и слоганы книги:\nОшибка: ") + refusal + u'\n');
    QCOMPARE(server.connections(), 0);
}

void TestMainWindowAiCommands::answers_leave_the_story_world_pages_alone() {
    Studio studio;
    MainWindow& window = *studio.window;
    FakeAiServer server;
    server.queue("/v1/chat/completions", FakeReply::chat(QStringLiteral("Имена: Олег, Вера.")));
    server.script("/v1/chat/completions",
                  FakeReply::chat(QStringLiteral(R"({"characters": [], "events": [{"title": "Жатва"}]})")));
    use_service(*studio.settings, server.local_url());
    make_book(studio.folder(QStringLiteral("Книга")), {text_of(200)});
    window.open_project(studio.folder(QStringLiteral("Книга")));

    auto* cards = qobject_cast<CardTab*>(window.page(QStringLiteral("characters_tab")));
    auto* timeline = qobject_cast<TimelinePanel*>(window.page(QStringLiteral("timeline_panel")));
    QVERIFY(cards && timeline);
    window._open_tab(cards);
    QCOMPARE(cards->list->count(), 1);
    cards->card_edit->setPlainText(QStringLiteral("Кузнец. Левша, дописываю…"));
    // Written elsewhere while the author types: not shown until the page is re-read.
    window.storage->add_event(QStringLiteral("Весна"), QStringLiteral("Ярмарка"));
    const int events = timeline->list->count();

    trigger(window, QStringLiteral("ai_tool.names"));
    QTRY_VERIFY(window._workers.isEmpty());
    QVERIFY(assistant_of(window).chat->toPlainText().contains(QStringLiteral("Имена: Олег, Вера.")));
    QCOMPARE(cards->card_edit->toPlainText(), QStringLiteral("Кузнец. Левша, дописываю…"));
    QCOMPARE(timeline->list->count(), events);

    // An answer that wrote to the story world (card extraction) re-reads the pages.
    trigger(window, QStringLiteral("ai_extract"));
    QTRY_VERIFY(window._workers.isEmpty());
    QVERIFY(assistant_of(window).chat->toPlainText().contains(QStringLiteral("— Карточки:\n")));
    QCOMPARE(timeline->list->count(), events + 2);
}

namespace {

const QByteArray CHAT = "/v1/chat/completions";

QString extraction_reply(const QString& name, const QString& fact) {
    return QStringLiteral(R"({"characters": [{"name": "%1", "facts": ["%2"]}], "events": [{"title": "Ярмарка %1"}]})")
        .arg(name, fact);
}

}  // namespace

void TestMainWindowAiCommands::extraction_fills_the_cards_and_a_rerun_sends_nothing() {
    Studio studio;
    MainWindow& window = *studio.window;
    FakeAiServer server;
    FakeReply first = FakeReply::chat(extraction_reply(QStringLiteral("Ольга"), QStringLiteral("дочь мельника")));
    first.delay_ms = 300;
    server.queue(CHAT, first);
    server.script(CHAT, FakeReply::chat(QStringLiteral("```json\n") + extraction_reply(QStringLiteral("ИВАН"), QStringLiteral("левша")) +
                                        QStringLiteral("\n```")));
    use_service(*studio.settings, server.local_url());
    make_book(studio.folder(QStringLiteral("Книга")), {text_of(100), text_of(300), text_of(20)});
    window.open_project(studio.folder(QStringLiteral("Книга")));
    auto* cards = qobject_cast<CardTab*>(window.page(QStringLiteral("characters_tab")));
    auto* timeline = qobject_cast<TimelinePanel*>(window.page(QStringLiteral("timeline_panel")));
    QVERIFY(cards && timeline);
    QCOMPARE(cards->list->count(), 1);

    // Typed and not yet saved: the command saves it first.
    const QString typed = text_of(120) + QStringLiteral(" Ольга пришла.");
    window.editor->selectAll();
    window.editor->textCursor().insertText(typed);
    trigger(window, QStringLiteral("ai_extract"));
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Карточки: ИИ работает, это может занять минуту-другую…"));
    AssistantPanel& assistant = assistant_of(window);
    QTRY_VERIFY(!assistant.chat->toPlainText().isEmpty());
    QCOMPARE(assistant.chat->toPlainText(),
             QStringLiteral("— Карточки:\nПросканировано сцен: 2. Добавлено — персонажей: 1, фактов: 2, локаций: 0, "
                            "событий: 2, связей: 0. Смотрите вкладки «Персонажи», «Места», «Сюжет», «Связи».\n"));
    QCOMPARE(window.statusBar()->currentMessage(), QString());
    QVERIFY(sent_user_text(server.requests().value(0)).contains(QStringLiteral("Ольга пришла.\n---")));
    // The pages show what was merged at once.
    QCOMPARE(cards->list->count(), 2);
    QCOMPARE(timeline->list->count(), 2);
    const auto ivan = window.storage->find_character(QStringLiteral("иван"));
    QVERIFY(ivan);
    QCOMPARE(ivan->text(QStringLiteral("card")), QStringLiteral("Кузнец.\n- левша (Первая / Сцена 2)"));
    QTRY_VERIFY(window._workers.isEmpty());

    // From the menu, as the author does it: nothing changed, nothing is sent.
    QAction* extract = nullptr;
    for (QAction* action : window.ai_menu->actions()) {
        if (action->text() == QStringLiteral("Обновить карточки (только новое)")) extract = action;
    }
    QVERIFY(extract);
    extract->trigger();
    QVERIFY(assistant.chat->toPlainText().endsWith(
        QStringLiteral("— Карточки:\nВсе сцены (2) не менялись с прошлого сканирования — запросы к ИИ не отправлялись. "
                       "При необходимости запустите «ИИ → Пересканировать всю книгу».\n")));
    QVERIFY(window._workers.isEmpty());
    QCOMPARE(server.requests().size(), 2);
}

void TestMainWindowAiCommands::rescan_asks_first_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("no") << false;
    QTest::newRow("yes") << true;
}

void TestMainWindowAiCommands::rescan_asks_first() {
    QFETCH(bool, yes);
    Studio studio;
    MainWindow& window = *studio.window;
    FakeAiServer server;
    server.script(CHAT, FakeReply::chat(QStringLiteral("{}")));
    use_service(*studio.settings, server.local_url());
    make_book(studio.folder(QStringLiteral("Книга")), {text_of(100), text_of(200)});
    window.open_project(studio.folder(QStringLiteral("Книга")));
    for (const ChapterScene& step : window.storage->iter_scenes()) {
        window.storage->set_scan_hash(step.scene.id(), Extractor::_content_hash(step.scene.text(QStringLiteral("content"))));
    }
    studio.prompter->asked.clear();
    studio.prompter->answers_yes_no = {yes};

    trigger(window, QStringLiteral("ai_rescan"));
    QCOMPARE(studio.prompter->asked.size(), 1);
    QCOMPARE(studio.asked_line(0),
             QStringLiteral("question|Пересканировать всю книгу?|ИИ заново прочитает все сцены (обычно достаточно команды "
                            "«Обновить карточки», которая берёт только изменённое).\nЭто может занять время и потратить "
                            "больше токенов. Продолжить?"));
    QVERIFY(!studio.prompter->asked[0].default_yes);
    if (!yes) {
        QVERIFY(window._workers.isEmpty());
        QCOMPARE(server.connections(), 0);
        return;
    }
    AssistantPanel& assistant = assistant_of(window);
    QTRY_VERIFY(!assistant.chat->toPlainText().isEmpty());
    QVERIFY(assistant.chat->toPlainText().startsWith(QStringLiteral("— Карточки (всё заново):\nПросканировано сцен: 2. ")));
    QCOMPARE(server.requests().size(), 2);
}

void TestMainWindowAiCommands::extraction_failure_keeps_what_came_before_it() {
    Studio studio;
    MainWindow& window = *studio.window;
    FakeAiServer server;
    server.queue(CHAT, FakeReply::chat(extraction_reply(QStringLiteral("Ольга"), QStringLiteral("мельничиха"))));
    server.script(CHAT, FakeReply::json(R"({"error": {"message": "overloaded"}})", 500));
    use_service(*studio.settings, server.local_url());
    make_book(studio.folder(QStringLiteral("Книга")), {text_of(100), text_of(200), text_of(300)});
    window.open_project(studio.folder(QStringLiteral("Книга")));
    auto* cards = qobject_cast<CardTab*>(window.page(QStringLiteral("characters_tab")));

    trigger(window, QStringLiteral("ai_extract"));
    AssistantPanel& assistant = assistant_of(window);
    QTRY_VERIFY(!assistant.chat->toPlainText().isEmpty());
    QVERIFY2(assistant.chat->toPlainText().startsWith(QStringLiteral("— Карточки:\nОшибка: Ошибка API (500)")),
             qPrintable(assistant.chat->toPlainText()));
    QCOMPARE(window.statusBar()->currentMessage(), QString());
    QCOMPARE(server.requests().size(), 2);
    QCOMPARE(cards->list->count(), 2);
    const QList<ChapterScene> scenes = window.storage->iter_scenes();
    QVERIFY(window.storage->scan_hash(scenes[0].scene.id()));
    QCOMPARE(window.storage->scan_hash(scenes[1].scene.id()), std::nullopt);
}

void TestMainWindowAiCommands::late_extraction_changes_no_book_data() {
    QTest::addColumn<bool>("another_book");
    QTest::newRow("book closed") << false;
    QTest::newRow("another book opened") << true;
}

void TestMainWindowAiCommands::late_extraction_changes_no_book() {
    QFETCH(bool, another_book);
    Studio studio;
    MainWindow& window = *studio.window;
    FakeAiServer server;
    FakeReply slow = FakeReply::chat(extraction_reply(QStringLiteral("Ольга"), QStringLiteral("мельничиха")));
    slow.delay_ms = 800;
    server.script(CHAT, slow);
    use_service(*studio.settings, server.local_url());
    const QString folder = studio.folder(QStringLiteral("Книга"));
    const QString other = studio.folder(QStringLiteral("Другая"));
    make_book(folder, {text_of(100), text_of(200), text_of(300)});
    make_book(other, {text_of(400)});
    window.open_project(folder);

    trigger(window, QStringLiteral("ai_extract"));
    QVERIFY(server.wait_for_requests(1));
    if (another_book) {
        window.open_project(other);
        QCOMPARE(window.storage->project_dir(), other);
    } else {
        QVERIFY(window._close_project());
        window._unbind_ui();
    }
    QTRY_VERIFY_WITH_TIMEOUT(window._workers.isEmpty(), 10000);
    // The closing asked the worker to stop: no further scene of that book went out.
    QTest::qWait(200);
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(assistant_of(window).chat->toPlainText(),
             QStringLiteral("— Карточки:\nКнига закрыта до ответа ИИ — карточки не изменены.\n"));
    QCOMPARE(window.statusBar()->currentMessage(), QString());

    if (another_book) window._close_project();
    for (const QString& book : {folder, other}) {
        Storage store(book);
        QCOMPARE(store.characters().size(), 1);
        QVERIFY(store.events().isEmpty());
        for (const ChapterScene& step : store.iter_scenes()) QCOMPARE(store.scan_hash(step.scene.id()), std::nullopt);
    }
}

QTEST_MAIN(TestMainWindowAiCommands)
#include "test_ai_commands.moc"
