#pragma once

#include "app/core/capture_payload.h"
#include "app/core/count_words.h"
#include "app/core/release_records.h"
#include "app/core/scene_writer.h"
#include "app/core/sqlite_db.h"
#include "app/core/storage_outline.h"
#include "app/core/storage_review.h"
#include "app/core/storage_row.h"
#include "app/core/storage_search.h"

#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QHash>
#include <QVariantMap>
#include <future>
#include <memory>
#include <optional>

class QThread;

namespace orvel {

Q_DECLARE_LOGGING_CATEGORY(lcStorage)

// The base schema script: every table of the current schema that is not created by a migration
// step, each only if missing, with the indexes that go with them (storage_schema.cpp).
extern const char* const SCHEMA;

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

// One entry of a scene's history as `add_history_entry` writes it. `content` and
// `content_html` are the entry's texts (each a QString or a Utf8Text); with `copy_scene_text`
// they are left out and the scene's stored texts are copied as they are.
struct HistoryEntry {
    qint64 scene_id = 0;
    QVariant content;
    QVariant content_html;
    bool copy_scene_text = false;
    QVariant saved_at;
    QString label;
};

// A scene of the portable exchange as the merge writes it: its place, both texts, the card
// fields and the status.
struct ExchangeSceneValues {
    qint64 chapter_id = 0;
    QString title;
    qint64 position = 0;
    QString content;
    QString content_html;
    QString summary;
    QString goal;
    QString conflict;
    QString location;
    QString pov;
    QString time_label;
    QString status;
    QString updated_at;
};

// The open editorial work the exchange file reports.
struct EditorialCounts {
    qint64 open_comments = 0;
    qint64 open_suggestions = 0;
    qint64 open_promises = 0;
};

// The sales totals and the per-source rows of `sales_totals` and `sales_by_source`.
struct SalesOverview {
    QVariantMap totals;
    StorageRows by_source;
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
//   inside a Storage::Batch, it joins the batch's transaction instead.
// - Failures meant for the author are UserError with a finished Russian sentence; SQLite's own
//   failures are DatabaseError (also a UserError, with the SQLite code and text kept).
// - Text offsets (anchors, cursor positions, search hits) count UTF-16 code units of the scene's
//   plain text `content`, which is what QString counts; -1 means not anchored. `characters` of
//   the statistics counts code points instead (see count_words.h).
// - Thread rule: the store is used on the thread that constructed it (the GUI thread). Any call
//   from another thread is refused with std::logic_error before anything is read or written,
//   except the store's own writer thread while it runs a queued save (queue_scene_content).
class Storage {
public:
    static inline const QString DB_NAME = QStringLiteral("book.db");
    static constexpr int HISTORY_LIMIT = 100;
    static constexpr int VERSION_LABEL_MAX = 80;
    static constexpr int TAG_NAME_MAX = 48;
    // The scene card: the only names save_scene_details writes.
    static const QStringList SCENE_DETAIL_FIELDS;

    // Begins the first count of the texts of the book at `db_path` on a connection of its own
    // before any store of it opens (at start-up, while the window is built). The next store
    // opened on that file takes it in place of its own first count when the file (and its
    // write-ahead log) stands as it stood when the count began; otherwise it counts as usual.
    static void start_early_count(const QString& db_path);

    // Opens `project_dir/book.db`, creating it when missing, and brings it to SCHEMA_VERSION.
    // An existing older database is first copied with the online backup to
    // backups/book_before_schema_<v>_to_12_<yyyyMMdd_HHmmss>.db. A newer one is refused
    // before anything is written to it. Any failure closes the connection and throws
    // (UserError/DatabaseError with a Russian message); the file keeps what was committed.
    // `access` says what the opening may do to the folder: `Create` makes a missing book.db (a
    // new book), `Existing` refuses to (an opening must never put an empty book where a book
    // was), `ReadOnly` writes nothing at all (a book at an older schema is refused, since it
    // cannot be brought up to date).
    enum class Access { Create, Existing, ReadOnly };
    explicit Storage(const QString& project_dir, Access access = Access::Create);
    bool read_only() const { return access_ == Access::ReadOnly; }
    // Closes like close() and logs a failure.
    ~Storage();
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    // Commits a transaction left open on the connection and closes the connection. Never
    // throws: a commit that fails is rolled back, logged and reported in the result.
    CloseResult close() noexcept;
    bool is_open() const { return con_ != nullptr; }

