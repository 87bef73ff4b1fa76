#include "app/ai/ai_client.h"
#include "app/config/credential_store.h"
#include "app/config/settings.h"
#include "app/ui/ai/ai_settings_dialog.h"
#include "app/ui/ai/privacy_panel.h"
#include "app/ui/window/studio_tabs.h"
#include "ui/support/studio_fixture.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QtTest>

#include <memory>

using orvel::AISettingsDialog;
using orvel::PrivacyPanel;
using orvel::StudioTabs;
using orvel::test::StudioFixture;

namespace {

// A credential store that takes nothing: the key then lasts only until the program ends.
class RefusingCredentialStore : public orvel::config::CredentialStore {
public:
    orvel::config::CredentialResult read() override { return {orvel::config::CredentialStatus::NotFound, {}, {}}; }
    orvel::config::CredentialResult write(const QString&) override {
        return {orvel::config::CredentialStatus::Unavailable, {}, QStringLiteral("no keyring")};
    }
    orvel::config::CredentialResult remove() override { return {orvel::config::CredentialStatus::NotFound, {}, {}}; }
};

QMenu* ai_menu(StudioFixture& studio) {
    for (QAction* entry : studio.window().menuBar()->actions()) {
        if (entry->menu() && entry->text() == QStringLiteral("ИИ")) return entry->menu();
    }
    return nullptr;
}

}  // namespace

class TestAiSettingsCommands : public QObject {
    Q_OBJECT

private slots:
    void ai_menu_starts_with_the_settings();
    void privacy_page_is_built_and_asks_for_encryption();
    void saved_settings_reach_the_privacy_page_and_the_client();
    void cancelled_settings_change_nothing();
};

void TestAiSettingsCommands::ai_menu_starts_with_the_settings() {
    StudioFixture studio;
    QVERIFY(!studio.context().ai().is_configured());
    QMenu* menu = ai_menu(studio);
    QVERIFY(menu);
    const QList<QAction*> actions = menu->actions();
    QVERIFY(!actions.isEmpty());
    QCOMPARE(actions.first()->text(), QStringLiteral("Настройки ИИ…"));
    QVERIFY(menu->menuAction()->isVisible());

    auto& asked = *studio.prompter;
    actions.first()->trigger();
    QCOMPARE(asked.kinds(), QStringList{QStringLiteral("dialog")});
    QCOMPARE(asked.asked[0].title, QStringLiteral("Настройки ИИ"));
}

void TestAiSettingsCommands::privacy_page_is_built_and_asks_for_encryption() {
    StudioFixture studio;
    auto* panel = studio.page<PrivacyPanel>();
    QVERIFY(panel);
    auto* tabs = studio.window().findChild<StudioTabs*>();
    QVERIFY(tabs);
    const int index = tabs->indexOf(panel);
    QVERIFY(index >= 0);
    QCOMPARE(tabs->tabText(index), QStringLiteral("Приватность"));
    QCOMPARE(tabs->tabGroup(index), QStringLiteral("Выпуск"));

    auto& asked = *studio.prompter;
    panel->encrypt_button->click();
    QCOMPARE(asked.kinds(), QStringList{QStringLiteral("information")});
    QCOMPARE(asked.asked[0].text, QStringLiteral("Сначала откройте проект."));
    // The page's own boxes go through the window's prompter too.
    panel->allow_external_check->setChecked(true);
    QCOMPARE(asked.asked.size(), 1);
}

void TestAiSettingsCommands::saved_settings_reach_the_privacy_page_and_the_client() {
    StudioFixture studio({.credentials = [] { return std::make_unique<RefusingCredentialStore>(); }});
    auto& settings = *studio.settings;
    auto* panel = studio.page<PrivacyPanel>();
    QVERIFY(panel && !panel->allow_external_check->isChecked());

    auto& asked = *studio.prompter;
    asked.answers_dialog.append([](QDialog& shown) {
        auto& dialog = dynamic_cast<AISettingsDialog&>(shown);
        dialog._apply_profile(QStringLiteral("Claude — облачный редактор"));
        dialog.key_edit->setText(QStringLiteral("sk-ant-typed"));
        dialog.consent_check->setChecked(true);
        dialog.buttons->button(QDialogButtonBox::Save)->click();
    });
    studio.trigger(QStringLiteral("ai_settings"));

    QVERIFY(studio.context().ai().is_configured());
    QVERIFY(panel->allow_external_check->isChecked());
    QVERIFY(panel->status_label->text().contains(QStringLiteral("разрешена")));
    QCOMPARE(asked.kinds(), QStringList({QStringLiteral("dialog"), QStringLiteral("warning")}));
    QCOMPARE(asked.asked[1].text, settings.key_storage_message());
    QVERIFY(asked.asked[1].text.contains(QStringLiteral("до закрытия программы")));

    // A later toggle of the masking switch keeps the consent.
    panel->mask_check->click();
    QVERIFY(settings.ai_snapshot().allow_external_ai());
    QVERIFY(!settings.ai_snapshot().mask_personal_data());

    // A saved profile comes back in a new dialog.
    AISettingsDialog again(settings);
    QCOMPARE(again.profile_combo->currentText(), QStringLiteral("Claude — облачный редактор"));
    QCOMPARE(again.key_edit->text(), QStringLiteral("sk-ant-typed"));
    QVERIFY(again.consent_check->isChecked());
}

void TestAiSettingsCommands::cancelled_settings_change_nothing() {
    StudioFixture studio;
    auto& settings = *studio.settings;
    auto& asked = *studio.prompter;
    asked.answers_dialog.append([](QDialog& shown) {
        auto& dialog = dynamic_cast<AISettingsDialog&>(shown);
        dialog.key_edit->setText(QStringLiteral("sk"));
        dialog.consent_check->setChecked(true);
        dialog.buttons->button(QDialogButtonBox::Cancel)->click();
    });
    studio.trigger(QStringLiteral("ai_settings"));
    QCOMPARE(asked.kinds(), QStringList{QStringLiteral("dialog")});
    QVERIFY(!studio.context().ai().is_configured());
    QVERIFY(!settings.ai_snapshot().allow_external_ai());
    QFile file(studio.settings_path());
    QVERIFY(!file.open(QIODevice::ReadOnly) || !file.readAll().contains("\"allow_external_ai\": true"));
}

QTEST_MAIN(TestAiSettingsCommands)
#include "test_ai_settings_commands.moc"
