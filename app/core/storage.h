#pragma once

#include "app/core/count_words.h"
#include "app/core/sqlite_db.h"
#include "app/core/storage_row.h"

#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <optional>

class QThread;

namespace orvel {

Q_DECLARE_LOGGING_CATEGORY(lcStorage)

// The base schema script: every table of the current schema that is not created by a migration
// step, each only if missing, with the indexes that go with them (storage_schema.cpp).
extern const char* const SCHEMA;

// The store's timestamp: local time "YYYY-MM-DD HH:MM:SS" read from orvel::clock.
QString _now();

struct TextStats {
    qint64 words = 0;       // count_words over every scene's plain text
    qint64 characters = 0;  // code points of every scene's plain text (not UTF-16 units)
};

struct DayWritten {
    QString date;  // ISO date
    qint64 written = 0;
};

// One step of the walk over the book: a scene with its chapter, both with all columns.
struct ChapterScene {
    StorageRow chapter;
    StorageRow scene;
};

struct HistoryDocument {
    QString content;
    QString content_html;
};

struct CloseResult {
    bool ok = true;
    QString message;  // a Russian sentence for the window when !ok
};

// The open project's database and every operation on it; one per open project.
//
// Conventions of every operation (all families, all files):
// - Rows: list operations return StorageRows in the stated order (empty when none), single reads
//   std::optional<StorageRow>, adds the new id; updates, moves and deletions return nothing.
// - An id that names no record makes an update, rename, move or deletion a no-op and a single
//   read return nothing.
// - Every write runs as one transaction and is committed before the operation returns. Called
//   inside a transaction that a caller opened on con(), it joins that transaction instead.
// - Failures meant for the author are UserError with a finished Russian sentence; SQLite's own
//   failures are DatabaseError (also a UserError, with the SQLite code and text kept).
// - Text offsets (anchors, cursor positions, search hits) count UTF-16 code units of the scene's
//   plain text `content`, which is what QString counts; -1 means not anchored. `characters` of
//   the statistics counts code points instead (see count_words.h).
// - Thread rule: the store is used on the thread that constructed it (the GUI thread). Any call
//   from another thread is refused with std::logic_error before anything is read or written.
class Storage {
public:
    static inline const QString DB_NAME = QStringLiteral("book.db");
    static constexpr int HISTORY_LIMIT = 100;
    static constexpr int VERSION_LABEL_MAX = 80;
    static constexpr int TAG_NAME_MAX = 48;
    // The scene card: the only names save_scene_details writes.
    static const QStringList SCENE_DETAIL_FIELDS;

    // Opens `project_dir/book.db`, creating it when missing, and brings it to SCHEMA_VERSION.
    // An existing older database is first copied with the online backup to
    // backups/book_before_schema_<v>_to_12_<yyyyMMdd_HHmmss>.db. A newer one is refused
    // before anything is written to it. Any failure closes the connection and throws
    // (UserError/DatabaseError with a Russian message); the file keeps what was committed.
    explicit Storage(const QString& project_dir);
    // Closes like close() and logs a failure.
    ~Storage();
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    // Commits a transaction a caller left open on con() and closes the connection. Never
    // throws: a commit that fails is rolled back, logged and reported in the result.
    CloseResult close() noexcept;
    bool is_open() const { return con_ != nullptr; }

    const QString& project_dir() const { return project_dir_; }
    const QString& db_path() const { return db_path_; }
    // The open connection for callers that run statements of their own (they commit or roll
    // back what they write; one that changes scene text calls _invalidate_text_stats()).
    SqliteDb& con();

    // --- Attached-file paths ------------------------------------------------------------------
    // Stored form: empty -> ""; relative -> unchanged with "/" separators; absolute inside the
    // project folder (links and ".." resolved) -> relative with "/"; other absolute -> unchanged.
    QString portable_path(const QString& value) const;
    // The file a stored path names: empty -> project_dir, absolute -> unchanged, relative ->
    // joined to project_dir. Throws UserError for a relative path that leads outside the folder.
    QString project_path(const QString& value) const;

    // --- Meta -----------------------------------------------------------------------------------
    // The stored text, or `default_value` only when the key has no row.
    QString get_meta(const QString& key, const QString& default_value = {});
    // Stores the value's text form (numbers in decimal); a null value stores "".
    void set_meta(const QString& key, const QVariant& value);

    // --- Chapters -------------------------------------------------------------------------------
    // Book order everywhere: chapters by position then id; a chapter's scenes by position then
    // id. Positions are ordering keys with possible gaps and repeats; scene positions are
    // numbered across the whole book.
    StorageRows chapters();
    std::optional<StorageRow> chapter(qint64 chapter_id);
    qint64 add_chapter(const QString& title);
    void rename_chapter(qint64 chapter_id, const QString& title);
    // Removes the chapter with all its scenes and what hangs on them (review items included).
    void delete_chapter(qint64 chapter_id);
    // Exchanges the chapter with the one `delta` places away; nothing when that is outside.
    void move_chapter(qint64 chapter_id, int delta);

