/*
 * Shows how ready the manuscript is and leads the user to the steps still open. refresh() takes
 * one report from the storage and keeps it in report_; the labels, the bar, the list, the action
 * button and the saved text are all made from that copy, so they agree with each other until the
 * next refresh. A list row carries the key of its check, and current_check() turns the selected
 * row back into a check of report_. That check sets up the action button and is what go_to_fix()
 * sends out before the dialog closes.
 */
#include "app/ui/analysis/readiness_dialog.h"

#include "app/config/atomic_file.h"
#include "app/config/user_error.h"
#include "app/core/number_format.h"
#include "app/core/storage.h"
#include "app/ui/page/labels.h"
#include "app/ui/page/prompter.h"
#include "app/ui/theme/object_names.h"

#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvel {

namespace {

// Item data slot for the key of a check: fill_list() writes it and current_check() reads it back,
// so both have to use the same role.
constexpr int KEY_ROLE = Qt::UserRole;

}  // namespace

QString ReadinessDialog::report_file_name(const QString& title) {
    QString name = title.trimmed();
    // Replaced after trimming, so a title of spaces alone also gets the fallback name.
    if (name.isEmpty()) name = QStringLiteral("рукопись");
    for (QChar& c : name) {
        // Tested one UTF-16 unit at a time: "Мир: том 1/2" becomes "Мир_ том 1_2", and a character
        // stored as a surrogate pair turns into two underscores. The length of the name does not
        // change.
        if (!c.isLetterOrNumber() && c != QLatin1Char(' ') && c != QLatin1Char('_') && c != QLatin1Char('-')) {
            c = QLatin1Char('_');
        }
    }
    return QStringLiteral("Готовность — %1.txt").arg(name);
}

// Builds the widgets empty, connects them, and leaves all report data to the closing refresh().
// Storage and prompter are kept as references, so both must outlive the dialog.
ReadinessDialog::ReadinessDialog(Storage& storage, Prompter& prompter, QWidget* parent)
    : QDialog(parent), storage_(storage), prompter_(prompter) {
    setWindowTitle(QStringLiteral("Готовность рукописи"));
    setMinimumSize(670, 570);
    resize(760, 650);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 22);
    layout->setSpacing(14);
    layout->addWidget(wrapped_label(QStringLiteral("ЦЕНТР ВЫПУСКА"), object_names::panelEyebrow));
    layout->addWidget(wrapped_label(QStringLiteral("Готовность рукописи"), object_names::nextActionTitle));
    layout->addWidget(wrapped_label(QStringLiteral("Локальная проверка книги перед передачей редактору или "
                                                   "публикацией. Текст рукописи никуда не отправляется."),
                                    object_names::dashboardSubtitle));

    auto* summary = new QFrame(this);
    summary->setObjectName(object_names::nextAction);
    auto* summary_layout = new QHBoxLayout(summary);
    summary_layout->setContentsMargins(18, 15, 18, 15);
    score_ = new QLabel(summary);
    score_->setObjectName(object_names::dashboardMetric);
    score_->setMinimumWidth(74);
    summary_layout->addWidget(score_, 0, Qt::AlignTop);
    auto* right = new QVBoxLayout();
    stage_ = wrapped_label(QString(), object_names::nextActionTitle);
    counts_ = wrapped_label(QString(), object_names::dashboardSubtitle);
    right->addWidget(stage_);
    right->addWidget(counts_);
    summary_layout->addLayout(right, 1);
    layout->addWidget(summary);

    progress_ = new QProgressBar(this);
    // With this range the percentage that %p prints equals the score itself: a score of 64 reads
    // "64 из 100".
    progress_->setRange(0, 100);
    progress_->setFormat(QStringLiteral("%p из 100"));
    layout->addWidget(progress_);
    categories_ = wrapped_label(QString(), object_names::dashboardSubtitle);
    layout->addWidget(categories_);

    auto* list_head = new QHBoxLayout();
    list_head->addWidget(new QLabel(QStringLiteral("Что осталось сделать"), this));
    list_head->addStretch(1);
    show_done_ = new QCheckBox(QStringLiteral("Показывать выполненное"), this);
    list_head->addWidget(show_done_);
    layout->addLayout(list_head);
    list_ = new QListWidget(this);
    layout->addWidget(list_, 1);

    auto* buttons = new QHBoxLayout();
    auto* refresh_button = new QPushButton(QStringLiteral("Обновить"), this);
    auto* save_button = new QPushButton(QStringLiteral("Сохранить отчёт…"), this);
    action_ = new QPushButton(QStringLiteral("Перейти"), this);
    action_->setObjectName(object_names::primaryAction);
    auto* close_button = new QPushButton(QStringLiteral("Закрыть"), this);
    // Push buttons in a QDialog are auto-default unless told otherwise, so Enter pressed in the
    // list could trigger one of them, for example saving or leaving the dialog.
    for (QPushButton* button : {refresh_button, save_button, action_, close_button}) button->setAutoDefault(false);
    buttons->addWidget(refresh_button);
    buttons->addWidget(save_button);
    buttons->addStretch(1);
    buttons->addWidget(action_);
    buttons->addWidget(close_button);
    layout->addLayout(buttons);

    connect(refresh_button, &QPushButton::clicked, this, &ReadinessDialog::refresh);
    connect(save_button, &QPushButton::clicked, this, &ReadinessDialog::save_report);
    connect(action_, &QPushButton::clicked, this, &ReadinessDialog::go_to_fix);
    connect(close_button, &QPushButton::clicked, this, &QDialog::reject);
    // The toggle only filters the report already held; the manuscript is not assessed again. Qt
    // drops the signal's bool because the slot takes no argument.
    connect(show_done_, &QCheckBox::toggled, this, &ReadinessDialog::fill_list);
    connect(list_, &QListWidget::currentRowChanged, this, &ReadinessDialog::update_action_button);
    // A double click takes the same path as the button. The button is disabled for a finished
    // check but the row is not, which is why go_to_fix() tests for that case itself.
    connect(list_, &QListWidget::itemDoubleClicked, this, &ReadinessDialog::go_to_fix);

    // Has to come last: refresh() writes to every label, the bar, the list and the action button,
    // so all of them must exist by now.
    refresh();
}

