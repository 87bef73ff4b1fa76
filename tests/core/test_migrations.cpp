/*
 * Opens book databases of several schema versions and checks that each ends at version 12 with its
 * data kept, or is refused without being changed. A test usually builds a file from an SQL fixture
 * in its own temporary folder, lets the Storage constructor upgrade it, then inspects the result
 * through raw_con and through the separate sqlite3 shell. Stores whose files the shell dumps or
 * queries sit in inner blocks, so the connection is closed before the file is read from outside.
 * No state passes between tests, so they can be run singly.
 */
#include "app/config/clock.h"
#include "app/core/migrations.h"
#include "app/core/sqlite_db.h"
#include "app/core/storage.h"
#include "test_storage_support.h"
#include "tests/support/storage_test_access.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace orvel;
using orvel::test::build_fixture;
using orvel::test::shell_integrity;
using orvel::test::shell_structure;
using orvel::test::sqlite3_shell;

namespace {

// Lists the copies sorted by name, so a copy of version 0 comes before one of version 5. A missing
// backups folder gives an empty list, and a leftover ending in .db.tmp does not match the pattern.
QStringList backup_copies(const QString& project_dir) {
    return QDir(QDir(project_dir).filePath(QStringLiteral("backups")))
        .entryList({QStringLiteral("book_before_schema_*.db")}, QDir::Files, QDir::Name);
}

// The shell reads its input as lines, hence the added newline. Trimming drops the line end after
// the result, so a single value compares directly with a plain string such as "5".
QString shell_value(const QString& db, const QString& sql) { return sqlite3_shell(db, sql + u'\n').trimmed(); }

}  // namespace

// Qt Test runs the private slots in order of declaration. A slot whose name ends in _data is not a
// test itself: it supplies the rows for the slot with the same name without that ending.
class TestMigrations : public QObject {
    Q_OBJECT

private slots:
    void fresh_database_matches_the_schema();
    void old_versions_migrate_with_data_kept_data();
    void old_versions_migrate_with_data_kept();
    void version_0_scenes_take_the_card_defaults();
    void version_2_paths_become_portable();
    void version_8_gains_feedback_identity();
    void version_11_history_counts_as_automatic();
    void every_step_runs_again_without_change();
    void newer_database_is_refused_untouched();
    void failed_step_keeps_completed_steps_and_resumes();
    void damaged_file_is_refused_untouched_data();
    void damaged_file_is_refused_untouched();
};

