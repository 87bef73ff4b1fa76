// Every form page of the studio keeps the author's edits like the manuscript: a field typed in
// and then left for another row, another page, the close of the book or the end of the studio
// is found in book.db by the sqlite3 shell. A write the store refuses keeps the typed text and
// says why, and the close asks before it goes without it.

#include "app/core/storage.h"
#include "app/ui/book/project_tree.h"
#include "app/ui/book/scene_details_panel.h"
#include "app/ui/window/studio_tabs.h"
#include "app/ui/world/cards_panel.h"
#include "app/ui/world/plotlines_panel.h"
#include "app/ui/world/research_panel.h"
#include "app/ui/world/story_promises_panel.h"
#include "core/test_storage_support.h"
#include "ui/editor/test_editor_typing.h"
#include "ui/support/failing_store.h"
#include "ui/support/studio_fixture.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace orvel;

namespace {

// The field a row edits, the list whose second row is "another row", and where the edit lands.
struct FormPage {
    // Null means that no page was found for the label; the data-driven test checks this before it
    // types.
    QPlainTextEdit* field = nullptr;
    QListWidget* list = nullptr;  // nullptr: the other row is the other scene of the book tree
    // Has to return a single value, since the result is compared with the whole text of the field.
    QString query;
    int row = 0;  // the edited row; the other one is the other of the two
};

// Matches a part of the row text, so a row may show more than the title. The first match wins, so
// the text must be unique in the list.
int row_with(QListWidget* list, const QString& text) {
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->text().contains(text)) return row;
    }
    return -1;
}

// A real mouse click takes the same path as the user's, focus change included, which
// setCurrentRow() would skip. Scrolling comes first because a click at a position outside the
// viewport would miss the row.
void click_row(QListWidget* list, int row) {
    QListWidgetItem* item = list->item(row);
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

void click_scene(ProjectTreePanel* tree_panel, int index) {
    auto* tree = tree_panel->findChild<QTreeWidget*>();
    // The book made by init() has one chapter, the first top-level item, and its children are the
    // two scenes.
    QTreeWidgetItem* scene = tree->topLevelItem(0)->child(index);
    tree->scrollToItem(scene);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(scene).center());
}

}  // namespace

class TestFormPagesKeepEdits : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> state_;
    // Declared after state_, so it is destroyed first and the studio never outlives the directory
    // that holds its state.
    std::unique_ptr<test::StudioFixture> studio_;
    // Borrowed from studio_ and valid only as long as that object; init() takes it anew for each
    // test.
    test::ScriptedPrompter* prompter_ = nullptr;
    QString project_;

    StudioTabs* tabs() { return studio_->window().findChild<StudioTabs*>(); }
    ProjectTreePanel* book_tree() { return studio_->window().findChild<ProjectTreePanel*>(); }
    // The studio page of a registry row, by the label of its tab.
    QWidget* page_labelled(const QString& label) {
        studio_->context().studio_pages(true);
        StudioTabs* tabs = this->tabs();
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->tabText(i) == label) return tabs->widget(i);
        }
        return nullptr;
    }

    QString db() const { return QDir(project_).filePath(QStringLiteral("book.db")); }
    // Trimming removes the line break that ends the shell's output, but also blanks at the ends of
    // the value, so expected texts are trimmed as well.
    QString shell(const QString& sql) const { return test::sqlite3_shell(db(), sql + u'\n').trimmed(); }

    FormPage open_page(const QString& label) {
        QWidget* page = page_labelled(label);
        if (!page) return {};
        studio_->context().open_tab(page);
        // The concrete type of the page decides which field and list to use. Characters and places
        // share one type, so for them the label picks the table.
        if (auto* cards = dynamic_cast<CardTab*>(page)) {
            const QString table = label == QStringLiteral("Места") ? QStringLiteral("locations")
                                                                    : QStringLiteral("characters");
            // The row stays 0 and nothing is clicked: the page already shows its first card, and
            // the query takes the first name in order, "Анна" or "Дом".
            return {cards->card_edit, cards->list,
                    QStringLiteral("SELECT card FROM %1 ORDER BY name LIMIT 1;").arg(table)};
        }
        if (auto* lines = dynamic_cast<PlotlinesPanel*>(page)) {
            // The row is looked up by its text, so the test does not depend on how this list is
            // sorted. It is then clicked so that the field shows the entry the query reads.
            const int row = row_with(lines->list, QStringLiteral("Письма"));
            click_row(lines->list, row);
            return {lines->description_edit, lines->list,
                    QStringLiteral("SELECT description FROM plotlines WHERE name = 'Письма';"), row};
        }
        if (auto* promises = dynamic_cast<StoryPromisesPanel*>(page)) {
            const int row = row_with(promises->list, QStringLiteral("Кто писал письма"));
            click_row(promises->list, row);
            return {promises->note_edit, promises->list,
                    QStringLiteral("SELECT note FROM story_promises WHERE title = 'Кто писал письма';"), row};
        }
        if (auto* research = dynamic_cast<ResearchPanel*>(page)) {
            const int row = row_with(research->list, QStringLiteral("Баржи"));
            click_row(research->list, row);
            return {research->note_edit, research->list,
                    QStringLiteral("SELECT note FROM research_items WHERE title = 'Баржи';"), row};
        }
        // Scene 1 is "Пристань", the first one added to the new book. There is no list, so moving
        // to another row means clicking the other scene in the book tree.
        if (auto* card = dynamic_cast<SceneDetailsPanel*>(page))
            return {card->summary_field(), nullptr, QStringLiteral("SELECT summary FROM scenes WHERE id = 1;")};
        return {};
    }

