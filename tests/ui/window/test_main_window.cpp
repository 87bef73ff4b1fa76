/*
 * Checks the studio's main window: timers, docks, status bar, page registry, stored layout,
 * closing with a worker running, crash handling and the undo of deletions. Most tests drive a
 * StudioFixture, queueing answers in its prompter before the action that asks for them; the others
 * build a StudioWindow over settings kept in dir_. Logs go to a folder under dir_, chosen before
 * logging is configured. A polling timer closes message boxes and keeps their texts, so a test
 * that provokes a failure is not held up by the box. The tests that throw from slots run under
 * orvel::Application.
 */
#include "app/config/credential_store.h"
#include "app/config/settings.h"
#include "app/core/diagnostics.h"
#include "app/core/storage.h"
#include "app/ui/book/project_tree.h"
#include "app/ui/editor/editor.h"
#include "app/ui/window/application.h"
#include "app/ui/window/studio_tabs.h"
#include "app/ui/window/studio_window.h"
#include "ui/support/scripted_prompter.h"
#include "ui/support/studio_fixture.h"

#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSemaphore>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <memory>
#include <stdexcept>

using orvel::StudioWindow;
using orvel::config::Settings;
using orvel::test::StudioFixture;

namespace {

// A file that cannot be opened reads as empty text, so a check for some content in it fails
// instead of passing by accident.
QString read_text(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Replaces the file's whole content. A failed check returns from this helper and marks the test as
// failed, but the calling test itself runs on.
void write_text(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A book with the chapters and scenes an undo test deletes: «Глава 1» holding «Пролог» and a
// scene without a title, then «Зима».
void make_undo_book(const QString& folder) {
    QVERIFY(QDir().mkpath(folder));
    orvel::Storage store(folder);
    const qint64 first = store.add_chapter(QStringLiteral("Глава 1"));
    store.save_scene_content(store.add_scene(first, QStringLiteral("Пролог")), QStringLiteral("Начало."));
    // The untitled scene gives the undo offer an empty title to show, and scene_row() finds it by
    // an empty string.
    store.add_scene(first, QString());
    store.add_chapter(QStringLiteral("Зима"));
    // Closed before the studio opens the same folder, and checked, so that a book that was not
    // stored properly fails here and not in the middle of an undo test.
    QVERIFY(store.close().ok);
}

// Deletes a row of the book tree as the author does: the row selected, «Удалить» clicked and
// the question answered yes.
void delete_in_tree(StudioFixture& studio, QTreeWidgetItem* row) {
    // The row lookups return null for an unknown title; the check stops here instead of selecting
    // nothing and pressing the button.
    QVERIFY(row);
    studio.tree()->tree()->setCurrentItem(row);
    // The answer is queued before the click, because the question is asked while the click is
    // being handled and there is no later moment to answer it.
    studio.prompter->answers_yes_no.append(true);
    QAbstractButton* remove = studio.button(QStringLiteral("Удалить выбранную главу или сцену"));
    QVERIFY(remove);
    QTest::mouseClick(remove, Qt::LeftButton);
}

// The tree's row of the scene titled `title`.
QTreeWidgetItem* scene_row(StudioFixture& studio, const QString& title) {
    QTreeWidget* tree = studio.tree()->tree();
    // Chapters are the top level and scenes their children, and the search goes no deeper. Of
    // several scenes with the same title the first in tree order is returned.
    for (int c = 0; c < tree->topLevelItemCount(); ++c) {
        QTreeWidgetItem* chapter = tree->topLevelItem(c);
        for (int i = 0; i < chapter->childCount(); ++i) {
            if (chapter->child(i)->text(0) == title) return chapter->child(i);
        }
    }
    return nullptr;
}

// Looks at the top level alone, so a scene that shares the title is not taken for the chapter.
// Returns null when nothing matches.
QTreeWidgetItem* chapter_row(StudioFixture& studio, const QString& title) {
    QTreeWidget* tree = studio.tree()->tree();
    for (int c = 0; c < tree->topLevelItemCount(); ++c) {
        if (tree->topLevelItem(c)->text(0) == title) return tree->topLevelItem(c);
    }
    return nullptr;
}

}  // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void timers_data();
    void timers();
    void autosave_interval_data();
    void autosave_interval();
    void window_and_central_area();
    void docks();
    void status_bar();
    void registry_rows_data();
    void registry_rows();
    void navigator_lists_only_built_pages();
    void window_layout_round_trip();
    void window_layout_rejected_data();
    void window_layout_rejected();
    void settings_failure_at_close_is_shown();
    void running_worker_at_close();
    void worker_outliving_the_window();
    void failure_in_a_result_handler_writes_a_crash_report();
    void rescue_runs_before_the_box_and_cannot_stop_it();
    void failure_saves_the_unsaved_text_first();
    void undo_offer_keeps_only_the_latest_deletion();
    void undo_restores_once();
    void undo_never_restores_into_another_book_data();
    void undo_never_restores_into_another_book();

private:
    std::unique_ptr<Settings> make_settings(const QString& name = QStringLiteral("settings.json"));
    // A studio over `settings` with a scripted prompter (`asked` set to it when given).
    static std::unique_ptr<StudioWindow> make_studio(Settings& settings,
                                                     orvel::test::ScriptedPrompter** asked = nullptr);
    QStringList crash_reports() const;
    void close_crash_boxes();

    // One folder for the whole run, holding the settings files and the state folder. What a test
    // leaves in it is still there for the next, except settings.json, which init() removes.
    QTemporaryDir dir_;
    QString log_dir_;
    // Polls while a test runs. Its slot is called from the box's own event loop too, which is how
    // a box that waits for an answer gets closed.
    QTimer box_watch_;
    // One entry for each box closed, as title, a bar and the text. Tests count the entries, so
    // init() empties the list.
    QStringList box_texts_;
};

void TestMainWindow::initTestCase() {
    QVERIFY(dir_.isValid());
    // Both variables point to the same folder, so the log folder is redirected whichever of them
    // the platform uses. They have to be set before configure_logging(), whose returned path gives
    // log_dir_.
    qputenv("XDG_STATE_HOME", QFile::encodeName(dir_.filePath(QStringLiteral("state"))));
    qputenv("LOCALAPPDATA", QFile::encodeName(dir_.filePath(QStringLiteral("state"))));
    log_dir_ = QFileInfo(orvel::diagnostics::configure_logging()).absolutePath();
    box_watch_.setInterval(10);
    connect(&box_watch_, &QTimer::timeout, this, &TestMainWindow::close_crash_boxes);
}

void TestMainWindow::init() {
    // Removes what the previous test or data row stored, so that an autosave interval written for
    // one row does not reach the next.
    QFile::remove(dir_.filePath(QStringLiteral("settings.json")));
    box_texts_.clear();
    box_watch_.start();
}

// Runs after a failed test as well. A test may also stop the timer itself, since init() starts it
// again for the next one.
void TestMainWindow::cleanup() { box_watch_.stop(); }

// Settings are loaded from the named file in dir_, so a test that wants stored values has to write
// the file first.
std::unique_ptr<Settings> TestMainWindow::make_settings(const QString& name) {
    auto settings = std::make_unique<Settings>(dir_.filePath(name), QString(),
                                               std::make_unique<orvel::config::MemoryCredentialStore>());
    // These tests look at the whole studio, both docks shown: simple mode off.
    settings->data["simple_mode"] = false;
    return settings;
}

// The studio works on the caller's settings, which therefore must outlive it. The tests declare
// the settings first, so the studio is destroyed before them.
std::unique_ptr<StudioWindow> TestMainWindow::make_studio(Settings& settings,
                                                         orvel::test::ScriptedPrompter** asked) {
    std::unique_ptr<StudioWindow> studio = StudioWindow::make(settings, false);
    // The studio's own size, whatever the test platform's screen.
    studio->main_window().setWindowState(Qt::WindowNoState);
    // Resized after the window state is cleared, because a maximized window takes its size from
    // the screen. The dock widths checked later count on these 1440 pixels.
    studio->main_window().resize(1440, 960);
    auto prompter = std::make_unique<orvel::test::ScriptedPrompter>();
    // The plain pointer is taken before ownership moves to the studio, and is good for as long as
    // the studio keeps this prompter.
    if (asked) *asked = prompter.get();
    studio->set_prompter(std::move(prompter));
    return studio;
}

QStringList TestMainWindow::crash_reports() const {
    // Gives bare file names; join them with log_dir_ to read or remove a report.
    return QDir(log_dir_).entryList({QStringLiteral("crash-*.log")}, QDir::Files);
}

void TestMainWindow::close_crash_boxes() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        // A box that was already answered can still be among the top-level widgets. Skipping
        // hidden ones keeps it from being counted twice.
        if (!box || !box->isVisible()) continue;
        box_texts_.append(box->windowTitle() + QLatin1Char('|') + box->text());
        box->done(QMessageBox::Ok);
    }
}

