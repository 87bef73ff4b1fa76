#include "app/ai/ai_client.h"
#include "app/config/credential_store.h"
#include "app/config/settings.h"
#include "ai/support/fake_ai_server.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QtTest>

#include <functional>
#include <future>

using orvel::AIClient;
using orvel::AIError;
using orvel::config::AiSnapshot;
using orvel::config::Json;
using orvel::test::FakeAiServer;
using orvel::test::FakeReply;
using orvel::test::failure_of;

namespace {

AiSnapshot snapshot(const QString& provider, const QString& base_url, const QString& key = QStringLiteral("sk-test"),
                    bool consent = false, std::optional<bool> mask = std::nullopt) {
    AiSnapshot taken;
    taken.ai = {{"provider", provider.toStdString()},
                {"base_url", base_url.toStdString()},
                {"api_key", key.toStdString()},
                {"model", ""}};
    taken.privacy = {{"allow_external_ai", consent}};
    if (mask) taken.privacy["mask_personal_data"] = *mask;
    return taken;
}

QByteArray png_bytes() {
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString repeated(const QString& piece, int times) {
    QString text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

}  // namespace

class TestAiClient : public QObject {
    Q_OBJECT

private slots:
    void refusals_send_nothing_data();
    void refusals_send_nothing();
    void local_rule_data();
    void local_rule();
    void the_gate_lets_through_data();
    void the_gate_lets_through();
    void masking_on_the_body_received_data();
    void masking_on_the_body_received();
    void system_text_and_switched_off_masking_go_unchanged();
    void messages_api_request_and_reply();
    void chat_completions_request_and_reply();
    void replies_are_bounded_per_request_data();
    void replies_are_bounded_per_request();
    void shown_runs_are_short_data();
    void shown_runs_are_short();
    void error_statuses_cut_the_body_in_characters_data();
    void error_statuses_cut_the_body_in_characters();
    void unexpected_replies_data();
    void unexpected_replies();
    void hang_drop_and_redirect_are_failures();
    void local_server_falls_back_to_its_native_chat();
    void fallback_only_on_500_from_the_local_port();
    void image_refusals_send_nothing();
    void image_from_base64_and_from_an_address();
    void image_replies_without_a_picture_data();
    void image_replies_without_a_picture();
    void image_larger_than_the_cap_is_not_kept();
    void settings_client_reads_settings_at_each_call();
};

void TestAiClient::refusals_send_nothing_data() {
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("base");  // "{local}" and "{cloud}" name the fake server
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("consent");
    QTest::addColumn<QString>("message");
    const QString no_key = QStringLiteral("Не задан API-ключ. Откройте меню «ИИ → Настройки ИИ…».");
    const QString no_consent = QStringLiteral(
        "Передача рукописи внешнему ИИ отключена. Откройте вкладку «Приватность» и включите разрешение, если "
        "согласны на отправку текста.");
    QTest::newRow("no key, local, consent") << "openai" << "{local}" << "" << true << no_key;
    QTest::newRow("messages api without consent") << "anthropic" << "" << "sk" << false << no_consent;
    QTest::newRow("messages api with a local base") << "anthropic" << "{local}" << "sk" << false << no_consent;
    QTest::newRow("openai vendor without consent") << "openai" << "" << "sk" << false << no_consent;
    QTest::newRow("cloud address without consent") << "openai" << "{cloud}" << "sk" << false << no_consent;
    QTest::newRow("longer host name") << "openai" << "http://localhost.example.com:1/v1" << "sk" << false
                                      << no_consent;
    QTest::newRow("not a web address") << "openai" << "ftp://127.0.0.1/v1" << "sk" << true
                                       << "Базовый адрес сервиса ИИ должен начинаться с http:// или https://.";
    QTest::newRow("key with a line break") << "openai" << "{local}" << "sk\r\nX-Evil: 1" << true
                                           << "API-ключ не должен содержать пробелов и переносов строк.";
}

void TestAiClient::refusals_send_nothing() {
    QFETCH(QString, provider);
    QFETCH(QString, base);
    QFETCH(QString, key);
    QFETCH(bool, consent);
    QFETCH(QString, message);
    FakeAiServer server;
    server.script("/v1/chat/completions", FakeReply::chat(QStringLiteral("ответ")));
    server.script("/v1/messages", FakeReply::messages(QStringLiteral("ответ")));
    base.replace(QStringLiteral("{local}"), server.local_url()).replace(QStringLiteral("{cloud}"), server.cloud_url());
    const AIClient client(snapshot(provider, base, key, consent), server.endpoints());
    QCOMPARE(client.is_configured(), !key.isEmpty());
    QCOMPARE(failure_of([&] { client.ask(QStringLiteral("система"), QStringLiteral("текст")); }), message);
    QTest::qWait(50);
    QCOMPARE(server.connections(), 0);
}

void TestAiClient::local_rule_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<bool>("local");
    QTest::newRow("localhost") << "http://localhost:1234/v1" << true;
    QTest::newRow("upper case") << "http://LOCALHOST:1234/v1" << true;
    QTest::newRow("loopback v4") << "http://127.0.0.1:11434/v1" << true;
    QTest::newRow("loopback v6") << "http://[::1]:8080/v1" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("longer name") << "http://localhost.evil.com/v1" << false;
    QTest::newRow("prefix name") << "http://mylocalhost/v1" << false;
    QTest::newRow("in the path") << "http://example.com/127.0.0.1/v1" << false;
    QTest::newRow("in the query") << "http://example.com/v1?host=localhost" << false;
    QTest::newRow("as user name") << "http://localhost@example.com/v1" << false;
    QTest::newRow("other loopback") << "http://127.0.0.2:1234/v1" << false;
}

void TestAiClient::local_rule() {
    QFETCH(QString, base);
    QFETCH(bool, local);
    QCOMPARE(orvel::is_local_base_url(base), local);
    QCOMPARE(orvel::is_local_service(QStringLiteral("openai"), base), local);
    QVERIFY(!orvel::is_local_service(QStringLiteral("anthropic"), base));
}

void TestAiClient::the_gate_lets_through_data() {
    QTest::addColumn<QString>("provider");
    QTest::addColumn<bool>("cloud");
    QTest::addColumn<bool>("consent");
    QTest::addColumn<QByteArray>("address");
    QTest::newRow("local without consent") << "openai" << false << false << QByteArray("127.0.0.1");
    QTest::newRow("cloud with consent") << "openai" << true << true << QByteArray("127.0.0.2");
    QTest::newRow("messages api with consent") << "anthropic" << true << true << QByteArray("127.0.0.2");
}

void TestAiClient::the_gate_lets_through() {
    QFETCH(QString, provider);
    QFETCH(bool, cloud);
    QFETCH(bool, consent);
    QFETCH(QByteArray, address);
    FakeAiServer server;
    server.script("/v1/chat/completions", FakeReply::chat(QStringLiteral("  Ответ сервиса \n")));
    server.script("/v1/messages", FakeReply::messages(QStringLiteral("  Ответ сервиса \n")));
    const QString base = provider == QLatin1String("anthropic") ? QString() : cloud ? server.cloud_url() : server.local_url();
    const AIClient client(snapshot(provider, base, QStringLiteral("sk"), consent), server.endpoints());
    QCOMPARE(client.ask(QStringLiteral("с"), QStringLiteral("у")), QStringLiteral("Ответ сервиса"));
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests()[0].local_address, address);
}

