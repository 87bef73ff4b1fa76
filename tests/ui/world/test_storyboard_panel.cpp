/*
 * Checks the storyboard panel without a mouse: a test moves rows in the tree widget by hand, emits
 * the board's dropped() signal, and sees whether the panel writes the new order or restores the
 * old one. Each test starts from two chapters holding scenes A, B and C, with the page not yet
 * bound to the store. board() gives the order on screen and stored() the order in the database, so
 * the two can be compared after a drop. A signal spy shows whether the panel announced a change.
 */
#include "app/core/storage.h"
#include "app/ui/page/book_drop.h"
#include "app/ui/world/storyboard_panel.h"
#include "core/test_storage_support.h"
#include "ui/support/failing_store.h"
#include "ui/support/page_fixture.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace orvel;

class TestStoryboardPanel : public QObject, test::PageFixture<StoryboardPanel> {
    Q_OBJECT

    qint64 c1 = 0, c2 = 0, a = 0, b = 0, c = 0;

    // "chapter: scene scene | chapter: scene" as the board shows it (first lines of the rows).
    QString board() const {
        QStringList chapters;
        for (int i = 0; i < page_->board->topLevelItemCount(); ++i) {
            QTreeWidgetItem* chapter = page_->board->topLevelItem(i);
            QStringList scenes;
            // A card's text is the title, then the summary on further lines, so only the first
            // line is taken.
            for (int j = 0; j < chapter->childCount(); ++j) scenes << chapter->child(j)->text(0).section(u'\n', 0, 0);
            chapters << chapter->text(0) + QStringLiteral(": ") + scenes.join(u' ');
        }
        return chapters.join(QStringLiteral(" | "));
    }

    QString stored() {
        // Positions run through the whole book and do not restart in each chapter: the starting
        // book reads A 1, B 2, C 3.
        return test::sqlite3_shell(store_->db_path(),
                                   QStringLiteral("SELECT s.title || '@' || c.title || '#' || s.position FROM scenes s "
                                                  "JOIN chapters c ON c.id = s.chapter_id ORDER BY s.position;\n"));
    }

private slots:
    void init() {
        open_book();
        c1 = store_->add_chapter(QStringLiteral("Глава 1"));
        c2 = store_->add_chapter(QStringLiteral("Глава 2"));
        a = store_->add_scene(c1, QStringLiteral("A"));
        b = store_->add_scene(c1, QStringLiteral("B"));
        c = store_->add_scene(c2, QStringLiteral("C"));
        make_page();
    }

    void cleanup() {
        close_book();
    }

    void cards_show_title_summary_and_status() {
        // A summary of spaces alone counts as empty, so card A must show its title with no second
        // line.
        store_->save_scene_details(a, {{QStringLiteral("summary"), QStringLiteral("   ")}});
        const QString long_summary = QStringLiteral("  Первая строка\nвторая ") + QString(100, u'я');
        store_->save_scene_details(b, {{QStringLiteral("summary"), long_summary},
                                       {QStringLiteral("status"), QStringLiteral("Редактура")}});
        // An empty status is shown on the card as "Задумка".
        store_->set_scene_status(c, QString());
        page_->set_storage(store_.get());
        QCOMPARE(board(), QStringLiteral("Глава 1: A B | Глава 2: C"));
        QTreeWidgetItem* chapter = page_->board->topLevelItem(0);
        QVERIFY(chapter->isExpanded() && page_->board->topLevelItem(1)->isExpanded());
        QVERIFY(chapter->font(0).bold());
        // Only scenes can be dragged; a chapter row must not carry the drag flag.
        QVERIFY(!(chapter->flags() & Qt::ItemIsDragEnabled));
        QCOMPARE(chapter->child(0)->text(0), QStringLiteral("A"));
        // The summary is trimmed first and then cut to 80 characters, while its inner line break
        // stays. The opening words take 21 characters, so 59 of the 100 repeated letters remain.
        QCOMPARE(chapter->child(1)->text(0), QStringLiteral("B\n") + long_summary.trimmed().left(80));
        QCOMPARE(chapter->child(1)->text(1), QStringLiteral("Редактура"));
        QCOMPARE(page_->board->topLevelItem(1)->child(0)->text(1), QStringLiteral("Задумка"));
        QVERIFY(page_->board->selectedItems().isEmpty());

        QSignalSpy opened(page_.get(), &StoryboardPanel::scene_requested);
        orvel::test::double_click(page_->board, chapter);
        orvel::test::double_click(page_->board, chapter->child(1));
        // The double click on the chapter asks for nothing, so the single signal comes from scene
        // B.
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened[0][0].toLongLong(), b);

