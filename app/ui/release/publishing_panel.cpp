/*
 * Lets the author pick the manuscript's font and compose a cover from fields that drive a canvas.
 * A change in a cover field is copied into the canvas, which repaints and is what gets saved; the
 * fields are its controls. `set_storage` fills the fields from the book, and the same change
 * signals carry the values on to the canvas. Taking a screenshot or saving a cover needs a bound
 * book, since both start in the project's `media` folder. The book's meta is written after the
 * cover file has been saved, so a failed save leaves the book as it was.
 */
#include "app/ui/release/publishing_panel.h"

#include "app/config/atomic_file.h"
#include "app/config/clock.h"
#include "app/config/editor_style.h"
#include "app/config/settings.h"
#include "app/config/user_error.h"
#include "app/core/storage.h"
#include "app/services/release/publication_checks.h"
#include "app/ui/page/narrow_fit.h"
#include "app/ui/page/wrapping_widgets.h"
#include "app/ui/page/labels.h"
#include "app/ui/page/page_frame.h"
#include "app/ui/page/prompter.h"
#include "app/ui/release/cover_canvas.h"
#include "app/ui/theme/font_utils.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/object_names.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace orvel {

namespace {

// The two placeholders are the fields' starting text, the fallback when the book has no value, and
// what the canvas shows for a blank field. `_save_cover` also compares the author with this same
// text, so the uses must stay on one constant.
const QString kTitlePlaceholder = QStringLiteral("Название книги");
const QString kAuthorPlaceholder = QStringLiteral("Имя автора");
const QString kNoRating = QStringLiteral("Без маркировки");
const QString kImageFilter = QStringLiteral("Изображения (*.png *.jpg *.jpeg *.webp *.bmp)");

// The range comes before the value: a new spin box allows 0–99, and a larger value set first would
// be cut to 99.
QSpinBox* spin(QWidget* parent, int minimum, int maximum, int value) {
    auto* box = new QSpinBox(parent);
    box->setRange(minimum, maximum);
    box->setValue(value);
    return box;
}

// Window 0 stands for the whole screen. Without a primary screen the image is null, which
// `_take_screenshot` reports as an unavailable screen.
QImage primary_screen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(0).toImage() : QImage();
}

}  // namespace

