/*
 * Turns a card of the book into an image prompt, has the AI client draw it or copies in a picture
 * from disk, and lists the book's art with previews and marks. A new kind reloads the subjects,
 * which rebuilds the prompt; generate() freezes the prompt, the client and the target path, and
 * the worker's signals lead to _generated() or _failed() and then to _finish_worker(). A set
 * `_worker` means a generation is running and blocks another. `_subjects` and `_assets` are
 * matched to the combo and the list by position, so each pair is refilled together. Widgets and
 * the database are touched on the GUI thread only.
 */
#include "app/ui/ai/art_studio_panel.h"
#include "app/core/number_format.h"

#include "app/ai/ai_client.h"
#include "app/config/atomic_file.h"
#include "app/config/clock.h"
#include "app/config/user_error.h"
#include "app/core/storage.h"
#include "app/core/storage_paths.h"
#include "app/ui/page/narrow_fit.h"
#include "app/ui/page/wrapping_widgets.h"
#include "app/ui/page/labels.h"
#include "app/ui/page/page_frame.h"
#include "app/ui/page/prompter.h"
#include "app/ui/page/worker.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/object_names.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QThread>
#include <QThreadPool>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace orvel {

namespace {

const QString kTitle = QStringLiteral("Арт");
const QString kNoPicture = QStringLiteral("Не удалось открыть изображение");
const QString kFavoriteOff = QStringLiteral("☆ В избранное");
const QString kFavoriteOn = QStringLiteral("★ Убрать из избранного");
const QString kReferenceOff = QStringLiteral("Эталон персонажа");
const QString kReferenceOn = QStringLiteral("Снять эталон");
// Largest side, in pixels, of the preview kept in memory; _show_preview() shrinks it further but
// never enlarges it.
constexpr int kPreviewSide = 360;
constexpr int kThumbnailSide = 56;

// The label is what the author reads and the value travels as item data. The rest of the panel
// reads currentData(), so a label can be reworded without changing a request.
template <std::size_t N>
QComboBox* choice_combo(QWidget* parent, const std::array<ArtChoice, N>& choices) {
    auto* combo = new QComboBox(parent);
    for (const ArtChoice& choice : choices) {
        combo->addItem(QString::fromUtf8(choice.label), QString::fromUtf8(choice.value));
    }
    return combo;
}

// The picture the service sent, whatever its format, as PNG bytes. Runs on the worker.
QByteArray as_png(const QByteArray& bytes) {
    QBuffer source;
    source.setData(bytes);
    source.open(QIODevice::ReadOnly);
    // No format is named, so the reader recognises the picture by its content.
    QImageReader reader(&source);
    const QImage image = reader.read();
    // Throwing here ends the job before anything is written: a reply that is no picture leaves no
    // file behind, and the worker reports the text through `failed`.
    if (image.isNull()) throw AIError(QStringLiteral("Сервис ИИ прислал данные, которые не читаются как изображение."));
    QByteArray png;
    QBuffer target(&png);
    target.open(QIODevice::WriteOnly);
    if (!QImageWriter(&target, "png").write(image)) {
        throw UserError(QStringLiteral("Изображение не удалось записать в формате PNG."));
    }
    return png;
}

// A picture that reads, scaled to fit a square of `side`; null otherwise.
QImage fitted(const QString& path, int side) {
    QImageReader reader(path);
    // Applies the orientation stored in the file, so photographs taken sideways come out upright.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Asking the reader for the smaller size avoids holding the full picture where the format can
    // decode reduced: 4000×3000 with a side of 360 is read as 360×270. Smaller pictures are not
    // enlarged.
    if (size.isValid() && (size.width() > side || size.height() > side)) {
        reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatio));
    }
    const QImage image = reader.read();
    if (image.isNull()) return {};
    // Catches formats that do not tell their size before decoding and so arrived at full size.
    if (image.width() > side || image.height() > side) {
        return image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

}  // namespace

