#pragma once

#include "app/services/exchange/exporter.h"

#include <QDialog>

#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace orvel {

class Prompter;
class Storage;

// "Что экспортировать": the book's chapters and scenes with check boxes, a search and a stage
// filter, and quick selections. Filters only hide rows: a hidden ticked scene is still
// exported. After acceptance `selection` holds the ticked scenes.
class ExportSelectionDialog : public QDialog {
    Q_OBJECT

public:
    // `prompter` asks the dialog's own question (nothing ticked); Qt's boxes without one.
    ExportSelectionDialog(Storage& storage, std::optional<qint64> current_scene_id = std::nullopt,
                          QWidget* parent = nullptr, Prompter* prompter = nullptr);
    ~ExportSelectionDialog() override;

    ExportSelection selection() const;

    // The parts tests drive.
    QLineEdit* search_field = nullptr;
    QComboBox* stage_filter = nullptr;
    QTreeWidget* tree = nullptr;
    QLabel* summary_label = nullptr;
    QPushButton* whole_book_button = nullptr;
    QPushButton* current_chapter_button = nullptr;
    QPushButton* current_scene_button = nullptr;
    QPushButton* editor_button = nullptr;
    QPushButton* ready_button = nullptr;
    QPushButton* tick_found_button = nullptr;
    QPushButton* untick_found_button = nullptr;
    QPushButton* untick_all_button = nullptr;
    QPushButton* continue_button = nullptr;

    void accept() override;

private:
    void fill(Storage& storage);
    void apply_filter();
    bool filter_active() const;
    void reset_filters();
    // Ticks exactly the scenes `wanted` says yes to (or only the visible ones when
    // `visible_only`), refreshing the summary once.
    void tick_scenes(const std::function<bool(QTreeWidgetItem*)>& wanted, bool visible_only = false);
    void refresh_summary();
    QTreeWidgetItem* scene_item(qint64 scene_id) const;
    void show_current(bool whole_chapter);

    Storage& storage_;
    std::optional<qint64> current_scene_id_;
    Prompter* prompter_ = nullptr;
    std::unique_ptr<Prompter> own_prompter_;
    bool updating_ = false;
};

}  // namespace orvel
