/*
 * Works the research page like a user, by filling its form and pressing its buttons, and compares
 * the form, the list, the table research_items, the files in the book's "research" folder and the
 * addresses handed over for opening. Attaching copies the chosen file at once under a name that
 * starts with the time, while the record is written on saving, so folder and table are checked
 * separately. The clock is fixed before the page is made, which makes those names predictable.
 * Answers for file choices and questions are queued in prompter_ before the click that needs them.
 */
#include "app/config/clock.h"
#include "app/core/storage.h"
#include "app/ui/world/research_panel.h"
#include "core/test_storage_support.h"
#include "ui/support/failing_store.h"
#include "ui/support/page_fixture.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace orvel;

namespace {

// Copies made at this moment get the prefix 20250314_093005_, which the expected file names below
// spell out.
const QDateTime ATTACHED_AT(QDate(2025, 3, 14), QTime(9, 30, 5));

// Creates the missing parent folders first, since opening a file does not, and replaces any
// earlier content. A failed check returns from this helper only; the calling test is marked as
// failed but goes on.
void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Blocks until the program ends. The arguments go to it as a list and not through a shell, so
// names with spaces such as "отчёт 1904.pdf" need no quoting. Output is trimmed, which drops the
// final line break.
QString run(const QString& program, const QStringList& args, int* code = nullptr) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished();
    if (code) *code = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

}  // namespace

// project_ is the book's current folder and feeds the path checks, so a test that moves the book
// must update it itself; show_book() only opens the folder it is given.
class TestResearchPanel : public QObject, test::PageFixture<ResearchPanel> {
    Q_OBJECT

    QString project_;

    QStringList rows() const {
        QStringList out;
        for (int row = 0; row < page_->list->count(); ++row) out << page_->list->item(row)->text();
        return out;
    }

    // The book in `folder` on a new page.
    void show_book(const QString& folder) {
        // The page is made anew after the store is reopened, so nothing typed or selected earlier
        // can be mistaken for what was read from the database.
        reopen_store(folder);
        make_page();
        page_->set_storage(store_.get());
    }

    void fill(const QString& title, const QString& kind, const QString& source, const QString& note) {
        // Types into the form and no more; saving is a separate click.
        page_->title_edit->setText(title);
        page_->kind_box->setCurrentText(kind);
        page_->source_edit->setText(source);
        page_->note_edit->setPlainText(note);
    }

    QStringList research_folder() const {
        // Sorted by name, so tests can compare the whole folder with a fixed list and also notice
        // files that should not be there.
        return QDir(QDir(project_).filePath("research")).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    }

private slots:
    void init() {
        // Comes before the page exists, so no copy can be named by the real time.
        clock::set_for_tests([] { return ATTACHED_AT; });
        open_book(QStringLiteral("Книга"));
        project_ = dir_->filePath("Книга");
        show_book(project_);
    }

    void cleanup() {
        // An empty function takes the place of the fixed one, so the frozen time does not outlast
        // the test.
        clock::set_for_tests({});
        close_book();
    }

