#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

namespace orvel {

// One occurrence found by the exact search. Offsets count UTF-16 units of the scene's plain
// text; `line` is 1 plus the line feeds before `start`.
struct SearchHit {
    qint64 scene_id = 0;
    QString chapter_title;
    QString scene_title;
    qsizetype start = 0;
    qsizetype end = 0;
    int line = 1;
    QString match;    // the matched text with the scene's own letters and case
    QString snippet;  // the context on one line, "…" where cut

    // The record form: keys scene_id, id (the scene id again), chapter_title, scene_title,
    // start, end, line, match, snippet.
    QVariantMap to_map() const;
};

// What a book-wide replace would change, scene by scene. Each row has the keys id,
// chapter_title, scene_title, count (matches in the plain text), snippet (around the first
// match) and preview (the snippet with every match in it replaced).
struct ReplacePreview {
    QList<QVariantMap> rows;
    int scenes_scanned = 0;  // how many scenes of the book the preview looked at
    int scenes_total = 0;    // how many the book has

    // True when the preview stopped at its limit and scenes after it were not looked at.
    bool truncated() const { return scenes_scanned < scenes_total; }
    // The sentence the author must see when the preview is truncated; empty otherwise.
    QString scope_note() const;
};

struct ReplaceResult {
    int scenes = 0;        // scenes changed
    int replacements = 0;  // occurrences replaced
};

}  // namespace orvel
