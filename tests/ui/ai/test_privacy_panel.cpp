/*
 * Tests PrivacyPanel against Settings and Storage objects that live in a temporary folder,
 * comparing what the widgets show with what reaches disk. The folder and the scripted prompter are
 * replaced before each test, so settings.json is absent until a test or a click writes it. A test
 * builds Settings first, then a panel over it, and reads results back from the file, from the
 * in-memory snapshot, or from the prompter's record of messages. The profile tests also bind a
 * Storage, whose metadata fills the fields and receives them on save.
 */
#include "app/config/credential_store.h"
#include "app/config/settings.h"
#include "app/core/storage.h"
#include "app/ui/ai/privacy_panel.h"
#include "ui/support/page_fixture.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using orvel::PrivacyPanel;
using orvel::Storage;
using orvel::config::Json;
using orvel::config::Settings;
using orvel::test::ScriptedPrompter;

class TestPrivacyPanel : public QObject {
    Q_OBJECT

private slots:
    void init();
    void built_in_settings();
    void damaged_privacy_never_gives_consent_data();
    void damaged_privacy_never_gives_consent();
    void switches_store_exactly_two_fields();
    void loading_saves_nothing_and_keeps_consent_on_later_toggles();
    void failed_settings_write_is_shown();
    void profile_follows_the_bound_project();
    void failed_profile_write_keeps_the_fields();
    void encrypt_button_asks_the_window();

private:
    // These helpers are outside the slots section because Qt Test runs private slots as tests.
    std::unique_ptr<Settings> make_settings(const QString& path = {});
    QJsonObject stored_privacy() const;
    QLineEdit* field(PrivacyPanel& panel, const QString& key) const;

    // Held by pointer so init() can swap in a new folder; the old one is removed from disk along
    // with its object.
    std::unique_ptr<QTemporaryDir> dir_;
    ScriptedPrompter prompter_;
};

// Qt Test calls this by name before every test function and again before every data row, so no row
// sees the file a previous row wrote.
void TestPrivacyPanel::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    prompter_ = ScriptedPrompter();
}

// An empty path means settings.json in the test's folder, the one place stored_privacy() looks. A
// test that passes its own path cannot use that helper.
std::unique_ptr<Settings> TestPrivacyPanel::make_settings(const QString& path) {
    return std::make_unique<Settings>(path.isEmpty() ? dir_->filePath(QStringLiteral("settings.json")) : path, QString(),
                                      std::make_unique<orvel::config::MemoryCredentialStore>());
}

// Reads the file, not the Settings object, so a change left only in memory does not pass. A
// missing file, broken JSON and a "privacy" value that is not a map all give the same empty
// object.
QJsonObject TestPrivacyPanel::stored_privacy() const {
    QFile file(dir_->filePath(QStringLiteral("settings.json")));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("privacy")).toObject();
}

// An unknown key gives nullptr, and the callers dereference the result at once, so the key must be
// one the panel has.
QLineEdit* TestPrivacyPanel::field(PrivacyPanel& panel, const QString& key) const {
    for (const auto& [name, edit] : panel.profile_fields) {
        if (name == key) return edit;
    }
    return nullptr;
}

void TestPrivacyPanel::built_in_settings() {
    auto settings = make_settings();
    PrivacyPanel panel(*settings);
    // With no settings file the defaults are the cautious pair: consent off, masking on.
    QVERIFY(!panel.allow_external_check->isChecked());
    QVERIFY(panel.mask_check->isChecked());
    QCOMPARE(panel.status_label->text(),
             QStringLiteral("Проект: не открыт. Автоматическая загрузка файлов отсутствует. Передача рукописи внешнему "
                            "ИИ: запрещена. Локальный ИИ на этом компьютере разрешён всегда."));
    QCOMPARE(panel.status_label->textFormat(), Qt::PlainText);
    QCOMPARE(panel.profile_fields.size(), 6);
    // No project is bound, so the profile has nowhere to be saved; only the encrypt button stays
    // available.
    for (const auto& pair : panel.profile_fields) QVERIFY(!pair.second->isEnabled());
    QVERIFY(!panel.save_profile_button->isEnabled());
    QVERIFY(panel.encrypt_button->isEnabled());
    QCOMPARE(field(panel, QStringLiteral("author_email"))->placeholderText(), QStringLiteral("Необязательно"));
    QCOMPARE(field(panel, QStringLiteral("isbn"))->placeholderText(), QStringLiteral("Если уже выдан"));
}

