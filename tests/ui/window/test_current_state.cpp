// The studio's pages show the book as it is now and stay where the author is: a change made
// on one page reaches the others on screen without a switch away and back, a command that
// shows something scrolls to it, and no command moves the author to another page.

#include "app/core/storage.h"
#include "app/ui/ai/art_studio_panel.h"
#include "app/ui/analysis/project_dashboard.h"
#include "app/ui/analysis/review_panel.h"
#include "app/ui/book/scene_details_panel.h"
#include "app/ui/release/release_monitor_panel.h"
#include "app/ui/review/review_comments_panel.h"
#include "app/ui/world/cards_panel.h"
#include "app/ui/window/studio_tabs.h"
#include "ui/support/studio_fixture.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

using namespace orvel;
using orvel::test::StudioFixture;

namespace {

// A real mouse event at the centre, so the widget has to be able to take it. Calling a button's
// click() would skip that path.
void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center()); }

// The navigator's button of the page labelled `label`, as the author clicks it: the group
// chosen first when the page is in another one.
void click_page(StudioFixture& studio, const QString& label) {
    // The page is found by its label, then its group is selected if needed, and only then is the
    // button looked for. A button counts only when visible, since the navigator may hold hidden
    // ones with the same text.
    StudioTabs* tabs = studio.tabs();
    for (int index = 0; index < tabs->count(); ++index) {
        if (tabs->tabText(index) != label) continue;
        if (tabs->currentGroup() != tabs->tabGroup(index)) {
            tabs->group_select->setCurrentIndex(tabs->group_select->findData(tabs->tabGroup(index)));
        }
        for (QToolButton* button : tabs->nav->findChildren<QToolButton*>()) {
            if (button->text() == label && button->isVisible()) {
                click(button);
                return;
            }
        }
    }
    // QFAIL returns from this helper alone. The test is marked as failed, but its next lines still
    // run, so later failures may follow from this one.
    QFAIL(qPrintable(QStringLiteral("no navigator button «%1»").arg(label)));
}

