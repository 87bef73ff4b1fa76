/*
 * Attaches a rotating log file to Qt's message system and writes crash reports beside it.
 * configure_logging() opens the file, publishes it in g_log and installs message_handler(), which
 * formats each message above debug level, appends it and passes it to the previous handler. Crash
 * reports skip that route and append their record directly, so they also work from inside a
 * message handler. Until logging is configured g_log is null: records then have no file to go to,
 * and crash reports use the default folder.
 */
#include "app/core/diagnostics.h"

#include "app/config/atomic_file.h"
#include "app/config/user_error.h"
#include "app/core/sqlite_db.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QStringList>
#include <QSysInfo>
#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <exception>

#if defined(Q_OS_UNIX)
#include <sys/utsname.h>
#endif

namespace orvel::diagnostics {

namespace {

constexpr char kLogFileName[] = "dunvelik.log";
constexpr char kOwnLogger[] = "app.core.diagnostics";
// Qt files uncategorised messages (qInfo() without a category, Qt's own warnings) under
// "default"; in the log they stand under the entry point's name.
constexpr char kEntryLogger[] = "app.main";

// Leaked on purpose: Qt may log during static destruction, after any owner would be gone.
std::atomic<RotatingLogFile*> g_log{nullptr};
// Serialises configure_logging() only. Code that logs reads the atomic pointer and does not take
// this lock.
std::mutex g_configure_mutex;
// The handler that Qt had before ours, kept so that messages still reach their usual output.
QtMessageHandler g_previous_handler = nullptr;
std::atomic<FatalMessageHook> g_fatal_hook{nullptr};

// Set by log_critical for the one qCCritical call it makes; Qt has no level between
// critical and fatal, and the handler runs synchronously on the logging thread.
thread_local bool t_next_critical_is_critical = false;

// Strips only line ends, so trailing spaces survive: "a \r\n" becomes "a ". Callers add their own
// single line feed afterwards.
QString trimmed_end(QString text) {
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) text.chop(1);
    return text;
}

// Builds "date time,milliseconds LEVEL logger: message" with a closing line feed.
// write_signal_report() in the crash handler writes its log record by hand in this layout, so the
// two must change together.
QByteArray format_record(const char* level, const QString& logger, const QString& message) {
    QString line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz"));
    line += QLatin1Char(' ');
    line += QLatin1String(level);
    line += QLatin1Char(' ');
    line += logger;
    line += QStringLiteral(": ");
    line += message;
    line += QLatin1Char('\n');
    return line.toUtf8();
}

QString with_failure(const QString& message, const QString& failure) {
    const QString description = trimmed_end(failure);
    return description.isEmpty() ? message : message + QLatin1Char('\n') + description;
}

// The order matters for a fatal message: the record goes to the file first, then to the previous
// handler, and the hook runs last. Qt aborts once this function has returned.
void message_handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const char* level = nullptr;
    switch (type) {
    case QtDebugMsg: break;
    case QtInfoMsg: level = "INFO"; break;
    case QtWarningMsg: level = "WARNING"; break;
    case QtCriticalMsg: level = t_next_critical_is_critical ? "CRITICAL" : "ERROR"; break;
    case QtFatalMsg: level = "CRITICAL"; break;
    }
    // Debug messages have no level and are left out of the file, but they still go on to the
    // previous handler.
    if (level) {
        if (RotatingLogFile* log = g_log.load()) {
            const char* category = context.category;
            // A null category is treated like "default", which also keeps a null pointer out of
            // the QLatin1String below.
            const bool is_default = !category || qstrcmp(category, "default") == 0;
            log->append(format_record(level, QLatin1String(is_default ? kEntryLogger : category),
                                      trimmed_end(message)));
        }
    }
    if (g_previous_handler) g_previous_handler(type, context, message);
    if (type == QtFatalMsg) {
        if (FatalMessageHook hook = g_fatal_hook.load()) hook(message);
    }
}

// Records of this module bypass Qt's logging: Qt sends messages raised inside a message
// handler straight to stderr, and a crash report may be written from within one (qFatal).
void write_own_record(const char* level, const QString& message) {
    const QByteArray record = format_record(level, QLatin1String(kOwnLogger), message);
    if (RotatingLogFile* log = g_log.load()) log->append(record);
    // stderr gets the record even when no log is attached. It is flushed at once because the
    // process may be about to abort, which need not flush stdio buffers.
    std::fwrite(record.constData(), 1, size_t(record.size()), stderr);
    std::fflush(stderr);
}

