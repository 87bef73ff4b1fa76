// The round trip's last leg through the studio: an editor's feedback file, built here as the
// review page writes it, goes through the import dialog into the store as one round and onto
// the editor's marks; the journal takes a round back without touching the manuscript. The
// sqlite3 shell reads what reached book.db.

#include "app/core/storage.h"
#include "app/ui/editor/editor.h"
#include "app/ui/review/review_comments_panel.h"
#include "app/ui/review/review_import_dialog.h"
#include "app/ui/review/review_import_history_dialog.h"
#include "app/ui/window/command_palette.h"
#include "app/ui/window/studio_tabs.h"
#include "ui/support/failing_store.h"
#include "ui/support/studio_fixture.h"
#include "tests/support/storage_test_access.h"

#include <QAction>
#include <QDockWidget>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// Runs the import in a whole studio, from the file chooser to the stored rows and the marks in the
// text. feedback() builds the JSON with positions taken in this text, offer() writes it to disk
// and queues the answers for the chooser and the dialog, and triggering the command then runs the
// import through those answers before it returns, so the queue must be filled first. Results are
// read from the prompter's record, from the editor and store, and through a separate sqlite3
// process. The typed words are still unsaved when an import starts, so positions in the file and
// in the stored text differ by their length.
const QString kText = QStringLiteral("Утро было тихим. Кот спал на окне, а ветер гнал листья по двору.");
// Four UTF-16 units, the space included. "Кот спал" stands at 17 in the sent text and at 21 once
// these words are saved.
const QString kTyped = QStringLiteral("Да. ");  // typed before everything, not saved yet
// Stands both in the book's settings and in the feedback file; while the two agree, the import
// does not ask about another book.
const QString kProject = QStringLiteral("0123456789abcdef0123456789abcdef");

// The fields that comments and suggestions share. Anchors are positions in the text as the editor
// received it: "Кот спал" gives 17 and 25. An empty quote needs its own check, because indexOf
// finds an empty string at 0 and would anchor the item there instead of at -1.
QJsonObject item(qint64 scene, const QString& quote, const QString& external) {
    const qsizetype at = kText.indexOf(quote);
    return {{"scene_id", scene},
            {"location", "Глава / Утро"},
            {"quote", quote},
            {"anchor_start", quote.isEmpty() || at < 0 ? -1 : int(at)},
            {"anchor_end", quote.isEmpty() || at < 0 ? -1 : int(at + quote.size())},
            {"external_id", external},
            {"created_at", "2026-12-18T10:00:00.000Z"}};
}

// The feedback file as the review page downloads it.
QByteArray feedback(qint64 scene, const QString& project = kProject) {
    QJsonObject found = item(scene, "Кот спал", "review-1");
    found["comment"] = "Сильный образ.";
    // No quote, so the remark is about the whole scene. The line break in its text must show as a
    // space in the import dialog's row.
    QJsonObject whole = item(scene, "", "review-2");
    whole["comment"] = "Сцена в целом\nхороша.";
    // These words are nowhere in the text, so item() leaves both anchors at -1. They are then set
    // by hand to 5 and 24, a span of 19 units, which is the quote's own length.
    QJsonObject lost = item(scene, "совсем другие слова", "review-3");
    lost["comment"] = "Фраза ушла.";
    lost["anchor_start"] = 5;  // where the phrase stood before the author rewrote it
    lost["anchor_end"] = 24;
    // A suggestion carries a replacement, a note and a status where the others carry a comment,
    // and it goes into an array of its own.
    QJsonObject change = item(scene, "ветер", "review-4");
    change["replacement"] = "вихрь";
    change["note"] = "Точнее.";
    change["status"] = "open";
    return QJsonDocument(QJsonObject{{"format", "orvel-review-v2"},
                                     {"project_id", project},
                                     {"package_id", "pkg-7"},
                                     {"book", QJsonObject{{"title", "Книга"}, {"author", ""}}},
                                     {"reviewer", QJsonObject{{"name", "Ольга"}, {"round", "Первая вычитка"}}},
                                     {"exported_at", "2026-12-18T12:00:00.000Z"},
                                     {"comments", QJsonArray{found, whole, lost}},
                                     {"suggestions", QJsonArray{change}}})
        .toJson();
}

