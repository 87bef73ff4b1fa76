#pragma once

// Ambience sounds that loop behind the writing: eight built-in ones from the program's
// sounds folder, or one audio file of the author's choice. The player sits behind a small
// interface (Qt's by default) so that the rules can be checked without an audio device.

#include <QList>
#include <QMediaPlayer>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace orvel {

// What a start of a sound or a voice reports: whether it started, and the sentence for the
// status bar either way.
struct CompanionResult {
    bool ok = false;
    QString message;
};

// One looping player. `failed` carries a failure the player found after `play_looping`
// returned (no decoder, no audio device, a file that is not what its name says).
class SoundPlayer : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    virtual void play_looping(const QUrl& source) = 0;
    virtual void stop() = 0;
    // Plays the source again from its start (the loop: called at the end of the media).
    virtual void restart() = 0;
    virtual void set_volume(double volume) = 0;  // 0..1, linear
    virtual double volume() const = 0;

signals:
    void reached_end();
    void failed(const QString& reason);
};

// The author's words for a player's failure; the backend's own text goes to the log only.
QString sound_failure_cause(QMediaPlayer::Error error);
// Why a sound plays into nothing: the system has no audio output.
extern const QString SOUND_NO_OUTPUT;

// Makes the player on first use; nothing when the multimedia module is not available.
using SoundPlayerFactory = std::function<std::unique_ptr<SoundPlayer>()>;
SoundPlayerFactory qt_sound_player_factory();

class Atmosphere : public QObject {
    Q_OBJECT

public:
    struct Mode {
        const char* label;  // UTF-8, as menus and messages show it
        const char* file;
    };
    // In menu order.
    static const std::array<Mode, 8> MODES;
    // Compared in lower case.
    static const std::array<const char*, 6> SUPPORTED_EXTENSIONS;

    explicit Atmosphere(QString sounds_dir, SoundPlayerFactory factory = qt_sound_player_factory(),
                        QObject* parent = nullptr);

    const QString sounds_dir;
    // The label of the sound meant to be playing; nothing when stopped.
    std::optional<QString> current;

    CompanionResult play(const QString& mode);
    CompanionResult play_file(const QString& path, const QString& label = QStringLiteral("Свой звук"));
    void stop();
    // Percent clamped to 0..100; nothing before the player exists.
    void set_volume(int percent);
    // Nullptr until the first start that got as far as the player.
    SoundPlayer* player() const { return _player.get(); }

signals:
    // A sound that started and then could not play: the reason, `current` already cleared.
    void playback_failed(const QString& reason);

private:
    SoundPlayerFactory _factory;
    std::unique_ptr<SoundPlayer> _player;
};

}  // namespace orvel
