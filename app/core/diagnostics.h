#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <exception>
#include <mutex>

class QLoggingCategory;

namespace orvel::diagnostics {

// The per-user log folder (not created): `LOCALAPPDATA/Tamberlowick/logs` on Windows,
// `XDG_STATE_HOME/tamberlowick/logs` elsewhere, with the usual fallbacks under the home
// folder; an empty variable counts as unset.
QString log_directory();

// Creates the log folder, lets records from INFO up through and attaches the rotating
// `dunvelik.log` as Qt's message handler. Only the first call attaches; later calls
// attach nothing and return the path of the file already attached.
// Throws UserError when the folder cannot be made or the file cannot be opened.
QString configure_logging();

// The attached log file, empty while `configure_logging` has not run.
QString log_file_path();

// Records at ERROR and CRITICAL with a failure's multi-line description on the lines
// after the message. Qt knows one "critical" level only; these two keep the level names
// of the log apart. `failure` may be empty.
void log_error(const QLoggingCategory& category, const QString& message,
               const QString& failure = {});
void log_critical(const QLoggingCategory& category, const QString& message,
                  const QString& failure = {});

// What the log keeps of a failure caught around the book's data: its kind and, for the store,
// SQLite's result code ("DatabaseError (SQLite code 13)", "UserError", "std::exception"), never
// the failure's own words, which may quote the manuscript.
QString failure_kind(const std::exception& failure);

// Writes `crash-YYYYMMDD-HHMMSS.log` into the log folder: the heading lines, then
// `call_chain` (outermost call first, one call per line), then "kind: message". Then logs
// "Unhandled exception; crash report: <path>" at CRITICAL with the same description.
// Returns the report's path, or an empty text when the report could not be written (the
// CRITICAL record then still carries the failure and says why).
QString write_crash_report(const QString& kind, const QString& message,
                           const QString& call_chain);

// The report's third and fourth lines, without their line feeds: "Qt: 6.4.2" and
// "Platform: <name> <release> <version> <machine>".
QString runtime_line();
QString platform_line();

// Called (outside the log's lock) after a QtFatalMsg record has been written, just
// before Qt aborts the process; the crash handler uses it to write a report of its own.
using FatalMessageHook = void (*)(const QString& message);
void set_fatal_message_hook(FatalMessageHook hook);

// The rotating file behind the log. `append` takes one formatted record with its line
// feed; when the file's size plus the record would reach `max_bytes`, the generations
// shift first (`.1` newest to `.<backups>` oldest, the oldest dropped) and the record
// starts a fresh file. Append and rotation run under one lock.
class RotatingLogFile {
public:
    static constexpr qint64 kMaxBytes = 1000000;
    static constexpr int kBackups = 3;

    explicit RotatingLogFile(QString path, qint64 max_bytes = kMaxBytes, int backups = kBackups);

    // Throws UserError when the file cannot be opened.
    void open();
    // Returns false when the record could not be written.
    bool append(const QByteArray& record);
    const QString& path() const { return path_; }

private:
    void rotate_locked();

    QString path_;
    qint64 max_bytes_;
    int backups_;
    QFile file_;
    std::mutex mutex_;
};

}  // namespace orvel::diagnostics
