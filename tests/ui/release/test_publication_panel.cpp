/*
 * Drives the publication page of a book as a user would, by filling its fields and clicking its
 * buttons, then reads the outcome from the widgets, the book's metadata and the requests that
 * reached a fake AI server. A test first makes a book in a temporary folder, builds the AI client
 * on the settings and the panel on both, and binds the book with set_storage. An AI plan arrives
 * later through the event loop, so the plan tests wait for it with the QTRY macros and use delayed
 * replies to look at the state in between.
 */
#include "app/ai/ai_client.h"
#include "app/config/credential_store.h"
#include "app/config/settings.h"
#include "app/core/storage.h"
#include "app/ui/release/publication_panel.h"
#include "ai/support/fake_ai_server.h"
#include "ui/support/page_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using orvel::AIClient;
using orvel::PublicationPanel;
using orvel::Storage;
using orvel::config::Settings;
using orvel::test::FakeAiServer;
using orvel::test::FakeReply;
using orvel::test::ScriptedPrompter;

class TestPublicationPanel : public QObject {
    Q_OBJECT

private slots:
    void init();
    void unbound_page_is_disabled_and_empty();
    void bind_fills_the_card_and_keeps_a_chosen_label();
    void check_and_save_store_the_label_found();
    void plan_from_a_local_service();
    void plan_refused_without_consent_sends_nothing();
    void late_plan_for_another_book_is_dropped();
    void platform_buttons_open_their_pages();

private:
    // The caller owns the book, while the panel is handed a raw pointer, so a bound book has to
    // outlive the panel or be unbound first.
    std::unique_ptr<Storage> make_book(const QString& name, const QString& text);
    QStringList lines(PublicationPanel& panel) const;
    void use_local_service(const FakeAiServer& server, bool cloud = false);

    // Replacing this in init() deletes the folder of the previous test, together with the books in
    // it.
    std::unique_ptr<QTemporaryDir> dir_;
    // Shared with the clients and panels built on it: a change made to data later still reaches
    // them, which the consent test relies on when it blanks the key.
    std::unique_ptr<Settings> settings_;
    ScriptedPrompter prompter_;
};

// Qt Test runs the test functions on one object, so values left in the members would carry over.
// Rebuilding them here gives each test empty settings, an empty folder and a prompter with nothing
// recorded.
void TestPublicationPanel::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    settings_ = std::make_unique<Settings>(dir_->filePath(QStringLiteral("settings.json")), QString(),
                                           std::make_unique<orvel::config::MemoryCredentialStore>());
    prompter_ = ScriptedPrompter();
}

// Gives the panel something to check: one chapter with one scene that holds the text. The name
// becomes the folder, so two books in one test need two names.
std::unique_ptr<Storage> TestPublicationPanel::make_book(const QString& name, const QString& text) {
    const QString folder = dir_->filePath(name);
    QDir().mkpath(folder);
    auto storage = std::make_unique<Storage>(folder);
    const qint64 chapter = storage->add_chapter(QStringLiteral("Глава"));
    // The inner call runs first and returns the id of the new scene, under which the text is then
    // saved. The chapter has to exist before that.
    storage->save_scene_content(storage->add_scene(chapter, QStringLiteral("Сцена")), text);
    return storage;
}

// Returns one string per row in display order. A row may itself contain line feeds, so the size of
// the result counts rows and not lines of text.
QStringList TestPublicationPanel::lines(PublicationPanel& panel) const {
    QStringList result;
    for (int i = 0; i < panel.result_list->count(); ++i) result.append(panel.result_list->item(i)->text());
    return result;
}

// Points the settings at the fake server. The local address lets a plan go out with no consent
// given, while the cloud address is the one that gets refused without it.
void TestPublicationPanel::use_local_service(const FakeAiServer& server, bool cloud) {
    settings_->data["ai"]["provider"] = "openai";
    settings_->data["ai"]["base_url"] = (cloud ? server.cloud_url() : server.local_url()).toStdString();
    // What matters here is that the key is not empty: with an empty one the page reports a missing
    // key instead of a plan, as the consent test shows at the cloud address.
    settings_->data["ai"]["api_key"] = "local";
}

