/*
 * Edits the research records of one project through a list of rows and a form below it. List row i
 * stands for records_[i], and current_id_ names the record in the form, empty while a new one is
 * typed. Loading a row also takes shown_, a snapshot of the form; before another row, a new record
 * or a hidden page takes over, write_pending_edits compares the form with it and writes any
 * difference to the store. An attached file is first copied into the project, and its path is
 * stored with the next write.
 */
#include "app/ui/world/research_panel.h"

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
#include "app/ui/theme/icons.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace orvel {

namespace {

const QString kTitle = QStringLiteral("Исследования");
const QString kNoFile = QStringLiteral("Файл не прикреплён");

}  // namespace

// These texts are themselves passed to the store as a record's kind, so rewording one leaves
// records already saved with the former text. The first is what the box shows on a fresh form.
const QStringList ResearchPanel::KINDS{QStringLiteral("Заметка"), QStringLiteral("Ссылка"), QStringLiteral("Документ"),
                                       QStringLiteral("Изображение"), QStringLiteral("Источник")};

ResearchPanel::ResearchPanel(QWidget* parent) : QWidget(parent) {
    PageFrame frame = make_page_frame(
        this, QStringLiteral("ИССЛЕДОВАТЕЛЬСКИЙ АРХИВ"),
        QStringLiteral("Ссылки, документы и факты для книги. Прикреплённые файлы копируются внутрь проекта."),
        QStringLiteral("Архив пока пуст. Заполните название и нажмите «Сохранить»."));
    empty_hint = frame.empty_hint;
    // The caption is the longest of the studio's: it wraps rather than widen a narrow dock.
    frame.caption->setWordWrap(true);
    QVBoxLayout* layout = frame.layout;

    auto* top = new FlowLayout();
    new_button = new CompactButton(icon("plus-light"), QStringLiteral("Новая запись"), this);
    open_button = new CompactButton(icon("arrow-square-out-light"), QStringLiteral("Открыть"), this);
    top->addWidget(new_button);
    top->addWidget(open_button);
    layout->addLayout(top);

    list = new QListWidget(this);
    list->setWordWrap(true);
    fit_list_to_width(list);
    list->setMinimumHeight(48);
    layout->addWidget(list, 1);
    title_edit = new QLineEdit(this);
    title_edit->setPlaceholderText(QStringLiteral("Название"));
    layout->addWidget(title_edit);
    kind_box = new QComboBox(this);
    kind_box->addItems(KINDS);
    // The box is sized for six characters instead of its longest item, so a long kind added later
    // from a record does not widen the page.
    kind_box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    kind_box->setMinimumContentsLength(6);
    layout->addWidget(kind_box);
    source_edit = new QLineEdit(this);
    source_edit->setPlaceholderText(QStringLiteral("Адрес сайта, книги или источник"));
    keep_placeholder_readable(source_edit);
    layout->addWidget(source_edit);
    note_edit = new QPlainTextEdit(this);
    note_edit->setPlaceholderText(QStringLiteral("Главный факт и зачем он нужен в рукописи"));
    note_edit->setMinimumHeight(48);
    layout->addWidget(note_edit, 1);
    attachment_label = new QLabel(kNoFile, this);
    attachment_label->setWordWrap(true);
    // A file name that happens to contain markup is shown literally.
    attachment_label->setTextFormat(Qt::PlainText);
    layout->addWidget(attachment_label);
    attach_button = new CompactButton(icon("paperclip-light"), QStringLiteral("Прикрепить файл"), this);
    save_button = new CompactButton(icon("floppy-disk-light"), QStringLiteral("Сохранить"), this);
    delete_button = new CompactButton(icon("trash-light"), QStringLiteral("Удалить"), this);
    // One row while the dock is wide enough; a narrow one wraps it and keeps the labels.
    auto* actions = new FlowLayout();
    for (QPushButton* button : {attach_button, save_button, delete_button}) actions->addWidget(button);
    layout->addLayout(actions);

    connect(list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) { _on_current_row(item); });
    connect(new_button, &QPushButton::clicked, this, &ResearchPanel::_new_record);
    connect(open_button, &QPushButton::clicked, this, &ResearchPanel::_open);
    connect(attach_button, &QPushButton::clicked, this, &ResearchPanel::_attach);
    connect(save_button, &QPushButton::clicked, this, &ResearchPanel::_save);
    connect(delete_button, &QPushButton::clicked, this, &ResearchPanel::_delete);
    // The first snapshot is taken once the box already shows its first kind. An untouched form
    // therefore compares equal, and leaving the page does not ask for a title.
    shown_ = _form_values();
    reload();
}

