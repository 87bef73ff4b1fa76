/*
 * Checks the dialog that picks chapters and scenes for export, without running an export. A small
 * book with fixed stages and word counts is written to a real store in a temporary folder, and the
 * expected summaries are sums over it, so changing one scene there changes many of them. The tests
 * open the dialog on that store, work its buttons, search field and stage filter, then read the
 * tree back through one helper. Ticked and visible scenes are compared separately because
 * filtering alone hides rows without unticking them.
 */
#include "app/core/storage.h"
#include "app/ui/exchange/export_selection_dialog.h"
#include "ui/support/page_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// Начало: Утро (Готово, 3 words), Ночь (Черновик, 2), Полдень (Редактура, 1); Пустая: no
// scenes; Финал: Конец (Готово, 4), Эхо (no status, 0).
struct Book {
    // Must stay above the store: members are built in this order and destroyed in reverse, so the
    // folder outlives the store that uses it.
    QTemporaryDir dir;
    Storage store{dir.path()};
    // Chapters and scenes share this map by title, so a repeated title would replace the earlier
    // id. The empty chapter is not recorded.
    QMap<QString, qint64> ids;

    Book() {
        const qint64 start = store.add_chapter(QStringLiteral("Начало"));
        // The double space and the line break each count as one separator, so this text has 3
        // words.
        add(start, QStringLiteral("Утро"), QStringLiteral("Готово"), QStringLiteral("раз  два\nтри"));
        add(start, QStringLiteral("Ночь"), QStringLiteral("Черновик"), QStringLiteral("тёмная ночь"));
        add(start, QStringLiteral("Полдень"), QStringLiteral("Редактура"), QStringLiteral("жара"));
        store.add_chapter(QStringLiteral("Пустая"));
        const qint64 end = store.add_chapter(QStringLiteral("Финал"));
        add(end, QStringLiteral("Конец"), QStringLiteral("Готово"), QStringLiteral("и жили они долго"));
        // With no status and no text, this scene covers the fallback stage name and a count of
        // zero.
        add(end, QStringLiteral("Эхо"), QString(), QString());
        ids[QStringLiteral("Начало")] = start;
        ids[QStringLiteral("Финал")] = end;
    }
    void add(qint64 chapter, const QString& title, const QString& status, const QString& text) {
        const qint64 id = store.add_scene(chapter, title);
        store.set_scene_status(id, status);
        // An empty text is not saved at all, so the scene keeps the content it was created with.
        if (!text.isEmpty()) store.save_scene_content(id, text);
        ids[title] = id;
    }
};

// Returns scene titles in tree order. With want_ticked it lists ticked scenes even if they are
// hidden; otherwise it lists the visible ones, ticked or not.
QStringList scenes(const ExportSelectionDialog& dialog, bool want_ticked) {
    QStringList out;
    for (int i = 0; i < dialog.tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* chapter = dialog.tree->topLevelItem(i);
        for (int j = 0; j < chapter->childCount(); ++j) {
            QTreeWidgetItem* scene = chapter->child(j);
            // Hiding a chapter row does not set the hidden flag of its children, so both flags
            // have to be tested.
            const bool take = want_ticked ? scene->checkState(0) == Qt::Checked : !chapter->isHidden() && !scene->isHidden();
            if (take) out << scene->text(0);
        }
    }
    return out;
}

QPushButton* button(ExportSelectionDialog& dialog, const QString& text) {
    for (QPushButton* candidate : dialog.findChildren<QPushButton*>())
        if (candidate->text() == text) return candidate;
    return nullptr;
}

}  // namespace

class TestExportSelectionDialog : public QObject {
    Q_OBJECT

private slots:
    void rows_and_summary();
    void presets_and_filters_data();
    void presets_and_filters();
    void continue_needs_a_ticked_scene();
    void current_chapter_of_a_deleted_scene_does_nothing();
};