void TestMigrations::fresh_database_matches_the_schema() {
    QTemporaryDir dir;
    {
        // The inner block destroys the store before the shell dumps the same file further down.
        Storage store(dir.path());
        QCOMPARE(raw_con(store).user_version(), 12);
        // Names come back in rowid order, the order in which the entries were added, so the
        // comparison below fixes the creation order as well as the set of names. sqlite_sequence
        // is SQLite's own bookkeeping table for AUTOINCREMENT and is left out.
        const QStringList tables = [&] {
            QStringList names;
            for (const StorageRow& row : raw_con(store).query(QStringLiteral(
                     "SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence' ORDER BY rowid")))
                names << row.text(QStringLiteral("name"));
            return names;
        }();
        const QStringList expected = {
            "meta",           "chapters",        "scenes",          "scene_history",      "characters",
            "locations",      "events",          "relations",       "favorites",          "plan",
            "daily_stats",    "ai_scans",        "release_checks",  "art_assets",         "review_imports",
            "review_comments", "review_replies", "review_suggestions", "plotlines",       "scene_plotlines",
            "research_items", "tags",            "scene_tags",      "story_promises",     "sales_imports",
            "sales_records",  "publication_tasks"};
        QCOMPARE(tables, expected);
        // The name filter skips the indexes SQLite makes by itself for UNIQUE and PRIMARY KEY
        // constraints, whose names start with sqlite_autoindex.
        QCOMPARE(raw_con(store)
                     .scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx%'"))
                     .toInt(),
                 15);
        // Column order counts here. ALTER TABLE adds a column at the end of a table, so a new book
        // has to list its columns in the order an upgraded one gets, with content_html last.
        QCOMPARE(raw_con(store).columns_of(QStringLiteral("scenes")),
                 QStringList({"id", "chapter_id", "title", "position", "content", "updated_at", "summary", "goal",
                              "conflict", "location", "time_label", "pov", "status", "cursor_pos", "content_html"}));
    }
    // A new book has no earlier contents to preserve, so creating it must not make a copy.
    QVERIFY(!QDir(dir.filePath(QStringLiteral("backups"))).exists());

    QFile golden(orvel::test::fixture_path(QStringLiteral("schema_v12.txt")));
    QVERIFY(golden.open(QIODevice::ReadOnly));
    const QString actual = shell_structure(dir.filePath(QStringLiteral("book.db")));
    // On a mismatch the real structure is written out and the temporary folder is kept, so the two
    // texts can be compared after the run. A deliberate schema change needs the golden text
    // updated too.
    if (actual != QString::fromUtf8(golden.readAll())) {
        QFile out(dir.filePath(QStringLiteral("schema_actual.txt")));
        if (out.open(QIODevice::WriteOnly)) out.write(actual.toUtf8());
        dir.setAutoRemove(false);
        // QFAIL returns from the test, so the integrity check below runs just when the structures
        // agree.
        QFAIL(qPrintable(QStringLiteral("schema differs from the golden dump; actual in ") + out.fileName()));
    }
    QCOMPARE(shell_integrity(dir.filePath(QStringLiteral("book.db"))), QStringLiteral("ok"));
}

// The version column must equal the user_version stored in the fixture, because the test looks for
// that number both in the name of the backup and inside it.
void TestMigrations::old_versions_migrate_with_data_kept_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("title");
    QTest::newRow("v0") << "book_v0.sql" << 0 << "Старая книга";
    QTest::newRow("v2") << "book_v2.sql" << 2 << "Книга с картинками";
    QTest::newRow("v5") << "book_v5.sql" << 5 << "Книга пятой версии";
    QTest::newRow("v8") << "book_v8.sql" << 8 << "Книга восьмой версии";
    QTest::newRow("v11") << "book_v11.sql" << 11 << "Книга одиннадцатой версии";
}

void TestMigrations::old_versions_migrate_with_data_kept() {
    QFETCH(QString, fixture);
    QFETCH(int, version);
    QFETCH(QString, title);
    // The structure to compare against comes from a book created on the spot in a second folder,
    // so this test needs no change when the schema gains a table. The version number 12 is still
    // written out below.
    QTemporaryDir fresh_dir;
    { Storage fresh(fresh_dir.path()); }
    const QString reference = shell_structure(fresh_dir.filePath(QStringLiteral("book.db")), true);

    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("book.db"));
    QVERIFY(build_fixture(fixture, db, dir.path()));
    // Taken before Storage touches the file. The same query runs on every fixture, from version 0
    // up, so it may name just those columns that the oldest one already has.
    const QString scenes_before = shell_value(db, QStringLiteral("SELECT id, chapter_id, title, position, content FROM scenes ORDER BY id;"));
    {
        // Constructing the store performs the whole upgrade. The title is read while it is open,
        // and the block then closes it for the shell checks.
        Storage store(dir.path());
        QCOMPARE(raw_con(store).user_version(), 12);
        QCOMPARE(store.get_meta(QStringLiteral("title")), title);
    }
    // Old and new databases end with the same tables, columns in the same order, and indexes.
    QVERIFY(orvel::test::same_text(shell_structure(db, true), reference));
    QCOMPARE(shell_value(db, QStringLiteral("SELECT id, chapter_id, title, position, content FROM scenes ORDER BY id;")),
             scenes_before);
    QCOMPARE(shell_integrity(db), QStringLiteral("ok"));

    const QStringList copies = backup_copies(dir.path());
    // One opening makes one copy, however many steps it runs: version 0 passes through twelve of
    // them and still leaves a single file.
    QCOMPARE(copies.size(), 1);
    // For version 5 the pattern accepts a name like book_before_schema_5_to_12_20240131_094500.db,
    // with eight digits, an underscore and six digits after the target version.
    QVERIFY(QRegularExpression(QStringLiteral("^book_before_schema_%1_to_12_\\d{8}_\\d{6}\\.db$").arg(version))
                .match(copies.first())
                .hasMatch());
    const QString copy = dir.filePath(QStringLiteral("backups/") + copies.first());
    // The old version number and the old scene rows inside the copy show that it was taken before
    // the first step changed anything.
    QCOMPARE(shell_value(copy, QStringLiteral("PRAGMA user_version;")), QString::number(version));
    QCOMPARE(shell_value(copy, QStringLiteral("SELECT id, chapter_id, title, position, content FROM scenes ORDER BY id;")),
             scenes_before);
    QCOMPARE(shell_integrity(copy), QStringLiteral("ok"));
    // backup_copies would not report a temporary file, since its pattern ends in .db, so the
    // leftover is looked for by its exact name.
    QVERIFY(!QFile::exists(copy + QStringLiteral(".tmp")));

    // A second opening finds version 12: no further copy.
    { Storage again(dir.path()); }
    QCOMPARE(backup_copies(dir.path()).size(), 1);
}