void click_tab(QTabWidget* tabs, const QString& text) {
    QTabBar* bar = tabs->tabBar();
    for (int index = 0; index < bar->count(); ++index) {
        if (bar->tabText(index) == text) {
            // Tabs are not widgets of their own, so the click goes to the bar at the centre of the
            // tab's rectangle.
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no tab «%1»").arg(text)));
}

// The label of the current page, used to check after a command that the author was not moved.
QString shown_page(StudioFixture& studio) { return studio.tabs()->tabText(studio.tabs()->currentIndex()); }

QStringList queue_rows(ReviewPanel* analyser) {
    QStringList rows;
    for (int row = 0; row < analyser->queue()->count(); ++row) rows << analyser->queue()->item(row)->text();
    return rows;
}

}  // namespace

class TestCurrentState : public QObject {
    Q_OBJECT

private slots:
    void stage_chosen_on_the_card_reaches_the_analyser();
    void art_choice_lists_the_characters_at_first_show();
    void what_next_scrolls_to_the_step();
    void overview_follows_a_story_template_and_a_protected_close();
    void release_commands_leave_the_author_on_the_release_page_data();
    void release_commands_leave_the_author_on_the_release_page();
    void accepted_suggestion_leaves_the_author_on_review();
};

// Checks both directions: from the scene card to the analyser's queue, and from the analyser back
// to the card.
void TestCurrentState::stage_chosen_on_the_card_reaches_the_analyser() {
    StudioFixture studio({.width = 1440});
    studio.open_new_book();
    QVERIFY(studio.store());
    auto* analyser = studio.page<ReviewPanel>();
    auto* card = studio.page<SceneDetailsPanel>();
    QVERIFY(analyser && card);
    // The analyser is shown once first, so its queue is already filled when the stage changes. The
    // later checks then prove an update, not a first load.
    click_page(studio, QStringLiteral("Анализатор"));
    QCOMPARE(queue_rows(analyser), QStringList{QStringLiteral("Задумка · Глава 1 — Сцена 1")});

    click_page(studio, QStringLiteral("Сцена"));
    QCOMPARE(card->status_box()->currentText(), QStringLiteral("Задумка"));
    // The stage picked with the keyboard on the card's own control, the card still on screen.
    card->status_box()->setFocus(Qt::TabFocusReason);
    // One step down the list moves from "Задумка" to "Черновик". The key goes through the box as
    // the author's would, unlike setting the index from code.
    QTest::keyClick(card->status_box(), Qt::Key_Down);
    QCOMPARE(card->status_box()->currentText(), QStringLiteral("Черновик"));
    QCOMPARE(shown_page(studio), QStringLiteral("Сцена"));
    // Read while the scene card is the current page, so the queue must have followed without being
    // shown again.
    QCOMPARE(queue_rows(analyser), QStringList{QStringLiteral("Черновик · Глава 1 — Сцена 1")});
    const qint64 scene = *studio.session().open_scene();
    QCOMPARE(studio.store()->scene(scene)->text(QStringLiteral("status")), QStringLiteral("Черновик"));

    // A stage set on the analyser reaches the card.
    click_page(studio, QStringLiteral("Анализатор"));
    click(analyser->proofreading_button());
    QCOMPARE(queue_rows(analyser), QStringList{QStringLiteral("Корректура · Глава 1 — Сцена 1")});
    QCOMPARE(card->status_box()->currentText(), QStringLiteral("Корректура"));
    // close() returns false if the window refuses, for example when saving on the way out fails,
    // so the result is part of the test.
    QVERIFY(studio.window().close());
}

void TestCurrentState::art_choice_lists_the_characters_at_first_show() {
    StudioFixture studio({.width = 1440});
    studio.open_new_book();
    QVERIFY(studio.store());
    auto* art = studio.page<ArtStudioPanel>();
    QVERIFY(art);
    // The cast comes after the page was bound to the book (written elsewhere: a card page, an
    // extraction, another program).
    for (const char* name : {"Анна", "Борис", "Вера"}) studio.store()->add_character(QString::fromUtf8(name));
    // The names were put straight into the store, without going through a page. Showing this page
    // is what must make it read them.
    click_page(studio, QStringLiteral("Арты"));
    QCOMPARE(shown_page(studio), QStringLiteral("Арты"));
    QCOMPARE(art->kind_combo->currentText(), QStringLiteral("Персонаж"));
    QCOMPARE(art->subject_combo->count(), 3);
    QCOMPARE(art->subject_combo->currentText(), QStringLiteral("Анна"));
    QVERIFY(art->subject_combo->isEnabled());
    QVERIFY(!art->status_label->text().startsWith(QStringLiteral("Сначала создайте")));
    QVERIFY(art->prompt_edit->toPlainText().contains(QStringLiteral("Анна")));

    // One added on the characters' page: offered by the scene card at once, and by the art
    // page when it is shown again.
    auto* cast = studio.page<CardTab>();
    QVERIFY(cast);
    click_page(studio, QStringLiteral("Персонажи"));
    // The answer has to be waiting before the click, because the name is asked for while the click
    // is handled.
    studio.prompter->answers_text = {QStringLiteral("Глеб")};
    click(cast->add_button);
    auto* card = studio.page<SceneDetailsPanel>();
    // findText gives -1 when the name is missing. The card is not on screen here, so this is
    // checked without showing it.
    QVERIFY(card->pov_box()->findText(QStringLiteral("Глеб")) >= 0);
    click_page(studio, QStringLiteral("Арты"));
    QCOMPARE(art->subject_combo->count(), 4);
    // The list grew from three to four, and the earlier choice must survive the refill and not
    // jump to the new name.
    QCOMPARE(art->subject_combo->currentText(), QStringLiteral("Анна"));
    QVERIFY(studio.window().close());
}

void TestCurrentState::what_next_scrolls_to_the_step() {
    StudioFixture studio({.width = 1440});
    studio.open_new_book();
    QVERIFY(studio.store());
    // A low window makes the overview taller than its viewport. With everything in view there
    // would be nothing to scroll and nothing to prove.
    studio.window().resize(1440, 420);
    studio.context().show_dashboard();
    auto* overview = studio.window().findChild<ProjectDashboard*>();
    QVERIFY(overview && overview->isVisible());
    auto* scroll = overview->findChild<QScrollArea*>();
    QVERIFY(scroll);
    // The scroll range is worked out once the layout has run in the event loop, so the test waits
    // for it instead of reading it at once.
    QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QWidget* step = overview->next_button();
    // The button's rectangle is mapped into the viewport's coordinates on every call, since
    // scrolling moves it. contains() asks for the whole rectangle, so a button cut off at the edge
    // does not count as shown.
    const auto step_in_view = [&] {
        const QRect shown(step->mapTo(scroll->viewport(), QPoint(0, 0)), step->size());
        return scroll->viewport()->rect().contains(shown);
    };
    // Makes sure the step really is out of view first. Otherwise the check after the command would
    // pass without any scrolling.
    QVERIFY(!step_in_view());
    studio.trigger(QStringLiteral("what_next"));
    QTRY_VERIFY(step_in_view());
    QVERIFY(step->hasFocus());
    QVERIFY(studio.window().close());
}

void TestCurrentState::overview_follows_a_story_template_and_a_protected_close() {
    StudioFixture studio({.width = 1440});
    studio.open_new_book(QStringLiteral("book"), QStringLiteral("Тайна маяка"));
    QVERIFY(studio.store());
    studio.context().show_dashboard();
    auto* overview = studio.window().findChild<ProjectDashboard*>();
    QVERIFY(overview && overview->isVisible());
    QCOMPARE(overview->structure_card()->value->text(), QStringLiteral("1 / 1"));
    // The queued function receives the dialog and accepts it as it stands, so the template offered
    // by default is inserted.
    studio.prompter->answers_dialog.append([](QDialog& dialog) { dialog.accept(); });
    studio.trigger(QStringLiteral("story_template"));
    // The expected text is built from the store as chapters / scenes, so the test does not depend
    // on how many a template brings.
    const QString counts = QStringLiteral("%1 / %2").arg(studio.store()->chapters().size()).arg(studio.store()->outline().scene_count());
    // Without this guard a template that added nothing would let the next line pass on the old "1
    // / 1".
    QVERIFY(counts != QStringLiteral("1 / 1"));
    QTRY_COMPARE(overview->structure_card()->value->text(), counts);

    // Protected and closed: nothing of the book stays on the overview.
    QCOMPARE(overview->title_label()->text(), QStringLiteral("Тайна маяка"));
    // Two text answers with the same value, one for each time the password is asked for.
    studio.prompter->answers_text = {QStringLiteral("пароль-1"), QStringLiteral("пароль-1")};
    studio.trigger(QStringLiteral("encrypt_project"));
    // Protecting the book also closes it, so the store is null from here on and the remaining
    // checks read the overview alone.
    QVERIFY(!studio.store());
    QVERIFY(!overview->title_label()->text().contains(QStringLiteral("маяка")));
    QCOMPARE(overview->structure_card()->value->text(), QStringLiteral("—"));
    QVERIFY(studio.window().close());
}

void TestCurrentState::release_commands_leave_the_author_on_the_release_page_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("tab");  // the page's tab the command is on
    // Each row names the other row's tab here, so the click after the command is a real change of
    // tab.
    QTest::addColumn<QString>("next_tab");  // the author's next click on the page
    QTest::newRow("calendar export") << "export" << "Календарь" << "Продажи";
    QTest::newRow("sales import") << "import" << "Продажи" << "Календарь";
}

