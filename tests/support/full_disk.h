#pragma once

// A full disk for one piece of work: it runs in a child process whose files may not grow past
// a limit, as on a disk that has no more room.

#include "app/config/user_error.h"

#include <QByteArray>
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

}  // namespace orvel::test
