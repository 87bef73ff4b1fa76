/*
 * Shows the `ai` and `privacy` settings as a form, tries the typed values with one request, and
 * writes them back. The fields are the only working state: the guidance line, the probe client and
 * saving all read what is typed now, so a preset works simply by filling fields in. The
 * constructor loads the stored values before it connects the signals that refresh the guidance,
 * then sets the starting state itself. A test runs on a worker with a client built beforehand on
 * the GUI thread and reports through _test_done(). Saving checks the input, changes the settings
 * in memory, and takes the change back if the write fails.
 */
#include "app/ui/ai/ai_settings_dialog.h"

#include "app/ai/writing_coach.h"
#include "app/config/settings.h"
#include "app/ui/page/labels.h"
#include "app/ui/page/prompter.h"
#include "app/ui/page/worker.h"
#include "app/ui/theme/object_names.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>

namespace orvel {

using config::Json;
using config::json_int;
using config::json_member;
using config::json_text;

// Position matters: entry i is row i + 1 of the service list, because row 0 is the prompt to
// choose. `provider` has to be one of the items of provider_combo, or _apply_profile() falls back
// to the first one. The name of a local preset has to contain "на этом компьютере", which is how
// _apply_profile() knows to fill in a key.
const std::array<AISettingsDialog::Profile, 4> AISettingsDialog::AI_PROFILES{{
    {"Claude — облачный редактор", "anthropic", "", "claude-sonnet-5"},
    {"OpenAI — облачный редактор", "openai", "", "gpt-4o"},
    {"LM Studio — бесплатно на этом компьютере", "openai", "http://localhost:1234/v1", "local-model"},
    {"Ollama — бесплатно на этом компьютере", "openai", "http://localhost:11434/v1", "llama3.1"},
}};

namespace {

// Row 0 of the service list. It equals no preset name, so picking it changes no field.
const QString kChooseService = QStringLiteral("Выберите сервис ИИ");

QString without_trailing_slashes(QString text) {
    while (text.endsWith(QLatin1Char('/'))) text.chop(1);
    return text;
}

// Callers pass a trimmed key, so blanks around a pasted key are forgiven and only those inside it,
// as in "ab cd", are refused. The control category adds characters that isSpace() does not cover,
// such as NUL.
bool has_inner_breaks(const QString& key) {
    return std::any_of(key.begin(), key.end(),
                       [](QChar c) { return c.isSpace() || c.category() == QChar::Other_Control; });
}

}  // namespace

// `settings` is kept by reference and has to outlive the dialog. `probe` starts as the real check
// but is a public member, so it can be replaced before the test button is pressed.
AISettingsDialog::AISettingsDialog(config::Settings& settings, QWidget* parent, AIEndpoints endpoints)
    : QDialog(parent), probe(probe_writing_coach), _settings(settings), _endpoints(std::move(endpoints)) {
    setWindowTitle(QStringLiteral("Настройки ИИ"));
    const Json ai = settings.get_map("ai");
    const Json privacy = settings.get_map("privacy");

    _form = new QFormLayout(this);
    status_label = wrapped_label(QString(), object_names::aiSetupStatus);
    _form->addRow(status_label);

    profile_combo = new QComboBox(this);
    profile_combo->addItem(kChooseService);
    for (const Profile& profile : AI_PROFILES) profile_combo->addItem(QString::fromUtf8(profile.name));
    _form->addRow(QStringLiteral("Сервис ИИ:"), profile_combo);

    key_edit = new QLineEdit(json_text(json_member(ai, "api_key")), this);
    key_edit->setEchoMode(QLineEdit::Password);
    key_edit->setPlaceholderText(QStringLiteral("Вставьте ключ выбранного сервиса"));
    _form->addRow(QStringLiteral("API-ключ:"), key_edit);

    show_key_check = new QCheckBox(QStringLiteral("Показать ключ"), this);
    connect(show_key_check, &QCheckBox::toggled, this,
            [this](bool shown) { key_edit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password); });
    _form->addRow(show_key_check);

    consent_check = new QCheckBox(QStringLiteral("Разрешить отправку текста книги внешнему (облачному) ИИ"), this);
    // A missing entry counts as no consent.
    consent_check->setChecked(config::json_bool(json_member(privacy, "allow_external_ai"), false));
    _form->addRow(consent_check);

