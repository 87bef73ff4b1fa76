#pragma once

// The scene card «Сцена»: stage, point of view, place, time, tags, summary, goal and conflict
// of the scene open in the editor, saved with its button (a stage picked is written at once,
// so every page that shows it follows). What the author changed is never
// dropped: before the card shows another scene (or the same one again, or none), the changed
// fields are written over that scene's current row.

#include "app/ui/page/page_prompter.h"
#include "app/ui/page/studio_page.h"

#include <QMap>
#include <QStringList>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace orvel {

class SceneDetailsPanel : public QWidget, public StoragePage, public SceneCardPage, public EditingPage {
    Q_OBJECT

public:
    // The five stages in workflow order.
    static const QStringList STATUSES;

    explicit SceneDetailsPanel(QWidget* parent = nullptr);

    void set_prompter(std::function<Prompter&()> provider) { prompter_.set(std::move(provider)); }

    void set_storage(Storage* storage) override;
    void load_scene(std::optional<qint64> scene_id) override;
    void clear() override;
    void write_changes() override;
    bool write_pending_edits() override;
    // Writes the whole card; true when it was written.
    bool save();
    // The point-of-view and place choices read again from the book's cards (the typed texts stay).
    void refresh_choices();

    std::optional<qint64> scene_id() const { return scene_id_; }
    QLabel* hint() const { return hint_; }
    QComboBox* status_box() const { return status_; }
    QComboBox* pov_box() const { return pov_; }
    QComboBox* location_box() const { return location_; }
    QLineEdit* time_field() const { return time_; }
    QLineEdit* tags_field() const { return tags_; }
    QPlainTextEdit* summary_field() const { return summary_; }
    QPlainTextEdit* goal_field() const { return goal_; }
    QPlainTextEdit* conflict_field() const { return conflict_; }
    QPushButton* save_button() const { return save_button_; }

signals:
    void details_saved(qint64 scene_id);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    // Field name (a scene column, or "tags") -> the text shown.
    QMap<QString, QString> shown_values() const;
    void show_values(const QMap<QString, QString>& values);
    void set_card_enabled(bool enabled);
    // Writes `values` (the seven columns) and, when `tags` is given, the tags.
    bool write(qint64 scene_id, const QMap<QString, QString>& values, const std::optional<QString>& tags);

    Storage* storage_ = nullptr;
    std::optional<qint64> scene_id_;
    QMap<QString, QString> loaded_;  // what the card showed when it was loaded or saved
    PagePrompter prompter_;

    QLabel* hint_ = nullptr;
    QComboBox* status_ = nullptr;
    QComboBox* pov_ = nullptr;
    QComboBox* location_ = nullptr;
    QLineEdit* time_ = nullptr;
    QLineEdit* tags_ = nullptr;
    QPlainTextEdit* summary_ = nullptr;
    QPlainTextEdit* goal_ = nullptr;
    QPlainTextEdit* conflict_ = nullptr;
    QPushButton* save_button_ = nullptr;
};

}  // namespace orvel
