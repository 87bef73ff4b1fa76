#pragma once

#include "app/core/release_records.h"
#include "app/core/storage_row.h"

#include <QDialog>

#include <optional>

class QComboBox;
class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace orvel {

// The modal editor of one publication task; `values` is read after acceptance.
class PublicationTaskDialog : public QDialog {
    Q_OBJECT

public:
    // With a stored task (a row of `publication_tasks`) the fields start from it.
    explicit PublicationTaskDialog(const std::optional<StorageRow>& task = std::nullopt, QWidget* parent = nullptr);

    // Title and note trimmed, the stage, the due day as ISO text, the reminder in days.
    PublicationTask values() const;

    QLineEdit* title_edit = nullptr;
    QComboBox* category_box = nullptr;
    QDateEdit* due_edit = nullptr;
    QSpinBox* reminder_box = nullptr;
    QPlainTextEdit* note_edit = nullptr;
    QPushButton* save_button = nullptr;

private:
    void _update_save();
};

}  // namespace orvel
