#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace orvel {

struct ImportedBook;

// "Проверка импортированной рукописи": the chapters and scenes read from a manuscript with
// their character counts, and the title of the new book. Nothing is written here; after
// acceptance `book.title` holds the confirmed title.
class ImportPreviewDialog : public QDialog {
    Q_OBJECT

public:
    ImportPreviewDialog(ImportedBook& book, QWidget* parent = nullptr);

    // The parts tests drive.
    QLineEdit* title_field = nullptr;
    QLabel* summary_label = nullptr;
    QTreeWidget* tree = nullptr;
    QPushButton* create_button = nullptr;

    // "Создать проект": accepts with the trimmed title; an empty title keeps the dialog open.
    void _create();

private:
    ImportedBook& book_;
};

}  // namespace orvel
