/*
 * Keeps editorial comments, replies and replacement suggestions in SQL tables, together with the
 * import rounds that brought some of them in. Text is trimmed and checked before a write, and
 * blank dates or authors get defaults. Single adds throw UserError on unusable input, while the
 * batch adds skip such items and return how many rows went in. An import opens one transaction,
 * inserts its round row, passes that row's id to both batch adds, then writes the final counts and
 * commits. Deleting a round follows the same id back to the rows it brought. Anchor moves share
 * the update methods of the two item kinds.
 */
#include "app/core/storage.h"
#include "app/core/storage_internal.h"

#include "app/config/user_error.h"

#include <QHash>
#include <cmath>
#include <limits>
#include <optional>

namespace orvel {

namespace {

// Stands in for a blank author on comments, replies and suggestions added one at a time; the batch
// adds use kEditor instead.
const QString kAuthor = QStringLiteral("Автор");
const QString kEditor = QStringLiteral("Редактор");

// Tests for emptiness alone, so the caller must trim first: a string of spaces passed in raw would
// be kept rather than replaced.
QString or_default(const QString& trimmed, const QString& fallback) {
    return trimmed.isEmpty() ? fallback : trimmed;
}

// File name without its folder, whichever separator the feedback's machine used.
QString file_name_only(const QString& path) {
    // lastIndexOf gives -1 when a separator is absent, so qMax picks the later of the two, and
    // with neither present cut + 1 is 0 and the whole string is kept. For C:\in\a.json the cut is
    // 5 and the result a.json. A path that ends in a separator gives an empty name.
    const qsizetype cut = qMax(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(cut + 1).trimmed();
}

}  // namespace

// Turns a loosely typed value into a signed 64-bit integer by switching on its stored type, so
// nothing is converted by accident. Types not listed, such as bool or an invalid QVariant, give
// nullopt, as does a number that does not fit. Callers must therefore tell nullopt apart from a
// real 0.
std::optional<qint64> review_whole_number(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort:
        return v.toLongLong();
    case QMetaType::ULongLong:
    case QMetaType::ULong: {
        const qulonglong u = v.toULongLong();
        // Values above 9223372036854775807 are refused, because the cast below would turn them
        // into a negative number.
        if (u > qulonglong(std::numeric_limits<qint64>::max())) return std::nullopt;
        return qint64(u);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        // The finite test has to be there for NaN, which compares false with any limit and would
        // slip past the second test into an undefined cast. The limit of 9.0e15 lies below 2^53,
        // the range in which a double holds whole numbers exactly.
        if (!std::isfinite(d) || std::fabs(d) > 9.0e15) return std::nullopt;
        // Drops the fraction toward zero: 2.9 becomes 2 and -2.9 becomes -2.
        return qint64(std::trunc(d));
    }
    case QMetaType::QString: {
        bool ok = false;
        // Text must be a plain decimal integer once trimmed: " 42 " gives 42, but "12.5" and an
        // empty string fail, although a double of 12.5 would be cut to 12.
        const qint64 n = v.toString().trimmed().toLongLong(&ok, 10);
        if (!ok) return std::nullopt;
        return n;
    }
    default:
        return std::nullopt;
    }
}

// ---- Comments and replies ----------------------------------------------------------------

qint64 Storage::add_review_comment(qint64 scene_id, const QString& location, const QString& quote,
                                   const QString& comment, qint64 anchor_start, qint64 anchor_end,
                                   const QString& author, const QString& created_at, const QString& external_id,
                                   qint64 import_id) {
    const QString text = comment.trimmed();
    if (text.isEmpty()) throw UserError(QStringLiteral("Комментарий не может быть пустым."));
    // One stamp fills both created_at and updated_at, so a new comment starts with the two equal.
    // A supplied date is stored as given apart from trimming; its format is not checked here.
    const QString stamp = or_default(created_at.trimmed(), _now());
    return _insert(QStringLiteral("INSERT INTO review_comments (scene_id, location, quote, comment, resolved, "
                                      "created_at, anchor_start, anchor_end, author, updated_at, external_id, "
                                      "import_id) VALUES (?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?)"),
                       {scene_id, location, quote, text, stamp, anchor_start, anchor_end,
                        or_default(author.trimmed(), kAuthor), stamp, external_id.trimmed(), import_id});
}

StorageRows Storage::review_comments(bool include_resolved, std::optional<qint64> scene_id) {
    // The constant WHERE 1 lets either filter below be appended with AND, whether or not the other
    // is present. Values must be added in the same order as their placeholders.
    QString sql = QStringLiteral("SELECT * FROM review_comments WHERE 1");
    QVariantList values;
    if (!include_resolved) sql += QStringLiteral(" AND resolved = 0");
    if (scene_id) {
        sql += QStringLiteral(" AND scene_id = ?");
        values << *scene_id;
    }
    // The comparison yields 0 for open and 1 for resolved rows, so open comments come first, and
    // within each group the highest id leads.
    sql += QStringLiteral(" ORDER BY resolved <> 0, id DESC");
    return _rows(sql, values);
}

std::optional<StorageRow> Storage::review_comment(qint64 comment_id) {
    return _row(QStringLiteral("SELECT * FROM review_comments WHERE id = ?"), {comment_id});
}

// Moves the anchor and refreshes updated_at. Without a quote the stored one stays; an empty string
// is still a value and overwrites it.
void Storage::update_review_anchor(qint64 comment_id, qint64 anchor_start, qint64 anchor_end,
                                   const std::optional<QString>& quote) {
    if (quote)
        _exec(QStringLiteral("UPDATE review_comments SET anchor_start = ?, anchor_end = ?, quote = ?, "
                                    "updated_at = ? WHERE id = ?"),
                     {anchor_start, anchor_end, *quote, _now(), comment_id});
    else
        _exec(QStringLiteral("UPDATE review_comments SET anchor_start = ?, anchor_end = ?, updated_at = ? "
                                    "WHERE id = ?"),
                     {anchor_start, anchor_end, _now(), comment_id});
}

// Applies a batch of anchor shifts in a single transaction, committed after the last move, so the
// anchors of a text are not saved half shifted.
void Storage::move_review_anchors(const QList<ReviewAnchorMove>& moves) {
    auto tx = _transaction();
    for (const ReviewAnchorMove& move : moves) {
        // Comments and suggestions sit in separate tables, so an id alone does not identify the
        // item; this flag chooses the table. Neither call passes a quote.
        if (move.comment) {
            update_review_anchor(move.id, move.start, move.end);
        } else {
            update_review_suggestion_anchor(move.id, move.start, move.end);
        }
    }
    tx.commit();
}

// Sets the state it is given rather than flipping the stored one, so repeating a call leaves the
// comment resolved or open as before and changes just updated_at.
void Storage::toggle_review_comment(qint64 comment_id, bool resolved) {
    _exec(QStringLiteral("UPDATE review_comments SET resolved = ?, updated_at = ? WHERE id = ?"),
                 {resolved ? 1 : 0, _now(), comment_id});
}

// Adds the reply and touches its parent comment in one transaction, with the same time on both, so
// a comment's updated_at also reflects its latest reply. Blank text is refused before the
// transaction opens.
qint64 Storage::add_review_reply(qint64 comment_id, const QString& message, const QString& author) {
    const QString text = message.trimmed();
    if (text.isEmpty()) throw UserError(QStringLiteral("Ответ не может быть пустым."));
    const QString now = _now();
    auto tx = _transaction();
    const qint64 id = _insert(
        QStringLiteral("INSERT INTO review_replies (comment_id, author, message, created_at) VALUES (?, ?, ?, ?)"),
        {comment_id, or_default(author.trimmed(), kAuthor), text, now});
    _exec(QStringLiteral("UPDATE review_comments SET updated_at = ? WHERE id = ?"), {now, comment_id});
    tx.commit();
    return id;
}

StorageRows Storage::review_replies(qint64 comment_id) {
    return _rows(QStringLiteral("SELECT * FROM review_replies WHERE comment_id = ? ORDER BY id"), {comment_id});
}

// Counts replies by comment in one query. Comments without replies produce no group and are
// missing from the hash, so look them up with a default of 0.
QHash<qint64, int> Storage::review_reply_counts(std::optional<qint64> scene_id) {
    QString sql = QStringLiteral("SELECT r.comment_id, COUNT(*) FROM review_replies r");
    QVariantList values;
    if (scene_id) {
        // The scene is matched through the parent comment, which is why the join is added just for
        // this filter.
        sql += QStringLiteral(" JOIN review_comments c ON c.id = r.comment_id WHERE c.scene_id = ?");
        values << *scene_id;
    }
    sql += QStringLiteral(" GROUP BY r.comment_id");
    QHash<qint64, int> counts;
    for (const StorageRow& row : _rows(sql, values)) {
        // Columns are read by position, 0 for the comment id and 1 for the count, so the order in
        // the SELECT must stay as it is.
        counts.insert(row.value(qsizetype(0)).toLongLong(), row.value(qsizetype(1)).toInt());
    }
    return counts;
}

void Storage::delete_review_comment(qint64 comment_id) {
    _exec(QStringLiteral("DELETE FROM review_comments WHERE id = ?"), {comment_id});
}

// ---- Suggestions ---------------------------------------------------------------------------

qint64 Storage::add_review_suggestion(qint64 scene_id, const QString& location, const QString& quote,
                                      const QString& replacement, const QString& note, qint64 anchor_start,
                                      qint64 anchor_end, const QString& author, const QString& created_at,
                                      const QString& external_id, qint64 import_id) {
    const QString fragment = quote.trimmed();
    if (fragment.isEmpty()) throw UserError(QStringLiteral("Исходный фрагмент не может быть пустым."));
    // The replacement is compared untrimmed with the trimmed quote, so a change that adds a space
    // at the end counts as a real one. An empty replacement also passes, as it differs from the
    // non-empty fragment.
    if (replacement == fragment)
        throw UserError(QStringLiteral("Предложенная замена совпадает с исходным текстом."));
    const QString stamp = or_default(created_at.trimmed(), _now());
    return _insert(
        QStringLiteral("INSERT INTO review_suggestions (scene_id, location, quote, replacement, note, status, "
                       "anchor_start, anchor_end, author, created_at, updated_at, external_id, import_id) "
                       "VALUES (?, ?, ?, ?, ?, 'open', ?, ?, ?, ?, ?, ?, ?)"),
        {scene_id, location, fragment, replacement, note.trimmed(), anchor_start, anchor_end,
         or_default(author.trimmed(), kAuthor), stamp, stamp, external_id.trimmed(), import_id});
}

StorageRows Storage::review_suggestions(bool include_closed, std::optional<qint64> scene_id) {
    QString sql = QStringLiteral("SELECT * FROM review_suggestions WHERE 1");
    QVariantList values;
    if (!include_closed) sql += QStringLiteral(" AND status = 'open'");
    if (scene_id) {
        sql += QStringLiteral(" AND scene_id = ?");
        values << *scene_id;
    }
    // Same ordering trick as for comments: open suggestions yield 0 and lead, all other statuses
    // follow together, highest id first.
    sql += QStringLiteral(" ORDER BY status <> 'open', id DESC");
    return _rows(sql, values);
}

std::optional<StorageRow> Storage::review_suggestion(qint64 suggestion_id) {
    return _row(QStringLiteral("SELECT * FROM review_suggestions WHERE id = ?"), {suggestion_id});
}

void Storage::update_review_suggestion_anchor(qint64 suggestion_id, qint64 anchor_start, qint64 anchor_end,
                                              const std::optional<QString>& quote) {
    if (quote)
        _exec(QStringLiteral("UPDATE review_suggestions SET anchor_start = ?, anchor_end = ?, quote = ?, "
                                    "updated_at = ? WHERE id = ?"),
                     {anchor_start, anchor_end, *quote, _now(), suggestion_id});
    else
        _exec(QStringLiteral("UPDATE review_suggestions SET anchor_start = ?, anchor_end = ?, "
                                    "updated_at = ? WHERE id = ?"),
                     {anchor_start, anchor_end, _now(), suggestion_id});
}

void Storage::set_review_suggestion_status(qint64 suggestion_id, const QString& status) {
    // Checked before the write so that an unknown word never reaches the column; the listing above
    // depends on the exact text 'open'.
    if (!is_review_suggestion_status(status))
        throw UserError(QStringLiteral("Неизвестный статус предложения."));
    _exec(QStringLiteral("UPDATE review_suggestions SET status = ?, updated_at = ? WHERE id = ?"),
                 {status, _now(), suggestion_id});
}

void Storage::delete_review_suggestion(qint64 suggestion_id) {
    _exec(QStringLiteral("DELETE FROM review_suggestions WHERE id = ?"), {suggestion_id});
}

// ---- Review rounds ---------------------------------------------------------------------------
//
// Items come from an editor's file: every field goes to a fixed column as a bound value, and
// the item's own resolution or status is not taken over. What an outside file says was settled
// has not been seen by the author yet, so an imported item always arrives open.

namespace {

// True when the item's scene is in the book; each scene is asked for once per batch.
template <typename Ask>
bool scene_known(QHash<qint64, bool>& known, qint64 scene_id, Ask ask) {
    // Negative answers are cached too, so a hundred items for one missing scene cost a single
    // query. The cache belongs to the caller and lives for one batch.
    auto it = known.find(scene_id);
    if (it == known.end()) it = known.insert(scene_id, ask(scene_id));
    return *it;
}

}  // namespace

// Adds a batch and returns the number of rows really inserted. With commit true it runs its own
// transaction; with false it opens none, and the caller must hold one and finish it, as
// import_review_feedback does.
int Storage::add_review_comments(const QList<ReviewImportRow>& items, qint64 import_id, bool commit) {
    std::optional<SqliteDb::Transaction> tx;
    if (commit) tx.emplace(con());
    QHash<qint64, bool> scene_exists;
    const auto ask = [this](qint64 id) {
        // The query selects a constant, so a valid result means the row exists and an invalid one
        // means there is no such scene.
        return _scalar(QStringLiteral("SELECT 1 FROM scenes WHERE id = ?"), {id}).isValid();
    };
    int added = 0;
    for (const ReviewImportRow& item : items) {
        const QString text = item.comment.trimmed();
        // Unusable items are passed over instead of throwing, so one bad entry does not stop the
        // rest. The blank test comes first and saves the scene lookup.
        if (text.isEmpty() || !scene_known(scene_exists, item.scene_id, ask)) continue;
        const QString stamp = or_default(item.created_at.trimmed(), _now());
        // A row that hits a uniqueness conflict is left out and adds 0 to the total. Of three
        // items, one blank and one in conflict, the result is 1.
        added += _exec(
            QStringLiteral("INSERT INTO review_comments (scene_id, location, quote, comment, resolved, created_at, "
                           "anchor_start, anchor_end, author, updated_at, external_id, import_id) "
                           "VALUES (?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING"),
            {item.scene_id, item.location, item.quote, text, stamp, item.anchor_start, item.anchor_end,
             or_default(item.author.trimmed(), kEditor), stamp, item.external_id.trimmed(), import_id});
    }
    if (tx) tx->commit();
    return added;
}

// Works like add_review_comments, including the meaning of commit, with the checks of
// add_review_suggestion turned into skips: a blank quote or a replacement equal to the trimmed
// quote is passed over.
int Storage::add_review_suggestions(const QList<ReviewImportRow>& items, qint64 import_id, bool commit) {
    std::optional<SqliteDb::Transaction> tx;
    if (commit) tx.emplace(con());
    QHash<qint64, bool> scene_exists;
    const auto ask = [this](qint64 id) {
        return _scalar(QStringLiteral("SELECT 1 FROM scenes WHERE id = ?"), {id}).isValid();
    };
    int added = 0;
    for (const ReviewImportRow& item : items) {
        const QString quote = item.quote.trimmed();
        if (quote.isEmpty() || item.replacement == quote || !scene_known(scene_exists, item.scene_id, ask)) continue;
        const QString stamp = or_default(item.created_at.trimmed(), _now());
        added += _exec(
            QStringLiteral("INSERT INTO review_suggestions (scene_id, location, quote, replacement, note, status, "
                           "anchor_start, anchor_end, author, created_at, updated_at, external_id, import_id) "
                           "VALUES (?, ?, ?, ?, ?, 'open', ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING"),
            {item.scene_id, item.location, quote, item.replacement, item.note.trimmed(), item.anchor_start,
             item.anchor_end, or_default(item.author.trimmed(), kEditor), stamp, stamp, item.external_id.trimmed(),
             import_id});
    }
    if (tx) tx->commit();
    return added;
}

// Stores a whole feedback package as one round, all or nothing. The returned id is filled in after
// the commit, so it keeps its initial value when nothing was imported, though imported_at is set
// either way.
ReviewImportResult Storage::import_review_feedback(const QList<ReviewImportRow>& comments,
                                                   const QList<ReviewImportRow>& suggestions, const QString& reviewer,
                                                   const QString& round_label, const QString& package_id,
                                                   const QString& source_file) {
    ReviewImportResult result;
    result.imported_at = _now();
    auto tx = _transaction();
    try {
        // The round row goes in first because the items need its id. Its counts start at 0, since
        // skipped and conflicting items are not known until both batches have run.
        const qint64 round = _insert(
            QStringLiteral("INSERT INTO review_imports (package_id, reviewer, round_label, source_file, "
                           "comment_count, suggestion_count, imported_at) VALUES (?, ?, ?, ?, 0, 0, ?)"),
            {package_id.trimmed(), reviewer.trimmed(), round_label.trimmed(), file_name_only(source_file),
             result.imported_at});
        // Passing false keeps both batches inside this transaction, so a failure in the
        // suggestions also undoes the comments.
        result.comments = add_review_comments(comments, round, false);
        result.suggestions = add_review_suggestions(suggestions, round, false);
        if (result.comments == 0 && result.suggestions == 0) {
            // Nothing came in: the round goes too, and the database is as it was.
            tx.rollback();
            result.comments = result.suggestions = 0;
            return result;
        }
        // Records what was actually inserted, which may be less than the package held.
        _exec(QStringLiteral("UPDATE review_imports SET comment_count = ?, suggestion_count = ? WHERE id = ?"),
                     {result.comments, result.suggestions, round});
        tx.commit();
        result.id = round;
    } catch (...) {
        // Undoes the round and its items, then passes the error on, so the caller never gets a
        // result for a failed import.
        tx.rollback();
        throw;
    }
    return result;
}

StorageRows Storage::review_imports() {
    // The id breaks ties between rounds with the same imported_at, the higher id first.
    return _rows(QStringLiteral("SELECT * FROM review_imports ORDER BY imported_at DESC, id DESC"));
}

std::optional<StorageRow> Storage::review_import(qint64 import_id) {
    return _row(QStringLiteral("SELECT * FROM review_imports WHERE id = ?"), {import_id});
}

// Removes a round with its comments, their replies and its suggestions, whatever their current
// status, so items already resolved go as well. An unknown id returns the untouched default result
// without opening a transaction.
ReviewImportRemoval Storage::delete_review_import(qint64 import_id) {
    ReviewImportRemoval removed;
    if (!review_import(import_id)) return removed;
    auto tx = _transaction();
    try {
        // Replies must go before the comments: they carry no round id and are found through their
        // parent, so once the comments were gone this subquery would match nothing. Their number
        // is not part of the returned result.
        _exec(QStringLiteral("DELETE FROM review_replies WHERE comment_id IN "
                                    "(SELECT id FROM review_comments WHERE import_id = ?)"),
                     {import_id});
        removed.comments = _exec(QStringLiteral("DELETE FROM review_comments WHERE import_id = ?"), {import_id});
        removed.suggestions =
            _exec(QStringLiteral("DELETE FROM review_suggestions WHERE import_id = ?"), {import_id});
        _exec(QStringLiteral("DELETE FROM review_imports WHERE id = ?"), {import_id});
        tx.commit();
    } catch (...) {
        tx.rollback();
        throw;
    }
    return removed;
}

}  // namespace orvel
