/*
 * Tests the command palette at two levels: the dialog alone over a small sample list, for ranking,
 * section filter, keys and display, and the studio's own entries, for their content, order and
 * what running one opens. The tests with a book follow one path: fill the folder through a
 * separate Storage, close it, open the folder in the fixture's window, then read the entries or
 * script the prompter to act on the palette and trigger it. The table of entries expected without
 * a project also supplies the expected rows of one book test.
 */
#include "ui/support/studio_fixture.h"

#include "app/core/storage.h"
#include "app/ui/editor/editor.h"
#include "app/ui/page/labels.h"
#include "app/ui/window/command_palette.h"
#include "app/ui/window/palette_commands.h"
#include "app/ui/window/studio_tabs.h"
#include "app/ui/world/cards_panel.h"
#include "app/ui/world/research_panel.h"
#include "app/ui/world/story_promises_panel.h"

#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTextCursor>

using namespace orvel;
using orvel::test::StudioFixture;

namespace {

// Simple mode is off unless asked for; a_character_in_simple_mode passes true to see an entry
// switch it off.
StudioFixture::Options shown(bool simple_mode = false) { return {.simple_mode = simple_mode, .width = 1440}; }

// Asks the controller for its list directly, so entries can be checked without opening the dialog.
QList<PaletteEntry> entries_of(StudioFixture& studio) { return studio.controller<PaletteCommands>()->_palette_entries(); }

// The page of a navigator row, as the studio's context lists them.
QWidget* page_of(StudioFixture& studio, const QString& attribute) {
    for (const StudioContext::StudioTab& tab : studio.context().studio_tabs()) {
        if (tab.attribute == attribute) return tab.page();
    }
    // An unknown attribute gives null, which the callers' casts pass on to their QVERIFY.
    return nullptr;
}

// Called last in the book tests: closing must succeed and leave the studio without a store. A
// failed QVERIFY returns from this helper only, not from the calling test.
void close_book(StudioFixture& studio) {
    QVERIFY(studio.studio->close_project());
    QVERIFY(!studio.store());
}

// Eleven entries with ids 1 to 11 in list order. When `ran` is given, running an entry writes its
// id there; with null the callbacks do nothing. The order matters, because rows that rank equally
// are expected to keep it.
QList<PaletteEntry> sample_entries(int* ran = nullptr) {
    const auto entry = [ran](const QString& title, const QString& hint, const QString& section, int id,
                             const QString& badge = {}) {
        // The lambda holds the pointer, not the number, so the caller's int must outlive the
        // entries.
        return PaletteEntry{title, hint, [ran, id] { if (ran) *ran = id; }, section, QString(), badge, {}};
    };
    return {
        entry("Новая сцена", "Добавить сцену", "Рукопись", 1),
        entry("Прослушать сцену", "Озвучка", "Рукопись", 2),
        entry("Справка", "F1 — подробное руководство", "Действия", 3),
        entry("Сцена", "Текст, сцена и темп работы", "Разделы", 4, "Писать"),
        entry("Утро", "Глава 1 · сцены нет в названии", "Рукопись", 5, "Сцена"),
        entry("Тема: Чернильная ночь", "Цветовой профиль студии", "Действия", 6),
        entry("Атмосфера: Ночь", "Фоновый звук", "Действия", 7),
        entry("Справочник", "Места и лица", "Мир", 8),
        entry("<b>x</b>", "<img src=\"/etc/passwd\">", "Мир", 9),
        entry("", "", "Мир", 10),
        entry("Ёлка", "Праздник", "Мир", 11),
    };
}

}  // namespace

// Qt Test calls a slot ending in _data to fill the table for the slot of the same name and does
// not count it as a test. The class has no fields: each test builds its own palette or studio
// window, so the tests do not depend on their order.
class TestCommandPalette : public QObject {
    Q_OBJECT

private slots:
    void ranking_data();
    void ranking();
    void sections();
    void keys_move_the_current_row();
    void markup_is_shown_literally();
    void previews_data();
    void previews();
    void entries_without_a_project();
    void ctrl_k_inside_the_editor();
    void a_character_in_simple_mode();
    void sections_and_ranking_on_a_book();
    void research_and_note_entries();
    void plot_and_release_entries();
    void esc_runs_nothing();
};

