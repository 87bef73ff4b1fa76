/*
 * Shows a book's story promises as a filtered list, with a form below for the selected promise or
 * a new one. A refill reads the store, keeps each row's full data in its list item and fills the
 * form from there. shown_ holds the form as last loaded or written, so a form that differs from it
 * has unsaved edits; selected_ decides whether a write updates a promise or adds one. Choosing
 * another row, changing the filter or hiding the page writes those edits first. Code that moves
 * the current row itself blocks the list's signals, which keeps the row handler out of refills.
 */
#include "app/ui/world/story_promises_panel.h"

#include "app/core/storage.h"
#include "app/ui/page/narrow_fit.h"
#include "app/ui/page/wrapping_widgets.h"
#include "app/ui/page/labels.h"
#include "app/ui/page/page_frame.h"
#include "app/ui/page/prompter.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/object_names.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace orvel {

namespace {

const QString kTitle = QStringLiteral("Сюжетное обещание");

// "paid" gives "●" as a marker and "Раскрыто" as a label. A status outside the table has no marker
// and is shown by its raw key, so the row still tells what the store holds.
QString status_label(const QString& status, bool marker) {
    for (const auto& entry : StoryPromisesPanel::STATUS_LABELS) {
        if (status == QLatin1String(entry.status)) return QString::fromUtf8(marker ? entry.marker : entry.label);
    }
    return marker ? QString() : status;
}

// `which` is a column prefix: "setup" reads setup_chapter_title and setup_scene_title. Empty
// titles are skipped, so the arrow appears just between two real names, and `none` stands in when
// both are empty.
QString scene_part(const StorageRow& promise, const QString& which, const QString& none) {
    QStringList parts;
    for (const QString& column : {which + QStringLiteral("_chapter_title"), which + QStringLiteral("_scene_title")}) {
        const QString text = promise.text(column);
        if (!text.isEmpty()) parts << text;
    }
    return parts.isEmpty() ? none : parts.join(QStringLiteral(" → "));
}

QLabel* field_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

StoryPromisesPanel::StoryPromisesPanel(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);

    PageFrame frame = make_page_frame(content, QStringLiteral("СЮЖЕТНЫЕ ОБЕЩАНИЯ"),
                                      QStringLiteral("Фиксируйте вопрос или важную деталь, а затем связывайте завязку "
                                                     "с местом, где читатель получит ответ."),
                                      {});
    frame.empty_hint->hide();
    QVBoxLayout* layout = frame.layout;

    summary = wrapped_label(QString(), QLatin1StringView("promiseSummary"));
    layout->addWidget(summary);

    auto* filter_row = new QHBoxLayout();
    filter = new QComboBox(content);
    filter->setAccessibleName(QStringLiteral("Фильтр сюжетных обещаний"));
    // The data of each entry, not its text, is what the store gets as the filter key. "unresolved"
    // and "all" are not statuses of STATUS_LABELS, so these keys must not be looked up there.
    filter->addItem(QStringLiteral("Все обещания"), QStringLiteral("all"));
    filter->addItem(QStringLiteral("Незакрытые"), QStringLiteral("unresolved"));
    filter->addItem(QStringLiteral("Раскрытые"), QStringLiteral("paid"));
    filter->addItem(QStringLiteral("Снятые"), QStringLiteral("dropped"));
    new_button = new CompactButton(icon("plus-light"), QStringLiteral("Новое"), content);
    filter_row->addWidget(filter, 1);
    filter_row->addWidget(new_button);
    layout->addLayout(filter_row);

    list = new QListWidget(content);
    list->setObjectName(QStringLiteral("promiseList"));
    list->setWordWrap(true);
    fit_list_to_width(list);
    list->setMinimumHeight(170);
    list->setMaximumHeight(225);
    layout->addWidget(list);

