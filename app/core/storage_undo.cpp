/*
 * Turns a scene or a whole chapter into an in-memory snapshot, writes such a snapshot back as new
 * rows, and applies a new order of chapters and scenes. The capture methods read live rows, so
 * they have to run while the scene or chapter still exists. They file the records around each
 * scene under that scene's id. Restoring lets the database hand out fresh ids: the captured scene
 * id serves to find those records again, while the inserts point at the new one. Restoring and
 * reordering each run in one transaction, which is rolled back and the exception rethrown if a
 * step fails.
 */
#include "app/core/storage.h"
#include "app/core/storage_internal.h"

#include "app/core/storage_review.h"

#include <QSet>

#include <algorithm>

namespace orvel {

namespace {

// The columns a restored scene takes from its payload. The names come from this list, never
// from the payload's keys, so a payload can only ever fill these columns with bound values.
const QStringList kSceneColumns = {
    QStringLiteral("title"),    QStringLiteral("position"),   QStringLiteral("content"),
    QStringLiteral("updated_at"), QStringLiteral("summary"),  QStringLiteral("goal"),
    QStringLiteral("conflict"), QStringLiteral("location"),   QStringLiteral("time_label"),
    QStringLiteral("pov"),      QStringLiteral("status"),     QStringLiteral("cursor_pos"),
    QStringLiteral("content_html")};

// A missing map key gives an invalid variant and a stored NULL can give a valid one that is null;
// both count as absent. A stored 0 counts as present.
bool present(const QVariant& v) { return v.isValid() && !v.isNull(); }

// The fallback covers an absent value, not an empty one: a stored empty string comes back empty.
QString text_or(const QVariantMap& row, const QString& key, const QString& fallback = QString()) {
    const QVariant v = row.value(key);
    return present(v) ? v.toString() : fallback;
}

// For columns where blank text is no better than none: a blank created_at becomes the time of the
// restore, where text_or would keep it blank.
QString text_or_when_empty(const QVariantMap& row, const QString& key, const QString& fallback) {
    const QString s = text_or(row, key);
    return s.isEmpty() ? fallback : s;
}

// Falls back both when the value is absent and when it does not convert: "abc" with fallback -1
// gives -1, while a stored 0 stays 0.
qint64 whole_or(const QVariantMap& row, const QString& key, qint64 fallback) {
    const QVariant v = row.value(key);
    if (!present(v)) return fallback;
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    return ok ? n : fallback;
}

}  // namespace

// Returns nothing when the scene does not exist, which a caller can tell apart from a scene
// without comments or history. The copied row keeps its old id, because restore_captured looks the
// records up by it.
std::optional<CapturePayload> Storage::capture_scene(qint64 scene_id) {
    const auto row = scene(scene_id);
    if (!row) return std::nullopt;
    CapturePayload payload;
    payload.kind = QStringLiteral("scene");
    payload.data = row->to_map();
    _capture_scene_records(scene_id, payload);
    return payload;
}

std::optional<CapturePayload> Storage::capture_chapter(qint64 chapter_id) {
    const auto row = chapter(chapter_id);
    if (!row) return std::nullopt;
    CapturePayload payload;
    payload.kind = QStringLiteral("chapter");
    payload.data = row->to_map();
    // All scenes share one payload. Each scene's records are filed under its own id, so they do
    // not mix.
    for (const StorageRow& s : scenes(chapter_id)) {
        payload.scenes.append(s.to_map());
        _capture_scene_records(s.id(), payload);
    }
    return payload;
}

// Files threads, suggestions and history under the scene id as decimal text, 42 becoming "42". It
// adds to the payload rather than resetting it, which is what lets capture_chapter call it once
// per scene. Empty lists are filed too.
void Storage::_capture_scene_records(qint64 scene_id, CapturePayload& payload) {
    const QString key = QString::number(scene_id);
    QList<ReviewThread> threads;
    for (const StorageRow& c : review_comments(true, scene_id)) {
        ReviewThread thread;
        thread.comment = c.to_map();
        // Replies travel inside their comment's thread, because the comment gets a new id on
        // restore and the old comment_id would no longer match it.
        for (const StorageRow& r : review_replies(c.id())) thread.replies.append(r.to_map());
        threads.append(std::move(thread));
    }
    QList<QVariantMap> suggestions;
    for (const StorageRow& s : review_suggestions(true, scene_id)) suggestions.append(s.to_map());
    payload.review_threads.insert(key, threads);
    payload.review_suggestions.insert(key, suggestions);
    QList<QVariantMap> history;
    // Read in id order, so restoring adds the entries in the order they were first inserted.
    for (const StorageRow& h : _rows(QStringLiteral("SELECT content, content_html, saved_at, label FROM scene_history "
                                                    "WHERE scene_id = ? ORDER BY id"),
                                     {scene_id}))
        history.append(h.to_map());
    payload.history.insert(key, history);
}

// Columns and values are built side by side and must grow together. An absent column is left out
// of the INSERT, so the table's own default applies instead of an explicit NULL. The chapter comes
// from the argument, since the captured chapter_id may name one that is gone.
qint64 Storage::_restore_scene_row(const QVariantMap& data, qint64 chapter_id) {
    QStringList columns{QStringLiteral("chapter_id")};
    QVariantList values{chapter_id};
    for (const QString& column : kSceneColumns) {
        const QVariant v = data.value(column);
        if (present(v)) {
            columns << column;
            values << v;
        } else if (column == QLatin1String("title")) {
            // The title is the exception to leaving absent columns out: it is written as an empty
            // string.
            columns << column;
            values << QString();
        }
    }
    // One mark per column: chapter_id, title and position give "?, ?, ?".
    const QString marks = QStringList(columns.size(), QStringLiteral("?")).join(QStringLiteral(", "));
    return _insert(QStringLiteral("INSERT INTO scenes (%1) VALUES (%2)").arg(columns.join(QStringLiteral(", ")), marks),
                       values);
}

// The old id finds the lists in the payload and the new id goes into the rows written. No
// transaction is opened here: the one in restore_captured covers these inserts, so a failure also
// undoes the scene row.
void Storage::_restore_scene_records(const CapturePayload& payload, qint64 old_scene_id, qint64 new_scene_id) {
    // Read once, so all comments, replies and suggestions without a creation time share the same
    // one.
    const QString now = _now();
    // The lists hold the newest first; inserting them in that order would hand the oldest item
    // the largest new id and turn the order round after an undo. Oldest first keeps it.
    QList<ReviewThread> threads = payload.threads_of(old_scene_id);
    // Threads captured with ids 9, 7, 4 are inserted as 4, 7, 9. A missing id counts as 0 and goes
    // first, and the stable sort keeps several such entries in their captured order.
    std::stable_sort(threads.begin(), threads.end(), [](const ReviewThread& x, const ReviewThread& y) {
        return whole_or(x.comment, QStringLiteral("id"), 0) < whole_or(y.comment, QStringLiteral("id"), 0);
    });
    QList<QVariantMap> suggestions = payload.suggestions_of(old_scene_id);
    std::stable_sort(suggestions.begin(), suggestions.end(), [](const QVariantMap& x, const QVariantMap& y) {
        return whole_or(x, QStringLiteral("id"), 0) < whole_or(y, QStringLiteral("id"), 0);
    });
    for (const ReviewThread& thread : threads) {
        const QVariantMap& c = thread.comment;
        // The new comment id is kept for the replies below. Absent anchors become -1, which keeps
        // them distinct from an anchor at 0.
        const qint64 comment_id = _insert(
            QStringLiteral("INSERT INTO review_comments (scene_id, location, quote, comment, resolved, created_at, "
                           "anchor_start, anchor_end, author, updated_at, external_id, import_id) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {new_scene_id, text_or(c, QStringLiteral("location")), text_or(c, QStringLiteral("quote")),
             text_or(c, QStringLiteral("comment")), whole_or(c, QStringLiteral("resolved"), 0),
             text_or_when_empty(c, QStringLiteral("created_at"), now), whole_or(c, QStringLiteral("anchor_start"), -1),
             whole_or(c, QStringLiteral("anchor_end"), -1),
             text_or_when_empty(c, QStringLiteral("author"), QStringLiteral("Автор")),
             text_or(c, QStringLiteral("updated_at")), text_or(c, QStringLiteral("external_id")),
             whole_or(c, QStringLiteral("import_id"), 0)});
        for (const QVariantMap& r : thread.replies)
            _insert(
                QStringLiteral("INSERT INTO review_replies (comment_id, author, message, created_at) VALUES (?, ?, ?, ?)"),
                {comment_id, text_or_when_empty(r, QStringLiteral("author"), QStringLiteral("Автор")),
                 text_or(r, QStringLiteral("message")), text_or_when_empty(r, QStringLiteral("created_at"), now)});
    }
    for (const QVariantMap& s : suggestions) {
        // A status that is_review_suggestion_status does not accept, a missing one included, is
        // written as open.
        const QString status = text_or(s, QStringLiteral("status"));
        _insert(
            QStringLiteral("INSERT INTO review_suggestions (scene_id, location, quote, replacement, note, status, "
                           "anchor_start, anchor_end, author, created_at, updated_at, external_id, import_id) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {new_scene_id, text_or(s, QStringLiteral("location")), text_or(s, QStringLiteral("quote")),
             text_or(s, QStringLiteral("replacement")), text_or(s, QStringLiteral("note")),
             is_review_suggestion_status(status) ? status : QStringLiteral("open"),
             whole_or(s, QStringLiteral("anchor_start"), -1), whole_or(s, QStringLiteral("anchor_end"), -1),
             text_or_when_empty(s, QStringLiteral("author"), QStringLiteral("Автор")),
             text_or_when_empty(s, QStringLiteral("created_at"), now), text_or(s, QStringLiteral("updated_at")),
             text_or(s, QStringLiteral("external_id")), whole_or(s, QStringLiteral("import_id"), 0)});
    }
    // History goes through add_history_entry instead of a direct INSERT. saved_at is handed over
    // as the raw variant, so an absent time is not replaced here.
    for (const QVariantMap& h : payload.history_of(old_scene_id))
        add_history_entry({new_scene_id, text_or(h, QStringLiteral("content")), text_or(h, QStringLiteral("content_html")),
                           false, h.value(QStringLiteral("saved_at")), text_or(h, QStringLiteral("label"))});
}

void Storage::restore_captured(const CapturePayload& payload) {
    if (payload.is_empty()) return;
    // One transaction for everything, the fallback chapter included: a restore that fails
    // halfway leaves no half-restored chapter and no orphaned comments behind.
    auto tx = _transaction();
    try {
        if (payload.kind == QLatin1String("scene")) {
            // The scene goes back to its old chapter if that still exists. Otherwise a chapter is
            // added at the end: positions 1, 2, 3 give 4, and an empty table gives 0, because MAX
            // over no rows is NULL.
            qint64 chapter_id = whole_or(payload.data, QStringLiteral("chapter_id"), 0);
            if (!_scalar(QStringLiteral("SELECT 1 FROM chapters WHERE id = ?"), {chapter_id}).isValid())
                chapter_id = _insert(
                    QStringLiteral("INSERT INTO chapters (title, position) VALUES (?, "
                                   "(SELECT COALESCE(MAX(position) + 1, 0) FROM chapters))"),
                    {QStringLiteral("Восстановленное")});
            const qint64 new_id = _restore_scene_row(payload.data, chapter_id);
            _restore_scene_records(payload, whole_or(payload.data, QStringLiteral("id"), 0), new_id);
        } else {
            // Any kind other than scene is restored as a chapter. A captured position puts it back
            // at its old number; without one it goes after the last chapter.
            const QVariant position = payload.data.value(QStringLiteral("position"));
            const qint64 chapter_id =
                present(position)
                    ? _insert(QStringLiteral("INSERT INTO chapters (title, position) VALUES (?, ?)"),
                                  {text_or(payload.data, QStringLiteral("title")), whole_or(payload.data, QStringLiteral("position"), 0)})
                    : _insert(QStringLiteral("INSERT INTO chapters (title, position) VALUES (?, "
                                                 "(SELECT COALESCE(MAX(position) + 1, 0) FROM chapters))"),
                                  {text_or(payload.data, QStringLiteral("title"))});
            for (const QVariantMap& s : payload.scenes) {
                const qint64 new_id = _restore_scene_row(s, chapter_id);
                _restore_scene_records(payload, whole_or(s, QStringLiteral("id"), 0), new_id);
            }
        }
        // The commit stands inside the try, so an exception from it takes the rollback path too.
        tx.commit();
    } catch (...) {
        tx.rollback();
        throw;
    }
}

// Numbers start at 1 and scene numbers run on across chapters: chapter 5 with scenes 10 and 11,
// then chapter 7 with scene 12, gives the chapters 1 and 2 and the scenes 1, 2 and 3. Whatever the
// structure does not mention keeps its present position.
void Storage::apply_structure(const BookStructure& structure) {
    if (structure.isEmpty()) return;
    // Every id is checked before the first write: a scene sent into a chapter that is gone
    // would fail on its reference halfway through the renumbering.
    QSet<qint64> chapters_known;
    for (const StorageRow& r : _rows(QStringLiteral("SELECT id FROM chapters"))) chapters_known.insert(r.id());
    QSet<qint64> scenes_known;
    for (const StorageRow& r : _rows(QStringLiteral("SELECT id FROM scenes"))) scenes_known.insert(r.id());

    auto tx = _transaction();
    try {
        qint64 chapter_position = 1;
        qint64 scene_position = 1;
        for (const StructureEntry& entry : structure) {
            const bool chapter_ok = chapters_known.contains(entry.chapter_id);
            if (chapter_ok)
                _exec(QStringLiteral("UPDATE chapters SET position = ? WHERE id = ?"),
                             {chapter_position, entry.chapter_id});
            // The counter moves on for a skipped entry as well, so later items are numbered by
            // their place in the structure and a gap stays where the unknown one was.
            ++chapter_position;
            for (qint64 scene_id : entry.scene_ids) {
                // Both ids have to be known. A scene listed under an unknown chapter keeps its
                // present chapter and position.
                if (chapter_ok && scenes_known.contains(scene_id))
                    _exec(QStringLiteral("UPDATE scenes SET chapter_id = ?, position = ? WHERE id = ?"),
                                 {entry.chapter_id, scene_position, scene_id});
                ++scene_position;
            }
        }
        tx.commit();
    } catch (...) {
        tx.rollback();
        throw;
    }
}

}  // namespace orvel