// The client is kept by reference and has to outlive the panel. Signals are connected after the
// combos are filled, so filling them does not build prompts one by one.
ArtStudioPanel::ArtStudioPanel(config::Settings& settings, AIClient& ai, QWidget* parent)
    : QWidget(parent), _settings(settings), _ai(ai) {
    QWidget* body = make_scrolling_body(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(14, 14, 14, 18);
    column->setSpacing(9);

    column->addWidget(wrapped_label(QStringLiteral("СТУДИЯ АРТОВ"), object_names::panelEyebrow));
    column->addWidget(wrapped_label(QStringLiteral("Выберите персонажа, место или сцену. Программа возьмёт описание из "
                                                   "карточки, соберёт запрос и сохранит готовый арт внутри проекта книги."),
                                    object_names::contextHint));

    auto* form = new QFormLayout();
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    kind_combo = choice_combo(body, ART_KINDS);
    subject_combo = new QComboBox(body);
    style_combo = choice_combo(body, STYLES);
    ratio_combo = choice_combo(body, RATIOS);
    quality_combo = choice_combo(body, QUALITIES);
    for (QComboBox* combo : {kind_combo, subject_combo, style_combo, ratio_combo, quality_combo}) {
        fit_combo_to_width(combo);
    }
    form->addRow(QStringLiteral("Что рисуем:"), kind_combo);
    form->addRow(QStringLiteral("Выбор:"), subject_combo);
    form->addRow(QStringLiteral("Стиль:"), style_combo);
    form->addRow(QStringLiteral("Формат:"), ratio_combo);
    form->addRow(QStringLiteral("Качество:"), quality_combo);
    column->addLayout(form);

    prompt_edit = new QPlainTextEdit(body);
    prompt_edit->setMinimumHeight(140);
    prompt_edit->setPlaceholderText(QStringLiteral("Опишите внешность, одежду, позу, настроение и фон…"));
    column->addWidget(prompt_edit);

    build_button = new WrappingButton(icon("magic-wand-light"), QStringLiteral("Собрать описание из карточки"), body);
    generate_button = new WrappingButton(icon("sparkle-light"), QStringLiteral("Создать арт через ИИ (платно)"), body);
    import_button = new WrappingButton(icon("image-light"), QStringLiteral("Добавить готовую картинку"), body);
    for (QPushButton* button : {build_button, generate_button, import_button}) column->addWidget(button);

    status_label = wrapped_label(QString(), object_names::contextHint);
    column->addWidget(status_label);

    preview = new QLabel(QStringLiteral("Здесь появится изображение"), body);
    preview->setObjectName(object_names::artPreview);
    preview->setTextFormat(Qt::PlainText);
    preview->setAlignment(Qt::AlignCenter);
    preview->setWordWrap(true);
    preview->setMinimumHeight(300);
    // The picture scales to the width the column gives, never widening the page.
    preview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The label is resized by the layout, not by the panel, so its resize events are watched to
    // scale the picture again.
    preview->installEventFilter(this);
    column->addWidget(preview);

    column->addWidget(wrapped_label(QStringLiteral("Галерея проекта"), object_names::panelEyebrow));
    gallery = new QListWidget(body);
    gallery->setMinimumHeight(180);
    gallery->setIconSize(QSize(kThumbnailSide, kThumbnailSide));
    gallery->setWordWrap(true);
    column->addWidget(gallery);

    auto* marks = new FlowLayout();
    favorite_button = new QPushButton(kFavoriteOff, body);
    reference_button = new QPushButton(kReferenceOff, body);
    cover_button = new QPushButton(QStringLiteral("На обложку"), body);
    for (QPushButton* button : {favorite_button, reference_button, cover_button}) marks->addWidget(button);
    column->addLayout(marks);
    column->addStretch(1);

    connect(kind_combo, &QComboBox::currentIndexChanged, this, &ArtStudioPanel::reload_subjects);
    // Picking another subject or style writes the prompt anew and replaces text edited by hand.
    // Format and quality are not connected, because they go into the request as separate values
    // and not into the prompt.
    connect(subject_combo, &QComboBox::currentIndexChanged, this, &ArtStudioPanel::build_prompt);
    connect(style_combo, &QComboBox::currentIndexChanged, this, &ArtStudioPanel::build_prompt);
    connect(build_button, &QPushButton::clicked, this, &ArtStudioPanel::build_prompt);
    connect(generate_button, &QPushButton::clicked, this, &ArtStudioPanel::generate);
    connect(import_button, &QPushButton::clicked, this, &ArtStudioPanel::import_image);
    connect(gallery, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem* current) { _gallery_selected(current); });
    // A click makes the picture current before it selects it: the marks follow the selection too.
    connect(gallery, &QListWidget::itemSelectionChanged, this, [this] { _gallery_selected(gallery->currentItem()); });
    connect(gallery, &QListWidget::itemDoubleClicked, this, &ArtStudioPanel::open_gallery_item);
    connect(favorite_button, &QPushButton::clicked, this, &ArtStudioPanel::_toggle_favorite);
    connect(reference_button, &QPushButton::clicked, this, &ArtStudioPanel::_toggle_reference);
    connect(cover_button, &QPushButton::clicked, this, &ArtStudioPanel::_send_to_cover);

    // Puts the panel into its state without a book. It has to come last, since it uses the combos,
    // buttons and gallery created above.
    set_storage(nullptr);
}

