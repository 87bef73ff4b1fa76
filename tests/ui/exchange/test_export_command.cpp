/*
 * Drives the book export command through a whole studio fixture and checks both the questions it
 * asks and the files it leaves on disk. A test that needs a book calls open_book, queues scripted
 * answers on the prompter, triggers the command by id or through its menu action, then reads the
 * recorded questions back by index. The answers must be queued before the trigger, because the
 * prompts are answered while the command runs. Where a test runs several exports, it clears the
 * record before counting questions again.
 */
#include "app/config/settings.h"
#include "app/core/storage.h"
#include "app/services/exchange/zip_archive.h"
#include "app/ui/editor/editor.h"
#include "app/ui/exchange/export_selection_dialog.h"
#include "ui/support/book_files.h"
#include "ui/support/studio_fixture.h"
#include "tests/support/storage_test_access.h"

#include <QAction>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QToolBar>
#include <QtTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// Matches the text exactly and returns null when nothing fits, so callers verify the result before
// using it.
QAction* action_named(const QList<QAction*>& actions, const QString& text) {
    for (QAction* action : actions)
        if (action->text() == text) return action;
    return nullptr;
}

QList<QAction*> toolbar_actions(QMainWindow& window) {
    QList<QAction*> out;
    for (QToolBar* bar : window.findChildren<QToolBar*>()) out << bar->actions();
    return out;
}

// These must equal the filters the save dialog offers, character for character, since tests hand
// them back as the chosen filter.
const QString EPUB = QStringLiteral("Книга EPUB (*.epub)");
const QString TXT = QStringLiteral("Обычный текст (*.txt)");
const QString UNSAVED =
    QStringLiteral("Открытая сцена не сохранена: в файл попадёт её последний сохранённый текст. Продолжить?");

// Presses one of the dialog's buttons, then "Продолжить".
ScriptedPrompter::DialogAnswer press(const QString& preset = {}) {
    // The preset is captured by value because the lambda runs later, when the command shows its
    // dialog and press has long returned.
    return [preset](QDialog& dialog) {
        // Casting to a reference throws std::bad_cast if some other dialog turns up, instead of
        // going on with the wrong one.
        auto& selection = dynamic_cast<ExportSelectionDialog&>(dialog);
        if (!preset.isEmpty())
            for (QPushButton* button : selection.findChildren<QPushButton*>())
                if (button->text() == preset) button->click();
        selection.continue_button->click();
    };
}

}  // namespace

class TestExportCommand : public QObject {
    Q_OBJECT

    std::unique_ptr<StudioFixture> studio;
    ScriptedPrompter& asked() { return *studio->prompter; }

    // The book open with its only scene in the editor, holding unsaved typing.
    void open_book(const QString& title) {
        // QtTest runs every slot on one object, so replacing the fixture is what keeps tests
        // apart. The new studio is built before the old one is destroyed.
        studio = std::make_unique<StudioFixture>();
        studio->open_new_book(QStringLiteral("book"), title, QStringLiteral("Сохранённый текст."));
        QVERIFY(studio->session().open_scene());
        // The ready status lets this scene pass the "Только готовые" preset in the menu test.
        studio->store()->set_scene_status(*studio->session().open_scene(), QStringLiteral("Готово"));
        // From here the store and the editor hold different texts, so an exported file shows which
        // of the two was read.
        studio->editor().setPlainText(QStringLiteral("Новый текст из редактора."));
        // Drops whatever was asked while the book opened, so index 0 is the first question of the
        // export.
        asked().asked.clear();
    }

private slots:
    void without_a_project() {
        StudioFixture bare;
        bare.trigger(QStringLiteral("export_book"));
        QCOMPARE(bare.asked_line(0), QStringLiteral("information|Экспорт|Сначала откройте проект."));
        // A single question means that neither the selection dialog nor the save dialog followed
        // the refusal.
        QCOMPARE(bare.prompter->asked.size(), 1);
    }

    void from_the_menu_as_a_new_user() {
        // The colon and the slash are replaced in the suggested file name: "Тень: часть 1/2"
        // becomes "Тень_ часть 1_2".
        open_book(QStringLiteral("Тень: часть 1/2"));
        QVERIFY(action_named(toolbar_actions(studio->window()), QStringLiteral("Экспорт")));
        QMenu* menu = studio->menu(QStringLiteral("Файл"));
        QVERIFY(menu);
        QAction* action = action_named(menu->actions(), QStringLiteral("Экспортировать книгу…"));
        QVERIFY(action);
        const QString target = studio->folder("книга");  // no suffix typed
        asked().answers_dialog << press(QStringLiteral("Только готовые"));
        asked().answers_text << target;
        // The chosen filter decides the format here, although the suggested name ended in .docx.
        asked().answers_filter << EPUB;
        action->trigger();
        // The three are the selection dialog, the save dialog and the closing message. A
        // successful save of the open scene adds no question.
        QCOMPARE(asked().asked.size(), 3);
        QCOMPARE(asked().asked[0].kind, QStringLiteral("dialog"));
        const auto& save = asked().asked[1];
        QCOMPARE(save.title, QStringLiteral("Экспортировать выбранные главы и сцены"));
        QCOMPARE(save.dir, studio->folder("Тень_ часть 1_2.docx"));
        QVERIFY(save.filter.startsWith(QStringLiteral("Документ Word (*.docx);;Книга EPUB (*.epub);;FictionBook")));
        QCOMPARE(studio->asked_line(2), QStringLiteral("information|Экспорт завершён|Книга сохранена:\n") + target + ".epub");
        QVERIFY(ZipReader(target + ".epub").contains(QStringLiteral("OEBPS/chapter1.xhtml")));
        // The open scene was saved with a snapshot before the export read the book.
        QVERIFY(QString::fromUtf8(ZipReader(target + ".epub").read(QStringLiteral("OEBPS/chapter1.xhtml")))
                    .contains(QStringLiteral("Новый текст из редактора.")));
        QCOMPARE(studio->store()->scene_history(*studio->session().open_scene()).size(), 1);
        // This remembered kind is what reorders the filters and changes the suggested suffix in
        // the second export.
        QCOMPARE(studio->settings_file()["last_export_kind"], "epub");

        // The next export offers EPUB first, the others in their order.
        asked().asked.clear();
        asked().answers_dialog << press();
        // No path is given, so no filter answer is queued: only what the save dialog offered
        // matters now.
        asked().answers_text << std::nullopt;
        studio->trigger(QStringLiteral("export_book"));
        QCOMPARE(asked().asked[1].filter,
                 QStringLiteral("Книга EPUB (*.epub);;Документ Word (*.docx);;FictionBook (*.fb2);;Markdown (*.md);;") + TXT);
        QCOMPARE(asked().asked[1].dir, studio->folder("Тень_ часть 1_2.epub"));
    }

