// Switching between two long scenes the way an author does: the studio window runs in a child
// process of this test on a private X server, xdotool clicks the book tree and types into the
// editor, and the sqlite3 shell reads what the quick save wrote. Each word must stand where it
// was typed: the caret comes back to where the author left it, from the cache of recent scenes
// and from the store, in the middle of a scene and at its end.

#include "app/config/credential_store.h"
#include "app/config/settings.h"
#include "app/core/storage.h"
#include "app/ui/book/project_tree.h"
#include "app/ui/editor/editor.h"
#include "app/ui/page/book_session.h"
#include "app/ui/page/studio_context.h"
#include "app/ui/theme/object_names.h"
#include "app/ui/window/studio_window.h"
#include "core/test_storage_support.h"
#include "ui/support/studio_child.h"
#include "ui/support/xvfb_display.h"

#include <QApplication>
#include <QMainWindow>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace orvel;

namespace {

using test::say;

// About 20,000 words of plain Russian prose in 400 paragraphs, different for each seed.
QString long_scene_text(unsigned seed) {
    static const QStringList words{
        QStringLiteral("дорога"), QStringLiteral("вечер"),  QStringLiteral("тихо"),    QStringLiteral("она"),
        QStringLiteral("вернулась"), QStringLiteral("к"),    QStringLiteral("окну"),    QStringLiteral("и"),
        QStringLiteral("долго"),  QStringLiteral("смотрела"), QStringLiteral("на"),     QStringLiteral("реку"),
        QStringLiteral("ёжик"),   QStringLiteral("шёл"),     QStringLiteral("через"),   QStringLiteral("поле"),
        QStringLiteral("Пётр"),   QStringLiteral("молчал"),  QStringLiteral("свет"),    QStringLiteral("погас")};
    QStringList paragraphs;
    unsigned state = seed;
    for (int p = 0; p < 400; ++p) {
        QStringList sentence;
        for (int w = 0; w < 50; ++w) {
            state = state * 1103515245u + 12345u;
            sentence << words.at(int((state >> 16) % unsigned(words.size())));
        }
        sentence.first()[0] = sentence.first()[0].toUpper();
        paragraphs << sentence.join(u' ') + u'.';
    }
    return paragraphs.join(u'\n');
}

QString point_text(const QPoint& at) { return QStringLiteral("%1 %2").arg(at.x()).arg(at.y()); }

// The child: the studio window on the book. It answers lines on standard input:
// "row ID" (the screen point of that scene's row in the book tree, scrolled into view),
// "point POS" (the screen point of that text position in the editor, scrolled to the upper
// quarter of the view without moving the caret), "state" (key=value pairs), "forget" (drops the
// prepared documents of recent scenes).
int run_child(int argc, char** argv) {
    QApplication app(argc, argv);
    config::Settings settings(test::studio_child_settings(), QString(),
                              std::make_unique<config::MemoryCredentialStore>());
    const std::unique_ptr<StudioWindow> studio = StudioWindow::make(settings, false);
    QMainWindow& window = studio->main_window();
    StudioContext& context = studio->context();
    window.resize(1400, 1000);
    window.move(0, 0);
    window.show();
    studio->open_project(test::studio_child_book());
    if (!context.session().store()) return 2;
    // Suggestions after every space, whatever the word predictor has learnt: the author's next
    // click must reach the tree with the list open.
    context.editor().set_completion_provider(
        [](const QString&, const QString& prefix) {
            return prefix.isEmpty() ? QStringList{QStringLiteral("вдруг"), QStringLiteral("снова")} : QStringList{};
        },
        true);
    SceneEditor* editor = &context.editor();
    ProjectTreePanel* book_tree = window.findChild<ProjectTreePanel*>();
    QTreeWidget* tree = book_tree->tree();
    const auto* central = window.findChild<QStackedWidget*>(QString(object_names::centralWorkspace));
    const QWidget* editor_surface = window.findChild<QWidget*>(QString(object_names::editorSurface));

    return test::serve_studio_commands(*studio, [&](const QString& line) {
        const QString command = line.section(u' ', 0, 0);
        const qint64 argument = line.section(u' ', 1, 1).toLongLong();
        if (command == QLatin1String("row")) {
            QTreeWidgetItem* item = book_tree->scene_item(argument);
            if (!item) {
                say(QStringLiteral("none"));
                return true;
            }
            tree->scrollToItem(item);
            say(point_text(tree->viewport()->mapToGlobal(tree->visualItemRect(item).center())));
        } else if (command == QLatin1String("point")) {
            QTextCursor at(editor->document());
            at.setPosition(static_cast<int>(argument));
            QScrollBar* bar = editor->verticalScrollBar();
            bar->setValue(bar->value() + editor->cursorRect(at).center().y() - editor->viewport()->height() / 4);
            say(point_text(editor->viewport()->mapToGlobal(editor->cursorRect(at).center())));
        } else if (command == QLatin1String("state")) {
            const bool shown = central->currentWidget() == editor_surface;
            say(QStringLiteral("scene=%1 editor=%2 focus=%3 active=%4 caret=%5 length=%6 dirty=%7 popup=%8 top=%9 "
                               "caret_in_view=%10")
                    .arg(context.session().open_scene().value_or(0))
                    .arg(int(shown))
                    .arg(int(QApplication::focusWidget() == editor))
                    .arg(int(QApplication::activeWindow() == &window))
                    .arg(editor->textCursor().position())
                    .arg(editor->toPlainText().size())
                    .arg(int(context.session().has_unsaved_text()))
                    .arg(int(editor->completion_popup_visible()))
                    .arg(editor->verticalScrollBar()->value())
                    .arg(int(editor->viewport()->rect().contains(editor->cursorRect()))));
        } else if (command == QLatin1String("forget")) {
            context.invalidate_scene_documents();
            say(QStringLiteral("forgotten"));
        } else {
            return false;
        }
        return true;
    });
}

}  // namespace