ArtStudioPanel::~ArtStudioPanel() {
    // Waiting would hold the window for as long as the service takes.
    if (_worker) _worker->release_when_finished();
    // The preview outlives this part of the page while the widgets go.
    preview->removeEventFilter(this);
}

// ---- Binding and subjects ------------------------------------------------------------------

void ArtStudioPanel::set_storage(Storage* storage) {
    // The store and its folder change together, and null means no book is open. A running
    // generation is not stopped: _generated() compares the new folder with the one it was started
    // for. The generate button is brought up to date through reload_subjects().
    _storage = storage;
    _project_dir = storage ? storage->project_dir() : QString();
    import_button->setEnabled(storage != nullptr);
    reload_subjects();
    reload_gallery();
}

QString ArtStudioPanel::_subject_type() const { return kind_combo->currentData().toString(); }

// The combo row is an index into `_subjects`. The range check covers an empty combo, whose index
// is -1.
std::optional<ArtSubject> ArtStudioPanel::_selected_subject() const {
    const int index = subject_combo->currentIndex();
    if (index < 0 || index >= _subjects.size()) return std::nullopt;
    return _subjects.at(index).subject;
}

// Refills the subject list for the current kind, keeps the choice where it still exists, and then
// rebuilds the prompt, so text typed by hand is replaced whenever a subject is selected.
void ArtStudioPanel::reload_subjects() {
    const QString type = _subject_type();
    // Has to be read before `_subjects` is replaced, because the combo's row still refers to the
    // old list.
    const std::optional<ArtSubject> chosen = _selected_subject();
    _subjects = art_subjects(_storage, type);
    {
        // Clearing and filling would each change the current row and run build_prompt() on a
        // half-filled list; the call at the end does it once.
        const QSignalBlocker quiet(subject_combo);
        subject_combo->clear();
        int current = _subjects.isEmpty() ? -1 : 0;
        for (const ArtSubjectItem& item : std::as_const(_subjects)) {
            // The title has to match as well, so the same id under another kind or in another book
            // is not taken for the old choice. count() is read before the item is added, so it is
            // the row the item is about to get. With no match the first row is used.
            if (chosen && item.subject.id == chosen->id && item.subject.title == chosen->title) current = subject_combo->count();
            subject_combo->addItem(item.label);
        }
        subject_combo->setCurrentIndex(current);
    }
    subject_combo->setEnabled(type != QLatin1String("free"));
    const bool has_subject = !_subjects.isEmpty() || type == QLatin1String("free");
    // The hint about a missing subject shows even during a generation. The two branches below wait
    // until no worker runs, so they do not wipe its progress line.
    if (_storage && !has_subject) {
        if (type == QLatin1String("character")) {
            status_label->setText(QStringLiteral("Сначала создайте персонажа в разделе «Мир», затем вернитесь сюда."));
        } else if (type == QLatin1String("location")) {
            status_label->setText(QStringLiteral("Сначала создайте место в разделе «Мир», затем вернитесь сюда."));
        } else {
            status_label->setText(QStringLiteral("Сначала добавьте сцену в книгу, затем вернитесь сюда."));
        }
    } else if (_storage && !_worker) {
        status_label->setText(
            QStringLiteral("Перед платной генерацией программа покажет, что будет отправлено во внешний ИИ."));
    } else if (!_storage && !_worker) {
        status_label->clear();
    }
    _update_generate_button();
    build_prompt();
}

