/*
 * Runs the whole studio window over a small book on disk and follows commands from menu, palette
 * or tab down to the database. init seeds one chapter with one scene, one research record, one
 * plan stage and one favourite, but leaves the book closed; a case that needs it calls
 * open_book(). Modal dialogs are answered by callbacks queued on the prompter before the command
 * that opens them. Results are then read from the widgets and, through shell(), from the database
 * file.
 */
#include "app/core/storage.h"
#include "app/ui/book/project_tree.h"
#include "app/ui/editor/editor.h"
#include "app/ui/window/command_palette.h"
#include "app/ui/window/studio_tabs.h"
#include "app/ui/world/favorites_panel.h"
#include "app/ui/world/plan_panel.h"
#include "app/ui/world/research_panel.h"
#include "core/test_storage_support.h"
#include "tests/support/storage_test_access.h"
#include "ui/support/studio_fixture.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace orvel;

// The research, plan and notes pages and the story-structure command inside the studio.
class TestPlanningWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> state_;
    // Declared after state_, so it is also destroyed first if cleanup has not run.
    std::unique_ptr<test::StudioFixture> studio_;
    // Borrowed from the fixture: it is valid only while studio_ lives and is set again by each
    // init.
    test::ScriptedPrompter* prompter_ = nullptr;
    QString project_;

    StudioTabs* tabs() { return studio_->window().findChild<StudioTabs*>(); }
    void open_book() { studio_->studio->open_project(project_); }

    // Reads the database by its path, not through the open store, so it shows what has really been
    // written to the book. The output keeps its final newline, which is why expected values end in
    // "\n".
    QString shell(const QString& sql) {
        return test::sqlite3_shell(QDir(project_).filePath(Storage::DB_NAME), sql + u'\n');
    }

    // The next structure dialog: picks `id` (after checking the description follows it), then
    // presses OK or Cancel.
    void answer_template(const QString& id, bool ok, QString* description = nullptr) {
        // The callback runs later, inside the command that opens the dialog, so it captures by
        // value. Only the pointer in `description` is copied: the string it points to must outlive
        // that command. A failed check in here leaves the callback, not the test that queued it.
        prompter_->answers_dialog.append([=](QDialog& dialog) {
            QVERIFY(dialog.minimumWidth() >= 520);
            auto* choice = dialog.findChild<QComboBox*>();
            auto* text = dialog.findChild<QLabel*>("templateDescription");
            QVERIFY(choice && text);
            QCOMPARE(choice->count(), 3);
            // The text shown before any choice is a different one, so the description handed back
            // after the change proves that it follows the combo box.
            QVERIFY(text->text().startsWith(QStringLiteral("Завязка, противостояние")));
            // Looked up by the stored id, so neither the order of the entries nor their labels
            // matter here.
            choice->setCurrentIndex(choice->findData(id));
            if (description) *description = text->text();
            dialog.findChild<QDialogButtonBox*>()->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        });
    }