    const QString& project_dir() const { return project_dir_; }
    const QString& db_path() const { return db_path_; }

    // Several store calls in one transaction: `Storage::Batch batch(storage); ...;
    // batch.commit();`. Every write of the calls inside joins it, so they land together or not
    // at all; leaving the scope without commit() rolls all of them back. A batch opened inside
    // another becomes a savepoint released into the outer one (SqliteDb::Transaction).
    class Batch {
    public:
        explicit Batch(Storage& storage);
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        void commit() { transaction_.commit(); }

    private:
        SqliteDb::Transaction transaction_;
    };

    // `PRAGMA quick_check` of the open book: {"ok"} when sound, else SQLite's list of problems.
    QStringList quick_check();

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
    // The chapter's title; empty when there is no such chapter.
    QString chapter_title(qint64 chapter_id);
    qint64 add_chapter(const QString& title);
    void rename_chapter(qint64 chapter_id, const QString& title);
    // Removes the chapter with all its scenes and what hangs on them (review items included).
    void delete_chapter(qint64 chapter_id);
    // Exchanges the chapter with the one `delta` places away; nothing when that is outside.
    void move_chapter(qint64 chapter_id, int delta);

    // --- Scenes ---------------------------------------------------------------------------------
    StorageRows scenes(qint64 chapter_id);
    // The same rows with `id`, `chapter_id`, `title`, `summary`, `status` and `position` only:
    // what a board of scene cards shows, without reading the texts.
    StorageRows scene_cards(qint64 chapter_id);
    // The rows of `scenes` without `content_html`.
    StorageRows scenes_without_html(qint64 chapter_id);
    std::optional<StorageRow> scene(qint64 scene_id);
    // `scene_title` and `chapter_title` (empty for a scene without a chapter) of one scene,
    // without its texts.
    std::optional<StorageRow> scene_titles(qint64 scene_id);
    // Every scene that has a chapter, in book order: columns id, chapter title, scene title
    // (read by position), no texts.
    StorageRows scene_headings();
    // The scene's plain text; empty when there is no such scene.
    QString scene_text(qint64 scene_id);
    // The first `length` characters of the scene's plain text and whether there is more: columns
    // opening, longer (read by position). Nothing when there is no such scene.
    std::optional<StorageRow> scene_opening(qint64 scene_id, qint64 length);
    // Every scene's id and plain text (columns id, content), in no stated order.
    StorageRows scene_texts();
    // Every scene that has a chapter, in book order, with id, title, chapter_title, summary,
    // location, time_label and `opening`: the first `opening_length` characters of its text.
    StorageRows scene_subjects(qint64 opening_length);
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
    // The same save on the store's writer thread (scene_writer.h), so the caller does not wait
    // for the transaction and its flush: saves run one at a time in the order queued, and every
    // other use of the store first waits for the queued ones, so any read sees what was queued
    // before it. `done` runs on the store's thread with the result (see SceneWriter::queue).
    // Inside a Batch, or where no thread can run, the save runs at once and `done` with it.
    void queue_scene_content(SceneWrite write, SceneWriter::Done done);
    // Waits until every queued save is written and its `done` has run.
    void wait_for_writes();
    // A queued save not written yet.
    bool has_pending_writes() const { return writer_ && writer_->busy(); }
    // Rows (id, label, saved_at), newest first; an empty label marks an automatic snapshot.
    StorageRows scene_history(qint64 scene_id);
    // The one writer of history entries: adds the entry and returns its id (0 when the entry
    // copies the text of a scene that does not exist). Trims nothing.
    qint64 add_history_entry(const HistoryEntry& entry);
    // Both texts of one entry; two empty texts when there is no such entry.
    HistoryDocument history_document(qint64 history_id);
    // Names the scene's stored text; overwrites the newest entry with the same label (NOCASE).
    qint64 create_scene_version(qint64 scene_id, const QString& label);
    void rename_scene_version(qint64 history_id, const QString& label);
    void delete_scene_version(qint64 history_id);
    // The whole book in the author's order, full rows; chapters without scenes give nothing.
    // Reads every scene's texts: a list that shows no text takes `outline` instead.
    QList<ChapterScene> iter_scenes();
    // The same walk without the stored rich text (`content_html`, the larger half of a
    // scene): for readers of the plain text and the card fields.
    QList<ChapterScene> iter_scenes_without_html();
    // The book's structure with each scene's counts and no text (storage_outline.cpp). The
    // counts are worked out inside SQLite once and kept while the open store knows them valid;
    // the first read of a 500,000-word book costs one pass over its plain text, later ones none.
    // The whole outline is kept too and given again while nothing in the database changed
    // (`SqliteDb::content_stamp`); any write, ours or another connection's, reads it anew.
    BookOutline outline();
    // Label normalisation of named versions: white-space runs -> one blank, trimmed, 80 chars.
    static QString normalize_version_label(const QString& label);

