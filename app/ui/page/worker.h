#pragma once

#include <QString>
#include <QThread>
#include <QVariant>

#include <functional>

namespace orvel {

// One background request on a thread of its own. The callable is prepared on the GUI
// thread and must touch neither the store nor any widget: prompts and settings are
// copied into it before `start`. Its result crosses back as text through a queued
// signal (structured results as JSON text); exactly one of `done` and `failed` is emitted
// per run, then QThread's `finished` follows.
//
// Thread rule: the owner keeps the worker until `finished` and never deletes it while it
// runs (destroying a running QThread aborts the process). `release_when_finished` is the
// way out for an owner that goes away first.
class Worker : public QThread {
    Q_OBJECT

public:
    using Function = std::function<QVariant()>;

    explicit Worker(Function fn, QObject* parent = nullptr);
    ~Worker() override;

    Function fn;

    // Gives the worker up: it keeps running, nobody hears its result, and it deletes itself
    // once its thread has ended. For owners that are destroyed while it still runs.
    void release_when_finished();

signals:
    void done(const QString& result);
    void failed(const QString& message);

protected:
    void run() override;
};

}  // namespace orvel
