// Starts the whole studio the way `main` does, in a child process of this test (the
// studio makes its own application object, which a test program already has).

#include "app/core/storage.h"
#include "app/ui/window/application.h"
#include "app/ui/window/startup.h"
#include "app/ui/theme/theme.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QLabel>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace {

// Names the environment variable that turns this program into the child. Its presence makes main
// call run_child, and its value picks the scenario: "fail", "answer" or "settle", with any other
// value, such as "run", giving the plain report.
constexpr char kChildMode[] = "ORVEL_STARTUP_CHILD";

// Shortens a whole style sheet to 40 hex digits, so the child can report it in little space and
// the parent can compare it with its own.
QString sha1(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

// The message boxes the child answered, in the order they showed.
QJsonArray g_answered_boxes;

// What the child reports once the window is up and the queued start-up steps have run.
void report_and_quit(QMainWindow& window) {
    // The parent parses all of the child's standard output as one JSON object, so nothing else may
    // be printed there in this mode.
    QJsonObject seen;
    // Stays an empty array except in "answer" mode, which is the one that fills it.
    seen[QStringLiteral("boxes")] = g_answered_boxes;
    seen[QStringLiteral("application")] = QCoreApplication::applicationName();
    seen[QStringLiteral("organisation")] = QCoreApplication::organizationName();
    // Asks for a text that belongs to Qt itself, so the answer shows whether Qt's own translations
    // are loaded and not just the studio's.
    seen[QStringLiteral("cancel")] = QCoreApplication::translate("QPlatformTheme", "Cancel");
    // What a file dialog shows: a folder's type and a date, whatever the system's locale.
    seen[QStringLiteral("folder_type")] = QFileIconProvider().type(QFileInfo(QDir::tempPath()));
    seen[QStringLiteral("date")] = QLocale().toString(QDate(2025, 3, 1), QLocale::LongFormat);
    // The file dialogs' date column reads the system locale, not the default one.
    seen[QStringLiteral("system_date")] = QLocale::system().toString(QDate(2025, 3, 1), QLocale::ShortFormat);
    seen[QStringLiteral("style")] = sha1(qApp->styleSheet());
    seen[QStringLiteral("app_icon")] = !QApplication::windowIcon().isNull();
    seen[QStringLiteral("window_icon")] = !window.windowIcon().isNull();
    seen[QStringLiteral("visible")] = window.isVisible();
    seen[QStringLiteral("title")] = window.windowTitle();
    std::fputs(QJsonDocument(seen).toJson(QJsonDocument::Compact).constData(), stdout);
    // Flushed before quitting, so the report is in the pipe whatever the rest of the shutdown
    // does.
    std::fflush(stdout);
    QCoreApplication::quit();
}

// Runs the real start-up with an observer whose window_shown hook is chosen by the mode. The hook
// runs inside run_studio, so it can only set up timers or throw; the reports are written later,
// from the event loop. What run_studio returns becomes the child's exit code, which the parent
// checks.
int run_child(int argc, char** argv) {
    orvel::StartupObserver observer;
    if (qgetenv(kChildMode) == "fail") {
        observer.window_shown = [](QMainWindow&) {
            // The timer must be running before the throw below, because the error box waits for an
            // answer and there is nobody to give one. It belongs to the application object, so it
            // outlives this hook.
            auto* closer = new QTimer(qApp);
            QObject::connect(closer, &QTimer::timeout, [] {
                for (QWidget* widget : QApplication::topLevelWidgets()) {
                    if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                        // The text is printed before the box is closed; the parent checks how it
                        // starts and that it ends with the report's path.
                        std::fputs(box->text().toUtf8().constData(), stdout);
                        box->done(QMessageBox::Ok);
                    }
                }
            });
            closer->start(10);
            // The parent looks for this type and text in the crash report, so the two must change
            // together.
            throw std::runtime_error("start-up failure 12");
        };
    } else if (qgetenv(kChildMode) == "answer") {
        // Every message box is read and closed as it shows; the report follows once the
        // start-up has had time to show all it means to.
        observer.window_shown = [](QMainWindow& window) {
            auto* closer = new QTimer(qApp);
            QObject::connect(closer, &QTimer::timeout, [] {
                for (QWidget* widget : QApplication::topLevelWidgets()) {
                    if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                        // Title and text are joined as "title: text", the form the parent's check
                        // expects.
                        g_answered_boxes.append(box->windowTitle() + QStringLiteral(": ") + box->text());
                        box->done(QMessageBox::Ok);
                    }
                }
            });
            closer->start(10);
            // A fixed wait is used because a box that should not appear gives no signal to wait
            // for. With the window as context, the call is dropped if the window goes first, so
            // its reference is not used afterwards.
            QTimer::singleShot(1500, &window, [&window] { report_and_quit(window); });
        };
    } else if (qgetenv(kChildMode) == "settle") {
        // What the author sees once the start-up has settled: polled until the editor holds a
        // scene (or three seconds pass), then reported.
        observer.window_shown = [](QMainWindow& window) {
            auto* poll = new QTimer(&window);
            // The hook returns long before the timer stops, so the clock is shared with the
            // timer's lambda, which keeps it alive.
            auto clock = std::make_shared<QElapsedTimer>();
            clock->start();
            QObject::connect(poll, &QTimer::timeout, &window, [&window, clock] {
                auto* editor = window.findChild<QTextEdit*>(QStringLiteral("manuscriptEditor"));
                // Waits just while the editor exists, is empty and the three seconds are not over.
                // If there is no editor at all, the report goes out at once with an empty text,
                // and the parent's comparison fails with that.
                if (editor && editor->toPlainText().isEmpty() && clock->elapsed() < 3000) return;
                QJsonObject seen;
                seen[QStringLiteral("editor")] = editor ? editor->toPlainText() : QString();
                auto* central = window.findChild<QStackedWidget*>(QStringLiteral("centralWorkspace"));
                // The class name tells which page is in front. It stays empty when there is no
                // stack or no current page.
                seen[QStringLiteral("central")] = central && central->currentWidget()
                                                      ? QString::fromLatin1(central->currentWidget()->metaObject()->className())
                                                      : QString();
                auto* state = window.findChild<QLabel*>(QStringLiteral("saveStateLabel"));
                seen[QStringLiteral("state")] = state ? state->text() : QString();
                for (auto* tree : window.findChildren<QTreeWidget*>()) {
                    // If several trees have a current item, the last one found is reported.
                    if (tree->currentItem()) seen[QStringLiteral("tree")] = tree->currentItem()->text(0);
                }
                std::fputs(QJsonDocument(seen).toJson(QJsonDocument::Compact).constData(), stdout);
                std::fflush(stdout);
                QCoreApplication::quit();
            });
            poll->start(10);
        };
    } else {
        observer.window_shown = [](QMainWindow& window) {
            // Queued after the window's own zero-delay steps, so it runs after them.
            QTimer::singleShot(0, &window, [&window] { report_and_quit(window); });
        };
    }
    return orvel::run_studio(argc, argv, observer);
}

