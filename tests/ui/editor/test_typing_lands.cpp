// What the author types reaches the scene: Enter, Return, Tab and Esc with the suggestions
// absent, shown by the pause and chosen, read back from book.db by sqlite3; Esc in simple mode
// keeps the keys in the editor; a new scene takes the keys; the format bar follows the caret
// after a switch of scenes.

#include "app/ui/book/project_tree.h"
#include "app/ui/editor/editor.h"
#include "app/ui/editor/editor_format_bar.h"
#include "app/ui/window/studio_tabs.h"
#include "ui/editor/scene_studio.h"
#include "ui/editor/test_editor_typing.h"

#include <QAction>
#include <QDockWidget>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

using namespace orvel;

// As the studio starts for a new author: in simple mode.
struct Studio : test::SceneStudio {
    Studio() : test::SceneStudio(test::StudioOptions{.simple_mode = std::nullopt}) {}
};

namespace {

const QString BOOK_TEXT = QStringLiteral("Лодка плыла по реке.");

// The scenes' plain texts in id order, as Python's sqlite3 reads them.
QStringList stored_texts(const QString& folder) {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json, sqlite3, sys\n"
                                 "rows = sqlite3.connect(sys.argv[1]).execute('SELECT content FROM scenes ORDER BY id').fetchall()\n"
                                 "print(json.dumps([r[0] for r in rows]))"),
                  QDir(folder).filePath(QStringLiteral("book.db"))});
    const bool ok = python.waitForFinished(30000) && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
    const QString out = QString::fromUtf8(python.readAllStandardOutput());
    if (!ok) return {QStringLiteral("sqlite3 failed: ") + out + QString::fromUtf8(python.readAllStandardError())};
    QStringList texts;
    for (const QJsonValue& value : QJsonDocument::fromJson(out.toUtf8()).array()) texts << value.toString();
    return texts;
}

QString open_book(Studio& studio, const QString& text = BOOK_TEXT) {
    const QString folder = studio.folder(QStringLiteral("Река"));
    test::make_book(folder, QStringLiteral("Река"), text);
    studio.window().resize(1440, 900);
    studio.studio->open_project(folder);
    studio.show();
    return folder;
}

// As the author starts: a click on the open scene in the book tree brings the editor in front
// of the overview and gives it the keys; the caret goes to the end of the text.
void write_at_the_end(Studio& studio) {
    auto* tree = studio.tree().findChild<QTreeWidget*>();
    QTreeWidgetItem* scene = tree->topLevelItem(0)->child(0);
    tree->scrollToItem(scene);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(scene).center());
    QTRY_COMPARE(QApplication::focusWidget(), &studio.editor());
    QVERIFY(studio.editor().isVisible());
    studio.editor().moveCursor(QTextCursor::End);
}

}  // namespace