// Two values of `titles` are markers that ranking() treats apart: an empty string means the whole
// list is shown, and "-" means that nothing matches.
void TestCommandPalette::ranking_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("titles");  // the rows, in order, joined by "|"
    QTest::newRow("exact title first") << "справка" << "Справка";
    // Both titles begin with the query, so they keep the sample order: entry 3 before entry 8.
    QTest::newRow("a title start") << "справ" << "Справка|Справочник";
    // "Сцена" begins with the query although it is fourth in the samples. "Новая сцена" and
    // "Прослушать сцену" have it at the start of a later word and keep their order. "Утро" comes
    // last, as only its hint and badge contain it.
    QTest::newRow("starts, then a word, then elsewhere") << "сцен" << "Сцена|Новая сцена|Прослушать сцену|Утро";
    // "Атмосфера: Ночь" contains "ночь" but not "тема", so it drops out.
    QTest::newRow("every token must match") << "тема ночь" << "Тема: Чернильная ночь";
    QTest::newRow("a no-break space splits too") << QString::fromUtf8("тема\u00a0ночь") << "Тема: Чернильная ночь";
    // A query of blanks counts as empty, so all the entries stay listed.
    QTest::newRow("spaces are no query") << "   " << "";
    // These characters have a meaning in regular expressions; here they must be searched as plain
    // text and find nothing.
    QTest::newRow("symbols") << "[(*\\" << "-";
    // Many samples contain "е", so the single row also shows that "ё" is not folded into "е".
    QTest::newRow("Ё finds ё") << "Ё" << "Ёлка";
    QTest::newRow("1000 characters") << QString(1000, QChar(u'я')) << "-";
}

void TestCommandPalette::ranking() {
    QFETCH(QString, query);
    QFETCH(QString, titles);
    CommandPalette palette(sample_entries());
    palette.search->setText(query);
    if (titles.isEmpty()) {
        // All the samples are listed, the one with an empty title included.
        QCOMPARE(palette.shown_titles().size(), 11);
        return;
    }
    if (titles == "-") {
        QVERIFY(palette.shown_titles().isEmpty());
        QCOMPARE(palette.count_label->text(), QStringLiteral("Найдено: 0"));
        // The palette is never shown in this test, so isVisible() would be false for every child;
        // isHidden() tells whether the widget itself was hidden.
        QVERIFY(!palette.empty_label->isHidden());
        QVERIFY(palette.list->isHidden());
        palette._run();  // nothing to run
        QVERIFY(!palette.selected);
        return;
    }
    QCOMPARE(palette.shown_titles().join('|'), titles);
    QCOMPARE(palette.list->currentRow(), 0);
    QVERIFY(palette.empty_label->isHidden());
}

void TestCommandPalette::sections() {
    CommandPalette palette(sample_entries());
    QStringList labels;
    for (int i = 0; i < palette.section->count(); ++i) labels << palette.section->itemText(i);
    // The filter offers the full fixed list, even sections such as "Сюжет" that have no sample
    // entry. The indexes used below depend on this order.
    QCOMPARE(labels, (QStringList{"Все", "Разделы", "Рукопись", "Сюжет", "Мир", "Редактура", "Оформление", "Выпуск", "Действия"}));
    // Index 4 is "Мир". Filtering keeps the sample order and does not drop the entry whose title
    // is empty.
    palette.section->setCurrentIndex(4);
    QCOMPARE(palette.shown_titles(), (QStringList{"Справочник", "<b>x</b>", "", "Ёлка"}));
    palette.section->setCurrentIndex(1);
    QCOMPARE(palette.shown_titles(), QStringList{"Сцена"});
    // A row has three lines: the section in capitals with the badge after it, then the title, then
    // the hint.
    QCOMPARE(palette.list->item(0)->text(), QStringLiteral("РАЗДЕЛЫ  ·  Писать\nСцена\nТекст, сцена и темп работы"));
}

void TestCommandPalette::keys_move_the_current_row() {
    int ran = 0;
    CommandPalette palette(sample_entries(&ran));
    palette.show();
    palette.search->setFocus();
    // This query leaves four rows, 0 to 3, in the order checked by ranking(): "Сцена", "Новая
    // сцена", "Прослушать сцену", "Утро". The arrow keys go to the search field, yet they must
    // move the row in the list.
    palette.search->setText("сцен");
    QTest::keyClick(palette.search, Qt::Key_Down);
    QCOMPARE(palette.list->currentRow(), 1);
    QTest::keyClick(palette.search, Qt::Key_Up);
    // The first Up goes from row 1 to row 0; the second must stay there and not wrap round to the
    // end.
    QTest::keyClick(palette.search, Qt::Key_Up);
    QCOMPARE(palette.list->currentRow(), 0);
    for (int i = 0; i < 6; ++i) QTest::keyClick(palette.search, Qt::Key_Down);
    QCOMPARE(palette.list->currentRow(), 3);  // stays on the last row
    QTest::keyClick(palette.search, Qt::Key_Return);
    QCOMPARE(palette.result(), int(QDialog::Accepted));
    // Row 3 is "Утро", the sample with id 5, which is the number expected in `ran` once the
    // callback is called.
    QCOMPARE(palette.selected_entry->title, QStringLiteral("Утро"));
    QCOMPARE(ran, 0);  // the caller runs it, after the dialog
    palette.selected();
    QCOMPARE(ran, 5);
}