// The program settings a child studio started with `home` reads at start.
bool write_settings(const QString& home, const QByteArray& json) {
    // This must be the folder that start_child's XDG_CONFIG_HOME leads to, or the child would
    // start without these settings.
    const QString folder = home + QStringLiteral("/config/tamberlowick");
    QFile settings(folder + QStringLiteral("/settings.json"));
    // The order matters: the folder has to exist before the file can be opened, and a short write
    // counts as a failure. The file closes on return, so its content is written out before a child
    // starts.
    return QDir().mkpath(folder) && settings.open(QIODevice::WriteOnly) && settings.write(json) == json.size();
}

}  // namespace

// The tests share one pattern: prepare a home folder, start this same program as a child on it,
// wait for it to end, then check its output and the files it left.
class TestMainWindowStartup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void starts_in_order();
    void failure_during_start_up_ends_the_process();
    void reopens_the_last_book_with_one_copy();
    void reopened_book_has_its_first_scene_open_behind_the_overview();
    void sets_aside_a_settings_file_past_the_bounds();

private:
    QProcess* start_child(const QByteArray& mode, const QString& home);
    QString log_of(const QString& home) const;

    // Shared by the tests, which each take their own subfolder as home, so settings and logs do
    // not mix. The folder is removed when the test object goes.
    QTemporaryDir dir_;
};

