/*
 * Shows the analysed incoming review items in a checkable list, lets the editor choose among them,
 * and closes as accepted only when something is chosen. The constructor builds one row per
 * candidate and stores in it the candidate's index, which the other methods use to get back to the
 * kind, status and item. The check boxes are the only record of the choice: the bulk buttons write
 * them, the summary counts them, and selected_feedback() reads them when asked. Filtering merely
 * hides rows, so a checked row stays chosen while out of sight. Changes of checks or filter end in
 * _update_summary(), which also enables or disables the import button.
 */
#include "app/ui/review/review_import_dialog.h"

#include "app/core/count_words.h"
#include "app/ui/page/labels.h"
#include "app/ui/page/prompter.h"
#include "app/ui/theme/object_names.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace orvel {

namespace {

// Holds a row's index in candidates_. The order of candidates_ must not change once the rows
// exist, or rows would resolve to other candidates.
constexpr int CandidateRole = Qt::UserRole;
constexpr qsizetype PREVIEW_LIMIT = 120;

using namespace review;

// A status absent from the summary counts as zero.
int count_of(const ReviewImportAnalysis& analysis, const QString& status) {
    return analysis.summary.value(status, 0);
}

}  // namespace

// A prompter passed in stays the caller's and must outlive the dialog, because only its pointer is
// kept. With null the dialog creates and owns a QtPrompter.
ReviewImportDialog::ReviewImportDialog(const ReviewImportAnalysis& analysis, QWidget* parent, Prompter* prompter)
    : QDialog(parent), candidates_(analysis.items), prompter_(prompter) {
    if (!prompter_) {
        own_prompter_ = std::make_unique<QtPrompter>();
        prompter_ = own_prompter_.get();
    }
    setWindowTitle(QStringLiteral("Приёмка правок редактора"));
    setMinimumSize(820, 590);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(plain_label(QStringLiteral("ПРИЁМКА ПРАВОК"), object_names::panelEyebrow, this));
    // The reviewer and the round are typed by the editor: plain text, never markup.
    const QString reviewer = analysis.reviewer.name.isEmpty() ? QStringLiteral("Редактор не указан")
                                                              : analysis.reviewer.name;
    const QString round = analysis.reviewer.round.isEmpty() ? QStringLiteral("без названия раунда")
                                                            : analysis.reviewer.round;
    title_label = plain_label(reviewer + QStringLiteral(" · ") + round, object_names::sectionTitle, this, true);
    layout->addWidget(title_label);
    layout->addWidget(plain_label(QStringLiteral("Проверьте входящие комментарии и замены. Дубли и правки к удалённым "
                                                 "сценам не попадут в проект; потерянные цитаты можно выбрать вручную."),
                                  QLatin1StringView(), this, true));
    // The same three statuses form the last filter entry below. With 2 duplicates, 1 missing scene
    // and no invalid item, the line reports 3 skipped.
    const int skipped = count_of(analysis, STATUS_DUPLICATE) + count_of(analysis, STATUS_MISSING_SCENE) +
                        count_of(analysis, STATUS_INVALID);
    overview_label = plain_label(QStringLiteral("Готово: %1 · цитата найдена заново: %2 · требует решения: %3 · "
                                                "пропущено: %4")
                                     .arg(count_of(analysis, STATUS_READY))
                                     .arg(count_of(analysis, STATUS_RELOCATED))
                                     .arg(count_of(analysis, STATUS_MISSING_QUOTE))
                                     .arg(skipped),
                                 object_names::emptyStateHint, this, true);
    layout->addWidget(overview_label);
    // What the reader changed to hold the file to the page's limits.
    if (!analysis.notes.isEmpty()) {
        // Created only when there are notes; otherwise the layout has no such label.
        notes_label = plain_label(analysis.notes.join(QLatin1Char('\n')), object_names::emptyStateHint, this, true);
        layout->addWidget(notes_label);
    }

    auto* controls = new QHBoxLayout;
    status_filter = new QComboBox(this);
    // Each entry carries the list of statuses it lets through. The empty list here means no
    // filtering, not "show nothing".
    status_filter->addItem(QStringLiteral("Все статусы"), QStringList());
    status_filter->addItem(QStringLiteral("Готовые"), QStringList{STATUS_READY});
    status_filter->addItem(QStringLiteral("Цитата найдена"), QStringList{STATUS_RELOCATED});
    status_filter->addItem(QStringLiteral("Требуют решения"), QStringList{STATUS_MISSING_QUOTE});
    status_filter->addItem(QStringLiteral("Не будут импортированы"),
                           QStringList{STATUS_INVALID, STATUS_DUPLICATE, STATUS_MISSING_SCENE});
    controls->addWidget(status_filter);
    const auto button = [this, controls](const QString& text) {
        auto* made = new QPushButton(text, this);
        // Push buttons in a QDialog are auto-default unless told otherwise, so Enter could trigger
        // a bulk selection change instead of the import.
        made->setAutoDefault(false);
        controls->addWidget(made);
        return made;
    };
    ready_button = button(QStringLiteral("Выбрать готовые"));
    allowed_button = button(QStringLiteral("Выбрать допустимые"));
    clear_button = button(QStringLiteral("Снять всё"));
    controls->addStretch(1);
    layout->addLayout(controls);

    list = new QTreeWidget(this);
    list->setColumnCount(3);
    list->setHeaderLabels({QStringLiteral("Входящая правка"), QStringLiteral("Сцена"), QStringLiteral("Статус")});
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setUniformRowHeights(true);
    // With the last section no longer stretching, the spare width goes to the preview column and
    // the other two fit their contents.
    list->header()->setStretchLastSection(false);
    list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    list->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    list->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    layout->addWidget(list, 1);

    summary_label = plain_label(QString(), object_names::exportSelectionSummary, this);
    layout->addWidget(summary_label);

    auto* buttons = new QDialogButtonBox(this);
    import_button = buttons->addButton(QStringLiteral("Импортировать выбранное"), QDialogButtonBox::AcceptRole);
    cancel_button = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &ReviewImportDialog::_accept_selection);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The rows are made without a parent; addTopLevelItems() below hands them to the tree, which
    // then owns and deletes them.
    QList<QTreeWidgetItem*> rows;
    rows.reserve(candidates_.size());
    for (qsizetype index = 0; index < candidates_.size(); ++index) {
        const ReviewImportCandidate& candidate = candidates_.at(index);
        auto* row = new QTreeWidgetItem;
        row->setData(0, CandidateRole, index);
        row->setText(0, _preview(candidate));
        row->setText(1, candidate.scene_title);
        row->setText(2, candidate.status_label);
        const QString tip = plain_tool_tip(candidate.detail);
        row->setToolTip(0, tip);
        row->setToolTip(2, tip);
        if (candidate.selectable) {
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            row->setCheckState(0, candidate.selected ? Qt::Checked : Qt::Unchecked);
        } else {
            // A new QTreeWidgetItem is user-checkable by default, so the flag has to be left out
            // explicitly. Its absence is what later passes test to skip rows that cannot be
            // imported.
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        }
        rows.append(row);
    }
    list->addTopLevelItems(rows);

    // The check box lives in column 0, so changes in other columns cannot affect the counts.
    connect(list, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int column) {
        if (column == 0) _update_summary();
    });
    // Connected after the entries are added: the first addItem() changes the current index, and
    // _apply_filter() needs the list to exist.
    connect(status_filter, &QComboBox::currentIndexChanged, this, &ReviewImportDialog::_apply_filter);
    connect(ready_button, &QPushButton::clicked, this, [this] { _set_checked({STATUS_READY, STATUS_RELOCATED}); });
    connect(allowed_button, &QPushButton::clicked, this,
            [this] { _set_checked({STATUS_READY, STATUS_RELOCATED, STATUS_MISSING_QUOTE}); });
    connect(clear_button, &QPushButton::clicked, this, [this] { _set_checked({}); });
    // Sets the initial text and button state from the checks the candidates arrived with.
    _update_summary();
}