class TestTypingLands : public QObject {
    Q_OBJECT

private slots:
    void keys_reach_the_saved_scene_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("popup");  // absent, auto, or chosen (Down first)
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("expected");  // after the book's text; {first} is the list's first row
        QTest::newRow("воду. + Enter: a paragraph") << " на тёмную воду." << "absent" << int(Qt::Key_Enter)
                                                     << " на тёмную воду.\nДым";
        QTest::newRow("воду. + Return: a paragraph") << " на тёмную воду." << "absent" << int(Qt::Key_Return)
                                                      << " на тёмную воду.\nДым";
        QTest::newRow("shown + Enter: a paragraph") << " Он " << "auto" << int(Qt::Key_Enter) << " Он \nДым";
        QTest::newRow("shown + Return: a paragraph") << " Он " << "auto" << int(Qt::Key_Return) << " Он \nДым";
        QTest::newRow("shown + Tab: the first row") << " Он " << "auto" << int(Qt::Key_Tab) << " Он сказал Дым";
        QTest::newRow("shown + Esc: nothing") << " Он " << "auto" << int(Qt::Key_Escape) << " Он Дым";
        QTest::newRow("chosen + Enter: the row") << " Он " << "chosen" << int(Qt::Key_Enter) << " Он посмотрел Дым";
        QTest::newRow("chosen + Return: the row") << " Он " << "chosen" << int(Qt::Key_Return)
                                                  << " Он посмотрел Дым";
        QTest::newRow("chosen + Tab: the row") << " Он " << "chosen" << int(Qt::Key_Tab) << " Он посмотрел Дым";
        QTest::newRow("after a comma: a space first") << " на воду," << "auto" << int(Qt::Key_Tab)
                                                      << " на воду, {first} Дым";
        QTest::newRow("after a full stop and a space") << " на воду. " << "auto" << int(Qt::Key_Tab)
                                                       << " на воду. {first} Дым";
    }

    void keys_reach_the_saved_scene() {
        QFETCH(QString, typed);
        QFETCH(QString, popup);
        QFETCH(int, key);
        QFETCH(QString, expected);
        Studio studio;
        const QString folder = open_book(studio);
        // The next-word model is trained on a worker once the window stands.
        QTRY_COMPARE(studio.studio->running_workers(), 0);
        write_at_the_end(studio);
        type_text(&studio.editor(), typed);
        if (popup == QLatin1String("absent")) {
            QTest::qWait(200);  // the author's pause before Enter
            QVERIFY(!studio.editor().completion_popup_visible());
        } else {
            QTRY_VERIFY(studio.editor().completion_popup_visible());
            if (popup == QLatin1String("chosen")) QTest::keyClick(&studio.editor(), Qt::Key_Down);
        }
        const QStringList rows = studio.editor().completion_rows();
        QTest::keyClick(&studio.editor(), Qt::Key(key));
        QVERIFY(!studio.editor().completion_popup_visible());
        QCOMPARE(QApplication::focusWidget(), &studio.editor());
        type_text(&studio.editor(), QStringLiteral("Дым"));
        if (expected.contains(QStringLiteral("{first}"))) expected.replace(QStringLiteral("{first}"), rows.value(0));
        QVERIFY(studio.studio->close_project());
        QCOMPARE(stored_texts(folder), QStringList{BOOK_TEXT + expected});
    }

    // Three paragraphs, each ended by Enter after a pause: three paragraphs in the store.
    void three_paragraphs_with_pauses() {
        Studio studio;
        const QString folder = open_book(studio, QString());
        write_at_the_end(studio);
        const QStringList paragraphs{QStringLiteral("Он вышел к реке."), QStringLiteral("Она ждала, глядя на воду."),
                                     QStringLiteral("Они молчали")};
        for (const QString& paragraph : paragraphs) {
            for (const QString& word : paragraph.split(u' ')) {
                type_text(&studio.editor(), word + (word == paragraph.split(u' ').last() ? QString() : QStringLiteral(" ")));
                QTest::qWait(80);  // long enough for the list to open between words
            }
            QTest::qWait(200);
            if (&paragraph != &paragraphs.last()) QTest::keyClick(&studio.editor(), Qt::Key_Return);
        }
        QVERIFY(studio.studio->close_project());
        QCOMPARE(stored_texts(folder), QStringList{paragraphs.join(u'\n')});
    }

    void escape_in_simple_mode_keeps_the_keys_in_the_editor() {
        Studio studio;
        const QString folder = open_book(studio);
        QVERIFY(studio.action(QStringLiteral("simple_mode"))->isChecked());
        write_at_the_end(studio);
        QCOMPARE(QApplication::focusWidget(), &studio.editor());
        QTest::keyClick(&studio.editor(), Qt::Key_Escape);
        QVERIFY(!studio.action(QStringLiteral("simple_mode"))->isChecked());
        QVERIFY(studio.window().findChild<QDockWidget*>(QString(object_names::studioDock))->isVisible());
        QApplication::processEvents();
        QCOMPARE(QApplication::focusWidget(), &studio.editor());
        // The keys go wherever the focus is, as the author's do: Down must not switch the page.
        QWidget* const shown_page = studio.window().findChild<StudioTabs*>()->currentWidget();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        type_text(QApplication::focusWidget(), QStringLiteral(" Тишина"));
        QCOMPARE(studio.window().findChild<StudioTabs*>()->currentWidget(), shown_page);
        // A second Esc with no mode left is nothing of the window's: the text stays.
        QTest::keyClick(&studio.editor(), Qt::Key_Escape);
        QCOMPARE(QApplication::focusWidget(), &studio.editor());
        QVERIFY(studio.studio->close_project());
        QCOMPARE(stored_texts(folder), QStringList{BOOK_TEXT + QStringLiteral(" Тишина")});
    }

    void a_new_scene_takes_the_keys() {
        Studio studio;
        const QString folder = open_book(studio);
        QPushButton* add_scene = nullptr;
        for (QPushButton* button : studio.tree().findChildren<QPushButton*>()) {
            if (button->toolTip() == QStringLiteral("Добавить сцену")) add_scene = button;
        }
        QVERIFY(add_scene);
        studio.prompter->answers_text = {QStringLiteral("Вторая")};
        QTest::mouseClick(add_scene, Qt::LeftButton);
        QTRY_COMPARE(QApplication::focusWidget(), &studio.editor());
        QVERIFY(!studio.editor().isReadOnly());
        type_text(QApplication::focusWidget(), QStringLiteral("Начало"));

        // A new chapter gives the keys back to the scene being written.
        QPushButton* add_chapter = nullptr;
        for (QPushButton* button : studio.tree().findChildren<QPushButton*>()) {
            if (button->toolTip() == QStringLiteral("Добавить главу")) add_chapter = button;
        }
        QVERIFY(add_chapter);
        studio.prompter->answers_text = {QStringLiteral("Глава 2")};
        QTest::mouseClick(add_chapter, Qt::LeftButton);
        QTRY_COMPARE(QApplication::focusWidget(), &studio.editor());
        type_text(QApplication::focusWidget(), QStringLiteral(" дня"));
        QVERIFY(studio.studio->close_project());
        QCOMPARE(stored_texts(folder), (QStringList{BOOK_TEXT, QStringLiteral("Начало дня")}));
    }

    void the_format_bar_follows_the_caret_after_a_switch() {
        Studio studio;
        const QString folder = studio.folder(QStringLiteral("Жирный"));
        QVERIFY(QDir().mkpath(folder));
        qint64 bold_scene = 0;
        qint64 plain_scene = 0;
        {
            Storage store(folder);
            const qint64 chapter = store.add_chapter(QStringLiteral("Глава 1"));
            bold_scene = store.add_scene(chapter, QStringLiteral("Жирная"));
            plain_scene = store.add_scene(chapter, QStringLiteral("Простая"));
            store.save_scene_content(bold_scene, QStringLiteral("Громко сказано"), false,
                                     QStringLiteral("<p><b>Громко сказано</b></p>"));
            store.save_scene_content(plain_scene, QStringLiteral("Тихо сказано"));
            store.set_cursor_pos(bold_scene, 3);
            store.set_cursor_pos(plain_scene, 3);
            QVERIFY(store.close().ok);
        }
        studio.studio->open_project(folder);
        studio.show();
        studio.context().open_scene(bold_scene);
        QVERIFY(studio.format_bar().bold_button()->isChecked());
        studio.context().open_scene(plain_scene);
        QVERIFY(!studio.format_bar().bold_button()->isChecked());
        studio.context().open_scene(bold_scene);  // the kept document comes back
        QVERIFY(studio.format_bar().bold_button()->isChecked());
    }
};

QTEST_MAIN(TestTypingLands)
#include "test_typing_lands.moc"