    title_edit = new QLineEdit(content);
    title_edit->setPlaceholderText(QStringLiteral("Например: кто отправил письмо из завтра?"));
    keep_placeholder_readable(title_edit);
    kind_box = new QComboBox(content);
    // Kinds carry no separate key: the visible text is itself the stored value, so rewording a
    // label changes what new promises are saved with.
    for (const char* kind : KIND_LABELS) kind_box->addItem(QString::fromUtf8(kind));
    status_box = new QComboBox(content);
    for (const auto& entry : STATUS_LABELS) {
        // Here the label is for display and the Latin key in the item data is what gets stored;
        // _form and _set_form both go by the data.
        status_box->addItem(QString::fromUtf8(entry.label), QString::fromLatin1(entry.status));
    }
    setup_box = new QComboBox(content);
    payoff_box = new QComboBox(content);
    // Scene titles are long: the boxes elide them in a narrow dock.
    for (QComboBox* box : {filter, kind_box, status_box}) fit_combo_to_width(box);
    for (QComboBox* box : {setup_box, payoff_box}) {
        fit_combo_to_width(box);
    }
    note_edit = new QPlainTextEdit(content);
    note_edit->setPlaceholderText(QStringLiteral("Что читатель должен заметить и какой ответ получить"));
    note_edit->setMaximumHeight(100);
    const std::pair<const char*, QWidget*> fields[] = {
        {"Обещание", title_edit},       {"Тип", kind_box},      {"Состояние", status_box},
        {"Сцена-завязка", setup_box},   {"Сцена-развязка", payoff_box}, {"Заметка", note_edit},
    };
    for (const auto& [label, field] : fields) {
        layout->addWidget(field_label(QString::fromUtf8(label), content));
        layout->addWidget(field);
    }

    scene_hint = wrapped_label(QString(), object_names::contextHint);
    layout->addWidget(scene_hint);

    auto* current_row = new FlowLayout();
    setup_button = new CompactButton(icon("flag-light"), QStringLiteral("Текущая → завязка"), content);
    payoff_button = new CompactButton(icon("check-circle-light"), QStringLiteral("Текущая → развязка"), content);
    current_row->addWidget(setup_button);
    current_row->addWidget(payoff_button);
    layout->addLayout(current_row);
    auto* open_row = new FlowLayout();
    open_setup_button = new CompactButton(icon("arrow-square-out-light"), QStringLiteral("Открыть завязку"), content);
    open_payoff_button = new CompactButton(icon("arrow-square-out-light"), QStringLiteral("Открыть развязку"), content);
    open_row->addWidget(open_setup_button);
    open_row->addWidget(open_payoff_button);
    layout->addLayout(open_row);
    auto* save_row = new FlowLayout();
    save_button = new CompactButton(accent_icon("floppy-disk-light"), QStringLiteral("Сохранить"), content);
    save_button->setObjectName(object_names::primaryAction);
    delete_button = new CompactButton(icon("trash-light"), QStringLiteral("Удалить"), content);
    save_row->addWidget(save_button);
    save_row->addWidget(delete_button);
    layout->addLayout(save_row);
    layout->addStretch(1);

