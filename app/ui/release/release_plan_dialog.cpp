/*
 * Asks for one date in a modal form. The constructor builds a calendar field with a preset date
 * and wires the two buttons to accept and reject. The field itself is the only state: value()
 * reads it whenever called, so after acceptance it gives what the user left there.
 */
#include "app/ui/release/release_plan_dialog.h"

#include "app/config/clock.h"
#include "app/services/release/publication_calendar.h"
#include "app/ui/page/labels.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace orvel {

ReleasePlanDialog::ReleasePlanDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Типовой план выпуска"));
    resize(440, 220);
    // One calendar month on (31 January gives the last day of February), but never so soon that
    // the plan's first milestone would already be overdue on the day it is made.
    const QDate today = clock::now().date();
    // The later of the two dates wins. It is a starting value, not a lower limit: value() returns
    // an earlier date if the user picks one.
    date_edit = new QDateEdit(std::max(today.addMonths(1), release::earliest_plan_release(today)), this);
    date_edit->setCalendarPopup(true);
    date_edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Дата релиза:"), date_edit);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Создать план"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    // The box emits accepted or rejected according to the role given to each button, so the roles
    // above decide which button closes the dialog with which result.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(wrapped_label(QStringLiteral("Выберите плановую дату выхода. ORVEL добавит 9 этапов: финальную "
                                                   "вычитку, оформление, загрузку на площадки, анонс, проверки и первый "
                                                   "отчёт продаж."),
                                    {}));
    layout->addLayout(form);
    layout->addStretch(1);
    layout->addWidget(buttons);
}

// Independent of the display format: a field showing 05.03.2025 yields 2025-03-05.
QString ReleasePlanDialog::value() const { return date_edit->date().toString(Qt::ISODate); }

}  // namespace orvel