// Covers columns the oldest format lacks: the upgrade has to fill them with usable defaults while
// the text, history and tags already stored stay as they were.
void TestMigrations::version_0_scenes_take_the_card_defaults() {
    QTemporaryDir dir;
    QVERIFY(build_fixture(QStringLiteral("book_v0.sql"), dir.filePath(QStringLiteral("book.db"))));
    Storage store(dir.path());
    const auto scene = store.scene(1);
    // Ends the test here if the scene is missing, before the optional is dereferenced below.
    QVERIFY(scene);
    QCOMPARE(scene->text("status"), QStringLiteral("Задумка"));
    QCOMPARE(scene->integer("cursor_pos"), 0);
    // A null QString equals an empty one, so this comparison accepts either.
    QCOMPARE(scene->text("content_html"), QString());
    QCOMPARE(scene->text("summary"), QString());
    QCOMPARE(scene->text("content"), QStringLiteral("Ёжик вышел из дома."));
    QCOMPARE(store.scene_history(1).size(), 1);
    QCOMPARE(store.scene_history(1).first().text("label"), QString());
    QCOMPARE(store.scene_tags(1), QStringList{QStringLiteral("Лес")});
    const auto comment = raw_con(store).query_one(QStringLiteral("SELECT * FROM review_comments WHERE id = 1"));
    QVERIFY(comment);
    QCOMPARE(comment->integer("anchor_start"), -1);
    QCOMPARE(comment->text("author"), QStringLiteral("Автор"));
    QCOMPARE(comment->integer("import_id"), 0);
    QCOMPARE(comment->text("external_id"), QString());
}

void TestMigrations::version_2_paths_become_portable() {
    QTemporaryDir dir;
    // The folders and the cover file have to exist before the store is opened, because the path
    // conversion runs inside its constructor.
    QDir(dir.path()).mkpath(QStringLiteral("media/art"));
    // Opening for writing creates an empty file, and the temporary QFile closes it at the end of
    // the statement.
    QFile(dir.filePath(QStringLiteral("media/cover.png"))).open(QIODevice::WriteOnly);
    QVERIFY(build_fixture(QStringLiteral("book_v2.sql"), dir.filePath(QStringLiteral("book.db")), dir.path()));
    Storage store(dir.path());
    QStringList art;
    for (const StorageRow& row : raw_con(store).query(QStringLiteral("SELECT file_path FROM art_assets ORDER BY id")))
        art << row.text("file_path");
    // Paths within the project folder end up relative to it, with forward slashes. A path that
    // points elsewhere stays absolute, since no relative form would survive moving the folder.
    QCOMPARE(art, QStringList({"media/art/one.png", "/somewhere/else/two.png", "media/three.png"}));
    QStringList research;
    for (const StorageRow& row : raw_con(store).query(QStringLiteral("SELECT file_path FROM research_items ORDER BY id")))
        research << row.text("file_path");
    // An empty path must stay empty and not turn into a reference to the project folder itself.
    QCOMPARE(research, QStringList({"research/map.pdf", "/somewhere/else/doc.pdf", ""}));
    QCOMPARE(store.get_meta(QStringLiteral("cover_path")), QStringLiteral("media/cover.png"));
    const auto scene = store.scene(1);
    // This status and the cursor position 5 differ from the defaults seen in the version 0 test,
    // which shows that stored values are not overwritten by defaults.
    QCOMPARE(scene->text("status"), QStringLiteral("Черновик"));
    QCOMPARE(scene->integer("cursor_pos"), 5);
    QCOMPARE(raw_con(store).scalar(QStringLiteral("SELECT favorite FROM art_assets WHERE id = 1")).toInt(), 1);
}

