/*
 * Drives the relations page through its widgets and checks what comes out in the list, in the
 * graphics scene and in the database. Tests usually put relations into store_ first and then bind
 * the page with set_storage(), which fills the list and draws the graph. The drawing is read back
 * by item type: ellipses are the outlines of names, simple texts are names and kinds, paths are
 * edges, polygons are arrowheads, and a rich text item is the placeholder. Dialogs are answered
 * through prompter_, whose queue has to be filled before the click that opens one.
 */
#include "app/core/storage.h"
#include "app/ui/theme/theme.h"
#include "app/ui/world/relations_panel.h"
#include "core/test_storage_support.h"
#include "ui/support/failing_store.h"
#include "ui/support/page_fixture.h"

#include <QComboBox>
#include <QGraphicsEllipseItem>
#include <QGraphicsPathItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSplitter>
#include <QScrollBar>
#include <QTextDocument>
#include <QtTest>

#include <memory>

using namespace orvel;

namespace {

// Collects the scene's items of one graphics type, bottom of the stack first. qgraphicsitem_cast
// compares type() numbers, so asking for QGraphicsSimpleTextItem leaves out QGraphicsTextItem;
// that is what lets the tests count names and kinds apart from the placeholder.
template <class Item>
QList<Item*> items_of(QGraphicsScene* scene) {
    QList<Item*> out;
    const QList<QGraphicsItem*> all = scene->items(Qt::AscendingOrder);
    for (QGraphicsItem* item : all) {
        if (auto* typed = qgraphicsitem_cast<Item*>(item)) out.append(typed);
    }
    return out;
}

// Works in scene coordinates, so items placed by setPos() and items whose own geometry holds their
// place can be compared with each other.
QPointF centre(const QGraphicsItem* item) { return item->sceneBoundingRect().center(); }

// The hundredth of a unit absorbs rounding from the sine and cosine used for node positions, while
// a shift of a visible size still fails.
bool near(const QPointF& a, const QPointF& b) { return QLineF(a, b).length() < 0.01; }

// The match is exact and keeps case, so "Яна" and "яна" are two different texts. With equal texts
// the lowest in the stack is returned, and with none the result is null, so a lookup is only
// meaningful for a text that occurs once.
QGraphicsSimpleTextItem* text_item(QGraphicsScene* scene, const QString& text) {
    for (auto* item : items_of<QGraphicsSimpleTextItem>(scene)) {
        if (item->text() == text) return item;
    }
    return nullptr;
}

}  // namespace

// store_, page_ and prompter_ come from the fixture base. QObject has to stay the first base
// class, because moc requires it. QtTest runs init() and cleanup() around each test function and
// around each row of a data-driven one, so rows do not share relations.
class TestRelationsPanel : public QObject, test::PageFixture<RelationsPanel> {
    Q_OBJECT

    void answer_relation(const QString& source, const QString& kind, const QString& target,
                         QStringList* offered = nullptr) {
        // Only queues the answer; the lambda runs later, when the page opens its dialog. The
        // strings are captured by value and outlive this call, but `offered` is a copied pointer,
        // so the caller's list must still exist at the click. The cast to a reference throws if
        // some other dialog turns up.
        prompter_->answers_dialog.append([=](QDialog& dialog) {
            auto& relation = dynamic_cast<RelationDialog&>(dialog);
            if (offered) {
                // Read before the fields are overwritten below. The names in the source box come
                // first, then one extra entry with the preselected pair as "source/target", so a
                // single list comparison covers both the choices and the defaults.
                for (int i = 0; i < relation.source_box->count(); ++i) offered->append(relation.source_box->itemText(i));
                offered->append(relation.source_box->currentText() + u'/' + relation.target_box->currentText());
                // The examples of a relation show whole in the empty field.
                dialog.show();
                // The field gets its real width only once the dialog is laid out and shown. A
                // failed check here leaves just the lambda, before OK is pressed.
                QVERIFY(QTest::qWaitForWindowExposed(&dialog));
                // The 12 pixels are an allowance for the part of the field that is not text: a
                // placeholder 188 pixels wide needs a field of at least 200.
                QVERIFY(relation.kind_edit->width() - 12 >=
                        relation.kind_edit->fontMetrics().horizontalAdvance(relation.kind_edit->placeholderText()));
            }
            // setEditText() changes the text of the editable box without needing a matching entry,
            // so a relation can use a name that the box does not offer.
            relation.source_box->setEditText(source);
            relation.kind_edit->setText(kind);
            relation.target_box->setEditText(target);
            test::press_ok(relation);
        });
    }

private slots:
    // The page is left unbound here, so a test can fill the store before set_storage() reads it.
    // The fixed size matters because the graph is laid out for its view.
    void init() {
        open_book();
        make_page();
        page_->resize(400, 600);
    }