    // Attach, save, move the book's folder, open: the copy travels with the book.
    void attachment_travels_with_the_book() {
        const QString chosen = dir_->filePath("Загрузки/отчёт 1904.pdf");
        write(chosen, "%PDF-1.4\n" + QByteArray(300000, 'x'));
        {
            QFile f(chosen);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // Sets a modification time far in the past. A copy that did not take over the time of
            // its original would carry the present one and fail the stat check. The block closes
            // the file before it is attached.
            QVERIFY(f.setFileTime(QDateTime::fromSecsSinceEpoch(1000000000), QFileDevice::FileModificationTime));
        }
        prompter_->answers_text = {chosen};
        click(page_->attach_button);
        QCOMPARE(prompter_->asked.last().title, QStringLiteral("Прикрепить материал"));
        const QString copy = QDir(project_).filePath("research/20250314_093005_отчёт 1904.pdf");
        QCOMPARE(page_->attachment_label->text(), QStringLiteral("20250314_093005_отчёт 1904.pdf"));
        QCOMPARE(page_->attachment_path(), copy);
        int code = -1;
        // cmp ends with 0 only when both files have the same bytes. The chosen file is 300,009
        // bytes long, so this covers much more than its header.
        run("cmp", {chosen, copy}, &code);
        QCOMPARE(code, 0);
        QCOMPARE(run("stat", {"-c", "%Y", copy}), QStringLiteral("1000000000"));
        QVERIFY(rows().isEmpty());  // nothing is written before «Сохранить»

        // The spaces around the values are there to be trimmed: the table gets "Сводка погоды",
        // while the form goes on showing the title as it was typed.
        fill("  Сводка погоды  ", "Документ", "  архив газеты ", " Шторм 12 мая ");
        click(page_->save_button);
        QCOMPARE(rows(), QStringList{"Документ · Сводка погоды"});
        // After adding, no row is highlighted, yet current_id() further down has a value: the
        // current record is kept apart from the list's selection.
        QVERIFY(page_->list->selectedItems().isEmpty());
        QCOMPARE(page_->title_edit->text(), QStringLiteral("  Сводка погоды  "));  // the form keeps its content
        // The stored file_path is relative to the book's folder. This is what lets the attachment
        // be found after the move.
        QCOMPARE(shell("SELECT title, kind, source, note, file_path FROM research_items;"),
                 QStringLiteral("Сводка погоды|Документ|архив газеты|Шторм 12 мая|research/20250314_093005_отчёт 1904.pdf\n"));
        const qint64 id = *page_->current_id();

        // The store is closed before its folder is renamed, and project_ and the page are then set
        // to the new place.
        store_->close();
        const QString moved = dir_->filePath("Перенесённая книга");
        QVERIFY(QDir().rename(project_, moved));
        project_ = moved;
        show_book(moved);
        QVERIFY(page_->select_record(id));
        QCOMPARE(page_->attachment_label->text(), QStringLiteral("20250314_093005_отчёт 1904.pdf"));
        click(page_->open_button);
        // The relative path is now resolved against the new folder, so the address must name the
        // moved copy and not the place where it was first made.
        QCOMPARE(prompter_->opened_urls,
                 QList<QUrl>{QUrl::fromLocalFile(QDir(moved).filePath("research/20250314_093005_отчёт 1904.pdf"))});
    }

    // Same name, same second: the later copy gets a number and the earlier one stays.
    void copies_in_one_second_keep_each_other() {
        write(dir_->filePath("a/план.txt"), "первый");
        write(dir_->filePath("b/план.txt"), "второй");
        write(dir_->filePath("c/план.txt"), "третий");
        write(dir_->filePath("a/README"), "без расширения");
        write(dir_->filePath("b/README"), "без расширения тоже");
        prompter_->answers_text = {dir_->filePath("a/план.txt"), dir_->filePath("b/план.txt"),
                                   dir_->filePath("c/план.txt"), dir_->filePath("a/README"), dir_->filePath("b/README")};
        // Each click takes the next queued path, so the files are attached in the order listed.
        for (int i = 0; i < 5; ++i) click(page_->attach_button);
        // The number goes before the extension, as in "план (2).txt", or at the end when there is
        // none, as in "README (2)". The first copy of a name stays unnumbered.
        QCOMPARE(research_folder(), (QStringList{"20250314_093005_README", "20250314_093005_README (2)",
                                                 "20250314_093005_план (2).txt", "20250314_093005_план (3).txt",
                                                 "20250314_093005_план.txt"}));
        QFile first(QDir(project_).filePath("research/20250314_093005_план.txt"));
        QVERIFY(first.open(QIODevice::ReadOnly));
        // The names alone would not show an overwritten file, so the content of the first copy is
        // checked too.
        QCOMPARE(first.readAll(), QByteArray("первый"));
        QCOMPARE(page_->attachment_label->text(), QStringLiteral("20250314_093005_README (2)"));
    }