void TestExportSelectionDialog::rows_and_summary() {
    Book book;
    // The scene passed in only defines what "current" means. The dialog still opens with all five
    // scenes ticked.
    ExportSelectionDialog dialog(book.store, book.ids[QStringLiteral("Ночь")]);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Что экспортировать"));
    QCOMPARE(dialog.tree->topLevelItemCount(), 3);
    QTreeWidgetItem* start = dialog.tree->topLevelItem(0);
    // The chapter row adds up its scenes: 3 + 2 + 1 = 6 words.
    QCOMPARE(start->text(2), QStringLiteral("6"));
    QCOMPARE(start->child(0)->text(1), QStringLiteral("Готово"));
    QCOMPARE(start->child(0)->text(2), QStringLiteral("3"));
    // A scene without a status is shown, and counted in the summary, under "Задумка".
    QCOMPARE(dialog.tree->topLevelItem(2)->child(1)->text(1), QStringLiteral("Задумка"));
    // The total is 3 + 2 + 1 + 4 + 0 = 10 words.
    QCOMPARE(dialog.summary_label->text(),
             QStringLiteral("Выбрано: 5 сцен · 10 слов\nЭтапы: Задумка: 1 · Черновик: 1 · Редактура: 1 · Готово: 2"));
    QCOMPARE(dialog.summary_label->objectName(), QStringLiteral("exportSelectionSummary"));
    // A chapter follows its scenes.
    start->child(1)->setCheckState(0, Qt::Unchecked);
    QCOMPARE(start->checkState(0), Qt::PartiallyChecked);
    // Unticking "Ночь" removes its 2 words, 10 - 2 = 8. Its stage drops out of the second line
    // instead of showing zero, and the noun changes form with the number.
    QCOMPARE(dialog.summary_label->text(),
             QStringLiteral("Выбрано: 4 сцены · 8 слов\nЭтапы: Задумка: 1 · Редактура: 1 · Готово: 2"));
    // Ticks also travel downwards: clearing the partly ticked chapter clears the scenes under it.
    start->setCheckState(0, Qt::Unchecked);
    QCOMPARE(scenes(dialog, true), (QStringList{QStringLiteral("Конец"), QStringLiteral("Эхо")}));
    // Chapters with nothing ticked are left out of the selection, so only the last chapter
    // appears, with its scenes in order.
    QCOMPARE(dialog.selection(), (ExportSelection{{book.ids[QStringLiteral("Финал")],
                                                   {book.ids[QStringLiteral("Конец")], book.ids[QStringLiteral("Эхо")]}}}));
}

void TestExportSelectionDialog::presets_and_filters_data() {
    // Steps run from left to right on a dialog that opens with everything ticked and no filter
    // set.
    QTest::addColumn<QStringList>("steps");  // "click:<button>", "search:<text>", "stage:<status>"
    QTest::addColumn<QStringList>("ticked");
    QTest::addColumn<QStringList>("visible");
    QTest::addColumn<QString>("first_line");
    const QStringList all{"Утро", "Ночь", "Полдень", "Конец", "Эхо"};
    QTest::newRow("untick all, then whole book") << QStringList{"click:Снять всё", "click:Вся книга"} << all << all
                                                 << "Выбрано: 5 сцен · 10 слов";
    // The search is dropped as well: every scene is visible again and the summary has no "Найдено"
    // part.
    QTest::newRow("untick all") << QStringList{"search:фин", "click:Снять всё"} << QStringList() << all
                                << "Выбрано: 0 сцен · 0 слов";
    // This preset takes the scenes in "Редактура" and "Готово", 3 + 1 + 4 = 8 words, and resets
    // the stage filter set before it.
    QTest::newRow("for the editor") << QStringList{"stage:Черновик", "click:Для редактора"}
                                    << QStringList{"Утро", "Полдень", "Конец"} << all << "Выбрано: 3 сцены · 8 слов";
    // Unlike the other presets in this table, this one also narrows the list, so the summary
    // reports 2 found. The words are 3 + 4 = 7.
    QTest::newRow("only ready") << QStringList{"click:Только готовые"} << QStringList{"Утро", "Конец"}
                                << QStringList{"Утро", "Конец"} << "Выбрано: 2 сцены · 7 слов · Найдено: 2";
    // The dialog was opened on "Ночь", so the current chapter is the first one: 3 + 2 + 1 = 6
    // words.
    QTest::newRow("current chapter") << QStringList{"search:эхо", "click:Текущая глава"}
                                     << QStringList{"Утро", "Ночь", "Полдень"} << all << "Выбрано: 3 сцены · 6 слов";
    QTest::newRow("current scene") << QStringList{"click:Текущая сцена"} << QStringList{"Ночь"} << all
                                   << "Выбрано: 1 сцена · 2 слова";
    // The chapter title matches, so all its scenes are found; hidden ticked scenes stay ticked.
    QTest::newRow("search hides, never unticks") << QStringList{"search:  ФИНАЛ "} << all
                                                 << QStringList{"Конец", "Эхо"}
                                                 << "Выбрано: 5 сцен · 10 слов · Найдено: 2";
    // Search and stage must both match, which leaves "Утро" and "Конец". Only those two are
    // unticked; the hidden three keep their ticks, with 2 + 1 + 0 = 3 words.
    QTest::newRow("untick the found") << QStringList{"search:о", "stage:Готово", "click:Снять с найденного"}
                                      << QStringList{"Ночь", "Полдень", "Эхо"} << QStringList{"Утро", "Конец"}
                                      << "Выбрано: 3 сцены · 3 слова · Найдено: 2";
    // The reverse case: starting from nothing ticked, only the found scene gains a tick.
    QTest::newRow("tick the found") << QStringList{"click:Снять всё", "search:ночь", "click:Выбрать найденное"}
                                    << QStringList{"Ночь"} << QStringList{"Ночь"} << "Выбрано: 1 сцена · 2 слова · Найдено: 1";
}

