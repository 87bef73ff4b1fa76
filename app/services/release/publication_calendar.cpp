/*
 * Lays a fixed release plan over a date and turns release tasks into iCalendar text. Stored rows
 * and unsaved plan tasks are first converted to one common form, CalendarTask, so a single writer
 * serves both. That writer puts out logical lines with escaped texts, and folding and line ends
 * come last, over the finished list. Export builds the full text before it touches the file.
 * Nothing is kept between calls; the plan and the stage list are constants.
 */
#include "app/services/release/publication_calendar.h"

#include "app/config/atomic_file.h"
#include "app/config/clock.h"
#include "app/config/user_error.h"

#include <QCryptographicHash>

#include <algorithm>
#include <optional>

namespace orvel::release {

// RELEASE_PLAN repeats these texts literally, so a renamed stage has to be changed in both places.
const QStringList CATEGORIES{QStringLiteral("Подготовка"), QStringLiteral("Оформление"), QStringLiteral("Публикация"),
                             QStringLiteral("Продвижение"), QStringLiteral("Контроль"), QStringLiteral("Продажи")};

// Days before the release are negative, and the last number before the note is how many days ahead
// of the step to remind. The row of -42 and 3 falls 42 days before the release, with its reminder
// 45 days before.
const QList<ReleasePlanStep> RELEASE_PLAN{
    {-42, QStringLiteral("Подготовка"), QStringLiteral("Закрыть рукопись для финальной вычитки"), 3,
     QStringLiteral("Зафиксировать версию текста и список оставшихся правок.")},
    {-30, QStringLiteral("Оформление"), QStringLiteral("Подготовить обложку и выходные данные"), 3,
     QStringLiteral("Проверить имя автора, название, возрастную маркировку и права на изображения.")},
    {-21, QStringLiteral("Публикация"), QStringLiteral("Завершить аннотацию и метаданные"), 2,
     QStringLiteral("Сверить описание, жанр, ключевые слова, ISBN и сведения об авторе.")},
    {-14, QStringLiteral("Публикация"), QStringLiteral("Загрузить файлы на площадки"), 2,
     QStringLiteral("Проверить требования площадок перед отправкой рукописи и обложки.")},
    {-7, QStringLiteral("Продвижение"), QStringLiteral("Опубликовать анонс релиза"), 1,
     QStringLiteral("Подготовить короткий текст, визуал и ссылки без спама аудитории.")},
    {0, QStringLiteral("Контроль"), QStringLiteral("Проверить выход книги"), 0,
     QStringLiteral("Открыть карточки книги, цену, описание, обложку и доступность покупки.")},
    {3, QStringLiteral("Контроль"), QStringLiteral("Сверить карточки на всех площадках"), 0,
     QStringLiteral("Зафиксировать ошибки карточек и отправить точечные обращения в поддержку.")},
    {7, QStringLiteral("Продвижение"), QStringLiteral("Собрать первые отзывы и вопросы"), 1,
     QStringLiteral("Записать повторяющиеся вопросы читателей и идеи для дальнейших публикаций.")},
    {30, QStringLiteral("Продажи"), QStringLiteral("Импортировать первый отчёт о продажах"), 3,
     QStringLiteral("Загрузить CSV/TSV в ORVEL и сравнить площадки без передачи паролей.")},
};

namespace {

// One task as the writer reads it, from a stored row or an unsaved plan task.
struct CalendarTask {
    // Empty for a plan task that was never saved; `identity` then derives a key from the content.
    std::optional<qint64> id;
    QString title;
    QString category;
    QDate due;
    qint64 reminder_days = 0;
    QString note;
    bool done = false;
};

// Missing or null fields take defaults, while the date and the reminder must be readable, because
// a wrong guess would put the event or its alarm on a wrong day.
CalendarTask from_row(const StorageRow& row) {
    CalendarTask task;
    task.title = _value(row, QStringLiteral("title")).toString().trimmed();
    task.due = parse_iso_date(_value(row, QStringLiteral("due_date")).toString());
    task.category = _value(row, QStringLiteral("category"), DEFAULT_TASK_CATEGORY).toString();
    task.note = _value(row, QStringLiteral("note")).toString();
    task.done = _value(row, QStringLiteral("done"), false).toBool();
    bool ok = false;
    const QVariant reminder = _value(row, QStringLiteral("reminder_days"), 0);
    // Going through text accepts a number stored either as an integer or as a string such as " 3
    // ". Empty text fails the conversion and is refused, unlike a missing field, which counts as
    // 0.
    task.reminder_days = reminder.toString().trimmed().toLongLong(&ok);
    if (!ok) {
        throw UserError(QStringLiteral("Напоминание задачи «%1» не читается: «%2».").arg(task.title, reminder.toString()));
    }
    const QVariant id = _value(row, QStringLiteral("id"), QVariant());
    // Without this test a missing id would become 0, and all such rows would share one UID.
    if (id.isValid() && !id.isNull()) task.id = id.toLongLong();
    return task;
}

CalendarTask from_plan(const PublicationTask& plan) {
    CalendarTask task;
    task.title = plan.title.trimmed();
    task.due = parse_iso_date(plan.due_date);
    task.category = plan.category;
    task.note = plan.note;
    task.reminder_days = plan.reminder_days;
    return task;
}

// The key has to stay the same from one export to the next, so that a calendar program updates the
// event instead of adding another. A stored id survives a new title or date. The hash does not: it
// covers the date and the title, so changing either makes a new event, and tasks of one plan must
// differ in at least one of them. The 20 hex digits kept are 80 bits of the digest.
QString identity(const CalendarTask& task) {
    if (task.id) return QString::number(*task.id);
    const QByteArray text = (task.due.toString(Qt::ISODate) + QLatin1Char('|') + task.title).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex().left(20));
}

QString date_digits(const QDate& date) { return date.toString(QStringLiteral("yyyyMMdd")); }

QString build(const QList<CalendarTask>& tasks, const QString& book_id, const QString& calendar_name,
              const QDateTime& moment) {
    // One stamp is taken for the whole calendar, and a caller that passes `moment` gets the same
    // text for the same tasks.
    const QDateTime at = moment.isValid() ? moment : clock::now();
    const QString stamp = at.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));

    QStringList lines{QStringLiteral("BEGIN:VCALENDAR"), QStringLiteral("VERSION:2.0"),
                      QStringLiteral("PRODID:-//ORVEL//Publication Calendar//RU"), QStringLiteral("CALSCALE:GREGORIAN"),
                      QStringLiteral("METHOD:PUBLISH"), QStringLiteral("X-WR-CALNAME:") + _escape(calendar_name)};
    for (const CalendarTask& task : tasks) {
        // An empty category can still arrive here: `_value` replaces missing and null fields, not
        // empty text, and plan tasks bypass it.
        const QString category = task.category.isEmpty() ? DEFAULT_TASK_CATEGORY : task.category;
        const QString description = task.note.isEmpty() ? category : category + QLatin1Char('\n') + task.note;
        // The end date of an all-day event is exclusive, hence the extra day: a task due on
        // 2025-03-10 runs from 20250310 to 20250311 and fills one day. TRANSPARENT keeps it from
        // marking that day as busy.
        lines << QStringLiteral("BEGIN:VEVENT")
              << QStringLiteral("UID:publication-%1-%2@%3").arg(identity(task), book_id, UID_DOMAIN)
              << QStringLiteral("DTSTAMP:") + stamp
              << QStringLiteral("DTSTART;VALUE=DATE:") + date_digits(task.due)
              << QStringLiteral("DTEND;VALUE=DATE:") + date_digits(task.due.addDays(1))
              // A done task stays a confirmed event marked by its summary: COMPLETED is a
              // to-do's status, which calendar readers refuse in an event.
              << QStringLiteral("SUMMARY:") + _escape(task.done ? QStringLiteral("✓ ") + task.title : task.title)
              << QStringLiteral("DESCRIPTION:") + _escape(description)
              << QStringLiteral("CATEGORIES:") + _escape(category) << QStringLiteral("STATUS:CONFIRMED")
              << QStringLiteral("TRANSP:TRANSPARENT");
        if (!task.done) {
            // A negative count would produce a malformed trigger, so it is treated as 0. The
            // trigger counts back from the start of the event: 3 gives -P3D, and 0 gives -PT0M,
            // the start of the day itself.
            const qint64 days = std::max<qint64>(task.reminder_days, 0);
            lines << QStringLiteral("BEGIN:VALARM")
                  << QStringLiteral("TRIGGER:") + (days == 0 ? QStringLiteral("-PT0M") : QStringLiteral("-P%1D").arg(days))
                  << QStringLiteral("ACTION:DISPLAY")
                  << QStringLiteral("DESCRIPTION:") + _escape(QStringLiteral("ORVEL: ") + task.title)
                  << QStringLiteral("END:VALARM");
        }
        lines << QStringLiteral("END:VEVENT");
    }
    lines << QStringLiteral("END:VCALENDAR");

    QString out;
    for (const QString& line : lines) {
        // Folding works on the already escaped line, since escaping lengthens it. The CR LF is
        // added afterwards and does not count towards the 75 octets.
        for (const QString& physical : _fold(line)) out += physical + QStringLiteral("\r\n");
    }
    return out;
}

}  // namespace

