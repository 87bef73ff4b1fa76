#pragma once

#include "app/services/project/project_journey.h"

#include <QDialog>
#include <QString>

#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace orvel {

class Prompter;

// The folder offered for a new book: "Новая книга" beside the last project's folder, or
// ~/Documents/ORVEL/Новая книга when there is no last project.
QString proposed_project_folder(const QString& last_project);

// The new-book dialog: the folder and the profile of the book. "Создать книгу" checks the
// title and the folder and keeps the dialog open on the first problem; a folder that does
// not exist yet is accepted (the caller creates it).
class NewProjectDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int DEFAULT_GOAL = 80000;
    static constexpr int MAX_GOAL = 2000000;
    static constexpr int GOAL_STEP = 5000;

    // The dialog asks its questions through `prompter` (the window's); without one it uses
    // the standard boxes.
    explicit NewProjectDialog(const QString& start_dir, QWidget* parent = nullptr, Prompter* prompter = nullptr);
    ~NewProjectDialog() override;

    // The folder field without surrounding blanks, as an absolute path.
    QString project_dir() const;
    journey::ProjectProfile profile() const;

    void accept() override;

    QLineEdit* folder_edit = nullptr;
    QToolButton* browse_button = nullptr;
    QLineEdit* title_edit = nullptr;
    QLineEdit* author_edit = nullptr;
    QComboBox* genre_combo = nullptr;
    QComboBox* structure_combo = nullptr;
    QSpinBox* goal_spin = nullptr;
    QCheckBox* deadline_check = nullptr;
    QDateEdit* deadline_edit = nullptr;
    QPushButton* create_button = nullptr;

private:
    void browse();
    Prompter& prompter();

    Prompter* prompter_ = nullptr;
    std::unique_ptr<Prompter> own_prompter_;
};

}  // namespace orvel
