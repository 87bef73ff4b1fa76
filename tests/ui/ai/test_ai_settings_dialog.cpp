#include "app/config/credential_store.h"
#include "app/config/settings.h"
#include "app/ui/ai/ai_settings_dialog.h"
#include "app/ui/page/worker.h"
#include "ai/support/fake_ai_server.h"
#include "ui/support/page_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using orvel::AISettingsDialog;
using orvel::config::Json;
using orvel::config::Settings;
using orvel::test::FakeAiServer;
using orvel::test::FakeReply;
using orvel::test::ScriptedPrompter;

namespace {

const QString kLmStudio = QStringLiteral("LM Studio — бесплатно на этом компьютере");
const QString kOllama = QStringLiteral("Ollama — бесплатно на этом компьютере");
// A review of the control scene that quotes one of its errors exactly.
const QString kReviewReply = QStringLiteral(
    R"({"summary": "ok", "issues": [{"kind": "spelling", "severity": "error", "quote": "Вообщем",)"
    R"( "replacement": "В общем", "explanation": "Пишется раздельно."}]})");

}  // namespace

class TestAiSettingsDialog : public QObject {
    Q_OBJECT

private slots:
    void init();
    void built_in_settings_open_on_claude();
    void current_preset_and_context_data();
    void current_preset_and_context();
    void local_preset_puts_a_placeholder_key();
    void guidance_data();
    void guidance();
    void test_refusals_send_nothing_data();
    void test_refusals_send_nothing();
    void test_outcomes_data();
    void test_outcomes();
    void probe_uses_the_typed_values_unsaved();
    void save_writes_the_typed_values();
    void save_refuses_bad_input_data();
    void save_refuses_bad_input();
    void failed_save_keeps_everything();
    void closing_during_a_test_does_not_wait();

private:
    std::unique_ptr<Settings> make_settings(const QString& path = {});
    QJsonObject stored(const char* key) const;

    std::unique_ptr<QTemporaryDir> dir_;
    orvel::config::MemoryCredentialStore* credentials_ = nullptr;
    ScriptedPrompter prompter_;
};

void TestAiSettingsDialog::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    prompter_ = ScriptedPrompter();
}

std::unique_ptr<Settings> TestAiSettingsDialog::make_settings(const QString& path) {
    auto credentials = std::make_unique<orvel::config::MemoryCredentialStore>();
    credentials_ = credentials.get();
    return std::make_unique<Settings>(path.isEmpty() ? dir_->filePath(QStringLiteral("settings.json")) : path, QString(),
                                      std::move(credentials));
}

QJsonObject TestAiSettingsDialog::stored(const char* key) const {
    QFile file(dir_->filePath(QStringLiteral("settings.json")));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String(key)).toObject();
}

void TestAiSettingsDialog::built_in_settings_open_on_claude() {
    auto settings = make_settings();
    AISettingsDialog dialog(*settings);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Настройки ИИ"));
    QCOMPARE(dialog.profile_combo->count(), 5);
    QCOMPARE(dialog.profile_combo->itemText(0), QStringLiteral("Выберите сервис ИИ"));
    QCOMPARE(dialog.profile_combo->currentText(), QStringLiteral("Claude — облачный редактор"));
    QCOMPARE(dialog.key_edit->text(), QString());
    QCOMPARE(dialog.key_edit->echoMode(), QLineEdit::Password);
    orvel::test::click(dialog.show_key_check);
    QCOMPARE(dialog.key_edit->echoMode(), QLineEdit::Normal);
    QVERIFY(dialog.status_label->text().startsWith(QStringLiteral("1 из 3 · ")));
    QVERIFY(!dialog.consent_check->isChecked());
    QCOMPARE(dialog.test_result_label->textFormat(), Qt::PlainText);
    QCOMPARE(dialog.context_spin->value(), 24);
    QVERIFY(!dialog.provider_combo->isVisibleTo(&dialog));
    QVERIFY(!dialog.context_spin->isVisibleTo(&dialog));
    orvel::test::click(dialog.advanced_check);
    QVERIFY(dialog.provider_combo->isVisibleTo(&dialog));
    QVERIFY(dialog.context_spin->isVisibleTo(&dialog));
}

