/*
 * Drives SeriesPanel through its buttons, lists and tabs against real Storage books and a real
 * series.json in a temporary folder. Most scenarios write the books and the series file first,
 * then bind a panel with set_storage(), queue scripted answers and click. Results are read from
 * three sides: the panel's labels and lists, the series file loaded again, and the books' own
 * data. Answers must be queued before the click that asks for them, since the prompt is answered
 * during that click.
 */
#include "app/core/storage.h"
#include "app/services/release/series.h"
#include "app/ui/release/series_panel.h"
#include "ui/support/page_fixture.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using orvel::SeriesPanel;
using orvel::Storage;
using orvel::test::ScriptedPrompter;

namespace {

// Row texts in display order, so one comparison checks wording, order and number of rows together.
QStringList items(const QListWidget* list) {
    QStringList result;
    for (int i = 0; i < list->count(); ++i) result.append(list->item(i)->text());
    return result;
}

}  // namespace

class TestSeriesPanel : public QObject {
    Q_OBJECT

private slots:
    void init();
    void card_word_data();
    void card_word();
    void create_series_with_this_book();
    void two_books_share_cards();
    void a_later_save_over_another_books_change_is_refused();
    void failed_write_is_reported();
    void missing_and_unreadable_books();

private:
    std::unique_ptr<Storage> make_book(const QString& name, const QString& title, const QString& text);
    SeriesPanel* make_panel(ScriptedPrompter& prompter);
    // A series in the temporary folder with the given books, loaded by a fresh panel.
    QString series_with(const QList<Storage*>& books);

    std::unique_ptr<QTemporaryDir> dir_;
    ScriptedPrompter prompter_;
    // Declared after prompter_ and therefore destroyed before it, because a panel's prompter
    // callback may refer to that member.
    std::vector<std::unique_ptr<SeriesPanel>> panels_;
};

// Qt Test calls this before each test function, and before each data row of card_word(), so every
// case starts with an empty folder and no recorded prompts.
void TestSeriesPanel::init() {
    panels_.clear();
    // The new folder is created first; then the old QTemporaryDir is destroyed and takes the
    // previous case's files with it.
    dir_ = std::make_unique<QTemporaryDir>();
    prompter_ = ScriptedPrompter();
}

// Makes a book with one chapter and one scene, so the words of the given text are the book's whole
// word count: "Раз два три" is listed as 3 слова. The name may contain subfolders, as in
// "Other/Book2", since mkpath() creates the parents. The caller owns the returned store and must
// keep it alive while a panel is using it.
std::unique_ptr<Storage> TestSeriesPanel::make_book(const QString& name, const QString& title, const QString& text) {
    const QString folder = dir_->filePath(name);
    QDir().mkpath(folder);
    auto book = std::make_unique<Storage>(folder);
    book->set_meta(QStringLiteral("title"), title);
    // Reads from the inside out: the new chapter's id goes to add_scene(), and the new scene's id
    // receives the text.
    book->save_scene_content(book->add_scene(book->add_chapter(QStringLiteral("Глава")), QStringLiteral("С")), text);
    return book;
}

// The panel belongs to panels_, so the returned pointer is valid until the next init() clears the
// list. The prompter is captured by reference, which lets a test queue answers after the panel is
// made.
SeriesPanel* TestSeriesPanel::make_panel(ScriptedPrompter& prompter) {
    panels_.push_back(std::make_unique<SeriesPanel>());
    // The return type has to be spelled out: a lambda without it would deduce a plain value and
    // return a copy of the prompter, and the recorded questions would be lost.
    panels_.back()->set_prompter([&prompter]() -> orvel::Prompter& { return prompter; });
    return panels_.back().get();
}

// Links both ways: the file lists the books in the given order, which becomes their numbering in
// the panel, and each book's series_file points back to the file. Call it before set_storage(), as
// the panel finds the series through that back link.
QString TestSeriesPanel::series_with(const QList<Storage*>& books) {
    const QString path = dir_->filePath(QStringLiteral("series.json"));
    orvel::SeriesJson data = orvel::new_series(path, QStringLiteral("Сага"));
    for (Storage* book : books) {
        data["books"].push_back({{"path", orvel::portable_book_path(path, book->project_dir()).toStdString()}});
        // The link is relative to the book, so its depth varies: Book1 gets "../series.json",
        // Other/Book2 gets "../../series.json".
        book->set_meta(QStringLiteral("series_file"), QDir(book->project_dir()).relativeFilePath(path));
    }
    orvel::save_series(path, data);
    return path;
}

