/*
 * Drives the story promises panel through its own widgets and checks both what it shows and what
 * reaches the database. Before each test or data row, init() creates a fresh book with one chapter
 * and two scenes, then builds the page without binding it, so a test decides what is stored before
 * set_storage() fills the panel. Answers come from three places: the widgets, the prompter that
 * records dialogs, and stored(), which reads the table through the sqlite3 shell. Scenes changed
 * directly in the store reach the page once the test calls reload().
 */
#include "app/core/storage.h"
#include "app/ui/world/story_promises_panel.h"
#include "core/test_storage_support.h"
#include "ui/support/failing_store.h"
#include "ui/support/page_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace orvel;

class TestStoryPromisesPanel : public QObject, test::PageFixture<StoryPromisesPanel> {
    Q_OBJECT

    qint64 chapter_ = 0, s1 = 0, s2 = 0;

    // The combo box is searched by item data, so tests do not depend on the shown labels. A value
    // that is not there gives index -1, which leaves the box with no choice.
    void set_filter(const char* value) { page_->filter->setCurrentIndex(page_->filter->findData(QString::fromLatin1(value))); }

    void set_status(const char* status) {
        page_->status_box->setCurrentIndex(page_->status_box->findData(QString::fromLatin1(status)));
    }

    QStringList titles() const {
        QStringList out;
        for (int row = 0; row < page_->list->count(); ++row) {
            // A row starts with a status mark and two spaces, and its second line holds the
            // details. "○  Дуэль\n…" is cut at the line break, then mid(3) leaves "Дуэль".
            out << page_->list->item(row)->text().section(u'\n', 0, 0).mid(3);
        }
        return out;
    }

    QString stored() {
        // An unset scene id is printed as "-", since joining a NULL with || would turn the whole
        // row into NULL. With an empty note a row ends in "|" and a line break; an empty table
        // gives an empty string.
        return test::sqlite3_shell(store_->db_path(), QStringLiteral("SELECT title || '|' || kind || '|' || status || '|' "
                                                                     "|| ifnull(setup_scene_id, '-') || '|' || "
                                                                     "ifnull(payoff_scene_id, '-') || '|' || note "
                                                                     "FROM story_promises ORDER BY id;\n"));
    }

private slots:
    void init() {
        open_book();
        chapter_ = store_->add_chapter(QStringLiteral("Глава 1"));
        s1 = store_->add_scene(chapter_, QStringLiteral("Письмо"));
        s2 = store_->add_scene(chapter_, QStringLiteral("Ответ"));
        make_page();
    }

    void cleanup() {
        close_book();
    }