void TestAiClient::masking_on_the_body_received_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sent");
    const QString mail = QStringLiteral("[ЭЛЕКТРОННАЯ ПОЧТА СКРЫТА]");
    const QString phone = QStringLiteral("[ТЕЛЕФОН СКРЫТ]");
    QTest::newRow("mail in a sentence") << "Пишите на ivan.petrov+book@mail.ru до пятницы."
                                        << "Пишите на " + mail + " до пятницы.";
    QTest::newRow("cyrillic mail") << "Адрес: иван@почта.рф." << "Адрес: " + mail + ".";
    QTest::newRow("one-letter ending") << "a@b.c и дальше" << "a@b.c и дальше";
    QTest::newRow("ending with yo") << "кот@дом.ёж" << "кот@дом.ёж";
    QTest::newRow("phone with brackets") << "Звоните +7 (912) 345-67-89 вечером" << "Звоните " + phone + " вечером";
    QTest::newRow("phone written together") << "тел. 89123456789" << "тел. " + phone;
    QTest::newRow("no-break spaces") << QString::fromUtf8("8\u00a0912\u00a0345\u00a067\u00a089") << phone;
    QTest::newRow("arabic-indic digits") << QString::fromUtf8("+7٩١٢٣٤٥٦٧٨٩") << phone;
    QTest::newRow("too short") << "+7 912 345 67" << "+7 912 345 67";
    // An ISBN written without hyphens holds "8" and ten digits: it is masked too.
    QTest::newRow("bare isbn") << "ISBN 9785171234567" << "ISBN 97" + phone;
}

