/*
 * Edits a working copy of the settings and puts it back only on save. The constructor reads the
 * stored style, accent and page colours first, because the tab builders fill their widgets from
 * them. Colours live in `_accent` and `_colors`, while the other choices stay in their widgets
 * until `save` collects them. A change of theme, profile, colour, font or size updates that state
 * and redraws the preview. Saving replaces the values in memory, writes the file, and restores the
 * old values if the write reports a `UserError`.
 */
#include "app/ui/window/program_settings_dialog.h"

#include "app/config/user_error.h"
#include "app/services/project/appearance_profiles.h"
#include "app/ui/page/prompter.h"
#include "app/ui/theme/font_utils.h"
#include "app/ui/theme/object_names.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace orvel {

using config::Json;
using config::json_bool;
using config::json_int;
using config::json_member;
using config::json_text;

// The first entry of each of these tables doubles as the choice for a stored number the table does
// not contain, so reordering a table changes that outcome. The number is kept as item data and is
// what gets saved; the label is only displayed.
const std::array<ProgramSettingsDialog::Option, 4> ProgramSettingsDialog::LINE_SPACINGS{{
    {"Плотный (1.0)", 100}, {"Комфортный (1.3)", 130}, {"Полуторный (1.5)", 150}, {"Двойной (2.0)", 200}}};
const std::array<ProgramSettingsDialog::Option, 4> ProgramSettingsDialog::COLUMN_WIDTHS{{{"Вся ширина окна", 0},
                                                                                         {"Узкая колонка (700 px)", 700},
                                                                                         {"Средняя колонка (900 px)", 900},
                                                                                         {"Широкая колонка (1100 px)", 1100}}};
const std::array<ProgramSettingsDialog::Option, 4> ProgramSettingsDialog::PARAGRAPH_INDENTS{
    {{"Без отступа", 0}, {"Небольшой (24 px)", 24}, {"Книжный (36 px)", 36}, {"Выразительный (48 px)", 48}}};
const std::array<ProgramSettingsDialog::Option, 4> ProgramSettingsDialog::PARAGRAPH_SPACINGS{
    {{"Без дополнительного интервала", 0}, {"Компактный (4 px)", 4}, {"Воздушный (8 px)", 8}, {"Черновой (12 px)", 12}}};
// The first entry here, 20, is not the value used when the setting is absent: a missing
// `side_padding` is read as 28 and selects the second entry.
const std::array<ProgramSettingsDialog::Option, 4> ProgramSettingsDialog::SIDE_PADDINGS{
    {{"Компактные (20 px)", 20}, {"Обычные (28 px)", 28}, {"Свободные (48 px)", 48}, {"Широкие (72 px)", 72}}};

// The keys have to match `PAGE_COLOR_KEYS`, since `_choose_color` looks its picker title up by the
// same name. A key missing here would give an empty title.
const QMap<QString, QString> ProgramSettingsDialog::COLOR_TITLES{
    {QStringLiteral("background"), QStringLiteral("Цвет бумаги")},
    {QStringLiteral("foreground"), QStringLiteral("Цвет текста")},
    {QStringLiteral("selection"), QStringLiteral("Цвет выделения")},
};

