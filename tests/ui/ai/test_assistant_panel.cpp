/*
 * Drives the assistant page on its own, outside the main window: questions typed into it, the chat
 * entries that follow, the request preview, the stored context switches and the layout at small
 * widths. A small book is written to a temporary folder before a test, and a helper binds the page
 * to it through a client that the fixture owns. Tests that expect network traffic script a fake
 * server first, point the settings at it, then bind the page and click. Replies come back through
 * workers, so such tests spin the event loop until the page changes before they compare it.
 */
#include "ai/support/fake_ai_server.h"
#include "app/ai/ai_client.h"
#include "app/ai/book_memory.h"
#include "app/config/credential_store.h"
#include "app/config/settings.h"
#include "app/core/storage.h"
#include "app/ui/ai/assistant_panel.h"
#include "app/ui/page/page_frame.h"
#include "app/ui/page/worker.h"
#include "ui/support/page_fixture.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace orvel;
using orvel::config::Json;
using orvel::config::Settings;
using orvel::test::FakeAiServer;
using orvel::test::FakeReply;
using orvel::test::ScriptedPrompter;

namespace {

// The user text of a recorded chat request.
QString sent_user_text(const orvel::test::RecordedRequest& request) {
    // Message 1 is the user's; message 0 holds the system instruction. A missing key or index
    // yields an empty string through the QJson defaults, so a malformed request fails the caller's
    // comparison instead of crashing here.
    return request.json().value(QStringLiteral("messages")).toArray().at(1).toObject().value(QStringLiteral("content")).toString();
}

}  // namespace

// QtTest calls init() before and cleanup() after every test function, and again for every data
// row, so no row sees a book or file left by another. A slot ending in _data supplies the rows for
// the slot of the same name.
class TestAssistantPanel : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void size_line_follows_the_limit_data();
    void size_line_follows_the_limit();
    void size_text_groups_and_counts_tokens();
    void refusals_keep_the_question();
    void switches_are_stored_and_read_back();
    void question_is_answered_from_the_built_request();
    void refused_cloud_request_is_an_error_entry();
    void a_megabyte_of_one_run_is_cut_and_shown_at_once_data();
    void a_megabyte_of_one_run_is_cut_and_shown_at_once();
    void preview_shows_the_request_and_sends_nothing();
    void closing_gives_up_a_running_question();
    void narrow_dock_never_cuts_the_ask_label();
    void question_field_takes_the_page_width_data();
    void question_field_takes_the_page_width();

private:
    // The path is the same throughout one test, so a second call reads back what the first one
    // saved. That is how a restart is played out.
    std::unique_ptr<Settings> make_settings() const;
    // The page bound to the book over a client of `settings`.
    std::unique_ptr<AssistantPanel> make_panel(Settings& settings);
    // Points the `ai` settings at the fake server: "http://127.0.0.1" is this computer.
    void use_service(Settings& settings, const QString& base_url, const QString& key = QStringLiteral("sk-local"));

    // Declared before the store, and so destroyed after it: members go in reverse order, and the
    // folder must outlast the storage that works in it.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<Storage> store_;
    // The page gets this as a plain pointer. make_panel() replaces it, so a page made earlier in
    // the same test has to be gone before the next call.
    std::unique_ptr<AIClient> client_;
    // Stands in for the dialogs and records what it was asked. Pages hold a way to reach this very
    // object, so init() assigns a new value to it rather than creating another one.
    ScriptedPrompter prompter_;
};

// Every test starts with one chapter, one scene and one character. The scene text and the card
// both name Иван, whom most questions below ask about.
void TestAssistantPanel::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir().mkpath(dir_->filePath(QStringLiteral("book"))));
    store_ = std::make_unique<Storage>(dir_->filePath(QStringLiteral("book")));
    const qint64 chapter = store_->add_chapter(QStringLiteral("Начало"));
    const qint64 scene = store_->add_scene(chapter, QStringLiteral("Утро"));
    store_->save_scene_content(scene, QStringLiteral("Иван впервые пришёл в деревню на рассвете."));
    store_->add_character(QStringLiteral("Иван"), QStringLiteral("Кузнец."));
    prompter_ = ScriptedPrompter();
}

// The store is released while its folder still exists; the folder itself goes when the next init()
// replaces dir_, or with the fixture.
void TestAssistantPanel::cleanup() {
    client_.reset();
    store_.reset();
}