void TestAiClient::masking_on_the_body_received() {
    QFETCH(QString, text);
    QFETCH(QString, sent);
    FakeAiServer server;
    server.script("/v1/chat/completions", FakeReply::chat(QStringLiteral("ok")));
    const AIClient client(snapshot(QStringLiteral("openai"), server.local_url()), server.endpoints());
    client.ask(QStringLiteral("система"), text);
    const QJsonArray messages = server.requests().value(0).json().value(QLatin1String("messages")).toArray();
    QCOMPARE(messages.at(1).toObject().value(QLatin1String("content")).toString(), sent);
}

void TestAiClient::system_text_and_switched_off_masking_go_unchanged() {
    FakeAiServer server;
    server.script("/v1/chat/completions", FakeReply::chat(QStringLiteral("ok")));
    const QString contact = QStringLiteral("автор: a.b@mail.ru, +7 912 345-67-89");
    const AIClient masking(snapshot(QStringLiteral("openai"), server.local_url()), server.endpoints());
    masking.ask(contact, contact);
    const AIClient plain(snapshot(QStringLiteral("openai"), server.local_url(), QStringLiteral("sk"), false, false),
                         server.endpoints());
    plain.ask(contact, contact);
    AiSnapshot damaged = snapshot(QStringLiteral("openai"), server.local_url());
    damaged.privacy = Json::object({{"mask_personal_data", "no"}});
    AIClient(damaged, server.endpoints()).ask(contact, contact);

    QVERIFY(server.wait_for_requests(3));
    const auto messages = [&](int i) { return server.requests()[i].json().value(QLatin1String("messages")).toArray(); };
    QCOMPARE(messages(0).at(0).toObject().value(QLatin1String("content")).toString(), contact);
    QCOMPARE(messages(0).at(1).toObject().value(QLatin1String("content")).toString(),
             QStringLiteral("автор: [ЭЛЕКТРОННАЯ ПОЧТА СКРЫТА], [ТЕЛЕФОН СКРЫТ]"));
    QCOMPARE(messages(1).at(1).toObject().value(QLatin1String("content")).toString(), contact);
    QVERIFY(messages(2).at(1).toObject().value(QLatin1String("content")).toString().contains(QStringLiteral("СКРЫТ")));
}

void TestAiClient::messages_api_request_and_reply() {
    FakeAiServer server;
    server.script("/v1/messages",
                  FakeReply::json(R"({"content":[{"type":"text","text":"  Первая часть. "},{"type":"tool_use"},)"
                                  R"({"type":"text","text":"Вторая.  "}]})"));
    AiSnapshot taken = snapshot(QStringLiteral("anthropic"), QString(), QStringLiteral("sk-ant-1"), true);
    const AIClient client(taken, server.endpoints());
    QCOMPARE(client.ask(QStringLiteral("Ты редактор."), QStringLiteral("Глава"), 3200),
             QStringLiteral("Первая часть. Вторая."));

    const auto request = server.requests().value(0);
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QByteArray("/v1/messages"));
    QCOMPARE(request.header("x-api-key"), QByteArray("sk-ant-1"));
    QCOMPARE(request.header("anthropic-version"), QByteArray("2023-06-01"));
    QCOMPARE(request.header("content-type"), QByteArray("application/json"));
    QVERIFY(!request.has_header("authorization"));
    QCOMPARE(request.json_keys(), QStringList({"model", "max_tokens", "system", "messages"}));
    const QJsonObject body = request.json();
    QCOMPARE(body.value(QLatin1String("model")).toString(), QStringLiteral("claude-sonnet-5"));
    QCOMPARE(body.value(QLatin1String("max_tokens")).toInt(), 3200);
    QCOMPARE(body.value(QLatin1String("system")).toString(), QStringLiteral("Ты редактор."));
    const QJsonObject message = body.value(QLatin1String("messages")).toArray().at(0).toObject();
    QCOMPARE(message.value(QLatin1String("role")).toString(), QStringLiteral("user"));
    QCOMPARE(message.value(QLatin1String("content")).toString(), QStringLiteral("Глава"));

    server.script("/v1/messages", FakeReply::json(R"({"content":[{"type":"text","text":" \n "}]})"));
    QCOMPARE(client.ask(QString(), QString()), QString());
    server.script("/v1/messages", FakeReply::json(R"({"id":"x"})"));
    QCOMPARE(client.ask(QString(), QString()), QString());
}