ReviewImportDialog::~ReviewImportDialog() = default;

// Whitespace is collapsed before the cut, so line breaks become spaces and do not use up the
// limit. A quote "a", line break, "b" with replacement "c" reads: Замена · «a b» → «c».
QString ReviewImportDialog::_preview(const ReviewImportCandidate& candidate) {
    QString line;
    if (candidate.kind == KIND_SUGGESTION) {
        line = QStringLiteral("Замена · «") + candidate.item.quote + QStringLiteral("» → «") +
               candidate.item.replacement + QStringLiteral("»");
    } else {
        line = QStringLiteral("Комментарий · ") + candidate.item.comment;
    }
    return cut_preview(line.simplified(), PREVIEW_LIMIT, PREVIEW_LIMIT - 3);
}

// Walks the rows in list order, hidden ones included, and sorts the checked items into suggestions
// and comments.
ReviewImportDialog::Selection ReviewImportDialog::selected_feedback() const {
    Selection selection;
    for (int index = 0; index < list->topLevelItemCount(); ++index) {
        const QTreeWidgetItem* row = list->topLevelItem(index);
        if (!(row->flags() & Qt::ItemIsUserCheckable) || row->checkState(0) != Qt::Checked) continue;
        const ReviewImportCandidate& candidate = candidates_.at(row->data(0, CandidateRole).toLongLong());
        if (!candidate.selectable) continue;
        (candidate.kind == KIND_SUGGESTION ? selection.suggestions : selection.comments).append(candidate.item);
    }
    return selection;
}

