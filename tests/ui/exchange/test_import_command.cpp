// "Импортировать рукопись…" from the File menu and the start centre: the manuscript read,
// previewed and written into a new project that opens; refusals leave every folder as it was.

#include "app/config/settings.h"
#include "app/core/storage.h"
#include "app/services/exchange/importer.h"
#include "app/services/exchange/zip_archive.h"
#include "app/ui/exchange/import_preview_dialog.h"
#include "app/ui/exchange/import_progress.h"
#include "app/ui/window/welcome_dialog.h"
#include "ui/support/studio_fixture.h"

#include <QAction>
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QProgressDialog>
#include <QStatusBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// The second chapter has text but no scene heading, and the import still makes a scene of it,
// which gives 2 chapters and 2 scenes. The same line of dialogue stands twice so that a dropped
// repeat would show up.
const QByteArray MANUSCRIPT = "# Дом у реки\n\n## Глава первая\n\n### Утро\n\nМария открыла окно.\n\n— Да.\n\n— Да.\n\n"
                              "## Глава вторая\n\nДождь шёл три дня.\n";

// A file that is absent or cannot be opened gives an empty array, so comparing before and after
// also works for a file that must stay absent.
QByteArray checksum(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256) : QByteArray();
}

// Types the title into the preview, then presses "Создать проект".
ScriptedPrompter::DialogAnswer confirm(const QString& title) {
    // The title is copied into the lambda, which is stored as an answer and runs only when the
    // preview is shown.
    return [title](QDialog& shown) {
        auto& preview = dynamic_cast<ImportPreviewDialog&>(shown);
        preview.title_field->setText(title);
        preview.create_button->click();
    };
}

// File → "Импортировать рукопись…".
QAction* import_entry(StudioFixture& studio) {
    QMenu* menu = studio.menu(QStringLiteral("Файл"));
    if (!menu) return nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == QStringLiteral("Импортировать рукопись…")) return action;
    return nullptr;
}

}  // namespace

class TestImportCommand : public QObject {
    Q_OBJECT

    std::unique_ptr<StudioFixture> studio;
    // Path handed to the import as the chosen manuscript. Some refusal cases point it at another
    // file after start has run.
    QString source;

    // Has to run first in the tests that use the studio: it replaces the fixture and writes a
    // fresh manuscript into the new one's folder.
    void start() {
        studio = std::make_unique<StudioFixture>();
        source = studio->folder("рукопись.md");
        // The file is closed when this function returns, so its bytes are on disk before the
        // import reads them.
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(MANUSCRIPT);
    }

private slots:
    void preview_shows_the_structure() {
        ImportedBook book;
        book.title = QStringLiteral("Черновик");
        // The scene text is 1234567 characters long so that the digit grouping is visible, both in
        // the summary and in the tree.
        book.chapters = {{QStringLiteral("Глава"), {{QStringLiteral("Сцена"), QString(1234567, QChar(u'ы'))}}}};
        // The dialog keeps a reference to the book and writes the accepted title back into it, so
        // the book is declared first and outlives the dialog.
        ImportPreviewDialog preview(book);
        QCOMPARE(preview.windowTitle(), QStringLiteral("Проверка импортированной рукописи"));
        QCOMPARE(preview.summary_label->text(), QStringLiteral("Найдено глав: 1 · сцен: 1 · знаков: 1 234 567"));
        QCOMPARE(preview.summary_label->objectName(), QStringLiteral("emptyStateHint"));
        QCOMPARE(preview.tree->topLevelItem(0)->child(0)->text(1), QStringLiteral("1 234 567"));
        QVERIFY(preview.tree->topLevelItem(0)->isExpanded());
        // An empty title keeps the dialog open.
        preview.show();
        // A title of spaces counts as empty because the text is trimmed before it is checked.
        preview.title_field->setText(QStringLiteral("   "));
        preview.create_button->click();
        // This check means something only because the dialog was shown beforehand; a dialog that
        // was never shown is not visible either.
        QVERIFY(preview.isVisible());
        // The refused attempt left the book's title alone. Only an accepted title is stored,
        // trimmed from "  Новая  " to "Новая".
        QCOMPARE(book.title, QStringLiteral("Черновик"));
        preview.title_field->setText(QStringLiteral("  Новая  "));
        preview.create_button->click();
        QCOMPARE(preview.result(), int(QDialog::Accepted));
        QCOMPARE(book.title, QStringLiteral("Новая"));
    }