class TestSceneSwitching : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::unique_ptr<test::XvfbDisplay> screen_;
    test::StudioChild child_;
    QString db_;
    qint64 a = 0, b = 0;
    QString text_a, text_b;  // what the store should now hold
    int caret_a = 0;         // where the author left the caret in scene A

    QString ask(const QString& command) { return child_.ask(command); }

    QHash<QString, int> state() {
        QHash<QString, int> values;
        for (const QString& pair : ask(QStringLiteral("state")).split(u' ', Qt::SkipEmptyParts))
            values.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1).toInt());
        return values;
    }

    // Polls the child's state until `holds` is true of it; false after 30 s.
    bool wait_for(const std::function<bool(const QHash<QString, int>&)>& holds) {
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            if (holds(state())) return true;
            QTest::qWait(40);
        }
        return false;
    }

    static QPoint parse_point(const QString& answer) {
        const QStringList parts = answer.split(u' ');
        return parts.size() == 2 ? QPoint(parts[0].toInt(), parts[1].toInt()) : QPoint(-1, -1);
    }

    bool click(const QPoint& at) {
        return at.x() >= 0 && screen_->xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                                QStringLiteral("click"), QStringLiteral("1")})
                                  .has_value();
    }

    // A click on the scene's row in the book tree; true once the scene is open in the editor
    // and the editor has the keys.
    bool choose(qint64 scene) {
        if (!click(parse_point(ask(QStringLiteral("row %1").arg(scene))))) return false;
        return wait_for([scene](const QHash<QString, int>& s) {
            return s.value(QStringLiteral("scene")) == scene && s.value(QStringLiteral("editor")) == 1 &&
                   s.value(QStringLiteral("focus")) == 1;
        });
    }

    // Types `text` (Latin letters: no keyboard map changes on the way) and waits until the
    // editor holds all of it.
    bool type(const QString& text) {
        const int before = state().value(QStringLiteral("length"));
        if (!screen_->xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text}))
            return false;
        const int expected = before + int(text.size());
        return wait_for([expected](const QHash<QString, int>& s) { return s.value(QStringLiteral("length")) == expected; });
    }

    // Waits for the quick save, then reads the scene's text through the sqlite3 shell.
    QString stored(qint64 scene) {
        if (!wait_for([](const QHash<QString, int>& s) { return s.value(QStringLiteral("dirty")) == 0; })) return QString();
        const QString hex = test::sqlite3_shell(
            db_, QStringLiteral("SELECT hex(CAST(content AS BLOB)) FROM scenes WHERE id = %1;\n").arg(scene));
        return QString::fromUtf8(QByteArray::fromHex(hex.trimmed().toLatin1()));
    }