    // QtTest calls this even after a failed check, so the book is closed before the next test
    // opens its own.
    void cleanup() {
        close_book();
    }

    // A theme change draws the graph again in the new theme's colours.
    void the_graph_follows_the_theme() {
        store_->add_relation(QStringLiteral("Яна"), QStringLiteral("Борис"), QStringLiteral("любит"));
        page_->set_storage(store_.get());
        // Copied before the switch, since current_theme_colors() answers for the theme in force at
        // the moment of the call.
        const QColor dark_label(current_theme_colors().graph_label);
        QCOMPARE(text_item(page_->scene, QStringLiteral("любит"))->brush().color(), dark_label);
        apply_theme(*qApp, QStringLiteral("light"));
        const QColor light_label(current_theme_colors().graph_label);
        // Without two different colours the comparison after the switch would pass on a graph that
        // was not redrawn at all.
        QVERIFY(light_label != dark_label);
        // The redraw may come later through the event loop, so this keeps processing events and
        // trying again. The text is looked up anew at each try, because a redraw may replace the
        // item.
        QTRY_COMPARE(text_item(page_->scene, QStringLiteral("любит"))->brush().color(), light_label);
        QCOMPARE(items_of<QGraphicsPathItem>(page_->scene).first()->pen().color(),
                 QColor(current_theme_colors().graph_edge));
        apply_theme(*qApp, QStringLiteral("dark"));
        QTRY_COMPARE(text_item(page_->scene, QStringLiteral("любит"))->brush().color(), dark_label);
        // The style sheet and palette belong to the application, not to the page, and would
        // otherwise carry over into the sizes and fonts measured by later tests.
        qApp->setStyleSheet(QString());
        qApp->setPalette(QPalette());
    }

