// File → "Печатный PDF с настройками…": the dialog over the stored settings, the target, the
// open scene saved, the PDF written and the settings stored only after it was made.

#include "app/config/settings.h"
#include "app/core/storage.h"
#include "app/services/exchange/print_layout.h"
#include "app/ui/editor/editor.h"
#include "app/ui/exchange/print_export_dialog.h"
#include "ui/support/studio_fixture.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// Sets the text size in the dialog, then "Создать PDF".
ScriptedPrompter::DialogAnswer create_with_size(int size) {
    // The closure holds its own copy of size, so it stays valid after this function returns and
    // runs later, when the command shows its dialog.
    return [size](QDialog& shown) {
        // A cast to a reference throws std::bad_cast when some other dialog is shown, so a wrong
        // dialog can't be taken for the print one.
        auto& dialog = dynamic_cast<PrintExportDialog&>(shown);
        dialog.size_spin->setValue(size);
        dialog.create_button->click();
    };
}

}  // namespace

// Apart from the first test, each slot calls open_book(), which replaces the fixture, so no
// prompts, files or settings pass from one test to the next.
class TestPrintCommand : public QObject {
    Q_OBJECT

    std::unique_ptr<StudioFixture> studio;
    // Both helpers dereference the fixture, so they are valid only after open_book().
    ScriptedPrompter& asked() { return *studio->prompter; }
    Storage& store() { return *studio->store(); }

    // Leaves the scene with two different texts, one stored and one typed, so a test can tell
    // whether the command saved the editor. A failed check here returns only from this helper, not
    // from the test that called it.
    void open_book() {
        studio = std::make_unique<StudioFixture>();
        studio->open_new_book(QStringLiteral("book"), QStringLiteral("Море: «ветер»"), QStringLiteral("Сохранённый текст."));
        QVERIFY(studio->session().open_scene());
        studio->editor().setPlainText(QStringLiteral("Новый текст из редактора."));
        // Forgets the prompts made while opening, so index 0 in the tests is the first prompt of
        // the command itself.
        asked().asked.clear();
    }

private slots:
    void without_a_project() {
        StudioFixture bare;
        bare.trigger(QStringLiteral("export_print_pdf"));
        QCOMPARE(bare.asked_line(0), QStringLiteral("information|Печатный PDF|Сначала откройте проект."));
    }

    void the_file_menu_runs_it() {
        open_book();
        QMenu* menu = studio->menu(QStringLiteral("Файл"));
        QVERIFY(menu);
        // Stays null when no entry has this exact text, and the check below then stops the test
        // before the pointer is used.
        QAction* entry = nullptr;
        for (QAction* action : menu->actions())
            if (action->text() == QStringLiteral("Печатный PDF с настройками…")) entry = action;
        QVERIFY(entry);
        // No dialog answer is scripted, so the run ends at the dialog; that is enough to show that
        // the menu entry is wired to the command.
        entry->trigger();
        QCOMPARE(asked().asked.first().kind, QStringLiteral("dialog"));
        QCOMPARE(asked().asked.first().title, QStringLiteral("Печатный PDF"));
    }

    void writes_the_pdf_and_stores_the_settings() {
        open_book();
        // Both values lie outside what the dialog accepts: 30 comes back as 18, and A3 as the A5
        // page.
        store().set_meta(QStringLiteral("print_settings"), QStringLiteral("{\"font_size\": 30, \"page_size\": \"A3\"}"));
        asked().answers_dialog = {[](QDialog& shown) {
            auto& dialog = dynamic_cast<PrintExportDialog&>(shown);
            // The dialog opened on the stored settings, normalised.
            QCOMPARE(dialog.size_spin->value(), 18);
            // 12 is neither the stored 30 nor the normalised 18, so finding it in the book later
            // proves that the edit itself was stored.
            dialog.size_spin->setValue(12);
            dialog.create_button->click();
        }};
        // The name has no suffix, so the command has to add ".pdf" itself; the checks below look
        // for the file under the longer name.
        const QString chosen = studio->folder("Море_печать");
        asked().answers_text = {chosen};
        studio->trigger(QStringLiteral("export_print_pdf"));
        QCOMPARE(asked().asked.at(1).kind, QStringLiteral("save_file"));
        QCOMPARE(asked().asked.at(1).title, QStringLiteral("Сохранить печатный PDF"));
        // The proposed name comes from the title: the colon in "Море: «ветер»" turns into an
        // underscore, the space and the quotes stay, and "_печать.pdf" is added.
        QCOMPARE(asked().asked.at(1).dir, studio->folder("Море_ «ветер»_печать.pdf"));
        QCOMPARE(asked().asked.at(1).filter, QStringLiteral("PDF (*.pdf)"));
        QCOMPARE(studio->asked_line(2), QStringLiteral("information|PDF готов|Печатный файл сохранён:\n") + chosen + ".pdf");
        // QFile gives size 0 for a missing file, so this one check covers both a missing and an
        // almost empty PDF.
        QVERIFY(QFile(chosen + ".pdf").size() > 500);
        // The typing that was only in the editor is in the book (and so in the PDF).
        QCOMPARE(store().scene(*studio->session().open_scene())->text("content"), QStringLiteral("Новый текст из редактора."));
        // Read back through the parser, so the test compares values and doesn't depend on how the
        // JSON text is laid out.
        const PrintSettings stored = print_settings_from_text(store().get_meta(QStringLiteral("print_settings")));
        QCOMPARE(stored.font_size, 12);
        QCOMPARE(stored.page_size, QStringLiteral("A5 — обычная книга"));
    }

