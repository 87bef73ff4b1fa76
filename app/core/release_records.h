#pragma once

// Plain records that the importers, the calendar and the story-world pages hand to the
// store, and the pure rules the store applies to them before anything is written.
// Nothing here touches the database, so the rules can be checked without a project.

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

namespace orvel {

// ---------------------------------------------------------------------------------------
// Money and counts

// Money is always a whole number of hundredths of the currency unit in 64 bits; adding
// two amounts that leave that range is refused with this sentence instead of wrapping round.
inline const QString SALES_OVERFLOW_MESSAGE =
    QStringLiteral("Итог продаж слишком велик для подсчёта. Проверьте суммы в импортированных отчётах.");
qint64 add_minor_units(qint64 total, qint64 amount);

// ---------------------------------------------------------------------------------------
// Sales reports

// One sales line as the report reader produces it; a row of `sales_records` without its
// import.
struct SalesRecord {
    QString source;
    QString sale_date;  // ISO date, YYYY-MM-DD
    QString title;
    QString sku;
    qint64 units = 0;
    qint64 revenue_minor = 0;
    QString currency = QStringLiteral("RUB");
    QString fingerprint;  // SHA-256 hex of the line's normalised fields
};

// The result of reading one report file.
struct ParsedSalesReport {
    QList<SalesRecord> records;  // in file order
    qint64 skipped_rows = 0;
    QString file_name;  // without its folder
    QString file_hash;  // SHA-256 hex of the file's raw bytes
    QString encoding;   // "utf-8-sig" or "cp1251"
    QString delimiter;  // ";", "," or a tab
};

// The label of an import: the distinct sources in code-point order, the first three
// joined by ", ", then " +N" for the N others.
QString sales_source_label(const QList<SalesRecord>& records);

// ---------------------------------------------------------------------------------------
// Publication calendar

inline const QString DEFAULT_TASK_CATEGORY = QStringLiteral("Подготовка");

// One task as the task dialog and the release-plan builder hand it to the store.
struct PublicationTask {
    QString title;
    QString category = DEFAULT_TASK_CATEGORY;
    QString due_date;  // ISO date
    int reminder_days = 1;
    QString note;
};

// The filters of the calendar. Only this enum reaches the query, never the caller's text.
enum class TaskMode { All, Pending, Reminders, Overdue, Next30, Completed };

// `all`, `pending`, `reminders`, `overdue`, `next30`, `completed`; anything else is refused
// with "Неизвестный фильтр календаря.".
TaskMode task_mode_from_text(const QString& mode);

// Reads an ISO 8601 calendar date (YYYY-MM-DD, blanks around it ignored); anything else is
// refused with a Russian sentence naming the value.
QDate parse_iso_date(const QString& text);

int clamp_reminder_days(qint64 days);

// ---------------------------------------------------------------------------------------
// Story promises

// The four statuses of a promise; `open` and `planned` are the unresolved ones.
inline const QStringList STORY_PROMISE_STATUSES{QStringLiteral("open"), QStringLiteral("planned"),
                                                QStringLiteral("paid"), QStringLiteral("dropped")};

inline const QString DEFAULT_PROMISE_KIND = QStringLiteral("Тайна");

// A promise as the page hands it over. A scene reference may be nothing, the empty text, 0,
// the text "0" (all meaning no scene) or a scene id as a number or as text.
struct StoryPromiseDraft {
    QString title;
    QString kind = DEFAULT_PROMISE_KIND;
    QString status = QStringLiteral("open");
    QVariant setup_scene_id;
    QVariant payoff_scene_id;
    QString note;
};

// A draft that passed the checks, in the form it is stored.
struct ValidStoryPromise {
    QString title;
    QString kind;
    QString status;
    std::optional<qint64> setup_scene_id;
    std::optional<qint64> payoff_scene_id;
    QString note;
};

// Checks the draft in the fixed order of the promise rules and returns what to store; the
// first rule that fails raises UserError with its message. `scene_exists` answers whether
// a scene id names a scene of the book.
ValidStoryPromise validate_story_promise(const StoryPromiseDraft& draft,
                                         const std::function<bool(qint64)>& scene_exists);

// The filters of the promise list. Only this enum reaches the query.
enum class PromiseFilter { All, Unresolved, Open, Planned, Paid, Dropped };

// `all`, `unresolved` or one of the four statuses; anything else is refused with
// "Неизвестный фильтр сюжетных обещаний.".
PromiseFilter promise_filter_from_text(const QString& status);

// ---------------------------------------------------------------------------------------
// Art

enum class ArtFlag { Favorite, Reference };

// `favorite` or `reference`; anything else is refused with "Неизвестная отметка арта".
ArtFlag art_flag_from_text(const QString& flag);

}  // namespace orvel
