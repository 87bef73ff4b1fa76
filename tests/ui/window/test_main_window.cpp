#include "app/config/credential_store.h"
#include "app/config/settings.h"
#include "app/core/backup.h"
#include "app/core/capture_payload.h"
#include "app/core/storage.h"
#include "app/core/diagnostics.h"
#include "app/ui/window/application.h"
#include "app/ui/editor/editor.h"
#include "app/ui/window/main_window.h"
#include "app/ui/window/studio_tabs.h"
#include "ui/support/scripted_prompter.h"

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
#include <QtTest>

#include <memory>
#include <stdexcept>

using orvel::MainWindow;
using orvel::config::Settings;

namespace {

QString read_text(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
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
    QStringList crash_reports() const;
    void close_crash_boxes();

    QTemporaryDir dir_;
    QString log_dir_;
    QTimer box_watch_;
    QStringList box_texts_;
};

void TestMainWindow::initTestCase() {
    QVERIFY(dir_.isValid());
    qputenv("XDG_STATE_HOME", QFile::encodeName(dir_.filePath(QStringLiteral("state"))));
    qputenv("LOCALAPPDATA", QFile::encodeName(dir_.filePath(QStringLiteral("state"))));
    log_dir_ = QFileInfo(orvel::diagnostics::configure_logging()).absolutePath();
    box_watch_.setInterval(10);
    connect(&box_watch_, &QTimer::timeout, this, &TestMainWindow::close_crash_boxes);
}

void TestMainWindow::init() {
    QFile::remove(dir_.filePath(QStringLiteral("settings.json")));
    box_texts_.clear();
    box_watch_.start();
}

void TestMainWindow::cleanup() { box_watch_.stop(); }

std::unique_ptr<Settings> TestMainWindow::make_settings(const QString& name) {
    auto settings = std::make_unique<Settings>(dir_.filePath(name), QString(),
                                               std::make_unique<orvel::config::MemoryCredentialStore>());
    // These tests look at the whole studio, both docks shown: simple mode off.
    settings->data["simple_mode"] = false;
    return settings;
}

QStringList TestMainWindow::crash_reports() const {
    return QDir(log_dir_).entryList({QStringLiteral("crash-*.log")}, QDir::Files);
}

void TestMainWindow::close_crash_boxes() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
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
    MainWindow window(*settings, false);
    // A timer of the window or of one of its features' controllers.
    auto* timer = window.findChild<QTimer*>(name);
    QVERIFY(timer);
    QCOMPARE(timer->interval(), interval);
    QCOMPARE(timer->isSingleShot(), single_shot);
    QCOMPARE(timer->isActive(), running);
    QCOMPARE(timer->thread(), QThread::currentThread());
}

void TestMainWindow::autosave_interval_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("interval");
    QTest::newRow("one second") << QByteArray("1") << 5000;
    QTest::newRow("five minutes") << QByteArray("300") << 300000;
    QTest::newRow("missing") << QByteArray() << 30000;
    QTest::newRow("not a number") << QByteArray("\"soon\"") << 30000;
    QTest::newRow("negative") << QByteArray("-20") << 5000;
}