void TestAiClient::chat_completions_request_and_reply() {
    FakeAiServer server;
    server.script("/v1/chat/completions", FakeReply::chat(QStringLiteral("\n Готово \n")));
    // Trailing slashes of the base are dropped; an empty model means the protocol's default.
    AiSnapshot taken = snapshot(QStringLiteral("openai"), server.local_url(QStringLiteral("/v1//")), QStringLiteral("sk-1"));
    const AIClient client(taken, server.endpoints());
    QCOMPARE(client.ask(QStringLiteral("система"), QStringLiteral("вопрос"), 900), QStringLiteral("Готово"));

    const auto request = server.requests().value(0);
    QCOMPARE(request.path, QByteArray("/v1/chat/completions"));
    QCOMPARE(request.header("authorization"), QByteArray("Bearer sk-1"));
    QCOMPARE(request.header("content-type"), QByteArray("application/json"));
    QCOMPARE(request.json_keys(), QStringList({"model", "max_tokens", "messages"}));
    const QJsonObject body = request.json();
    QCOMPARE(body.value(QLatin1String("model")).toString(), QStringLiteral("gpt-4o"));
    QCOMPARE(body.value(QLatin1String("max_tokens")).toInt(), 900);
    const QJsonArray messages = body.value(QLatin1String("messages")).toArray();
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages.at(0).toObject().value(QLatin1String("role")).toString(), QStringLiteral("system"));
    QCOMPARE(messages.at(0).toObject().value(QLatin1String("content")).toString(), QStringLiteral("система"));
    QCOMPARE(messages.at(1).toObject().value(QLatin1String("role")).toString(), QStringLiteral("user"));

    server.script("/v1/chat/completions", FakeReply::json(R"({"choices":[{"message":{"content":null}}]})"));
    QCOMPARE(client.ask(QString(), QString()), QString());
}

void TestAiClient::replies_are_bounded_per_request_data() {
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("max_tokens");
    QTest::addColumn<QString>("expected");  // "<cut>": the first max_tokens × 12 characters and the note
    const QString megabyte(1024 * 1024, QChar(u'ж'));
    QTest::newRow("a megabyte, chat completions") << "openai" << megabyte << 2048 << "<cut>";
    QTest::newRow("a megabyte, messages api") << "anthropic" << megabyte << 900 << "<cut>";
    QTest::newRow("at the cap") << "openai" << QString(120, QChar(u'ж')) << 10 << QString(120, QChar(u'ж'));
    // A cut never leaves half of a character outside the first plane.
    QTest::newRow("emoji across the cap") << "openai" << QString(119, QChar(u'a')) + QStringLiteral("😀😀") << 10
                                          << QString(119, QChar(u'a')) + orvel::REPLY_CUT_NOTE;
}

void TestAiClient::replies_are_bounded_per_request() {
    QFETCH(QString, provider);
    QFETCH(QString, reply);
    QFETCH(int, max_tokens);
    QFETCH(QString, expected);
    FakeAiServer server;
    server.script("/v1/chat/completions", FakeReply::chat(reply));
    server.script("/v1/messages", FakeReply::messages(reply));
    const AiSnapshot taken = snapshot(provider, provider == QLatin1String("openai") ? server.local_url() : QString(),
                                      QStringLiteral("sk-1"), true);
    const AIClient client(taken, server.endpoints());
    if (expected == QLatin1String("<cut>")) expected = reply.left(max_tokens * orvel::REPLY_CHARACTERS_PER_TOKEN) + orvel::REPLY_CUT_NOTE;
    QCOMPARE(client.ask(QStringLiteral("система"), QStringLiteral("вопрос"), max_tokens), expected);
}

