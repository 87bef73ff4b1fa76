/*
 * Checks logging and crash reporting: where the log lies, how a record looks, when the file
 * rotates, how a failure is put into words and what a crash leaves on disk. The tests that read
 * the in-process log share one file, set up by initTestCase in a temporary state folder, so they
 * search a growing text for their own records. Real crashes happen in a child: crash_in_child
 * starts this same program with a variable naming the way to die, main hands that to
 * run_crashing_child, and the parent then reads the report and log from the child's own state
 * folder.
 */
#include "app/config/user_error.h"
#include "app/core/crash_handler.h"
#include "app/core/diagnostics.h"
#include "app/core/sqlite_db.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#if defined(Q_OS_UNIX)
#include <sys/resource.h>
#endif

using orvel::diagnostics::RotatingLogFile;

// The category sets no minimum level of its own, so the missing debug record in record_form is
// down to the logging set-up.
Q_LOGGING_CATEGORY(lcProbe, "app.core.probe")

namespace {

// Its value is the crash mode; unset or empty means a normal test run.
constexpr char kChildVariable[] = "ORVEL_DIAGNOSTICS_CHILD";
// A pattern fragment without anchors or groups, to be put into larger expressions. It matches a
// stamp such as "2025-01-01 10:10:10,123", with a comma before the milliseconds.
const QString kStamp = QStringLiteral(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3})");

// An unreadable file gives the same empty text as an empty one; the comparison that follows then
// fails.
QString read_text(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

qint64 file_size(const QString& path) { return QFileInfo(path).size(); }

// The length includes the line end and must be at least 1: record('b', 999) is 998 letters and a
// newline, record('c', 1) just the newline.
QByteArray record(char fill, qint64 length) {
    QByteArray bytes(length - 1, fill);
    bytes += '\n';
    return bytes;
}

// Sets environment variables for one test and puts the old values back afterwards.
class EnvironmentGuard {
public:
    void set(const char* name, const std::optional<QByteArray>& value) {
        // Only the first call for a name saves the old value. A second call would otherwise save
        // what the test itself had set.
        if (!saved_.contains(name)) {
            saved_.insert(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        }
        if (value) qputenv(name, *value);
        else qunsetenv(name);
    }
    // Runs on the early return of a failed check as well, so a changed HOME does not reach the
    // next test.
    ~EnvironmentGuard() {
        for (auto it = saved_.cbegin(); it != saved_.cend(); ++it) {
            if (it.value()) qputenv(it.key().constData(), *it.value());
            else qunsetenv(it.key().constData());
        }
    }

private:
    // An empty optional means the variable was unset, which differs from set to "". The key holds
    // its own copy of the name, because callers may pass a pointer into a temporary.
    QMap<QByteArray, std::optional<QByteArray>> saved_;
};

}  // namespace

// Volatile, so the compiler cannot work out that the recursion has no end. The depth counts up
// from 0 and the stack runs out long before it could meet -1.
volatile int g_recursion_end = -1;

static int recurse_forever(int depth) {
    if (depth == g_recursion_end) return 0;
    // The volatile array makes a call cost at least 256 bytes of stack, so 8 MiB is used up within
    // 32,768 calls. Using frame[0] after the inner call keeps the recursion from being turned into
    // a loop.
    volatile char frame[256];
    frame[0] = char(depth);
    return recurse_forever(depth + 1) + frame[0];
}

// An unknown mode matches no branch and returns normally.
static void crash_now(const QByteArray& mode) {
    if (mode == "terminate") {
        try {
            throw std::runtime_error("disk quota 42");
        } catch (...) {
            // Wraps the first exception inside a second. Nothing up to main catches it, so the
            // runtime calls std::terminate, and the report has to give both messages.
            std::throw_with_nested(std::logic_error("saving step"));
        }
    } else if (mode == "segv") {
        // The address is volatile so that the compiler does not see a constant null store, which
        // it may replace by a trap instruction with a different signal.
        volatile std::uintptr_t address = 0;
        *reinterpret_cast<volatile int*>(address) = 1;
    } else if (mode == "overflow") {
        recurse_forever(0);
    } else if (mode == "abort") {
        std::abort();
    } else if (mode == "fatal") {
        // qFatal passes its message to the log handler and then aborts, so two ways into the crash
        // handler meet here.
        qFatal("child fatal %d", 42);
    }
}

// The report of the crashing child must name this function. It is exported (-rdynamic),
// and the call through a volatile pointer keeps the compiler from moving it into a
// local ".cold" clone or turning it into a tail call, either of which would hide it.
void (*volatile g_crash)(const QByteArray&) = &crash_now;
volatile int g_after_crash = 0;

Q_NEVER_INLINE void diagnostics_crash_site(const QByteArray& mode) {
    g_crash(mode);
    // Work left to do after the call keeps this function's frame on the stack while the crash
    // happens.
    g_after_crash = 1;
}

static int run_crashing_child(const QByteArray& mode) {
#if defined(Q_OS_UNIX)
    // Without core files the deliberate crashes leave no large dumps behind.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
#endif
    // Logging is set up before the crash because the parent expects the crash record in the
    // child's log as well as the report beside it.
    orvel::diagnostics::configure_logging();
    orvel::crash_handler::install();
    diagnostics_crash_site(mode);
    // Reached when the mode crashed nothing. The normal exit then fails the parent's CrashExit
    // check.
    return 0;
}

// Qt Test runs the slots in the order they are declared, with initTestCase before the others, so
// log_file_ is set before a test reads it.
class TestDiagnostics : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void log_directory_data();
    void log_directory();
    void configure_twice_attaches_once();
    void record_form_data();
    void record_form();
    void rotation();
    void crash_report_in_process();
    void describe_failures();
    void failure_kind_keeps_no_words();
    void crash_in_child_data();
    void crash_in_child();

private:
    // A member, so the folder outlives the tests that write to the log in it.
    QTemporaryDir state_;
    QString log_file_;
};