// The page is built from top to bottom and the cover fields are connected last, once the canvas
// exists, because the slots write straight into it.
PublishingPanel::PublishingPanel(config::Settings& settings, QWidget* parent)
    : QWidget(parent), grab_screen(primary_screen), _settings(settings) {
    QWidget* body = make_scrolling_body(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(14, 14, 14, 12);
    column->setSpacing(9);

    column->addWidget(wrapped_label(QStringLiteral("ОФОРМЛЕНИЕ И ОБЛОЖКА"), object_names::panelEyebrow));
    column->addWidget(wrapped_label(QStringLiteral("Настройте шрифт рукописи. Для обложки выберите фон, сделайте "
                                                   "снимок экрана или рисуйте мышью."),
                                    object_names::contextHint));

    const config::Json style = settings.get_map("editor_style");
    const QString stored_family = config::json_text(config::json_member(style, "family"));
    auto* font_form = new QFormLayout();
    font_form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    font_combo = new QComboBox(body);
    font_combo->addItems(readable_cyrillic_fonts());
    fit_combo_to_width(font_combo);
    // The combo is not editable, so a family takes effect here only if the list of readable fonts
    // holds it; otherwise the current entry stays.
    font_combo->setCurrentText(safe_font_family(stored_family.isEmpty() ? QStringLiteral("Georgia") : stored_family));
    // A stored size is held to the range of the box: 40 shows as 28 and 4 as 10.
    size_spin = spin(body, 10, 28, std::clamp(config::json_int(config::json_member(style, "size"), 16), 10, 28));
    font_form->addRow(QStringLiteral("Шрифт:"), font_combo);
    font_form->addRow(QStringLiteral("Размер:"), size_spin);
    column->addLayout(font_form);
    apply_font_button = new WrappingButton(icon("text-aa-light"), QStringLiteral("Применить шрифт"), body);
    connect(apply_font_button, &QPushButton::clicked, this, &PublishingPanel::_apply_font);
    column->addWidget(apply_font_button);

    title_edit = new QLineEdit(kTitlePlaceholder, body);
    author_edit = new QLineEdit(kAuthorPlaceholder, body);
    column->addWidget(title_edit);
    column->addWidget(author_edit);

    auto* cover_form = new QFormLayout();
    cover_form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    zoom_spin = spin(body, 100, 250, 100);
    zoom_spin->setSuffix(QStringLiteral(" %"));
    x_spin = spin(body, -100, 100, 0);
    y_spin = spin(body, -100, 100, 0);
    title_size_spin = spin(body, 24, 80, 44);
    age_combo = new QComboBox(body);
    fit_combo_to_width(age_combo);
    // The entry for no label must stay first: `_copy_controls` reads row 0 as an empty label, and
    // `set_storage` falls back to that row.
    age_combo->addItem(kNoRating);
    for (const char* rating : AGE_RATINGS) age_combo->addItem(QString::fromUtf8(rating));
    cover_form->addRow(QStringLiteral("Масштаб фона:"), zoom_spin);
    cover_form->addRow(QStringLiteral("Фон влево/вправо:"), x_spin);
    cover_form->addRow(QStringLiteral("Фон вверх/вниз:"), y_spin);
    cover_form->addRow(QStringLiteral("Размер названия:"), title_size_spin);
    cover_form->addRow(QStringLiteral("Возраст:"), age_combo);
    column->addLayout(cover_form);

    canvas = new CoverCanvas(body);
    column->addWidget(canvas, 1);

    auto* row = new FlowLayout();
    background_button = new QPushButton(icon("image-light"), QStringLiteral("Фон"), body);
    screenshot_button = new QPushButton(icon("camera-light"), QStringLiteral("Снимок"), body);
    clear_button = new QPushButton(icon("eraser-light"), QStringLiteral("Стереть"), body);
    row->addWidget(background_button);
    row->addWidget(screenshot_button);
    row->addWidget(clear_button);
    column->addLayout(row);
    save_button = new WrappingButton(icon("floppy-disk-light"), QStringLiteral("Сохранить обложку"), body);
    column->addWidget(save_button);

    connect(title_edit, &QLineEdit::textChanged, this, &PublishingPanel::_copy_texts);
    connect(author_edit, &QLineEdit::textChanged, this, &PublishingPanel::_copy_texts);
    for (QSpinBox* box : {zoom_spin, x_spin, y_spin, title_size_spin}) {
        connect(box, &QSpinBox::valueChanged, this, &PublishingPanel::_copy_controls);
    }
    connect(age_combo, &QComboBox::currentIndexChanged, this, &PublishingPanel::_copy_controls);
    connect(background_button, &QPushButton::clicked, this, &PublishingPanel::_choose_background);
    connect(screenshot_button, &QPushButton::clicked, this, &PublishingPanel::_take_screenshot);
    connect(clear_button, &QPushButton::clicked, canvas, &CoverCanvas::clear_drawing);
    connect(save_button, &QPushButton::clicked, this, &PublishingPanel::_save_cover);
    save_button->setEnabled(false);
}

// Setting the fields emits their change signals, so the canvas follows without a call here. An age
// label that is empty or not in the list is not found (-1), and the maximum with 0 turns that into
// the first row, no label.
void PublishingPanel::set_storage(Storage* storage) {
    _storage = storage;
    save_button->setEnabled(storage != nullptr);
    if (!storage) return;
    title_edit->setText(storage->get_meta(QStringLiteral("title"), kTitlePlaceholder));
    author_edit->setText(storage->get_meta(QStringLiteral("author"), kAuthorPlaceholder));
    const int age = age_combo->findText(storage->get_meta(QStringLiteral("age_rating")).trimmed());
    age_combo->setCurrentIndex(std::max(0, age));
}

// A blank field shows its placeholder on the canvas but stays blank itself, so the author can
// clear a line and type anew.
void PublishingPanel::_copy_texts() {
    const QString title = title_edit->text().trimmed();
    const QString author = author_edit->text().trimmed();
    canvas->title = title.isEmpty() ? kTitlePlaceholder : title;
    canvas->author = author.isEmpty() ? kAuthorPlaceholder : author;
    canvas->update();
}

void PublishingPanel::_copy_controls() {
    canvas->background_zoom = zoom_spin->value();
    canvas->background_x = x_spin->value();
    canvas->background_y = y_spin->value();
    canvas->title_size = title_size_spin->value();
    // The words for "no label" are for the combo alone; the canvas gets an empty string, and so
    // does the book when the cover is saved.
    canvas->age_rating = age_combo->currentIndex() <= 0 ? QString() : age_combo->currentText();
    canvas->update();
}

// The signal goes out even when the settings could not be written: the author is warned, and the
// editor still takes the font for this session.
void PublishingPanel::_apply_font() {
    const QString family = font_combo->currentText();
    const int size = size_spin->value();
    config::set_editor_font(_settings, family, size);
    config::save_settings_noting_failure(_settings, [this](const QString& reason) {
        _prompter->warning(this, QStringLiteral("Шрифт не сохранён"), reason);
    });
    emit font_changed(family, size);
}

// An empty path never reaches the canvas and ends in the same warning as an unreadable picture.
// The result tells the caller whether to go on and show this page.
bool PublishingPanel::use_background(const QString& path) {
    if (!path.isEmpty() && canvas->set_background(path)) return true;
    _prompter->warning(this, QStringLiteral("Обложка"), QStringLiteral("Не удалось открыть выбранный арт."));
    return false;
}

void PublishingPanel::_choose_background() {
    const std::optional<QString> path =
        _prompter->open_file(this, QStringLiteral("Выберите изображение"), QString(), kImageFilter);
    // A cancelled dialog and an empty path both end quietly; the warning is kept for a chosen file
    // that does not open.
    if (!path || path->isEmpty()) return;
    if (!canvas->set_background(*path)) {
        _prompter->warning(this, QStringLiteral("Изображение"), QStringLiteral("Не удалось открыть этот файл."));
    }
}

// Reads the project folder from the bound book, so callers check `_storage` first. An existing
// folder counts as made; an empty result means the warning was already shown and the caller just
// returns.
QString PublishingPanel::_media_folder(const QString& title) {
    const QString folder = QDir(_storage->project_dir()).filePath(QStringLiteral("media"));
    if (!QDir().mkpath(folder)) {
        _prompter->warning(this, title, QStringLiteral("Не удалось создать папку %1.").arg(QDir::toNativeSeparators(folder)));
        return {};
    }
    return folder;
}

void PublishingPanel::_take_screenshot() {
    if (!_storage) return;
    const QString title = QStringLiteral("Снимок");
    const QImage shot = grab_screen ? grab_screen() : QImage();
    if (shot.isNull()) {
        _prompter->warning(this, title, QStringLiteral("Не удалось сделать снимок экрана: экран недоступен."));
        return;
    }
    const QString folder = _media_folder(title);
    if (folder.isEmpty()) return;
    // The stamp runs from the year down to the second, so the names sort by the time of the shot.
    const QString path = QDir(folder).filePath(QStringLiteral("screenshot_") +
                                               clock::now().toString(QStringLiteral("yyyyMMdd_HHmmss")) +
                                               QStringLiteral(".png"));
    // The picture is encoded in memory first, so a failed encoding leaves no file behind. Throwing
    // `UserError` for it sends encoding and writing failures through one warning.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    try {
        if (!QImageWriter(&buffer, "png").write(shot)) {
            throw UserError(QStringLiteral("Снимок не удалось закодировать в PNG."));
        }
        write_file_atomically(path, bytes);
    } catch (const UserError& failure) {
        _prompter->warning(this, title, QStringLiteral("Снимок не сохранён: ") + failure.message());
        return;
    }
    // The background changes only once the file is written, and from the image in hand, with no
    // reading back.
    canvas->set_background_image(shot);
    _prompter->information(this, title, QStringLiteral("Снимок сохранён:\n") + QDir::toNativeSeparators(path));
}