    void imports_into_a_new_project_that_opens() {
        start();
        // Another book is open first, to show that the import switches away from it and leaves it
        // unchanged.
        studio->open_new_book(QStringLiteral("open"), QStringLiteral("Открытая"));
        const QByteArray before = checksum(source);
        // The test creates neither level of this path, so the import has to make the parent folder
        // too.
        const QString folder = studio->folder("новые/Дом");
        ScriptedPrompter& asked = *studio->prompter;
        asked.asked.clear();
        // One list answers both path questions, in the order they are asked: the manuscript first,
        // then the project folder.
        asked.answers_text = {source, folder};
        // This title differs from the heading in the manuscript, so finding it in the store proves
        // that the typed title was used.
        asked.answers_dialog = {confirm(QStringLiteral("Дом у реки (импорт)"))};
        QAction* entry = import_entry(*studio);
        QVERIFY(entry);
        entry->trigger();
        QCOMPARE(asked.asked.at(0).title, QStringLiteral("Выберите существующую рукопись"));
        QCOMPARE(asked.asked.at(0).filter,
                 QStringLiteral("Рукописи (*.docx *.txt *.md *.markdown *.fb2 *.epub);;Все файлы (*)"));
        // The preview comes before the folder question, so cancelling it leaves no folder to clean
        // up.
        QCOMPARE(asked.asked.at(1).title, QStringLiteral("Проверка импортированной рукописи"));
        QCOMPARE(asked.asked.at(2).title, QStringLiteral("Пустая папка для нового проекта книги"));
        // Counted from the end, so the check does not depend on how many questions came before the
        // closing message.
        QCOMPARE(studio->asked_line(asked.asked.size() - 1),
                 QStringLiteral("information|Рукопись импортирована|Создан новый проект. Глав: 2, сцен: 2.\n"
                                "Исходный файл не изменён."));
        QCOMPARE(studio->session().folder(), std::optional<QString>(folder));
        QCOMPARE(studio->store()->get_meta(QStringLiteral("title")), QStringLiteral("Дом у реки (импорт)"));
        const QList<ChapterScene> scenes = studio->store()->iter_scenes();
        QCOMPARE(scenes.size(), 2);
        QCOMPARE(scenes.at(0).scene.text("title"), QStringLiteral("Утро"));
        // The blank lines between paragraphs become single line breaks: three paragraphs, two
        // breaks.
        QCOMPARE(scenes.at(0).scene.text("content"), QStringLiteral("Мария открыла окно.\n— Да.\n— Да."));
        // The imported scene starts with one history entry of its own.
        QCOMPARE(studio->store()->scene_history(scenes.at(0).scene.id()).size(), 1);
        QCOMPARE(checksum(source), before);
        // The session has moved to the new project, so the earlier book is opened straight from
        // its folder.
        Storage old(studio->folder("open"));
        QCOMPARE(old.get_meta(QStringLiteral("title")), QStringLiteral("Открытая"));
    }

    void the_start_centre_offers_the_import() {
        start();
        studio->prompter->answers_text = {source, studio->folder("из центра")};
        studio->prompter->answers_dialog = {confirm(QStringLiteral("Из центра"))};
        bool seen = false;
        // The timer must be in place before the trigger, because the dialog has to be found and
        // answered while that call runs. It is owned here and destroyed before the flag it writes
        // to.
        std::unique_ptr<QTimer> poll(when_shown<WelcomeDialog>(
            [](WelcomeDialog& dialog) {
                // The button is found by its property and not by its label, so the wording can
                // change without touching this test.
                for (QPushButton* button : dialog.choice_buttons)
                    if (button->property("choice").toString() == QStringLiteral("import")) button->click();
            },
            &seen));
        studio->trigger(QStringLiteral("welcome"));
        // Shows that the start centre really appeared and that its handler ran.
        QVERIFY(seen);
        QVERIFY(studio->store());
        QCOMPARE(studio->store()->get_meta(QStringLiteral("title")), QStringLiteral("Из центра"));
    }

    void refusals_leave_everything_as_it_was_data() {
        // The test branches on this value, so a new row needs a matching branch there. The row
        // titles serve only the test output.
        QTest::addColumn<QString>("case_name");
        QTest::newRow("unreadable manuscript") << "unreadable";
        QTest::newRow("folder holds a book") << "occupied";
        QTest::newRow("folder holds a protected book") << "protected";
        QTest::newRow("folder cannot be made") << "blocked";
        QTest::newRow("preview cancelled") << "cancelled";
        QTest::newRow("empty manuscript") << "empty";
        QTest::newRow("EPUB chapter with an unknown entity") << "entity";
    }

