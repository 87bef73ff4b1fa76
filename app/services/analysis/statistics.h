#pragma once

// The author's progress without pressure: the book's size, today's words, and with a goal
// how far it is and what pace would reach it. Everything is read from the store's
// statistics; nothing here is stored.

#include <QString>

#include <optional>

namespace orvel {

class Storage;

// `bound` is false when no store was bound (the other fields are then 0).
struct StatsSnapshot {
    bool bound = false;
    qint64 total = 0;
    qint64 today = 0;
    qint64 chapters = 0;
    qint64 scenes = 0;
    qint64 characters = 0;
    qint64 locations = 0;
    qint64 events = 0;
    qint64 session = 0;  // whole minutes since the tracker was bound
};

// `bound` is false without a store. A goal exists when `goal_words` is above 0; the
// optional fields are present only in the cases their comments name.
struct GoalSummary {
    bool bound = false;
    qint64 goal_words = 0;
    QString deadline;  // as stored
    qint64 total = 0;
    std::optional<qint64> avg_day;       // with at least one daily record
    std::optional<qint64> remaining;     // with a goal
    std::optional<qint64> percent;       // with a goal
    std::optional<qint64> days_left;     // with a goal and a "yyyy-MM-dd" deadline
    std::optional<qint64> need_per_day;  // with a goal, remaining and days_left above 0
    std::optional<qint64> eta_days;      // with a goal, remaining and avg_day above 0
};

class StatsTracker {
public:
    StatsTracker();
    // Keeps the store (nothing unbinds), restarts the session and records today's baseline.
    void bind(Storage* storage);
    StatsSnapshot snapshot() const;
    Storage* storage() const { return storage_; }

private:
    Storage* storage_ = nullptr;
    qint64 session_start_ = 0;  // seconds since the epoch
};

// The stored goal: a whole number above 0, else no goal (missing, empty, "abc", "1e5",
// "-5", or past the 64-bit range).
qint64 stored_goal_words(const QString& value);

GoalSummary goal_summary(Storage* storage);

// The goal text, lines joined by newlines.
QString format_goal(const GoalSummary& summary);

}  // namespace orvel
