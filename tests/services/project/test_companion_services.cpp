/*
 * Drives Atmosphere and ReadAloud through hand-made players and speech engines, so what they ask
 * of the sound layer can be counted without hearing it. The factories passed to them hand over the
 * fakes and keep a raw pointer, through which a test reads the calls and emits the player's or
 * engine's signals itself. A fresh folder and a fresh Atmosphere precede each test function and
 * data row, and the fake player is there only once a sound has been accepted. Two tests leave the
 * fakes and use the built sound files under ORVEL_TEST_BINARY_DIR.
 */
#include "app/services/project/atmosphere.h"
#include "app/services/project/read_aloud.h"

#include <QDir>
#include <QFile>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace orvel;

namespace {

// Records what the atmosphere asks of its player.
class FakePlayer : public SoundPlayer {
public:
    // One entry for each start, so an unchanged size shows that a refused file never reached the
    // player.
    QList<QUrl> played;
    int stops = 0;
    int restarts = 0;
    // The starting level differs from every volume in the clamping rows, so a setting that came
    // through too early would show.
    double level = 0.4;
    void play_looping(const QUrl& source) override { played << source; }
    void stop() override { ++stops; }
    void restart() override { ++restarts; }
    void set_volume(double volume) override { level = volume; }
    double volume() const override { return level; }
};

// Keeps the texts it is given and counts the stops. Its failure signal comes only when a test
// emits it.
class FakeVoice : public SpeechEngine {
public:
    QStringList said;
    int stops = 0;
    void say(const QString& text) override { said << text; }
    void stop() override { ++stops; }
};

// The three default bytes are no playable sound, which is enough because FakePlayer decodes
// nothing. The parent folder must exist already. A failed QVERIFY here returns only from this
// helper: the test is marked as failed, but its body goes on.
void touch(const QString& path, const QByteArray& bytes = "ID3") {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

}  // namespace

class TestCompanionServices : public QObject {
    Q_OBJECT

private slots:
    void init();
    void refused_files_data();
    void refused_files();
    void built_in_sounds();
    void volume_is_clamped_data();
    void volume_is_clamped();
    void loop_guard_and_late_failure();
    void no_multimedia();
    void silent_output_is_told_after_the_start();
    void failure_causes_are_the_authors_data();
    void failure_causes_are_the_authors();
    void speech_cut_data();
    void speech_cut();
    void speech_refusals_and_retry();
    void speech_failure_after_start();
    void built_sounds_read_by_sox();

private:
    QTemporaryDir dir_;
    // Not owned: the object belongs to the Atmosphere that asked for it. Null means the factory
    // has not been called since init().
    FakePlayer* player_ = nullptr;
    std::unique_ptr<Atmosphere> atmosphere_;
};

// Qt Test calls this before each test function and again before each data row, so rows share no
// files, player or volume.
void TestCompanionServices::init() {
    QVERIFY(dir_.isValid());
    // This removes the temporary folder itself as well as its contents; the mkpath() below brings
    // back both it and "sounds".
    QDir(dir_.path()).removeRecursively();
    QVERIFY(QDir().mkpath(dir_.filePath("sounds")));
    // Cleared before the next Atmosphere is made, or the pointer would still name the previous
    // test's player and the "nothing made" check would fail.
    player_ = nullptr;
    atmosphere_ = std::make_unique<Atmosphere>(dir_.filePath("sounds"), [this]() -> std::unique_ptr<SoundPlayer> {
        auto made = std::make_unique<FakePlayer>();
        // The address has to be taken before the return gives the ownership away.
        player_ = made.get();
        return made;
    });
}

void TestCompanionServices::refused_files_data() {
    QTest::addColumn<QString>("name");  // made in the folder unless it starts with "-"
    QTest::addColumn<QString>("message");
    QTest::newRow("missing file") << "-gone.mp3" << "Аудиофайл не найден: gone.mp3";
    // The closing slash marks a row whose path is to be made as a folder. A valid suffix does not
    // help it: a folder is reported as a missing file, without the slash.
    QTest::newRow("a folder") << "folder.mp3/" << "Аудиофайл не найден: folder.mp3";
    QTest::newRow("no suffix") << "песня" << "Формат без расширения не поддерживается.";
    QTest::newRow("a text") << "notes.txt" << "Формат .txt не поддерживается.";
    // The message repeats the suffix in the case it was written in.
    QTest::newRow("upper-case text") << "NOTES.TXT" << "Формат .TXT не поддерживается.";
}

void TestCompanionServices::refused_files() {
    QFETCH(QString, name);
    QFETCH(QString, message);
    // A sound that plays keeps playing through every refusal.
    touch(dir_.filePath("playing.ogg"));
    QVERIFY(atmosphere_->play_file(dir_.filePath("playing.ogg"), "Своё").ok);
    // Counted after the first start, so a stop made by that start is not blamed on the refusal.
    const int stops = player_->stops;
    // "-gone.mp3" becomes "gone.mp3" in the folder, and neither branch below creates it.
    QString path = dir_.filePath(name.startsWith('-') ? name.mid(1) : name);
    if (name.endsWith('/')) {
        path.chop(1);
        QVERIFY(QDir().mkpath(path));
    } else if (!name.startsWith('-')) {
        touch(path);
    }
    const CompanionResult result = atmosphere_->play_file(path);
    QVERIFY(!result.ok);
    QCOMPARE(result.message, message);
    QCOMPARE(atmosphere_->current, std::optional<QString>("Своё"));
    QCOMPARE(player_->stops, stops);
    QCOMPARE(player_->played.size(), 1);
}

// The "sounds" folder starts empty, so a known mode is refused by its missing file and an unknown
// one by its name. Once rain.mp3 exists, the same kind of call succeeds.
void TestCompanionServices::built_in_sounds() {
    CompanionResult result = atmosphere_->play("Лес");
    QVERIFY(!result.ok);
    QCOMPARE(result.message, QStringLiteral("Не найден встроенный звук «Лес» (forest.mp3)."));
    result = atmosphere_->play("Дискотека");
    QCOMPARE(result.message, QStringLiteral("Неизвестный режим: Дискотека"));
    QVERIFY(!player_);  // nothing made for a refusal

    touch(dir_.filePath("sounds/rain.mp3"));
    result = atmosphere_->play("Дождь");
    QVERIFY(result.ok);
    QCOMPARE(result.message, QStringLiteral("Атмосфера: Дождь · играет по кругу"));
    QCOMPARE(player_->played.last(), QUrl::fromLocalFile(dir_.filePath("sounds/rain.mp3")));
    QCOMPARE(player_->volume(), 0.4);

    touch(dir_.filePath("SONG.MP3"));
    // The suffix is accepted in upper case, and a title of spaces alone counts as no title, which
    // gives the default "Свой звук".
    result = atmosphere_->play_file(dir_.filePath("SONG.MP3"), "   ");
    QVERIFY(result.ok);
    QCOMPARE(result.message, QStringLiteral("Атмосфера: Свой звук · играет по кругу"));
    atmosphere_->stop();
    QVERIFY(!atmosphere_->current);
}

// Percent becomes a fraction from 0 to 1: 65 gives 0.65, while 150 and -5 end at the nearest
// bound.
void TestCompanionServices::volume_is_clamped_data() {
    QTest::addColumn<int>("percent");
    QTest::addColumn<double>("volume");
    QTest::newRow("150") << 150 << 1.0;
    QTest::newRow("-5") << -5 << 0.0;
    QTest::newRow("65") << 65 << 0.65;
}

// The same call is made twice. The first, with no player yet, must not be remembered: for 150 the
// level after the start is still 0.4, and only the second call brings it to 1.0.
void TestCompanionServices::volume_is_clamped() {
    QFETCH(int, percent);
    QFETCH(double, volume);
    atmosphere_->set_volume(percent);  // before the player: nothing
    touch(dir_.filePath("a.wav"));
    QVERIFY(atmosphere_->play_file(dir_.filePath("a.wav")).ok);
    QCOMPARE(player_->volume(), 0.4);
    atmosphere_->set_volume(percent);
    QCOMPARE(player_->volume(), volume);
}

// An end reached while a sound is current leads to a restart; after a failure has cleared the
// current sound, the same signal must not bring it back.
void TestCompanionServices::loop_guard_and_late_failure() {
    touch(dir_.filePath("a.flac"));
    QVERIFY(atmosphere_->play_file(dir_.filePath("a.flac")).ok);
    emit player_->reached_end();
    QCOMPARE(player_->restarts, 1);

    QSignalSpy failed(atmosphere_.get(), &Atmosphere::playback_failed);
    emit player_->failed("нет декодера");
    emit player_->failed("нет декодера");  // told once
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first().first().toString(), QStringLiteral("нет декодера"));
    QVERIFY(!atmosphere_->current);
    emit player_->reached_end();  // stopped: the end is the end
    QCOMPARE(player_->restarts, 1);
}

