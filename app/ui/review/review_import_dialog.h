#pragma once

#include "app/services/review/review_import.h"

#include <QDialog>
#include <QList>
#include <QSet>

#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace orvel {

class Prompter;

// "Приёмка правок редактора": every item of an editor's feedback file as the analysis weighed
// it, so that nothing reaches the book unseen. Only items that may be imported carry a check
// box. The filter only hides rows: a hidden ticked row is still imported.
class ReviewImportDialog : public QDialog {
    Q_OBJECT

public:
    // The ticked rows' items, copied, in row order: what `import_review_feedback` takes.
    struct Selection {
        QList<ReviewImportRow> comments;
        QList<ReviewImportRow> suggestions;
        qsizetype size() const { return comments.size() + suggestions.size(); }
    };

    // `prompter` asks the dialog's own question (nothing ticked); Qt's boxes without one.
    explicit ReviewImportDialog(const review::ReviewImportAnalysis& analysis, QWidget* parent = nullptr,
                                Prompter* prompter = nullptr);
    ~ReviewImportDialog() override;

    Selection selected_feedback() const;

    // A row's first column: "Комментарий · …" or "Замена · «…» → «…»", white space runs as one
    // blank, at most 120 characters (117 and "…").
    static QString _preview(const review::ReviewImportCandidate& candidate);

    // Ticks the tickable rows whose status is in `statuses`, hidden ones too, and unticks the
    // other tickable rows; the summary is redone once.
    void _set_checked(const QSet<QString>& statuses);
    void _apply_filter();
    void _update_summary();
    // Accepts only with at least one ticked row.
    void _accept_selection();
    void accept() override;

    // The parts tests drive.
    QLabel* title_label = nullptr;
    QLabel* overview_label = nullptr;
    QLabel* notes_label = nullptr;  // only when the reader changed something
    QComboBox* status_filter = nullptr;
    QPushButton* ready_button = nullptr;
    QPushButton* allowed_button = nullptr;
    QPushButton* clear_button = nullptr;
    QTreeWidget* list = nullptr;
    QLabel* summary_label = nullptr;
    QPushButton* import_button = nullptr;
    QPushButton* cancel_button = nullptr;

private:
    QList<review::ReviewImportCandidate> candidates_;
    Prompter* prompter_ = nullptr;
    std::unique_ptr<Prompter> own_prompter_;
};

}  // namespace orvel