void TestAiSettingsDialog::current_preset_and_context_data() {
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("context");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("shown");
    QTest::newRow("lm studio, trailing slash") << "openai" << "http://localhost:1234/v1/" << "local-model" << 25000
                                               << kLmStudio << 25;
    QTest::newRow("ollama") << "openai" << "http://localhost:11434/v1" << "llama3.1" << 100000 << kOllama << 60;
    QTest::newRow("openai") << "openai" << "" << "gpt-4o" << 3000 << "OpenAI — облачный редактор" << 6;
    QTest::newRow("other model") << "openai" << "http://localhost:1234/v1" << "qwen" << 24000 << "Выберите сервис ИИ"
                                 << 24;
    QTest::newRow("messages api with a local base") << "anthropic" << "http://localhost:1234/v1" << "local-model"
                                                    << 24000 << "Выберите сервис ИИ" << 24;
}

void TestAiSettingsDialog::current_preset_and_context() {
    QFETCH(QString, provider);
    QFETCH(QString, base);
    QFETCH(QString, model);
    QFETCH(int, context);
    QFETCH(QString, selected);
    QFETCH(int, shown);
    auto settings = make_settings();
    settings->data["ai"]["provider"] = provider.toStdString();
    settings->data["ai"]["base_url"] = base.toStdString();
    settings->data["ai"]["model"] = model.toStdString();
    settings->data["ai"]["context_max_chars"] = context;
    AISettingsDialog dialog(*settings);
    QCOMPARE(dialog.profile_combo->currentText(), selected);
    QCOMPARE(dialog.context_spin->value(), shown);
    QCOMPARE(dialog.base_edit->text(), base);
}

void TestAiSettingsDialog::local_preset_puts_a_placeholder_key() {
    auto settings = make_settings();
    AISettingsDialog dialog(*settings);
    dialog.image_model_edit->setText(QStringLiteral("my-images"));
    orvel::test::choose_in_combo(dialog.profile_combo, kOllama);
    QCOMPARE(dialog.provider_combo->currentText(), QStringLiteral("openai"));
    QCOMPARE(dialog.base_edit->text(), QStringLiteral("http://localhost:11434/v1"));
    QCOMPARE(dialog.model_edit->text(), QStringLiteral("llama3.1"));
    QCOMPARE(dialog.key_edit->text(), QStringLiteral("local"));
    QCOMPARE(dialog.image_model_edit->text(), QStringLiteral("my-images"));
    QVERIFY(dialog.status_label->text().startsWith(QStringLiteral("2 из 3 · Запустите локальный ИИ")));

    dialog.key_edit->setText(QStringLiteral("sk-typed"));
    orvel::test::choose_in_combo(dialog.profile_combo, kLmStudio);
    QCOMPARE(dialog.key_edit->text(), QStringLiteral("sk-typed"));
    QCOMPARE(dialog.base_edit->text(), QStringLiteral("http://localhost:1234/v1"));
    orvel::test::choose_in_combo(dialog.profile_combo, QStringLiteral("Выберите сервис ИИ"));
    QCOMPARE(dialog.base_edit->text(), QStringLiteral("http://localhost:1234/v1"));
}

void TestAiSettingsDialog::guidance_data() {
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("consent");
    QTest::addColumn<QString>("status");
    QTest::newRow("blank key") << "openai" << "http://localhost:1234/v1" << "   " << true << "1 из 3 · ";
    QTest::newRow("local") << "openai" << "http://127.0.0.1:1234/v1" << "local" << false
                           << "2 из 3 · Запустите локальный ИИ";
    QTest::newRow("messages api, local base") << "anthropic" << "http://localhost:1234/v1" << "sk" << false
                                              << "2 из 3 · Ключ указан.";
    QTest::newRow("longer host") << "openai" << "http://localhost.example.org/v1" << "sk" << false
                                 << "2 из 3 · Ключ указан.";
    QTest::newRow("cloud with consent") << "openai" << "" << "sk" << true << "3 из 3 · ";
}

void TestAiSettingsDialog::guidance() {
    QFETCH(QString, provider);
    QFETCH(QString, base);
    QFETCH(QString, key);
    QFETCH(bool, consent);
    QFETCH(QString, status);
    auto settings = make_settings();
    AISettingsDialog dialog(*settings);
    dialog.provider_combo->setCurrentText(provider);
    dialog.base_edit->setText(base);
    dialog.key_edit->setText(key);
    dialog.consent_check->setChecked(consent);
    QVERIFY2(dialog.status_label->text().startsWith(status), qPrintable(dialog.status_label->text()));
}

