#include "app/ui/window/main_window.h"

#include "app/ai/ai_client.h"
#include "app/config/settings.h"
#include "app/ui/ai/ai_settings_dialog.h"
#include "app/ui/ai/privacy_panel.h"
#include "app/ui/window/prompter.h"
#include "app/ui/window/studio_page.h"

namespace orvel {

QWidget* MainWindow::_make_privacy_panel(MainWindow& window) {
    auto* panel = new PrivacyPanel(window.settings);
    panel->set_prompter([&window]() -> Prompter& { return window.prompter(); });
    return panel;
}

void MainWindow::_connect_ai_signals() {
    if (auto* privacy = qobject_cast<PrivacyPanel*>(page(QStringLiteral("privacy_panel")))) {
        connect(privacy, &PrivacyPanel::encrypt_requested, this, &MainWindow::_encrypt_project);
    }
}

void MainWindow::_ai_settings() {
    AISettingsDialog dialog(settings, this, ai->endpoints());
    dialog.set_prompter([this]() -> Prompter& { return prompter(); });
    if (prompter().run_dialog(dialog) != QDialog::Accepted) return;

    for (const TabEntry& entry : std::as_const(_tab_registry)) {
        if (auto* coach = dynamic_cast<WritingCoachPage*>(entry.page)) coach->set_ai_configured(ai->is_configured());
        if (auto* assistant = dynamic_cast<AssistantPage*>(entry.page)) assistant->refresh_context_size();
    }
    if (auto* privacy = qobject_cast<PrivacyPanel*>(page(QStringLiteral("privacy_panel")))) privacy->_load_privacy();

    const QString key_message = settings.key_storage_message();
    if (!key_message.isEmpty()) prompter().warning(this, QStringLiteral("Ключ AI-сервиса"), key_message);
}

}  // namespace orvel
