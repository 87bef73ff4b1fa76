/*
 * Turns uncaught exceptions, Qt fatal messages and, on Unix, fatal signals into a crash report
 * before the process ends. install() registers an entry point for each route. The terminate and
 * fatal-message routes run ordinary Qt code: capture_call_chain() gathers the frames and
 * diagnostics::write_crash_report() stores them. The signal route formats its report with fixed
 * buffers and file descriptors, reading g_state, which install() fills beforehand. g_reported
 * links the routes, so that the SIGABRT ending an already reported failure adds no second report,
 * while g_in_signal stops a fault inside the signal route from starting another one.
 */
#include "app/core/crash_handler.h"

#include "app/config/user_error.h"
#include "app/core/diagnostics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <typeinfo>

#if __has_include(<execinfo.h>)
#include <execinfo.h>
#define ORVEL_HAVE_BACKTRACE 1
#endif

#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#define ORVEL_HAVE_CXXABI 1
#endif

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orvel::crash_handler {

namespace {

constexpr char kChainHeading[] = "Call chain, outermost call first:";

// Set once a report of the failure that is about to end the process has been written
// (terminate, qFatal), so the SIGABRT that follows does not write a second one.
volatile std::sig_atomic_t g_reported = 0;

// __cxa_demangle() returns malloc'ed memory, so the text is copied into a QString and the block
// released with free(). When decoding fails the input comes back unchanged, which pretty_frame()
// uses to tell that there is nothing to substitute.
QString demangled(const char* name) {
#if defined(ORVEL_HAVE_CXXABI)
    int status = 0;
    char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status == 0 && plain) {
        QString text = QString::fromUtf8(plain);
        std::free(plain);
        return text;
    }
    std::free(plain);
#endif
    return QString::fromUtf8(name);
}

// typeid on the reference yields the dynamic type, so a caught std::exception& still reports the
// class that was thrown.
QString kind_of(const std::exception& failure) {
    QString kind = demangled(typeid(failure).name());
    // std::throw_with_nested wraps the thrown type in an implementation class; the
    // author of the throw named the inner one.
    static const QString wrapper = QStringLiteral("std::_Nested_exception<");
    // Cuts the prefix and the final '>': "std::_Nested_exception<std::runtime_error>" becomes
    // "std::runtime_error".
    if (kind.startsWith(wrapper) && kind.endsWith(QLatin1Char('>'))) {
        kind = kind.mid(wrapper.size(), kind.size() - wrapper.size() - 1);
    }
    return kind;
}

// Names an exception that does not derive from std::exception. It has no object to inspect, so it
// must be called while that exception is being handled, as the catch (...) blocks here do.
QString current_exception_kind() {
#if defined(ORVEL_HAVE_CXXABI)
    if (const std::type_info* type = abi::__cxa_current_exception_type()) {
        return demangled(type->name());
    }
#endif
    return QStringLiteral("unknown exception");
}

// Walks the nested exceptions by rethrowing one level at a time. rethrow_if_nested() returns
// normally when nothing is nested, which ends the recursion; a cause that is not a std::exception
// ends it too, since it cannot be searched further.
void append_causes(const std::exception& failure, QString& message, int depth) {
    // Depths 0 to 16 are followed, so at most 17 causes are appended.
    if (depth > 16) return;
    try {
        std::rethrow_if_nested(failure);
    } catch (const std::exception& inner) {
        message += QStringLiteral("\nCaused by: ") + kind_of(inner) + QStringLiteral(": ") +
                   failure_message(inner);
        append_causes(inner, message, depth + 1);
    } catch (...) {
        message += QStringLiteral("\nCaused by: ") + current_exception_kind();
    }
}

#if defined(ORVEL_HAVE_BACKTRACE)
// Replaces only the symbol between '(' and '+', keeping the binary name and offset:
// "app(_Z3foov+0x1f)" becomes "app(foo()+0x1f)". Text of another shape is returned as it came.
QString pretty_frame(const char* symbol) {
    QString line = QString::fromLocal8Bit(symbol);
#if defined(ORVEL_HAVE_CXXABI)
    // glibc writes "binary(mangled+0x1f) [0xaddress]".
    const char* open = std::strchr(symbol, '(');
    const char* plus = open ? std::strchr(open, '+') : nullptr;
    const char* close = open ? std::strchr(open, ')') : nullptr;
    // The last test rejects an empty name, as in "app(+0x1f)", where there is nothing to decode.
    if (open && plus && close && plus < close && open + 1 < plus) {
        // The copy supplies the terminating zero that demangled() needs; in the frame text the
        // name runs straight on into the offset.
        const QByteArray mangled(open + 1, int(plus - open - 1));
        const QString plain = demangled(mangled.constData());
        if (plain != QString::fromUtf8(mangled)) {
            line = QString::fromLocal8Bit(symbol, int(open - symbol + 1)) + plain +
                   QString::fromLocal8Bit(plus);
        }
    }
#endif
    return line;
}
#endif

// Must not return, so it ends in abort() on every path. The try block keeps a failure during
// reporting from escaping the handler.
[[noreturn]] void on_terminate() {
    static std::atomic<bool> entered{false};
    // Only the first entry writes a report. A later one, for instance a second terminate raised
    // while reporting, goes straight to abort().
    if (!entered.exchange(true)) {
        try {
            // The argument 1 drops this handler's own frame from the chain.
            const QString chain = capture_call_chain(1);
            const std::exception_ptr failure = std::current_exception();
            if (failure) {
                report(failure, chain);
            } else {
                diagnostics::write_crash_report(
                    QStringLiteral("std::terminate"),
                    QStringLiteral("terminate called without an active exception"), chain);
            }
        } catch (...) {
            // Nothing more can be done on the way out.
        }
        // Set even if reporting threw, and before abort(), because on_fatal_signal() checks it
        // when SIGABRT arrives.
        g_reported = 1;
    }
    std::abort();
}

// Runs as the hook that the diagnostics message handler calls for QtFatalMsg. It returns normally,
// and Qt then aborts; the flag set at the end keeps that SIGABRT from being reported again.
void on_fatal_message(const QString& message) {
    if (g_reported) return;
    diagnostics::write_crash_report(QStringLiteral("qFatal"), message, capture_call_chain(1));
    g_reported = 1;
}

#if defined(Q_OS_UNIX)

// Everything the signal handler needs, computed at install time: after a fault the heap
// and Qt may be broken, and only async-signal-safe calls are allowed.
struct SignalState {
    char folder[4096] = {};
    // An empty string means that no log file was attached at install time; the signal report then
    // skips the log record.
    char log_path[4096] = {};
    char runtime[256] = {};
    char platform[1024] = {};
    // Local time is taken as UTC plus the offset seen at install time (localtime_r takes
    // a lock); a daylight-saving switch since then shifts the stamp by an hour.
    long utc_offset = 0;
};
SignalState g_state;
// Raised before the signal report starts. If writing it faults with a different signal,
// on_fatal_signal() is entered again, sees the flag and goes straight to the default action.
volatile std::sig_atomic_t g_in_signal = 0;
// Static storage, so it needs no allocation and stays valid for as long as the handler is
// installed. The locals of the signal route must fit in it, including two PathBuffers of over 4
// KiB each and the folder copy in make_folders().
alignas(16) char g_alternate_stack[64 * 1024];

constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// Cuts the source to capacity - 1 bytes and terminates it, so a 256-byte field keeps at most 255
// bytes of text. The capacity must be at least 1, or the subtraction wraps.
void copy_text(char* target, std::size_t capacity, const QByteArray& source) {
    const std::size_t length = std::min<std::size_t>(std::size_t(source.size()), capacity - 1);
    std::memcpy(target, source.constData(), length);
    target[length] = '\0';
}

// Buffered writes to one descriptor with write(2) only.
class FdWriter {
public:
    explicit FdWriter(int fd) : fd_(fd) {}
    // The destructor writes what is still buffered, so a writer must go out of scope before its
    // descriptor is synced or closed.
    ~FdWriter() { flush(); }
    void put(char c) {
        if (length_ == sizeof buffer_) flush();
        buffer_[length_++] = c;
    }
    void text(const char* s) {
        while (*s) put(*s++);
    }
    // Digits are produced last first and then emitted in reverse. The width is a minimum filled
    // with zeros: number(7, 3) gives "007", while a longer value is written whole.
    void number(unsigned long value, int width) {
        char digits[24];
        int count = 0;
        do {
            digits[count++] = char('0' + value % 10);
            value /= 10;
        } while (value && count < 20);
        while (count < width) digits[count++] = '0';
        while (count) put(digits[--count]);
    }
    // A short write advances the offset and the loop sends the rest; EINTR retries. On another
    // error the remaining bytes are dropped, so the buffer is free again and put() can go on.
    void flush() {
        std::size_t offset = 0;
        while (offset < length_) {
            const ssize_t written = ::write(fd_, buffer_ + offset, length_ - offset);
            if (written < 0) {
                if (errno == EINTR) continue;
                break;
            }
            offset += std::size_t(written);
        }
        length_ = 0;
    }

private:
    int fd_;
    char buffer_[512];
    std::size_t length_ = 0;
};

// A path assembled in a fixed buffer.
struct PathBuffer {
    // Holds the longest folder of 4095 bytes plus the 30 bytes of "/crash-", date, time, ".log"
    // and ".tmp". Text beyond the capacity is cut, and the terminator is kept.
    char text[4200] = {};
    std::size_t length = 0;
    void add(const char* s) {
        while (*s && length + 1 < sizeof text) text[length++] = *s++;
        text[length] = '\0';
    }
    void add_number(unsigned long value, int width) {
        char digits[24];
        int count = 0;
        do {
            digits[count++] = char('0' + value % 10);
            value /= 10;
        } while (value && count < 20);
        while (count < width) digits[count++] = '0';
        while (count && length + 1 < sizeof text) text[length++] = digits[--count];
        text[length] = '\0';
    }
};

struct LocalTime {
    long year;
    unsigned month, day, hour, minute, second, millisecond;
};

// Computes the calendar date by arithmetic alone from the clock and the stored offset, avoiding
// the time zone functions. With an offset of 3600 the result is one hour ahead of UTC.
LocalTime local_time_now() {
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const long seconds = long(now.tv_sec) + g_state.utc_offset;
    long days = seconds / 86400;
    long rest = seconds % 86400;
    // Division truncates toward zero, so a time before the epoch needs a borrow: -1 second becomes
    // day -1 with 86399 seconds left.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
    days += 719468;
    // An era is 400 years, or 146097 days, and years are counted from March so that the leap day
    // falls last. For day 0 the shifted count 719468 gives era 4 and day_of_era 135080, then
    // year_of_era 369, day_of_year 306 and shifted_month 10. That converts to day 1, month 1 and
    // year 369 + 1600 + 1 = 1970.
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned day_of_era = unsigned(days - era * 146097);
    const unsigned year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const unsigned shifted_month = (5 * day_of_year + 2) / 153;
    LocalTime t {};
    t.day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    t.month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    t.year = long(year_of_era) + era * 400 + (t.month <= 2 ? 1 : 0);
    t.hour = unsigned(rest / 3600);
    t.minute = unsigned(rest % 3600 / 60);
    t.second = unsigned(rest % 60);
    t.millisecond = unsigned(now.tv_nsec / 1000000);
    return t;
}

// Creates the path one prefix at a time, "/a" and then "/a/b" for "/a/b". Results are ignored
// because a folder that exists also makes mkdir() fail; a real problem shows when the report file
// is opened.
void make_folders(const char* path) {
    char partial[sizeof g_state.folder];
    std::size_t i = 0;
    for (; path[i] && i + 1 < sizeof partial; ++i) {
        if (path[i] == '/' && i > 0) {
            partial[i] = '\0';
            mkdir(partial, 0777);
        }
        partial[i] = path[i];
    }
    partial[i] = '\0';
    mkdir(partial, 0777);
}

const char* signal_name(int sig) {
    switch (sig) {
    case SIGSEGV: return "SIGSEGV (segmentation fault)";
    case SIGABRT: return "SIGABRT (aborted)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGFPE: return "SIGFPE (floating-point exception)";
    case SIGILL: return "SIGILL (illegal instruction)";
    default: return "fatal signal";
    }
}

// "YYYY-MM-DD<separator>HH:MM:SS": the report says 'T', the log line a space like the log handler.
void write_time(FdWriter& out, const LocalTime& t, char separator) {
    out.number(unsigned(t.year), 4);
    out.put('-');
    out.number(t.month, 2);
    out.put('-');
    out.number(t.day, 2);
    out.put(separator);
    out.number(t.hour, 2);
    out.put(':');
    out.number(t.minute, 2);
    out.put(':');
    out.number(t.second, 2);
}

// `fd` must be the descriptor behind `out`, because the frames bypass the writer's buffer.
void write_failure(FdWriter& out, int fd, void* const* frames, int count, int sig) {
    out.text(kChainHeading);
    out.put('\n');
#if defined(ORVEL_HAVE_BACKTRACE)
    // Frame 0 is this handler; backtrace_symbols_fd writes one line per frame without
    // allocating, so the frames go one at a time to come out outermost first.
    for (int i = count - 1; i >= 1; --i) {
        out.text("  ");
        // Sends the buffered indent first; otherwise backtrace_symbols_fd() would put the frame
        // ahead of it.
        out.flush();
        backtrace_symbols_fd(&frames[i], 1, fd);
    }
#else
    (void)fd;
    (void)frames;
    (void)count;
#endif
    out.text("Fatal signal: ");
    out.text(signal_name(sig));
    out.put('\n');
}

// Writes the same failure to the report file and the log, then a short line to stderr. Each
// destination is tried independently, so a report that cannot be created still leaves the other
// two.
void write_signal_report(int sig) {
    void* frames[64];
    int count = 0;
#if defined(ORVEL_HAVE_BACKTRACE)
    count = backtrace(frames, 64);
#endif
    const LocalTime t = local_time_now();

    PathBuffer report;
    report.add(g_state.folder);
    report.add("/crash-");
    report.add_number(unsigned(t.year), 4);
    report.add_number(t.month, 2);
    report.add_number(t.day, 2);
    report.add("-");
    report.add_number(t.hour, 2);
    report.add_number(t.minute, 2);
    report.add_number(t.second, 2);
    report.add(".log");
    // The report is built under the temporary name and renamed when complete, so an interrupted
    // write leaves no partial file under the final name.
    PathBuffer temporary = report;
    temporary.add(".tmp");

    make_folders(g_state.folder);
    bool written = false;
    const int fd = open(temporary.text, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd >= 0) {
        {
            // The inner scope destroys the writer, flushing it, before fsync() and close() run.
            FdWriter out(fd);
            out.text("ORVEL crash report\nTime: ");
            write_time(out, t, 'T');
            out.put('\n');
            out.text(g_state.runtime);
            out.put('\n');
            out.text(g_state.platform);
            out.text("\n\n");
            write_failure(out, fd, frames, count, sig);
        }
        written = fsync(fd) == 0;
        // close() stands first in the condition so that the descriptor is released even when
        // fsync() has failed.
        written = close(fd) == 0 && written;
        written = written && rename(temporary.text, report.text) == 0;
        if (!written) unlink(temporary.text);
    }

    if (g_state.log_path[0]) {
        // Opens the log by path rather than going through RotatingLogFile, whose lock may be held
        // by the interrupted thread. O_APPEND puts the record at the end of the file.
        const int log = open(g_state.log_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (log >= 0) {
            {
                FdWriter out(log);
                write_time(out, t, ' ');
                out.put(',');
                out.number(t.millisecond, 3);
                out.text(" CRITICAL app.core.diagnostics: Unhandled exception; crash report: ");
                out.text(report.text);
                if (!written) out.text(" (not written)");
                out.put('\n');
                write_failure(out, log, frames, count, sig);
            }
            close(log);
        }
    }

    FdWriter err(STDERR_FILENO);
    err.text("ORVEL: ");
    err.text(signal_name(sig));
    err.text("; crash report: ");
    err.text(report.text);
    err.put('\n');
}

extern "C" void on_fatal_signal(int sig) {
    if (!g_reported && !g_in_signal) {
        g_in_signal = 1;
        write_signal_report(sig);
    }
    // Ends the process the way the signal would have without this handler (core dump
    // and exit status included): the signal stays blocked until the handler returns.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(sig, &fallback, nullptr);
    raise(sig);
}

// Fills g_state before registering the handler, so a signal arriving after registration finds the
// paths ready. Without an attached log file the folder falls back to log_directory().
void install_signal_handlers() {
    const QString log_file = diagnostics::log_file_path();
    const QString folder =
        log_file.isEmpty() ? diagnostics::log_directory() : QFileInfo(log_file).absolutePath();
    copy_text(g_state.folder, sizeof g_state.folder, QFile::encodeName(QDir::cleanPath(folder)));
    copy_text(g_state.log_path, sizeof g_state.log_path, QFile::encodeName(log_file));
    copy_text(g_state.runtime, sizeof g_state.runtime, diagnostics::runtime_line().toUtf8());
    copy_text(g_state.platform, sizeof g_state.platform, diagnostics::platform_line().toUtf8());
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    if (localtime_r(&now, &local)) g_state.utc_offset = local.tm_gmtoff;

#if defined(ORVEL_HAVE_BACKTRACE)
    // The first backtrace() loads libgcc and allocates; do it now, not inside a fault.
    void* warm[2];
    backtrace(warm, 2);
#endif

    // A stack overflow leaves no stack for the handler; it runs on its own.
    stack_t alternate {};
    alternate.ss_sp = g_alternate_stack;
    alternate.ss_size = sizeof g_alternate_stack;
    sigaltstack(&alternate, nullptr);

    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    // SA_ONSTACK selects the alternate stack set above. SA_RESETHAND restores the default action
    // on entry, so the same signal cannot run the handler twice.
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (const int sig : kFatalSignals) sigaction(sig, &action, nullptr);
}

#endif  // Q_OS_UNIX

}  // namespace

void install() {
    diagnostics::set_fatal_message_hook(&on_fatal_message);
    std::set_terminate(&on_terminate);
#if defined(Q_OS_UNIX)
    install_signal_handlers();
#endif
}

// Kept out of line so that frame 0 is this function and the count in `skip` holds. With 10 frames
// and a skip of 1, frames 9 down to 2 are listed. If the symbols cannot be obtained, the heading
// stands alone.
Q_NEVER_INLINE QString capture_call_chain(int skip) {
    QStringList lines{QLatin1String(kChainHeading)};
#if defined(ORVEL_HAVE_BACKTRACE)
    void* frames[128];
    const int count = backtrace(frames, 128);
    if (char** symbols = backtrace_symbols(frames, count)) {
        for (int i = count - 1; i >= 1 + skip; --i) {
            lines << QStringLiteral("  ") + pretty_frame(symbols[i]);
        }
        // backtrace_symbols() returns a single block holding the array and its strings, so one
        // free() releases everything.
        std::free(symbols);
    }
#else
    Q_UNUSED(skip);
    lines << QStringLiteral("  (not available on this platform)");
#endif
    return lines.join(QLatin1Char('\n'));
}

// Rethrows the pointer to recover the exception's type. The text is built inside the catch blocks,
// where the exception is still current for current_exception_kind(). A null pointer gets a fixed
// text, because rethrowing it is not allowed.
FailureText describe(std::exception_ptr failure) {
    if (!failure) return {QStringLiteral("unknown failure"), QStringLiteral("(no failure in flight)")};
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        FailureText text{kind_of(error), failure_message(error)};
        append_causes(error, text.message, 0);
        return text;
    } catch (...) {
        return {current_exception_kind(), QStringLiteral("(no message)")};
    }
}

QString report(std::exception_ptr failure, const QString& call_chain) {
    const FailureText text = describe(failure);
    return diagnostics::write_crash_report(text.kind, text.message, call_chain);
}

}  // namespace orvel::crash_handler