    void rows_summary_and_scene_boxes() {
        // No storage is bound yet, so the page must be disabled and ask for a book.
        QVERIFY(!page_->isEnabled());
        QCOMPARE(page_->summary->text(), QStringLiteral("Откройте проект книги"));
        store_->add_story_promise(QStringLiteral("Кто писал?"), QStringLiteral("Тайна"), QStringLiteral("open"), s1);
        store_->add_story_promise(QStringLiteral("Кольцо"), QStringLiteral("Мир"), QStringLiteral("paid"), {}, s2,
                                  QStringLiteral("<img src=/etc/hostname>"));
        store_->add_story_promise(QStringLiteral("Дуэль"), QStringLiteral("Отношения"), QStringLiteral("planned"));
        page_->set_storage(store_.get());
        QVERIFY(page_->isEnabled());
        // The rows do not follow the order of insertion: the planned promise was added last but is
        // listed second, ahead of the paid one.
        QCOMPARE(page_->list->item(0)->text(),
                 QStringLiteral("○  Кто писал?\nОткрыто · Глава 1 → Письмо → развязка не назначена"));
        QCOMPARE(page_->list->item(1)->text(),
                 QStringLiteral("◐  Дуэль\nРазвязка намечена · завязка не назначена → развязка не назначена"));
        QCOMPARE(page_->list->item(2)->text(),
                 QStringLiteral("●  Кольцо\nРаскрыто · завязка не назначена → Глава 1 → Ответ"));
        // Qt shows a tool tip as rich text when it looks like HTML, so markup typed into a note
        // must not get there as a live tag.
        QVERIFY(!page_->list->item(2)->toolTip().contains(QStringLiteral("<img")));
        // The planned promise counts as open together with the open one, and neither has a payoff
        // scene, hence 2, 2 and 1. The loop shows that the counts cover the whole book whatever
        // the filter.
        const QString summary = QStringLiteral("Открыто 2 · без развязки 2 · раскрыто 1");
        for (const char* value : {"all", "unresolved", "paid", "dropped"}) {
            set_filter(value);
            QCOMPARE(page_->summary->text(), summary);
        }
        // The loop ended on "dropped", a status that none of the three promises has.
        QCOMPARE(page_->list->count(), 0);
        set_filter("unresolved");
        QCOMPARE(titles(), (QStringList{"Кто писал?", "Дуэль"}));
        // Three entries are the "none" choice at index 0 and then the two scenes in book order, so
        // index 1 is s1 and index 2 is s2. Other tests rely on these indexes.
        QCOMPARE(page_->setup_box->count(), 3);
        QCOMPARE(page_->setup_box->itemText(0), QStringLiteral("Не назначена"));
        QCOMPARE(page_->setup_box->itemText(2), QStringLiteral("Глава 1 → Ответ"));
        // Filtering selected the first listed promise and loaded it into the form, so the box
        // shows that promise's setup scene.
        QCOMPARE(page_->setup_box->currentText(), QStringLiteral("Глава 1 → Письмо"));

        // A deleted setup scene: the row and the box say none.
        store_->delete_scene(s1);
        // The promise outlives its scene; only the link is gone, and the reload brings that to
        // both the row and the form.
        page_->reload();
        QCOMPARE(page_->list->item(0)->text().section(u'\n', 1), QStringLiteral("Открыто · завязка не назначена → развязка не назначена"));
        QCOMPARE(page_->setup_box->currentText(), QStringLiteral("Не назначена"));
    }

