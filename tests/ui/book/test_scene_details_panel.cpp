// The scene card: loading, saving, tags, refusals of the store, and edits that must survive a
// switch to another scene.

#include "app/core/storage.h"
#include "app/ui/book/scene_details_panel.h"
#include "ui/support/failing_store.h"
#include "ui/support/page_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace orvel;

// QObject stands first among the bases because moc takes the meta-object from the first one. The
// fixture supplies store_, page_ and prompter_, which the slots share.
class TestSceneDetailsPanel : public QObject, test::PageFixture<SceneDetailsPanel> {
    Q_OBJECT

    qint64 first_ = 0;
    qint64 second_ = 0;

private slots:
    // QTest runs this before each test function and before each data row, so no edit or refused
    // save carries over. The book is filled before the page gets its storage.
    void init() {
        open_book();
        const qint64 chapter = store_->add_chapter(QStringLiteral("Глава"));
        // The title carries markup on purpose: a label left to detect rich text would show bold
        // type instead of the tags.
        first_ = store_->add_scene(chapter, QStringLiteral("<b>Утро</b>"));
        second_ = store_->add_scene(chapter, QStringLiteral("Вечер"));
        store_->add_character(QStringLiteral("Анна"), QString());
        make_page();
        page_->set_storage(store_.get());
    }
    void cleanup() {
        close_book();
    }

    void loading_and_saving() {
        QSignalSpy saved(page_.get(), &SceneDetailsPanel::details_saved);
        QVERIFY(!page_->save_button()->isEnabled());
        QCOMPARE(page_->hint()->text(), QStringLiteral("Выберите сцену в книге слева."));
        page_->load_scene(first_);
        QVERIFY(page_->save_button()->isEnabled());
        // The title is shown as it is written, never as markup.
        QCOMPARE(page_->hint()->textFormat(), Qt::PlainText);
        QCOMPARE(page_->hint()->text(), QStringLiteral("Заполняется для сцены «<b>Утро</b>»."));
        QCOMPARE(page_->status_box()->currentText(), QStringLiteral("Задумка"));
        // One character was added in init, and the box holds one entry.
        QCOMPARE(page_->pov_box()->count(), 1);

        // The point of view is free text: a name that belongs to no character is accepted, and the
        // blanks around it are trimmed.
        page_->pov_box()->setEditText(QStringLiteral("  Незнакомец "));
        // Commas and semicolons both separate tags. The "#" is dropped, "ночь" repeats "Ночь" but
        // for case and the first spelling stays, and the blank piece vanishes. Three tags remain,
        // and the reload below shows them sorted.
        page_->tags_field()->setText(QStringLiteral("#тайна; Ночь, ночь ,  , Иван"));
        page_->summary_field()->setPlainText(QStringLiteral(" Встреча у моста. "));
        click(page_->save_button());
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved.first().first().toLongLong(), first_);
        QCOMPARE(page_->hint()->text(), QStringLiteral("Карточка сохранена."));
        const StorageRow row = *store_->scene(first_);
        QCOMPARE(row.text("status"), QStringLiteral("Задумка"));
        QCOMPARE(row.text("pov"), QStringLiteral("Незнакомец"));
        QCOMPARE(row.text("summary"), QStringLiteral("Встреча у моста."));
        page_->load_scene(first_);
        QCOMPARE(page_->tags_field()->text(), QStringLiteral("Иван, Ночь, тайна"));

        // Separators only: no tags at all.
        page_->tags_field()->setText(QStringLiteral(";;;"));
        QVERIFY(page_->save());
        QVERIFY(store_->scene_tags(first_).isEmpty());