void TestMainWindow::timers_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("interval");
    QTest::addColumn<bool>("single_shot");
    QTest::addColumn<bool>("running");
    // The single-shot timers wait for something to start them, so they must be idle in a new
    // window without a book. The two repeating ones run from the start.
    QTest::newRow("quick save") << "quick_save_timer" << 1500 << true << false;
    QTest::newRow("proofreading") << "proofread_timer" << 650 << true << false;
    QTest::newRow("autosave") << "autosave_timer" << 30000 << false << true;
    QTest::newRow("status") << "status_timer" << 10000 << false << true;
    QTest::newRow("undo offer") << "_undo_timer" << 10000 << true << false;
}

void TestMainWindow::timers() {
    QFETCH(QString, name);
    QFETCH(int, interval);
    QFETCH(bool, single_shot);
    QFETCH(bool, running);
    auto settings = make_settings();
    const auto studio = make_studio(*settings);
    // A timer of the window or of one of its features' controllers.
    auto* timer = studio->main_window().findChild<QTimer*>(name);
    // findChild() searches the whole tree below the window by object name, so renaming a timer
    // fails here even when it still works.
    QVERIFY(timer);
    QCOMPARE(timer->interval(), interval);
    QCOMPARE(timer->isSingleShot(), single_shot);
    QCOMPARE(timer->isActive(), running);
    QCOMPARE(timer->thread(), QThread::currentThread());
}

