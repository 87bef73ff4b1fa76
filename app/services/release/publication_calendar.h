#pragma once

#include "app/core/release_records.h"
#include "app/core/storage_row.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// The release calendar: the six stages, the typical nine-step plan laid over a release date,
// and the calendar as an iCalendar file (RFC 5545) for any calendar program. Stateless; runs
// on the GUI thread.
namespace orvel::release {

// The stages, in the order the task dialog lists them; the first is assumed when none is set.
extern const QStringList CATEGORIES;

struct ReleasePlanStep {
    int days;  // from the release date
    QString category;
    QString title;
    int reminder_days;
    QString note;
};
extern const QList<ReleasePlanStep> RELEASE_PLAN;

inline const QString DEFAULT_CALENDAR_NAME = QStringLiteral("ORVEL — выпуск");
// The fixed local pseudo-domain of every event UID.
inline const QString UID_DOMAIN = QStringLiteral("orvel.local");

// The first release date whose whole plan lies on `today` or later: the earliest milestone falls
// on `today` itself.
QDate earliest_plan_release(const QDate& today);

// The nine milestones of RELEASE_PLAN dated from `release`, in the plan's order.
QList<PublicationTask> build_release_plan(const QDate& release);
// Same from an ISO date; another text is refused with UserError.
QList<PublicationTask> build_release_plan(const QString& release_iso);

// The whole iCalendar text, CR LF line ends, folded at 75 octets. Stored rows (`id`, `title`,
// `category`, `due_date`, `reminder_days`, `note`, `done`) or unsaved plan tasks; `book_id`
// (the book's review project id) goes into every UID, so two books in one calendar program
// never overwrite each other's events. `moment` is the generation time (invalid = the studio
// clock's now), written in UTC. A task whose date or reminder cannot be read raises UserError.
QString calendar_text(const StorageRows& tasks, const QString& book_id,
                      const QString& calendar_name = DEFAULT_CALENDAR_NAME, const QDateTime& moment = {});
QString calendar_text(const QList<PublicationTask>& tasks, const QString& book_id,
                      const QString& calendar_name = DEFAULT_CALENDAR_NAME, const QDateTime& moment = {});

// Writes calendar_text of the stored tasks atomically (the text is built first, so a task that
// cannot be read leaves the old file as it was) and returns `path`. Throws UserError.
QString export_calendar(const QString& path, const StorageRows& tasks, const QString& book_id,
                        const QString& calendar_name = DEFAULT_CALENDAR_NAME);

// The row's field, or `default_value` when it is missing or null.
QVariant _value(const StorageRow& task, const QString& field, const QVariant& default_value = QString());

// Line breaks as LF (CR LF and a lone CR included), control characters other than tab and LF
// dropped, then backslash, LF, ";" and "," escaped as iCalendar text wants them.
QString _escape(const QString& value);

// One content line cut into physical lines of at most `limit` UTF-8 octets, continuation lines
// starting with one space; never inside a character (a surrogate pair stays together).
QStringList _fold(const QString& line, int limit = 75);

}  // namespace orvel::release
