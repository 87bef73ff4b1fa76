/*
 * Runs the release monitor page against a real book database: the task calendar, imports of sales
 * reports, the search for reviews and the log of checks. A click on the panel changes the book,
 * and the tests compare the tables, labels and stored rows that result. Bench sets up one such
 * page with its book, a fixed date and a prompter. Replies to dialogs are queued on the prompter
 * before the click that needs them, either as plain answers or as functions that operate the
 * dialog. Rows put into the store directly show up only after reload().
 */
#include "app/config/clock.h"
#include "app/core/number_format.h"
#include "app/core/storage.h"
#include "app/ui/release/publication_task_dialog.h"
#include "app/ui/release/release_monitor_panel.h"
#include "app/ui/release/release_plan_dialog.h"
#include "ui/support/page_fixture.h"
#include "tests/support/storage_test_access.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

using namespace orvel;
using namespace orvel::release_monitor;
using orvel::test::ScriptedPrompter;

namespace {

// Replaces whatever the file held before. It is closed on return, so the panel reads complete
// content.
void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that cannot be opened reads as empty, so a missing export fails in the comparison that
// follows.
QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Members are destroyed in reverse order: the panel goes while the book is still open, and the
// book is closed before its folder is deleted.
struct Bench {
    QTemporaryDir dir;
    // Opened in the temporary folder, so dir has to be declared above it.
    std::unique_ptr<Storage> store = std::make_unique<Storage>(dir.path());
    ReleaseMonitorPanel panel;
    ScriptedPrompter prompter;
    Bench() {
        // Today is 10 March 2025 for the whole test. Which tasks are overdue depends on it.
        clock::set_for_tests([] { return QDateTime(QDate(2025, 3, 10), QTime(12, 0)); });
        // The page takes the title and author when the book is bound, so both are stored before
        // set_storage.
        store->set_meta("title", "Лес");
        store->set_meta("author", "Анна Ким");
        panel.set_prompter([this]() -> Prompter& { return prompter; });
        panel.set_storage(store.get());
    }
    // Releases the clock on every way out of a test, including the early return of a failed
    // comparison.
    ~Bench() { clock::set_for_tests({}); }
    // Looks a task up by its title in column 2, because its row may change when the table is
    // refilled. Returns the first match, or -1 when there is none.
    int row_of(const QString& title) const {
        for (int r = 0; r < panel.task_table->rowCount(); ++r)
            if (panel.task_table->item(r, 2)->text() == title) return r;
        return -1;
    }
};

}  // namespace

class TestReleaseMonitorPanel : public QObject {
    Q_OBJECT

private slots:
    void money_and_plurals() {
        // Amounts come in hundredths: 123450 is 1 234,50.
        QCOMPARE(_money(123450, "RUB"), QStringLiteral("1 234,50 ₽"));
        // Whole amounts lose their two decimals.
        QCOMPARE(_money(100000, "USD"), QStringLiteral("1 000 $"));
        // The whole part is zero here, so the minus sign has to be kept separately.
        QCOMPARE(_money(-5, "EUR"), QStringLiteral("-0,05 €"));
        // A currency without a known sign is shown by its code.
        QCOMPARE(_money(700, "KZT"), QStringLiteral("7 KZT"));
        // The smallest qint64 has no positive counterpart, so simply negating it would overflow.
        // Its digits still have to come out right.
        QCOMPARE(_money(std::numeric_limits<qint64>::min(), "RUB"), QStringLiteral("-92 233 720 368 547 758,08 ₽"));
        QStringList forms;
        // The form follows the last digits, with the teens as an exception: 21 and 101 take
        // «задача», but 11 and 111 take «задач». The sign is ignored, so -1 counts like 1.
        for (int n : {0, 1, 2, 3, 4, 5, 11, 12, 14, 21, 22, 25, 101, 111, -1})
            forms << _word_count(n, "задача", "задачи", "задач");
        QCOMPARE(forms, (QStringList{"задач", "задача", "задачи", "задачи", "задачи", "задач", "задач", "задач",
                                     "задач", "задача", "задачи", "задач", "задача", "задач", "задача"}));
    }

