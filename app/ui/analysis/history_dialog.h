#pragma once

// The versions of one scene: automatic snapshots and named checkpoints, each compared word by
// word with the scene's stored text. Checkpoints made, renamed or deleted here are written at
// once; a restored version is only handed back (`restored_content`, `restored_html`) and the
// window puts it into the editor (`AnalysisCommands::_show_history`).

#include "app/core/storage_row.h"

#include <QDialog>
#include <QString>

#include <optional>

class QLabel;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTextEdit;

namespace orvel {

class Prompter;
class Storage;

class HistoryDialog : public QDialog {
    Q_OBJECT

public:
    // Item data: the history entry's id.
    static constexpr int ROLE = Qt::UserRole;

    HistoryDialog(Storage& storage, qint64 scene_id, Prompter& prompter, QWidget* parent = nullptr);

    // Set by a restore, which is the only way the dialog is accepted.
    std::optional<QString> restored_content;
    QString restored_html;  // empty when the version has no rich text

    QListWidget* versions() const { return list_; }
    QLabel* summary() const { return summary_; }
    QTabWidget* tabs() const { return tabs_; }
    QTextEdit* old_view() const { return old_view_; }
    QTextEdit* new_view() const { return new_view_; }
    QTextEdit* unified_view() const { return unified_view_; }
    QTextEdit* snapshot_view() const { return snapshot_view_; }
    QPushButton* rename_button() const { return rename_; }
    QPushButton* delete_button() const { return delete_; }
    QPushButton* restore_button() const { return restore_; }

    void _reload(std::optional<qint64> select_id = std::nullopt);
    void _show();
    void _create_version();
    void _rename_version();
    void _delete_version();
    void _restore();

private:
    std::optional<StorageRow> current_entry() const;
    static QString label_of(const StorageRow& entry);

    Storage& storage_;
    qint64 scene_id_;
    Prompter& prompter_;
    StorageRows entries_;
    QListWidget* list_ = nullptr;
    QLabel* summary_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QTextEdit* old_view_ = nullptr;
    QTextEdit* new_view_ = nullptr;
    QTextEdit* unified_view_ = nullptr;
    QTextEdit* snapshot_view_ = nullptr;
    QPushButton* rename_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* restore_ = nullptr;
};

}  // namespace orvel
