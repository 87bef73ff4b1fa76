#pragma once

// Independent readers of the files the exchange services write (Python's zipfile, xmllint,
// pandoc, epubcheck, LibreOffice): each runs as a child process of the test.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace orvel::test {

struct PeerResult {
    int exit_code = -1;
    QByteArray out;
    QByteArray err;
    bool ok() const { return exit_code == 0; }
};

// Runs `program` with `arguments`, waiting at most `timeout_ms`; a program that does not
// start gives exit code -1 and the reason in `err`.
PeerResult run_peer(const QString& program, const QStringList& arguments, int timeout_ms = 120000);

// Debian's own interpreter (the python3 first on PATH may not see Debian's modules):
// `script` runs with `arguments` as sys.argv[1:].
PeerResult run_python(const QString& script, const QStringList& arguments = {});

// The whole file; empty when it cannot be read.
QByteArray read_file(const QString& path);
void write_file(const QString& path, const QByteArray& bytes);

// The message of the UserError `call` throws; empty when it throws none.
QString error_of(const std::function<void()>& call);

}  // namespace orvel::test
