#include "app/services/project/atmosphere.h"

#include <QAudioOutput>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QMetaObject>

#include <algorithm>

namespace orvel {

const std::array<Atmosphere::Mode, 8> Atmosphere::MODES{{
    {"Дождь", "rain.mp3"},
    {"Камин", "fire.wav"},
    {"Ночь", "night.mp3"},
    {"Ветер", "wind.wav"},
    {"Лес", "forest.mp3"},
    {"Поезд", "train.mp3"},
    {"Корабль", "ship.mp3"},
    {"Космос", "space.mp3"},
}};

const std::array<const char*, 6> Atmosphere::SUPPORTED_EXTENSIONS{".mp3", ".wav", ".ogg", ".flac", ".m4a", ".aac"};

namespace {

Q_LOGGING_CATEGORY(lcSound, "app.services.atmosphere")

class QtSoundPlayer : public SoundPlayer {
public:
    QtSoundPlayer() : _audio(new QAudioOutput(this)), _player(new QMediaPlayer(this)) {
        _audio->setVolume(0.4f);
        _player->setAudioOutput(_audio);
        connect(_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::EndOfMedia) emit reached_end();
            if (status == QMediaPlayer::InvalidMedia) {
                qCWarning(lcSound).noquote() << "invalid media:" << _player->errorString();
                emit failed(sound_failure_cause(QMediaPlayer::FormatError));
            }
        });
        connect(_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString& text) {
            if (error == QMediaPlayer::NoError) return;
            // The backend's own words are English and technical: the log keeps them.
            qCWarning(lcSound).noquote() << "playback failed:" << text;
            emit failed(sound_failure_cause(error));
        });
    }

    void play_looping(const QUrl& source) override {
        _player->stop();
        _player->setSource(source);
        // The loop is ours (a restart at the end of the media): Qt's own infinite loop seeks
        // back to the start, which stalls the sink like any seek (see restart()).
        _player->setLoops(1);
        _player->play();
        // Without a sound server the backend plays into nothing and reports no error (only
        // the log hears of the refused connection): no output device is what tells. Told
        // after the start's own message, as a late failure.
        if (QMediaDevices::audioOutputs().isEmpty()) {
            qCWarning(lcSound) << "no audio output device; playback is silent";
            QMetaObject::invokeMethod(
                this, [this] { emit failed(SOUND_NO_OUTPUT); }, Qt::QueuedConnection);
        }
    }
    void stop() override { _player->stop(); }
    void restart() override {
        // Not a seek back to the start: a flushing seek of a finished stream sometimes leaves
        // the PulseAudio sink with a frozen clock (position stuck, "playing", silent for good),
        // most often on a busy machine. A fresh source builds the sink's stream anew.
        const QUrl source = _player->source();
        _player->setSource(QUrl());
        _player->setSource(source);
        _player->play();
    }
    void set_volume(double volume) override { _audio->setVolume(float(volume)); }
    double volume() const override { return _audio->volume(); }

private:
    QAudioOutput* _audio;
    QMediaPlayer* _player;
};

}  // namespace

const QString SOUND_NO_OUTPUT =
    QStringLiteral("в системе нет устройства вывода звука (звуковой сервер не запущен или не отвечает)");

QString sound_failure_cause(QMediaPlayer::Error error) {
    switch (error) {
    case QMediaPlayer::ResourceError:
        return QStringLiteral("файл не открывается или звуковое устройство недоступно");
    case QMediaPlayer::FormatError:
        return QStringLiteral("файл не удалось распознать как звук (формат или кодек не поддерживается)");
    case QMediaPlayer::NetworkError:
        return QStringLiteral("файл недоступен");
    case QMediaPlayer::AccessDeniedError:
        return QStringLiteral("нет доступа к файлу");
    case QMediaPlayer::NoError:
        break;
    }
    return QStringLiteral("ошибка воспроизведения");
}

SoundPlayerFactory qt_sound_player_factory() {
    return []() -> std::unique_ptr<SoundPlayer> { return std::make_unique<QtSoundPlayer>(); };
}

Atmosphere::Atmosphere(QString sounds_dir_, SoundPlayerFactory factory, QObject* parent)
    : QObject(parent), sounds_dir(std::move(sounds_dir_)), _factory(std::move(factory)) {}

CompanionResult Atmosphere::play(const QString& mode) {
    for (const Mode& entry : MODES) {
        if (QString::fromUtf8(entry.label) != mode) continue;
        const QString file = QString::fromLatin1(entry.file);
        const QString path = QDir(sounds_dir).filePath(file);
        if (!QFileInfo::exists(path)) {
            return {false, QStringLiteral("Не найден встроенный звук «%1» (%2).").arg(mode, file)};
        }
        return play_file(path, mode);
    }
    return {false, QStringLiteral("Неизвестный режим: ") + mode};
}

CompanionResult Atmosphere::play_file(const QString& path, const QString& label) {
    QString expanded = path;
    if (expanded == QLatin1String("~") || expanded.startsWith(QLatin1String("~/"))) {
        expanded = QDir::homePath() + expanded.mid(1);
    }
    const QFileInfo info(QDir::current().absoluteFilePath(expanded));
    if (!info.isFile()) {
        return {false, QStringLiteral("Аудиофайл не найден: ") +
                           (info.fileName().isEmpty() ? info.absoluteFilePath() : info.fileName())};
    }
    const QString name = info.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot alone (".mp3" as the whole name) is a hidden file without a suffix.
    const QString suffix = dot > 0 ? name.mid(dot).toLower() : QString();
    const bool supported = std::any_of(SUPPORTED_EXTENSIONS.begin(), SUPPORTED_EXTENSIONS.end(),
                                       [&](const char* known) { return suffix == QLatin1String(known); });
    if (!supported) {
        return {false, QStringLiteral("Формат %1 не поддерживается.")
                           .arg(suffix.isEmpty() ? QStringLiteral("без расширения") : name.mid(dot))};
    }
    if (!_player) {
        _player = _factory ? _factory() : nullptr;
        if (!_player) return {false, QStringLiteral("Звук недоступен: модуль QtMultimedia не установлен.")};
        connect(_player.get(), &SoundPlayer::reached_end, this, [this] {
            if (current) _player->restart();
        });
        connect(_player.get(), &SoundPlayer::failed, this, [this](const QString& reason) {
            // Reported once per start: the player may send more than one signal for one fault.
            if (!current) return;
            current.reset();
            _player->stop();
            emit playback_failed(reason);
        });
    }
    _player->stop();
    const QString trimmed = label.trimmed();
    current = trimmed.isEmpty() ? QStringLiteral("Свой звук") : trimmed;
    _player->play_looping(QUrl::fromLocalFile(info.absoluteFilePath()));
    return {true, QStringLiteral("Атмосфера: ") + *current + QStringLiteral(" · играет по кругу")};
}

void Atmosphere::stop() {
    current.reset();
    if (_player) _player->stop();
}

void Atmosphere::set_volume(int percent) {
    if (_player) _player->set_volume(std::clamp(percent, 0, 100) / 100.0);
}

}  // namespace orvel