void TestCommandPalette::markup_is_shown_literally() {
    CommandPalette palette(sample_entries());
    palette.search->setText("<b>");
    QCOMPARE(palette.shown_titles(), QStringList{"<b>x</b>"});
    QListWidgetItem* row = palette.list->item(0);
    QVERIFY(row->text().contains("<b>x</b>"));
    // Qt may render a tool tip that looks like HTML as rich text, so the hint has to pass through
    // plain_tool_tip; a raw tag must not be left in it.
    QCOMPARE(row->toolTip(), plain_tool_tip("<img src=\"/etc/passwd\">"));
    QVERIFY(!row->toolTip().contains("<img"));
}

// The rows probe the limit of 86 characters: a text of up to 86 is kept whole, a longer one is cut
// to 85 and given an ellipsis, which makes 86 again.
void TestCommandPalette::previews_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    // The two spaces collapse into one, giving 84 + 1 + 5 = 90 characters, which is over the
    // limit. The first 85 are the 84 letters and that space; the space is dropped before the
    // ellipsis, so 84 letters remain.
    const QString long_card = QString(84, 'a') + "  bcdef";
    // Each run of white space, line breaks included, becomes one space.
    QTest::newRow("short") << "Герой  с\nдвумя строками" << "Герой с двумя строками";
    // Nothing is left once the white space is removed, so the fallback text passed by previews()
    // is returned.
    QTest::newRow("blank") << " \n\n\t " << "Карточка персонажа";
    QTest::newRow("86 exactly") << QString(86, 'a') << QString(86, 'a');
    QTest::newRow("longer: 85 and an ellipsis") << QString(90, 'a') << QString(85, 'a') + "…";
    QTest::newRow("trailing space at the cut") << long_card << QString(84, 'a') + "…";
    // The emoji takes two UTF-16 units, so the text has 84 + 2 + 2 = 88. A cut after 85 would keep
    // half of the pair; that half has to go too, leaving 84 letters and the ellipsis.
    QTest::newRow("a pair at the cut") << QString(84, 'a') + QString::fromUtf8("😀") + "zz" << QString(84, 'a') + "…";
    QTest::newRow("100,000 characters") << QString(100000, 'x') << QString(85, 'x') + "…";
}

void TestCommandPalette::previews() {
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QCOMPARE(PaletteCommands::_palette_preview(value, "Карточка персонажа"), expected);
}

