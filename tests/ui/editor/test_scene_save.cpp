// The open scene's save path as the author meets it: typing stored after a pause, a switch
// that snapshots, a write that fails keeping the text, the save and zoom commands.

#include "app/config/credential_store.h"
#include "app/config/settings.h"
#include "app/core/sqlite_db.h"
#include "app/core/storage.h"
#include "app/ui/editor/editor.h"
#include "app/ui/theme/font_utils.h"
#include "ui/editor/scene_studio.h"
#include "core/test_storage_support.h"
#include "ui/support/failing_store.h"
#include "tests/support/storage_test_access.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTextBlock>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

using namespace orvel;
using orvel::test::long_text;

namespace {

// Every message logged while a test runs, so a test can read what the log would hold.
QMutex g_log_mutex;
// Qt calls a message handler on whichever thread logs, and the store has a writer thread of its
// own, so each access to this list takes g_log_mutex.
QStringList g_log;
// The handler that was installed before capture(). It is null until initTestCase() has run, which
// is why capture() tests it before calling it.
QtMessageHandler g_previous = nullptr;

// Records each message as "category: text", with an empty category when the context has none.
// Critical messages are recorded but not passed on, so tests that provoke them read them back
// through logged() instead of the test output.
void capture(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    {
        // The lock covers only the append. The previous handler runs after it is released, so a
        // slow handler does not hold up other threads that log.
        QMutexLocker lock(&g_log_mutex);
        g_log << QString::fromLatin1(context.category ? context.category : "") + QStringLiteral(": ") + message;
    }
    if (g_previous && type != QtCriticalMsg) g_previous(type, context, message);
}

// Joins the list into one string under the lock, so the caller gets a snapshot that later messages
// do not change.
QString logged() {
    QMutexLocker lock(&g_log_mutex);
    return g_log.join(QLatin1Char('\n'));
}

// The save label after a refused write. The failure tests compare the label with this exact text.
const QString kFailed = QStringLiteral("Не удалось сохранить — текст остаётся в редакторе");

// Key presses carrying the characters, as a keyboard sends them (QTest::keyClicks takes
// ASCII only).
void press_keys(QWidget* widget, const QString& text) {
    // Sends one press and release for each UTF-16 unit, which is enough for the Cyrillic used
    // here; a character outside the basic plane would arrive as two halves. The events go straight
    // to the widget and are handled before the function returns, so focus does not matter.
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(widget, &release);
    }
}

}  // namespace

// Each test function, and each data row, runs on a fresh studio made by init() and destroyed by
// cleanup(), so settings, projects and timers do not carry over. A test that needs a book calls
// open_book() first, and store() and the ids below mean something only after that.
class TestSceneSave : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SceneStudio> studio_;
    // Borrowed from studio_ and set again in init(). A test queues the answers to coming questions
    // in it and reads from `asked` what was asked.
    test::ScriptedPrompter* prompter_ = nullptr;
    // Writes fail for as long as this object exists. It is built on the open store, so it is
    // declared after studio_ and released before it.
    std::unique_ptr<test::FailingStore> failing_;
    // Ids filled in by open_book(): s1 and s2 belong to chapter c1, s3 to chapter c2. They stay 0
    // in tests that open no book.
    qint64 c1 = 0, c2 = 0, s1 = 0, s2 = 0, s3 = 0;

    test::SceneStudio& studio() { return *studio_; }
    // Valid only while a project is open. After close_project() succeeds studio_->store() is null,
    // so a test that closes the project must check the pointer itself.
    Storage& store() { return *studio_->store(); }
    SceneEditor& editor() { return studio_->editor(); }
    ProjectTreePanel& tree() { return studio_->tree(); }
    config::Settings& settings() { return *studio_->settings; }

    // Reads the row anew on each call, so the QTRY macros see a write as soon as it lands. The
    // scene must exist, because the result is dereferenced unchecked.
    StorageRow stored(qint64 sid) { return *store().scene(sid); }

    // Two chapters and three scenes, made through the store (`before` changes them first),
    // then opened in the studio: the first scene is open.
    void open_book(const std::function<void(Storage&)>& before = {}) {
        // The checks in this helper return only from the helper. A test goes on after a failed
        // one, although the failure is already recorded.
        const QString project = studio_->folder(QStringLiteral("book"));
        QVERIFY(QDir().mkpath(project));
        {
            // This store lives in its own block, so it is closed and destroyed before the studio
            // opens the same folder. s3 gets no content, and s2 gets plain text without HTML,
            // which the snapshot test relies on.
            Storage made(project);
            c1 = made.add_chapter(QStringLiteral("Глава 1"));
            c2 = made.add_chapter(QStringLiteral("Глава 2"));
            s1 = made.add_scene(c1, QStringLiteral("Первая"));
            s2 = made.add_scene(c1, QStringLiteral("Вторая"));
            s3 = made.add_scene(c2, QStringLiteral("Третья"));
            made.save_scene_content(s1, QStringLiteral("Начало книги."));
            made.save_scene_content(s2, QStringLiteral("Другая сцена."));
            // Runs last, after the default contents are written, so the callback can overwrite
            // them or set a caret for a scene that already has text.
            if (before) before(made);
            QVERIFY(made.close().ok);
        }
        studio_->studio->open_project(project);
        QVERIFY(studio_->store());
        QCOMPARE(studio_->open_scene(), std::optional<qint64>(s1));
    }

    // Makes the store's writes fail the way the cause named in the row does, or stops that.
    void fail_writes(const QString& cause, bool on) {
        if (on) {
            // The failure lasts from this construction until the reset below, so calls come in
            // on/off pairs. A test that stops halfway through a pair is covered by cleanup().
            failing_ = std::make_unique<test::FailingStore>(store(), cause);
        } else {
            failing_.reset();
        }
    }

    // Inserts the whole text at the end as one edit through the text cursor, without key events.
    // Use press_keys() where the editor's own key handling is part of the test. The caret ends up
    // behind the new text, so a test that wants it elsewhere moves it afterwards.
    void type(const QString& text) {
        editor().moveCursor(QTextCursor::End);
        editor().textCursor().insertText(text);
    }

    QString label() { return studio_->save_state(); }

