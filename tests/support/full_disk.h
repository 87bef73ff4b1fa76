#pragma once

// A full disk and a folder without rights for the tests: a child process whose files may not
// grow past a limit, the same limit on this process for as long as a guard lives, and a path
// made immutable (root ignores permission bits, not this).

#include "app/config/user_error.h"

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvel::test {

// Runs `work` in a child process whose files may not grow past `limit` bytes and returns the
// message of the UserError it threw, "<no failure>" when it threw none, or what went wrong.
inline QString failure_on_a_full_disk(qint64 limit, const std::function<void()>& work) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return QStringLiteral("no pipe");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        // Past the limit the kernel sends SIGXFSZ, which ends a process by default; ignored, the
        // write fails (or comes up short) the way it does on a full disk.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit small{rlim_t(limit), rlim_t(limit)};
        ::setrlimit(RLIMIT_FSIZE, &small);
        QByteArray answer = "<no failure>";
        try {
            work();
        } catch (const UserError& e) {
            answer = e.message().toUtf8();
        }
        [[maybe_unused]] const ssize_t sent = ::write(pipe_fds[1], answer.constData(), size_t(answer.size()));
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    QByteArray got;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return QString::fromUtf8(got);
}

// Makes every write past `limit` bytes of any file of this process fail as a full disk
// would, for as long as the guard lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 limit) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved_;
        small.rlim_cur = rlim_t(limit);
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*old_handler_)(int) = nullptr;
};

// Makes `path` immutable for as long as it lives; an empty path makes nothing so.
struct Immutable {
    QString path;
    bool ok = false;
    static bool chattr(const QString& flag, const QString& path) {
        QProcess p;
        p.start(QStringLiteral("chattr"), {flag, path});
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    explicit Immutable(const QString& p) : path(p), ok(!p.isEmpty() && chattr(QStringLiteral("+i"), p)) {}
    void lift() {
        if (ok) chattr(QStringLiteral("-i"), path);
        ok = false;
    }
    ~Immutable() { lift(); }
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;
};

}  // namespace orvel::test