// Both reload and _note_written build their rows here, so a row updated in place reads the same as
// a refilled one: kind «Заметка» and title «Замок» give «Заметка · Замок».
QString ResearchPanel::row_text(const QString& kind, const QString& title) {
    return kind + QStringLiteral(" · ") + title;
}

QString ResearchPanel::copy_name(const QDateTime& when, const QString& file_name) {
    return storage_paths::attachment_copy_name(when, file_name);
}

QString ResearchPanel::free_path(const QString& folder, const QString& name) {
    return storage_paths::untaken_path(QDir(folder).filePath(name));
}

// False means the call did not go through. Callers then return before they touch the form, the
// list or the snapshot, so what was typed is still there for another try.
bool ResearchPanel::_call(const std::function<void()>& call) { return prompter_.guard(this, kTitle, call); }

// Unsaved edits are dropped here, not written, because storage_ already points at the new book. A
// caller that wants them kept has to run write_pending_edits while the old storage is still set.
void ResearchPanel::set_storage(Storage* storage) {
    storage_ = storage;
    // A half-typed record of another book, or its attachment, has no place in this one.
    _start_new_record();
    reload();
}

// Refills the list but leaves the form and current_id_ alone, so a record just saved stays open
// for editing although no row is current afterwards.
void ResearchPanel::reload() {
    StorageRows records;
    // A failed read returns before the list is cleared, so the rows on screen still match records_
    // index for index.
    if (storage_ && !_call([&] { records = storage_->research_items(); })) return;
    list->clear();
    records_ = records;
    // Without a project the whole page is disabled, and the empty hint stays hidden because it
    // would invite typing.
    setEnabled(storage_ != nullptr);
    empty_hint->setVisible(false);
    if (!storage_) return;
    QStringList texts;
    texts.reserve(records_.size());
    for (const StorageRow& record : std::as_const(records_))
        texts << row_text(record.text(QStringLiteral("kind")), record.text(QStringLiteral("title")));
    // One insertion for the whole list: 2,000 records refill in one layout pass.
    list->addItems(texts);
    list->setCurrentRow(-1);
    empty_hint->setVisible(list->count() == 0);
}

// Pending edits go first, since making the row current loads another record over the form. Returns
// false both when that write fails and when no record has the id; in either case the form keeps
// what it held.
bool ResearchPanel::select_record(qint64 item_id) {
    if (!write_pending_edits()) return false;
    reload();
    for (int row = 0; row < list->count(); ++row) {
        if (records_.at(row).id() == item_id) {
            // This fires currentItemChanged, and _on_current_row does the actual loading.
            list->setCurrentRow(row);
            return true;
        }
    }
    return false;
}

void ResearchPanel::_on_current_row(QListWidgetItem* item) {
    const int row = item ? list->row(item) : -1;
    // Clearing the list or setting row -1 arrives here with a null item, which gives -1. The form
    // is left as it is.
    if (row < 0 || row >= records_.size()) return;
    // A successful write may replace or append a row through _note_written but never shifts the
    // existing ones, so row still points at the clicked record afterwards. The reference to that
    // record is taken only after this call, because records_ may have changed.
    if (current_id_ != records_.at(row).id() && !write_pending_edits()) {
        // The record being edited could not be written: it stays, with the author's text.
        int kept = -1;
        // With a new, never stored record current_id_ is empty, the loop does not run and kept
        // stays -1, so no row is highlighted.
        for (int i = 0; current_id_ && i < records_.size(); ++i) {
            if (records_.at(i).id() == *current_id_) kept = i;
        }
        // Without the blocker, moving the highlight back would enter this handler again from
        // inside itself.
        const QSignalBlocker block(list);
        list->setCurrentRow(kept);
        return;
    }
    const StorageRow& record = records_.at(row);
    current_id_ = record.id();
    title_edit->setText(record.text(QStringLiteral("title")));
    const QString kind = record.text(QStringLiteral("kind"));
    // A kind written by another version of the studio stays what it is when saved again.
    if (kind_box->findText(kind) < 0) kind_box->addItem(kind);
    // The box is not editable and ignores a text it has no item for, which is why a missing kind
    // had to be added first.
    kind_box->setCurrentText(kind);
    source_edit->setText(record.text(QStringLiteral("source")));
    note_edit->setPlainText(record.text(QStringLiteral("note")));
    attachment_path_ = record.text(QStringLiteral("file_path"));
    _show_attachment();
    // Taken last, after every field is filled; otherwise the record just loaded would count as
    // edited.
    shown_ = _form_values();
}