// The file itself is acceptable, so the refusal can come only from the factory's null player. The
// closing stop() checks that stopping works with no player at all.
void TestCompanionServices::no_multimedia() {
    Atmosphere silent(dir_.path(), [] { return std::unique_ptr<SoundPlayer>(); });
    touch(dir_.filePath("a.mp3"));
    const CompanionResult result = silent.play_file(dir_.filePath("a.mp3"));
    QVERIFY(!result.ok);
    QCOMPARE(result.message, QStringLiteral("Звук недоступен: модуль QtMultimedia не установлен."));
    QVERIFY(!silent.current);
    silent.stop();
}

void TestCompanionServices::silent_output_is_told_after_the_start() {
    // With a real output the failure awaited below has no reason to come, so the test runs only on
    // machines without one.
    if (!QMediaDevices::audioOutputs().isEmpty()) QSKIP("this machine has an audio output");
    Atmosphere atmosphere(qEnvironmentVariable("ORVEL_TEST_BINARY_DIR") + "/assets/sounds");
    QSignalSpy failed(&atmosphere, &Atmosphere::playback_failed);
    // The start itself goes through; the silence is told right after, not never.
    QVERIFY(atmosphere.play("Дождь").ok);
    // The wait keeps the event loop running, which lets a failure reported after play() has
    // returned arrive.
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
    QCOMPARE(failed.first().first().toString(), SOUND_NO_OUTPUT);
    QVERIFY(!atmosphere.current);
}