// Rereads the subjects and does nothing if they are unchanged, because a full reload would replace
// a prompt the author is editing.
void ArtStudioPanel::refresh() {
    QList<ArtSubjectItem> now;
    try {
        now = art_subjects(_storage, _subject_type());
    } catch (const UserError&) {
        // A store that cannot be read right now (closed, locked) leaves the list as it was.
        return;
    }
    const auto same = [](const ArtSubjectItem& a, const ArtSubjectItem& b) {
        return a.label == b.label && a.subject.id == b.subject.id && a.subject.description == b.subject.description;
    };
    // Passing both ends of both lists makes a differing length count as a change, so an added or
    // deleted card is noticed too.
    if (std::equal(now.cbegin(), now.cend(), _subjects.cbegin(), _subjects.cend(), same)) return;
    reload_subjects();
}

// Generating needs an open book, something to draw and no running worker. Free art counts as
// having a subject even with an empty list.
void ArtStudioPanel::_update_generate_button() {
    const bool has_subject = !_subjects.isEmpty() || _subject_type() == QLatin1String("free");
    generate_button->setEnabled(_storage && has_subject && !_worker);
}

void ArtStudioPanel::build_prompt() {
    const std::optional<ArtSubject> subject = _selected_subject();
    // Without a selected subject the prompt stays as it is.
    if (!subject) return;
    // The free item (id 0) stands for every kind while no book is open: it reads as free art.
    const QString type = subject->id == 0 ? QStringLiteral("free") : _subject_type();
    prompt_edit->setPlainText(build_art_prompt(type, *subject,
                                               style_combo->currentData().toString()));
}

// Creates the art folder on first use and throws if it cannot; an existing folder is fine. Callers
// check `_storage` first, since an empty `_project_dir` would make the path relative to the
// working directory.
QString ArtStudioPanel::_asset_folder() {
    const QString folder = QDir(_project_dir).filePath(QStringLiteral("media/art"));
    if (!QDir().mkpath(folder)) {
        throw UserError(QStringLiteral("Не удалось создать папку %1.").arg(QDir::toNativeSeparators(folder)));
    }
    return folder;
}

// ---- Generating ------------------------------------------------------------------------------