private slots:
    // The handler is global to the process, so it is installed once for the run and the earlier
    // one is put back in cleanupTestCase().
    void initTestCase() { g_previous = qInstallMessageHandler(capture); }
    void cleanupTestCase() { qInstallMessageHandler(g_previous); }

    void init() {
        studio_ = std::make_unique<test::SceneStudio>(test::StudioOptions{.width = 1440});
        // The folder comes from the studio, so the variable can be set only once the studio
        // exists, and it points to a new place for each test.
        qputenv("XDG_STATE_HOME", QFile::encodeName(studio_->folder(QStringLiteral("state"))));
        prompter_ = studio_->prompter;
        // The log is emptied last, so a test does not see messages from building its studio or
        // from the test before it.
        QMutexLocker lock(&g_log_mutex);
        g_log.clear();
    }

    void cleanup() {
        // The failing store goes first because it was built on the store that studio_ holds.
        failing_.reset();
        studio_.reset();
    }

    void typing_is_stored_after_a_pause() {
        open_book();
        // The opening shows the overview; a click on the open scene brings the editor back.
        studio().click_scene(s1);
        QCOMPARE(label(), QStringLiteral("Сцена открыта — можно писать"));
        QVERIFY(!editor().isReadOnly());
        QVERIFY(studio().format_bar().isEnabled());
        QCOMPARE(studio().breadcrumb(), QStringLiteral("Глава 1   ›   Первая"));
        QCOMPARE(studio().scene_title(), QStringLiteral("Первая"));
        QCOMPARE(studio().central().currentWidget(), studio().editor_surface());

        editor().moveCursor(QTextCursor::End);
        press_keys(&editor(), QStringLiteral(" Привет"));
        editor().textCursor().mergeCharFormat([] {
            QTextCharFormat bold;
            bold.setFontWeight(QFont::Bold);
            return bold;
        }());
        press_keys(&editor(), QStringLiteral("!"));
        // Key events are handled synchronously, so the unsaved state and the label are already
        // right here without turning the event loop.
        QVERIFY(studio().session().has_unsaved_text());
        QCOMPARE(label(), QStringLiteral("Есть изменения…"));
        // Timers never fire early: a second after the last key nothing is written yet.
        QTest::qWait(1000);
        QCOMPARE(stored(s1).text(QStringLiteral("content")), QStringLiteral("Начало книги."));
        QTRY_COMPARE_WITH_TIMEOUT(stored(s1).text(QStringLiteral("content")), editor().toPlainText(), 3000);
        QCOMPARE(editor().toPlainText(), QStringLiteral("Начало книги. Привет!"));
        // This comparison does not wait: once the plain text is in the row, the HTML must be there
        // too, which holds only if one write carries both.
        QCOMPARE(stored(s1).text(QStringLiteral("content_html")), editor().storage_html());
        QVERIFY(stored(s1).text(QStringLiteral("content_html")).contains(QStringLiteral("font-weight")));
        // The label follows the write's result on the next turn of the event loop.
        QTRY_COMPARE(label(), QStringLiteral("Черновик сохранён"));
        QVERIFY(!studio().session().has_unsaved_text());
        QVERIFY(store().scene_history(s1).isEmpty());  // a quick save takes no snapshot
    }

    void switching_saves_with_a_snapshot_and_remembers_the_caret() {
        open_book();
        tree().select_scene(s1);
        type(QStringLiteral(" Ещё строка."));
        // textCursor() returns a copy, so the new position counts only after setTextCursor().
        // Typing has left the caret at the end, and 5 is a place that neither the start nor the
        // end could give by chance.
        QTextCursor caret = editor().textCursor();
        caret.setPosition(5);
        editor().setTextCursor(caret);

        // Selecting another scene stores the one being left before it returns, so the row, the
        // snapshot and the caret of s1 are compared without waiting.
        tree().select_scene(s2);
        QCOMPARE(*studio().open_scene(), s2);
        QCOMPARE(stored(s1).text(QStringLiteral("content")), QStringLiteral("Начало книги. Ещё строка."));
        QCOMPARE(store().scene_history(s1).size(), 1);
        QCOMPARE(stored(s1).integer(QStringLiteral("cursor_pos")), 5);
        QCOMPARE(editor().toPlainText(), QStringLiteral("Другая сцена."));
        // s2 has no remembered caret yet, so it opens at the start rather than at the 5 that s1
        // had.
        QCOMPARE(editor().textCursor().position(), 0);

        // The open scene again: nothing happens, no snapshot.
        tree().select_scene(s2);
        QCOMPARE(store().scene_history(s2).size(), 0);

        // Opens the scene through the context instead of the tree, so the tree's current item has
        // to follow, and the caret comes back from the stored cursor_pos.
        studio().context().open_scene(s1);
        QCOMPARE(*studio().open_scene(), s1);
        QCOMPARE(tree().tree()->currentItem(), tree().scene_item(s1));
        QCOMPARE(editor().textCursor().position(), 5);
        // s2 was left as it was loaded: the history keeps no copy of text that did not change.
        QCOMPARE(store().scene_history(s2).size(), 0);
    }

    // Leaving a scene through the tree, read back by the sqlite3 shell: a visit that changed
    // nothing writes nothing (not the row, not a snapshot), an edit leaves one snapshot.
    void leaving_a_scene_snapshots_it_only_when_it_changed_data() {
        // The visit text steers the test: the three that begin with "edited" type something, and
        // the ending after the comma picks what happens before leaving. The pause stores the text
        // without a snapshot, so leaving must still add one; saving by hand takes the snapshot
        // itself, so leaving must not add a second.
        QTest::addColumn<QString>("visit");
        QTest::addColumn<int>("snapshots");
        QTest::newRow("looked at") << QStringLiteral("looked at") << 0;
        QTest::newRow("looked at twice") << QStringLiteral("looked at twice") << 0;
        QTest::newRow("edited") << QStringLiteral("edited") << 1;
        QTest::newRow("edited, stored after a pause") << QStringLiteral("edited, paused") << 1;
        QTest::newRow("edited, saved by hand") << QStringLiteral("edited, saved") << 1;
    }

    void leaving_a_scene_snapshots_it_only_when_it_changed() {
        QFETCH(QString, visit);
        QFETCH(int, snapshots);
        // s2 holds plain text only, as a book from an older schema does: the editor spells it
        // as rich text of its own, which is no change of the scene either.
        open_book();
        const QString db = store().db_path();
        // Reads the database from a separate process, so only what has reached the file counts. A
        // failed call returns its output behind a prefix, which then shows up in the failed
        // comparison.
        const auto shell = [&db](const QString& sql) {
            bool ok = false;
            const QString out = test::sqlite3_shell(db, sql, &ok).trimmed();
            return ok ? out : QStringLiteral("sqlite3 failed: ") + out;
        };
        // updated_at is read along with the HTML, so a rewrite of the row can be noticed even
        // where the text stays equal. The HTML column would reveal the editor's own spelling being
        // stored after a mere look.
        const QString row_before =
            shell(QStringLiteral("SELECT content_html, updated_at FROM scenes WHERE id = %1;").arg(s2));
        const int rounds = visit == QStringLiteral("looked at twice") ? 2 : 1;
        for (int round = 0; round < rounds; ++round) {
            studio().click_scene(s2);
            QCOMPARE(*studio().open_scene(), s2);
            if (visit.startsWith(QStringLiteral("edited"))) {
                editor().moveCursor(QTextCursor::End);
                press_keys(&editor(), QStringLiteral(" Дописано."));
            }
            if (visit == QStringLiteral("edited, paused")) {
                // The label changes only when the quick save has finished, so the scene is left
                // with its text already stored.
                QTRY_COMPARE_WITH_TIMEOUT(label(), QStringLiteral("Черновик сохранён"), 4000);
            }
            if (visit == QStringLiteral("edited, saved")) studio().trigger(QStringLiteral("save"));
            // Going back to s1 is what leaves s2, so the decision about a snapshot is made here.
            studio().click_scene(s1);
            QCOMPARE(*studio().open_scene(), s1);
        }
        // A write may still be queued for the writer thread, and the shell would then read the
        // state before it.
        studio().session().wait_for_writes();
        QCOMPARE(shell(QStringLiteral("SELECT count(*) FROM scene_history WHERE scene_id = %1;").arg(s2)),
                 QString::number(snapshots));
        if (snapshots == 0) {
            QCOMPARE(shell(QStringLiteral("SELECT content_html, updated_at FROM scenes WHERE id = %1;").arg(s2)),
                     row_before);
        } else {
            // The count above has proved there is one snapshot, so the join gives one row. It
            // yields 1 only if the snapshot equals the scene's present text and ends with the
            // typed words, so a copy of the text before the edit would fail.
            QCOMPARE(shell(QStringLiteral("SELECT h.content = s.content AND h.content LIKE '%Дописано.' "
                                          "FROM scene_history h JOIN scenes s ON s.id = h.scene_id "
                                          "WHERE h.scene_id = %1;")
                               .arg(s2)),
                     QStringLiteral("1"));
        }
        QCOMPARE(shell(QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));
    }

    void stored_caret_is_clamped_to_the_document_data() {
        // "Начало книги." has 13 characters, so 500 is cut to 13 while 6 stays. In the last row 10
        // would fit those 13, but the loaded rich text "Начало" has only 6, so 6 is expected.
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<QString>("rich");
        QTest::addColumn<int>("expected");
        QTest::newRow("start") << qint64(0) << QString() << 0;
        QTest::newRow("inside") << qint64(6) << QString() << 6;
        QTest::newRow("beyond the text") << qint64(500) << QString() << 13;
        // The rich text wins when loading; the caret must fit it, not the longer plain text.
        QTest::newRow("beyond a shorter rich text") << qint64(10) << QStringLiteral("<p>Начало</p>") << 6;
    }

    void stored_caret_is_clamped_to_the_document() {
        // Inside this function `stored` is the caret from the data row and hides the method of the
        // same name.
        QFETCH(qint64, stored);
        QFETCH(QString, rich);
        QFETCH(int, expected);
        open_book([&](Storage& made) {
            made.set_cursor_pos(s1, stored);
            if (!rich.isEmpty()) {
                // Writes the HTML column alone with raw SQL, so that plain and rich text disagree,
                // which the last row needs.
                raw_con(made).execute(QStringLiteral("UPDATE scenes SET content_html = ? WHERE id = ?"), {rich, s1});
            }
        });
        // No scene is selected first: opening the project has already loaded s1 and placed its
        // caret.
        QCOMPARE(editor().textCursor().position(), expected);
    }

    void failed_save_keeps_the_text_data() {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("place");
        // Two causes times four places give eight rows, each named after its pair, such as "disk
        // full, scene switch".
        for (const char* cause : {"disk full", "database locked"})
            for (const char* place : {"scene switch", "board jump", "structure change", "project close"})
                QTest::addRow("%s, %s", cause, place) << QString::fromLatin1(cause) << QString::fromLatin1(place);
    }

    void failed_save_keeps_the_text() {
        QFETCH(QString, cause);
        QFETCH(QString, place);
        open_book();
        tree().select_scene(s1);
        // The marker words make the manuscript easy to find in the log, where the checks below
        // demand that it does not appear.
        const QString typed = long_text(QStringLiteral("СЕКРЕТНАЯ-РУКОПИСЬ"));
        type(typed);
        const QString in_editor = editor().toPlainText();
        // The rename has to reach the store before writes start to fail. structure_changed() then
        // has a real change to deal with while the typed text is still unsaved.
        if (place == QStringLiteral("structure change")) store().rename_scene(s1, QStringLiteral("Переименована"));

        fail_writes(cause, true);
        if (place == QStringLiteral("scene switch")) {
            tree().select_scene(s2);
        } else if (place == QStringLiteral("board jump")) {
            studio().context().open_scene(s3);
        } else if (place == QStringLiteral("structure change")) {
            studio().context().structure_changed();
        } else {
            // The queued answer declines closing without the text, so close_project() returns
            // false and must leave the store open.
            prompter_->answers_yes_no = {false};
            QVERIFY(!studio().studio->close_project());
            QVERIFY(studio().store() && store().is_open());
            QCOMPARE(prompter_->asked.last().kind, QStringLiteral("question"));
            QCOMPARE(prompter_->asked.last().title, QStringLiteral("Текст не сохранён"));
        }

        // From here the four places share one outcome: s1 stays open with its text, caret movement
        // in the tree is undone so that s1 is current again, and the database still holds the old
        // content.
        QCOMPARE(studio().open_scene(), std::optional<qint64>(s1));
        QVERIFY(studio().session().has_unsaved_text());
        QCOMPARE(editor().toPlainText(), in_editor);
        QCOMPARE(tree().tree()->currentItem(), tree().scene_item(s1));
        QCOMPARE(label(), kFailed);
        QCOMPARE(stored(s1).text(QStringLiteral("content")), QStringLiteral("Начало книги."));
        const QString log = logged();
        QVERIFY2(log.contains(QStringLiteral("Failed to save scene %1").arg(s1)), qPrintable(log.left(400)));
        QVERIFY(!log.contains(QStringLiteral("СЕКРЕТНАЯ")));
        QVERIFY(!log.contains(QStringLiteral("строка1")));

        fail_writes(cause, false);
        // The same text is saved once writes work again, with no new typing in between, which
        // shows that the failure did not drop the unsaved state.
        QVERIFY(studio().session().save_open_scene());
        QCOMPARE(stored(s1).text(QStringLiteral("content")), in_editor);
        QVERIFY(!studio().session().has_unsaved_text());
        QCOMPARE(label(), QStringLiteral("Черновик сохранён"));

        // The save above left nothing unsaved, so more text is typed to make the close meet a
        // refused write again. This time the answer is yes, and the project closes without it.
        if (place == QStringLiteral("project close")) {
            // The author may still close without the text the store refused.
            type(QStringLiteral(" Последнее."));
            fail_writes(cause, true);
            prompter_->answers_yes_no = {true};
            QVERIFY(studio().studio->close_project());
            QCOMPARE(prompter_->asked.last().title, QStringLiteral("Текст не сохранён"));
            QVERIFY(!studio().store());
            fail_writes(cause, false);
        }
    }

    // The quick save, the 10-second status refresh and the autosave hand the write to the
    // store's writer thread: with the database's write lock held elsewhere the timer's slot
    // still returns at once, the text stays unsaved until the write is in, and then the
    // session learns it.
    void timers_leave_the_write_to_the_writer_thread_data() {
        // The last column is the label once the write is in. In the autosave row it still reads
        // "Есть изменения…", although the session then has no unsaved text; the other two timers
        // change it.
        QTest::addColumn<QString>("timer");
        QTest::addColumn<QString>("shown");
        QTest::newRow("quick save") << QStringLiteral("quick_save_timer") << QStringLiteral("Черновик сохранён");
        QTest::newRow("status refresh") << QStringLiteral("status_timer") << QStringLiteral("Черновик сохранён");
        QTest::newRow("autosave") << QStringLiteral("autosave_timer") << QStringLiteral("Есть изменения…");
    }

    void timers_leave_the_write_to_the_writer_thread() {
        QFETCH(QString, timer);
        QFETCH(QString, shown);
        open_book();
        studio().click_scene(s1);
        editor().moveCursor(QTextCursor::End);
        press_keys(&editor(), QStringLiteral(" Дальше."));
        const QString typed = editor().toPlainText();
        {
            // BEGIN IMMEDIATE takes SQLite's write lock at once, without waiting for a first
            // write, so the store's write cannot finish until the COMMIT below. That COMMIT has to
            // come before wait_for_writes(), which would otherwise wait on a lock held by this
            // same thread.
            SqliteDb blocker(store().db_path(), SqliteDb::Mode::ReadWrite);
            blocker.exec_script(QStringLiteral("BEGIN IMMEDIATE"));
            auto* tick = studio().window().findChild<QTimer*>(timer);
            QVERIFY(tick);
            // Typing may have started the quick save, which could fire by itself and queue the
            // write in place of the timer under test. In the quick save row this is the same
            // timer, so the stop must come before start(0).
            studio().window().findChild<QTimer*>(QStringLiteral("quick_save_timer"))->stop();
            // As a single shot the timer turns inactive when it fires. isActive() becoming false
            // therefore means the tick has happened and its slot has returned, even though the
            // write is still blocked.
            tick->setSingleShot(true);
            tick->start(0);
            QTRY_VERIFY(!tick->isActive());
            // A pending write together with unsaved text shows that the slot only queued the work
            // and did not report it as done.
            QVERIFY(store().has_pending_writes());
            QVERIFY(studio().session().has_unsaved_text());
            QCOMPARE(label(), QStringLiteral("Есть изменения…"));
            blocker.exec_script(QStringLiteral("COMMIT"));
        }
        studio().session().wait_for_writes();
        QVERIFY(!studio().session().has_unsaved_text());
        QCOMPARE(label(), shown);
        // The rich text's HTML was written off the GUI thread from a copy made on it.
        QVERIFY2(!logged().contains(QStringLiteral("different thread")), qPrintable(logged().left(600)));
        QCOMPARE(stored(s1).text(QStringLiteral("content_html")), editor().storage_html());
        // Reads the text through another process, so the comparison does not depend on the store's
        // own connection.
        QCOMPARE(test::sqlite3_shell(store().db_path(),
                                     QStringLiteral("SELECT content FROM scenes WHERE id = %1;").arg(s1))
                     .trimmed(),
                 typed);
    }

    void failed_quick_save_recovers_on_the_next_attempt() {
        open_book();
        tree().select_scene(s1);
        fail_writes(QStringLiteral("disk full"), true);
        type(long_text(QStringLiteral("Глава о море")));
        QTRY_COMPARE_WITH_TIMEOUT(label(), kFailed, 4000);
        // Removes any message left in the status bar, so the check after the save sees only what
        // this attempt shows.
        studio().window().statusBar()->clearMessage();
        studio().trigger(QStringLiteral("save"));
        QVERIFY(studio().status() != QStringLiteral("Сохранено ✓"));
        QCOMPARE(label(), kFailed);

        fail_writes(QStringLiteral("disk full"), false);
        // Restarts the autosave with an interval of 50 ms, so the retry comes within the test's
        // time. Nothing new is typed; the text is the one the disk refused.
        studio().window().findChild<QTimer*>(QStringLiteral("autosave_timer"))->start(50);
        QTRY_COMPARE_WITH_TIMEOUT(stored(s1).text(QStringLiteral("content")), editor().toPlainText(), 3000);
        QCOMPARE(label(), QStringLiteral("Черновик сохранён"));
        studio().trigger(QStringLiteral("save"));
        QCOMPARE(studio().status(), QStringLiteral("Сохранено ✓"));
        // One snapshot in all: the refused save left none and the autosave takes none, so the last
        // save by hand made it, even though the text was already stored.
        QCOMPARE(store().scene_history(s1).size(), 1);
    }

    void deleting_the_open_scene_keeps_its_typed_text_for_the_undo() {
        open_book();
        // Gives the scene details, a comment with a reply and a suggestion, so the undo has more
        // than text to bring back. The offsets match "Другая сцена.": 0 to 6 is the first word, 7
        // to 12 the second.
        store().save_scene_details(s2, {{QStringLiteral("summary"), QStringLiteral("Встреча у моста")},
                                        {QStringLiteral("pov"), QStringLiteral("Анна")}});
        const qint64 comment = store().add_review_comment(s2, QString(), QStringLiteral("Другая"),
                                                          QStringLiteral("Уточнить"), 0, 6, QStringLiteral("Редактор"),
                                                          QString(), QString(), 0);
        store().add_review_reply(comment, QStringLiteral("Согласна"), QStringLiteral("Автор"));
        store().add_review_suggestion(s2, QString(), QStringLiteral("сцена"), QStringLiteral("глава"), QString(), 7,
                                      12, QStringLiteral("Редактор"), QString(), QString(), 0);
        tree().select_scene(s2);
        // This text is only in the editor when the deletion starts. It can come back with the undo
        // only if the deletion stores it first.
        type(QStringLiteral(" Набрано перед удалением."));

        prompter_->answers_yes_no = {true};
        tree()._delete();
        QVERIFY(!studio().open_scene());
        QVERIFY(editor().toPlainText().isEmpty());
        QVERIFY(editor().isReadOnly());
        QVERIFY(!studio().format_bar().isEnabled());
        QCOMPARE(studio().breadcrumb(), QStringLiteral("Выберите сцену в структуре книги"));
        QVERIFY(studio().scene_title().isEmpty());
        // isHidden() tells whether the button itself was hidden, whatever the state of its
        // parents, so the check does not depend on the window being on screen.
        QVERIFY(!studio().undo_delete_button()->isHidden());
        QCOMPARE(studio().undo_delete_button()->text(), QStringLiteral("↩ Отменить удаление сцены «Вторая»"));

        QTest::mouseClick(studio().undo_delete_button(), Qt::LeftButton);
        QCOMPARE(studio().status(), QStringLiteral("Восстановлено ✓"));
        const StorageRows scenes = store().scenes(c1);
        QCOMPARE(scenes.size(), 2);
        // The restored scene is found by its place, last in the chapter, and its id is read from
        // the row, so the checks below do not assume that it equals s2.
        const StorageRow back = scenes.last();
        QCOMPARE(back.text(QStringLiteral("title")), QStringLiteral("Вторая"));
        QCOMPARE(back.text(QStringLiteral("content")), QStringLiteral("Другая сцена. Набрано перед удалением."));
        QCOMPARE(back.text(QStringLiteral("summary")), QStringLiteral("Встреча у моста"));
        QCOMPARE(back.text(QStringLiteral("pov")), QStringLiteral("Анна"));
        const StorageRows comments = store().review_comments(true, back.id());
        QCOMPARE(comments.size(), 1);
        QCOMPARE(store().review_replies(comments.first().id()).size(), 1);
        QCOMPARE(store().review_suggestions(true, back.id()).size(), 1);
        QVERIFY(tree().scene_item(back.id()));
    }

    void renaming_the_open_scene_keeps_typed_text_and_caret() {
        open_book();
        tree().select_scene(s1);
        type(QStringLiteral(" Только что."));
        QTextCursor caret = editor().textCursor();
        caret.setPosition(7);
        editor().setTextCursor(caret);
        prompter_->answers_text = {QStringLiteral("Новое имя")};
        tree()._rename();
        QCOMPARE(studio().scene_title(), QStringLiteral("Новое имя"));
        QCOMPARE(editor().toPlainText(), QStringLiteral("Начало книги. Только что."));
        QCOMPARE(editor().textCursor().position(), 7);
        // Renaming also stores the open text: nothing else here saves it, and the comparison does
        // not wait for a timer.
        QCOMPARE(stored(s1).text(QStringLiteral("content")), QStringLiteral("Начало книги. Только что."));
    }

    void relative_project_folder_is_remembered_absolute() {
        const QString project = studio().folder(QStringLiteral("book"));
        QDir().mkpath(project);
        // Creates the project's files and closes them again, so the studio has an existing project
        // to open.
        Storage(project).close();
        const QString before = QDir::currentPath();
        QDir::setCurrent(studio().dir.path());
        studio().studio->open_project(QStringLiteral("book"));
        // The working directory belongs to the whole process, so it is put back before the first
        // check; a failed check returns at once and would leave it changed for later tests.
        QDir::setCurrent(before);
        QVERIFY(studio().store());
        QCOMPARE(QString::fromStdString(settings().data["last_project"].get<std::string>()),
                 QFileInfo(project).absoluteFilePath());
    }

    void zoom_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("step");  // 0: reset
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("message");
        // The size moves by one point and stays within 9 to 40: 18 becomes 19, while 40 + 1 stays
        // 40 and 9 - 1 stays 9. A reset gives 18 from anywhere, and its message leaves out the
        // Ctrl+0 hint.
        QTest::newRow("in") << 18 << 1 << 19 << QStringLiteral("Размер текста: 19 pt (Ctrl+0 — обычный)");
        QTest::newRow("in at 40") << 40 << 1 << 40 << QStringLiteral("Размер текста: 40 pt (Ctrl+0 — обычный)");
        QTest::newRow("out at 9") << 9 << -1 << 9 << QStringLiteral("Размер текста: 9 pt (Ctrl+0 — обычный)");
        QTest::newRow("reset") << 31 << 0 << 18 << QStringLiteral("Размер текста: 18 pt");
    }

    void zoom() {
        QFETCH(int, start);
        QFETCH(int, step);
        QFETCH(int, size);
        QFETCH(QString, message);
        // The starting size is put into the settings only, so the command has to take it from
        // there. No project is open, so zoom must work without one.
        settings().data["editor_style"]["size"] = start;
        studio().trigger(step == 0 ? QStringLiteral("zoom_reset") : step > 0 ? QStringLiteral("zoom_in") : QStringLiteral("zoom_out"));
        QCOMPARE(studio().status(), message);
        QCOMPARE(settings().data["editor_style"]["size"].get<int>(), size);
        QCOMPARE(editor().font().pointSize(), size);
        // Kept for the next run of the studio.
        config::Settings reread(settings().path, QString(), std::make_unique<config::MemoryCredentialStore>());
        // The test never calls save() itself, so a fresh Settings object on the same path can show
        // the new size only if the command wrote the file.
        QCOMPARE(reread.data["editor_style"]["size"].get<int>(), size);
    }

    // The menu bar is hidden, so save and zoom must be window-wide shortcuts to fire at all.
    void save_and_zoom_shortcuts_fire_from_the_editor() {
        open_book();
        // Window shortcuts fire only in the active window, so the key presses must wait until it
        // is active.
        QVERIFY(QTest::qWaitForWindowActive(&studio().window()));
        tree().select_scene(s1);
        editor().setFocus();
        type(QStringLiteral(" Ещё."));
        QTest::keyClick(&editor(), Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(stored(s1).text(QStringLiteral("content")), editor().toPlainText());
        QCOMPARE(studio().status(), QStringLiteral("Сохранено ✓"));
        QCOMPARE(store().scene_history(s1).size(), 1);

        settings().data["editor_style"]["size"] = 18;
        // Plain Equal without Shift has to zoom in. The sizes run 18, 19, then two steps down to
        // 17, and Ctrl+0 returns to 18.
        QTest::keyClick(&editor(), Qt::Key_Equal, Qt::ControlModifier);
        QCOMPARE(settings().data["editor_style"]["size"].get<int>(), 19);
        QTest::keyClick(&editor(), Qt::Key_Minus, Qt::ControlModifier);
        QTest::keyClick(&editor(), Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(settings().data["editor_style"]["size"].get<int>(), 17);
        QTest::keyClick(&editor(), Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(settings().data["editor_style"]["size"].get<int>(), 18);
    }

    void missing_font_family_is_replaced_in_the_settings() {
        // A family the machine lacks, as a settings file from another machine names it.
        settings().data["editor_style"]["family"] = "Нет Такого Шрифта";
        settings().save();
        // The missing family is replaced while a window is being built, so a new one is made after
        // the settings hold the bad name.
        studio().make_window();
        const QString family = QString::fromStdString(settings().data["editor_style"]["family"].get<std::string>());
        QCOMPARE(family, safe_font_family(QStringLiteral("Нет Такого Шрифта")));
        // Without this check the comparison above would also pass if safe_font_family() returned
        // the missing name unchanged.
        QVERIFY(family != QStringLiteral("Нет Такого Шрифта"));
        config::Settings reread(settings().path, QString(), std::make_unique<config::MemoryCredentialStore>());
        QCOMPARE(QString::fromStdString(reread.data["editor_style"]["family"].get<std::string>()), family);
    }

    void selection_counter_counts_a_paragraph_break_once() {
        open_book();
        store().save_scene_content(s3, QStringLiteral("Один два\nтри четыре"));
        tree().select_scene(s3);
        QTextCursor cursor = editor().textCursor();
        cursor.setPosition(5);
        // Positions 5 to 19 cover "два", the paragraph break and "три четыре": 3 + 1 + 10 = 14
        // characters and three words. Counting the break twice would give 15, and ignoring it 13.
        cursor.setPosition(19, QTextCursor::KeepAnchor);
        editor().setTextCursor(cursor);
        QCOMPARE(studio().selection(), QStringLiteral("Выделено: 3 сл. / 14 зн."));
        cursor.clearSelection();
        editor().setTextCursor(cursor);
        QVERIFY(studio().selection().isEmpty());
    }

    void deleted_chapter_of_the_open_scene_clears_the_editor() {
        open_book();
        tree().select_scene(s3);
        tree().tree()->setCurrentItem(tree().tree()->topLevelItem(1));
        // Making the chapter current keeps the scene open.
        QCOMPARE(studio().open_scene(), std::optional<qint64>(s3));
        // The chapter is the tree's current item, so _delete() removes it together with s3, the
        // scene still open in the editor.
        prompter_->answers_yes_no = {true};
        tree()._delete();
        QVERIFY(!studio().open_scene());
        QCOMPARE(studio().undo_delete_button()->text(), QStringLiteral("↩ Отменить удаление главы «Глава 2»"));
        // Nothing open: the save path answers false and touches nothing.
        QVERIFY(!studio().session().save_open_scene(true));
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output is included below,
// where the class is already complete.
QTEST_MAIN(TestSceneSave)
#include "test_scene_save.moc"
