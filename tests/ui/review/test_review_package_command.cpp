/*
 * Drives the command that builds a review package from a real studio window, with scripted answers
 * standing in for the dialogs. Each test queues its answers first, triggers the command, then
 * checks the recorded prompts in order and what reached the disk. Most tests start from a book
 * whose single scene differs between store and editor, so the text found in the package tells
 * which of the two was exported. Because prompts are checked by position, the record has to be
 * cleared before a second run within the same test.
 */
#include "app/core/storage.h"
#include "app/services/exchange/zip_archive.h"
#include "app/services/review/review_package.h"
#include "app/ui/editor/editor.h"
#include "tests/support/storage_test_access.h"
#include "ui/support/studio_fixture.h"

#include <QAction>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMenuBar>
#include <QtTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// Matches both the menu title and the action label exactly, including the ellipsis character, and
// yields null when either differs. Callers must check the result before triggering it.
QAction* file_action(QMainWindow& window, const QString& text) {
    for (QAction* entry : window.menuBar()->actions()) {
        if (!entry->menu() || entry->text() != QStringLiteral("Файл")) continue;
        for (QAction* action : entry->menu()->actions())
            if (action->text() == text) return action;
    }
    return nullptr;
}

// A file that cannot be opened gives the same empty array as an empty file, so this alone cannot
// prove that a file exists.
QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed QVERIFY returns from this helper only; the calling test carries on with its next
// statement. The bytes are flushed when the local QFile is destroyed.
void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The package's page as a browser would read its data element.
QString first_scene_text(const QString& zip) {
    const QByteArray page = ZipReader(zip).read(review::PAGE_MEMBER);
    const QByteArray open = R"(id="orvel-data">)";
    // Points at the first byte after the opening tag. The search for the closing tag starts from
    // here, so script elements earlier in the page cannot end the slice too soon.
    const qsizetype from = page.indexOf(open) + open.size();
    const QByteArray data = page.mid(from, page.indexOf("</script", from) - from);
    return QJsonDocument::fromJson(data).object().value("scenes").toArray()[0].toObject().value("content").toString();
}

// Ends right after "Пакет: " so that a test can append the path it expects to be reported.
const QString DONE_TEXT = QStringLiteral(
    "Редактор открывает HTML в браузере, выделяет фразы, оставляет комментарии или предлагает замены, указывает имя "
    "и раунд проверки, а затем возвращает вам один JSON-файл.\n\nПакет: ");
const QString UNSAVED = QStringLiteral(
    "Открытая сцена не сохранена: в файл попадёт её последний сохранённый текст. Продолжить?");

}  // namespace

class TestReviewPackageCommand : public QObject {
    Q_OBJECT

    std::unique_ptr<StudioFixture> studio;
    // Dereferences the fixture, so it may be used only after open_book has created one.
    ScriptedPrompter& asked() { return *studio->prompter; }

    // A window with the book open and its only scene in the editor, holding unsaved typing.
    void open_book(const QString& title) {
        // Replaces the fixture left by an earlier test, so no prompts, answers or stored data
        // carry over between tests.
        studio = std::make_unique<StudioFixture>();
        studio->open_new_book(QStringLiteral("book"), title, QStringLiteral("Сохранённый текст."));
        QVERIFY(studio->store());
        QVERIFY(studio->session().open_scene());
        // Changes the editor alone: the store still holds "Сохранённый текст.", which is what
        // makes the two sources distinguishable later.
        studio->editor().setPlainText(QStringLiteral("Новый текст из редактора."));
        // Drops prompts raised while the book was being opened, so index 0 is the first one the
        // command itself raises.
        asked().asked.clear();
    }

private slots:
    void without_a_project() {
        // Uses its own fixture without a book, since open_book would open a project and hide the
        // case under test.
        StudioFixture bare;
        bare.trigger(QStringLiteral("create_review_package"));
        QCOMPARE(bare.asked_line(0), QStringLiteral("information|Пакет редактора|Сначала откройте проект."));
        QCOMPARE(bare.prompter->asked.size(), 1);
    }

    void from_the_file_menu_with_the_saved_scene() {
        // The colon and slash in the title are not usable in file names everywhere; the package
        // must still land at the path chosen in the dialog.
        open_book(QStringLiteral("Тень: часть 1/2"));
        QAction* action = file_action(studio->window(), QStringLiteral("Создать пакет для редактора…"));
        QVERIFY(action);
        const QString target = studio->folder("пакет");  // no suffix typed
        asked().answers_text << target;
        action->trigger();
        QCOMPARE(studio->asked_line(0),
                 QStringLiteral("save_file|Сохранить пакет для редактора|Сохранить пакет для редактора"));
        QCOMPARE(studio->asked_line(1), QStringLiteral("information|Пакет редактора готов|") + DONE_TEXT + target + ".zip");
        // The suffix is added to the typed name, so "пакет" becomes "пакет.zip" and nothing may be
        // left under the bare name.
        QVERIFY(!QFile::exists(target));
        // The open scene was saved with a snapshot before the package read the book.
        QCOMPARE(first_scene_text(target + ".zip"), QStringLiteral("Новый текст из редактора."));
        // Exactly one history entry: the command's save took a single snapshot of the scene.
        QCOMPARE(studio->store()->scene_history(*studio->session().open_scene()).size(), 1);
    }

