/*
 * Reads titles, names and scene texts from a book's database through one read-only connection that
 * lives as long as the reader. Each call runs its own query and caches nothing. The list getters
 * share a helper that copies one column in row order, duplicates and empty texts included.
 */
#include "app/core/other_book.h"

namespace orvel {

namespace {

QStringList texts_of(const StorageRows& rows, const QString& column) {
    QStringList texts;
    texts.reserve(rows.size());
    for (const StorageRow& row : rows) texts.append(row.text(column));
    return texts;
}

}  // namespace

OtherBookReader::OtherBookReader(const QString& db_path, int busy_timeout_ms)
    : db_(db_path, SqliteDb::Mode::ReadOnly, busy_timeout_ms) {}

std::optional<QString> OtherBookReader::title() {
    if (const auto row = db_.query_one(QStringLiteral("SELECT value FROM meta WHERE key = 'title'")))
        return row->text(QStringLiteral("value"));
    // No row is kept apart from a row whose title is empty.
    return std::nullopt;
}

QStringList OtherBookReader::scene_texts() {
    return texts_of(db_.query(QStringLiteral("SELECT content FROM scenes")), QStringLiteral("content"));
}

QStringList OtherBookReader::character_names() {
    return texts_of(db_.query(QStringLiteral("SELECT name FROM characters")), QStringLiteral("name"));
}

QStringList OtherBookReader::location_names() {
    return texts_of(db_.query(QStringLiteral("SELECT name FROM locations")), QStringLiteral("name"));
}

}  // namespace orvel