// Each row is raw JSON text, because the test both splices it into the file and parses it again.
void TestPrivacyPanel::damaged_privacy_never_gives_consent_data() {
    QTest::addColumn<QByteArray>("privacy");
    QTest::newRow("text") << QByteArray(R"("yes")");
    QTest::newRow("list") << QByteArray("[true, false]");
    QTest::newRow("wrong kinds") << QByteArray(R"({"allow_external_ai":"yes","mask_personal_data":0})");
    QTest::newRow("empty map") << QByteArray("{}");
}

void TestPrivacyPanel::damaged_privacy_never_gives_consent() {
    QFETCH(QByteArray, privacy);
    QFile file(dir_->filePath(QStringLiteral("settings.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The "text" row, for example, makes the file {"privacy": "yes"}.
    file.write("{\"privacy\": " + privacy + "}");
    file.close();
    auto settings = make_settings();
    // Merged over the defaults only where both are maps: force the damaged value itself.
    settings->data["privacy"] = Json::parse(privacy.toStdString());
    PrivacyPanel panel(*settings);
    // The "wrong kinds" row shows why both directions matter: the string "yes" must not count as
    // consent, and the number 0 must not switch masking off.
    QVERIFY(!panel.allow_external_check->isChecked());
    QVERIFY(panel.mask_check->isChecked());
    QVERIFY(settings->ai_snapshot().mask_personal_data());
    QVERIFY(!settings->ai_snapshot().allow_external_ai());
}

void TestPrivacyPanel::switches_store_exactly_two_fields() {
    auto settings = make_settings();
    // The extra key exists only in memory. Whole objects are compared below, so the test fails if
    // the panel writes the key out with its own two.
    settings->data["privacy"]["note"] = "старое поле";
    PrivacyPanel panel(*settings);
    orvel::test::click(panel.allow_external_check);
    QCOMPARE(stored_privacy(), QJsonObject({{"allow_external_ai", true}, {"mask_personal_data", true}}));
    QVERIFY(panel.status_label->text().contains(QStringLiteral("внешнему ИИ: разрешена.")));
    QVERIFY(settings->ai_snapshot().allow_external_ai());
    // Only masking is clicked, yet consent must still be true in the file: a save carries both
    // values.
    orvel::test::click(panel.mask_check);
    QCOMPARE(stored_privacy(), QJsonObject({{"allow_external_ai", true}, {"mask_personal_data", false}}));
    QVERIFY(!settings->ai_snapshot().mask_personal_data());
}

void TestPrivacyPanel::loading_saves_nothing_and_keeps_consent_on_later_toggles() {
    auto settings = make_settings();
    PrivacyPanel panel(*settings);
    // Building the panel sets the checkboxes. If that ran the same path as a click, the file would
    // already exist here.
    QVERIFY(!QFile::exists(dir_->filePath(QStringLiteral("settings.json"))));
    // The AI settings dialog saved consent meanwhile.
    settings->data["privacy"]["allow_external_ai"] = true;
    // The line above changed the settings behind the panel's back, so the checkboxes follow only
    // after this reload.
    panel._load_privacy();
    QVERIFY(!QFile::exists(dir_->filePath(QStringLiteral("settings.json"))));
    QVERIFY(panel.allow_external_check->isChecked());
    QVERIFY(panel.status_label->text().contains(QStringLiteral("разрешена")));
    // A save from a stale checkbox would put consent back to false here.
    orvel::test::click(panel.mask_check);
    QCOMPARE(stored_privacy(), QJsonObject({{"allow_external_ai", true}, {"mask_personal_data", false}}));
}

void TestPrivacyPanel::failed_settings_write_is_shown() {
    // The settings folder is a file: nothing can be written there.
    const QString blocker = dir_->filePath(QStringLiteral("blocked"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // The path runs through a regular file, so neither the folder nor settings.json can be
    // created.
    auto settings = make_settings(blocker + QStringLiteral("/settings.json"));
    PrivacyPanel panel(*settings);
    panel.set_prompter([this]() -> orvel::Prompter& { return prompter_; });
    orvel::test::click(panel.allow_external_check);
    QCOMPARE(prompter_.kinds(), QStringList{QStringLiteral("warning")});
    QCOMPARE(prompter_.asked[0].title, QStringLiteral("Настройки не сохранены"));
    QVERIFY(!prompter_.asked[0].text.isEmpty());
    // The choice stays on display although it was not saved. The ending matters: the fixed
    // sentence about local AI says "разрешён", so only "разрешена" shows consent.
    QVERIFY(panel.status_label->text().contains(QStringLiteral("разрешена")));
}

void TestPrivacyPanel::profile_follows_the_bound_project() {
    auto settings = make_settings();
    const QString project = dir_->filePath(QStringLiteral("book"));
    QVERIFY(QDir().mkpath(project));
    Storage storage(project);
    storage.set_meta(QStringLiteral("author"), QStringLiteral("Анна Берег"));
    storage.set_meta(QStringLiteral("author_email"), QStringLiteral("anna@bereg.ru"));
    PrivacyPanel panel(*settings);
    panel.set_prompter([this]() -> orvel::Prompter& { return prompter_; });
    panel.set_storage(&storage);
    QCOMPARE(field(panel, QStringLiteral("author"))->text(), QStringLiteral("Анна Берег"));
    QCOMPARE(field(panel, QStringLiteral("author_email"))->text(), QStringLiteral("anna@bereg.ru"));
    QCOMPARE(field(panel, QStringLiteral("isbn"))->text(), QString());
    QVERIFY(field(panel, QStringLiteral("isbn"))->isEnabled());
    QVERIFY(panel.status_label->text().startsWith(QStringLiteral("Проект: открыт.")));

    // The three edits cover trimming, clearing a stored value and filling a key that had none.
    field(panel, QStringLiteral("author"))->setText(QStringLiteral("  А. Берег  "));
    field(panel, QStringLiteral("author_email"))->clear();
    field(panel, QStringLiteral("isbn"))->setText(QStringLiteral("978-5-17-123456-7"));
    orvel::test::click(panel.save_profile_button);
    QCOMPARE(prompter_.kinds(), QStringList{QStringLiteral("information")});
    QCOMPARE(prompter_.asked[0].title, QStringLiteral("Профиль"));
    QCOMPARE(prompter_.asked[0].text, QStringLiteral("Локальный профиль автора сохранён."));
    QCOMPARE(storage.get_meta(QStringLiteral("author")), QStringLiteral("А. Берег"));
    // The second argument is what comes back when no value is stored. Getting an empty string
    // instead proves the cleared field was saved as empty, not skipped.
    QCOMPARE(storage.get_meta(QStringLiteral("author_email"), QStringLiteral("нет строки")), QString());
    QCOMPARE(storage.get_meta(QStringLiteral("isbn")), QStringLiteral("978-5-17-123456-7"));
    // The publisher field was never touched, and it is stored as empty too.
    QCOMPARE(storage.get_meta(QStringLiteral("publisher"), QStringLiteral("нет строки")), QString());

    // Unbinding must empty the fields, or one book's author details would stay on screen without a
    // project.
    panel.set_storage(nullptr);
    for (const auto& pair : panel.profile_fields) {
        QVERIFY(pair.second->text().isEmpty());
        QVERIFY(!pair.second->isEnabled());
    }
    QVERIFY(panel.status_label->text().startsWith(QStringLiteral("Проект: не открыт.")));
    // Binding again reads the storage afresh, so the trimmed name and the emptied address come
    // back, not the text typed earlier.
    panel.set_storage(&storage);
    QCOMPARE(field(panel, QStringLiteral("author_email"))->text(), QString());
    QCOMPARE(field(panel, QStringLiteral("author"))->text(), QStringLiteral("А. Берег"));
}

void TestPrivacyPanel::failed_profile_write_keeps_the_fields() {
    auto settings = make_settings();
    const QString project = dir_->filePath(QStringLiteral("book"));
    QVERIFY(QDir().mkpath(project));
    Storage storage(project);
    PrivacyPanel panel(*settings);
    panel.set_prompter([this]() -> orvel::Prompter& { return prompter_; });
    panel.set_storage(&storage);
    field(panel, QStringLiteral("publisher"))->setText(QStringLiteral("Речь"));
    // Closing the storage while the panel still holds it makes the save fail. The typed text must
    // survive, so the user can try again.
    storage.close();
    orvel::test::click(panel.save_profile_button);
    QCOMPARE(prompter_.kinds(), QStringList{QStringLiteral("warning")});
    QCOMPARE(prompter_.asked[0].title, QStringLiteral("Профиль не сохранён"));
    QCOMPARE(field(panel, QStringLiteral("publisher"))->text(), QStringLiteral("Речь"));
}

void TestPrivacyPanel::encrypt_button_asks_the_window() {
    auto settings = make_settings();
    PrivacyPanel panel(*settings);
    // The panel only emits a signal here; no storage is bound and none is needed.
    QSignalSpy asked(&panel, &PrivacyPanel::encrypt_requested);
    orvel::test::click(panel.encrypt_button);
    QCOMPARE(asked.size(), 1);
}

QTEST_MAIN(TestPrivacyPanel)
#include "test_privacy_panel.moc"