    void one_relation_puts_a_right_and_b_left() {
        store_->add_relation(QStringLiteral("Яна"), QStringLiteral("Борис"), QStringLiteral("любит"));
        page_->set_storage(store_.get());
        page_->show();
        QVERIFY(QTest::qWaitForWindowExposed(page_.get()));
        QCOMPARE(page_->list->item(0)->text(), QStringLiteral("Яна → любит → Борис"));
        QVERIFY(page_->empty_hint->isHidden());

        const auto ellipses = items_of<QGraphicsEllipseItem>(page_->scene);
        QCOMPARE(ellipses.size(), 2);
        QGraphicsSimpleTextItem* yana = text_item(page_->scene, QStringLiteral("Яна"));
        QGraphicsSimpleTextItem* boris = text_item(page_->scene, QStringLiteral("Борис"));
        QGraphicsSimpleTextItem* kind = text_item(page_->scene, QStringLiteral("любит"));
        // Checked before the pointers are used, so a missing text ends the test with a message
        // instead of a null access.
        QVERIFY(yana && boris && kind);
        // Yana at angle 0, Boris opposite, the label halfway between on their straight edge.
        const double r = centre(yana).x();
        // The radius is read from the drawing, as it depends on the view's size. It must be
        // positive: with r = 0 both position checks below would accept two names lying on the same
        // point.
        QVERIFY(r > 0);
        QVERIFY(near(centre(yana), QPointF(r, 0)));
        QVERIFY(near(centre(boris), QPointF(-r, 0)));
        // The edge runs between (r, 0) and (-r, 0), so its middle is the scene's origin. The
        // tolerance is wider than that of near().
        QVERIFY(QLineF(centre(kind), QPointF(0, 0)).length() < 1.5);
        QCOMPARE(yana->brush().color(), QColor(current_theme_colors().graph_name));
        QCOMPARE(kind->brush().color(), QColor(current_theme_colors().graph_label));
        // Together with the checks on the kind and the ellipses this fixes the stacking: names at
        // 2 lie over outlines at 1, and kinds stay below both.
        QCOMPARE(yana->zValue(), 2.0);
        QVERIFY(kind->zValue() < 1);
        // The page's own text size, never scaled down to fit.
        for (auto* text : {yana, boris, kind}) QCOMPARE(text->font(), page_->font());
        // With an identity transform one scene unit is one pixel, so text keeps its real size and
        // a crowded graph is not shrunk into the view.
        QVERIFY(page_->view->transform().isIdentity());

        for (QGraphicsEllipseItem* ellipse : ellipses) {
            // Pairs an outline with its name by the side of x = 0 it lies on, so the test does not
            // depend on the order in which the ellipses were added.
            QGraphicsSimpleTextItem* name = centre(ellipse).x() > 0 ? yana : boris;
            QVERIFY(near(centre(ellipse), centre(name)));
            // The outline adds 22 to the width of the name and 12 to its height: a name of 40 by
            // 16 gets an ellipse of 62 by 28, which is 11 free on the left and right and 6 above
            // and below.
            QVERIFY(qAbs(ellipse->rect().width() - (name->boundingRect().width() + 22)) < 1);
            QVERIFY(qAbs(ellipse->rect().height() - (name->boundingRect().height() + 12)) < 1);
            QCOMPARE(ellipse->pen().color(), QColor(current_theme_colors().graph_outline));
            QCOMPARE(ellipse->pen().widthF(), 1.5);
            QCOMPARE(ellipse->brush().color(), QColor(current_theme_colors().graph_node));
            QCOMPARE(ellipse->zValue(), 1.0);
        }
        // One edge from Yana's outline to Boris's, its arrow's tip on Boris's outline.
        const auto edges = items_of<QGraphicsPathItem>(page_->scene);
        QCOMPARE(edges.size(), 1);
        QCOMPARE(edges[0]->pen().color(), QColor(current_theme_colors().graph_edge));
        QCOMPARE(edges[0]->pen().widthF(), 1.5);
        const QPainterPath& path = edges[0]->path();
        // rect() and path() are in item coordinates. Comparing them with each other relies on the
        // items staying at position (0, 0), where item and scene coordinates are the same.
        const QRectF yana_box = ellipses[0]->rect().center().x() > 0 ? ellipses[0]->rect() : ellipses[1]->rect();
        const QRectF boris_box = ellipses[0]->rect().center().x() > 0 ? ellipses[1]->rect() : ellipses[0]->rect();
        // The path starts at the source and ends at the target. Yana is on the right, so it leaves
        // from her left side and arrives at Boris's right side.
        QVERIFY(qAbs(path.pointAtPercent(0).x() - yana_box.left()) < 2);
        QVERIFY(qAbs(path.pointAtPercent(1).x() - boris_box.right()) < 2);
        const auto arrows = items_of<QGraphicsPolygonItem>(page_->scene);
        QCOMPARE(arrows.size(), 1);
        // The tip has to be the first point of the arrow's polygon, and it must meet the end of
        // the edge.
        QVERIFY(QLineF(arrows[0]->polygon().first(), path.pointAtPercent(1)).length() < 0.01);
        // The whole arrowhead lies to the right of Boris's outline, give or take one unit, so it
        // points at him from Yana's side and is not hidden beneath his ellipse.
        QVERIFY(arrows[0]->polygon().boundingRect().left() > boris_box.right() - 1);
    }

    void relations_of_one_pair_get_edges_of_their_own_data() {
        QTest::addColumn<QStringList>("relations");  // source|kind|target
        // The rows cover the ways edges could fall on top of each other: opposite directions, the
        // same direction twice, three in one pair with a further name near by, and two loops on
        // one node.
        QTest::newRow("both ways") << QStringList{"Яна|скрывает правду от|Борис", "Борис|доверяет|Яна"};
        QTest::newRow("one way, twice") << QStringList{"Яна|любит|Борис", "Яна|боится|Борис"};
        QTest::newRow("three, with a third name")
            << QStringList{"Яна|любит|Борис", "Борис|доверяет|Яна", "Яна|ревнует к|Борис", "Вера|служит|Яна"};
        QTest::newRow("to oneself, twice") << QStringList{"Яна|спорит с собой|Яна", "Яна|жалеет|Яна", "Яна|знает|Борис"};
    }

