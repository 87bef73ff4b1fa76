#include "app/core/sqlite_db.h"
#include "app/core/storage.h"
#include "app/ui/world/plan_panel.h"
#include "core/test_storage_support.h"
#include "ui/support/failing_store.h"
#include "ui/support/scripted_prompter.h"
#include "tests/support/storage_test_access.h"

#include <QListWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace orvel;

class TestPlanPanel : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<Storage> store_;
    std::unique_ptr<test::ScriptedPrompter> prompter_;
    std::unique_ptr<PlanPanel> page_;

    // "title" for an open stage, "+title" for a ticked one, in list order.
    QStringList rows() const {
        QStringList out;
        for (int row = 0; row < page_->list->count(); ++row) {
            const QListWidgetItem* item = page_->list->item(row);
            out << (item->checkState() == Qt::Checked ? "+" : "") + item->text();
        }
        return out;
    }

    QString shell(const QString& sql) { return test::sqlite3_shell(store_->db_path(), sql + u'\n'); }

private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        store_ = std::make_unique<Storage>(dir_->path());
        prompter_ = std::make_unique<test::ScriptedPrompter>();
        page_ = std::make_unique<PlanPanel>();
        page_->set_prompter([this]() -> Prompter& { return *prompter_; });
    }

    void cleanup() {
        page_.reset();
        store_.reset();
        dir_.reset();
    }

    void template_adds_only_missing_stages_data() {
        QTest::addColumn<QStringList>("present");  // "+" marks a ticked stage
        QTest::addColumn<QStringList>("expected");
        const QStringList all = PlanPanel::TEMPLATE;
        QTest::newRow("empty plan") << QStringList() << all;
        QStringList without_draft = all;
        without_draft.removeAll("Черновик");
        QTest::newRow("a ticked stage stays first and ticked")
            << QStringList{"+Черновик"} << QStringList{"+Черновик"} + without_draft;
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
        page_->_fill_from_template();
        QCOMPARE(rows(), expected);
        page_->_fill_from_template();  // a second press adds nothing
        QCOMPARE(rows(), expected);
        QCOMPARE(shell("SELECT count(*) FROM plan;").trimmed().toInt(), expected.size());
    }

    // The check marks a reload sets never reach the store; a tick by the author does, at once.
    void only_the_author_ticks_reach_the_store() {
        store_->add_plan("Синопсис");
        store_->toggle_plan(store_->add_plan("Черновик"), true);
        raw_con_at(store_).exec_script("CREATE TEMP TABLE plan_writes(n); "
                                  "CREATE TEMP TRIGGER count_plan_writes AFTER UPDATE ON main.plan "
                                  "BEGIN INSERT INTO plan_writes VALUES (1); END;");
        const auto writes = [&] { return raw_con_at(store_).scalar("SELECT count(*) FROM plan_writes").toInt(); };
        page_->set_storage(store_.get());
        page_->reload();
        page_->refresh();
        QCOMPARE(rows(), (QStringList{"Синопсис", "+Черновик"}));
        QCOMPARE(writes(), 0);

        page_->list->item(0)->setCheckState(Qt::Checked);
        page_->list->item(1)->setCheckState(Qt::Unchecked);
        QCOMPARE(writes(), 2);
        QCOMPARE(shell("SELECT title || '=' || done FROM plan ORDER BY position, id;"),
                 QStringLiteral("Синопсис=1\nЧерновик=0\n"));
    }

    void add_and_delete_stages() {
        store_->add_plan("Идея и замысел");
        page_->set_storage(store_.get());
        prompter_->answers_text = {QStringLiteral("   "), std::nullopt, QStringLiteral("  Пролог\n ")};
        page_->_add();
        page_->_add();
        QCOMPARE(rows(), QStringList{"Идея и замысел"});
        page_->_add();
        QCOMPARE(rows(), (QStringList{"Идея и замысел", "Пролог"}));
        QCOMPARE(prompter_->asked.last().title, QStringLiteral("Новый этап"));
        QCOMPARE(prompter_->asked.last().text, QStringLiteral("Название этапа:"));

        page_->_delete();  // no row chosen: no question
        QCOMPARE(prompter_->kinds().count("question"), 0);
        page_->list->setCurrentRow(0);
        prompter_->answers_yes_no = {false, true};
        page_->_delete();
        QCOMPARE(rows().size(), 2);
        page_->_delete();
        QCOMPARE(rows(), QStringList{"Пролог"});
        QCOMPARE(prompter_->asked.last().title, QStringLiteral("Удаление"));
        QCOMPARE(prompter_->asked.last().text, QStringLiteral("Удалить этап?"));
    }

    void unbound_page_does_nothing() {
        page_->_add();
        page_->_fill_from_template();
        page_->_delete();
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
        prompter_->answers_text = {test::long_text("Новый этап")};
        prompter_->answers_yes_no = {true};
        if (action == "tick") page_->list->item(0)->setCheckState(Qt::Checked);
        if (action == "add") page_->_add();
        if (action == "template") page_->_fill_from_template();
        if (action == "delete") page_->_delete();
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
