/*
 * Checks the two dialogs of the release calendar: one edits a single task, the other asks for the
 * release date of a standard plan. Neither is shown or run; a test fills the widgets and reads the
 * outcome through values() or value(). Their defaults depend on today's date, so a test fixes it
 * with set_today() before it builds a dialog, and cleanup() takes it away again.
 */
#include "app/config/clock.h"
#include "app/services/release/publication_calendar.h"
#include "app/ui/release/publication_task_dialog.h"
#include "app/ui/release/release_plan_dialog.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

using namespace orvel;

namespace {

// The day is captured by value because the clock calls the function after this one has returned.
void set_today(const QDate& day) {
    clock::set_for_tests([day] { return QDateTime(day, QTime(12, 0)); });
}

}  // namespace

class TestReleaseDialogs : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { clock::set_for_tests({}); }

    void new_task_defaults_and_save_button() {
        set_today(QDate(2025, 5, 6));
        PublicationTaskDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Задача выпуска"));
        QCOMPARE(dialog.due_edit->date(), QDate(2025, 5, 6));
        QCOMPARE(dialog.due_edit->text(), QStringLiteral("06.05.2025"));
        QCOMPARE(dialog.reminder_box->text(), QStringLiteral("1 дн."));
        // Zero has a wording of its own in place of a count of days.
        dialog.reminder_box->setValue(0);
        QCOMPARE(dialog.reminder_box->text(), QStringLiteral("В день события"));
        QCOMPARE(dialog.category_box->count(), 6);
        QCOMPARE(dialog.category_box->currentText(), QStringLiteral("Подготовка"));
        QVERIFY(!dialog.save_button->isEnabled());
        // Blanks alone are not a title, so saving stays off.
        dialog.title_edit->setText("   ");
        QVERIFY(!dialog.save_button->isEnabled());
        // Goes in at the cursor, behind the three blanks already there. The field then holds
        // blanks on both sides, which values() has to trim.
        dialog.title_edit->insert("Анонс  ");
        QVERIFY(dialog.save_button->isEnabled());
        dialog.note_edit->setPlainText("  ссылка  \n");
        const PublicationTask task = dialog.values();
        QCOMPARE(task.title, QStringLiteral("Анонс"));
        // The date is shown as 06.05.2025 but leaves the dialog in ISO form. Day and month differ,
        // so a swap would show.
        QCOMPARE(task.due_date, QStringLiteral("2025-05-06"));
        QCOMPARE(task.reminder_days, 0);
        QCOMPARE(task.note, QStringLiteral("ссылка"));
        QCOMPARE(dialog.title_edit->maxLength(), 240);
    }

    void stored_task_fills_the_fields_data() {
        QTest::addColumn<QString>("due");
        QTest::addColumn<QDate>("shown");
        QTest::newRow("readable date") << "2025-12-31" << QDate(2025, 12, 31);
        // This is the form used for display and not the stored one. It is not parsed, and the
        // field keeps the day it started with.
        QTest::newRow("unreadable date keeps today") << "31.12.2025" << QDate(2025, 5, 6);
    }
    void stored_task_fills_the_fields() {
        QFETCH(QString, due);
        QFETCH(QDate, shown);
        set_today(QDate(2025, 5, 6));
        // Built like a row from the database, with a null in reminder_days.
        const StorageRow row = StorageRow::from_pairs({{"id", 4}, {"title", "Загрузить"}, {"category", "Публикация"},
                                                       {"due_date", due}, {"reminder_days", QVariant()},
                                                       {"note", "заметка"}});
        PublicationTaskDialog dialog(row);
        QCOMPARE(dialog.title_edit->text(), QStringLiteral("Загрузить"));
        QCOMPARE(dialog.category_box->currentText(), QStringLiteral("Публикация"));
        QCOMPARE(dialog.due_edit->date(), shown);
        QCOMPARE(dialog.reminder_box->value(), 0);  // an empty value counts as 0
        QCOMPARE(dialog.note_edit->toPlainText(), QStringLiteral("заметка"));
        QVERIFY(dialog.save_button->isEnabled());
    }

    void plan_dialog_starts_with_nothing_overdue_data() {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("release");
        QTest::addColumn<QString>("shown");
        // A month on would date the first milestone six weeks before: already past.
        QTest::newRow("end of January") << QDate(2025, 1, 31) << "2025-03-14" << "14.03.2025";
        QTest::newRow("mid-year") << QDate(2025, 6, 10) << "2025-07-22" << "22.07.2025";
    }
    void plan_dialog_starts_with_nothing_overdue() {
        QFETCH(QDate, today);
        QFETCH(QString, release);
        QFETCH(QString, shown);
        set_today(today);
        ReleasePlanDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Типовой план выпуска"));
        QCOMPARE(dialog.value(), release);
        QCOMPARE(dialog.date_edit->text(), shown);
        // Feeds the proposed date to the real plan builder, so the offset in the dialog and the
        // earliest milestone in the plan are held together.
        const QList<PublicationTask> plan = release::build_release_plan(dialog.value());
        QCOMPARE(plan.front().due_date, today.toString(Qt::ISODate));
        // ISO dates sort as text in calendar order, so comparing the strings is enough.
        for (const PublicationTask& task : plan) QVERIFY(task.due_date >= today.toString(Qt::ISODate));
    }
};

QTEST_MAIN(TestReleaseDialogs)
#include "test_release_dialogs.moc"