void log_with_level(const QLoggingCategory& category, bool critical, const QString& message,
                    const QString& failure) {
    if (!category.isCriticalEnabled()) return;
    const QByteArray text = with_failure(message, failure).toUtf8();
    // The flag is read by message_handler() during the critical() call below and cleared right
    // after it, so later critical messages on this thread are logged as ERROR again.
    t_next_critical_is_critical = critical;
    // The text is passed as an argument to "%s", so a percent sign in a message or failure is not
    // read as a format directive. It is UTF-8, the encoding Qt expects for "%s".
    QMessageLogger(nullptr, 0, nullptr, category.categoryName()).critical("%s", text.constData());
    t_next_critical_is_critical = false;
}

// Follows the attached log file, so that reports lie next to it; a crash before
// configure_logging() uses the default folder.
QString crash_report_folder() {
    if (RotatingLogFile* log = g_log.load()) return QFileInfo(log->path()).absolutePath();
    return log_directory();
}

}  // namespace

QString log_directory() {
#if defined(Q_OS_WIN)
    QString base = qEnvironmentVariable("LOCALAPPDATA");
    if (base.isEmpty()) base = QDir(QDir::homePath()).filePath(QStringLiteral("AppData/Local"));
    return QDir(base).filePath(QStringLiteral("Tamberlowick/logs"));
#else
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty()) base = QDir(QDir::homePath()).filePath(QStringLiteral(".local/state"));
    return QDir(base).filePath(QStringLiteral("tamberlowick/logs"));
#endif
}

QString configure_logging() {
    std::lock_guard lock(g_configure_mutex);
    if (RotatingLogFile* log = g_log.load()) return log->path();

    const QString folder = log_directory();
    if (!QDir().mkpath(folder)) {
        throw UserError(QStringLiteral("Не удалось создать папку журнала «%1».")
                            .arg(QDir::toNativeSeparators(folder)));
    }
    // Kept in a local pointer until open() succeeds. On failure the object is deleted and g_log
    // stays null, so a later call can try again.
    auto* log = new RotatingLogFile(QDir(folder).filePath(QLatin1String(kLogFileName)));
    try {
        log->open();
    } catch (...) {
        delete log;
        throw;
    }
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    // Published before the handler is installed, so the first message that reaches
    // message_handler() already finds the file.
    g_log.store(log);
    g_previous_handler = qInstallMessageHandler(message_handler);
    return log->path();
}

QString log_file_path() {
    RotatingLogFile* log = g_log.load();
    return log ? log->path() : QString();
}

// DatabaseError is tested before UserError, so an object that matches both keeps its SQLite code.
// Anything else gets the general name.
QString failure_kind(const std::exception& failure) {
    if (const auto* db = dynamic_cast<const DatabaseError*>(&failure)) {
        return QStringLiteral("DatabaseError (SQLite code %1)").arg(db->code());
    }
    if (dynamic_cast<const UserError*>(&failure)) return QStringLiteral("UserError");
    return QStringLiteral("std::exception");
}

void log_error(const QLoggingCategory& category, const QString& message, const QString& failure) {
    log_with_level(category, false, message, failure);
}

void log_critical(const QLoggingCategory& category, const QString& message,
                  const QString& failure) {
    log_with_level(category, true, message, failure);
}

// qVersion() names the Qt library loaded at run time, which can differ from the one compiled
// against.
QString runtime_line() { return QStringLiteral("Qt: ") + QLatin1String(qVersion()); }

QString platform_line() {
#if defined(Q_OS_UNIX)
    struct utsname info {};
    if (uname(&info) == 0) {
        // The four values go into one arg() call, so a '%1' inside a value is not taken for a
        // placeholder.
        return QStringLiteral("Platform: %1 %2 %3 %4")
            .arg(QString::fromLocal8Bit(info.sysname), QString::fromLocal8Bit(info.release),
                 QString::fromLocal8Bit(info.version), QString::fromLocal8Bit(info.machine));
    }
#endif
#if defined(Q_OS_WIN)
    const QString name = QStringLiteral("Windows");
#else
    const QString name = QSysInfo::kernelType();
#endif
    return QStringLiteral("Platform: %1 %2 %3 %4")
        .arg(name, QSysInfo::productVersion(), QSysInfo::kernelVersion(),
             QSysInfo::currentCpuArchitecture());
}