void PublishingPanel::_save_cover() {
    if (!_storage) return;
    const QString title = QStringLiteral("Обложка");
    const QString folder = _media_folder(title);
    if (folder.isEmpty()) return;
    const std::optional<QString> chosen = _prompter->save_file(
        this, QStringLiteral("Сохранить обложку"), QDir(folder).filePath(QStringLiteral("cover.png")),
        QStringLiteral("PNG (*.png)"));
    if (!chosen || chosen->isEmpty()) return;
    QString reason;
    if (!canvas->save_png(*chosen, &reason)) {
        _prompter->warning(this, title, QStringLiteral("Не удалось сохранить обложку: ") + reason);
        return;
    }
    const QString author = author_edit->text().trimmed();
    // The file is already on disk here. If a meta write fails, the guard reports it, the picture
    // stays and the message of success is left out.
    const bool stored = _prompter.guard(this, QStringLiteral("Обложка не записана в книгу"), [&] {
        // The placeholder is no one's name: the book keeps the author it had.
        if (!author.isEmpty() && author != kAuthorPlaceholder) _storage->set_meta(QStringLiteral("author"), author);
        _storage->set_meta(QStringLiteral("cover_path"), _storage->portable_path(*chosen));
        _storage->set_meta(QStringLiteral("age_rating"), canvas->age_rating);
    });
    if (stored) _prompter->information(this, title, QStringLiteral("Обложка сохранена."));
}

}  // namespace orvel
