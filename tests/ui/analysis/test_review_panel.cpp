/*
 * Drives the review page and the appearance map against a real store and checks what a user would
 * see. init() fills a new book with three chapters and four scenes and builds the page unbound; a
 * test then binds it with set_storage(), sets the choosers, clicks, and reads back the lists, the
 * signals, the store and the prompter's record. The expected rows rest on the exact titles, stages
 * and texts written in init(), so a change there has to be carried into the tests. The map dialog
 * is built straight from the store, without the page.
 */
#include "app/core/storage.h"
#include "app/ui/analysis/appearance_map_dialog.h"
#include "app/ui/analysis/review_panel.h"
#include "app/ui/theme/theme.h"
#include "ui/support/failing_store.h"
#include "ui/support/page_fixture.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace orvel;

namespace {

// Takes the rows in list order, so one comparison with a QStringList checks text, order and count
// together; an empty list gives an empty result.
QStringList rows_of(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

}  // namespace

// QObject has to stay the first base for moc. The fixture is a private base and supplies store_,
// page_, prompter_ and dir_, which the tests use directly.
class TestReviewPanel : public QObject, test::PageFixture<ReviewPanel> {
    Q_OBJECT

    qint64 first_ = 0, empty_ = 0;
    // Scene ids in the order scene() adds them: init() writes Утро, День, Вечер, Ночь, so the
    // tests read index 0 as Утро, 1 as День and 3 as Ночь.
    QList<qint64> scenes_;

    // With an empty status no stage is written and the scene keeps the store's own default, which
    // the queue then shows as Задумка. The text goes in by a separate save, since add_scene() is
    // given only the chapter and the title.
    qint64 scene(qint64 chapter, const QString& title, const QString& status, const QString& text) {
        const qint64 id = store_->add_scene(chapter, title);
        store_->save_scene_content(id, text);
        if (!status.isEmpty()) store_->set_scene_status(id, status);
        scenes_ << id;
        return id;
    }

    // The page's checks, as it lists them: the chapter, the logic, everything, the report.
    QPushButton* check_chapter_button() const { return page_->check_buttons().at(0); }
    QPushButton* check_logic_button() const { return page_->check_buttons().at(1); }
    QPushButton* check_all_button() const { return page_->check_buttons().at(2); }
    // The report button is in the same list as the checks, so the loop in
    // unbound_page_is_disabled() covers it too.
    QPushButton* save_report_button() const { return page_->check_buttons().at(3); }

private slots:
    // Leaves the page unbound, so that one test can look at it in that state; the others that use
    // the page call set_storage() first.
    void init() {
        open_book();
        // The tags in this title must come out as plain characters in the queue rows and must not
        // appear raw in a tool tip.
        first_ = store_->add_chapter(QStringLiteral("Первая <b>глава</b>"));
        // Stays without scenes: the chapter check on it gives the single remark that there is no
        // text yet.
        empty_ = store_->add_chapter(QStringLiteral("Пустая"));
        const qint64 third = store_->add_chapter(QStringLiteral("Третья"));
        // «Он он» is the doubled word that the chapter check later reports as one repetition,
        // although the two differ in case.
        scene(first_, QStringLiteral("Утро"), QString(), QStringLiteral("Он он пришёл , да."));
        scene(first_, QStringLiteral("День"), QStringLiteral("Черновик"), QStringLiteral("Тихо."));
        // A finished scene is left out of the queue, so these four scenes give three rows at
        // first.
        scene(third, QStringLiteral("Вечер"), QStringLiteral("Готово"), QStringLiteral("Конец."));
        scene(third, QStringLiteral("Ночь"), QStringLiteral("Черновик"), QStringLiteral("Сон."));
        make_page();
    }
    void cleanup() {
        close_book();
    }

    void unbound_page_is_disabled() {
        QVERIFY(!page_->chapter_chooser()->isEnabled());
        for (QPushButton* button : page_->check_buttons()) QVERIFY(!button->isEnabled());
        QCOMPARE(page_->queue()->count(), 0);
        // The spy is set before the clicks; without a storage they must neither request a scene
        // nor open a prompt.
        QSignalSpy requested(page_.get(), &ReviewPanel::scene_requested);
        click(page_->next_button());
        click(page_->done_button());
        click(save_report_button());
        QCOMPARE(requested.count(), 0);
        QVERIFY(prompter_->asked.isEmpty());
    }