    void search_address() {
        const QUrl url = search_url("Лес", "Анна Ким", {});
        // A plus sign stands for a space in the query, and QUrlQuery leaves it as it is, hence the
        // replacement.
        QCOMPARE(QUrlQuery(url).queryItemValue("q", QUrl::FullyDecoded).replace('+', ' '),
                 QStringLiteral("\"Лес\" \"Анна Ким\" отзывы книга"));
        QVERIFY(url.toEncoded().contains("q=%22%D0%9B%D0%B5%D1%81%22+%22"));
        // "+" of the title is a character, not a space.
        const QByteArray cpp = search_url("C++", "", "litres.ru").toEncoded();
        // The empty author still leaves its pair of quotes in the query, and the chosen site is
        // added at the end as a site: term.
        QVERIFY2(cpp.endsWith("q=%22C%2B%2B%22+%22%22+%D0%BE%D1%82%D0%B7%D1%8B%D0%B2%D1%8B+%D0%BA%D0%BD%D0%B8%D0%B3%D0%B0+site%3Alitres.ru"),
                 cpp.constData());
    }

    void search_hands_the_address_over_and_keeps_an_unset_author() {
        Bench b;
        QCOMPARE(b.panel.title_edit->text(), QStringLiteral("Лес"));
        QCOMPARE(b.panel.author_edit->text(), QStringLiteral("Анна Ким"));
        // Picks the scope whose site is checked in the address below.
        b.panel.search_scope_box->setCurrentIndex(4);
        b.panel.author_edit->setText("  Анна Кимова ");
        orvel::test::choose_tab(b.panel.tabs, QStringLiteral("Проверки"));
        orvel::test::click(b.panel.search_button);
        QCOMPARE(b.prompter.opened_urls.size(), 1);
        QVERIFY(b.prompter.opened_urls[0].toEncoded().endsWith("site%3Alivelib.ru"));
        // Searching also stores the author typed, without the outer blanks.
        QCOMPARE(b.store->get_meta("author"), QStringLiteral("Анна Кимова"));
        // A blank author does not stop the search, as the second address shows, but it must not
        // erase the stored name either.
        b.panel.author_edit->clear();
        orvel::test::click(b.panel.search_button);
        QCOMPARE(b.prompter.opened_urls.size(), 2);
        QCOMPARE(b.store->get_meta("author"), QStringLiteral("Анна Кимова"));
        // A blank title does stop it: the number of opened addresses stays at two.
        b.panel.title_edit->setText("   ");
        orvel::test::click(b.panel.search_button);
        QCOMPARE(b.prompter.opened_urls.size(), 2);
    }