    void refusals_leave_everything_as_it_was() {
        QFETCH(QString, case_name);
        start();
        ScriptedPrompter& asked = *studio->prompter;
        QString folder = studio->folder("цель");
        // Stays empty for the cancelled preview, which is checked by the questions asked and not
        // by a message.
        QString expected;
        if (case_name == QLatin1String("unreadable")) {
            source = studio->folder("рукопись.odt");
            // Opening a temporary QFile for writing creates an empty file and closes it at once.
            // The manuscript therefore exists, and the refusal is about its format.
            QFile(source).open(QIODevice::WriteOnly);
            expected = QStringLiteral("critical|Не удалось прочитать рукопись|Поддерживаются DOCX, TXT, Markdown, FB2 и EPUB.");
        } else if (case_name == QLatin1String("empty")) {
            source = studio->folder("пусто.md");
            // The extension is supported this time, so the zero length is what gets refused.
            QFile(source).open(QIODevice::WriteOnly);
            expected = QStringLiteral("critical|Не удалось прочитать рукопись|Файл «пусто.md» пуст: импортировать нечего.");
        } else if (case_name == QLatin1String("entity")) {
            source = studio->folder("книга.epub");
            const auto member = [](const char* name, const QByteArray& data) {
                ZipMember out;
                out.name = QString::fromLatin1(name);
                out.data = data;
                return out;
            };
            write_zip_atomically(
                source, {member("META-INF/container.xml",
                                "<container><rootfiles><rootfile full-path=\"b.opf\"/></rootfiles></container>"),
                         member("b.opf", "<package><manifest><item id=\"c\" href=\"c.xhtml\"/></manifest><spine>"
                                         "<itemref idref=\"c\"/></spine></package>"),
                         member("c.xhtml", "<html><body><p>&nosuch;</p></body></html>")});
            expected = QStringLiteral("critical|Не удалось прочитать рукопись|Файл «книга.epub» повреждён: часть «c.xhtml» не "
                                      "читается как XML (строка 1).");
        } else if (case_name == QLatin1String("occupied")) {
            make_book(folder, QStringLiteral("Занято"));
            expected = QStringLiteral("warning|Папка уже занята|В этой папке уже есть книга. Выберите другую пустую папку.");
        } else if (case_name == QLatin1String("protected")) {
            QVERIFY(QDir().mkpath(folder));
            // Only the encrypted file is written, with no book.db beside it, so it alone must mark
            // the folder as taken.
            QFile enc(folder + QStringLiteral("/book.db.enc"));
            QVERIFY(enc.open(QIODevice::WriteOnly));
            enc.write("gAAAAA");
            expected = QStringLiteral("warning|Папка уже занята|В этой папке уже есть книга. Выберите другую пустую папку.");
        } else if (case_name == QLatin1String("blocked")) {
            // An ordinary file stands where the parent folder would have to be, so creating the
            // folder fails.
            QFile file(studio->folder("файл"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            folder = studio->folder("файл/книга");
            expected = QStringLiteral("critical|Импорт не завершён|Не удалось создать папку «") + folder + QStringLiteral("».");
        }
        // Both paths are queued for every case; when the manuscript itself is refused, the second
        // is simply not used.
        asked.answers_text = {source, folder};
        // With no dialog answer queued, the preview is rejected, which is the cancelled case.
        if (case_name != QLatin1String("cancelled")) asked.answers_dialog = {confirm(QStringLiteral("Книга"))};
        // For the occupied folder this is the checksum of a real book. In the other cases there is
        // no such file, so the value is empty and must still be empty afterwards.
        const QByteArray before = checksum(folder + QStringLiteral("/book.db"));
        studio->trigger(QStringLiteral("import_manuscript"));
        if (case_name == QLatin1String("cancelled")) {
            // The record ends with the preview: no folder was asked for and no message followed.
            QCOMPARE(asked.kinds(), (QStringList{"open_file", "dialog"}));
        } else {
            QCOMPARE(studio->asked_line(asked.asked.size() - 1), expected);
        }
        // Whatever the reason for stopping, no project may be open afterwards.
        QVERIFY(!studio->store());
        QCOMPARE(checksum(folder + QStringLiteral("/book.db")), before);
        if (case_name == QLatin1String("protected")) QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/book.db")));
        // A refused manuscript never got as far as a folder.
        if (case_name == QLatin1String("unreadable") || case_name == QLatin1String("empty") ||
            case_name == QLatin1String("entity"))
            QVERIFY(!QFileInfo::exists(folder));
    }

    // A long manuscript reads on a worker: the window keeps answering, the progress dialog
    // shows, and its «Отменить» ends the import with nothing made.
    void a_long_import_shows_progress_and_can_be_cancelled_data() {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("read to the end") << false;
        QTest::newRow("cancelled") << true;
    }

    void a_long_import_shows_progress_and_can_be_cancelled() {
        QFETCH(bool, cancel);
        start();
        {
            // About four million words without a heading: half a second of reading.
            QString line = QStringLiteral("Слово за словом шла она по берегу реки, и вода молчала. ").repeated(2);
            QByteArray text;
            // A paragraph takes 200 bytes in UTF-8: 2 × 99 for the sentence and 2 for the line
            // breaks. 200,000 of them make 40,000,000 bytes, just under the reserve, so the buffer
            // does not grow inside the loop.
            text.reserve(40 * 1024 * 1024);
            const QByteArray paragraph = (line + QStringLiteral("\n\n")).toUtf8();
            for (int i = 0; i < 200000; ++i) text += paragraph;
            // The end of this block closes the file and frees the large buffer before the import
            // starts. The path is unchanged, so the progress label still names «рукопись.md».
            QFile file(source);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(text);
        }
        // A delay of 0 makes the progress dialog appear without waiting for the reading to last.
        // The old value is kept because this is a global setting.
        const int delay = std::exchange(import_progress_delay_ms, 0);
        const QString folder = studio->folder("длинная");
        ScriptedPrompter& asked = *studio->prompter;
        asked.answers_text = {source, folder};
        // The preview is cancelled: the editor opening a scene of 200,000 paragraphs is not what
        // is measured here.
        bool previewed = false;
        asked.answers_dialog = {[&previewed](QDialog& preview) {
            // The text has no headings, so it must arrive as a single chapter.
            previewed = dynamic_cast<ImportPreviewDialog&>(preview).tree->topLevelItemCount() == 1;
            preview.reject();
        }};
        bool shown = false;
        // As with the start centre, this has to be running before the trigger, since the progress
        // dialog exists only while the import reads.
        std::unique_ptr<QTimer> poll(when_shown<QProgressDialog>(
            [cancel](QProgressDialog& dialog) {
                QCOMPARE(dialog.windowTitle(), QStringLiteral("Импорт рукописи"));
                QVERIFY(dialog.labelText().contains(QStringLiteral("«рукопись.md»")));
                // The uncancelled row only checks the title and label, then lets the reading
                // finish.
                if (!cancel) return;
                for (QPushButton* button : dialog.findChildren<QPushButton*>())
                    if (button->text() == QStringLiteral("Отменить")) QTest::mouseClick(button, Qt::LeftButton);
            },
            &shown));
        int ticks = 0;
        QTimer answering;
        // Fires on the window's own thread, so it can count only while that thread's event loop is
        // being served.
        answering.setInterval(10);
        connect(&answering, &QTimer::timeout, [&] { ++ticks; });
        answering.start();
        QAction* entry = import_entry(*studio);
        QVERIFY(entry);
        QElapsedTimer clock;
        clock.start();
        entry->trigger();
        const qint64 took = clock.elapsed();
        // Put back before the checks below: a failed check returns at once and would leave the
        // delay at 0 for the next row.
        import_progress_delay_ms = delay;
        QVERIFY(shown);
        if (cancel) {
            // The preview never appeared, so the cancel took effect before the book was presented.
            QCOMPARE(asked.kinds(), QStringList{"open_file"});
            // A cancel is reported in the status bar, without a message to dismiss.
            QCOMPARE(studio->window().statusBar()->currentMessage(), QStringLiteral("Импорт рукописи отменён."));
            QVERIFY(!studio->store());
            QVERIFY(!QFileInfo::exists(folder));
        } else {
            // The window's own timer kept firing while the manuscript was read.
            QVERIFY2(ticks >= took / 40, qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticks).arg(took)));
            QVERIFY(previewed);
            // Rejecting the preview ends the import before the folder question, just as in the
            // cancelled refusal case.
            QCOMPARE(asked.kinds(), (QStringList{"open_file", "dialog"}));
        }
    }
};

QTEST_MAIN(TestImportCommand)
#include "test_import_command.moc"