    // --- Scenes ---------------------------------------------------------------------------------
    StorageRows scenes(qint64 chapter_id);
    std::optional<StorageRow> scene(qint64 scene_id);
    // An empty scene at the next book-wide position; the chapter must exist (DatabaseError).
    qint64 add_scene(qint64 chapter_id, const QString& title);
    void rename_scene(qint64 scene_id, const QString& title);
    void set_scene_status(qint64 scene_id, const QString& status);
    // Writes all seven card fields at once: each given value as text, missing/null/empty ones
    // as "". Names outside SCENE_DETAIL_FIELDS are ignored.
    void save_scene_details(qint64 scene_id, const QVariantMap& values);
    // Removes the scene, its review comments (with replies) and suggestions, history, scan hash,
    // tag and plotline links; story promises that pointed at it stay with the reference emptied.
    void delete_scene(qint64 scene_id);
    // Within the scene's chapter, like move_chapter.
    void move_scene(qint64 scene_id, int delta);

    // --- Scene text, history and named versions (storage_text.cpp) ------------------------------
    // The one save of a scene's text. Without `content_html` the stored rich text is kept when
    // the plain text is unchanged and dropped otherwise. Writes nothing when nothing changed and
    // no snapshot is asked. A snapshot records the state being saved (unless the newest entry
    // holds exactly it; never for blank text) and trims automatic entries to HISTORY_LIMIT.
    void save_scene_content(qint64 scene_id, const QString& content, bool snapshot = false,
                            const std::optional<QString>& content_html = std::nullopt);
    // Rows (id, label, saved_at), newest first; an empty label marks an automatic snapshot.
    StorageRows scene_history(qint64 scene_id);
    // Both texts of one entry; two empty texts when there is no such entry.
    HistoryDocument history_document(qint64 history_id);
    // Names the scene's stored text; overwrites the newest entry with the same label (NOCASE).
    qint64 create_scene_version(qint64 scene_id, const QString& label);
    void rename_scene_version(qint64 history_id, const QString& label);
    void delete_scene_version(qint64 history_id);
    // The whole book in the author's order, full rows; chapters without scenes give nothing.
    QList<ChapterScene> iter_scenes();
    // Label normalisation of named versions: white-space runs -> one blank, trimmed, 80 chars.
    static QString normalize_version_label(const QString& label);

    // --- Tags -----------------------------------------------------------------------------------
    // Ordered by name under NOCASE (A-Z folded only, like the uniqueness of tag names).
    QStringList tag_names();
    QStringList scene_tags(qint64 scene_id);
    // Replaces the scene's tags: names trimmed, leading "#" removed, cut to 48 characters,
    // empty ones and case-folded repeats dropped; tags left without a scene are deleted.
    void set_scene_tags(qint64 scene_id, const QStringList& names);

    // --- Writing statistics and scan hashes (storage_stats.cpp) ---------------------------------
    // Whole-book counts, cached until scene text changes.
    TextStats text_stats();
    qint64 total_words();
    qint64 total_characters();
    // Records today's baseline (the current total) unless today already has one.
    void ensure_day_baseline();
    // Words written today: current total minus today's baseline, at least 0.
    qint64 today_written();
    // The last `days` recorded days, oldest first.
    QList<DayWritten> daily_history(int days = 14);
    // Consecutive calendar days with writing up to today (today counts only when above 0).
    int writing_streak();
    // Remembers the caret (UTF-16 offset, at least 0); updated_at is left alone.
    void set_cursor_pos(qint64 scene_id, qint64 position);
    std::optional<QString> scan_hash(qint64 scene_id);
    void set_scan_hash(qint64 scene_id, const QString& content_hash);
    void clear_scan_hashes();

    // Empties the whole-book counts; every operation that changes or removes scene text calls
    // it, and so must a caller that writes scene text through con().
    void _invalidate_text_stats() { text_stats_cache_.reset(); }

    // Review comments and suggestions
    // (storage_review.cpp)

    // Undo of deletions and book order
    // (storage_undo.cpp)

    // Search and replace
    // (storage_search.cpp)

    // Story world
    // (storage_world.cpp)

    // Release data
    // (storage_release.cpp)

protected:
    // Helpers for every operation family. Each checks the thread rule and that the store is
    // open. SQL text is always a literal of the store; values are bound through `?`.
    void _check_thread() const;
    // One statement; returns the number of changed rows.
    int _exec(const QString& sql, const QVariantList& values = {});
    // One INSERT; returns the new id.
    qint64 _insert(const QString& sql, const QVariantList& values = {});
    StorageRows _rows(const QString& sql, const QVariantList& values = {});
    std::optional<StorageRow> _row(const QString& sql, const QVariantList& values = {});
    // First column of the first row; an invalid QVariant when there is no row.
    QVariant _scalar(const QString& sql, const QVariantList& values = {});
    // The write transaction of one operation: `auto tx = _transaction(); ...; tx.commit();`.
    // BEGIN IMMEDIATE (or a savepoint inside an open transaction); leaving the scope without
    // commit() rolls back. Run several writes through one guard so they land together.
    [[nodiscard]] SqliteDb::Transaction _transaction();

private:
    void open_database();
    void copy_before_migration(int stored_version);
    // Exchanges the positions of the item and its partner `delta` places away in `ordered`;
    // repeated positions are first made distinct (keeping the order), so a tie still moves.
    void move_in_list(const StorageRows& ordered, qint64 id, int delta, bool chapters);
    void trim_history(qint64 scene_id);

    QString project_dir_;
    QString db_path_;
    std::unique_ptr<SqliteDb> con_;
    QThread* owner_ = nullptr;
    std::optional<TextStats> text_stats_cache_;
};

}  // namespace orvel