void TestMainWindow::autosave_interval() {
    QFETCH(QByteArray, stored);
    QFETCH(int, interval);
    QFile file(dir_.filePath(QStringLiteral("settings.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(stored.isEmpty() ? QByteArray("{}") : "{\"autosave_sec\": " + stored + "}");
    file.close();
    auto settings = make_settings();
    if (stored.isEmpty()) settings->data.erase("autosave_sec");
    MainWindow window(*settings, false);
    QCOMPARE(window.autosave_timer->interval(), interval);
}

void TestMainWindow::window_and_central_area() {
    auto settings = make_settings();
    MainWindow window(*settings, false);
    QCOMPARE(window.windowTitle(), QStringLiteral("ORVEL — студия рукописи"));
    QCOMPARE(window.size(), QSize(1440, 960));
    QCOMPARE(window.minimumSize(), QSize(760, 540));
    QCOMPARE(window.centralWidget(), window.central_stack);
    QCOMPARE(window.central_stack->objectName(), QStringLiteral("centralWorkspace"));
    QCOMPARE(window.editor_surface->objectName(), QStringLiteral("editorSurface"));
    QCOMPARE(window.central_stack->currentIndex(), 0);
    QCOMPARE(window.breadcrumb_label->text(), QStringLiteral("Выберите сцену в структуре книги"));
    QCOMPARE(window.breadcrumb_label->objectName(), QStringLiteral("breadcrumbLabel"));
    QCOMPARE(window.chapter_label->objectName(), QStringLiteral("chapterKicker"));
    QCOMPARE(window.scene_label->objectName(), QStringLiteral("sceneTitle"));
    for (QToolButton* button : {window.undo_button, window.redo_button}) {
        QCOMPARE(button->objectName(), QStringLiteral("editorActionButton"));
        QVERIFY(!button->isEnabled());
    }
    QCOMPARE(window.undo_button->toolTip(), QStringLiteral("Отменить последнее изменение (Ctrl+Z)"));
    QCOMPARE(window.redo_button->accessibleName(), QStringLiteral("Повторить отменённое изменение"));
    QVERIFY(!window.storage);
    QVERIFY(!window.current_scene_id);
    QVERIFY(!window._scene_dirty);
    QVERIFY(window._workers.isEmpty());
    QCOMPARE(window.save_state_label->text(), QStringLiteral("Откройте сцену, чтобы начать писать"));
    QCOMPARE(window.main_toolbar->objectName(), QStringLiteral("mainToolbar"));
    QVERIFY(window.menuBar()->isHidden());
    // The dock toggles work with the menu bar hidden: they belong to the window too.
    QVERIFY(window.actions().contains(window.left_dock_action));
    QVERIFY(window.actions().contains(window.right_dock_action));
}

void TestMainWindow::docks() {
    auto settings = make_settings();
    MainWindow window(*settings, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    struct Expected {
        QDockWidget* dock;
        const char* title;
        const char* name;
        int min, max, width;
        Qt::DockWidgetArea area;
    };
    const Expected docks[] = {
        {window.left_dock, "Книга", "projectDock", 200, 480, 270, Qt::LeftDockWidgetArea},
        {window.right_dock, "Студия", "studioDock", 280, 560, 350, Qt::RightDockWidgetArea},
    };
    for (const Expected& e : docks) {
        QCOMPARE(e.dock->windowTitle(), QString::fromUtf8(e.title));
        QCOMPARE(e.dock->objectName(), QString::fromUtf8(e.name));
        QCOMPARE(e.dock->minimumWidth(), e.min);
        QCOMPARE(e.dock->maximumWidth(), e.max);
        QCOMPARE(e.dock->width(), e.width);
        QCOMPARE(window.dockWidgetArea(e.dock), e.area);
        QCOMPARE(e.dock->features(), QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable |
                                         QDockWidget::DockWidgetClosable);
    }
    QCOMPARE(window.right_dock->widget(), window.tabs);
}

void TestMainWindow::status_bar() {
    auto settings = make_settings();
    MainWindow window(*settings, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.undo_delete_button->isHidden());
    QCOMPARE(window.undo_delete_button->accessibleName(), QStringLiteral("Отменить последнее удаление"));
    // Left to right: the ordinary widgets, then the permanent ones at the right end.
    const QList<QWidget*> order{window.pet_label, window.selection_label, window.sprint_label, window.words_label};
    for (int i = 1; i < order.size(); ++i) {
        QVERIFY2(order[i - 1]->geometry().left() < order[i]->geometry().left(), qPrintable(QString::number(i)));
    }
    QVERIFY(window.pet_label->width() > window.width() / 2);
    QCOMPARE(window.undo_delete_button->parentWidget(), window.statusBar());

    window._pet_say(QStringLiteral("Пишем дальше?"));
    QCOMPARE(window.pet_label->text(), QStringLiteral("Пишем дальше?"));
}

void TestMainWindow::registry_rows_data() {
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("group");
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
    const int row = QString::fromLatin1(QTest::currentDataTag()).left(2).toInt() - 1;
    auto settings = make_settings();
    MainWindow window(*settings, false);
    QCOMPARE(window._tab_registry.size(), 22);
    const MainWindow::TabEntry& entry = window._tab_registry[row];
    QCOMPARE(entry.attribute, attribute);
    QCOMPARE(entry.label, label);
    QCOMPARE(QString::fromUtf8(entry.icon.name().data(), qsizetype(entry.icon.name().size())), icon);
    QCOMPARE(entry.group, group);
}

void TestMainWindow::navigator_lists_only_built_pages() {
    auto settings = make_settings();
    MainWindow window(*settings, false);
    window._build_studio_pages();
    int built = 0;
    for (const MainWindow::TabEntry& entry : window._tab_registry) {
        if (!entry.page) continue;
        ++built;
        QCOMPARE(window.tabs->tabText(window.tabs->indexOf(entry.page)), entry.label);
        QCOMPARE(window.page(entry.attribute), entry.page);
    }
    QCOMPARE(window.tabs->count(), built);
}

void TestMainWindow::window_layout_round_trip() {
    auto settings = make_settings();
    {
        MainWindow window(*settings, false);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.right_dock->hide();
        QVERIFY(window.close());
    }
    const QString stored = settings->get_text("window_layout");
    QVERIFY(!stored.isEmpty());
    QVERIFY(read_text(dir_.filePath(QStringLiteral("settings.json"))).contains(stored));

    auto reread = make_settings();
    MainWindow window(*reread, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.right_dock->isHidden());
    QVERIFY(!window.left_dock->isHidden());
}

void TestMainWindow::window_layout_rejected_data() {
    QTest::addColumn<QString>("stored");
    QTest::newRow("empty") << "";
    QTest::newRow("not base64 of a state") << "bm90IGEgc3RhdGU=";
    QTest::newRow("garbage") << "@@@###";
}

void TestMainWindow::window_layout_rejected() {
    QFETCH(QString, stored);
    auto settings = make_settings();
    settings->data["window_layout"] = stored.toStdString();
    MainWindow window(*settings, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.left_dock->isVisible());
    QVERIFY(window.right_dock->isVisible());
    QCOMPARE(window.left_dock->width(), 270);
    QCOMPARE(window.right_dock->width(), 350);
}

void TestMainWindow::settings_failure_at_close_is_shown() {
    // A folder where the settings file should be: the file cannot be written.
    QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("blocked.json")));
    auto settings = make_settings(QStringLiteral("blocked.json"));
    MainWindow window(*settings, false);
    auto prompter = std::make_unique<orvel::test::ScriptedPrompter>();
    auto* asked = prompter.get();
    window.set_prompter(std::move(prompter));
    window.show();
    QVERIFY(window.close());
    QCOMPARE(asked->kinds(), QStringList{QStringLiteral("warning")});
    QCOMPARE(asked->asked[0].title, QStringLiteral("Настройки не сохранены"));
    QVERIFY(!asked->asked[0].text.isEmpty());
}

void TestMainWindow::running_worker_at_close() {
    auto settings = make_settings();
    auto window = std::make_unique<MainWindow>(*settings, false);
    QSemaphore started;
    bool heard = false;
    window->_start_worker(
        [&]() -> QVariant {
            started.release();
            QThread::msleep(300);
            return 1;
        },
        [&](const QString&) { heard = true; }, [&](const QString&) { heard = true; });
    QVERIFY(started.tryAcquire(1, 5000));
    window->show();
    // Without waiting for the worker, destroying the window would abort the process.
    QVERIFY(window->close());
    QVERIFY(window->_workers.isEmpty());
    window.reset();
    QCoreApplication::processEvents();
    QVERIFY(!heard);
}

void TestMainWindow::worker_outliving_the_window() {
    auto settings = make_settings();
    auto window = std::make_unique<MainWindow>(*settings, false);
    QSemaphore started;
    QSemaphore go;
    bool heard = false;
    QPointer<orvel::Worker> worker = window->_start_worker(
        [&]() -> QVariant {
            started.release();
            go.acquire();
            return 1;
        },
        [&](const QString&) { heard = true; }, {});
    QVERIFY(started.tryAcquire(1, 5000));
    window->_stop_workers(50);
    QVERIFY(worker);
    QVERIFY(worker->isRunning());
    window.reset();
    go.release();
    QTRY_VERIFY(worker.isNull());
    QVERIFY(!heard);
}

void TestMainWindow::failure_in_a_result_handler_writes_a_crash_report() {
    for (const QString& name : crash_reports()) QFile::remove(QDir(log_dir_).filePath(name));
    auto settings = make_settings();
    MainWindow window(*settings, false);
    bool finished = false;
    window._start_worker([]() -> QVariant { return QStringLiteral("ответ"); },
                         [&](const QString&) {
                             finished = true;
                             throw std::runtime_error("handler failure 11");
                         },
                         {});
    QTRY_VERIFY(finished);
    QTRY_COMPARE(box_texts_.size(), 1);
    QVERIFY(box_texts_[0].startsWith(QStringLiteral("Ошибка ORVEL|Произошла непредвиденная ошибка.")));
    const QStringList reports = crash_reports();
    QCOMPARE(reports.size(), 1);
    QVERIFY(read_text(QDir(log_dir_).filePath(reports[0])).contains(QStringLiteral("std::runtime_error: handler failure 11")));
    // The studio goes on: the worker is still released once its thread has ended.
    QTRY_VERIFY(window._workers.isEmpty());
}

void TestMainWindow::rescue_runs_before_the_box_and_cannot_stop_it() {
    auto settings = make_settings();
    auto window = std::make_unique<MainWindow>(*settings, false);
    // The window's own hook saves through the save path; this one records when it runs.
    int boxes_when_rescued = -1;
    orvel::set_rescue_hook([&] {
        boxes_when_rescued = int(box_texts_.size());
        throw std::runtime_error("rescue failure");
    });
    QTimer::singleShot(0, this, [] { throw std::logic_error("slot failure 13"); });
    QTRY_COMPARE(box_texts_.size(), 1);
    QCOMPARE(boxes_when_rescued, 0);

    // A window that is gone leaves no hook behind.
    window.reset();
    boxes_when_rescued = -1;
    QTimer::singleShot(0, this, [] { throw std::logic_error("slot failure 14"); });
    QTRY_COMPARE(box_texts_.size(), 2);
    QCOMPARE(boxes_when_rescued, -1);
}

void TestMainWindow::failure_saves_the_unsaved_text_first() {
    QTemporaryDir book;
    auto settings = make_settings();
    MainWindow window(*settings, false);
    window.show();
    window.storage = std::make_shared<orvel::Storage>(book.path());
    window.project_dir = book.path();
    const qint64 chapter = window.storage->add_chapter(QStringLiteral("Глава 1"));
    const qint64 scene = window.storage->add_scene(chapter, QStringLiteral("Пролог"));
    window.storage->save_scene_content(scene, QStringLiteral("Было."));
    window._load_scene(scene);
    window.editor->moveCursor(QTextCursor::End);
    window.editor->textCursor().insertText(QStringLiteral(" Стало."));
    QVERIFY(window._scene_dirty);
    window.quick_save_timer->stop();

    // What the store held when the author saw the box.
    box_watch_.stop();
    QString stored_at_box;
    int boxes = 0;
    QTimer watch;
    connect(&watch, &QTimer::timeout, &window, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible()) continue;
            stored_at_box = window.storage->scene(scene)->text(QStringLiteral("content"));
            ++boxes;
            box->done(QMessageBox::Ok);
        }
    });
    watch.start(5);
    QTimer::singleShot(0, &window, [] { throw std::runtime_error("slot failure 15"); });
    QTRY_COMPARE(boxes, 1);
    QCOMPARE(stored_at_box, QStringLiteral("Было. Стало."));
    QVERIFY(!window._scene_dirty);
}