void ArtStudioPanel::generate() {
    // Repeats the button's conditions, because a second worker would overwrite `_worker` and
    // `_pending` of the first.
    if (!_storage || _worker) return;
    const QString prompt = prompt_edit->toPlainText().trimmed();
    if (prompt.isEmpty()) {
        _prompter->information(this, kTitle, QStringLiteral("Сначала опишите изображение."));
        return;
    }
    // With nothing selected the art is recorded under id 0 and a general title.
    const ArtSubject subject = _selected_subject().value_or(ArtSubject{0, kTitle, {}});
    QString folder;
    // The folder is prepared before the request, so a project that cannot be written to fails here
    // and not after a paid picture has been made.
    try {
        folder = _asset_folder();
    } catch (const UserError& failure) {
        status_label->setText(QStringLiteral("Не удалось создать арт: ") + failure.message());
        return;
    }
    const QString book_title = _storage->get_meta(QStringLiteral("title")).trimmed();
    // Everything the gallery row will need is taken now. The fields, the subject and even the open
    // book can change in the minutes before the answer, and _generated() records these values
    // instead of rereading the widgets.
    PendingArt pending{
        _subject_type(),
        subject.id,
        subject.title,
        prompt,
        storage_paths::untaken_path(
            QDir(folder).filePath(generated_art_name(subject.title, art_stamp(clock::now())))),
        _project_dir,
        book_title.isEmpty() ? QFileInfo(_project_dir).fileName() : book_title,
    };
    _pending = pending;
    generate_button->setEnabled(false);
    status_label->setText(QStringLiteral("ИИ создаёт изображение. Это может занять несколько минут…"));

    // The settings are read here, on the GUI thread; the worker only uses this copy.
    const AIClient client = _ai.frozen();
    const QString size = ratio_combo->currentData().toString();
    const QString quality = quality_combo->currentData().toString();
    const QString target = pending.path;
    // The function captures copies only and nothing of the panel, so it can go on running after
    // the panel is gone.
    _worker = new Worker(
        [client, prompt, size, quality, target] {
            // The file is written only after the download and the conversion have succeeded, so a
            // failure in either leaves nothing at the target.
            write_file_atomically(target, as_png(client.generate_image(prompt, size, quality)));
            return QVariant(target);
        },
        this);
    connect(_worker, &Worker::done, this, &ArtStudioPanel::_generated);
    connect(_worker, &Worker::failed, this, &ArtStudioPanel::_failed);
    // `finished` follows `done` or `failed`. That order matters, because _finish_worker() clears
    // `_pending`, which _generated() still needs.
    connect(_worker, &QThread::finished, this, &ArtStudioPanel::_finish_worker);
    _worker->start();
}

// Runs on the GUI thread with the file already on disk; what remains is to record it in the book
// it belongs to.
void ArtStudioPanel::_generated(const QString& path) {
    if (!_pending) return;
    const PendingArt pending = *_pending;
    // Another book (or none) may have been opened meanwhile: the picture stays in the folder
    // of the book it was made for and is never recorded in another book's table.
    if (!_storage || _project_dir != pending.project_dir) {
        status_label->setText(QStringLiteral("Арт сохранён в папке книги «%1», но не добавлен в галерею: открыта другая "
                                             "книга.")
                                  .arg(pending.book_title));
        return;
    }
    const bool recorded = _prompter.guard(this, QStringLiteral("Арт не добавлен в галерею"), [&] {
        _storage->add_art_asset(pending.subject_type, pending.subject_id, pending.title, pending.prompt, path);
    });
    // Unlike a failed import, the file is kept: the picture has been paid for and can still be
    // found in the folder.
    if (!recorded) {
        status_label->setText(QStringLiteral("Арт сохранён в папке книги, но не добавлен в галерею."));
        return;
    }
    status_label->setText(QStringLiteral("Арт создан и сохранён в папке книги."));
    // Rebuilding the gallery leaves the preview alone, so the new picture stays visible although
    // no row is selected.
    show_image(path);
    reload_gallery();
}

void ArtStudioPanel::_failed(const QString& error) {
    // Only the message is set here; _finish_worker() follows and enables the button again.
    status_label->setText(QStringLiteral("Не удалось создать арт: ") + error);
}

// Runs after success and failure alike. `_worker` has to be null before the button is updated, or
// it would stay disabled. deleteLater() is used because this slot is handling the worker's own
// signal.
void ArtStudioPanel::_finish_worker() {
    if (_worker) _worker->deleteLater();
    _worker = nullptr;
    _pending.reset();
    _update_generate_button();
}

// ---- Importing -------------------------------------------------------------------------------

