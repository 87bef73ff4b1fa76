#pragma once

#include <QString>

#include <exception>

namespace orvel::crash_handler {

// The process-wide handler of uncaught failures that needs no widgets: `std::terminate`
// (an exception that nothing catches, a throwing destructor, a broken noexcept), Qt's
// fatal messages and, on POSIX systems, the fatal signals SIGSEGV, SIGABRT, SIGBUS,
// SIGFPE and SIGILL. Each writes a crash report and then ends the process as it would
// have ended without the handler. Call after `configure_logging`: the signal path works
// from the folder, log file and heading lines computed here, because a signal handler
// may only use async-signal-safe calls. Calling again recomputes them.
void install();

// The current call chain, one indented line per call, outermost call first, under a
// heading line. `skip` drops that many innermost calls besides this function itself.
QString capture_call_chain(int skip = 0);

// Kind and message of a failure in flight; nested exceptions follow the message as
// "Caused by: kind: message" lines.
struct FailureText {
    QString kind;
    QString message;
};
FailureText describe(std::exception_ptr failure);

// Writes the crash report of `failure` (see `write_crash_report`) and returns its path,
// empty when it could not be written.
QString report(std::exception_ptr failure, const QString& call_chain);

}  // namespace orvel::crash_handler
