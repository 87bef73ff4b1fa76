#include "app/config/settings.h"
#include "app/core/crash_handler.h"
#include "app/core/diagnostics.h"
#include "app/ui/application.h"

#include <QDir>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QTranslator>

#include <exception>

#if defined(Q_OS_WIN)
#include <shobjidl.h>
#endif

Q_LOGGING_CATEGORY(lcMain, "app.main")

int main(int argc, char** argv) {
    // Nothing catches a failure here yet: without a log folder there is nowhere to
    // report it, and the failure ends the process with its own message.
    const QString log_file = orvel::diagnostics::configure_logging();
    qCInfo(lcMain, "ORVEL starting");
    orvel::crash_handler::install();

#if defined(Q_OS_WIN)
    SetCurrentProcessExplicitAppUserModelID(L"ORVEL.Studio");
#endif

    orvel::Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ORVEL"));
    QApplication::setOrganizationName(QStringLiteral("ORVEL Studio"));

    try {
        auto* translator = new QTranslator(&app);
        if (translator->load(QStringLiteral("qtbase_ru"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QApplication::installTranslator(translator);
        } else {
            delete translator;
        }

        orvel::config::Settings settings(
            orvel::config::default_settings_path(),
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("settings.json")));

        // The studio window of a later stage takes this one's place.
        QMainWindow window;
        window.setWindowTitle(QStringLiteral("ORVEL — студия рукописи"));
        window.setMinimumSize(760, 540);
        window.resize(1440, 960);
        window.show();
        qCInfo(lcMain, "Main window opened; log file: %s", qUtf8Printable(log_file));

        return QApplication::exec();
    } catch (...) {
        // A failure during start-up: reported and shown like one in the event loop, but
        // the studio cannot go on without its window.
        orvel::handle_exception(std::current_exception(),
                                orvel::crash_handler::capture_call_chain());
        return 1;
    }
}