// Everything that counts as an edit is listed here. A new form field has to be added too, or
// changes to it alone would be lost on switching records.
QStringList ResearchPanel::_form_values() const {
    return {title_edit->text(), kind_box->currentText(), source_edit->text(), note_edit->toPlainText(),
            attachment_path_};
}

// True means the caller may replace the form: nothing was pending, or it has been written. False
// means the title is blank or the store call failed, and the edits must stay on screen.
bool ResearchPanel::write_pending_edits() {
    if (!storage_ || _form_values() == shown_) return true;
    const QString title = title_edit->text().trimmed();
    if (title.isEmpty()) {
        prompter_->warning(this, kTitle, QStringLiteral("Введите название записи, иначе её не сохранить."));
        return false;
    }
    const QString kind = kind_box->currentText();
    const QString source = source_edit->text().trimmed();
    const QString note = note_edit->toPlainText().trimmed();
    // The 0 is only a filler for a new record: the update branch runs only with a real id, and the
    // add branch overwrites it.
    qint64 id = current_id_.value_or(0);
    const bool saved = _call([&] {
        if (current_id_) storage_->update_research_item(id, title, kind, source, note, attachment_path_);
        else id = storage_->add_research_item(title, kind, source, note, attachment_path_);
    });
    if (!saved) return false;
    current_id_ = id;
    // The snapshot holds the form as typed, not the trimmed values. A title typed as «Замок » is
    // stored as «Замок», yet the next comparison is still equal and causes no second write. It is
    // set before the list is updated, since the record is already stored even if that reading
    // fails.
    shown_ = _form_values();
    _note_written(id);
    return true;
}

// Brings one written record into the list without a reload, which would clear the rows while
// _on_current_row is still working with the clicked one. The record is read back so that records_
// holds what the store holds.
void ResearchPanel::_note_written(qint64 id) {
    StorageRows records;
    if (!_call([&] { records = storage_->research_items(); })) return;
    for (const StorageRow& fresh : std::as_const(records)) {
        if (fresh.id() != id) continue;
        const QString text = row_text(fresh.text(QStringLiteral("kind")), fresh.text(QStringLiteral("title")));
        for (int row = 0; row < records_.size(); ++row) {
            if (records_.at(row).id() != id) continue;
            records_[row] = fresh;
            if (QListWidgetItem* item = list->item(row)) item->setText(text);
            return;
        }
        // No row has this id, so the record is new. It goes to the end of both records_ and the
        // list, keeping their indexes paired; the next reload puts it wherever the store orders
        // it.
        records_.append(fresh);
        const QSignalBlocker block(list);
        list->addItem(text);
        empty_hint->setVisible(false);
        return;
    }
}

void ResearchPanel::hideEvent(QHideEvent* event) {
    // Another page, or the studio dock put away: the record goes in like the manuscript. A
    // window on its way out has had its pages written by the close already.
    if (window()->isVisible()) write_pending_edits();
    QWidget::hideEvent(event);
}

void ResearchPanel::_show_attachment() {
    attachment_label->setText(attachment_path_.isEmpty() ? kNoFile : QFileInfo(attachment_path_).fileName());
}

void ResearchPanel::_new_record() {
    if (!write_pending_edits()) return;
    _start_new_record();
}

// Empties the form without writing, so callers decide first what happens to pending edits. The
// kind stays as last chosen and becomes part of the new snapshot, so it does not count as an edit.
void ResearchPanel::_start_new_record() {
    current_id_.reset();
    attachment_path_.clear();
    title_edit->clear();
    source_edit->clear();
    note_edit->clear();
    _show_attachment();
    shown_ = _form_values();
}