void TestMainWindow::autosave_interval_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("interval");
    // Intervals are stored in seconds and used in milliseconds, with a floor of five seconds: 300
    // becomes 300000, while 1 and -20 both become 5000. A missing or non-numeric value gives the
    // default of 30000.
    QTest::newRow("one second") << QByteArray("1") << 5000;
    QTest::newRow("five minutes") << QByteArray("300") << 300000;
    QTest::newRow("missing") << QByteArray() << 30000;
    QTest::newRow("not a number") << QByteArray("\"soon\"") << 30000;
    QTest::newRow("negative") << QByteArray("-20") << 5000;
}

void TestMainWindow::autosave_interval() {
    QFETCH(QByteArray, stored);
    QFETCH(int, interval);
    // The stored bytes go into the JSON unquoted, so a row chooses its own type: 300 is a number,
    // and "soon" carries its quotes and is a string.
    write_text(dir_.filePath(QStringLiteral("settings.json")),
               stored.isEmpty() ? QByteArray("{}") : "{\"autosave_sec\": " + stored + "}");
    auto settings = make_settings();
    // Erased once more after loading, so that the window meets a missing key even if the settings
    // filled in a default.
    if (stored.isEmpty()) settings->data.erase("autosave_sec");
    const auto studio = make_studio(*settings);
    auto* timer = studio->main_window().findChild<QTimer*>(QStringLiteral("autosave_timer"));
    QVERIFY(timer);
    QCOMPARE(timer->interval(), interval);
}

void TestMainWindow::window_and_central_area() {
    StudioFixture studio;
    QMainWindow& window = studio.window();
    QCOMPARE(window.windowTitle(), QStringLiteral("ORVEL — студия рукописи"));
    QCOMPARE(window.size(), QSize(1440, 960));
    QCOMPARE(window.minimumSize(), QSize(760, 540));
    auto* central = studio.child<QStackedWidget>(QStringLiteral("centralWorkspace"));
    QVERIFY(central);
    QCOMPARE(window.centralWidget(), central);
    QVERIFY(studio.child(QStringLiteral("editorSurface")));
    QCOMPARE(central->currentIndex(), 0);
    QLabel* breadcrumb = studio.label(QStringLiteral("breadcrumbLabel"));
    QVERIFY(breadcrumb);
    QCOMPARE(breadcrumb->text(), QStringLiteral("Выберите сцену в структуре книги"));
    QVERIFY(studio.label(QStringLiteral("chapterKicker")));
    QVERIFY(studio.label(QStringLiteral("sceneTitle")));
    auto* undo = qobject_cast<QToolButton*>(studio.button(QStringLiteral("Отменить последнее изменение")));
    auto* redo = qobject_cast<QToolButton*>(studio.button(QStringLiteral("Повторить отменённое изменение")));
    QVERIFY(undo);
    QVERIFY(redo);
    // Nothing is open yet, so there is no change to undo or redo and both buttons must start
    // disabled.
    for (QToolButton* button : {undo, redo}) {
        QCOMPARE(button->objectName(), QStringLiteral("editorActionButton"));
        QVERIFY(!button->isEnabled());
    }
    QCOMPARE(undo->toolTip(), QStringLiteral("Отменить последнее изменение (Ctrl+Z)"));
    // Before a book is opened the session has no store, folder, scene or unsaved text, and the
    // labels tell the author what to do first.
    QVERIFY(!studio.store());
    QVERIFY(!studio.session().folder());
    QVERIFY(!studio.session().open_scene());
    QVERIFY(!studio.session().has_unsaved_text());
    QCOMPARE(studio.studio->running_workers(), 0);
    QLabel* save_state = studio.label(QStringLiteral("saveStateLabel"));
    QVERIFY(save_state);
    QCOMPARE(save_state->text(), QStringLiteral("Откройте сцену, чтобы начать писать"));
    QVERIFY(studio.child<QToolBar>(QStringLiteral("mainToolbar")));
    // With neither mode on the menu bar belongs to the studio from the start.
    QVERIFY(!window.menuBar()->isHidden());
    // The dock toggles work with the menu bar hidden too: they belong to the window.
    QVERIFY(window.actions().contains(studio.book_dock()->toggleViewAction()));
    QVERIFY(window.actions().contains(studio.studio_dock()->toggleViewAction()));
}