std::unique_ptr<Settings> TestAssistantPanel::make_settings() const {
    return std::make_unique<Settings>(dir_->filePath(QStringLiteral("settings.json")), QString(),
                                      std::make_unique<config::MemoryCredentialStore>());
}

std::unique_ptr<AssistantPanel> TestAssistantPanel::make_panel(Settings& settings) {
    client_ = std::make_unique<AIClient>(settings);
    auto panel = std::make_unique<AssistantPanel>();
    // Returns the fixture's prompter by reference, so a test can read in prompter_.asked what the
    // page wanted to show, and can queue answers before a click.
    panel->set_prompter([this]() -> Prompter& { return prompter_; });
    panel->set_context(client_.get(), store_.get(), &settings);
    return panel;
}

// Reads the whole `ai` map, changes three keys and writes it back, so the other keys, such as
// `context`, keep their values.
void TestAssistantPanel::use_service(Settings& settings, const QString& base_url, const QString& key) {
    Json ai = settings.get_map("ai");
    ai["provider"] = "openai";
    ai["base_url"] = base_url.toStdString();
    ai["api_key"] = key.toStdString();
    settings.set("ai", ai);
}

// `stored` is JSON text, or empty for a key that is not set at all. The rows show the bounds:
// 100000 comes down to 60 000, 3000 goes up to 6 000, and a value that is a string instead of a
// number falls back to 24 000, as a missing one does.
void TestAssistantPanel::size_line_follows_the_limit_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("line");
    // A no-break space inside the number: a wrapped hint never splits it.
    QTest::newRow("built-in") << "" << "Лимит 24\u00a0000 знаков";
    QTest::newRow("100000") << "100000" << "Лимит 60\u00a0000 знаков";
    QTest::newRow("3000") << "3000" << "Лимит 6\u00a0000 знаков";
    QTest::newRow("not a number") << "\"много\"" << "Лимит 24\u00a0000 знаков";
}

void TestAssistantPanel::size_line_follows_the_limit() {
    QFETCH(QString, stored);
    QFETCH(QString, line);
    auto settings = make_settings();
    // Written straight into the data before binding, because the page reads the limit when
    // set_context() runs.
    if (!stored.isEmpty()) settings->data["ai"]["context_max_chars"] = Json::parse(stored.toStdString());
    AssistantPanel panel;
    QCOMPARE(panel.context_hint->text(), QString());
    // The hint needs a book and settings but no client, hence the null pointer.
    panel.set_context(nullptr, store_.get(), settings.get());
    QCOMPARE(panel.context_hint->text(), line);
    // Taking the book away clears the hint again, so no limit stays on show for a book that is
    // closed. The example questions are then checked on the unbound page: they do not depend on a
    // book.
    panel.set_context(nullptr, nullptr, settings.get());
    QCOMPARE(panel.context_hint->text(), QString());
    QVERIFY(panel.chat->placeholderText().contains(QStringLiteral("Примеры вопросов:\n— Когда впервые появился Иван?")));
}

void TestAssistantPanel::size_text_groups_and_counts_tokens() {
    // Four characters count as one token: 10000 / 4 = 2500.
    QCOMPARE(AssistantPanel::_size_text(10000), QStringLiteral("≈10 000 знаков (~2 500 токенов)"));
    // Three characters are less than one token by that measure, yet the text says 1 and not 0.
    // Both nouns also take the form their number needs.
    QCOMPARE(AssistantPanel::_size_text(3), QStringLiteral("≈3 знака (~1 токен)"));
}