// Copies the chosen file into the project's folder and puts the copy's path in the form. An empty
// reason stands for success throughout; any failure leaves the earlier attachment in place.
void ResearchPanel::_attach() {
    if (!storage_) return;
    const std::optional<QString> chosen = prompter_->open_file(this, QStringLiteral("Прикрепить материал"));
    if (!chosen) return;
    const QString folder = QDir(storage_->project_dir()).filePath(FOLDER);
    QString reason;
    QString target;
    // A plain file bearing the folder's name is told apart first, so that the message names the
    // real obstacle and not just a folder that could not be created.
    const QFileInfo folder_info(folder);
    if (folder_info.exists() && !folder_info.isDir()) {
        reason = QStringLiteral("в папке проекта вместо папки «%1» лежит файл").arg(FOLDER);
    } else if (!folder_info.exists() && !QDir().mkpath(folder)) {
        reason = QStringLiteral("не удаётся создать папку «%1» в папке проекта").arg(FOLDER);
    } else {
        // A copy never replaces an earlier one, not even one made in the same second.
        target = free_path(folder, copy_name(clock::now(), QFileInfo(*chosen).fileName()));
        try {
            copy_file_atomically(*chosen, target);
        } catch (const FileCopyError& e) {
            reason = e.reason();
        }
    }
    if (!reason.isEmpty()) {
        prompter_->warning(this, kTitle, QStringLiteral("Не удалось прикрепить файл: %1.").arg(reason));
        return;
    }
    // Set only once the copy exists. The store is not touched yet: the path now differs from
    // shown_, so «Сохранить» or the next write_pending_edits records it.
    attachment_path_ = target;
    _show_attachment();
}

// Unlike write_pending_edits, this writes even when nothing has changed, and then reloads the list
// in the store's order.
void ResearchPanel::_save() {
    if (!storage_) return;
    const QString title = title_edit->text().trimmed();
    if (title.isEmpty()) {
        prompter_->warning(this, kTitle, QStringLiteral("Введите название записи."));
        return;
    }
    const QString kind = kind_box->currentText();
    const QString source = source_edit->text().trimmed();
    const QString note = note_edit->toPlainText().trimmed();
    const bool saved = _call([&] {
        if (current_id_) {
            storage_->update_research_item(*current_id_, title, kind, source, note, attachment_path_);
        } else {
            // The record just added is the one a second «Сохранить» updates.
            current_id_ = storage_->add_research_item(title, kind, source, note, attachment_path_);
        }
    });
    if (!saved) return;
    shown_ = _form_values();
    reload();
}

// Turns an attachment path or a typed source into something to open, or nothing if it is not
// allowed. A target that exists on disk is judged as a file alone and is never tried as a web
// address. Needs storage_ to be set, which _open checks beforehand.
std::optional<QUrl> ResearchPanel::_openable(const QString& target) const {
    QString file;
    try {
        file = storage_->project_path(target);
    } catch (const UserError&) {
        return std::nullopt;  // a relative path that leads out of the project folder
    }
    if (QFileInfo::exists(file)) {
        // Links are followed before the check, so one pointing out of the folder is refused.
        const QString resolved = storage_paths::resolve(file);
        // The root is resolved as well, so a project reached through a link is compared by real
        // paths on both sides. The folder itself and its subfolders are refused: only a regular
        // file passes.
        const QString root = storage_paths::resolve(QDir(storage_->project_dir()).filePath(FOLDER));
        if (resolved == root || !storage_paths::is_inside(resolved, root) || !QFileInfo(resolved).isFile())
            return std::nullopt;
        return QUrl::fromLocalFile(resolved);
    }
    const QUrl url(target, QUrl::StrictMode);
    const QString scheme = url.scheme();
    // Text without a scheme, such as a book title, fails here, as do schemes like ftp or mailto
    // and an http address with no host.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return std::nullopt;
    return url;
}

void ResearchPanel::_open() {
    // The attachment takes precedence; the source is tried only when there is none. Both come from
    // the form, so unsaved values can be opened too.
    const QString target = attachment_path_.isEmpty() ? source_edit->text().trimmed() : attachment_path_;
    if (target.isEmpty() || !storage_) return;
    const std::optional<QUrl> url = _openable(target);
    if (!url) {
        prompter_->warning(this, kTitle,
                           QStringLiteral("Открыть можно только файл из папки «research» проекта или веб-адрес http(s)."));
        return;
    }
    // A request the desktop cannot serve is not reported: it shows its own message if any.
    prompter_->open_url(*url);
}

void ResearchPanel::_delete() {
    // A record not yet stored has no id, so there is nothing to delete and no question is asked.
    if (!storage_ || !current_id_) return;
    if (!prompter_->question(this, QStringLiteral("Удалить запись"), QStringLiteral("Удалить запись из архива?"))) return;
    const qint64 id = *current_id_;
    if (!_call([&] { storage_->delete_research_item(id); })) return;
    // Runs only after the store has deleted the record. Dropping its id and taking a fresh
    // snapshot keeps a later write_pending_edits from updating a record that is gone.
    _start_new_record();
    reload();
}

}  // namespace orvel