    _form->addRow(wrapped_label(
        QStringLiteral("Без этой галочки облачные Anthropic и OpenAI будут отклонять запросы (защита включена по "
                       "умолчанию). Локальным моделям (LM Studio, Ollama) разрешение не нужно — текст не покидает "
                       "компьютер."),
        object_names::contextHint));

    test_button = new QPushButton(QStringLiteral("Проверить подключение"), this);
    connect(test_button, &QPushButton::clicked, this, &AISettingsDialog::_test_connection);
    _form->addRow(test_button);

    // The service's own words: never read as markup.
    test_result_label = wrapped_label(QString(), object_names::aiTestResult);
    _form->addRow(test_result_label);

    advanced_check = new QCheckBox(QStringLiteral("Показать дополнительные настройки"), this);
    connect(advanced_check, &QCheckBox::toggled, this, &AISettingsDialog::_toggle_advanced);
    _form->addRow(advanced_check);

    provider_combo = new QComboBox(this);
    provider_combo->addItems({QStringLiteral("anthropic"), QStringLiteral("openai")});
    const int provider_index = provider_combo->findText(json_text(json_member(ai, "provider"), QStringLiteral("anthropic")));
    // findText() gives -1 for a stored provider the list does not know; the row then becomes 0,
    // "anthropic".
    provider_combo->setCurrentIndex(std::max(0, provider_index));
    base_edit = new QLineEdit(json_text(json_member(ai, "base_url")), this);
    base_edit->setPlaceholderText(QStringLiteral("Пусто = официальный API (для openai-совместимых серверов)"));
    model_edit = new QLineEdit(json_text(json_member(ai, "model"), QStringLiteral("claude-sonnet-5")), this);
    image_model_edit = new QLineEdit(json_text(json_member(ai, "image_model"), QStringLiteral("gpt-image-1.5")), this);
    context_spin = new QSpinBox(this);
    context_spin->setRange(6, 60);
    context_spin->setSingleStep(2);
    context_spin->setSuffix(QStringLiteral(" тыс. знаков"));
    context_spin->setToolTip(QStringLiteral("Лимит текста книги в одном запросе. Открытая сцена имеет приоритет."));
    // The setting counts characters, the field thousands. 24000 shows as 24, 5000 divides to 5 and
    // is raised to 6, and 25500 shows as 25, which a later save writes as 25000.
    context_spin->setValue(std::clamp(json_int(json_member(ai, "context_max_chars"), 24000) / 1000, 6, 60));
    _form->addRow(QStringLiteral("Провайдер:"), provider_combo);
    _form->addRow(QStringLiteral("Базовый адрес:"), base_edit);
    _form->addRow(QStringLiteral("Модель:"), model_edit);
    _form->addRow(QStringLiteral("Модель изображений:"), image_model_edit);
    _form->addRow(QStringLiteral("Контекст на запрос:"), context_spin);
    // These widgets identify their form rows for _toggle_advanced(); an advanced field left out of
    // this list would stay visible.
    _advanced_rows = {provider_combo, base_edit, model_edit, image_model_edit, context_spin};

    buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &AISettingsDialog::_save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    _form->addRow(buttons);

    // Only the author's pick applies a preset; selecting the matching one below does not.
    connect(profile_combo, &QComboBox::activated, this,
            [this](int index) { _apply_profile(profile_combo->itemText(index)); });
    connect(key_edit, &QLineEdit::textChanged, this, &AISettingsDialog::_update_guidance);
    connect(base_edit, &QLineEdit::textChanged, this, &AISettingsDialog::_update_guidance);
    connect(provider_combo, &QComboBox::currentTextChanged, this, &AISettingsDialog::_update_guidance);
    connect(consent_check, &QCheckBox::toggled, this, &AISettingsDialog::_update_guidance);

    _select_current_profile(ai);
    // A box that starts unchecked emits no toggled signal, so the rows have to be hidden by a
    // direct call.
    _toggle_advanced(false);
    _update_guidance();
}

AISettingsDialog::~AISettingsDialog() {
    // Waiting here would hold the window for as long as the service takes (up to minutes).
    for (Worker* worker : std::exchange(_workers, {})) worker->release_when_finished();
}