// The rows cover the Russian plural forms and their exceptions. 1 and 21 take the singular, 2 the
// form for few, 5 the form for many. 11 and 112 end in 1 and 2 yet still take the form for many,
// because their last two digits are 11 and 12.
void TestSeriesPanel::card_word_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("word");
    for (const auto& [count, word] : QList<QPair<int, QString>>{{1, "карточка"}, {2, "карточки"}, {5, "карточек"},
                                                                  {11, "карточек"}, {21, "карточка"}, {112, "карточек"}}) {
        QTest::newRow(qPrintable(QString::number(count))) << count << word;
    }
}

void TestSeriesPanel::card_word() {
    QFETCH(int, count);
    QFETCH(QString, word);
    QCOMPARE(SeriesPanel::_card_word(count), word);
}

void TestSeriesPanel::create_series_with_this_book() {
    auto book = make_book(QStringLiteral("Book1"), QStringLiteral("Первая"), QStringLiteral("Раз два три"));
    SeriesPanel* panel = make_panel(prompter_);
    panel->set_storage(book.get());
    QCOMPARE(panel->status_label->text(),
             QStringLiteral("Книга пока не входит в серию. Создайте серию или откройте series.json."));
    // Answers are used in order: first the series name, then the folder for series.json. The
    // spaces around the name are there to be trimmed, as the status line below shows plain "Сага".
    prompter_.answers_text = {QStringLiteral("  Сага  "), dir_->path()};
    orvel::test::click(panel->create_button);
    const QString path = dir_->filePath(QStringLiteral("series.json"));
    QVERIFY(QFile::exists(path));
    QCOMPARE(panel->status_label->text(), QStringLiteral("Серия: Сага\nФайл: ") + QDir::toNativeSeparators(path));
    QCOMPARE(items(panel->book_list), QStringList{QStringLiteral("1. Первая · 3 слова")});
    // With nothing to show, the list holds one explanatory row, not zero rows.
    QCOMPARE(items(panel->recurring_list), QStringList{QStringLiteral("Повторяющиеся имена пока не найдены")});
    // The book remembers its series relative to itself, so both can move together.
    QCOMPARE(book->get_meta(QStringLiteral("series_file")), QStringLiteral("../series.json"));
    const orvel::SeriesJson data = orvel::load_series(path);
    QCOMPARE(data["books"].size(), std::size_t(1));
    QCOMPARE(data["books"][0]["path"].get<std::string>(), std::string("Book1"));

    // A second bind finds the series again; adding the book twice is refused.
    SeriesPanel* again = make_panel(prompter_);
    // A new panel has nothing but the book to go by, so a non-empty series_path means it was found
    // through series_file.
    again->set_storage(book.get());
    QVERIFY(!again->series_path.isEmpty());
    orvel::test::click(again->add_book_button);
    QCOMPARE(prompter_.asked.last().text, QStringLiteral("Эта книга уже добавлена."));
    // Unbinding must disable the page and empty its list, so that nothing of the former book stays
    // on show.
    again->set_storage(nullptr);
    QVERIFY(!again->isEnabled());
    QCOMPARE(again->book_list->count(), 0);
}

