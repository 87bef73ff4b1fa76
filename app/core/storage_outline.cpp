// The book's outline and the per-scene counts behind it and behind the whole-book totals.
//
// Counting reads every scene's plain text once, inside SQLite (the connection's
// `text_counts`); the counts are then kept per scene until the scene's row changes (a save
// puts its own counts back at once) or another connection commits. The outline itself is kept
// while the connection's stamp stays the same, so the many readers of one opening share one
// read.

#include "app/core/storage.h"

#include <QDateTime>
#include <QFileInfo>

#include <mutex>
#include <vector>
#include <system_error>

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

void Storage::_check_kept_counts(const SqliteDb::ContentStamp& stamp) {
    // Our own writes are seen row by row; these three are not.
    if (stamp.data_version != counts_stamp_.data_version || stamp.schema_version != counts_stamp_.schema_version ||
        stamp.temp_schema_version != counts_stamp_.temp_schema_version) {
        scene_counts_.clear();
    }
    counts_stamp_ = stamp;
}

namespace {

// Books with fewer scenes than this are counted when first asked, as any later change is.
constexpr qint64 kFirstCountScenes = 9;

QHash<qint64, TextStats> count_every_scene(const QString& db_path) {
    // A commit of the store waits for this read and this read for a commit under way; the
    // store never waits for the pass while it holds the file (not inside a transaction).
    SqliteDb db(db_path, SqliteDb::Mode::ReadOnly);
    QHash<qint64, TextStats> counts;
    for (const StorageRow& row : db.query(QStringLiteral("SELECT id, text_counts(content) AS counts FROM scenes"))) {
        const qint64 packed = row.integer(QStringLiteral("counts"));
        counts.insert(row.id(), {packed >> 32, packed & 0xffffffff});
    }
    return counts;
}

// A count begun before the book's store opened, with the file's mark from before it began.
struct EarlyCount {
    QString db_path;
    QByteArray mark;
    std::future<QHash<qint64, TextStats>> counts;
};

std::mutex& early_count_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<EarlyCount>& early_count() {
    static std::optional<EarlyCount> count;
    return count;
}

// Counts that came too early for their file: their threads end in their own time (at the latest
// when the program ends), never inside an opening.
std::vector<std::future<QHash<qint64, TextStats>>>& dropped_early_counts() {
    static std::vector<std::future<QHash<qint64, TextStats>>> dropped;
    return dropped;
}

// The early count of `db_path` if there is one, handed over once.
std::optional<EarlyCount> take_early_count(const QString& db_path) {
    const std::lock_guard lock(early_count_mutex());
    std::optional<EarlyCount>& kept = early_count();
    if (!kept || kept->db_path != db_path) return std::nullopt;
    return std::exchange(kept, std::nullopt);
}

}  // namespace

QByteArray Storage::_file_mark(const QString& db_path) {
    // Any commit grows or rewrites the log or rewrites the book; an empty log holds nothing.
    QByteArray mark;
    for (const QString& path : {db_path, db_path + QStringLiteral("-wal"), db_path + QStringLiteral("-journal")}) {
        const QFileInfo file(path);
        if (!file.exists() || (path != db_path && file.size() == 0)) {
            mark += "-;";
            continue;
        }
        mark += QByteArray::number(file.size()) + ',' +
                QByteArray::number(file.lastModified().toMSecsSinceEpoch()) + ',' +
                QByteArray::number(file.metadataChangeTime().toMSecsSinceEpoch()) + ';';
    }
    return mark;
}

void Storage::start_early_count(const QString& db_path) {
    EarlyCount count{db_path, _file_mark(db_path), {}};
    try {
        count.counts = std::async(std::launch::async, &count_every_scene, db_path);
    } catch (const std::system_error& error) {
        qCInfo(lcStorage) << "No thread for the early count of the texts:" << error.what();
        return;
    }
    const std::lock_guard lock(early_count_mutex());
    // One at a time: an older one nobody took is dropped.
    if (early_count()) dropped_early_counts().push_back(std::move(early_count()->counts));
    early_count() = std::move(count);
}

void Storage::_start_first_count() {
    std::optional<EarlyCount> early = take_early_count(db_path_);
    if (_scalar(QStringLiteral("SELECT count(*) FROM scenes")).toLongLong() < kFirstCountScenes) {
        if (early) {
            const std::lock_guard lock(early_count_mutex());
            dropped_early_counts().push_back(std::move(early->counts));
        }
        return;
    }
    FirstCount pass;
    pass.stamp = counts_stamp_;
    pass.scene_row_changes = scene_row_changes_;
    // Counted before this connection opened: only while nobody wrote the file in between.
    if (early && early->mark == opened_file_mark_ && !early->mark.isEmpty()) {
        pass.counts = std::move(early->counts);
        first_count_ = std::move(pass);
        return;
    }
    if (early) {
        const std::lock_guard lock(early_count_mutex());
        dropped_early_counts().push_back(std::move(early->counts));
    }
    try {
        pass.counts = std::async(std::launch::async, &count_every_scene, db_path_);
    } catch (const std::system_error& error) {
        qCInfo(lcStorage) << "No thread for the first count of the texts:" << error.what();
        return;
    }
    first_count_ = std::move(pass);
}