// Walks through the reasons to refuse in turn: a blank question, no book, no key, and a preview
// without a question. The text stays in the field after a refusal, so the author need not type it
// again.
void TestAssistantPanel::refusals_keep_the_question() {
    auto settings = make_settings();
    AssistantPanel panel;
    panel.set_prompter([this]() -> Prompter& { return prompter_; });

    // Spaces alone count as no question: the click leaves the chat empty, without even a reason.
    panel.question_edit->setText(QStringLiteral("   "));
    orvel::test::click(panel.ask_button);
    QCOMPARE(panel.chat->toPlainText(), QString());

    // The refused question is echoed above the reason; the preview asks nothing and echoes nothing.
    panel.question_edit->setText(QStringLiteral("Кто такой Иван?"));
    orvel::test::click(panel.ask_button);
    orvel::test::click(panel.preview_button);
    QCOMPARE(panel.chat->toPlainText(), QStringLiteral("— Вы:\nКто такой Иван?\n"
                                                       "— Система:\nСначала откройте или создайте проект книги.\n"
                                                       "— Система:\nСначала откройте или создайте проект книги.\n"));
    QCOMPARE(panel.question_edit->text(), QStringLiteral("Кто такой Иван?"));

    // Now there is a book and a client, but the fresh settings hold no key, so the next reason in
    // line appears.
    AIClient client(*settings);
    panel.set_context(&client, store_.get(), settings.get());
    panel.chat->clear();
    // Return in the field takes the same path as the button, refusals included.
    QTest::keyClick(panel.question_edit, Qt::Key_Return);
    QCOMPARE(panel.chat->toPlainText(), QStringLiteral("— Вы:\nКто такой Иван?\n"
                                                       "— Система:\nAPI-ключ не задан: меню «ИИ → Настройки ИИ…».\n"));
    QCOMPARE(panel.question_edit->text(), QStringLiteral("Кто такой Иван?"));

    panel.chat->clear();
    panel.question_edit->clear();
    orvel::test::click(panel.preview_button);
    QCOMPARE(panel.chat->toPlainText(),
             QStringLiteral("— Система:\nСначала напишите вопрос, затем нажмите «Что увидит ИИ?». \n"));
    // The reasons went into the chat; no dialog was opened for them.
    QVERIFY(prompter_.asked.isEmpty());
}

void TestAssistantPanel::switches_are_stored_and_read_back() {
    {
        auto settings = make_settings();
        // Three kinds of flag in one map: proper booleans, a string where a boolean belongs, and
        // `excerpts` left out. It goes into the data directly, so that the file check below can
        // tell whether binding saved anything.
        settings->data["ai"]["context"] = Json{{"structure", true}, {"cards", "да"}, {"timeline", false}};
        auto panel = make_panel(*settings);
        // Binding sets the switches and saves nothing; a missing or odd flag shows as on.
        QCOMPARE(panel->context_flags(), (ContextFlags{true, true, false, true}));
        QVERIFY(!QFile::exists(settings->path));

        // A later AI-settings save is not undone by a switch: only `context` is replaced.
        use_service(*settings, QStringLiteral("http://localhost:1234/v1"));
        // Entry 3 is the excerpts switch. trigger() flips it as a click in the menu does, here
        // from on to off.
        panel->context_actions[3]->trigger();
        const Json ai = settings->get_map("ai");
        QCOMPARE(QString::fromStdString(ai.value("base_url", "")), QStringLiteral("http://localhost:1234/v1"));
        // The switch writes the four flags as plain booleans: the odd "да" becomes true and the
        // missing `excerpts` is now stated.
        QCOMPARE(ai["context"], (Json{{"structure", true}, {"cards", true}, {"timeline", false}, {"excerpts", false}}));
    }
    // After a restart and a bind the switches show what was saved.
    auto settings = make_settings();
    // The first page and its settings went out of scope above, so what shows here can come from
    // the file alone.
    auto panel = make_panel(*settings);
    QCOMPARE(panel->context_flags(), (ContextFlags{true, true, false, false}));
    QCOMPARE(QString::fromStdString(settings->get_map("ai").value("base_url", "")), QStringLiteral("http://localhost:1234/v1"));
}

