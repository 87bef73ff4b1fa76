// The ambience and the voice heard through a real sound server: the test starts its own
// PulseAudio with a null sink in a private runtime folder and records the sink's monitor
// with parecord; sox says whether the recording is silent.
#include "app/services/project/atmosphere.h"
#include "app/services/project/read_aloud.h"

#include <QDir>
#include <functional>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace orvel;

namespace {

QString run(const QString& program, const QStringList& args, int timeout_ms = 10000) {
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(timeout_ms)) {
        process.kill();
        process.waitForFinished();
    }
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

}  // namespace

class TestCompanionPeers : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void rain_is_heard_and_loops();
    void russian_voice_is_heard();

private:
    // The RMS amplitude of what the sink played during `seconds`.
    double loudness_of_next(double seconds);
    // The loudest of up to three recordings (a loaded machine may start late); `again`
    // runs before each retry.
    double heard_within(double seconds, const std::function<void()>& again = {});
    QStringList sink_inputs();

    QTemporaryDir runtime_;
    QProcess server_;
};

void TestCompanionPeers::initTestCase() {
    for (const char* tool : {"pulseaudio", "pactl", "parecord", "sox"}) {
        if (QStandardPaths::findExecutable(tool).isEmpty()) QFAIL(qPrintable(QStringLiteral("%1 is missing: run scripts/setup.sh --tests").arg(tool)));
    }
    QVERIFY(runtime_.isValid());
    QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString socket = runtime_.filePath("pulse-native");
    // Everything this process starts (players, the speech server) talks to this server only.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
    qputenv("PULSE_SERVER", QFile::encodeName("unix:" + socket));
    server_.setProcessChannelMode(QProcess::MergedChannels);
    server_.start("pulseaudio", {"--daemonize=no", "--exit-idle-time=-1", "-n", "--load=module-null-sink sink_name=orvel_test",
                                 "--load=module-native-protocol-unix socket=" + socket + " auth-anonymous=1"});
    QVERIFY(server_.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(run("pactl", {"info"}).contains("Server String"), 10000);
}

void TestCompanionPeers::cleanupTestCase() {
    if (server_.state() != QProcess::NotRunning) {
        server_.terminate();
        if (!server_.waitForFinished(5000)) server_.kill();
        server_.waitForFinished();
    }
}

QStringList TestCompanionPeers::sink_inputs() {
    return run("pactl", {"list", "short", "sink-inputs"}).split('\n', Qt::SkipEmptyParts);
}

double TestCompanionPeers::loudness_of_next(double seconds) {
    const QString file = runtime_.filePath("heard.wav");
    QFile::remove(file);
    QProcess recorder;
    recorder.start("parecord", {"-d", "orvel_test.monitor", "--file-format=wav", file});
    if (!recorder.waitForStarted(5000)) return -1;
    QTest::qWait(int(seconds * 1000));
    recorder.terminate();
    recorder.waitForFinished(5000);
    const QString report = run("sox", {file, "-n", "stat"});
    const QRegularExpression rms(R"(RMS\s+amplitude:\s+([0-9.]+))");
    const auto match = rms.match(report);
    return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

double TestCompanionPeers::heard_within(double seconds, const std::function<void()>& again) {
    double loudest = -1;
    for (int attempt = 0; attempt < 3 && loudest <= 0.002; ++attempt) {
        if (attempt > 0 && again) again();
        loudest = std::max(loudest, loudness_of_next(seconds));
    }
    return loudest;
}

void TestCompanionPeers::rain_is_heard_and_loops() {
    Atmosphere atmosphere(qEnvironmentVariable("ORVEL_TEST_BINARY_DIR") + "/assets/sounds");
    QStringList failures;
    connect(&atmosphere, &Atmosphere::playback_failed, this, [&](const QString& reason) { failures << reason; });
    const CompanionResult result = atmosphere.play("Дождь");
    QVERIFY2(result.ok, qPrintable(result.message));
    QCOMPARE(result.message, QStringLiteral("Атмосфера: Дождь · играет по кругу"));
    QTRY_VERIFY_WITH_TIMEOUT(!sink_inputs().isEmpty(), 30000);
    const double heard = heard_within(2);
    QVERIFY2(heard > 0.002, qPrintable(QString::number(heard) + " " + sink_inputs().join(" | ")));
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join("; ")));

    // A one-second file goes on past its end.
    const QString short_file = runtime_.filePath("short.wav");
    run("sox", {"-R", "-n", "-r", "22050", "-c", "1", short_file, "synth", "1", "pinknoise", "gain", "-6"});
    QVERIFY(atmosphere.play_file(short_file, "Короткий").ok);
    QTest::qWait(3000);
    QCOMPARE(atmosphere.current, std::optional<QString>("Короткий"));
    // On a busy machine the sound server may drop a short window around a restart: a loop that
    // stopped stays silent in every later window, one that goes on is heard in one of them.
    double looped = 0;
    for (int window = 0; window < 4 && looped <= 0.002; ++window) looped = qMax(looped, loudness_of_next(2));
    QVERIFY2(looped > 0.002, qPrintable(QStringLiteral("the loop fell silent: ") + QString::number(looped)));

    // A text file under a sound's name: the author is told, nothing claims it plays.
    const QString fake = runtime_.filePath("not-a-sound.mp3");
    QFile file(fake);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("Это не звук, а обычный текст.\n").repeated(200));
    file.close();
    QVERIFY(atmosphere.play_file(fake).ok);  // accepted by its name
    QTRY_VERIFY_WITH_TIMEOUT(!failures.isEmpty(), 30000);
    QVERIFY(!atmosphere.current);
    atmosphere.stop();
}

void TestCompanionPeers::russian_voice_is_heard() {
    ReadAloud reader;
    QStringList failures;
    connect(&reader, &ReadAloud::speech_failed, this, [&](const QString& reason) { failures << reason; });
    const QString sentence = QStringLiteral("Поезд вошёл в ночной город, и Марта закрыла письмо.");
    const CompanionResult result = reader.speak(sentence);
    QVERIFY2(result.ok, qPrintable(result.message));
    const double heard = heard_within(4, [&] { reader.speak(sentence); });
    QVERIFY2(heard > 0.002, qPrintable(QString::number(heard)));
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join("; ")));
    reader.stop();
}

QTEST_MAIN(TestCompanionPeers)
#include "test_companion_peers.moc"
