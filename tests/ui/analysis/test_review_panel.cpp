#include "app/core/storage.h"
#include "app/ui/analysis/appearance_map_dialog.h"
#include "app/ui/analysis/review_panel.h"
#include "ui/support/failing_store.h"
#include "ui/support/scripted_prompter.h"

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

QStringList rows_of(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

}  // namespace

class TestReviewPanel : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<Storage> store_;
    std::unique_ptr<ReviewPanel> panel_;
    test::ScriptedPrompter prompter_;
    qint64 first_ = 0, empty_ = 0;
    QList<qint64> scenes_;

    qint64 scene(qint64 chapter, const QString& title, const QString& status, const QString& text) {
        const qint64 id = store_->add_scene(chapter, title);
        store_->save_scene_content(id, text);
        if (!status.isEmpty()) store_->set_scene_status(id, status);
        scenes_ << id;
        return id;
    }

private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        store_ = std::make_unique<Storage>(dir_->path());
        first_ = store_->add_chapter(QStringLiteral("Первая <b>глава</b>"));
        empty_ = store_->add_chapter(QStringLiteral("Пустая"));
        const qint64 third = store_->add_chapter(QStringLiteral("Третья"));
        scene(first_, QStringLiteral("Утро"), QString(), QStringLiteral("Он он пришёл , да."));
        scene(first_, QStringLiteral("День"), QStringLiteral("Черновик"), QStringLiteral("Тихо."));
        scene(third, QStringLiteral("Вечер"), QStringLiteral("Готово"), QStringLiteral("Конец."));
        scene(third, QStringLiteral("Ночь"), QStringLiteral("Черновик"), QStringLiteral("Сон."));
        prompter_ = test::ScriptedPrompter();
        panel_ = std::make_unique<ReviewPanel>();
        panel_->set_prompter([this]() -> Prompter& { return prompter_; });
    }
    void cleanup() {
        panel_.reset();
        store_.reset();
    }

    void unbound_page_is_disabled() {
        QVERIFY(!panel_->chapter_chooser()->isEnabled());
        for (QPushButton* button : panel_->check_buttons()) QVERIFY(!button->isEnabled());
        QCOMPARE(panel_->queue()->count(), 0);
        QSignalSpy requested(panel_.get(), &ReviewPanel::scene_requested);
        panel_->next_button()->click();
        panel_->done_button()->click();
        panel_->save_report();
        QCOMPARE(requested.count(), 0);
        QVERIFY(prompter_.asked.isEmpty());
    }

    void queue_follows_stage_and_marks() {
        panel_->set_storage(store_.get());
        QVERIFY(panel_->chapter_chooser()->isEnabled());
        QCOMPARE(panel_->chapter_chooser()->count(), 3);
        QCOMPARE(rows_of(panel_->queue()),
                 (QStringList{"Задумка · Первая <b>глава</b> — Утро", "Черновик · Первая <b>глава</b> — День",
                              "Черновик · Третья — Ночь"}));
        panel_->stage_chooser()->setCurrentText(QStringLiteral("Черновик"));
        QCOMPARE(rows_of(panel_->queue()), (QStringList{"Черновик · Первая <b>глава</b> — День", "Черновик · Третья — Ночь"}));
        QCOMPARE(panel_->queue()->currentRow(), 0);

        QSignalSpy requested(panel_.get(), &ReviewPanel::scene_requested);
        QSignalSpy changed(panel_.get(), &ReviewPanel::status_changed);
        panel_->next_button()->click();
        QCOMPARE(requested.takeFirst().at(0).toLongLong(), scenes_[1]);
        panel_->done_button()->click();
        QCOMPARE(store_->scene(scenes_[1])->text("status"), QStringLiteral("Готово"));
        QCOMPARE(changed.takeFirst().at(0).toLongLong(), scenes_[1]);
        QCOMPARE(rows_of(panel_->queue()), QStringList{"Черновик · Третья — Ночь"});
        QCOMPARE(panel_->queue()->currentRow(), 0);
        panel_->proofreading_button()->click();
        QCOMPARE(store_->scene(scenes_[3])->text("status"), QStringLiteral("Корректура"));
        QCOMPARE(panel_->queue()->count(), 0);
        // An empty queue: nothing to open or mark.
        panel_->next_button()->click();
        panel_->done_button()->click();
        QCOMPARE(requested.count(), 0);
        QCOMPARE(changed.count(), 1);
    }

    void refused_status_change_warns() {
        // A locked book refuses the write: the warning names it, the queue and the scene stay.
        panel_->set_storage(store_.get());
        QSignalSpy changed(panel_.get(), &ReviewPanel::status_changed);
        {
            test::FailingStore failing(*store_, QStringLiteral("database locked"));
            panel_->done_button()->click();
        }
        QCOMPARE(prompter_.kinds(), QStringList{"warning"});
        QCOMPARE(prompter_.asked[0].title, QStringLiteral("Статус не изменён"));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(panel_->queue()->count(), 3);
        QCOMPARE(store_->scene(scenes_[0])->text("status"), QStringLiteral("Задумка"));
    }

    void checks_show_labelled_remarks() {
        panel_->set_storage(store_.get());
        panel_->chapter_chooser()->setCurrentIndex(1);
        panel_->run_text_check();
        QCOMPARE(rows_of(panel_->results()), QStringList{"Информация · Текста пока нет\nСначала напишите главу."});
        QCOMPARE(panel_->results()->item(0)->data(ReviewPanel::ROLE).toString(), QStringLiteral("info"));

        panel_->chapter_chooser()->setCurrentIndex(0);
        panel_->run_text_check();
        const QStringList chapter = rows_of(panel_->results());
        QVERIFY(chapter.contains("Ошибка · Слово «он» повторено подряд\nНайдено повторений: 1. Возможно, это опечатка."));
        // Tool tips carry chapter titles: shown as text, never as markup.
        for (int i = 0; i < panel_->results()->count(); ++i) {
            QVERIFY(!panel_->results()->item(i)->toolTip().contains(QStringLiteral("<b>")));
        }

        panel_->run_full_check();
        const QStringList full = rows_of(panel_->results());
        // Chapter remarks, then the logic check, then the manuscript with its map first.
        QVERIFY(full.contains("Информация · Текста пока нет\nСначала напишите главу."));
        QVERIFY(full.contains("Готово · Явных проблем не найдено\nЛокальная проверка главы пройдена."));
        const int logic = full.indexOf(QRegularExpression("Совет · Не указана цель: Утро\n.*"));
        const int map = full.indexOf(QRegularExpression("Информация · Карта рукописи: 3 глав, 4 сцен\n.*"));
        QVERIFY(logic > 0 && map > logic);

        // A bind clears the results.
        panel_->set_storage(store_.get());
        QCOMPARE(panel_->results()->count(), 0);
    }

    void report_runs_the_analysis_first() {
        panel_->set_storage(store_.get());
        const QString path = QDir(dir_->path()).filePath(QStringLiteral("анализ.txt"));
        prompter_.answers_text = {path};
        panel_->save_report();
        QCOMPARE(prompter_.kinds(), QStringList{"save_file"});
        QCOMPARE(prompter_.asked[0].title, QStringLiteral("Сохранить анализ рукописи"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(panel_->results()->count() > 3);
        QStringList expected{QStringLiteral("АНАЛИЗ РУКОПИСИ")};
        expected += rows_of(panel_->results());
        QCOMPARE(QString::fromUtf8(bytes), expected.join("\n\n"));
        QVERIFY(!bytes.endsWith('\n'));
        QVERIFY(bytes.startsWith(QStringLiteral("АНАЛИЗ РУКОПИСИ\n\nОшибка · ").toUtf8()));

        // Cancel writes nothing and asks nothing more.
        prompter_.answers_text = {std::nullopt};
        panel_->save_report();
        QCOMPARE(prompter_.kinds(), (QStringList{"save_file", "save_file"}));
    }

    void unwritable_report_folder_warns() {
        panel_->set_storage(store_.get());
        // A folder that cannot be written to, whoever runs the test: its place is a file.
        const QString folder = QDir(dir_->path()).filePath(QStringLiteral("not-a-folder"));
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString path = QDir(folder).filePath(QStringLiteral("анализ.txt"));
        prompter_.answers_text = {path};
        panel_->save_report();
        QCOMPARE(prompter_.kinds(), (QStringList{"save_file", "warning"}));
        QCOMPARE(prompter_.asked[1].title, QStringLiteral("Отчёт не сохранён"));
        QVERIFY(!prompter_.asked[1].text.isEmpty());
        QVERIFY(!QFile::exists(path));
        QCOMPARE(QFileInfo(folder).size(), 0);
    }

    void appearance_map_dialog() {
        store_->add_character(QStringLiteral("Утро"));
        store_->add_character(QStringLiteral("Сон"));
        store_->save_scene_content(scenes_[0], QStringLiteral("Сон и сон."));
        AppearanceMapDialog dialog(*store_);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Карта появлений героев"));
        QTableWidget* table = dialog.table();
        QVERIFY(table);
        QVERIFY(!dialog.empty_state());
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(table->columnCount(), 3);
        QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("Первая <b>глава</b>"));
        QCOMPARE(table->verticalHeaderItem(0)->text(), QStringLiteral("Сон"));
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("2"));
        QCOMPARE(table->item(0, 0)->background().color(), QColor(QStringLiteral("#1c4934")));
        QCOMPARE(table->item(0, 1)->text(), QString());
        QCOMPARE(table->item(0, 1)->background().style(), Qt::NoBrush);
        QCOMPARE(table->item(0, 2)->text(), QStringLiteral("1"));
        QVERIFY(!(table->item(0, 0)->flags() & Qt::ItemIsEditable));
        QCOMPARE(table->verticalHeaderItem(1)->text(), QStringLiteral("Утро"));
        QCOMPARE(table->item(1, 0)->text(), QString());

        QTemporaryDir other;
        Storage bare(other.path());
        bare.add_chapter(QStringLiteral("Глава"));
        AppearanceMapDialog empty(bare);
        QVERIFY(!empty.table());
        QVERIFY(empty.empty_state()->text().startsWith(QStringLiteral("Пока нечего показывать")));
    }
};

QTEST_MAIN(TestReviewPanel)
#include "test_review_panel.moc"