void TestMainWindow::undo_offer_keeps_only_the_latest_deletion() {
    auto settings = make_settings();
    MainWindow window(*settings, false);
    window.show();
    const auto payload = [](const QString& kind, const QVariantMap& data) {
        orvel::CapturePayload made;
        made.kind = kind;
        made.data = data;
        return made;
    };
    const orvel::CapturePayload scene = payload(QStringLiteral("scene"), {{QStringLiteral("title"), QStringLiteral("Пролог")}});
    const orvel::CapturePayload chapter = payload(QStringLiteral("chapter"), {{QStringLiteral("title"), QStringLiteral("Зима")}});
    window._offer_undo_delete(scene);
    QVERIFY(window.undo_delete_button->isVisible());
    QCOMPARE(window.undo_delete_button->text(), QStringLiteral("↩ Отменить удаление сцены «Пролог»"));
    const int first_remaining = window._undo_timer->remainingTime();
    QTest::qWait(1500);
    window._offer_undo_delete(chapter);
    QCOMPARE(window.undo_delete_button->text(), QStringLiteral("↩ Отменить удаление главы «Зима»"));
    // The second deletion restarts the full ten seconds. Unrestarted, the timer would have
    // exactly 1500 ms less left; the margin absorbs the slack of a coarse timer's start.
    QVERIFY(window._undo_timer->isActive());
    QVERIFY2(window._undo_timer->remainingTime() > first_remaining - 1200,
             qPrintable(QStringLiteral("%1 then %2").arg(first_remaining).arg(window._undo_timer->remainingTime())));

    window._offer_undo_delete(payload(QStringLiteral("scene"), {}));
    QCOMPARE(window.undo_delete_button->text(), QStringLiteral("↩ Отменить удаление сцены «»"));

    window._undo_timer->start(20);
    QTRY_VERIFY(window.undo_delete_button->isHidden());
    window._undo_delete();
    QVERIFY(window.undo_delete_button->isHidden());
}

