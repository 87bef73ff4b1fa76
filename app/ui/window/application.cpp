#include "app/ui/window/application.h"

#include "app/core/crash_handler.h"
#include "app/core/diagnostics.h"
#include "app/ui/theme/studio_style.h"
#include "app/ui/window/wheel_guard.h"

#include <QDir>
#include <QLoggingCategory>
#include <QEvent>
#include <QMessageBox>
#include <QScopeGuard>
#include <QStyle>
#include <QThread>

Q_LOGGING_CATEGORY(lcApplication, "app.ui.application")

namespace orvel {

namespace {

// A failure raised again while the box is up (a paint event that always throws) must
// not stack boxes without end; its report is still written.
bool g_box_shown = false;

std::function<void()> g_rescue_hook;
// A failure raised while the hook itself saves must not run it again.
bool g_rescuing = false;

void run_rescue_hook() {
    if (!g_rescue_hook || g_rescuing) return;
    g_rescuing = true;
    const auto reset = qScopeGuard([] { g_rescuing = false; });
    try {
        g_rescue_hook();
    } catch (...) {
        const crash_handler::FailureText failure = crash_handler::describe(std::current_exception());
        qCCritical(lcApplication, "Saving the open text after a failure failed: %s: %s",
                   qUtf8Printable(failure.kind), qUtf8Printable(failure.message));
    }
}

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
    finish_message_box(box);
    box.exec();
}

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    install_wheel_guard();
    // The studio's line icons in place of the style's stock pictures, in every dialog.
    setStyle(new StudioStyle(style()->name()));
}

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
    const bool gui_thread = app && QThread::currentThread() == app->thread();
    if (gui_thread) run_rescue_hook();
    if (gui_thread && !g_box_shown) {
        g_box_shown = true;
        const auto reset = qScopeGuard([] { g_box_shown = false; });
        show_crash_box(path);
    }
    return path;
}

void set_rescue_hook(std::function<void()> hook) { g_rescue_hook = std::move(hook); }

}  // namespace orvel