QDate earliest_plan_release(const QDate& today) {
    // Starting from 0 keeps the result from falling before `today` even if the plan had only later
    // steps. Now the minimum is -42, so 2025-01-01 gives 2025-02-12.
    int lead = 0;
    for (const ReleasePlanStep& step : RELEASE_PLAN) lead = std::min(lead, step.days);
    return today.addDays(-lead);
}

QList<PublicationTask> build_release_plan(const QDate& release) {
    QList<PublicationTask> plan;
    for (const ReleasePlanStep& step : RELEASE_PLAN) {
        // Dates are stored as ISO text, the form `from_plan` reads back. A release on 2025-03-01
        // puts the first step on 2025-01-18.
        plan.append({step.title, step.category, release.addDays(step.days).toString(Qt::ISODate), step.reminder_days,
                     step.note});
    }
    return plan;
}

QList<PublicationTask> build_release_plan(const QString& release_iso) {
    return build_release_plan(parse_iso_date(release_iso));
}

QString calendar_text(const StorageRows& tasks, const QString& book_id, const QString& calendar_name,
                      const QDateTime& moment) {
    QList<CalendarTask> read;
    // All rows are read before any text is written, so one unreadable row ends the call with no
    // partial calendar.
    for (const StorageRow& row : tasks) read << from_row(row);
    return build(read, book_id, calendar_name, moment);
}