    void suffix_rules() {
        open_book(QStringLiteral("Книга"));
        // Typed in capitals: nothing appended.
        asked().answers_text << studio->folder("ПАКЕТ.ZIP");
        studio->trigger(QStringLiteral("create_review_package"));
        QVERIFY(QFile::exists(studio->folder("ПАКЕТ.ZIP")));
        QVERIFY(!QFile::exists(studio->folder("ПАКЕТ.ZIP.zip")));

        // ".zip" appended onto an existing file: asked first; No keeps the file.
        write_file(studio->folder("old.zip"), "old");
        asked().asked.clear();
        asked().answers_text << studio->folder("old");
        // The typed name "old" does not exist, only "old.zip" does. The question therefore has to
        // come from the command after it appends the suffix, as the path returned by the dialog
        // names no existing file.
        asked().answers_yes_no << false;
        studio->trigger(QStringLiteral("create_review_package"));
        QCOMPARE(studio->asked_line(1),
                 QStringLiteral("question|Пакет редактора|Файл «old.zip» уже существует. Заменить его?"));
        // Two prompts, the save dialog and the question: after No there is neither a success nor
        // an error message.
        QCOMPARE(asked().asked.size(), 2);
        QCOMPARE(read_file(studio->folder("old.zip")), QByteArray("old"));

        asked().asked.clear();
        asked().answers_text << studio->folder("old");
        asked().answers_yes_no << true;
        studio->trigger(QStringLiteral("create_review_package"));
        QCOMPARE(asked().asked.last().title, QStringLiteral("Пакет редактора готов"));
        // Zip archives begin with the bytes "PK", which the old content "old" does not, so this
        // shows the file was really replaced.
        QVERIFY(read_file(studio->folder("old.zip")).startsWith("PK"));
    }

    void cancelled_dialog_does_nothing() {
        open_book(QStringLiteral("Книга"));
        // An empty optional plays the cancelled dialog, as opposed to a typed path.
        asked().answers_text << std::nullopt;
        studio->trigger(QStringLiteral("create_review_package"));
        QCOMPARE(asked().asked.size(), 1);
        // Cancelling must leave the book untouched too: no review project id is written to its
        // metadata.
        QVERIFY(studio->store()->get_meta("review_project_id").isEmpty());
    }

    void failed_scene_save_is_asked_about() {
        open_book(QStringLiteral("Книга"));
        // The trigger aborts every UPDATE on scenes while reads still work, so saving fails but
        // the package can still be built. It stays in place for both runs below.
        raw_con_at(studio->store()).execute(QStringLiteral(
            "CREATE TRIGGER refuse BEFORE UPDATE ON scenes BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
        const QString target = studio->folder("пакет.zip");
        asked().answers_text << target;
        asked().answers_yes_no << false;
        studio->trigger(QStringLiteral("create_review_package"));
        // The question is at index 1, behind the save dialog.
        QCOMPARE(studio->asked_line(1), QStringLiteral("question|Пакет редактора|") + UNSAVED);
        QCOMPARE(asked().asked.size(), 2);
        QVERIFY(!QFile::exists(target));

        // Yes: the package holds the text last stored.
        asked().asked.clear();
        asked().answers_text << target;
        asked().answers_yes_no << true;
        studio->trigger(QStringLiteral("create_review_package"));
        QCOMPARE(asked().asked.last().title, QStringLiteral("Пакет редактора готов"));
        QCOMPARE(first_scene_text(target), QStringLiteral("Сохранённый текст."));
        // Going on with the stored text must not discard the typing that could not be saved; it
        // remains in the editor.
        QCOMPARE(studio->editor().toPlainText(), QStringLiteral("Новый текст из редактора."));
    }

    void failures_are_shown() {
        open_book(QStringLiteral("Книга"));
        // No scenes at all.
        const qint64 chapter = studio->store()->chapters().first().id();
        // The book has one chapter holding its only scene, so removing it leaves nothing to
        // export.
        studio->store()->delete_chapter(chapter);
        // The studio follows the book: the deleted scene leaves the editor.
        studio->context().structure_changed();
        QVERIFY(!studio->session().open_scene());
        asked().answers_text << studio->folder("пакет.zip");
        studio->trigger(QStringLiteral("create_review_package"));
        QCOMPARE(studio->asked_line(1),
                 QStringLiteral("critical|Пакет не создан|В книге нет сцен для редакторской проверки."));
        QVERIFY(!QFile::exists(studio->folder("пакет.zip")));
        // A temporary file beside the target would also count as a leftover of the failed run.
        QVERIFY(!QFile::exists(studio->folder("пакет.zip.tmp")));

        // A folder that does not exist: the writer's own sentence, no file.
        studio->store()->add_scene(studio->store()->add_chapter("Глава"), "Сцена");
        asked().asked.clear();
        asked().answers_text << studio->folder("нет/пакет.zip");
        studio->trigger(QStringLiteral("create_review_package"));
        // Kind, title and text are compared separately because the wording comes from the writer;
        // the test requires only that it is not empty.
        QCOMPARE(asked().asked.at(1).kind, QStringLiteral("critical"));
        QCOMPARE(asked().asked.at(1).title, QStringLiteral("Пакет не создан"));
        QVERIFY(!asked().asked.at(1).text.isEmpty());
        // The missing parent folder must not be created as a side effect of the failed write.
        QVERIFY(!QFile::exists(studio->folder("нет")));
    }
};

// Supplies main with an application object, which the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestReviewPackageCommand)
#include "test_review_package_command.moc"