void ArtStudioPanel::import_image() {
    if (!_storage) return;
    const std::optional<QString> chosen =
        _prompter->open_file(this, QStringLiteral("Добавить изображение"), QString(),
                             QStringLiteral("Изображения (*.png *.jpg *.jpeg *.webp *.bmp)"));
    // Closing the file dialog without a choice is no error and ends quietly.
    if (!chosen || chosen->isEmpty()) return;
    const auto refuse = [this](const QString& reason) {
        _prompter->warning(this, kTitle, QStringLiteral("Не удалось добавить изображение: ") + reason);
    };
    // The dialog filters by file name only, so the file is decoded in full before it is copied
    // into the project.
    if (QImageReader(*chosen).read().isNull()) {
        refuse(QStringLiteral("файл не читается как картинка."));
        return;
    }
    QString target;
    try {
        const QString name = storage_paths::attachment_copy_name(clock::now(), QFileInfo(*chosen).fileName());
        // untaken_path() picks a free name, so importing the same file again does not replace the
        // earlier copy.
        target = storage_paths::untaken_path(QDir(_asset_folder()).filePath(name));
        copy_file_atomically(*chosen, target);
    } catch (const FileCopyError& failure) {
        refuse(failure.reason() + QLatin1Char('.'));
        return;
    } catch (const UserError& failure) {
        refuse(failure.message());
        return;
    }
    // An imported picture is filed under the subject selected at the moment and takes the prompt
    // field's text along. With no subject it gets id 0 and a general title.
    const std::optional<ArtSubject> subject = _selected_subject();
    const bool recorded = _prompter.guard(this, QStringLiteral("Арт не добавлен в галерею"), [&] {
        _storage->add_art_asset(_subject_type(), subject ? subject->id : 0,
                                subject ? subject->title : QStringLiteral("Импортированный арт"),
                                prompt_edit->toPlainText().trimmed(), target);
    });
    if (!recorded) {
        // Nothing refers to the copy: it would only take room.
        QFile::remove(target);
        return;
    }
    show_image(target);
    reload_gallery();
}

// ---- Showing and the gallery ------------------------------------------------------------------

void ArtStudioPanel::show_image(const QString& path) {
    // The fitted image is kept, so later resizes scale from it and not from a pixmap that has
    // already been shrunk. An empty path gives a null image and ends in the same message as an
    // unreadable file.
    _preview_image = path.isEmpty() ? QImage() : fitted(path, kPreviewSide);
    if (_preview_image.isNull()) {
        preview->setPixmap(QPixmap());
        preview->setText(kNoPicture);
        return;
    }
    _show_preview();
}

void ArtStudioPanel::_show_preview() {
    // With no picture the label shows text, which a resize must not replace.
    if (_preview_image.isNull()) return;
    // The target width follows the label between 48 and 360: a label 20 wide gives 48, one 200
    // wide gives 200, one 900 wide gives 360. A portrait preview 270 wide in a label of 300 is
    // shown as it is.
    const int side = std::max(48, std::min(kPreviewSide, preview->width()));
    if (_preview_image.width() <= side) {
        preview->setPixmap(QPixmap::fromImage(_preview_image));
        return;
    }
    preview->setPixmap(QPixmap::fromImage(
        _preview_image.scaledToWidth(side, Qt::SmoothTransformation)));
}

bool ArtStudioPanel::eventFilter(QObject* watched, QEvent* event) {
    // The event is passed on, so the label still handles its own resize. Scaling depends on the
    // width alone, so a height change caused by the new pixmap gives the same picture again.
    if (watched == preview && event->type() == QEvent::Resize) _show_preview();
    return QWidget::eventFilter(watched, event);
}

// An empty result means there is no usable path. The gallery then shows the row without an icon,
// the preview shows its message, and opening or sending to the cover does nothing.
QString ArtStudioPanel::_resolved(const StorageRow& asset) const {
    if (!_storage) return {};
    try {
        return _storage->project_path(asset.text(QStringLiteral("file_path")));
    } catch (const UserError&) {
        // A relative path that leads out of the project folder names no picture of the book.
        return {};
    }
}

