#pragma once

#include "app/services/analysis/health.h"

#include <QDialog>

#include <optional>

class QLabel;
class QListWidget;
class QPushButton;

namespace orvel {

class BackupManager;
class Prompter;
class Storage;

// «Резервные копии»: the project's health line, every copy with its date, size and protection,
// a copy on request, a deep check of the selected copy, and the choice of a copy to restore
// (read from `restore_path` after acceptance; the dialog itself restores nothing).
class BackupCenterDialog : public QDialog {
    Q_OBJECT

public:
    // The list item's data: the copy's full path.
    static constexpr int ROLE = Qt::UserRole;
    // "07.03.2025 · 14:05  ·  812.4 КБ  ·  обычная".
    static QString copy_line(const QFileInfo& copy);

    // Runs the first refresh; its failures (the working database's check, the disk query)
    // propagate to the caller.
    BackupCenterDialog(Storage& storage, BackupManager& backup, ProtectedCopyReader read_protected,
                       Prompter& prompter, QWidget* parent = nullptr);

    void refresh();
    void make_copy();
    void verify_selected();
    void restore_selected();

    std::optional<QString> restore_path;

    QLabel* summary() const { return summary_; }
    QListWidget* copies() const { return copies_; }

private:
    Storage& storage_;
    BackupManager& backup_;
    ProtectedCopyReader read_protected_;
    Prompter& prompter_;
    QLabel* summary_ = nullptr;
    QListWidget* copies_ = nullptr;
};

}  // namespace orvel
