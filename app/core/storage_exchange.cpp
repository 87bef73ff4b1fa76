// What the portable exchange with the phone reads from the book and writes into it.

#include "app/core/storage.h"
#include "app/core/storage_internal.h"

namespace orvel {

namespace {

// The scene columns the exchange reads.
const QString kExchangeColumns = QStringLiteral(
    "id, chapter_id, title, position, content, content_html, summary, goal, conflict, location, time_label, pov, "
    "status, updated_at");

// The values in the order of the statements below: chapter_id, title, position, content,
// content_html, summary, goal, conflict, location, pov, time_label, status, updated_at.
QVariantList exchange_values(const ExchangeSceneValues& scene) {
    // Both statements below bind by position, so a column added to them needs its value at the
    // same place here. pov comes before time_label here but after it in kExchangeColumns, so
    // neither list can stand in for the other.
    return {scene.chapter_id,
            scene.title,
            scene.position,
            Utf8Text::of(scene.content),
            Utf8Text::of(scene.content_html),
            Utf8Text::of(scene.summary),
            Utf8Text::of(scene.goal),
            Utf8Text::of(scene.conflict),
            Utf8Text::of(scene.location),
            Utf8Text::of(scene.pov),
            Utf8Text::of(scene.time_label),
            scene.status,
            scene.updated_at};
}

}  // namespace

// The order is by scene position alone, with the id settling ties; chapters are not grouped, so a
// caller that needs them grouped does it by chapter_id.
StorageRows Storage::exchange_scenes() {
    return _rows(QStringLiteral("SELECT ") + kExchangeColumns + QStringLiteral(" FROM scenes ORDER BY position, id"));
}

// Gives the same columns as exchange_scenes, or an empty optional when no scene has this id.
std::optional<StorageRow> Storage::exchange_scene(qint64 scene_id) {
    return _row(QStringLiteral("SELECT ") + kExchangeColumns + QStringLiteral(" FROM scenes WHERE id = ?"), {scene_id});
}

EditorialCounts Storage::editorial_counts() {
    EditorialCounts counts;
    counts.open_comments = _scalar(QStringLiteral("SELECT COUNT(*) FROM review_comments WHERE resolved = 0")).toLongLong();
    counts.open_suggestions =
        _scalar(QStringLiteral("SELECT COUNT(*) FROM review_suggestions WHERE status = 'open'")).toLongLong();
    // A planned promise counts as open too, while a suggestion counts only with the status 'open'.
    counts.open_promises =
        _scalar(QStringLiteral("SELECT COUNT(*) FROM story_promises WHERE status IN ('open', 'planned')")).toLongLong();
    return counts;
}

// The returned id can differ from the given one: if 7 is asked for and no chapter 7 exists, a new
// chapter gets its own id. Scenes must be attached to the returned id.
qint64 Storage::put_exchange_chapter(qint64 chapter_id, const QString& title, qint64 position) {
    // An UPDATE that matches no row is no error in SQL, so the chapter is looked up first.
    if (chapter_id > 0 && _scalar(QStringLiteral("SELECT 1 FROM chapters WHERE id = ?"), {chapter_id}).isValid()) {
        _exec(QStringLiteral("UPDATE chapters SET title = ?, position = ? WHERE id = ?"), {title, position, chapter_id});
        return chapter_id;
    }
    return _insert(QStringLiteral("INSERT INTO chapters (title, position) VALUES (?, ?)"), {title, position});
}

// updated_at is stored as the caller gives it and is not replaced by the store's own time.
qint64 Storage::add_exchange_scene(const ExchangeSceneValues& scene) {
    return _insert(QStringLiteral("INSERT INTO scenes (chapter_id, title, position, content, content_html, summary, goal, "
                                  "conflict, location, pov, time_label, status, updated_at) "
                                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                   exchange_values(scene));
}

void Storage::update_exchange_scene(qint64 scene_id, const ExchangeSceneValues& scene) {
    QVariantList values = exchange_values(scene);
    // The id is the fourteenth value and must stay last, for the closing WHERE id = ?.
    values << scene_id;
    _exec(QStringLiteral("UPDATE scenes SET chapter_id = ?, title = ?, position = ?, content = ?, content_html = ?, "
                         "summary = ?, goal = ?, conflict = ?, location = ?, pov = ?, time_label = ?, status = ?, "
                         "updated_at = ? WHERE id = ?"),
          values);
}

}  // namespace orvel