void Storage::_adopt_first_counts() {
    // Inside a transaction this connection may hold the lock the pass waits for: not now.
    if (!first_count_ || con_->in_transaction()) return;
    FirstCount pass = std::move(*first_count_);
    first_count_.reset();
    QHash<qint64, TextStats> counted;
    try {
        counted = pass.counts.get();
    } catch (const std::exception& error) {
        qCInfo(lcStorage) << "The first count of the texts is done on the store's connection:" << error.what();
        return;
    }
    // The pass read the file at some moment since it began: the same texts as this connection
    // sees when no other connection committed, the schema stayed and no scene row changed here.
    const SqliteDb::ContentStamp now = con_->content_stamp();
    if (now.data_version != pass.stamp.data_version || now.schema_version != pass.stamp.schema_version ||
        now.temp_schema_version != pass.stamp.temp_schema_version || scene_row_changes_ != pass.scene_row_changes) {
        return;
    }
    for (auto it = counted.cbegin(); it != counted.cend(); ++it)
        if (!scene_counts_.contains(it.key())) scene_counts_.insert(it.key(), it.value());
}

QHash<qint64, TextStats> Storage::_scene_counts(const QList<qint64>& scene_ids) {
    QList<qint64> missing;
    for (qint64 id : scene_ids)
        if (!scene_counts_.contains(id)) missing << id;
    if (missing.isEmpty()) return scene_counts_;
    if (first_count_) {
        _adopt_first_counts();
        missing.clear();
        for (qint64 id : scene_ids)
            if (!scene_counts_.contains(id)) missing << id;
        if (missing.isEmpty()) return scene_counts_;
    }
    QHash<qint64, TextStats> counted = scene_counts_;
    const QString counts = QStringLiteral("SELECT id, text_counts(content) AS counts FROM scenes");
    const auto keep = [&counted](const StorageRow& row) {
        const qint64 packed = row.integer(QStringLiteral("counts"));
        counted.insert(row.id(), {packed >> 32, packed & 0xffffffff});
    };
    // A few scenes (those saved or replaced since) one by one; many in one pass over the book.
    if (missing.size() <= 8) {
        for (qint64 id : std::as_const(missing))
            if (const auto row = _row(counts + QStringLiteral(" WHERE id = ?"), {id})) keep(*row);
    } else {
        for (const StorageRow& row : _rows(counts)) keep(row);
    }
    if (!con_->in_transaction()) scene_counts_ = counted;
    return counted;
}

TextStats Storage::text_stats() {
    _check_thread();
    const SqliteDb::ContentStamp stamp = con_->content_stamp();
    if (text_stats_cache_ && text_stats_stamp_ == stamp) return *text_stats_cache_;
    _check_kept_counts(stamp);
    QList<qint64> ids;
    for (const StorageRow& row : _rows(QStringLiteral("SELECT id FROM scenes"))) ids << row.id();
    const QHash<qint64, TextStats> counts = _scene_counts(ids);
    TextStats stats;
    for (qint64 id : std::as_const(ids)) {
        const TextStats scene = counts.value(id);
        stats.words += scene.words;
        stats.characters += scene.characters;
    }
    if (!con_->in_transaction()) {
        text_stats_cache_ = stats;
        text_stats_stamp_ = stamp;
    }
    return stats;
}

void Storage::_scene_text_saved(qint64 scene_id, const QString& content) {
    // Inside a caller's transaction the save may still be taken back: the row's change has
    // dropped the old counts, and the next read counts whatever text is then stored.
    if (con_->in_transaction()) return;
    scene_counts_.insert(scene_id, {count_words(content), code_point_count(content)});
}

// --- The outline --------------------------------------------------------------------------------

BookOutline Storage::outline() {
    _check_thread();
    const SqliteDb::ContentStamp stamp = con_->content_stamp();
    if (outline_cache_ && outline_stamp_ == stamp) return *outline_cache_;
    _check_kept_counts(stamp);

    const StorageRows chapter_rows = _rows(QStringLiteral("SELECT id, title, position FROM chapters ORDER BY position, id"));
    const StorageRows scene_rows =
        _rows(QStringLiteral("SELECT id, chapter_id, title, status, position, updated_at FROM scenes ORDER BY position, id"));
    QList<qint64> ids;
    ids.reserve(scene_rows.size());
    for (const StorageRow& row : scene_rows) ids << row.id();
    const QHash<qint64, TextStats> counts = _scene_counts(ids);

    BookOutline outline;
    outline.chapters.reserve(chapter_rows.size());
    QHash<qint64, qsizetype> chapter_index;
    for (const StorageRow& row : chapter_rows) {
        chapter_index.insert(row.id(), outline.chapters.size());
        outline.chapters.append({row.id(), row.text(QStringLiteral("title")), row.integer(QStringLiteral("position")), {}});
    }
    TextStats totals;
    for (const StorageRow& row : scene_rows) {
        const TextStats scene = counts.value(row.id());
        totals.words += scene.words;
        totals.characters += scene.characters;
        const auto chapter = chapter_index.constFind(row.integer(QStringLiteral("chapter_id")));
        if (chapter == chapter_index.constEnd()) continue;
        outline.chapters[*chapter].scenes.append({row.id(), row.integer(QStringLiteral("chapter_id")),
                                                  row.text(QStringLiteral("title")), row.text(QStringLiteral("status")),
                                                  row.integer(QStringLiteral("position")), scene.words,
                                                  scene.characters, row.text(QStringLiteral("updated_at"))});
    }
    if (!con_->in_transaction()) {
        outline_cache_ = outline;
        outline_stamp_ = stamp;
        // Every scene was just counted: the whole-book totals come for free.
        text_stats_cache_ = totals;
        text_stats_stamp_ = stamp;
    }
    return outline;
}

}  // namespace orvel
