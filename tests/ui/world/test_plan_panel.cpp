/*
 * Drives a PlanPanel over a real book and checks both the list the author sees and the plan table
 * behind it. A case first seeds rows through store_, then binds the page with set_storage, so the
 * first load already has them. rows() flattens the list into strings, while shell() reads the
 * table by SQL, so a wrong list and a wrong write show up separately. Answers to dialogs must be
 * queued on prompter_ before the click that asks.
 */
#include "app/core/sqlite_db.h"
#include "app/core/storage.h"
#include "app/ui/world/plan_panel.h"
#include "core/test_storage_support.h"
#include "ui/support/failing_store.h"
#include "ui/support/page_fixture.h"
#include "tests/support/storage_test_access.h"

#include <QListWidget>
#include <QtTest>

#include <memory>

using namespace orvel;

// QObject has to be the first base, because moc demands it; the fixture supplies store_, page_ and
// prompter_.
class TestPlanPanel : public QObject, test::PageFixture<PlanPanel> {
    Q_OBJECT

    // "title" for an open stage, "+title" for a ticked one, in list order.
    QStringList rows() const {
        QStringList out;
        for (int row = 0; row < page_->list->count(); ++row) {
            const QListWidgetItem* item = page_->list->item(row);
            // The parentheses matter: ?: binds looser than +, so without them a ticked row would
            // come out as a bare "+" with no title.
            out << (item->checkState() == Qt::Checked ? "+" : "") + item->text();
        }
        return out;
    }

private slots:
    // QtTest runs this before each data row too, so no row inherits stages from the one before.
    void init() {
        open_book();
        make_page();
    }

    void cleanup() {
        close_book();
    }

    void template_adds_only_missing_stages_data() {
        QTest::addColumn<QStringList>("present");  // "+" marks a ticked stage
        QTest::addColumn<QStringList>("expected");
        const QStringList all = PlanPanel::TEMPLATE;
        QTest::newRow("empty plan") << QStringList() << all;
        QStringList without_draft = all;
        without_draft.removeAll("Черновик");
        // The stage already there keeps its place and its tick, and the rest of the template
        // follows in template order, without a second "Черновик".
        QTest::newRow("a ticked stage stays first and ticked")
            << QStringList{"+Черновик"} << QStringList{"+Черновик"} + without_draft;
        // Titles are compared exactly: the lowercase title does not stand in for a template stage,
        // so the plan ends up one longer than the template.
        QTest::newRow("case counts") << QStringList{"синопсис"} << QStringList{"синопсис"} + all;
        QTest::newRow("everything present") << all << all;
    }

    void template_adds_only_missing_stages() {
        QFETCH(QStringList, present);
        QFETCH(QStringList, expected);
        for (const QString& stage : present) {
            const qint64 id = store_->add_plan(stage.startsWith('+') ? stage.mid(1) : stage);
            if (stage.startsWith('+')) store_->toggle_plan(id, true);
        }
        page_->set_storage(store_.get());
        click(page_->template_button);
        QCOMPARE(rows(), expected);
        click(page_->template_button);  // a second press adds nothing
        QCOMPARE(rows(), expected);
        // Counting in the table catches duplicates that were stored but not listed.
        QCOMPARE(shell("SELECT count(*) FROM plan;").trimmed().toInt(), expected.size());
    }

    // The check marks a reload sets never reach the store; a tick by the author does, at once.
    void only_the_author_ticks_reach_the_store() {
        store_->add_plan("Синопсис");
        store_->toggle_plan(store_->add_plan("Черновик"), true);
        // A TEMP trigger belongs to one connection, so it is made on the store's own. It fires
        // once per updated row, even if the value stays the same, and is created after the seeding
        // so that the toggle above is not counted.
        raw_con_at(store_).exec_script("CREATE TEMP TABLE plan_writes(n); "
                                  "CREATE TEMP TRIGGER count_plan_writes AFTER UPDATE ON main.plan "
                                  "BEGIN INSERT INTO plan_writes VALUES (1); END;");
        const auto writes = [&] { return raw_con_at(store_).scalar("SELECT count(*) FROM plan_writes").toInt(); };
        page_->set_storage(store_.get());
        page_->reload();
        page_->refresh();
        QCOMPARE(rows(), (QStringList{"Синопсис", "+Черновик"}));
        QCOMPARE(writes(), 0);

        // One tick each way must give exactly two writes; a list that wrote again while redrawing
        // would push the count higher.
        page_->list->item(0)->setCheckState(Qt::Checked);
        page_->list->item(1)->setCheckState(Qt::Unchecked);
        QCOMPARE(writes(), 2);
        QCOMPARE(shell("SELECT title || '=' || done FROM plan ORDER BY position, id;"),
                 QStringLiteral("Синопсис=1\nЧерновик=0\n"));
    }