void TestCompanionServices::failure_causes_are_the_authors_data() {
    QTest::addColumn<QString>("cause");
    using Reason = QTextToSpeech::ErrorReason;
    for (const Reason reason : {Reason::Initialization, Reason::Configuration, Reason::Input, Reason::Playback}) {
        // The enum number goes into the row name to keep the names distinct.
        QTest::addRow("speech %d", int(reason)) << speech_failure_cause(reason);
    }
    for (const QMediaPlayer::Error error : {QMediaPlayer::ResourceError, QMediaPlayer::FormatError,
                                            QMediaPlayer::NetworkError, QMediaPlayer::AccessDeniedError}) {
        QTest::addRow("sound %d", int(error)) << sound_failure_cause(error);
    }
    QTest::newRow("no output") << SOUND_NO_OUTPUT;
}

void TestCompanionServices::failure_causes_are_the_authors() {
    // Russian words, never the engine's English: only the service's own name may be Latin.
    QFETCH(QString, cause);
    // Four Cyrillic letters in a row stand for a real word. The ё is listed apart because it lies
    // outside the range а-я in Unicode.
    QVERIFY(cause.contains(QRegularExpression("[а-яё]{4}")));
    QString rest = cause;
    // The removal is case-sensitive, so any other spelling of the service's name fails the check
    // for Latin letters.
    rest.remove("speech-dispatcher");
    QVERIFY2(!rest.contains(QRegularExpression("[A-Za-z]")), qPrintable(cause));
}

// Lengths are in UTF-16 units, of which the emoji takes two.
void TestCompanionServices::speech_cut_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("spoken");
    const QString emoji = QString::fromUtf8("😀");
    QTest::newRow("short") << QString(500, 'a') << 500;
    QTest::newRow("exactly the limit") << QString(20000, 'a') << 20000;
    QTest::newRow("25,000 characters") << QString(25000, 'a') << 20000;
    // The pair at 19,999–20,000 would be split: the cut moves before it.
    QTest::newRow("emoji across the cut") << QString(19999, 'a') + emoji + QString(100, 'b') << 19999;
    // Here the pair fills positions 19,998 and 19,999, so it fits whole and all 20,000 units are
    // spoken.
    QTest::newRow("emoji just before the cut") << QString(19998, 'a') + emoji + QString(100, 'b') << 20000;
}

