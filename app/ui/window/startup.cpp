#include "app/ui/window/startup.h"

#include "app/config/settings.h"
#include "app/core/crash_handler.h"
#include "app/core/diagnostics.h"
#include "app/ui/window/application.h"
#include "app/ui/window/first_frame_probe.h"
#include "app/ui/window/main_window.h"
#include "app/ui/book/scene_commands.h"
#include "app/ui/window/opening_copy.h"
#include "app/ui/page/prompter.h"
#include "app/ui/window/russian_locale.h"
#include "app/ui/theme/theme.h"

#include <QDateTime>
#include <QDir>
#include <QFont>
#include <QRegularExpression>
#include <QTextLayout>
#include <QElapsedTimer>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QList>
#include <QPixmap>
#include <QLoggingCategory>
#include <QTimer>

#include <exception>
#include <memory>
#include <thread>

#if defined(Q_OS_WIN)
#include <shobjidl.h>
#endif

Q_LOGGING_CATEGORY(lcMain, "app.main")
Q_LOGGING_CATEGORY(lcStartup, "app.startup")

namespace orvel {

namespace {

QElapsedTimer g_startup_clock;
bool g_starting = false;
qint64 g_started_ms = 0;

// Lays a line of Russian and Latin text out in each family list the style sheets name, which
// fills the toolkit's shared font tables (the installed fonts, each family's styles, the
// fallback families per script). The fonts themselves are kept per thread, so the GUI thread
// still loads its own, without the lookups.
void read_style_sheet_fonts(const QString& style_sheet) {
    QStringList declarations;
    static const QRegularExpression family_rule(QStringLiteral("font-family:\\s*([^;}]+)"));
    for (auto match = family_rule.globalMatch(style_sheet); match.hasNext();) {
        const QString declaration = match.next().captured(1).trimmed();
        if (!declarations.contains(declaration)) declarations.append(declaration);
    }
    for (const QString& declaration : std::as_const(declarations)) {
        QStringList families;
        for (QString family : declaration.split(u',', Qt::SkipEmptyParts)) {
            family = family.trimmed();
            family.remove(u'\'');
            family.remove(u'"');
            if (!family.isEmpty()) families.append(family);
        }
        QFont font;
        font.setFamilies(families);
        QTextLayout layout(QStringLiteral("Книга — Book 2026"), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
    }
}

}  // namespace

void startup_step(const char* step) {
    if (g_starting) qCDebug(lcStartup, "%s: %lld ms", step, static_cast<long long>(g_startup_clock.elapsed()));
}

void startup_finished() {
    if (!g_starting) return;
    startup_step("first titled window");
    g_starting = false;
    first_frame_startup_finished();
}

int run_studio(int& argc, char** argv, const StartupObserver& observer) {
    g_startup_clock.start();
    g_started_ms = QDateTime::currentMSecsSinceEpoch();
    g_starting = true;
    // First of all: the system locale is read from the environment once, at its first use.
    prefer_russian_dates();
    // Nothing catches a failure here yet: without a log folder there is nowhere to
    // report it, and the failure ends the process with its own message.
    const QString log_file = diagnostics::configure_logging();
    qCInfo(lcMain, "ORVEL starting");
    startup_step("log opened");
    crash_handler::install();

#if defined(Q_OS_WIN)
    SetCurrentProcessExplicitAppUserModelID(L"ORVEL.Studio");
#endif

    Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ORVEL"));
    QApplication::setOrganizationName(QStringLiteral("ORVEL Studio"));
    startup_step("application made");

    try {
        install_russian_locale(app);

        const QDir program_dir(QCoreApplication::applicationDirPath());
        // The icon's images are read on their own thread while the window is built: the first
        // image read loads the toolkit's image plugins, which nothing else here needs.
        QList<QImage> icon_images;
        std::jthread icon_reader([&icon_images, path = program_dir.filePath(QStringLiteral("assets/kastovir-icon.ico"))] {
            QImageReader reader(path);
            // One image per size the file holds; a damaged file stops at its first bad image.
            for (int index = 0; index < 32; ++index) {
                const QImage image = reader.read();
                if (image.isNull()) break;
                icon_images.append(image);
                if (!reader.jumpToNextImage()) break;
            }
            // The first picture the window reads by its contents (the font chooser's, the theme's)
            // loads every image plugin to ask it; here that happens beside the window's building.
            QImageReader(QStringLiteral(":/qt-project.org/styles/commonstyle/images/fonttruetype-16.png")).format();
        });
        // The font database and its fallback lists, which every window's first text asks for,
        // are filled on their own thread while the settings are read and the window is built
        // (every theme's sheets name the families of the dark one).
        std::jthread font_reader(&read_style_sheet_fonts, build_theme(QStringLiteral("dark"), QString()));
        startup_step("translations loaded");

        // The AI key is read from the system's credential store when the AI first needs it.
        config::Settings settings(config::default_settings_path(), program_dir.filePath(QStringLiteral("settings.json")),
                                  nullptr, config::StoredKeyRead::WhenNeeded);
        startup_step("settings read");
        // The opening's copy of the book to be reopened is made while the window is built.
        std::unique_ptr<OpeningCopy> opening_copy =
            OpeningCopy::start(settings.get_text("last_project").trimmed(), settings.get_int("backup_min", 10));
        apply_theme(app, settings.get_text("theme", QStringLiteral("dark")), settings.get_text("accent_color"));
        startup_step("theme applied");

        // Declared after the settings: the window holds a reference to them.
        auto window = std::make_unique<MainWindow>(settings);
        startup_step("main window built");
        window->adopt_startup_copy(std::move(opening_copy));
        icon_reader.join();
        // A missing or unreadable file gives an empty icon: windows then have none, and start-up goes on.
        QIcon app_icon;
        for (const QImage& image : std::as_const(icon_images)) app_icon.addPixmap(QPixmap::fromImage(image));
        QApplication::setWindowIcon(app_icon);
        window->setWindowIcon(app_icon);
        window->show();
        watch_first_frame(*window, g_started_ms);
        startup_step("main window shown");
        // The AI key put off above is read at the first idle moment after the first frame.
        QTimer::singleShot(250, window.get(), [&settings] { settings.read_put_off_key(); });
        if (const QString notice = settings.set_aside_notice(); !notice.isEmpty()) {
            // Once the window stands, so the author sees where the message comes from.
            MainWindow* shown = window.get();
            QTimer::singleShot(0, shown, [shown, notice] {
                shown->prompter().warning(shown, QStringLiteral("Настройки"), notice);
            });
        }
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
