#pragma once

#include <QApplication>
#include <QString>

#include <exception>
#include <functional>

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

// Runs in `handle_exception` on the GUI thread after the report is written and before the
// box shows, so the author's unsaved text reaches the store while it is still usable. The
// main window sets it and clears it (an empty function) when it goes. A failure inside it
// is logged and does not stop the report from being shown.
void set_rescue_hook(std::function<void()> hook);

}  // namespace orvel