    void reload_keeps_the_authors_place() {
        page_->set_storage(store_.get());
        // Index 2 is Третья, and queue row 2 is Ночь, the last of the three unfinished scenes.
        page_->chapter_chooser()->setCurrentIndex(2);
        page_->queue()->setCurrentRow(2);
        click(check_all_button());
        const QStringList remarks = rows_of(page_->results());
        QVERIFY(!remarks.isEmpty());
        // Written elsewhere: a stage, a new chapter and scene.
        store_->set_scene_status(scenes_[0], QStringLiteral("Редактура"));
        const qint64 added = store_->add_chapter(QStringLiteral("Четвёртая"));
        scene(added, QStringLiteral("Рассвет"), QString(), QStringLiteral("Свет."));
        page_->reload();
        QCOMPARE(rows_of(page_->queue()),
                 (QStringList{"Редактура · Первая <b>глава</b> — Утро", "Черновик · Первая <b>глава</b> — День",
                              "Черновик · Третья — Ночь", "Задумка · Четвёртая — Рассвет"}));
        // The place is checked by the id kept under ROLE and not by the row number, since the
        // queue has grown by a row.
        QCOMPARE(page_->queue()->currentItem()->data(ReviewPanel::ROLE).toLongLong(), scenes_[3]);
        QCOMPARE(page_->chapter_chooser()->count(), 4);
        QCOMPARE(page_->chapter_chooser()->currentText(), QStringLiteral("Третья"));
        // A new full check would count four chapters and five scenes, so equal rows show that
        // reload() left the old remarks alone and did not run the check again.
        QCOMPARE(rows_of(page_->results()), remarks);
        // The scene it stood on gone from the queue: the first row.
        store_->set_scene_status(scenes_[3], QStringLiteral("Готово"));
        page_->reload();
        QCOMPARE(page_->queue()->currentRow(), 0);
    }

    void queue_follows_stage_and_marks() {
        page_->set_storage(store_.get());
        QVERIFY(page_->chapter_chooser()->isEnabled());
        QCOMPARE(page_->chapter_chooser()->count(), 3);
        QCOMPARE(rows_of(page_->queue()),
                 (QStringList{"Задумка · Первая <b>глава</b> — Утро", "Черновик · Первая <b>глава</b> — День",
                              "Черновик · Третья — Ночь"}));
        // The stage filter drops Утро, which is at Задумка, and keeps the two drafts; the first of
        // them becomes current, and the buttons below act on it.
        page_->stage_chooser()->setCurrentText(QStringLiteral("Черновик"));
        QCOMPARE(rows_of(page_->queue()), (QStringList{"Черновик · Первая <b>глава</b> — День", "Черновик · Третья — Ночь"}));
        QCOMPARE(page_->queue()->currentRow(), 0);

        QSignalSpy requested(page_.get(), &ReviewPanel::scene_requested);
        QSignalSpy changed(page_.get(), &ReviewPanel::status_changed);
        click(page_->next_button());
        // takeFirst() also removes the signal from the spy, so the counts at the end cover only
        // what came later.
        QCOMPARE(requested.takeFirst().at(0).toLongLong(), scenes_[1]);
        // Done writes Готово and reports the id. The row then leaves the queue and Ночь moves up
        // to be current, with no reload() called from here.
        click(page_->done_button());
        QCOMPARE(store_->scene(scenes_[1])->text("status"), QStringLiteral("Готово"));
        QCOMPARE(changed.takeFirst().at(0).toLongLong(), scenes_[1]);
        QCOMPARE(rows_of(page_->queue()), QStringList{"Черновик · Третья — Ночь"});
        QCOMPARE(page_->queue()->currentRow(), 0);
        // A double click on a row opens that scene too.
        orvel::test::double_click(page_->queue(), page_->queue()->item(0));
        QCOMPARE(requested.takeFirst().at(0).toLongLong(), scenes_[3]);
        // Корректура is not the final stage, but the filter still stands at Черновик, so the row
        // leaves the queue all the same.
        click(page_->proofreading_button());
        QCOMPARE(store_->scene(scenes_[3])->text("status"), QStringLiteral("Корректура"));
        QCOMPARE(page_->queue()->count(), 0);
        // An empty queue: nothing to open or mark.
        click(page_->next_button());
        click(page_->done_button());
        QCOMPARE(requested.count(), 0);
        // The one signal left is from the proofreading click, which was not taken from the spy;
        // the clicks on the empty queue add none.
        QCOMPARE(changed.count(), 1);
    }

