#pragma once

#include <QDialog>

class QDateEdit;

namespace orvel {

// Asks for the release date of the typical plan; `value` is read after acceptance.
class ReleasePlanDialog : public QDialog {
    Q_OBJECT

public:
    explicit ReleasePlanDialog(QWidget* parent = nullptr);

    // The chosen date as ISO text.
    QString value() const;

    QDateEdit* date_edit = nullptr;
};

}  // namespace orvel