private slots:
    void init() {
        state_ = std::make_unique<QTemporaryDir>();
        // Set before the studio is built, so that anything it reads from the state folder at
        // startup comes from this empty temporary one and not from the user's own.
        qputenv("XDG_STATE_HOME", QFile::encodeName(state_->filePath(QStringLiteral("state"))));
        studio_ = std::make_unique<test::StudioFixture>();
        prompter_ = studio_->prompter;
        project_ = studio_->folder(QStringLiteral("book"));
        QDir().mkpath(project_);
        {
            // The inner block closes this store before any case opens the same folder in the
            // studio.
            Storage store(project_);
            store.add_scene(store.add_chapter("Пролог"), "Начало");
            store.add_research_item("Маяк", "Источник");
            store.add_plan("Синопсис");
            store.add_favorite("цитата");
        }
    }

    void cleanup() {
        // The studio goes before the folder its state lives in.
        studio_.reset();
        state_.reset();
    }

    void pages_are_listed_bound_and_refreshed_as_their_rows_say() {
        studio_->context().studio_pages(true);
        StudioTabs* tabs = this->tabs();
        tabs->group_select->setCurrentText(QStringLiteral("Оформление"));
        QCOMPARE(tabs->visibleLabels().first(), QStringLiteral("Исследования"));
        tabs->group_select->setCurrentText(QStringLiteral("Редактура"));
        const QStringList editing = tabs->visibleLabels();
        // Takes two labels starting at "Цели", so the notes tab has to come directly after the
        // plan tab.
        QCOMPARE(editing.mid(editing.indexOf("Цели"), 2), (QStringList{"Цели", "Заметки"}));

        open_book();
        auto* research = studio_->page<ResearchPanel>();
        auto* plan = studio_->page<PlanPanel>();
        auto* notes = studio_->page<FavoritesPanel>();
        QVERIFY(research && plan && notes);
        // One row each, as seeded by init: opening the book filled all three pages although none
        // of them had been chosen.
        QCOMPARE(research->list->count(), 1);
        QCOMPARE(plan->list->count(), 1);
        QCOMPARE(notes->list->count(), 1);

        // Written elsewhere: the plan and the notes re-read when shown, the archive does not.
        studio_->store()->add_research_item("Порт");
        studio_->store()->add_plan("Черновик");
        studio_->store()->add_favorite("вторая");
        tabs->setCurrentWidget(research);
        QCOMPARE(research->list->count(), 1);
        tabs->setCurrentWidget(plan);
        QCOMPARE(plan->list->count(), 2);
        tabs->setCurrentWidget(notes);
        QCOMPARE(notes->list->count(), 2);

        // A fragment saved from the editor's menu shows at once; the page's questions reach the
        // studio's prompter.
        SceneEditor& editor = studio_->editor();
        editor.insertPlainText(QStringLiteral("из рукописи"));
        editor.selectAll();
        // The caller owns the menu it gets back, hence the unique_ptr.
        std::unique_ptr<QMenu> menu(editor.build_context_menu({}));
        QAction* favourite = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->text() == QStringLiteral("Добавить в избранное")) favourite = action;
        }
        QVERIFY(favourite);
        favourite->trigger();
        // The notes tab is still current, so no tab switch can have caused this re-read. New
        // fragments go on top: this one is row 0 now, and the note added next takes row 0 from it.
        QCOMPARE(notes->list->item(0)->text(), QStringLiteral("из рукописи"));
        prompter_->answers_text = {QStringLiteral("заметка со страницы")};
        notes->_add_note();
        QCOMPARE(prompter_->asked.last().kind, QStringLiteral("multiline_text"));
        QCOMPARE(notes->list->item(0)->text(), QStringLiteral("заметка со страницы"));
    }

    void research_record_from_the_palette() {
        studio_->show(1200);
        open_book();
        const qint64 id = studio_->store()->research_items().first().id();
        // Queued before Ctrl+K, because the palette is opened and answered within that key press.
        // The cast to a reference throws if some other dialog turns up.
        prompter_->answers_dialog.append([](QDialog& dialog) {
            auto& palette = dynamic_cast<CommandPalette&>(dialog);
            // Typed as one piece: the test keyboard knows no Cyrillic keys.
            palette.search->setText(QStringLiteral("Маяк"));
            QTest::keyClick(palette.search, Qt::Key_Return);
        });
        QTest::keyClick(&studio_->window(), Qt::Key_K, Qt::ControlModifier);
        auto* research = studio_->page<ResearchPanel>();
        QCOMPARE(tabs()->currentWidget(), research);
        // It is not enough that the right tab opens: the record must also be selected and loaded
        // into the form.
        QCOMPARE(research->current_id(), std::optional<qint64>(id));
        QCOMPARE(research->title_edit->text(), QStringLiteral("Маяк"));
    }

    void structure_without_a_project() {
        QAction* entry = nullptr;
        for (QAction* menu : studio_->window().menuBar()->actions()) {
            // Entries of the menu bar without a submenu are skipped before menu() is followed.
            if (!menu->menu() || menu->text() != QStringLiteral("Правка")) continue;
            for (QAction* action : menu->menu()->actions()) {
                if (action->text() == QStringLiteral("Вставить структуру сюжета…")) entry = action;
            }
        }
        QVERIFY(entry);
        // Fires the menu's own action, so this also proves that the entry is connected. The single
        // "information" below means the structure dialog was never opened.
        entry->trigger();
        QCOMPARE(prompter_->kinds(), QStringList{"information"});
        QCOMPARE(prompter_->asked.last().title, QStringLiteral("Структура сюжета"));
        QCOMPARE(prompter_->asked.last().text, QStringLiteral("Сначала откройте проект."));
    }

    void structure_is_appended_and_announced() {
        open_book();
        QString description;
        // Cancel comes first: the description is captured, yet the book must still have only its
        // one chapter.
        answer_template("detective", false, &description);
        studio_->trigger(QStringLiteral("story_template"));
        QVERIFY(description.startsWith(QStringLiteral("Каркас детективной истории")));
        QCOMPARE(shell("SELECT count(*) FROM chapters;"), QStringLiteral("1\n"));

        answer_template("detective", true);
        studio_->trigger(QStringLiteral("story_template"));
        QCOMPARE(prompter_->asked.last().title, QStringLiteral("Вставить структуру сюжета"));
        QCOMPARE(studio_->window().statusBar()->currentMessage(),
                 QStringLiteral("Добавлен каркас: глав — 3, сцен-заготовок — 9. Планы сцен — на вкладке «Сцена»."));
        // The ordered subquery fixes the order in which titles are joined. The three new chapters
        // must follow "Пролог", not displace it.
        QCOMPARE(shell("SELECT group_concat(title, '|') FROM (SELECT title FROM chapters ORDER BY position, id);"),
                 QStringLiteral("Пролог|Преступление|Расследование|Разоблачение\n"));
        // Nine matches the number announced in the status bar; each of those scenes must carry a
        // summary and a goal.
        QCOMPARE(shell("SELECT count(*) FROM scenes WHERE status = 'Задумка' AND summary <> '' AND goal <> '';"),
                 QStringLiteral("9\n"));
        // The book tree shows the new scenes.
        auto* tree = studio_->window().findChild<ProjectTreePanel*>();
        QVERIFY(tree);
        // The highest id belongs to a scene just inserted, so finding its item shows that the tree
        // was refreshed after the command.
        QVERIFY(tree->scene_item(shell("SELECT max(id) FROM scenes;").trimmed().toLongLong()));
    }

    // A failing store leaves the book as it was and is a warning, not a crash report.
    void failed_structure_changes_nothing() {
        open_book();
        const QString before = shell("SELECT * FROM chapters; SELECT * FROM scenes;");
        // The book starts with one scene, so four inserts pass, seeing counts of 1, 2, 3 and 4,
        // and the fifth sees 5 and is refused. ABORT undoes only that one statement; the final
        // comparison holds only if the earlier scenes and the new chapters are rolled back as
        // well. Being TEMP, the trigger has to sit on the session's own connection.
        raw_con_at(studio_->session().shared_store()).execute(
            "CREATE TEMP TRIGGER refuse_fifth BEFORE INSERT ON main.scenes "
            "WHEN (SELECT count(*) FROM main.scenes) >= 5 BEGIN SELECT RAISE(ABORT, 'нет места'); END");
        answer_template("three_acts", true);
        studio_->trigger(QStringLiteral("story_template"));
        QCOMPARE(prompter_->asked.last().kind, QStringLiteral("warning"));
        QCOMPARE(prompter_->asked.last().title, QStringLiteral("Структура сюжета"));
        QCOMPARE(shell("SELECT * FROM chapters; SELECT * FROM scenes;"), before);
    }
};

QTEST_MAIN(TestPlanningWindow)
#include "test_planning_window.moc"