        page_->set_storage(nullptr);
        QCOMPARE(page_->board->topLevelItemCount(), 0);
    }

    void drops_data() {
        QTest::addColumn<QString>("drop");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("expected");
        // B goes after C at the end of chapter 2, so the two trade places in the book-wide count:
        // C becomes 2 and B becomes 3.
        QTest::newRow("into another chapter") << "B to chapter 2" << true << "A@Глава 1#1\nC@Глава 2#2\nB@Глава 2#3\n";
        QTest::newRow("up within the chapter") << "B above A" << true << "B@Глава 1#1\nA@Глава 1#2\nC@Глава 2#3\n";
        // A refused drop has no expected text, because the test compares the database with its
        // state before the drop.
        QTest::newRow("between the chapters") << "B to the top level" << false << "";
        QTest::newRow("onto a scene") << "B onto C" << false << "";
    }

    void drops() {
        QFETCH(QString, drop);
        QFETCH(bool, valid);
        QFETCH(QString, expected);
        page_->set_storage(store_.get());
        const QString before = stored();
        QSignalSpy changed(page_.get(), &StoryboardPanel::structure_changed);
        // The shape a drop leaves behind once the base class has moved the row.
        QTreeWidget* tree = page_->board;
        // takeChild() detaches B from chapter 1 and hands it to the caller. One of the branches
        // below must put it back into the tree, which then owns it again.
        QTreeWidgetItem* moved = tree->topLevelItem(0)->takeChild(1);
        if (drop == QStringLiteral("B to chapter 2")) tree->topLevelItem(1)->addChild(moved);
        if (drop == QStringLiteral("B above A")) tree->topLevelItem(0)->insertChild(0, moved);
        if (drop == QStringLiteral("B to the top level")) tree->insertTopLevelItem(1, moved);
        if (drop == QStringLiteral("B onto C")) tree->topLevelItem(1)->child(0)->addChild(moved);
        // The panel reads the order from the tree when this signal comes, so the row must already
        // be in its new place.
        emit page_->board->dropped();

        QCOMPARE(changed.size(), valid ? 1 : 0);
        QCOMPARE(stored(), valid ? expected : before);
        // The row was really moved in the widget, so the old picture can return only if the panel
        // rebuilds the board. A misplaced drop is undone with no dialog.
        if (!valid) QCOMPARE(board(), QStringLiteral("Глава 1: A B | Глава 2: C"));
        QVERIFY(prompter_->asked.isEmpty());
    }

    void failing_write_rebuilds_from_the_store() {
        page_->set_storage(store_.get());
        const QString before = stored();
        QSignalSpy changed(page_.get(), &StoryboardPanel::structure_changed);
        {
            // The failure lasts only for this block, so the database is read after it has ended.
            test::FailingStore failing(*store_, QStringLiteral("database locked"));
            // Moving A into chapter 2 is a valid shape, so the panel gets as far as the write, and
            // it is the write that fails.
            page_->board->topLevelItem(1)->addChild(page_->board->topLevelItem(0)->takeChild(0));
            emit page_->board->dropped();
        }
        QCOMPARE(changed.size(), 0);
        QCOMPARE(prompter_->kinds(), QStringList{"warning"});
        QCOMPARE(prompter_->asked[0].text, DatabaseError::message_for(5));
        QCOMPARE(board(), QStringLiteral("Глава 1: A B | Глава 2: C"));
        QCOMPARE(stored(), before);
    }

    void rebuild_and_unbound_board_write_nothing() {
        QSignalSpy changed(page_.get(), &StoryboardPanel::structure_changed);
        // No store is bound yet, so this drop must pass without a change signal.
        emit page_->board->dropped();
        page_->set_storage(store_.get());
        // A scene added elsewhere shows after a press of the refresh button, which writes nothing.
        store_->add_scene(c2, QStringLiteral("D"));
        // Taken after D is added, so a difference later could come only from the refresh.
        const QString before = stored();
        // The board does not follow the store by itself; D stays hidden until the button is
        // pressed.
        QCOMPARE(board(), QStringLiteral("Глава 1: A B | Глава 2: C"));
        click(page_->refresh_button);
        QCOMPARE(board(), QStringLiteral("Глава 1: A B | Глава 2: C D"));
        QCOMPARE(stored(), before);
        QCOMPARE(changed.size(), 0);
    }
};

// Supplies main() with a QApplication. The moc file is included below because the Q_OBJECT class
// is declared in a source file, not a header.
QTEST_MAIN(TestStoryboardPanel)
#include "test_storyboard_panel.moc"
