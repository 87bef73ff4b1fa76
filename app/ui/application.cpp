#include "app/ui/application.h"

#include "app/core/crash_handler.h"
#include "app/core/diagnostics.h"

#include <QDir>
#include <QEvent>
#include <QMessageBox>
#include <QScopeGuard>
#include <QThread>

namespace orvel {

namespace {

// A failure raised again while the box is up (a paint event that always throws) must
// not stack boxes without end; its report is still written.
bool g_box_shown = false;

QString event_line(const QObject* receiver, const QEvent* event) {
    QString line = QStringLiteral("  while delivering event %1").arg(int(event->type()));
    if (receiver) {
        line += QStringLiteral(" to %1").arg(QLatin1String(receiver->metaObject()->className()));
        if (!receiver->objectName().isEmpty()) {
            line += QStringLiteral(" \"%1\"").arg(receiver->objectName());
        }
    }
    return line;
}

void show_crash_box(const QString& report_path) {
    QString text = QStringLiteral("Произошла непредвиденная ошибка. Текст книги не включён в отчёт.\n\n");
    if (!report_path.isEmpty()) {
        text += QStringLiteral("Отчёт сохранён здесь:\n") + QDir::toNativeSeparators(report_path);
    } else {
        text += QStringLiteral("Отчёт сохранить не удалось; сведения об ошибке записаны в журнал:\n") +
                QDir::toNativeSeparators(diagnostics::log_file_path());
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Ошибка ORVEL"), text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // The throwing frames are already unwound here; the chain shows the event
        // delivery that the failure escaped from.
        QString chain = crash_handler::capture_call_chain();
        if (event) chain += QLatin1Char('\n') + event_line(receiver, event);
        handle_exception(std::current_exception(), chain);
        return false;
    }
}

QString handle_exception(std::exception_ptr failure, const QString& call_chain) {
    const QString path = crash_handler::report(failure, call_chain);
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (app && QThread::currentThread() == app->thread() && !g_box_shown) {
        g_box_shown = true;
        const auto reset = qScopeGuard([] { g_box_shown = false; });
        show_crash_box(path);
    }
    return path;
}

}  // namespace orvel
