#include "app/core/storage.h"
#include "app/core/storage_internal.h"

#include "app/config/clock.h"
#include "app/core/migrations.h"
#include "app/core/storage_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <sqlite3.h>
#include <stdexcept>

namespace orvel {

Q_LOGGING_CATEGORY(lcStorage, "app.core.storage")

QString _now() { return clock::now_text(); }

const QStringList Storage::SCENE_DETAIL_FIELDS = {
    QStringLiteral("summary"),    QStringLiteral("goal"), QStringLiteral("conflict"), QStringLiteral("location"),
    QStringLiteral("time_label"), QStringLiteral("pov"),  QStringLiteral("status"),
};

// --- Opening and closing ------------------------------------------------------------------------

namespace {

// SQLite takes a zero-byte file for a new database; for a book it is a file that lost
// its content, so it is refused like any other damaged one, before anything writes to it.
UserError damaged_book(const QString& project_dir) {
    return UserError(QStringLiteral("Файл книги в папке «%1» пуст или повреждён, книга не открыта. "
                                    "Файл оставлен как есть; последние резервные копии книги лежат "
                                    "в папке «%2».")
                         .arg(QDir::toNativeSeparators(project_dir),
                              QDir::toNativeSeparators(QDir(project_dir).filePath(QStringLiteral("backups")))));
}

}  // namespace

Storage::Storage(const QString& project_dir, Access access)
    : project_dir_(project_dir),
      db_path_(QDir(project_dir).filePath(DB_NAME)),
      owner_(QThread::currentThread()) {
    access_ = access;
    try {
        open_database();
    } catch (const DatabaseError& e) {
        qCWarning(lcStorage) << "Opening the project database failed:" << e.detail();
        con_.reset();
        if (e.primary_code() == SQLITE_CORRUPT || e.primary_code() == SQLITE_NOTADB) throw damaged_book(project_dir_);
        throw;
    } catch (...) {
        con_.reset();
        throw;
    }
}

void Storage::open_database() {
    opened_file_mark_ = _file_mark(db_path_);
    const QFileInfo file(db_path_);
    const bool existed = file.exists();
    if (existed && file.isFile() && file.size() == 0) {
        qCWarning(lcStorage) << "The project database is an empty file:" << db_path_;
        throw damaged_book(project_dir_);
    }
    if (access_ != Access::Create && !file.isFile()) {
        throw UserError(QStringLiteral("В папке «%1» нет файла книги «%2», книга не открыта.")
                            .arg(QDir::toNativeSeparators(project_dir_), DB_NAME));
    }
    con_ = std::make_unique<SqliteDb>(db_path_, access_ == Access::ReadOnly ? SqliteDb::Mode::ReadOnly
                                                : access_ == Access::Existing ? SqliteDb::Mode::ReadWrite
                                                                              : SqliteDb::Mode::ReadWriteCreate);
    // A scene row changed by anyone on this connection (a trigger, a caller's own statement)
    // may have a new text: its kept counts go.
    con_->on_row_change([this](const char* table, qint64 rowid) {
        if (qstrcmp(table, "scenes") != 0) return;
        scene_counts_.remove(rowid);
        ++scene_row_changes_;
    });
    // Only reads up to the version check: a database of a newer studio must leave this
    // constructor byte for byte as it came, so the base script may not touch it first.
    const int stored = con_->user_version();
    if (stored > SCHEMA_VERSION) throw UserError(newer_schema_message());
    if (access_ == Access::ReadOnly) {
        if (stored < SCHEMA_VERSION) {
            throw UserError(QStringLiteral("Книга сохранена прежней версией ORVEL, и её нужно обновить, а только для "
                                           "чтения это невозможно. Откройте её там, где в папку книги можно записывать."));
        }
        counts_stamp_ = con_->content_stamp();
        _start_first_count();
        return;
    }
    if (existed && stored < SCHEMA_VERSION) copy_before_migration(stored);
    {
        SqliteDb::Transaction tx(*con_);
        con_->exec_script(QString::fromUtf8(SCHEMA));
        tx.commit();
    }
    apply_migrations(*con_, project_dir_);
    counts_stamp_ = con_->content_stamp();
    _start_first_count();
}

void Storage::copy_before_migration(int stored_version) {
    const QString backups = QDir(project_dir_).filePath(QStringLiteral("backups"));
    if (!QDir().mkpath(backups)) {
        throw UserError(QStringLiteral("Не удалось создать папку резервных копий «%1». "
                                       "Проверьте права на папку проекта.")
                            .arg(QDir::toNativeSeparators(backups)));
    }
    const QString name = QStringLiteral("book_before_schema_%1_to_%2_%3.db")
                             .arg(stored_version)
                             .arg(SCHEMA_VERSION)
                             .arg(clock::now().toString(QStringLiteral("yyyyMMdd_HHmmss")));
    const QString target = QDir(backups).filePath(name);
    // A copy with this name was made a moment ago by an opening that then failed: it is the
    // older, untouched state, so it stays.
    if (QFileInfo::exists(target)) return;
    con_->backup_to(target);
    qCInfo(lcStorage) << "Copied the database before the schema upgrade to" << name;
}

Storage::~Storage() {
    // What is still queued is written; its results go unseen, since whoever queued them may
    // be half destroyed by now (an explicit close() delivers them).
    writer_.reset();
    const CloseResult result = close();
    Q_UNUSED(result);
}

CloseResult Storage::close() noexcept {
    CloseResult result;
    if (!con_) return result;
    try {
        if (con_->in_transaction()) con_->exec_script(QStringLiteral("COMMIT"));
    } catch (const DatabaseError& e) {
        qCWarning(lcStorage) << "Commit while closing the project failed:" << e.detail();
        result = {false, QStringLiteral("Последние изменения не удалось записать в книгу. %1").arg(e.message())};
    } catch (const std::exception& e) {
        qCWarning(lcStorage) << "Commit while closing the project failed:" << e.what();
        result = {false, QStringLiteral("Последние изменения не удалось записать в книгу.")};
    }
    try {
        if (con_->in_transaction()) con_->exec_script(QStringLiteral("ROLLBACK"));
    } catch (const std::exception& e) {
        qCWarning(lcStorage) << "Rollback while closing the project failed:" << e.what();
    }
    // The queued saves are written first, and their results delivered, while the connection
    // is still there.
    if (writer_) {
        try {
            writer_->settle();
        } catch (const std::exception& e) {
            qCWarning(lcStorage) << "A result of a queued save failed while closing:" << e.what();
        }
        writer_.reset();
    }
    // Waits for a first count still under way: its connection goes with the store.
    first_count_.reset();
    con_.reset();
    _invalidate_text_stats();
    return result;
}

SqliteDb& Storage::con() {
    _check_thread();
    return *con_;
}

Storage::Batch::Batch(Storage& storage) : transaction_(storage._transaction()) {}

QStringList Storage::quick_check() { return con().quick_check(); }

// --- Helpers ------------------------------------------------------------------------------------

void Storage::_check_thread() const {
    if (writer_ && writer_->on_writer_thread()) {
        // The writer thread holds the connection only while it runs a queued save, and then
        // the store's thread waits in settle().
    } else if (QThread::currentThread() != owner_) {
        throw std::logic_error("Storage used from a thread other than the one that opened it");
    } else if (writer_) {
        // Everything queued before this call is in the store when it reads or writes.
        writer_->settle();
    }
    if (!con_) throw UserError(QStringLiteral("Книга уже закрыта."));
}

void Storage::queue_scene_content(SceneWrite write, SceneWriter::Done done) {
    // No settle() here: a save queued behind another must not wait for it.
    if (QThread::currentThread() != owner_) {
        throw std::logic_error("Storage used from a thread other than the one that opened it");
    }
    if (!con_) throw UserError(QStringLiteral("Книга уже закрыта."));
    if (!writer_ && !read_only()) {
        writer_ = std::make_unique<SceneWriter>([this](SceneWrite& job) { _write_scene(job); });
    }
    // While the writer is busy the connection is its own (a caller's transaction cannot be
    // open then: opening one waits for the writer). Inside a caller's transaction the save
    // joins it, as every other write does; a `done` that saves again saves at once.
    const bool here = !writer_ || !writer_->started() || writer_->delivering() ||
                      (!writer_->busy() && con_->in_transaction());
    if (!here) {
        writer_->queue(std::move(write), std::move(done));
        return;
    }
    SceneWriteResult result{std::move(write), {}};
    try {
        _write_scene(result.write);
    } catch (...) {
        result.failure = std::current_exception();
    }
    if (done) done(result);
}

void Storage::_write_scene(SceneWrite& write) {
    // The function stays with the write: what it holds goes back to the store's thread with
    // the result.
    if (write.make_content_html) write.content_html = write.make_content_html();
    save_scene_content(write.scene_id, write.content, write.snapshot, write.content_html);
}

void Storage::wait_for_writes() {
    if (writer_ && QThread::currentThread() == owner_) writer_->settle();
}

int Storage::_exec(const QString& sql, const QVariantList& values) {
    _check_thread();
    return con_->execute(sql, values);
}

qint64 Storage::_insert(const QString& sql, const QVariantList& values) {
    _check_thread();
    return con_->insert(sql, values);
}

StorageRows Storage::_rows(const QString& sql, const QVariantList& values) {
    _check_thread();
    return con_->query(sql, values);
}

std::optional<StorageRow> Storage::_row(const QString& sql, const QVariantList& values) {
    _check_thread();
    return con_->query_one(sql, values);
}

QVariant Storage::_scalar(const QString& sql, const QVariantList& values) {
    _check_thread();
    return con_->scalar(sql, values);
}

SqliteDb::Transaction Storage::_transaction() {
    _check_thread();
    return SqliteDb::Transaction(*con_);
}

// --- Paths --------------------------------------------------------------------------------------

QString Storage::portable_path(const QString& value) const {
    return storage_paths::portable_path(project_dir_, value);
}

QString Storage::project_path(const QString& value) const {
    return storage_paths::project_path(project_dir_, value);
}

// --- Meta ---------------------------------------------------------------------------------------

QString Storage::get_meta(const QString& key, const QString& default_value) {
    const auto row = _row(QStringLiteral("SELECT value FROM meta WHERE key = ?"), {key});
    return row ? row->text(QStringLiteral("value")) : default_value;
}

void Storage::set_meta(const QString& key, const QVariant& value) {
    const QString text = value.isNull() ? QString() : value.toString();
    _exec(QStringLiteral("INSERT INTO meta (key, value) VALUES (?, ?) "
                         "ON CONFLICT(key) DO UPDATE SET value = excluded.value"),
          {key, text});
}

// --- Chapters -----------------------------------------------------------------------------------

StorageRows Storage::chapters() { return _rows(QStringLiteral("SELECT * FROM chapters ORDER BY position, id")); }

std::optional<StorageRow> Storage::chapter(qint64 chapter_id) {
    return _row(QStringLiteral("SELECT * FROM chapters WHERE id = ?"), {chapter_id});
}

QString Storage::chapter_title(qint64 chapter_id) {
    return _scalar(QStringLiteral("SELECT title FROM chapters WHERE id = ?"), {chapter_id}).toString();
}

qint64 Storage::add_chapter(const QString& title) {
    return _insert(QStringLiteral("INSERT INTO chapters (title, position) "
                                  "VALUES (?, (SELECT COALESCE(MAX(position), -1) + 1 FROM chapters))"),
                   {title});
}

void Storage::rename_chapter(qint64 chapter_id, const QString& title) {
    _exec(QStringLiteral("UPDATE chapters SET title = ? WHERE id = ?"), {title, chapter_id});
}

void Storage::delete_chapter(qint64 chapter_id) {
    auto tx = _transaction();
    // Review items name their scene by a plain number without a reference: no cascade reaches
    // them, so they go first, by hand.
    _exec(QStringLiteral("DELETE FROM review_comments WHERE scene_id IN (SELECT id FROM scenes WHERE chapter_id = ?)"),
          {chapter_id});
    _exec(QStringLiteral(
              "DELETE FROM review_suggestions WHERE scene_id IN (SELECT id FROM scenes WHERE chapter_id = ?)"),
          {chapter_id});
    _exec(QStringLiteral("DELETE FROM chapters WHERE id = ?"), {chapter_id});
    tx.commit();
}

void Storage::move_chapter(qint64 chapter_id, int delta) {
    auto tx = _transaction();
    _move_position(PositionTable::Chapters, chapters(), chapter_id, delta);
    tx.commit();
}

void Storage::_move_position(PositionTable table, const StorageRows& ordered, qint64 id, int delta) {
    QString update;
    switch (table) {
    case PositionTable::Chapters:
        update = QStringLiteral("UPDATE chapters SET position = ? WHERE id = ?");
        break;
    case PositionTable::Scenes:
        update = QStringLiteral("UPDATE scenes SET position = ? WHERE id = ?");
        break;
    case PositionTable::Events:
        update = QStringLiteral("UPDATE events SET position = ? WHERE id = ?");
        break;
    }
    qsizetype index = -1;
    for (qsizetype i = 0; i < ordered.size(); ++i) {
        if (ordered.at(i).id() == id) {
            index = i;
            break;
        }
    }
    if (index < 0) return;
    const qint64 partner = qint64(index) + delta;
    if (delta == 0 || partner < 0 || partner >= ordered.size()) return;

    QList<qint64> positions;
    positions.reserve(ordered.size());
    for (const StorageRow& row : ordered) positions << row.integer(QStringLiteral("position"));
    // Repeated positions (left by an undone deletion) would make the exchange a no-op: make the
    // list strictly ascending first, changing only the rows that need it. The order stays.
    for (qsizetype i = 1; i < positions.size(); ++i) {
        if (positions[i] <= positions[i - 1]) {
            positions[i] = positions[i - 1] + 1;
            _exec(update, {positions[i], ordered.at(i).id()});
        }
    }
    _exec(update, {positions[partner], id});
    _exec(update, {positions[index], ordered.at(partner).id()});
}

// --- Scenes -------------------------------------------------------------------------------------

StorageRows Storage::scenes(qint64 chapter_id) {
    return _rows(QStringLiteral("SELECT * FROM scenes WHERE chapter_id = ? ORDER BY position, id"), {chapter_id});
}

StorageRows Storage::scene_cards(qint64 chapter_id) {
    return _rows(QStringLiteral("SELECT id, chapter_id, title, summary, status, position FROM scenes "
                                "WHERE chapter_id = ? ORDER BY position, id"),
                 {chapter_id});
}

QString Storage::_scene_columns_without_html() {
    if (scene_columns_without_html_.isEmpty()) {
        QStringList names;
        for (const StorageRow& column : _rows(QStringLiteral("PRAGMA table_info(scenes)"))) {
            const QString name = column.text(QStringLiteral("name"));
            if (name != QLatin1String("content_html")) names << u'"' + name + u'"';
        }
        scene_columns_without_html_ = names.join(QStringLiteral(", "));
    }
    return scene_columns_without_html_;
}

StorageRows Storage::scenes_without_html(qint64 chapter_id) {
    return _rows(QStringLiteral("SELECT ") + _scene_columns_without_html() +
                     QStringLiteral(" FROM scenes WHERE chapter_id = ? ORDER BY position, id"),
                 {chapter_id});
}

std::optional<StorageRow> Storage::scene(qint64 scene_id) {
    return _row(QStringLiteral("SELECT * FROM scenes WHERE id = ?"), {scene_id});
}

std::optional<StorageRow> Storage::scene_titles(qint64 scene_id) {
    return _row(QStringLiteral("SELECT s.title AS scene_title, COALESCE(c.title, '') AS chapter_title "
                               "FROM scenes s LEFT JOIN chapters c ON c.id = s.chapter_id WHERE s.id = ?"),
                {scene_id});
}

StorageRows Storage::scene_headings() {
    return _rows(QStringLiteral("SELECT s.id, c.title, s.title FROM scenes s JOIN chapters c ON c.id = s.chapter_id"
                                " ORDER BY c.position, c.id, s.position, s.id"));
}

QString Storage::scene_text(qint64 scene_id) {
    return _scalar(QStringLiteral("SELECT content FROM scenes WHERE id = ?"), {scene_id}).toString();
}

std::optional<StorageRow> Storage::scene_opening(qint64 scene_id, qint64 length) {
    return _row(QStringLiteral("SELECT substr(content, 1, ?), length(content) > ? FROM scenes WHERE id = ?"),
                {length, length, scene_id});
}

StorageRows Storage::scene_texts() { return _rows(QStringLiteral("SELECT id, content FROM scenes")); }

StorageRows Storage::scene_subjects(qint64 opening_length) {
    // Only the opening of each scene leaves SQLite (substr counts characters, not bytes).
    return _rows(QStringLiteral("SELECT s.id, s.title, c.title AS chapter_title, s.summary, s.location, s.time_label, "
                                "substr(s.content, 1, ?) AS opening "
                                "FROM scenes s JOIN chapters c ON c.id = s.chapter_id "
                                "ORDER BY c.position, c.id, s.position, s.id"),
                 {opening_length});
}

qint64 Storage::add_scene(qint64 chapter_id, const QString& title) {
    return _insert(QStringLiteral("INSERT INTO scenes (chapter_id, title, position, content, updated_at) "
                                  "VALUES (?, ?, (SELECT COALESCE(MAX(position), -1) + 1 FROM scenes), '', ?)"),
                   {chapter_id, title, _now()});
}

void Storage::rename_scene(qint64 scene_id, const QString& title) {
    _exec(QStringLiteral("UPDATE scenes SET title = ? WHERE id = ?"), {title, scene_id});
}

void Storage::set_scene_status(qint64 scene_id, const QString& status) {
    _exec(QStringLiteral("UPDATE scenes SET status = ?, updated_at = ? WHERE id = ?"), {status, _now(), scene_id});
}

void Storage::save_scene_details(qint64 scene_id, const QVariantMap& values) {
    QVariantList bound;
    for (const QString& field : SCENE_DETAIL_FIELDS) {
        const QVariant value = values.value(field);
        bound << (value.isNull() ? QString() : value.toString());
    }
    bound << _now() << scene_id;
    // The column list is fixed here; the caller's names only select values from the map.
    _exec(QStringLiteral("UPDATE scenes SET summary = ?, goal = ?, conflict = ?, location = ?, time_label = ?, "
                         "pov = ?, status = ?, updated_at = ? WHERE id = ?"),
          bound);
}

void Storage::delete_scene(qint64 scene_id) {
    auto tx = _transaction();
    _exec(QStringLiteral("DELETE FROM review_comments WHERE scene_id = ?"), {scene_id});
    _exec(QStringLiteral("DELETE FROM review_suggestions WHERE scene_id = ?"), {scene_id});
    _exec(QStringLiteral("DELETE FROM scenes WHERE id = ?"), {scene_id});
    tx.commit();
}

void Storage::move_scene(qint64 scene_id, int delta) {
    const auto row = _row(QStringLiteral("SELECT chapter_id FROM scenes WHERE id = ?"), {scene_id});
    if (!row) return;
    auto tx = _transaction();
    _move_position(PositionTable::Scenes, scenes(row->integer(QStringLiteral("chapter_id"))), scene_id, delta);
    tx.commit();
}

}  // namespace orvel