    void plan_tick_and_overdue() {
        Bench b;
        QCOMPARE(b.panel.next_task_label->text(), QStringLiteral("План пуст или завершён. Создайте типовой маршрут от даты релиза."));
        // The function is run with the dialog in place of a user. The cast to a reference throws
        // if a dialog of another type was opened.
        b.prompter.answers_dialog << [](QDialog& dialog) {
            auto& plan = dynamic_cast<ReleasePlanDialog&>(dialog);
            plan.date_edit->setDate(QDate(2025, 4, 1));
            plan.accept();
        };
        orvel::test::click(b.panel.plan_button);
        QCOMPARE(b.panel.calendar_status->text(), QStringLiteral("Типовой план: добавлено 9, уже существовало 0."));
        QCOMPARE(b.panel.task_table->rowCount(), 9);
        // 2025-04-01 − 42 and − 30 days are before 10 March: two overdue tasks.
        QCOMPARE(b.panel.next_task_label->text(), QStringLiteral("Требуют внимания: 2 задачи. Выберите фильтр «Просроченные»."));
        QCOMPARE(b.panel.calendar_metrics->text(), QStringLiteral("В работе: 9 · Просрочено: 2 · Выполнено: 0"));
        const int overdue = b.row_of("Закрыть рукопись для финальной вычитки");
        QTableWidgetItem* date = b.panel.task_table->item(overdue, 1);
        // 1 April minus 42 days: 31 days lead back to 1 March, and 11 more to 18 February.
        QCOMPARE(date->text(), QStringLiteral("18.02.2025"));
        QCOMPARE(date->foreground().color(), QColor("#d95c5c"));
        QCOMPARE(date->toolTip(), QStringLiteral("Просрочено · Напоминание: за 3 дн."));

        // Refilling never writes: the data version of the book stays.
        const qint64 writes = raw_con_at(b.store).scalar("PRAGMA data_version").toLongLong();
        // total_changes() counts the rows inserted, updated or deleted over this connection. The
        // same figure before and after reload() means that nothing was written.
        const qint64 changes = raw_con_at(b.store).scalar("SELECT total_changes()").toLongLong();
        b.panel.reload();
        QCOMPARE(raw_con_at(b.store).scalar("SELECT total_changes()").toLongLong(), changes);
        Q_UNUSED(writes);

        // A tick stores done and mutes the row.
        const qint64 id = b.panel.task_table->item(overdue, 0)->data(Qt::UserRole).toLongLong();
        // Changing the item is enough; the page reacts to it as to a user's tick and writes to the
        // book at once.
        b.panel.task_table->item(overdue, 0)->setCheckState(Qt::Checked);
        QCOMPARE(b.store->publication_task(id)->integer("done"), 1);
        QCOMPARE(b.panel.calendar_status->text(), QStringLiteral("Задача выполнена."));
        // The store and the status line have changed already, but the counts follow through the
        // event loop, so they need a wait.
        QTRY_COMPARE(b.panel.calendar_metrics->text(), QStringLiteral("В работе: 8 · Просрочено: 1 · Выполнено: 1"));
        // Looked up again, since the row number from before the refill may be out of date.
        const int done_row = b.row_of("Закрыть рукопись для финальной вычитки");
        QCOMPARE(b.panel.task_table->item(done_row, 2)->foreground().color(), QColor("#7f8780"));
        // The task 30 days before the release was due on 2 March, so one is still overdue.
        QCOMPARE(b.panel.next_task_label->text(), QStringLiteral("Требуют внимания: 1 задача. Выберите фильтр «Просроченные»."));
        b.panel.task_table->item(done_row, 0)->setCheckState(Qt::Unchecked);
        QCOMPARE(b.store->publication_task(id)->integer("done"), 0);
        QCOMPARE(b.panel.calendar_status->text(), QStringLiteral("Задача возвращена в работу."));

        // The same plan again adds nothing.
        b.prompter.answers_dialog << [](QDialog& dialog) {
            dynamic_cast<ReleasePlanDialog&>(dialog).date_edit->setDate(QDate(2025, 4, 1));
            dialog.accept();
        };
        // Called directly instead of through the button. All nine tasks are recognised as present,
        // among them the one that was ticked and unticked.
        b.panel.create_release_plan();
        QCOMPARE(b.panel.calendar_status->text(), QStringLiteral("Типовой план: добавлено 0, уже существовало 9."));
    }