// Replaces the current choice rather than adding to it: checkable rows with a listed status become
// checked, the others unchecked. An empty set therefore clears everything. Rows hidden by the
// filter change too.
void ReviewImportDialog::_set_checked(const QSet<QString>& statuses) {
    {
        // One summary for the whole change, not one per row.
        const QSignalBlocker blocker(list);
        for (int index = 0; index < list->topLevelItemCount(); ++index) {
            QTreeWidgetItem* row = list->topLevelItem(index);
            if (!(row->flags() & Qt::ItemIsUserCheckable)) continue;
            const QString& status = candidates_.at(row->data(0, CandidateRole).toLongLong()).status;
            const Qt::CheckState wanted = statuses.contains(status) ? Qt::Checked : Qt::Unchecked;
            if (row->checkState(0) != wanted) row->setCheckState(0, wanted);
        }
    }
    // Needed because the blocked itemChanged signals never reached the summary.
    _update_summary();
}

void ReviewImportDialog::_apply_filter() {
    const QStringList shown = status_filter->currentData().toStringList();
    for (int index = 0; index < list->topLevelItemCount(); ++index) {
        QTreeWidgetItem* row = list->topLevelItem(index);
        const QString& status = candidates_.at(row->data(0, CandidateRole).toLongLong()).status;
        row->setHidden(!shown.isEmpty() && !shown.contains(status));
    }
    _update_summary();
}

// Chosen and shown are counted independently. With 2 comments and 1 suggestion checked and a
// filter leaving one row visible, it reports 3 chosen, 2 comments, 1 suggestion, 1 shown.
void ReviewImportDialog::_update_summary() {
    int comments = 0;
    int suggestions = 0;
    int visible = 0;
    for (int index = 0; index < list->topLevelItemCount(); ++index) {
        const QTreeWidgetItem* row = list->topLevelItem(index);
        if (!row->isHidden()) ++visible;
        if (!(row->flags() & Qt::ItemIsUserCheckable) || row->checkState(0) != Qt::Checked) continue;
        if (candidates_.at(row->data(0, CandidateRole).toLongLong()).kind == KIND_SUGGESTION) {
            ++suggestions;
        } else {
            ++comments;
        }
    }
    summary_label->setText(QStringLiteral("Выбрано: %1 · комментариев: %2 · замен: %3 · показано: %4")
                               .arg(comments + suggestions)
                               .arg(comments)
                               .arg(suggestions)
                               .arg(visible));
    import_button->setEnabled(comments + suggestions > 0);
}

// An empty choice brings up a message and leaves the dialog open.
void ReviewImportDialog::_accept_selection() {
    if (selected_feedback().size() == 0) {
        prompter_->information(this, QStringLiteral("Нечего импортировать"),
                               QStringLiteral("Выберите хотя бы одну допустимую правку."));
        return;
    }
    // The base class must be named: a plain accept() would come back here through the override and
    // recurse without end.
    QDialog::accept();
}

// Code that calls accept() directly passes the same check for an empty choice as the import
// button.
void ReviewImportDialog::accept() { _accept_selection(); }

}  // namespace orvel
