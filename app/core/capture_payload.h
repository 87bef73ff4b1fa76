#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>

namespace orvel {

// One review comment as it was, with its replies, oldest first.
struct ReviewThread {
    QVariantMap comment;
    QList<QVariantMap> replies;
};

// The undo record of a deleted scene or chapter, made by `capture_scene` or `capture_chapter`
// just before the deletion and given back to `restore_captured`. It lives in memory only.
// Row maps hold every column of the row as read. The review data is filed by the scene's old
// id written as decimal text, for a chapter every scene of it (an empty list when it has none)
// and for a scene that one scene; threads and suggestions keep the order of the review lists
// (open first, then newest first). The history (timed snapshots and named versions) is filed
// the same way, oldest first.
struct CapturePayload {
    QString kind;                 // "scene" or "chapter"
    QVariantMap data;             // the scene's or the chapter's row
    QList<QVariantMap> scenes;    // a chapter's scenes in chapter order; empty for a scene
    QMap<QString, QList<ReviewThread>> review_threads;
    QMap<QString, QList<QVariantMap>> review_suggestions;
    QMap<QString, QList<QVariantMap>> history;

    bool is_empty() const { return kind.isEmpty() && data.isEmpty(); }
    // The threads and suggestions of one captured scene (empty when none were filed).
    QList<ReviewThread> threads_of(qint64 scene_id) const { return review_threads.value(QString::number(scene_id)); }
    QList<QVariantMap> suggestions_of(qint64 scene_id) const {
        return review_suggestions.value(QString::number(scene_id));
    }
    QList<QVariantMap> history_of(qint64 scene_id) const { return history.value(QString::number(scene_id)); }
};

// One entry of a new book order: a chapter and the scenes that are to stand in it, in order.
struct StructureEntry {
    qint64 chapter_id = 0;
    QList<qint64> scene_ids;
};
using BookStructure = QList<StructureEntry>;

}  // namespace orvel