    void add_edit_and_delete_a_task() {
        Bench b;
        b.store->add_publication_task("Анонс", "2025-03-20", "Продвижение", 1, "");
        // The task went into the store behind the page's back, so the table has to be told to read
        // it.
        b.panel.reload();
        // Editing needs a selected row.
        QVERIFY(!b.panel.edit_task_button->isEnabled());
        b.panel.task_table->selectRow(0);
        QVERIFY(b.panel.edit_task_button->isEnabled());
        b.prompter.answers_dialog << [](QDialog& dialog) {
            auto& task = dynamic_cast<PublicationTaskDialog&>(dialog);
            QCOMPARE(task.title_edit->text(), QStringLiteral("Анонс"));
            task.title_edit->setText("Анонс релиза");
            task.accept();
        };
        orvel::test::click(b.panel.edit_task_button);
        QCOMPARE(b.panel.calendar_status->text(), QStringLiteral("Задача обновлена."));
        QCOMPARE(b.panel.task_table->item(0, 2)->text(), QStringLiteral("Анонс релиза"));
        // The task is due on 20 March, ten days ahead. With nothing overdue, the label names the
        // next task instead of giving a warning.
        QCOMPARE(b.panel.next_task_label->text(), QStringLiteral("Следующая: 20.03.2025 · Анонс релиза"));
        // A double click on the row opens the same dialog; Esc there changes nothing.
        QString shown;
        // The title is copied out so that the test can tell the dialog really opened on this task.
        // Without that, an unchanged table would prove nothing.
        b.prompter.answers_dialog << [&shown](QDialog& dialog) {
            shown = dynamic_cast<PublicationTaskDialog&>(dialog).title_edit->text();
            QTest::keyClick(&dialog, Qt::Key_Escape);
        };
        orvel::test::double_click(b.panel.task_table, b.panel.task_table->item(0, 2));
        QCOMPARE(shown, QStringLiteral("Анонс релиза"));
        QCOMPARE(b.panel.task_table->item(0, 2)->text(), QStringLiteral("Анонс релиза"));

        // Selected anew before each deletion, so the test does not depend on a selection surviving
        // the dialogs.
        b.panel.task_table->selectRow(0);
        // Declining the question keeps the row; the same steps with a yes below remove it.
        b.prompter.answers_yes_no << false;
        orvel::test::click(b.panel.delete_task_button);
        QCOMPARE(b.prompter.asked.last().text, QStringLiteral("Удалить задачу «Анонс релиза» из календаря?"));
        QCOMPARE(b.panel.task_table->rowCount(), 1);
        b.panel.task_table->selectRow(0);
        b.prompter.answers_yes_no << true;
        orvel::test::click(b.panel.delete_task_button);
        QCOMPARE(b.panel.task_table->rowCount(), 0);
        QCOMPARE(b.panel.calendar_status->text(), QStringLiteral("Задача удалена."));

        // A new task from the dialog that «Новая задача» opens.
        b.prompter.answers_dialog << [](QDialog& dialog) {
            auto& task = dynamic_cast<PublicationTaskDialog&>(dialog);
            QVERIFY(task.title_edit->text().isEmpty());
            task.title_edit->setText("Пресс-релиз");
            // Goes through the dialog's own button and not accept(), so the button has to be
            // enabled by the title just typed.
            orvel::test::press_ok(task);
        };
        orvel::test::click(b.panel.new_task_button);
        QCOMPARE(b.panel.calendar_status->text(), QStringLiteral("Задача добавлена в календарь выпуска."));
        QCOMPARE(b.panel.task_table->rowCount(), 1);
        QCOMPARE(b.panel.task_table->item(0, 2)->text(), QStringLiteral("Пресс-релиз"));
    }

    void export_ics() {
        Bench b;
        // With no tasks there is nothing to export, and the page says so.
        orvel::test::click(b.panel.export_button);
        QCOMPARE(b.prompter.asked.last().title, QStringLiteral("Календарь пуст"));
        b.store->add_publication_task("Выход", "2025-04-01", "Контроль", 0, "");
        b.panel.reload();

        // A name without an extension gets .ics added.
        b.prompter.answers_text << b.dir.filePath("plan");
        orvel::test::click(b.panel.export_button);
        const QByteArray ics = read(b.dir.filePath("plan.ics"));
        QVERIFY(ics.contains("X-WR-CALNAME:ORVEL — Лес\r\n"));
        const QString book = b.store->get_meta("review_project_id");
        // The UID joins the task's number with this id of the book, so tasks with the same number
        // in two books stay apart in a calendar.
        QCOMPARE(book.size(), 32);
        QVERIFY(ics.contains(("UID:publication-1-" + book + "@orvel.local\r\n").toUtf8()));
        QCOMPARE(b.panel.calendar_status->text(), "Календарь сохранён: " + b.dir.filePath("plan.ics"));

        // The extension is recognised in capitals too and must not be doubled.
        b.prompter.answers_text << b.dir.filePath("plan.ICS");
        orvel::test::click(b.panel.export_button);
        QVERIFY(QFile::exists(b.dir.filePath("plan.ICS")));
        QVERIFY(!QFile::exists(b.dir.filePath("plan.ICS.ics")));

        // A folder that does not exist: the warning, the old file as it was.
        b.prompter.answers_text << b.dir.filePath("нет/plan.ics");
        orvel::test::click(b.panel.export_button);
        QCOMPARE(b.prompter.asked.last().kind, QStringLiteral("warning"));
        QCOMPARE(b.prompter.asked.last().title, QStringLiteral("Календарь не сохранён"));
        QCOMPARE(read(b.dir.filePath("plan.ics")), ics);
    }

