#pragma once

#include "app/ai/ai_client.h"
#include "app/ui/page/page_prompter.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace orvel {

class Worker;

// Where the author connects the studio to an AI service: a ready preset, the key, the
// consent to send book text to a cloud service, a three-step guidance line, a connection
// test with a real request, and behind a switch the protocol, base address, models and the
// context limit. Only Save writes the settings (`ai` and `privacy`); acceptance means they
// were saved. GUI thread only; the test request runs on a worker.
class AISettingsDialog : public QDialog {
    Q_OBJECT

public:
    struct Profile {
        const char* name;  // UTF-8
        const char* provider;
        const char* base_url;
        const char* model;
    };
    static const std::array<Profile, 4> AI_PROFILES;
    // The typed values as the probe client sees them; nothing of it is saved.
    using _ProbeSettings = config::AiSnapshot;

    // `endpoints` are the window client's, so the probe reaches the same services.
    AISettingsDialog(config::Settings& settings, QWidget* parent = nullptr, AIEndpoints endpoints = {});
    // A test still running is given up: it ends on its own, unheard.
    ~AISettingsDialog() override;

    void _select_current_profile(const config::Json& ai);
    void _toggle_advanced(bool on);
    bool _is_local_profile() const;
    void _update_guidance();
    void _apply_profile(const QString& name);
    AIClient _probe_client() const;
    void _test_connection();
    void _test_done(const QString& message);
    void _save();

    // What the test sends (the writing coach's control review): a sentence that begins
    // "Подключение" on success.
    std::function<QString(const AIClient&)> probe;
    // Where the dialog's boxes go; the window hands in its own so tests can answer them.
    void set_prompter(std::function<Prompter&()> provider) { _prompter.set(std::move(provider)); }

    QLabel* status_label = nullptr;
    QComboBox* profile_combo = nullptr;
    QLineEdit* key_edit = nullptr;
    QCheckBox* show_key_check = nullptr;
    QCheckBox* consent_check = nullptr;
    QPushButton* test_button = nullptr;
    QLabel* test_result_label = nullptr;
    QCheckBox* advanced_check = nullptr;
    QComboBox* provider_combo = nullptr;
    QLineEdit* base_edit = nullptr;
    QLineEdit* model_edit = nullptr;
    QLineEdit* image_model_edit = nullptr;
    QSpinBox* context_spin = nullptr;
    QDialogButtonBox* buttons = nullptr;
    // Test workers whose thread has not finished yet.
    QList<Worker*> _workers;

private:
    // A refusal of the typed key or base address, or empty when both may be used.
    QString _input_problem() const;

    config::Settings& _settings;
    AIEndpoints _endpoints;
    QFormLayout* _form = nullptr;
    QList<QWidget*> _advanced_rows;
    PagePrompter _prompter;
};

}  // namespace orvel
