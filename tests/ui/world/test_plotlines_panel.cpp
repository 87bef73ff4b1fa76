/*
 * Checks the plot-line page in its parts: the drawn map of lanes and dots, the box that links the
 * selected line to the open scene, the edit form, and what remains on screen when the store
 * refuses. A case seeds scenes and lines through store_, binds the page, and names the open scene
 * with set_current_scene where a link is to be made. The map is checked through the items in its
 * graphics scene, and stored results are mostly read back by SQL. The ids in scenes_ are in book
 * order and index the map's columns from zero.
 */
#include "app/core/storage.h"
#include "app/ui/theme/theme.h"
#include "app/ui/world/plotlines_panel.h"
#include "core/test_storage_support.h"
#include "ui/support/failing_store.h"
#include "ui/support/page_fixture.h"

#include <QCheckBox>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace orvel;

namespace {

// qgraphicsitem_cast picks items by their type(). Ascending order matters: at equal depth it gives
// items in the order they were added, so index k is the k-th lane or name, while Qt's default
// order would reverse them.
template <class Item>
QList<Item*> items_of(QGraphicsScene* scene) {
    QList<Item*> out;
    for (QGraphicsItem* item : scene->items(Qt::AscendingOrder)) {
        if (auto* typed = qgraphicsitem_cast<Item*>(item)) out.append(typed);
    }
    return out;
}

}  // namespace

class TestPlotlinesPanel : public QObject, test::PageFixture<PlotlinesPanel> {
    Q_OBJECT

    QList<qint64> scenes_;

    // Each call makes one new chapter and puts all its scenes there, titled "С0", "С1" and so on.
    void add_scenes(int count) {
        const qint64 chapter = store_->add_chapter(QStringLiteral("Глава"));
        for (int i = 0; i < count; ++i) scenes_ << store_->add_scene(chapter, QStringLiteral("С%1").arg(i));
    }

    // One "scene:line" row for each link, or an empty string when there are none.
    QString links() {
        return test::sqlite3_shell(store_->db_path(),
                                   QStringLiteral("SELECT scene_id || ':' || plotline_id FROM scene_plotlines "
                                                  "ORDER BY scene_id, plotline_id;\n"));
    }

private slots:
    void init() {
        open_book();
        make_page();
        // QtTest uses one object for all cases, so ids from the previous book would otherwise stay
        // in front of the new ones.
        scenes_.clear();
    }

    void cleanup() {
        close_book();
    }

    void map_geometry_data() {
        QTest::addColumn<int>("scenes");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        // The last column lies at 150 + 74 * (S - 1), and the map ends 30 beyond it but is at
        // least 620 wide. S=6 gives 520 + 30 = 550, so 620 applies; S=7 gives 594 + 30 = 624; S=30
        // gives 2296 + 30 = 2326. One lane keeps the height at 190.
        QTest::newRow("S=1, L=1") << 1 << 1 << 620 << 190;
        QTest::newRow("S=6, L=3") << 6 << 3 << 620 << 313;
        QTest::newRow("S=7, L=1") << 7 << 1 << 624 << 190;
        QTest::newRow("S=30, L=3") << 30 << 3 << 2326 << 313;
        // Without lines the map has a size of its own, whatever the number of scenes.
        QTest::newRow("S=6, L=0") << 6 << 0 << 420 << 180;
    }

