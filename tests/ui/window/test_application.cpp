/*
 * Checks that an exception escaping an event handler or a queued slot ends in one crash box and
 * one report file while the application keeps running. A 10 ms timer, started in init and stopped
 * in cleanup, finds the box while it is open, records its text and closes it; the tests then
 * compare that record with the report on disk. The state directories must point at the temporary
 * folder before logging is configured, because the log folder obtained there is where reports are
 * counted and deleted.
 */
#include "app/core/crash_handler.h"
#include "app/core/diagnostics.h"
#include "app/ui/window/application.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <stdexcept>

namespace {

class ThrowingObject : public QObject {
    Q_OBJECT


public:
    bool event(QEvent* event) override {
        // QEvent::User is 1000, the number the report is expected to name.
        if (event->type() == QEvent::User) throw std::runtime_error("event failure 7");
        return QObject::event(event);
    }
};

QString read_text(const QString& path) {
    // A file that cannot be opened reads as empty, so the caller's content check fails.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

class TestApplication : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void failure_in_event_handler();
    void failure_in_queued_slot();

private:
    // Closes the crash box as soon as it shows and keeps what it said.
    void watch_for_box();
    // Returns bare file names; callers join them with log_dir_.
    QStringList crash_reports() const;

    QTemporaryDir state_;
    QString log_dir_;
    QTimer box_watch_;
    QString box_title_;
    QString box_text_;
    int boxes_ = 0;
};

void TestApplication::initTestCase() {
    QVERIFY(state_.isValid());
    qputenv("XDG_STATE_HOME", QFile::encodeName(state_.path()));
    qputenv("LOCALAPPDATA", QFile::encodeName(state_.path()));
    log_dir_ = QFileInfo(orvel::diagnostics::configure_logging()).absolutePath();
    box_watch_.setInterval(10);
    connect(&box_watch_, &QTimer::timeout, this, &TestApplication::watch_for_box);
}

void TestApplication::init() {
    // Reports of the previous test must go, since each test demands exactly one.
    for (const QString& name : crash_reports()) QFile::remove(QDir(log_dir_).filePath(name));
    box_title_.clear();
    box_text_.clear();
    boxes_ = 0;
    box_watch_.start();
}

void TestApplication::cleanup() { box_watch_.stop(); }

void TestApplication::watch_for_box() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        // Other widgets cast to null, and a box already closed but not yet destroyed is not
        // counted again.
        if (!box || !box->isVisible()) continue;
        ++boxes_;
        box_title_ = box->windowTitle();
        box_text_ = box->text();
        QVERIFY(box->parentWidget() == nullptr);
        QCOMPARE(box->icon(), QMessageBox::Critical);
        // Ends the box's wait, so that the interrupted delivery can return to the test.
        box->done(QMessageBox::Ok);
    }
}

QStringList TestApplication::crash_reports() const {
    return QDir(log_dir_).entryList({QStringLiteral("crash-*.log")}, QDir::Files);
}

void TestApplication::failure_in_event_handler() {
    ThrowingObject target;
    target.setObjectName(QStringLiteral("probeTarget"));
    QEvent event(QEvent::User);
    // The exception must not reach this call: the delivery just reports the event as not handled.
    QCOMPARE(QCoreApplication::sendEvent(&target, &event), false);

    QCOMPARE(boxes_, 1);
    const QStringList reports = crash_reports();
    QCOMPARE(reports.size(), 1);
    const QString path = QDir(log_dir_).filePath(reports[0]);
    QCOMPARE(box_title_, QStringLiteral("Ошибка ORVEL"));
    QCOMPARE(box_text_, QStringLiteral("Произошла непредвиденная ошибка. Текст книги не включён в отчёт.\n\n"
                                       "Отчёт сохранён здесь:\n") +
                            QDir::toNativeSeparators(path));

    const QString report = read_text(path);
    QVERIFY(report.startsWith(QStringLiteral("ORVEL crash report\n")));
    QVERIFY2(report.endsWith(QStringLiteral("\n  while delivering event 1000 to ThrowingObject \"probeTarget\"\n"
                                            "std::runtime_error: event failure 7\n")),
             qPrintable(report));
    QVERIFY(read_text(orvel::diagnostics::log_file_path())
                .contains(QStringLiteral("CRITICAL app.core.diagnostics: Unhandled exception; crash report: ") + path));
}

void TestApplication::failure_in_queued_slot() {
    bool later_event_ran = false;
    // Both timers fire inside QTRY_VERIFY's event loop; the second must still run after the first
    // has thrown.
    QTimer::singleShot(0, this, [] { throw std::logic_error("slot failure 8"); });
    QTimer::singleShot(20, this, [&] { later_event_ran = true; });
    QTRY_VERIFY(later_event_ran);

    QCOMPARE(boxes_, 1);
    const QStringList reports = crash_reports();
    QCOMPARE(reports.size(), 1);
    QVERIFY(read_text(QDir(log_dir_).filePath(reports[0]))
                .contains(QStringLiteral("std::logic_error: slot failure 8\n")));
}

int main(int argc, char** argv) {
    // QTEST_MAIN would create a plain QApplication, without the exception handling tested here.
    orvel::Application app(argc, argv);
    TestApplication test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_application.moc"
