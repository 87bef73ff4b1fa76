/*
 * Speaks short lines to the writer through the `say` signal, at most one per timer tick and none
 * until `start` runs the timer. Each tick asks the provider for fresh figures, then tries a
 * word-count milestone, an idle nudge and a rare chance remark, in that order. What was already
 * said is remembered between ticks until `reset`.
 */
#include "app/ui/editor/pet_widget.h"

#include "app/config/clock.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTimer>

#include <cmath>

namespace orvel {

// Keep thresholds ascending and distinct: `_tick` stops at the first unpraised one, and the
// threshold itself is the key in `_praised`.
const std::array<Pet::Praise, 6> Pet::PRAISE{{
    {100, "первые 100 слов сегодня — разгон пошёл!"},
    {500, "500 слов сегодня! Отличный темп."},
    {1000, "1000 слов за день — это уже серьёзно!"},
    {2000, "2000 слов! Сегодня муза с тобой."},
    {3000, "3000 слов за день."},
    {5000, "5000 слов за день."},
}};

const std::array<const char*, 4> Pet::IDLE_PHRASES{
    "уже {m} мин тишины… может, вернёмся к книге?",
    "текст сам себя не напишет ({m} мин без строчки)",
    "я заскучал — {m} минут ни слова. Чайку и продолжим?",
    "герои застыли на полуслове и ждут тебя ({m} мин).",
};

const std::array<const char*, 4> Pet::RANDOM_PHRASES{
    "хорошая строчка — та, что написана.",
    "черновик имеет право быть плохим.",
    "герои ждут продолжения…",
    "пиши смело — редактировать будем потом.",
};

namespace {

const QString PREFIX = QStringLiteral("Домовой: ");

template <std::size_t N>
QString pick(const std::array<const char*, N>& phrases, double random) {
    // With four phrases 0.5 gives index 2; the cap keeps a source that returns exactly 1.0 inside
    // the array.
    const auto index = std::min<std::size_t>(N - 1, std::size_t(std::floor(random * double(N))));
    return QString::fromUtf8(phrases[index]);
}

}  // namespace

Pet::Pet(StatsProvider stats_provider, QObject* parent, RandomSource random, Now now)
    : QObject(parent), _stats_provider(std::move(stats_provider)), _random(std::move(random)), _now(std::move(now)) {
    if (!_random) _random = [] { return QRandomGenerator::global()->generateDouble(); };
    if (!_now) _now = [] { return double(clock::now().toMSecsSinceEpoch()) / 1000.0; };
    timer = new QTimer(this);
    timer->setObjectName(QStringLiteral("pet_timer"));
    connect(timer, &QTimer::timeout, this, &Pet::_tick);
}

void Pet::start() { timer->start(TICK_MS); }

void Pet::reset() {
    _praised.clear();
    // Zero means no nudge yet, so the 900-second wait doesn't apply to the next one.
    _last_nudge = 0;
}

void Pet::_tick() {
    const std::optional<PetStats> stats = _stats_provider ? _stats_provider() : std::nullopt;
    if (!stats) return;
    for (const Praise& praise : PRAISE) {
        // At 1200 words with nothing praised, three ticks announce 100, 500 and 1000.
        if (stats->today < praise.words || _praised.contains(praise.words)) continue;
        // One milestone a tick: a big jump is praised a minute at a time, smallest first.
        _praised.insert(praise.words);
        emit say(PREFIX + QString::fromUtf8(praise.message));
        return;
    }
    const double now = _now();
    if (stats->idle >= 600 && (_last_nudge == 0 || now - _last_nudge > 900)) {
        _last_nudge = now;
        // Whole minutes, rounded down: 754 seconds idle reads as 12.
        const QString minutes = QString::number(qint64(stats->idle / 60));
        emit say(PREFIX + pick(IDLE_PHRASES, _random()).replace(QStringLiteral("{m}"), minutes));
        return;
    }
    // The phrase needs its own draw: reusing one below 0.06 would always pick the first.
    if (stats->idle < 90 && _random() < 0.06) emit say(PREFIX + pick(RANDOM_PHRASES, _random()));
}

}  // namespace orvel
