#pragma once

// The timeline page: the story's events in the author's order, each with a free-text time
// label, a short title and optional details. The order is the author's, never computed
// from the labels.

#include "app/core/storage_row.h"
#include "app/ui/page/page_prompter.h"
#include "app/ui/page/studio_page.h"

#include <QDialog>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace orvel {

class Storage;

// Edits one event; filled from `initial` when given.
class EventDialog : public QDialog {
    Q_OBJECT

public:
    struct Values {
        QString time_label;
        QString title;
        QString description;
    };

    explicit EventDialog(QWidget* parent = nullptr, const std::optional<StorageRow>& initial = std::nullopt);
    // The three fields, each trimmed.
    Values values() const;
    // Whether the author changed anything since the dialog opened.
    bool edited() const;

    QLineEdit* time_edit = nullptr;
    QLineEdit* title_edit = nullptr;
    QPlainTextEdit* description_edit = nullptr;

private:
    Values opened_;
};

class TimelinePanel : public QWidget, public StoragePage, public ReloadablePage, public RefreshablePage {
    Q_OBJECT

public:
    explicit TimelinePanel(QWidget* parent = nullptr);

    void set_prompter(std::function<Prompter&()> provider) { prompter_.set(std::move(provider)); }

    void set_storage(Storage* storage) override;
    // Refills the list; no row is selected afterwards.
    void reload() override;
    void refresh() override { reload(); }

    // "⏳ {time_label} — {title}", or "⏳ {title}" without a time label.
    static QString row_text(const StorageRow& event);

    // The buttons' commands.
    void _add();
    void _edit();
    void _delete();
    void _move(int delta);

    QLabel* empty_hint = nullptr;
    QListWidget* list = nullptr;
    QPushButton* add_button = nullptr;
    QPushButton* edit_button = nullptr;
    QPushButton* delete_button = nullptr;
    QPushButton* up_button = nullptr;
    QPushButton* down_button = nullptr;

private:
    // Runs the dialog until `write` takes its values; false when the author let it go.
    bool _run_until_written(EventDialog& dialog, const std::function<void(const EventDialog::Values&)>& write);
    std::optional<qint64> _selected_id() const;
    bool _call(const std::function<void()>& call);

    Storage* storage_ = nullptr;
    PagePrompter prompter_;
};

}  // namespace orvel
