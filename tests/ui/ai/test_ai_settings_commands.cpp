#include "app/ai/ai_client.h"
#include "app/config/credential_store.h"
#include "app/config/settings.h"
#include "app/ui/ai/ai_settings_dialog.h"
#include "app/ui/ai/privacy_panel.h"
#include "app/ui/window/main_window.h"
#include "app/ui/window/studio_tabs.h"
#include "ui/support/scripted_prompter.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using orvel::AISettingsDialog;
using orvel::MainWindow;
using orvel::PrivacyPanel;
using orvel::config::Settings;
using orvel::test::ScriptedPrompter;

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

}  // namespace

class TestMainWindowAi : public QObject {
    Q_OBJECT

private slots:
    void ai_menu_starts_with_the_settings();
    void privacy_page_is_built_and_asks_for_encryption();
    void saved_settings_reach_the_privacy_page_and_the_client();
    void cancelled_settings_change_nothing();

private:
    QTemporaryDir dir_;
};

void TestMainWindowAi::ai_menu_starts_with_the_settings() {
    Settings settings(dir_.filePath(QStringLiteral("menu.json")), QString(),
                      std::make_unique<orvel::config::MemoryCredentialStore>());
    MainWindow window(settings, false);
    QVERIFY(window.ai);
    QVERIFY(!window.ai->is_configured());
    const QList<QAction*> actions = window.ai_menu->actions();
    QVERIFY(!actions.isEmpty());
    QCOMPARE(actions.first()->text(), QStringLiteral("Настройки ИИ…"));
    QVERIFY(window.ai_menu->menuAction()->isVisible());

    auto prompter = std::make_unique<ScriptedPrompter>();
    ScriptedPrompter& asked = *prompter;
    window.set_prompter(std::move(prompter));
    actions.first()->trigger();
    QCOMPARE(asked.kinds(), QStringList{QStringLiteral("dialog")});
    QCOMPARE(asked.asked[0].title, QStringLiteral("Настройки ИИ"));
}

void TestMainWindowAi::privacy_page_is_built_and_asks_for_encryption() {
    Settings settings(dir_.filePath(QStringLiteral("privacy.json")), QString(),
                      std::make_unique<orvel::config::MemoryCredentialStore>());
    MainWindow window(settings, false);
    auto* panel = qobject_cast<PrivacyPanel*>(window.page(QStringLiteral("privacy_panel")));
    QVERIFY(panel);
    const int index = window.tabs->indexOf(panel);
    QVERIFY(index >= 0);
    QCOMPARE(window.tabs->tabText(index), QStringLiteral("Приватность"));
    QCOMPARE(window.tabs->tabGroup(index), QStringLiteral("Выпуск"));

    auto prompter = std::make_unique<ScriptedPrompter>();
    ScriptedPrompter& asked = *prompter;
    window.set_prompter(std::move(prompter));
    panel->encrypt_button->click();
    QCOMPARE(asked.kinds(), QStringList{QStringLiteral("information")});
    QCOMPARE(asked.asked[0].text, QStringLiteral("Сначала откройте проект."));
    // The page's own boxes go through the window's prompter too.
    panel->allow_external_check->setChecked(true);
    QCOMPARE(asked.asked.size(), 1);
}

void TestMainWindowAi::saved_settings_reach_the_privacy_page_and_the_client() {
    Settings settings(dir_.filePath(QStringLiteral("saved.json")), QString(), std::make_unique<RefusingCredentialStore>());
    MainWindow window(settings, false);
    auto* panel = qobject_cast<PrivacyPanel*>(window.page(QStringLiteral("privacy_panel")));
    QVERIFY(panel && !panel->allow_external_check->isChecked());

    auto prompter = std::make_unique<ScriptedPrompter>();
    ScriptedPrompter& asked = *prompter;
    prompter->answers_dialog.append([](QDialog& shown) {
        auto& dialog = dynamic_cast<AISettingsDialog&>(shown);
        dialog._apply_profile(QStringLiteral("Claude — облачный редактор"));
        dialog.key_edit->setText(QStringLiteral("sk-ant-typed"));
        dialog.consent_check->setChecked(true);
        dialog.buttons->button(QDialogButtonBox::Save)->click();
    });
    window.set_prompter(std::move(prompter));
    window._ai_settings();

    QVERIFY(window.ai->is_configured());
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

void TestMainWindowAi::cancelled_settings_change_nothing() {
    Settings settings(dir_.filePath(QStringLiteral("cancel.json")), QString(),
                      std::make_unique<orvel::config::MemoryCredentialStore>());
    MainWindow window(settings, false);
    auto prompter = std::make_unique<ScriptedPrompter>();
    ScriptedPrompter& asked = *prompter;
    prompter->answers_dialog.append([](QDialog& shown) {
        auto& dialog = dynamic_cast<AISettingsDialog&>(shown);
        dialog.key_edit->setText(QStringLiteral("sk"));
        dialog.consent_check->setChecked(true);
        dialog.buttons->button(QDialogButtonBox::Cancel)->click();
    });
    window.set_prompter(std::move(prompter));
    window._ai_settings();
    QCOMPARE(asked.kinds(), QStringList{QStringLiteral("dialog")});
    QVERIFY(!window.ai->is_configured());
    QVERIFY(!settings.ai_snapshot().allow_external_ai());
    QFile file(dir_.filePath(QStringLiteral("cancel.json")));
    QVERIFY(!file.open(QIODevice::ReadOnly) || !file.readAll().contains("\"allow_external_ai\": true"));
}

QTEST_MAIN(TestMainWindowAi)
#include "test_main_window_ai.moc"