void TestDiagnostics::initTestCase() {
    QVERIFY(state_.isValid());
    // Set before the first configure_logging, which fixes the log's place for the whole process.
    // Both variables are set so that the test works on either platform.
    qputenv("XDG_STATE_HOME", QFile::encodeName(state_.path()));
    qputenv("LOCALAPPDATA", QFile::encodeName(state_.path()));
    log_file_ = orvel::diagnostics::configure_logging();
    QCOMPARE(QFileInfo(log_file_).fileName(), QStringLiteral("dunvelik.log"));
    // Makes sure that the records of this run do not land in the user's real log.
    QVERIFY(QFileInfo(log_file_).absolutePath().startsWith(state_.path()));
}

void TestDiagnostics::log_directory_data() {
    QTest::addColumn<QString>("variable");
    // An empty optional unsets the variable, while an optional holding "" sets it to nothing; the
    // rows need both.
    QTest::addColumn<std::optional<QByteArray>>("value");
    QTest::addColumn<QString>("expected");  // "~/" stands for the home folder
#if defined(Q_OS_WIN)
    QTest::newRow("set") << "LOCALAPPDATA" << std::optional<QByteArray>("C:/Users/a/AppData/Local")
                         << "C:/Users/a/AppData/Local/Tamberlowick/logs";
    QTest::newRow("unset") << "LOCALAPPDATA" << std::optional<QByteArray>()
                           << "~/AppData/Local/Tamberlowick/logs";
#else
    QTest::newRow("set") << "XDG_STATE_HOME" << std::optional<QByteArray>("/srv/state")
                         << "/srv/state/tamberlowick/logs";
    // The slash must not be doubled in the result.
    QTest::newRow("trailing slash") << "XDG_STATE_HOME" << std::optional<QByteArray>("/srv/state/")
                                    << "/srv/state/tamberlowick/logs";
    // A variable set to nothing counts as unset, so the folder falls back to the one under home.
    QTest::newRow("empty") << "XDG_STATE_HOME" << std::optional<QByteArray>("")
                           << "~/.local/state/tamberlowick/logs";
    QTest::newRow("unset") << "XDG_STATE_HOME" << std::optional<QByteArray>()
                           << "~/.local/state/tamberlowick/logs";
#endif
}