void TestCurrentState::release_commands_leave_the_author_on_the_release_page() {
    QFETCH(QString, command);
    QFETCH(QString, tab);
    QFETCH(QString, next_tab);
    StudioFixture studio({.width = 1440});
    studio.open_new_book();
    QVERIFY(studio.store());
    // Gives the calendar a dated task, so the export has something to write.
    studio.store()->add_publication_task(QStringLiteral("Вычитка"), QStringLiteral("2030-05-01"), QStringLiteral("Текст"));
    auto* release = studio.page<ReleaseMonitorPanel>();
    QVERIFY(release);
    click_page(studio, QStringLiteral("Выпуск"));
    QCOMPARE(shown_page(studio), QStringLiteral("Выпуск"));
    // The command's button lies on this tab, which has to be in front before the button can be
    // clicked.
    click_tab(release->tabs, tab);
    if (command == QLatin1String("export")) {
        const QString path = studio.folder(QStringLiteral("календарь.ics"));
        studio.prompter->answers_text = {path};
        click(release->export_button);
        QVERIFY(QFile::exists(path));
    } else {
        const QString path = studio.folder(QStringLiteral("litres_march.csv"));
        QFile report(path);
        QVERIFY(report.open(QIODevice::WriteOnly));
        // One sale in a semicolon-separated report, with a gap between the thousands and a comma
        // before the decimals: "1 234,50" is 1234.50. One data line is why the status must begin
        // with "Добавлено: 1".
        report.write(QStringLiteral("Дата;Книга;Количество;Выручка\r\n01.03.2024;Лес;2;1 234,50\r\n").toUtf8());
        // Closed before the import starts, so the buffered text is in the file when the program
        // reads it.
        report.close();
        studio.prompter->answers_text = {path};
        click(release->import_button);
        QVERIFY(release->import_status->text().startsWith(QStringLiteral("Добавлено: 1")));
    }
    QCOMPARE(shown_page(studio), QStringLiteral("Выпуск"));
    // The author's next clicks: another tab of the page, the page's own button, another page.
    click_tab(release->tabs, next_tab);
    QCOMPARE(shown_page(studio), QStringLiteral("Выпуск"));
    QCOMPARE(release->tabs->tabText(release->tabs->currentIndex()), next_tab);
    // A click on the page already shown must leave it in place. The click after it shows that the
    // author can still go elsewhere.
    click_page(studio, QStringLiteral("Выпуск"));
    QCOMPARE(shown_page(studio), QStringLiteral("Выпуск"));
    click_page(studio, QStringLiteral("Публикация"));
    QCOMPARE(shown_page(studio), QStringLiteral("Публикация"));
    QVERIFY(studio.window().close());
}