void TestPublicationPanel::unbound_page_is_disabled_and_empty() {
    AIClient ai(*settings_);
    PublicationPanel panel(*settings_, ai);
    QVERIFY(!panel.save_button->isEnabled());
    QVERIFY(!panel.check_button->isEnabled());
    QVERIFY(!panel.ai_button->isEnabled());
    QCOMPARE(panel.result_list->count(), 0);
    // The genres are there without a book, because binding selects among them and does not have to
    // fill the list.
    QCOMPARE(panel.genre_combo->count(), 12);
    // Both buttons are disabled, so the clicks must leave no trace in the plan field, neither the
    // waiting text nor an error.
    orvel::test::click(panel.ai_button);
    orvel::test::click(panel.save_button);
    QVERIFY(panel.plan_edit->toPlainText().isEmpty());
}

void TestPublicationPanel::bind_fills_the_card_and_keeps_a_chosen_label() {
    auto book = make_book(QStringLiteral("book"), QStringLiteral("Старик умер весной."));
    book->set_meta(QStringLiteral("book_genre"), QStringLiteral("Мистика"));
    // The stored word for a confirmation is "yes", as the next test shows. This value differs from
    // it, so the box has to stay unticked.
    book->set_meta(QStringLiteral("rights_confirmed"), QStringLiteral("да"));
    book->set_meta(QStringLiteral("age_rating"), QStringLiteral("16+"));
    AIClient ai(*settings_);
    PublicationPanel panel(*settings_, ai);
    panel.set_storage(book.get());
    QCOMPARE(panel.genre_combo->currentText(), QStringLiteral("Мистика"));
    QVERIFY(!panel.rights_check->isChecked());
    // The author's label survives opening the book; the list shows what the check found, once
    // the page is shown.
    QCOMPARE(book->get_meta(QStringLiteral("age_rating")), QStringLiteral("16+"));
    QCOMPARE(panel.result_list->count(), 0);
    panel.show();
    // The word «умер» is the signal that leads to 12+. The book keeps its own 16+ all the same, so
    // the list and the metadata may disagree.
    QCOMPARE(lines(panel).value(0), QStringLiteral("Предварительная маркировка: 12+\nПричина: эпизодическое насилие, страх, "
                                                   "болезнь или взрослая тема без подробностей. Сигналы: умер."));
    // Takes the headline of the second row only; the explanation below it is left open.
    QCOMPARE(lines(panel).value(1).section(QLatin1Char('\n'), 0, 0), QStringLiteral("Явных рисков не найдено"));
    // Two rows of findings, the label and the risks, come before eight checklist rows, which makes
    // ten.
    QCOMPARE(lines(panel).size(), 2 + 8);
    QVERIFY(lines(panel).contains(QStringLiteral("Готово · Возрастная маркировка")));
    // «Старик умер весной.» counts as three words, with the full stop adding none. That is too
    // short for the manuscript item to be ready.
    QVERIFY(lines(panel).contains(QStringLiteral("Нужно сделать · Рукопись: 3 слова")));

    // A book without a label gets the one found at the bind, with the page out of sight too.
    panel.hide();
    auto fresh = make_book(QStringLiteral("fresh"), QStringLiteral("Тихий вечер."));
    panel.set_storage(fresh.get());
    QCOMPARE(fresh->get_meta(QStringLiteral("age_rating")), QStringLiteral("0+"));
    // This book has no stored genre, so the box must go back to «Роман» and not keep «Мистика»
    // from the book before.
    QCOMPARE(panel.genre_combo->currentText(), QStringLiteral("Роман"));
    // The rows already belong to the new book although the page is hidden. The first bind, which
    // had a label to keep, left the list empty until the page was shown.
    QVERIFY(lines(panel).value(0).endsWith(QStringLiteral("Сигналы: нет.")));

    // The second book is declared after the panel and is destroyed before it, so the panel must
    // have let go of it by the end of the test.
    panel.set_storage(nullptr);
    QCOMPARE(panel.result_list->count(), 0);
    QVERIFY(!panel.save_button->isEnabled());
}

