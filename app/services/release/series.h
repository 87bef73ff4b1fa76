#pragma once

#include "app/config/settings.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace orvel {

// A book series: one `series.json` in a folder of the author's choice that every book of the
// series points to. It keeps the order of the books (paths relative to the file's folder, so
// books and series move together), shared notes and a shared reference of character and
// place cards that any book of the series may copy. Insertion-ordered JSON: the file keeps
// its members in the order below and unknown members after them, as read.
using SeriesJson = config::Json;

inline constexpr int SERIES_VERSION = 2;
// The largest series file read; a reference of thousands of cards stays far below it.
inline constexpr qint64 MAX_SERIES_FILE_BYTES = qint64(64) * 1024 * 1024;
inline constexpr std::array<const char*, 2> REFERENCE_KINDS{"characters", "locations"};

// One card of the open book offered to the reference.
struct SeriesCard {
    QString name;
    QString card;
};

struct SeriesSyncCounts {
    int added = 0;
    int updated = 0;
    int unchanged = 0;
    int skipped = 0;
};

// What the series page shows of another book, read from its own database.
struct BookSummary {
    QString title;            // meta `title` as stored; the folder's name without one
    qint64 words = 0;         // whitespace-separated pieces of every scene's plain text
    QStringList characters;   // card names, code-point order
    QStringList locations;
    bool readable = true;     // false: a book.db that could not be read
};

// The normal form every read and save produces. `folder_name` fills an empty name at load.
void normalise_series(SeriesJson& data, const QString& folder_name = {});

// A new series document, written to `path` at once. Throws UserError.
SeriesJson new_series(const QString& path, const QString& name);
// The normalised document of the file. Throws UserError with a Russian sentence: the file's
// error, the place of a syntax error, a text that is not UTF-8, "Файл серии должен
// содержать объект JSON.", or, naming the file, one too large, nested deeper than
// max_nesting_depth or holding a number out of range.
SeriesJson load_series(const QString& path);
// Normalises `data` in place and writes it (UTF-8, two-space indentation, through the hidden
// sibling ".{name}.tmp"). Throws UserError.
void save_series(const QString& path, SeriesJson& data);

// The reference as (kind, entry) pairs: every character, then every place, or one kind.
// Throws UserError for another kind.
QList<QPair<QString, SeriesJson>> series_reference(const SeriesJson& data, const QString& kind = {});
std::optional<SeriesJson> find_series_reference(const SeriesJson& data, const QString& kind, const QString& name);
// Merges the book's cards into the reference; an empty card never erases a written one.
// `now` (UTC) is the time stamp written; the clock's time when not given.
SeriesSyncCounts sync_series_reference(SeriesJson& data, const QList<SeriesCard>& characters,
                                       const QList<SeriesCard>& locations, const QString& source = {},
                                       std::optional<QDateTime> now = std::nullopt);
// True when entries of that name were removed. Throws UserError for another kind.
bool remove_series_reference(SeriesJson& data, const QString& kind, const QString& name);

// The path stored for a book: relative to the series file's real folder with "/" separators
// ("." for that folder itself), absolute only when no relative path exists (another drive).
QString portable_book_path(const QString& series_path, const QString& project_dir);
// A stored book path as an absolute folder; an empty one is the series folder.
QString resolve_book_path(const QString& series_path, const QString& saved_path);
// The book's title, words and card names, through a read-only connection of its own that is
// closed before returning; never writes to that book.
BookSummary book_summary(const QString& project_dir);

// Code-point order (QString compares UTF-16 units, which puts characters beyond the Basic
// Multilingual Plane before U+E000…U+FFFF).
bool code_point_less(const QString& a, const QString& b);

}  // namespace orvel