// When initTestCase fails, Qt Test runs none of the tests, so none starts a child on a path that
// does not exist.
void TestMainWindowStartup::initTestCase() { QVERIFY(dir_.isValid()); }

// Returns a process that has been started and not waited for; the caller must wait before reading
// its output or files. The test object owns it.
QProcess* TestMainWindowStartup::start_child(const QByteArray& mode, const QString& home) {
    auto* child = new QProcess(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildMode), QString::fromLatin1(mode));
    // These two send the child's settings and logs under `home`, where write_settings and log_of
    // look for them. The rest of the environment is inherited.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The studio speaks Russian on a system set to another language.
    env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
    // LC_ALL outranks LANG and the other locale variables, so one inherited from the machine would
    // win if it were not set here. LANGUAGE is removed because it can name a preferred language on
    // its own.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    env.remove(QStringLiteral("LANGUAGE"));
    // The child must never reach the author's real credential store.
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/orvel-test-bus"));
    child->setProcessEnvironment(env);
    // Starts the very same program without arguments; the variable alone tells main to act as the
    // child.
    child->start(QCoreApplication::applicationFilePath(), {});
    return child;
}

QString TestMainWindowStartup::log_of(const QString& home) const {
    QFile file(home + QStringLiteral("/state/tamberlowick/logs/dunvelik.log"));
    // A log that cannot be opened reads as empty, so a caller's check fails on the missing text.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void TestMainWindowStartup::starts_in_order() {
    const QString home = dir_.filePath(QStringLiteral("ordinary"));
    // Both values must show up in the child's style sheet, whose hash is compared below with one
    // built here from the same theme and accent.
    QVERIFY(write_settings(home, R"({"theme": "paper", "accent_color": "#3366aa"})"));

    QProcess* child = start_child("run", home);
    QVERIFY(child->waitForFinished(60000));
    const QByteArray out = child->readAllStandardOutput();
    // Checked before the exit code, which means nothing when a process has crashed.
    QCOMPARE(child->exitStatus(), QProcess::NormalExit);
    QVERIFY2(child->exitCode() == 0, child->readAllStandardError().constData());

    const QJsonObject seen = QJsonDocument::fromJson(out).object();
    // Text that is not valid JSON parses to an empty object; this shows the raw output in place of
    // a row of puzzling empty values.
    QVERIFY2(!seen.isEmpty(), out.constData());
    QCOMPARE(seen[QStringLiteral("application")].toString(), QStringLiteral("ORVEL"));
    QCOMPARE(seen[QStringLiteral("organisation")].toString(), QStringLiteral("ORVEL Studio"));
    QCOMPARE(seen[QStringLiteral("cancel")].toString(), QStringLiteral("Отмена"));
    QCOMPARE(seen[QStringLiteral("folder_type")].toString(), QStringLiteral("Папка"));
    QCOMPARE(seen[QStringLiteral("date")].toString(), QStringLiteral("суббота, 1 марта 2025 г."));
    QCOMPARE(seen[QStringLiteral("system_date")].toString(), QStringLiteral("01.03.2025"));
    QCOMPARE(seen[QStringLiteral("style")].toString(),
             sha1(orvel::build_theme(QStringLiteral("paper"), QStringLiteral("#3366aa"))));
    QVERIFY(seen[QStringLiteral("app_icon")].toBool());
    QVERIFY(seen[QStringLiteral("window_icon")].toBool());
    QVERIFY(seen[QStringLiteral("visible")].toBool());
    QCOMPARE(seen[QStringLiteral("title")].toString(), QStringLiteral("ORVEL — студия рукописи"));

    const QString log = log_of(home);
    const QString log_path = home + QStringLiteral("/state/tamberlowick/logs/dunvelik.log");
    const qsizetype starting = log.indexOf(QStringLiteral(" INFO app.main: ORVEL starting\n"));
    const qsizetype opened = log.indexOf(QStringLiteral(" INFO app.main: Main window opened; log file: ") +
                                         QDir::cleanPath(log_path) + QLatin1Char('\n'));
    // indexOf gives -1 for a missing line. Since starting must be 0 or more and opened greater
    // than it, this proves that both lines are there and in that order.
    QVERIFY2(starting >= 0 && opened > starting, qPrintable(log));
}

void TestMainWindowStartup::failure_during_start_up_ends_the_process() {
    const QString home = dir_.filePath(QStringLiteral("failing"));
    QProcess* child = start_child("fail", home);
    QVERIFY(child->waitForFinished(60000));
    QCOMPARE(child->exitStatus(), QProcess::NormalExit);
    // Together with NormalExit, the code 1 shows that the exception was caught and turned into an
    // exit code, not left to abort the process.
    QCOMPARE(child->exitCode(), 1);
    const QString shown = QString::fromUtf8(child->readAllStandardOutput());
    QVERIFY2(shown.startsWith(QStringLiteral("Произошла непредвиденная ошибка. Текст книги не включён в отчёт.\n\n"
                                             "Отчёт сохранён здесь:\n")),
             qPrintable(shown));
    const QDir logs(home + QStringLiteral("/state/tamberlowick/logs"));
    const QStringList reports = logs.entryList({QStringLiteral("crash-*.log")}, QDir::Files);
    // One failure must leave one report. The box has to end with that report's path, so the author
    // is pointed at a file that exists.
    QCOMPARE(reports.size(), 1);
    QVERIFY(shown.endsWith(QDir::toNativeSeparators(logs.filePath(reports[0]))));
    QFile report(logs.filePath(reports[0]));
    QVERIFY(report.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(report.readAll()).contains(QStringLiteral("std::runtime_error: start-up failure 12")));
}

void TestMainWindowStartup::reopens_the_last_book_with_one_copy() {
    const QString home = dir_.filePath(QStringLiteral("reopening"));
    const QString book = dir_.filePath(QStringLiteral("Ветер"));
    QVERIFY(QDir().mkpath(book));
    {
        // The inner scope ends the parent's hold on the book before the child opens it. The close
        // is checked, so a book that was not properly written fails here and not later in the
        // child.
        orvel::Storage store(book);
        store.set_meta(QStringLiteral("title"), QStringLiteral("Ветер"));
        // The inner call runs first: the new chapter's id is what the scene is added to.
        store.add_scene(store.add_chapter(QStringLiteral("Глава 1")), QStringLiteral("Сцена 1"));
        QVERIFY(store.close().ok);
    }
    // Built through QJsonDocument and not as text, so a path with Cyrillic letters or characters
    // that need escaping stays valid JSON.
    QVERIFY(write_settings(home, QJsonDocument(QJsonObject{{QStringLiteral("last_project"), book}}).toJson()));

    QProcess* child = start_child("run", home);
    QVERIFY(child->waitForFinished(60000));
    const QByteArray out = child->readAllStandardOutput();
    QVERIFY2(child->exitCode() == 0, child->readAllStandardError().constData());
    QCOMPARE(QJsonDocument::fromJson(out).object()[QStringLiteral("title")].toString(), QStringLiteral("Ветер — Кастовир"));
    // The copy made while the window was built is the opening's one and only copy.
    QCOMPARE(QDir(book + QStringLiteral("/backups")).entryList(QDir::Files).size(), 1);
    const QString log = log_of(home);
    QVERIFY2(log.contains(QStringLiteral(" INFO app.ui.opening_copy: Start-up copy taken by the opening\n")), qPrintable(log));
}

// The reopened book's overview is what the window shows first; its first scene stands open
// behind it, marked in the tree, as after any opening.
void TestMainWindowStartup::reopened_book_has_its_first_scene_open_behind_the_overview() {
    const QString home = dir_.filePath(QStringLiteral("first-scene"));
    const QString book = dir_.filePath(QStringLiteral("Поле"));
    QVERIFY(QDir().mkpath(book));
    {
        orvel::Storage store(book);
        store.set_meta(QStringLiteral("title"), QStringLiteral("Поле"));
        const qint64 chapter = store.add_chapter(QStringLiteral("Глава 1"));
        // The two scenes have different texts, so what the editor holds tells which one was
        // opened, and not just that one was.
        store.save_scene_content(store.add_scene(chapter, QStringLiteral("Утро")), QStringLiteral("Роса на траве."));
        store.save_scene_content(store.add_scene(chapter, QStringLiteral("Вечер")), QStringLiteral("Туман в низине."));
        QVERIFY(store.close().ok);
    }
    QVERIFY(write_settings(home, QJsonDocument(QJsonObject{{QStringLiteral("last_project"), book}}).toJson()));

    // "settle" is needed because the scene may reach the editor after the window is shown, and an
    // immediate report could find it still empty.
    QProcess* child = start_child("settle", home);
    QVERIFY(child->waitForFinished(60000));
    const QByteArray out = child->readAllStandardOutput();
    QVERIFY2(child->exitCode() == 0, child->readAllStandardError().constData());
    const QJsonObject seen = QJsonDocument::fromJson(out).object();
    // The first scene's text is in the editor while the page in front is the dashboard, so the
    // scene was opened without being brought forward.
    QCOMPARE(seen[QStringLiteral("editor")].toString(), QStringLiteral("Роса на траве."));
    QCOMPARE(seen[QStringLiteral("central")].toString(), QStringLiteral("orvel::ProjectDashboard"));
    QVERIFY2(seen[QStringLiteral("tree")].toString().contains(QStringLiteral("Утро")), out.constData());
    QCOMPARE(seen[QStringLiteral("state")].toString(), QStringLiteral("Черновик сохранён"));
}

// A settings file nested 100,000 deep ran the stack out at every start: now the studio
// renames it beside itself, starts on its defaults and says so once.
void TestMainWindowStartup::sets_aside_a_settings_file_past_the_bounds() {
    const QString home = dir_.filePath(QStringLiteral("deep-settings"));
    const QString folder = home + QStringLiteral("/config/tamberlowick");
    QVERIFY(QDir().mkpath(folder));
    // This is well-formed JSON, 200,000 bytes of arrays inside arrays, so it can be refused for
    // its depth or size but not for its syntax.
    const QByteArray deep = QByteArray(100'000, '[') + QByteArray(100'000, ']');
    QFile settings(folder + QStringLiteral("/settings.json"));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write(deep);
    // Closed so that the bytes are on disk before the child reads them.
    settings.close();

    // Both starts use the same home. The first meets the deep file and sets it aside; the second
    // finds what the first left behind and must have nothing to say.
    for (int start = 0; start < 2; ++start) {
        QProcess* child = start_child("answer", home);
        QVERIFY(child->waitForFinished(60000));
        const QByteArray out = child->readAllStandardOutput();
        QCOMPARE(child->exitStatus(), QProcess::NormalExit);
        QVERIFY2(child->exitCode() == 0, child->readAllStandardError().constData());
        const QJsonObject seen = QJsonDocument::fromJson(out).object();
        QVERIFY2(seen[QStringLiteral("visible")].toBool(), out.constData());
        const QJsonArray boxes = seen[QStringLiteral("boxes")].toArray();
        const QStringList aside = QDir(folder).entryList({QStringLiteral("settings.refused-*.json")}, QDir::Files);
        // Checked after both starts: the second must not set another file aside.
        QCOMPARE(aside.size(), 1);
        if (start == 0) {
            QCOMPARE(boxes.size(), 1);
            const QString text = boxes.at(0).toString();
            // The box must name the renamed file, so the author can find it, and say that the
            // defaults are in use.
            QVERIFY2(text.startsWith(QStringLiteral("Настройки: Файл настроек «")) && text.contains(aside.first()) &&
                         text.contains(QStringLiteral("с настройками по умолчанию")),
                     qPrintable(text));
        } else {
            QVERIFY2(boxes.isEmpty(), out.constData());  // said once
        }
        QFile kept(QDir(folder).filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // The file set aside must hold the same bytes as before, so the author's settings are
        // moved and not cut or rewritten.
        QCOMPARE(kept.readAll(), deep);
    }
}

int main(int argc, char** argv) {
    // Decided before any application object is made, because run_studio creates its own and a Qt
    // program can have just one at a time.
    if (qEnvironmentVariableIsSet(kChildMode)) return run_child(argc, argv);
    orvel::Application app(argc, argv);
    TestMainWindowStartup test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_main_window_startup.moc"
