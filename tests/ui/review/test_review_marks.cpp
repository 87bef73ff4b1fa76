// The studio's review commands over the real store and editor: adding comments and
// suggestions on a selection, marks that follow the typing, jumps to fragments from the
// «Правки» page, and the decisions on a suggestion, the only way review changes the
// manuscript.

#include "app/core/storage.h"
#include "app/ui/book/project_tree.h"
#include "app/ui/editor/editor.h"
#include "app/ui/review/review_comments_panel.h"
#include "app/ui/review/suggestion_dialog.h"
#include "app/ui/window/studio_tabs.h"
#include "ui/support/failing_store.h"
#include "ui/support/studio_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QtTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// The tests below use literal offsets into these two texts: "Кот" is 17 to 20 and "Кот спал" 17 to
// 25 here, "почтальон" is 15 to 24 in the second. Changing a word before them means changing those
// numbers.
const QString kFirst = QStringLiteral("Утро было тихим. Кот спал на окне, а ветер гнал листья по двору.");
const QString kSecond = QStringLiteral("Вечером пришёл почтальон и принёс письмо без обратного адреса.");

}  // namespace

// Each test gets a new studio with the same two-scene book, built in init() and dropped in
// cleanup(). The short accessors go through the fixture on each call instead of keeping pointers,
// since some tests close the window and make another.
class TestReviewMarks : public QObject {
    Q_OBJECT

    std::unique_ptr<StudioFixture> studio;
    // Ids of the two scenes, filled in by init(). The first is the one open when a test starts.
    qint64 first = 0, second = 0;

    QMainWindow& window() { return studio->window(); }
    SceneEditor* editor() { return &studio->editor(); }
    // Needs an open project: the fixture's pointer is null once the window is closed, and a test
    // that closes it has to check studio->store() instead.
    Storage& store() { return *studio->store(); }
    ScriptedPrompter& asked() { return *studio->prompter; }
    // Creates the page if it does not exist yet. A test that cares when the page is made asks the
    // fixture with false, which gives null for a missing one.
    ReviewCommentsPanel* panel() { return studio->page<ReviewCommentsPanel>(); }
    const std::optional<qint64>& open_scene() { return studio->session().open_scene(); }
    QString status_line() { return window().statusBar()->currentMessage(); }
    // Reads what is stored, not what the editor holds, so typing that has not been saved does not
    // appear in it.
    QString text_of(qint64 scene) { return store().scene(scene)->text(QStringLiteral("content")); }

    // The page shown in the studio dock, and whether the dock is shown.
    QWidget* shown_page() { return window().findChild<StudioTabs*>()->currentWidget(); }
    bool dock_shown() {
        // Climbs from the page to the dock around it. isHidden() reports whether the dock itself
        // was hidden, so the answer does not depend on its parents being on screen.
        for (QWidget* up = panel(); up; up = up->parentWidget()) {
            if (auto* dock = qobject_cast<QDockWidget*>(up)) return !dock->isHidden();
        }
        return false;
    }

