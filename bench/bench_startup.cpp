// Start-up: from starting the process to a window titled with a 500,000-word book (the last
// book reopened at start), beside the start of an empty Qt Widgets window with a title, in the
// same run and on the same machine, so the difference is what the studio itself adds.
//
// Run with QT_QPA_PLATFORM=offscreen (or under a display); target: under 150 ms added. The
// studio's own steps are in its log as "app.startup" debug lines (QT_LOGGING_RULES=
// "app.startup.debug=true").

#include "app/ui/window/startup.h"
#include "support/synthetic_book.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace orvel;

namespace {

const QString kBookTitleEnd = QStringLiteral(" — Кастовир");

// The child's side: the wall clock when the window stands titled, then the end.
void print_now_and_quit() {
    std::printf("%lld\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
    std::fflush(stdout);
    QCoreApplication::exit(0);
}

int empty_window(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Пустое окно"));
    window.show();
    QTimer::singleShot(0, &app, &print_now_and_quit);
    return QApplication::exec();
}

int studio(int argc, char** argv) {
    StartupObserver observer;
    observer.window_shown = [](QMainWindow& window) {
        QObject::connect(&window, &QWidget::windowTitleChanged, &window, [](const QString& title) {
            // Once the loop runs again the titled window has been shown to the author.
            if (title.endsWith(kBookTitleEnd)) QTimer::singleShot(0, &print_now_and_quit);
        });
    };
    return run_studio(argc, argv, observer);
}

// Milliseconds from starting the child to the moment it reports; -1 when it did not.
double one_start(const QString& mode, const QProcessEnvironment& environment, QByteArray* errors = nullptr) {
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    child.start(QCoreApplication::applicationFilePath(), {mode});
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        return -1;
    }
    if (errors) *errors = child.readAllStandardError();
    bool ok = false;
    const qint64 shown = QString::fromLatin1(child.readAllStandardOutput()).trimmed().split(u'\n').last().toLongLong(&ok);
    return ok ? double(shown - started) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && QByteArray(argv[1]) == "--empty-window") return empty_window(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--studio") return studio(argc, argv);

    QCoreApplication app(argc, argv);
    QTemporaryDir dir(argc > 1 ? QDir(QString::fromLocal8Bit(argv[1])).filePath(QStringLiteral("bench_startup-XXXXXX"))
                               : QDir::tempPath() + QStringLiteral("/bench_startup-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "no scratch folder\n");
        return 1;
    }
    const QString book = dir.filePath(QStringLiteral("book"));
    QDir().mkpath(book);
    bench::SyntheticBookOptions options;
    options.history_per_scene = 0;
    const bench::SyntheticBook made = bench::make_synthetic_book(book, options);
    // The studio's settings in the scratch folder: the book is the one reopened at start.
    QDir().mkpath(dir.filePath(QStringLiteral("config/tamberlowick")));
    QFile settings(dir.filePath(QStringLiteral("config/tamberlowick/settings.json")));
    if (!settings.open(QIODevice::WriteOnly)) return 1;
    settings.write(QStringLiteral("{\"last_project\": \"%1\"}").arg(book).toUtf8());
    settings.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), dir.filePath(QStringLiteral("state")));

    QList<double> empty;
    QList<double> studio_times;
    // Alternating, so both see the same machine; the first pair warms the disk cache.
    for (int i = 0; i < 12; ++i) {
        const double e = one_start(QStringLiteral("--empty-window"), environment);
        const double s = one_start(QStringLiteral("--studio"), environment);
        if (e < 0 || s < 0) {
            std::fprintf(stderr, "a start did not report its window\n");
            return 1;
        }
        if (i == 0) continue;
        empty << e;
        studio_times << s;
    }
    std::printf("%-58s median %7.1f ms  p99 %7.1f ms\n", "empty Qt Widgets window, start to titled window",
                bench::median_ms(empty), bench::percentile_ms(empty, 99));
    std::printf("%-58s median %7.1f ms  p99 %7.1f ms  (%lld words)\n", "studio with the book, start to titled window",
                bench::median_ms(studio_times), bench::percentile_ms(studio_times, 99),
                static_cast<long long>(made.words));
    std::printf("%-58s median %7.1f ms  (target under 150 ms)\n", "added by the studio",
                bench::median_ms(studio_times) - bench::median_ms(empty));

    // One more start with the step log on, apart from the timed ones: where the time goes.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("app.startup.debug=true"));
    QByteArray errors;
    if (one_start(QStringLiteral("--studio"), environment, &errors) < 0) return 1;
    std::printf("steps of one start (ms since the studio began):\n");
    for (const QByteArray& line : errors.split('\n')) {
        const qsizetype at = line.indexOf("app.startup: ");
        if (at >= 0) std::printf("  %s\n", line.mid(at + 13).constData());
    }
    return 0;
}
