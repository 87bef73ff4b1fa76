#pragma once

// The studio window in a child process of a test, on a private X server: the test program starts
// itself again as the child, which opens the book in a real window and answers commands on its
// standard input, one line each or several lines ending in "end". The parent drives the window
// with xdotool and asks the child what the window now shows.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace orvel {
class StudioWindow;
}

namespace orvel::test {

class XvfbDisplay;

// ---- The child's side

// True in the child that StudioChild started.
bool in_studio_child();
// The project folder the child opens and its settings file.
QString studio_child_book();
QString studio_child_settings();

// One line of an answer on standard output.
void say(const QString& line);

// Runs the application's loop: each line on standard input goes to `answer`, which returns false
// for a command it does not know; "quit" or the end of the input ends the loop. The child says
// "ready" once the loop runs, so the window has been laid out and shown. The window is closed
// afterwards, which closes its book; returns the loop's status.
int serve_studio_commands(StudioWindow& studio, const std::function<bool(const QString& line)>& answer);

// ---- The parent's side

class StudioChild {
public:
    StudioChild() = default;
    ~StudioChild();
    StudioChild(const StudioChild&) = delete;
    StudioChild& operator=(const StudioChild&) = delete;

    // Starts this test program again as the child on `screen` for the book in `book`, with its
    // settings file and configuration folders in `home`. True once the child said "ready" and its
    // window is shown on the screen; `error()` says why not.
    bool start(const XvfbDisplay& screen, const QString& book, const QString& home);
    QString error() const { return error_; }
    // xdotool's id of the child's shown window.
    QString window() const { return window_; }

    // The child's one-line answer to a command; empty when none came in time.
    QString ask(const QString& command, int timeout_ms = 30000);
    // The child's answer to a command: its lines up to "end" (those that came, when it stalls).
    QStringList ask_lines(const QString& command, int timeout_ms = 30000);

    // Asks the child to quit and waits for it; killed when it does not.
    void stop();

private:
    bool read_line(QString& line, int timeout_ms);

    std::unique_ptr<QProcess> process_;
    QString error_;
    QString window_;
};

}  // namespace orvel::test