private slots:
    void initTestCase() {
        if (!test::XvfbDisplay::available()) QSKIP("Xvfb or xdotool is not installed");
        QVERIFY(dir_.isValid());
        const QString folder = dir_.filePath(QStringLiteral("Книга"));
        QVERIFY(QDir().mkpath(folder));
        text_a = long_scene_text(11);
        text_b = long_scene_text(29);
        {
            Storage store(folder);
            const qint64 chapter = store.add_chapter(QStringLiteral("Глава 1"));
            a = store.add_scene(chapter, QStringLiteral("Сцена А"));
            b = store.add_scene(chapter, QStringLiteral("Сцена Б"));
            store.add_scene(chapter, QStringLiteral("Сцена В"));
            store.save_scene_content(a, text_a);
            store.save_scene_content(b, text_b);
            db_ = store.db_path();
            QVERIFY(store.close().ok);
        }
        screen_ = std::make_unique<test::XvfbDisplay>();
        QVERIFY2(screen_->running(), qPrintable(screen_->error()));

        QVERIFY2(child_.start(*screen_, folder, dir_.path()), qPrintable(child_.error()));
        // Without a window manager the window gets the keyboard from xdotool.
        QVERIFY(screen_->xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), child_.window()}));
        QVERIFY(wait_for([](const QHash<QString, int>& s) { return s.value(QStringLiteral("active")) == 1; }));
    }

    void cleanupTestCase() {
        child_.stop();
        screen_.reset();
    }

    // The book opens on its overview with scene A, the first, behind it: a click on A's row
    // shows it. A word typed far down in A, one in B, and back in A a second word that must
    // follow the first: the caret came back where it was, and with it the view. Each switch is
    // made with the suggestions open after a space, and a single click makes it.
    void words_stay_where_they_were_typed() {
        QCOMPARE(state().value(QStringLiteral("editor")), 0);
        QVERIFY2(choose(a), "a click on the open scene's row did not bring it to the keys");

        const int far_in_a = int(text_a.indexOf(u'\n', text_a.size() * 3 / 5)) + 1;
        QVERIFY(click(parse_point(ask(QStringLiteral("point %1").arg(far_in_a)))));
        QVERIFY(wait_for([far_in_a](const QHash<QString, int>& s) {
            return qAbs(s.value(QStringLiteral("caret")) - far_in_a) < 5;
        }));
        caret_a = state().value(QStringLiteral("caret"));
        QVERIFY(type(QStringLiteral("alfa ")));
        text_a.insert(caret_a, QStringLiteral("alfa "));
        caret_a += 5;
        QVERIFY(wait_for([](const QHash<QString, int>& s) { return s.value(QStringLiteral("popup")) == 1; }));
        const int top_a = state().value(QStringLiteral("top"));
        QVERIFY(top_a > 0);

        QVERIFY2(choose(b), "the click on scene B's row did not switch");
        QCOMPARE(state().value(QStringLiteral("caret")), 0);
        const int far_in_b = int(text_b.indexOf(u'\n', text_b.size() / 2)) + 1;
        QVERIFY(click(parse_point(ask(QStringLiteral("point %1").arg(far_in_b)))));
        QVERIFY(wait_for([far_in_b](const QHash<QString, int>& s) {
            return qAbs(s.value(QStringLiteral("caret")) - far_in_b) < 5;
        }));
        const int caret_b = state().value(QStringLiteral("caret"));
        QVERIFY(type(QStringLiteral("beta ")));
        text_b.insert(caret_b, QStringLiteral("beta "));
        QVERIFY(wait_for([](const QHash<QString, int>& s) { return s.value(QStringLiteral("popup")) == 1; }));

        QVERIFY2(choose(a), "the click on scene A's row did not switch back");
        const QHash<QString, int> back = state();
        QCOMPARE(back.value(QStringLiteral("caret")), caret_a);
        QCOMPARE(back.value(QStringLiteral("top")), top_a);
        QCOMPARE(back.value(QStringLiteral("caret_in_view")), 1);
        QVERIFY(type(QStringLiteral("gamma")));
        text_a.insert(caret_a, QStringLiteral("gamma"));
        caret_a += 5;

        QCOMPARE(stored(a), text_a);
        QCOMPARE(stored(b), text_b);
    }

    // The caret at the end of a long scene, and both scenes read again from the store (the
    // prepared documents dropped): each comes back with its caret where it was and in view.
    void the_end_of_a_long_scene_from_the_store() {
        QVERIFY(choose(b));
        QVERIFY(screen_->xdotool({QStringLiteral("key"), QStringLiteral("ctrl+End")}));
        QVERIFY(wait_for([this](const QHash<QString, int>& s) { return s.value(QStringLiteral("caret")) == text_b.size(); }));
        QVERIFY(type(QStringLiteral(" omega")));
        text_b += QStringLiteral(" omega");

        QCOMPARE(ask(QStringLiteral("forget")), QStringLiteral("forgotten"));
        QVERIFY(choose(a));
        QCOMPARE(state().value(QStringLiteral("caret")), caret_a);
        QCOMPARE(state().value(QStringLiteral("caret_in_view")), 1);

        QCOMPARE(ask(QStringLiteral("forget")), QStringLiteral("forgotten"));
        QVERIFY(choose(b));
        const QHash<QString, int> back = state();
        QCOMPARE(back.value(QStringLiteral("caret")), int(text_b.size()));
        QCOMPARE(back.value(QStringLiteral("caret_in_view")), 1);
        QVERIFY(type(QStringLiteral(" psi")));
        text_b += QStringLiteral(" psi");

        QCOMPARE(stored(b), text_b);
        QCOMPARE(stored(a), text_a);
    }
};

int main(int argc, char** argv) {
    if (test::in_studio_child()) return run_child(argc, argv);
    QApplication app(argc, argv);
    TestSceneSwitching test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_scene_switching.moc"