// Assesses the manuscript anew and redraws everything. Replacing report_ invalidates any pointer
// that current_check() returned earlier, so such a pointer must not be held across this call.
void ReadinessDialog::refresh() {
    report_ = assess_manuscript(storage_);
    score_->setText(QStringLiteral("%1/100").arg(report_.score));
    stage_->setText(report_.stage);
    // The four values go in through a single arg() call, which fills all the places in one pass,
    // so text already inserted is not searched for place markers again.
    counts_->setText(QStringLiteral("%1 · %2 · %3 · осталось шагов: %4")
                         .arg(plural_count(report_.chapters, u"глава", u"главы", u"глав"),
                              plural_count(report_.scenes, u"сцена", u"сцены", u"сцен"),
                              plural_count(report_.words, u"слово", u"слова", u"слов"),
                              QString::number(report_.pending.size())));
    progress_->setValue(report_.score);
    QStringList parts;
    for (const ReadinessCategory& category : std::as_const(report_.categories)) {
        parts << QStringLiteral("%1: %2/%3").arg(category.name, QString::number(category.score),
                                                 QString::number(category.maximum));
    }
    categories_->setText(parts.join(QStringLiteral("   ·   ")));
    fill_list();
}

// Rebuilds the rows from report_ without touching the storage, keeping the selected check by key
// because row numbers shift when finished checks appear or vanish.
void ReadinessDialog::fill_list() {
    // Read before clear(), which deletes the items.
    const QString remembered = list_->currentItem() ? list_->currentItem()->data(KEY_ROLE).toString() : QString();
    // While signals are blocked, clearing and filling do not run update_action_button() for
    // passing selections. That is also why it is called by hand at the end.
    const QSignalBlocker quiet(list_);
    list_->clear();
    int current = -1;
    for (const ReadinessCheck& check : std::as_const(report_.checks)) {
        if (check.ready && !show_done_->isChecked()) continue;
        auto* item = new QListWidgetItem(QStringLiteral("%1  %2\n    %3")
                                             .arg(check.ready ? QStringLiteral("✓") : QStringLiteral("•"), check.label,
                                                  check.detail),
                                         list_);
        item->setToolTip(plain_tool_tip(check.action));
        item->setData(KEY_ROLE, check.key);
        // The item was appended by its constructor, so its row is the last one at this point.
        if (check.key == remembered) current = list_->count() - 1;
    }
    // If the remembered check is gone, say because it is now finished and hidden, the first row is
    // taken. An empty list keeps -1, which means no selection.
    if (current < 0 && list_->count() > 0) current = 0;
    list_->setCurrentRow(current);
    update_action_button();
}

// Finds the check behind the selected row. The result points into report_.checks and is null when
// nothing is selected or no check has that key.
const ReadinessCheck* ReadinessDialog::current_check() const {
    const QListWidgetItem* item = list_->currentItem();
    if (!item) return nullptr;
    const QString key = item->data(KEY_ROLE).toString();
    for (const ReadinessCheck& check : report_.checks) {
        if (check.key == key) return &check;
    }
    return nullptr;
}

void ReadinessDialog::update_action_button() {
    const ReadinessCheck* check = current_check();
    // A finished check can be selected when finished ones are shown; it then counts as nothing to
    // do, and the button goes back to its neutral, disabled state.
    const bool failing = check && !check->ready;
    action_->setEnabled(failing);
    action_->setText(failing ? check->action : QStringLiteral("Перейти"));
}

void ReadinessDialog::go_to_fix() {
    const ReadinessCheck* check = current_check();
    if (!check || check->ready) return;
    // current_check() points into report_. A receiver that calls refresh() during the signal would
    // replace that report, so the signal carries a copy of its own.
    const ReadinessCheck copy = *check;
    emit action_requested(copy);
    accept();
}

void ReadinessDialog::save_report() {
    // The report is written as last computed and in full, whatever the checkbox hides from the
    // list. The proposed name is placed in the project folder.
    const QString proposed =
        QDir(storage_.project_dir()).filePath(report_file_name(storage_.get_meta(QStringLiteral("title"))));
    std::optional<QString> path = prompter_.save_file(this, QStringLiteral("Сохранить отчёт о готовности"), proposed,
                                                      QStringLiteral("Текстовый отчёт (*.txt)"));
    if (!path || path->isEmpty()) return;
    // "отчёт" becomes "отчёт.txt", while "отчёт.TXT" is left alone because case is ignored.
    if (!path->endsWith(QLatin1String(".txt"), Qt::CaseInsensitive)) *path += QStringLiteral(".txt");
    try {
        write_file_atomically(*path, format_readiness_report(report_).toUtf8());
    } catch (const UserError& error) {
        // The dialog stays open after a failed write, so the user can try another place with the
        // same report.
        prompter_.critical(this, QStringLiteral("Отчёт не сохранён"), error.message());
        return;
    }
    prompter_.information(this, QStringLiteral("Отчёт сохранён"), QStringLiteral("Файл создан:\n") + *path);
}

}  // namespace orvel
