#pragma once

#include "app/config/settings.h"
#include "app/services/exchange/manuscript_templates.h"
#include "app/services/exchange/print_layout.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTextBrowser;
class QTimer;

namespace orvel {

class Prompter;
class Storage;

// "Печатный PDF": the layout controls, the list of layout profiles (this book's own
// settings, the built-in ones, the author's personal ones) and a live preview of the book's
// flow. After acceptance `settings_value` holds the layout of the controls.
class PrintExportDialog : public QDialog {
    Q_OBJECT

public:
    static inline const QString PROJECT_ENTRY = QStringLiteral("project");

    // `saved` is the book's stored settings map (anything; normalised here). Without
    // `app_settings` personal profiles can be neither listed nor saved. `prompter` asks the
    // dialog's own questions; Qt's boxes without one.
    PrintExportDialog(Storage& storage, const config::Json& saved, config::Settings* app_settings,
                      QWidget* parent = nullptr, Prompter* prompter = nullptr);
    ~PrintExportDialog() override;

    PrintSettings settings_value() const;

    // The parts tests drive.
    QComboBox* template_combo = nullptr;
    QLabel* description_label = nullptr;
    QPushButton* save_template_button = nullptr;
    QPushButton* delete_template_button = nullptr;
    QComboBox* page_combo = nullptr;
    QComboBox* font_combo = nullptr;
    QSpinBox* size_spin = nullptr;
    QDoubleSpinBox* spacing_spin = nullptr;
    QDoubleSpinBox* indent_spin = nullptr;
    QDoubleSpinBox* margin_top_spin = nullptr;
    QDoubleSpinBox* margin_bottom_spin = nullptr;
    QDoubleSpinBox* margin_inner_spin = nullptr;
    QDoubleSpinBox* margin_outer_spin = nullptr;
    QCheckBox* title_page_check = nullptr;
    QCheckBox* contents_check = nullptr;
    QCheckBox* copyright_check = nullptr;
    QCheckBox* scene_titles_check = nullptr;
    QCheckBox* chapter_page_check = nullptr;
    QLineEdit* dedication_field = nullptr;
    QPlainTextEdit* copyright_field = nullptr;
    QTextBrowser* preview = nullptr;
    QPushButton* create_button = nullptr;

    void _save_template();
    void _delete_template();
    // How many times the preview was built: once per profile chosen, once per pause in edits.
    int preview_builds = 0;
    // A whole book takes the rich-text engine seconds to show, so typing into a control
    // rebuilds the preview once the author pauses for this long.
    static constexpr int PREVIEW_PAUSE_MS = 400;
    QTimer* preview_timer = nullptr;

private:
    void fill_templates(const QString& wanted_id);
    void show_entry_state();
    void on_template_chosen();
    void on_control_edited();
    void apply_to_controls(const PrintSettings& settings);
    void rebuild_preview();
    const ManuscriptTemplate* current_entry() const;
    config::Json stored_templates() const;

    Storage& storage_;
    config::Settings* app_settings_;
    Prompter* prompter_;
    std::unique_ptr<Prompter> own_prompter_;
    PrintSettings book_settings_;
    QList<ManuscriptTemplate> entries_;
    bool suspended_ = false;
};

}  // namespace orvel
