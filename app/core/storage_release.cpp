// Release data of the store: storefront checks, sales reports and their totals, the
// publication calendar and the generated art.

#include "app/core/storage.h"
#include "app/core/storage_internal.h"

#include "app/config/clock.h"
#include "app/config/user_error.h"
#include "app/core/release_records.h"
#include "app/core/sqlite_db.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <QMap>
#include <QSet>
#include <algorithm>
#include <limits>
#include <functional>

namespace orvel {

namespace {

// In this form the order of the text is the order of the dates. The SQL comparisons of due_date
// and the search for the first and last sale date depend on that.
QString iso(const QDate& date) { return date.toString(QStringLiteral("yyyy-MM-dd")); }

// The calendar's reference day: the given ISO date, or today on the store's clock.
QDate as_of_date(const QString& as_of) {
    // Blank text means today; other text must be a readable date, or parse_iso_date throws a
    // UserError.
    if (as_of.trimmed().isEmpty()) return clock::now().date();
    return parse_iso_date(as_of);
}

QString task_category(const QString& category) {
    const QString trimmed = category.trimmed();
    return trimmed.isEmpty() ? DEFAULT_TASK_CATEGORY : trimmed;
}

// The trimmed title is what gets stored, so add_publication_plan can find an existing task by
// plain equality. A title of spaces alone is refused.
QString task_title(const QString& title) {
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty()) throw UserError(QStringLiteral("Укажите название задачи."));
    return trimmed;
}

// The line's sale date in stored form. A line that could not serve the totals is refused,
// with its place in the file, and the import with it.
QString checked_sale_date(const SalesRecord& record, qsizetype index) {
    const QString line = QString::number(index + 1);
    // Blank fingerprints would all be equal to each other, so every such line after the first
    // would be dropped as a duplicate.
    if (record.fingerprint.trimmed().isEmpty()) {
        throw UserError(QStringLiteral("В строке %1 отчёта о продажах нет отпечатка. Отчёт не "
                                       "импортирован, данные не изменены.")
                            .arg(line));
    }
    // The parser's own error does not say which line failed, so it is replaced by one with the
    // line number and the text as it was read.
    try {
        return iso(parse_iso_date(record.sale_date));
    } catch (const UserError&) {
        throw UserError(QStringLiteral("В строке %1 отчёта о продажах дата «%2» не читается. "
                                       "Отчёт не импортирован, данные не изменены.")
                            .arg(line, record.sale_date));
    }
}

// The INSERT of one sales line, prepared once per import. SQLite's failures leave it as the
// store's DatabaseError, like every other statement of the store.
class LineInsert {
public:
    // The statement is built through prepare so that a failure while the member is being
    // initialised is translated too. The connection must outlive this object.
    explicit LineInsert(SqliteDb& db) : statement_(prepare(db)) {}

    // Returns the number of rows inserted: 1 for a new line, 0 when its fingerprint is already
    // stored. import_sales_report counts its duplicates from that 0.
    int run(qint64 import_id, const SalesRecord& record, const QString& sale_date) {
        const QString currency = record.currency.trimmed();
        try {
            // SQLite refuses to bind to a statement that has been stepped and not reset. All nine
            // parameters are bound again on each run, so no value of the previous line remains.
            statement_.reset();
            statement_.bind(1, static_cast<int64_t>(import_id));
            statement_.bind(2, record.source.toStdString());
            statement_.bind(3, sale_date.toStdString());
            statement_.bind(4, record.title.toStdString());
            statement_.bind(5, record.sku.toStdString());
            statement_.bind(6, static_cast<int64_t>(record.units));
            statement_.bind(7, static_cast<int64_t>(record.revenue_minor));
            // A blank currency is stored as RUB, so the line joins the rouble group of its source
            // instead of forming a group without a name. The trimming above likewise keeps " USD"
            // and "USD" together.
            statement_.bind(8, currency.isEmpty() ? std::string("RUB") : currency.toStdString());
            statement_.bind(9, record.fingerprint.toStdString());
            return statement_.exec();
        } catch (const SQLite::Exception& e) {
            // The extended code tells more than the primary one, such as which kind of constraint
            // failed, so it is preferred when there is one.
            throw DatabaseError(e.getExtendedErrorCode() > 0 ? e.getExtendedErrorCode() : e.getErrorCode(),
                                QString::fromUtf8(e.what()));
        }
    }

private:
    static SQLite::Statement prepare(SqliteDb& db) {
        try {
            return SQLite::Statement(
                db.database(),
                "INSERT INTO sales_records (import_id, source, sale_date, title, sku, "
                "units, revenue_minor, currency, fingerprint) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (fingerprint) DO NOTHING");
        } catch (const SQLite::Exception& e) {
            throw DatabaseError(e.getExtendedErrorCode() > 0 ? e.getExtendedErrorCode() : e.getErrorCode(),
                                QString::fromUtf8(e.what()));
        }
    }