    // --- Tags -----------------------------------------------------------------------------------
    // Ordered by name under NOCASE (A-Z folded only, like the uniqueness of tag names).
    QStringList tag_names();
    QStringList scene_tags(qint64 scene_id);
    // Every scene's tags in one read, ordered as scene_tags orders them; scenes without tags are
    // absent.
    QHash<qint64, QStringList> tags_by_scene();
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

    // Review comments and suggestions
    // (storage_review.cpp)
    // Stores the moved ranges of one refresh of the marks in one transaction (quotes and the
    // rest untouched; updated_at stamped), or none of them.
    void move_review_anchors(const QList<ReviewAnchorMove>& moves);
    // Items name their scene by a plain number (0 for none) that is not checked; anchors are
    // UTF-16 offsets into the scene's plain text, -1 when not anchored. An empty author is
    // stored as "Автор", an empty `created_at` as now; `updated_at` starts equal to it.
    // Throws UserError "Комментарий не может быть пустым." for a blank comment; a non-empty
    // `external_id` that is already stored is refused by the database (DatabaseError).
    qint64 add_review_comment(qint64 scene_id, const QString& location, const QString& quote,
                              const QString& comment, qint64 anchor_start = -1, qint64 anchor_end = -1,
                              const QString& author = {}, const QString& created_at = {},
                              const QString& external_id = {}, qint64 import_id = 0);
    // Open before resolved, then newest first; only open ones unless `include_resolved`.
    StorageRows review_comments(bool include_resolved = true, std::optional<qint64> scene_id = std::nullopt);
    std::optional<StorageRow> review_comment(qint64 comment_id);
    // Stores the range and, when given, the quote; stamps updated_at.
    void update_review_anchor(qint64 comment_id, qint64 anchor_start, qint64 anchor_end,
                              const std::optional<QString>& quote = std::nullopt);
    void toggle_review_comment(qint64 comment_id, bool resolved);
    // Throws UserError "Ответ не может быть пустым."; a missing comment is refused by the
    // database. Stamps the comment's updated_at in the same transaction.
    qint64 add_review_reply(qint64 comment_id, const QString& message, const QString& author = {});
    // Oldest first.
    StorageRows review_replies(qint64 comment_id);
    // Comment id -> number of replies, for the comments of one scene or of the whole book;
    // comments without replies are absent.
    QHash<qint64, int> review_reply_counts(std::optional<qint64> scene_id = std::nullopt);
    // The replies go with it.
    void delete_review_comment(qint64 comment_id);
    // The quote is stored trimmed, the replacement as given. Throws UserError "Исходный фрагмент
    // не может быть пустым." or "Предложенная замена совпадает с исходным текстом.".
    qint64 add_review_suggestion(qint64 scene_id, const QString& location, const QString& quote,
                                 const QString& replacement, const QString& note = {}, qint64 anchor_start = -1,
                                 qint64 anchor_end = -1, const QString& author = {},
                                 const QString& created_at = {}, const QString& external_id = {},
                                 qint64 import_id = 0);
    // "open" before the others, then newest first; only open ones unless `include_closed`.
    StorageRows review_suggestions(bool include_closed = true, std::optional<qint64> scene_id = std::nullopt);
    std::optional<StorageRow> review_suggestion(qint64 suggestion_id);
    void update_review_suggestion_anchor(qint64 suggestion_id, qint64 anchor_start, qint64 anchor_end,
                                         const std::optional<QString>& quote = std::nullopt);
    // "open", "accepted" or "rejected"; anything else throws UserError "Неизвестный статус
    // предложения.". The manuscript is not touched: accepting goes through the editor.
    void set_review_suggestion_status(qint64 suggestion_id, const QString& status);
    void delete_review_suggestion(qint64 suggestion_id);
    // Bulk adds of feedback items as the feedback import hands them over. An item with an
    // empty text, a scene that does not exist, or an external id already stored is skipped. Every item arrives open, whatever the file says.
    // Author "Редактор" when empty. Returns the number added. With `commit` false the caller's
    // Batch (or the store's own import) holds the writes.
    int add_review_comments(const QList<ReviewImportRow>& items, qint64 import_id = 0, bool commit = true);
    int add_review_suggestions(const QList<ReviewImportRow>& items, qint64 import_id = 0, bool commit = true);
    // One review round in one transaction: the round and every item added, or nothing at all.
    // A round that would add nothing is not kept (id 0). `source_file` is stored as the file's
    // name only.
    ReviewImportResult import_review_feedback(const QList<ReviewImportRow>& comments,
                                              const QList<ReviewImportRow>& suggestions, const QString& reviewer = {},
                                              const QString& round_label = {}, const QString& package_id = {},
                                              const QString& source_file = {});
    // Newest first (imported_at, then id, descending).
    StorageRows review_imports();
    std::optional<StorageRow> review_import(qint64 import_id);
    // Removes the round with its comments (and their replies) and suggestions in one
    // transaction; the manuscript keeps accepted changes. {0, 0} for an unknown round.
    ReviewImportRemoval delete_review_import(qint64 import_id);

