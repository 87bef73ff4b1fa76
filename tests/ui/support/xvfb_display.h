#pragma once

// A private X server for tests that drive a real window the way a person does: Xvfb picks a
// free display number itself, xdotool moves the pointer and presses keys on it.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvel::test {

class XvfbDisplay {
public:
    // True when both Xvfb and xdotool are installed.
    static bool available();

    // Starts the server and waits until it accepts clients; `error()` says why when it could not.
    explicit XvfbDisplay(int width = 1600, int height = 1200);
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool running() const { return !display_.isEmpty(); }
    QString display() const { return display_; }  // ":N"
    QString error() const { return error_; }

    // The system environment of a child that shows its windows here through Qt's xcb plugin.
    QProcessEnvironment environment() const;

    // Runs xdotool on this display; its standard output, or nothing when it failed or did not
    // finish within the time (it is then killed).
    std::optional<QString> xdotool(const QStringList& arguments, int timeout_ms = 30000) const;

    // Saves the whole screen as a PNG (ImageMagick's import); false when that is not installed.
    bool screenshot(const QString& path) const;

private:
    QProcess server_;
    QString display_;
    QString error_;
};

}  // namespace orvel::test