    void store_refusals_are_shown_unchanged_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("payoff");
        QTest::addColumn<QString>("message");
        QTest::newRow("blank title") << "   " << "open" << false << "Укажите, что история обещает читателю.";
        QTest::newRow("paid without payoff") << "Кольцо" << "paid" << false
                                             << "Для статуса «Раскрыто» укажите сцену-развязку.";
        // The payoff flag makes the test choose a scene and then delete it, so this row gets past
        // the missing payoff refusal and meets the next one.
        QTest::newRow("payoff scene deleted") << "Кольцо" << "paid" << true << "Выбранная сцена больше не существует.";
    }

    void store_refusals_are_shown_unchanged() {
        QFETCH(QString, title);
        QFETCH(QString, status);
        QFETCH(bool, payoff);
        QFETCH(QString, message);
        page_->set_storage(store_.get());
        click(page_->new_button);
        page_->title_edit->setText(title);
        // The temporary byte array lives until the end of this statement, so the pointer stays
        // valid for the whole call.
        set_status(status.toLatin1().constData());
        page_->note_edit->setPlainText(QStringLiteral("заметка"));
        if (payoff) {
            // Index 2 is s2. It is deleted after being chosen and with no reload in between, so
            // the form still holds its id when it is saved.
            page_->payoff_box->setCurrentIndex(2);
            store_->delete_scene(s2);
        }
        click(page_->save_button);
        // One save gives exactly one warning. The form keeps what was typed, untrimmed title
        // included, so the user can correct it and try again.
        QCOMPARE(prompter_->kinds(), QStringList{"warning"});
        QCOMPARE(prompter_->asked[0].title, QStringLiteral("Сюжетное обещание"));
        QCOMPARE(prompter_->asked[0].text, message);
        QCOMPARE(page_->title_edit->text(), title);
        QCOMPARE(page_->note_edit->toPlainText(), QStringLiteral("заметка"));
        QCOMPARE(stored(), QString());
    }

    void save_add_update_and_delete() {
        page_->set_storage(store_.get());
        page_->set_current_scene(s1);
        QCOMPARE(page_->scene_hint->text(), QStringLiteral("Текущая сцена: Письмо"));
        click(page_->new_button);
        page_->title_edit->setText(QStringLiteral("  Кто писал?  "));
        page_->kind_box->setCurrentText(QStringLiteral("Предзнаменование"));
        // The button puts the current scene, s1 here, into the setup box. The later change to s2
        // must not alter it, as the second stored row shows.
        click(page_->setup_button);
        click(page_->save_button);
        // The spaces around the title are gone, and a new promise that was given no status is
        // stored as open.
        QCOMPARE(stored(), QStringLiteral("Кто писал?|Предзнаменование|open|%1|-|\n").arg(s1));
        QCOMPARE(titles(), QStringList{"Кто писал?"});
        // The new promise must stay selected after the save, because the selection makes the next
        // save an update instead of another insert.
        QVERIFY(page_->selected_promise());

        // A second save updates the same promise.
        page_->set_current_scene(s2);
        click(page_->payoff_button);
        set_status("paid");
        click(page_->save_button);
        QCOMPARE(stored(), QStringLiteral("Кто писал?|Предзнаменование|paid|%1|%2|\n").arg(s1).arg(s2));

        QSignalSpy opened(page_.get(), &StoryPromisesPanel::scene_requested);
        click(page_->open_setup_button);
        click(page_->open_payoff_button);
        QCOMPARE(opened.size(), 2);
        QCOMPARE(opened[1][0].toLongLong(), s2);
        // Index 0 is "none", so there is no scene to open and the signal count must stay at 2.
        page_->setup_box->setCurrentIndex(0);
        click(page_->open_setup_button);
        QCOMPARE(opened.size(), 2);

        // Saved under a filter that does not list it: the first listed promise, or an empty form.
        set_filter("dropped");
        QCOMPARE(page_->list->count(), 0);
        QVERIFY(!page_->selected_promise());
        // With no promise selected, this save adds a second one. It is not dropped, so the list
        // stays empty and the form is cleared; the count of 2 under "all" proves that it was
        // stored.
        page_->title_edit->setText(QStringLiteral("Новое"));
        click(page_->save_button);
        QCOMPARE(page_->list->count(), 0);
        QVERIFY(page_->title_edit->text().isEmpty());

        set_filter("all");
        QCOMPARE(page_->list->count(), 2);
        page_->list->setCurrentRow(0);
        // Queues a "yes" for the confirmation that the delete button asks for.
        prompter_->answers_yes_no = {true};
        click(page_->delete_button);
        QCOMPARE(prompter_->asked.last().title, QStringLiteral("Удалить обещание"));
        QCOMPARE(prompter_->asked.last().text, QStringLiteral("Удалить сюжетное обещание? Сцены останутся на месте."));
        QCOMPARE(page_->list->count(), 1);
        QCOMPARE(page_->list->currentRow(), 0);
    }

    void select_id_keeps_the_filter() {
        const qint64 open = store_->add_story_promise(QStringLiteral("Открытое"));
        // The store refuses a paid promise that has no payoff scene, so s2 is passed here.
        const qint64 paid = store_->add_story_promise(QStringLiteral("Раскрытое"), QStringLiteral("Тайна"),
                                                      QStringLiteral("paid"), {}, s2);
        page_->set_storage(store_.get());
        page_->select_id(paid);
        QCOMPARE(page_->selected_promise(), std::optional<qint64>(paid));
        set_filter("unresolved");
        // The filter hides the paid promise. The selection falls to the first listed one, and the
        // filter is not switched to reveal the one asked for.
        page_->select_id(paid);
        QCOMPARE(page_->selected_promise(), std::optional<qint64>(open));
        QCOMPARE(page_->filter->currentData().toString(), QStringLiteral("unresolved"));
    }

    void structure_change_keeps_a_half_typed_promise() {
        const qint64 first = store_->add_story_promise(QStringLiteral("Первое"));
        store_->add_story_promise(QStringLiteral("Второе"));
        page_->set_storage(store_.get());
        page_->show();
        // A widget gets keyboard focus only in a shown, active window, and the focus checks below
        // depend on it.
        QVERIFY(QTest::qWaitForWindowExposed(page_.get()));

        // Nothing unsaved: the reload reselects as the store says.
        page_->list->setCurrentRow(1);
        store_->rename_scene(s1, QStringLiteral("Письмо из завтра"));
        page_->reload();
        QCOMPARE(page_->setup_box->itemText(1), QStringLiteral("Глава 1 → Письмо из завтра"));

        // A new promise being composed survives a structure change, and the focus stays put.
        click(page_->new_button);
        page_->title_edit->setText(QStringLiteral("Кто пис"));
        page_->setup_box->setCurrentIndex(2);
        page_->note_edit->setFocus();
        QTRY_VERIFY(page_->note_edit->hasFocus());
        store_->rename_scene(s2, QStringLiteral("Ответ найден"));
        page_->reload();
        // Having no selection means that the form still belongs to a new promise; selecting a
        // listed row would have replaced the typed text.
        QVERIFY(!page_->selected_promise());
        QCOMPARE(page_->title_edit->text(), QStringLiteral("Кто пис"));
        // The choice survives by scene, not by label: s2 stays chosen and appears under its new
        // name.
        QCOMPARE(page_->setup_box->currentText(), QStringLiteral("Глава 1 → Ответ найден"));
        QVERIFY(page_->note_edit->hasFocus());

        // Unsaved edits of a listed promise stay too.
        page_->select_id(first);
        page_->note_edit->setPlainText(QStringLiteral("не сохранено"));
        // refresh() must spare unsaved edits just as reload() does above.
        page_->refresh();
        QCOMPARE(page_->selected_promise(), std::optional<qint64>(first));
        QCOMPARE(page_->note_edit->toPlainText(), QStringLiteral("не сохранено"));
    }

    void current_scene_follows_the_book() {
        page_->set_storage(store_.get());
        QVERIFY(!page_->setup_button->isEnabled());
        QCOMPARE(page_->scene_hint->text(), QStringLiteral("Откройте сцену, чтобы быстро назначить её завязкой или развязкой."));
        page_->set_current_scene(s2);
        QVERIFY(page_->setup_button->isEnabled());
        store_->delete_scene(s2);
        // The same id is passed again so that the page looks the scene up anew and finds it gone.
        page_->set_current_scene(s2);
        QCOMPARE(page_->scene_hint->text(), QStringLiteral("Текущая сцена недоступна."));
        // Zero means that no scene is open.
        page_->set_current_scene(0);
        QVERIFY(!page_->payoff_button->isEnabled());

        // Another book: the scene of the last one is forgotten.
        page_->set_current_scene(s1);
        QTemporaryDir other_dir;
        // Declared after its folder, so the store is destroyed before the folder is removed.
        Storage other(other_dir.path());
        other.add_scene(other.add_chapter(QStringLiteral("Чужая")), QStringLiteral("Чужая сцена"));
        page_->set_storage(&other);
        // Scene ids have meaning only inside one database, so an id kept from the first book could
        // point to an unrelated scene in this one.
        QVERIFY(!page_->setup_button->isEnabled());
        click(page_->setup_button);
        QCOMPARE(page_->setup_box->currentIndex(), 0);
    }

    void refusing_store_keeps_the_form_data() {
        QTest::addColumn<QString>("cause");
        QTest::newRow("locked") << "database locked";
        QTest::newRow("closed") << "closed";
    }

    void refusing_store_keeps_the_form() {
        QFETCH(QString, cause);
        page_->set_storage(store_.get());
        page_->title_edit->setText(QStringLiteral("Кто писал?"));
        std::unique_ptr<test::FailingStore> failing;
        // The two causes differ: one store is really closed, the other stays open while a
        // FailingStore made with the given cause is alive.
        if (cause == QStringLiteral("closed")) {
            QVERIFY(store_->close().ok);
        } else {
            failing = std::make_unique<test::FailingStore>(*store_, cause);
        }
        click(page_->save_button);
        QCOMPARE(prompter_->asked.last().kind, QStringLiteral("warning"));
        QCOMPARE(prompter_->asked.last().title, QStringLiteral("Сюжетное обещание"));
        QCOMPARE(page_->title_edit->text(), QStringLiteral("Кто писал?"));
        // The failing store goes away before the database is read, so the check sees what the save
        // left behind.
        failing.reset();
        QCOMPARE(stored(), QString());
    }
};

QTEST_MAIN(TestStoryPromisesPanel)
#include "test_story_promises_panel.moc"