void TestDiagnostics::log_directory() {
    QFETCH(QString, variable);
    QFETCH(std::optional<QByteArray>, value);
    QFETCH(QString, expected);
    QTemporaryDir home;
    // Declared after home and so destroyed before it: the variables are put back before the folder
    // they point to is deleted.
    EnvironmentGuard environment;
    environment.set("HOME", QFile::encodeName(home.path()));
    environment.set("USERPROFILE", QFile::encodeName(home.path()));
    environment.set(variable.toLatin1().constData(), value);
    // mid(1) drops the tilde and keeps the slash, so "~/.local/state" becomes the temporary home
    // followed by "/.local/state".
    if (expected.startsWith(QStringLiteral("~/"))) expected = home.path() + expected.mid(1);

    const QString folder = orvel::diagnostics::log_directory();
    QCOMPARE(folder, expected);
    QVERIFY2(!QFileInfo::exists(folder), "log_directory must not create the folder");
}

void TestDiagnostics::configure_twice_attaches_once() {
    EnvironmentGuard environment;
    QTemporaryDir elsewhere;
    // A different state folder by now: the second configure_logging must ignore it and return the
    // first file.
    environment.set("XDG_STATE_HOME", QFile::encodeName(elsewhere.path()));
    environment.set("LOCALAPPDATA", QFile::encodeName(elsewhere.path()));

    QCOMPARE(orvel::diagnostics::configure_logging(), log_file_);
    QCOMPARE(orvel::diagnostics::log_file_path(), log_file_);
    qCInfo(lcProbe, "attached once %d", 7);

    const QString text = read_text(log_file_);
    // Had the second call attached another handler, the record would stand here twice.
    QCOMPARE(text.count(QStringLiteral("app.core.probe: attached once 7\n")), 1);
    // Nothing may be created in the new folder, not even an empty logs directory.
    QVERIFY(QDir(elsewhere.path()).isEmpty());
}

// Goes through the data table as an int and is cast back in record_form.
enum class Emit { Info, Warning, PlainCritical, Error, Critical, DefaultCategory, Debug };

void TestDiagnostics::record_form_data() {
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("expected");  // the record after the time stamp; empty: none
    QTest::newRow("info") << int(Emit::Info) << "INFO app.core.probe: probe info 1";
    QTest::newRow("warning") << int(Emit::Warning) << "WARNING app.core.probe: probe warning 2";
    // Qt's critical level is written as ERROR. CRITICAL is kept for log_critical, as the row for
    // Emit::Critical shows.
    QTest::newRow("qCritical is ERROR") << int(Emit::PlainCritical)
                                        << "ERROR app.core.probe: probe plain critical 3";
    // The failure text passed in for this row ends with a newline and that of the critical row
    // does not; both records must end their last line properly.
    QTest::newRow("error with failure")
        << int(Emit::Error)
        << "ERROR app.core.probe: Failed to save scene 4\nCall chain\n  f()\nstd::runtime_error: full disk";
    QTest::newRow("critical with failure")
        << int(Emit::Critical) << "CRITICAL app.core.probe: probe critical 5\nKind: message";
    // Messages without a category carry the name "app.main" in the log.
    QTest::newRow("default category") << int(Emit::DefaultCategory) << "INFO app.main: probe default 6";
    QTest::newRow("debug dropped") << int(Emit::Debug) << QString();
}