// Menu bar entries without a menu are skipped before their texts are compared.
QAction* file_action(QMainWindow& window, const QString& text) {
    for (QAction* entry : window.menuBar()->actions()) {
        if (!entry->menu() || entry->text() != QStringLiteral("Файл")) continue;
        for (QAction* action : entry->menu()->actions())
            if (action->text() == text) return action;
    }
    // Null when no text matches exactly, the closing "…" included.
    return nullptr;
}

// Void because QVERIFY returns without a value. The file is closed on leaving the function, so the
// bytes are on disk before the import reads them.
void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// What a program prints; its error output and `ok` false when it failed.
QString run_tool(const QString& program, const QStringList& args, bool* ok) {
    QProcess process;
    process.start(program, args);
    // Ends the program's input, so a shell that would otherwise wait for more commands finishes.
    process.closeWriteChannel();
    *ok = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    // Trimming takes off the newline after the last row, so a single value can be compared as it
    // is.
    return QString::fromUtf8(*ok ? process.readAllStandardOutput() : process.readAllStandardError()).trimmed();
}

}  // namespace

// The studio and its book are built anew for each case. The accessors return references into the
// current studio, so none may be kept past cleanup. store() also needs an open project, because it
// dereferences the studio's pointer.
class TestReviewImportCommand : public QObject {
    Q_OBJECT

    std::unique_ptr<StudioFixture> studio;
    // Taken from the store that creates the book; it stays valid when the studio opens the same
    // folder, since ids are kept in book.db.
    qint64 scene = 0;

    QMainWindow& window() { return studio->window(); }
    SceneEditor& editor() { return studio->editor(); }
    Storage& store() { return *studio->store(); }
    ScriptedPrompter& asked() { return *studio->prompter; }
    // The same file the studio has open. A second process sees nothing but committed data, so what
    // it reads has truly been saved.
    QString db() const { return studio->folder("book") + "/book.db"; }

    // What the sqlite3 shell reads from book.db, one row a line, fields joined by "|".
    QString sql(const QString& query) {
        // Needs the sqlite3 program on the search path. When it fails, its error text is logged
        // and returned, so the comparison fails with the cause in view.
        bool ok = false;
        const QString out = run_tool(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), db(), query}, &ok);
        if (!ok) qWarning() << out;
        return out;
    }

    // Writes the file and answers the file chooser with it; the dialog gets `answer`.
    QString offer(const QByteArray& bytes, ScriptedPrompter::DialogAnswer answer = {}) {
        // The name is part of what is tested: the round records it as its source, and the palette
        // and the journal show it. A second offer in one case overwrites the first file.
        const QString path = studio->folder("ORVEL-правки.json");
        write_file(path, bytes);
        // The chooser's answer is always queued, the dialog's only when one is given. Cases that
        // expect to stop before the dialog pass none.
        asked().answers_text << path;
        if (answer) asked().answers_dialog << answer;
        return path;
    }

    // The author ticks every permitted item, "Цитата потеряна" too, and imports.
    static void tick_permitted(QDialog& shown) {
        // A cast to a reference throws if another dialog came up, so a wrong dialog cannot pass
        // unnoticed.
        auto& dialog = dynamic_cast<ReviewImportDialog&>(shown);
        // Ticking comes before importing: the second button takes whatever is ticked at that
        // moment.
        dialog.allowed_button->click();
        dialog.import_button->click();
    }

    // Imports the whole file through the File menu.
    void import_everything() {
        offer(feedback(scene), tick_permitted);
        // Returns after the last message box has been answered, so the outcome can be checked on
        // the next line.
        file_action(window(), QStringLiteral("Проверить и импортировать правки…"))->trigger();
        QCOMPARE(asked().asked.last().title, QStringLiteral("Правки импортированы"));
    }

