// The project lifecycle together with the open scene: the first scene at binding, the save
// with a snapshot at closing, and an opening refused while unsaved text is in the editor.

#include "ui/support/book_files.h"

#include "app/ui/editor/editor.h"
#include "app/ui/editor/editor_format_bar.h"
#include "app/ui/book/project_tree.h"

#include <QLabel>
#include <QToolButton>
#include <QTreeWidget>
#include <QTextCursor>

using namespace orvel;
using orvel::test::StudioFixture;

namespace {

// Shared by two tests: it encrypts a book, and in the closing test it is also the answer given
// when that book is opened.
const QString PASSWORD = QStringLiteral("тайна-42");

// Writes through the document's cursor and not through key events, so the text arrives whether or
// not the editor has keyboard focus.
void type_text(StudioFixture& studio, const QString& text) {
    // The insertion lands where the cursor stands, so the move must come first for the text to
    // follow what the scene already holds.
    studio.editor().moveCursor(QTextCursor::End);
    studio.editor().textCursor().insertText(text);
}

}  // namespace

// Qt Test runs the private slots in the order they are declared here, whatever the order of the
// definitions below. Each slot builds its own studio and its own books.
class TestProjectLifecycleScene : public QObject {
    Q_OBJECT

private slots:
    void first_scene_of_the_first_chapter_with_scenes();
    void book_without_scenes();
    void close_saves_the_open_scene_with_a_snapshot();
    void refused_opening_keeps_the_unsaved_text();
    void adding_a_chapter_keeps_the_open_scene_and_its_undo();
};

// Adding a chapter changes the tree, but must neither switch the scene nor reload its text,
// because a reload would lose the undo history.
void TestProjectLifecycleScene::adding_a_chapter_keeps_the_open_scene_and_its_undo() {
    StudioFixture studio({.simple_mode = std::nullopt});
    const QString folder = studio.folder("Ветер");
    test::make_book(folder, "Ветер", "Первая строка.");
    studio.studio->open_project(folder);
    studio.window().show();
    // Read before the chapter is added, so the later comparisons use the id from before the
    // change.
    const qint64 open_scene = *studio.session().open_scene();
    type_text(studio, " Вторая строка.");
    QVERIFY(studio.button("Отменить последнее изменение")->isEnabled());

    // The chapter dialog asks for a name, so the answer has to be queued before the dialog is
    // called.
    studio.prompter->answers_text = {QStringLiteral("Глава 2")};
    studio.tree()->add_chapter_dialog();
    QCOMPARE(studio.store()->chapters().size(), 2);

    QCOMPARE(studio.session().open_scene(), std::optional<qint64>(open_scene));
    // The current item and the selected item are separate states in a Qt tree, so both are
    // checked.
    QCOMPARE(studio.tree()->tree()->currentItem(), studio.tree()->scene_item(open_scene));
    QVERIFY(studio.tree()->scene_item(open_scene)->isSelected());
    QVERIFY(studio.button("Отменить последнее изменение")->isEnabled());
    // The typed sentence is one insertion and so one undo step: a single click goes back to
    // "Первая строка.".
    studio.button("Отменить последнее изменение")->click();
    QCOMPARE(studio.editor().toPlainText(), QStringLiteral("Первая строка."));
}

// Opening skips a chapter without scenes and follows the stored scene order, not the order of
// creation. Closing then has to return every scene widget to its empty state.
void TestProjectLifecycleScene::first_scene_of_the_first_chapter_with_scenes() {
    StudioFixture studio({.simple_mode = std::nullopt});
    const QString folder = studio.folder("Ветер");
    qint64 expected = 0;
    {
        // The inner block destroys this Storage before the studio opens the same folder.
        QVERIFY(QDir().mkpath(folder));
        Storage store(folder);
        store.add_chapter("Пролог без сцен");
        const qint64 second = store.add_chapter("Глава 2");
        expected = store.add_scene(second, "Утро");
        store.add_scene(second, "Вечер");
        store.move_scene(expected, 1);  // "Вечер" now comes first
        // Until here the variable held the id of "Утро", needed for the move. It is now replaced
        // by the id of whichever scene the store lists first, which is "Вечер".
        expected = store.scenes(second)[0].id();
    }
    studio.studio->open_project(folder);
    QCOMPARE(studio.session().open_scene(), std::optional<qint64>(expected));
    QCOMPARE(studio.label("sceneTitle")->text(), QStringLiteral("Вечер"));
    QVERIFY(studio.window().findChild<EditorFormatBar*>()->isEnabled());
    QCOMPARE(studio.label("saveStateLabel")->text(), QStringLiteral("Черновик сохранён"));

    // The checks below cover each place that showed the scene: session, text, format bar and
    // labels.
    QVERIFY(studio.studio->close_project());
    QVERIFY(!studio.session().open_scene());
    QCOMPARE(studio.editor().toPlainText(), QString());
    QVERIFY(studio.editor().isReadOnly());
    QVERIFY(!studio.window().findChild<EditorFormatBar*>()->isEnabled());
    QCOMPARE(studio.label("breadcrumbLabel")->text(), QStringLiteral("Выберите сцену в структуре книги"));
    QCOMPARE(studio.label("chapterKicker")->text(), QString());
    QCOMPARE(studio.label("sceneTitle")->text(), QString());
}

