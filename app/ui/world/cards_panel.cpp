/*
 * Runs an editable page of named cards over four store operations handed in from outside, so one
 * widget serves different tables. The list shows the cards last read, the fields show the selected
 * one, and two remembered strings tell typed edits from loaded text. Moving to another card or
 * adding one first writes pending edits, and a failed write stops the move or the addition.
 * Clearing the list and setting its current row from code happen with the list's signals blocked,
 * so these steps do not trigger the selection handler.
 */
#include "app/ui/world/cards_panel.h"

#include "app/core/storage.h"
#include "app/ui/page/wrapping_widgets.h"
#include "app/ui/page/narrow_fit.h"
#include "app/ui/page/page_frame.h"
#include "app/ui/page/prompter.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/object_names.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace orvel {

namespace {

const QString kTitle = QStringLiteral("Карточки");

QLabel* caption(const QString& text) {
    auto* label = new QLabel(text);
    label->setObjectName(object_names::panelEyebrow);
    // Plain text keeps characters that look like markup from being interpreted.
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

// The lambdas fill the structure by position: list, add, update, remove. Each holds the bare store
// pointer and owns nothing.
CardOperations character_operations(Storage* store) {
    return {
        [store] { return store->characters(); },
        [store](const QString& name, const QString& card) { return store->add_character(name, card); },
        [store](qint64 id, const QString& name, const QString& card) { store->update_character(id, name, card); },
        [store](qint64 id) { store->delete_character(id); },
    };
}

CardOperations place_operations(Storage* store) {
    return {
        [store] { return store->locations(); },
        [store](const QString& name, const QString& card) { return store->add_location(name, card); },
        [store](qint64 id, const QString& name, const QString& card) { store->update_location(id, name, card); },
        [store](qint64 id) { store->delete_location(id); },
    };
}

// Wraps the three writes and leaves the list operation alone, so reading never gives notice. A
// write that throws skips the notice. The callback must not be empty, since calling an empty
// std::function throws.
CardOperations with_notice(CardOperations operations, std::function<void()> after_write) {
    operations.add = [add = std::move(operations.add), after_write](const QString& name, const QString& card) {
        const qint64 id = add(name, card);
        after_write();
        return id;
    };
    operations.update = [update = std::move(operations.update), after_write](qint64 id, const QString& name,
                                                                             const QString& card) {
        update(id, name, card);
        after_write();
    };
    operations.remove = [remove = std::move(operations.remove), after_write](qint64 id) {
        remove(id);
        after_write();
    };
    return operations;
}

CardTab::CardTab(const QString& noun, const QString& hint, QWidget* parent) : QWidget(parent), noun_(noun) {
    // No description or empty-state text is passed in, because the hint's wording depends on the
    // noun and is set when the empty state is updated.
    PageFrame frame = make_page_frame(this, QStringLiteral("КАРТОЧКИ"), {}, {});
    empty_hint = frame.empty_hint;

    list = new QListWidget(this);
    list->setMaximumHeight(100);
    fit_list_to_width(list);
    frame.layout->addWidget(list);

    add_button = new CompactButton(icon("plus-light"), QStringLiteral("Добавить"), this);
    frame.layout->addWidget(add_button);

    frame.layout->addWidget(caption(QStringLiteral("ИМЯ / НАЗВАНИЕ")));
    name_edit = new QLineEdit(this);
    name_edit->setPlaceholderText(QStringLiteral("Имя / название"));
    frame.layout->addWidget(name_edit);

    frame.layout->addWidget(caption(QStringLiteral("ОПИСАНИЕ")));
    card_edit = new QPlainTextEdit(this);
    card_edit->setPlaceholderText(hint.isEmpty() ? QStringLiteral("Карточка заполняется вручную или автоматически:\n"
                                                                  "«ИИ → Обновить карточки».")
                                                 : hint);
    // The stretch factor gives the description the spare height, while the list above is capped at
    // 100 pixels.
    frame.layout->addWidget(card_edit, 1);

    auto* row = new FlowLayout();
    save_button = new CompactButton(accent_icon("floppy-disk-light"), QStringLiteral("Сохранить"), this);
    save_button->setObjectName(object_names::primaryAction);
    delete_button = new CompactButton(icon("trash-light"), QStringLiteral("Удалить"), this);
    row->addWidget(save_button);
    row->addWidget(delete_button);
    frame.layout->addLayout(row);

    connect(list, &QListWidget::currentRowChanged, this, &CardTab::_on_current_row);
    connect(add_button, &QPushButton::clicked, this, &CardTab::_add);
    connect(save_button, &QPushButton::clicked, this, &CardTab::_save);
    connect(delete_button, &QPushButton::clicked, this, &CardTab::_delete);
    // Nothing is bound or selected yet, so the page starts with the hint visible and the fields,
    // save and delete disabled.
    _update_empty_state();
}

// Unwritten edits are given up here, so a caller that wants them must have them written before
// binding. The selected id is still remembered during the reload: a card with that id in the new
// store is selected, otherwise the first one.
void CardTab::bind(CardOperations operations) {
    operations_ = std::move(operations);
    // Another book (or the same one replaced): what was typed belongs to the old card.
    _reload(false);
}

void CardTab::clear() {
    // Without operations the page counts as unbound, so hiding it later writes nothing.
    operations_ = {};
    selected_id_.reset();
    {
        const QSignalBlocker block(list);
        list->clear();
    }
    name_edit->clear();
    card_edit->clear();
    shown_name_.clear();
    shown_card_.clear();
    _update_empty_state();
}

void CardTab::reload() { _reload(true); }

// True means that nothing stands in the way of leaving the card: there was nothing to write, or it
// has been written. False means that the edits exist only in the fields, and the caller must not
// replace them.
bool CardTab::write_pending_edits() {
    if (!bound() || !selected_id_ || !_fields_edited()) return true;
    const QString name = name_edit->text().trimmed();
    if (name.isEmpty()) {
        prompter_->warning(this, QStringLiteral("Пустое имя"),
                           QStringLiteral("Имя не может быть пустым, поэтому карточка ещё не сохранена."));
        return false;
    }
    const QString card = card_edit->toPlainText();
    const qint64 id = *selected_id_;
    if (!prompter_.guard(this, kTitle, [&] { operations_.update(id, name, card); }))
        return false;
    // Remembers the field as typed, not the trimmed name. With " Anna " in the field the store
    // gets "Anna", and remembering that would make the card look edited still and be written again
    // on every hide.
    shown_name_ = name_edit->text();
    shown_card_ = card;
    // Only the label of this row changes. A full reload would replace the fields and lose the
    // caret, and could move rows while a selection change is under way.
    if (const int row = _row_of(id); row >= 0) list->item(row)->setText(name);
    return true;
}

// The result of the write is not used, since a hide cannot be refused; after a failure the text is
// still in the fields.
void CardTab::hideEvent(QHideEvent* event) {
    // Another page, or the studio dock put away: the card goes in like the manuscript. A
    // window on its way out has had its pages written by the close already.
    if (window()->isVisible()) write_pending_edits();
    QWidget::hideEvent(event);
}

bool CardTab::select_card(qint64 id) {
    // Edits are written only when leaving for another card. Selecting the card already selected
    // leaves them in the fields.
    if (selected_id_ != id && !write_pending_edits()) return false;
    const std::optional<qint64> previous = selected_id_;
    // Set before the reload, which takes the card to select from this member.
    selected_id_ = id;
    // Edits are kept only for the same card: from 7 to 7 the typed text stays, from 7 to 9 the
    // fields are filled anew.
    if (!_reload(previous == id)) {
        selected_id_ = previous;
        return false;
    }
    // The reload falls back to the first row when the card is missing: asking for 9 among cards 4
    // and 7 shows 4 and returns false.
    return selected_id_ == id;
}

bool CardTab::_reload(bool keep_edits) {
    const std::optional<qint64> remembered = selected_id_;
    // Narrowed to real edits: a card with untouched fields is shown afresh from the store, so
    // changes made elsewhere appear.
    keep_edits = keep_edits && remembered && _fields_edited();

    // A store that refuses the read (a closed book) leaves the page as it is, typed text
    // included; the warning says why.
    StorageRows rows;
    // An unbound page goes on with no rows and ends up empty.
    if (bound()) {
        std::optional<StorageRows> fetched = _fetch();
        if (!fetched) return false;
        rows = std::move(*fetched);
    }
    {
        // Unblocked, losing the current row would run the selection handler in the middle of the
        // refill.
        const QSignalBlocker block(list);
        list->clear();
    }
    selected_id_.reset();
    for (const StorageRow& card : std::as_const(rows)) {
        auto* item = new QListWidgetItem(card.text(QStringLiteral("name")), list);
        item->setData(Qt::UserRole, card.id());
    }

    // Looked up by id, because the card may have moved to another row.
    const int kept_row = remembered ? _row_of(*remembered) : -1;
    if (keep_edits && kept_row >= 0) {
        // The fields keep the author's text (and his caret); only the list is new.
        {
            const QSignalBlocker block(list);
            list->setCurrentRow(kept_row);
        }
        selected_id_ = remembered;
        // The comparison texts are taken from the new rows although the fields are not. If "Anna"
        // was changed to "Anna K" here and the store now says "Anna K" too, the name no longer
        // counts as edited.
        for (const StorageRow& card : std::as_const(rows)) {
            if (card.id() != *remembered) continue;
            shown_name_ = card.text(QStringLiteral("name"));
            shown_card_ = card.text(QStringLiteral("card"));
        }
        _update_empty_state();
        return true;
    }

    name_edit->clear();
    card_edit->clear();
    shown_name_.clear();
    shown_card_.clear();
    if (list->count() > 0) {
        // The selection step, on the rows just read (a second read would see the same).
        const int row = kept_row >= 0 ? kept_row : 0;
        {
            const QSignalBlocker block(list);
            list->setCurrentRow(row);
        }
        // List rows and fetched rows share their indexes, since the list was filled in the order
        // of the rows.
        _show_card(rows[row]);
    }
    _update_empty_state();
    return true;
}

// The list has already moved when this runs, so refusing a selection means setting the old row
// again.
void CardTab::_on_current_row(int row) {
    if (row < 0 || !bound()) {
        selected_id_.reset();
        _update_empty_state();
        return;
    }
    const qint64 id = list->item(row)->data(Qt::UserRole).toLongLong();
    if (selected_id_ && *selected_id_ != id && !write_pending_edits()) {
        // The card the author is editing could not be written: it stays, with his text.
        const QSignalBlocker block(list);
        // Blocked, so that moving back does not start this step again.
        list->setCurrentRow(_row_of(*selected_id_));
        return;
    }
    // Read after the pending write, so the card shown is what the store holds now.
    const std::optional<StorageRows> rows = _fetch();
    if (rows) {
        for (const StorageRow& card : *rows) {
            if (card.id() == id) {
                _show_card(card);
                return;
            }
        }
    }
    // Deleted elsewhere since the last fill (or unreadable): the shown card stays, and the
    // list points at it again.
    const int shown_row = selected_id_ ? _row_of(*selected_id_) : -1;
    const QSignalBlocker block(list);
    // A row of -1, when no card is shown, leaves the list without a current row.
    list->setCurrentRow(shown_row);
}

void CardTab::_show_card(const StorageRow& card) {
    selected_id_ = card.id();
    shown_name_ = card.text(QStringLiteral("name"));
    shown_card_ = card.text(QStringLiteral("card"));
    name_edit->setText(shown_name_);
    card_edit->setPlainText(shown_card_);
    _update_empty_state();
}

void CardTab::_update_empty_state() {
    const bool empty = list->count() == 0;
    // The stem decides the wording: "персонажа" contains it, and any other noun gets the wording
    // for places.
    const QString kind = noun_.contains(QStringLiteral("персонаж")) ? QStringLiteral("персонажа")
                                                                     : QStringLiteral("локацию");
    empty_hint->setText(empty ? QStringLiteral("Пока ничего нет. Нажмите «Добавить», чтобы создать %1.").arg(kind)
                              : QString());
    empty_hint->setVisible(empty);
    const bool selected = selected_id_.has_value();
    // The casts give the list one element type, which the loop needs to deduce it.
    for (QWidget* widget : {static_cast<QWidget*>(name_edit), static_cast<QWidget*>(card_edit),
                            static_cast<QWidget*>(save_button), static_cast<QWidget*>(delete_button)}) {
        widget->setEnabled(selected);
    }
}

// Compares the raw texts, so even one added blank counts as an edit.
bool CardTab::_fields_edited() const {
    return name_edit->text() != shown_name_ || card_edit->toPlainText() != shown_card_;
}

// An empty optional means that the read was refused; an empty table gives an optional holding no
// rows. The reload relies on the difference to decide between leaving the page alone and clearing
// it.
std::optional<StorageRows> CardTab::_fetch() {
    std::optional<StorageRows> rows;
    prompter_.guard(this, kTitle, [&] { rows = operations_.list(); });
    return rows;
}

int CardTab::_row_of(qint64 id) const {
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->data(Qt::UserRole).toLongLong() == id) return row;
    }
    return -1;
}