void TestAiSettingsDialog::test_refusals_send_nothing_data() {
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("result");
    QTest::newRow("no key") << "openai" << "{local}" << " " << "Сначала вставьте API-ключ или выберите локальный сервис.";
    QTest::newRow("cloud without consent") << "openai" << "{cloud}" << "sk"
                                           << "Подтвердите разрешение на отправку текста облачному ИИ. Без согласия "
                                              "ORVEL не выполняет сетевой запрос.";
    QTest::newRow("messages api without consent") << "anthropic" << "{local}" << "sk"
                                                  << "Подтвердите разрешение на отправку текста облачному ИИ. Без "
                                                     "согласия ORVEL не выполняет сетевой запрос.";
    QTest::newRow("key with a space") << "openai" << "{local}" << "sk 1"
                                      << "API-ключ не должен содержать пробелов и переносов строк.";
    QTest::newRow("not a web address") << "openai" << "localhost:1234/v1" << "sk"
                                       << "Базовый адрес сервиса ИИ должен начинаться с http:// или https://.";
}

void TestAiSettingsDialog::test_refusals_send_nothing() {
    QFETCH(QString, provider);
    QFETCH(QString, base);
    QFETCH(QString, key);
    QFETCH(QString, result);
    FakeAiServer server;
    server.script("/v1/chat/completions", FakeReply::chat(QStringLiteral("готово")));
    server.script("/v1/messages", FakeReply::messages(QStringLiteral("готово")));
    base.replace(QStringLiteral("{local}"), server.local_url()).replace(QStringLiteral("{cloud}"), server.cloud_url());
    auto settings = make_settings();
    AISettingsDialog dialog(*settings, nullptr, server.endpoints());
    dialog.provider_combo->setCurrentText(provider);
    dialog.base_edit->setText(base);
    dialog.key_edit->setText(key);
    orvel::test::click(dialog.test_button);
    QCOMPARE(dialog.test_result_label->text(), result);
    QVERIFY(dialog.test_button->isEnabled());
    QVERIFY(dialog._workers.isEmpty());
    QTest::qWait(50);
    QCOMPARE(server.connections(), 0);
}

void TestAiSettingsDialog::test_outcomes_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("guidance");
    const QString not_ready =
        QStringLiteral("Подключение пока не готово. Проверьте подсказку ниже или откройте дополнительные настройки.");
    QTest::newRow("answered") << 200 << kReviewReply
                              << "Подключение, структурированный ответ и контрольная проверка работают."
                              << "Готово · ИИ ответил в правильном формате. Нажмите «Сохранить».";
    QTest::newRow("paraphrased") << 200
                                 << R"({"issues": [{"quote": "вообще-то", "explanation": "Слитно или раздельно."}]})"
                                 << "Ошибка подключения: Подключение работает, но модель не нашла контрольную ошибку "
                                    "точной цитатой. Для ИИ-редактора нужна более сильная instruct-модель."
                                 << not_ready;
    QTest::newRow("prose") << 200 << "Готово, ошибок нет."
                           << "Ошибка подключения: ИИ вернул ответ не в формате ORVEL. Повторите проверку или "
                              "смените модель."
                           << not_ready;
    QTest::newRow("refused") << 500 << "" << "Ошибка подключения: Ошибка API (500): модель не загружена"
                             << not_ready;
}

void TestAiSettingsDialog::test_outcomes() {
    QFETCH(int, status);
    QFETCH(QString, content);
    QFETCH(QString, result);
    QFETCH(QString, guidance);
    FakeAiServer server;
    FakeReply reply = status == 200 ? FakeReply::chat(content)
                                    : FakeReply::json(QStringLiteral("модель не загружена").toUtf8(), status);
    reply.delay_ms = 200;
    server.script("/v1/chat/completions", reply);
    auto settings = make_settings();
    AISettingsDialog dialog(*settings, nullptr, server.endpoints());
    orvel::test::choose_in_combo(dialog.profile_combo, kLmStudio);
    dialog.base_edit->setText(server.local_url());
    orvel::test::click(dialog.test_button);
    QVERIFY(!dialog.test_button->isEnabled());
    QCOMPARE(dialog.test_button->text(), QStringLiteral("Проверяю…"));
    QCOMPARE(dialog.test_result_label->text(), QStringLiteral("Проверяю подключение и формат редакторских ответов…"));
    QTRY_COMPARE(dialog.test_result_label->text(), result);
    QCOMPARE(dialog.status_label->text(), guidance);
    QVERIFY(dialog.test_button->isEnabled());
    QCOMPARE(dialog.test_button->text(), QStringLiteral("Проверить подключение"));
    QTRY_VERIFY(dialog._workers.isEmpty());
    // Nothing was saved by the test.
    QVERIFY(!QFile::exists(dir_->filePath(QStringLiteral("settings.json"))));
}

