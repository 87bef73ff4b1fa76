/*
 * Starts a private Xvfb server, learns its display number from the server's own output, and runs
 * xdotool and ImageMagick's import against it as separate processes. The constructor does all the
 * waiting and ends with either `display_` set or `error_` set, never both. The tool calls take
 * DISPLAY from `environment()`, so they reach the server only after a successful construction. The
 * server runs until the destructor stops it.
 */
#include "ui/support/xvfb_display.h"

#include <QStandardPaths>

namespace orvel::test {

bool XvfbDisplay::available() {
    return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

XvfbDisplay::XvfbDisplay(int width, int height) {
    // -displayfd: the server takes the first free display number and writes it on standard
    // output once it accepts clients, so parallel tests never race for one.
    server_.setProcessChannelMode(QProcess::SeparateChannels);
    // -noreset matters because each xdotool call is a short-lived client: by default an X server
    // resets itself when its last client leaves.
    server_.start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                   QStringLiteral("%1x%2x24").arg(width).arg(height), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                   QStringLiteral("-noreset")});
    if (!server_.waitForStarted(10000)) {
        error_ = QStringLiteral("Xvfb did not start: ") + server_.errorString();
        return;
    }
    // The number may arrive in pieces, so it is complete only at the newline: "99\n" becomes
    // ":99". The 30 seconds apply to each wait, not to the whole loop.
    QByteArray out;
    while (!out.contains('\n')) {
        if (!server_.waitForReadyRead(30000)) {
            error_ = QStringLiteral("Xvfb gave no display number: ") + QString::fromLocal8Bit(server_.readAllStandardError());
            server_.kill();
            server_.waitForFinished(5000);
            return;
        }
        out += server_.readAllStandardOutput();
    }
    display_ = QLatin1Char(':') + QString::fromLatin1(out.trimmed());
}

XvfbDisplay::~XvfbDisplay() {
    if (server_.state() == QProcess::NotRunning) return;
    // A polite request first, so that the server can clean up after itself; the kill is for one
    // that does not react in 5 seconds.
    server_.terminate();
    if (!server_.waitForFinished(5000)) {
        server_.kill();
        server_.waitForFinished(5000);
    }
}

QProcessEnvironment XvfbDisplay::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

// A successful command that prints nothing gives an empty string, which differs from `nullopt`, so
// callers must test the optional and not the text.
std::optional<QString> XvfbDisplay::xdotool(const QStringList& arguments, int timeout_ms) const {
    QProcess tool;
    tool.setProcessEnvironment(environment());
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForStarted(10000)) return std::nullopt;
    if (!tool.waitForFinished(timeout_ms)) {
        tool.kill();
        tool.waitForFinished(5000);
        return std::nullopt;
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) return std::nullopt;
    return QString::fromUtf8(tool.readAllStandardOutput());
}

bool XvfbDisplay::screenshot(const QString& path) const {
    if (QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty()) return false;
    QProcess import;
    import.setProcessEnvironment(environment());
    import.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    // `waitForFinished` is also false when the program could not be started, so that case needs no
    // check of its own.
    return import.waitForFinished(30000) && import.exitStatus() == QProcess::NormalExit && import.exitCode() == 0;
}

}  // namespace orvel::test