void TestCurrentState::accepted_suggestion_leaves_the_author_on_review() {
    StudioFixture studio({.width = 1440});
    studio.open_new_book(QStringLiteral("book"), QStringLiteral("Книга"), QStringLiteral("Кот спал на окне."));
    QVERIFY(studio.store());
    const qint64 scene = *studio.session().open_scene();
    // The range 0 to 8 covers the eight characters of "Кот спал", the blank included. It has to
    // match the quoted text and the scene the book was opened with.
    const qint64 id = studio.store()->add_review_suggestion(scene, QString(), QStringLiteral("Кот спал"),
                                                            QStringLiteral("Кошка дремала"), {}, 0, 8,
                                                            QStringLiteral("Вера"));
    auto* review = studio.page<ReviewCommentsPanel>();
    QVERIFY(review);
    click_page(studio, QStringLiteral("Правки"));
    click_tab(review->tabs, QStringLiteral("Предложения"));
    // The suggestion went straight into the store, so the list is reloaded before the new id can
    // be selected in it.
    review->reload();
    review->select_suggestion(id);
    // Checked first because a click on a hidden or disabled button would do nothing, and the
    // failure would then show up further on and be harder to read.
    QVERIFY(review->accept_button->isVisible() && review->accept_button->isEnabled());
    click(review->accept_button);
    QCOMPARE(studio.store()->review_suggestion(id)->text(QStringLiteral("status")), QStringLiteral("accepted"));
    // Just the quoted range was replaced; " на окне." after it stays as it was, and the open
    // editor shows the result at once.
    QCOMPARE(studio.editor().toPlainText(), QStringLiteral("Кошка дремала на окне."));
    QCOMPARE(shown_page(studio), QStringLiteral("Правки"));
    // Some time for whatever the change starts after a pause (the live check, the marks).
    QTest::qWait(900);
    QCOMPARE(shown_page(studio), QStringLiteral("Правки"));
    QVERIFY(studio.window().close());
}

QTEST_MAIN(TestCurrentState)
#include "test_current_state.moc"
