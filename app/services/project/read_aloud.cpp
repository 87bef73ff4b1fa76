/*
 * Reads a text aloud through a speech engine that is made at the first reading. ReadAloud asks its
 * factory for an engine, keeps the one it gets for later readings and hands it the text, cut to a
 * limit. The default factory goes through the Qt speech engines until one offers a Russian voice.
 * Trouble while making the engine comes back in the result of `speak`, while trouble during speech
 * arrives later as the `speech_failed` signal.
 */
#include "app/services/project/read_aloud.h"

#include <QLocale>
#include <QLoggingCategory>

namespace orvel {

namespace {

Q_LOGGING_CATEGORY(lcSpeech, "app.services.read_aloud")

bool is_russian(const QLocale& locale) { return locale.language() == QLocale::Russian; }

class QtSpeechEngine : public SpeechEngine {
public:
    explicit QtSpeechEngine(QTextToSpeech* speech) : _speech(speech) {
        // The wrapper becomes the Qt parent, so the speech object is deleted with it and needs no
        // destructor here.
        _speech->setParent(this);
        connect(_speech, &QTextToSpeech::errorOccurred, this,
                [this](QTextToSpeech::ErrorReason reason, const QString& text) {
                    // The engine's own words are English and technical: the log keeps them.
                    qCWarning(lcSpeech).noquote() << "speech engine failed:" << text;
                    emit failed(speech_failure_cause(reason));
                });
    }
    void say(const QString& text) override {
        _speech->stop();
        _speech->say(text);
    }
    void stop() override { _speech->stop(); }

private:
    QTextToSpeech* _speech;
};

}  // namespace

// Without a default label, NoError and a value outside the enum both end at the general message
// below.
QString speech_failure_cause(QTextToSpeech::ErrorReason reason) {
    switch (reason) {
    case QTextToSpeech::ErrorReason::Initialization:
        return QStringLiteral("служба синтеза речи не запущена или не отвечает (например, speech-dispatcher)");
    case QTextToSpeech::ErrorReason::Configuration:
        return QStringLiteral("служба синтеза речи настроена неверно");
    case QTextToSpeech::ErrorReason::Input:
        return QStringLiteral("синтезатор речи не принял текст");
    case QTextToSpeech::ErrorReason::Playback:
        return QStringLiteral("не удалось воспроизвести речь: нет звука в системе");
    case QTextToSpeech::ErrorReason::NoError:
        break;
    }
    return QStringLiteral("ошибка синтеза речи");
}

SpeechEngineFactory qt_speech_engine_factory() {
    return [](QString& error) -> std::unique_ptr<SpeechEngine> {
        // The default engine first, then any other that offers a Russian voice: setLocale
        // reports nothing, so the offered locales are what tells.
        QStringList engines = QTextToSpeech::availableEngines();
        if (engines.isEmpty()) {
            error = QStringLiteral("в системе нет движка синтеза речи");
            return nullptr;
        }
        // An empty name stands for the default engine, which may therefore be tried a second time
        // under its own name.
        engines.prepend(QString());
        for (const QString& name : std::as_const(engines)) {
            auto* speech = name.isEmpty() ? new QTextToSpeech() : new QTextToSpeech(name);
            if (speech->state() == QTextToSpeech::Error) {
                qCWarning(lcSpeech).noquote() << "speech engine" << (name.isEmpty() ? QStringLiteral("(default)") : name)
                                              << "unavailable:" << speech->errorString();
                // The cause outlives this pass: if a later engine works, the caller ignores it,
                // and if none does, it tells more than a missing voice would.
                error = speech_failure_cause(speech->errorReason());
                delete speech;
                continue;
            }
            const QList<QLocale> locales = speech->availableLocales();
            const auto russian = std::find_if(locales.begin(), locales.end(), is_russian);
            if (russian == locales.end()) {
                delete speech;
                continue;
            }
            speech->setLocale(*russian);
            return std::make_unique<QtSpeechEngine>(speech);
        }
        // Reached with an empty `error` when the engines started but none had a Russian voice; a
        // failure recorded above is kept.
        if (error.isEmpty()) error = QStringLiteral("в системе нет русского голоса");
        return nullptr;
    };
}

ReadAloud::ReadAloud(SpeechEngineFactory factory, QObject* parent) : QObject(parent), _factory(std::move(factory)) {}

QString ReadAloud::spoken_part(const QString& text) {
    if (text.size() <= MAX_CHARS) return text;
    int cut = MAX_CHARS;
    // `text.at(cut)` exists because the text is longer than MAX_CHARS. With a pair at units 19999
    // and 20000 the cut moves from 20000 to 19999, and the whole character is left out.
    if (text.at(cut - 1).isHighSurrogate() && text.at(cut).isLowSurrogate()) --cut;
    return text.left(cut);
}

CompanionResult ReadAloud::speak(const QString& text) {
    // Trimming serves this test alone: the text is spoken with its outer spaces, which count
    // towards the limit.
    if (text.trimmed().isEmpty()) return {false, QStringLiteral("Сцена пуста — читать нечего.")};
    if (!_engine) {
        if (!_factory) return {false, QStringLiteral("Модуль озвучки (QtTextToSpeech) не установлен.")};
        QString error;
        _engine = _factory(error);
        if (!_engine) {
            // Tried again at the next reading: a voice may be installed meanwhile.
            last_failure = error;
            return {false, QStringLiteral("Озвучка недоступна: ") + error};
        }
        last_failure.clear();
        // Connected once per engine, since this block is skipped while `_engine` is set;
        // connecting at each reading would repeat the signal.
        connect(_engine.get(), &SpeechEngine::failed, this, &ReadAloud::speech_failed);
    }
    // The interface does not promise that `say` replaces speech under way, so a reading in
    // progress is ended first.
    _engine->stop();
    _engine->say(spoken_part(text));
    return {true, QStringLiteral("Читаю сцену вслух. Остановить: «Атмосфера → Остановить озвучку».")};
}

void ReadAloud::stop() {
    // Before the first successful reading there is no engine, and none is made just to be
    // silenced.
    if (_engine) _engine->stop();
}

}  // namespace orvel