void TestDiagnostics::record_form() {
    QFETCH(int, action);
    QFETCH(QString, expected);
    const QDateTime before = QDateTime::currentDateTime();
    switch (Emit(action)) {
    case Emit::Info: qCInfo(lcProbe, "probe info %d", 1); break;
    // Without noquote the stream would put the string in quotation marks.
    case Emit::Warning: qCWarning(lcProbe).noquote() << QStringLiteral("probe warning 2"); break;
    case Emit::PlainCritical: qCCritical(lcProbe, "probe plain critical 3"); break;
    case Emit::Error:
        orvel::diagnostics::log_error(lcProbe(), QStringLiteral("Failed to save scene 4"),
                                      QStringLiteral("Call chain\n  f()\nstd::runtime_error: full disk\n"));
        break;
    case Emit::Critical:
        orvel::diagnostics::log_critical(lcProbe(), QStringLiteral("probe critical 5"),
                                         QStringLiteral("Kind: message"));
        break;
    case Emit::DefaultCategory: qInfo("probe default 6"); break;
    case Emit::Debug: qCDebug(lcProbe, "probe debug 7"); break;
    }
    // Read straight after the call, with no flush or wait: a record has to be in the file once the
    // logging call returns.
    const QString text = read_text(log_file_);
    if (expected.isEmpty()) {
        QVERIFY(!text.contains(QStringLiteral("probe debug")));
        return;
    }
    // The two-argument arg() fills both places in one pass, so a percent sign in the inserted text
    // is left alone. Escaping makes the brackets of "f()" literal, and the multiline option lets ^
    // match at the start of any line in the shared log.
    const QRegularExpression form(QStringLiteral("^(%1) %2\n").arg(kStamp, QRegularExpression::escape(expected)),
                                  QRegularExpression::MultilineOption);
    auto matches = form.globalMatch(text);
    QVERIFY2(matches.hasNext(), qPrintable(text.right(600)));
    const QDateTime stamp =
        QDateTime::fromString(matches.next().captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz"));
    QVERIFY2(!matches.hasNext(), "the record was written more than once");
    // Local time, not UTC: within a few seconds of the test's own clock.
    QVERIFY(qAbs(stamp.msecsTo(before)) < 5000);
}

// Pins the limit and the shifting of old files. A file may hold 999,999 bytes; a record that would
// bring it to 1,000,000 first moves it to ".1", and what was there moves one number up, with three
// old files kept.
void TestDiagnostics::rotation() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dunvelik.log"));
    const auto generation = [&](int n) { return path + QLatin1Char('.') + QString::number(n); };
    {
        // The inner scope closes the file before the second object opens the same path.
        RotatingLogFile log(path);
        log.open();
        QVERIFY(log.append(record('a', 999'000)));
    }
    // A later run appends to the same file.
    RotatingLogFile log(path);
    log.open();
    QVERIFY(log.append(record('b', 999)));
    // 999,000 + 999 = 999,999, one byte under the limit, so there is no rotation yet.
    QCOMPARE(file_size(path), 999'999);
    QVERIFY(!QFile::exists(generation(1)));

    // 999 999 + 1 reaches the limit: the record starts a fresh file.
    QVERIFY(log.append(record('c', 1)));
    // The record is a single newline, so that is the whole content of the fresh file.
    QCOMPARE(read_text(path), QStringLiteral("\n"));
    QCOMPARE(file_size(generation(1)), 999'999);

    // The file holds at least one byte before each append, and 1 + 999,999 reaches the limit, so
    // the four records cause four rotations. The newline file and the older one are pushed past
    // ".3" and dropped, leaving g current and f, e, d as generations 1 to 3.
    for (const char fill : {'d', 'e', 'f', 'g'}) QVERIFY(log.append(record(fill, 999'999)));
    QStringList files = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    QCOMPARE(files, QStringList({"dunvelik.log", "dunvelik.log.1", "dunvelik.log.2", "dunvelik.log.3"}));
    QCOMPARE(read_text(path).front(), QChar('g'));
    QCOMPARE(read_text(generation(1)).front(), QChar('f'));
    QCOMPARE(read_text(generation(2)).front(), QChar('e'));
    QCOMPARE(read_text(generation(3)).front(), QChar('d'));
    QCOMPARE(file_size(generation(3)), 999'999);

    // A record larger than the limit still lands whole in a file of its own.
    QVERIFY(log.append(record('h', 1'500'000)));
    // The old file is rotated away once and the record is neither split nor cut.
    QCOMPARE(file_size(path), 1'500'000);
    QCOMPARE(read_text(generation(1)).front(), QChar('g'));
}

void TestDiagnostics::crash_report_in_process() {
    const QString chain = QStringLiteral("Call chain, outermost call first:\n  main\n  save_scene");
    // The chain is passed without a final newline; the report has to add the line break before the
    // kind and message.
    const QString path = orvel::diagnostics::write_crash_report(
        QStringLiteral("std::runtime_error"), QStringLiteral("probe failure 17"), chain);
    QVERIFY(!path.isEmpty());
    QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(log_file_).absolutePath());
    const QRegularExpression name(QStringLiteral(R"(^crash-(\d{8}-\d{6})\.log$)"));
    const auto name_match = name.match(QFileInfo(path).fileName());
    QVERIFY(name_match.hasMatch());

    const QString report = read_text(path);
    const QStringList lines = report.split(QLatin1Char('\n'));
    // Stops the test here if the report is too short, since the lines below are read by index:
    // four header lines, a blank one, then the description from index 5.
    QVERIFY(lines.size() >= 6);
    QCOMPARE(lines[0], QStringLiteral("ORVEL crash report"));
    QVERIFY(QRegularExpression(QStringLiteral(R"(^Time: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d$)")).match(lines[1]).hasMatch());
    const QDateTime named = QDateTime::fromString(name_match.captured(1), QStringLiteral("yyyyMMdd-HHmmss"));
    // mid(6) skips "Time: ".
    const QDateTime stamped = QDateTime::fromString(lines[1].mid(6), Qt::ISODate);
    QVERIFY(named.isValid() && stamped.isValid());
    // The name and the header may come from two clock readings on either side of a second's turn.
    QVERIFY(qAbs(named.secsTo(stamped)) <= 1);
    QCOMPARE(lines[2], QStringLiteral("Qt: ") + QLatin1String(qVersion()));
    // "Platform: " is 10 characters long, so a size above 12 asks for at least three characters of
    // real text.
    QVERIFY(lines[3].startsWith(QStringLiteral("Platform: ")) && lines[3].size() > 12);
    QCOMPARE(lines[4], QString());
    const QString description = chain + QStringLiteral("\nstd::runtime_error: probe failure 17");
    // Splitting left an empty last piece, so joining brings back the final newline of the report.
    QCOMPARE(lines.mid(5).join(QLatin1Char('\n')), description + QLatin1Char('\n'));

    // The log repeats the whole description after the path, so the log alone is enough to see what
    // failed.
    const QString expected = QStringLiteral("CRITICAL app.core.diagnostics: Unhandled exception; crash report: ") +
                             path + QLatin1Char('\n') + description + QLatin1Char('\n');
    const QRegularExpression logged(QStringLiteral("^%1 %2").arg(kStamp, QRegularExpression::escape(expected)),
                                    QRegularExpression::MultilineOption);
    QVERIFY2(logged.match(read_text(log_file_)).hasMatch(), qPrintable(read_text(log_file_).right(800)));
}

// The log never holds what a failure says: a store's words may quote the manuscript.
void TestDiagnostics::failure_kind_keeps_no_words() {
    using orvel::diagnostics::failure_kind;
    // Type and code stay; the quoted title in the message must not appear.
    QCOMPARE(failure_kind(orvel::DatabaseError(19, QStringLiteral("UNIQUE failed: «Тайная глава»"))),
             QStringLiteral("DatabaseError (SQLite code 19)"));
    QCOMPARE(failure_kind(orvel::UserError(QStringLiteral("Сцена «Тайная глава» не найдена."))), QStringLiteral("UserError"));
    // Standard exceptions come out under one general name here, whereas crash_handler::describe
    // gives the exact type.
    QCOMPARE(failure_kind(std::runtime_error("Тайная глава")), QStringLiteral("std::exception"));
}

void TestDiagnostics::describe_failures() {
    const auto described = [](auto&& raise) {
        try {
            raise();
        } catch (...) {
            return orvel::crash_handler::describe(std::current_exception());
        }
        // Reached if raise did not throw. The empty kind then fails the comparison.
        return orvel::crash_handler::FailureText{};
    };
    auto text = described([] { throw std::out_of_range("index 9"); });
    QCOMPARE(text.kind, QStringLiteral("std::out_of_range"));
    QCOMPARE(text.message, QStringLiteral("index 9"));

    text = described([] { throw orvel::UserError(QStringLiteral("Не удалось сохранить сцену.")); });
    QCOMPARE(text.kind, QStringLiteral("orvel::UserError"));
    QCOMPARE(text.message, QStringLiteral("Не удалось сохранить сцену."));

    text = described([] {
        try {
            try {
                throw std::runtime_error("disk full");
            } catch (...) {
                // throw_with_nested takes along the exception being handled, so it has to be
                // called inside a catch block. Here "disk full" goes into "copy failed", and that
                // into the UserError.
                std::throw_with_nested(std::runtime_error("copy failed"));
            }
        } catch (...) {
            std::throw_with_nested(orvel::UserError(QStringLiteral("Резервная копия не создана.")));
        }
    });
    QCOMPARE(text.kind, QStringLiteral("orvel::UserError"));
    // The kind is that of the outermost exception; its causes follow in the message from the
    // outside in, each with its own type.
    QCOMPARE(text.message, QStringLiteral("Резервная копия не создана.\n"
                                          "Caused by: std::runtime_error: copy failed\n"
                                          "Caused by: std::runtime_error: disk full"));

    // A thrown value that is no std::exception must still be named by its type.
    text = described([] { throw 42; });
    QCOMPARE(text.kind, QStringLiteral("int"));
}

void TestDiagnostics::crash_in_child_data() {
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QStringList>("failure");  // lines expected in the failure description
    QTest::addColumn<bool>("whole_chain");     // the chain reaches up to main
    QTest::newRow("escaped exception") << QByteArray("terminate")
                                       << QStringList{"std::logic_error: saving step",
                                                      "Caused by: std::runtime_error: disk quota 42"}
                                       << true;
    QTest::newRow("SIGSEGV") << QByteArray("segv") << QStringList{"Fatal signal: SIGSEGV (segmentation fault)"} << true;
    // The handler runs on its own stack; the chain holds only the innermost calls.
    QTest::newRow("stack overflow") << QByteArray("overflow")
                                    << QStringList{"Fatal signal: SIGSEGV (segmentation fault)"} << false;
    QTest::newRow("SIGABRT") << QByteArray("abort") << QStringList{"Fatal signal: SIGABRT (aborted)"} << true;
    // The process ends by abort here too, but the report must give the qFatal message and not
    // SIGABRT.
    QTest::newRow("qFatal") << QByteArray("fatal") << QStringList{"qFatal: child fatal 42"} << true;
}

void TestDiagnostics::crash_in_child() {
    QFETCH(QByteArray, mode);
    QFETCH(QStringList, failure);
    QFETCH(bool, whole_chain);
#if !defined(Q_OS_UNIX)
    if (mode == "segv" || mode == "overflow" || mode == "abort") QSKIP("fatal signals are reported on POSIX systems only");
#endif
    // A fresh state folder for each row, so the reports counted below come from this one child.
    QTemporaryDir state;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kChildVariable), QString::fromLatin1(mode));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), state.path());
    environment.insert(QStringLiteral("LOCALAPPDATA"), state.path());
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(60'000));
    const QByteArray child_output = child.readAllStandardError();
    // The handler must let the process die as crashed after writing its report, not turn the crash
    // into a normal exit.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    QDir logs(QDir(state.path()).filePath(QStringLiteral("tamberlowick/logs")));
#if defined(Q_OS_WIN)
    logs.setPath(QDir(state.path()).filePath(QStringLiteral("Tamberlowick/logs")));
#endif
    // The pattern is wider than the proper name, so a second report or a half-written file would
    // be counted too.
    const QStringList reports = logs.entryList({QStringLiteral("crash-*")}, QDir::Files);
    // An escaped exception and qFatal both end in abort. If the signal handler reported that
    // again, there would be two files. The child's error output is shown when the count is wrong.
    QVERIFY2(reports.size() == 1, child_output.constData());
    QVERIFY(QRegularExpression(QStringLiteral(R"(^crash-\d{8}-\d{6}\.log$)")).match(reports[0]).hasMatch());
    const QString report_path = logs.filePath(reports[0]);
    const QString report = read_text(report_path);
    const QStringList lines = report.split(QLatin1Char('\n'));
    QVERIFY2(lines.size() > 6, qPrintable(report));
    QCOMPARE(lines[0], QStringLiteral("ORVEL crash report"));
    QVERIFY(QRegularExpression(QStringLiteral(R"(^Time: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d$)")).match(lines[1]).hasMatch());
    QCOMPARE(lines[2], QStringLiteral("Qt: ") + QLatin1String(qVersion()));
    QVERIFY(lines[3].startsWith(QStringLiteral("Platform: ")));
    QCOMPARE(lines[4], QString());
    const QString description = lines.mid(5).join(QLatin1Char('\n'));
    // The chain varies from build to build, so just its heading and the closing failure lines are
    // fixed.
    QVERIFY(description.endsWith(failure.join(QLatin1Char('\n')) + QLatin1Char('\n')));
    QVERIFY(description.startsWith(QStringLiteral("Call chain, outermost call first:\n")));
    // Outermost first: main stands above the function that crashed.
    if (whole_chain) {
        const qsizetype crash_site = description.indexOf(QStringLiteral("diagnostics_crash_site"));
        // The bracket and plus sign belong to the symbol form "(name+offset)", so other names that
        // contain "main" do not match.
        const qsizetype main_frame = description.indexOf(QStringLiteral("(main+"));
        QVERIFY2(crash_site > 0 && main_frame > 0 && main_frame < crash_site, qPrintable(description));
    }

    const QString log = read_text(logs.filePath(QStringLiteral("dunvelik.log")));
    QCOMPARE(log.count(QStringLiteral("Unhandled exception")), 1);
    // Matches the first line of the crash record alone; what follows it is compared as plain text.
    const QRegularExpression critical(
        QStringLiteral("^%1 CRITICAL app\\.core\\.diagnostics: Unhandled exception; crash report: %2\n")
            .arg(kStamp, QRegularExpression::escape(report_path)),
        QRegularExpression::MultilineOption);
    const auto match = critical.match(log);
    QVERIFY2(match.hasMatch(), qPrintable(log));
    // Everything after that line must equal the report's description, so the crash record is also
    // the last thing in the log.
    QCOMPARE(log.mid(match.capturedEnd()), description);
    // The fatal message is logged as a record of its own too, ahead of the crash record.
    if (mode == "fatal") QVERIFY(log.contains(QStringLiteral(" CRITICAL app.main: child fatal 42\n")));
}

int main(int argc, char** argv) {
    // Branches off before the application object is made, so the crashing child runs without one
    // and logging and the crash handler have to work without it.
    if (const QByteArray mode = qgetenv(kChildVariable); !mode.isEmpty()) return run_crashing_child(mode);
    QCoreApplication app(argc, argv);
    TestDiagnostics test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_diagnostics.moc"