    // The signals are connected after the boxes are filled, because adding the first entry to a
    // combo box already changes its index and would start a reload in the middle of construction.
    connect(filter, &QComboBox::currentIndexChanged, this, [this] {
        // The promise being edited may not be listed under the new filter: it goes in first.
        write_pending_edits();
        reload();
    });
    connect(new_button, &QPushButton::clicked, this, &StoryPromisesPanel::_new);
    connect(save_button, &QPushButton::clicked, this, &StoryPromisesPanel::_save);
    connect(delete_button, &QPushButton::clicked, this, &StoryPromisesPanel::_delete);
    connect(setup_button, &QPushButton::clicked, this, [this] { _use_current(false); });
    connect(payoff_button, &QPushButton::clicked, this, [this] { _use_current(true); });
    connect(open_setup_button, &QPushButton::clicked, this, [this] { _open(false); });
    connect(open_payoff_button, &QPushButton::clicked, this, [this] { _open(true); });
    connect(list, &QListWidget::currentRowChanged, this, [this](int row) {
        // No current row means there is nothing to load; the form is then the business of whoever
        // cleared the selection.
        if (row < 0) return;
        const qint64 id = list->item(row)->data(Qt::UserRole).toMap().value(QStringLiteral("id")).toLongLong();
        // The same id needs no write, since the form already belongs to that promise. While a new
        // promise is being composed selected_ is empty and differs from any id, so its text is
        // written before the form is filled anew.
        if (selected_ != id && !write_pending_edits()) {
            // The promise being edited could not be written: it stays, with the author's text.
            const QSignalBlocker block(list);
            // With no selected promise the loop does not run and -1 leaves the list without a
            // current row, which matches a form for a new promise. Without the blocker, going back
            // to the old row would run this handler again with an equal id and load the stored
            // values over the author's text.
            int kept = -1;
            for (int i = 0; selected_ && i < list->count(); ++i) {
                if (list->item(i)->data(Qt::UserRole).toMap().value(QStringLiteral("id")).toLongLong() == *selected_)
                    kept = i;
            }
            list->setCurrentRow(kept);
            return;
        }
        // The row number still fits after the write above, because that write updates rows in
        // place and does not refill the list.
        _fill_from_row(row);
    });
    set_current_scene(std::nullopt);
    // With no store yet this disables the page and clears the form, which also gives shown_ its
    // first value.
    _reload(std::nullopt, false);
}

// False means that the call did not go through; callers then return early or go on with empty
// results.
bool StoryPromisesPanel::_call(const std::function<void()>& call) { return prompter_.guard(this, kTitle, call); }

QString StoryPromisesPanel::row_text(const StorageRow& promise) {
    const QString status = promise.text(QStringLiteral("status"));
    // One arg call with all five texts replaces the markers in a single pass. Chained calls would
    // treat a "%3" typed in a title as a marker of the row.
    return QStringLiteral("%1  %2\n%3 · %4 → %5")
        .arg(status_label(status, true), promise.text(QStringLiteral("title")), status_label(status, false),
             scene_part(promise, QStringLiteral("setup"), QStringLiteral("завязка не назначена")),
             scene_part(promise, QStringLiteral("payoff"), QStringLiteral("развязка не назначена")));
}

void StoryPromisesPanel::set_storage(Storage* storage) {
    storage_ = storage;
    // Ids belong to one store, so the old selection goes before the reload looks for a row to
    // keep. Passing false means that text typed for the last book is not carried into this one.
    selected_.reset();
    current_scene_.reset();
    _reload(std::nullopt, false);
    set_current_scene(std::nullopt);
}

void StoryPromisesPanel::reload(std::optional<qint64> select_id) { _reload(select_id, true); }

// An empty scene box has no current data and reads as 0, the same value as "not assigned", so the
// form can be read before the boxes are first filled.
StoryPromisesPanel::Form StoryPromisesPanel::_form() const {
    return {title_edit->text(), kind_box->currentText(), status_box->currentData().toString(),
            note_edit->toPlainText(), setup_box->currentData().toLongLong(), payoff_box->currentData().toLongLong()};
}

void StoryPromisesPanel::_choose_scene(QComboBox* box, qint64 scene_id) {
    const int index = box->findData(scene_id);
    // Row 0 is the "not assigned" entry, so an id that is not among the choices ends up there.
    box->setCurrentIndex(index >= 0 ? index : 0);
}