// Brings the icon cache up to date for the given paths before the rows are built. An entry holds
// as long as the file's modification time and size are unchanged, so a reload after a mark is
// toggled decodes nothing again.
void ArtStudioPanel::_load_thumbnails(const QStringList& paths) {
    struct Wanted {
        QString path;
        QFileInfo info;
        QImage image;
    };
    std::vector<Wanted> wanted;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (path.isEmpty() || !info.isFile()) continue;
        const auto cached = _thumbnails.constFind(path);
        if (cached != _thumbnails.constEnd() && cached->modified == info.lastModified() && cached->size == info.size()) {
            continue;
        }
        // Several rows may name the same file; it is decoded once.
        if (std::none_of(wanted.begin(), wanted.end(), [&](const Wanted& w) { return w.path == path; })) {
            wanted.push_back({path, info, {}});
        }
    }
    // Decoding a hundred large pictures one after another keeps the page waiting for seconds;
    // QImage needs no GUI thread, the icons are made here afterwards.
    QThreadPool pool;
    // With 16 cores the pool still gets 8 threads, which limits how many pictures are decoded at
    // once.
    pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 8));
    // Each task writes only to its own element through a reference, so `wanted` must not grow once
    // the first task has started, and the images may be read only after waitForDone().
    for (Wanted& w : wanted) pool.start([&w] { w.image = fitted(w.path, kThumbnailSide); });
    pool.waitForDone();
    for (const Wanted& w : wanted) {
        // An unreadable picture is stored with an empty icon, so it is not tried again on each
        // reload until the file changes.
        const QIcon icon = w.image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(w.image));
        _thumbnails.insert(w.path, {w.info.lastModified(), w.info.size(), icon});
    }
}

// Only looks the icon up and never decodes. A missing file, or one changed since it was cached,
// gives an empty icon.
QIcon ArtStudioPanel::_thumbnail(const QString& path) const {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile()) return {};
    const auto cached = _thumbnails.constFind(path);
    if (cached == _thumbnails.constEnd() || cached->modified != info.lastModified() || cached->size != info.size()) {
        return {};
    }
    return cached->icon;
}

// Rebuilds the list from the database, up to GALLERY_LIMIT rows, and drops the selection. Called
// after each change to the art table, so the rows show what was really stored.
void ArtStudioPanel::reload_gallery() {
    {
        // Clearing the list changes the current item, and the handlers would then look rows up in
        // `_assets` while it is being replaced.
        const QSignalBlocker quiet(gallery);
        gallery->clear();
        _assets.clear();
        if (_storage) _assets = _storage->art_assets(QString(), 0, GALLERY_LIMIT);
        QStringList paths;
        paths.reserve(_assets.size());
        // One entry per asset, empty where the path does not resolve, so that `paths` and
        // `_assets` keep the same indices in the loop below.
        for (const StorageRow& asset : std::as_const(_assets)) paths.append(_resolved(asset));
        _load_thumbnails(paths);
        for (qsizetype i = 0; i < _assets.size(); ++i) {
            const StorageRow& asset = _assets.at(i);
            QString marks;
            if (asset.integer(QStringLiteral("favorite"))) marks += QStringLiteral("★ ");
            if (asset.integer(QStringLiteral("reference"))) marks += QStringLiteral("ЭТАЛОН · ");
            const QString& path = paths.at(i);
            auto* item = new QListWidgetItem(marks + asset.text(QStringLiteral("title")) + QStringLiteral(" · ") +
                                             shown_stamp(asset.text(QStringLiteral("created_at"))) + QLatin1Char('\n') +
                                             QFileInfo(asset.text(QStringLiteral("file_path"))).fileName());
            // The row's index in `_assets`, through which _current_asset() and open_gallery_item()
            // find the stored record.
            item->setData(Qt::UserRole, qlonglong(i));
            item->setIcon(_thumbnail(path));
            gallery->addItem(item);
        }
    }
    // The signals were blocked, so the mark buttons have to be reset by hand.
    _gallery_selected(nullptr);
}

std::optional<StorageRow> ArtStudioPanel::_current_asset() const {
    const QListWidgetItem* item = gallery->currentItem();
    // A list item can be current without being selected; the marks then have no target, and the
    // buttons stay disabled.
    if (!item || !item->isSelected()) return std::nullopt;
    const qsizetype index = item->data(Qt::UserRole).toLongLong();
    if (index < 0 || index >= _assets.size()) return std::nullopt;
    return _assets.at(index);
}