namespace {

// These names serve both as members of the stored `editor_style` and as keys of `_colors`. The
// rows in `_build_look_tab` repeat them, so a new page colour needs an entry there, in
// `COLOR_TITLES` and in `profile_color`.
const char* const PAGE_COLOR_KEYS[] = {"background", "foreground", "selection"};

// A key other than the first two yields the selection colour, so an unknown name is not reported.
QString profile_color(const EditorProfile& profile, const QString& key) {
    if (key == QLatin1String("background")) return profile.background.toString();
    if (key == QLatin1String("foreground")) return profile.foreground.toString();
    return profile.selection.toString();
}

// A form tab: margins, spacing, and the hint that opens it.
QFormLayout* tab_form(QWidget* tab, const QString& hint) {
    auto* form = new QFormLayout(tab);
    form->setContentsMargins(16, 18, 16, 16);
    form->setSpacing(12);
    auto* label = new QLabel(hint, tab);
    label->setWordWrap(true);
    form->addRow(label);
    return form;
}

// Builds a chooser whose item data is the number to store. A stored line spacing of 120 is not in
// its table, so `findData` returns -1, `std::max` turns that into 0, and the chooser shows 100.
// These choosers are not connected to the preview; `save` reads them.
template <std::size_t N>
QComboBox* option_combo(QWidget* parent, const std::array<ProgramSettingsDialog::Option, N>& options, int stored) {
    auto* combo = new QComboBox(parent);
    const QSignalBlocker quiet(combo);
    for (const auto& option : options) combo->addItem(QString::fromUtf8(option.label), option.value);
    // A stored value that is not offered leaves the first option.
    combo->setCurrentIndex(std::max(0, combo->findData(stored)));
    return combo;
}

// The range must be set before the value, because a new spin box accepts only 0 to 99. Setting 120
// first would leave 99 even though the autosave field allows up to 300. Since the field shows the
// clamped number, saving also stores it: an autosave of 2 seconds becomes 5.
QSpinBox* number_field(QWidget* parent, int low, int high, const QString& suffix, int value) {
    auto* spin = new QSpinBox(parent);
    spin->setRange(low, high);
    spin->setSuffix(suffix);
    spin->setValue(value);  // clamps a stored value outside the range
    return spin;
}

}  // namespace

// The text colour is computed from the normalized colour, the same string that paints the
// background, so the two cannot disagree.
QString color_button_style(const QString& color) {
    const QString normal = normalize_color(color);
    return QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid rgba(127,127,127,.65); "
                          "font-weight: 650; }")
        .arg(normal, contrast_text(normal));
}

// Both references are kept for the dialog's lifetime, so the settings and the prompter must
// outlive it.
ProgramSettingsDialog::ProgramSettingsDialog(config::Settings& settings, Prompter& prompter, QWidget* parent)
    : QDialog(parent), _settings(settings), _prompter(prompter) {
    setObjectName(QStringLiteral("programSettingsDialog"));
    setWindowTitle(QStringLiteral("Настройки программы"));
    setMinimumSize(680, 620);
    resize(720, 680);

    // `_style` is the dialog's own copy and is not changed afterwards. The tab builders read their
    // starting values from it, and `save` uses it as the base for the new style.
    _style = settings.get_map("editor_style");
    const ThemeProfile theme = theme_profile(settings.get_text("theme", QStringLiteral("dark")));
    _accent = normalize_color(settings.get_text("accent_color"), theme.accent.toString());
    // The stored profile supplies the fallback for each page colour, so a style that names a
    // profile but holds no colours opens with that profile's palette.
    const EditorProfile page = editor_profile(json_text(json_member(_style, "profile"), QStringLiteral("archive")));
    for (const char* key : PAGE_COLOR_KEYS) {
        const QString name = QString::fromLatin1(key);
        _colors[name] = normalize_color(json_text(json_member(_style, key)), profile_color(page, name));
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 14);
    layout->setSpacing(14);
    auto* heading = new QLabel(QStringLiteral("Настройки студии"), this);
    heading->setObjectName(object_names::sceneTitle);
    layout->addWidget(heading);

    auto* tabs = new QTabWidget(this);
    tabs->addTab(_build_look_tab(), QStringLiteral("Оформление"));
    tabs->addTab(_build_manuscript_tab(), QStringLiteral("Рукопись"));
    tabs->addTab(_build_saving_tab(), QStringLiteral("Сохранение"));
    layout->addWidget(tabs, 1);

    // The box's own accepted and rejected signals are left unconnected. The save button calls
    // `save`, which decides whether the dialog closes, so a failed write does not dismiss it.
    auto* buttons = new QDialogButtonBox(this);
    save_button = buttons->addButton(QStringLiteral("Сохранить"), QDialogButtonBox::AcceptRole);
    cancel_button = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    save_button->setDefault(true);
    connect(save_button, &QPushButton::clicked, this, &ProgramSettingsDialog::save);
    connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);

    // The first painting waits until the tabs exist, because the preview on the first tab takes
    // its font from widgets built on the second.
    _repaint_color_buttons();
    _draw_preview();
}