void TestSeriesPanel::two_books_share_cards() {
    auto first = make_book(QStringLiteral("Book1"), QStringLiteral("Первая"), QStringLiteral("Раз"));
    auto second = make_book(QStringLiteral("Other/Book2"), QStringLiteral("Вторая"), QStringLiteral("Два три"));
    first->add_character(QStringLiteral("Анна"), QStringLiteral("Смотритель маяка"));
    first->add_location(QStringLiteral("Маяк"));
    // Differs from the first book's «Маяк» only in case. The two must count as one place, listed
    // in the first book's spelling, while Анна, known to one book, must not appear as recurring.
    second->add_location(QStringLiteral("маяк"));
    series_with({first.get(), second.get()});

    SeriesPanel* panel = make_panel(prompter_);
    panel->set_storage(first.get());
    QCOMPARE(items(panel->book_list), QStringList({"1. Первая · 1 слово", "2. Вторая · 2 слова"}));
    QCOMPARE(items(panel->recurring_list), QStringList{QStringLiteral("Место · Маяк · в 2 книгах")});
    QSignalSpy opened(panel, &SeriesPanel::project_requested);
    orvel::test::double_click(panel->book_list, panel->book_list->item(1));
    QCOMPARE(opened.size(), 1);
    // The signal carries the canonical path, which can differ from project_dir() as text, for
    // example when the temporary folder is reached through a symbolic link.
    QCOMPARE(opened[0][0].toString(), QFileInfo(second->project_dir()).canonicalFilePath());

    // New cards only: saved without a question.
    orvel::test::choose_tab(panel->tab_widget, QStringLiteral("Справочник"));
    orvel::test::click(panel->save_cards_button);
    // Also covers everything earlier in this test: binding and the double click asked nothing
    // either.
    QVERIFY(prompter_.asked.isEmpty());
    QCOMPARE(panel->reference_hint->text(), QStringLiteral("В справочнике 2 карточки. Они хранятся рядом с series.json."));
    QCOMPARE(items(panel->reference_list), QStringList({"Персонаж · Анна · Book1", "Место · Маяк · Book1"}));
    // Only the beginning is compared, since the update time that follows changes with every run.
    QVERIFY(panel->preview_edit->toPlainText().startsWith(QStringLiteral("ПЕРСОНАЖ / Анна\nИсточник: Book1\nОбновлено: ")));
    orvel::test::click(panel->save_cards_button);
    QCOMPARE(prompter_.asked.last().text, QStringLiteral("Все карточки уже совпадают со справочником (2)."));

    // The second book copies Анна in; its "маяк" asks before being replaced.
    ScriptedPrompter other_prompter;
    // A separate prompter keeps the second panel's questions and answers apart from those of the
    // first.
    SeriesPanel* other = make_panel(other_prompter);
    other->set_storage(second.get());
    QSignalSpy applied(other, &SeriesPanel::reference_applied);
    orvel::test::choose_tab(other->tab_widget, QStringLiteral("Справочник"));
    // The reference list puts Анна in row 0 and Маяк in row 1; the steps below depend on that
    // order.
    other->reference_list->setCurrentRow(0);
    orvel::test::click(other->copy_button);
    QCOMPARE(applied.size(), 1);
    QCOMPARE(applied[0][0].toString(), QStringLiteral("characters"));
    QCOMPARE(second->find_character(QStringLiteral("анна"))->text(QStringLiteral("card")), QStringLiteral("Смотритель маяка"));
    orvel::test::click(other->copy_button);
    QCOMPARE(other_prompter.asked.last().text, QStringLiteral("Карточка в книге уже совпадает."));
    other->reference_list->setCurrentRow(1);
    other_prompter.answers_yes_no = {false};
    orvel::test::click(other->copy_button);
    QCOMPARE(other_prompter.asked.last().title, QStringLiteral("Заменить карточку в книге?"));
    // The lookup ignores case, so it finds the card by "Маяк"; the stored lower-case name shows
    // that the refused replacement changed nothing.
    QCOMPARE(second->find_location(QStringLiteral("Маяк"))->text(QStringLiteral("name")), QStringLiteral("маяк"));
    // Still the one signal from copying Анна: neither the copy that already matched nor the
    // refused one may announce a change.
    QCOMPARE(applied.size(), 1);

    // «Удалить из справочника» asks first and leaves the book's own card alone.
    other_prompter.answers_yes_no = {false};
    // Row 1, chosen above for the copy, is still current, so this removes Маяк.
    orvel::test::click(other->remove_reference_button);
    QCOMPARE(other_prompter.asked.last().title, QStringLiteral("Удалить из справочника?"));
    QCOMPARE(other->reference_list->count(), 2);
    other_prompter.answers_yes_no = {true};
    orvel::test::click(other->remove_reference_button);
    QCOMPARE(items(other->reference_list), QStringList{QStringLiteral("Персонаж · Анна · Book1")});
    QVERIFY(second->find_location(QStringLiteral("Маяк")));

    // «Убрать книгу из серии» asks too; the book's folder stays.
    orvel::test::choose_tab(other->tab_widget, QStringLiteral("Книги"));
    // Row 1 is the second book, the very one this panel is bound to, so a book can be taken out of
    // the series from its own page.
    other->book_list->setCurrentRow(1);
    other_prompter.answers_yes_no = {false};
    orvel::test::click(other->remove_book_button);
    QCOMPARE(other_prompter.asked.last().title, QStringLiteral("Убрать книгу"));
    QCOMPARE(other->book_list->count(), 2);
    other_prompter.answers_yes_no = {true};
    orvel::test::click(other->remove_book_button);
    QCOMPARE(items(other->book_list), QStringList{QStringLiteral("1. Первая · 1 слово")});
    QVERIFY(QFileInfo::exists(second->project_dir()));
}