void TestCompanionServices::speech_cut() {
    QFETCH(QString, text);
    QFETCH(int, spoken);
    // Set by the factory during speak() and owned by the reader, so it is good only while the
    // reader lives.
    FakeVoice* voice = nullptr;
    ReadAloud reader([&](QString&) -> std::unique_ptr<SpeechEngine> {
        auto made = std::make_unique<FakeVoice>();
        voice = made.get();
        return made;
    });
    const CompanionResult result = reader.speak(text);
    QVERIFY(result.ok);
    QCOMPARE(result.message, QStringLiteral("Читаю сцену вслух. Остановить: «Атмосфера → Остановить озвучку»."));
    QCOMPARE(voice->said.size(), 1);
    QCOMPARE(voice->said.first().size(), spoken);
    // A high surrogate at the end would be the first half of a split pair.
    QVERIFY(!voice->said.first().back().isHighSurrogate());
}

// The factory fails once and then succeeds, so the second "Текст." passes only if a failed attempt
// is not remembered.
void TestCompanionServices::speech_refusals_and_retry() {
    int attempts = 0;
    ReadAloud reader([&](QString& error) -> std::unique_ptr<SpeechEngine> {
        ++attempts;
        if (attempts == 1) {
            // The factory's reason reaches the author after "Озвучка недоступна: ".
            error = "в системе нет русского голоса";
            return nullptr;
        }
        return std::make_unique<FakeVoice>();
    });
    CompanionResult result = reader.speak(" \n\t ");
    QCOMPARE(result.message, QStringLiteral("Сцена пуста — читать нечего."));
    QCOMPARE(attempts, 0);  // no engine for nothing to read
    result = reader.speak("Текст.");
    QVERIFY(!result.ok);
    QCOMPARE(result.message, QStringLiteral("Озвучка недоступна: в системе нет русского голоса"));
    reader.stop();  // no engine: nothing to stop
    result = reader.speak("Текст.");
    QVERIFY(result.ok);
    QCOMPARE(attempts, 2);

    // An empty factory differs from one that returns null: it has a message of its own.
    ReadAloud without(SpeechEngineFactory{});
    QCOMPARE(without.speak("Текст.").message, QStringLiteral("Модуль озвучки (QtTextToSpeech) не установлен."));
}

void TestCompanionServices::speech_failure_after_start() {
    FakeVoice* voice = nullptr;
    ReadAloud reader([&](QString&) -> std::unique_ptr<SpeechEngine> {
        auto made = std::make_unique<FakeVoice>();
        voice = made.get();
        return made;
    });
    QVERIFY(reader.speak("Первая.").ok);
    QVERIFY(reader.speak("Вторая.").ok);
    // Two readings make two stops because the first also stops the engine, though nothing was
    // being read. Both land on one fake, so the engine is kept between readings.
    QCOMPARE(voice->stops, 2);  // each reading interrupts the one before
    QSignalSpy failed(&reader, &ReadAloud::speech_failed);
    emit voice->failed("синтезатор упал");
    QCOMPARE(failed.count(), 1);
}

void TestCompanionServices::built_sounds_read_by_sox() {
    const QString folder = qEnvironmentVariable("ORVEL_TEST_BINARY_DIR") + "/assets/sounds";
    for (const Atmosphere::Mode& mode : Atmosphere::MODES) {
        const QString path = QDir(folder).filePath(mode.file);
        QVERIFY2(QFile::exists(path), qPrintable(path));
        QProcess sox;
        sox.start("sox", {path, "-n", "stat"});
        QVERIFY(sox.waitForFinished(30000));
        // The stat report of sox goes to standard error, not to standard output.
        const QString report = QString::fromUtf8(sox.readAllStandardError());
        const QRegularExpression length(R"(Length \(seconds\):\s+([0-9.]+))");
        const QRegularExpression rms(R"(RMS\s+amplitude:\s+([0-9.]+))");
        // If the pattern finds nothing, the empty capture converts to 0 and the range check below
        // fails with the whole report in its message.
        const double seconds = length.match(report).captured(1).toDouble();
        const double loudness = rms.match(report).captured(1).toDouble();
        QVERIFY2(seconds >= 20 && seconds <= 30, qPrintable(path + ": " + report));
        QVERIFY2(loudness > 0.005, qPrintable(path + ": " + report));
    }
}

// The class with Q_OBJECT is defined in this .cpp, so the moc output has to be included after it.
QTEST_MAIN(TestCompanionServices)
#include "test_companion_services.moc"