    void suffix_rules() {
        open_book(QStringLiteral("Книга"));
        // A filter the dialog does not name leaves the preferred kind: DOCX by default.
        asked().answers_dialog << press();
        // The typed .txt does not select the text format. The kind stays DOCX, its suffix is
        // appended to give book.txt.docx, and "PK" is the signature of the ZIP container that DOCX
        // uses.
        asked().answers_text << studio->folder("book.txt");
        asked().answers_filter << QStringLiteral("Все файлы (*)");
        studio->trigger(QStringLiteral("export_book"));
        QVERIFY(read_file(studio->folder("book.txt.docx")).startsWith("PK"));

        // The suffix test ignores case.
        asked().answers_dialog << press();
        // With a case-sensitive comparison the result would be book.TXT.txt, which is why both
        // names are checked.
        asked().answers_text << studio->folder("book.TXT");
        asked().answers_filter << TXT;
        studio->trigger(QStringLiteral("export_book"));
        QVERIFY(QFile::exists(studio->folder("book.TXT")));
        QVERIFY(!QFile::exists(studio->folder("book.TXT.txt")));

        // Appending onto an existing file asks first; No keeps the file.
        write_file(studio->folder("old.txt"), "old");
        asked().asked.clear();
        asked().answers_dialog << press();
        // The typed name "old" does not exist, but "old.txt" does once the suffix is added, so the
        // command has to ask about it itself.
        asked().answers_text << studio->folder("old");
        asked().answers_filter << TXT;
        asked().answers_yes_no << false;
        studio->trigger(QStringLiteral("export_book"));
        QCOMPARE(studio->asked_line(2), QStringLiteral("question|Экспорт|Файл «old.txt» уже существует. Заменить его?"));
        QCOMPARE(asked().asked.size(), 3);
        QCOMPARE(read_file(studio->folder("old.txt")), QByteArray("old"));
    }

    void failed_scene_save_is_asked_about() {
        open_book(QStringLiteral("Книга"));
        // The trigger aborts each update of a scene row, so saving the open scene fails while
        // reading still works. It is added after open_book, whose own writes have to succeed.
        raw_con(*studio->store()).execute(QStringLiteral(
            "CREATE TRIGGER refuse BEFORE UPDATE ON scenes BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
        asked().answers_yes_no << false;
        studio->trigger(QStringLiteral("export_book"));
        QCOMPARE(studio->asked_line(0), QStringLiteral("question|Экспорт|") + UNSAVED);
        // Answering No ends the command before the selection dialog appears.
        QCOMPARE(asked().asked.size(), 1);

        asked().asked.clear();
        asked().answers_yes_no << true;
        asked().answers_dialog << press();
        asked().answers_text << studio->folder("book.txt");
        asked().answers_filter << TXT;
        studio->trigger(QStringLiteral("export_book"));
        QCOMPARE(asked().asked.last().title, QStringLiteral("Экспорт завершён"));
        // The update was refused, so the file holds the stored text and not the one typed into the
        // editor.
        QVERIFY(QString::fromUtf8(read_file(studio->folder("book.txt"))).contains(QStringLiteral("Сохранённый текст.")));
    }

    void failure_is_shown_and_nothing_remembered() {
        open_book(QStringLiteral("Книга"));
        write_file(studio->folder("not-a-folder"), "x");
        asked().answers_dialog << press();
        // The parent of this path is an ordinary file, so the book cannot be written there.
        asked().answers_text << studio->folder("not-a-folder/book");
        asked().answers_filter << EPUB;
        studio->trigger(QStringLiteral("export_book"));
        QCOMPARE(asked().asked.last().kind, QStringLiteral("critical"));
        QCOMPARE(asked().asked.last().title, QStringLiteral("Ошибка экспорта"));
        QVERIFY(asked().asked.last().text.startsWith(QStringLiteral("Не удалось записать файл «book.epub»")));
        // EPUB was requested, so "epub" here would mean that a failed export was remembered. An
        // unset value and the DOCX default both pass.
        QVERIFY(!studio->settings->get("last_export_kind").is_string() ||
                studio->settings->get_text("last_export_kind") == QStringLiteral("docx"));
    }

    void cancelled_dialog_writes_nothing() {
        open_book(QStringLiteral("Книга"));
        studio->trigger(QStringLiteral("export_book"));  // the selection dialog is rejected
        // Rejecting the selection ends the command before a save path is asked for.
        QCOMPARE(asked().asked.size(), 1);
        QCOMPARE(asked().asked[0].kind, QStringLiteral("dialog"));
    }
};

// The moc include below is needed because a Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestExportCommand)
#include "test_export_command.moc"