void TestAiClient::shown_runs_are_short_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    const QString head(200, QChar(u'а'));
    const QString tail(200, QChar(u'я'));
    QTest::newRow("ordinary text") << QStringLiteral("Иван пришёл.\nhttps://example.org/путь") << QStringLiteral("Иван пришёл.\nhttps://example.org/путь");
    QTest::newRow("a run at the bound") << QString(400, QChar(u'ж')) << QString(400, QChar(u'ж'));
    QTest::newRow("a run past it, between words")
        << QStringLiteral("До ") + head + QString(5000, QChar(u'ж')) + tail + QStringLiteral("\nпосле")
        << QStringLiteral("До ") + head + QStringLiteral(" … ") + tail + QStringLiteral("\nпосле");
    QTest::newRow("emoji at the seams") << QString(199, QChar(u'a')) + QStringLiteral("😀") + QString(500, QChar(u'b')) +
                                               QStringLiteral("😀") + QString(198, QChar(u'c'))
                                        << QString(199, QChar(u'a')) + QStringLiteral(" … ") + QStringLiteral("😀") +
                                               QString(198, QChar(u'c'));
}

void TestAiClient::shown_runs_are_short() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(orvel::with_short_runs(text), shown);
}

void TestAiClient::error_statuses_cut_the_body_in_characters_data() {
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("kept");
    QTest::newRow("messages api") << "anthropic" << "Ошибка API (401): " << 300;
    QTest::newRow("chat completions") << "openai" << "Ошибка API (401): " << 300;
}

void TestAiClient::error_statuses_cut_the_body_in_characters() {
    QFETCH(QString, provider);
    QFETCH(QString, prefix);
    QFETCH(int, kept);
    FakeAiServer server;
    // 400 Cyrillic characters: 800 bytes, so a cut in bytes would keep half as many.
    const QString body = repeated(QStringLiteral("ключ"), 100);
    server.script("/v1/messages", FakeReply::json(body.toUtf8(), 401));
    server.script("/v1/chat/completions", FakeReply::json(body.toUtf8(), 401));
    const AIClient client(snapshot(provider, server.cloud_url(), QStringLiteral("sk"), true), server.endpoints());
    QCOMPARE(failure_of([&] { client.ask(QString(), QString()); }), prefix + body.left(kept));
}

void TestAiClient::unexpected_replies_data() {
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("messages: not json") << "anthropic" << QByteArray("<html>Bad gateway</html>");
    QTest::newRow("messages: a list") << "anthropic" << QByteArray("[1, 2]");
    QTest::newRow("messages: content not a list") << "anthropic" << QByteArray(R"({"content":"текст"})");
    QTest::newRow("chat: not json") << "openai" << QByteArray("oops");
    QTest::newRow("chat: no choices") << "openai" << QByteArray(R"({"id":"x"})");
    QTest::newRow("chat: empty choices") << "openai" << QByteArray(R"({"choices":[]})");
    QTest::newRow("chat: no message") << "openai" << QByteArray(R"({"choices":[{"text":"x"}]})");
    QTest::newRow("chat: content a number") << "openai" << QByteArray(R"({"choices":[{"message":{"content":5}}]})");
}

void TestAiClient::unexpected_replies() {
    QFETCH(QString, provider);
    QFETCH(QByteArray, body);
    FakeAiServer server;
    server.script("/v1/messages", FakeReply::json(body));
    server.script("/v1/chat/completions", FakeReply::json(body));
    const AIClient client(snapshot(provider, server.local_url(), QStringLiteral("sk"), true), server.endpoints());
    QCOMPARE(failure_of([&] { client.ask(QString(), QString()); }),
             QStringLiteral("Сервис ИИ прислал ответ в неожиданном формате."));
}

