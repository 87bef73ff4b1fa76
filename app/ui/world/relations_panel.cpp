/*
 * Shows who relates to whom as a graph of named ellipses joined by arrows, with the same relations
 * in a list below, and lets the author add or delete them. reload reads the store, fills the list
 * and hands the rows to _draw, which has layout compute all geometry from font metrics and view
 * size before it creates scene items. layout places the names on a ring and place_edges fits
 * curves and labels around them, for a few rounds until the drawing fits the view or can shrink no
 * further. _draw records the rows, view size and colours it used: a resize redraws from those rows
 * without the store, a relevant theme change goes through reload.
 */
#include "app/ui/world/relations_panel.h"

#include "app/core/storage.h"
#include "app/ui/page/wrapping_widgets.h"
#include "app/ui/page/narrow_fit.h"
#include "app/ui/page/labels.h"
#include "app/ui/page/page_frame.h"
#include "app/ui/page/prompter.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/theme.h"

#include <QComboBox>
#include <QEvent>
#include <QFontMetricsF>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGraphicsEllipseItem>
#include <QGraphicsPathItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvel {

namespace {

const QString kTitle = QStringLiteral("Связи");

// Keeps the list's part of the splitter as tall as its buttons need at its width: in a
// narrow dock they wrap onto a second line, which the splitter alone would cut off.
class ButtonRoom : public QObject {
public:
    // Being a child of `lower`, the filter is deleted with the widget it watches and needs no
    // other owner.
    ButtonRoom(QWidget* lower, QWidget* list, QLayout* buttons, int spacing)
        : QObject(lower), lower_(lower), list_(list), buttons_(buttons), spacing_(spacing) {
        lower->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == lower_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
            // The wrapped height of the buttons depends on the width, which a plain minimum size
            // cannot express, so it is worked out again at each resize or layout request. The
            // minimum is set only when it differs, so that this does not set off further layout
            // passes for the same value.
            const int least = list_->minimumSizeHint().height() + spacing_ + buttons_->heightForWidth(lower_->width());
            if (lower_->minimumHeight() != least) lower_->setMinimumHeight(least);
        }
        // False lets the event go on to the widget, which still has to lay itself out.
        return false;
    }

private:
    QWidget* lower_;
    QWidget* list_;
    QLayout* buttons_;
    int spacing_;
};

// Editable, so a name outside the list can be typed. With no names the index is −1 and the box
// starts empty.
QComboBox* names_box(const QStringList& names, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    box->addItems(names);
    box->setCurrentIndex(names.isEmpty() ? -1 : 0);
    return box;
}

// Book text as a plain text item centred on `centre`; never read as markup.
QGraphicsSimpleTextItem* centred_text(QGraphicsScene* scene, const QString& text, const QFont& font,
                                      const QColor& color, const QPointF& centre, qreal depth) {
    auto* item = scene->addSimpleText(text);
    // The font comes before boundingRect, since the box used for centring is measured with it.
    item->setFont(font);
    item->setBrush(color);
    const QRectF box = item->boundingRect();
    item->setPos(centre - box.center());
    item->setZValue(depth);
    return item;
}

// The room the graph keeps around itself in the view: at first, and at least.
constexpr qreal kMargin = 24;
// layout tests the fit with this and _fit adds it around the items. The two have to agree, or a
// graph judged to fit would still need scrolling.
constexpr qreal kEdgeRoom = 8;

// One relation's curve through the whole graph: a quadratic one between two names (its
// control point `c1`), a cubic loop for a name's relation to itself.
struct Curve {
    // c2 is read for a cubic curve alone. In both forms at(0) is p0 and at(1) is p3.
    QPointF p0, c1, c2, p3;
    bool cubic = false;

    QPointF at(qreal t) const {
        const qreal u = 1 - t;
        if (cubic) return u * u * u * p0 + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * p3;
        return u * u * p0 + 2 * u * t * c1 + t * t * p3;
    }
};

// Both half axes are one unit longer than the box's, so a point just outside the outline still
// counts as inside and edges stop slightly clear of it. A box of 100 by 30 is tested with 51 and
// 16.
bool inside(const QRectF& ellipse, const QPointF& point) {
    const qreal a = ellipse.width() / 2 + 1, b = ellipse.height() / 2 + 1;
    const QPointF d = point - ellipse.center();
    return (d.x() * d.x()) / (a * a) + (d.y() * d.y()) / (b * b) <= 1;
}