void AISettingsDialog::_select_current_profile(const Json& ai) {
    const QString provider = json_text(json_member(ai, "provider"), QStringLiteral("anthropic"));
    const QString base = without_trailing_slashes(json_text(json_member(ai, "base_url")));
    const QString model = json_text(json_member(ai, "model"));
    profile_combo->setCurrentIndex(0);
    for (std::size_t i = 0; i < AI_PROFILES.size(); ++i) {
        const Profile& profile = AI_PROFILES[i];
        if (provider == QLatin1String(profile.provider) &&
            base == without_trailing_slashes(QString::fromUtf8(profile.base_url)) && model == QLatin1String(profile.model)) {
            profile_combo->setCurrentIndex(int(i) + 1);
            return;
        }
    }
}

void AISettingsDialog::_toggle_advanced(bool on) {
    // Naming the field is enough: the form hides or shows its label together with it.
    for (QWidget* field : std::as_const(_advanced_rows)) _form->setRowVisible(field, on);
}

// Judges by the provider and address now in the fields, not by the chosen preset, so an address
// typed by hand counts as well.
bool AISettingsDialog::_is_local_profile() const {
    return is_local_service(provider_combo->currentText(), base_edit->text().trimmed());
}

// The order of the tests is the order of the steps. A local service is tested before consent
// because it needs none: the key "local" with a localhost address stays at step 2 whether or not
// the box is ticked.
void AISettingsDialog::_update_guidance() {
    QString text;
    if (key_edit->text().trimmed().isEmpty()) {
        text = QStringLiteral("1 из 3 · Выберите сервис и вставьте API-ключ. Для LM Studio и Ollama ключ подставится "
                              "автоматически.");
    } else if (_is_local_profile()) {
        text = QStringLiteral("2 из 3 · Запустите локальный ИИ на компьютере, затем нажмите «Проверить подключение». "
                              "Текст не уйдёт в интернет.");
    } else if (!consent_check->isChecked()) {
        text = QStringLiteral("2 из 3 · Ключ указан. Разрешите отправку текста выбранному облачному сервису, если "
                              "согласны с его условиями.");
    } else {
        text = QStringLiteral("3 из 3 · Настройки заполнены. Проверьте подключение и сохраните.");
    }
    status_label->setText(text);
}

// Copies a preset into the fields and matches it by its shown name. The image model, the context
// limit and a key already typed are left alone.
void AISettingsDialog::_apply_profile(const QString& name) {
    for (const Profile& profile : AI_PROFILES) {
        if (name != QString::fromUtf8(profile.name)) continue;
        provider_combo->setCurrentIndex(std::max(0, provider_combo->findText(QString::fromLatin1(profile.provider))));
        base_edit->setText(QString::fromUtf8(profile.base_url));
        model_edit->setText(QString::fromUtf8(profile.model));
        // The client refuses every request without a key; a local server needs none.
        if (name.contains(QStringLiteral("на этом компьютере")) && key_edit->text().trimmed().isEmpty()) {
            key_edit->setText(QStringLiteral("local"));
        }
        // The setters above refresh the guidance only when a value really changes; this call
        // covers a preset that equals what the fields already hold.
        _update_guidance();
        return;
    }
}

// Shared by the test and by saving, so both refuse the same input. Only the first problem is
// returned, the key's before the address's.
QString AISettingsDialog::_input_problem() const {
    if (has_inner_breaks(key_edit->text().trimmed())) {
        return QStringLiteral("API-ключ не должен содержать пробелов и переносов строк.");
    }
    if (!is_valid_base_url(base_edit->text())) {
        return QStringLiteral("Базовый адрес сервиса ИИ должен начинаться с http:// или https://.");
    }
    return {};
}

// Builds a client from the typed values without touching the stored settings. An empty model
// becomes the provider's default exactly as in _save(), so the test tries the model that saving
// would store.
AIClient AISettingsDialog::_probe_client() const {
    const QString provider = provider_combo->currentText();
    const QString model = model_edit->text().trimmed();
    _ProbeSettings probe_settings;
    probe_settings.ai = Json::object();
    probe_settings.ai["provider"] = provider.toStdString();
    probe_settings.ai["base_url"] = base_edit->text().trimmed().toStdString();
    probe_settings.ai["api_key"] = key_edit->text().trimmed().toStdString();
    probe_settings.ai["model"] = (model.isEmpty() ? default_chat_model(provider) : model).toStdString();
    // Starts from the stored privacy map, so its other entries still apply, and replaces only the
    // consent with the state of the box.
    probe_settings.privacy = _settings.get_map("privacy");
    probe_settings.privacy["allow_external_ai"] = consent_check->isChecked();
    return AIClient(std::move(probe_settings), _endpoints);
}