void TestMigrations::version_8_gains_feedback_identity() {
    QTemporaryDir dir;
    QVERIFY(build_fixture(QStringLiteral("book_v8.sql"), dir.filePath(QStringLiteral("book.db"))));
    Storage store(dir.path());
    SqliteDb& con = raw_con(store);
    for (const QString& table : {QStringLiteral("review_comments"), QStringLiteral("review_suggestions")}) {
        const QStringList columns = con.columns_of(table);
        // Taking the last two names checks both that the columns were added and in which order.
        // The table name is passed as the message, so a failure tells which of the two tables is
        // wrong.
        QVERIFY2(columns.mid(columns.size() - 2) == QStringList({"external_id", "import_id"}), qPrintable(table));
    }
    QVERIFY(con.has_table(QStringLiteral("review_imports")));
    QVERIFY(con.has_index(QStringLiteral("idx_review_comments_external")));
    QVERIFY(con.has_index(QStringLiteral("idx_review_suggestions_external")));
    QCOMPARE(con.scalar(QStringLiteral("SELECT message FROM review_replies WHERE comment_id = 1")).toString(),
             QStringLiteral("Пусть дождь."));
    QCOMPARE(store.scene(1)->text("content_html"), QStringLiteral("<html><body><p>Дождь <b>шёл</b>.</p></body></html>"));

    const QString insert = QStringLiteral("INSERT INTO review_comments (scene_id, comment, created_at, external_id) "
                                          "VALUES (1, 'x', '2024-01-01 00:00:00', ?)");
    // Two comments without an external id must both be accepted. The unique index may reject
    // repeated ids, but not repeated absence of one.
    con.execute(insert, {QString()});
    con.execute(insert, {QString()});
    con.execute(insert, {QStringLiteral("ed-1")});
    try {
        // The second "ed-1" has to be rejected by the database. QFAIL is reached just when the
        // insert goes through.
        con.execute(insert, {QStringLiteral("ed-1")});
        QFAIL("a second comment with the same external id was stored");
    } catch (const DatabaseError& e) {
        // The error carries SQLite's extended code, not the plain constraint code 19: 19 + 8 * 256
        // = 2067. The message is the text meant for the user.
        QCOMPARE(e.code(), 2067);  // SQLITE_CONSTRAINT_UNIQUE
        QCOMPARE(e.message(), QStringLiteral("Такая запись уже есть в книге."));
    }
}