void TestMainWindow::undo_restores_once() {
    QTemporaryDir book;
    auto settings = make_settings();
    MainWindow window(*settings, false);
    window.show();
    window.storage = std::make_shared<orvel::Storage>(book.path());
    window.project_dir = book.path();
    const qint64 chapter = window.storage->add_chapter(QStringLiteral("Глава 1"));
    const qint64 scene = window.storage->add_scene(chapter, QStringLiteral("Пролог"));
    const std::optional<orvel::CapturePayload> captured = window.storage->capture_scene(scene);
    QVERIFY(captured);
    window.storage->delete_scene(scene);
    window._offer_undo_delete(*captured);

    window.undo_delete_button->click();
    QCOMPARE(window.storage->scenes(chapter).size(), 1);
    QVERIFY(window.undo_delete_button->isHidden());
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Восстановлено ✓"));

    // The payload is gone: a second undo restores nothing.
    window._undo_delete();
    QCOMPARE(window.storage->scenes(chapter).size(), 1);
}

void TestMainWindow::undo_never_restores_into_another_book_data() {
    QTest::addColumn<int>("after");
    QTest::newRow("project closed") << 0;
    QTest::newRow("another project open") << 1;
}

void TestMainWindow::undo_never_restores_into_another_book() {
    QFETCH(int, after);
    QTemporaryDir first_book;
    QTemporaryDir second_book;
    auto settings = make_settings();
    MainWindow window(*settings, false);
    window.show();
    window.storage = std::make_shared<orvel::Storage>(first_book.path());
    window.project_dir = first_book.path();
    const qint64 chapter = window.storage->add_chapter(QStringLiteral("Глава 1"));
    const std::optional<orvel::CapturePayload> captured = window.storage->capture_chapter(chapter);
    QVERIFY(captured);
    window.storage->delete_chapter(chapter);
    window._offer_undo_delete(*captured);

    if (after == 0) {
        QVERIFY(window._close_project());
        QVERIFY(window.undo_delete_button->isHidden());
    }
    // Another book in the window (a lifecycle that forgot to withdraw the offer).
    window.storage = std::make_shared<orvel::Storage>(second_book.path());
    window.project_dir = second_book.path();
    window._undo_delete();
    QCOMPARE(window.storage->chapters().size(), 0);
    QVERIFY(window.undo_delete_button->isHidden());
}

int main(int argc, char** argv) {
    orvel::Application app(argc, argv);
    TestMainWindow test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_main_window.moc"
