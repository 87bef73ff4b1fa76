/*
 * Runs functions on background threads through Worker and checks what comes back: a returned value
 * as text in done, a failure as a message in failed, and not both. Signal spies record the
 * emissions while the event loop turns, so a worker is started only after its spies are attached.
 * The remaining cases prove that two workers overlap in time and that a released one deletes
 * itself without reporting.
 */
#include "app/config/user_error.h"
#include "app/ui/page/worker.h"

#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <stdexcept>

using orvel::Worker;

class TestWorker : public QObject {
    Q_OBJECT

private slots:
    void returned_value_arrives_as_text_data();
    void returned_value_arrives_as_text();
    void failure_arrives_only_as_failed_data();
    void failure_arrives_only_as_failed();
    void runs_off_the_gui_thread_and_several_at_once();
    void released_worker_deletes_itself_after_running();
};

void TestWorker::returned_value_arrives_as_text_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("number") << QVariant(42) << "42";
    QTest::newRow("fraction") << QVariant(2.5) << "2.5";
    QTest::newRow("text") << QVariant(QStringLiteral("Глава «Первая»")) << "Глава «Первая»";
    QTest::newRow("json") << QVariant(QStringLiteral("{\"ideas\":[\"снег\"]}")) << "{\"ideas\":[\"снег\"]}";
    // An empty result is still a result: done must come once, carrying empty text.
    QTest::newRow("empty") << QVariant(QString()) << "";
}

void TestWorker::returned_value_arrives_as_text() {
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    // The value is captured by copy because the function runs on another thread.
    Worker worker([value] { return value; });
    QSignalSpy done(&worker, &Worker::done);
    QSignalSpy failed(&worker, &Worker::failed);
    QSignalSpy finished(&worker, &QThread::finished);
    worker.start();
    QVERIFY(finished.wait(5000));
    // The thread may finish before its queued signals reach this one, so the count is polled with
    // the event loop running.
    QTRY_COMPARE(done.size(), 1);
    QCOMPARE(done[0][0].toString(), text);
    QCOMPARE(failed.size(), 0);
}

void TestWorker::failure_arrives_only_as_failed_data() {
    // A throwing function cannot be read off a table row easily, so a number selects it. Kind 3
    // matches no branch below and leaves the function empty.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("user error") << 0 << "Сервис ИИ не ответил.";
    QTest::newRow("runtime error") << 1 << "connection reset";
    // A thrown int carries no text, so a fixed message stands in for it.
    QTest::newRow("not an exception") << 2 << "Неизвестная ошибка фоновой задачи.";
    QTest::newRow("no function") << 3 << "Worker started without a function";
}

void TestWorker::failure_arrives_only_as_failed() {
    QFETCH(int, kind);
    QFETCH(QString, message);
    Worker::Function fn;
    if (kind == 0) fn = []() -> QVariant { throw orvel::UserError(QStringLiteral("Сервис ИИ не ответил.")); };
    if (kind == 1) fn = []() -> QVariant { throw std::runtime_error("connection reset"); };
    if (kind == 2) fn = []() -> QVariant { throw 7; };
    Worker worker(fn);
    QSignalSpy done(&worker, &Worker::done);
    QSignalSpy failed(&worker, &Worker::failed);
    QSignalSpy finished(&worker, &QThread::finished);
    worker.start();
    QVERIFY(finished.wait(5000));
    QTRY_COMPARE(failed.size(), 1);
    QCOMPARE(failed[0][0].toString(), message);
    QCOMPARE(done.size(), 0);
}

void TestWorker::runs_off_the_gui_thread_and_several_at_once() {
    // Both callables wait for each other: they finish only if they run at the same time.
    QSemaphore first_started;
    QSemaphore second_started;
    QThread* gui = QThread::currentThread();
    Worker first([&]() -> QVariant {
        first_started.release();
        // The timeout turns a lack of overlap into a failed comparison instead of a hang. Run one
        // after the other, the first would wait 5 seconds and return false, which arrives as the
        // text "false".
        return second_started.tryAcquire(1, 5000) && QThread::currentThread() != gui;
    });
    Worker second([&]() -> QVariant {
        second_started.release();
        return first_started.tryAcquire(1, 5000) && QThread::currentThread() != gui;
    });
    QSignalSpy first_done(&first, &Worker::done);
    QSignalSpy second_done(&second, &Worker::done);
    first.start();
    second.start();
    QTRY_COMPARE(first_done.size(), 1);
    QTRY_COMPARE(second_done.size(), 1);
    QCOMPARE(first_done[0][0].toString(), QStringLiteral("true"));
    QCOMPARE(second_done[0][0].toString(), QStringLiteral("true"));
    // done can arrive while the thread is still winding down, and a QThread must not be destroyed
    // while running.
    first.wait();
    second.wait();
}

void TestWorker::released_worker_deletes_itself_after_running() {
    QSemaphore go;
    // Allocated on the heap because it will delete itself. The semaphore holds the function back,
    // so that the release below happens while the worker is still running.
    auto* worker = new Worker([&]() -> QVariant {
        go.acquire();
        return 1;
    });
    bool heard = false;
    connect(worker, &Worker::done, this, [&] { heard = true; });
    QPointer<Worker> alive(worker);
    worker->start();
    worker->release_when_finished();
    go.release();
    // QPointer turns null when the object is destroyed; polling keeps the event loop turning for a
    // deferred deletion.
    QTRY_VERIFY(alive.isNull());
    // A released worker must not report its result, even though the function returned normally.
    QVERIFY(!heard);
}

QTEST_MAIN(TestWorker)
#include "test_worker.moc"
