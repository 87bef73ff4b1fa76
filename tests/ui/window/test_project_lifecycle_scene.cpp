// The project lifecycle together with the open scene: the first scene at binding, the save
// with a snapshot at closing, and an opening refused while unsaved text is in the editor.

#include "test_project_lifecycle_support.h"

#include "app/ui/editor/editor.h"
#include "app/ui/editor/editor_format_bar.h"
#include "app/ui/book/project_tree.h"

#include <QLabel>
#include <QToolButton>
#include <QTreeWidget>
#include <QTextCursor>

using namespace orvel;
using orvel::test::Studio;

namespace {

const QString PASSWORD = QStringLiteral("тайна-42");

void type_text(MainWindow& window, const QString& text) {
    window.editor->moveCursor(QTextCursor::End);
    window.editor->textCursor().insertText(text);
}

}  // namespace

class TestProjectLifecycleScene : public QObject {
    Q_OBJECT

private slots:
    void first_scene_of_the_first_chapter_with_scenes();
    void book_without_scenes();
    void close_saves_the_open_scene_with_a_snapshot();
    void refused_opening_keeps_the_unsaved_text();
    void adding_a_chapter_keeps_the_open_scene_and_its_undo();
};

void TestProjectLifecycleScene::adding_a_chapter_keeps_the_open_scene_and_its_undo() {
    Studio studio;
    const QString folder = studio.folder("Ветер");
    test::make_book(folder, "Ветер", "Первая строка.");
    MainWindow& window = *studio.window;
    window.open_project(folder);
    window.show();
    const qint64 open_scene = *window.current_scene_id;
    type_text(window, " Вторая строка.");
    QVERIFY(window.undo_button->isEnabled());

    studio.prompter->answers_text = {QStringLiteral("Глава 2")};
    window.book_tree->add_chapter_dialog();
    QCOMPARE(window.storage->chapters().size(), 2);

    QCOMPARE(window.current_scene_id, std::optional<qint64>(open_scene));
    QCOMPARE(window.book_tree->tree()->currentItem(), window.book_tree->scene_item(open_scene));
    QVERIFY(window.book_tree->scene_item(open_scene)->isSelected());
    QVERIFY(window.undo_button->isEnabled());
    window.undo_button->click();
    QCOMPARE(window.editor->toPlainText(), QStringLiteral("Первая строка."));
}

void TestProjectLifecycleScene::first_scene_of_the_first_chapter_with_scenes() {
    Studio studio;
    const QString folder = studio.folder("Ветер");
    qint64 expected = 0;
    {
        QVERIFY(QDir().mkpath(folder));
        Storage store(folder);
        store.add_chapter("Пролог без сцен");
        const qint64 second = store.add_chapter("Глава 2");
        expected = store.add_scene(second, "Утро");
        store.add_scene(second, "Вечер");
        store.move_scene(expected, 1);  // "Вечер" now comes first
        expected = store.scenes(second)[0].id();
    }
    studio.window->open_project(folder);
    MainWindow& window = *studio.window;
    QCOMPARE(window.current_scene_id, std::optional<qint64>(expected));
    QCOMPARE(window.scene_label->text(), QStringLiteral("Вечер"));
    QVERIFY(window.format_bar->isEnabled());
    QCOMPARE(window.save_state_label->text(), QStringLiteral("Черновик сохранён"));

    QVERIFY(window._close_project());
    QVERIFY(!window.current_scene_id);
    QCOMPARE(window.editor->toPlainText(), QString());
    QVERIFY(window.editor->isReadOnly());
    QVERIFY(!window.format_bar->isEnabled());
    QCOMPARE(window.breadcrumb_label->text(), QStringLiteral("Выберите сцену в структуре книги"));
    QCOMPARE(window.chapter_label->text(), QString());
    QCOMPARE(window.scene_label->text(), QString());
}

void TestProjectLifecycleScene::book_without_scenes() {
    Studio studio;
    const QString folder = studio.folder("Пусто");
    {
        QVERIFY(QDir().mkpath(folder));
        Storage store(folder);
        store.set_meta("title", "Пустая");
        store.add_chapter("Глава 1");
    }
    MainWindow& window = *studio.window;
    window.open_project(folder);
    QVERIFY(window.storage);
    QVERIFY(!window.current_scene_id);
    QVERIFY(window.editor->isReadOnly());
    QVERIFY(!window.format_bar->isEnabled());
    QCOMPARE(window.breadcrumb_label->text(), QStringLiteral("Создайте первую сцену в панели книги слева"));
    QCOMPARE(window.save_state_label->text(), QStringLiteral("Откройте сцену, чтобы начать писать"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Пустая — Кастовир"));
}

void TestProjectLifecycleScene::close_saves_the_open_scene_with_a_snapshot() {
    Studio studio;
    const QString folder = studio.folder("Тайна");
    test::make_protected_book(folder, "Тайна", PASSWORD);
    studio.prompter->answers_text = {PASSWORD};
    MainWindow& window = *studio.window;
    window.open_project(folder);
    QVERIFY(window.current_scene_id);
    const qint64 scene = *window.current_scene_id;
    type_text(window, " И ещё одна.");

    QVERIFY(window._close_project());
    // Closed and encrypted: read the book back through a decrypted copy.
    const QString copy = studio.folder("copy");
    QVERIFY(QDir().mkpath(copy));
    QFile::copy(QDir(folder).filePath("book.db.enc"), QDir(copy).filePath("book.db.enc"));
    security::decrypt_file(QDir(copy).filePath("book.db.enc"), PASSWORD);
    Storage store(copy);
    QCOMPARE(store.scene(scene)->text("content"), QStringLiteral("Первая строка. И ещё одна."));
    QCOMPARE(store.scene_history(scene).size(), 1);
}

void TestProjectLifecycleScene::refused_opening_keeps_the_unsaved_text() {
    Studio studio;
    const QString folder = studio.folder("open");
    test::make_book(folder, "Открытая");
    const QString other = studio.folder("other");
    test::make_protected_book(other, "Чужая", PASSWORD);
    MainWindow& window = *studio.window;
    window.open_project(folder);
    type_text(window, " Несохранённое.");
    QVERIFY(window._scene_dirty);

    studio.prompter->answers_text = {QStringLiteral("неверно")};
    window.open_project(other);
    QCOMPARE(studio.prompter->asked.last().text, QStringLiteral("Неверный пароль."));
    QVERIFY(window._scene_dirty);
    QCOMPARE(window.editor->toPlainText(), QStringLiteral("Первая строка. Несохранённое."));
    QCOMPARE(window.project_dir, std::optional<QString>(folder));
}

QTEST_MAIN(TestProjectLifecycleScene)
#include "test_project_lifecycle_scene.moc"