void TestAiClient::hang_drop_and_redirect_are_failures() {
    FakeAiServer server;
    FakeReply hang;
    hang.hang = true;
    FakeReply drop;
    drop.drop = true;
    server.script("/hang/v1/chat/completions", hang);
    server.script("/drop/v1/chat/completions", drop);
    server.script("/moved/v1/chat/completions",
                  FakeReply::redirect(307, server.local_url(QStringLiteral("/v1/chat/completions")).toLatin1()));
    server.script("/v1/chat/completions", FakeReply::chat(QStringLiteral("не должен быть запрошен")));
    const auto ask = [&](const QString& prefix) {
        const AIClient client(snapshot(QStringLiteral("openai"), server.local_url(prefix + QStringLiteral("/v1"))),
                              server.endpoints(400));
        return failure_of([&] { client.ask(QString(), QString()); });
    };

    QElapsedTimer clock;
    clock.start();
    const QString hung = ask(QStringLiteral("/hang"));
    QVERIFY2(hung.startsWith(QStringLiteral("Сетевая ошибка: ")) && hung.size() > 16, qPrintable(hung));
    QVERIFY(clock.elapsed() < 3000);
    const QString dropped = ask(QStringLiteral("/drop"));
    QVERIFY2(dropped.startsWith(QStringLiteral("Сетевая ошибка: ")) && dropped.size() > 16, qPrintable(dropped));
    QCOMPARE(ask(QStringLiteral("/moved")), QStringLiteral("Ошибка API (307): {\"moved\":true}"));
    QTest::qWait(50);
    // The redirect's target is never asked. (Qt itself sends a request once more when the
    // connection closes before any answer, so the dropped one may arrive twice.)
    for (const auto& request : server.requests()) QVERIFY(request.path != "/v1/chat/completions");

    // Nothing listens on a port that was just given back.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 closed = probe.serverPort();
    probe.close();
    const AIClient refused(snapshot(QStringLiteral("openai"), QStringLiteral("http://127.0.0.1:%1/v1").arg(closed)),
                           server.endpoints(2000));
    QVERIFY(failure_of([&] { refused.ask(QString(), QString()); }).startsWith(QStringLiteral("Сетевая ошибка: ")));
}

void TestAiClient::local_server_falls_back_to_its_native_chat() {
    FakeAiServer server;
    server.script("/11434/v1/chat/completions", FakeReply::json("model failed on gpu", 500));
    server.script("/11434/api/chat", FakeReply::json(R"({"message":{"role":"assistant","content":"  На процессоре. "}})"));
    const AIClient client(snapshot(QStringLiteral("openai"), server.local_url(QStringLiteral("/11434/v1/"))),
                          server.endpoints());
    QCOMPARE(client.ask(QStringLiteral("с"), QStringLiteral("у"), 1800), QStringLiteral("На процессоре."));

    const auto requests = server.requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[1].path, QByteArray("/11434/api/chat"));
    QCOMPARE(requests[1].json_keys(), QStringList({"model", "messages", "stream", "options"}));
    const QJsonObject body = requests[1].json();
    QCOMPARE(body.value(QLatin1String("stream")).toBool(true), false);
    QCOMPARE(body.value(QLatin1String("messages")), requests[0].json().value(QLatin1String("messages")));
    const QJsonObject options = body.value(QLatin1String("options")).toObject();
    QCOMPARE(options.value(QLatin1String("num_gpu")).toInt(-1), 0);
    QCOMPARE(options.value(QLatin1String("num_ctx")).toInt(), 8192);
    QCOMPARE(options.value(QLatin1String("temperature")).toDouble(), 0.2);
    QCOMPARE(options.value(QLatin1String("num_predict")).toInt(), 1800);

    const QString body_text = repeated(QStringLiteral("нет"), 100);
    server.script("/11434/api/chat", FakeReply::json(body_text.toUtf8(), 500));
    QCOMPARE(failure_of([&] { client.ask(QString(), QString()); }),
             QStringLiteral("Ollama не смог запустить модель ни на GPU, ни на CPU: ") + body_text.left(260));
}

void TestAiClient::fallback_only_on_500_from_the_local_port() {
    FakeAiServer server;
    server.script("/11434/v1/chat/completions", FakeReply::json("missing", 404));
    server.script("/other/v1/chat/completions", FakeReply::json("failed", 500));
    server.script("/11434/api/chat", FakeReply::json(R"({"message":{"content":"x"}})"));
    server.script("/other/api/chat", FakeReply::json(R"({"message":{"content":"x"}})"));
    const AIClient not_found(snapshot(QStringLiteral("openai"), server.local_url(QStringLiteral("/11434/v1"))),
                             server.endpoints());
    QCOMPARE(failure_of([&] { not_found.ask(QString(), QString()); }), QStringLiteral("Ошибка API (404): missing"));
    const AIClient other(snapshot(QStringLiteral("openai"), server.local_url(QStringLiteral("/other/v1"))),
                         server.endpoints());
    QCOMPARE(failure_of([&] { other.ask(QString(), QString()); }), QStringLiteral("Ошибка API (500): failed"));
    QCOMPARE(server.requests().size(), 2);
}