void TestSeriesPanel::a_later_save_over_another_books_change_is_refused() {
    auto first = make_book(QStringLiteral("Book1"), QStringLiteral("Первая"), QStringLiteral("Раз"));
    auto second = make_book(QStringLiteral("Book2"), QStringLiteral("Вторая"), QStringLiteral("Два"));
    const QString path = series_with({first.get(), second.get()});
    SeriesPanel* one = make_panel(prompter_);
    SeriesPanel* two = make_panel(prompter_);
    // Both panels must read the file before either saves. Only then does the first panel hold an
    // outdated copy once the second has written its notes.
    one->set_storage(first.get());
    two->set_storage(second.get());
    two->notes_edit->setPlainText(QStringLiteral("Маяк гаснет в третьей книге."));
    orvel::test::click(two->save_notes_button);
    QCOMPARE(two->status_label->text(), QStringLiteral("Серия: Сага · заметки сохранены"));

    one->notes_edit->setPlainText(QStringLiteral("Другая заметка"));
    orvel::test::click(one->save_notes_button);
    QCOMPARE(one->status_label->text(),
             QStringLiteral("Файл серии изменился в другой книге. Серия перечитана — повторите действие."));
    // The refused text is not kept: re-reading the file replaces what was typed with the other
    // book's note.
    QCOMPARE(one->notes_edit->toPlainText(), QStringLiteral("Маяк гаснет в третьей книге."));
    QCOMPARE(orvel::load_series(path)["notes"].get<std::string>(), std::string("Маяк гаснет в третьей книге."));
    // Once re-read, the next save goes through.
    one->notes_edit->setPlainText(QStringLiteral("Обе заметки: маяк гаснет."));
    orvel::test::click(one->save_notes_button);
    QCOMPARE(orvel::load_series(path)["notes"].get<std::string>(), std::string("Обе заметки: маяк гаснет."));
}

void TestSeriesPanel::failed_write_is_reported() {
    auto book = make_book(QStringLiteral("Book1"), QStringLiteral("Первая"), QStringLiteral("Раз"));
    const QString path = series_with({book.get()});
    SeriesPanel* panel = make_panel(prompter_);
    panel->set_storage(book.get());
    // The hidden temporary name is taken by a folder: the write cannot happen.
    QVERIFY(QDir().mkpath(dir_->filePath(QStringLiteral(".series.json.tmp/x"))));
    panel->notes_edit->setPlainText(QStringLiteral("Заметка"));
    orvel::test::click(panel->save_notes_button);
    QCOMPARE(prompter_.kinds(), QStringList{QStringLiteral("warning")});
    // Only the fixed beginning is compared; the reason after the line break is left open.
    QVERIFY(prompter_.asked[0].text.startsWith(QStringLiteral("Не удалось сохранить файл серии:\n")));
    // The failed save must leave the old file whole: it still loads, and its notes are still
    // empty.
    QCOMPARE(orvel::load_series(path)["notes"].get<std::string>(), std::string());
    QCOMPARE(panel->book_list->count(), 1);
}

void TestSeriesPanel::missing_and_unreadable_books() {
    auto book = make_book(QStringLiteral("Book1"), QStringLiteral("Первая"), QStringLiteral("Раз"));
    const QString path = series_with({book.get()});
    orvel::SeriesJson data = orvel::load_series(path);
    // Two different failures: "Gone" has no folder at all, while "Broken" gets a folder with a
    // book.db that is not a database. Each keeps its row and number but has its own wording.
    data["books"].push_back({{"path", "Gone"}});
    data["books"].push_back({{"path", "Broken"}});
    orvel::save_series(path, data);
    QDir().mkpath(dir_->filePath(QStringLiteral("Broken")));
    QFile broken(dir_->filePath(QStringLiteral("Broken/book.db")));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("не база данных");
    // Closing flushes the text to disk before the panel tries to open the file.
    broken.close();

    SeriesPanel* panel = make_panel(prompter_);
    panel->set_storage(book.get());
    QCOMPARE(items(panel->book_list),
             QStringList({"1. Первая · 1 слово", "2. Gone · 0 слов · папка не найдена", "3. Broken · книга не читается"}));
    QSignalSpy opened(panel, &SeriesPanel::project_requested);
    // Item 1 is "Gone": a book without a folder cannot be opened, so no request may be sent.
    orvel::test::double_click(panel->book_list, panel->book_list->item(1));
    QCOMPARE(opened.size(), 0);

    // A damaged series file leaves the page as it was.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Opening for writing has emptied the file, so it now holds only "[]". That is valid JSON but
    // an array, which tests the check for an object and not the parser.
    file.write("[]");
    file.close();
    prompter_.answers_text = {path};
    orvel::test::click(panel->open_button);
    QCOMPARE(prompter_.asked.last().text,
             QStringLiteral("Не удалось открыть файл серии:\nФайл серии должен содержать объект JSON."));
    // The three rows loaded before the damage are still there, so a failed load must not clear the
    // list first.
    QCOMPARE(panel->book_list->count(), 3);
}

QTEST_MAIN(TestSeriesPanel)
#include "test_series_panel.moc"