namespace {

// Every entry the palette lists without a project, in its order: title, hint, section and,
// for the studio pages, the badge.
struct ExpectedEntry {
    const char* title;
    const char* hint;
    const char* section;
    // The default is an empty string and not null, because the test reads the first character to
    // decide whether there is a badge.
    const char* badge = "";
};

// The order is part of the expectation, as the entries are compared position by position.
// sections_and_ranking_on_a_book takes its "Мир" rows and its titles with "сцен" from here, so a
// change to this table changes that test as well. The size is checked separately in
// entries_without_a_project and must be kept in step.
const ExpectedEntry ENTRIES_WITHOUT_A_PROJECT[] = {
    {"Новая книга", "Ctrl+N — профиль и первая сцена за один шаг", "Действия"},
    {"Стартовый экран", "Последние книги, импорт и восстановление", "Действия"},
    {"Сохранить", "Ctrl+S — снимок в историю версий", "Рукопись"},
    {"Поисковый центр рукописи", "Ctrl+Shift+F · точные вхождения и смысловой поиск", "Рукопись"},
    {"Замена по всей книге", "Ctrl+Shift+H — с предпросмотром и копией", "Рукопись"},
    {"Комментарий к выделению", "Ctrl+Alt+M — заметка без изменения текста", "Редактура"},
    {"Предложить замену", "Ctrl+Alt+R — вариант для принятия или отклонения", "Редактура"},
    {"Новая глава", "Добавить главу в конец книги", "Рукопись"},
    {"Новая сцена", "Добавить сцену в текущую главу", "Рукопись"},
    {"История версий сцены", "До 100 снимков текущей сцены", "Рукопись"},
    {"Цель книги", "Объём и срок с мягким прогнозом", "Рукопись"},
    {"Название и автор книги", "Для заголовка и экспорта", "Рукопись"},
    {"Готовность рукописи", "Оценка 0–100 и конкретные шаги до выпуска", "Выпуск"},
    {"Карта появлений героев", "Кто в каких главах упоминается", "Мир"},
    {"Вставить структуру сюжета", "Три акта, путь героя или детектив — скелет книги", "Рукопись"},
    {"Сюжетные обещания", "Завязки, вопросы и сцены-развязки", "Сюжет"},
    {"Прослушать сцену", "Озвучка системным голосом, без интернета", "Рукопись"},
    {"Остановить озвучку", "", "Рукопись"},
    {"Спринт письма", "Таймер на 15–45 минут со счётом слов", "Рукопись"},
    {"Что мне делать дальше?", "Короткие подсказки по проекту", "Действия"},
    {"Экспортировать книгу", "DOCX, EPUB, FB2, Markdown или TXT", "Выпуск"},
    {"Печатный PDF с настройками", "Страница, шрифт, предпросмотр и профили вёрстки", "Выпуск"},
    {"Передать книгу на другое устройство", "Один проект ORVEL для ПК и Android", "Рукопись"},
    {"Обновить книгу с другого устройства", "Применить изменения без дублирования сцен", "Рукопись"},
    {"Создать пакет для редактора", "Офлайн-HTML для комментариев и замен", "Редактура"},
    {"Импортировать правки редактора", "Комментарии и предложения из JSON", "Редактура"},
    {"История редакторских раундов", "Редактор, источник и состав каждого импорта", "Редактура"},
    {"Создать пакет для передачи", "Один проверенный ZIP", "Выпуск"},
    {"Восстановить книгу из пакета", "Из ZIP или файла копии", "Выпуск"},
    {"Резервная копия сейчас", "Копия базы в папку backups", "Действия"},
    {"Восстановить резервную копию", "С аварийной копией текущего состояния", "Действия"},
    {"Здоровье проекта", "База, копии, место на диске", "Действия"},
    {"Зашифровать проект", "Пароль на всю книгу", "Действия"},
    {"Настройки программы", "Темы, цвета, типографика, сохранение и атмосфера", "Действия"},
    {"Настройки ИИ", "Ключ, модель, готовые профили", "Действия"},
    {"Обновить карточки (только новое)", "ИИ читает изменённые сцены", "Мир"},
    {"Пересканировать всю книгу", "ИИ заново читает все сцены", "Мир"},
    {"Проверить противоречия", "ИИ ищет несостыковки по книге", "Редактура"},
    {"Быстрая проверка сцены", "Орфография и пунктуация без интернета", "Редактура"},
    {"ИИ-проверка открытой сцены", "Орфография, стиль и логика с выделением", "Редактура"},
    {"Что написать дальше", "Три направления продолжения от ИИ", "Редактура"},
    // The writing tools.
    {"Пересказать сцену", "ИИ-инструмент", "Действия"},
    {"Советы по стилю сцены", "ИИ-инструмент", "Действия"},
    {"Идеи: что дальше в сцене", "ИИ-инструмент", "Действия"},
    {"Придумать имена персонажей", "ИИ-инструмент", "Действия"},
    {"Аннотация и слоганы книги", "ИИ-инструмент", "Действия"},
    {"Куда движется сюжет", "ИИ-инструмент", "Действия"},
    // Modes and themes.
    {"Основной режим", "F10 — книга и редактор без профессиональной панели", "Действия"},
    {"Режим «Не отвлекать»", "F11 — полный экран", "Действия"},
    {"Тема: Кастовир", "Цветовой профиль студии", "Действия"},
    {"Тема: Чернильная ночь", "Цветовой профиль студии", "Действия"},
    {"Тема: Графит и золото", "Цветовой профиль студии", "Действия"},
    {"Тема: Белая редакция", "Цветовой профиль студии", "Действия"},
    {"Тема: Бумага и киноварь", "Цветовой профиль студии", "Действия"},
    {"Справка", "F1 — подробное руководство", "Действия"},
    {"Сайт ORVEL", "Официальная страница и загрузки", "Действия"},
    // Ambience.
    {"Атмосфера: тишина", "Выключить фоновый звук", "Действия"},
    {"Атмосфера: Дождь", "Фоновый звук", "Действия"},
    {"Атмосфера: Камин", "Фоновый звук", "Действия"},
    {"Атмосфера: Ночь", "Фоновый звук", "Действия"},
    {"Атмосфера: Ветер", "Фоновый звук", "Действия"},
    {"Атмосфера: Лес", "Фоновый звук", "Действия"},
    {"Атмосфера: Поезд", "Фоновый звук", "Действия"},
    {"Атмосфера: Корабль", "Фоновый звук", "Действия"},
    {"Атмосфера: Космос", "Фоновый звук", "Действия"},
    {"Атмосфера: свой звук", "Выбрать аудиофайл и повторять по кругу", "Действия"},
    // The studio pages, in the tab registry's order, each with its group's description.
    {"Сцена", "Текст, сцена и темп работы", "Разделы", "Писать"},
    {"Ассистент", "Текст, сцена и темп работы", "Разделы", "Писать"},
    {"Хронология", "Хронология, доска, линии и обещания", "Разделы", "Сюжет"},
    {"Доска", "Хронология, доска, линии и обещания", "Разделы", "Сюжет"},
    {"Линии", "Хронология, доска, линии и обещания", "Разделы", "Сюжет"},
    {"Обещания", "Хронология, доска, линии и обещания", "Разделы", "Сюжет"},
    {"Персонажи", "Герои, места и отношения", "Разделы", "Мир"},
    {"Места", "Герои, места и отношения", "Разделы", "Мир"},
    {"Связи", "Герои, места и отношения", "Разделы", "Мир"},
    {"Серия", "Публикация, поиск и защита", "Разделы", "Выпуск"},
    {"Исследования", "Обложка и иллюстрации", "Разделы", "Оформление"},
    {"ИИ-правки", "Проверка, цели и заметки", "Разделы", "Редактура"},
    {"Анализатор", "Проверка, цели и заметки", "Разделы", "Редактура"},
    {"Правки", "Проверка, цели и заметки", "Разделы", "Редактура"},
    {"Цели", "Проверка, цели и заметки", "Разделы", "Редактура"},
    {"Заметки", "Проверка, цели и заметки", "Разделы", "Редактура"},
    {"Статистика", "Текст, сцена и темп работы", "Разделы", "Писать"},
    {"Обложка", "Обложка и иллюстрации", "Разделы", "Оформление"},
    {"Арты", "Обложка и иллюстрации", "Разделы", "Оформление"},
    {"Публикация", "Публикация, поиск и защита", "Разделы", "Выпуск"},
    {"Выпуск", "Публикация, поиск и защита", "Разделы", "Выпуск"},
    {"Приватность", "Публикация, поиск и защита", "Разделы", "Выпуск"},
};

}  // namespace

