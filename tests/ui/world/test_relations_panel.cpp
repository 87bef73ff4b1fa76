#include "app/core/storage.h"
#include "app/ui/theme/theme.h"
#include "app/ui/world/relations_panel.h"
#include "core/test_storage_support.h"
#include "ui/support/failing_store.h"
#include "ui/support/page_fixture.h"

#include <QComboBox>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSplitter>
#include <QTextDocument>
#include <QtTest>

#include <memory>

using namespace orvel;

namespace {

template <class Item>
QList<Item*> items_of(QGraphicsScene* scene) {
    QList<Item*> out;
    const QList<QGraphicsItem*> all = scene->items(Qt::AscendingOrder);
    for (QGraphicsItem* item : all) {
        if (auto* typed = qgraphicsitem_cast<Item*>(item)) out.append(typed);
    }
    return out;
}

QPointF centre(const QGraphicsItem* item) { return item->sceneBoundingRect().center(); }

bool near(const QPointF& a, const QPointF& b) { return QLineF(a, b).length() < 0.01; }

QGraphicsSimpleTextItem* text_item(QGraphicsScene* scene, const QString& text) {
    for (auto* item : items_of<QGraphicsSimpleTextItem>(scene)) {
        if (item->text() == text) return item;
    }
    return nullptr;
}

}  // namespace

class TestRelationsPanel : public QObject, test::PageFixture<RelationsPanel> {
    Q_OBJECT

    void answer_relation(const QString& source, const QString& kind, const QString& target,
                         QStringList* offered = nullptr) {
        prompter_->answers_dialog.append([=](QDialog& dialog) {
            auto& relation = dynamic_cast<RelationDialog&>(dialog);
            if (offered) {
                for (int i = 0; i < relation.source_box->count(); ++i) offered->append(relation.source_box->itemText(i));
                offered->append(relation.source_box->currentText() + u'/' + relation.target_box->currentText());
            }
            relation.source_box->setEditText(source);
            relation.kind_edit->setText(kind);
            relation.target_box->setEditText(target);
            test::press_ok(relation);
        });
    }

private slots:
    void init() {
        open_book();
        make_page();
        page_->resize(400, 600);
    }

    void cleanup() {
        close_book();
    }

    // A theme change draws the graph again in the new theme's colours.
    void the_graph_follows_the_theme() {
        store_->add_relation(QStringLiteral("Яна"), QStringLiteral("Борис"), QStringLiteral("любит"));
        page_->set_storage(store_.get());
        const QColor dark_label(current_theme_colors().graph_label);
        QCOMPARE(text_item(page_->scene, QStringLiteral("любит"))->brush().color(), dark_label);
        apply_theme(*qApp, QStringLiteral("light"));
        const QColor light_label(current_theme_colors().graph_label);
        QVERIFY(light_label != dark_label);
        QTRY_COMPARE(text_item(page_->scene, QStringLiteral("любит"))->brush().color(), light_label);
        QCOMPARE(items_of<QGraphicsLineItem>(page_->scene).first()->pen().color(),
                 QColor(current_theme_colors().graph_edge));
        apply_theme(*qApp, QStringLiteral("dark"));
        QTRY_COMPARE(text_item(page_->scene, QStringLiteral("любит"))->brush().color(), dark_label);
        qApp->setStyleSheet(QString());
        qApp->setPalette(QPalette());
    }