    SQLite::Statement statement_;
};

int clamp_limit(int limit, int low, int high) { return std::clamp(limit, low, high); }

// One row per source and currency. SQLite's SUM over integers fails as soon as a running
// sum leaves the 64-bit range, so a total that fits could be refused for the order of its
// lines (the largest amount, then +5, then a refund of -10). Each value is summed as its
// high and low 32-bit halves instead, which no running sum of fewer than 2^31 lines can
// overflow, and the halves are joined in a 128-bit sum; only a final total that does not
// fit is refused.
const QString kSalesGroups = QStringLiteral(
    "SELECT source, currency, SUM(units >> 32) AS units_high, SUM(units & 4294967295) AS units_low, "
    "SUM(revenue_minor >> 32) AS revenue_high, SUM(revenue_minor & 4294967295) AS revenue_low, "
    "MIN(sale_date) AS start_date, MAX(sale_date) AS end_date "
    "FROM sales_records GROUP BY source, currency");

using WideSum = __int128;

// The high half carries the sign and the low half is never negative. An amount of -3 is split into
// -1 and 4294967293, and -1 * 4294967296 + 4294967293 gives -3 again. The name must be the prefix
// of a _high and _low pair in kSalesGroups.
WideSum joined_halves(const StorageRow& group, const QString& name) {
    return WideSum(group.integer(name + QStringLiteral("_high"))) * (WideSum(1) << 32) +
           WideSum(group.integer(name + QStringLiteral("_low")));
}

// The range is checked before the value is narrowed, with both limits allowed. The largest amount,
// then +5, then -10 ends 5 below the maximum and passes.
qint64 fitting_total(WideSum total) {
    if (total > WideSum(std::numeric_limits<qint64>::max()) || total < WideSum(std::numeric_limits<qint64>::min()))
        throw UserError(SALES_OVERFLOW_MESSAGE);
    return qint64(total);
}

// Runs a summing query and turns SQLite's overflow of SUM into the author's sentence.
StorageRows summed_sales(const std::function<StorageRows()>& query) {
    try {
        return query();
    } catch (const DatabaseError& e) {
        // The overflow is recognised by SQLite's message text, so this depends on its wording and
        // on the error's detail carrying it. Any other database error goes on unchanged.
        if (e.detail().contains(QLatin1String("integer overflow"))) throw UserError(SALES_OVERFLOW_MESSAGE);
        throw;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Storefront checks

void Storage::add_release_check(const QString& source, const QString& status, double rating,
                                const QString& price, const QString& note) {
    // Each check is added as a new row, so the earlier checks of a source remain as its history.
    _exec(QStringLiteral("INSERT INTO release_checks (source, status, rating, price, note, "
                         "checked_at) VALUES (?, ?, ?, ?, ?, ?)"),
          {source, status, rating, price, note, _now()});
}

StorageRows Storage::release_checks(int limit) {
    // SQLite takes a negative LIMIT as no limit at all; raising it to 0 makes a negative argument
    // return no rows.
    return _rows(QStringLiteral("SELECT * FROM release_checks ORDER BY id DESC LIMIT ?"),
                 {std::max(limit, 0)});
}

// ---------------------------------------------------------------------------------------
// Sales

QVariantMap Storage::import_sales_report(const ParsedSalesReport& report) {
    // The hash is how a repeated file is recognised, and two reports with blank hashes would pass
    // for the same file.
    if (report.file_hash.trimmed().isEmpty()) {
        throw UserError(
            QStringLiteral("У отчёта о продажах нет контрольной суммы файла. Отчёт не "
                           "импортирован, данные не изменены."));
    }
    // These keys are present in either outcome, and import_id is added on both paths below. For a
    // file already imported, added and duplicates stay 0.
    QVariantMap result{{QStringLiteral("added"), qint64(0)},
                       {QStringLiteral("duplicates"), qint64(0)},
                       {QStringLiteral("skipped"), report.skipped_rows},
                       {QStringLiteral("duplicate_file"), false}};
    const QVariant known =
        _scalar(QStringLiteral("SELECT id FROM sales_imports WHERE file_hash = ?"), {report.file_hash});
    // The same file again writes nothing and answers with the id of its first import.
    if (known.isValid()) {
        result.insert(QStringLiteral("import_id"), known.toLongLong());
        result.insert(QStringLiteral("duplicate_file"), true);
        return result;
    }

    // The import row, its lines and its counts belong together. An exception from a bad line or a
    // failed insert leaves the method before the commit, so none of them is kept.
    auto tx = _transaction();
    // This row comes first because each sales line carries its id; its counts are filled in after
    // the loop.
    const qint64 import_id =
        _insert(QStringLiteral("INSERT INTO sales_imports (source, file_name, file_hash, imported_at) "
                               "VALUES (?, ?, ?, ?)"),
                {sales_source_label(report.records), report.file_name, report.file_hash, _now()});
    qint64 added = 0;
    qint64 duplicates = 0;
    {
        // One statement prepared for all lines: a report may hold 100 000 of them, and preparing
        // the INSERT anew for each line would cost most of the import's time. Only the
        // fingerprint's uniqueness is waived; any other constraint still fails the whole import.
        LineInsert insert(con());
        for (qsizetype i = 0; i < report.records.size(); ++i) {
            const SalesRecord& record = report.records.at(i);
            // The date check runs before the insert of the same line. Duplicates are found both
            // against earlier imports and within this report: the new fingerprints A, B, A give
            // two added and one duplicate.
            if (insert.run(import_id, record, checked_sale_date(record, i)) > 0) {
                ++added;
            } else {
                ++duplicates;
            }
        }
    }
    // The counts are known only now. Being written before the commit, they reach other connections
    // together with the import row.
    _exec(QStringLiteral("UPDATE sales_imports SET record_count = ?, duplicate_count = ?, "
                         "skipped_count = ? WHERE id = ?"),
          {added, duplicates, report.skipped_rows, import_id});
    tx.commit();

    result.insert(QStringLiteral("import_id"), import_id);
    result.insert(QStringLiteral("added"), added);
    result.insert(QStringLiteral("duplicates"), duplicates);
    return result;
}

StorageRows Storage::sales_imports(int limit) {
    return _rows(QStringLiteral("SELECT * FROM sales_imports ORDER BY id DESC LIMIT ?"),
                 {std::max(limit, 0)});
}

// Removing the row also removes its file hash, so import_sales_report will accept the same file
// again. The statement names sales_imports alone; what happens to the lines of the import is up to
// the database schema.
void Storage::delete_sales_import(qint64 import_id) {
    auto tx = _transaction();
    _exec(QStringLiteral("DELETE FROM sales_imports WHERE id = ?"), {import_id});
    tx.commit();
}

namespace {

// Folds the groups into one summary. Units are added over all sources, but revenue stays apart for
// each currency, as amounts in different currencies have no common sum. Without groups the units
// are 0, the dates empty and the list of revenues empty.
QVariantMap totals_of(const StorageRows& groups) {
    // The sum stays wide across groups and is checked once at the end. One source at the 64-bit
    // maximum, a second with 10 and a third with -20 still give a total that fits.
    WideSum units = 0;
    QSet<QString> sources;
    QString start_date;
    QString end_date;
    // The map is ordered by key, so the currencies come out in a steady order; a currency met for
    // the first time starts from 0.
    QMap<QString, WideSum> revenues;
    for (const StorageRow& group : groups) {
        units += joined_halves(group, QStringLiteral("units"));
        sources.insert(group.text(QStringLiteral("source")));
        const QString first = group.text(QStringLiteral("start_date"));
        const QString last = group.text(QStringLiteral("end_date"));
        // An empty start_date means that no group has been seen yet. The rest is a text
        // comparison, which works because import stores the dates in ISO form.
        if (start_date.isEmpty() || first < start_date) start_date = first;
        if (end_date.isEmpty() || last > end_date) end_date = last;
        revenues[group.text(QStringLiteral("currency"))] += joined_halves(group, QStringLiteral("revenue"));
    }
    QVariantList revenue_list;
    for (auto it = revenues.cbegin(); it != revenues.cend(); ++it) {
        revenue_list.append(QVariantMap{{QStringLiteral("currency"), it.key()},
                                        {QStringLiteral("revenue_minor"), fitting_total(it.value())}});
    }
    return {{QStringLiteral("units"), fitting_total(units)},
            {QStringLiteral("sources"), qint64(sources.size())},
            {QStringLiteral("start_date"), start_date},
            {QStringLiteral("end_date"), end_date},
            {QStringLiteral("revenues"), revenue_list}};
}

StorageRows by_source_of(const StorageRows& summed) {
    // The sort keys are kept beside the finished row, so the comparison does not have to look them
    // up and encode them each time.
    struct Group {
        qint64 units;
        StorageRow row;
        // UTF-8 bytes are compared rather than QString, whose UTF-16 order differs for characters
        // beyond U+FFFF.
        QByteArray source;
        QByteArray currency;
    };
    QList<Group> groups;
    for (const StorageRow& group : summed) {
        // Here each group must fit 64 bits by itself. A group above the maximum is refused even
        // when a negative group would bring the total of totals_of back into range, and
        // sales_overview then fails as a whole.
        const qint64 units = fitting_total(joined_halves(group, QStringLiteral("units")));
        const qint64 revenue = fitting_total(joined_halves(group, QStringLiteral("revenue")));
        const QString source = group.text(QStringLiteral("source"));
        const QString currency = group.text(QStringLiteral("currency"));
        groups.append({units,
                       StorageRow::from_pairs({{QStringLiteral("source"), source},
                                               {QStringLiteral("currency"), currency},
                                               {QStringLiteral("units"), units},
                                               {QStringLiteral("revenue_minor"), revenue},
                                               {QStringLiteral("start_date"), group.value(QStringLiteral("start_date"))},
                                               {QStringLiteral("end_date"), group.value(QStringLiteral("end_date"))}}),
                       source.toUtf8(), currency.toUtf8()});
    }
    // Most units first, then source and currency in the store's own (byte) order.
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
        if (a.units != b.units) return a.units > b.units;
        if (a.source != b.source) return a.source < b.source;
        return a.currency < b.currency;
    });
    StorageRows rows;
    rows.reserve(groups.size());
    for (const Group& group : groups) rows.append(group.row);
    return rows;
}

}  // namespace

QVariantMap Storage::sales_totals() { return totals_of(summed_sales([this] { return _rows(kSalesGroups); })); }

StorageRows Storage::sales_by_source() { return by_source_of(summed_sales([this] { return _rows(kSalesGroups); })); }

SalesOverview Storage::sales_overview() {
    // One pass over the sales lines serves both views; on a large history it is the page's cost.
    const StorageRows groups = summed_sales([this] { return _rows(kSalesGroups); });
    // Both views come from the same rows, so they agree with each other; separate calls to
    // sales_totals and sales_by_source could have an import between them.
    return {totals_of(groups), by_source_of(groups)};
}

// ---------------------------------------------------------------------------------------
// Publication calendar

qint64 Storage::add_publication_task(const QString& title, const QString& due_date, const QString& category,
                                     int reminder_days, const QString& note) {
    // The title and the date are checked before anything is written, so a bad value throws and
    // leaves the table as it was.
    const QString clean_title = task_title(title);
    // Parsing and formatting again gives the stored date the one form that the filters compare as
    // text.
    const QString due = iso(parse_iso_date(due_date));
    // One reading of the clock serves both stamps, so created_at and updated_at are equal on a new
    // task.
    const QString now = _now();
    return _insert(QStringLiteral("INSERT INTO publication_tasks (title, category, due_date, reminder_days, "
                                  "note, done, completed_at, created_at, updated_at) "
                                  "VALUES (?, ?, ?, ?, ?, 0, '', ?, ?)"),
                   {clean_title, task_category(category), due, clamp_reminder_days(reminder_days),
                    note.trimmed(), now, now});
}

qint64 Storage::add_publication_task(const PublicationTask& task) {
    // Only these five fields are passed on; the task is always stored as not done.
    return add_publication_task(task.title, task.due_date, task.category, task.reminder_days, task.note);
}

void Storage::update_publication_task(qint64 task_id, const QString& title, const QString& due_date,
                                      const QString& category, int reminder_days, const QString& note) {
    const QString clean_title = task_title(title);
    const QString due = iso(parse_iso_date(due_date));
    // done, completed_at and created_at are left alone, so editing a finished task does not reopen
    // it.
    _exec(QStringLiteral("UPDATE publication_tasks SET title = ?, category = ?, due_date = ?, "
                         "reminder_days = ?, note = ?, updated_at = ? WHERE id = ?"),
          {clean_title, task_category(category), due, clamp_reminder_days(reminder_days), note.trimmed(),
           _now(), task_id});
}

void Storage::set_publication_task_done(qint64 task_id, bool done) {
    const QString now = _now();
    // Marking a finished task as done again moves completed_at to the present moment; reopening it
    // clears that stamp.
    _exec(QStringLiteral("UPDATE publication_tasks SET done = ?, completed_at = ?, "
                         "updated_at = ? WHERE id = ?"),
          {done ? 1 : 0, done ? now : QString(), now, task_id});
}

void Storage::delete_publication_task(qint64 task_id) {
    _exec(QStringLiteral("DELETE FROM publication_tasks WHERE id = ?"), {task_id});
}

std::optional<StorageRow> Storage::publication_task(qint64 task_id) {
    return _row(QStringLiteral("SELECT * FROM publication_tasks WHERE id = ?"), {task_id});
}

StorageRows Storage::publication_tasks(const QString& mode, const QString& as_of, int limit) {
    const TaskMode filter = task_mode_from_text(mode);
    // The day is parsed for every mode, even those that do not use it, so an unreadable as_of is
    // refused in all of them.
    const QDate day = as_of_date(as_of);
    QString where;
    QVariantList values;
    // Each case adds its values in the order of its placeholders, and the limit follows after the
    // switch.
    switch (filter) {
        case TaskMode::All:
            break;
        case TaskMode::Pending:
            where = QStringLiteral("WHERE done = 0 ");
            break;
        // A task due on the 10th with a reminder of 7 days appears from the 3rd on. There is no
        // lower bound, so it stays in the list after its due date until it is done.
        case TaskMode::Reminders:
            // Day arithmetic through julianday: due minus the reminder lies on or before the day.
            where = QStringLiteral("WHERE done = 0 AND julianday(due_date) - reminder_days <= julianday(?) ");
            values.append(iso(day));
            break;
        // A task due on the day itself is not overdue yet.
        case TaskMode::Overdue:
            where = QStringLiteral("WHERE done = 0 AND due_date < ? ");
            values.append(iso(day));
            break;
        // Both ends are included, so the window holds 31 dates: the day itself and the 30 after
        // it.
        case TaskMode::Next30:
            where = QStringLiteral("WHERE done = 0 AND due_date >= ? AND due_date <= ? ");
            values.append(iso(day));
            values.append(iso(day.addDays(30)));
            break;
        case TaskMode::Completed:
            where = QStringLiteral("WHERE done <> 0 ");
            break;
    }
    // The limit is kept within 1 to 2000, so 0 or a negative number still returns one row, unlike
    // in release_checks, where it returns none.
    values.append(clamp_limit(limit, 1, 2000));
    // Sorting by done first puts the open tasks ahead of the finished ones in the mode that shows
    // all; in the other modes the due date decides and the id settles ties.
    return _rows(QStringLiteral("SELECT * FROM publication_tasks ") + where +
                     QStringLiteral("ORDER BY done, due_date, id LIMIT ?"),
                 values);
}

QVariantMap Storage::publication_task_summary(const QString& as_of) {
    const QString day = iso(as_of_date(as_of));
    // A comparison is 0 or 1 in SQLite, so SUM counts the rows where it holds; over an empty table
    // SUM is NULL, which COALESCE turns into 0. ?1 is bound once and used twice. Overdue tasks and
    // those due today are also part of pending.
    const auto counts =
        _row(QStringLiteral("SELECT COUNT(*) AS total, COALESCE(SUM(done = 0), 0) AS pending, "
                            "COALESCE(SUM(done <> 0), 0) AS completed, "
                            "COALESCE(SUM(done = 0 AND due_date < ?1), 0) AS overdue, "
                            "COALESCE(SUM(done = 0 AND due_date = ?1), 0) AS due_today "
                            "FROM publication_tasks"),
             {day});
    QVariantMap summary;
    // The names must match the column aliases of the query, as they serve both to read the row and
    // as keys of the result.
    for (const char* key : {"total", "pending", "completed", "overdue", "due_today"}) {
        summary.insert(QLatin1String(key), counts ? counts->integer(QLatin1String(key)) : qint64(0));
    }
    // Overdue tasks are passed over: the next task is the nearest open one due on the day or
    // later, and the smaller id wins between equal dates.
    const auto next = _row(QStringLiteral("SELECT id, title, due_date FROM publication_tasks "
                                          "WHERE done = 0 AND due_date >= ? ORDER BY due_date, id LIMIT 1"),
                           {day});
    // The key is present in any case; with no coming task it holds an invalid QVariant.
    summary.insert(
        QStringLiteral("next"),
        next ? QVariant(QVariantMap{{QStringLiteral("id"), next->id()},
                                    {QStringLiteral("title"), next->text(QStringLiteral("title"))},
                                    {QStringLiteral("due_date"), next->text(QStringLiteral("due_date"))}})
             : QVariant());
    return summary;
}

// Adds a plan as a whole or not at all: a blank title or an unreadable date in the fifth task
// throws before the commit, and the first four are not kept either.
QVariantMap Storage::add_publication_plan(const QList<PublicationTask>& tasks) {
    const QString now = _now();
    qint64 added = 0;
    qint64 skipped = 0;
    auto tx = _transaction();
    for (const PublicationTask& task : tasks) {
        const QString title = task_title(task.title);
        const QString due = iso(parse_iso_date(task.due_date));
        // A task is the same when its title and due date match, whether it is done or not, and the
        // stored one is not changed. Earlier inserts of this loop are seen too, so a plan naming
        // one task twice adds it once and skips it once.
        const bool exists =
            _scalar(
                QStringLiteral("SELECT 1 FROM publication_tasks WHERE title = ? AND due_date = ? LIMIT 1"),
                {title, due})
                .isValid();
        if (exists) {
            ++skipped;
            continue;
        }
        _insert(QStringLiteral("INSERT INTO publication_tasks (title, category, due_date, "
                               "reminder_days, note, done, completed_at, created_at, updated_at) "
                               "VALUES (?, ?, ?, ?, ?, 0, '', ?, ?)"),
                {title, task_category(task.category), due, clamp_reminder_days(task.reminder_days),
                 task.note.trimmed(), now, now});
        ++added;
    }
    tx.commit();
    return {{QStringLiteral("added"), added}, {QStringLiteral("skipped"), skipped}};
}

// ---------------------------------------------------------------------------------------
// Art

qint64 Storage::add_art_asset(const QString& subject_type, qint64 subject_id, const QString& title,
                              const QString& prompt, const QString& file_path) {
    // The path goes through portable_path before it is stored. A new asset starts with both flags
    // off, so it becomes a reference only through set_art_flag.
    return _insert(QStringLiteral("INSERT INTO art_assets (subject_type, subject_id, title, "
                                  "prompt, file_path, created_at, favorite, \"reference\") "
                                  "VALUES (?, ?, ?, ?, ?, ?, 0, 0)"),
                   {subject_type, subject_id, title, prompt, portable_path(file_path), _now()});
}

StorageRows Storage::art_assets(const QString& subject_type, qint64 subject_id, int limit) {
    QStringList conditions;
    QVariantList values;
    // An empty type or an id of 0 means no filter on that column. Each condition is added together
    // with its value, so the placeholders and values stay in step.
    if (!subject_type.isEmpty()) {
        conditions.append(QStringLiteral("subject_type = ?"));
        values.append(subject_type);
    }
    if (subject_id != 0) {
        conditions.append(QStringLiteral("subject_id = ?"));
        values.append(subject_id);
    }
    // The limit is appended after the filters because its placeholder is the last in the
    // statement.
    values.append(std::max(limit, 0));
    const QString where =
        conditions.isEmpty()
            ? QString()
            : QStringLiteral("WHERE ") + conditions.join(QStringLiteral(" AND ")) + QLatin1Char(' ');
    return _rows(
        QStringLiteral("SELECT * FROM art_assets ") + where + QStringLiteral("ORDER BY id DESC LIMIT ?"),
        values);
}

void Storage::set_art_flag(qint64 asset_id, const QString& flag, bool enabled) {
    const ArtFlag which = art_flag_from_text(flag);
    const auto asset =
        _row(QStringLiteral("SELECT subject_type, subject_id FROM art_assets WHERE id = ?"), {asset_id});
    // For an unknown asset nothing is written and no transaction is opened.
    if (!asset) return;
    auto tx = _transaction();
    // A character has one reference at a time: marking asset 9 clears asset 4 of the same
    // character. This must run before the update below, or it would clear the flag just set.
    // Assets of other subject types can have several references, and switching a flag off touches
    // only the asset itself.
    if (which == ArtFlag::Reference && enabled &&
        asset->text(QStringLiteral("subject_type")) == QLatin1String("character")) {
        _exec(QStringLiteral("UPDATE art_assets SET \"reference\" = 0 "
                             "WHERE subject_type = 'character' AND subject_id = ?"),
              {asset->integer(QStringLiteral("subject_id"))});
    }
    // A column name cannot be a bound parameter, so it is chosen from two literals and the
    // caller's text never enters the statement.
    const QString column =
        which == ArtFlag::Reference ? QStringLiteral("\"reference\"") : QStringLiteral("favorite");
    _exec(QStringLiteral("UPDATE art_assets SET %1 = ? WHERE id = ?").arg(column),
          {enabled ? 1 : 0, asset_id});
    // Clearing the old reference and setting the new one take effect together, so other
    // connections do not see the character without one in between.
    tx.commit();
}

}  // namespace orvel