    void relations_of_one_pair_get_edges_of_their_own() {
        QFETCH(QStringList, relations);
        for (const QString& relation : relations) {
            const QStringList parts = relation.split(u'|');
            // The row text has the kind in the middle, but add_relation() takes it last, hence
            // parts 0, 2, 1: "Яна|любит|Борис" is passed as Яна, Борис, любит.
            store_->add_relation(parts[0], parts[2], parts[1]);
        }
        // Narrower than the 400 set in init(), which leaves the labels less room to keep apart.
        page_->resize(350, 600);
        page_->set_storage(store_.get());
        const auto edges = items_of<QGraphicsPathItem>(page_->scene);
        QCOMPARE(edges.size(), relations.size());
        QCOMPARE(items_of<QGraphicsPolygonItem>(page_->scene).size(), relations.size());
        // No two edges run the same way: their middles lie apart.
        for (int i = 0; i < edges.size(); ++i)
            for (int j = i + 1; j < edges.size(); ++j)
                QVERIFY2(QLineF(edges[i]->path().pointAtPercent(0.5), edges[j]->path().pointAtPercent(0.5)).length() > 8,
                         qPrintable(QStringLiteral("%1/%2").arg(i).arg(j)));
        // Every label whole and apart: from each other and from the names.
        QList<QRectF> labels;
        QList<QRectF> names;
        for (const QString& relation : relations) {
            // section(1, 1) is the kind. Kinds must differ within a row of data: with two equal
            // ones text_item() would return the same label twice, and that label would then seem
            // to overlap itself.
            QGraphicsSimpleTextItem* label = text_item(page_->scene, relation.section(u'|', 1, 1));
            QVERIFY(label);
            labels.append(label->sceneBoundingRect());
        }
        for (auto* ellipse : items_of<QGraphicsEllipseItem>(page_->scene)) names.append(ellipse->sceneBoundingRect());
        // labels was filled in the order of relations, so index i names the same relation in both
        // and the failure message can quote it.
        for (int i = 0; i < labels.size(); ++i) {
            for (int j = i + 1; j < labels.size(); ++j)
                QVERIFY2(!labels[i].intersects(labels[j]), qPrintable(QStringLiteral("labels %1/%2").arg(i).arg(j)));
            for (const QRectF& name : std::as_const(names)) QVERIFY2(!labels[i].intersects(name), qPrintable(relations[i]));
        }
    }

    void layout_follows_first_occurrence_and_name_count_data() {
        QTest::addColumn<int>("names");
        QTest::newRow("five names") << 5;
        QTest::newRow("twelve names") << 12;
    }

    void layout_follows_first_occurrence_and_name_count() {
        QFETCH(int, names);
        // Chained relations: n0 → n1, n1 → n2, …: each name first appears as a target.
        for (int i = 0; i + 1 < names; ++i) {
            // A chain of n names takes n - 1 relations: for five names i runs from 0 to 3, and the
            // last one adds n4.
            store_->add_relation(QStringLiteral("n%1").arg(i), QStringLiteral("n%1").arg(i + 1), QStringLiteral("k"));
        }
        page_->set_storage(store_.get());
        page_->resize(350, 700);
        page_->show();
        // The radii follow the size of the view, so the page has to be on screen with its final
        // size before positions are read.
        QVERIFY(QTest::qWaitForWindowExposed(page_.get()));
        // On an ellipse taller than wide, like the view: node i at angle 2πi/n.
        const double rx = centre(text_item(page_->scene, QStringLiteral("n0"))).x();
        // Node 1 has y = ry·sin(2π/n), so dividing by the sine gives back ry: the sine is about
        // 0.951 for five names and 0.5 for twelve. This needs at least three names, since for two
        // the sine is practically zero.
        const double ry = centre(text_item(page_->scene, QStringLiteral("n1"))).y() / std::sin(2 * M_PI / names);
        QVERIFY(rx > 0);
        QVERIFY2(ry > rx, qPrintable(QStringLiteral("%1 %2").arg(rx).arg(ry)));
        for (int i = 0; i < names; ++i) {
            const double angle = 2 * M_PI * i / names;
            // Scene y grows downwards, so the growing angle takes the names clockwise from the
            // right-hand side.
            QVERIFY(near(centre(text_item(page_->scene, QStringLiteral("n%1").arg(i))),
                         QPointF(rx * std::cos(angle), ry * std::sin(angle))));
        }
        // Neighbouring names never touch, however many there are.
        const auto ellipses = items_of<QGraphicsEllipseItem>(page_->scene);
        for (int i = 0; i < ellipses.size(); ++i)
            for (int j = i + 1; j < ellipses.size(); ++j) QVERIFY(!ellipses[i]->rect().intersects(ellipses[j]->rect()));
        // Source before target, first occurrence wins, case kept.
        const StorageRows rows = {StorageRow::from_pairs({{"source", "Б"}, {"target", "А"}}),
                                  StorageRow::from_pairs({{"source", "а"}, {"target", "Б"}})};
        // The first row gives Б and then А, the second adds а and repeats Б, which is dropped. А
        // and а stay two nodes because names are compared with their case.
        QCOMPARE(RelationsPanel::node_names(rows), (QStringList{"Б", "А", "а"}));
    }