// The parameter where the curve crosses the ellipse's outline between `in` (inside) and
// `out` (outside).
qreal crossing(const Curve& curve, const QRectF& ellipse, qreal in, qreal out) {
    // Halves the interval twenty times, taking a step of 1/48 down to about 2e-8. `in` may be
    // greater than `out`, as it is at the target's end. The outer bound is returned, so the point
    // found is not inside.
    for (int i = 0; i < 20; ++i) {
        const qreal mid = (in + out) / 2;
        (inside(ellipse, curve.at(mid)) ? in : out) = mid;
    }
    return out;
}

QPointF unit(const QPointF& v) {
    const qreal length = std::hypot(v.x(), v.y());
    // Two centres in the same place give a vector with no direction; straight up is used so that
    // nothing is divided by zero.
    return length < 1e-9 ? QPointF(0, -1) : v / length;
}

// The scene's y axis points down, so a positive angle turns clockwise on screen: (1, 0) turned by
// a quarter circle is (0, 1).
QPointF turned(const QPointF& v, qreal angle) {
    return {v.x() * std::cos(angle) - v.y() * std::sin(angle), v.x() * std::sin(angle) + v.y() * std::cos(angle)};
}

qreal overlap(const QRectF& a, const QRectF& b) {
    // Rectangles that merely touch have an empty intersection and count as no overlap.
    const QRectF both = a.intersected(b);
    return both.isEmpty() ? 0 : both.width() * both.height();
}

const QString kNoCharactersHint =
    QStringLiteral("Покажите, кто кого любит, боится, защищает или обманывает. Сначала создайте "
                   "персонажей, затем добавьте первую связь.");
const QString kFirstRelationHint =
    QStringLiteral("Покажите, кто кого любит, боится, защищает или обманывает: добавьте первую связь "
                   "кнопкой «Добавить связь».");

// What the graph's look depends on: a theme change that keeps it needs no new drawing.
QString graph_colors_key(const ThemeColors& theme) {
    return theme.graph_edge + theme.graph_label + theme.graph_outline + theme.graph_node + theme.chart_text;
}

}  // namespace