void TestMainWindow::docks() {
    StudioFixture studio;
    QMainWindow& window = studio.window();
    window.show();
    // The docks get their real widths from the layout of the shown window, so measuring has to
    // wait until it is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Widths are in pixels: the allowed range and the width at first show. At 1440 pixels the
    // docks take 270 + 350 = 620, leaving about 820 for the centre.
    struct Expected {
        QDockWidget* dock;
        const char* title;
        const char* name;
        int min, max, width;
        Qt::DockWidgetArea area;
    };
    QVERIFY(studio.book_dock());
    QVERIFY(studio.studio_dock());
    const Expected docks[] = {
        {studio.book_dock(), "Книга", "projectDock", 200, 480, 270, Qt::LeftDockWidgetArea},
        {studio.studio_dock(), "Студия", "studioDock", 280, 560, 350, Qt::RightDockWidgetArea},
    };
    for (const Expected& e : docks) {
        QCOMPARE(e.dock->windowTitle(), QString::fromUtf8(e.title));
        QCOMPARE(e.dock->objectName(), QString::fromUtf8(e.name));
        QCOMPARE(e.dock->minimumWidth(), e.min);
        QCOMPARE(e.dock->maximumWidth(), e.max);
        QCOMPARE(e.dock->width(), e.width);
        QCOMPARE(window.dockWidgetArea(e.dock), e.area);
        // Compared as a whole set, so a feature added to a dock fails as surely as one taken away.
        QCOMPARE(e.dock->features(), QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable |
                                         QDockWidget::DockWidgetClosable);
    }
    QVERIFY(studio.tabs());
    QCOMPARE(studio.studio_dock()->widget(), studio.tabs());
}

void TestMainWindow::status_bar() {
    StudioFixture studio;
    QMainWindow& window = studio.window();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* undo_delete = studio.child<QPushButton>(QStringLiteral("undoDeleteButton"));
    QVERIFY(undo_delete);
    QVERIFY(undo_delete->isHidden());
    QCOMPARE(undo_delete->accessibleName(), QStringLiteral("Отменить последнее удаление"));
    // Left to right: the ordinary widgets, then the permanent ones at the right end.
    QLabel* pet = studio.label(QStringLiteral("petLabel"));
    const QList<QWidget*> order{pet, studio.label(QStringLiteral("selectionLabel")),
                                studio.label(QStringLiteral("sprintLabel")), studio.label(QStringLiteral("wordsLabel"))};
    for (QWidget* widget : order) QVERIFY(widget);
    for (int i = 1; i < order.size(); ++i) {
        QVERIFY2(order[i - 1]->geometry().left() < order[i]->geometry().left(), qPrintable(QString::number(i)));
    }
    // The pet's label takes the free space: in a window 1440 pixels wide it has to be wider than
    // 720.
    QVERIFY(pet->width() > window.width() / 2);
    QCOMPARE(undo_delete->parentWidget(), window.statusBar());

    // The pet speaks in its label: here at the end of a sprint the author stopped early.
    studio.open_new_book();
    // The first run of the command asks for a number and starts a sprint with 25. The second finds
    // it running and asks whether to stop, which is answered yes. Nothing was typed in between, so
    // the count is 0.
    studio.prompter->answers_int.append(25);
    studio.trigger(QStringLiteral("sprint"));
    studio.prompter->answers_yes_no.append(true);
    studio.trigger(QStringLiteral("sprint"));
    QCOMPARE(pet->text(), QStringLiteral("Домовой: Спринт остановлен. Написано слов: 0."));
}

