#pragma once

// The compact two-row formatting bar above the scene editor. It follows the format at
// the caret through the editor's signals; the window enables it while a scene is open
// and calls `refresh` after loading text without signals.

#include <QFrame>

class QComboBox;
class QTextCharFormat;
class QToolButton;

namespace orvel {

class FontFamilyChooser;
class SceneEditor;

class EditorFormatBar : public QFrame {
    Q_OBJECT

public:
    explicit EditorFormatBar(SceneEditor* editor, QWidget* parent = nullptr);

    void refresh();

    QComboBox* style_chooser() const { return block_style_; }
    FontFamilyChooser* font_chooser() const { return font_; }
    QComboBox* size_chooser() const { return size_; }
    QToolButton* bold_button() const { return bold_; }
    QToolButton* italic_button() const { return italic_; }
    QToolButton* underline_button() const { return underline_; }
    QToolButton* strike_button() const { return strike_; }
    QToolButton* color_button() const { return color_; }

private:
    void sync_character_state(const QTextCharFormat& format);
    void sync_block_state();
    void set_color_swatch(const QColor& color);
    void choose_color();
    void apply_size_text(const QString& text);

    SceneEditor* editor_;
    QComboBox* block_style_ = nullptr;
    FontFamilyChooser* font_ = nullptr;
    QComboBox* size_ = nullptr;
    QToolButton* color_ = nullptr;
    QToolButton* bold_ = nullptr;
    QToolButton* italic_ = nullptr;
    QToolButton* underline_ = nullptr;
    QToolButton* strike_ = nullptr;
    bool applying_size_ = false;
};

}  // namespace orvel