    void self_relation_loops_outside_its_node() {
        store_->add_relation(QStringLiteral("Яна"), QStringLiteral("Яна"), QStringLiteral("спорит с собой"));
        // Differs from the source by case alone, so this is an ordinary edge between two nodes and
        // not a second loop.
        store_->add_relation(QStringLiteral("Яна"), QStringLiteral("яна"), QString());  // an empty kind
        page_->set_storage(store_.get());
        const auto ellipses = items_of<QGraphicsEllipseItem>(page_->scene);
        QCOMPARE(ellipses.size(), 2);
        QGraphicsSimpleTextItem* kind = text_item(page_->scene, QStringLiteral("спорит с собой"));
        QGraphicsSimpleTextItem* yana = text_item(page_->scene, QStringLiteral("Яна"));
        QVERIFY(kind && yana);
        QVERIFY(kind->zValue() < 1);
        for (auto* ellipse : ellipses) QVERIFY(!kind->sceneBoundingRect().intersects(ellipse->sceneBoundingRect()));
        // The label may not touch a node, but it must also stay near its own: without an upper
        // limit a loop thrown far out of the graph would pass.
        QVERIFY(QLineF(centre(kind), centre(yana)).length() < 160);
        // Both relations drawn; the one without a kind has no label.
        QCOMPARE(items_of<QGraphicsPathItem>(page_->scene).size(), 2);
        // Two names and one kind make three texts. An empty label would show up here as a fourth.
        QCOMPARE(items_of<QGraphicsSimpleTextItem>(page_->scene).size(), 3);
        // The list row keeps both arrows around the empty kind, with two spaces between them.
        QCOMPARE(page_->list->item(1)->text(), QStringLiteral("Яна →  → яна"));
    }