void TestMainWindow::registry_rows_data() {
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("group");
    // The order matters as much as the content, because registry_rows() compares by position. A
    // new page changes the array size, the loop bound below and the count in registry_rows().
    const char* rows[22][4] = {
        {"scene_details", "Сцена", "file-text-light", "Писать"},
        {"assistant", "Ассистент", "robot-light", "Писать"},
        {"timeline_panel", "Хронология", "list-dashes-light", "Сюжет"},
        {"storyboard_panel", "Доска", "squares-four-light", "Сюжет"},
        {"plotlines_panel", "Линии", "git-branch-light", "Сюжет"},
        {"story_promises_panel", "Обещания", "flag-light", "Сюжет"},
        {"characters_tab", "Персонажи", "user-light", "Мир"},
        {"world_tab", "Места", "map-pin-light", "Мир"},
        {"relations_panel", "Связи", "link-light", "Мир"},
        {"series_panel", "Серия", "books-light", "Выпуск"},
        {"research_panel", "Исследования", "archive-light", "Оформление"},
        {"writing_coach_panel", "ИИ-правки", "sparkle-light", "Редактура"},
        {"review_panel", "Анализатор", "check-circle-light", "Редактура"},
        {"review_comments_panel", "Правки", "note-pencil-light", "Редактура"},
        {"plan_panel", "Цели", "target-light", "Редактура"},
        {"favorites_panel", "Заметки", "note-light", "Редактура"},
        {"stats_panel", "Статистика", "chart-line-light", "Писать"},
        {"publishing_panel", "Обложка", "paint-brush-light", "Оформление"},
        {"art_studio_panel", "Арты", "palette-light", "Оформление"},
        {"publication_panel", "Публикация", "books-light", "Выпуск"},
        {"release_monitor_panel", "Выпуск", "calendar-light", "Выпуск"},
        {"privacy_panel", "Приватность", "shield-check-light", "Выпуск"},
    };
    for (int i = 0; i < 22; ++i) {
        // The tag starts with a two-digit number counted from one, which registry_rows() reads
        // back as the position.
        QTest::addRow("%02d %s", i + 1, rows[i][0])
            << QString::fromUtf8(rows[i][0]) << QString::fromUtf8(rows[i][1]) << QString::fromUtf8(rows[i][2])
            << QString::fromUtf8(rows[i][3]);
    }
}

void TestMainWindow::registry_rows() {
    QFETCH(QString, attribute);
    QFETCH(QString, label);
    QFETCH(QString, icon);
    QFETCH(QString, group);
    // The tag "07 characters_tab" gives 7, and so index 6. The leading zero is what makes a fixed
    // two characters enough.
    const int row = QString::fromLatin1(QTest::currentDataTag()).left(2).toInt() - 1;
    StudioFixture studio;
    const QList<StudioWindow::TabRow> rows = studio.studio->tab_rows();
    // Checked before indexing, so a shorter registry fails here and is not read past its end.
    QCOMPARE(rows.size(), 22);
    const StudioWindow::TabRow& entry = rows[row];
    QCOMPARE(entry.attribute, attribute);
    QCOMPARE(entry.label, label);
    QCOMPARE(entry.icon, icon);
    QCOMPARE(entry.group, group);
}

void TestMainWindow::navigator_lists_only_built_pages() {
    StudioFixture studio;
    const QList<QWidget*> pages = studio.context().studio_pages(true);
    int built = 0;
    for (const StudioWindow::TabRow& entry : studio.studio->tab_rows()) {
        // A registry row may have no page yet. Such rows are skipped without advancing the
        // counter, so the built pages must follow each other in registry order.
        if (!entry.page) continue;
        // value() gives null past the end of the list, so a page missing from it fails the
        // comparison instead of reading out of range.
        QCOMPARE(entry.page, pages.value(built));
        ++built;
        QCOMPARE(studio.tabs()->tabText(studio.tabs()->indexOf(entry.page)), entry.label);
        QCOMPARE(studio.tabs()->tabGroup(studio.tabs()->indexOf(entry.page)), entry.group);
    }
    // Without this check a registry with no built pages would pass the loop untested.
    QVERIFY(built > 0);
    QCOMPARE(pages.size(), built);
    QCOMPARE(studio.tabs()->count(), built);
}

void TestMainWindow::window_layout_round_trip() {
    StudioFixture studio;
    studio.show();
    studio.studio_dock()->hide();
    // Closing is what stores the layout, both in the settings held in memory and in the file, as
    // the next checks show.
    QVERIFY(studio.window().close());
    const QString stored = studio.settings->get_text("window_layout");
    QVERIFY(!stored.isEmpty());
    QVERIFY(read_text(studio.settings_path()).contains(stored));

    // A new window over the settings read again from the file.
    studio.make_window();
    studio.show();
    // One dock hidden and the other shown tells a restored layout from the default one, in which
    // both are shown.
    QVERIFY(studio.studio_dock()->isHidden());
    QVERIFY(!studio.book_dock()->isHidden());
}

void TestMainWindow::window_layout_rejected_data() {
    QTest::addColumn<QString>("stored");
    // An unusable layout must not keep the window from opening: each of these rows has to end in
    // the default arrangement.
    QTest::newRow("empty") << "";
    QTest::newRow("not base64 of a state") << "bm90IGEgc3RhdGU=";
    QTest::newRow("garbage") << "@@@###";
}