    // The marks' refresh a moment after an edit: started by it, then run.
    void settle_marks() {
        // The timer is found by its object name, so renaming it in the window breaks the tests
        // that wait for marks.
        auto* timer = window().findChild<QTimer*>(QStringLiteral("comment_refresh_timer"));
        QVERIFY(timer);
        // Has to be called soon after an edit: an idle timer means that the edit did not schedule
        // a refresh. A failed check here ends this helper and marks the test failed.
        QVERIFY(timer->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(!timer->isActive(), 2000);
    }
    // The marks painted again the way the «Правки» page asks after it changed an item.
    void repaint_marks() { emit panel()->comments_changed(); }

    // The «Правки» page's jump button on the item, listed afresh.
    // The «Правки» page shown in the dock, on the tab of comments (0) or suggestions (1), listed
    // afresh.
    void show_panel(int tab) {
        // The order matters: the page is brought to the front so that its buttons can be clicked,
        // the tab is chosen, and the reload then picks up rows that a test wrote straight into the
        // store.
        studio->context().open_tab(panel());
        panel()->tabs->setCurrentIndex(tab);
        panel()->reload();
        QVERIFY(panel()->isVisible());
    }
    // Goes through the real button rather than the signal, so it also proves that the button is
    // enabled for an item whose fragment may no longer exist.
    void jump_to_comment(qint64 id) {
        show_panel(0);
        panel()->select_comment(id);
        QVERIFY(panel()->comment_jump_button->isEnabled());
        QTest::mouseClick(panel()->comment_jump_button, Qt::LeftButton);
    }
    // The suggestion twin of jump_to_comment(), with tab 1 and its own button.
    void jump_to_suggestion(qint64 id) {
        show_panel(1);
        panel()->select_suggestion(id);
        QVERIFY(panel()->suggestion_jump_button->isEnabled());
        QTest::mouseClick(panel()->suggestion_jump_button, Qt::LeftButton);
    }
    // The decision's button of the «Правки» page ("accepted", "rejected", "open") on the
    // suggestion, listed afresh.
    void decide(qint64 id, const QString& status) {
        show_panel(1);
        // A rejected one is listed once the closed items are.
        if (status == QLatin1String("open") && !panel()->closed_check->isChecked())
            QTest::mouseClick(panel()->closed_check, Qt::LeftButton);
        // Selecting comes after the list has been filled, including the closed items if they were
        // needed; a row that is not listed could not become current.
        panel()->select_suggestion(id);
        // Whatever is neither "accepted" nor "rejected" falls to the reopen button, so a misspelt
        // status would press that one.
        QPushButton* button = status == QLatin1String("accepted")   ? panel()->accept_button
                              : status == QLatin1String("rejected") ? panel()->reject_button
                                                                    : panel()->reopen_button;
        // The page shows buttons to suit the selected suggestion's status, so a hidden one means
        // that this decision is not on offer for it.
        QVERIFY(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // What a page listing the suggestion as it was before asks for: a decision the store
    // may no longer allow.
    void ask_stale(qint64 scene, qint64 id, const QString& status) {
        // Emits the page's signal by hand, past the list and the buttons. The receiver must then
        // check the stored status itself, which is what the callers test.
        emit panel()->suggestion_action_requested(scene, id, status);
    }

    // Selects the first occurrence of `fragment` in the editor.
    void select(const QString& fragment) {
        // An index in the plain text serves as a cursor position too, since each paragraph break
        // counts as one character in both.
        const int at = int(editor()->toPlainText().indexOf(fragment));
        QVERIFY(at >= 0);
        QTextCursor cursor = editor()->textCursor();
        // The anchor goes to the start and the caret to the end of the fragment. Without
        // KeepAnchor the second call would just move the caret and select nothing.
        cursor.setPosition(at);
        cursor.setPosition(at + int(fragment.size()), QTextCursor::KeepAnchor);
        editor()->setTextCursor(cursor);
    }
    // A suggestion made through the dialog, as the author types it.
    void answer_suggestion(const QString& replacement, const QString& note = {}) {
        // Queued now and run later, when the editor's request opens the dialog, so both texts are
        // captured by value. The cast to a reference throws if some other dialog turns up.
        asked().answers_dialog << [replacement, note](QDialog& shown) {
            auto& dialog = dynamic_cast<SuggestionDialog&>(shown);
            dialog.replacement_field->setPlainText(replacement);
            dialog.note_field->setText(note);
            dialog.add_button->click();
        };
    }
    // Takes the first listed row, so the list must not be empty. Its caller has just one
    // suggestion in the store at that point.
    qint64 newest_suggestion() { return store().review_suggestions(true).first().id(); }
    // Dereferences the result, so the comment must exist. The row is a snapshot: to see a later
    // change, call it again.
    StorageRow comment_row(qint64 id) { return *store().review_comment(id); }

private slots:
    void init() {
        studio = std::make_unique<StudioFixture>(StudioOptions{.width = 1440});
        const QString folder = studio->folder(QStringLiteral("book"));
        QVERIFY(QDir().mkpath(folder));
        {
            // The book is written through a store of its own, which is closed before the studio
            // opens the same folder.
            Storage made(folder);
            // The blanks around the name are deliberate input: a comment's author is expected
            // without them.
            made.set_meta(QStringLiteral("author"), QStringLiteral("  Анна Лес  "));
            const qint64 chapter = made.add_chapter(QStringLiteral("Глава первая"));
            first = made.add_scene(chapter, QStringLiteral("Утро"));
            second = made.add_scene(chapter, QStringLiteral("Вечер"));
            made.save_scene_content(first, kFirst);
            made.save_scene_content(second, kSecond);
            made.close();
        }
        studio->studio->open_project(folder);
        QVERIFY(studio->store());
        // Opening the book also opens its first scene, and the tests rely on that by selecting
        // text right away.
        QCOMPARE(open_scene(), std::optional<qint64>(first));
        // Drops anything asked while opening, so index 0 is the first prompt of the test itself.
        asked().asked.clear();
    }
    void cleanup() { studio.reset(); }

    void a_comment_on_the_selection_is_stored_marked_and_listed() {
        select(QStringLiteral("Кот спал на окне"));
        // Queued before the request, which asks and stores within the same call. The blanks at
        // both ends must be gone from the stored comment.
        asked().answers_text << QStringLiteral("  Какой кот? Введите его раньше.  ");
        editor()->request_comment();
        QCOMPARE(asked().kinds().size(), 1);
        QCOMPARE(asked().asked.at(0).title, QStringLiteral("Комментарий к фрагменту"));
        QCOMPARE(asked().asked.at(0).text, QStringLiteral("«Кот спал на окне»\n\nЗамечание:"));

        const StorageRows comments = store().review_comments(true);
        QCOMPARE(comments.size(), 1);
        const StorageRow& row = comments.first();
        QCOMPARE(row.integer(QStringLiteral("scene_id")), first);
        QCOMPARE(row.text(QStringLiteral("location")), QStringLiteral("Глава первая / Утро"));
        QCOMPARE(row.text(QStringLiteral("quote")), QStringLiteral("Кот спал на окне"));
        QCOMPARE(row.text(QStringLiteral("comment")), QStringLiteral("Какой кот? Введите его раньше."));
        QCOMPARE(row.text(QStringLiteral("author")), QStringLiteral("Анна Лес"));
        // The range is half open: the 16 characters of "Кот спал на окне" run from 17 to 33, and
        // 33 is the comma after them.
        QCOMPARE(row.integer(QStringLiteral("anchor_start")), kFirst.indexOf(QStringLiteral("Кот")));
        QCOMPARE(row.integer(QStringLiteral("anchor_end")), kFirst.indexOf(QStringLiteral(", а ветер")));

        // Adding a comment brings the page forward with the new item current, yet leaves the
        // selection in the editor as it was.
        QCOMPARE(shown_page(), panel());
        QVERIFY(dock_shown());
        QCOMPARE(panel()->comment_list->currentItem()->data(Qt::UserRole).toLongLong(), row.id());
        QCOMPARE(editor()->textCursor().selectedText(), QStringLiteral("Кот спал на окне"));
        QCOMPARE(status_line(), QStringLiteral("Комментарий добавлен"));
        // focus_comment() returns true when the comment has a painted mark to go to. The tests use
        // it throughout as the check for whether a mark exists.
        QVERIFY(editor()->focus_comment(row.id()));
        // The manuscript itself is never touched by a comment.
        QCOMPARE(text_of(first), kFirst);
    }

    void a_long_quote_is_cut_in_the_prompt_and_a_blank_remark_stores_nothing() {
        const QString long_scene = QString(200, u'ж') + QStringLiteral(" конец");
        editor()->setPlainText(long_scene);
        select(long_scene);
        asked().answers_text << QStringLiteral("   \n  ");
        editor()->request_comment();
        // The selection has 206 characters, of which the prompt quotes the first 180 and an
        // ellipsis.
        QCOMPARE(asked().asked.at(0).text,
                 QStringLiteral("«") + QString(180, u'ж') + QStringLiteral("…»\n\nЗамечание:"));
        QVERIFY(store().review_comments(true).isEmpty());
        // Cancelling stores nothing either, and a blank selection asks nothing.
        editor()->request_comment();
        QVERIFY(store().review_comments(true).isEmpty());
        select(QStringLiteral(" "));
        editor()->request_comment();
        // Two prompts for three requests: the blank selection was dropped before anything was
        // asked.
        QCOMPARE(asked().asked.size(), 2);
    }

    void without_an_open_scene_nothing_is_asked() {
        // Closing the window closes the book too, so there is neither a store nor a scene for the
        // requests that follow.
        QVERIFY(window().close());
        QVERIFY(!studio->store());
        // What the editor's requests would carry had it kept a selection.
        emit editor()->comment_requested(QStringLiteral("фраза"), 0, 5);
        emit editor()->suggestion_requested(QStringLiteral("фраза"), 0, 5);
        QCOMPARE(studio->asked_line(0), QStringLiteral("information|Комментарий|Сначала откройте сцену."));
        QCOMPARE(studio->asked_line(1), QStringLiteral("information|Предложение|Сначала откройте сцену."));
        QCOMPARE(asked().asked.size(), 2);
        // The marks are cleared and nothing else happens.
        repaint_marks();
        // With no store the decision has nothing to look up. It has to end silently, so the count
        // of prompts stays at two.
        ask_stale(first, 1, QStringLiteral("accepted"));
        QCOMPARE(asked().asked.size(), 2);
    }

    void marks_follow_the_typing() {
        // One single-shot timer of 350 ms, idle until the text changes.
        auto* timer = window().findChild<QTimer*>(QStringLiteral("comment_refresh_timer"));
        QVERIFY(timer);
        QCOMPARE(timer->interval(), 350);
        QVERIFY(timer->isSingleShot());
        QVERIFY(!timer->isActive());
        QCOMPARE(timer->thread(), QThread::currentThread());
        select(QStringLiteral("ветер"));
        asked().answers_text << QStringLiteral("Какой ветер?");
        editor()->request_comment();
        const qint64 id = store().review_comments(true).first().id();
        const qint64 start = comment_row(id).integer(QStringLiteral("anchor_start"));

        // Moving the caret to the start also drops the selection; otherwise the first key would
        // replace the commented word.
        QTextCursor caret = editor()->textCursor();
        caret.setPosition(0);
        editor()->setTextCursor(caret);
        // Four keys in front of the fragment shift it by four: from 37 to 41, with the end going
        // from 42 to 46.
        QTest::keyClicks(editor(), QStringLiteral("Ah. "));
        // Not on every key: the store follows 350 ms after the typing stopped.
        QCOMPARE(comment_row(id).integer(QStringLiteral("anchor_start")), start);
        // Polls the store while events run. The 2000 ms are a ceiling for slow machines, well
        // above the 350 ms of the timer.
        QTRY_COMPARE_WITH_TIMEOUT(comment_row(id).integer(QStringLiteral("anchor_start")), start + 4, 2000);
        QCOMPARE(comment_row(id).integer(QStringLiteral("anchor_end")), start + 4 + 5);
        QCOMPARE(comment_row(id).text(QStringLiteral("quote")), QStringLiteral("ветер"));
        QVERIFY(editor()->focus_comment(id));
        QCOMPARE(editor()->textCursor().selectedText(), QStringLiteral("ветер"));
    }

    void a_repeated_quote_moves_to_the_nearest_occurrence() {
        editor()->setPlainText(QStringLiteral("дом и дом, и снова дом"));
        // Anchored to the second of three occurrences, at 6 to 9. Neither the first at 0 nor the
        // third at 19 may win.
        const qint64 id = store().add_review_comment(first, QString(), QStringLiteral("дом"), QStringLiteral("Повтор"),
                                                     6, 9);
        // The text at the anchor still matches the quote here, so a refresh has to leave it alone.
        repaint_marks();
        QCOMPARE(comment_row(id).integer(QStringLiteral("anchor_start")), 6);
        // Three characters before the second one: now 9 is where it was nearest (old start 6).
        editor()->setPlainText(QStringLiteral("дом и ...дом, и снова дом"));
        settle_marks();
        QCOMPARE(comment_row(id).integer(QStringLiteral("anchor_start")), 9);
    }

    void deleted_words_leave_the_item_listed_and_unpainted() {
        select(QStringLiteral("ветер"));
        asked().answers_text << QStringLiteral("Какой ветер?");
        editor()->request_comment();
        const qint64 id = store().review_comments(true).first().id();
        // Kept for comparison: losing the words must not overwrite the anchor in the store, whose
        // last known place is still of use.
        const StorageRow before = comment_row(id);

        select(QStringLiteral("ветер"));
        // textCursor() returns a copy, but removing through it edits the document, so the refresh
        // timer starts as it does for typing.
        editor()->textCursor().removeSelectedText();
        settle_marks();
        QVERIFY(!editor()->focus_comment(id));
        QCOMPARE(comment_row(id).integer(QStringLiteral("anchor_start")), before.integer(QStringLiteral("anchor_start")));
        QCOMPARE(comment_row(id).integer(QStringLiteral("anchor_end")), before.integer(QStringLiteral("anchor_end")));
        panel()->reload();
        QCOMPARE(panel()->comment_list->count(), 1);

        // The jump still works as far as it can: the scene is opened and the status line says that
        // the exact place was not found.
        jump_to_comment(id);
        QCOMPARE(status_line(), QStringLiteral("Фрагмент изменён: сцена открыта, но точный якорь не найден"));
        // A comment on the whole scene is never painted and opens its scene the same way.
        studio->context().open_scene(second);
        QCOMPARE(open_scene(), std::optional<qint64>(second));
        // Neither quote nor anchor is given, which makes it a remark on the scene as a whole.
        const qint64 whole = store().add_review_comment(first, QString(), QString(), QStringLiteral("Вся сцена"));
        jump_to_comment(whole);
        QCOMPARE(open_scene(), std::optional<qint64>(first));
        QCOMPARE(status_line(),
                 QStringLiteral("Фрагмент изменён: сцена открыта, но точный якорь не найден"));
    }

    void the_page_follows_the_open_scene_data() {
        QTest::addColumn<bool>("pages_first");
        QTest::newRow("page made before the book opened") << true;
        QTest::newRow("page made once the scene was open") << false;
    }
    void the_page_follows_the_open_scene() {
        QFETCH(bool, pages_first);
        // One comment in each scene, so the list shows at once which scene the page is following.
        const qint64 morning = store().add_review_comment(first, QString(), QStringLiteral("Кот"),
                                                          QStringLiteral("Про утро"), 17, 20);
        const qint64 evening = store().add_review_comment(second, QString(), QStringLiteral("почтальон"),
                                                          QStringLiteral("Про вечер"), 15, 24);
        if (!pages_first) {
            // The book stays on disk with both comments, and the new window opens it afresh. The
            // page then has to learn the open scene from the session, as it was not there to hear
            // it being opened.
            QVERIFY(window().close());
            // The simple studio hides its dock: the pages are made at their first use.
            studio->make_window(StudioOptions{.simple_mode = true});
            studio->studio->open_project(studio->folder(QStringLiteral("book")));
            QCOMPARE(open_scene(), std::optional<qint64>(first));
            // Asking with false must not create the page, or this check would spoil the very case
            // it prepares.
            QVERIFY(!studio->page<ReviewCommentsPanel>(false));
        }
        // The ids are sorted so that the comparison does not depend on the order in which the page
        // lists the comments.
        const auto listed = [this] {
            QList<qint64> ids;
            for (int i = 0; i < panel()->comment_list->count(); ++i)
                ids << panel()->comment_list->item(i)->data(Qt::UserRole).toLongLong();
            std::sort(ids.begin(), ids.end());
            return ids;
        };
        panel()->reload();
        QCOMPARE(listed(), (QList<qint64>{morning, evening}));
        // Chosen by the entry's data and not by its label or position, so rewording or reordering
        // the box does no harm.
        panel()->scope_box->setCurrentIndex(panel()->scope_box->findData(QStringLiteral("scene")));
        QCOMPARE(listed(), QList<qint64>{morning});
        studio->context().open_scene(second);
        // No reload in between: the page must refilter by itself when the open scene changes.
        QCOMPARE(listed(), QList<qint64>{evening});
    }

    void a_suggestion_through_the_dialog() {
        select(QStringLiteral("Кот спал"));
        asked().answers_dialog << [](QDialog& shown) {
            auto& dialog = dynamic_cast<SuggestionDialog&>(shown);
            QCOMPARE(dialog.windowTitle(), QStringLiteral("Предложить замену"));
            // The field starts with the quote, all of it selected, so the author can type over it
            // or edit it.
            QCOMPARE(dialog.replacement_field->toPlainText(), QStringLiteral("Кот спал"));
            QCOMPARE(dialog.replacement_field->textCursor().selectedText(), QStringLiteral("Кот спал"));
            dialog.add_button->click();  // unchanged
        };
        editor()->request_suggestion();
        // Index 1, because the dialog itself was recorded as the first prompt. An unchanged text
        // is reported and not stored.
        QCOMPARE(studio->asked_line(1),
                 QStringLiteral("information|Предложение|Новый вариант совпадает с исходным текстом."));
        QVERIFY(store().review_suggestions(true).isEmpty());

        // Only surrounding spaces differ: a suggestion of its own, kept exactly as typed.
        answer_suggestion(QStringLiteral(" Кот спал "), QStringLiteral("  ритм  "));
        editor()->request_suggestion();
        const StorageRow row = *store().review_suggestion(newest_suggestion());
        QCOMPARE(row.text(QStringLiteral("replacement")), QStringLiteral(" Кот спал "));
        QCOMPARE(row.text(QStringLiteral("note")), QStringLiteral("ритм"));
        QCOMPARE(row.text(QStringLiteral("status")), QStringLiteral("open"));
        QCOMPARE(row.text(QStringLiteral("location")), QStringLiteral("Глава первая / Утро"));
        QCOMPARE(status_line(), QStringLiteral("Предложение добавлено"));
        QCOMPARE(panel()->tabs->currentIndex(), 1);
        QVERIFY(editor()->focus_suggestion(row.id()));

        // Cancelling stores nothing.
        editor()->request_suggestion();
        QCOMPARE(store().review_suggestions(true).size(), 1);
    }

    void accepting_another_scenes_suggestion() {
        // Belongs to the scene that is not open, so accepting it has to switch scenes before the
        // text can be changed.
        const qint64 id = store().add_review_suggestion(second, QStringLiteral("Глава первая / Вечер"),
                                                        QStringLiteral("письмо"), QStringLiteral("телеграмму"), {},
                                                        kSecond.indexOf(QStringLiteral("письмо")),
                                                        kSecond.indexOf(QStringLiteral("письмо")) + 6);
        editor()->moveCursor(QTextCursor::End);
        // Typing that has not been saved yet. The switch to the other scene must store it first,
        // or it would be lost.
        editor()->insertPlainText(QStringLiteral(" Дописано."));

        decide(id, QStringLiteral("accepted"));
        const QString changed = QString(kSecond).replace(QStringLiteral("письмо"), QStringLiteral("телеграмму"));
        QCOMPARE(open_scene(), std::optional<qint64>(second));
        QCOMPARE(editor()->toPlainText(), changed);
        QCOMPARE(text_of(second), changed);
        // The scene that was open kept its typing; the history holds the text from before.
        QCOMPARE(text_of(first), kFirst + QStringLiteral(" Дописано."));
        // Accepting stores the old text as a version before it writes the new one: one entry,
        // holding the scene with "письмо".
        const StorageRows history = store().scene_history(second);
        QCOMPARE(history.size(), 1);
        QCOMPARE(store().history_document(history.first().id()).content, kSecond);
        QCOMPARE(store().review_suggestion(id)->text(QStringLiteral("status")), QStringLiteral("accepted"));
        QCOMPARE(status_line(), QStringLiteral("Предложение принято и сохранено"));
        // The closed items are not being shown, so an accepted suggestion leaves the list, and its
        // mark goes with it.
        QCOMPARE(panel()->suggestion_list->count(), 0);
        QVERIFY(!editor()->focus_suggestion(id));

        // Asked again, it finds the suggestion accepted: the text changes once.
        ask_stale(second, id, QStringLiteral("accepted"));
        ask_stale(second, id, QStringLiteral("open"));
        QCOMPARE(editor()->toPlainText(), changed);
        QCOMPARE(store().review_suggestion(id)->text(QStringLiteral("status")), QStringLiteral("accepted"));

        // One Ctrl+Z gives the fragment back.
        editor()->setFocus();
        // The replacement must be a single undo step. Were the deletion and the insertion separate
        // steps, one Ctrl+Z would leave the scene without either word.
        QTest::keyClick(editor(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(editor()->toPlainText(), kSecond);
        QVERIFY(asked().asked.isEmpty());
    }

    void accepting_a_deletion_removes_the_fragment() {
        const QString fragment = QStringLiteral(", а ветер гнал листья по двору");
        const qint64 at = kFirst.indexOf(fragment);
        // An empty replacement is a valid suggestion and means deletion. The fragment starts at
        // the comma, position 33, and stops before the full stop, which therefore closes the
        // shortened sentence.
        const qint64 id = store().add_review_suggestion(first, QString(), fragment, QString(), {}, at,
                                                        at + fragment.size());
        repaint_marks();
        decide(id, QStringLiteral("accepted"));
        QCOMPARE(text_of(first), QStringLiteral("Утро было тихим. Кот спал на окне."));
    }

    void a_changed_fragment_is_not_applied() {
        const qint64 id = store().add_review_suggestion(first, QString(), QStringLiteral("Кот спал"),
                                                        QStringLiteral("Кошка дремала"), {}, 17, 25);
        select(QStringLiteral("Кот"));
        // Inserting replaces the selected word with one of equal length. The range 17 to 25 still
        // fits the text, so just a comparison with the quote can reveal the change.
        editor()->insertPlainText(QStringLiteral("Пёс"));
        decide(id, QStringLiteral("accepted"));
        QCOMPARE(studio->asked_line(0),
                 QStringLiteral("warning|Предложение не применено|Исходный фрагмент уже изменён. Проверьте сцену и "
                                "создайте предложение заново."));
        QCOMPARE(store().review_suggestion(id)->text(QStringLiteral("status")), QStringLiteral("open"));
        // The refusal concerns the suggestion alone: the author's own edit has been saved, and the
        // suggestion stays open.
        QVERIFY(text_of(first).contains(QStringLiteral("Пёс спал")));
    }

    void accepting_with_failing_writes_changes_nothing_data() {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<bool>("other_scene");
        // Each cause of failure is run twice, because accepting in another scene adds a save and a
        // switch that can fail before the replacement does.
        for (const QString& cause : FailingStore::causes()) {
            QTest::newRow(qPrintable(cause + QStringLiteral(", open scene"))) << cause << false;
            QTest::newRow(qPrintable(cause + QStringLiteral(", other scene"))) << cause << true;
        }
    }
    void accepting_with_failing_writes_changes_nothing() {
        QFETCH(QString, cause);
        QFETCH(bool, other_scene);
        const qint64 scene = other_scene ? second : first;
        const QString& text = other_scene ? kSecond : kFirst;
        const QString quote = other_scene ? QStringLiteral("письмо") : QStringLiteral("Кот спал");
        const qint64 at = text.indexOf(quote);
        // The replacement is long for the same reason as the typing below: a short one might still
        // fit where a full disk is simulated.
        const qint64 id = store().add_review_suggestion(scene, QString(), quote, long_text(QStringLiteral("замена")),
                                                        {}, at, at + quote.size());
        // Unsaved typing in the open scene, long enough that a full disk refuses it.
        editor()->moveCursor(QTextCursor::End);
        editor()->insertPlainText(long_text(QStringLiteral("набор")));
        const QString typed = editor()->toPlainText();
        {
            // The failure covers the decision and nothing else, so the preparation succeeds and
            // the checks afterwards read a working store.
            FailingStore failing(store(), cause);
            decide(id, QStringLiteral("accepted"));
        }
        QCOMPARE(asked().kinds(), QStringList{QStringLiteral("warning")});
        QCOMPARE(asked().asked.first().title, QStringLiteral("Предложение не применено"));
        // Holds for both variants: if the other scene cannot be changed, the author is still in
        // the first one with the typing intact.
        QCOMPARE(open_scene(), std::optional<qint64>(first));
        QCOMPARE(editor()->toPlainText(), typed);
        // The typing is kept in the editor alone; the store has the old text of both scenes, with
        // no trace of a half-finished acceptance.
        QCOMPARE(text_of(first), kFirst);
        QCOMPARE(text_of(second), kSecond);
        QCOMPARE(store().review_suggestion(id)->text(QStringLiteral("status")), QStringLiteral("open"));
        // A version saved ahead of the change must not survive the failure either, so the scene
        // has no history.
        QVERIFY(store().scene_history(scene).isEmpty());
    }

    void reject_and_return_to_work() {
        const qint64 id = store().add_review_suggestion(first, QString(), QStringLiteral("Кот спал"),
                                                        QStringLiteral("Кошка дремала"), {}, 17, 25);
        // The suggestion was written straight into the store, so the editor knows nothing of it
        // until the marks are painted again.
        repaint_marks();
        QVERIFY(editor()->focus_suggestion(id));
        decide(id, QStringLiteral("rejected"));
        QCOMPARE(store().review_suggestion(id)->text(QStringLiteral("status")), QStringLiteral("rejected"));
        QCOMPARE(status_line(), QStringLiteral("Предложение отклонено"));
        QVERIFY(!editor()->focus_suggestion(id));
        QCOMPARE(text_of(first), kFirst);
        // A rejected one cannot be accepted; an unknown status does nothing.
        ask_stale(first, id, QStringLiteral("accepted"));
        ask_stale(first, id, QStringLiteral("maybe"));
        QCOMPARE(store().review_suggestion(id)->text(QStringLiteral("status")), QStringLiteral("rejected"));
        QCOMPARE(editor()->toPlainText(), kFirst);

        decide(id, QStringLiteral("open"));
        QCOMPARE(store().review_suggestion(id)->text(QStringLiteral("status")), QStringLiteral("open"));
        // Returning it to work paints the mark again and leaves the suggestion current on the
        // page.
        QVERIFY(editor()->focus_suggestion(id));
        QCOMPARE(panel()->suggestion_list->currentItem()->data(Qt::UserRole).toLongLong(), id);
        // A suggestion deleted elsewhere: nothing happens.
        store().delete_review_suggestion(id);
        QVERIFY(panel()->accept_button->isVisible());
        QTest::mouseClick(panel()->accept_button, Qt::LeftButton);
        QCOMPARE(editor()->toPlainText(), kFirst);
        QVERIFY(asked().asked.isEmpty());
    }

    void opening_a_suggestion_from_the_page() {
        const qint64 at = kSecond.indexOf(QStringLiteral("почтальон"));
        const qint64 id = store().add_review_suggestion(second, QString(), QStringLiteral("почтальон"),
                                                        QStringLiteral("курьер"), {}, at, at + 9);
        jump_to_suggestion(id);
        QCOMPARE(open_scene(), std::optional<qint64>(second));
        QCOMPARE(editor()->textCursor().selectedText(), QStringLiteral("почтальон"));
        // Sets the anchor to -1 and the quote to a word the scene does not contain, so neither the
        // position nor a search can find the fragment.
        store().update_review_suggestion_anchor(id, -1, -1, QStringLiteral("почтальонша"));
        jump_to_suggestion(id);
        QCOMPARE(status_line(),
                 QStringLiteral("Исходный фрагмент изменён: точный якорь предложения не найден"));
    }

    void a_store_failure_while_re_anchoring_is_logged_and_the_marks_stay() {
        select(QStringLiteral("ветер"));
        asked().answers_text << QStringLiteral("Какой ветер?");
        editor()->request_comment();
        const qint64 id = store().review_comments(true).first().id();
        const qint64 start = comment_row(id).integer(QStringLiteral("anchor_start"));
        QTextCursor caret = editor()->textCursor();
        caret.setPosition(0);
        editor()->setTextCursor(caret);
        // Four characters in front of the comment, so the refresh has a new anchor to store and
        // runs into the failure.
        editor()->insertPlainText(QStringLiteral("Ах. "));
        {
            FailingStore failing(store(), QStringLiteral("database locked"));
            // Has to be registered before the refresh runs. It also works as a check, since the
            // test fails if the message does not arrive.
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("Moved review anchors of scene")));
            settle_marks();
        }
        // The single prompt is the comment's own. A failed background refresh goes to the log and
        // does not interrupt the author with a box.
        QVERIFY(asked().asked.size() == 1);
        QCOMPARE(comment_row(id).integer(QStringLiteral("anchor_start")), start);
        // The mark in the editor follows the text even though the store still has the old
        // position.
        QVERIFY(editor()->focus_comment(id));
        QCOMPARE(editor()->textCursor().selectedText(), QStringLiteral("ветер"));
        // Once the store takes writes again, the next refresh stores the move.
        repaint_marks();
        QCOMPARE(comment_row(id).integer(QStringLiteral("anchor_start")), start + 4);
    }

    void the_shortcuts_reach_the_editor_selection_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("kind");
        // The kind of prompt tells which command ran: a comment asks for multi-line text, a
        // suggestion opens its dialog.
        QTest::newRow("Ctrl+Alt+M") << int(Qt::Key_M) << QStringLiteral("multiline_text");
        QTest::newRow("Ctrl+Alt+R") << int(Qt::Key_R) << QStringLiteral("dialog");
    }
    void the_shortcuts_reach_the_editor_selection() {
        QFETCH(int, key);
        QFETCH(QString, kind);
        select(QStringLiteral("ветер"));
        editor()->setFocus();
        // No answer is queued, so the prompt is cancelled. The unchanged text then shows that the
        // shortcut did not type a letter over the selection.
        QTest::keyClick(editor(), Qt::Key(key), Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(asked().kinds(), QStringList{kind});
        QCOMPARE(editor()->toPlainText(), kFirst);
    }

    void restart_keeps_everything_as_left() {
        select(QStringLiteral("ветер"));
        asked().answers_text << QStringLiteral("Какой ветер?");
        editor()->request_comment();
        const qint64 comment = store().review_comments(true).first().id();
        // The comment just added is the current one on the page, so the reply and the resolve
        // button apply to it without selecting it first.
        panel()->reply_field->setText(QStringLiteral("Северный"));
        QTest::mouseClick(panel()->reply_button, Qt::LeftButton);
        QTest::mouseClick(panel()->resolve_button, Qt::LeftButton);
        const qint64 suggestion = store().add_review_suggestion(first, QString(), QStringLiteral("Кот спал"),
                                                                QStringLiteral("Кошка дремала"), {}, 17, 25);
        // Paints the suggestion that was added directly to the store, before the page is asked to
        // accept it.
        repaint_marks();
        decide(suggestion, QStringLiteral("accepted"));
        const QString folder = studio->folder(QStringLiteral("book"));
        QVERIFY(window().close());
        // A new window over the same folder: what is checked from here on can have come from the
        // disk alone.
        studio->make_window();
        studio->studio->open_project(folder);
        QVERIFY(studio->store());
        QCOMPARE(editor()->toPlainText(), QString(kFirst).replace(QStringLiteral("Кот спал"),
                                                                        QStringLiteral("Кошка дремала")));
        QCOMPARE(comment_row(comment).integer(QStringLiteral("resolved")), 1);
        QCOMPARE(store().review_replies(comment).size(), 1);
        QCOMPARE(store().review_suggestion(suggestion)->text(QStringLiteral("status")), QStringLiteral("accepted"));
        // Resolved and accepted items do not count as open, so both figures are zero although the
        // two items still exist.
        QCOMPARE(panel()->summary->text(), QStringLiteral("Открыто: 0 комментариев · 0 предложений"));
        // A resolved comment is not painted.
        QVERIFY(!editor()->focus_comment(comment));
    }
};

// Each private slot runs as a test with init() and cleanup() around it, once per row where a _data
// slot exists.
QTEST_MAIN(TestReviewMarks)
#include "test_review_marks.moc"