RelationDialog::RelationDialog(const QStringList& names, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Новая связь"));
    auto* form = new QFormLayout(this);
    source_box = names_box(names, this);
    kind_edit = new QLineEdit(this);
    kind_edit->setPlaceholderText(QStringLiteral("любит / ненавидит / боится / дружит / служит…"));
    // The examples show whole, and a relation starts between two different characters.
    kind_edit->setMinimumWidth(kind_edit->fontMetrics().horizontalAdvance(kind_edit->placeholderText()) + 24);
    target_box = names_box(names, this);
    if (names.size() > 1) target_box->setCurrentIndex(1);
    form->addRow(QStringLiteral("Кто:"), source_box);
    form->addRow(QStringLiteral("Отношение:"), kind_edit);
    form->addRow(QStringLiteral("К кому:"), target_box);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Ok closes the dialog whatever the fields hold; _add looks at the values afterwards.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

// Trimmed, so a field holding nothing but spaces comes back empty and _add treats it as not filled
// in.
RelationDialog::Values RelationDialog::values() const {
    return {source_box->currentText().trimmed(), target_box->currentText().trimmed(), kind_edit->text().trimmed()};
}

RelationsPanel::RelationsPanel(QWidget* parent) : QWidget(parent) {
    PageFrame frame = make_page_frame(this, QStringLiteral("СВЯЗИ ПЕРСОНАЖЕЙ"), {}, kNoCharactersHint);
    empty_hint = frame.empty_hint;

    splitter = new QSplitter(Qt::Vertical, this);
    scene = new QGraphicsScene(this);
    view = new QGraphicsView(scene, splitter);
    view->setRenderHint(QPainter::Antialiasing);

    auto* lower = new QWidget(splitter);
    auto* lower_layout = new QVBoxLayout(lower);
    lower_layout->setContentsMargins(0, 0, 0, 0);
    list = new QListWidget(lower);
    fit_list_to_width(list);
    lower_layout->addWidget(list, 1);
    auto* buttons = new FlowLayout();
    add_button = new CompactButton(icon("plus-light"), QStringLiteral("Добавить связь"), lower);
    delete_button = new CompactButton(icon("trash-light"), QStringLiteral("Удалить"), lower);
    buttons->addWidget(add_button);
    buttons->addWidget(delete_button);
    lower_layout->addLayout(buttons);
    // Owned by `lower`, so no pointer is kept. A layout's spacing can be reported as −1, which
    // must not reduce the height.
    new ButtonRoom(lower, list, buttons, std::max(0, lower_layout->spacing()));

    splitter->addWidget(view);
    splitter->addWidget(lower);
    splitter->setSizes({300, 160});
    frame.layout->addWidget(splitter, 1);

    connect(add_button, &QPushButton::clicked, this, &RelationsPanel::_add);
    connect(delete_button, &QPushButton::clicked, this, &RelationsPanel::_delete);
    // The viewport is watched and not the view, because the graph is laid out for the visible area
    // without frame and scroll bars. It comes last, when the members the filter uses are set.
    view->viewport()->installEventFilter(this);
}

// Names in order of first appearance, source before target, which is also their order round the
// ring. А → Б followed by В → А gives А, Б, В. Names are compared as exact text, so two spellings
// make two nodes.
QStringList RelationsPanel::node_names(const StorageRows& relations) {
    QStringList names;
    QSet<QString> seen;
    for (const StorageRow& relation : relations) {
        for (const QString& name : {relation.text(QStringLiteral("source")), relation.text(QStringLiteral("target"))}) {
            if (seen.contains(name)) continue;
            seen.insert(name);
            names.append(name);
        }
    }
    return names;
}

namespace {
// Each relation's edge, arrow and label over names already placed.
void place_edges(RelationsPanel::Graph& graph, const StorageRows& relations, const QHash<QString, int>& index,
                 const QFontMetricsF& metrics);
}  // namespace

// Works from its arguments alone and touches no widget. Coordinates are centred on the origin.
// With no relations the graph is empty; a single name, related to itself, sits at the centre.
RelationsPanel::Graph RelationsPanel::layout(const StorageRows& relations, const QFontMetricsF& metrics,
                                             const QSizeF& area) {
    Graph graph;
    const QStringList names = node_names(relations);
    const int n = int(names.size());
    if (n == 0) return graph;
    const qreal line = metrics.height();
    QList<QSizeF> sizes;
    qreal widest = 0, tallest = 0;
    for (const QString& name : names) {
        // The ellipse needs room beyond the text, or its curve would cut the corners: text 60 wide
        // and 16 high gets a box of 82 by 28.
        const QSizeF size(metrics.horizontalAdvance(name) + 22, line + 12);
        sizes.append(size);
        widest = std::max(widest, size.width());
        tallest = std::max(tallest, size.height());
    }
    QHash<QString, int> index;
    for (int i = 0; i < n; ++i) index.insert(names[i], i);
    // The names on an ellipse as wide and as tall as the view allows; never so small that
    // neighbouring names come closer than a line and a half.
    const auto place = [&](qreal rx, qreal ry) {
        Graph placed;
        for (int i = 0; i < n; ++i) {
            // The first name is at the right and the rest follow clockwise, y pointing down: four
            // names stand right, bottom, left and top.
            const qreal angle = 2.0 * std::numbers::pi * i / n;
            const QPointF centre(rx * std::cos(angle), ry * std::sin(angle));
            placed.nodes.append({names[i], QRectF(centre - QPointF(sizes[i].width() / 2, sizes[i].height() / 2), sizes[i])});
        }
        return placed;
    };
    const auto crowded = [&](const Graph& placed) {
        const qreal apart = 1.5 * line;
        // Compares neighbours on the ring, the last with the first included. With a line height of
        // 16 one box is grown by 24 on all sides and must not meet the next one.
        for (int i = 0; i < n && n > 1; ++i) {
            const QRectF a = placed.nodes[i].box.adjusted(-apart, -apart, apart, apart);
            if (a.intersects(placed.nodes[(i + 1) % n].box)) return true;
        }
        return false;
    };
    const auto extent = [](const Graph& drawn) {
        QRectF all;
        for (const Graph::Node& node : drawn.nodes) all |= node.box;
        // A relation left undrawn has an empty path and a null label, and uniting with a null
        // rectangle changes nothing.
        for (const Graph::Edge& edge : drawn.edges) all |= edge.path.boundingRect() | edge.label;
        return all;
    };
    qreal rx = 0, ry = 0;
    if (n > 1) {
        // Half the view, less half the widest name and the margin: a view 600 wide with a widest
        // name of 120 gives (600 − 120) / 2 − 24 = 216. In a tiny view this would turn negative,
        // so one line height is the least.
        rx = std::max(line, (area.width() - widest) / 2 - kMargin);
        ry = std::max(line, (area.height() - tallest) / 2 - kMargin);
    }
    // Six rounds at most, since shrinking the ring also moves loops and labels and may need
    // another correction. The edges are placed again in each round because they depend on the
    // boxes.
    for (int round = 0; round < 6; ++round) {
        // The least size first: a crowded ring grows, both ways alike.
        for (int grow = 0; grow < 60 && n > 1 && crowded(place(rx, ry)); ++grow) {
            rx *= 1.08;
            ry *= 1.08;
        }
        // The growth before this can take the ring past the view's size: legible names come before
        // fitting, and the view then scrolls. Sixty steps of 8% are about a hundredfold, which
        // bounds the loop.
        graph = place(rx, ry);
        place_edges(graph, relations, index, metrics);
        // Then what sticks out of the view (loops, labels) is taken off the ellipse, as far
        // as the names' room allows.
        const QRectF drawn = extent(graph);
        // Half of the excess comes off the radius, because the radius counts on both sides. A
        // drawing 640 wide in a view of 600 is over by 640 + 16 − 600 = 56, so rx loses 28.
        const qreal over_x = drawn.width() + 2 * kEdgeRoom - area.width();
        const qreal over_y = drawn.height() + 2 * kEdgeRoom - area.height();
        // A single name has no ring to shrink, and an excess of up to one unit is accepted.
        if (n < 2 || (over_x <= 1 && over_y <= 1)) break;
        const qreal next_rx = std::max(line, rx - std::max<qreal>(0, over_x) / 2);
        const qreal next_ry = std::max(line, ry - std::max<qreal>(0, over_y) / 2);
        // Stops before a step that would crowd the names or change nothing. The graph placed in
        // this round is the one returned.
        if (crowded(place(next_rx, next_ry)) || (next_rx == rx && next_ry == ry)) break;
        rx = next_rx;
        ry = next_ry;
    }
    return graph;
}

namespace {

void place_edges(RelationsPanel::Graph& graph, const StorageRows& relations, const QHash<QString, int>& index,
                 const QFontMetricsF& metrics) {
    using Graph = RelationsPanel::Graph;
    // The graph must already hold its nodes, and index must give their positions for all names in
    // the relations: the boxes are taken by those numbers without a check.
    const int n = int(graph.nodes.size());
    const qreal line = metrics.height();
    // The relations of one pair, both ways, are bowed apart around the line between them.
    const auto pair_key = [](int a, int b) { return (quint64(std::min(a, b)) << 32) | quint64(std::max(a, b)); };
    // pair_total says how many curves share a pair and pair_seen which of them comes next. The key
    // ignores direction, so 2 → 5 and 5 → 2 are counted together; a loop has the key of its name
    // paired with itself.
    QHash<quint64, int> pair_total, pair_seen;
    for (const StorageRow& relation : relations) {
        ++pair_total[pair_key(index.value(relation.text(QStringLiteral("source"))),
                              index.value(relation.text(QStringLiteral("target"))))];
    }
    QList<QRectF> taken;
    // What labels should keep clear of: the names at first, then also the labels already placed.
    for (const Graph::Node& node : std::as_const(graph.nodes)) taken.append(node.box.adjusted(-2, -2, 2, 2));
    const qreal spacing = line + 16;
    for (const StorageRow& relation : relations) {
        const int from = index.value(relation.text(QStringLiteral("source")));
        const int to = index.value(relation.text(QStringLiteral("target")));
        const quint64 key = pair_key(from, to);
        const int order = pair_seen[key]++;
        const QRectF& source = graph.nodes[from].box;
        const QRectF& target = graph.nodes[to].box;
        Curve curve;
        if (from == to) {
            // A loop outward from the circle, each further one wider.
            const QPointF out = n > 1 ? unit(source.center()) : QPointF(0, -1);
            // Starts from half the box's diagonal so the loop gets out of the ellipse. A box of 82
            // by 28 gives 43 + 30 = 73 for the first loop, and further loops of the same name add
            // the spacing.
            const qreal reach = std::hypot(source.width(), source.height()) / 2 + 30 + spacing * order;
            curve.cubic = true;
            curve.p0 = curve.p3 = source.center();
            // The control points lie 0.6 radians to either side of the outward direction. With
            // both ends at the centre the curve's far point comes to about 0.87 of reach, or 63
            // from the centre for a reach of 73.
            curve.c1 = source.center() + turned(out, -0.6) * reach * 1.4;
            curve.c2 = source.center() + turned(out, 0.6) * reach * 1.4;
        } else {
            // The normal is taken from the lower index to the higher, whatever way the relation
            // points. Taken from source to target it would flip for the opposite relation, and the
            // two curves would fall on each other.
            const QRectF& low = graph.nodes[std::min(from, to)].box;
            const QRectF& high = graph.nodes[std::max(from, to)].box;
            const QPointF along = unit(high.center() - low.center());
            const QPointF normal(-along.y(), along.x());
            // Spreads the pair's curves evenly about the straight line. One relation gets 0 and
            // stays straight; two with a spacing of 32 get −16 and +16; three get −32, 0 and 32.
            const qreal offset = (order - (pair_total.value(key) - 1) / 2.0) * spacing;
            curve.p0 = source.center();
            curve.p3 = target.center();
            // A quadratic curve passes half way between its chord and its control point, so the
            // control point is moved twice the offset wanted.
            curve.c1 = (curve.p0 + curve.p3) / 2 + normal * (2 * offset);
        }
        // The drawn part runs from the source's outline to the target's.
        constexpr int kSamples = 48;
        qreal start = 0, end = 1;
        // Walks from the source until a sample is outside it, then narrows the step down with
        // crossing. The loop below does the same backwards from the target. This also works for a
        // loop, where both are the same ellipse and the curve leaves and returns.
        for (int i = 1; i <= kSamples; ++i) {
            if (!inside(source, curve.at(qreal(i) / kSamples))) {
                start = crossing(curve, source, qreal(i - 1) / kSamples, qreal(i) / kSamples);
                break;
            }
        }
        for (int i = kSamples - 1; i >= 0; --i) {
            if (!inside(target, curve.at(qreal(i) / kSamples))) {
                end = crossing(curve, target, qreal(i + 1) / kSamples, qreal(i) / kSamples);
                break;
            }
        }
        Graph::Edge edge;
        edge.kind = relation.text(QStringLiteral("kind"));
        // If the ellipses leave no free stretch between them, path, arrow and label stay empty.
        // The edge is still appended, and _draw skips an empty arrow or label.
        if (end > start) {
            edge.path.moveTo(curve.at(start));
            for (int i = 1; i <= 32; ++i) edge.path.lineTo(curve.at(start + (end - start) * i / 32));
            const QPointF tip = curve.at(end);
            // The arrow points along the last twentieth of the drawn part and not along the chord,
            // so it follows the bend. It is 10 long and 9 wide at its base.
            const QPointF back = unit(tip - curve.at(end - (end - start) * 0.05));
            const QPointF side(-back.y(), back.x());
            edge.arrow << tip << tip - back * 10 + side * 4.5 << tip - back * 10 - side * 4.5;
        }
        if (!edge.kind.isEmpty() && end > start) {
            // Along the curve and to either side of it, the first place clear of the names and
            // of the labels placed before; the least covered one when none is.
            const QSizeF size(metrics.horizontalAdvance(edge.kind) + 8, line + 4);
            QRectF best;
            qreal best_cover = -1;
            // Tries the middle first and then moves outwards to both ends in turn; at each place
            // five positions across the curve, 0.9 of a line apart, are looked at.
            for (const qreal along_curve : {0.5, 0.38, 0.62, 0.27, 0.73, 0.16, 0.84}) {
                const qreal t = std::clamp(along_curve, start + 0.02, end - 0.02);
                const QPointF point = curve.at(t);
                const QPointF direction = unit(curve.at(std::min(end, t + 0.01)) - curve.at(std::max(start, t - 0.01)));
                const QPointF across(-direction.y(), direction.x());
                for (const qreal shift : {0.0, 1.0, -1.0, 2.0, -2.0}) {
                    const QPointF centre = point + across * shift * (line * 0.9);
                    const QRectF rect(centre - QPointF(size.width() / 2, size.height() / 2), size);
                    qreal cover = 0;
                    for (const QRectF& other : std::as_const(taken)) cover += overlap(rect, other);
                    // −1 marks that nothing has been tried. The strict comparison keeps the
                    // earlier candidate on a tie, so the place nearer the middle wins.
                    if (best_cover < 0 || cover < best_cover) {
                        best = rect;
                        best_cover = cover;
                    }
                    if (cover == 0) break;
                }
                // The break above leaves just the inner loop; this one ends the search once a free
                // place is found.
                if (best_cover == 0) break;
            }
            edge.label = best;
            // Later labels avoid this one, so the order of the relations decides who gets the
            // better place.
            taken.append(best);
        }
        graph.edges.append(edge);
    }
}

}  // namespace

void RelationsPanel::set_storage(Storage* storage) {
    storage_ = storage;
    reload();
}

// Without a store the rows stay empty, so the list is cleared and the placeholder drawn.
void RelationsPanel::reload() {
    // A store that refuses the read (a closed book) leaves the page as it was.
    StorageRows relations;
    if (storage_ && !prompter_.guard(this, kTitle, [&] { relations = storage_->relations(); })) return;
    list->clear();
    for (const StorageRow& relation : std::as_const(relations)) {
        auto* item = new QListWidgetItem(QStringLiteral("%1 → %2 → %3")
                                             .arg(relation.text(QStringLiteral("source")),
                                                  relation.text(QStringLiteral("kind")),
                                                  relation.text(QStringLiteral("target"))),
                                         list);
        // _delete takes the relation's id from here, as the item's text need not be unique.
        item->setData(Qt::UserRole, relation.id());
        item->setToolTip(plain_tool_tip(relation.text(QStringLiteral("note"))));
    }
    if (relations.isEmpty()) {
        // The first step the hint names is the one still to take.
        bool has_characters = false;
        // If this read fails the flag stays false and the hint about creating characters is shown.
        if (storage_) prompter_.guard(this, kTitle, [&] { has_characters = !storage_->characters().isEmpty(); });
        empty_hint->setText(has_characters ? kFirstRelationHint : kNoCharactersHint);
    }
    empty_hint->setVisible(relations.isEmpty());
    _draw(relations);
}

void RelationsPanel::_draw(const StorageRows& relations) {
    // The colours of the theme in force; a theme change draws the graph again.
    const ThemeColors& theme = current_theme_colors();
    const QColor kEdge(theme.graph_edge);
    const QColor kKind(theme.graph_label);
    const QColor kOutline(theme.graph_outline);
    const QColor kFill(theme.graph_node);
    const QColor kName(theme.graph_name);
    const QColor kPlaceholder(theme.chart_text);
    drawn_in_ = graph_colors_key(theme);
    // On a resize the argument is relations_ itself, so this assigns the member to itself, which
    // Qt's containers allow.
    relations_ = relations;
    // Noted before anything is drawn, so that a resize event reporting this same size does not
    // draw again.
    drawn_for_ = view->viewport()->size();
    scene->clear();
    // Drawn at the page's own size: a graph larger than the view scrolls.
    view->resetTransform();
    if (relations.isEmpty()) {
        auto* placeholder = scene->addText(QString());
        placeholder->setPlainText(QStringLiteral("Здесь появится схема отношений героев.\n"
                                                 "Добавьте связи вручную или командой «ИИ → Обновить карточки»."));
        placeholder->setDefaultTextColor(kPlaceholder);
        // At the page's text size, wrapped to the view so a narrow dock shows it whole.
        placeholder->setFont(font());
        // Leaves the room _fit adds on both sides and two units more, so the text causes no
        // horizontal scrolling: a viewport 300 wide wraps at 282. Below 80 it is not narrowed
        // further.
        placeholder->setTextWidth(std::max<qreal>(80, view->viewport()->width() - 2 * kEdgeRoom - 2));
        _fit();
        return;
    }

    const QFont text_font = font();
    // layout has to measure with the font the items are drawn in, or the texts would not match
    // their boxes.
    const Graph graph = layout(relations, QFontMetricsF(text_font), QSizeF(view->viewport()->size()));
    QPen edge_pen(kEdge);
    edge_pen.setWidthF(1.5);
    // Labels sit on a patch of the view's own background, so an edge never runs through them.
    const QColor backdrop = view->palette().color(view->viewport()->backgroundRole());
    // The depths fix what covers what, whatever the order of adding: edges and arrows at 0, label
    // patches at 0.4, label texts at 0.5, ellipses at 1 and names at 2.
    for (const Graph::Edge& edge : graph.edges) {
        scene->addPath(edge.path, edge_pen)->setZValue(0);
        if (!edge.arrow.isEmpty()) scene->addPolygon(edge.arrow, QPen(Qt::NoPen), QBrush(kEdge))->setZValue(0);
        if (edge.label.isEmpty()) continue;
        auto* patch = scene->addRect(edge.label, QPen(Qt::NoPen), QBrush(backdrop));
        patch->setZValue(0.4);
        centred_text(scene, edge.kind, text_font, kKind, edge.label.center(), 0.5);
    }

    QPen outline(kOutline);
    outline.setWidthF(1.5);
    for (const Graph::Node& node : graph.nodes) {
        centred_text(scene, node.name, text_font, kName, node.box.center(), 2);
        scene->addEllipse(node.box, outline, QBrush(kFill))->setZValue(1);
    }
    _fit();
}

void RelationsPanel::_fit() {
    if (scene->items().isEmpty()) return;
    const QRectF area = scene->itemsBoundingRect().adjusted(-kEdgeRoom, -kEdgeRoom, kEdgeRoom, kEdgeRoom);
    // The scene's own rectangle only ever grows; a smaller graph must not keep the old one.
    scene->setSceneRect(area);
    view->centerOn(area.center());
}

bool RelationsPanel::eventFilter(QObject* watched, QEvent* event) {
    // The graph is laid out for the view: a view of another size gets it drawn again.
    if (watched == view->viewport() && event->type() == QEvent::Resize && view->viewport()->size() != drawn_for_) {
        _draw(relations_);
    }
    // The event is not consumed, so the viewport still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void RelationsPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // drawn_in_ is empty until the first drawing, so a palette change before that does nothing.
    if (event->type() == QEvent::PaletteChange && !drawn_in_.isEmpty() &&
        drawn_in_ != graph_colors_key(current_theme_colors()))
        reload();
}

// The characters' names are read before the dialog opens, and if that fails no dialog is shown.
// They are suggestions: what is stored is the text in the boxes, which may name someone without a
// card.
void RelationsPanel::_add() {
    if (!storage_) return;
    QStringList names;
    if (!prompter_.guard(this, kTitle, [&] {
            for (const StorageRow& card : storage_->characters()) names.append(card.text(QStringLiteral("name")));
        })) {
        return;
    }
    RelationDialog dialog(names, this);
    if (prompter_->run_dialog(dialog) != QDialog::Accepted) return;
    const RelationDialog::Values values = dialog.values();
    // A relation needs both names and its kind; with one of them blank the command ends without
    // writing.
    if (values.source.isEmpty() || values.target.isEmpty() || values.kind.isEmpty()) return;
    if (prompter_.guard(this, kTitle, [&] { storage_->add_relation(values.source, values.target, values.kind); })) {
        reload();
    }
}

void RelationsPanel::_delete() {
    const QListWidgetItem* item = list->currentItem();
    // A list can have a current item that is not highlighted, so the selection is checked too: the
    // author must see which relation is meant.
    if (!storage_ || !item || !item->isSelected()) return;
    // Copied before the question, because a reload while it is open would delete the item.
    const qint64 id = item->data(Qt::UserRole).toLongLong();
    if (!prompter_->question(this, QStringLiteral("Удаление"), QStringLiteral("Удалить связь?"))) return;
    if (prompter_.guard(this, kTitle, [&] { storage_->delete_relation(id); })) reload();
}

}  // namespace orvel
