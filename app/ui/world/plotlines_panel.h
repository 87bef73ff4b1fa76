#pragma once

// The plotlines page: the story's lines with a colour and a description, which scenes each
// line runs through (ticked while a scene is open), and the lane map of every line over the
// scenes of the book.

#include "app/ui/page/page_prompter.h"
#include "app/ui/page/studio_page.h"

#include <QGraphicsView>
#include <QWidget>

#include <optional>

class QCheckBox;
class QGraphicsScene;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace orvel {

class Storage;

// Every line as a horizontal lane over the book's scenes in book order, a dot per linked
// scene; a press on a dot asks for its scene.
class PlotlineMap : public QGraphicsView {
    Q_OBJECT

public:
    static constexpr int SCENE_ID = 0;  // item data key of a dot

    explicit PlotlineMap(QWidget* parent = nullptr);
    // Draws the map from the store (nothing: an empty map). Store failures reach the caller.
    void set_data(Storage* storage);
    // W = max(620, 180 + 74·max(1, S − 1)) for S scenes.
    static int map_width(int scene_count);

    QGraphicsScene* map_scene = nullptr;

signals:
    void scene_requested(qint64 scene_id);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

class PlotlinesPanel : public QWidget,
                       public StoragePage,
                       public ReloadablePage,
                       public SceneFollowingPage,
                       public EditingPage {
    Q_OBJECT

public:
    static inline const QString DEFAULT_COLOR = QStringLiteral("#71826a");

    explicit PlotlinesPanel(QWidget* parent = nullptr);

    void set_prompter(std::function<Prompter&()> provider) { prompter_.set(std::move(provider)); }

    // Binds the store, forgets the current scene (an id of the last book may name another
    // scene here) and reloads.
    void set_storage(Storage* storage) override;
    // Refills the page and redraws the map; the first line becomes selected, unless the
    // author has unsaved edits of the selected line, which then stays with his text.
    void reload() override;
    void set_current_scene(std::optional<qint64> scene_id) override;
    bool write_pending_edits() override;

    std::optional<qint64> selected_line() const { return selected_line_; }
    const QString& color_to_save() const { return color_to_save_; }

    // The buttons' and the check box's commands.
    void _new_line();
    void _save();
    void _choose_color();
    void _delete();
    void _on_check_toggled(bool linked);

    PlotlineMap* map = nullptr;
    QPushButton* new_button = nullptr;
    QPushButton* color_button = nullptr;
    QListWidget* list = nullptr;
    QLineEdit* name_edit = nullptr;
    QPlainTextEdit* description_edit = nullptr;
    QPushButton* save_button = nullptr;
    QCheckBox* scene_check = nullptr;
    QLabel* health_label = nullptr;
    QListWidget* scene_list = nullptr;
    QPushButton* delete_button = nullptr;

signals:
    void scene_requested(qint64 scene_id);

private:
    void hideEvent(QHideEvent* event) override;
    bool _reload(bool keep_edits);
    void _select_row(int row);
    void _refill_scenes();
    void _sync_check();
    void _update_state();
    void _clear_form();
    bool _edited() const;
    bool _call(const std::function<void()>& call);

    Storage* storage_ = nullptr;
    std::optional<qint64> current_scene_;
    std::optional<qint64> selected_line_;
    QString color_to_save_ = DEFAULT_COLOR;
    QString shown_name_;
    QString shown_description_;
    QString shown_color_;
    PagePrompter prompter_;
};

}  // namespace orvel
