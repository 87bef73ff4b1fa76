// The scene card: loading, saving, tags, refusals of the store, and edits that must survive a
// switch to another scene.

#include "app/core/storage.h"
#include "app/ui/book/scene_details_panel.h"
#include "ui/support/failing_store.h"
#include "ui/support/scripted_prompter.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace orvel;

class TestSceneDetailsPanel : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::unique_ptr<Storage> store_;
    std::unique_ptr<SceneDetailsPanel> panel_;
    test::ScriptedPrompter prompter_;
    qint64 first_ = 0;
    qint64 second_ = 0;

private slots:
    void init() {
        store_ = std::make_unique<Storage>(dir_.path());
        const qint64 chapter = store_->add_chapter(QStringLiteral("Глава"));
        first_ = store_->add_scene(chapter, QStringLiteral("<b>Утро</b>"));
        second_ = store_->add_scene(chapter, QStringLiteral("Вечер"));
        store_->add_character(QStringLiteral("Анна"), QString());
        panel_ = std::make_unique<SceneDetailsPanel>();
        panel_->set_prompter([this]() -> Prompter& { return prompter_; });
        prompter_.asked.clear();
        panel_->set_storage(store_.get());
    }
    void cleanup() {
        panel_.reset();
        store_.reset();
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
    }

    void loading_and_saving() {
        QSignalSpy saved(panel_.get(), &SceneDetailsPanel::details_saved);
        QVERIFY(!panel_->save_button()->isEnabled());
        QCOMPARE(panel_->hint()->text(), QStringLiteral("Выберите сцену в книге слева."));
        panel_->load_scene(first_);
        QVERIFY(panel_->save_button()->isEnabled());
        // The title is shown as it is written, never as markup.
        QCOMPARE(panel_->hint()->textFormat(), Qt::PlainText);
        QCOMPARE(panel_->hint()->text(), QStringLiteral("Заполняется для сцены «<b>Утро</b>»."));
        QCOMPARE(panel_->status_box()->currentText(), QStringLiteral("Задумка"));
        QCOMPARE(panel_->pov_box()->count(), 1);

        panel_->pov_box()->setEditText(QStringLiteral("  Незнакомец "));
        panel_->tags_field()->setText(QStringLiteral("#тайна; Ночь, ночь ,  , Иван"));
        panel_->summary_field()->setPlainText(QStringLiteral(" Встреча у моста. "));
        panel_->save_button()->click();
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved.first().first().toLongLong(), first_);
        QCOMPARE(panel_->hint()->text(), QStringLiteral("Карточка сохранена."));
        const StorageRow row = *store_->scene(first_);
        QCOMPARE(row.text("status"), QStringLiteral("Задумка"));
        QCOMPARE(row.text("pov"), QStringLiteral("Незнакомец"));
        QCOMPARE(row.text("summary"), QStringLiteral("Встреча у моста."));
        panel_->load_scene(first_);
        QCOMPARE(panel_->tags_field()->text(), QStringLiteral("Иван, Ночь, тайна"));

        // Separators only: no tags at all.
        panel_->tags_field()->setText(QStringLiteral(";;;"));
        QVERIFY(panel_->save());
        QVERIFY(store_->scene_tags(first_).isEmpty());

        panel_->load_scene(0);
        QVERIFY(!panel_->save_button()->isEnabled());
        QCOMPARE(panel_->hint()->text(), QStringLiteral("Выберите сцену в книге слева."));
    }

    void unsaved_edit_survives_a_switch() {
        panel_->load_scene(first_);
        panel_->goal_field()->setPlainText(QStringLiteral("Анна узнаёт правду"));
        // Meanwhile the scene's row changed elsewhere (the storyboard set its stage).
        store_->save_scene_details(first_, {{QStringLiteral("status"), QStringLiteral("Редактура")},
                                            {QStringLiteral("summary"), QStringLiteral("С доски")}});
        QSignalSpy saved(panel_.get(), &SceneDetailsPanel::details_saved);
        panel_->load_scene(second_);
        QCOMPARE(saved.size(), 1);
        const StorageRow row = *store_->scene(first_);
        QCOMPARE(row.text("goal"), QStringLiteral("Анна узнаёт правду"));
        // Only the changed field goes over the current row.
        QCOMPARE(row.text("status"), QStringLiteral("Редактура"));
        QCOMPARE(row.text("summary"), QStringLiteral("С доски"));
        panel_->load_scene(first_);
        QCOMPARE(panel_->goal_field()->toPlainText(), QStringLiteral("Анна узнаёт правду"));

        // A deleted scene gets nothing, and nothing fails.
        panel_->conflict_field()->setPlainText(QStringLiteral("Потеряно вместе со сценой"));
        store_->delete_scene(first_);
        panel_->clear();
        QCOMPARE(saved.size(), 1);
        QVERIFY(prompter_.asked.isEmpty());

        // Before the project closes the window writes what is pending.
        panel_->load_scene(second_);
        panel_->time_field()->setText(QStringLiteral("полночь"));
        panel_->write_changes();
        QCOMPARE(store_->scene(second_)->text("time_label"), QStringLiteral("полночь"));
    }

    void a_stage_outside_the_five_is_kept() {
        store_->save_scene_details(second_, {{QStringLiteral("status"), QStringLiteral("Черновик")}});
        store_->save_scene_details(first_, {{QStringLiteral("status"), QStringLiteral("На вычитке")}});
        panel_->load_scene(second_);
        panel_->load_scene(first_);
        QCOMPARE(panel_->status_box()->currentText(), QStringLiteral("На вычитке"));
        QVERIFY(panel_->save());
        QCOMPARE(store_->scene(first_)->text("status"), QStringLiteral("На вычитке"));
        panel_->load_scene(second_);
        QCOMPARE(panel_->status_box()->count(), SceneDetailsPanel::STATUSES.size());
    }

    void refused_save_keeps_the_fields_data() {
        QTest::addColumn<QString>("cause");
        for (const QString& cause : test::FailingStore::causes()) QTest::newRow(qPrintable(cause)) << cause;
    }

    void refused_save_keeps_the_fields() {
        QFETCH(QString, cause);
        panel_->load_scene(first_);
        panel_->summary_field()->setPlainText(test::long_text(QStringLiteral("кратко")));
        QSignalSpy saved(panel_.get(), &SceneDetailsPanel::details_saved);
        {
            test::FailingStore failing(*store_, cause);
            QVERIFY(!panel_->save());
        }
        QCOMPARE(saved.size(), 0);
        QCOMPARE(prompter_.asked.size(), 1);
        QCOMPARE(prompter_.asked.first().kind, QStringLiteral("warning"));
        QCOMPARE(prompter_.asked.first().title, QStringLiteral("Карточка не сохранена"));
        QVERIFY(!prompter_.asked.first().text.isEmpty());
        QCOMPARE(panel_->hint()->text(), QStringLiteral("Заполняется для сцены «<b>Утро</b>»."));
        QCOMPARE(panel_->summary_field()->toPlainText(), test::long_text(QStringLiteral("кратко")));
        // Once the store takes writes again, the edit is still there to be saved.
        QVERIFY(panel_->save());
        QCOMPARE(store_->scene(first_)->text("summary"), test::long_text(QStringLiteral("кратко")).trimmed());
    }
};

QTEST_MAIN(TestSceneDetailsPanel)
#include "test_scene_details_panel.moc"