void TestMainWindow::window_layout_rejected() {
    QFETCH(QString, stored);
    auto settings = make_settings();
    // Set before the studio is made, so that the window meets the bad value when it first looks
    // for a layout.
    settings->data["window_layout"] = stored.toStdString();
    const auto studio = make_studio(*settings);
    QMainWindow& window = studio->main_window();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* book_dock = window.findChild<QDockWidget*>(QStringLiteral("projectDock"));
    auto* studio_dock = window.findChild<QDockWidget*>(QStringLiteral("studioDock"));
    QVERIFY(book_dock);
    QVERIFY(studio_dock);
    QVERIFY(book_dock->isVisible());
    QVERIFY(studio_dock->isVisible());
    // The same first-show widths that docks() expects, so the rejected value has left no partial
    // effect on the sizes.
    QCOMPARE(book_dock->width(), 270);
    QCOMPARE(studio_dock->width(), 350);
}

void TestMainWindow::settings_failure_at_close_is_shown() {
    // A folder where the settings file should be: the file cannot be written.
    QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("blocked.json")));
    // Uses a name of its own because init() clears settings.json with QFile::remove(), which does
    // not remove a folder and would leave the later tests blocked.
    auto settings = make_settings(QStringLiteral("blocked.json"));
    orvel::test::ScriptedPrompter* asked = nullptr;
    const auto studio = make_studio(*settings, &asked);
    studio->main_window().show();
    // The close must still be accepted: the author is warned that the settings were not written,
    // but is not kept in the studio by it.
    QVERIFY(studio->main_window().close());
    QCOMPARE(asked->kinds(), QStringList{QStringLiteral("warning")});
    QCOMPARE(asked->asked[0].title, QStringLiteral("Настройки не сохранены"));
    QVERIFY(!asked->asked[0].text.isEmpty());
}

void TestMainWindow::running_worker_at_close() {
    StudioFixture studio;
    QSemaphore started;
    bool heard = false;
    studio.context().start_worker(
        [&]() -> QVariant {
            // Tells the test that the worker's thread is really running. The sleep after it keeps
            // the worker busy while the test counts it and closes the window.
            started.release();
            QThread::msleep(300);
            return 1;
        },
        [&](const QString&) { heard = true; }, [&](const QString&) { heard = true; });
    QVERIFY(started.tryAcquire(1, 5000));
    QCOMPARE(studio.studio->running_workers(), 1);
    studio.window().show();
    // Without waiting for the worker, destroying the window would abort the process.
    QVERIFY(studio.window().close());
    // Zero immediately after the close, with no events processed in between, shows that the close
    // itself waited for the worker.
    QCOMPARE(studio.studio->running_workers(), 0);
    studio.studio.reset();
    // Gives a result still queued its chance to be delivered. Neither handler may be called for a
    // window that is gone.
    QCoreApplication::processEvents();
    QVERIFY(!heard);
}

void TestMainWindow::worker_outliving_the_window() {
    StudioFixture studio;
    QSemaphore started;
    QSemaphore go;
    bool heard = false;
    // A QPointer turns null when the worker is deleted, which lets the test watch it after the
    // window has gone.
    QPointer<orvel::Worker> worker = studio.context().start_worker(
        [&]() -> QVariant {
            started.release();
            // Blocks until the test releases it, so the worker cannot end during the window's
            // wait, however long that is.
            go.acquire();
            return 1;
        },
        [&](const QString&) { heard = true; }, {});
    QVERIFY(started.tryAcquire(1, 5000));
    // The window waits a while for the worker, then gives it up: it ends on its own, unheard.
    studio.studio.reset();
    QVERIFY(worker);
    QVERIFY(worker->isRunning());
    go.release();
    // Waiting for the deletion also keeps the two semaphores on this stack alive for as long as
    // the worker may use them.
    QTRY_VERIFY(worker.isNull());
    QVERIFY(!heard);
}

void TestMainWindow::failure_in_a_result_handler_writes_a_crash_report() {
    // Reports of earlier tests are removed so that the single one counted below must come from
    // this failure.
    for (const QString& name : crash_reports()) QFile::remove(QDir(log_dir_).filePath(name));
    StudioFixture studio;
    bool finished = false;
    studio.context().start_worker([]() -> QVariant { return QStringLiteral("ответ"); },
                                  [&](const QString&) {
                                      // Set before the throw, so the wait below knows that the
                                      // handler was reached even though it does not return
                                      // normally.
                                      finished = true;
                                      throw std::runtime_error("handler failure 11");
                                  },
                                  {});
    QTRY_VERIFY(finished);
    QTRY_COMPARE(box_texts_.size(), 1);
    // The title and the text are joined by the bar that close_crash_boxes() puts between them.
    QVERIFY(box_texts_[0].startsWith(QStringLiteral("Ошибка ORVEL|Произошла непредвиденная ошибка.")));
    const QStringList reports = crash_reports();
    QCOMPARE(reports.size(), 1);
    QVERIFY(read_text(QDir(log_dir_).filePath(reports[0])).contains(QStringLiteral("std::runtime_error: handler failure 11")));
    // The studio goes on: the worker is still released once its thread has ended.
    QTRY_COMPARE(studio.studio->running_workers(), 0);
}

