/*
 * Runs a studio window in a second process and talks to it in lines of text over standard input
 * and output. The parent's start() launches the same test executable again with extra environment
 * variables, by which the new process can tell that it is the child. The child says "ready" once
 * its event loop runs, then hands each line to the test's callback until "quit" arrives. The
 * parent must have seen "ready" and a visible window before it sends commands with ask() or
 * ask_lines().
 */
#include "ui/support/studio_child.h"

#include "app/ui/window/studio_window.h"
#include "ui/support/xvfb_display.h"

#include <QCoreApplication>
#include <QDir>
#include <QMainWindow>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <optional>

namespace orvel::test {

namespace {

constexpr char kBook[] = "ORVEL_STUDIO_CHILD_BOOK";
constexpr char kSettings[] = "ORVEL_STUDIO_CHILD_SETTINGS";

}  // namespace

// Only the variable's presence counts, so a child started with an empty book path is still a
// child.
bool in_studio_child() { return qEnvironmentVariableIsSet(kBook); }

QString studio_child_book() { return qEnvironmentVariable(kBook); }

QString studio_child_settings() { return qEnvironmentVariable(kSettings); }

void say(const QString& line) {
    std::fputs((line + u'\n').toUtf8().constData(), stdout);
    // Standard output to a pipe is block-buffered, so without the flush the line could sit here
    // while the parent waits for it.
    std::fflush(stdout);
}

namespace {

int serve_lines(const std::function<bool(const QString& line)>& answer) {
    QSocketNotifier input(0, QSocketNotifier::Read);
    QTextStream in(stdin);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        const QString line = in.readLine().trimmed();
        // A refused line alone does not end the loop. It ends when the input is exhausted as well,
        // so the child does not outlive a parent that closed the pipe.
        if (line == QLatin1String("quit") || (!answer(line) && in.atEnd())) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    // Queued so that "ready" goes out from the running event loop, when commands can already be
    // served.
    QTimer::singleShot(0, [] { say(QStringLiteral("ready")); });
    return QCoreApplication::exec();
}

}  // namespace

int serve_studio_commands(StudioWindow& studio, const std::function<bool(const QString& line)>& answer) {
    const int status = serve_lines(answer);
    studio.main_window().close();
    return status;
}

StudioChild::~StudioChild() { stop(); }

bool StudioChild::start(const XvfbDisplay& screen, const QString& book, const QString& home) {
    process_ = std::make_unique<QProcess>();
    QProcessEnvironment env = screen.environment();
    const QDir at(home);
    env.insert(QString::fromLatin1(kBook), book);
    env.insert(QString::fromLatin1(kSettings), at.filePath(QStringLiteral("settings.json")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), at.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), at.filePath(QStringLiteral("state")));
    // The child must never reach the author's real credential store.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/orvel-test-bus"));
    process_->setProcessEnvironment(env);
    // The child's messages go to the parent's own standard error, which keeps them out of the
    // lines read as answers.
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->start(QCoreApplication::applicationFilePath(), {});
    if (!process_->waitForStarted(20000)) {
        error_ = QStringLiteral("the child did not start: ") + process_->errorString();
        return false;
    }
    QString first;
    // Blank lines before the greeting are skipped, and each read gets its own 60 seconds.
    while (first.isEmpty()) {
        if (!read_line(first, 60000)) {
            error_ = QStringLiteral("the studio window did not come up");
            return false;
        }
    }
    if (first != QLatin1String("ready")) {
        error_ = QStringLiteral("the child said \"%1\" instead of \"ready\"").arg(first);
        return false;
    }
    // The window is on the screen, not only made.
    const std::optional<QString> found =
        screen.xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                        QStringLiteral("--pid"), QString::number(process_->processId())},
                       60000);
    if (!found || found->trimmed().isEmpty()) {
        error_ = QStringLiteral("the studio window is not shown on the screen");
        return false;
    }
    // xdotool prints one window id per line and the last is kept: "41" followed by "57" gives
    // "57".
    window_ = found->trimmed().split(u'\n').last();
    return true;
}

bool StudioChild::read_line(QString& line, int timeout_ms) {
    while (!process_->canReadLine()) {
        // The timeout starts anew whenever data arrives without completing a line, so it limits
        // silence and not the total wait.
        if (!process_->waitForReadyRead(timeout_ms)) return false;
    }
    line = QString::fromUtf8(process_->readLine()).trimmed();
    return true;
}

QString StudioChild::ask(const QString& command, int timeout_ms) {
    process_->write((command + u'\n').toUtf8());
    QString line;
    // An empty result can mean either a timeout or a blank answer.
    return read_line(line, timeout_ms) ? line : QString();
}

QStringList StudioChild::ask_lines(const QString& command, int timeout_ms) {
    process_->write((command + u'\n').toUtf8());
    QStringList lines;
    QString line;
    while (read_line(line, timeout_ms) && line != QLatin1String("end")) lines << line;
    // The closing "end" is left out; after a timeout the list holds the lines that came before it.
    return lines;
}

void StudioChild::stop() {
    if (!process_) return;
    process_->write("quit\n");
    // The child gets 20 seconds to close by itself before it is killed; the second wait lets a
    // killed process finish before its QProcess is destroyed.
    if (!process_->waitForFinished(20000)) process_->kill();
    process_->waitForFinished(5000);
    process_.reset();
}

}  // namespace orvel::test
