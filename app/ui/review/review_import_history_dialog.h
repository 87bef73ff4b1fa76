#pragma once

#include "app/core/storage_row.h"

#include <QDialog>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace orvel {

class Prompter;
class Storage;

// "История редакторских раундов": every review round imported from an editor's feedback file,
// newest first, with the file and package it came from. A round can be taken back as a whole:
// its comments (with their replies) and suggestions go, the manuscript stays as it is. The
// window reads `changed` once the dialog has closed.
class ReviewImportHistoryDialog : public QDialog {
    Q_OBJECT

public:
    // `prompter` asks the dialog's questions; Qt's boxes without one.
    explicit ReviewImportHistoryDialog(Storage& storage, QWidget* parent = nullptr, Prompter* prompter = nullptr);
    ~ReviewImportHistoryDialog() override;

    // True once at least one round was taken back.
    bool changed = false;

    // Refills the list from the store; the first row becomes current.
    void reload();

    // "2026-12-18 14:05:09" (the store's local time form) as "18.12.2026 · 14:05"; any other
    // value unchanged.
    static QString _display_date(const QString& value);

    // The parts tests drive.
    QTreeWidget* list = nullptr;
    QLabel* details_label = nullptr;
    QPushButton* remove_button = nullptr;
    QPushButton* close_button = nullptr;

    // The current row's round, read again from the store; nothing without one.
    std::optional<StorageRow> _selected_row();
    void _selection_changed();
    // Takes the current round back after the author's yes.
    void _remove_selected();

private:
    Storage& storage_;
    Prompter* prompter_ = nullptr;
    std::unique_ptr<Prompter> own_prompter_;
};

}  // namespace orvel