    // Undo of deletions and book order
    // (storage_undo.cpp)
    // What a deletion is about to remove, for restore_captured; nothing for a missing record.
    std::optional<CapturePayload> capture_scene(qint64 scene_id);
    std::optional<CapturePayload> capture_chapter(qint64 chapter_id);
    // Puts the captured records back with new ids at their captured positions, the review
    // threads and suggestions onto the new scene ids. A scene whose chapter is gone goes into a
    // new chapter "Восстановленное" at the end. One transaction: a failure leaves nothing of it.
    void restore_captured(const CapturePayload& payload);
    // Renumbers the book in the given order: chapters 1..n, scenes 1..m across the whole book,
    // each scene moved into the chapter it is listed under. Ids that name no record (and the
    // scenes listed under a chapter that is gone) are passed over; records left out keep
    // their place. One transaction; updated_at and the text statistics stay.
    void apply_structure(const BookStructure& structure);

    // Search and replace
    // (storage_search.cpp)
    // Every scene with non-blank text as "=== chapter / scene ===\n" + text, blocks joined by an
    // empty line; with `max_chars` above 0 a longer text is cut to that many characters (code
    // points) and "\n[…текст усечён…]" appended.
    QString all_text(qsizetype max_chars = 0);
    // Every occurrence of the literal, trimmed query in the scenes' plain texts in book order,
    // up to `limit` (clamped to 1..10000). Empty for a blank query.
    QList<SearchHit> search_occurrences(const QString& query, bool case_sensitive = false,
                                        bool whole_words = false, int limit = 2000);
    // What replace_in_scenes would change in the first `limit` scenes of the book (the limit
    // counts scenes). Changes nothing. The result says whether scenes were left unseen.
    ReplacePreview preview_replace(const QString& query, int limit = 500, const QString& replacement = {},
                                   bool case_sensitive = false, bool whole_words = false);
    // Replaces in the given scenes (repeats and unknown ids passed over) in one immediate
    // transaction: rich text through its document, keeping the character formats; the old text
    // of each changed scene goes to its history first. The occurrences are exactly those the
    // preview counts. Any failure rolls everything back and is thrown again.
    ReplaceResult replace_in_scenes(const QString& query, const QString& replacement,
                                    const QList<qint64>& scene_ids, bool case_sensitive = false,
                                    bool whole_words = false);

private:
    void _capture_scene_records(qint64 scene_id, CapturePayload& payload);
    qint64 _restore_scene_row(const QVariantMap& data, qint64 chapter_id);
    void _restore_scene_records(const CapturePayload& payload, qint64 old_scene_id, qint64 new_scene_id);

public:

    // Story world
    // (storage_world.cpp)
    // The four promise statuses; `open` and `planned` are the unresolved ones.
    static inline const QStringList& STORY_PROMISE_STATUSES = orvel::STORY_PROMISE_STATUSES;

    // Character and location cards are twins; a location carries no updated_at. Lists are
    // ordered by name in code-point order; find_* compares names through plower (Cyrillic
    // case folded) and gives the first match in id order.
    StorageRows characters();
    std::optional<StorageRow> character(qint64 character_id);
    qint64 add_character(const QString& name, const QString& card = {});
    void update_character(qint64 character_id, const QString& name, const QString& card);
    void delete_character(qint64 character_id);
    std::optional<StorageRow> find_character(const QString& name);
    // Appends the non-blank lines not yet contained in the card; returns how many (0 when
    // none or no such card).
    int append_character_facts(qint64 character_id, const QStringList& lines);
    StorageRows locations();
    std::optional<StorageRow> location(qint64 location_id);
    qint64 add_location(const QString& name, const QString& card = {});
    void update_location(qint64 location_id, const QString& name, const QString& card);
    void delete_location(qint64 location_id);
    std::optional<StorageRow> find_location(const QString& name);
    int append_location_facts(qint64 location_id, const QStringList& lines);

    // Timeline, ordered by position then id; a new event goes last.
    StorageRows events();
    qint64 add_event(const QString& time_label, const QString& title, const QString& description = {});
    void update_event(qint64 event_id, const QString& time_label, const QString& title,
                      const QString& description);
    void delete_event(qint64 event_id);
    void move_event(qint64 event_id, int delta);
    bool event_exists(const QString& title);

    // Relations name both sides by text; has_relation ignores case on all three.
    StorageRows relations();
    qint64 add_relation(const QString& source, const QString& target, const QString& kind,
                        const QString& note = {});
    bool has_relation(const QString& source, const QString& target, const QString& kind);
    void delete_relation(qint64 relation_id);

    // Saved fragments, newest first; kind "цитата" (from the editor) or "заметка".
    StorageRows favorites();
    qint64 add_favorite(const QString& content, const QString& kind = QStringLiteral("цитата"));
    void delete_favorite(qint64 favorite_id);
    // The plan checklist, ordered by position then id.
    StorageRows plan();
    qint64 add_plan(const QString& title);
    void toggle_plan(qint64 plan_id, bool done);
    void delete_plan(qint64 plan_id);
    // Adds, in the given order, the titles the plan does not hold yet: all of them in one
    // transaction or none. Returns how many were added.
    int add_missing_plan(const QStringList& titles);

    // Plotlines, ordered by id, and their scene links (one per scene and plotline).
    StorageRows plotlines();
    qint64 add_plotline(const QString& name, const QString& color = QStringLiteral("#71826a"),
                        const QString& description = {});
    void update_plotline(qint64 plotline_id, const QString& name, const QString& color,
                         const QString& description);
    void delete_plotline(qint64 plotline_id);
    // Adds the link or replaces its note; `linked` false removes it. A scene or plotline that
    // does not exist is refused by the database.
    void set_scene_plotline(qint64 scene_id, qint64 plotline_id, bool linked, const QString& note = {});
    // The scene's plotlines (plotline columns plus the link's note), by plotline id.
    StorageRows scene_plotlines(qint64 scene_id);
    // The plotline's scenes (scene columns plus chapter_title and note), in book order.
    StorageRows plotline_scenes(qint64 plotline_id);
    // The links of every plotline (or of one) without the scenes' texts: plotline_id, id (the
    // scene's), title and chapter_title; by plotline id, then in book order. What the plotline
    // page and its lane map show.
    StorageRows plotline_links(std::optional<qint64> plotline_id = std::nullopt);