// `item` only tells whether there is a current row; the record comes from _current_asset(), which
// also demands that it is selected. With no record the buttons are reset and the preview keeps its
// last picture.
void ArtStudioPanel::_gallery_selected(QListWidgetItem* item) {
    const std::optional<StorageRow> asset = item ? _current_asset() : std::nullopt;
    const bool usable = asset && _storage;
    favorite_button->setEnabled(usable);
    cover_button->setEnabled(usable);
    // Only a character's picture can be a reference. `usable` is tested first because it also
    // guards the access to `asset`.
    reference_button->setEnabled(usable && asset->text(QStringLiteral("subject_type")) == QLatin1String("character"));
    if (!asset) {
        favorite_button->setText(kFavoriteOff);
        reference_button->setText(kReferenceOff);
        return;
    }
    favorite_button->setText(asset->integer(QStringLiteral("favorite")) ? kFavoriteOn : kFavoriteOff);
    reference_button->setText(asset->integer(QStringLiteral("reference")) ? kReferenceOn : kReferenceOff);
    show_image(_resolved(*asset));
}

void ArtStudioPanel::_toggle_favorite() {
    const std::optional<StorageRow> asset = _current_asset();
    if (!asset || !_storage) return;
    _prompter.guard(this, QStringLiteral("Отметка не сохранена"), [&] {
        // The new value is the opposite of the flag in the loaded row, not of the button's text.
        _storage->set_art_flag(asset->id(), QStringLiteral("favorite"), !asset->integer(QStringLiteral("favorite")));
    });
    // Runs after a failed write too, so the marks go back to what the database holds.
    reload_gallery();
}

void ArtStudioPanel::_toggle_reference() {
    const std::optional<StorageRow> asset = _current_asset();
    // Repeats the condition that enables the button, so a direct call cannot mark a place or a
    // scene either.
    if (!asset || !_storage || asset->text(QStringLiteral("subject_type")) != QLatin1String("character")) return;
    _prompter.guard(this, QStringLiteral("Отметка не сохранена"), [&] {
        _storage->set_art_flag(asset->id(), QStringLiteral("reference"), !asset->integer(QStringLiteral("reference")));
    });
    reload_gallery();
}

// Works on the row that was double-clicked and looks it up by its stored index, whatever the
// current selection is.
void ArtStudioPanel::open_gallery_item(QListWidgetItem* item) {
    if (!item || !_storage) return;
    const qsizetype index = item->data(Qt::UserRole).toLongLong();
    if (index < 0 || index >= _assets.size()) return;
    const QString path = _resolved(_assets.at(index));
    if (path.isEmpty() || !QFileInfo(path).isFile()) return;
    // The desktop opens a file with whatever program its type names: only a picture of this
    // book's own media folder goes there, never a path a foreign database planted.
    const QString media = storage_paths::resolve(QDir(_project_dir).filePath(QStringLiteral("media")));
    // Both paths go through resolve(), so they are compared in the same form. The file must also
    // decode as a picture, since its extension proves nothing about its content.
    if (!storage_paths::is_inside(storage_paths::resolve(path), media) || QImageReader(path).read().isNull()) {
        _prompter->warning(this, kTitle, QStringLiteral("Этот файл не является изображением книги."));
        return;
    }
    show_image(path);
    if (!_prompter->open_url(QUrl::fromLocalFile(path))) {
        _prompter->warning(this, kTitle, QStringLiteral("Не удалось открыть изображение в программе просмотра."));
    }
}

// Only hands the file's path to whoever listens to the signal; the art row is not changed. A row
// whose file has disappeared sends nothing.
void ArtStudioPanel::_send_to_cover() {
    const std::optional<StorageRow> asset = _current_asset();
    if (!asset) return;
    const QString path = _resolved(*asset);
    if (path.isEmpty() || !QFileInfo(path).isFile()) return;
    emit cover_requested(path);
}

}  // namespace orvel
