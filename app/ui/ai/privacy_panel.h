#pragma once

#include "app/ui/page/page_prompter.h"
#include "app/ui/page/studio_page.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orvel {

// The studio page «Приватность»: the author's local profile in the book (project meta
// values, never an account anywhere), the two switches that govern what may leave the
// computer for an AI service (per-user `privacy` settings, read by the AI client at every
// request), one sentence on where things stand, and the offer to protect the book with a
// password (the window's command). GUI thread only.
class PrivacyPanel : public QWidget, public StoragePage {
    Q_OBJECT

public:
    explicit PrivacyPanel(config::Settings& settings, QWidget* parent = nullptr);
    ~PrivacyPanel() override;

    void set_storage(Storage* storage) override;

    // Sets both switches from the settings without saving, then the status sentence. Run at
    // construction and after the AI settings dialog has saved.
    void _load_privacy();
    // Writes the six fields, trimmed, to their meta keys (only with a store).
    void _save_profile();
    // Stores `privacy` as exactly the two switches' values, at once.
    void _save_privacy();
    void _update_status();

    // Where the page's boxes go; the window hands in its own so tests can answer them.
    void set_prompter(std::function<Prompter&()> provider) { _prompter.set(std::move(provider)); }

    // The profile fields in form order, each with its meta key.
    QList<QPair<QString, QLineEdit*>> profile_fields;
    QPushButton* save_profile_button = nullptr;
    QCheckBox* allow_external_check = nullptr;
    QCheckBox* mask_check = nullptr;
    QLabel* status_label = nullptr;
    QPushButton* encrypt_button = nullptr;

signals:
    void encrypt_requested();

private:
    config::Settings& _settings;
    Storage* _storage = nullptr;
    PagePrompter _prompter;
};

}  // namespace orvel