// Builds the report, tries to store it and logs the failure in either case, so a full disk or an
// unusable folder still leaves the description on stderr. Failures of the file operations are
// turned into text rather than passed on, since callers are already handling a crash.
QString write_crash_report(const QString& kind, const QString& message,
                           const QString& call_chain) {
    const QString folder = crash_report_folder();
    const QString path = QDir(folder).filePath(
        QDateTime::currentDateTime().toString(QStringLiteral("'crash-'yyyyMMdd-HHmmss'.log'")));

    QString description = trimmed_end(call_chain);
    if (!description.isEmpty()) description += QLatin1Char('\n');
    description += kind + QStringLiteral(": ") + trimmed_end(message);

    // The empty last entry and the line feed added after the join produce the blank line between
    // the heading and the call chain.
    const QStringList heading{
        QStringLiteral("ORVEL crash report"),
        QStringLiteral("Time: ") +
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")),
        runtime_line(),
        platform_line(),
        QString(),
    };
    const QString report = heading.join(QLatin1Char('\n')) + QLatin1Char('\n') + description +
                           QLatin1Char('\n');

    // Stays empty on success; this decides both the wording of the log record and whether a path
    // is returned.
    QString problem;
    if (!QDir().mkpath(folder)) {
        problem = QStringLiteral("cannot create the folder");
    } else {
        try {
            write_file_atomically(path, report.toUtf8());
        } catch (const UserError& error) {
            problem = error.message();
        } catch (const std::exception& error) {
            problem = QString::fromUtf8(error.what());
        }
    }

    const QString shown = problem.isEmpty() ? path : path + QStringLiteral(" (not written: ") + problem + QLatin1Char(')');
    write_own_record("CRITICAL", with_failure(QStringLiteral("Unhandled exception; crash report: ") + shown, description));
    return problem.isEmpty() ? path : QString();
}

void set_fatal_message_hook(FatalMessageHook hook) { g_fatal_hook.store(hook); }

// At least one backup is kept, because rotation moves the current file to generation 1.
RotatingLogFile::RotatingLogFile(QString path, qint64 max_bytes, int backups)
    : path_(std::move(path)), max_bytes_(max_bytes), backups_(qMax(1, backups)) {}

// Does nothing when the file is already open. Append mode keeps the records of earlier runs.
void RotatingLogFile::open() {
    std::lock_guard lock(mutex_);
    if (file_.isOpen()) return;
    file_.setFileName(path_);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append)) {
        throw UserError(QStringLiteral("Не удалось открыть файл журнала «%1»: %2")
                            .arg(QDir::toNativeSeparators(path_), file_.errorString()));
    }
}

// Runs the size check, the rotation and the write under one lock, so records from different
// threads do not mix. A record raised by the function's own file work is refused with false.
bool RotatingLogFile::append(const QByteArray& record) {
    // A Qt warning raised by the file operations below would come back here on the same
    // thread and wait for the lock it already holds.
    static thread_local bool appending = false;
    if (appending) return false;
    appending = true;
    const auto done = qScopeGuard([] { appending = false; });
    std::lock_guard lock(mutex_);
    // The file may be closed because an earlier rotation could not reopen it; each append tries
    // again.
    if (!file_.isOpen()) {
        file_.setFileName(path_);
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
    }
    // An empty file is already fresh: rotating it would only push an empty generation
    // over real history.
    const qint64 size = file_.size();
    // Reaching the limit is enough to rotate: with the default of 1000000, a size of 999900 plus a
    // 100-byte record rotates and a 99-byte record does not. A record larger than the limit is
    // written whole into an empty file.
    if (size > 0 && size + record.size() >= max_bytes_) {
        rotate_locked();
        if (!file_.isOpen()) return false;
    }
    const qint64 written = file_.write(record);
    // Hands each record to the operating system at once, so that it survives an abort right after.
    const bool flushed = file_.flush();
    return written == record.size() && flushed;
}

// The caller must hold mutex_. With three backups, ".3" is removed, ".2" becomes ".3", ".1"
// becomes ".2" and the log becomes ".1". Working from the oldest down frees each name before the
// next file needs it; the other order would overwrite history.
void RotatingLogFile::rotate_locked() {
    // Closed before the renames because Windows normally refuses to rename an open file.
    file_.close();
    const auto generation = [this](int n) { return path_ + QLatin1Char('.') + QString::number(n); };
    QFile::remove(generation(backups_));
    for (int n = backups_ - 1; n >= 1; --n) {
        if (QFile::exists(generation(n))) replace_file(generation(n), generation(n + 1));
    }
    replace_file(path_, generation(1));
    // When a rename failed (a file held open elsewhere on Windows), the record still goes
    // into whatever file now has the log's name rather than being lost.
    file_.open(QIODevice::WriteOnly | QIODevice::Append);
}

}  // namespace orvel::diagnostics