void TestCommandPalette::entries_without_a_project() {
    // Guards the table itself, so that a row lost or added by accident is noticed before the
    // comparison with the studio.
    QCOMPARE(int(std::size(ENTRIES_WITHOUT_A_PROJECT)), 88);
    QStringList expected;
    for (const ExpectedEntry& entry : ENTRIES_WITHOUT_A_PROJECT) {
        const QString title = QString::fromUtf8(entry.title);
        QString line = QStringList{title, QString::fromUtf8(entry.hint), QString::fromUtf8(entry.section)}.join(" | ");
        // The badge is joined only when there is one. The studio's entries are put together by the
        // same rule below, so the two lists can be compared as text.
        if (*entry.badge) line += " | " + QString::fromUtf8(entry.badge);
        expected << line;
    }

    StudioFixture shell(shown());
    const QList<PaletteEntry> entries = entries_of(shell);
    // From here on this list hides the helper shown() inside the function, so the fixture has to
    // be built above it.
    QStringList shown;
    for (const PaletteEntry& entry : entries) {
        QString line = QStringList{entry.title, entry.hint, entry.section}.join(" | ");
        if (!entry.badge.isEmpty()) line += " | " + entry.badge;
        shown << line;
        if (entry.section == QStringLiteral("Разделы")) {
            // The keywords of a page entry are a fixed phrase followed by its badge, for example
            // "открыть вкладку панель студия Мир". The other entries without a project have none.
            QCOMPARE(entry.keywords, "открыть вкладку панель студия " + entry.badge);
        } else {
            QVERIFY(entry.keywords.isEmpty());
        }
        QVERIFY(entry.callback);
    }
    // Compared line by line first, so a failure names the first entry out of place.
    for (int i = 0; i < std::min(shown.size(), expected.size()); ++i) QCOMPARE(shown[i], expected[i]);
    // The loop above stops at the end of the shorter list; this comparison also catches entries
    // missing or left over after that point.
    QCOMPARE(shown, expected);

    CommandPalette palette(entries);
    // With no query and no section chosen, the dialog must list and count everything it was given
    // and start on the first row.
    QCOMPARE(palette.count_label->text(), QStringLiteral("Найдено: %1").arg(expected.size()));
    QCOMPARE(palette.list->currentRow(), 0);
    QCOMPARE(palette.shown_titles().size(), expected.size());
}