void TestAiClient::image_refusals_send_nothing() {
    FakeAiServer server;
    server.script("/v1/images/generations", FakeReply::json("{}"));
    const auto failure = [&](const AiSnapshot& taken) {
        return failure_of([&] { AIClient(taken, server.endpoints()).generate_image(QStringLiteral("кот")); });
    };
    QCOMPARE(failure(snapshot(QStringLiteral("openai"), server.local_url(), QString(), true)),
             QStringLiteral("Не задан API-ключ для графического ИИ."));
    QCOMPARE(failure(snapshot(QStringLiteral("anthropic"), server.local_url(), QStringLiteral("sk"), false)),
             QStringLiteral("Claude не возвращает готовые изображения через этот API. Выберите профиль OpenAI или "
                            "локальный сервер с Images API."));
    QCOMPARE(failure(snapshot(QStringLiteral("openai"), server.cloud_url(), QStringLiteral("sk"), false)),
             QStringLiteral("Создание арта внешним ИИ выключено. Разрешение включается во вкладке «Приватность»."));
    QCOMPARE(failure(snapshot(QStringLiteral("openai"), QString(), QStringLiteral("sk"), false)),
             QStringLiteral("Создание арта внешним ИИ выключено. Разрешение включается во вкладке «Приватность»."));
    QTest::qWait(50);
    QCOMPARE(server.connections(), 0);
}

void TestAiClient::image_from_base64_and_from_an_address() {
    FakeAiServer server;
    const QByteArray png = png_bytes();
    server.script("/v1/images/generations",
                  FakeReply::json(R"({"data":[{"b64_json":")" + png.toBase64() + R"("}]})"));
    AiSnapshot taken = snapshot(QStringLiteral("openai"), server.local_url(), QStringLiteral("sk-img"));
    taken.ai["image_model"] = "";
    const AIClient client(taken, server.endpoints());
    QCOMPARE(client.generate_image(QStringLiteral("Портрет, пишите a@b.ru"), QStringLiteral("1024x1536"),
                                   QStringLiteral("high")),
             png);
    const auto request = server.requests().value(0);
    QCOMPARE(request.path, QByteArray("/v1/images/generations"));
    QCOMPARE(request.header("authorization"), QByteArray("Bearer sk-img"));
    QCOMPARE(request.json_keys(), QStringList({"model", "prompt", "size", "quality", "n"}));
    const QJsonObject body = request.json();
    QCOMPARE(body.value(QLatin1String("model")).toString(), QStringLiteral("gpt-image-1.5"));
    QCOMPARE(body.value(QLatin1String("prompt")).toString(), QStringLiteral("Портрет, пишите [ЭЛЕКТРОННАЯ ПОЧТА СКРЫТА]"));
    QCOMPARE(body.value(QLatin1String("size")).toString(), QStringLiteral("1024x1536"));
    QCOMPARE(body.value(QLatin1String("quality")).toString(), QStringLiteral("high"));
    QCOMPARE(body.value(QLatin1String("n")).toInt(), 1);

    // Only an address: downloaded with a plain GET that carries no key.
    FakeReply picture;
    picture.body = png;
    picture.headers = {{"Content-Type", "image/png"}};
    server.script("/files/cat.png", picture);
    server.script("/v1/images/generations",
                  FakeReply::json(R"({"data":[{"url":")" + server.cloud_url(QStringLiteral("/files/cat.png")).toUtf8() +
                                  R"("}]})"));
    QCOMPARE(client.generate_image(QStringLiteral("кот")), png);
    const auto download = server.requests().value(2);
    QCOMPARE(download.method, QByteArray("GET"));
    QCOMPARE(download.path, QByteArray("/files/cat.png"));
    QVERIFY(!download.has_header("authorization"));

    server.script("/v1/images/generations", FakeReply::json("over quota", 429));
    QCOMPARE(failure_of([&] { client.generate_image(QStringLiteral("кот")); }),
             QStringLiteral("Ошибка генерации (429): over quota"));
    server.script("/files/cat.png", FakeReply::json("gone", 404));
    server.script("/v1/images/generations",
                  FakeReply::json(R"({"data":[{"url":")" + server.cloud_url(QStringLiteral("/files/cat.png")).toUtf8() +
                                  R"("}]})"));
    QCOMPARE(failure_of([&] { client.generate_image(QStringLiteral("кот")); }),
             QStringLiteral("Сетевая ошибка при создании арта: сервер ответил кодом 404"));
}

