/*
 * Checks and converts what callers hand over before it is stored or used in a query: amounts,
 * filter names, dates and story promises. The functions keep no state; input that breaks a rule
 * ends in a UserError, so a caller gets either a usable value or an exception. Promise validation
 * is the longest path: it trims the fields, resolves both scene references through the caller's
 * lookup, and then checks the rule that ties the status to the payoff scene.
 */
#include "app/core/release_records.h"

#include "app/config/user_error.h"

#include <QSet>
#include <algorithm>
#include <cmath>

namespace orvel {

qint64 add_minor_units(qint64 total, qint64 amount) {
    qint64 sum = 0;
    // The builtin reports whether the sum fits, so signed overflow, which C++ leaves undefined,
    // does not take place. A negative total that falls below the range is refused too.
    if (__builtin_add_overflow(total, amount, &sum)) {
        throw UserError(SALES_OVERFLOW_MESSAGE);
    }
    return sum;
}

QString sales_source_label(const QList<SalesRecord>& records) {
    QSet<QString> seen;
    QList<QString> sources;
    for (const SalesRecord& record : records) {
        // The set answers quickly whether a source was met, while the list holds each one once for
        // sorting. Names are compared exactly, so a difference in case makes two sources.
        if (!seen.contains(record.source)) {
            seen.insert(record.source);
            sources.append(record.source);
        }
    }
    // QString compares UTF-16 units, which puts characters above the surrogate range before
    // those outside the BMP; the label is ordered by code point.
    std::sort(sources.begin(), sources.end(),
              [](const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); });
    // Cut after sorting, so the label does not depend on the order of the report's lines. Sources
    // A to E give "A, B, C +2"; no records give an empty text.
    QStringList label = sources.mid(0, 3);
    QString text = label.join(QStringLiteral(", "));
    if (sources.size() > 3) text += QStringLiteral(" +%1").arg(sources.size() - 3);
    return text;
}

TaskMode task_mode_from_text(const QString& mode) {
    static const QList<std::pair<QString, TaskMode>> modes{
        {QStringLiteral("all"), TaskMode::All},
        {QStringLiteral("pending"), TaskMode::Pending},
        {QStringLiteral("reminders"), TaskMode::Reminders},
        {QStringLiteral("overdue"), TaskMode::Overdue},
        {QStringLiteral("next30"), TaskMode::Next30},
        {QStringLiteral("completed"), TaskMode::Completed},
    };
    // The match is exact: a padded or capitalised name is refused.
    for (const auto& [name, value] : modes) {
        if (name == mode) return value;
    }
    throw UserError(QStringLiteral("Неизвестный фильтр календаря."));
}

QDate parse_iso_date(const QString& text) {
    const QString trimmed = text.trimmed();
    // Exactly four, two and two digits, as the store writes dates; a report import reads
    // every line's date through here, so no regular expression or format parser.
    const auto digits = [&trimmed](qsizetype from, qsizetype count) {
        // -1 marks a character outside 0 to 9 and cannot be confused with a parsed value, since a
        // sign is itself refused. Digits of other scripts fail as well.
        int value = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            const QChar c = trimmed.at(i);
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return -1;
            value = value * 10 + (c.unicode() - '0');
        }
        return value;
    };
    QDate date;
    // The size goes first because `at` needs the index to exist, here and in `digits`.
    if (trimmed.size() == 10 && trimmed.at(4) == QLatin1Char('-') && trimmed.at(7) == QLatin1Char('-')) {
        const int year = digits(0, 4);
        const int month = digits(5, 2);
        const int day = digits(8, 2);
        if (year >= 0 && month >= 0 && day >= 0) date = QDate(year, month, day);
    }
    // Catches both a wrong shape, which leaves the default invalid date, and digits that name no
    // day, such as 2025-02-30.
    if (!date.isValid()) {
        throw UserError(
            QStringLiteral("Дата «%1» не читается. Укажите дату в виде ГГГГ-ММ-ДД.").arg(trimmed));
    }
    return date;
}

