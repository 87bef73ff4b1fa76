#pragma once

// The open scene read aloud by the system's speech engine in Russian. The engine sits behind
// a small interface (Qt's by default) so that the rules can be checked without a voice.

#include "app/services/project/atmosphere.h"

#include <QObject>
#include <QString>
#include <QTextToSpeech>

#include <functional>
#include <memory>

namespace orvel {

class SpeechEngine : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    virtual void say(const QString& text) = 0;
    virtual void stop() = 0;

signals:
    // The engine gave up after `say` returned.
    void failed(const QString& reason);
};

// The author's words for why the speech engine cannot speak; the engine's own text goes to
// the log only.
QString speech_failure_cause(QTextToSpeech::ErrorReason reason);

// Makes an engine speaking Russian, or nothing with the reason in `error`.
using SpeechEngineFactory = std::function<std::unique_ptr<SpeechEngine>(QString& error)>;
SpeechEngineFactory qt_speech_engine_factory();

class ReadAloud : public QObject {
    Q_OBJECT

public:
    // Longer texts are read up to here (UTF-16 code units, never half a surrogate pair).
    static constexpr int MAX_CHARS = 20000;

    explicit ReadAloud(SpeechEngineFactory factory = qt_speech_engine_factory(), QObject* parent = nullptr);

    CompanionResult speak(const QString& text);
    void stop();
    SpeechEngine* engine() const { return _engine.get(); }
    // Why the last attempt to make the engine failed; empty after a success.
    QString last_failure;

    // The part of `text` that is read: the first MAX_CHARS code units, one less when the
    // cut would split a surrogate pair.
    static QString spoken_part(const QString& text);

signals:
    void speech_failed(const QString& reason);

private:
    SpeechEngineFactory _factory;
    std::unique_ptr<SpeechEngine> _engine;
};

}  // namespace orvel
