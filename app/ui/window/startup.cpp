#include "app/ui/window/startup.h"

#include "app/config/settings.h"
#include "app/core/crash_handler.h"
#include "app/core/diagnostics.h"
#include "app/ui/window/application.h"
#include "app/ui/window/main_window.h"
#include "app/ui/window/russian_locale.h"
#include "app/ui/theme/theme.h"

#include <QDir>
#include <QIcon>
#include <QLoggingCategory>

#include <exception>
#include <memory>

#if defined(Q_OS_WIN)
#include <shobjidl.h>
#endif

Q_LOGGING_CATEGORY(lcMain, "app.main")

namespace orvel {

int run_studio(int& argc, char** argv, const StartupObserver& observer) {
    // First of all: the system locale is read from the environment once, at its first use.
    prefer_russian_dates();
    // Nothing catches a failure here yet: without a log folder there is nowhere to
    // report it, and the failure ends the process with its own message.
    const QString log_file = diagnostics::configure_logging();
    qCInfo(lcMain, "ORVEL starting");
    crash_handler::install();

#if defined(Q_OS_WIN)
    SetCurrentProcessExplicitAppUserModelID(L"ORVEL.Studio");
#endif

    Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ORVEL"));
    QApplication::setOrganizationName(QStringLiteral("ORVEL Studio"));

    try {
        install_russian_locale(app);

        const QDir program_dir(QCoreApplication::applicationDirPath());
        // A missing file gives an empty icon: windows then have none, and start-up goes on.
        const QIcon app_icon(program_dir.filePath(QStringLiteral("assets/kastovir-icon.ico")));
        QApplication::setWindowIcon(app_icon);

        config::Settings settings(config::default_settings_path(),
                                  program_dir.filePath(QStringLiteral("settings.json")));
        apply_theme(app, settings.get_text("theme", QStringLiteral("dark")), settings.get_text("accent_color"));

        // Declared after the settings: the window holds a reference to them.
        auto window = std::make_unique<MainWindow>(settings);
        window->setWindowIcon(app_icon);
        window->show();
        qCInfo(lcMain, "Main window opened; log file: %s", qUtf8Printable(log_file));
        if (observer.window_shown) observer.window_shown(*window);

        return QApplication::exec();
    } catch (...) {
        // A failure during start-up: reported and shown like one in the event loop, but
        // the studio cannot go on without its window.
        handle_exception(std::current_exception(), crash_handler::capture_call_chain());
        return 1;
    }
}

}  // namespace orvel