void StoryPromisesPanel::_set_form(const Form& form) {
    title_edit->setText(form.title);
    // A stored kind that is not in KIND_LABELS is added to the box. Otherwise the box would keep
    // the previous promise's kind, and the next save would write that one.
    if (kind_box->findText(form.kind) < 0) kind_box->addItem(form.kind);
    kind_box->setCurrentText(form.kind);
    const int status = status_box->findData(form.status);
    status_box->setCurrentIndex(status >= 0 ? status : 0);
    _choose_scene(setup_box, form.setup);
    _choose_scene(payoff_box, form.payoff);
    // Setting the text again would move the cursor to the start and empty the undo history, even
    // for an equal note.
    if (note_edit->toPlainText() != form.note) note_edit->setPlainText(form.note);
}

// A given select_id takes precedence over unsaved edits: they are kept when the caller allows it,
// names no promise and the form differs from shown_.
void StoryPromisesPanel::_reload(std::optional<qint64> select_id, bool keep_edits) {
    // Taken before anything is refilled, since the steps below change the boxes and the form.
    const Form typed = _form();
    keep_edits = keep_edits && !select_id && typed != shown_;
    const std::optional<qint64> to_keep = select_id ? select_id : selected_;

    QList<std::pair<QString, qint64>> scene_choices;
    QVariantMap counts;
    StorageRows promises;
    // All reads go into locals first, so a failed one returns with the list, the boxes and the
    // form untouched. Without a store the reads are skipped and the empty locals clear the list.
    if (storage_ && !_call([&] {
            for (const OutlineChapter& chapter : storage_->outline().chapters) {
                for (const OutlineScene& scene : chapter.scenes) {
                    scene_choices.append({QStringLiteral("%1 → %2").arg(chapter.title, scene.title), scene.id});
                }
            }
            counts = storage_->story_promise_summary();
            promises = storage_->story_promises(filter->currentData().toString());
        })) {
        return;
    }

    {
        const QSignalBlocker block_list(list);
        list->clear();
        for (QComboBox* box : {setup_box, payoff_box}) {
            const QSignalBlocker block_box(box);
            // Clearing the box loses its choice, so the id is looked up again among the new
            // entries. With 12 chosen, the box shows scene 12 again even if its chapter was
            // renamed or it moved to another position.
            const qint64 remembered = box->currentData().toLongLong();
            box->clear();
            // The id 0 stands for no scene throughout the form; _write turns it into an empty
            // value and _open ignores it.
            box->addItem(QStringLiteral("Не назначена"), qint64(0));
            for (const auto& [label, id] : std::as_const(scene_choices)) box->addItem(label, id);
            _choose_scene(box, remembered);
        }
        for (const StorageRow& promise : std::as_const(promises)) {
            auto* item = new QListWidgetItem(row_text(promise), list);
            // The whole row travels with the item, so selecting it fills the form without another
            // read of the store.
            item->setData(Qt::UserRole, promise.to_map());
            const QString note = promise.text(QStringLiteral("note"));
            item->setToolTip(plain_tool_tip(note.isEmpty() ? promise.text(QStringLiteral("title")) : note));
        }
    }

    setEnabled(storage_ != nullptr);
    if (!storage_) {
        summary->setText(QStringLiteral("Откройте проект книги"));
        selected_.reset();
        _clear_form();
        return;
    }
    summary->setText(QStringLiteral("Открыто %1 · без развязки %2 · раскрыто %3")
                         .arg(counts.value(QStringLiteral("unresolved")).toLongLong())
                         .arg(counts.value(QStringLiteral("without_payoff")).toLongLong())
                         .arg(counts.value(QStringLiteral("paid")).toLongLong()));

    // Gives -1 for a promise that the current filter leaves out.
    auto row_of = [this](qint64 id) {
        for (int row = 0; row < list->count(); ++row) {
            if (list->item(row)->data(Qt::UserRole).toMap().value(QStringLiteral("id")).toLongLong() == id) return row;
        }
        return -1;
    };

    if (keep_edits) {
        // The author's form stays as he left it: the promise he edits stays selected (the
        // stored row is what "unsaved" is measured against), a new one stays new.
        const int row = selected_ ? row_of(*selected_) : -1;
        if (!selected_ || row >= 0) {
            if (row >= 0) {
                const QSignalBlocker block(list);
                list->setCurrentRow(row);
                _fill_from_row(row);
            } else {
                _clear_form();
            }
            // _set_form does not touch shown_. If the stored title is "A" and the author typed
            // "B", shown_ keeps "A" and the form shows "B", so the edit still counts as unsaved.
            _set_form(typed);
            return;
        }
    }

    if (list->count() > 0) {
        // With rows for ids 4, 9 and 11, keeping 9 selects row 1; an id that is not listed, or
        // none after a deletion, selects row 0.
        const int kept = to_keep ? row_of(*to_keep) : -1;
        const int row = kept >= 0 ? kept : 0;
        {
            // Without the blocker the row handler would write the form first. After _delete,
            // selected_ is empty, so edits left in the form would come back as a newly added
            // promise.
            const QSignalBlocker block(list);
            list->setCurrentRow(row);
        }
        _fill_from_row(row);
    } else {
        selected_.reset();
        _clear_form();
    }
}

