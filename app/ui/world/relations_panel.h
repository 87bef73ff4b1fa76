#pragma once

// The relations page: who is what to whom, as a circular graph above and a list below.
// Relations name characters by free text, not by card, so renaming or deleting a card
// leaves them as they are. The graph's colours are its own and do not follow the theme.
// The graph is laid out for the view it is in, at the page's own text size (never scaled
// down to fit): each relation is its own edge with an arrow towards its target, the
// relations of one pair bowed apart, their labels placed clear of each other and of the names.

#include "app/core/storage_row.h"
#include "app/ui/page/page_prompter.h"
#include "app/ui/page/studio_page.h"

#include <QDialog>
#include <QPainterPath>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QFontMetricsF;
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

    // The graph as drawn: a box per name (its ellipse), and per relation its edge, the arrow
    // at its target and its label's rectangle (empty for an empty kind).
    struct Graph {
        struct Node {
            QString name;
            QRectF box;
        };
        struct Edge {
            QString kind;
            QPainterPath path;
            QPolygonF arrow;
            QRectF label;
        };
        QList<Node> nodes;
        QList<Edge> edges;
    };
    // The graph's layout, from the relations in store order: node names by first occurrence
    // (source, then target, case kept), node i at angle 2πi/n on an ellipse as large as
    // `area` allows with the loops and labels inside it, and never so small that neighbouring
    // names touch; `metrics` are the text's.
    static QStringList node_names(const StorageRows& relations);
    static Graph layout(const StorageRows& relations, const QFontMetricsF& metrics, const QSizeF& area);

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
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void _draw(const StorageRows& relations);
    void _fit();

    Storage* storage_ = nullptr;
    StorageRows relations_;  // what the graph shows, drawn again for a new view size
    QSize drawn_for_;
    PagePrompter prompter_;
    QString drawn_in_;  // the theme colours of the graph on screen
};

}  // namespace orvel
