#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace orvel {

// One scene of the book's outline: what lists of scenes show, without its text. `words` and
// `characters` are the counts of `Storage::text_stats` for this scene alone (characters in
// code points).
struct OutlineScene {
    qint64 id = 0;
    qint64 chapter_id = 0;
    QString title;
    QString status;
    qint64 position = 0;
    qint64 words = 0;
    qint64 characters = 0;
    QString updated_at;  // as stored: "yyyy-MM-dd HH:mm:ss", or empty when never stamped
};

struct OutlineChapter {
    qint64 id = 0;
    QString title;
    qint64 position = 0;
    QList<OutlineScene> scenes;  // in book order
};

// The whole book in the author's order, chapters without scenes included.
struct BookOutline {
    QList<OutlineChapter> chapters;

    qsizetype scene_count() const;
    // The sums over every scene; equal to `Storage::text_stats` of the same moment.
    qint64 words() const;
    qint64 characters() const;
    // The first scene in book order; nothing for a book without scenes.
    std::optional<qint64> first_scene_id() const;
    // The scene with this id, nullptr when the outline has none.
    const OutlineScene* find_scene(qint64 scene_id) const;
    const OutlineChapter* find_chapter(qint64 chapter_id) const;
};

}  // namespace orvel