    void refused_status_change_warns() {
        // A locked book refuses the write: the warning names it, the queue and the scene stay.
        page_->set_storage(store_.get());
        QSignalSpy changed(page_.get(), &ReviewPanel::status_changed);
        {
            // Alive only for this click, and gone before the status is read back from the store
            // below.
            test::FailingStore failing(*store_, QStringLiteral("database locked"));
            click(page_->done_button());
        }
        QCOMPARE(prompter_->kinds(), QStringList{"warning"});
        QCOMPARE(prompter_->asked[0].title, QStringLiteral("Статус не изменён"));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(page_->queue()->count(), 3);
        QCOMPARE(store_->scene(scenes_[0])->text("status"), QStringLiteral("Задумка"));
    }

    void checks_show_labelled_remarks() {
        page_->set_storage(store_.get());
        page_->chapter_chooser()->setCurrentIndex(1);
        click(check_chapter_button());
        // A row is the label, a dot and the title, with the detail on a second line; the severity
        // itself is kept under ROLE, here as info.
        QCOMPARE(rows_of(page_->results()), QStringList{"Информация · Текста пока нет\nСначала напишите главу."});
        QCOMPARE(page_->results()->item(0)->data(ReviewPanel::ROLE).toString(), QStringLiteral("info"));

        page_->chapter_chooser()->setCurrentIndex(0);
        click(check_chapter_button());
        const QStringList chapter = rows_of(page_->results());
        QVERIFY(chapter.contains("Ошибка · Слово «он» повторено подряд\nНайдено повторений: 1. Возможно, это опечатка."));
        // Tool tips carry chapter titles: shown as text, never as markup.
        for (int i = 0; i < page_->results()->count(); ++i) {
            QVERIFY(!page_->results()->item(i)->toolTip().contains(QStringLiteral("<b>")));
        }

        click(check_logic_button());
        const QStringList logic_only = rows_of(page_->results());
        // indexOf() with an expression matches the whole row, and a dot does not cross a line
        // break, so the tail of the pattern stands for one line of detail in whatever wording.
        QVERIFY(logic_only.indexOf(QRegularExpression("Совет · Не указана цель: Утро\n.*")) >= 0);
        QVERIFY(!logic_only.contains("Информация · Текста пока нет\nСначала напишите главу."));

        // Reaches beyond the chosen chapter: the first one is still chosen, yet the empty
        // chapter's remark has to appear.
        click(check_all_button());
        const QStringList full = rows_of(page_->results());
        // Chapter remarks, then the logic check, then the manuscript with its map first.
        QVERIFY(full.contains("Информация · Текста пока нет\nСначала напишите главу."));
        QVERIFY(full.contains("Готово · Явных проблем не найдено\nЛокальная проверка главы пройдена."));
        const int logic = full.indexOf(QRegularExpression("Совет · Не указана цель: Утро\n.*"));
        const int map = full.indexOf(QRegularExpression("Информация · Карта рукописи: 3 главы, 4 сцены\n.*"));
        // Above 0 and not from 0: at least one chapter remark has to come before the logic check.
        // A missing row gives -1 and fails as well.
        QVERIFY(logic > 0 && map > logic);

        // A bind clears the results.
        page_->set_storage(store_.get());
        QCOMPARE(page_->results()->count(), 0);
    }