void TestPublicationPanel::check_and_save_store_the_label_found() {
    auto book = make_book(QStringLiteral("book"), QStringLiteral("Героиня нашла пистолет."));
    book->set_meta(QStringLiteral("age_rating"), QStringLiteral("18+"));
    book->set_meta(QStringLiteral("rights_confirmed"), QStringLiteral("yes"));
    book->set_meta(QStringLiteral("book_genre"), QStringLiteral("Мистика"));
    AIClient ai(*settings_);
    PublicationPanel panel(*settings_, ai);
    panel.set_storage(book.get());
    QVERIFY(panel.rights_check->isChecked());
    // Unlike binding, pressing the check button overwrites a stored label: 18+ becomes the 12+
    // found for this text.
    orvel::test::click(panel.check_button);
    QCOMPARE(book->get_meta(QStringLiteral("age_rating")), QStringLiteral("12+"));

    panel.rights_check->setChecked(false);
    // Saving trims the blanks at both ends of the two texts and keeps the one inside «О
    // смелости.».
    panel.reader_edit->setText(QStringLiteral("  подростки  "));
    panel.annotation_edit->setPlainText(QStringLiteral("  О смелости.  "));
    orvel::test::click(panel.save_button);
    QCOMPARE(book->get_meta(QStringLiteral("book_genre")), QStringLiteral("Мистика"));
    QCOMPARE(book->get_meta(QStringLiteral("target_audience")), QStringLiteral("подростки"));
    QCOMPARE(book->get_meta(QStringLiteral("book_annotation")), QStringLiteral("О смелости."));
    // The fallback would come back if the key were missing. An empty result means that unticking
    // the box stores an empty value over the earlier "yes".
    QCOMPARE(book->get_meta(QStringLiteral("rights_confirmed"), QStringLiteral("нет строки")), QString());
    // Saving also refreshes the checklist: the rights item falls back to undone, and the
    // annotation just typed counts as ready.
    QVERIFY(lines(panel).contains(QStringLiteral("Нужно сделать · Подтверждение прав на текст и изображения")));
    QVERIFY(lines(panel).contains(QStringLiteral("Готово · Аннотация")));
    QVERIFY(prompter_.asked.isEmpty());
}

void TestPublicationPanel::plan_from_a_local_service() {
    FakeAiServer server;
    FakeReply reply = FakeReply::chat(QStringLiteral("1. Подготовьте файл."));
    // Holds the answer back for 150 ms, so that the second press and the checks of the waiting
    // state happen while the plan is still on its way.
    reply.delay_ms = 150;
    server.script("/v1/chat/completions", reply);
    use_local_service(server);
    auto book = make_book(QStringLiteral("book"), QStringLiteral("Тихий вечер."));
    book->set_meta(QStringLiteral("title"), QStringLiteral("Северный ветер"));
    AIClient ai(*settings_, server.endpoints());
    PublicationPanel panel(*settings_, ai);
    panel.set_storage(book.get());
    // These three fields are filled but not saved, so the request has to take their values from
    // the widgets and only the title from the book.
    panel.genre_combo->setCurrentText(QStringLiteral("Фэнтези"));
    panel.reader_edit->setText(QStringLiteral(" взрослые "));
    panel.annotation_edit->setPlainText(QStringLiteral("Про ветер"));
    orvel::test::click(panel.ai_button);
    orvel::test::click(panel.ai_button);  // a second press while the plan is coming
    QCOMPARE(panel.plan_edit->toPlainText(), QStringLiteral("ИИ готовит план…"));
    QVERIFY(!panel.ai_button->isEnabled());
    QTRY_COMPARE(panel.plan_edit->toPlainText(), QStringLiteral("1. Подготовьте файл."));
    // The button gets a wait of its own, since it need not come back in the same turn of the event
    // loop that brings the text.
    QTRY_VERIFY(panel.ai_button->isEnabled());
    // Asking for a plan stores the card too: the genre reached the book without a press of the
    // save button.
    QCOMPARE(book->get_meta(QStringLiteral("book_genre")), QStringLiteral("Фэнтези"));

    // Two presses, one request: the second one found the button disabled.
    QCOMPARE(server.requests().size(), 1);
    const QJsonObject body = server.requests()[0].json();
    QCOMPARE(body.value(QLatin1String("max_tokens")).toInt(), 1800);
    const QJsonArray messages = body.value(QLatin1String("messages")).toArray();
    QCOMPARE(messages.at(0).toObject().value(QLatin1String("content")).toString(),
             QStringLiteral("Ты помощник независимого автора по публикации книги."));
    // The whole message is compared, so it also proves what is absent: the scene text «Тихий
    // вечер.» is not sent. The audience typed with blanks around it arrives trimmed.
    QCOMPARE(messages.at(1).toObject().value(QLatin1String("content")).toString(),
             QStringLiteral("Книга: Северный ветер. Жанр: Фэнтези. Аудитория: взрослые. Аннотация: Про ветер.\n\n"
                            "Составь практический план публикации на русском языке: подготовка файла, обложка, "
                            "возрастная маркировка, выбор между ЛитРес Авторы, Ridero, Author.Today и Литнет, модерация, "
                            "цена, продвижение и контроль отзывов. Не выдавай юридическое заключение и явно укажи, что "
                            "правила площадок нужно перепроверить."));
}