void TestCommandPalette::ctrl_k_inside_the_editor() {
    StudioFixture shell(shown());
    shell.editor().setPlainText("Начало строки и её конец");
    shell.editor().setFocus();
    QTextCursor caret = shell.editor().textCursor();
    // Position 6 is just after "Начало", so there is text to the right of the caret. In Qt's text
    // editors Ctrl+K can delete to the end of the line, and the unchanged text checked below shows
    // that the palette got the key instead.
    caret.setPosition(6);
    shell.editor().setTextCursor(caret);
    // Focus may arrive only after events have been processed, so it is waited for before the key
    // is sent.
    QTRY_VERIFY(shell.editor().hasFocus());
    QTest::keyClick(&shell.editor(), Qt::Key_K, Qt::ControlModifier);
    QCOMPARE(shell.prompter->kinds(), QStringList{"dialog"});
    QCOMPARE(shell.prompter->asked.last().title, QStringLiteral("Навигатор ORVEL"));
    QCOMPARE(shell.editor().toPlainText(), QStringLiteral("Начало строки и её конец"));
    // In focus mode too, with the menus out of reach.
    shell.action("focus_mode")->setChecked(true);
    QTest::keyClick(&shell.editor(), Qt::Key_K, Qt::ControlModifier);
    QCOMPARE(shell.prompter->kinds(), (QStringList{"dialog", "dialog"}));
}

void TestCommandPalette::a_character_in_simple_mode() {
    StudioFixture shell(shown(true));
    const QString folder = shell.dir.filePath("Книга");
    test::make_book(folder, "Книга");
    qint64 marta = 0;
    {
        // The book is filled through a Storage of its own, which is closed before the studio opens
        // the same folder. The new character's id is kept for the check at the end.
        Storage store(folder);
        store.add_character("Анна", "Первая по алфавиту: выбрана, пока не выбрали другую.");
        marta = store.add_character("Марта Ильина", "Проводница ночного поезда.");
        QVERIFY(store.close().ok);
    }
    shell.studio->open_project(folder);
    QVERIFY(shell.action("simple_mode")->isChecked());
    // The prompter hands the palette to this function in place of a user. The cast is unchecked,
    // so it relies on the palette being the dialog that is asked first.
    shell.prompter->answers_dialog = {[](QDialog& dialog) {
        auto& palette = static_cast<CommandPalette&>(dialog);
        palette.search->setText("марта");
        QCOMPARE(palette.list->item(0)->text(), QStringLiteral("МИР  ·  Персонаж\nМарта Ильина\nПроводница ночного поезда."));
        palette._run();
    }};
    shell.trigger("palette");
    // Simple mode was on when the entry ran; going to a character must switch it off, both in the
    // action and in the settings.
    QVERIFY(!shell.action("simple_mode")->isChecked());
    // The fallback is true, so a missing key would fail here as well: the value false must really
    // have been stored.
    QCOMPARE(shell.settings->get_bool("simple_mode", true), false);
    QDockWidget* dock = shell.studio_dock();
    QVERIFY(!dock->isHidden());
    QCOMPARE(dock->width(), 350);
    QCOMPARE(shell.tabs()->currentWidget(), page_of(shell, "characters_tab"));
    QCOMPARE(shell.tabs()->currentGroup(), QStringLiteral("Мир"));
    auto* cards = dynamic_cast<CardTab*>(page_of(shell, "characters_tab"));
    QVERIFY(cards);
    // "Анна" comes first by name, so this holds only if the entry chose its own character and did
    // not merely open the page.
    QCOMPARE(cards->selected_id(), std::optional<qint64>(marta));
    close_book(shell);
}

