#pragma once

// The house spirit: once a minute it looks at the day's words and the pause since the last
// key press, and says one short line for the status bar, or nothing.

#include <QObject>
#include <QSet>
#include <QString>

#include <array>
#include <functional>
#include <optional>

class QTimer;

namespace orvel {

struct PetStats {
    qint64 today = 0;  // words written today
    double idle = 0;   // seconds since the author's last key press in the editor
};

class Pet : public QObject {
    Q_OBJECT

public:
    struct Praise {
        qint64 words;
        const char* message;  // UTF-8
    };
    // In ascending order of the milestone.
    static const std::array<Praise, 6> PRAISE;
    // "{m}": whole minutes of silence.
    static const std::array<const char*, 4> IDLE_PHRASES;
    static const std::array<const char*, 4> RANDOM_PHRASES;
    static constexpr int TICK_MS = 60000;

    using StatsProvider = std::function<std::optional<PetStats>()>;
    // A number in [0, 1); the studio's uses the system's random source.
    using RandomSource = std::function<double()>;
    // Current time in epoch seconds.
    using Now = std::function<double()>;

    explicit Pet(StatsProvider stats_provider, QObject* parent = nullptr, RandomSource random = {}, Now now = {});

    void start();
    void reset();
    QTimer* timer = nullptr;

    // One look at the stats; the timer calls it every minute.
    void _tick();

signals:
    // A finished line for the status bar, "Домовой: " included.
    void say(const QString& text);

private:
    StatsProvider _stats_provider;
    RandomSource _random;
    Now _now;
    QSet<qint64> _praised;
    double _last_nudge = 0;
};

}  // namespace orvel