// Clamped while still 64 bits wide, so the cast to int loses nothing: 400 gives 90, -5 gives 0.
int clamp_reminder_days(qint64 days) { return static_cast<int>(std::clamp<qint64>(days, 0, 90)); }

namespace {

const QString kSceneGone = QStringLiteral("Выбранная сцена больше не существует.");

// Nothing, the empty text, 0 and "0" mean no scene; anything else must name a scene.
std::optional<qint64> scene_reference(const QVariant& value,
                                      const std::function<bool(qint64)>& scene_exists) {
    if (!value.isValid() || value.isNull()) return std::nullopt;
    qint64 id = 0;
    bool ok = false;
    switch (value.metaType().id()) {
        case QMetaType::QString:
        case QMetaType::QByteArray: {
            const QString text = value.toString().trimmed();
            if (text.isEmpty()) return std::nullopt;
            id = text.toLongLong(&ok);
            break;
        }
        case QMetaType::Double:
        case QMetaType::Float: {
            const double number = value.toDouble();
            // Beyond ±2^62 no scene id can be meant, and the cast below would be undefined.
            ok = std::abs(number) < 4.6e18 && number == std::trunc(number);
            if (ok) id = static_cast<qint64>(number);
            break;
        }
        default:
            id = value.toLongLong(&ok);
            break;
    }
    if (!ok) throw UserError(kSceneGone);
    // Settled before the lookup, so `scene_exists` is not asked about 0; a negative id is.
    if (id == 0) return std::nullopt;
    if (!scene_exists(id)) throw UserError(kSceneGone);
    return id;
}

}  // namespace

ValidStoryPromise validate_story_promise(const StoryPromiseDraft& draft,
                                         const std::function<bool(qint64)>& scene_exists) {
    ValidStoryPromise valid;
    valid.title = draft.title.trimmed();
    if (valid.title.isEmpty()) {
        throw UserError(QStringLiteral("Укажите, что история обещает читателю."));
    }
    valid.status = draft.status.trimmed();
    if (!STORY_PROMISE_STATUSES.contains(valid.status)) {
        throw UserError(QStringLiteral("Неизвестный статус сюжетного обещания."));
    }
    valid.setup_scene_id = scene_reference(draft.setup_scene_id, scene_exists);
    valid.payoff_scene_id = scene_reference(draft.payoff_scene_id, scene_exists);
    // Needs both references resolved first: a payoff given as "0" has become nothing by now and
    // counts as missing.
    if (valid.status == QLatin1String("paid") && !valid.payoff_scene_id) {
        throw UserError(QStringLiteral("Для статуса «Раскрыто» укажите сцену-развязку."));
    }
    valid.kind = draft.kind.trimmed();
    // Unlike the title, a blank kind is filled in instead of refused.
    if (valid.kind.isEmpty()) valid.kind = DEFAULT_PROMISE_KIND;
    valid.note = draft.note.trimmed();
    return valid;
}

PromiseFilter promise_filter_from_text(const QString& status) {
    static const QList<std::pair<QString, PromiseFilter>> filters{
        {QStringLiteral("all"), PromiseFilter::All},
        {QStringLiteral("unresolved"), PromiseFilter::Unresolved},
        {QStringLiteral("open"), PromiseFilter::Open},
        {QStringLiteral("planned"), PromiseFilter::Planned},
        {QStringLiteral("paid"), PromiseFilter::Paid},
        {QStringLiteral("dropped"), PromiseFilter::Dropped},
    };
    for (const auto& [name, value] : filters) {
        if (name == status) return value;
    }
    throw UserError(QStringLiteral("Неизвестный фильтр сюжетных обещаний."));
}

ArtFlag art_flag_from_text(const QString& flag) {
    if (flag == QLatin1String("favorite")) return ArtFlag::Favorite;
    if (flag == QLatin1String("reference")) return ArtFlag::Reference;
    throw UserError(QStringLiteral("Неизвестная отметка арта"));
}

}  // namespace orvel
