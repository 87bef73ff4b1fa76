#pragma once

#include "app/core/sqlite_db.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace orvel {

// A book's database read without its store (another book of the series, or a book about to be
// opened): read-only, by default with a short wait, since the book may be open in this studio
// or another one and the store's own ten seconds would freeze the window. Nothing is written,
// migrated or kept. Every failure throws (DatabaseError).
class OtherBookReader {
public:
    static constexpr int BUSY_TIMEOUT_MS = 500;

    explicit OtherBookReader(const QString& db_path, int busy_timeout_ms = BUSY_TIMEOUT_MS);

    // The schema version the book is stored at.
    int schema_version() { return db_.user_version(); }

    // The stored title; nothing when the book has no title row.
    std::optional<QString> title();
    // Every scene's plain text, in no stated order.
    QStringList scene_texts();
    // The names of the characters and of the locations, in no stated order.
    QStringList character_names();
    QStringList location_names();

private:
    SqliteDb db_;
};

}  // namespace orvel