    // Story promises. Scene references: nothing, "", 0 or "0" for none, else a scene id (a
    // number or its text). Rows carry the four joined titles, null without a scene.
    // Validation failures are UserError with their sentence; nothing is written then.
    qint64 add_story_promise(const QString& title, const QString& kind = QStringLiteral("Тайна"),
                             const QString& status = QStringLiteral("open"),
                             const QVariant& setup_scene_id = {}, const QVariant& payoff_scene_id = {},
                             const QString& note = {});
    void update_story_promise(qint64 promise_id, const QString& title, const QString& kind,
                              const QString& status, const QVariant& setup_scene_id = {},
                              const QVariant& payoff_scene_id = {}, const QString& note = {});
    void delete_story_promise(qint64 promise_id);
    std::optional<StorageRow> story_promise(qint64 promise_id);
    // `all`, `unresolved` or one status; open, planned, paid, dropped, then newest change first.
    StorageRows story_promises(const QString& status = QStringLiteral("all"));
    // {total, unresolved, without_payoff, paid}
    QVariantMap story_promise_summary();

    // Research items, newest first; file_path in stored form (portable_path).
    StorageRows research_items();
    qint64 add_research_item(const QString& title, const QString& kind = QStringLiteral("Заметка"),
                             const QString& source = {}, const QString& note = {},
                             const QString& file_path = {});
    void update_research_item(qint64 item_id, const QString& title, const QString& kind,
                              const QString& source, const QString& note, const QString& file_path);
    // The attached file on disk is left alone.
    void delete_research_item(qint64 item_id);

    // Release data
    // (storage_release.cpp)
    // Storefront checks, newest first.
    void add_release_check(const QString& source, const QString& status, double rating = 0,
                           const QString& price = {}, const QString& note = {});
    StorageRows release_checks(int limit = 100);

    // Sales. Money is whole minor units in 64 bits; a total that would leave that range is
    // refused with a UserError instead of wrapping.
    // {import_id, added, duplicates, skipped, duplicate_file}: a known file digest writes
    // nothing; otherwise one transaction, lines with a known fingerprint counted as duplicates.
    QVariantMap import_sales_report(const ParsedSalesReport& report);
    StorageRows sales_imports(int limit = 30);
    void delete_sales_import(qint64 import_id);
    // {units, sources, start_date, end_date, revenues: [{currency, revenue_minor}] by code}
    QVariantMap sales_totals();
    // Rows (source, currency, units, revenue_minor, start_date, end_date), units descending.
    StorageRows sales_by_source();
    // Both of the above from one read of the sales lines (a UserError when either overflows).
    SalesOverview sales_overview();

    // Publication calendar. Titles trimmed and required, due dates ISO, reminders clamped to
    // 0..90, a blank stage stored as "Подготовка"; `as_of` is an ISO date, empty for today.
    qint64 add_publication_task(const QString& title, const QString& due_date,
                                const QString& category = QStringLiteral("Подготовка"),
                                int reminder_days = 1, const QString& note = {});
    qint64 add_publication_task(const PublicationTask& task);
    void update_publication_task(qint64 task_id, const QString& title, const QString& due_date,
                                 const QString& category, int reminder_days = 1, const QString& note = {});
    void set_publication_task_done(qint64 task_id, bool done);
    void delete_publication_task(qint64 task_id);
    std::optional<StorageRow> publication_task(qint64 task_id);
    // Modes all, pending, reminders, overdue, next30, completed; limit clamped to 1..2000.
    StorageRows publication_tasks(const QString& mode = QStringLiteral("all"), const QString& as_of = {},
                                  int limit = 500);
    // {total, pending, completed, overdue, due_today, next: {id, title, due_date} or null}
    QVariantMap publication_task_summary(const QString& as_of = {});
    // {added, skipped}: one transaction; a task whose title and due date are stored is skipped.
    QVariantMap add_publication_plan(const QList<PublicationTask>& tasks);

    // Portable exchange (storage_exchange.cpp): what the exchange with the phone reads and the
    // writes of its merge, each inside the caller's Batch.
    // Every scene with the exchange's columns (id, chapter_id, title, position, content,
    // content_html, the card fields, status, updated_at), by position then id.
    StorageRows exchange_scenes();
    std::optional<StorageRow> exchange_scene(qint64 scene_id);
    EditorialCounts editorial_counts();
    // Renames and places the chapter when it exists, else adds one; returns its id.
    qint64 put_exchange_chapter(qint64 chapter_id, const QString& title, qint64 position);
    qint64 add_exchange_scene(const ExchangeSceneValues& scene);
    void update_exchange_scene(qint64 scene_id, const ExchangeSceneValues& scene);