// An open book with nothing to edit is a state of its own: the store exists, yet the editor stays
// read-only and the hint asks for a first scene instead of a choice of scene.
void TestProjectLifecycleScene::book_without_scenes() {
    StudioFixture studio({.simple_mode = std::nullopt});
    const QString folder = studio.folder("Пусто");
    {
        QVERIFY(QDir().mkpath(folder));
        Storage store(folder);
        // The title differs from the folder name "Пусто", so the window title checked below can
        // only come from the stored title.
        store.set_meta("title", "Пустая");
        store.add_chapter("Глава 1");
    }
    studio.studio->open_project(folder);
    QVERIFY(studio.store());
    QVERIFY(!studio.session().open_scene());
    QVERIFY(studio.editor().isReadOnly());
    QVERIFY(!studio.window().findChild<EditorFormatBar*>()->isEnabled());
    QCOMPARE(studio.label("breadcrumbLabel")->text(), QStringLiteral("Создайте первую сцену в панели книги слева"));
    QCOMPARE(studio.label("saveStateLabel")->text(), QStringLiteral("Откройте сцену, чтобы начать писать"));
    QCOMPARE(studio.window().windowTitle(), QStringLiteral("Пустая — Кастовир"));
}

void TestProjectLifecycleScene::close_saves_the_open_scene_with_a_snapshot() {
    StudioFixture studio({.simple_mode = std::nullopt});
    const QString folder = studio.folder("Тайна");
    test::make_protected_book(folder, "Тайна", PASSWORD);
    studio.prompter->answers_text = {PASSWORD};
    studio.studio->open_project(folder);
    QVERIFY(studio.session().open_scene());
    // Kept because the session is closed by the time the scene is looked up in the copy.
    const qint64 scene = *studio.session().open_scene();
    type_text(studio, " И ещё одна.");

    QVERIFY(studio.studio->close_project());
    // Closed and encrypted: read the book back through a decrypted copy.
    const QString copy = studio.folder("copy");
    QVERIFY(QDir().mkpath(copy));
    QFile::copy(QDir(folder).filePath("book.db.enc"), QDir(copy).filePath("book.db.enc"));
    // Works on the copy, so the closed book stays encrypted. It must run before Storage opens the
    // folder.
    security::decrypt_file(QDir(copy).filePath("book.db.enc"), PASSWORD);
    Storage store(copy);
    QCOMPARE(store.scene(scene)->text("content"), QStringLiteral("Первая строка. И ещё одна."));
    // Exactly one entry: closing makes one snapshot, not one for the save and another for the
    // close.
    QCOMPARE(store.scene_history(scene).size(), 1);
}

// A wrong password for the second book must leave the first one as it was: same folder, same text,
// still marked as unsaved.
void TestProjectLifecycleScene::refused_opening_keeps_the_unsaved_text() {
    StudioFixture studio({.simple_mode = std::nullopt});
    const QString folder = studio.folder("open");
    test::make_book(folder, "Открытая");
    const QString other = studio.folder("other");
    test::make_protected_book(other, "Чужая", PASSWORD);
    studio.studio->open_project(folder);
    type_text(studio, " Несохранённое.");
    QVERIFY(studio.session().has_unsaved_text());

    studio.prompter->answers_text = {QStringLiteral("неверно")};
    studio.studio->open_project(other);
    // The last prompt is the one to check, since the password question comes before the error
    // message.
    QCOMPARE(studio.prompter->asked.last().text, QStringLiteral("Неверный пароль."));
    QVERIFY(studio.session().has_unsaved_text());
    QCOMPARE(studio.editor().toPlainText(), QStringLiteral("Первая строка. Несохранённое."));
    QCOMPARE(studio.session().folder(), std::optional<QString>(folder));
}

// Provides main() with the application object that widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestProjectLifecycleScene)
#include "test_project_lifecycle_scene.moc"
