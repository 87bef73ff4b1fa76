#pragma once

// Makes scene documents ready on a thread of its own, so that the scenes the author is likely
// to open next (the neighbours of the open one, the ones visited last) show at once.
//
// Thread rule: the caller reads the stored texts from the store on the GUI thread and hands
// copies over; the worker builds a document that no view has seen (build_scene_document, the
// editor's own reader only, and its stored form), moves it to the GUI thread and hands it back
// there, with the scene layout installed but nothing laid out. Nothing on the worker touches the
// store, a widget or a document the GUI thread holds.

#include "app/ui/editor/scene_document.h"
#include "app/ui/editor/scene_document_cache.h"

#include <QObject>
#include <QSet>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

class QTextDocument;

namespace orvel {

class ScenePreparer : public QObject {
public:
    // Called on the GUI thread with each finished document (nullptr when the stored form is
    // one only Qt's importer reads: that scene is read when it is opened).
    using Ready = std::function<void(qint64 scene_id, const StoredSceneText& stored, const QString& display_key,
                                     std::unique_ptr<QTextDocument> document)>;

    explicit ScenePreparer(Ready ready, QObject* parent = nullptr);
    ~ScenePreparer() override;
    ScenePreparer(const ScenePreparer&) = delete;
    ScenePreparer& operator=(const ScenePreparer&) = delete;

    void prepare(qint64 scene_id, const StoredSceneText& stored, const SceneDisplay& display);
    // Nothing asked so far is handed back any more (the texts changed, the book closed).
    void cancel_all();
    bool is_preparing(qint64 scene_id) const { return pending_.contains(scene_id); }

private:
    Ready ready_;
    QThread thread_;
    QObject* worker_ = nullptr;
    // Read by the worker to skip jobs cancelled meanwhile.
    std::shared_ptr<std::atomic<quint64>> generation_;
    QSet<qint64> pending_;
};

}  // namespace orvel
