/*
 * Reads the book's counts from the store on demand and turns them into a progress snapshot, a goal
 * forecast and the Russian text of that forecast. The tracker keeps a store pointer and the start
 * of the session; the goal functions keep nothing and work from their arguments. `goal_summary`
 * does the arithmetic and leaves a field empty where its inputs do not allow it, and `format_goal`
 * picks its lines by which fields are present.
 */
#include "app/services/analysis/statistics.h"

#include "app/config/clock.h"
#include "app/core/number_format.h"
#include "app/core/storage.h"

#include <QDate>
#include <QStringList>

#include <cmath>

namespace orvel {

namespace {

qint64 now_seconds() { return clock::now().toSecsSinceEpoch(); }

// Rounds up, for `by` above 0: 1000 words at 300 a day give (1000 + 299) / 300 = 4 days, not 3.
// The callers test the divisor first.
qint64 divided_up(qint64 amount, qint64 by) { return (amount + by - 1) / by; }

}  // namespace

StatsTracker::StatsTracker() : session_start_(now_seconds()) {}

void StatsTracker::bind(Storage* storage) {
    storage_ = storage;
    session_start_ = now_seconds();
    if (storage_) storage_->ensure_day_baseline();
}

StatsSnapshot StatsTracker::snapshot() const {
    StatsSnapshot s;
    if (!storage_) return s;
    s.bound = true;
    s.total = storage_->total_words();
    // A negative balance for the day is shown as 0.
    s.today = std::max<qint64>(0, storage_->today_written());
    s.chapters = storage_->chapters().size();
    s.scenes = storage_->outline().scene_count();
    s.characters = storage_->characters().size();
    s.locations = storage_->locations().size();
    s.events = storage_->events().size();
    // Whole minutes, so 119 seconds give 1; a clock set back during the session gives 0.
    s.session = std::max<qint64>(0, (now_seconds() - session_start_) / 60);
    return s;
}

qint64 stored_goal_words(const QString& value) {
    bool ok = false;
    const qint64 words = value.trimmed().toLongLong(&ok);
    return ok && words > 0 ? words : 0;
}

GoalSummary goal_summary(Storage* storage) {
    GoalSummary g;
    if (!storage) return g;
    g.bound = true;
    g.goal_words = stored_goal_words(storage->get_meta(QStringLiteral("goal_words")));
    g.deadline = storage->get_meta(QStringLiteral("goal_deadline"));
    g.total = storage->total_words();
    const QList<DayWritten> week = storage->daily_history(7);
    // The mean is over the records returned, not over seven days: 900 words in 3 records give 300.
    if (!week.isEmpty()) {
        qint64 sum = 0;
        for (const DayWritten& day : week) sum += day.written;
        // Halves go to the even neighbour (2.5 gives 2).
        g.avg_day = qint64(std::nearbyint(double(sum) / double(week.size())));
    }
    if (g.goal_words <= 0) return g;
    g.remaining = std::max<qint64>(0, g.goal_words - g.total);
    // The wider type keeps the product from overflowing. The division truncates, so 999 of 1000
    // gives 99 and 100 appears only once the goal is reached.
    g.percent = std::min<qint64>(100, qint64((__int128(g.total) * 100) / g.goal_words));
    const QDate deadline = QDate::fromString(g.deadline.trimmed(), QStringLiteral("yyyy-MM-dd"));
    // Negative after the deadline and 0 on the day itself; an unreadable date leaves the field
    // empty.
    if (!g.deadline.trimmed().isEmpty() && deadline.isValid()) g.days_left = clock::now().date().daysTo(deadline);
    if (*g.remaining > 0 && g.days_left && *g.days_left > 0) g.need_per_day = divided_up(*g.remaining, *g.days_left);
    if (*g.remaining > 0 && g.avg_day && *g.avg_day > 0) g.eta_days = divided_up(*g.remaining, *g.avg_day);
    return g;
}

QString format_goal(const GoalSummary& g) {
    if (!g.bound || g.goal_words <= 0) {
        return QStringLiteral("Цель не задана.\nЗадайте объём и срок — появится мягкий прогноз без давления.");
    }
    QStringList lines;
    // After "из" the noun is genitive, hence "слова" for one and "слов" for the other two forms.
    lines << QStringLiteral("Написано %1 из %2 (%3%).")
                 .arg(grouped(g.total), plural_count(g.goal_words, u"слова", u"слов", u"слов"))
                 .arg(g.percent.value_or(0));
    if (g.remaining && *g.remaining == 0) {
        lines << QStringLiteral("Цель достигнута — поздравляем! Можно ставить следующую.");
        return lines.join(u'\n');
    }
    if (g.days_left) {
        if (*g.days_left > 0) {
            lines << QStringLiteral("До срока: %1 дн.").arg(*g.days_left);
            if (g.need_per_day && *g.need_per_day != 0)
                lines << QStringLiteral("Чтобы успеть: примерно %1 в день.")
                             .arg(plural_count(*g.need_per_day, u"слово", u"слова", u"слов"));
        } else if (*g.days_left == 0) {
            lines << QStringLiteral("Срок — сегодня. Каждое слово в плюс.");
        } else {
            lines << QStringLiteral("Срок прошёл — ничего страшного, просто продолжайте.");
        }
    }
    if (g.avg_day && *g.avg_day != 0) {
        lines << QStringLiteral("Ваш темп за неделю: ~%1 в день.")
                     .arg(plural_count(*g.avg_day, u"слово", u"слова", u"слов"));
        if (g.eta_days && *g.eta_days != 0) lines << QStringLiteral("При этом темпе финиш через ~%1 дн.").arg(*g.eta_days);
    }
    return lines.join(u'\n');
}

}  // namespace orvel