void TestMainWindow::rescue_runs_before_the_box_and_cannot_stop_it() {
    StudioFixture studio;
    // The window's own hook saves through the save path; this one records when it runs.
    int boxes_when_rescued = -1;
    // Replaces the hook the window installed. It records how many boxes were closed by then: 0
    // means it ran ahead of the first one, and the starting -1 would mean it did not run. Its own
    // exception must not keep the box from appearing.
    orvel::set_rescue_hook([&] {
        boxes_when_rescued = int(box_texts_.size());
        throw std::runtime_error("rescue failure");
    });
    // Thrown from a timer, so the exception leaves a slot called by the event loop and not the
    // test function, where the test framework would meet it.
    QTimer::singleShot(0, this, [] { throw std::logic_error("slot failure 13"); });
    QTRY_COMPARE(box_texts_.size(), 1);
    QCOMPARE(boxes_when_rescued, 0);

    // A window that is gone leaves no hook behind.
    studio.studio.reset();
    // Back to -1 so that a second run of the hook would show. The next failure must still bring a
    // box, the second entry, while the hook stays silent.
    boxes_when_rescued = -1;
    QTimer::singleShot(0, this, [] { throw std::logic_error("slot failure 14"); });
    QTRY_COMPARE(box_texts_.size(), 2);
    QCOMPARE(boxes_when_rescued, -1);
}

void TestMainWindow::failure_saves_the_unsaved_text_first() {
    StudioFixture studio;
    QMainWindow& window = studio.window();
    window.show();
    studio.open_new_book(QStringLiteral("book"), QStringLiteral("Книга"), QStringLiteral("Было."));
    QVERIFY(studio.store());
    const qint64 scene = studio.store()->scenes(studio.store()->chapters().at(0).id()).at(0).id();
    studio.tree()->select_scene(scene);
    QCOMPARE(studio.session().open_scene(), std::optional<qint64>(scene));
    studio.editor().moveCursor(QTextCursor::End);
    studio.editor().textCursor().insertText(QStringLiteral(" Стало."));
    QVERIFY(studio.session().has_unsaved_text());
    // The edit starts a quick save that would store the text after 1500 ms on its own. With the
    // timer stopped, only the rescue can have saved it.
    studio.child<QTimer>(QStringLiteral("quick_save_timer"))->stop();

    // What the store held when the author saw the box.
    box_watch_.stop();
    // The shared watcher is stopped so that this test's own one meets the box. It reads the store
    // while the box is still open, which proves that the text was saved before the author was
    // told.
    QString stored_at_box;
    int boxes = 0;
    QTimer watch;
    connect(&watch, &QTimer::timeout, &window, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible()) continue;
            stored_at_box = studio.store()->scene(scene)->text(QStringLiteral("content"));
            ++boxes;
            box->done(QMessageBox::Ok);
        }
    });
    watch.start(5);
    QTimer::singleShot(0, &window, [] { throw std::runtime_error("slot failure 15"); });
    QTRY_COMPARE(boxes, 1);
    // The store held the first sentence when the book was opened; the second was inserted in the
    // editor and had not been saved until the failure.
    QCOMPARE(stored_at_box, QStringLiteral("Было. Стало."));
    QVERIFY(!studio.session().has_unsaved_text());
}

