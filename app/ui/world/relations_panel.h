#pragma once

// The relations page: who is what to whom, as a circular graph above and a list below.
// Relations name characters by free text, not by card, so renaming or deleting a card
// leaves them as they are. The graph's colours are its own and do not follow the theme.

#include "app/core/storage_row.h"
#include "app/ui/page/page_prompter.h"
#include "app/ui/page/studio_page.h"

#include <QDialog>
#include <QPointF>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QGraphicsScene;
class QGraphicsView;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSplitter;

namespace orvel {

class Storage;

// Asks for one relation; both sides offer `names` and take any typed name.
class RelationDialog : public QDialog {
    Q_OBJECT

public:
    struct Values {
        QString source;
        QString target;
        QString kind;
    };

    explicit RelationDialog(const QStringList& names, QWidget* parent = nullptr);
    // Source, target and kind, each trimmed.
    Values values() const;

    QComboBox* source_box = nullptr;
    QLineEdit* kind_edit = nullptr;
    QComboBox* target_box = nullptr;
};

class RelationsPanel : public QWidget, public StoragePage, public ReloadablePage, public RefreshablePage {
    Q_OBJECT

public:
    explicit RelationsPanel(QWidget* parent = nullptr);

    void set_prompter(std::function<Prompter&()> provider) { prompter_.set(std::move(provider)); }

    void set_storage(Storage* storage) override;
    // Refills the list and draws the graph again from the store.
    void reload() override;
    void refresh() override { reload(); }

    // The graph's layout, from the relations in store order: node names by first occurrence
    // (source, then target, case kept), radius max(150, 30·n), node i at angle 2πi/n.
    static QStringList node_names(const StorageRows& relations);
    static double radius(int node_count);
    static QPointF node_position(int index, int node_count);

    // The buttons' commands.
    void _add();
    void _delete();

    QLabel* empty_hint = nullptr;
    QSplitter* splitter = nullptr;
    QGraphicsView* view = nullptr;
    QGraphicsScene* scene = nullptr;
    QListWidget* list = nullptr;
    QPushButton* add_button = nullptr;
    QPushButton* delete_button = nullptr;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _draw(const StorageRows& relations);
    void _fit();

    Storage* storage_ = nullptr;
    PagePrompter prompter_;
    QString drawn_in_;  // the theme colours of the graph on screen
};

}  // namespace orvel
