/*
 * Shows an author's profile next to the consent switches for AI requests, and keeps the two apart:
 * the profile lives in the open book's meta values, the switches in the user's settings. Profile
 * edits wait for the save button and need a store, while a switch is written as soon as it is
 * toggled. Loading blocks the switches' signals, since otherwise it would write back what it had
 * just read. The status sentence is rebuilt from the store pointer and the switches after either
 * of them changes.
 */
#include "app/ui/ai/privacy_panel.h"

#include "app/config/settings.h"
#include "app/core/storage.h"
#include "app/ui/page/narrow_fit.h"
#include "app/ui/page/wrapping_widgets.h"
#include "app/ui/page/labels.h"
#include "app/ui/page/page_frame.h"
#include "app/ui/page/prompter.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/object_names.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace orvel {

namespace {

// One row of the form. The label and placeholder are decoded as UTF-8, the key as Latin-1, so keys
// must stay within that range; a null placeholder means the field shows none.
struct ProfileField {
    const char* label;
    const char* key;
    const char* placeholder;
};

// Order here is the order on the page and in profile_fields. The keys name values stored in the
// book, so renaming one would leave the value saved under the old key unread.
constexpr ProfileField PROFILE_FIELDS[] = {
    {"Псевдоним:", "author", nullptr},
    {"ФИО:", "author_legal_name", nullptr},
    {"Почта:", "author_email", "Необязательно"},
    {"Издательство:", "publisher", nullptr},
    {"ISBN:", "isbn", "Если уже выдан"},
    {"Сайт:", "author_website", nullptr},
};

}  // namespace

PrivacyPanel::PrivacyPanel(config::Settings& settings, QWidget* parent) : QWidget(parent), _settings(settings) {
    QWidget* body = make_scrolling_body(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(14, 14, 14, 16);
    column->setSpacing(10);

    column->addWidget(wrapped_label(QStringLiteral("ПРОФИЛЬ И КОНФИДЕНЦИАЛЬНОСТЬ"), object_names::panelEyebrow));
    column->addWidget(wrapped_label(
        QStringLiteral("Это локальный профиль, а не регистрация на чужом сайте. Данные остаются в папке книги. В "
                       "интернет они уходят только при явно разрешённом запросе к внешнему ИИ."),
        object_names::contextHint));

    auto* form = new QFormLayout();
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    for (const ProfileField& field : PROFILE_FIELDS) {
        auto* edit = new QLineEdit(body);
        if (field.placeholder) {
            edit->setPlaceholderText(QString::fromUtf8(field.placeholder));
            keep_placeholder_readable(edit);
        }
        form->addRow(QString::fromUtf8(field.label), edit);
        // The key travels with its edit, so loading and saving walk the same list and need no
        // second table.
        profile_fields.append({QString::fromLatin1(field.key), edit});
    }
    column->addLayout(form);

    save_profile_button = new WrappingButton(icon("floppy-disk-light"), QStringLiteral("Сохранить локальный профиль"), body);
    connect(save_profile_button, &QPushButton::clicked, this, &PrivacyPanel::_save_profile);
    column->addWidget(save_profile_button);

    column->addWidget(wrapped_label(QStringLiteral("ПЕРЕДАЧА ДАННЫХ ИИ"), object_names::panelEyebrow));
    allow_external_check = new WrappingCheckBox(QStringLiteral("Разрешить внешний ИИ"), body);
    allow_external_check->setToolTip(QStringLiteral("Разрешить отправлять фрагменты рукописи внешнему сервису ИИ"));
    mask_check = new WrappingCheckBox(QStringLiteral("Скрывать контакты перед отправкой"), body);
    mask_check->setToolTip(QStringLiteral("Заменять телефоны и электронную почту специальными пометками"));
    // Both switches share one slot, which writes the pair together: toggling either one stores the
    // current state of the other as well.
    for (QCheckBox* check : {allow_external_check, mask_check}) {
        connect(check, &QCheckBox::toggled, this, &PrivacyPanel::_save_privacy);
        column->addWidget(check);
    }

    status_label = wrapped_label(QString(), object_names::contextHint);
    column->addWidget(status_label);

    encrypt_button = new WrappingButton(icon("lock-key-light"), QStringLiteral("Зашифровать книгу паролем"), body);
    connect(encrypt_button, &QPushButton::clicked, this, &PrivacyPanel::encrypt_requested);
    column->addWidget(encrypt_button);
    column->addStretch(1);

    // The switches are filled only now because _load_privacy uses both check boxes and the status
    // label, which must exist by then.
    _load_privacy();
    // A page starts without a book: this call empties and disables the profile fields and the save
    // button until a store is handed in.
    set_storage(nullptr);
}

PrivacyPanel::~PrivacyPanel() = default;

// The pointer is kept, not owned, so the store must stay alive until another call replaces it.
// Field texts are overwritten from the new store, or emptied on null, and typing that was not
// saved is lost.
void PrivacyPanel::set_storage(Storage* storage) {
    _storage = storage;
    for (const auto& [key, edit] : std::as_const(profile_fields)) {
        edit->setEnabled(storage != nullptr);
        edit->setText(storage ? storage->get_meta(key) : QString());
    }
    save_profile_button->setEnabled(storage != nullptr);
    _update_status();
}

void PrivacyPanel::_load_privacy() {
    const config::Json privacy = _settings.get_map("privacy");
    // Loading is not a change of mind: nothing is saved here.
    const QSignalBlocker block_consent(allow_external_check);
    const QSignalBlocker block_mask(mask_check);
    allow_external_check->setChecked(config::privacy_flag(privacy, "allow_external_ai"));
    mask_check->setChecked(config::privacy_flag(privacy, "mask_personal_data"));
    _update_status();
}

void PrivacyPanel::_save_profile() {
    if (!_storage) return;
    // On a refusal the fields keep what the author typed, so a second try needs no retyping.
    const bool saved = _prompter.guard(this, QStringLiteral("Профиль не сохранён"), [this] {
        for (const auto& [key, edit] : std::as_const(profile_fields)) _storage->set_meta(key, edit->text().trimmed());
    });
    if (saved) {
        _prompter->information(this, QStringLiteral("Профиль"), QStringLiteral("Локальный профиль автора сохранён."));
    }
}

void PrivacyPanel::_save_privacy() {
    config::Json privacy = config::Json::object();
    privacy["allow_external_ai"] = allow_external_check->isChecked();
    privacy["mask_personal_data"] = mask_check->isChecked();
    // On a refusal the switches still apply to the next request; only the file lags behind.
    _prompter.guard(this, QStringLiteral("Настройки не сохранены"), [&] { _settings.set("privacy", privacy); });
    // Runs whether or not the write succeeded, because the sentence describes the switches and not
    // the settings file.
    _update_status();
}

// Reads the check box rather than the settings, so it must run after the box has its new state.
// With no book and the switch off, the sentence says the project is not open and sending is
// forbidden.
void PrivacyPanel::_update_status() {
    status_label->setText(QStringLiteral("Проект: ") + (_storage ? QStringLiteral("открыт") : QStringLiteral("не открыт")) +
                          QStringLiteral(". Автоматическая загрузка файлов отсутствует. Передача рукописи внешнему ИИ: ") +
                          (allow_external_check->isChecked() ? QStringLiteral("разрешена") : QStringLiteral("запрещена")) +
                          QStringLiteral(". Локальный ИИ на этом компьютере разрешён всегда."));
}

}  // namespace orvel
