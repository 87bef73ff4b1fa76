/*
 * Runs other programs and collects their exit code and output, where failing to start, timing out
 * and crashing all give exit code -1, and adds helpers that read and write files and catch error
 * messages.
 */
#include "peer.h"

#include "app/config/user_error.h"

#include <QFile>
#include <QProcess>
#include <QTest>

namespace orvel::test {

PeerResult run_peer(const QString& program, const QStringList& arguments, int timeout_ms) {
    QProcess process;
    process.start(program, arguments);
    PeerResult result;
    if (!process.waitForStarted(20000)) {
        result.err = process.errorString().toUtf8();
        return result;
    }
    // A program that reads standard input sees its end at once and does not wait there until the
    // timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeout_ms)) {
        process.kill();
        // Lets the killed child end first, so `process` is not destroyed while it still runs.
        process.waitForFinished();
        result.err = "timed out";
        return result;
    }
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    // exitCode() is not valid after a crash, so -1 takes its place.
    result.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

PeerResult run_python(const QString& script, const QStringList& arguments) {
    return run_peer(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + arguments);
}

QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        QTest::qFail(qPrintable(QStringLiteral("cannot write %1").arg(path)), __FILE__, __LINE__);
}

// Exceptions of other types pass through to the caller.
QString error_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const UserError& error) {
        return error.message();
    }
    return {};
}

}  // namespace orvel::test