void TestExportSelectionDialog::presets_and_filters() {
    QFETCH(QStringList, steps);
    QFETCH(QStringList, ticked);
    QFETCH(QStringList, visible);
    QFETCH(QString, first_line);
    Book book;
    ExportSelectionDialog dialog(book.store, book.ids[QStringLiteral("Ночь")]);
    for (const QString& step : steps) {
        // Takes everything after the first colon with its spaces, so "search:  ФИНАЛ " really
        // types the padding into the field.
        const QString value = step.section(QLatin1Char(':'), 1);
        if (step.startsWith(QStringLiteral("click:"))) {
            QPushButton* pressed = button(dialog, value);
            QVERIFY2(pressed, qPrintable(value));
            orvel::test::click(pressed);
        } else if (step.startsWith(QStringLiteral("search:"))) {
            dialog.search_field->setText(value);
        } else {
            // The value must be one of the box's own entries: findText gives -1 for an unknown
            // text, and that would clear the choice.
            dialog.stage_filter->setCurrentIndex(dialog.stage_filter->findText(value));
        }
    }
    QCOMPARE(scenes(dialog, true), ticked);
    QCOMPARE(scenes(dialog, false), visible);
    QCOMPARE(dialog.summary_label->text().section(QLatin1Char('\n'), 0, 0), first_line);
    // The empty chapter is listed only while no filter runs.
    QCOMPARE(dialog.tree->topLevelItem(1)->isHidden(),
             !dialog.search_field->text().trimmed().isEmpty() || dialog.stage_filter->currentIndex() > 0);
}

void TestExportSelectionDialog::continue_needs_a_ticked_scene() {
    QTemporaryDir dir;
    Storage store(dir.path());
    // The scene gets no status, so the preset for ready scenes finds nothing to tick.
    store.add_scene(store.add_chapter(QStringLiteral("Глава")), QStringLiteral("Черновая"));
    ScriptedPrompter prompter;
    // Without a current scene, the two presets that depend on one must be disabled.
    ExportSelectionDialog dialog(store, std::nullopt, nullptr, &prompter);
    QVERIFY(!dialog.current_chapter_button->isEnabled());
    QVERIFY(!dialog.current_scene_button->isEnabled());
    orvel::test::click(dialog.ready_button);
    QCOMPARE(scenes(dialog, false), QStringList());
    orvel::test::click(dialog.continue_button);
    QCOMPARE(prompter.asked.size(), 1);
    QCOMPARE(prompter.asked[0].title, QStringLiteral("Нечего экспортировать"));
    QCOMPARE(prompter.asked[0].text, QStringLiteral("Выберите хотя бы одну сцену."));
    // Rejected is also the result of a dialog that has not been closed yet, so this shows only
    // that the button did not accept.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // Ticking the scene again lets the same button accept the dialog.
    orvel::test::click(dialog.whole_book_button);
    orvel::test::click(dialog.continue_button);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void TestExportSelectionDialog::current_chapter_of_a_deleted_scene_does_nothing() {
    Book book;
    ExportSelectionDialog dialog(book.store, book.ids[QStringLiteral("Ночь")]);
    // The scene is deleted after the dialog was built, so the dialog still holds an id that the
    // store no longer has.
    book.store.delete_scene(book.ids[QStringLiteral("Ночь")]);
    orvel::test::click(dialog.current_chapter_button);
    // All five rows stay ticked, including the one for the deleted scene, because the tree is not
    // reloaded.
    QCOMPARE(scenes(dialog, true).size(), 5);
}

QTEST_MAIN(TestExportSelectionDialog)
#include "test_export_selection_dialog.moc"