QString calendar_text(const QList<PublicationTask>& tasks, const QString& book_id, const QString& calendar_name,
                      const QDateTime& moment) {
    QList<CalendarTask> read;
    for (const PublicationTask& task : tasks) read << from_plan(task);
    return build(read, book_id, calendar_name, moment);
}

QString export_calendar(const QString& path, const StorageRows& tasks, const QString& book_id,
                        const QString& calendar_name) {
    // No `moment` is passed, so the file carries the studio clock's time. UTF-8 is also the
    // encoding in which `_fold` measures its lines.
    const QByteArray bytes = calendar_text(tasks, book_id, calendar_name).toUtf8();
    write_file_atomically(path, bytes);
    return path;
}

QVariant _value(const StorageRow& task, const QString& field, const QVariant& default_value) {
    const QVariant value = task.value(field);
    return !value.isValid() || value.isNull() ? default_value : value;
}

QString _escape(const QString& value) {
    QString out;
    out.reserve(value.size() + value.size() / 8);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        switch (c.unicode()) {
            case u'\r':
                // The LF of a CR LF pair is skipped, so the pair gives one break and not two.
                if (i + 1 < value.size() && value.at(i + 1) == u'\n') ++i;
                out += QStringLiteral("\\n");
                break;
            case u'\n': out += QStringLiteral("\\n"); break;
            case u'\\': out += QStringLiteral("\\\\"); break;
            case u';': out += QStringLiteral("\\;"); break;
            case u',': out += QStringLiteral("\\,"); break;
            case u'\t': out += c; break;
            default:
                // CR, LF and tab are control characters too, but the cases above have already
                // dealt with them.
                if (c.category() != QChar::Other_Control) out += c;
        }
    }
    return out;
}

// Length is measured in UTF-8 octets, not characters. After the 8 octets of "SUMMARY:" there is
// room for 33 Cyrillic letters of two octets, 74 in all; the next letter would make 76 and starts
// a new line.
QStringList _fold(const QString& line, int limit) {
    QStringList out;
    QString piece;
    int octets = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        qsizetype units = 1;
        if (line.at(i).isHighSurrogate() && i + 1 < line.size() && line.at(i + 1).isLowSurrogate()) units = 2;
        const QString character = line.mid(i, units);
        const int size = int(character.toUtf8().size());
        // The test on `piece` avoids putting out an empty first line when a single character is
        // already over the limit.
        if (!piece.isEmpty() && octets + size > limit) {
            out << piece;
            piece = QStringLiteral(" ");
            // The leading space counts: 100 ASCII characters become lines of 75 and 26 octets.
            octets = 1;
        }
        piece += character;
        octets += size;
        // Steps over the low surrogate, which was already taken with its high half.
        i += units - 1;
    }
    // The last piece has not been put out yet; an empty line still yields one empty piece.
    out << piece;
    return out;
}

}  // namespace orvel::release
