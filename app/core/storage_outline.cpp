// The book's outline and the per-scene counts behind it and behind the whole-book totals.
//
// Counting reads every scene's plain text once, inside SQLite (the connection's
// `text_counts`); the counts are then kept per scene until the store learns that the text
// changed. A save updates its own scene's counts; any other writer of scene text empties them
// all (`_invalidate_text_stats`).

#include "app/core/storage.h"

namespace orvel {

qsizetype BookOutline::scene_count() const {
    qsizetype n = 0;
    for (const OutlineChapter& chapter : chapters) n += chapter.scenes.size();
    return n;
}

qint64 BookOutline::words() const {
    qint64 n = 0;
    for (const OutlineChapter& chapter : chapters)
        for (const OutlineScene& scene : chapter.scenes) n += scene.words;
    return n;
}

qint64 BookOutline::characters() const {
    qint64 n = 0;
    for (const OutlineChapter& chapter : chapters)
        for (const OutlineScene& scene : chapter.scenes) n += scene.characters;
    return n;
}

std::optional<qint64> BookOutline::first_scene_id() const {
    for (const OutlineChapter& chapter : chapters)
        if (!chapter.scenes.isEmpty()) return chapter.scenes.first().id;
    return std::nullopt;
}

const OutlineScene* BookOutline::find_scene(qint64 scene_id) const {
    for (const OutlineChapter& chapter : chapters)
        for (const OutlineScene& scene : chapter.scenes)
            if (scene.id == scene_id) return &scene;
    return nullptr;
}

const OutlineChapter* BookOutline::find_chapter(qint64 chapter_id) const {
    for (const OutlineChapter& chapter : chapters)
        if (chapter.id == chapter_id) return &chapter;
    return nullptr;
}

// --- The counts ---------------------------------------------------------------------------------

void Storage::_ensure_scene_counts(const QList<qint64>& scene_ids) {
    QList<qint64> missing;
    for (qint64 id : scene_ids)
        if (!scene_counts_.contains(id)) missing << id;
    if (missing.isEmpty()) return;
    const QString counts = QStringLiteral("SELECT id, text_counts(content) AS counts FROM scenes");
    const auto keep = [this](const StorageRow& row) {
        const qint64 packed = row.integer(QStringLiteral("counts"));
        scene_counts_.insert(row.id(), {packed >> 32, packed & 0xffffffff});
    };
    // A few scenes (those saved or replaced since) one by one; many in one pass over the book.
    if (missing.size() <= 8) {
        for (qint64 id : std::as_const(missing))
            if (const auto row = _row(counts + QStringLiteral(" WHERE id = ?"), {id})) keep(*row);
    } else {
        for (const StorageRow& row : _rows(counts)) keep(row);
    }
}

TextStats Storage::text_stats() {
    _check_thread();
    if (!text_stats_cache_) {
        QList<qint64> ids;
        for (const StorageRow& row : _rows(QStringLiteral("SELECT id FROM scenes"))) ids << row.id();
        _ensure_scene_counts(ids);
        TextStats stats;
        for (qint64 id : std::as_const(ids)) {
            const TextStats scene = scene_counts_.value(id);
            stats.words += scene.words;
            stats.characters += scene.characters;
        }
        text_stats_cache_ = stats;
    }
    return *text_stats_cache_;
}

void Storage::_scene_text_saved(qint64 scene_id, const QString& content) {
    const TextStats now{count_words(content), code_point_count(content)};
    const auto before = scene_counts_.constFind(scene_id);
    if (text_stats_cache_ && before != scene_counts_.constEnd()) {
        text_stats_cache_->words += now.words - before->words;
        text_stats_cache_->characters += now.characters - before->characters;
    } else {
        text_stats_cache_.reset();
    }
    scene_counts_.insert(scene_id, now);
}

// --- The outline --------------------------------------------------------------------------------

BookOutline Storage::outline() {
    const StorageRows chapter_rows = _rows(QStringLiteral("SELECT id, title, position FROM chapters ORDER BY position, id"));
    const StorageRows scene_rows =
        _rows(QStringLiteral("SELECT id, chapter_id, title, status, position, updated_at FROM scenes ORDER BY position, id"));
    QList<qint64> ids;
    ids.reserve(scene_rows.size());
    for (const StorageRow& row : scene_rows) ids << row.id();
    _ensure_scene_counts(ids);

    BookOutline outline;
    outline.chapters.reserve(chapter_rows.size());
    QHash<qint64, qsizetype> chapter_index;
    for (const StorageRow& row : chapter_rows) {
        chapter_index.insert(row.id(), outline.chapters.size());
        outline.chapters.append({row.id(), row.text(QStringLiteral("title")), row.integer(QStringLiteral("position")), {}});
    }
    TextStats totals;
    for (const StorageRow& row : scene_rows) {
        const TextStats counts = scene_counts_.value(row.id());
        totals.words += counts.words;
        totals.characters += counts.characters;
        const auto chapter = chapter_index.constFind(row.integer(QStringLiteral("chapter_id")));
        if (chapter == chapter_index.constEnd()) continue;
        outline.chapters[*chapter].scenes.append({row.id(), row.integer(QStringLiteral("chapter_id")),
                                                  row.text(QStringLiteral("title")), row.text(QStringLiteral("status")),
                                                  row.integer(QStringLiteral("position")), counts.words,
                                                  counts.characters, row.text(QStringLiteral("updated_at"))});
    }
    // Every scene was just counted: the whole-book totals come for free.
    text_stats_cache_ = totals;
    return outline;
}

}  // namespace orvel
