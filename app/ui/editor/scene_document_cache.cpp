/*
 * Keeps a short list of scene documents in which position stands for age: put inserts at the front
 * and trims the tail. take hands ownership to the caller, so a document must be put again to stay
 * cached. Lookups are linear scans, and nothing here locks.
 */
#include "app/ui/editor/scene_document_cache.h"

#include <QTextDocument>

#include <algorithm>

namespace orvel {

// A negative capacity becomes 0, which turns put into a plain drop and keeps the size_t casts
// there valid.
SceneDocumentCache::SceneDocumentCache(int capacity) : capacity_(std::max(0, capacity)) {}

// Defined here because deleting the owned documents needs the complete QTextDocument type, which
// the header only forward-declares.
SceneDocumentCache::~SceneDocumentCache() = default;

void SceneDocumentCache::put(qint64 scene_id, std::unique_ptr<QTextDocument> document, const StoredSceneText& stored,
                             const QString& display_key) {
    // Runs before the null check, so even a null document removes the scene's old entry; it also
    // keeps scene ids unique.
    drop(scene_id);
    if (!document || capacity_ == 0) return;
    std::erase_if(entries_, [&](const Entry& entry) { return entry.display_key != display_key; });
    entries_.insert(entries_.begin(), Entry{scene_id, std::move(document), stored, display_key});
    if (entries_.size() > size_t(capacity_)) entries_.resize(size_t(capacity_));
}

std::unique_ptr<QTextDocument> SceneDocumentCache::take(qint64 scene_id, const StoredSceneText& stored,
                                                        const QString& display_key) {
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& entry) { return entry.scene_id == scene_id; });
    if (it == entries_.end()) return nullptr;
    Entry entry = std::move(*it);
    entries_.erase(it);
    // On a mismatch the local entry destroys its document on return.
    if (entry.stored != stored || entry.display_key != display_key) return nullptr;
    return std::move(entry.document);
}

void SceneDocumentCache::drop(qint64 scene_id) {
    std::erase_if(entries_, [&](const Entry& entry) { return entry.scene_id == scene_id; });
}

void SceneDocumentCache::clear() { entries_.clear(); }

bool SceneDocumentCache::contains(qint64 scene_id) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.scene_id == scene_id; });
}

bool SceneDocumentCache::holds(qint64 scene_id, const QString& display_key) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& entry) { return entry.scene_id == scene_id && entry.display_key == display_key; });
}

QList<qint64> SceneDocumentCache::scene_ids() const {
    QList<qint64> ids;
    for (const Entry& entry : entries_) ids << entry.scene_id;
    return ids;
}

}  // namespace orvel