void TestAiSettingsDialog::probe_uses_the_typed_values_unsaved() {
    FakeAiServer server;
    server.script("/v1/chat/completions", FakeReply::chat(kReviewReply));
    server.script("/v1/messages", FakeReply::messages(kReviewReply));
    auto settings = make_settings();
    settings->data["privacy"]["mask_personal_data"] = false;
    AISettingsDialog dialog(*settings, nullptr, server.endpoints());
    // A cloud service with consent typed but not saved; an empty model is the protocol's default.
    dialog.provider_combo->setCurrentText(QStringLiteral("openai"));
    dialog.base_edit->setText(QStringLiteral("  ") + server.cloud_url() + QStringLiteral("/ "));
    dialog.key_edit->setText(QStringLiteral("  sk-cloud "));
    dialog.model_edit->clear();
    dialog.consent_check->setChecked(true);
    const auto probe = dialog._probe_client().snapshot();
    QCOMPARE(probe.ai.value("model", ""), std::string("gpt-4o"));
    QCOMPARE(probe.api_key(), QStringLiteral("sk-cloud"));
    QVERIFY(probe.allow_external_ai());
    QVERIFY(!probe.mask_personal_data());

    orvel::test::click(dialog.test_button);
    QTRY_COMPARE(dialog.test_result_label->text(),
                 QStringLiteral("Подключение, структурированный ответ и контрольная проверка работают."));
    const auto request = server.requests().value(0);
    QCOMPARE(request.local_address, QByteArray("127.0.0.2"));
    QCOMPARE(request.header("authorization"), QByteArray("Bearer sk-cloud"));
    QCOMPARE(request.json().value(QLatin1String("model")).toString(), QStringLiteral("gpt-4o"));
    QCOMPARE(request.json().value(QLatin1String("max_tokens")).toInt(), 900);
    QVERIFY(!settings->ai_snapshot().allow_external_ai());

    dialog.provider_combo->setCurrentText(QStringLiteral("anthropic"));
    QCOMPARE(dialog._probe_client().snapshot().ai.value("model", ""), std::string("claude-sonnet-5"));
    orvel::test::click(dialog.test_button);
    QTRY_VERIFY(dialog.test_button->isEnabled());
    QCOMPARE(server.requests().value(1).path, QByteArray("/v1/messages"));
}

void TestAiSettingsDialog::save_writes_the_typed_values() {
    auto settings = make_settings();
    settings->data["ai"]["context"]["cards"] = false;
    settings->data["privacy"]["mask_personal_data"] = false;
    AISettingsDialog dialog(*settings);
    dialog.set_prompter([this]() -> orvel::Prompter& { return prompter_; });
    orvel::test::choose_in_combo(dialog.profile_combo, QStringLiteral("OpenAI — облачный редактор"));
    dialog.key_edit->setText(QStringLiteral("  sk-live-1  "));
    dialog.consent_check->setChecked(true);
    dialog.base_edit->setText(QStringLiteral(" https://proxy.example.org/v1 "));
    dialog.model_edit->setText(QStringLiteral("   "));
    dialog.image_model_edit->clear();
    dialog.context_spin->setValue(30);
    orvel::test::click(dialog.buttons->button(QDialogButtonBox::Save));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(prompter_.asked.isEmpty());

    const QJsonObject ai = stored("ai");
    QCOMPARE(ai.value(QLatin1String("provider")).toString(), QStringLiteral("openai"));
    QCOMPARE(ai.value(QLatin1String("base_url")).toString(), QStringLiteral("https://proxy.example.org/v1"));
    QCOMPARE(ai.value(QLatin1String("model")).toString(), QStringLiteral("gpt-4o"));
    QCOMPARE(ai.value(QLatin1String("image_model")).toString(), QStringLiteral("gpt-image-1.5"));
    QCOMPARE(ai.value(QLatin1String("context_max_chars")).toInt(), 30000);
    QCOMPARE(ai.value(QLatin1String("context")).toObject().value(QLatin1String("cards")).toBool(true), false);
    // The key lives in the credential store only.
    QCOMPARE(ai.value(QLatin1String("api_key")).toString(), QString());
    QCOMPARE(credentials_->read().secret, QStringLiteral("sk-live-1"));
    QCOMPARE(settings->ai_snapshot().api_key(), QStringLiteral("sk-live-1"));
    QCOMPARE(stored("privacy"), QJsonObject({{"allow_external_ai", true}, {"mask_personal_data", false}}));

    // With the messages protocol an empty model is Claude's default.
    AISettingsDialog again(*settings);
    again.provider_combo->setCurrentText(QStringLiteral("anthropic"));
    again.model_edit->clear();
    orvel::test::click(again.buttons->button(QDialogButtonBox::Save));
    QCOMPARE(stored("ai").value(QLatin1String("model")).toString(), QStringLiteral("claude-sonnet-5"));
}