    void no_relations_show_the_hint_and_placeholder_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("wide page") << 400;
        // The page in the studio dock at its default width, beside the navigator.
        QTest::newRow("narrow dock") << 220;
    }

    // The hint names the step still to take: the characters first, then the first relation.
    void the_hint_names_the_next_step() {
        page_->set_storage(store_.get());
        QVERIFY(page_->empty_hint->text().contains(QStringLiteral("Сначала создайте персонажей")));
        store_->add_character(QStringLiteral("Яна"), QString());
        // The character went straight into the store, which the page does not see until it reads
        // the store again.
        page_->reload();
        QVERIFY(!page_->empty_hint->text().contains(QStringLiteral("Сначала")));
        QVERIFY(page_->empty_hint->text().contains(QStringLiteral("«Добавить связь»")));
        // Борис has no character card. The relation alone is enough to hide the hint.
        store_->add_relation(QStringLiteral("Яна"), QStringLiteral("Борис"), QStringLiteral("любит"));
        page_->reload();
        QVERIFY(page_->empty_hint->isHidden());
    }

    void no_relations_show_the_hint_and_placeholder() {
        QFETCH(int, width);
        page_->resize(width, 600);
        page_->show();
        QVERIFY(QTest::qWaitForWindowExposed(page_.get()));
        // Bound after the page is shown, so the placeholder is wrapped to the viewport's real
        // width.
        page_->set_storage(store_.get());
        QCoreApplication::processEvents();
        QVERIFY(!page_->empty_hint->isHidden());
        const auto texts = items_of<QGraphicsTextItem>(page_->scene);
        QCOMPARE(texts.size(), 1);
        QCOMPARE(texts[0]->toPlainText(), QStringLiteral("Здесь появится схема отношений героев.\n"
                                                         "Добавьте связи вручную или командой «ИИ → Обновить карточки»."));
        QCOMPARE(texts[0]->defaultTextColor(), QColor(current_theme_colors().chart_text));
        QCOMPARE(texts[0]->font(), page_->font());
        // Wrapped to the view: no line runs past its edges, nothing to scroll sideways.
        const QRect shown_at = page_->view->mapFromScene(texts[0]->sceneBoundingRect()).boundingRect();
        QVERIFY2(page_->view->viewport()->rect().contains(shown_at),
                 qPrintable(QStringLiteral("%1 px wide in a %2 px view").arg(shown_at.width()).arg(page_->view->viewport()->width())));
        QCOMPARE(page_->view->horizontalScrollBar()->maximum(), 0);
        // Unbinding draws the empty state again. A count of one shows that the old placeholder was
        // replaced and not joined by a second.
        page_->set_storage(nullptr);
        QCOMPARE(items_of<QGraphicsTextItem>(page_->scene).size(), 1);
        QCOMPARE(page_->list->count(), 0);
    }

    void markup_in_names_and_notes_stays_text() {
        const QString markup = QStringLiteral("<img src=/etc/hostname><b>x</b>");
        store_->add_relation(markup, QStringLiteral("Борис\nПетров"), QStringLiteral("<i>любит</i>"), markup);
        page_->set_storage(store_.get());
        QVERIFY(text_item(page_->scene, markup));
        QVERIFY(text_item(page_->scene, QStringLiteral("<i>любит</i>")));
        // A tooltip may be read as rich text, so the note has to be escaped for it. Parsing the
        // tooltip as HTML must give back the exact characters of the note. toHtml() writes a
        // literal "<" as an entity, so "<img" could appear in it only for a real image element.
        QTextDocument shown;
        shown.setHtml(page_->list->item(0)->toolTip());
        QCOMPARE(shown.toPlainText(), markup);
        QVERIFY(!shown.toHtml().contains(QStringLiteral("<img")));
    }

    void graph_is_laid_out_for_its_view() {
        for (int i = 0; i < 8; ++i) {
            store_->add_relation(QStringLiteral("Герой %1").arg(i), QStringLiteral("Герой %1").arg(i + 1),
                                 QStringLiteral("знает"));
        }
        page_->set_storage(store_.get());
        page_->show();
        QVERIFY(QTest::qWaitForWindowExposed(page_.get()));
        double last_radius = 0;
        // The large size comes first, so the second pass must find a smaller radius. last_radius
        // is 0 in the first pass, which skips the comparison there.
        for (const QSize size : {QSize(900, 1100), QSize(350, 600)}) {
            page_->resize(size);
            QCoreApplication::processEvents();
            // Drawn anew for the view at the page's text size: larger views get a larger circle.
            QVERIFY(page_->view->transform().isIdentity());
            QCOMPARE(text_item(page_->scene, QStringLiteral("Герой 0"))->font(), page_->font());
            // Node 0 lies at angle 0, so its x coordinate is the horizontal radius itself.
            const double radius = centre(text_item(page_->scene, QStringLiteral("Герой 0"))).x();
            if (last_radius > 0) QVERIFY2(radius < last_radius, qPrintable(QString::number(radius)));
            last_radius = radius;
            // The whole graph is in the scene's rectangle, which the view scrolls over.
            QVERIFY(page_->scene->sceneRect().contains(page_->scene->itemsBoundingRect()));
        }
        // At this size the nine names must fit without scrolling. For the small size the loop asks
        // only that the scene's rectangle covers the graph, which may then be scrolled.
        page_->resize(900, 1100);
        QCoreApplication::processEvents();
        const QRect mapped = page_->view->mapFromScene(page_->scene->itemsBoundingRect()).boundingRect();
        QVERIFY(page_->view->viewport()->rect().contains(mapped));
    }

    void add_offers_card_names_and_writes_complete_relations() {
        store_->add_character(QStringLiteral("Борис"));
        store_->add_character(QStringLiteral("Анна"));
        page_->set_storage(store_.get());
        QStringList offered;
        answer_relation(QStringLiteral("  Яна "), QStringLiteral(" любит "), QStringLiteral("Борис"), &offered);
        click(page_->add_button);
        // The cards were added as Борис, Анна but are offered in sorted order, and the dialog
        // opens with the first name as source and the second as target.
        QCOMPARE(offered, (QStringList{"Анна", "Борис", "Анна/Борис"}));
        // Reads the database file by its path and not through store_, so it shows what was really
        // written. The names and the kind were typed with spaces around them and are stored
        // without; the note is empty, hence the bar at the end of the line.
        QCOMPARE(test::sqlite3_shell(store_->db_path(),
                                     QStringLiteral("SELECT source || '|' || kind || '|' || target || '|' || note "
                                                    "FROM relations;\n")),
                 QStringLiteral("Яна|любит|Борис|\n"));
        QCOMPARE(page_->list->count(), 1);

        // Incomplete or cancelled: nothing written, nothing said; the same relation twice is kept.
        answer_relation(QStringLiteral("Яна"), QStringLiteral("   "), QStringLiteral("Борис"));
        answer_relation(QString(), QStringLiteral("любит"), QStringLiteral("Борис"));
        answer_relation(QStringLiteral("Яна"), QStringLiteral("любит"), QStringLiteral("Борис"));
        // Four clicks meet three queued answers, so the last dialog is cancelled. Of the four only
        // the complete relation is stored, which makes two with the earlier one, and the five
        // dialogs are followed by no warning.
        for (int i = 0; i < 4; ++i) click(page_->add_button);
        QCOMPARE(store_->relations().size(), 2);
        QCOMPARE(prompter_->kinds(), (QStringList{"dialog", "dialog", "dialog", "dialog", "dialog"}));

        page_->list->setCurrentRow(0);
        prompter_->answers_yes_no = {true};
        click(page_->delete_button);
        QCOMPARE(prompter_->asked.last().text, QStringLiteral("Удалить связь?"));
        // The two relations are identical in their texts, yet one remains: deleting goes by the
        // chosen record, not by its content.
        QCOMPARE(store_->relations().size(), 1);
    }

    void refusing_store_warns_data() {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("action");
        // The locked cause is tried on the two writing actions, the closed one on reading as well,
        // which makes five rows.
        for (const char* action : {"add", "delete"}) QTest::addRow("locked, %s", action) << "database locked" << action;
        for (const char* action : {"add", "delete", "reload"}) QTest::addRow("closed, %s", action) << "closed" << action;
    }

    void refusing_store_warns() {
        QFETCH(QString, cause);
        QFETCH(QString, action);
        store_->add_relation(QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("k"));
        page_->set_storage(store_.get());
        // Deleting needs a current row, chosen while the store still works.
        page_->list->setCurrentRow(0);
        std::unique_ptr<test::FailingStore> failing;
        if (cause == QStringLiteral("closed")) {
            QVERIFY(store_->close().ok);
        } else {
            // The failure is in force as long as this object lives, so it is held outside the
            // branch and released by reset() further down.
            failing = std::make_unique<test::FailingStore>(*store_, cause);
        }
        // Both answers are queued whatever the action is; the one that is not called for stays
        // unused.
        answer_relation(QStringLiteral("C"), QStringLiteral("k"), QStringLiteral("D"));
        prompter_->answers_yes_no = {true};
        if (action == QStringLiteral("add")) click(page_->add_button);
        if (action == QStringLiteral("delete")) click(page_->delete_button);
        if (action == QStringLiteral("reload")) page_->refresh();
        QCOMPARE(prompter_->asked.last().kind, QStringLiteral("warning"));
        QCOMPARE(prompter_->asked.last().title, QStringLiteral("Связи"));
        // After a refusal the page goes on showing what it had: one row and the two nodes A and B,
        // even when the refused action was reading the relations again.
        QCOMPARE(page_->list->count(), 1);
        QCOMPARE(items_of<QGraphicsEllipseItem>(page_->scene).size(), 2);
        // Ends the imposed failure before the file is read back. For the closed cause the pointer
        // is empty and this does nothing.
        failing.reset();
        QCOMPARE(test::sqlite3_shell(store_->db_path(), QStringLiteral("SELECT source, target FROM relations;\n")),
                 QStringLiteral("A|B\n"));
    }
};

// The .moc file is included below because a class with Q_OBJECT is defined in this .cpp and its
// generated code needs the full definition.
QTEST_MAIN(TestRelationsPanel)
#include "test_relations_panel.moc"