        // Id 0 means no scene and brings back the state the panel had before the first load.
        page_->load_scene(0);
        QVERIFY(!page_->save_button()->isEnabled());
        QCOMPARE(page_->hint()->text(), QStringLiteral("Выберите сцену в книге слева."));
    }

    void unsaved_edit_survives_a_switch() {
        page_->load_scene(first_);
        page_->goal_field()->setPlainText(QStringLiteral("Анна узнаёт правду"));
        // Meanwhile the scene's row changed elsewhere (the storyboard set its stage).
        store_->save_scene_details(first_, {{QStringLiteral("status"), QStringLiteral("Редактура")},
                                            {QStringLiteral("summary"), QStringLiteral("С доски")}});
        // The spy starts after the direct store write, so the single signal counted below comes
        // from the switch itself.
        QSignalSpy saved(page_.get(), &SceneDetailsPanel::details_saved);
        // Save is not pressed here: loading another scene first writes the pending goal of the one
        // being left.
        page_->load_scene(second_);
        QCOMPARE(saved.size(), 1);
        const StorageRow row = *store_->scene(first_);
        QCOMPARE(row.text("goal"), QStringLiteral("Анна узнаёт правду"));
        // Only the changed field goes over the current row.
        QCOMPARE(row.text("status"), QStringLiteral("Редактура"));
        QCOMPARE(row.text("summary"), QStringLiteral("С доски"));
        page_->load_scene(first_);
        QCOMPARE(page_->goal_field()->toPlainText(), QStringLiteral("Анна узнаёт правду"));

        // A deleted scene gets nothing, and nothing fails.
        page_->conflict_field()->setPlainText(QStringLiteral("Потеряно вместе со сценой"));
        store_->delete_scene(first_);
        page_->clear();
        // The count is still the 1 from the earlier switch: clearing the panel announced no save
        // for the deleted scene, and the prompter was asked nothing.
        QCOMPARE(saved.size(), 1);
        QVERIFY(prompter_->asked.isEmpty());

        // Before the project closes the window writes what is pending.
        page_->load_scene(second_);
        page_->time_field()->setText(QStringLiteral("полночь"));
        // The pending field is written while its scene stays loaded, with neither a switch nor a
        // click on Save.
        page_->write_changes();
        QCOMPARE(store_->scene(second_)->text("time_label"), QStringLiteral("полночь"));
    }

    void a_stage_outside_the_five_is_kept() {
        store_->save_scene_details(second_, {{QStringLiteral("status"), QStringLiteral("Черновик")}});
        store_->save_scene_details(first_, {{QStringLiteral("status"), QStringLiteral("На вычитке")}});
        // Both scenes are loaded in turn, so the box has to take in a stage it does not list after
        // it has already been filled once.
        page_->load_scene(second_);
        page_->load_scene(first_);
        QCOMPARE(page_->status_box()->currentText(), QStringLiteral("На вычитке"));
        QVERIFY(page_->save());
        QCOMPARE(store_->scene(first_)->text("status"), QStringLiteral("На вычитке"));
        page_->load_scene(second_);
        // The extra stage leaves the box together with its scene: the count is back to the size of
        // STATUSES.
        QCOMPARE(page_->status_box()->count(), SceneDetailsPanel::STATUSES.size());
    }

    // One row for each cause the failing store can imitate, named after the cause, so a failure
    // report tells which refusal broke the panel.
    void refused_save_keeps_the_fields_data() {
        QTest::addColumn<QString>("cause");
        for (const QString& cause : test::FailingStore::causes()) QTest::newRow(qPrintable(cause)) << cause;
    }

    void refused_save_keeps_the_fields() {
        QFETCH(QString, cause);
        page_->load_scene(first_);
        page_->summary_field()->setPlainText(test::long_text(QStringLiteral("кратко")));
        QSignalSpy saved(page_.get(), &SceneDetailsPanel::details_saved);
        {
            // Writes are refused while this object lives. The inner block ends it, so the second
            // save below reaches a working store.
            test::FailingStore failing(*store_, cause);
            QVERIFY(!page_->save());
        }
        QCOMPARE(saved.size(), 0);
        QCOMPARE(prompter_->asked.size(), 1);
        QCOMPARE(prompter_->asked.first().kind, QStringLiteral("warning"));
        QCOMPARE(prompter_->asked.first().title, QStringLiteral("Карточка не сохранена"));
        QVERIFY(!prompter_->asked.first().text.isEmpty());
        // The hint still names the scene being filled in. The text about a saved card would show
        // here if the refusal went unnoticed.
        QCOMPARE(page_->hint()->text(), QStringLiteral("Заполняется для сцены «<b>Утро</b>»."));
        QCOMPARE(page_->summary_field()->toPlainText(), test::long_text(QStringLiteral("кратко")));
        // Once the store takes writes again, the edit is still there to be saved.
        QVERIFY(page_->save());
        // Saving trims the summary, so the stored text is compared with the trimmed form, while
        // the field above kept the untrimmed one.
        QCOMPARE(store_->scene(first_)->text("summary"), test::long_text(QStringLiteral("кратко")).trimmed());
    }
};

QTEST_MAIN(TestSceneDetailsPanel)
#include "test_scene_details_panel.moc"