void TestMainWindow::undo_offer_keeps_only_the_latest_deletion() {
    StudioFixture studio({.width = 1440});
    const QString book = studio.folder(QStringLiteral("book"));
    make_undo_book(book);
    studio.studio->open_project(book);
    QVERIFY(studio.store());
    auto* undo_delete = studio.child<QPushButton>(QStringLiteral("undoDeleteButton"));
    auto* undo_timer = studio.child<QTimer>(QStringLiteral("_undo_timer"));
    QVERIFY(undo_delete);
    QVERIFY(undo_timer);

    delete_in_tree(studio, scene_row(studio, QStringLiteral("Пролог")));
    QVERIFY(undo_delete->isVisible());
    QCOMPARE(undo_delete->text(), QStringLiteral("↩ Отменить удаление сцены «Пролог»"));
    // Close to 10000 ms, read just after the first deletion, and the base for judging whether the
    // second one restarted the timer.
    const int first_remaining = undo_timer->remainingTime();
    QTest::qWait(1500);
    delete_in_tree(studio, chapter_row(studio, QStringLiteral("Зима")));
    QCOMPARE(undo_delete->text(), QStringLiteral("↩ Отменить удаление главы «Зима»"));
    // The second deletion restarts the full ten seconds. Unrestarted, the timer would have
    // exactly 1500 ms less left; the margin absorbs the slack of a coarse timer's start.
    QVERIFY(undo_timer->isActive());
    // With 10000 ms left at first, a timer that ran on would have about 8500 left, below the limit
    // of 8800, while a restarted one is near 10000 again.
    QVERIFY2(undo_timer->remainingTime() > first_remaining - 1200,
             qPrintable(QStringLiteral("%1 then %2").arg(first_remaining).arg(undo_timer->remainingTime())));

    delete_in_tree(studio, scene_row(studio, QString()));
    QCOMPARE(undo_delete->text(), QStringLiteral("↩ Отменить удаление сцены «»"));

    // Cuts the wait from ten seconds to 20 ms. The timeout goes through the same connection, so
    // the offer expires as it would in use.
    undo_timer->start(20);
    QTRY_VERIFY(undo_delete->isHidden());
    // The expired offer restores nothing.
    undo_delete->click();
    // click() works on a hidden button as long as it is enabled, so the step above does reach the
    // undo action and finds nothing left to restore.
    QVERIFY(undo_delete->isHidden());
    // Three deletions and no undo leave the first chapter alone and empty: both its scenes and the
    // second chapter are gone.
    QCOMPARE(studio.store()->chapters().size(), 1);
    QCOMPARE(studio.store()->scenes(studio.store()->chapters().at(0).id()).size(), 0);
}

void TestMainWindow::undo_restores_once() {
    StudioFixture studio({.width = 1440});
    studio.open_new_book();
    QVERIFY(studio.store());
    const qint64 chapter = studio.store()->chapters().at(0).id();
    auto* undo_delete = studio.child<QPushButton>(QStringLiteral("undoDeleteButton"));
    QVERIFY(undo_delete);
    delete_in_tree(studio, scene_row(studio, QStringLiteral("Сцена 1")));
    QCOMPARE(studio.store()->scenes(chapter).size(), 0);
    QVERIFY(undo_delete->isVisible());

    QTest::mouseClick(undo_delete, Qt::LeftButton);
    QCOMPARE(studio.store()->scenes(chapter).size(), 1);
    QVERIFY(undo_delete->isHidden());
    QCOMPARE(studio.window().statusBar()->currentMessage(), QStringLiteral("Восстановлено ✓"));
    // The scene must be back in the tree as well as in the store, so the undo has to refresh what
    // the author sees.
    QVERIFY(scene_row(studio, QStringLiteral("Сцена 1")));

    // The payload is gone: a second undo restores nothing.
    undo_delete->click();
    // A payload kept after the first undo would add the scene again and make this 2.
    QCOMPARE(studio.store()->scenes(chapter).size(), 1);
}

void TestMainWindow::undo_never_restores_into_another_book_data() {
    QTest::addColumn<int>("after");
    // With 0 the first book is closed before the second is opened; with 1 the second is opened
    // while the first is still in the window. Both ways must withdraw the offer.
    QTest::newRow("project closed") << 0;
    QTest::newRow("another project open") << 1;
}

void TestMainWindow::undo_never_restores_into_another_book() {
    QFETCH(int, after);
    StudioFixture studio({.width = 1440});
    studio.open_new_book(QStringLiteral("first"));
    QVERIFY(studio.store());
    auto* undo_delete = studio.child<QPushButton>(QStringLiteral("undoDeleteButton"));
    QVERIFY(undo_delete);
    delete_in_tree(studio, chapter_row(studio, QStringLiteral("Глава 1")));
    QCOMPARE(studio.store()->chapters().size(), 0);
    QVERIFY(undo_delete->isVisible());

    if (after == 0) {
        QVERIFY(studio.studio->close_project());
        QVERIFY(undo_delete->isHidden());
    }
    // Another book in the window: the offer of the first one is gone with it.
    const QString second = studio.folder(QStringLiteral("second"));
    QVERIFY(QDir().mkpath(second));
    {
        // Opening a storage and closing it again makes an empty book in the folder, with no
        // chapters of its own.
        orvel::Storage empty(second);
        QVERIFY(empty.close().ok);
    }
    studio.studio->open_project(second);
    QVERIFY(studio.store());
    QCOMPARE(studio.session().folder(), std::optional<QString>(second));
    QVERIFY(undo_delete->isHidden());
    undo_delete->click();
    // The second book started without chapters, so a chapter restored from the first would show as
    // a count of 1.
    QCOMPARE(studio.store()->chapters().size(), 0);
    QVERIFY(undo_delete->isHidden());
}

int main(int argc, char** argv) {
    // Built before the test object, whose timer and widgets need an application. QTEST_MAIN would
    // create a plain QApplication, so its steps are written out by hand here, the source path
    // included.
    orvel::Application app(argc, argv);
    TestMainWindow test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_main_window.moc"
