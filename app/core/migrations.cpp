/*
 * Brings a book's database up to SCHEMA_VERSION by running, in ascending order, the steps numbered
 * above the version stored in it. Each step runs in its own transaction together with the change
 * of the stored version, so an upgrade that stops halfway can resume at the step that failed.
 * Steps can meet a schema that already has their parts: add_column passes over existing columns,
 * and tables and indexes are created with IF NOT EXISTS. Order matters, since later steps extend
 * tables that earlier ones create.
 */
#include "app/core/migrations.h"

#include "app/config/user_error.h"
#include "app/core/sqlite_db.h"
#include "app/core/storage_paths.h"

#include <QLoggingCategory>

namespace orvel {

namespace {

Q_LOGGING_CATEGORY(lcMigrations, "app.core.migrations")

// Table, column and declaration are literals of this file: nothing from outside reaches the SQL.
void add_column(SqliteDb& con, const char* table, const char* column, const char* declaration) {
    // SQLite's ADD COLUMN has no IF NOT EXISTS form, and adding a column twice is an error, so the
    // present columns are checked first.
    if (con.columns_of(QString::fromUtf8(table)).contains(QString::fromUtf8(column))) return;
    // Names cannot be bound as SQL parameters, hence the text substitution. A NOT NULL column
    // added this way must declare a non-null default, which is what existing rows then read.
    con.exec_script(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                        .arg(QString::fromUtf8(table), QString::fromUtf8(column), QString::fromUtf8(declaration)));
}

// Existing scenes get empty texts, the status 'Задумка' and cursor position 0. Changing a default
// here would reach only books that have not run this step yet, so books already upgraded would
// differ from the rest.
void step_scene_details(SqliteDb& con, const QString&) {
    add_column(con, "scenes", "summary", "TEXT NOT NULL DEFAULT ''");
    add_column(con, "scenes", "goal", "TEXT NOT NULL DEFAULT ''");
    add_column(con, "scenes", "conflict", "TEXT NOT NULL DEFAULT ''");
    add_column(con, "scenes", "location", "TEXT NOT NULL DEFAULT ''");
    add_column(con, "scenes", "time_label", "TEXT NOT NULL DEFAULT ''");
    add_column(con, "scenes", "pov", "TEXT NOT NULL DEFAULT ''");
    add_column(con, "scenes", "status", "TEXT NOT NULL DEFAULT 'Задумка'");
    add_column(con, "scenes", "cursor_pos", "INTEGER NOT NULL DEFAULT 0");
}

void step_art_flags(SqliteDb& con, const QString&) {
    add_column(con, "art_assets", "favorite", "INTEGER NOT NULL DEFAULT 0");
    add_column(con, "art_assets", "reference", "INTEGER NOT NULL DEFAULT 0");
}

// Passes stored file paths through portable_path, using the project folder as the base. This is
// the one step that needs project_dir; the others take it to share the signature in the migration
// table.
void step_portable_paths(SqliteDb& con, const QString& project_dir) {
    // The two tables are named here, not taken from outside.
    for (const QString& table : {QStringLiteral("art_assets"), QStringLiteral("research_items")}) {
        const StorageRows rows = con.query(QStringLiteral("SELECT id, file_path FROM %1").arg(table));
        for (const StorageRow& row : rows) {
            const QString stored = row.text(QStringLiteral("file_path"));
            const QString portable = storage_paths::portable_path(project_dir, stored);
            // Rows whose path comes back unchanged are not written.
            if (portable != stored) {
                con.execute(QStringLiteral("UPDATE %1 SET file_path = ? WHERE id = ?").arg(table),
                            {portable, row.value(QStringLiteral("id"))});
            }
        }
    }
    // The cover path is a value in the key-value table `meta`, not a file_path column, so it needs
    // its own pass. A book without that row is left as it is.
    const auto cover = con.query_one(QStringLiteral("SELECT value FROM meta WHERE key = 'cover_path'"));
    if (cover) {
        const QString stored = cover->text(QStringLiteral("value"));
        const QString portable = storage_paths::portable_path(project_dir, stored);
        if (portable != stored) {
            con.execute(QStringLiteral("UPDATE meta SET value = ? WHERE key = 'cover_path'"), {portable});
        }
    }
}

// The UNIQUE columns make the database refuse a second import with the same file_hash and a second
// record with the same fingerprint. Deleting an import deletes its records too, provided foreign
// keys are enabled on the connection, as SQLite applies ON DELETE actions only then.
void step_sales_reports(SqliteDb& con, const QString&) {
    con.exec_script(QStringLiteral(R"(
CREATE TABLE IF NOT EXISTS sales_imports (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    source TEXT NOT NULL DEFAULT '',
    file_name TEXT NOT NULL,
    file_hash TEXT NOT NULL UNIQUE,
    record_count INTEGER NOT NULL DEFAULT 0,
    duplicate_count INTEGER NOT NULL DEFAULT 0,
    skipped_count INTEGER NOT NULL DEFAULT 0,
    imported_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS sales_records (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    import_id INTEGER NOT NULL REFERENCES sales_imports(id) ON DELETE CASCADE,
    source TEXT NOT NULL,
    sale_date TEXT NOT NULL,
    title TEXT NOT NULL DEFAULT '',
    sku TEXT NOT NULL DEFAULT '',
    units INTEGER NOT NULL DEFAULT 0,
    revenue_minor INTEGER NOT NULL DEFAULT 0,
    currency TEXT NOT NULL DEFAULT 'RUB',
    fingerprint TEXT NOT NULL UNIQUE
);
CREATE INDEX IF NOT EXISTS idx_sales_records_date ON sales_records(sale_date);
CREATE INDEX IF NOT EXISTS idx_sales_records_source ON sales_records(source);
)"));
}

// The index leads with `done`, so tasks in one state can be read in due_date order without a
// separate sort.
void step_publication_calendar(SqliteDb& con, const QString&) {
    con.exec_script(QStringLiteral(R"(
CREATE TABLE IF NOT EXISTS publication_tasks (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    title TEXT NOT NULL,
    category TEXT NOT NULL DEFAULT 'Подготовка',
    due_date TEXT NOT NULL,
    reminder_days INTEGER NOT NULL DEFAULT 1,
    note TEXT NOT NULL DEFAULT '',
    done INTEGER NOT NULL DEFAULT 0,
    completed_at TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_publication_tasks_due ON publication_tasks(done, due_date);
)"));
}

// Both the scenes and their history get the column, so a saved version can carry the same content
// as the scene. Rows from before this step hold an empty string in it.
void step_rich_scene_content(SqliteDb& con, const QString&) {
    add_column(con, "scenes", "content_html", "TEXT NOT NULL DEFAULT ''");
    add_column(con, "scene_history", "content_html", "TEXT NOT NULL DEFAULT ''");
}

// The anchors default to -1 because 0 is a valid text position; comments that existed before this
// step therefore do not appear to be anchored at the start. Replies go with their comment when it
// is deleted.
void step_review_comment_threads(SqliteDb& con, const QString&) {
    add_column(con, "review_comments", "anchor_start", "INTEGER NOT NULL DEFAULT -1");
    add_column(con, "review_comments", "anchor_end", "INTEGER NOT NULL DEFAULT -1");
    add_column(con, "review_comments", "author", "TEXT NOT NULL DEFAULT 'Автор'");
    add_column(con, "review_comments", "updated_at", "TEXT NOT NULL DEFAULT ''");
    con.exec_script(QStringLiteral(R"(
CREATE TABLE IF NOT EXISTS review_replies (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    comment_id INTEGER NOT NULL REFERENCES review_comments(id) ON DELETE CASCADE,
    author TEXT NOT NULL DEFAULT 'Автор',
    message TEXT NOT NULL,
    created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_review_comments_scene ON review_comments(scene_id, resolved, id);
CREATE INDEX IF NOT EXISTS idx_review_replies_comment ON review_replies(comment_id, id);
)"));
}

// scene_id is a plain number with no REFERENCES clause, so deleting a scene neither removes its
// suggestions nor is blocked by them.
void step_review_suggestions(SqliteDb& con, const QString&) {
    con.exec_script(QStringLiteral(R"(
CREATE TABLE IF NOT EXISTS review_suggestions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    scene_id INTEGER NOT NULL DEFAULT 0,
    location TEXT NOT NULL DEFAULT '',
    quote TEXT NOT NULL,
    replacement TEXT NOT NULL DEFAULT '',
    note TEXT NOT NULL DEFAULT '',
    status TEXT NOT NULL DEFAULT 'open',
    anchor_start INTEGER NOT NULL DEFAULT -1,
    anchor_end INTEGER NOT NULL DEFAULT -1,
    author TEXT NOT NULL DEFAULT 'Автор',
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_review_suggestions_scene ON review_suggestions(scene_id, status, id);
)"));
}

// The unique indexes leave out rows with an empty external_id. Without that condition, two
// existing rows that both received the default '' would already make the index creation fail. Two
// rows with '' are accepted, while a second row with the same non-empty id in one table is
// refused.
void step_review_feedback_identity(SqliteDb& con, const QString&) {
    add_column(con, "review_comments", "external_id", "TEXT NOT NULL DEFAULT ''");
    add_column(con, "review_suggestions", "external_id", "TEXT NOT NULL DEFAULT ''");
    con.exec_script(QStringLiteral(R"(
CREATE UNIQUE INDEX IF NOT EXISTS idx_review_comments_external
    ON review_comments(external_id) WHERE external_id <> '';
CREATE UNIQUE INDEX IF NOT EXISTS idx_review_suggestions_external
    ON review_suggestions(external_id) WHERE external_id <> '';
)"));
}

void step_review_import_rounds(SqliteDb& con, const QString&) {
    con.exec_script(QStringLiteral(R"(
CREATE TABLE IF NOT EXISTS review_imports (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    package_id TEXT NOT NULL DEFAULT '',
    reviewer TEXT NOT NULL DEFAULT '',
    round_label TEXT NOT NULL DEFAULT '',
    source_file TEXT NOT NULL DEFAULT '',
    comment_count INTEGER NOT NULL DEFAULT 0,
    suggestion_count INTEGER NOT NULL DEFAULT 0,
    imported_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_review_imports_date ON review_imports(imported_at, id);
)"));
    // These columns must exist before the next script, whose indexes name them. The default 0
    // matches no import, since automatically assigned ids start at 1.
    add_column(con, "review_comments", "import_id", "INTEGER NOT NULL DEFAULT 0");
    add_column(con, "review_suggestions", "import_id", "INTEGER NOT NULL DEFAULT 0");
    con.exec_script(QStringLiteral(R"(
CREATE INDEX IF NOT EXISTS idx_review_comments_import ON review_comments(import_id);
CREATE INDEX IF NOT EXISTS idx_review_suggestions_import ON review_suggestions(import_id);
)"));
}

// The scene columns allow NULL because deleting a scene clears the reference and keeps the
// promise. The indexes on them let SQLite find the affected promises without scanning the table.
void step_story_promises(SqliteDb& con, const QString&) {
    con.exec_script(QStringLiteral(R"(
CREATE TABLE IF NOT EXISTS story_promises (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    title TEXT NOT NULL,
    kind TEXT NOT NULL DEFAULT 'Тайна',
    status TEXT NOT NULL DEFAULT 'open',
    setup_scene_id INTEGER REFERENCES scenes(id) ON DELETE SET NULL,
    payoff_scene_id INTEGER REFERENCES scenes(id) ON DELETE SET NULL,
    note TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_story_promises_status ON story_promises(status, updated_at, id);
CREATE INDEX IF NOT EXISTS idx_story_promises_setup ON story_promises(setup_scene_id);
CREATE INDEX IF NOT EXISTS idx_story_promises_payoff ON story_promises(payoff_scene_id);
)"));
}

// Descending ids within a scene let its latest history rows be read first straight from the index.
void step_named_scene_versions(SqliteDb& con, const QString&) {
    add_column(con, "scene_history", "label", "TEXT NOT NULL DEFAULT ''");
    con.exec_script(QStringLiteral(
        "CREATE INDEX IF NOT EXISTS idx_scene_history_scene_date ON scene_history(scene_id, id DESC);"));
}

}  // namespace

QString newer_schema_message() {
    return QStringLiteral("Эта книга создана более новой версией ORVEL. Обновите программу и повторите открытие.");
}

// The list must stay in ascending order and end at SCHEMA_VERSION, because apply_migrations walks
// it as it stands and reports that version as reached. Books store these numbers, so a new step
// goes at the end with the next number, and existing ones keep theirs.
const QList<Migration>& migrations() {
    static const QList<Migration> steps = {
        {1, "_scene_details", &step_scene_details},
        {2, "_art_flags", &step_art_flags},
        {3, "_portable_paths", &step_portable_paths},
        {4, "_sales_reports", &step_sales_reports},
        {5, "_publication_calendar", &step_publication_calendar},
        {6, "_rich_scene_content", &step_rich_scene_content},
        {7, "_review_comment_threads", &step_review_comment_threads},
        {8, "_review_suggestions", &step_review_suggestions},
        {9, "_review_feedback_identity", &step_review_feedback_identity},
        {10, "_review_import_rounds", &step_review_import_rounds},
        {11, "_story_promises", &step_story_promises},
        {12, "_named_scene_versions", &step_named_scene_versions},
    };
    return steps;
}

// A book stored at version 9 skips steps 1 to 9 and runs 10, 11 and 12. If 11 throws, its commit
// is not reached, the version stays 10, and the next call begins with 11.
int apply_migrations(SqliteDb& con, const QString& project_dir) {
    const int stored = con.user_version();
    // Checked before anything is written, since this code cannot know what a later schema has
    // changed.
    if (stored > SCHEMA_VERSION) throw UserError(newer_schema_message());
    for (const Migration& step : migrations()) {
        if (step.number <= stored) continue;
        SqliteDb::Transaction tx(con);
        step.run(con, project_dir);
        // SQLite keeps user_version in the database file and covers it by the transaction, so the
        // number and the step's changes are committed together.
        con.set_user_version(step.number);
        tx.commit();
    }
    if (stored < SCHEMA_VERSION) qCInfo(lcMigrations) << "Schema upgraded from" << stored << "to" << SCHEMA_VERSION;
    return SCHEMA_VERSION;
}

}  // namespace orvel