// The section "Мир" and the query "сцен" on a book, over the window's own entries.
void TestCommandPalette::sections_and_ranking_on_a_book() {
    StudioFixture shell(shown());
    const QString folder = shell.dir.filePath("Книга");
    QVERIFY(QDir().mkpath(folder));
    {
        Storage store(folder);
        const qint64 chapter = store.add_chapter("Глава 1");
        store.add_scene(chapter, "Перрон");
        store.add_location("Вокзал", "Каменный, с часами.");
        store.add_character("Анна");
        QVERIFY(store.close().ok);
    }
    shell.studio->open_project(folder);
    // Expected rows of "Мир": those from the table in its order, then the book's character, then
    // its location, although the location was stored first.
    QStringList world;
    for (const ExpectedEntry& entry : ENTRIES_WITHOUT_A_PROJECT) {
        if (QString::fromUtf8(entry.section) == "Мир")
            world << QString::fromUtf8(entry.title);
    }
    world << "Анна" << "Вокзал";
    QStringList word_starts;  // titles with a word starting "сцен", in the given order
    for (const ExpectedEntry& entry : ENTRIES_WITHOUT_A_PROJECT) {
        const QString title = QString::fromUtf8(entry.title);
        // Leaves out "Сцена" itself, which begins with the word, and looks for the word after a
        // space. Eight titles of the table qualify, from "Новая сцена" to "Идеи: что дальше в
        // сцене".
        if (!title.startsWith("Сцен") && title.contains(" сцен")) word_starts << title;
    }
    shell.prompter->answers_dialog = {[&](QDialog& dialog) {
        auto& palette = static_cast<CommandPalette&>(dialog);
        palette.section->setCurrentIndex(palette.section->findText("Мир"));
        QCOMPARE(palette.shown_titles(), world);
        // Back to "Все", since the section would otherwise go on limiting the search below.
        palette.section->setCurrentIndex(0);
        palette.search->setText("сцен");
        const QStringList shown = palette.shown_titles();
        // With eight such titles the first nine rows are fixed: "Сцена", then the eight in table
        // order. "Перрон" must therefore stand at an index above 8; if it were absent, indexOf
        // would give -1 and fail the same check.
        QCOMPARE(shown.mid(0, 1 + word_starts.size()), QStringList{"Сцена"} + word_starts);
        // The scene's title lacks the word: it is found by its keywords, after every title.
        QVERIFY(shown.indexOf("Перрон") > word_starts.size());
        QCOMPARE(palette.count_label->text(), QStringLiteral("Найдено: %1").arg(shown.size()));
        palette.reject();
    }};
    shell.trigger("palette");
    close_book(shell);
}

// Research records and saved notes: newest first, as the store lists them; a record opens
// the archive at itself.
void TestCommandPalette::research_and_note_entries() {
    StudioFixture shell(shown());
    const QString folder = shell.dir.filePath("Книга");
    test::make_book(folder, "Книга");
    qint64 lighthouse = 0;
    {
        Storage store(folder);
        // The three records cover the cases of the hint: a note without an address, an address
        // together with a note, and neither of them.
        lighthouse = store.add_research_item("Маяк", "Источник", "", "Огонь виден\nза 20 миль");
        store.add_research_item("Порт", "Ссылка", "https://example.com/port", "заметка");
        store.add_research_item("Пусто", "Заметка");
        store.add_favorite("Она сказала:\n«Нет».");
        store.add_favorite("идея сцены", "заметка");
        QVERIFY(store.close().ok);
    }
    shell.studio->open_project(folder);
    QStringList rows;
    // The book's records and notes are picked out by the beginning of their keywords, which leaves
    // their order in the palette as it was.
    for (const PaletteEntry& entry : entries_of(shell)) {
        if (entry.keywords.startsWith("исследование архив") || entry.keywords.startsWith("заметка цитата")) {
            rows << QStringList{entry.title, entry.hint, entry.section, entry.badge, entry.keywords}.join(" | ");
        }
    }
    // The hint gives the kind, then the address, or else the note on one line, or else "Без
    // источника". For "Порт" the address wins, and the note is found only in the keywords. Titles
    // and hints have line breaks turned into spaces, while keywords keep the text as stored; an
    // empty address leaves two spaces in a row there.
    QCOMPARE(rows, (QStringList{
                       "Пусто | Заметка · Без источника | Оформление | Заметка | исследование архив источник  ",
                       "Порт | Ссылка · https://example.com/port | Оформление | Ссылка | исследование архив источник "
                       "https://example.com/port заметка",
                       "Маяк | Источник · Огонь виден за 20 миль | Оформление | Источник | исследование архив источник  "
                       "Огонь виден\nза 20 миль",
                       "идея сцены | Заметка | Редактура | Заметка | заметка цитата избранное идея сцены",
                       "Она сказала: «Нет». | Цитата | Редактура | Заметка | заметка цитата избранное Она сказала:\n«Нет».",
                   }));
    shell.prompter->answers_dialog = {[](QDialog& dialog) {
        auto& palette = static_cast<CommandPalette&>(dialog);
        palette.search->setText("маяк");
        palette._run();
    }};
    shell.trigger("palette");
    auto* research = dynamic_cast<ResearchPanel*>(page_of(shell, "research_panel"));
    QVERIFY(research);
    QCOMPARE(shell.tabs()->currentWidget(), research);
    // "Маяк" is the oldest record and so the last of the three, which means that a panel merely
    // standing on the newest one would not pass.
    QCOMPARE(research->current_id(), std::optional<qint64>(lighthouse));
    QCOMPARE(research->title_edit->text(), QStringLiteral("Маяк"));
    close_book(shell);
}