void TestAssistantPanel::question_is_answered_from_the_built_request() {
    FakeAiServer server;
    // Markup in a reply stays text: the chat never loads the picture it names.
    const QString reply = QStringLiteral("В сцене [Начало / Утро]. <img src=\"file:///etc/hostname\"> <b>жирно</b>");
    server.script("/v1/chat/completions", FakeReply::chat(reply));
    auto settings = make_settings();
    use_service(*settings, server.local_url());
    // Just the timeline is turned off; the three flags left out count as on. The ContextFlags used
    // for the expected text below must match this.
    settings->data["ai"]["context"] = Json{{"timeline", false}};
    auto panel = make_panel(*settings);

    const QString question = QStringLiteral("Когда впервые появился Иван?");
    // The spaces around the question are there to be trimmed: both the chat and the request are
    // compared with the bare text.
    panel->question_edit->setText(QStringLiteral("  ") + question + QStringLiteral(" "));
    orvel::test::click(panel->ask_button);
    // At once: the field is empty, the question is in the chat, the button waits.
    QCOMPARE(panel->question_edit->text(), QString());
    QCOMPARE(panel->chat->toPlainText(), QStringLiteral("— Вы:\n") + question + u'\n');
    QVERIFY(!panel->ask_button->isEnabled());
    QCOMPARE(panel->ask_button->full_text(), QStringLiteral("Думаю…"));

    // Builds the expected request apart from the page, from the same book and flags. Composing the
    // text needs no client, so none is given.
    const Secretary secretary(nullptr, *store_, ContextFlags{true, true, false, true});
    const QString expected = secretary.user_prompt(question, secretary.context_for(question));
    // The size covers the system instruction plus the user text, that is, what is sent as a whole
    // and not the question alone.
    QCOMPARE(panel->context_hint->text(),
             QStringLiteral("Отправлено ") + AssistantPanel::_size_text(Secretary::SYSTEM.size() + expected.size()) +
                 QStringLiteral(" · лимит 24 000"));

    QTRY_VERIFY(panel->ask_button->isEnabled());
    QCOMPARE(panel->ask_button->full_text(), QStringLiteral("Спросить"));
    QCOMPARE(panel->chat->toPlainText(),
             QStringLiteral("— Вы:\n") + question + QStringLiteral("\n— Секретарь:\n") + reply + u'\n');
    // The HTML export writes literal markup as &lt;img, so a raw "<img" in it would mean that the
    // document had taken the reply as rich text and made an image of it.
    QVERIFY(!panel->chat->document()->toHtml().contains(QStringLiteral("<img")));
    const QList<orvel::test::RecordedRequest> requests = server.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(sent_user_text(requests[0]), expected);
    QVERIFY(!expected.contains(QStringLiteral("ХРОНОЛОГИЯ:")));
    // The button coming back and the worker leaving the list are separate events, so the second is
    // waited for too before the page is destroyed.
    QTRY_VERIFY(panel->_workers.isEmpty());
}

// Two shapes of the same size, 1 048 576 characters or slightly more. The first has no space at
// which a line could break; the second breaks easily and tests the cut by length without the long
// run.
void TestAssistantPanel::a_megabyte_of_one_run_is_cut_and_shown_at_once_data() {
    QTest::addColumn<QString>("reply");
    QTest::newRow("one unbroken run") << QString(1024 * 1024, QChar(u'ж'));
    QString sentences;
    while (sentences.size() < 1024 * 1024) sentences += QStringLiteral("Иван пришёл в деревню на рассвете.\n");
    QTest::newRow("Russian sentences") << sentences;
}