    // No check button is clicked here. Saving has to run the analysis itself and leave the remarks
    // in the results list, from which the expected file text is then built.
    void report_runs_the_analysis_first() {
        page_->set_storage(store_.get());
        const QString path = QDir(dir_->path()).filePath(QStringLiteral("анализ.txt"));
        prompter_->answers_text = {path};
        click(save_report_button());
        QCOMPARE(prompter_->kinds(), QStringList{"save_file"});
        QCOMPARE(prompter_->asked[0].title, QStringLiteral("Сохранить анализ рукописи"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(page_->results()->count() > 3);
        // The file is the heading and the rows joined by blank lines; inside a row the single line
        // break between title and detail stays.
        QStringList expected{QStringLiteral("АНАЛИЗ РУКОПИСИ")};
        expected += rows_of(page_->results());
        QCOMPARE(QString::fromUtf8(bytes), expected.join("\n\n"));
        QVERIFY(!bytes.endsWith('\n'));
        // Compared as raw bytes, so a byte order mark ahead of the heading would fail here, while
        // fromUtf8() above would skip it.
        QVERIFY(bytes.startsWith(QStringLiteral("АНАЛИЗ РУКОПИСИ\n\nОшибка · ").toUtf8()));

        // Cancel writes nothing and asks nothing more.
        prompter_->answers_text = {std::nullopt};
        // An empty optional is the scripted cancel. The only new entry is the second file prompt,
        // with no warning after it.
        click(save_report_button());
        QCOMPARE(prompter_->kinds(), (QStringList{"save_file", "save_file"}));
    }

    void unwritable_report_folder_warns() {
        page_->set_storage(store_.get());
        // A folder that cannot be written to, whoever runs the test: its place is a file.
        const QString folder = QDir(dir_->path()).filePath(QStringLiteral("not-a-folder"));
        // The report's path runs through this plain file, so creating it fails by the rules of the
        // file system and not by permissions, which an administrator could pass.
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString path = QDir(folder).filePath(QStringLiteral("анализ.txt"));
        prompter_->answers_text = {path};
        click(save_report_button());
        QCOMPARE(prompter_->kinds(), (QStringList{"save_file", "warning"}));
        QCOMPARE(prompter_->asked[1].title, QStringLiteral("Отчёт не сохранён"));
        QVERIFY(!prompter_->asked[1].text.isEmpty());
        QVERIFY(!QFile::exists(path));
        // Still zero bytes: the failed save has not written into the file that holds the folder's
        // place.
        QCOMPARE(QFileInfo(folder).size(), 0);
    }

    void appearance_map_dialog() {
        // A scene is titled Утро as well, but no scene text contains the name. Its cell for that
        // chapter stays blank below, so titles are not counted.
        store_->add_character(QStringLiteral("Утро"));
        store_->add_character(QStringLiteral("Сон"));
        // Two mentions in different letter case count as 2 in the first chapter, and the text of
        // Ночь adds 1 in the third, which makes the row 2, blank, 1.
        store_->save_scene_content(scenes_[0], QStringLiteral("Сон и сон."));
        AppearanceMapDialog dialog(*store_);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Карта появлений героев"));
        QTableWidget* table = dialog.table();
        QVERIFY(table);
        QVERIFY(!dialog.empty_state());
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(table->columnCount(), 3);
        QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("Первая <b>глава</b>"));
        // Сон was added second and still comes first, so the rows do not follow the order of
        // adding.
        QCOMPARE(table->verticalHeaderItem(0)->text(), QStringLiteral("Сон"));
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("2"));
        // The theme's selection and its text: readable in every theme.
        QCOMPARE(table->item(0, 0)->background().color(), QColor(current_theme_colors().selection));
        QCOMPARE(table->item(0, 0)->foreground().color(), QColor(current_theme_colors().selection_text));
        QCOMPARE(table->item(0, 1)->text(), QString());
        // No mentions give an empty text and no brush, where a counted cell has the selection
        // colour behind it.
        QCOMPARE(table->item(0, 1)->background().style(), Qt::NoBrush);
        QCOMPARE(table->item(0, 2)->text(), QStringLiteral("1"));
        QVERIFY(!(table->item(0, 0)->flags() & Qt::ItemIsEditable));
        QCOMPARE(table->verticalHeaderItem(1)->text(), QStringLiteral("Утро"));
        QCOMPARE(table->item(1, 0)->text(), QString());

        // Declared before the store and the dialog, so it is destroyed after them and the folder
        // outlives the open book.
        QTemporaryDir other;
        Storage bare(other.path());
        bare.add_chapter(QStringLiteral("Глава"));
        AppearanceMapDialog empty(bare);
        // One chapter but no characters: table() is null and the label takes its place, the
        // reverse of the dialog above.
        QVERIFY(!empty.table());
        QVERIFY(empty.empty_state()->text().startsWith(QStringLiteral("Пока нечего показывать")));
    }
};

// The test class lives in a .cpp, so moc's output for it has to be included below, after the full
// class definition.
QTEST_MAIN(TestReviewPanel)
#include "test_review_panel.moc"