private slots:
    void init() {
        studio = std::make_unique<StudioFixture>(StudioOptions{.width = 1440});
        const QString folder = studio->folder("book");
        QVERIFY(QDir().mkpath(folder));
        {
            // A store of its own writes the book and is closed before the studio opens the folder,
            // so two connections never write to it together.
            Storage made(folder);
            // The padding is deliberate. The id must be trimmed before it is compared, or the
            // imports below would first ask about another book.
            made.set_meta("review_project_id", "  " + kProject + "\n");
            scene = made.add_scene(made.add_chapter("Глава"), "Утро");
            made.save_scene_content(scene, kText);
            QVERIFY(made.close().ok);
        }
        studio->studio->open_project(folder);
        // The book's one scene opens by itself, and the typing below relies on the editor already
        // holding it.
        QCOMPARE(studio->session().open_scene(), std::optional<qint64>(scene));
        // textCursor() returns a copy, but inserting through it edits the document itself, so the
        // scene counts as changed while the stored text stays as it was.
        QTextCursor cursor = editor().textCursor();
        cursor.setPosition(0);
        cursor.insertText(kTyped);
        // Forgets what was asked while opening, so indexes in the cases start from the first
        // import question.
        asked().asked.clear();
    }
    void cleanup() { studio.reset(); }

    // Uses a second studio with no project opened. Each command answers with one message and
    // stops; the count of two shows that no file chooser followed.
    void without_a_project() {
        StudioFixture bare;
        bare.trigger(QStringLiteral("import_review_comments"));
        bare.trigger(QStringLiteral("review_import_history"));
        QCOMPARE(bare.asked_line(0), QStringLiteral("information|Замечания редактора|Сначала откройте проект."));
        QCOMPARE(bare.asked_line(1),
                 QStringLiteral("information|История редакторских раундов|Сначала откройте проект."));
        QCOMPARE(bare.prompter->asked.size(), 2);
    }

    void from_the_file_into_the_store_and_the_marks() {
        QStringList rows;
        // The rows are copied out before the import button is pressed, while the dialog and its
        // tree are still open.
        offer(feedback(scene), [&rows](QDialog& shown) {
            auto& dialog = dynamic_cast<ReviewImportDialog&>(shown);
            for (int i = 0; i < dialog.list->topLevelItemCount(); ++i) {
                const QTreeWidgetItem* row = dialog.list->topLevelItem(i);
                rows << row->text(0) + " | " + row->text(1) + " | " + row->text(2);
            }
            tick_permitted(dialog);
        });
        QAction* action = file_action(window(), QStringLiteral("Проверить и импортировать правки…"));
        // Checked before use, because file_action gives null when the menu text differs.
        QVERIFY(action);
        action->trigger();
        QCOMPARE(asked().asked.at(0).kind, QStringLiteral("open_file"));
        QCOMPARE(asked().asked.at(0).title, QStringLiteral("Файл замечаний редактора"));
        QCOMPARE(asked().asked.at(0).filter, QStringLiteral("Замечания (*.json *.zip);;Все файлы (*)"));
        QCOMPARE(asked().asked.at(1).kind, QStringLiteral("dialog"));
        // The typed words were stored before the analysis: the quotes moved by four units.
        QCOMPARE(rows, (QStringList{"Комментарий · Сильный образ. | Утро | Цитата найдена",
                                    "Комментарий · Сцена в целом хороша. | Утро | Готово",
                                    "Комментарий · Фраза ушла. | Утро | Цитата потеряна",
                                    "Замена · «ветер» → «вихрь» | Утро | Цитата найдена"}));
        QCOMPARE(asked().asked.at(2).title, QStringLiteral("Правки импортированы"));
        QCOMPARE(asked().asked.at(2).text, QStringLiteral("Добавлено комментариев: 3.\nДобавлено предложений: 1.\n"
                                                          "Раунд сохранён в истории приёмки."));
        // Chooser, dialog and result: no question about another book came between, although the
        // stored id has white space around it.
        QCOMPARE(asked().asked.size(), 3);

        // The import saved the typed words itself; nothing in this case saves the scene.
        QCOMPARE(sql("SELECT content FROM scenes"), kTyped + kText);
        QCOMPARE(sql("SELECT count(*) FROM scene_history"), QStringLiteral("0"));  // saved without a snapshot
        // 17 in the sent text plus the 4 typed units gives 21, and the quote's 8 units put its end
        // at 29.
        const int cat = int((kTyped + kText).indexOf("Кот спал"));
        // A found quote is stored at its new place, 21 to 29. The whole-scene comment keeps -1 and
        // -1, and the lost one keeps the 5 and 24 from the file, not moved by four. All three
        // carry the id of the same round.
        QCOMPARE(sql("SELECT quote, anchor_start, anchor_end, author, external_id, import_id FROM review_comments "
                     "ORDER BY id"),
                 QStringLiteral("Кот спал|%1|%2|Ольга|review-1|1\n|-1|-1|Ольга|review-2|1\n"
                                "совсем другие слова|5|24|Ольга|review-3|1")
                     .arg(cat)
                     .arg(cat + 8));
        // 37 in the sent text, so 41 after the typed words.
        const int wind = int((kTyped + kText).indexOf("ветер"));
        QCOMPARE(sql("SELECT quote, replacement, note, status, anchor_start, import_id FROM review_suggestions"),
                 QStringLiteral("ветер|вихрь|Точнее.|open|%1|1").arg(wind));
        // The counts on the round are those of the added items: three comments and one suggestion.
        QCOMPARE(sql("SELECT reviewer, round_label, package_id, source_file, comment_count, suggestion_count "
                     "FROM review_imports"),
                 QStringLiteral("Ольга|Первая вычитка|pkg-7|ORVEL-правки.json|3|1"));

        // Painted at once, without waiting for the marks' timer; the lost quote stays unpainted.
        const StorageRows comments = store().review_comments(true);
        // focus_comment succeeds for a mark that is in the text. Of the three comments, the
        // whole-scene one and the lost one have none, which leaves a single id.
        QList<qint64> painted;
        for (const StorageRow& row : comments)
            if (editor().focus_comment(row.id())) painted << row.id();
        QCOMPARE(painted.size(), 1);
        // The selection proves that the mark covers the right words after the shift, and not
        // merely that one exists.
        QCOMPARE(editor().textCursor().selectedText(), QStringLiteral("Кот спал"));
        QVERIFY(editor().focus_suggestion(store().review_suggestions(true).first().id()));
        QCOMPARE(editor().textCursor().selectedText(), QStringLiteral("ветер"));

        // «Правки» is shown with the new items; the palette lists the round.
        auto* panel = studio->page<ReviewCommentsPanel>();
        QCOMPARE(window().findChild<StudioTabs*>()->currentWidget(), panel);
        QVERIFY(panel->isVisible());
        // The palette's rows of the section (title | hint | badge); the round's row opens
        // the journal.
        QStringList palette;
        bool journal_shown = false;
        // Two handlers are queued, and their order matters: the palette is shown first, and Return
        // in it opens the journal, which takes the second.
        asked().answers_dialog << [&palette](QDialog& shown) {
            auto& dialog = dynamic_cast<CommandPalette&>(shown);
            for (int i = 0; i < dialog.list->count(); ++i) {
                // An entry is three lines: section and badge, then title, then hint. value() gives
                // an empty string for a part that is missing, so an entry without a badge ends in
                // " | ".
                const QStringList lines = dialog.list->item(i)->text().split('\n');
                const QStringList head = lines.value(0).split(QStringLiteral("  ·  "));
                if (head.first() == QStringLiteral("РЕДАКТУРА"))
                    palette << lines.value(1) + " | " + lines.value(2) + " | " + head.value(1);
            }
            // Searching by the round's label narrows the list to its row, which Return then runs.
            dialog.search->setText(QStringLiteral("Первая вычитка"));
            QTest::keyClick(dialog.search, Qt::Key_Return);
        };
        asked().answers_dialog << [&journal_shown](QDialog& shown) {
            auto& journal = dynamic_cast<ReviewImportHistoryDialog&>(shown);
            journal_shown = journal.list->topLevelItem(0)->text(0) == QStringLiteral("Первая вычитка");
            journal.close_button->click();
        };
        // Returns after both dialogs have closed, so the captured values are complete below.
        QTest::keyClick(&window(), Qt::Key_K, Qt::ControlModifier);
        // Stays false if the journal never opened, which a check made inside the handler alone
        // could not reveal.
        QVERIFY(journal_shown);
        // The position is kept because the next check wants the two following commands right after
        // it, in this order.
        const qsizetype package = palette.indexOf("Создать пакет для редактора | Офлайн-HTML для комментариев и замен | ");
        QVERIFY2(package >= 0, qPrintable(palette.join("\n")));
        QCOMPARE(palette.mid(package + 1, 2),
                 (QStringList{"Импортировать правки редактора | Комментарии и предложения из JSON | ",
                              "История редакторских раундов | Редактор, источник и состав каждого импорта | "}));
        QVERIFY(palette.contains("Первая вычитка | Ольга · ORVEL-правки.json | Раунд"));

        // The same file again: every item is known now, nothing can be ticked.
        offer(feedback(scene), [](QDialog& shown) {
            auto& dialog = dynamic_cast<ReviewImportDialog&>(shown);
            // The three comments and the suggestion are matched with the stored ones, so all four
            // are skipped and none is ready.
            QCOMPARE(dialog.overview_label->text(),
                     QStringLiteral("Готово: 0 · цитата найдена заново: 0 · требует решения: 0 · пропущено: 4"));
            QVERIFY(!dialog.import_button->isEnabled());
        });
        studio->trigger(QStringLiteral("import_review_comments"));
        // Counted after the second run: still the three from the first.
        QCOMPARE(sql("SELECT count(*) FROM review_comments"), QStringLiteral("3"));
    }

    // Accepting a suggestion changes the manuscript. Taking its round back deletes the review
    // items and the round's record, but the accepted word stays in the text.
    void taking_a_round_back_keeps_the_accepted_text() {
        import_everything();
        const qint64 change = store().review_suggestions(true).first().id();
        auto* panel = studio->page<ReviewCommentsPanel>();
        panel->tabs->setCurrentIndex(1);
        panel->select_suggestion(change);
        QTest::mouseClick(panel->accept_button, Qt::LeftButton);
        // The stored text has the typed words and "вихрь" in place of "ветер". It is read from the
        // file straight after the click, so accepting also saves.
        const QString accepted = QString(kTyped + kText).replace("ветер", "вихрь");
        QCOMPARE(sql("SELECT content FROM scenes"), accepted);
        // The id is read while the row exists; it is needed after the round is gone.
        const qint64 cat = sql("SELECT id FROM review_comments WHERE quote = 'Кот спал'").toLongLong();
        // Shows that the mark is there beforehand. Without this the failed focus at the end would
        // prove nothing.
        QVERIFY(editor().focus_comment(cat));

        asked().asked.clear();
        // A single yes, for the question the journal's remove button asks.
        asked().answers_yes_no = {true};
        asked().answers_dialog << [](QDialog& shown) {
            auto& journal = dynamic_cast<ReviewImportHistoryDialog&>(shown);
            QCOMPARE(journal.list->topLevelItem(0)->text(0), QStringLiteral("Первая вычитка"));
            journal.remove_button->click();
            journal.close_button->click();
        };
        file_action(window(), QStringLiteral("История редакторских раундов…"))->trigger();
        // The question and the result come up while the journal is still open, yet the journal is
        // first in the record because it was asked first.
        QCOMPARE(asked().kinds(), (QStringList{"dialog", "question", "information"}));
        QCOMPARE(asked().asked.at(2).text,
                 QStringLiteral("Удалено комментариев: 3.\nУдалено предложений: 1.\nРукопись не изменена."));

        QCOMPARE(sql("SELECT (SELECT count(*) FROM review_comments) || '/' || (SELECT count(*) FROM "
                     "review_suggestions) || '/' || (SELECT count(*) FROM review_imports)"),
                 QStringLiteral("0/0/0"));
        // Both the stored text and the one in the editor are compared, so neither may fall back to
        // the old word.
        QCOMPARE(sql("SELECT content FROM scenes"), accepted);
        QCOMPARE(editor().toPlainText(), accepted);
        // The marks went with the items.
        QVERIFY(!editor().focus_comment(cat));
    }

    void feedback_of_another_book() {
        // "Нет": no analysis, nothing stored (the typing stays unsaved too).
        offer(feedback(scene, "ffffffffffffffffffffffffffffffff"));
        studio->trigger(QStringLiteral("import_review_comments"));
        // No yes is queued, so the prompter declines and the import dialog never appears.
        QCOMPARE(asked().kinds(), (QStringList{"open_file", "question"}));
        QCOMPARE(asked().asked.at(1).title, QStringLiteral("Правки от другой книги"));
        QCOMPARE(asked().asked.at(1).text, QStringLiteral("Идентификатор пакета не совпадает с открытой книгой. "
                                                          "Импортировать правки всё равно?"));
        QCOMPARE(sql("SELECT count(*) FROM review_imports"), QStringLiteral("0"));
        QCOMPARE(sql("SELECT content FROM scenes"), kText);

        // A file of the older form, or a book that never made a package, is not asked about.
        for (const QString& book_id : {kProject, QString()}) {
            // The first pass gives the book an id and the file none; the second clears the book's
            // id and gives the file "ffff". Either way one side is empty, so there is nothing to
            // compare and the dialog follows without a question.
            store().set_meta("review_project_id", book_id);
            asked().asked.clear();
            offer(feedback(scene, book_id.isEmpty() ? QStringLiteral("ffff") : QString()));
            studio->trigger(QStringLiteral("import_review_comments"));
            QCOMPARE(asked().kinds(), (QStringList{"open_file", "dialog"}));
        }
    }

    // Three failures at different depths: a file that cannot be read as feedback, a store that
    // refuses the write, and a store that accepts the import but finds no scene for the item.
    void failures_leave_the_book_as_it_was() {
        // A file that is no feedback file: the reader's sentence.
        offer("{\"format\": \"other\"}");
        studio->trigger(QStringLiteral("import_review_comments"));
        QCOMPARE(asked().asked.last().kind, QStringLiteral("critical"));
        QCOMPARE(asked().asked.last().title, QStringLiteral("Не удалось импортировать замечания"));
        QCOMPARE(asked().asked.last().text, QStringLiteral("Это не файл правок ORVEL."));

        // The store refuses the import: its box, no round, no item.
        std::unique_ptr<FailingStore> failing;
        asked().asked.clear();
        // The store starts failing once the dialog is up, so the saving and the analysis before it
        // still go through. The object is held outside the handler because the import writes after
        // the dialog has closed.
        offer(feedback(scene), [&](QDialog& shown) {
            failing = std::make_unique<FailingStore>(store(), QStringLiteral("database locked"));
            tick_permitted(shown);
        });
        studio->trigger(QStringLiteral("import_review_comments"));
        // Ends the failure before the file is read from outside.
        failing.reset();
        // A critical box takes the place of the result message; the two never come together.
        QCOMPARE(asked().kinds(), (QStringList{"open_file", "dialog", "critical"}));
        QCOMPARE(asked().asked.last().title, QStringLiteral("Не удалось импортировать замечания"));
        QCOMPARE(sql("SELECT (SELECT count(*) FROM review_comments) + (SELECT count(*) FROM review_suggestions) + "
                     "(SELECT count(*) FROM review_imports)"),
                 QStringLiteral("0"));

        // Ticked items the store then skips (their scene went meanwhile): no round, counted.
        asked().asked.clear();
        offer(feedback(scene), [&](QDialog& shown) {
            auto& dialog = dynamic_cast<ReviewImportDialog&>(shown);
            dialog.clear_button->click();
            // Row 1 is the comment on the whole scene. It needs no quote, so nothing but the
            // missing scene can stop it.
            dialog.list->topLevelItem(1)->setCheckState(0, Qt::Checked);
            // With foreign keys enforced, deleting a scene could be refused or could take other
            // rows with it. Switching them off removes the scene alone, between the analysis and
            // the import.
            raw_con(store()).execute(QStringLiteral("PRAGMA foreign_keys = OFF"));
            raw_con(store()).execute(QStringLiteral("DELETE FROM scenes"));
            dialog.import_button->click();
        });
        studio->trigger(QStringLiteral("import_review_comments"));
        QCOMPARE(asked().asked.last().title, QStringLiteral("Правки импортированы"));
        // The four items are all accounted for: three were left unticked, and the one ticked
        // passed the analysis but could not be added.
        QCOMPARE(asked().asked.last().text, QStringLiteral("Добавлено комментариев: 0.\nДобавлено предложений: 0.\n"
                                                           "Не выбрано или заблокировано: 3.\n"
                                                           "Не удалось добавить после проверки: 1."));
        // A round with no item added leaves no record, so the journal has no empty rounds.
        QCOMPARE(sql("SELECT count(*) FROM review_imports"), QStringLiteral("0"));
    }
};

QTEST_MAIN(TestReviewImportCommand)
#include "test_review_import_command.moc"
