/*
 * Runs queued saves one after another on a thread of its own and hands each outcome back through
 * its callback. A job moves from queued_ into the loop, which runs it without the lock and leaves
 * the result in ended_, where deliver picks it up. mutex_ guards both queues and the running_ and
 * stopping_ flags; delivering_ is used without it because deliver belongs to the owner's thread.
 */
#include "app/core/scene_writer.h"

#include <QLoggingCategory>
#include <QMetaObject>

#include <system_error>

namespace orvel {

Q_LOGGING_CATEGORY(lcSceneWriter, "app.core.scene_writer")

SceneWriter::SceneWriter(Run run) : run_(std::move(run)) {
    try {
        thread_ = std::thread([this] { loop(); });
        writer_id_ = thread_.get_id();
    } catch (const std::system_error& error) {
        qCInfo(lcSceneWriter) << "No writer thread; scenes are saved on the store's thread:" << error.what();
    }
}

SceneWriter::~SceneWriter() {
    if (!thread_.joinable()) return;
    {
        // Set under the lock, so the flag cannot slip in between the loop's check of its condition
        // and its sleep, which would lose the wake-up and hang the join.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_one();
    thread_.join();
}

void SceneWriter::queue(SceneWrite write, Done done) {
    {
        std::lock_guard lock(mutex_);
        queued_.push_back({std::move(write), std::move(done)});
    }
    work_.notify_one();
}

bool SceneWriter::busy() const {
    std::lock_guard lock(mutex_);
    return running_ || !queued_.empty();
}

void SceneWriter::settle() {
    {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return !running_ && queued_.empty(); });
        if (ended_.empty()) return;
    }
    deliver();
}

void SceneWriter::deliver() {
    // A `done` that reads the store comes through settle again: the results it would deliver
    // are the ones being delivered here.
    if (delivering_) return;
    delivering_ = true;
    for (;;) {
        // The lock is released before the callback runs, so a callback may queue another save
        // without deadlock.
        Ended ended;
        {
            std::lock_guard lock(mutex_);
            if (ended_.empty()) break;
            ended = std::move(ended_.front());
            ended_.pop_front();
        }
        if (ended.done) ended.done(ended.result);
    }
    delivering_ = false;
}

void SceneWriter::loop() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            work_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
            if (queued_.empty()) return;  // stopping, and everything queued is written
            job = std::move(queued_.front());
            queued_.pop_front();
            // Raised under the same lock that empties the queue; otherwise settle could see no
            // work while this job is still in hand.
            running_ = true;
        }
        SceneWriteResult result{std::move(job.write), {}};
        try {
            run_(result.write);
        } catch (...) {
            // An exception leaving the thread function would end the program, so it travels with
            // the result instead.
            result.failure = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            ended_.push_back({std::move(result), std::move(job.done)});
            running_ = false;
        }
        idle_.notify_all();
        // If settle has already taken the result, the posted call finds ended_ empty and does
        // nothing.
        QMetaObject::invokeMethod(&receiver_, [this] { deliver(); }, Qt::QueuedConnection);
    }
}

}  // namespace orvel