    void failed_copy_changes_nothing_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("reason");
        // In the first case new.txt is never created; in the second it exists, but the place for
        // its copy is taken.
        QTest::newRow("chosen file gone") << "gone" << "файл не найден";
        QTest::newRow("research is a file") << "research file" << "в папке проекта вместо папки «research» лежит файл";
    }

    void failed_copy_changes_nothing() {
        QFETCH(QString, setup);
        QFETCH(QString, reason);
        const QString earlier = dir_->filePath("earlier.txt");
        write(earlier, "раньше");
        prompter_->answers_text = {earlier};
        // A working attachment and a saved record come first, so there is something the failed
        // attempt could damage.
        click(page_->attach_button);
        fill("Запись", "Ссылка", "", "");
        click(page_->save_button);
        const QString before = shell("SELECT * FROM research_items;");
        const QString chosen = dir_->filePath("new.txt");
        if (setup == "research file") {
            // The folder has to go before a plain file can take its name.
            QVERIFY(QDir(QDir(project_).filePath("research")).removeRecursively());
            write(QDir(project_).filePath("research"), "not a folder");
            // The chosen file is readable here, so the refusal can only be about the destination.
            write(chosen, "новое");
        }
        prompter_->answers_text = {chosen};
        const QString path = page_->attachment_path();
        click(page_->attach_button);
        QCOMPARE(prompter_->asked.last().kind, QStringLiteral("warning"));
        QCOMPARE(prompter_->asked.last().text, QStringLiteral("Не удалось прикрепить файл: %1.").arg(reason));
        // The form still holds the earlier attachment, so saving now would not lose it.
        QCOMPARE(page_->attachment_path(), path);
        QCOMPARE(page_->attachment_label->text(), QStringLiteral("20250314_093005_earlier.txt"));
        QCOMPARE(page_->title_edit->text(), QStringLiteral("Запись"));
        QCOMPARE(shell("SELECT * FROM research_items;"), before);
        // In the other case "research" is itself a file and has no content to list.
        if (setup == "gone") QCOMPARE(research_folder(), QStringList{"20250314_093005_earlier.txt"});
    }

    // «Открыть» reaches only a file inside the research folder or an http(s) address.
    void open_data() {
        QTest::addColumn<QString>("file_path");  // stored form; "" for none
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("opened");  // "@" = the project folder; "" = refused
        // The spaces around the address are dropped before it is opened, and the Cyrillic part of
        // the path is kept.
        QTest::newRow("web address") << "" << " https://ru.wikipedia.org/wiki/Маяк " << "https://ru.wikipedia.org/wiki/Маяк";
        // QUrl puts schemes in lower case, so the check for http must not depend on how the user
        // typed it.
        QTest::newRow("plain http, capital scheme") << "" << "HTTP://example.com" << "http://example.com";
        QTest::newRow("a typed path into research") << "" << "research/note.txt" << "@/research/note.txt";
        QTest::newRow("the attachment before the source") << "research/note.txt" << "https://example.com"
                                                           << "@/research/note.txt";
        QTest::newRow("file address") << "" << "file:///etc/passwd" << "";
        QTest::newRow("script") << "" << "javascript:alert(1)" << "";
        // The third slash leaves the host empty, so an http scheme alone is not enough.
        QTest::newRow("no host") << "" << "http:///etc/passwd" << "";
        QTest::newRow("another scheme") << "" << "ftp://example.com/book.pdf" << "";
        QTest::newRow("a book title") << "" << "Мифы Древней Греции, 1985" << "";
        QTest::newRow("leads out of the project") << "../secret.txt" << "" << "";
        QTest::newRow("absolute path elsewhere") << "/etc/passwd" << "" << "";
        QTest::newRow("the book's database") << "book.db" << "" << "";
        QTest::newRow("the research folder itself") << "research" << "" << "";
        // The link's own path lies inside the folder, but it leads to secret.txt beside the
        // project. It is refused for where it ends, which a comparison of path texts would not
        // notice.
        QTest::newRow("a link inside research pointing out") << "research/link.txt" << "" << "";
        QTest::newRow("a missing attachment") << "research/gone.pdf" << "" << "";
    }

    void open() {
        QFETCH(QString, file_path);
        QFETCH(QString, source);
        QFETCH(QString, opened);
        write(QDir(project_).filePath("research/note.txt"), "заметка");
        write(dir_->filePath("secret.txt"), "чужое");
        QVERIFY(QFile::link(dir_->filePath("secret.txt"), QDir(project_).filePath("research/link.txt")));
        // Added through the store and not through the form, so a row can hold a file_path that
        // attaching would not produce, such as "../secret.txt".
        const qint64 id = store_->add_research_item("Запись", "Ссылка", source, "", file_path);
        QVERIFY(page_->select_record(id));
        click(page_->open_button);
        if (opened.isEmpty()) {
            // A refusal means both that nothing was opened and that exactly one warning was shown.
            QVERIFY(prompter_->opened_urls.isEmpty());
            QCOMPARE(prompter_->kinds(), QStringList{"warning"});
            QCOMPARE(prompter_->asked.last().title, QStringLiteral("Исследования"));
            QCOMPARE(prompter_->asked.last().text,
                     QStringLiteral("Открыть можно только файл из папки «research» проекта или веб-адрес http(s)."));
        } else {
            // "@/research/note.txt" becomes the project folder followed by "/research/note.txt".
            // The canonical path is used because the page hands over a path with links resolved,
            // and the temporary folder may itself be reached through one.
            const QUrl expected = opened.startsWith('@')
                                      ? QUrl::fromLocalFile(QFileInfo(project_).canonicalFilePath() + opened.mid(1))
                                      : QUrl(opened);
            QCOMPARE(prompter_->opened_urls, QList<QUrl>{expected});
            QVERIFY(prompter_->asked.isEmpty());
        }
    }

    void nothing_to_open_does_nothing() {
        click(page_->open_button);
        // A source of spaces counts as empty, so this click stays as silent as the one on the
        // blank form.
        page_->source_edit->setText("   ");
        click(page_->open_button);
        QVERIFY(prompter_->asked.isEmpty());
        QVERIFY(prompter_->opened_urls.isEmpty());
    }

    // A record just added is current: the second «Сохранить» updates it.
    void saves_after_an_add_update_one_record() {
        fill("Маяк", "Источник", "книга смотрителя", "");
        click(page_->save_button);
        page_->note_edit->setPlainText("Огонь виден за 20 миль");
        click(page_->save_button);
        // The count is as important as the note: a second insert would make it 2.
        QCOMPARE(shell("SELECT count(*), note FROM research_items;"), QStringLiteral("1|Огонь виден за 20 миль\n"));
        click(page_->new_button);
        QCOMPARE(page_->kind_box->currentText(), QStringLiteral("Источник"));  // the kind keeps its choice
        QCOMPARE(page_->attachment_label->text(), QStringLiteral("Файл не прикреплён"));
        fill("Порт", "Заметка", "", "");
        click(page_->save_button);
        // Two rows show that the button for a new record let go of the current one; otherwise Порт
        // would have overwritten Маяк.
        QCOMPARE(rows(), (QStringList{"Заметка · Порт", "Источник · Маяк"}));
    }

    void blank_title_is_refused() {
        // A title of spaces and a tab counts as blank, though the other fields are filled in.
        fill(" \t ", "Заметка", "источник", "заметка");
        click(page_->save_button);
        QCOMPARE(prompter_->kinds(), QStringList{"warning"});
        QCOMPARE(prompter_->asked.last().text, QStringLiteral("Введите название записи."));
        QCOMPARE(shell("SELECT count(*) FROM research_items;"), QStringLiteral("0\n"));
    }

    void delete_keeps_the_copy_and_select_of_a_deleted_record_fails() {
        write(dir_->filePath("карта.png"), "png");
        prompter_->answers_text = {dir_->filePath("карта.png")};
        click(page_->attach_button);
        fill("Карта", "Изображение", "", "");
        click(page_->save_button);
        const qint64 id = *page_->current_id();
        click(page_->delete_button);  // answered "No"
        QCOMPARE(rows().size(), 1);
        prompter_->answers_yes_no = {true};
        click(page_->delete_button);
        QCOMPARE(prompter_->asked.last().title, QStringLiteral("Удалить запись"));
        QCOMPARE(prompter_->asked.last().text, QStringLiteral("Удалить запись из архива?"));
        QVERIFY(rows().isEmpty());
        QVERIFY(page_->title_edit->text().isEmpty());
        // Only the record is deleted; the copied file stays in the folder.
        QCOMPARE(research_folder(), QStringList{"20250314_093005_карта.png"});
        page_->title_edit->setText("черновик");
        // The id belongs to the deleted record, so the call reports failure and must leave the
        // typed title in the form.
        QVERIFY(!page_->select_record(id));
        QCOMPARE(page_->title_edit->text(), QStringLiteral("черновик"));
        // The draft is kept like the manuscript: written before the page looked for the record.
        QCOMPARE(rows().size(), 1);
        // One question was answered with No and one with Yes. Saving the draft on the way to
        // another record asked nothing.
        QCOMPARE(prompter_->kinds().count("question"), 2);
    }

    void unbound_page_is_disabled() {
        // Without a store there is nothing to write to, so the page is switched off and its list
        // emptied; binding it again brings it back to use.
        page_->set_storage(nullptr);
        QVERIFY(!page_->isEnabled());
        QVERIFY(rows().isEmpty());
        page_->set_storage(store_.get());
        QVERIFY(page_->isEnabled());
    }

    void refusing_store_warns_and_writes_nothing_data() {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("action");
        for (const char* action : {"add", "update", "delete"}) {
            // Three rows for the locked database and one for the full disk make four cases.
            QTest::addRow("locked, %s", action) << "database locked" << action;
        }
        QTest::newRow("disk full, add") << "disk full" << "add";
    }

    void refusing_store_warns_and_writes_nothing() {
        QFETCH(QString, cause);
        QFETCH(QString, action);
        const qint64 id = store_->add_research_item("Старая", "Заметка");
        // For "add" nothing is selected, so saving inserts a record. With a selected record the
        // same button updates it.
        if (action != "add") QVERIFY(page_->select_record(id));
        fill(test::long_text("Новая"), "Ссылка", "", test::long_text("заметка"));
        const QString before = shell("SELECT * FROM research_items;");
        // Installed after the record, the selection and the snapshot are ready, because those need
        // a store that works.
        auto failing = std::make_unique<test::FailingStore>(*store_, cause);
        prompter_->answers_yes_no = {true};
        if (action == "delete") {
            click(page_->delete_button);
        } else {
            click(page_->save_button);
        }
        QCOMPARE(prompter_->asked.last().kind, QStringLiteral("warning"));
        QCOMPARE(prompter_->asked.last().title, QStringLiteral("Исследования"));
        QCOMPARE(page_->title_edit->text(), test::long_text("Новая"));
        // A failed add must not leave the form tied to a record that does not exist, while a
        // failed update or delete keeps its record current so that the user can try again.
        QCOMPARE(page_->current_id().has_value(), action != "add");
        // The failure ends before the table is read for the comparison with the snapshot.
        failing.reset();
        QCOMPARE(shell("SELECT * FROM research_items;"), before);
    }
};

QTEST_MAIN(TestResearchPanel)
#include "test_research_panel.moc"