    void add_and_delete_stages() {
        store_->add_plan("Идея и замысел");
        page_->set_storage(store_.get());
        // Three answers for three clicks: a blank name and a cancelled prompt add nothing, and the
        // padded one is stored trimmed as "Пролог".
        prompter_->answers_text = {QStringLiteral("   "), std::nullopt, QStringLiteral("  Пролог\n ")};
        click(page_->add_button);
        click(page_->add_button);
        QCOMPARE(rows(), QStringList{"Идея и замысел"});
        click(page_->add_button);
        QCOMPARE(rows(), (QStringList{"Идея и замысел", "Пролог"}));
        QCOMPARE(prompter_->asked.last().title, QStringLiteral("Новый этап"));
        QCOMPARE(prompter_->asked.last().text, QStringLiteral("Название этапа:"));

        click(page_->delete_button);  // no row chosen: no question
        QCOMPARE(prompter_->kinds().count("question"), 0);
        page_->list->setCurrentRow(0);
        // The refusal must leave row 0 current, since the second click deletes it without choosing
        // it again.
        prompter_->answers_yes_no = {false, true};
        click(page_->delete_button);
        QCOMPARE(rows().size(), 2);
        click(page_->delete_button);
        QCOMPARE(rows(), QStringList{"Пролог"});
        QCOMPARE(prompter_->asked.last().title, QStringLiteral("Удаление"));
        QCOMPARE(prompter_->asked.last().text, QStringLiteral("Удалить этап?"));
    }

    void unbound_page_does_nothing() {
        click(page_->add_button);
        click(page_->template_button);
        click(page_->delete_button);
        QVERIFY(prompter_->asked.isEmpty());
        QCOMPARE(page_->list->count(), 0);
    }

    void refusing_store_warns_and_writes_nothing_data() {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("action");
        for (const char* action : {"tick", "add", "template", "delete"}) {
            QTest::addRow("locked, %s", action) << "database locked" << action;
        }
        QTest::newRow("disk full, add") << "disk full" << "add";
    }

    void refusing_store_warns_and_writes_nothing() {
        QFETCH(QString, cause);
        QFETCH(QString, action);
        store_->add_plan(test::long_text("Этап"));
        page_->set_storage(store_.get());
        page_->list->setCurrentRow(0);
        const QString before = shell("SELECT * FROM plan ORDER BY id;");
        auto failing = std::make_unique<test::FailingStore>(*store_, cause);
        // Both kinds of answer are ready, so "add" and "delete" get past their prompts and reach
        // the failing store.
        prompter_->answers_text = {test::long_text("Новый этап")};
        prompter_->answers_yes_no = {true};
        if (action == "tick") page_->list->item(0)->setCheckState(Qt::Checked);
        if (action == "add") click(page_->add_button);
        if (action == "template") click(page_->template_button);
        if (action == "delete") click(page_->delete_button);
        // Stops here if nothing was asked, because last() on an empty list is not allowed.
        QVERIFY(!prompter_->asked.isEmpty());
        QCOMPARE(prompter_->asked.last().kind, QStringLiteral("warning"));
        QCOMPARE(prompter_->asked.last().title, QStringLiteral("Цели"));
        QCOMPARE(page_->list->count(), 1);
        QCOMPARE(page_->list->item(0)->checkState(), Qt::Unchecked);  // the row shows what is stored
        failing.reset();
        QCOMPARE(shell("SELECT * FROM plan ORDER BY id;"), before);
    }
};

QTEST_MAIN(TestPlanPanel)
#include "test_plan_panel.moc"
