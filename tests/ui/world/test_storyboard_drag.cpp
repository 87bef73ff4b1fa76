// A real drag on the storyboard: the studio window runs in a child process of this test on a
// private X server, xdotool presses, moves and releases the mouse as a person does, and the
// sqlite3 shell reads the stored order afterwards.

#include "app/config/credential_store.h"
#include "app/config/settings.h"
#include "app/core/storage.h"
#include "app/ui/page/book_drop.h"
#include "app/ui/book/project_tree.h"
#include "app/ui/page/book_session.h"
#include "app/ui/page/studio_context.h"
#include "app/ui/window/studio_window.h"
#include "app/ui/world/storyboard_panel.h"
#include "core/test_storage_support.h"
#include "ui/support/studio_child.h"
#include "ui/support/xvfb_display.h"

#include <QApplication>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace orvel;

namespace {

using test::say;

// "id id | id" of a two-level tree: the scene ids under each chapter, in shown order.
QString shape_of(const QTreeWidget& tree) {
    QStringList chapters;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        QTreeWidgetItem* chapter = tree.topLevelItem(i);
        QStringList scenes;
        for (int j = 0; j < chapter->childCount(); ++j)
            scenes << chapter->child(j)->data(0, Qt::UserRole).toList().value(1).toString();
        chapters << scenes.join(u' ');
    }
    return chapters.join(QStringLiteral(" | "));
}

// The child: the studio window on the book, with the storyboard shown. It answers lines on
// standard input: "rows" (each board row's kind, id and screen geometry), "state" (drops seen
// by the board, the board's and the book tree's shapes), each answer ending in "end".
int run_child(int argc, char** argv) {
    QApplication app(argc, argv);
    config::Settings settings(test::studio_child_settings(), QString(),
                              std::make_unique<config::MemoryCredentialStore>());
    settings.data["simple_mode"] = false;
    const std::unique_ptr<StudioWindow> studio = StudioWindow::make(settings, false);
    QMainWindow& window = studio->main_window();
    window.move(0, 0);
    window.show();
    studio->open_project(test::studio_child_book());
    auto* panel = studio->context().page<StoryboardPanel>();
    auto* book_tree = window.findChild<ProjectTreePanel*>();
    if (!panel || !book_tree || !studio->context().session().store()) return 2;
    studio->context().open_tab(panel);
    int drops = 0;
    // After the panel's own handler: a drop counts once its order is written or refused.
    QObject::connect(panel->board, &_BookTree::dropped, [&drops] { ++drops; });

    return test::serve_studio_commands(*studio, [&](const QString& command) {
        if (command == QLatin1String("rows")) {
            _BookTree* board = panel->board;
            QList<QTreeWidgetItem*> rows;
            for (int i = 0; i < board->topLevelItemCount(); ++i) {
                rows << board->topLevelItem(i);
                for (int j = 0; j < board->topLevelItem(i)->childCount(); ++j) rows << board->topLevelItem(i)->child(j);
            }
            for (QTreeWidgetItem* row : rows) {
                const QRect rect = board->visualItemRect(row);
                const QPoint centre = board->viewport()->mapToGlobal(rect.center());
                const QPoint top = board->viewport()->mapToGlobal(rect.topLeft());
                const QVariantList pair = row->data(0, Qt::UserRole).toList();
                say(QStringLiteral("row %1 %2 %3 %4 %5 %6")
                        .arg(pair.value(0).toString(), pair.value(1).toString())
                        .arg(centre.x())
                        .arg(centre.y())
                        .arg(top.y())
                        .arg(rect.height()));
            }
            say(QStringLiteral("end"));
        } else if (command == QLatin1String("state")) {
            say(QStringLiteral("drops %1").arg(drops));
            say(QStringLiteral("board ") + shape_of(*panel->board));
            say(QStringLiteral("tree ") + shape_of(*book_tree->tree()));
            say(QStringLiteral("end"));
        } else {
            return false;
        }
        return true;
    });
}

struct Row {
    QString kind;
    qint64 id = 0;
    int x = 0;
    int y = 0;
    int top = 0;
    int height = 0;
};

}  // namespace