QWidget* ProgramSettingsDialog::_build_look_tab() {
    auto* tab = new QWidget(this);
    QFormLayout* form = tab_form(tab, QStringLiteral("Тема меняет рабочие панели, а палитра рукописи — только страницу "
                                                     "редактора. Текст книги и экспорт остаются без изменений."));
    // The stored name goes through the profile lookup and comes back as that profile's id, so the
    // chooser selects the theme the lookup settled on rather than searching for the raw text.
    const QString stored_theme = theme_profile(_settings.get_text("theme", QStringLiteral("dark"))).id.toString();
    theme_combo = new QComboBox(tab);
    {
        // The stored accent stays: filling the chooser is not the author choosing a theme.
        const QSignalBlocker quiet(theme_combo);
        for (const ThemeProfile& profile : THEME_PROFILES) {
            theme_combo->addItem(profile.label.toString(), profile.id.toString());
        }
        theme_combo->setCurrentIndex(std::max(0, theme_combo->findData(stored_theme)));
    }
    connect(theme_combo, &QComboBox::currentIndexChanged, this, &ProgramSettingsDialog::_on_theme_chosen);
    form->addRow(QStringLiteral("Тема студии:"), theme_combo);

    accent_button = new QPushButton(tab);
    accent_button->setMinimumWidth(150);
    connect(accent_button, &QPushButton::clicked, this, &ProgramSettingsDialog::_choose_accent);
    theme_accent_button = new QPushButton(QStringLiteral("Цвет темы"), tab);
    // Takes the accent of the theme now selected in the chooser, which may differ from the stored
    // one. The page profile and its colours are left alone.
    connect(theme_accent_button, &QPushButton::clicked, this, [this] {
        _accent = theme_profile(theme_combo->currentData().toString()).accent.toString();
        _repaint_color_buttons();
        _draw_preview();
    });
    auto* accent_row = new QHBoxLayout();
    accent_row->addWidget(accent_button);
    accent_row->addWidget(theme_accent_button);
    accent_row->addStretch(1);
    form->addRow(QStringLiteral("Акцент интерфейса:"), accent_row);

    const QString stored_profile =
        editor_profile(json_text(json_member(_style, "profile"), QStringLiteral("archive"))).id.toString();
    profile_combo = new QComboBox(tab);
    {
        const QSignalBlocker quiet(profile_combo);
        for (const EditorProfile& profile : EDITOR_PROFILES) {
            profile_combo->addItem(profile.label.toString(), profile.id.toString());
        }
        profile_combo->setCurrentIndex(std::max(0, profile_combo->findData(stored_profile)));
    }
    // Connected only after the stored profile is selected. A change signal delivered earlier would
    // run `_reset_profile_colors` and replace the custom colours the constructor had just read.
    connect(profile_combo, &QComboBox::currentIndexChanged, this, &ProgramSettingsDialog::_on_profile_chosen);
    form->addRow(QStringLiteral("Профиль страницы:"), profile_combo);

    const std::pair<const char*, const char*> color_rows[] = {
        {"background", "Бумага:"}, {"foreground", "Текст:"}, {"selection", "Выделение:"}};
    for (const auto& [key, label] : color_rows) {
        const QString name = QString::fromLatin1(key);
        auto* button = new QPushButton(tab);
        button->setMinimumWidth(150);
        // `name` is captured by value because the click comes long after this loop's variables are
        // gone.
        connect(button, &QPushButton::clicked, this, [this, name] { _choose_color(name); });
        color_buttons[name] = button;
        form->addRow(QString::fromUtf8(label), button);
    }
    profile_colors_button = new QPushButton(QStringLiteral("Вернуть цвета профиля"), tab);
    connect(profile_colors_button, &QPushButton::clicked, this, &ProgramSettingsDialog::_reset_profile_colors);
    form->addRow(profile_colors_button);

    preview = new QLabel(tab);
    preview->setObjectName(QStringLiteral("settingsPreview"));
    preview->setWordWrap(true);
    preview->setMinimumHeight(150);
    // The sample text contains HTML tags for the bold heading and the highlighted words, so the
    // label is told to treat it as rich text.
    preview->setTextFormat(Qt::RichText);
    form->addRow(QStringLiteral("Предпросмотр:"), preview);
    return tab;
}

