#pragma once

#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace orvel {

// One save of a scene's text as the editor hands it over: what `Storage::save_scene_content`
// takes. With `make_content_html`, the rich text is made by it on the writer thread, just
// before the save, and kept in `content_html` (the editor makes a copy of its document on its
// own thread and leaves the writing of the copy's HTML to the writer). The function goes back
// to the store's thread with the result and is destroyed there.
struct SceneWrite {
    qint64 scene_id = 0;
    QString content;
    bool snapshot = false;
    std::optional<QString> content_html;
    std::function<QString()> make_content_html;
};

// What became of a queued save: `failure` is empty when the texts are in the store.
struct SceneWriteResult {
    SceneWrite write;
    std::exception_ptr failure;
};

// The store's writer thread: saves of scene texts run there one at a time, in the order they
// were queued, each as the store's own save in its own transaction on the store's connection.
// The connection is lent, never shared: while a save is queued or running, every other use
// of the store waits for it (`settle`), so no one sees a half-written save and the GUI thread
// holds the connection only between saves.
//
// Thread rule: queue, settle and the results belong to the thread that made the writer (the
// store's); `run` and nothing else runs on the writer thread.
class SceneWriter {
public:
    using Run = std::function<void(SceneWrite&)>;
    using Done = std::function<void(const SceneWriteResult&)>;

    explicit SceneWriter(Run run);
    // Writes what is still queued, then stops the thread. Results not taken yet are dropped.
    ~SceneWriter();
    SceneWriter(const SceneWriter&) = delete;
    SceneWriter& operator=(const SceneWriter&) = delete;

    // False when no thread could be started: the caller then saves on its own thread.
    bool started() const { return thread_.joinable(); }
    // `done` runs on the store's thread once the save ended: from the event loop, or earlier
    // inside the next use of the store (settle), whichever comes first, and exactly once.
    void queue(SceneWrite write, Done done);
    // Waits until every queued save ended and runs the `done` of each, in order. A `done` that
    // uses the store does not come back here.
    void settle();
    // Runs the `done` of every save that ended so far, in order.
    void deliver();
    // A save queued or running.
    bool busy() const;
    // Inside deliver: a `done` is running.
    bool delivering() const { return delivering_; }
    bool on_writer_thread() const { return std::this_thread::get_id() == writer_id_; }

private:
    struct Job {
        SceneWrite write;
        Done done;
    };
    struct Ended {
        SceneWriteResult result;
        Done done;
    };
    void loop();

    Run run_;
    // Lives on the store's thread: the writer posts "results ready" to it. Destroyed after
    // the thread has been joined, which drops a post not yet delivered.
    QObject receiver_;
    mutable std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable idle_;
    std::deque<Job> queued_;
    std::deque<Ended> ended_;
    bool running_ = false;
    bool stopping_ = false;
    bool delivering_ = false;
    std::thread thread_;
    std::thread::id writer_id_;
};

}  // namespace orvel
