/*
 * Shows the plan as a list of stages with check boxes and writes each change straight to the
 * store. Adding, filling from the template and deleting reread the list after a successful write,
 * while ticking a box writes that one stage and puts the mark back if the store refuses. Check
 * marks set from code emit the same signal as a click, so the list's signals are blocked wherever
 * the code sets them.
 */
#include "app/ui/world/plan_panel.h"

#include "app/core/sqlite_db.h"
#include "app/core/storage.h"
#include "app/ui/page/wrapping_widgets.h"
#include "app/ui/page/narrow_fit.h"
#include "app/ui/page/page_frame.h"
#include "app/ui/page/prompter.h"
#include "app/ui/theme/icons.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace orvel {

namespace {

const QString kTitle = QStringLiteral("Цели");

}  // namespace

// Ten stages in working order, from the idea to publication, handed to the store as one list.
const QStringList PlanPanel::TEMPLATE{
    QStringLiteral("Идея и замысел"),       QStringLiteral("Синопсис"),        QStringLiteral("План глав"),
    QStringLiteral("Карточки героев и мира"), QStringLiteral("Черновик"),        QStringLiteral("Саморедактура"),
    QStringLiteral("Внешняя вычитка"),      QStringLiteral("Финальная версия"), QStringLiteral("Обложка и аннотация"),
    QStringLiteral("Публикация"),
};

PlanPanel::PlanPanel(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    list = new QListWidget(this);
    fit_list_to_width(list);
    layout->addWidget(list, 1);
    // In a narrow dock the buttons go onto a second line and keep their labels.
    auto* row = new FlowLayout();
    add_button = new CompactButton(icon("plus-light"), QStringLiteral("+ Этап"), this);
    template_button = new CompactButton(icon("checks-light"), QStringLiteral("Заполнить по шаблону"), this);
    delete_button = new CompactButton(icon("trash-light"), QStringLiteral("Удалить"), this);
    for (QPushButton* button : {add_button, template_button, delete_button}) row->addWidget(button);
    layout->addLayout(row);

    // This signal reports any change to an item's data, not just a tick by the user.
    connect(list, &QListWidget::itemChanged, this, &PlanPanel::_on_item_changed);
    connect(add_button, &QPushButton::clicked, this, &PlanPanel::_add);
    connect(template_button, &QPushButton::clicked, this, &PlanPanel::_fill_from_template);
    connect(delete_button, &QPushButton::clicked, this, &PlanPanel::_delete);
}

// The constructor loads nothing, so the list stays empty until a store is set here. The pointer is
// not owned, and null empties the list.
void PlanPanel::set_storage(Storage* storage) {
    storage_ = storage;
    reload();
}

bool PlanPanel::_call(const std::function<void()>& call) { return prompter_.guard(this, kTitle, call); }

void PlanPanel::reload() {
    StorageRows items;
    // A refused read returns before the list is cleared, so the old stages stay visible.
    if (storage_ && !_call([&] { items = storage_->plan(); })) return;
    // Setting the check marks must not reach toggle_plan.
    const QSignalBlocker blocker(list);
    list->clear();
    if (!storage_) return;
    for (const StorageRow& stage : std::as_const(items)) {
        auto* item = new QListWidgetItem(stage.text(QStringLiteral("title")), list);
        // Without the editable flag a title cannot be changed in place, so a change made by the
        // user in the list is a tick.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // Only a stored 1 shows as checked; any other number leaves the box empty.
        item->setCheckState(stage.integer(QStringLiteral("done")) == 1 ? Qt::Checked : Qt::Unchecked);
        // The tick handler and the deletion both find the stage by this id.
        item->setData(Qt::UserRole, stage.id());
    }
}

void PlanPanel::_on_item_changed(QListWidgetItem* item) {
    if (!storage_ || !item) return;
    // The item already has its new state when the signal arrives, so this is the value to store.
    const bool done = item->checkState() == Qt::Checked;
    if (_call([&] { storage_->toggle_plan(item->data(Qt::UserRole).toLongLong(), done); })) return;
    // The store kept the old state: so does the row.
    const QSignalBlocker blocker(list);
    // Puts back the opposite of what was tried: a refused tick has done true and becomes unchecked
    // again. Unblocked, this would call the handler and the store once more.
    item->setCheckState(done ? Qt::Unchecked : Qt::Checked);
}

void PlanPanel::_add() {
    if (!storage_) return;
    const std::optional<QString> title =
        prompter_->text(this, QStringLiteral("Новый этап"), QStringLiteral("Название этапа:"));
    // Cancelling and entering only blanks both leave the plan unchanged.
    if (!title || title->trimmed().isEmpty()) return;
    // Stored without outer blanks, so " Синопсис " is added as "Синопсис".
    if (_call([&] { storage_->add_plan(title->trimmed()); })) reload();
}

void PlanPanel::_fill_from_template() {
    if (!storage_) return;
    // All the missing stages or none of them.
    const bool written = _call([&] { storage_->add_missing_plan(TEMPLATE); });
    // Reread from the store, since the new stages need their ids before they can be ticked or
    // deleted.
    if (written) reload();
}

void PlanPanel::_delete() {
    const QListWidgetItem* item = list->currentItem();
    if (!storage_ || !item) return;
    // Copied out before the question, so the item itself is not needed once the dialog closes.
    const qint64 id = item->data(Qt::UserRole).toLongLong();
    if (!prompter_->question(this, QStringLiteral("Удаление"), QStringLiteral("Удалить этап?"))) return;
    if (_call([&] { storage_->delete_plan(id); })) reload();
}

}  // namespace orvel
