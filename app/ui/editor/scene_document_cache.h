#pragma once

// The prepared documents of the scenes the author opened last, so that going back to one
// costs no reading of its stored text.
//
// The rule that keeps it honest: an entry is given out only for exactly the stored texts it
// was made from and under the display key it was prepared with; anything else drops it. The
// window still drops an entry whenever something other than the editor writes that scene's
// text (through its one invalidation point), so no entry outlives its text for long.

#include <QList>
#include <QString>

#include <memory>
#include <vector>

class QTextDocument;

namespace orvel {

// A scene's two stored texts, as the store holds them.
struct StoredSceneText {
    QString content;
    QString content_html;
    bool operator==(const StoredSceneText& other) const = default;
};

class SceneDocumentCache {
public:
    // The scenes around the open one and the ones visited last; six laid-out 20,000-word
    // scenes cost about 10 MB here (bench/README.md).
    static constexpr int DEFAULT_CAPACITY = 6;

    explicit SceneDocumentCache(int capacity = DEFAULT_CAPACITY);
    ~SceneDocumentCache();
    SceneDocumentCache(const SceneDocumentCache&) = delete;
    SceneDocumentCache& operator=(const SceneDocumentCache&) = delete;

    // Keeps `document`, which shows `stored` under `display_key`, as the newest entry; the
    // oldest entries beyond the capacity go, and so do entries prepared under another key.
    void put(qint64 scene_id, std::unique_ptr<QTextDocument> document, const StoredSceneText& stored,
             const QString& display_key);
    // The scene's document when it was made from exactly `stored` under `display_key`; it
    // leaves the cache either way.
    std::unique_ptr<QTextDocument> take(qint64 scene_id, const StoredSceneText& stored, const QString& display_key);
    void drop(qint64 scene_id);
    void clear();

    bool contains(qint64 scene_id) const;
    // An entry for the scene prepared under `display_key` (its texts are checked when taken).
    bool holds(qint64 scene_id, const QString& display_key) const;
    // Newest first.
    QList<qint64> scene_ids() const;

private:
    struct Entry {
        qint64 scene_id = 0;
        std::unique_ptr<QTextDocument> document;
        StoredSceneText stored;
        QString display_key;
    };
    std::vector<Entry> entries_;  // newest first
    int capacity_;
};

}  // namespace orvel