    void an_appended_suffix_asks_before_replacing() {
        open_book();
        const QString chosen = studio->folder("готово");
        // The file already there has the final name, not the chosen one. The save prompt returned
        // only "готово", so the command must ask about "готово.pdf" itself.
        QFile existing(chosen + ".pdf");
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("прежний");
        existing.close();
        asked().answers_dialog = {create_with_size(11)};
        asked().answers_text = {chosen};
        asked().answers_yes_no = {false};
        studio->trigger(QStringLiteral("export_print_pdf"));
        // There is no "information" at the end: answering "No" stops the command before it reports
        // a result.
        QCOMPARE(asked().kinds(), (QStringList{"dialog", "save_file", "question"}));
        QCOMPARE(QFile(chosen + ".pdf").size(), qint64(QByteArray("прежний").size()));
        QCOMPARE(store().get_meta(QStringLiteral("print_settings")), QString());
    }

    void a_failure_stores_nothing() {
        open_book();
        asked().answers_dialog = {create_with_size(14)};
        // The folder in this path doesn't exist, so the file can't be written. The suffix is
        // already present, which keeps the replace question out of this test.
        asked().answers_text = {studio->folder("нет такой папки/книга.pdf")};
        studio->trigger(QStringLiteral("export_print_pdf"));
        QCOMPARE(studio->asked_line(2), QStringLiteral("critical|Не удалось создать PDF|PDF не был создан."));
        QCOMPARE(store().get_meta(QStringLiteral("print_settings")), QString());
    }

    void unprintable_characters_are_asked_about() {
        // The question appears only when no font can draw the character, so on a machine that has
        // such a font there is nothing to test.
        if (!monochrome_font_for(0x1fae0).isEmpty()) QSKIP("an outline font here draws U+1FAE0");
        open_book();
        studio->editor().setPlainText(QStringLiteral("Тает 🫠 улыбка."));
        const QString chosen = studio->folder("тает");
        // Two runs are scripted at once and the answers are used up in order: the first run gets
        // "No", the second gets "Yes".
        asked().answers_dialog = {create_with_size(11), create_with_size(11)};
        asked().answers_text = {chosen, chosen};
        asked().answers_yes_no = {false, true};
        studio->trigger(QStringLiteral("export_print_pdf"));
        QCOMPARE(asked().kinds(), (QStringList{"dialog", "save_file", "question"}));
        // The expected text comes from the same function that the program offers for this
        // question; the next check fixes part of the wording literally.
        QCOMPARE(studio->asked_line(2), QStringLiteral("question|Печатный PDF|") + unprintable_question(QStringLiteral("🫠")));
        QVERIFY(studio->asked_line(2).contains(QStringLiteral(": 🫠. В PDF их не будет.")));
        QVERIFY(!QFile::exists(chosen + ".pdf"));
        QCOMPARE(store().get_meta(QStringLiteral("print_settings")), QString());

        // Only the log of prompts is cleared; the second half of the scripted answers is still
        // waiting.
        asked().asked.clear();
        studio->trigger(QStringLiteral("export_print_pdf"));
        QCOMPARE(asked().kinds(), (QStringList{"dialog", "save_file", "question", "information"}));
        QVERIFY(QFile(chosen + ".pdf").size() > 500);
        QVERIFY(!store().get_meta(QStringLiteral("print_settings")).isEmpty());
    }

    void cancelling_the_dialog_does_nothing() {
        open_book();
        // With no scripted answer the dialog counts as cancelled.
        studio->trigger(QStringLiteral("export_print_pdf"));
        QCOMPARE(asked().kinds(), QStringList{"dialog"});
        // The typed text is still only in the editor, which shows that the scene is saved after
        // the dialog is accepted and not before it opens.
        QCOMPARE(store().scene(*studio->session().open_scene())->text("content"), QStringLiteral("Сохранённый текст."));
    }
};

QTEST_MAIN(TestPrintCommand)
#include "test_print_command.moc"