void TestAiClient::image_replies_without_a_picture_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("empty list") << QByteArray(R"({"data":[]})");
    QTest::newRow("no list") << QByteArray(R"({"created":1})");
    QTest::newRow("text, not a picture") << QByteArray(R"({"data":[{"b64_json":")" + QByteArray("hello").toBase64() + R"("}]})");
    QTest::newRow("broken base64") << QByteArray(R"({"data":[{"b64_json":"@@@@"}]})");
    QTest::newRow("data address") << QByteArray(R"({"data":[{"url":"data:image/png;base64,iVBORw0KGgo="}]})");
    QTest::newRow("file address") << QByteArray(R"({"data":[{"url":"file:///etc/passwd"}]})");
    QTest::newRow("address of text") << QByteArray("{\"data\":[{\"url\":\"{text}\"}]}");
}

void TestAiClient::image_replies_without_a_picture() {
    QFETCH(QByteArray, reply);
    FakeAiServer server;
    server.script("/files/note.txt", FakeReply::json("just some text"));
    reply.replace("{text}", server.local_url(QStringLiteral("/files/note.txt")).toUtf8());
    server.script("/v1/images/generations", FakeReply::json(reply));
    const AIClient client(snapshot(QStringLiteral("openai"), server.local_url()), server.endpoints());
    QCOMPARE(failure_of([&] { client.generate_image(QStringLiteral("кот")); }),
             QStringLiteral("Сервис ИИ не вернул изображение."));
}

void TestAiClient::image_larger_than_the_cap_is_not_kept() {
    FakeAiServer server;
    FakeReply huge;
    huge.body = png_bytes() + QByteArray(orvel::MAX_IMAGE_DOWNLOAD_BYTES, 'x');
    server.script("/files/huge.png", huge);
    server.script("/v1/images/generations",
                  FakeReply::json(R"({"data":[{"url":")" + server.local_url(QStringLiteral("/files/huge.png")).toUtf8() +
                                  R"("}]})"));
    const AIClient client(snapshot(QStringLiteral("openai"), server.local_url()), server.endpoints(20000));
    QCOMPARE(failure_of([&] { client.generate_image(QStringLiteral("кот")); }),
             QStringLiteral("Изображение от сервиса ИИ больше 50 МБ и не загружено."));
}

void TestAiClient::settings_client_reads_settings_at_each_call() {
    QTemporaryDir dir;
    orvel::config::Settings settings(dir.filePath(QStringLiteral("settings.json")), {},
                                     std::make_unique<orvel::config::MemoryCredentialStore>());
    FakeAiServer server;
    server.script("/v1/chat/completions", FakeReply::chat(QStringLiteral("есть")));
    const AIClient client(settings, server.endpoints());
    QVERIFY(!client.is_configured());
    settings.data["ai"]["provider"] = "openai";
    settings.data["ai"]["base_url"] = server.local_url().toStdString();
    settings.data["ai"]["api_key"] = "local";
    QVERIFY(client.is_configured());

    // The worker's copy keeps the values it was given; the GUI thread changes them meanwhile.
    const AIClient frozen = client.frozen();
    settings.data["ai"]["api_key"] = "";
    auto answer = std::async(std::launch::async, [frozen] { return frozen.ask(QStringLiteral("с"), QStringLiteral("у")); });
    QCOMPARE(answer.get(), QStringLiteral("есть"));
    QCOMPARE(failure_of([&] { client.ask(QString(), QString()); }),
             QStringLiteral("Не задан API-ключ. Откройте меню «ИИ → Настройки ИИ…»."));

    // The settings themselves are never read off their thread.
    auto off_thread = std::async(std::launch::async, [&client] {
        try {
            client.ask(QString(), QString());
        } catch (const std::logic_error&) {
            return true;
        }
        return false;
    });
    QVERIFY(off_thread.get());
}

QTEST_MAIN(TestAiClient)
#include "test_ai_client.moc"
