#pragma once

#include "app/config/settings.h"

#include <QDialog>
#include <QMap>
#include <QString>

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace orvel {

class Prompter;

// The program's settings: the studio's theme and accent, the manuscript page's colours and
// typography, and the save and companion intervals. Save writes the settings file once;
// Cancel changes nothing. Only the look of the screen changes: the book's text is untouched.
class ProgramSettingsDialog : public QDialog {
    Q_OBJECT

public:
    struct Option {
        const char* label;  // UTF-8
        int value;
    };
    // The choosers of the "Рукопись" tab: label shown, value stored in `editor_style`.
    static const std::array<Option, 4> LINE_SPACINGS;       // `line_spacing`, percent
    static const std::array<Option, 4> COLUMN_WIDTHS;       // `max_width`, px (0: the whole window)
    static const std::array<Option, 4> PARAGRAPH_INDENTS;   // `paragraph_indent`, px
    static const std::array<Option, 4> PARAGRAPH_SPACINGS;  // `paragraph_spacing`, px
    static const std::array<Option, 4> SIDE_PADDINGS;       // `side_padding`, px
    // The colour pickers' titles, by `editor_style` key.
    static const QMap<QString, QString> COLOR_TITLES;

    // Colour pickers and failure messages go through `prompter`.
    ProgramSettingsDialog(config::Settings& settings, Prompter& prompter, QWidget* parent = nullptr);

    // "Оформление"
    QComboBox* theme_combo = nullptr;
    QPushButton* accent_button = nullptr;
    QPushButton* theme_accent_button = nullptr;
    QComboBox* profile_combo = nullptr;
    QMap<QString, QPushButton*> color_buttons;  // background, foreground, selection
    QPushButton* profile_colors_button = nullptr;
    QLabel* preview = nullptr;
    // "Рукопись"
    QComboBox* family_combo = nullptr;
    QPushButton* comfortable_font_button = nullptr;
    QSpinBox* size_spin = nullptr;
    QComboBox* line_spacing_combo = nullptr;
    QComboBox* column_width_combo = nullptr;
    QComboBox* indent_combo = nullptr;
    QComboBox* paragraph_spacing_combo = nullptr;
    QComboBox* side_padding_combo = nullptr;
    QCheckBox* typewriter_check = nullptr;
    // "Сохранение"
    QSpinBox* autosave_spin = nullptr;
    QSpinBox* backup_spin = nullptr;
    QCheckBox* pet_check = nullptr;
    QCheckBox* simple_check = nullptr;
    QSpinBox* volume_spin = nullptr;

    QPushButton* save_button = nullptr;
    QPushButton* cancel_button = nullptr;

    QString accent() const { return _accent; }
    QString page_color(const QString& key) const { return _colors.value(key); }

    // Writes the settings file and accepts; when the file cannot be written the message is
    // shown, the dialog stays open and the settings in memory are as before.
    void save();

private:
    QWidget* _build_look_tab();
    QWidget* _build_manuscript_tab();
    QWidget* _build_saving_tab();
    void _on_theme_chosen();
    void _on_profile_chosen();
    void _choose_accent();
    void _choose_color(const QString& key);
    void _reset_profile_colors();
    void _repaint_color_buttons();
    void _draw_preview();

    config::Settings& _settings;
    Prompter& _prompter;
    config::Json _style;  // the stored `editor_style` as read
    QString _accent;
    QMap<QString, QString> _colors;
};

// The colour buttons' look: the colour in capitals on itself, readable text over it.
QString color_button_style(const QString& color);

}  // namespace orvel
