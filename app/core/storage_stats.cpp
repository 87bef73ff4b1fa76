#include "app/config/clock.h"
#include "app/core/storage.h"
#include "app/core/storage_internal.h"

#include <QDate>
#include <QDebug>
#include <QHash>

#include <exception>

namespace orvel {

namespace {

QString today() { return clock::now().date().toString(QStringLiteral("yyyy-MM-dd")); }

}  // namespace

// --- Whole-book counts --------------------------------------------------------------------------

// text_stats: storage_outline.cpp, with the per-scene counts it shares.

qint64 Storage::total_words() { return text_stats().words; }

qint64 Storage::total_characters() { return text_stats().characters; }

// --- Daily progress -----------------------------------------------------------------------------

void Storage::ensure_day_baseline() {
    const QString day = today();
    if (_scalar(QStringLiteral("SELECT 1 FROM daily_stats WHERE date = ?"), {day}).isValid()) return;
    try {
        _exec(QStringLiteral("INSERT OR IGNORE INTO daily_stats (date, start_words) VALUES (?, ?)"), {day, total_words()});
    } catch (const std::exception& error) {
        // A disk with no room must not keep the book from opening: the day counts from now,
        // and its baseline is written once the disk takes it.
        qWarning() << "Could not record the day's word baseline:" << error.what();
    }
}

qint64 Storage::today_written() {
    ensure_day_baseline();
    const QVariant recorded = _scalar(QStringLiteral("SELECT start_words FROM daily_stats WHERE date = ?"), {today()});
    if (!recorded.isValid()) return 0;
    return qMax<qint64>(0, total_words() - recorded.toLongLong());
}

QList<DayWritten> Storage::daily_history(int days) {
    if (days <= 0) return {};
    const StorageRows rows = _rows(QStringLiteral("SELECT date, start_words FROM daily_stats ORDER BY date"));
    if (rows.isEmpty()) return {};
    const qint64 total = total_words();
    QList<DayWritten> history;
    history.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const qint64 start = rows.at(i).integer(QStringLiteral("start_words"));
        const qint64 next = i + 1 < rows.size() ? rows.at(i + 1).integer(QStringLiteral("start_words")) : total;
        history.append({rows.at(i).text(QStringLiteral("date")), qMax<qint64>(0, next - start)});
    }
    return history.mid(qMax<qsizetype>(0, history.size() - days));
}

int Storage::writing_streak() {
    QHash<QString, qint64> by_date;
    for (const DayWritten& day : daily_history(365)) by_date.insert(day.date, day.written);
    const QDate current = clock::now().date();
    const auto wrote_on = [&](const QDate& date) {
        return by_date.value(date.toString(QStringLiteral("yyyy-MM-dd")), 0) > 0;
    };
    // A day without words so far does not break the run: today only adds when it has some.
    int streak = wrote_on(current) ? 1 : 0;
    for (QDate day = current.addDays(-1); wrote_on(day); day = day.addDays(-1)) ++streak;
    return streak;
}

// --- Caret and scan hashes ----------------------------------------------------------------------

void Storage::set_cursor_pos(qint64 scene_id, qint64 position) {
    // Every switch remembers the caret; an unchanged one costs no write (and no disk flush).
    const qint64 kept = qMax<qint64>(0, position);
    _exec(QStringLiteral("UPDATE scenes SET cursor_pos = ? WHERE id = ? AND cursor_pos IS NOT ?"), {kept, scene_id, kept});
}

std::optional<QString> Storage::scan_hash(qint64 scene_id) {
    const auto row = _row(QStringLiteral("SELECT content_hash FROM ai_scans WHERE scene_id = ?"), {scene_id});
    if (!row) return std::nullopt;
    return row->text(QStringLiteral("content_hash"));
}

void Storage::set_scan_hash(qint64 scene_id, const QString& content_hash) {
    // A scene deleted meanwhile gets no row (the reference would refuse it anyway).
    _exec(QStringLiteral("INSERT OR REPLACE INTO ai_scans (scene_id, content_hash, scanned_at) "
                         "SELECT id, ?, ? FROM scenes WHERE id = ?"),
          {content_hash, _now(), scene_id});
}

void Storage::clear_scan_hashes() { _exec(QStringLiteral("DELETE FROM ai_scans")); }

}  // namespace orvel
