/*
 * Lists the book's backup copies and lets the user make one, check one or pick one to restore.
 * `refresh` rebuilds both the health line and the list, once at construction and again after each
 * attempt to make a copy. Each list item carries its copy's full path, and checking and restoring
 * read that path from the current item. Choosing a copy to restore ends the dialog with the path
 * stored for the caller, while closing it leaves the path empty.
 */
#include "app/ui/analysis/backup_center_dialog.h"
#include "app/core/number_format.h"

#include "app/core/backup.h"
#include "app/ui/page/labels.h"
#include "app/ui/page/prompter.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/object_names.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvel {

// Protection is told from the file name alone: the ending ".enc", matched case-sensitively, gives
// "защищённая" and anything else "обычная". The file is not opened.
QString BackupCenterDialog::copy_line(const QFileInfo& copy) {
    const bool is_protected = copy.fileName().endsWith(QLatin1String(".enc"));
    return QStringLiteral("%1  ·  %2  ·  %3")
        .arg(shown_date_time(copy.lastModified()), byte_size(copy.size()),
             is_protected ? QStringLiteral("защищённая") : QStringLiteral("обычная"));
}

// The storage, the backup manager and the prompter are kept as references and must outlive the
// dialog. The reader of protected copies is moved in and owned here.
BackupCenterDialog::BackupCenterDialog(Storage& storage, BackupManager& backup, ProtectedCopyReader read_protected,
                                       Prompter& prompter, QWidget* parent)
    : QDialog(parent), storage_(storage), backup_(backup), read_protected_(std::move(read_protected)),
      prompter_(prompter) {
    setWindowTitle(QStringLiteral("Резервные копии"));
    resize(720, 540);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 14);
    layout->addWidget(wrapped_label(QStringLiteral("РЕЗЕРВНЫЕ КОПИИ КНИГИ"), object_names::panelEyebrow));
    summary_ = wrapped_label(QString(), QLatin1StringView());
    layout->addWidget(summary_);
    copies_ = new QListWidget(this);
    copies_->setAccessibleName(QStringLiteral("Список резервных копий"));
    layout->addWidget(copies_, 1);

    auto* row = new QHBoxLayout();
    auto* create = new QPushButton(icon("archive-light"), QStringLiteral("Создать копию сейчас"), this);
    auto* verify = new QPushButton(icon("shield-check-light"), QStringLiteral("Проверить выбранную"), this);
    auto* restore = new QPushButton(icon("arrow-counter-clockwise-light"), QStringLiteral("Восстановить выбранную"), this);
    for (QPushButton* button : {create, verify, restore}) {
        // Push buttons in a dialog are auto-default, so Enter could otherwise press one of these
        // three and, for example, start a restore.
        button->setAutoDefault(false);
        row->addWidget(button);
    }
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    layout->addWidget(buttons);

    connect(create, &QPushButton::clicked, this, &BackupCenterDialog::make_copy);
    connect(verify, &QPushButton::clicked, this, &BackupCenterDialog::verify_selected);
    connect(restore, &QPushButton::clicked, this, &BackupCenterDialog::restore_selected);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Comes last because it writes into `summary_` and `copies_`, which must exist by then.
    refresh();
}

// The list is emptied before the project is inspected, so if the inspection throws, no outdated
// copies stay on show. A refresh also drops the user's selection and puts it on the first row.
void BackupCenterDialog::refresh() {
    copies_->clear();
    const HealthReport report = inspect_project(storage_, backup_, read_protected_);
    summary_->setText(QStringLiteral("Рабочая база: %1. Всего копий: %2. Последняя: %3. Свободно на диске: %4.")
                          .arg(report.database_ok ? QStringLiteral("исправна") : QStringLiteral("требует внимания"),
                               QString::number(report.backup_count),
                               report.latest_backup.value_or(QStringLiteral("копий пока нет")), report.free_space));
    for (const QFileInfo& copy : backup_copies(backup_.dir)) {
        // Passing the list as parent adds the item to it, so there is no separate insert call.
        auto* item = new QListWidgetItem(copy_line(copy) + QLatin1Char('\n') + copy.fileName(), copies_);
        item->setData(ROLE, copy.absoluteFilePath());
    }
    // With a row preselected the check and restore buttons have something to act on at once. In an
    // empty list there is no current item, and both simply return.
    if (copies_->count() > 0) copies_->setCurrentRow(0);
}

// The list is refreshed before the message appears, so the new copy is already visible behind it.
// An empty result means the book's file was not on disk.
void BackupCenterDialog::make_copy() {
    const std::optional<QString> made = backup_.backup_now();
    refresh();
    if (made) {
        prompter_.information(this, QStringLiteral("Копия создана"), QStringLiteral("Файл сохранён:\n") + *made);
    } else {
        prompter_.warning(this, QStringLiteral("Копия не создана"),
                          QStringLiteral("Копия не создана: файла книги нет на диске."));
    }
}

void BackupCenterDialog::verify_selected() {
    QListWidgetItem* item = copies_->currentItem();
    if (!item) return;
    const auto [passed, message] = inspect_backup(item->data(ROLE).toString(), read_protected_);
    if (passed) {
        prompter_.information(this, QStringLiteral("Копия исправна"), message);
    } else {
        prompter_.warning(this, QStringLiteral("Копия не прошла проверку"), message);
    }
}

// The path is stored before `accept` ends the dialog, since the caller reads it afterwards. The
// copy is not checked here.
void BackupCenterDialog::restore_selected() {
    QListWidgetItem* item = copies_->currentItem();
    if (!item) return;
    restore_path = item->data(ROLE).toString();
    accept();
}

}  // namespace orvel