    void import_two_stores_and_delete_one() {
        Bench b;
        // With nothing imported the totals still show zero roubles instead of an empty sum.
        QCOMPARE(b.panel.sales_metrics->text(), QStringLiteral("Продажи: 0 экземпляров · Выручка: 0 ₽ · 0 площадок"));
        const QString csv = b.dir.filePath("litres_march.csv");
        write(csv, QString("Дата;Книга;Количество;Выручка\r\n01.03.2024;Лес;2;1 234,50\r\n02.03.2024;Лес;1;0\r\n")
                       .toStdString()
                       .c_str());
        // Windows-1251 of the same kind of report.
        QByteArray cp = "\xC4\xE0\xF2\xE0;\xCA\xEE\xEB\xE8\xF7\xE5\xF1\xF2\xE2\xEE;\xC2\xFB\xF0\xF3\xF7\xEA\xE0\r\n"
                        "03.03.2024;3;300\r\n";
        write(csv, cp);
        b.prompter.answers_text << csv;
        orvel::test::choose_tab(b.panel.tabs, QStringLiteral("Продажи"));
        orvel::test::click(b.panel.import_button);
        // The encoding is worked out from the bytes; the test gives no answer about it, and the
        // status names the result.
        QCOMPARE(b.panel.import_status->text(), QStringLiteral("Добавлено: 1 · повторы: 0 · пропущено: 0 · кодировка: cp1251."));
        const QString tsv = b.dir.filePath("ozon.tsv");
        // A different kind of report: a UTF-8 byte order mark, tabs between the columns, a decimal
        // point and the currency sign in front of the amount.
        write(tsv, "\xEF\xBB\xBFStore\tDate\tUnits\tRevenue\r\nOzon\t2024-03-05\t1\t$4.99\r\n");
        b.prompter.answers_text << tsv;
        orvel::test::click(b.panel.import_button);
        // Copies are added up over both reports, 3 and 1. Money is not: each currency keeps its
        // own sum.
        QCOMPARE(b.panel.sales_metrics->text(),
                 QStringLiteral("Продажи: 4 экземпляра · Выручка: 300 ₽ · 4,99 $ · 2 площадки"));
        // The period runs from the earliest to the latest sale over both imports.
        QCOMPARE(b.panel.period_label->text(), QStringLiteral("Период данных: 03.03.2024 — 05.03.2024"));
        QCOMPARE(b.panel.sales_table->rowCount(), 2);
        QCOMPARE(b.panel.sales_table->item(0, 0)->text(), QStringLiteral("ЛитРес"));
        QCOMPARE(b.panel.sales_table->item(0, 2)->text(), QStringLiteral("300 ₽"));
        QCOMPARE(b.panel.import_list->count(), 2);

        // The same file a second time is recognised and adds nothing, so sales are not counted
        // twice.
        b.prompter.answers_text << tsv;
        orvel::test::click(b.panel.import_button);
        QCOMPARE(b.panel.import_status->text(), QStringLiteral("Этот файл уже был импортирован; данные не изменены."));

        // A refused file: the warning with the reader's sentence, nothing stored.
        write(b.dir.filePath("bad.csv"), "Дата;Книга\r\n01.03.2024;Лес\r\n");
        // This table has a date and a book but neither copies nor revenue, so there is nothing in
        // it to count.
        b.prompter.answers_text << b.dir.filePath("bad.csv");
        orvel::test::click(b.panel.import_button);
        QCOMPARE(b.prompter.asked.last().title, QStringLiteral("Отчёт не импортирован"));
        QCOMPARE(b.prompter.asked.last().text, QStringLiteral("Не найдены колонки продаж или выручки."));
        QCOMPARE(b.panel.import_list->count(), 2);

        // "Другая площадка…" with a blank name stops.
        b.panel.report_source_box->setCurrentIndex(b.panel.report_source_box->count() - 1);
        // Two answers are used here, first the file and then the name of the shop.
        b.prompter.answers_text << tsv << QString("  ");
        orvel::test::click(b.panel.import_button);
        QCOMPARE(b.panel.import_list->count(), 2);

        // The newest import comes first, so row 0 is ozon.tsv, as the question below confirms.
        b.panel.import_list->setCurrentRow(0);
        QVERIFY(b.panel.delete_import_button->isEnabled());
        b.prompter.answers_yes_no << true;
        orvel::test::click(b.panel.delete_import_button);
        QCOMPARE(b.prompter.asked.last().text, QStringLiteral("Удалить импорт «ozon.tsv» и его строки?"));
        QCOMPARE(b.panel.import_status->text(), QStringLiteral("Импорт удалён. Остальные отчёты не изменены."));
        // The rows went with their import: one copy fewer, and the dollar sum is gone altogether.
        QCOMPARE(b.panel.sales_metrics->text(), QStringLiteral("Продажи: 3 экземпляра · Выручка: 300 ₽ · 1 площадка"));
        QCOMPARE(b.panel.import_list->count(), 1);
    }

