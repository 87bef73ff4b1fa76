#include "app/ui/page/worker.h"

#include "app/config/user_error.h"

#include <QLoggingCategory>

#include <exception>

Q_LOGGING_CATEGORY(lcWorker, "app.ui.worker")

namespace orvel {

Worker::Worker(Function fn_, QObject* parent) : QThread(parent), fn(std::move(fn_)) {}

Worker::~Worker() {
    // Reached only through a broken owner; waiting is still better than Qt's abort.
    if (isRunning()) {
        qCWarning(lcWorker, "A worker was destroyed while its thread ran; waiting for it");
        wait();
    }
}

void Worker::release_when_finished() {
    disconnect(this, &Worker::done, nullptr, nullptr);
    disconnect(this, &Worker::failed, nullptr, nullptr);
    disconnect(this, &QThread::finished, nullptr, nullptr);
    setParent(nullptr);
    // Connected before the check, so a thread that ends in between is still deleted.
    // Queued to the GUI thread, where the object lives; a second deleteLater is harmless.
    // If the process ends first the object is simply never deleted, which is harmless too;
    // deleting it while it runs is not.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    if (!isRunning()) deleteLater();
}

void Worker::run() {
    QString result;
    QString failure;
    bool ok = false;
    try {
        if (!fn) throw std::logic_error("Worker started without a function");
        const QVariant value = fn();
        result = value.toString();
        ok = true;
    } catch (const UserError& error) {
        failure = error.message();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("Неизвестная ошибка фоновой задачи.");
    }
    // Emitted outside the try block: a throwing direct receiver must not turn a delivered
    // result into a second, failed one.
    if (ok) {
        emit done(result);
    } else {
        emit failed(failure);
    }
}

}  // namespace orvel