private slots:
    void init() {
        state_ = std::make_unique<QTemporaryDir>();
        // Set before the studio is created, so state kept under this directory goes into the
        // temporary folder and not into the home of whoever runs the tests.
        qputenv("XDG_STATE_HOME", QFile::encodeName(state_->filePath(QStringLiteral("state"))));
        studio_ = std::make_unique<test::StudioFixture>();
        prompter_ = studio_->prompter;
        project_ = studio_->folder(QStringLiteral("book"));
        QDir().mkpath(project_);
        {
            // The book is filled and closed within this block, so the studio opens a finished file
            // that no other Store object still holds.
            Storage store(project_);
            const qint64 chapter = store.add_chapter(QStringLiteral("Глава 1"));
            for (const char* title : {"Пристань", "Лес"}) {
                const qint64 scene = store.add_scene(chapter, QString::fromUtf8(title));
                store.save_scene_content(scene, QStringLiteral("Текст сцены."));
            }
            // Each pair has one entry with text to edit and a bare one to move to. Exactly two per
            // list are needed, as the tests reach the other row with 1 - row.
            store.add_character(QStringLiteral("Анна"), QStringLiteral("Рыжая."));
            store.add_character(QStringLiteral("Борис"));
            store.add_location(QStringLiteral("Дом"), QStringLiteral("Старый."));
            store.add_location(QStringLiteral("Пристань"));
            store.add_plotline(QStringLiteral("Письма"), QStringLiteral("#71826a"), QStringLiteral("Кто их пишет."));
            store.add_plotline(QStringLiteral("Река"));
            store.add_story_promise(QStringLiteral("Кто писал письма"), QStringLiteral("Тайна"),
                                    QStringLiteral("open"), {}, {}, QStringLiteral("Почерк."));
            store.add_story_promise(QStringLiteral("Мост"));
            store.add_research_item(QStringLiteral("Баржи"), QStringLiteral("Заметка"), {}, QStringLiteral("Длина."));
            store.add_research_item(QStringLiteral("Шлюзы"));
            QVERIFY(store.close().ok);
        }
        studio_->window().resize(1440, 900);
        studio_->studio->open_project(project_);
        studio_->show(1440, 900);
        // Typed keys depend on keyboard focus, so a window that is not active would make the later
        // checks fail for an unrelated reason.
        QVERIFY(studio_->window().isActiveWindow());
    }

    void cleanup() {
        // The studio goes first because its state directory is deleted together with state_.
        studio_.reset();
        state_.reset();
    }

    void an_edit_survives_leaving_it_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("leave");
        const char* pages[] = {"Персонажи", "Места", "Линии", "Обещания", "Исследования", "Сцена"};
        for (const char* page : pages) {
            // Six pages times four ways of leaving give 24 cases, each with a new studio and a new
            // book.
            for (const char* leave : {"row", "page", "close", "quit"}) QTest::addRow("%s, %s", page, leave) << page << leave;
        }
    }

    void an_edit_survives_leaving_it() {
        QFETCH(QString, label);
        QFETCH(QString, leave);
        const FormPage form = open_page(label);
        QVERIFY(form.field);
        const QString before = shell(form.query);
        form.field->setFocus(Qt::MouseFocusReason);
        // The cursor moves to the end so that the typed words extend the stored text and do not
        // land inside it.
        form.field->moveCursor(QTextCursor::End);
        type_text(form.field, QStringLiteral(" Боится воды."));
        // "Рыжая." becomes "Рыжая. Боится воды.". The scene has no summary yet, so its expected
        // text starts with the blank that trimmed() removes.
        const QString expected = (before + QStringLiteral(" Боится воды.")).trimmed();
        QVERIFY(shell(form.query) != expected);  // nothing written while he types

        if (leave == QLatin1String("row")) {
            // With two rows, 1 - row is the other one: 0 gives 1 and 1 gives 0.
            if (form.list) click_row(form.list, 1 - form.row);
            else click_scene(book_tree(), 1);
            QCOMPARE(shell(form.query), expected);
            // Going back makes the page load the entry again, so the field is checked against what
            // was stored and not just against what was left in it.
            if (form.list) click_row(form.list, form.row);
            else click_scene(book_tree(), 0);
            QCOMPARE(form.field->toPlainText().trimmed(), expected);
        } else if (leave == QLatin1String("page")) {
            tabs()->setCurrentWidget(page_labelled(QStringLiteral("Цели")));
            QCOMPARE(shell(form.query), expected);
        } else if (leave == QLatin1String("close")) {
            // close() returns true only if the window accepted it. The store has to be gone before
            // the file is read, which shows that the edit was written on the way out.
            QVERIFY(studio_->window().close());
            QVERIFY(!studio_->store());
            QCOMPARE(shell(form.query), expected);
        } else {
            studio_->trigger(QStringLiteral("quit"));
            QVERIFY(!studio_->store());
            QVERIFY(!studio_->window().isVisible());
            QCOMPARE(shell(form.query), expected);
        }
        // A warning would mean that some write was refused, even if the text reached the file in
        // the end.
        QVERIFY(!prompter_->kinds().contains(QStringLiteral("warning")));
    }

    // The store refuses: the field keeps the text, the page says why, and the close asks.
    void a_refused_write_keeps_the_text_and_the_close_asks() {
        const FormPage form = open_page(QStringLiteral("Персонажи"));
        form.field->setFocus(Qt::MouseFocusReason);
        form.field->moveCursor(QTextCursor::End);
        type_text(form.field, QStringLiteral(" Боится воды."));
        {
            // The block limits the failure: both the row change and the first close meet a locked
            // database, while the second close meets a working one.
            test::FailingStore failing(*studio_->store(), QStringLiteral("database locked"));
            click_row(form.list, 1);
            QCOMPARE(prompter_->asked.last().kind, QStringLiteral("warning"));
            QCOMPARE(form.field->toPlainText(), QStringLiteral("Рыжая. Боится воды."));
            // The highlight returns to the edited row, so list and field still speak of the same
            // card.
            QCOMPARE(form.list->currentRow(), 0);

            // Answering no keeps the window and the book open, with the typed text still waiting
            // in the field.
            prompter_->answers_yes_no = {false};
            QVERIFY(!studio_->window().close());
            QCOMPARE(prompter_->asked.last().title, QStringLiteral("Изменения не сохранены"));
            QVERIFY(studio_->store());
            QVERIFY(studio_->window().isVisible());
        }
        // The lock is gone, so this close can write the text kept since the refusal. Nothing is
        // typed or saved by hand in between.
        QVERIFY(studio_->window().close());
        QVERIFY(!studio_->store());
        QCOMPARE(shell(QStringLiteral("SELECT card FROM characters WHERE name = 'Анна';")),
                 QStringLiteral("Рыжая. Боится воды."));
    }
};

QTEST_MAIN(TestFormPagesKeepEdits)
#include "test_form_pages_keep_edits.moc"