QWidget* ProgramSettingsDialog::_build_manuscript_tab() {
    auto* tab = new QWidget(this);
    QFormLayout* form = tab_form(tab, QStringLiteral("Типографика применяется ко всем сценам на экране. В файлах книги "
                                                     "сохраняется обычный текст без скрытого форматирования."));
    family_combo = new QComboBox(tab);
    {
        const QSignalBlocker quiet(family_combo);
        family_combo->addItems(readable_cyrillic_fonts());
        // The list is searched for the name `safe_font_family` returns, not for the raw stored
        // one. If that name is not listed either, the first font is selected.
        const QString family =
            safe_font_family(json_text(json_member(_style, "family"), QStringLiteral("Georgia")));
        family_combo->setCurrentIndex(std::max(0, family_combo->findText(family)));
    }
    connect(family_combo, &QComboBox::currentIndexChanged, this, &ProgramSettingsDialog::_draw_preview);
    comfortable_font_button = new QPushButton(QStringLiteral("Удобный шрифт"), tab);
    // Moving the index is enough to refresh the preview, since the chooser's change signal is
    // already connected to it. If that font is already selected, nothing is emitted and nothing is
    // redrawn.
    connect(comfortable_font_button, &QPushButton::clicked, this, [this] {
        family_combo->setCurrentIndex(std::max(0, family_combo->findText(safe_font_family(QStringLiteral("Georgia")))));
    });
    auto* family_row = new QHBoxLayout();
    family_row->addWidget(family_combo, 1);
    family_row->addWidget(comfortable_font_button);
    form->addRow(QStringLiteral("Шрифт:"), family_row);

    size_spin = number_field(tab, 9, 40, QStringLiteral(" pt"), json_int(json_member(_style, "size"), 18));
    connect(size_spin, &QSpinBox::valueChanged, this, &ProgramSettingsDialog::_draw_preview);
    form->addRow(QStringLiteral("Размер текста:"), size_spin);

    // The fallback applies to a missing key, which is a different case from a number outside the
    // table. With no `line_spacing` stored the chooser shows 130, while a stored 120 ends on the
    // first entry, 100.
    const auto stored = [this](const char* key, int fallback) { return json_int(json_member(_style, key), fallback); };
    line_spacing_combo = option_combo(tab, LINE_SPACINGS, stored("line_spacing", 130));
    form->addRow(QStringLiteral("Межстрочный интервал:"), line_spacing_combo);
    column_width_combo = option_combo(tab, COLUMN_WIDTHS, stored("max_width", 0));
    form->addRow(QStringLiteral("Ширина колонки:"), column_width_combo);
    indent_combo = option_combo(tab, PARAGRAPH_INDENTS, stored("paragraph_indent", 0));
    form->addRow(QStringLiteral("Красная строка:"), indent_combo);
    paragraph_spacing_combo = option_combo(tab, PARAGRAPH_SPACINGS, stored("paragraph_spacing", 0));
    form->addRow(QStringLiteral("Между абзацами:"), paragraph_spacing_combo);
    side_padding_combo = option_combo(tab, SIDE_PADDINGS, stored("side_padding", 28));
    form->addRow(QStringLiteral("Поля страницы:"), side_padding_combo);

    typewriter_check = new QCheckBox(QStringLiteral("Режим печатной машинки: строка с курсором остаётся в центре"), tab);
    typewriter_check->setChecked(json_bool(json_member(_style, "typewriter"), false));
    form->addRow(typewriter_check);
    return tab;
}