    void checks_log() {
        Bench b;
        orvel::test::choose_tab(b.panel.tabs, QStringLiteral("Проверки"));
        // The first check is logged with the fields as they stand, to see what the line looks like
        // without a rating, price or note.
        orvel::test::click(b.panel.check_button);
        b.panel.rating_box->setValue(4.5);
        b.panel.price_edit->setText(" 399 ₽ ");
        b.panel.note_edit->setText("Три отзыва");
        b.panel.search_scope_box->setCurrentIndex(1);
        orvel::test::click(b.panel.check_button);
        // The note belongs to the check just logged and is cleared for the next one.
        QCOMPARE(b.panel.note_edit->text(), QString());
        QCOMPARE(b.panel.check_list->count(), 2);
        // The time is read back from the store and passed through shown_stamp(), so the test need
        // not assume which moment was recorded.
        const QString stamp = b.store->release_checks().first().text("checked_at");
        // The later check is on top. Its rating is written with a comma, the price is trimmed, and
        // the note takes a second line.
        QCOMPARE(b.panel.check_list->item(0)->text(), shown_stamp(stamp) + " · ЛитРес · В продаже · оценка 4,5 · 399 ₽\nТри отзыва");
        // Details that were not given are left out, with no empty separators in their place.
        QCOMPARE(b.panel.check_list->item(1)->text(), shown_stamp(b.store->release_checks()[1].text("checked_at")) +
                                                          " · Весь интернет · В продаже");
    }

    void unbound_page() {
        Bench b;
        b.panel.set_storage(nullptr);
        QVERIFY(!b.panel.plan_button->isEnabled());
        QVERIFY(!b.panel.import_button->isEnabled());
        // The page was bound by Bench, so this shows that unbinding clears the title it had taken
        // from the book.
        QCOMPARE(b.panel.title_edit->text(), QString());
        QCOMPARE(b.panel.calendar_metrics->text(), QStringLiteral("В работе: 0 · Просрочено: 0 · Выполнено: 0"));
        QCOMPARE(b.panel.period_label->text(), QStringLiteral("Откройте проект книги, чтобы импортировать отчёт."));
        // Called past the disabled button, so the method itself has to notice that there is no
        // book.
        b.panel.create_release_plan();
        QVERIFY(b.prompter.asked.isEmpty());
    }
};

QTEST_MAIN(TestReleaseMonitorPanel)
#include "test_release_monitor_panel.moc"
