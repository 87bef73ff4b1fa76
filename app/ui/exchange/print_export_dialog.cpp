/*
 * Builds the layout form and its preview, and keeps three things in step: the controls, the chosen
 * row of the template list and the rendered HTML. The controls are the source for the preview and
 * for the result; choosing a template writes its settings into them, and editing one of them turns
 * the choice back to the book's own row. Edits reach the preview through a restarting timer, while
 * a choice rebuilds it at once. Programmatic changes are kept from looking like the author's edits
 * by `suspended_` and by blocking the signals of the template list. No PDF is made here: accepting
 * just closes the dialog, and the caller reads the settings.
 */
#include "app/ui/exchange/print_export_dialog.h"

#include "app/ui/theme/icons.h"

#include "app/config/user_error.h"
#include "app/core/storage.h"
#include "app/ui/page/prompter.h"
#include "app/ui/theme/font_utils.h"
#include "app/ui/theme/object_names.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

namespace orvel {

namespace {

const QString PROJECT_NAME = QStringLiteral("Настройки этой книги");
const QString PROJECT_DESCRIPTION = QStringLiteral("Последние параметры этой книги; они сохранятся после создания PDF.");

// Returned without a parent; adding the spin box to the form hands it to the form's widget. One
// decimal suits the half-millimetre step: 12.0, 12.5, 13.0.
QDoubleSpinBox* millimetres(double low, double high) {
    auto* spin = new QDoubleSpinBox;
    spin->setRange(low, high);
    spin->setDecimals(1);
    spin->setSingleStep(0.5);
    spin->setSuffix(QStringLiteral(" мм"));
    return spin;
}

QLabel* section_label(const QString& text) {
    auto* label = new QLabel(text);
    label->setObjectName(object_names::panelEyebrow);
    return label;
}

}  // namespace

// The order matters: the controls and the timer exist before anything fills or rebuilds, and the
// edit signals are connected after the first fill, so opening the dialog counts as no edit. The
// preview is then built once, directly.
PrintExportDialog::PrintExportDialog(Storage& storage, const config::Json& saved, config::Settings* app_settings,
                                     QWidget* parent, Prompter* prompter)
    : QDialog(parent), storage_(storage), app_settings_(app_settings), prompter_(prompter) {
    // The fallback is owned by the dialog; a prompter passed in stays the caller's and must
    // outlive the dialog.
    if (!prompter_) {
        own_prompter_ = std::make_unique<QtPrompter>();
        prompter_ = own_prompter_.get();
    }
    setWindowTitle(QStringLiteral("Печатный PDF"));
    setMinimumSize(900, 650);

    auto* form_host = new QWidget;
    auto* form = new QFormLayout(form_host);
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    form->addRow(section_label(QStringLiteral("ПРОФИЛЬ РУКОПИСИ")));
    template_combo = new QComboBox;
    // The width follows a fixed count of characters instead of the longest entry, so a long
    // profile name can't push the form wider.
    template_combo->setMinimumContentsLength(20);
    template_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    form->addRow(QStringLiteral("Шаблон:"), template_combo);
    description_label = new QLabel;
    description_label->setObjectName(object_names::templateDescription);
    description_label->setWordWrap(true);
    // Plain text keeps a description that happens to contain markup from being rendered as rich
    // text.
    description_label->setTextFormat(Qt::PlainText);
    form->addRow(description_label);
    save_template_button = new QPushButton(icon("floppy-disk-light"), QStringLiteral("Сохранить свой…"));
    delete_template_button = new QPushButton(icon("trash-light"), QStringLiteral("Удалить"));
    auto* template_buttons = new QHBoxLayout;
    template_buttons->addWidget(save_template_button);
    template_buttons->addWidget(delete_template_button);
    template_buttons->addStretch(1);
    form->addRow(template_buttons);

    form->addRow(section_label(QStringLiteral("ПАРАМЕТРЫ МАКЕТА")));
    page_combo = new QComboBox;
    // The label doubles as the stored value: `settings_value` reads it back as `page_size`, and
    // `apply_to_controls` finds the row by it.
    for (const PageSize& size : PAGE_SIZES) page_combo->addItem(size.label);
    form->addRow(QStringLiteral("Размер страницы:"), page_combo);
    font_combo = new QComboBox;
    font_combo->addItems(readable_cyrillic_fonts());
    form->addRow(QStringLiteral("Шрифт:"), font_combo);
    size_spin = new QSpinBox;
    size_spin->setRange(8, 18);
    form->addRow(QStringLiteral("Размер текста:"), size_spin);
    spacing_spin = new QDoubleSpinBox;
    spacing_spin->setRange(1.0, 2.0);
    spacing_spin->setSingleStep(0.05);
    spacing_spin->setDecimals(2);
    form->addRow(QStringLiteral("Межстрочный интервал:"), spacing_spin);
    indent_spin = millimetres(0, 15);
    form->addRow(QStringLiteral("Красная строка:"), indent_spin);
    margin_top_spin = millimetres(5, 40);
    margin_bottom_spin = millimetres(5, 40);
    margin_inner_spin = millimetres(5, 40);
    margin_outer_spin = millimetres(5, 40);
    form->addRow(QStringLiteral("Верхнее поле:"), margin_top_spin);
    form->addRow(QStringLiteral("Нижнее поле:"), margin_bottom_spin);
    form->addRow(QStringLiteral("Внутреннее поле:"), margin_inner_spin);
    form->addRow(QStringLiteral("Внешнее поле:"), margin_outer_spin);
    title_page_check = new QCheckBox(QStringLiteral("Титульная страница"));
    contents_check = new QCheckBox(QStringLiteral("Оглавление"));
    copyright_check = new QCheckBox(QStringLiteral("Страница авторских прав"));
    scene_titles_check = new QCheckBox(QStringLiteral("Показывать названия сцен"));
    chapter_page_check = new QCheckBox(QStringLiteral("Каждая глава с новой страницы"));
    for (QCheckBox* box : {title_page_check, contents_check, copyright_check, scene_titles_check, chapter_page_check})
        form->addRow(box);
    dedication_field = new QLineEdit;
    form->addRow(QStringLiteral("Посвящение:"), dedication_field);
    copyright_field = new QPlainTextEdit;
    copyright_field->setMaximumHeight(80);
    form->addRow(QStringLiteral("Авторские права:"), copyright_field);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The form is resized to the viewport and wraps its long rows, so it needs vertical scrolling
    // alone.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setWidget(form_host);

    preview = new QTextBrowser;
    preview->setObjectName(object_names::printPreview);
    // A click on a link, such as one in the contents, must not make the browser load another
    // document in place of the preview.
    preview->setOpenLinks(false);
    // Set on the widget itself, these colours win over the application's style sheet, so the page
    // stays dark on light under any theme. The selector matches by object name, which must remain
    // `printPreview`.
    preview->setStyleSheet(QStringLiteral("QTextBrowser#printPreview { background: #f4f1e8; color: #111; "
                                          "border: 1px solid #657168; padding: 24px; "
                                          "selection-background-color: #91a89a; }"));

    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(scroll);
    splitter->addWidget(preview);
    // The two add up to 900, the dialog's minimum width; at other widths the splitter shares out
    // the space from these proportions.
    splitter->setSizes({380, 520});

    auto* buttons = new QDialogButtonBox;
    create_button = buttons->addButton(QStringLiteral("Создать PDF"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter, 1);
    layout->addWidget(buttons);

    // Only saving is switched off here; `show_entry_state` decides about the delete button each
    // time the chosen entry changes.
    if (!app_settings_) {
        save_template_button->setEnabled(false);
        save_template_button->setToolTip(QStringLiteral("Личные настройки недоступны в этом режиме"));
    }

    preview_timer = new QTimer(this);
    // Each edit restarts the countdown: edits at 0, 200 and 350 ms give a single rebuild at about
    // 750 ms.
    preview_timer->setSingleShot(true);
    preview_timer->setInterval(PREVIEW_PAUSE_MS);
    connect(preview_timer, &QTimer::timeout, this, [this] { rebuild_preview(); });

    // Normalised first, because the controls and the list's first row are both filled from this
    // value.
    book_settings_ = normalize_print_settings(saved);
    apply_to_controls(book_settings_);
    fill_templates(PROJECT_ENTRY);

    connect(template_combo, &QComboBox::currentIndexChanged, this, [this] { on_template_chosen(); });
    connect(save_template_button, &QPushButton::clicked, this, &PrintExportDialog::_save_template);
    connect(delete_template_button, &QPushButton::clicked, this, &PrintExportDialog::_delete_template);
    // One handler serves every layout control: it reads the whole form again, so it needn't know
    // which one changed. A new control must be connected here and added to both `settings_value`
    // and `apply_to_controls`.
    const auto edited = [this] { on_control_edited(); };
    connect(page_combo, &QComboBox::currentIndexChanged, this, edited);
    connect(font_combo, &QComboBox::currentIndexChanged, this, edited);
    connect(size_spin, &QSpinBox::valueChanged, this, edited);
    for (QDoubleSpinBox* spin :
         {spacing_spin, indent_spin, margin_top_spin, margin_bottom_spin, margin_inner_spin, margin_outer_spin})
        connect(spin, &QDoubleSpinBox::valueChanged, this, edited);
    for (QCheckBox* box : {title_page_check, contents_check, copyright_check, scene_titles_check, chapter_page_check})
        connect(box, &QCheckBox::toggled, this, edited);
    connect(dedication_field, &QLineEdit::textChanged, this, edited);
    connect(copyright_field, &QPlainTextEdit::textChanged, this, edited);

    rebuild_preview();
}

// Defined here because the header only forward-declares `Prompter`, and destroying the
// `unique_ptr` needs the complete type.
PrintExportDialog::~PrintExportDialog() = default;

PrintSettings PrintExportDialog::settings_value() const {
    PrintSettings out;
    out.page_size = page_combo->currentText();
    out.margin_top = margin_top_spin->value();
    out.margin_bottom = margin_bottom_spin->value();
    out.margin_inner = margin_inner_spin->value();
    out.margin_outer = margin_outer_spin->value();
    out.font_family = font_combo->currentText();
    out.font_size = size_spin->value();
    out.line_spacing = spacing_spin->value();
    out.paragraph_indent = indent_spin->value();
    out.title_page = title_page_check->isChecked();
    out.table_of_contents = contents_check->isChecked();
    out.copyright_page = copyright_check->isChecked();
    out.show_scene_titles = scene_titles_check->isChecked();
    out.chapter_new_page = chapter_page_check->isChecked();
    out.dedication = dedication_field->text().trimmed();
    out.copyright_text = copyright_field->toPlainText().trimmed();
    return out;
}

config::Json PrintExportDialog::stored_templates() const {
    return app_settings_ ? app_settings_->get("manuscript_templates") : config::Json();
}

// Rebuilds the list so that row i of the combo box is `entries_` item i, which `current_entry`
// relies on, with the book's own settings always at row 0. An id that isn't found selects row 0.
// Signals are blocked, so the controls and the preview stay as they are; a caller that wants them
// changed does it itself.
void PrintExportDialog::fill_templates(const QString& wanted_id) {
    entries_.clear();
    // Marked as built in, which keeps the book's own row from being deleted.
    entries_.append({PROJECT_ENTRY, PROJECT_NAME, PROJECT_DESCRIPTION, true, book_settings_});
    entries_ += app_settings_ ? template_catalog(stored_templates()) : BUILTIN_TEMPLATES;
    const QSignalBlocker quiet(template_combo);
    template_combo->clear();
    int wanted = 0;
    for (int i = 0; i < entries_.size(); ++i) {
        template_combo->addItem(entries_.at(i).name, entries_.at(i).id);
        if (entries_.at(i).id == wanted_id) wanted = i;
    }
    template_combo->setCurrentIndex(wanted);
    show_entry_state();
}

// The pointer goes into `entries_` and is dead once `fill_templates` rebuilds that list. The
// result is null when nothing is selected, where the combo box reports index -1.
const ManuscriptTemplate* PrintExportDialog::current_entry() const {
    const int index = template_combo->currentIndex();
    return index >= 0 && index < entries_.size() ? &entries_.at(index) : nullptr;
}

void PrintExportDialog::show_entry_state() {
    const ManuscriptTemplate* entry = current_entry();
    description_label->setText(entry ? entry->description : QString());
    delete_template_button->setEnabled(app_settings_ && entry && !entry->builtin);
}

// Applying a template leaves `book_settings_` alone, since the controls' signals are ignored
// meanwhile; the book takes over the template's values only when the author edits on top of them.
void PrintExportDialog::on_template_chosen() {
    show_entry_state();
    if (const ManuscriptTemplate* entry = current_entry()) apply_to_controls(normalize_print_settings(entry->settings));
    rebuild_preview();
}

void PrintExportDialog::apply_to_controls(const PrintSettings& settings) {
    // The widgets still emit while they are being set, and `on_control_edited` returns early.
    // Without the flag, the first changed control would store a half-applied mix as the book's
    // settings and jump the list back to row 0.
    suspended_ = true;
    const int page = page_combo->findText(settings.page_size);
    // An unknown page size falls back to the first one offered.
    page_combo->setCurrentIndex(page >= 0 ? page : 0);
    const QString family = safe_font_family(settings.font_family);
    int font = font_combo->findText(family);
    // A family outside the offered list is appended rather than replaced, so the book keeps its
    // font; the next call finds it by text and adds no duplicate.
    if (font < 0) {
        font_combo->addItem(family);
        font = font_combo->count() - 1;
    }
    font_combo->setCurrentIndex(font);
    size_spin->setValue(settings.font_size);
    spacing_spin->setValue(settings.line_spacing);
    indent_spin->setValue(settings.paragraph_indent);
    margin_top_spin->setValue(settings.margin_top);
    margin_bottom_spin->setValue(settings.margin_bottom);
    margin_inner_spin->setValue(settings.margin_inner);
    margin_outer_spin->setValue(settings.margin_outer);
    title_page_check->setChecked(settings.title_page);
    contents_check->setChecked(settings.table_of_contents);
    copyright_check->setChecked(settings.copyright_page);
    scene_titles_check->setChecked(settings.show_scene_titles);
    chapter_page_check->setChecked(settings.chapter_new_page);
    dedication_field->setText(settings.dedication);
    copyright_field->setPlainText(settings.copyright_text);
    suspended_ = false;
}

void PrintExportDialog::on_control_edited() {
    if (suspended_) return;
    book_settings_ = settings_value();
    // An edited template is no longer that template: changing the text size while a built-in
    // profile is chosen moves the list to row 0 and leaves the profile itself untouched. The
    // signal is blocked because `on_template_chosen` would otherwise write row 0's settings over
    // the edit just made.
    if (template_combo->currentIndex() != 0) {
        const QSignalBlocker quiet(template_combo);
        template_combo->setCurrentIndex(0);
        show_entry_state();
    }
    preview_timer->start();
}

void PrintExportDialog::rebuild_preview() {
    // This build already covers the pending edits, so a countdown still running would only repeat
    // it.
    preview_timer->stop();
    ++preview_builds;
    // Takes the controls' values, not `book_settings_`, which doesn't follow a template that was
    // merely chosen.
    preview->setHtml(build_print_html(storage_, settings_value()));
}

void PrintExportDialog::_save_template() {
    if (!app_settings_) return;
    const std::optional<QString> name =
        prompter_->text(this, QStringLiteral("Сохранить профиль"), QStringLiteral("Название личного профиля:"));
    // No name means the question was cancelled, and nothing changes.
    if (!name) return;
    try {
        // The new store is worked out completely before it is set, so a `UserError` thrown here
        // leaves the stored profiles as they were.
        const auto [store, id] = save_custom_template(stored_templates(), *name, settings_value());
        app_settings_->set("manuscript_templates", store);
        // Selects the new profile without touching the controls, which already hold the layout it
        // was made from.
        fill_templates(id);
    } catch (const UserError& error) {
        prompter_->warning(this, QStringLiteral("Профиль не сохранён"), error.message());
    }
}

void PrintExportDialog::_delete_template() {
    const ManuscriptTemplate* entry = current_entry();
    // Checked again although the button is disabled in these cases, since the method is public and
    // can be called directly.
    if (!app_settings_ || !entry || entry->builtin) return;
    if (!prompter_->question(this, QStringLiteral("Удалить профиль"),
                             QStringLiteral("Удалить личный профиль «") + entry->name + QStringLiteral("»?")))
        return;
    try {
        app_settings_->set("manuscript_templates", delete_custom_template(stored_templates(), entry->id));
    } catch (const UserError& error) {
        prompter_->warning(this, QStringLiteral("Профиль не удалён"), error.message());
        // After a failure the list, the selection and the controls stay as they were.
        return;
    }
    // From here on `entry` is dangling, because the list is rebuilt. Selecting row 0 happens with
    // signals blocked, so the controls would still show the deleted profile's layout; the next two
    // calls bring back the book's own settings and their preview.
    fill_templates(PROJECT_ENTRY);
    apply_to_controls(book_settings_);
    rebuild_preview();
}

}  // namespace orvel