// Refuses in order for a missing key, malformed input and missing consent, each before a worker
// exists, so a refused test sends nothing.
void AISettingsDialog::_test_connection() {
    if (key_edit->text().trimmed().isEmpty()) {
        test_result_label->setText(QStringLiteral("Сначала вставьте API-ключ или выберите локальный сервис."));
        key_edit->setFocus();
        return;
    }
    if (const QString problem = _input_problem(); !problem.isEmpty()) {
        test_result_label->setText(problem);
        return;
    }
    if (!_is_local_profile() && !consent_check->isChecked()) {
        test_result_label->setText(QStringLiteral("Подтвердите разрешение на отправку текста облачному ИИ. Без согласия "
                                                  "ORVEL не выполняет сетевой запрос."));
        return;
    }
    // The worker gets its own copies of the client and of `probe`, so edits made while the test
    // runs do not reach it.
    const AIClient client = _probe_client();
    // Stays disabled until _test_done(), so the button cannot start a second test beside the
    // first.
    test_button->setEnabled(false);
    test_button->setText(QStringLiteral("Проверяю…"));
    test_result_label->setText(QStringLiteral("Проверяю подключение и формат редакторских ответов…"));

    auto* worker = new Worker([client, run = probe] { return QVariant(run(client)); }, this);
    connect(worker, &Worker::done, this, &AISettingsDialog::_test_done);
    connect(worker, &Worker::failed, this,
            [this](const QString& error) { _test_done(QStringLiteral("Ошибка подключения: ") + error); });
    // The worker may be deleted only once its thread has ended, which is later than its answer.
    connect(worker, &QThread::finished, this, [this, worker] {
        if (_workers.removeOne(worker)) worker->deleteLater();
    });
    _workers.append(worker);
    worker->start();
}

// Both outcomes end here. The handler for a failed worker puts "Ошибка подключения: " in front, so
// an exception text cannot pass for the success sentence. The status set here lasts until the next
// edit of a watched field brings the guidance back.
void AISettingsDialog::_test_done(const QString& message) {
    test_result_label->setText(message);
    status_label->setText(message.startsWith(QStringLiteral("Подключение"))
                              ? QStringLiteral("Готово · ИИ ответил в правильном формате. Нажмите «Сохранить».")
                              : QStringLiteral("Подключение пока не готово. Проверьте подсказку ниже или откройте "
                                               "дополнительные настройки."));
    test_button->setEnabled(true);
    test_button->setText(QStringLiteral("Проверить подключение"));
}

void AISettingsDialog::_save() {
    if (const QString problem = _input_problem(); !problem.isEmpty()) {
        _prompter->warning(this, QStringLiteral("Настройки ИИ"), problem);
        return;
    }
    const QString provider = provider_combo->currentText();
    const QString model = model_edit->text().trimmed();
    const QString image_model = image_model_edit->text().trimmed();
    // Starting from the stored maps keeps entries this dialog has no field for.
    Json ai = _settings.get_map("ai");
    ai["provider"] = provider.toStdString();
    ai["base_url"] = base_edit->text().trimmed().toStdString();
    ai["api_key"] = key_edit->text().trimmed().toStdString();
    ai["model"] = (model.isEmpty() ? default_chat_model(provider) : model).toStdString();
    ai["image_model"] = (image_model.isEmpty() ? QStringLiteral("gpt-image-1.5") : image_model).toStdString();
    ai["context_max_chars"] = context_spin->value() * 1000;
    Json privacy = _settings.get_map("privacy");
    privacy["allow_external_ai"] = consent_check->isChecked();

    // Taken before the assignments below, since they are what the failure branch puts back.
    const Json old_ai = _settings.get("ai");
    const Json old_privacy = _settings.get("privacy");
    _settings.data["ai"] = ai;
    _settings.data["privacy"] = privacy;
    if (!_prompter.guard(this, QStringLiteral("Настройки не сохранены"), [this] { _settings.save(); })) {
        // Nothing half-applied: the studio keeps working with what was saved before, and the
        // dialog keeps what the author typed for another try.
        _settings.data["ai"] = old_ai;
        _settings.data["privacy"] = old_privacy;
        return;
    }
    accept();
}

}  // namespace orvel
