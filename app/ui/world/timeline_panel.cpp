/*
 * Shows the events of a book as a list and turns the buttons into store calls, with a small dialog
 * to enter or change one event. The list is only a copy of the store's rows: each item carries its
 * event's id, and commands act on that id rather than on the row number. A change is written to
 * the store first and the list is then read again, so the two agree after a successful command.
 * Store calls go through one guard, whose result decides whether the command goes on.
 */
#include "app/ui/world/timeline_panel.h"

#include "app/core/storage.h"
#include "app/ui/page/narrow_fit.h"
#include "app/ui/page/wrapping_widgets.h"
#include "app/ui/page/labels.h"
#include "app/ui/page/page_frame.h"
#include "app/ui/page/prompter.h"
#include "app/ui/theme/icons.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>

namespace orvel {

namespace {

const QString kTitle = QStringLiteral("Хронология");

}  // namespace

EventDialog::EventDialog(QWidget* parent, const std::optional<StorageRow>& initial) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Событие"));
    auto* form = new QFormLayout(this);
    time_edit = new QLineEdit(this);
    time_edit->setPlaceholderText(QStringLiteral("Когда: «17 лет», «весна 1204», …"));
    title_edit = new QLineEdit(this);
    title_edit->setPlaceholderText(QStringLiteral("Что случилось (кратко)"));
    description_edit = new QPlainTextEdit(this);
    description_edit->setPlaceholderText(QStringLiteral("Подробности (необязательно)"));
    form->addRow(QStringLiteral("Когда:"), time_edit);
    form->addRow(QStringLiteral("Событие:"), title_edit);
    form->addRow(QStringLiteral("Описание:"), description_edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
    if (initial) {
        time_edit->setText(initial->text(QStringLiteral("time_label")));
        title_edit->setText(initial->text(QStringLiteral("title")));
        description_edit->setPlainText(initial->text(QStringLiteral("description")));
    }
    // Taken after the fields are filled, and through values(), so edited() compares trimmed text
    // with trimmed text. Taken earlier, an event opened for editing would count as changed at
    // once. With this order, adding a space after "17 лет" is no change.
    opened_ = values();
}

bool EventDialog::edited() const {
    const Values now = values();
    return now.time_label != opened_.time_label || now.title != opened_.title || now.description != opened_.description;
}

EventDialog::Values EventDialog::values() const {
    // The order must follow the members of Values, since they are filled by position. Line breaks
    // inside the description stay; a title of spaces alone becomes empty and is refused by
    // _run_until_written.
    return {time_edit->text().trimmed(), title_edit->text().trimmed(), description_edit->toPlainText().trimmed()};
}

TimelinePanel::TimelinePanel(QWidget* parent) : QWidget(parent) {
    PageFrame frame = make_page_frame(
        this, QStringLiteral("СЮЖЕТ ПО СОБЫТИЯМ"),
        QStringLiteral("Соберите события книги по порядку. Начните с одного важного поворота истории."),
        QStringLiteral("Пока событий нет. Нажмите «Добавить» и запишите, что случилось первым."));
    empty_hint = frame.empty_hint;

    list = new QListWidget(this);
    list->setWordWrap(true);
    fit_list_to_width(list);
    frame.layout->addWidget(list, 1);

    // One wrapping row: in a narrow dock the buttons take further lines and keep their labels.
    auto* grid = new FlowLayout();
    add_button = new CompactButton(icon("plus-light"), QStringLiteral("Добавить"), this);
    edit_button = new CompactButton(icon("pencil-light"), QStringLiteral("Изменить"), this);
    delete_button = new CompactButton(icon("trash-light"), QStringLiteral("Удалить"), this);
    up_button = new QPushButton(QStringLiteral("⬆"), this);
    down_button = new QPushButton(QStringLiteral("⬇"), this);
    // A push button's style asks for a text button's width; an arrow needs far less.
    for (QPushButton* arrow : {up_button, down_button}) arrow->setMinimumWidth(28);
    // The arrows have no words on them, so the tooltip and the accessible name are what tell a
    // mouse user and a screen reader what they do.
    up_button->setToolTip(QStringLiteral("Переместить событие выше"));
    up_button->setAccessibleName(QStringLiteral("Переместить событие выше"));
    down_button->setToolTip(QStringLiteral("Переместить событие ниже"));
    down_button->setAccessibleName(QStringLiteral("Переместить событие ниже"));
    for (QPushButton* button : {add_button, edit_button, delete_button, up_button, down_button}) grid->addWidget(button);
    frame.layout->addLayout(grid);

    connect(add_button, &QPushButton::clicked, this, &TimelinePanel::_add);
    connect(edit_button, &QPushButton::clicked, this, &TimelinePanel::_edit);
    connect(delete_button, &QPushButton::clicked, this, &TimelinePanel::_delete);
    // The lambdas supply the step. Connected directly, _move would receive the signal's checked
    // flag as its delta, which is 0 for these buttons.
    connect(up_button, &QPushButton::clicked, this, [this] { _move(-1); });
    connect(down_button, &QPushButton::clicked, this, [this] { _move(1); });
}

QString TimelinePanel::row_text(const StorageRow& event) {
    const QString time_label = event.text(QStringLiteral("time_label"));
    const QString title = event.text(QStringLiteral("title"));
    // Both values go into one arg() call, which replaces the markers in a single pass: a time
    // label that itself contains "%2" is shown as typed and does not swallow the title.
    return time_label.isEmpty() ? QStringLiteral("⏳ ") + title
                                : QStringLiteral("⏳ %1 — %2").arg(time_label, title);
}

void TimelinePanel::set_storage(Storage* storage) {
    // Not owned. Null means that no book is open: reload() then empties the list and the commands
    // return at once.
    storage_ = storage;
    reload();
}

bool TimelinePanel::_call(const std::function<void()>& call) { return prompter_.guard(this, kTitle, call); }

void TimelinePanel::reload() {
    // A store that refuses the read (a closed book) leaves the page as it was.
    StorageRows events;
    // Without a store the read is skipped but the method goes on, so the rows of the previous book
    // are still cleared below.
    if (storage_ && !_call([&] { events = storage_->events(); })) return;
    list->clear();
    // Without a book nothing can be added, so the invitation to add is not shown either.
    empty_hint->setVisible(storage_ != nullptr);
    if (!storage_) return;
    for (const StorageRow& event : std::as_const(events)) {
        // Constructing the item with the list as parent appends it and hands over ownership;
        // clear() deletes it at the next reload.
        auto* item = new QListWidgetItem(row_text(event), list);
        item->setData(Qt::UserRole, event.id());
        item->setToolTip(plain_tool_tip(event.text(QStringLiteral("description"))));
    }
    empty_hint->setVisible(list->count() == 0);
}

std::optional<qint64> TimelinePanel::_selected_id() const {
    const QListWidgetItem* item = list->currentItem();
    // A list can have a current item that is not highlighted, for instance when it only received
    // the focus. Such an item does not count as chosen, so no command touches an event the author
    // has not visibly picked.
    if (!item || !item->isSelected()) return std::nullopt;
    return item->data(Qt::UserRole).toLongLong();
}

bool TimelinePanel::_run_until_written(EventDialog& dialog, const std::function<void(const EventDialog::Values&)>& write) {
    // The dialog comes back with the author's text until it is written or he lets it go:
    // an event is never dropped without a word.
    for (;;) {
        // Cancelling an untouched dialog leaves without a question. Cancelling a changed one asks
        // whether to save: "no" leaves, while "yes" falls through to the same checks and write as
        // OK.
        if (prompter_->run_dialog(dialog) != QDialog::Accepted &&
            (!dialog.edited() || !prompter_->question(this, QStringLiteral("Событие"),
                                                      QStringLiteral("Сохранить изменения события?"), true))) {
            return false;
        }
        const EventDialog::Values values = dialog.values();
        // OK on an untouched empty dialog simply closes it. If only the time "17 лет" was typed,
        // the author is warned and the loop shows the same dialog again with that text.
        if (values.title.isEmpty()) {
            if (!dialog.edited()) return false;
            prompter_->warning(this, QStringLiteral("Событие"),
                               QStringLiteral("Напишите, что случилось: без этого событие не сохранить."));
            continue;
        }
        // A failed write starts another round. The dialog belongs to the caller and outlives each
        // round, so its fields keep what was typed.
        if (_call([&] { write(values); })) return true;
    }
}

void TimelinePanel::_add() {
    if (!storage_) return;
    EventDialog dialog(this);
    const bool written = _run_until_written(dialog, [this](const EventDialog::Values& values) {
        storage_->add_event(values.time_label, values.title, values.description);
    });
    // An abandoned dialog changes nothing, and skipping the reload keeps the current selection.
    if (written) reload();
}

void TimelinePanel::_edit() {
    const std::optional<qint64> id = _selected_id();
    if (!id || !storage_) return;
    // The list item holds only the joined row text, so the separate fields are read again from the
    // store. If no row has this id any more, the command ends without opening a dialog.
    std::optional<StorageRow> event;
    if (!_call([&] {
            for (const StorageRow& row : storage_->events()) {
                if (row.id() == *id) event = row;
            }
        })) {
        return;
    }
    if (!event) return;
    EventDialog dialog(this, event);
    const qint64 event_id = *id;
    const bool written = _run_until_written(dialog, [this, event_id](const EventDialog::Values& values) {
        storage_->update_event(event_id, values.time_label, values.title, values.description);
    });
    if (written) reload();
}

void TimelinePanel::_delete() {
    const std::optional<qint64> id = _selected_id();
    if (!id || !storage_) return;
    // The id was taken before the question, so the answer applies to the event that was selected
    // when the command began.
    if (!prompter_->question(this, QStringLiteral("Удаление"), QStringLiteral("Удалить событие?"))) return;
    if (_call([&] { storage_->delete_event(*id); })) reload();
}

void TimelinePanel::_move(int delta) {
    const std::optional<qint64> id = _selected_id();
    if (!id || !storage_) return;
    if (!_call([&] { storage_->move_event(*id, delta); })) return;
    reload();
    // The reload dropped the selection, so the event is found by its id and selected again; the
    // arrow can then be pressed several times in a row. Searching by id makes no assumption that
    // the event really moved by delta.
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->data(Qt::UserRole).toLongLong() == *id) list->setCurrentRow(row);
    }
}

}  // namespace orvel