// Needs a valid row and replaces the form without writing it, so callers deal with unsaved edits
// beforehand.
void StoryPromisesPanel::_fill_from_row(int row) {
    const QVariantMap promise = list->item(row)->data(Qt::UserRole).toMap();
    selected_ = promise.value(QStringLiteral("id")).toLongLong();
    _set_form({promise.value(QStringLiteral("title")).toString(), promise.value(QStringLiteral("kind")).toString(),
               promise.value(QStringLiteral("status")).toString(), promise.value(QStringLiteral("note")).toString(),
               promise.value(QStringLiteral("setup_scene_id")).toLongLong(),
               promise.value(QStringLiteral("payoff_scene_id")).toLongLong()});
    // Read back from the widgets, not copied from the row, since the boxes may show something else
    // than was stored. If scene 7 is not in the setup box, both the form and shown_ hold 0, and
    // merely viewing the promise does not count as an edit.
    shown_ = _form();
}

void StoryPromisesPanel::_clear_form() {
    {
        const QSignalBlocker block(list);
        list->clearSelection();
        list->setCurrentRow(-1);
    }
    selected_.reset();
    _set_form({QString(), QString::fromUtf8(KIND_LABELS[0]), QStringLiteral("open"), QString(), 0, 0});
    // A blank form equals shown_, so leaving a new promise untouched adds nothing to the store.
    shown_ = _form();
}

void StoryPromisesPanel::select_id(qint64 id) {
    // A refused write leaves the promise being edited in place, and the requested one is not
    // opened.
    if (!write_pending_edits()) return;
    _reload(id, false);
}

// True also when there was nothing to write; false means that the store refused and the form still
// holds the text.
bool StoryPromisesPanel::write_pending_edits() {
    if (!storage_) return true;
    const Form form = _form();
    if (form == shown_) return true;
    const std::optional<qint64> id = _write(form);
    if (!id) return false;
    // A promise just added has its id from here on, so the next write updates it and does not add
    // a second one.
    selected_ = *id;
    shown_ = form;
    // A full refill would change rows under the row handler, which goes on to use its row number.
    _refresh_rows_in_place();
    return true;
}

void StoryPromisesPanel::hideEvent(QHideEvent* event) {
    // Another page, or the studio dock put away: the promise goes in like the manuscript. A
    // window on its way out has had its pages written by the close already.
    if (window()->isVisible()) write_pending_edits();
    QWidget::hideEvent(event);
}

