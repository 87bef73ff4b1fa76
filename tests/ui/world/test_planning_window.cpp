#include "app/config/credential_store.h"
#include "app/config/settings.h"
#include "app/core/storage.h"
#include "app/ui/book/project_tree.h"
#include "app/ui/editor/editor.h"
#include "app/ui/window/main_window.h"
#include "app/ui/window/studio_tabs.h"
#include "app/ui/world/favorites_panel.h"
#include "app/ui/world/plan_panel.h"
#include "app/ui/world/research_panel.h"
#include "core/test_storage_support.h"
#include "ui/support/scripted_prompter.h"
#include "tests/support/storage_test_access.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace orvel;

// The research, plan and notes pages and the story-structure command inside the window.
class TestPlanningWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<config::Settings> settings_;
    std::unique_ptr<MainWindow> window_;
    test::ScriptedPrompter* prompter_ = nullptr;
    QString project_;

    template <class Page>
    Page* page(const char* attribute) {
        return dynamic_cast<Page*>(window_->page(QString::fromLatin1(attribute)));
    }

    QString shell(const QString& sql) {
        return test::sqlite3_shell(QDir(project_).filePath(Storage::DB_NAME), sql + u'\n');
    }

    // The next structure dialog: picks `id` (after checking the description follows it), then
    // presses OK or Cancel.
    void answer_template(const QString& id, bool ok, QString* description = nullptr) {
        prompter_->answers_dialog.append([=](QDialog& dialog) {
            QVERIFY(dialog.minimumWidth() >= 520);
            auto* choice = dialog.findChild<QComboBox*>();
            auto* text = dialog.findChild<QLabel*>("templateDescription");
            QVERIFY(choice && text);
            QCOMPARE(choice->count(), 3);
            QVERIFY(text->text().startsWith(QStringLiteral("Завязка, противостояние")));
            choice->setCurrentIndex(choice->findData(id));
            if (description) *description = text->text();
            dialog.findChild<QDialogButtonBox*>()->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        });
    }