class TestStoryboardDrag : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::unique_ptr<test::XvfbDisplay> screen_;
    test::StudioChild child_;
    QString db_;
    qint64 c1 = 0, c2 = 0, a = 0, b = 0, c = 0;

    // The child's answer to one command: its lines up to "end".
    QStringList ask(const QString& command) { return child_.ask_lines(command, 20000); }

    QHash<QString, Row> rows() {
        QHash<QString, Row> found;
        for (const QString& line : ask(QStringLiteral("rows"))) {
            const QStringList parts = line.split(u' ');
            if (parts.size() != 7 || parts[0] != QLatin1String("row")) continue;
            found.insert(parts[1] + parts[2], {parts[1], parts[2].toLongLong(), parts[3].toInt(), parts[4].toInt(),
                                               parts[5].toInt(), parts[6].toInt()});
        }
        return found;
    }

    // "drops N", "board …", "tree …".
    QHash<QString, QString> state() {
        QHash<QString, QString> seen;
        for (const QString& line : ask(QStringLiteral("state"))) seen.insert(line.section(u' ', 0, 0), line.section(u' ', 1));
        return seen;
    }

    QString stored() {
        return test::sqlite3_shell(db_, QStringLiteral("SELECT s.title || '@' || c.title || '#' || s.position FROM scenes s "
                                                       "JOIN chapters c ON c.id = s.chapter_id ORDER BY s.position;\n"));
    }

    // Press on one point, move there in small steps as a hand does, release.
    bool drag(QPoint from, QPoint to) {
        QStringList steps{QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                          QStringLiteral("sleep"), QStringLiteral("0.3"), QStringLiteral("mousedown"), QStringLiteral("1"),
                          QStringLiteral("sleep"), QStringLiteral("0.3")};
        const int count = 24;
        for (int i = 1; i <= count; ++i) {
            const QPoint at = from + (to - from) * i / count;
            steps << QStringLiteral("mousemove") << QString::number(at.x()) << QString::number(at.y())
                  << QStringLiteral("sleep") << QStringLiteral("0.05");
        }
        // A few more moves on the target, so the view settles its drop position there.
        for (int i = 0; i < 4; ++i) {
            steps << QStringLiteral("mousemove") << QString::number(to.x() + i % 2) << QString::number(to.y())
                  << QStringLiteral("sleep") << QStringLiteral("0.15");
        }
        steps << QStringLiteral("mouseup") << QStringLiteral("1");
        return screen_->xdotool(steps, 60000).has_value();
    }

    // Waits until the board has seen `count` drops in all.
    bool wait_for_drops(int count) {
        for (int i = 0; i < 100; ++i) {
            if (state().value(QStringLiteral("drops")).toInt() >= count) return true;
            QTest::qWait(200);
        }
        return false;
    }

private slots:
    void initTestCase() {
        if (!test::XvfbDisplay::available()) QSKIP("Xvfb or xdotool is not installed");
        QVERIFY(dir_.isValid());
        const QString folder = dir_.filePath(QStringLiteral("Книга"));
        QVERIFY(QDir().mkpath(folder));
        {
            Storage store(folder);
            c1 = store.add_chapter(QStringLiteral("Глава 1"));
            c2 = store.add_chapter(QStringLiteral("Глава 2"));
            a = store.add_scene(c1, QStringLiteral("A"));
            b = store.add_scene(c1, QStringLiteral("B"));
            c = store.add_scene(c2, QStringLiteral("C"));
            db_ = store.db_path();
            QVERIFY(store.close().ok);
        }
        screen_ = std::make_unique<test::XvfbDisplay>();
        QVERIFY2(screen_->running(), qPrintable(screen_->error()));

        QVERIFY2(child_.start(*screen_, folder, dir_.path()), qPrintable(child_.error()));
        QCOMPARE(state().value(QStringLiteral("board")), QStringLiteral("%1 %2 | %3").arg(a).arg(b).arg(c));
    }

    void cleanupTestCase() {
        child_.stop();
        screen_.reset();
    }

    // Scene B onto chapter 2: it moves to the end of that chapter, in the store, on the board
    // and in the book tree.
    void a_scene_into_another_chapter() {
        const QHash<QString, Row> shown = rows();
        const Row scene = shown.value(QStringLiteral("scene%1").arg(b));
        const Row chapter = shown.value(QStringLiteral("chapter%1").arg(c2));
        QVERIFY(scene.height > 0 && chapter.height > 0);
        QVERIFY(drag({scene.x, scene.y}, {chapter.x, chapter.y}));
        QVERIFY2(wait_for_drops(1), "the board saw no drop");
        QCOMPARE(stored(), QStringLiteral("A@Глава 1#1\nC@Глава 2#2\nB@Глава 2#3\n"));
        const QString moved = QStringLiteral("%1 | %2 %3").arg(a).arg(c).arg(b);
        QTRY_COMPARE_WITH_TIMEOUT(state().value(QStringLiteral("board")), moved, 20000);
        QCOMPARE(state().value(QStringLiteral("tree")), moved);
    }

    // Scene A let go on the line between the chapters: the board shows the stored order again
    // and nothing is written.
    void a_scene_between_chapters_snaps_back() {
        const QString before = stored();
        const QString shape = state().value(QStringLiteral("board"));
        const QHash<QString, Row> shown = rows();
        const Row scene = shown.value(QStringLiteral("scene%1").arg(a));
        const Row chapter = shown.value(QStringLiteral("chapter%1").arg(c2));
        QVERIFY(scene.height > 0 && chapter.height > 0);
        // The upper edge of chapter 2's row: a drop above it lands among the chapters.
        QVERIFY(drag({scene.x, scene.y}, {chapter.x, chapter.top + 1}));
        QVERIFY2(wait_for_drops(2), "the board saw no drop");
        QCOMPARE(state().value(QStringLiteral("board")), shape);
        QCOMPARE(state().value(QStringLiteral("tree")), shape);
        QCOMPARE(stored(), before);
    }
};

int main(int argc, char** argv) {
    if (test::in_studio_child()) return run_child(argc, argv);
    QApplication app(argc, argv);
    TestStoryboardDrag test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_storyboard_drag.moc"
