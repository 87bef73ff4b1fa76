// Start-up: from starting the process to the first frame of its window on the display, for the
// studio (`orvel`, reopening a 500,000-word book: the frame after the book is opened) and for an
// empty Qt Widgets main window (`empty_qt_window`, linked with Qt Widgets alone), alternately in
// the same run on the same machine, so the difference is what the studio itself adds. Target: at
// most 100 ms added.
//
//   QT_QPA_PLATFORM=xcb DISPLAY=:N bench_startup [scratch folder] [pairs] [studio binary ...]
//
// Each child reports its own frame: the studio with ORVEL_QUIT_AFTER_FIRST_FRAME set (it prints the
// clock when it began and when the frame was flushed, then quits), the empty window likewise.
// Several studio binaries (an older build beside the new one) are started in turn within each
// round. One more start of the first studio, untimed, prints the studio's step lines
// (QT_LOGGING_RULES="app.startup.debug=true").
//
//   bench_startup --make-book DIR
//
// only writes the book and the settings into DIR (kept), for profiling one start by hand:
// XDG_CONFIG_HOME=DIR/config XDG_STATE_HOME=DIR/state ORVEL_QUIT_AFTER_FIRST_FRAME=1 perf record orvel

#include "support/synthetic_book.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

using namespace orvel;

namespace {

struct Start {
    double to_main = -1;   // process start to its main (the studio: to run_studio)
    double to_frame = -1;  // process start to the first frame flushed
};

Start one_start(const QString& program, const QProcessEnvironment& environment, QByteArray* errors = nullptr) {
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    child.start(program, {});
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        return {};
    }
    if (errors) *errors = child.readAllStandardError();
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> figures = line.trimmed().split(' ');
        if (figures.size() == 3 && figures.at(0) == "frame") {
            return {double(figures.at(1).toLongLong() - started), double(figures.at(2).toLongLong() - started)};
        }
    }
    return {};
}

void print_row(const QString& name, const QList<double>& values) {
    std::printf("%-60s median %6.1f  p90 %6.1f  min %6.1f ms\n", qUtf8Printable(name), bench::median_ms(values),
                bench::percentile_ms(values, 90), bench::percentile_ms(values, 0));
}

QString write_book(const QDir& dir) {
    const QString book = dir.filePath(QStringLiteral("book"));
    QDir().mkpath(book);
    bench::SyntheticBookOptions options;
    options.history_per_scene = 0;
    bench::make_synthetic_book(book, options);
    // The studio's settings: the book is the one reopened at start.
    QDir().mkpath(dir.filePath(QStringLiteral("config/tamberlowick")));
    QFile settings(dir.filePath(QStringLiteral("config/tamberlowick/settings.json")));
    if (!settings.open(QIODevice::WriteOnly)) return {};
    settings.write(QStringLiteral("{\"last_project\": \"%1\"}").arg(book).toUtf8());
    return book;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args.at(0) == QStringLiteral("--make-book")) return write_book(QDir(args.at(1))).isEmpty() ? 1 : 0;

    QTemporaryDir scratch(args.size() > 0 ? QDir(args.at(0)).filePath(QStringLiteral("bench_startup-XXXXXX"))
                                          : QDir::tempPath() + QStringLiteral("/bench_startup-XXXXXX"));
    const int pairs = args.size() > 1 ? std::max(3, args.at(1).toInt()) : 20;
    const QDir here(QCoreApplication::applicationDirPath());
    const QString empty_program = here.filePath(QStringLiteral("empty_qt_window"));
    QStringList studios = args.mid(2);
    if (studios.isEmpty()) studios << QDir(QStringLiteral(ORVEL_BINARY_DIR)).filePath(QStringLiteral("orvel"));
    const QStringList programs = QStringList(studios) << empty_program;
    for (const QString& program : programs) {
        if (!QFileInfo(program).isExecutable()) {
            std::fprintf(stderr, "no program %s\n", qUtf8Printable(program));
            return 1;
        }
    }
    if (!scratch.isValid() || write_book(QDir(scratch.path())).isEmpty()) {
        std::fprintf(stderr, "no scratch folder\n");
        return 1;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(scratch.path()).filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), QDir(scratch.path()).filePath(QStringLiteral("state")));
    environment.insert(QStringLiteral("ORVEL_QUIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));

    QList<double> empty, empty_main;
    QList<QList<double>> studio(studios.size()), studio_main(studios.size());
    // Alternating, so all see the same machine; the first round warms the disk cache.
    for (int round = 0; round <= pairs; ++round) {
        const Start e = one_start(empty_program, environment);
        if (e.to_frame < 0) {
            std::fprintf(stderr, "the empty window did not report its first frame\n");
            return 1;
        }
        if (round > 0) {
            empty << e.to_frame;
            empty_main << e.to_main;
        }
        for (qsizetype i = 0; i < studios.size(); ++i) {
            const Start s = one_start(studios.at(i), environment);
            if (s.to_frame < 0) {
                std::fprintf(stderr, "%s did not report its first frame\n", qUtf8Printable(studios.at(i)));
                return 1;
            }
            if (round > 0) {
                studio[i] << s.to_frame;
                studio_main[i] << s.to_main;
            }
        }
    }
    std::printf("platform %s, %d rounds, 500,000-word book\n",
                qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ? "default" : qgetenv("QT_QPA_PLATFORM").constData(), pairs);
    print_row(QStringLiteral("empty Qt Widgets window, start to first frame"), empty);
    print_row(QStringLiteral("  of which start to main"), empty_main);
    for (qsizetype i = 0; i < studios.size(); ++i) {
        const QString name = QFileInfo(studios.at(i)).absoluteFilePath();
        print_row(QStringLiteral("studio %1, start to first frame").arg(i + 1), studio.at(i));
        print_row(QStringLiteral("  of which start to run_studio"), studio_main.at(i));
        std::printf("  added by the studio: median %.1f ms, p90 %.1f ms (target at most 100 ms)  [%s]\n",
                    bench::median_ms(studio.at(i)) - bench::median_ms(empty),
                    bench::percentile_ms(studio.at(i), 90) - bench::percentile_ms(empty, 90), qUtf8Printable(name));
    }

    // One more start with the step log on, apart from the timed ones: where the time goes.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("app.startup.debug=true"));
    QByteArray errors;
    const Start steps = one_start(studios.first(), environment, &errors);
    if (steps.to_frame < 0) return 1;
    std::printf("steps of one start of studio 1 (ms since run_studio began; the frame at %.0f ms):\n",
                steps.to_frame - steps.to_main);
    for (const QByteArray& line : errors.split('\n')) {
        const qsizetype at = line.indexOf("app.startup: ");
        if (at >= 0) std::printf("  %s\n", line.mid(at + 13).constData());
    }
    return 0;
}