    // Art; file_path in stored form. At most one "character" image per character is the
    // reference image.
    qint64 add_art_asset(const QString& subject_type, qint64 subject_id, const QString& title,
                         const QString& prompt, const QString& file_path);
    StorageRows art_assets(const QString& subject_type = {}, qint64 subject_id = 0, int limit = 200);
    // `flag` is "favorite" or "reference" ("Неизвестная отметка арта" otherwise).
    void set_art_flag(qint64 asset_id, const QString& flag, bool enabled);

private:
    // The raw connection for checks in the tests (tests/support/storage_test_access.h).
    friend struct StorageTestAccess;
    // The open connection, for the store's own files.
    SqliteDb& con();
    // Empties the kept outline and the whole-book and per-scene counts. Writes through con()
    // are seen without it; only what the connection's stamp cannot see (a deserialized image,
    // blob writes through the raw handle) needs this call.
    void _invalidate_text_stats() {
        outline_cache_.reset();
        text_stats_cache_.reset();
        scene_counts_.clear();
    }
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
    // The tables whose rows carry a `position`; the enum, not caller text, picks the table.
    enum class PositionTable { Chapters, Scenes, Events };
    // Exchanges the positions of the item and its partner `delta` places away in `ordered`
    // (one list of `table` in its shown order, e.g. the scenes of one chapter); repeated
    // positions are first made distinct (keeping the order), so a tie still moves. Runs
    // inside the caller's transaction.
    void _move_position(PositionTable table, const StorageRows& ordered, qint64 id, int delta);

    void open_database();
    Access access_ = Access::Create;
    void copy_before_migration(int stored_version);
    void trim_history(qint64 scene_id);
    // One queued save, on whichever thread runs it: its rich text made first when asked.
    void _write_scene(SceneWrite& write);
    // After a save wrote `content` as the scene's text: its counts follow it without a pass
    // over the book.
    void _scene_text_saved(qint64 scene_id, const QString& content);
    // The counts of the scenes of `scene_ids`: the kept ones, the others counted now. What is
    // counted inside a transaction is not kept, since a rollback can take its text back.
    QHash<qint64, TextStats> _scene_counts(const QList<qint64>& scene_ids);
    // Drops the kept counts when another connection committed or the schema changed since
    // they were counted; `stamp` is the connection's stamp of now.
    void _check_kept_counts(const SqliteDb::ContentStamp& stamp);
    // The first pass over a long book's texts runs on a connection of its own while the
    // opening goes on (the backup copy, the window); `_adopt_first_counts` takes its counts
    // when nothing it could have missed happened since it began.
    void _start_first_count();
    void _adopt_first_counts();
    // The size and change times of the book file and of its journals with something in them;
    // taken as the store opens, before its connection touches the file.
    static QByteArray _file_mark(const QString& db_path);
    QByteArray opened_file_mark_;
    // Every scene in book order with the columns named (a list of the store's own names).
    QList<ChapterScene> _walk_scenes(const QString& columns);
    // The scene columns but `content_html`, read from the table once per store.
    QString _scene_columns_without_html();

    QString project_dir_;
    QString db_path_;
    std::unique_ptr<SqliteDb> con_;
    QThread* owner_ = nullptr;
    // Each kept result with the connection's stamp it was read at; kept only when read
    // outside a transaction.
    std::optional<BookOutline> outline_cache_;
    SqliteDb::ContentStamp outline_stamp_;
    std::optional<TextStats> text_stats_cache_;
    SqliteDb::ContentStamp text_stats_stamp_;
    // The counts of scenes whose row is unchanged since they were counted: any change of a
    // scene row on this connection drops its entry (SqliteDb::on_row_change), a commit of
    // another connection or a schema change drops them all.
    QHash<qint64, TextStats> scene_counts_;
    SqliteDb::ContentStamp counts_stamp_;
    // Scene rows changed on this connection, ever.
    quint64 scene_row_changes_ = 0;
    struct FirstCount {
        std::future<QHash<qint64, TextStats>> counts;
        SqliteDb::ContentStamp stamp;  // this connection's, when the pass began
        quint64 scene_row_changes = 0;
    };
    std::optional<FirstCount> first_count_;
    QString scene_columns_without_html_;
    // Made at the first queued save; stopped (its queue written) before the connection closes.
    std::unique_ptr<SceneWriter> writer_;
};

}  // namespace orvel