// Leaves selected_ and shown_ to the callers, which change them only after success. Scene id 0 is
// passed as an empty QVariant, not as a number.
std::optional<qint64> StoryPromisesPanel::_write(const Form& form) {
    const QVariant setup = form.setup ? QVariant(form.setup) : QVariant();
    const QVariant payoff = form.payoff ? QVariant(form.payoff) : QVariant();
    qint64 id = selected_.value_or(0);
    const bool saved = _call([&] {
        if (selected_) {
            storage_->update_story_promise(id, form.title, form.kind, form.status, setup, payoff, form.note);
        } else {
            id = storage_->add_story_promise(form.title, form.kind, form.status, setup, payoff, form.note);
        }
    });
    if (!saved) return std::nullopt;
    return id;
}

// Rows are matched by id and none is added or removed, so row numbers and the current row stay
// valid.
void StoryPromisesPanel::_refresh_rows_in_place() {
    StorageRows promises;
    if (!_call([&] { promises = storage_->story_promises(filter->currentData().toString()); })) return;
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* item = list->item(row);
        const qint64 id = item->data(Qt::UserRole).toMap().value(QStringLiteral("id")).toLongLong();
        for (const StorageRow& promise : std::as_const(promises)) {
            if (promise.id() != id) continue;
            item->setText(row_text(promise));
            item->setData(Qt::UserRole, promise.to_map());
        }
    }
}

void StoryPromisesPanel::_new() {
    if (!write_pending_edits()) return;
    // This also empties selected_, which makes the next write an addition.
    _clear_form();
    title_edit->setFocus();
}

// Writes even when nothing differs from shown_, unlike write_pending_edits, so pressing the button
// on a blank form still lets the store answer.
void StoryPromisesPanel::_save() {
    if (!storage_) return;
    const std::optional<qint64> id = _write(_form());
    if (!id) return;
    // Set before the reload: should its read fail and return early, another save updates this
    // promise and does not add it twice.
    selected_ = *id;
    _reload(*id, false);
}

void StoryPromisesPanel::_delete() {
    if (!storage_ || !selected_) return;
    if (!prompter_->question(this, QStringLiteral("Удалить обещание"),
                             QStringLiteral("Удалить сюжетное обещание? Сцены останутся на месте."))) {
        return;
    }
    const qint64 id = *selected_;
    if (!_call([&] { storage_->delete_story_promise(id); })) return;
    // Forgotten before the reload, so that the deleted id is not looked for and the first
    // remaining row is selected.
    selected_.reset();
    _reload(std::nullopt, false);
}

void StoryPromisesPanel::_use_current(bool as_payoff) {
    if (!current_scene_) return;
    // This changes just the box. The choice is an unsaved edit like any other and reaches the
    // store with the next write.
    _choose_scene(as_payoff ? payoff_box : setup_box, *current_scene_);
}

void StoryPromisesPanel::_open(bool payoff) {
    // Goes by what the box shows now, so a scene chosen but not yet saved can be opened too.
    const qint64 scene_id = (payoff ? payoff_box : setup_box)->currentData().toLongLong();
    if (scene_id) emit scene_requested(scene_id);
}

void StoryPromisesPanel::set_current_scene(std::optional<qint64> scene_id) {
    // An id of 0 counts as no scene, like an empty optional, and both buttons are then disabled.
    current_scene_ = scene_id && *scene_id != 0 ? scene_id : std::nullopt;
    setup_button->setEnabled(current_scene_.has_value());
    payoff_button->setEnabled(current_scene_.has_value());
    _update_scene_hint();
}

void StoryPromisesPanel::_update_scene_hint() {
    QString hint = QStringLiteral("Откройте сцену, чтобы быстро назначить её завязкой или развязкой.");
    if (current_scene_ && storage_) {
        std::optional<StorageRow> scene;
        // If the read fails, `scene` stays empty and the hint says that the scene is unavailable.
        _call([&] { scene = storage_->scene(*current_scene_); });
        hint = scene ? QStringLiteral("Текущая сцена: ") + scene->text(QStringLiteral("title"))
                     : QStringLiteral("Текущая сцена недоступна.");
    }
    scene_hint->setText(hint);
}

}  // namespace orvel