void TestCommandPalette::plot_and_release_entries() {
    StudioFixture shell(shown());
    const QString folder = shell.dir.filePath("Книга");
    test::make_book(folder, "Книга");
    qint64 promise = 0;
    {
        Storage store(folder);
        // The description is stored with stray blanks and a line break, and the hint must show it
        // as "Долгая линия мести". The next plotline has no description and gets a general hint.
        store.add_plotline("Месть", "#aa0000", "   Долгая\n линия   мести ");
        store.add_plotline("Дорога");
        store.add_story_promise("Кто стрелял?", "Тайна", "planned", {}, {}, "ружьё на стене");
        promise = store.add_story_promise("Письмо", "Деталь", "dropped");
        // Tasks are expected in an order other than the one they are added in: "Обложка", still
        // open and due earlier, comes before "Вычитка". An open task shows its date, 2026-02-01 as
        // 01.02.2026; a finished one shows "Готово" instead.
        const qint64 task = store.add_publication_task("Вычитка", "2026-03-01", "Редактура");
        store.add_publication_task("Обложка", "2026-02-01", "Оформление");
        store.set_publication_task_done(task, true);
        QVERIFY(store.close().ok);
    }
    shell.studio->open_project(folder);
    QStringList rows;
    for (const PaletteEntry& entry : entries_of(shell)) {
        // Only plotlines, promises and tasks carry these three badges, so the other entries drop
        // out and the rest keep the palette's order.
        if (entry.badge == "Линия" || entry.badge == "Обещание" || entry.badge == "Задача")
            rows << entry.section + " | " + entry.badge + " | " + entry.title + " | " + entry.hint;
    }
    QCOMPARE(rows, (QStringList{
                       "Сюжет | Линия | Месть | Долгая линия мести",
                       "Сюжет | Линия | Дорога | Сюжетная линия",
                       "Сюжет | Обещание | Кто стрелял? | Тайна · Развязка намечена",
                       "Сюжет | Обещание | Письмо | Деталь · Снято",
                       "Выпуск | Задача | Обложка | Оформление · 01.02.2026",
                       "Выпуск | Задача | Вычитка | Редактура · Готово",
                   }));
    // A promise opens its page at that promise; the note is searched, never shown.
    shell.prompter->answers_dialog = {[](QDialog& dialog) {
        auto& palette = static_cast<CommandPalette&>(dialog);
        palette.search->setText("письмо");
        QCOMPARE(palette.list->item(0)->text(), QStringLiteral("СЮЖЕТ  ·  Обещание\nПисьмо\nДеталь · Снято"));
        palette._run();
    }};
    shell.trigger("palette");
    auto* promises = qobject_cast<StoryPromisesPanel*>(page_of(shell, "story_promises_panel"));
    QVERIFY(promises);
    QCOMPARE(shell.tabs()->currentWidget(), promises);
    // The promise was added second, so its page has to move to it and not just open.
    QCOMPARE(promises->selected_promise(), std::optional<qint64>(promise));
    close_book(shell);
}

void TestCommandPalette::esc_runs_nothing() {
    StudioFixture shell(shown());
    shell.prompter->answers_dialog = {[](QDialog& dialog) {
        auto& palette = static_cast<CommandPalette&>(dialog);
        // The query finds the entry that would turn simple mode on. Escape closes the palette with
        // that row at hand, and the mode must still be off afterwards.
        palette.search->setText("основной режим");
        QTest::keyClick(&palette, Qt::Key_Escape);
    }};
    shell.trigger("palette");
    QVERIFY(!shell.action("simple_mode")->isChecked());
}

// The class with Q_OBJECT is defined in a .cpp file, so its generated moc code has to be included
// after it; otherwise the meta-object is missing when linking.
QTEST_MAIN(TestCommandPalette)
#include "test_command_palette.moc"