// Unlike the typography, these values are read from the top level of the settings and not from
// `_style`; `save` writes them back to the same place.
QWidget* ProgramSettingsDialog::_build_saving_tab() {
    auto* tab = new QWidget(this);
    QFormLayout* form = tab_form(tab, QStringLiteral("Автосохранение обновляет текущую сцену, а резервная копия создаёт "
                                                     "отдельную точку восстановления проекта."));
    autosave_spin = number_field(tab, 5, 300, QStringLiteral(" сек"), _settings.get_int("autosave_sec", 30));
    form->addRow(QStringLiteral("Автосохранение:"), autosave_spin);
    backup_spin = number_field(tab, 1, 120, QStringLiteral(" мин"), _settings.get_int("backup_min", 10));
    form->addRow(QStringLiteral("Резервная копия:"), backup_spin);
    pet_check = new QCheckBox(QStringLiteral("Помощник показывает короткие подсказки в статус-баре"), tab);
    pet_check->setChecked(_settings.get_bool("pet_enabled", true));
    form->addRow(pet_check);
    simple_check = new QCheckBox(QStringLiteral("При запуске показывать основной режим без профессиональной панели"), tab);
    simple_check->setChecked(_settings.get_bool("simple_mode", true));
    form->addRow(simple_check);
    volume_spin = number_field(tab, 0, 100, QStringLiteral(" %"), _settings.get_int("atmosphere_volume", 40));
    form->addRow(QStringLiteral("Громкость атмосферы:"), volume_spin);
    return tab;
}

// By the time this runs the chooser already holds the new theme, so the previous one is unknown.
// The page is therefore compared with the default of the base opposite to the new one. Going from
// dark to light, a page still equal to the dark default moves to the light default; if the colours
// were edited, it stays.
void ProgramSettingsDialog::_on_theme_chosen() {
    // A theme brings its own accent: a custom one is dropped.
    const ThemeProfile theme = theme_profile(theme_combo->currentData().toString());
    // Set before the profile may change below, because that change repaints the buttons and the
    // preview with whatever accent is current.
    _accent = theme.accent.toString();
    // A page still in the other base's default palette follows the theme, as it does from
    // the menu; a palette the author chose or changed stays.
    const EditorProfile other = default_page(theme.base == u"light" ? u"dark" : u"light");
    // The profile id and each page colour must match. Colours are compared as exact text, so the
    // check relies on the profile table spelling them the way `normalize_color` and the picker
    // code do.
    bool unchanged = profile_combo->currentData().toString() == other.id;
    for (const char* key : PAGE_COLOR_KEYS)
        unchanged = unchanged && _colors.value(QString::fromLatin1(key)) == profile_color(other, QString::fromLatin1(key));
    if (unchanged) {
        // Choosing the page resets its colours and redraws the preview.
        profile_combo->setCurrentIndex(profile_combo->findData(default_page(theme.base).id.toString()));
        // The profile change has already repainted everything through `_on_profile_chosen`,
        // including the new accent.
        return;
    }
    _repaint_color_buttons();
    _draw_preview();
}

void ProgramSettingsDialog::_on_profile_chosen() { _reset_profile_colors(); }

// Replaces the working page colours with those of the selected profile, discarding individual
// picks. It serves both the reset button and a change of profile, and leaves the accent as it is.
void ProgramSettingsDialog::_reset_profile_colors() {
    const EditorProfile profile = editor_profile(profile_combo->currentData().toString());
    for (const char* key : PAGE_COLOR_KEYS) {
        const QString name = QString::fromLatin1(key);
        _colors[name] = profile_color(profile, name);
    }
    _repaint_color_buttons();
    _draw_preview();
}

void ProgramSettingsDialog::_choose_accent() {
    const auto chosen = _prompter.color(this, QStringLiteral("Акцент интерфейса"), QColor(_accent));
    // An empty result means no colour was picked, so the current accent stays and nothing is
    // redrawn.
    if (!chosen) return;
    // `HexRgb` drops any transparency and gives the form #rrggbb in lower case, for example
    // #1a2b3c.
    _accent = chosen->name(QColor::HexRgb).toLower();
    _repaint_color_buttons();
    _draw_preview();
}

void ProgramSettingsDialog::_choose_color(const QString& key) {
    const auto chosen = _prompter.color(this, COLOR_TITLES.value(key), QColor(_colors.value(key)));
    if (!chosen) return;
    // Lower-case text matters here because `_on_theme_chosen` compares these strings exactly.
    // Picking a colour equal to the profile's own can then count as unchanged again.
    _colors[key] = chosen->name(QColor::HexRgb).toLower();
    _repaint_color_buttons();
    _draw_preview();
}