void TestPublicationPanel::plan_refused_without_consent_sends_nothing() {
    FakeAiServer server;
    // A reply is ready on purpose. If a request did go out, the field would show this plan and the
    // test would fail on the text as well as on the connection count.
    server.script("/v1/chat/completions", FakeReply::chat(QStringLiteral("план")));
    use_local_service(server, true);
    auto book = make_book(QStringLiteral("book"), QStringLiteral("Тихий вечер."));
    AIClient ai(*settings_, server.endpoints());
    PublicationPanel panel(*settings_, ai);
    panel.set_storage(book.get());
    orvel::test::click(panel.ai_button);
    QTRY_VERIFY(panel.plan_edit->toPlainText().startsWith(QStringLiteral("Не удалось получить план: Передача рукописи "
                                                                         "внешнему ИИ отключена.")));
    // The second click below works only once the button is enabled again, so a refusal has to
    // release it just as an answer does.
    QTRY_VERIFY(panel.ai_button->isEnabled());
    // Counts connections and not requests, so the refusal must come before the server is even
    // contacted.
    QCOMPARE(server.connections(), 0);

    // Consent is still missing, yet the message changes to the one about the key. The key is
    // therefore checked before the consent.
    settings_->data["ai"]["api_key"] = "";
    orvel::test::click(panel.ai_button);
    QTRY_COMPARE(panel.plan_edit->toPlainText(),
                 QStringLiteral("Не удалось получить план: Не задан API-ключ. Откройте меню «ИИ → Настройки ИИ…»."));
}

void TestPublicationPanel::late_plan_for_another_book_is_dropped() {
    FakeAiServer server;
    FakeReply reply = FakeReply::chat(QStringLiteral("план первой книги"));
    // Leaves 300 ms in which the other book can be bound while the first request is still
    // unanswered.
    reply.delay_ms = 300;
    server.script("/v1/chat/completions", reply);
    use_local_service(server);
    auto first = make_book(QStringLiteral("first"), QStringLiteral("Тихий вечер."));
    auto second = make_book(QStringLiteral("second"), QStringLiteral("Другая книга."));
    AIClient ai(*settings_, server.endpoints());
    PublicationPanel panel(*settings_, ai);
    panel.set_storage(first.get());
    orvel::test::click(panel.ai_button);
    // The server must hold the request before the books are switched. Otherwise the switch could
    // come before anything was sent, and there would be no late answer to drop.
    QVERIFY(server.wait_for_requests(1));
    panel.set_storage(second.get());
    // Binding normally enables the button, but the request for the first book is still running and
    // keeps it disabled.
    QVERIFY(!panel.ai_button->isEnabled());
    // A dropped answer leaves nothing to wait for in the plan field, so the end of the request is
    // seen from the worker pointer going back to null.
    QTRY_VERIFY(panel._worker == nullptr);
    QVERIFY(panel.ai_button->isEnabled());
    QVERIFY(!panel.plan_edit->toPlainText().contains(QStringLiteral("план первой книги")));
}

void TestPublicationPanel::platform_buttons_open_their_pages() {
    AIClient ai(*settings_);
    PublicationPanel panel(*settings_, ai);
    // The panel gets a function that returns the prompter by reference, so what it opens or asks
    // is recorded in the member that the test reads.
    panel.set_prompter([this]() -> orvel::Prompter& { return prompter_; });
    QCOMPARE(panel.platform_buttons.size(), 4);
    QCOMPARE(panel.platform_buttons[2]->text(), QStringLiteral("Author.Today"));
    QCOMPARE(panel.platform_buttons[0]->toolTip(),
             QStringLiteral("электронная и аудиокнига, магазины-партнёры. Подходит: любой жанр"));
    orvel::test::click(panel.platform_buttons[2]);
    QCOMPARE(prompter_.opened_urls, QList<QUrl>{QUrl(QStringLiteral("https://author.today/"))});
    // Makes the prompter report that an address could not be opened, which the page has to answer
    // with a warning. The successful click before it left no entry among the kinds.
    prompter_.url_opens = false;
    orvel::test::click(panel.platform_buttons[3]);
    QCOMPARE(prompter_.kinds(), QStringList{QStringLiteral("warning")});
}

// Supplies main() with the application object that widgets need. The moc output is included below
// because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(TestPublicationPanel)
#include "test_publication_panel.moc"
