/*
 * Edits one release task in a modal form. The constructor builds the fields with their defaults
 * and then overwrites them from a stored row when one is given; `values` turns what the fields
 * hold back into a task record. The dialog writes nothing to the storage: its caller runs it,
 * checks that it was accepted and stores the result. Saving needs a title that is more than
 * spaces, which `_update_save` checks once at the start and again after each change of the title.
 */
#include "app/ui/release/publication_task_dialog.h"

#include "app/config/clock.h"
#include "app/services/release/publication_calendar.h"
#include "app/ui/page/labels.h"
#include "app/ui/theme/object_names.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace orvel {

PublicationTaskDialog::PublicationTaskDialog(const std::optional<StorageRow>& task, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Задача выпуска"));
    resize(500, 360);

    title_edit = new QLineEdit(this);
    title_edit->setMaxLength(240);
    title_edit->setPlaceholderText(QStringLiteral("Например: проверить карточку книги"));
    category_box = new QComboBox(this);
    category_box->addItems(release::CATEGORIES);
    due_edit = new QDateEdit(clock::now().date(), this);
    due_edit->setCalendarPopup(true);
    due_edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    reminder_box = new QSpinBox(this);
    // The special text set below replaces the number at the lowest value, so 0 reads as a reminder
    // on the day itself and 1 as "1 дн.". A stored reminder outside 0–90 is held to the nearer end
    // by the box.
    reminder_box->setRange(0, 90);
    reminder_box->setValue(1);
    reminder_box->setSuffix(QStringLiteral(" дн."));
    reminder_box->setSpecialValueText(QStringLiteral("В день события"));
    note_edit = new QPlainTextEdit(this);
    note_edit->setMaximumHeight(110);
    note_edit->setPlaceholderText(QStringLiteral("Контекст, ссылка, ответственный или ожидаемый результат"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Задача:"), title_edit);
    form->addRow(QStringLiteral("Этап:"), category_box);
    form->addRow(QStringLiteral("Срок:"), due_edit);
    form->addRow(QStringLiteral("Напомнить:"), reminder_box);
    form->addRow(QStringLiteral("Заметка:"), note_edit);

    auto* buttons = new QDialogButtonBox(this);
    save_button = buttons->addButton(QStringLiteral("Сохранить"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(wrapped_label(QStringLiteral("Напоминание хранится в книге и появляется в календаре ORVEL. "
                                                   "Для системного календаря экспортируйте план в .ics."),
                                    object_names::mutedLabel));
    layout->addStretch(1);
    layout->addWidget(buttons);

    if (task) {
        title_edit->setText(task->text(QStringLiteral("title")));
        // A stored stage that the list lacks gives -1 and leaves the first stage selected;
        // accepting the dialog then stores that first stage.
        const int stage = category_box->findText(task->text(QStringLiteral("category")));
        if (stage >= 0) category_box->setCurrentIndex(stage);
        try {
            due_edit->setDate(parse_iso_date(task->text(QStringLiteral("due_date"))));
        } catch (const std::exception&) {
            // An unreadable stored date leaves today in the field.
        }
        reminder_box->setValue(int(task->integer(QStringLiteral("reminder_days"))));
        note_edit->setPlainText(task->text(QStringLiteral("note")));
    }
    // Connected after the fields are filled, so the state of the button is set by the direct call
    // that follows, for a blank new task and a stored one alike.
    connect(title_edit, &QLineEdit::textChanged, this, &PublicationTaskDialog::_update_save);
    _update_save();
}

// The due day goes out as year, month, day with leading zeros, so the calendar page can compare
// due days as plain text.
PublicationTask PublicationTaskDialog::values() const {
    return {title_edit->text().trimmed(), category_box->currentText(), due_edit->date().toString(Qt::ISODate),
            reminder_box->value(), note_edit->toPlainText().trimmed()};
}

void PublicationTaskDialog::_update_save() { save_button->setEnabled(!title_edit->text().trimmed().isEmpty()); }

}  // namespace orvel
