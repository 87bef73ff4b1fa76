/*
 * Shows the versions of one scene in a list and compares the selected one with the text now in
 * storage. `_reload` reads the entries and fills the list in the same order, and `_show` turns the
 * current row into an entry and redraws the viewers, the summary and the button states. Creating,
 * renaming and deleting write to storage and then go through `_reload` again, so the list and
 * `entries_` stay in step. Restoring writes nothing: it fills the two result fields and accepts
 * the dialog.
 */
#include "app/ui/analysis/history_dialog.h"

#include "app/config/user_error.h"
#include "app/core/number_format.h"
#include "app/core/rich_text.h"
#include "app/core/storage.h"
#include "app/services/analysis/diff.h"
#include "app/ui/page/prompter.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/object_names.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

namespace orvel {

namespace {

QTextEdit* viewer(QWidget* parent) {
    auto* view = new QTextEdit(parent);
    view->setReadOnly(true);
    return view;
}

// A heading over one viewer of the side-by-side tab.
QWidget* pane(const QString& heading, QTextEdit* view, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(heading, box);
    title->setObjectName(object_names::panelEyebrow);
    layout->addWidget(title);
    // The viewer was created as a child of the splitter, and a `QSplitter` takes its child widgets
    // in as panes. Moving it into the box takes it out again, so the splitter ends with two headed
    // panes and not with four widgets.
    view->setParent(box);
    layout->addWidget(view, 1);
    return box;
}

// In a `QDialog` push buttons are auto-default unless told otherwise, and Enter would then press
// one of them. Turning this off keeps a stray Enter from deleting or restoring a version.
QPushButton* button(icons::IconName glyph, const QString& text, QWidget* parent) {
    auto* made = new QPushButton(icon(glyph), text, parent);
    made->setAutoDefault(false);
    return made;
}

const QString kAutomatic = QStringLiteral("Автоснимок");

}  // namespace

// The constructor builds the widgets, connects them and only then calls `_reload`, which needs all
// of them to exist. `storage` and `prompter` are kept as references and must outlive the dialog.
HistoryDialog::HistoryDialog(Storage& storage, qint64 scene_id, Prompter& prompter, QWidget* parent)
    : QDialog(parent), storage_(storage), scene_id_(scene_id), prompter_(prompter) {
    setWindowTitle(QStringLiteral("История версий сцены"));
    resize(1080, 680);
    auto* layout = new QVBoxLayout(this);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    list_ = new QListWidget(splitter);
    list_->setMinimumWidth(230);
    list_->setWordWrap(true);
    list_->setTextElideMode(Qt::ElideNone);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* right = new QWidget(splitter);
    auto* right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(10, 0, 0, 0);
    summary_ = new QLabel(QStringLiteral("Выберите версию сцены."), right);
    summary_->setObjectName(object_names::contextHint);
    // The summary contains the version's name, which the user types. Plain text keeps a name with
    // angle brackets from being rendered as markup.
    summary_->setTextFormat(Qt::PlainText);
    summary_->setWordWrap(true);
    right_layout->addWidget(summary_);
    tabs_ = new QTabWidget(right);
    tabs_->setDocumentMode(true);
    auto* side_by_side = new QSplitter(Qt::Horizontal, tabs_);
    old_view_ = viewer(side_by_side);
    new_view_ = viewer(side_by_side);
    side_by_side->addWidget(pane(QStringLiteral("ВЫБРАННАЯ ВЕРСИЯ"), old_view_, side_by_side));
    side_by_side->addWidget(pane(QStringLiteral("ТЕКУЩАЯ СЦЕНА"), new_view_, side_by_side));
    // Sizes are given to the panes by position, so this comes after both have been added.
    side_by_side->setSizes({420, 420});
    unified_view_ = viewer(tabs_);
    snapshot_view_ = viewer(tabs_);
    tabs_->addTab(side_by_side, QStringLiteral("Рядом"));
    tabs_->addTab(unified_view_, QStringLiteral("Все изменения"));
    tabs_->addTab(snapshot_view_, QStringLiteral("Оформление снимка"));
    right_layout->addWidget(tabs_, 1);
    splitter->addWidget(list_);
    splitter->addWidget(right);
    splitter->setSizes({240, 820});
    layout->addWidget(splitter, 1);

    auto* buttons = new QHBoxLayout;
    auto* create = button("plus-light", QStringLiteral("Контрольная точка"), this);
    create->setToolTip(QStringLiteral("Сохранить текущую сцену под понятным названием"));
    rename_ = button("pencil-light", QStringLiteral("Переименовать"), this);
    delete_ = button("trash-light", QStringLiteral("Удалить"), this);
    restore_ = button("arrow-counter-clockwise-light", QStringLiteral("Восстановить"), this);
    restore_->setIcon(accent_icon("arrow-counter-clockwise-light"));
    restore_->setObjectName(object_names::primaryButton);
    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setAutoDefault(false);
    buttons->addWidget(create);
    buttons->addWidget(rename_);
    buttons->addWidget(delete_);
    buttons->addStretch(1);
    buttons->addWidget(restore_);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    connect(list_, &QListWidget::currentRowChanged, this, [this] { _show(); });
    connect(create, &QPushButton::clicked, this, [this] { _create_version(); });
    connect(rename_, &QPushButton::clicked, this, [this] { _rename_version(); });
    connect(delete_, &QPushButton::clicked, this, [this] { _delete_version(); });
    connect(restore_, &QPushButton::clicked, this, [this] { _restore(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    _reload();
}

// An empty label is what marks an automatic snapshot; the word shown for it is never stored by
// this dialog.
QString HistoryDialog::label_of(const StorageRow& entry) {
    const QString label = entry.text(QStringLiteral("label"));
    return label.isEmpty() ? kAutomatic : label;
}

// The list row is used as an index into `entries_`, which works only while both have the same
// order. The entry is returned by value, so callers can go on using it after a reload has replaced
// `entries_`.
std::optional<StorageRow> HistoryDialog::current_entry() const {
    const int row = list_->currentRow();
    if (row < 0 || row >= entries_.size()) return std::nullopt;
    return entries_.at(row);
}

// Selects the entry with `select_id`, or the first one when no id is given or it is not found.
// With entries 9, 7 and 4 and `select_id` 7, row 1 becomes current; an empty history gives row -1.
void HistoryDialog::_reload(std::optional<qint64> select_id) {
    entries_ = storage_.scene_history(scene_id_);
    {
        // Clearing and refilling the list would emit `currentRowChanged` and redraw the comparison
        // for passing states. The signals are held back for this block, so the call to `_show`
        // after it has to be made explicitly.
        const QSignalBlocker quiet(list_);
        list_->clear();
        int current = entries_.isEmpty() ? -1 : 0;
        for (int i = 0; i < entries_.size(); ++i) {
            const StorageRow& entry = entries_.at(i);
            const QString label = entry.text(QStringLiteral("label"));
            const QString first = label.isEmpty() ? kAutomatic : QStringLiteral("★  ") + label;
            auto* item = new QListWidgetItem(first + u'\n' + shown_stamp(entry.text(QStringLiteral("saved_at"))), list_);
            item->setData(ROLE, entry.id());
            if (select_id && entry.id() == *select_id) current = i;
        }
        list_->setCurrentRow(current);
    }
    _show();
}

void HistoryDialog::_show() {
    const std::optional<StorageRow> entry = current_entry();
    for (QPushButton* needs_entry : {rename_, delete_, restore_}) needs_entry->setEnabled(entry.has_value());
    if (!entry) {
        summary_->setText(entries_.isEmpty() ? QStringLiteral("История пока пуста. Создайте контрольную точку.")
                                             : QStringLiteral("Выберите версию сцены."));
        // The viewers are emptied as well, otherwise the comparison of a version just deleted
        // would stay on screen under an empty list.
        for (QTextEdit* view : {old_view_, new_view_, unified_view_, snapshot_view_}) view->clear();
        return;
    }
    const HistoryDocument version = storage_.history_document(entry->id());
    const std::optional<StorageRow> scene = storage_.scene(scene_id_);
    // If the scene is not found, the current text counts as empty and the whole version appears as
    // removed.
    const QString current = scene ? scene->text(QStringLiteral("content")) : QString();

    const auto [old_html, new_html] = side_by_side_diff_html(version.content, current);
    old_view_->setHtml(old_html);
    new_view_->setHtml(new_html);
    unified_view_->setHtml(diff_html(version.content, current));
    // The comparison uses plain text only; formatting is shown in this tab. A version without rich
    // text falls back to its plain content, so the tab is not left blank.
    if (!version.content_html.isEmpty()) {
        snapshot_view_->setHtml(bounded_stored_html(version.content_html));
    } else {
        snapshot_view_->setPlainText(version.content);
    }
    const DiffStats stats = diff_stats(version.content, current);
    // Only a gain needs a sign added: 12 is shown as +12, while a negative number has its own sign
    // and zero has none.
    const QString delta = stats.delta > 0 ? QStringLiteral("+") + grouped(stats.delta) : grouped(stats.delta);
    // All values go into a single `arg` call, which replaces the places in one pass. With chained
    // calls, a version named "%2" would be filled in by the next value.
    summary_->setText(QStringLiteral("%1 · снимок %2 · сейчас %3 · добавлено %4 · убрано %5 · итог %6")
                          .arg(label_of(*entry), plural_count(stats.old_words, u"слово", u"слова", u"слов"),
                               grouped(stats.new_words), grouped(stats.added), grouped(stats.removed), delta));
}

// No value from the prompt means it was cancelled. A `UserError` is a refusal with a message for
// the user and leaves the list as it was; other exceptions are not caught here. On success the new
// version's id makes it the selected one.
void HistoryDialog::_create_version() {
    const std::optional<QString> name =
        prompter_.text(this, QStringLiteral("Новая контрольная точка"), QStringLiteral("Название версии:"));
    if (!name) return;
    qint64 made = 0;
    try {
        made = storage_.create_scene_version(scene_id_, *name);
    } catch (const UserError& refused) {
        prompter_.information(this, QStringLiteral("Контрольная точка"), refused.message());
        return;
    }
    _reload(made);
}

void HistoryDialog::_rename_version() {
    const std::optional<StorageRow> entry = current_entry();
    if (!entry) return;
    const std::optional<QString> name = prompter_.text(this, QStringLiteral("Название версии"),
                                                       QStringLiteral("Новое название:"), entry->text(QStringLiteral("label")));
    if (!name) return;
    try {
        storage_.rename_scene_version(entry->id(), *name);
    } catch (const UserError& refused) {
        prompter_.information(this, QStringLiteral("Название версии"), refused.message());
        return;
    }
    // The same id is passed back so that the renamed version stays selected instead of the
    // selection jumping to the first row.
    _reload(entry->id());
}

void HistoryDialog::_delete_version() {
    const std::optional<StorageRow> entry = current_entry();
    if (!entry) return;
    if (!prompter_.question(this, QStringLiteral("Удалить версию"),
                            QStringLiteral("Удалить «%1» из истории сцены? Текущий текст не изменится.").arg(label_of(*entry)))) {
        return;
    }
    storage_.delete_scene_version(entry->id());
    // The deleted id can no longer be selected, so the first remaining version becomes current.
    _reload();
}

void HistoryDialog::_restore() {
    const std::optional<StorageRow> entry = current_entry();
    if (!entry) return;
    // The version is read again from storage rather than taken from the viewers, whose HTML has
    // been through `QTextEdit` or carries comparison marks. Both fields are set before `accept()`,
    // because the caller reads them once the dialog has closed.
    const HistoryDocument version = storage_.history_document(entry->id());
    restored_content = version.content;
    restored_html = version.content_html;
    accept();
}

}  // namespace orvel