    void map_geometry() {
        QFETCH(int, scenes);
        QFETCH(int, lines);
        QFETCH(int, width);
        QFETCH(int, height);
        add_scenes(scenes);
        QList<qint64> line_ids;
        for (int k = 0; k < lines; ++k) {
            // With three lines, number 1 has a 34-character name, too long for the map, and number
            // 2 a text that is no colour, to bring out the fallback.
            line_ids << store_->add_plotline(k == 1 ? QStringLiteral("Очень длинное название линии героя")
                                                    : QStringLiteral("Линия %1").arg(k),
                                             k == 2 ? QStringLiteral("не цвет") : QStringLiteral("#336699"));
        }
        // The last scene on every line, the first on line 0.
        for (qint64 line : line_ids) store_->set_scene_plotline(scenes_.last(), line, true);
        // With a single scene the first is also the last, so this sets the same link twice; the
        // count of dots below must still come to one. With no lines it is skipped, as first()
        // needs a non-empty list.
        if (lines) store_->set_scene_plotline(scenes_.first(), line_ids.first(), true);
        page_->set_storage(store_.get());
        QGraphicsScene* map = page_->map->map_scene;
        QCOMPARE(map->sceneRect(), QRectF(0, 0, width, height));
        // The empty map holds one hint and nothing else, so the lane and dot checks do not apply.
        if (lines == 0) {
            const auto texts = items_of<QGraphicsSimpleTextItem>(map);
            QCOMPARE(texts.size(), 1);
            QCOMPARE(texts[0]->text(), QStringLiteral("Создайте первую сюжетную линию"));
            QCOMPARE(texts[0]->pos(), QPointF(18, 22));
            QCOMPARE(texts[0]->brush().color(), QColor(current_theme_colors().chart_text));
            return;
        }
        const auto lanes = items_of<QGraphicsLineItem>(map);
        QCOMPARE(lanes.size(), lines);
        const QColor color(QStringLiteral("#336699"));
        for (int k = 0; k < lines; ++k) {
            // Lanes lie at y = 44, 120 and 196.
            const qreal y = 44 + 76 * k;
            // A lane starts 5 before the first column and ends 30 short of the map's edge. With
            // six scenes that is 590, well past the last dot at 520.
            QCOMPARE(lanes[k]->line(), QLineF(145, y, width - 30, y));
            const QColor c = k == 2 ? QColor(QStringLiteral("#71826a")) : color;
            QCOMPARE(lanes[k]->pen().color(), c.darker(150));
            QCOMPARE(lanes[k]->pen().width(), 2);
        }
        const auto names = items_of<QGraphicsSimpleTextItem>(map);
        // The name stands 18 above its lane, in a lighter shade of the line's colour, while the
        // lane itself is darker.
        QCOMPARE(names[0]->pos(), QPointF(12, 26));
        QCOMPARE(names[0]->brush().color(), color.lighter(145));
        if (lines > 1) QCOMPARE(names[1]->text(), QStringLiteral("Очень длинное название линии героя").left(22));
        // Only the map shortens the name; the list shows it whole.
        if (lines > 1) QCOMPARE(page_->list->item(1)->text(), QStringLiteral("Очень длинное название линии героя"));
        // The last scene's dots line up on one column; from seven scenes on the lanes end there.
        const qreal last_x = 150 + 74 * (scenes - 1);
        int dots_at_last = 0;
        for (QGraphicsEllipseItem* dot : items_of<QGraphicsEllipseItem>(map)) {
            QCOMPARE(dot->rect().size(), QSizeF(16, 16));
            // Comparing exactly is fine here, as all coordinates are small whole numbers.
            if (dot->rect().center().x() == last_x) ++dots_at_last;
            QCOMPARE(dot->pen().width(), 2);
        }
        QCOMPARE(dots_at_last, lines);
        // At seven scenes the width is no longer held up by the minimum, so 624 - 30 = 594 is also
        // the last column.
        if (scenes >= 7) QCOMPARE(lanes[0]->line().x2(), last_x);
        const auto dots = items_of<QGraphicsEllipseItem>(map);
        // The fill is the line's own colour unchanged; only the outline is lightened.
        QCOMPARE(dots.first()->brush().color(), color);
        QCOMPARE(dots.first()->pen().color(), color.lighter(130));
    }

