// Every form page of the studio keeps the author's edits like the manuscript: a field typed in
// and then left for another row, another page, the close of the book or the end of the studio
// is found in book.db by the sqlite3 shell. A write the store refuses keeps the typed text and
// says why, and the close asks before it goes without it.

#include "app/config/credential_store.h"
#include "app/config/settings.h"
#include "app/core/storage.h"
#include "app/ui/book/project_tree.h"
#include "app/ui/book/scene_details_panel.h"
#include "app/ui/window/main_window.h"
#include "app/ui/window/studio_tabs.h"
#include "app/ui/world/cards_panel.h"
#include "app/ui/world/plotlines_panel.h"
#include "app/ui/world/research_panel.h"
#include "app/ui/world/story_promises_panel.h"
#include "core/test_storage_support.h"
#include "ui/editor/test_editor_typing.h"
#include "ui/support/failing_store.h"
#include "ui/support/scripted_prompter.h"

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
    QPlainTextEdit* field = nullptr;
    QListWidget* list = nullptr;  // nullptr: the other row is the other scene of the book tree
    QString query;
    int row = 0;  // the edited row; the other one is the other of the two
};

int row_with(QListWidget* list, const QString& text) {
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->text().contains(text)) return row;
    }
    return -1;
}

void click_row(QListWidget* list, int row) {
    QListWidgetItem* item = list->item(row);
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

void click_scene(ProjectTreePanel* tree_panel, int index) {
    auto* tree = tree_panel->findChild<QTreeWidget*>();
    QTreeWidgetItem* scene = tree->topLevelItem(0)->child(index);
    tree->scrollToItem(scene);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(scene).center());
}

}  // namespace

class TestFormPagesKeepEdits : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<config::Settings> settings_;
    std::unique_ptr<MainWindow> window_;
    test::ScriptedPrompter* prompter_ = nullptr;
    QString project_;

    QString db() const { return QDir(project_).filePath(QStringLiteral("book.db")); }
    QString shell(const QString& sql) const { return test::sqlite3_shell(db(), sql + u'\n').trimmed(); }

    FormPage open_page(const QString& attribute) {
        QWidget* page = window_->page(attribute);
        window_->_open_tab(page);
        if (auto* cards = dynamic_cast<CardTab*>(page)) {
            const QString table = attribute == QLatin1String("world_tab") ? QStringLiteral("locations")
                                                                          : QStringLiteral("characters");
            return {cards->card_edit, cards->list,
                    QStringLiteral("SELECT card FROM %1 ORDER BY name LIMIT 1;").arg(table)};
        }
        if (auto* lines = dynamic_cast<PlotlinesPanel*>(page)) {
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
        if (auto* card = dynamic_cast<SceneDetailsPanel*>(page))
            return {card->summary_field(), nullptr, QStringLiteral("SELECT summary FROM scenes WHERE id = 1;")};
        return {};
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
            const qint64 chapter = store.add_chapter(QStringLiteral("Глава 1"));
            for (const char* title : {"Пристань", "Лес"}) {
                const qint64 scene = store.add_scene(chapter, QString::fromUtf8(title));
                store.save_scene_content(scene, QStringLiteral("Текст сцены."));
            }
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
        window_ = std::make_unique<MainWindow>(*settings_, false);
        auto prompter = std::make_unique<test::ScriptedPrompter>();
        prompter_ = prompter.get();
        window_->set_prompter(std::move(prompter));
        window_->resize(1440, 900);
        window_->open_project(project_);
        window_->show();
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    }

    void cleanup() {
        window_.reset();
        settings_.reset();
        dir_.reset();
    }

    void an_edit_survives_leaving_it_data() {
        QTest::addColumn<QString>("attribute");
        QTest::addColumn<QString>("leave");
        const char* pages[] = {"characters_tab", "world_tab",     "plotlines_panel",
                               "story_promises_panel", "research_panel", "scene_details"};
        for (const char* page : pages) {
            for (const char* leave : {"row", "page", "close", "quit"}) QTest::addRow("%s, %s", page, leave) << page << leave;
        }
    }

    void an_edit_survives_leaving_it() {
        QFETCH(QString, attribute);
        QFETCH(QString, leave);
        const FormPage form = open_page(attribute);
        QVERIFY(form.field);
        const QString before = shell(form.query);
        form.field->setFocus(Qt::MouseFocusReason);
        form.field->moveCursor(QTextCursor::End);
        type_text(form.field, QStringLiteral(" Боится воды."));
        const QString expected = (before + QStringLiteral(" Боится воды.")).trimmed();
        QVERIFY(shell(form.query) != expected);  // nothing written while he types

        if (leave == QLatin1String("row")) {
            if (form.list) click_row(form.list, 1 - form.row);
            else click_scene(window_->book_tree, 1);
            QCOMPARE(shell(form.query), expected);
            if (form.list) click_row(form.list, form.row);
            else click_scene(window_->book_tree, 0);
            QCOMPARE(form.field->toPlainText().trimmed(), expected);
        } else if (leave == QLatin1String("page")) {
            window_->tabs->setCurrentWidget(window_->page(QStringLiteral("plan_panel")));
            QCOMPARE(shell(form.query), expected);
        } else if (leave == QLatin1String("close")) {
            QVERIFY(window_->_close_project());
            QCOMPARE(shell(form.query), expected);
        } else {
            QVERIFY(window_->close());
            QCOMPARE(shell(form.query), expected);
        }
        QVERIFY(!prompter_->kinds().contains(QStringLiteral("warning")));
    }

    // The store refuses: the field keeps the text, the page says why, and the close asks.
    void a_refused_write_keeps_the_text_and_the_close_asks() {
        const FormPage form = open_page(QStringLiteral("characters_tab"));
        form.field->setFocus(Qt::MouseFocusReason);
        form.field->moveCursor(QTextCursor::End);
        type_text(form.field, QStringLiteral(" Боится воды."));
        {
            test::FailingStore failing(*window_->storage, QStringLiteral("database locked"));
            click_row(form.list, 1);
            QCOMPARE(prompter_->asked.last().kind, QStringLiteral("warning"));
            QCOMPARE(form.field->toPlainText(), QStringLiteral("Рыжая. Боится воды."));
            QCOMPARE(form.list->currentRow(), 0);

            prompter_->answers_yes_no = {false};
            QVERIFY(!window_->_close_project());
            QCOMPARE(prompter_->asked.last().title, QStringLiteral("Изменения не сохранены"));
            QVERIFY(window_->storage);
        }
        QVERIFY(window_->_close_project());
        QCOMPARE(shell(QStringLiteral("SELECT card FROM characters WHERE name = 'Анна';")),
                 QStringLiteral("Рыжая. Боится воды."));
    }
};

QTEST_MAIN(TestFormPagesKeepEdits)
#include "test_form_pages_keep_edits.moc"