void TestMigrations::version_11_history_counts_as_automatic() {
    QTemporaryDir dir;
    QVERIFY(build_fixture(QStringLiteral("book_v11.sql"), dir.filePath(QStringLiteral("book.db"))));
    Storage store(dir.path());
    const StorageRows history = store.scene_history(1);
    QCOMPARE(history.size(), 2);
    // Entries written before labels existed get an empty label, which the snapshot check below
    // relies on.
    QCOMPARE(history.at(0).text("label"), QString());
    // The history list carries no scene text, just what is needed to show and identify an entry.
    QCOMPARE(history.at(0).columns(), QStringList({"id", "label", "saved_at"}));
    QVERIFY(raw_con(store).has_index(QStringLiteral("idx_scene_history_scene_date")));
    // Same text as the newest (unlabelled) entry: a snapshot adds nothing.
    store.save_scene_content(1, QStringLiteral("Финал близко."), true);
    QCOMPARE(store.scene_history(1).size(), 2);
    store.delete_scene(1);
    // After the deletion one promise remains with no setup scene: the row is kept and its link is
    // NULL.
    QCOMPARE(raw_con(store).scalar(QStringLiteral("SELECT count(*) FROM story_promises WHERE setup_scene_id IS NULL")).toInt(),
             1);
}

// Steps must be repeatable: run over a database that is already complete, they may not add, drop
// or rewrite anything.
void TestMigrations::every_step_runs_again_without_change() {
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("book.db"));
    QDir(dir.path()).mkpath(QStringLiteral("media"));
    {
        Storage store(dir.path());
        const qint64 chapter = store.add_chapter(QStringLiteral("Глава"));
        const qint64 scene = store.add_scene(chapter, QStringLiteral("Сцена"));
        store.save_scene_content(scene, QStringLiteral("Текст"), true, QStringLiteral("<p>Текст</p>"));
        // The three paths below are already in final form: two relative and one absolute path
        // outside the folder. The conversion step must leave them alone when it runs again.
        store.set_meta(QStringLiteral("cover_path"), QStringLiteral("media/cover.png"));
        raw_con(store).execute(QStringLiteral("INSERT INTO art_assets (file_path, created_at) VALUES (?, ?)"),
                            {QStringLiteral("/elsewhere/a.png"), clock::now_text()});
        raw_con(store).execute(QStringLiteral("INSERT INTO research_items (title, file_path, created_at) VALUES (?, ?, ?)"),
                            {QStringLiteral("r"), QStringLiteral("research/r.pdf"), clock::now_text()});
    }
    // A dump holds the schema and the rows but not user_version, so it can be compared across the
    // version reset. The version is checked separately.
    const QString before = sqlite3_shell(db, QStringLiteral(".dump\n"));
    // With the number back at 0, every step counts as pending although its changes are already
    // present.
    sqlite3_shell(db, QStringLiteral("PRAGMA user_version = 0;\n"));
    {
        // Calls the steps directly on a bare connection, without the rest of the store's opening,
        // and checks that the returned version agrees with the stored one.
        SqliteDb con(db);
        QCOMPARE(apply_migrations(con, dir.path()), 12);
        QCOMPARE(con.user_version(), 12);
    }
    QCOMPARE(sqlite3_shell(db, QStringLiteral(".dump\n")), before);
    // And through the store's opening, base script included.
    sqlite3_shell(db, QStringLiteral("PRAGMA user_version = 0;\n"));
    { Storage store(dir.path()); }
    QCOMPARE(sqlite3_shell(db, QStringLiteral(".dump\n")), before);
    QCOMPARE(shell_integrity(db), QStringLiteral("ok"));
}

void TestMigrations::newer_database_is_refused_untouched() {
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("book.db"));
    // The fixture is just a convenient valid database; setting the version to 13, one above the
    // supported 12, is what makes it too new.
    QVERIFY(build_fixture(QStringLiteral("book_v0.sql"), db));
    // A newer studio may have dropped or reshaped tables the base script would recreate.
    sqlite3_shell(db, QStringLiteral("DROP TABLE tags; PRAGMA user_version = 13;\n"));
    // The digest is taken after the shell edits, so any later difference comes from the attempt to
    // open the book.
    const QByteArray digest = orvel::test::file_digest(db);
    try {
        Storage store(dir.path());
        QFAIL("a version-13 database was opened");
    } catch (const UserError& e) {
        QCOMPARE(e.message(),
                 QStringLiteral("Эта книга создана более новой версией ORVEL. Обновите программу и повторите открытие."));
    }
    QCOMPARE(orvel::test::file_digest(db), digest);
    // The refusal has to come before the backup step, so not even the folder may appear.
    QVERIFY(!QDir(dir.filePath(QStringLiteral("backups"))).exists());

    // apply_migrations must refuse by itself too, for callers that reach it without going through
    // Storage.
    SqliteDb con(db);
    QVERIFY_THROWS_EXCEPTION(UserError, apply_migrations(con, dir.path()));
    QCOMPARE(orvel::test::file_digest(db), digest);
}