    void dot_press_and_double_click_ask_for_the_scene() {
        add_scenes(3);
        const qint64 line = store_->add_plotline(QStringLiteral("Тайна"));
        store_->set_scene_plotline(scenes_[1], line, true);
        page_->set_storage(store_.get());
        // Made large enough for the map and the scene list to be on screen, since the presses
        // below go to viewport positions.
        page_->resize(700, 900);
        page_->show();
        QVERIFY(QTest::qWaitForWindowExposed(page_.get()));
        QSignalSpy asked(page_.get(), &PlotlinesPanel::scene_requested);
        // scenes_[1] is in the second column, at x = 224, on the first lane.
        const QPoint dot = page_->map->mapFromScene(QPointF(150 + 74, 44));
        QTest::mousePress(page_->map->viewport(), Qt::LeftButton, {}, dot);
        // There is no dot at this point, so the signal count must stay at one.
        QTest::mousePress(page_->map->viewport(), Qt::LeftButton, {}, page_->map->mapFromScene(QPointF(400, 150)));
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0][0].toLongLong(), scenes_[1]);
        orvel::test::double_click(page_->scene_list, page_->scene_list->item(0));
        QCOMPARE(asked.size(), 2);
        // The list holds only the scenes of the selected line: its row 0 is the book's second
        // scene.
        QCOMPARE(asked[1][0].toLongLong(), scenes_[1]);
        QVERIFY(items_of<QGraphicsEllipseItem>(page_->map->map_scene)[0]->toolTip().contains(QStringLiteral("Глава")));
    }

    void tick_links_the_open_scene_at_once() {
        add_scenes(2);
        const qint64 first = store_->add_plotline(QStringLiteral("Главная"));
        const qint64 second = store_->add_plotline(QStringLiteral("Романтика"));
        page_->set_storage(store_.get());
        QVERIFY(!page_->scene_check->isEnabled());  // no scene open
        page_->set_current_scene(scenes_[0]);
        QVERIFY(page_->scene_check->isEnabled());
        page_->list->setCurrentRow(1);
        // No save button is involved: changing the box writes the link.
        page_->scene_check->setChecked(true);
        QCOMPARE(links(), QStringLiteral("%1:%2\n").arg(scenes_[0]).arg(second));
        // The tick refreshes the scene list, the health text and the map, and must not throw the
        // selection back to row 0.
        QCOMPARE(page_->list->currentRow(), 1);
        QCOMPARE(page_->scene_list->count(), 1);
        QCOMPARE(page_->health_label->text(), QStringLiteral("Есть только одна сцена. Проверьте развитие и завершение линии."));
        QCOMPARE(items_of<QGraphicsEllipseItem>(page_->map->map_scene).size(), 1);
        // The box follows the selected line: row 0 has no link with the open scene, row 1 has one.
        page_->list->setCurrentRow(0);
        QVERIFY(!page_->scene_check->isChecked());
        page_->list->setCurrentRow(1);
        QVERIFY(page_->scene_check->isChecked());
        page_->scene_check->setChecked(false);
        QCOMPARE(links(), QString());
        QCOMPARE(page_->health_label->text(), QStringLiteral("Линия пока не привязана ни к одной сцене."));

        // The open scene deleted elsewhere: nothing is offered and nothing reaches the store.
        page_->scene_check->setEnabled(true);
        store_->delete_scene(scenes_[0]);
        // The page has to find out for itself that the scene is gone: it takes the tick back and
        // disables the box, without showing a warning.
        page_->scene_check->setChecked(true);
        QCOMPARE(links(), QString());
        QVERIFY(!page_->scene_check->isEnabled());
        QVERIFY(!page_->scene_check->isChecked());
        QVERIFY(prompter_->asked.isEmpty());
        // This line exists only to occupy row 0, so that the linked one is not the default
        // selection.
        Q_UNUSED(first);
    }

    void form_save_colour_and_delete() {
        const qint64 first = store_->add_plotline(QStringLiteral("Главная"), QStringLiteral("#71826a"));
        const qint64 second = store_->add_plotline(QStringLiteral("Тайна"), QStringLiteral("#AA0000"));
        page_->set_storage(store_.get());
        QCOMPARE(page_->selected_line(), std::optional<qint64>(first));
        page_->list->setCurrentRow(1);
        prompter_->answers_color = {QColor(QStringLiteral("#ABCDEF"))};
        click(page_->color_button);
        QCOMPARE(prompter_->asked.last().title, QStringLiteral("Цвет линии"));
        // The choice is held by the page in lower-case form until it is saved; the store keeps the
        // old colour.
        QCOMPARE(page_->color_to_save(), QStringLiteral("#abcdef"));
        QCOMPARE(store_->plotlines()[1].text(QStringLiteral("color")), QStringLiteral("#AA0000"));  // not yet

        page_->name_edit->setText(QStringLiteral("  "));
        // A name of spaces counts as empty: the author is told, and the form stays open for the
        // next attempt.
        click(page_->save_button);
        QCOMPARE(prompter_->asked.last().title, QStringLiteral("Сюжетная линия"));
        QCOMPARE(prompter_->asked.last().text, QStringLiteral("Введите название линии."));

        page_->name_edit->setText(QStringLiteral(" Тайна письма "));
        page_->description_edit->setPlainText(QStringLiteral("  кто писал  "));
        // Name and description are stored trimmed, together with the colour chosen earlier.
        click(page_->save_button);
        QCOMPARE(test::sqlite3_shell(store_->db_path(), QStringLiteral("SELECT name || '|' || color || '|' || "
                                                                       "description FROM plotlines WHERE id = %1;\n")
                                                            .arg(second)),
                 QStringLiteral("Тайна письма|#abcdef|кто писал\n"));
        QCOMPARE(page_->selected_line(), std::optional<qint64>(first));  // the first line again

        // A colour chosen and not saved is lost with another selection.
        prompter_->answers_color = {QColor(Qt::red)};
        click(page_->color_button);
        // Red was picked for the first line; moving to the second must show that line's stored
        // colour.
        page_->list->setCurrentRow(1);
        QCOMPARE(page_->color_to_save(), QStringLiteral("#abcdef"));

        click(page_->new_button);
        QCOMPARE(page_->list->currentItem()->text(), QStringLiteral("Новая линия"));
        QCOMPARE(store_->plotlines().last().text(QStringLiteral("color")), QStringLiteral("#71826a"));

        // Two seeded lines and the new one make three. Nothing is selected between the clicks, so
        // each deletion has to leave another line selected for the next.
        prompter_->answers_yes_no = {true, true, true};
        for (int i = 0; i < 3; ++i) click(page_->delete_button);
        QCOMPARE(prompter_->asked.last().title, QStringLiteral("Удалить линию"));
        QCOMPARE(prompter_->asked.last().text, QStringLiteral("Удалить линию? Сцены останутся на месте."));
        QCOMPARE(page_->list->count(), 0);
        // With no line left the form is empty and nothing in it can be used.
        QVERIFY(page_->name_edit->text().isEmpty());
        QVERIFY(page_->description_edit->toPlainText().isEmpty());
        // The casts give the list a single element type, as the widgets are of different classes.
        for (QWidget* widget : {static_cast<QWidget*>(page_->save_button), static_cast<QWidget*>(page_->delete_button),
                                static_cast<QWidget*>(page_->color_button), static_cast<QWidget*>(page_->scene_check)}) {
            QVERIFY(!widget->isEnabled());
        }
        // The one button that must stay usable, being the way out of an empty page.
        QVERIFY(page_->new_button->isEnabled());
    }

    void unasked_reload_keeps_unsaved_edits() {
        add_scenes(1);
        store_->add_plotline(QStringLiteral("Главная"));
        const qint64 second = store_->add_plotline(QStringLiteral("Тайна"));
        page_->set_storage(store_.get());
        page_->list->setCurrentRow(1);
        page_->reload();  // nothing unsaved: the first line again
        QCOMPARE(page_->list->currentRow(), 0);

        page_->list->setCurrentRow(1);
        page_->name_edit->setText(QStringLiteral("Тайна пи"));
        prompter_->answers_color = {QColor(QStringLiteral("#123456"))};
        click(page_->color_button);
        page_->name_edit->setFocus();
        store_->rename_scene(scenes_[0], QStringLiteral("Переименована"));  // a structure change
        // The reload above went back to row 0; doing so now would lose the half-typed name and the
        // chosen colour, so all three must survive.
        page_->reload();
        QCOMPARE(page_->selected_line(), std::optional<qint64>(second));
        QCOMPARE(page_->list->currentRow(), 1);
        QCOMPARE(page_->name_edit->text(), QStringLiteral("Тайна пи"));
        QCOMPARE(page_->color_to_save(), QStringLiteral("#123456"));
    }

    void second_book_forgets_the_current_scene() {
        add_scenes(1);
        store_->add_plotline(QStringLiteral("Главная"));
        page_->set_storage(store_.get());
        page_->set_current_scene(scenes_[0]);
        QVERIFY(page_->scene_check->isEnabled());
        QTemporaryDir other_dir;
        // Declared after its folder, so it is closed before the folder is removed. The page must
        // also let go of it before the end of the case, which set_storage(nullptr) does.
        Storage other(other_dir.path());
        const qint64 chapter = other.add_chapter(QStringLiteral("Другая"));
        other.add_scene(chapter, QStringLiteral("Чужая"));  // the same id as scenes_[0]
        other.add_plotline(QStringLiteral("Чужая линия"));
        page_->set_storage(&other);
        QVERIFY(!page_->scene_check->isEnabled());
        // Disabling a box stops the user, not setChecked, so the page still gets the change. Had
        // it kept the old id, which exists in this book too, it would link a foreign scene.
        page_->scene_check->setChecked(true);
        QCOMPARE(other.scene_plotlines(scenes_[0]).size(), 0);
        // Unbinding disables the page and empties the map, so nothing of the last book stays in
        // view.
        page_->set_storage(nullptr);
        QVERIFY(!page_->isEnabled());
        QCOMPARE(page_->map->map_scene->items().size(), 0);
    }

    void refusing_store_warns_data() {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("action");
        // Four actions under two causes make eight rows.
        for (const char* action : {"tick", "save", "new", "delete"}) {
            QTest::addRow("locked, %s", action) << "database locked" << action;
            QTest::addRow("closed, %s", action) << "closed" << action;
        }
    }

    void refusing_store_warns() {
        QFETCH(QString, cause);
        QFETCH(QString, action);
        add_scenes(1);
        store_->add_plotline(QStringLiteral("Главная"));
        page_->set_storage(store_.get());
        page_->set_current_scene(scenes_[0]);
        // An unsaved edit, which must still be in the form after the warning, whichever action
        // failed.
        page_->name_edit->setText(QStringLiteral("Новое имя"));
        const QString before = test::sqlite3_shell(store_->db_path(), QStringLiteral("SELECT * FROM plotlines;\n"));
        std::unique_ptr<test::FailingStore> failing;
        if (cause == QStringLiteral("closed")) {
            QVERIFY(store_->close().ok);
        } else {
            failing = std::make_unique<test::FailingStore>(*store_, cause);
        }
        // Needed for "delete", whose question comes before the store is reached.
        prompter_->answers_yes_no = {true};
        if (action == QStringLiteral("tick")) page_->scene_check->setChecked(true);
        if (action == QStringLiteral("save")) click(page_->save_button);
        if (action == QStringLiteral("new")) click(page_->new_button);
        if (action == QStringLiteral("delete")) click(page_->delete_button);
        QCOMPARE(prompter_->asked.last().kind, QStringLiteral("warning"));
        QCOMPARE(prompter_->asked.last().title, QStringLiteral("Сюжетная линия"));
        QCOMPARE(page_->list->count(), 1);
        QCOMPARE(page_->name_edit->text(), QStringLiteral("Новое имя"));
        // A refused tick is taken back, so the box shows what is stored.
        QVERIFY(!page_->scene_check->isChecked());
        // Does nothing in the "closed" rows, where the pointer is empty. The reads below go by
        // file path, so they work with the store closed.
        failing.reset();
        QCOMPARE(test::sqlite3_shell(store_->db_path(), QStringLiteral("SELECT * FROM plotlines;\n")), before);
        QCOMPARE(links(), QString());
    }
};

QTEST_MAIN(TestPlotlinesPanel)
#include "test_plotlines_panel.moc"