void TestAiSettingsDialog::save_refuses_bad_input_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("message");
    QTest::newRow("space inside the key") << "sk 1" << "" << "API-ключ не должен содержать пробелов и переносов строк.";
    QTest::newRow("line break inside the key") << "sk\n1" << "" << "API-ключ не должен содержать пробелов и переносов строк.";
    QTest::newRow("file address") << "sk" << "file:///tmp/v1" << "Базовый адрес сервиса ИИ должен начинаться с http:// или https://.";
    QTest::newRow("no scheme") << "sk" << "localhost:1234/v1" << "Базовый адрес сервиса ИИ должен начинаться с http:// или https://.";
}

void TestAiSettingsDialog::save_refuses_bad_input() {
    QFETCH(QString, key);
    QFETCH(QString, base);
    QFETCH(QString, message);
    auto settings = make_settings();
    AISettingsDialog dialog(*settings);
    dialog.set_prompter([this]() -> orvel::Prompter& { return prompter_; });
    dialog.key_edit->setText(key);
    dialog.base_edit->setText(base);
    orvel::test::click(dialog.buttons->button(QDialogButtonBox::Save));
    QCOMPARE(prompter_.kinds(), QStringList{QStringLiteral("warning")});
    QCOMPARE(prompter_.asked[0].text, message);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!QFile::exists(dir_->filePath(QStringLiteral("settings.json"))));
    QCOMPARE(dialog.key_edit->text(), key);
}

void TestAiSettingsDialog::failed_save_keeps_everything() {
    const QString blocker = dir_->filePath(QStringLiteral("blocked"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    auto settings = make_settings(blocker + QStringLiteral("/settings.json"));
    const Json before = settings->data;
    AISettingsDialog dialog(*settings);
    dialog.set_prompter([this]() -> orvel::Prompter& { return prompter_; });
    orvel::test::choose_in_combo(dialog.profile_combo, kOllama);
    dialog.consent_check->setChecked(true);
    orvel::test::click(dialog.buttons->button(QDialogButtonBox::Save));
    QCOMPARE(prompter_.kinds(), QStringList{QStringLiteral("warning")});
    QCOMPARE(prompter_.asked[0].title, QStringLiteral("Настройки не сохранены"));
    QVERIFY(!prompter_.asked[0].text.isEmpty());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(dialog.key_edit->text(), QStringLiteral("local"));
    QVERIFY(dialog.consent_check->isChecked());
    QVERIFY(settings->data == before);
}

void TestAiSettingsDialog::closing_during_a_test_does_not_wait() {
    FakeAiServer server;
    FakeReply hang;
    hang.hang = true;
    server.script("/v1/chat/completions", hang);
    auto settings = make_settings();
    QPointer<orvel::Worker> running;
    QElapsedTimer clock;
    {
        AISettingsDialog dialog(*settings, nullptr, server.endpoints(1500));
        orvel::test::choose_in_combo(dialog.profile_combo, kLmStudio);
        dialog.base_edit->setText(server.local_url());
        orvel::test::click(dialog.test_button);
        QVERIFY(server.wait_for_requests(1));
        QCOMPARE(dialog._workers.size(), 1);
        running = dialog._workers.first();
        clock.start();
    }
    QVERIFY(clock.elapsed() < 500);
    QVERIFY(running);
    // Given up, the worker ends with its request and deletes itself.
    QTRY_VERIFY_WITH_TIMEOUT(running.isNull(), 5000);
}

QTEST_MAIN(TestAiSettingsDialog)
#include "test_ai_settings_dialog.moc"
