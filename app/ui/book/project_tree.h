#pragma once

// The book tree of the left dock: chapters with their scenes in book order, three filters,
// the book's totals and the commands that change the book's structure. Every change is
// written to the store at once and announced with signals carrying ids; the panel never
// calls the window or another panel.

#include "app/core/capture_payload.h"
#include "app/ui/page/book_drop.h"
#include "app/ui/page/studio_page.h"

#include <QColor>
#include <QHash>
#include <QString>
#include <QTreeWidget>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidgetItem;

namespace orvel {

class Prompter;
class Storage;

class ProjectTreePanel : public QWidget, public StoragePage, public ReloadablePage {
    Q_OBJECT

public:
    // Item data: (kind, id) as a two-element list; a scene's case-folded tags; its status.
    static constexpr int ROLE = Qt::UserRole;
    static constexpr int ROLE_TAGS = Qt::UserRole + 1;
    static constexpr int ROLE_STATUS = Qt::UserRole + 2;

    // Text colour of a scene by status; an invalid colour for statuses without one.
    static QColor status_color(const QString& status);
    // "{words} слов[ · status][ · tag, tag]".
    static QString scene_tooltip(qint64 words, const QString& status, const QStringList& tags);

    explicit ProjectTreePanel(QWidget* parent = nullptr);
    ~ProjectTreePanel() override;

    // Where the panel's questions go: the window passes its own prompter, looked up at each
    // question because the window may replace it. Without one Qt's own boxes ask.
    void set_prompter(std::function<Prompter&()> provider);
    // Runs before a deletion captures its undo record, so the record holds the text the author
    // sees rather than the last stored one. False stops the deletion (the text could not be
    // written, and deleting now would lose it).
    void set_before_delete(std::function<bool()> hook);

    // Not owned; nothing unbinds. Reloads.
    void set_storage(Storage* storage) override;
    Storage* storage() const { return storage_; }
    // Rebuilds the tree from the store; with a scene id, selects it afterwards as select_scene does.
    void reload(std::optional<qint64> select_scene);
    void reload() override { reload(std::nullopt); }
    void refresh_stats();
    void select_scene(qint64 sid);
    // Makes the scene's item current without announcing it (a switch the window refused).
    void show_scene(qint64 sid);
    void add_chapter_dialog();
    void add_scene_dialog();

    QLineEdit* search() const { return search_; }
    QComboBox* status_filter() const { return status_filter_; }
    QComboBox* tag_filter() const { return tag_filter_; }
    _BookTree* tree() const { return tree_; }
    QLabel* project_stats() const { return stats_label_; }
    QTreeWidgetItem* scene_item(qint64 sid) const { return scene_items_.value(sid); }

    // The commands of the buttons and the context menu, on the current item.
    void _rename();
    void _move(int delta);
    void _delete();

signals:
    void scene_selected(qint64 scene_id);
    // A scene row clicked or activated (Enter, a double click): the author means to write
    // there, while walking the rows with the arrow keys stays in the tree.
    void scene_chosen(qint64 scene_id);
    void structure_changed();
    void item_deleted(const orvel::CapturePayload& payload);

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit_button_texts();
    struct ItemRef {
        QString kind;
        qint64 id = 0;
    };
    static std::optional<ItemRef> item_ref(const QTreeWidgetItem* item);
    std::optional<ItemRef> current_ref() const;

    void _on_selection();
    void _filter_tree();
    void _on_dropped();
    void _add_chapter();
    void _add_scene();
    void _context_menu(const QPoint& pos);
    Prompter& prompter();

    Storage* storage_ = nullptr;
    std::function<Prompter&()> prompter_;
    std::unique_ptr<Prompter> own_prompter_;
    std::function<bool()> before_delete_;

    QLineEdit* search_ = nullptr;
    QComboBox* status_filter_ = nullptr;
    QComboBox* tag_filter_ = nullptr;
    _BookTree* tree_ = nullptr;
    QLabel* stats_label_ = nullptr;
    QPushButton* add_chapter_button_ = nullptr;
    QPushButton* add_scene_button_ = nullptr;
    QPushButton* delete_button_ = nullptr;
    QPushButton* up_button_ = nullptr;
    QPushButton* down_button_ = nullptr;
    QHBoxLayout* button_row_ = nullptr;
    QHash<qint64, QTreeWidgetItem*> scene_items_;
    bool announced_ = false;
};

}  // namespace orvel