void CardTab::_add() {
    // Pending edits go in before the question, because the new card will take over the fields.
    if (!bound() || !write_pending_edits()) return;
    const std::optional<QString> answer =
        prompter_->text(this, QStringLiteral("Добавить"),
                        noun_.contains(QStringLiteral("персонаж")) ? QStringLiteral("Имя персонажа:")
                                                                   : QStringLiteral("Название места:"));
    if (!answer) return;
    const QString name = answer->trimmed();
    if (name.isEmpty()) return;
    qint64 id = 0;
    if (!prompter_.guard(this, kTitle, [&] { id = operations_.add(name, QString()); })) return;
    // Makes the reload pick the new card as the one to select.
    selected_id_ = id;
    _reload(false);
}

// Unlike the write of pending edits, this one also writes an unchanged card and then reloads, so
// the field shows the trimmed name and the list takes on the store's order.
void CardTab::_save() {
    if (!bound() || !selected_id_) return;
    const QString name = name_edit->text().trimmed();
    if (name.isEmpty()) {
        prompter_->warning(this, QStringLiteral("Пустое имя"), QStringLiteral("Имя не может быть пустым."));
        return;
    }
    // The description as typed: its line breaks and indents are the author's.
    const QString card = card_edit->toPlainText();
    const qint64 id = *selected_id_;
    if (!prompter_.guard(this, kTitle, [&] { operations_.update(id, name, card); })) return;
    _reload(false);
}

void CardTab::_delete() {
    if (!bound() || !selected_id_) return;
    if (!prompter_->question(this, QStringLiteral("Удаление"), QStringLiteral("Удалить %1?").arg(noun_))) return;
    const qint64 id = *selected_id_;
    if (!prompter_.guard(this, kTitle, [&] { operations_.remove(id); })) return;
    // With no selected id, a later hide cannot try to update the removed card, even if the reload
    // below fails. A successful reload selects the first remaining row.
    selected_id_.reset();
    _reload(false);
}

}  // namespace orvel
