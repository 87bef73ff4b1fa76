#include "app/ui/editor/scene_preparer.h"

#include "app/ui/editor/scene_layout.h"

#include <QTextDocument>

#include <utility>

namespace orvel {

ScenePreparer::ScenePreparer(Ready ready, QObject* parent)
    : QObject(parent), ready_(std::move(ready)), generation_(std::make_shared<std::atomic<quint64>>(0)) {
    thread_.setObjectName(QStringLiteral("scene preparer"));
    worker_ = new QObject;
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start(QThread::LowPriority);
}

ScenePreparer::~ScenePreparer() {
    cancel_all();
    // A thread destroyed while it runs aborts the process: the job under way finishes first
    // (its result goes nowhere), the queued ones are dropped with the worker.
    thread_.quit();
    thread_.wait();
}

void ScenePreparer::prepare(qint64 scene_id, const StoredSceneText& stored, const SceneDisplay& display) {
    if (pending_.contains(scene_id)) return;
    pending_.insert(scene_id);
    const quint64 asked = generation_->load();
    QThread* const home = thread();
    QMetaObject::invokeMethod(worker_, [this, home, asked, scene_id, stored, display, generation = generation_] {
        if (generation->load() != asked) return;
        std::unique_ptr<QTextDocument> document = build_scene_document(stored.content, stored.content_html, display, true);
        if (document) {
            // The layout goes in before the stored form is remembered: installing one announces
            // the whole document as changed, which drops the memo. It lays nothing out here
            // (no page size); the GUI thread gives it one.
            use_scene_layout(*document);
            // The switch away from the scene saves it with a snapshot, which takes its stored
            // form; worked out here, it costs that switch nothing.
            scene_storage_form(*document);
        }
        if (generation->load() != asked) return;
        if (document) document->moveToThread(home);
        auto handed = std::make_shared<std::unique_ptr<QTextDocument>>(std::move(document));
        // `this` outlives every job: its destructor waits for the worker. A result still queued
        // when it goes is dropped with the queue, and the document with it.
        QMetaObject::invokeMethod(
            this,
            [this, asked, scene_id, stored, key = display.key(), handed] {
                if (generation_->load() != asked) return;
                pending_.remove(scene_id);
                ready_(scene_id, stored, key, std::move(*handed));
            },
            Qt::QueuedConnection);
    }, Qt::QueuedConnection);
}

void ScenePreparer::cancel_all() {
    ++*generation_;
    pending_.clear();
}

}  // namespace orvel