    void one_relation_puts_a_right_and_b_left() {
        store_->add_relation(QStringLiteral("Яна"), QStringLiteral("Борис"), QStringLiteral("любит"));
        page_->set_storage(store_.get());
        QCOMPARE(page_->list->item(0)->text(), QStringLiteral("Яна → любит → Борис"));
        QVERIFY(page_->empty_hint->isHidden());

        const auto ellipses = items_of<QGraphicsEllipseItem>(page_->scene);
        QCOMPARE(ellipses.size(), 2);
        QGraphicsSimpleTextItem* yana = text_item(page_->scene, QStringLiteral("Яна"));
        QGraphicsSimpleTextItem* boris = text_item(page_->scene, QStringLiteral("Борис"));
        QGraphicsSimpleTextItem* kind = text_item(page_->scene, QStringLiteral("любит"));
        QVERIFY(yana && boris && kind);
        QVERIFY(near(centre(yana), QPointF(150, 0)));
        QVERIFY(near(centre(boris), QPointF(-150, 0)));
        QVERIFY(near(centre(kind), QPointF(0, 0)));
        QCOMPARE(yana->brush().color(), QColor(current_theme_colors().graph_name));
        QCOMPARE(kind->brush().color(), QColor(current_theme_colors().graph_label));
        QCOMPARE(yana->zValue(), 2.0);
        QCOMPARE(kind->zValue(), 0.0);

        for (QGraphicsEllipseItem* ellipse : ellipses) {
            QGraphicsSimpleTextItem* name = near(centre(ellipse), QPointF(150, 0)) ? yana : boris;
            QVERIFY(near(centre(ellipse), centre(name)));
            QCOMPARE(ellipse->rect().width(), name->boundingRect().width() + 22);
            QCOMPARE(ellipse->rect().height(), name->boundingRect().height() + 12);
            QCOMPARE(ellipse->pen().color(), QColor(current_theme_colors().graph_outline));
            QCOMPARE(ellipse->pen().widthF(), 1.5);
            QCOMPARE(ellipse->brush().color(), QColor(current_theme_colors().graph_node));
            QCOMPARE(ellipse->zValue(), 1.0);
        }
        const auto lines = items_of<QGraphicsLineItem>(page_->scene);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0]->line(), QLineF(QPointF(150, 0), QPointF(-150, 0)));
        QCOMPARE(lines[0]->pen().color(), QColor(current_theme_colors().graph_edge));
        QCOMPARE(lines[0]->pen().widthF(), 1.5);
        QCOMPARE(lines[0]->zValue(), 0.0);
    }

    void layout_follows_first_occurrence_and_name_count_data() {
        QTest::addColumn<int>("names");
        QTest::addColumn<double>("radius");
        QTest::newRow("five names") << 5 << 150.0;
        QTest::newRow("six names") << 6 << 180.0;
    }

    void layout_follows_first_occurrence_and_name_count() {
        QFETCH(int, names);
        QFETCH(double, radius);
        // Chained relations: n0 → n1, n1 → n2, …: each name first appears as a target.
        for (int i = 0; i + 1 < names; ++i) {
            store_->add_relation(QStringLiteral("n%1").arg(i), QStringLiteral("n%1").arg(i + 1), QStringLiteral("k"));
        }
        page_->set_storage(store_.get());
        QCOMPARE(RelationsPanel::radius(names), radius);
        for (int i = 0; i < names; ++i) {
            const double angle = 2 * M_PI * i / names;
            QVERIFY(near(centre(text_item(page_->scene, QStringLiteral("n%1").arg(i))),
                         QPointF(radius * std::cos(angle), radius * std::sin(angle))));
        }
        // Source before target, first occurrence wins, case kept.
        const StorageRows rows = {StorageRow::from_pairs({{"source", "Б"}, {"target", "А"}}),
                                  StorageRow::from_pairs({{"source", "а"}, {"target", "Б"}})};
        QCOMPARE(RelationsPanel::node_names(rows), (QStringList{"Б", "А", "а"}));
    }

    void self_relation_sits_under_its_node() {
        store_->add_relation(QStringLiteral("Яна"), QStringLiteral("Яна"), QStringLiteral("спорит с собой"));
        store_->add_relation(QStringLiteral("Яна"), QStringLiteral("яна"), QString());  // an empty kind
        page_->set_storage(store_.get());
        QCOMPARE(items_of<QGraphicsEllipseItem>(page_->scene).size(), 2);
        QGraphicsSimpleTextItem* kind = text_item(page_->scene, QStringLiteral("спорит с собой"));
        QVERIFY(near(centre(kind), QPointF(150, 0)));
        QVERIFY(kind->zValue() < 1);
        QCOMPARE(items_of<QGraphicsLineItem>(page_->scene)[0]->line().length(), 0.0);
        QCOMPARE(page_->list->item(1)->text(), QStringLiteral("Яна →  → яна"));
    }

    void no_relations_show_the_hint_and_placeholder() {
        page_->set_storage(store_.get());
        QVERIFY(!page_->empty_hint->isHidden());
        const auto texts = items_of<QGraphicsTextItem>(page_->scene);
        QCOMPARE(texts.size(), 1);
        QCOMPARE(texts[0]->toPlainText(), QStringLiteral("Здесь появится схема отношений героев.\n"
                                                         "Добавьте связи вручную или командой «ИИ → Обновить карточки»."));
        QCOMPARE(texts[0]->defaultTextColor(), QColor(current_theme_colors().chart_text));
        QCOMPARE(texts[0]->font().pointSize(), 11);
        QCOMPARE(texts[0]->textWidth(), qreal(std::max(240, page_->view->viewport()->width() - 48)));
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
        QTextDocument shown;
        shown.setHtml(page_->list->item(0)->toolTip());
        QCOMPARE(shown.toPlainText(), markup);
        QVERIFY(!shown.toHtml().contains(QStringLiteral("<img")));
    }

    void view_is_refitted_on_resize() {
        for (int i = 0; i < 8; ++i) {
            store_->add_relation(QStringLiteral("Герой %1").arg(i), QStringLiteral("Герой %1").arg(i + 1),
                                 QStringLiteral("знает"));
        }
        page_->set_storage(store_.get());
        page_->show();
        QVERIFY(QTest::qWaitForWindowExposed(page_.get()));
        const QRectF area = page_->scene->itemsBoundingRect().adjusted(-40, -40, 40, 40);
        for (const QSize size : {QSize(700, 900), QSize(320, 500)}) {
            page_->resize(size);
            QCoreApplication::processEvents();
            const QTransform transform = page_->view->transform();
            QCOMPARE(transform.m11(), transform.m22());  // aspect kept
            const QRect mapped = page_->view->mapFromScene(area).boundingRect();
            const QRect viewport = page_->view->viewport()->rect();
            QVERIFY2(viewport.adjusted(-2, -2, 2, 2).contains(mapped), qPrintable(QStringLiteral("%1").arg(size.width())));
            // One side fills the viewport.
            QVERIFY(mapped.width() >= viewport.width() - 4 || mapped.height() >= viewport.height() - 4);
        }
    }

    void add_offers_card_names_and_writes_complete_relations() {
        store_->add_character(QStringLiteral("Борис"));
        store_->add_character(QStringLiteral("Анна"));
        page_->set_storage(store_.get());
        QStringList offered;
        answer_relation(QStringLiteral("  Яна "), QStringLiteral(" любит "), QStringLiteral("Борис"), &offered);
        click(page_->add_button);
        QCOMPARE(offered, (QStringList{"Анна", "Борис", "Анна/Анна"}));
        QCOMPARE(test::sqlite3_shell(store_->db_path(),
                                     QStringLiteral("SELECT source || '|' || kind || '|' || target || '|' || note "
                                                    "FROM relations;\n")),
                 QStringLiteral("Яна|любит|Борис|\n"));
        QCOMPARE(page_->list->count(), 1);

        // Incomplete or cancelled: nothing written, nothing said; the same relation twice is kept.
        answer_relation(QStringLiteral("Яна"), QStringLiteral("   "), QStringLiteral("Борис"));
        answer_relation(QString(), QStringLiteral("любит"), QStringLiteral("Борис"));
        answer_relation(QStringLiteral("Яна"), QStringLiteral("любит"), QStringLiteral("Борис"));
        for (int i = 0; i < 4; ++i) click(page_->add_button);
        QCOMPARE(store_->relations().size(), 2);
        QCOMPARE(prompter_->kinds(), (QStringList{"dialog", "dialog", "dialog", "dialog", "dialog"}));

        page_->list->setCurrentRow(0);
        prompter_->answers_yes_no = {true};
        click(page_->delete_button);
        QCOMPARE(prompter_->asked.last().text, QStringLiteral("Удалить связь?"));
        QCOMPARE(store_->relations().size(), 1);
    }

    void refusing_store_warns_data() {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("action");
        for (const char* action : {"add", "delete"}) QTest::addRow("locked, %s", action) << "database locked" << action;
        for (const char* action : {"add", "delete", "reload"}) QTest::addRow("closed, %s", action) << "closed" << action;
    }

    void refusing_store_warns() {
        QFETCH(QString, cause);
        QFETCH(QString, action);
        store_->add_relation(QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("k"));
        page_->set_storage(store_.get());
        page_->list->setCurrentRow(0);
        std::unique_ptr<test::FailingStore> failing;
        if (cause == QStringLiteral("closed")) {
            QVERIFY(store_->close().ok);
        } else {
            failing = std::make_unique<test::FailingStore>(*store_, cause);
        }
        answer_relation(QStringLiteral("C"), QStringLiteral("k"), QStringLiteral("D"));
        prompter_->answers_yes_no = {true};
        if (action == QStringLiteral("add")) click(page_->add_button);
        if (action == QStringLiteral("delete")) click(page_->delete_button);
        if (action == QStringLiteral("reload")) page_->refresh();
        QCOMPARE(prompter_->asked.last().kind, QStringLiteral("warning"));
        QCOMPARE(prompter_->asked.last().title, QStringLiteral("Связи"));
        QCOMPARE(page_->list->count(), 1);
        QCOMPARE(items_of<QGraphicsEllipseItem>(page_->scene).size(), 2);
        failing.reset();
        QCOMPARE(test::sqlite3_shell(store_->db_path(), QStringLiteral("SELECT source, target FROM relations;\n")),
                 QStringLiteral("A|B\n"));
    }
};

QTEST_MAIN(TestRelationsPanel)
#include "test_relations_panel.moc"
