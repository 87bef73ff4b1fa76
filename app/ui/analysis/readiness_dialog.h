#pragma once

#include "app/services/analysis/manuscript_readiness.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;

namespace orvel {

class Prompter;
class Storage;

// «Готовность рукописи»: the score and stage of the local readiness audit, the open steps, the
// text report, and a way to the place where a chosen step is fixed (`action_requested`, which
// the window handles before the dialog closes).
class ReadinessDialog : public QDialog {
    Q_OBJECT

public:
    // "Готовность — {title}.txt": the title trimmed ("рукопись" when blank), every character
    // other than a letter, a digit, a space, "_" or "-" made "_".
    static QString report_file_name(const QString& title);

    ReadinessDialog(Storage& storage, Prompter& prompter, QWidget* parent = nullptr);

    void refresh();
    void fill_list();
    void go_to_fix();
    void save_report();

    const ReadinessReport& report() const { return report_; }
    QLabel* score_label() const { return score_; }
    QLabel* stage_label() const { return stage_; }
    QLabel* counts_label() const { return counts_; }
    QLabel* categories_label() const { return categories_; }
    QProgressBar* progress() const { return progress_; }
    QCheckBox* show_done() const { return show_done_; }
    QListWidget* checks() const { return list_; }
    QPushButton* action_button() const { return action_; }

signals:
    void action_requested(const orvel::ReadinessCheck& check);

private:
    void update_action_button();
    const ReadinessCheck* current_check() const;

    Storage& storage_;
    Prompter& prompter_;
    ReadinessReport report_;
    QLabel* score_ = nullptr;
    QLabel* stage_ = nullptr;
    QLabel* counts_ = nullptr;
    QLabel* categories_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QCheckBox* show_done_ = nullptr;
    QListWidget* list_ = nullptr;
    QPushButton* action_ = nullptr;
};

}  // namespace orvel