private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        qputenv("XDG_STATE_HOME", QFile::encodeName(dir_->filePath(QStringLiteral("state"))));
        settings_ = std::make_unique<config::Settings>(dir_->filePath(QStringLiteral("settings.json")), QString(),
                                                       std::make_unique<config::MemoryCredentialStore>());
        project_ = dir_->filePath(QStringLiteral("book"));
        QDir().mkpath(project_);
        {
            Storage store(project_);
            store.add_scene(store.add_chapter("Пролог"), "Начало");
            store.add_research_item("Маяк", "Источник");
            store.add_plan("Синопсис");
            store.add_favorite("цитата");
        }
        window_ = std::make_unique<MainWindow>(*settings_, false);
        auto prompter = std::make_unique<test::ScriptedPrompter>();
        prompter_ = prompter.get();
        window_->set_prompter(std::move(prompter));
    }

    void cleanup() {
        window_.reset();
        settings_.reset();
        dir_.reset();
    }

    void pages_are_listed_bound_and_refreshed_as_their_rows_say() {
        window_->_build_studio_pages();
        StudioTabs* tabs = window_->tabs;
        tabs->group_select->setCurrentText(QStringLiteral("Оформление"));
        QCOMPARE(tabs->visibleLabels().first(), QStringLiteral("Исследования"));
        tabs->group_select->setCurrentText(QStringLiteral("Редактура"));
        const QStringList editing = tabs->visibleLabels();
        QCOMPARE(editing.mid(editing.indexOf("Цели"), 2), (QStringList{"Цели", "Заметки"}));

        window_->open_project(project_);
        auto* research = page<ResearchPanel>("research_panel");
        auto* plan = page<PlanPanel>("plan_panel");
        auto* notes = page<FavoritesPanel>("favorites_panel");
        QVERIFY(research && plan && notes);
        QCOMPARE(research->list->count(), 1);
        QCOMPARE(plan->list->count(), 1);
        QCOMPARE(notes->list->count(), 1);

        // Written elsewhere: the plan and the notes re-read when shown, the archive does not.
        window_->storage->add_research_item("Порт");
        window_->storage->add_plan("Черновик");
        window_->storage->add_favorite("вторая");
        window_->tabs->setCurrentWidget(research);
        QCOMPARE(research->list->count(), 1);
        window_->tabs->setCurrentWidget(plan);
        QCOMPARE(plan->list->count(), 2);
        window_->tabs->setCurrentWidget(notes);
        QCOMPARE(notes->list->count(), 2);

        // A fragment saved from the editor shows at once; the page's questions reach the window's prompter.
        window_->_add_favorite("из рукописи");
        QCOMPARE(notes->list->item(0)->text(), QStringLiteral("из рукописи"));
        prompter_->answers_text = {QStringLiteral("заметка со страницы")};
        notes->_add_note();
        QCOMPARE(prompter_->asked.last().kind, QStringLiteral("multiline_text"));
        QCOMPARE(notes->list->item(0)->text(), QStringLiteral("заметка со страницы"));
    }

    void research_record_from_the_palette() {
        window_->open_project(project_);
        const qint64 id = window_->storage->research_items().first().id();
        window_->_open_research_item(id);
        auto* research = page<ResearchPanel>("research_panel");
        QCOMPARE(window_->tabs->currentWidget(), research);
        QCOMPARE(research->current_id(), std::optional<qint64>(id));
        QCOMPARE(research->title_edit->text(), QStringLiteral("Маяк"));
    }

    void structure_without_a_project() {
        QAction* entry = nullptr;
        for (QAction* action : window_->edit_menu->actions()) {
            if (action->text() == QStringLiteral("Вставить структуру сюжета…")) entry = action;
        }
        QVERIFY(entry);
        entry->trigger();
        QCOMPARE(prompter_->kinds(), QStringList{"information"});
        QCOMPARE(prompter_->asked.last().title, QStringLiteral("Структура сюжета"));
        QCOMPARE(prompter_->asked.last().text, QStringLiteral("Сначала откройте проект."));
    }

    void structure_is_appended_and_announced() {
        window_->open_project(project_);
        QString description;
        answer_template("detective", false, &description);
        window_->_insert_story_template();
        QVERIFY(description.startsWith(QStringLiteral("Каркас детективной истории")));
        QCOMPARE(shell("SELECT count(*) FROM chapters;"), QStringLiteral("1\n"));

        answer_template("detective", true);
        window_->_insert_story_template();
        QCOMPARE(prompter_->asked.last().title, QStringLiteral("Вставить структуру сюжета"));
        QCOMPARE(window_->statusBar()->currentMessage(),
                 QStringLiteral("Добавлен каркас: глав — 3, сцен-заготовок — 9. Планы сцен — на вкладке «Сцена»."));
        QCOMPARE(shell("SELECT group_concat(title, '|') FROM (SELECT title FROM chapters ORDER BY position, id);"),
                 QStringLiteral("Пролог|Преступление|Расследование|Разоблачение\n"));
        QCOMPARE(shell("SELECT count(*) FROM scenes WHERE status = 'Задумка' AND summary <> '' AND goal <> '';"),
                 QStringLiteral("9\n"));
        // The book tree shows the new scenes.
        QVERIFY(window_->book_tree->scene_item(shell("SELECT max(id) FROM scenes;").trimmed().toLongLong()));
    }

    // A failing store leaves the book as it was and is a warning, not a crash report.
    void failed_structure_changes_nothing() {
        window_->open_project(project_);
        const QString before = shell("SELECT * FROM chapters; SELECT * FROM scenes;");
        raw_con_at(window_->storage).execute(
            "CREATE TEMP TRIGGER refuse_fifth BEFORE INSERT ON main.scenes "
            "WHEN (SELECT count(*) FROM main.scenes) >= 5 BEGIN SELECT RAISE(ABORT, 'нет места'); END");
        answer_template("three_acts", true);
        window_->_insert_story_template();
        QCOMPARE(prompter_->asked.last().kind, QStringLiteral("warning"));
        QCOMPARE(prompter_->asked.last().title, QStringLiteral("Структура сюжета"));
        QCOMPARE(shell("SELECT * FROM chapters; SELECT * FROM scenes;"), before);
    }
};

QTEST_MAIN(TestPlanningWindow)
#include "test_planning_window.moc"