void TestMigrations::failed_step_keeps_completed_steps_and_resumes() {
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("book.db"));
    QVERIFY(build_fixture(QStringLiteral("book_v0.sql"), db));
    // Step 6 cannot add a column to a view: it fails after steps 1 to 5 were committed.
    sqlite3_shell(db, QStringLiteral("ALTER TABLE scene_history RENAME TO history_saved;\n"
                                     "CREATE VIEW scene_history AS SELECT * FROM history_saved;\n"));
    QVERIFY_THROWS_EXCEPTION(DatabaseError, Storage(dir.path()));
    // The version advances with each finished step, so it names the last one that was committed
    // and tells the next opening where to continue.
    QCOMPARE(shell_value(db, QStringLiteral("PRAGMA user_version;")), QStringLiteral("5"));
    // The column must not be left behind by the failed step or a later one, while the table
    // checked next remains in the file.
    QCOMPARE(shell_value(db, QStringLiteral("SELECT count(*) FROM pragma_table_info('scenes') WHERE name = 'content_html';")),
             QStringLiteral("0"));
    QCOMPARE(shell_value(db, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'publication_tasks';")),
             QStringLiteral("1"));
    QCOMPARE(shell_integrity(db), QStringLiteral("ok"));

    // The view has to go first, because the table cannot take back a name that is still in use.
    sqlite3_shell(db, QStringLiteral("DROP VIEW scene_history;\nALTER TABLE history_saved RENAME TO scene_history;\n"));
    Storage store(dir.path());
    QCOMPARE(raw_con(store).user_version(), 12);
    // The history row outlived the failed opening, both renames and the resumed upgrade.
    QCOMPARE(store.scene_history(1).size(), 1);
    // The first failed opening copied the untouched version 0; the second one copied version 5.
    const QStringList copies = backup_copies(dir.path());
    QVERIFY(copies.size() >= 1);
    QVERIFY(copies.first().startsWith(QStringLiteral("book_before_schema_")));
}

void TestMigrations::damaged_file_is_refused_untouched_data() {
    QTest::addColumn<QByteArray>("bytes");
    // Repeated 200 times, the text is over 13,000 bytes, far longer than an SQLite header, so the
    // file is refused for its content and not for being short.
    QTest::newRow("text") << QByteArray("Это не база данных, а текстовый файл.\n").repeated(200);
    // SQLite would take an empty file for a new database and write the schema into it.
    QTest::newRow("zero bytes") << QByteArray();
}

void TestMigrations::damaged_file_is_refused_untouched() {
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("book.db"));
    {
        // Leaving the block closes the file, so the bytes are on disk before the digest is taken.
        QFile file(db);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    const QByteArray digest = orvel::test::file_digest(db);
    try {
        Storage store(dir.path());
        QFAIL("a damaged file was opened as a book");
    } catch (const UserError& e) {
        // Just the start of the message is compared, with the folder written in the platform's own
        // separators. The full text is shown if the check fails.
        QVERIFY2(e.message().startsWith(QStringLiteral("Файл книги в папке «%1» пуст или повреждён")
                                            .arg(QDir::toNativeSeparators(dir.path()))),
                 qPrintable(e.message()));
    }
    // Hidden entries and folders are listed as well, so a stray journal, temporary file or backup
    // folder would make this fail.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("book.db")});
    QCOMPARE(orvel::test::file_digest(db), digest);
    QVERIFY(!QDir(dir.filePath(QStringLiteral("backups"))).exists());
}

// Runs with a core application and no GUI, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestMigrations)
#include "test_migrations.moc"