// Copies the working colours onto the buttons. It uses the buttons without checking for null, so
// it must run after `_build_look_tab`.
void ProgramSettingsDialog::_repaint_color_buttons() {
    const auto paint = [](QPushButton* button, const QString& color) {
        button->setText(normalize_color(color).toUpper());
        button->setStyleSheet(color_button_style(color));
    };
    paint(accent_button, _accent);
    for (auto it = color_buttons.cbegin(); it != color_buttons.cend(); ++it) paint(it.value(), _colors.value(it.key()));
}

void ProgramSettingsDialog::_draw_preview() {
    // The widgets used here come from different tabs and start as null, so a call before all three
    // exist does nothing.
    if (!preview || !family_combo || !size_spin) return;
    QFont font(family_combo->currentText());
    font.setPointSize(size_spin->value());
    preview->setFont(font);
    const QString selection = _colors.value(QStringLiteral("selection"));
    // The font was set on the label directly and the style sheet names none, so the sheet changes
    // only colours, border and padding. The accent appears as the left edge.
    preview->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-left: 5px solid %3; padding: 18px; }")
                               .arg(_colors.value(QStringLiteral("background")), _colors.value(QStringLiteral("foreground")),
                                    _accent));
    // The selection colour is shown as the background of a highlighted phrase. Its text colour is
    // computed for contrast and is not one of the saved settings.
    preview->setText(QStringLiteral("<b>ORVEL / СЦЕНА 07</b><br><br>Поезд вошёл в ночной город. "
                                    "<span style=\"background-color: %1; color: %2;\">Марта закрыла письмо</span> "
                                    "и посмотрела на пустую платформу.")
                         .arg(selection, contrast_text(selection)));
}

void ProgramSettingsDialog::save() {
    // Starting from the style as read preserves members this dialog does not edit. Working on a
    // local copy also keeps `_style` intact, so saving can be tried again after a failure.
    Json style = _style;
    style["profile"] = profile_combo->currentData().toString().toStdString();
    style["family"] = safe_font_family(family_combo->currentText()).toStdString();
    style["size"] = size_spin->value();
    // `currentData` is the number from the option table, so the translated label never reaches the
    // settings.
    style["line_spacing"] = line_spacing_combo->currentData().toInt();
    style["max_width"] = column_width_combo->currentData().toInt();
    style["paragraph_indent"] = indent_combo->currentData().toInt();
    style["paragraph_spacing"] = paragraph_spacing_combo->currentData().toInt();
    style["side_padding"] = side_padding_combo->currentData().toInt();
    style["typewriter"] = typewriter_check->isChecked();
    for (const char* key : PAGE_COLOR_KEYS) {
        style[key] = normalize_color(_colors.value(QString::fromLatin1(key))).toStdString();
    }

    // The full copy has to be taken before the first assignment below. Keys that were absent
    // earlier disappear again when it is put back, which restoring single values would not
    // achieve.
    const Json before = _settings.data;
    _settings.data["editor_style"] = style;
    _settings.data["theme"] = theme_combo->currentData().toString().toStdString();
    // The accent belongs to the whole interface and sits beside the theme, while the page colours
    // were stored inside `editor_style`.
    _settings.data["accent_color"] = normalize_color(_accent).toStdString();
    _settings.data["autosave_sec"] = autosave_spin->value();
    _settings.data["backup_min"] = backup_spin->value();
    _settings.data["pet_enabled"] = pet_check->isChecked();
    _settings.data["simple_mode"] = simple_check->isChecked();
    _settings.data["atmosphere_volume"] = volume_spin->value();
    try {
        _settings.save();
    } catch (const UserError& failure) {
        // Nothing half-applied: the window keeps running on the settings it had.
        _settings.data = before;
        _prompter.warning(this, QStringLiteral("Настройки не сохранены"), failure.message());
        return;
    }
    // Reached only when the write raised no error, so an accepted result tells the caller that the
    // settings in memory are the new ones.
    accept();
}

}  // namespace orvel
