#pragma once

#include "app/ui/page/page_prompter.h"
#include "app/ui/page/studio_page.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace orvel {

class CoverCanvas;

// The studio page «Обложка»: the manuscript's typeface and size, and a simple cover drawn on
// a canvas (background picture or gradient, freehand strokes, title, author, age badge) and
// saved as a 2400 × 3405 PNG in the project's `media` folder. GUI thread only.
class PublishingPanel : public QWidget, public StoragePage {
    Q_OBJECT

public:
    explicit PublishingPanel(config::Settings& settings, QWidget* parent = nullptr);

    // Fills the title, author and age from the book; nothing leaves every field as it was.
    void set_storage(Storage* storage) override;
    // The art studio's picture as the background; false, after a warning, when it does not
    // read as a picture.
    bool use_background(const QString& path);

    void set_prompter(std::function<Prompter&()> provider) { _prompter.set(std::move(provider)); }
    // What "Снимок" grabs: the primary screen, or a null image when there is none.
    std::function<QImage()> grab_screen;

    void _apply_font();
    void _choose_background();
    void _take_screenshot();
    void _save_cover();

    QComboBox* font_combo = nullptr;
    QSpinBox* size_spin = nullptr;
    QPushButton* apply_font_button = nullptr;
    QLineEdit* title_edit = nullptr;
    QLineEdit* author_edit = nullptr;
    QSpinBox* zoom_spin = nullptr;
    QSpinBox* x_spin = nullptr;
    QSpinBox* y_spin = nullptr;
    QSpinBox* title_size_spin = nullptr;
    QComboBox* age_combo = nullptr;
    CoverCanvas* canvas = nullptr;
    QPushButton* background_button = nullptr;
    QPushButton* screenshot_button = nullptr;
    QPushButton* clear_button = nullptr;
    QPushButton* save_button = nullptr;

signals:
    void font_changed(const QString& family, int size);

private:
    void _copy_texts();
    void _copy_controls();
    // The project's `media` folder, made when missing; empty after a warning titled `title`.
    QString _media_folder(const QString& title);

    config::Settings& _settings;
    Storage* _storage = nullptr;
    PagePrompter _prompter;
};

}  // namespace orvel
