#include "app/ui/release/release_plan_dialog.h"

#include "app/config/clock.h"
#include "app/ui/page/labels.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvel {

ReleasePlanDialog::ReleasePlanDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Типовой план выпуска"));
    resize(440, 220);
    // One calendar month on; 31 January gives the last day of February.
    date_edit = new QDateEdit(clock::now().date().addMonths(1), this);
    date_edit->setCalendarPopup(true);
    date_edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Дата релиза:"), date_edit);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Создать план"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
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

QString ReleasePlanDialog::value() const { return date_edit->date().toString(Qt::ISODate); }

}  // namespace orvel
