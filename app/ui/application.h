#pragma once

#include <QApplication>
#include <QString>

#include <exception>

namespace orvel {

// The studio's application object. A failure that escapes an event handler, a timer or
// a queued slot ends in `notify`: it is reported through `handle_exception` and the
// studio goes on running, so the author can still save the book.
class Application : public QApplication {
    Q_OBJECT

public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

// The program's handler of uncaught failures on the GUI thread: writes the crash report
// of `failure` and shows its path in a critical box without a parent. Returns the
// report's path (empty when it could not be written). Without a QApplication, or off the
// GUI thread, only the report is written.
QString handle_exception(std::exception_ptr failure, const QString& call_chain);

}  // namespace orvel