// A service's valid reply of a megabyte: the client cuts it to the secretary's cap with the
// note, the chat shows it with no endless word, and the window answers throughout.
void TestAssistantPanel::a_megabyte_of_one_run_is_cut_and_shown_at_once() {
    QFETCH(QString, reply);
    FakeAiServer server;
    server.script("/v1/chat/completions", FakeReply::chat(reply));
    auto settings = make_settings();
    use_service(*settings, server.local_url());
    auto panel = make_panel(*settings);
    // The page is given a size and shown so that the chat really lays out its text, which is the
    // costly part for a huge reply.
    panel->resize(600, 500);
    panel->show();

    QElapsedTimer since_tick;
    qint64 longest_gap = 0;
    // Measures how long the window stands still. The timer should fire every 20 ms; restart()
    // returns the time since the last tick, so a blocked event loop shows up as one long gap.
    QTimer ticker;
    since_tick.start();
    connect(&ticker, &QTimer::timeout, this, [&] {
        longest_gap = std::max(longest_gap, since_tick.restart());
    });
    ticker.start(20);
    panel->question_edit->setText(QStringLiteral("Когда впервые появился Иван?"));
    QTest::mouseClick(panel->ask_button, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(panel->ask_button->isEnabled(), 30000);
    // Lets the ticker fire again after the reply is shown. Without this, a stall that ended just
    // as the button came back would not be counted.
    QTest::qWait(100);
    ticker.stop();

    const QString chat = panel->chat->toPlainText();
    // The cap in characters. The 1000 added in the check below leaves room for the question, the
    // headings and the note about the cut.
    const qsizetype cap = qsizetype(Secretary::REPLY_TOKENS) * REPLY_CHARACTERS_PER_TOKEN;
    QVERIFY(chat.contains(QStringLiteral("— Секретарь:\n")));
    QVERIFY2(chat.contains(QStringLiteral("[Ответ ИИ обрезан: он длиннее, чем бывает ответ на такой запрос.]")),
             qPrintable(chat.right(200)));
    QVERIFY(chat.size() < cap + 1000);
    // Finds the longest stretch without white space. For the first row it would be near the whole
    // cap if the page showed the reply unbroken.
    qsizetype run = 0;
    qsizetype longest_run = 0;
    for (const QChar c : chat) {
        run = c.isSpace() ? 0 : run + 1;
        longest_run = std::max(longest_run, run);
    }
    QVERIFY2(longest_run <= MAX_SHOWN_RUN + 3, qPrintable(QString::number(longest_run)));
    // Before the bound the window stood still for minutes; a few seconds is the generous margin.
    QVERIFY2(longest_gap < 5000, qPrintable(QString::number(longest_gap)));
    QTRY_VERIFY(panel->_workers.isEmpty());
}

void TestAssistantPanel::refused_cloud_request_is_an_error_entry() {
    FakeAiServer server;
    server.script("/v1/chat/completions", FakeReply::chat(QStringLiteral("не должно прийти")));
    auto settings = make_settings();
    use_service(*settings, server.cloud_url());
    auto panel = make_panel(*settings);

    // Asks the client directly to learn the wording of its refusal, so that the page can be held
    // to the same text without a copy of it here. If nothing is thrown, the check below stops the
    // test.
    QString refusal;
    try {
        client_->ask(Secretary::SYSTEM, QStringLiteral("x"));
    } catch (const AIError& error) {
        refusal = error.message();
    }
    QVERIFY(!refusal.isEmpty());

    panel->question_edit->setText(QStringLiteral("Где живёт Иван?"));
    orvel::test::click(panel->ask_button);
    QTRY_VERIFY(panel->chat->toPlainText().contains(QStringLiteral("— Ошибка:\n")));
    QVERIFY(panel->chat->toPlainText().endsWith(QStringLiteral("— Ошибка:\n") + refusal + u'\n'));
    QTRY_VERIFY(panel->ask_button->isEnabled());
    // Neither the direct call nor the page's question opened a connection: the refusal comes
    // before any traffic, so the scripted reply is not used.
    QCOMPARE(server.connections(), 0);
}

void TestAssistantPanel::preview_shows_the_request_and_sends_nothing() {
    FakeAiServer server;
    server.script("/v1/chat/completions", FakeReply::chat(QStringLiteral("ответ")));
    auto settings = make_settings();
    use_service(*settings, server.local_url());
    auto panel = make_panel(*settings);
    // With every switch off the request shrinks to one fixed line and the question, short enough
    // to be written out in full below.
    for (QAction* action : panel->context_actions) action->setChecked(false);

    QString shown;
    QString summary;
    // Runs while the dialog is open, inside the click. It just copies texts out; they are compared
    // afterwards in the test body, where a failed QCOMPARE ends the test and not merely this
    // lambda.
    prompter_.answers_dialog.append([&](QDialog& dialog) {
        shown = dialog.findChild<QPlainTextEdit*>()->toPlainText();
        summary = dialog.findChild<QLabel*>()->text();
    });
    const QString question = QStringLiteral("Какого цвета глаза у Алёны?");
    panel->question_edit->setText(question);
    orvel::test::click(panel->preview_button);

    const QString request = QStringLiteral("(автор отключил весь контекст книги)\n\nВОПРОС АВТОРА: ") + question;
    QCOMPARE(prompter_.kinds(), QStringList{QStringLiteral("dialog")});
    QCOMPARE(prompter_.asked[0].title, QStringLiteral("Что будет отправлено ИИ"));
    QCOMPARE(shown, QStringLiteral("СИСТЕМНАЯ ИНСТРУКЦИЯ:\n") + Secretary::SYSTEM + QStringLiteral("\n\nЗАПРОС:\n") + request);
    // Two sizes are in play: the whole request with the system instruction, and the user text
    // alone, which is what counts against the 24 000.
    const QString size = AssistantPanel::_size_text(Secretary::SYSTEM.size() + request.size());
    QCOMPARE(summary, QStringLiteral("Будет отправлено %1; пользовательский контекст %2 из 24 000 знаков. API-ключ и "
                                     "резервные копии сюда не входят. Флажки «Контекст» убирают лишние части.")
                          .arg(size)
                          .arg(request.size()));
    QCOMPARE(panel->context_hint->text(), QStringLiteral("Будет отправлено ") + size + QStringLiteral(" · лимит 24 000"));
    QCOMPARE(panel->question_edit->text(), question);
    QCOMPARE(panel->chat->toPlainText(), QString());
    QCOMPARE(server.connections(), 0);
}

void TestAssistantPanel::closing_gives_up_a_running_question() {
    FakeAiServer server;
    FakeReply slow = FakeReply::chat(QStringLiteral("поздно"));
    // Longer than the 1500 ms allowed for closing below, so a page that waited for the reply would
    // fail.
    slow.delay_ms = 2500;
    server.script("/v1/chat/completions", slow);
    auto settings = make_settings();
    use_service(*settings, server.local_url());
    auto panel = make_panel(*settings);
    panel->question_edit->setText(QStringLiteral("Кто такой Иван?"));
    orvel::test::click(panel->ask_button);
    QCOMPARE(panel->_workers.size(), 1);
    // QPointer turns null when the object is deleted, which lets the test watch the worker after
    // its page is gone.
    QPointer<Worker> worker = panel->_workers.first();
    // Makes sure that the request is already at the server; closing before that would not test a
    // question under way.
    QVERIFY(server.wait_for_requests(1));

    // The page goes at once; its worker ends on its own later and deletes itself.
    QElapsedTimer closing;
    closing.start();
    panel.reset();
    QVERIFY2(closing.elapsed() < 1500, qPrintable(QString::number(closing.elapsed())));
    // Still alive right after the page: were the worker a child destroyed with the page, this
    // would be null already.
    QVERIFY(worker);
    QTRY_VERIFY_WITH_TIMEOUT(!worker, 10000);
}

void TestAssistantPanel::narrow_dock_never_cuts_the_ask_label() {
    AssistantPanel panel;
    // The narrowest width the layout itself allows, so the label is tested where it has the least
    // room.
    panel.resize(panel.minimumSizeHint().width(), 400);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QVERIFY(panel.minimumSizeHint().width() <= 200);
    // At the page's narrowest the label shows whole, or the icon alone with the label as a tip;
    // the busy label follows the same rule.
    const auto shown_whole_or_as_tip = [&panel](const QString& label) {
        const QString text = panel.ask_button->text();
        if (text.isEmpty()) return panel.ask_button->toolTip() == label;
        // Text and icon together must be strictly narrower than the button, which leaves some room
        // for its frame.
        return text == label &&
               panel.ask_button->fontMetrics().horizontalAdvance(text) + panel.ask_button->iconSize().width() <
                   panel.ask_button->width();
    };
    QTRY_VERIFY(shown_whole_or_as_tip(QStringLiteral("Спросить")));
    panel.ask_button->set_full_text(QStringLiteral("Думаю…"));
    QVERIFY(shown_whole_or_as_tip(QStringLiteral("Думаю…")));
    // With room again the full label returns, so the narrow form must not have lost the text.
    panel.resize(400, 400);
    QTRY_COMPARE(panel.ask_button->text(), QStringLiteral("Думаю…"));
}

void TestAssistantPanel::question_field_takes_the_page_width_data() {
    QTest::addColumn<int>("width");
    QTest::newRow("narrowest dock") << 280;
    QTest::newRow("default dock") << 350;
}

void TestAssistantPanel::question_field_takes_the_page_width() {
    QFETCH(int, width);
    AssistantPanel panel;
    panel.resize(width, 500);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // The 20 pixels allow for the margins at both sides; beyond those the field shares its row
    // with nothing.
    QVERIFY(panel.question_edit->width() >= width - 20);
    // Typed and sent with Return, the question stays readable in the field up to the key.
    for (const QChar ch : QStringLiteral("Где живёт Иван?"))
        QTest::sendKeyEvent(QTest::Click, panel.question_edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    QVERIFY(panel.question_edit->fontMetrics().horizontalAdvance(panel.question_edit->text()) <
            panel.question_edit->width());
    // No book is bound, so the question is echoed and then refused. Hence startsWith: a reason
    // follows it.
    QTest::keyClick(panel.question_edit, Qt::Key_Return);
    QVERIFY(panel.chat->toPlainText().startsWith(QStringLiteral("— Вы:\nГде живёт Иван?\n")));
}

// Supplies main() with the application object that widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp.
QTEST_MAIN(TestAssistantPanel)
#include "test_assistant_panel.moc"
