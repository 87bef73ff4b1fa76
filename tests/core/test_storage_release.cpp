// Release data of the store: storefront checks, sales reports, the publication calendar
// and art, run against a real project database.

#include "app/config/clock.h"
#include "app/config/user_error.h"
#include "app/core/release_records.h"
#include "app/core/sqlite_db.h"
#include "app/core/storage.h"
#include "tests/support/storage_test_access.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <limits>
#include <memory>

using namespace orvel;

namespace {

// Lower-case hex of the UTF-8 bytes, 64 characters long. Equal texts give equal digests, and the
// duplicate tests rest on that.
QString sha256(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

using WideTotal = __int128;

// Builds one sales line whose fingerprint depends on nothing but its arguments. Two calls with the
// same values are the same sale to the store, and changing any one of them, apart from the letter
// case of source or title, makes a new line. Amounts are in minor units: 29900 is 299 roubles.
SalesRecord line(const QString& source, const QString& date, const QString& title, qint64 units,
                 qint64 revenue_minor, const QString& currency = QStringLiteral("RUB")) {
    SalesRecord r;
    r.source = source;
    r.sale_date = date;
    r.title = title;
    r.units = units;
    r.revenue_minor = revenue_minor;
    r.currency = currency;
    // For the first March line the hashed text is "литрес|2025-03-01|книга||1|29900|RUB". The
    // empty QString() holds a place, which is why two bars stand together. Source and title are
    // case-folded, so their spelling in capitals does not matter.
    r.fingerprint = sha256(QStringList{source.toCaseFolded(), date, title.toCaseFolded(), QString(),
                                       QString::number(units), QString::number(revenue_minor), currency}
                               .join(QLatin1Char('|')));
    return r;
}

// Wraps lines in a parsed report. skipped is handed over as it is; no lines are dropped here.
ParsedSalesReport report(const QString& file_name, const QList<SalesRecord>& records, qint64 skipped = 0) {
    ParsedSalesReport r;
    r.records = records;
    r.skipped_rows = skipped;
    r.file_name = file_name;
    // The digest comes from the file name, not from the records. Tests make "the same file" by
    // reusing a name or copying the report, and "another file with the same lines" by changing the
    // name.
    r.file_hash = sha256(QStringLiteral("file:") + file_name);
    r.encoding = QStringLiteral("utf-8-sig");
    r.delimiter = QStringLiteral(";");
    return r;
}

// Ten lines of one platform, one per day of March.
QList<SalesRecord> march_lines(int first_day, int count) {
    QList<SalesRecord> out;
    // The end is exclusive: first day 8 and count 5 give 8 to 12 March. Overlapping ranges share
    // fingerprints, so march_lines(1, 10) and march_lines(8, 5) have days 8, 9 and 10 in common.
    for (int day = first_day; day < first_day + count; ++day) {
        // Pads the day to two digits, so day 3 becomes "2025-03-03" and the date keeps its ISO
        // form.
        out << line(QStringLiteral("ЛитРес"), QStringLiteral("2025-03-%1").arg(day, 2, 10, QLatin1Char('0')),
                    QStringLiteral("Книга"), 1, 29900);
    }
    return out;
}

// Keeps the order of the rows, so comparing the result with a list checks the sorting as well as
// the values.
QStringList column_texts(const StorageRows& rows, const QString& column) {
    QStringList out;
    for (const StorageRow& row : rows) out << row.text(column);
    return out;
}

// Turns the outcome of an action into one string that can be compared with an expected sentence. A
// database error gets a prefix and a clean run gives "no error", so neither can be mistaken for
// the message meant for the user.
QString user_error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const DatabaseError& e) {
        return QStringLiteral("database error: ") + e.detail();
    } catch (const UserError& e) {
        return e.message();
    }
    return QStringLiteral("no error");
}

}  // namespace

// Qt Test calls init() before and cleanup() after each test function and each of its data rows, so
// the tests share no data: each gets an empty project in its own folder and a clock set back to
// the same start.
class TestStorageRelease : public QObject {
    Q_OBJECT

private:
    // Declared before store_ so that it is destroyed after it: the database has to be closed
    // before its folder is removed.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<Storage> store_;
    // The time the store sees. It stands still until tick() is called, which lets the tests
    // compare whole timestamps.
    QDateTime now_;

    // One second is the smallest step visible in the stored "yyyy-MM-dd hh:mm:ss" texts, so a
    // write after a tick can be told from one before it.
    void tick() { now_ = now_.addSecs(1); }
    // Counts straight in the table, past the store's own lists and their limits. The name is
    // joined into the SQL as text, so pass only a literal table name.
    qint64 count_rows(const QString& table) {
        return raw_con_at(store_).scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toLongLong();
    }

private slots:
    void init() {
        now_ = QDateTime(QDate(2025, 3, 2), QTime(10, 0, 0));
        // The lambda reads now_ at each call, so a later tick() takes effect without setting the
        // clock again. It is installed before the store is made, so the store already opens under
        // test time.
        clock::set_for_tests([this] { return now_; });
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        store_ = std::make_unique<Storage>(dir_->path());
    }

    // The order matters: the store closes its database, then the folder goes. The clock is given
    // back last, as its lambda holds a pointer to this object.
    void cleanup() {
        store_.reset();
        dir_.reset();
        clock::set_for_tests({});
    }

    void release_checks_newest_first() {
        Storage& s = *store_;
        s.add_release_check(QStringLiteral("ЛитРес"), QStringLiteral("Карточка в порядке"), 4.5,
                            QStringLiteral("299 ₽"), QStringLiteral("обложка видна"));
        // Puts a second between the two checks, so that "newest first" can be decided by the time.
        tick();
        s.add_release_check(QStringLiteral("Ozon"), QStringLiteral("Нет описания"));
        const StorageRows checks = s.release_checks();
        QCOMPARE(column_texts(checks, QStringLiteral("source")),
                 (QStringList{QStringLiteral("Ozon"), QStringLiteral("ЛитРес")}));
        // This check was added without rating or price. They read back as 0.0 and an empty text,
        // and the older check's values do not leak into it.
        QCOMPARE(checks.first().real(QStringLiteral("rating")), 0.0);
        QCOMPARE(checks.first().text(QStringLiteral("price")), QString());
        QCOMPARE(checks.last().real(QStringLiteral("rating")), 4.5);
        QCOMPARE(checks.last().text(QStringLiteral("price")), QStringLiteral("299 ₽"));
        QCOMPARE(checks.first().text(QStringLiteral("checked_at")), QStringLiteral("2025-03-02 10:00:01"));
        // The argument limits the number of rows returned.
        QCOMPARE(s.release_checks(1).size(), 1);
    }

    void source_label_data() {
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QString>("label");
        // The label is made of the distinct names, sorted, the first three written out and the
        // rest given as a number. Latin names come before Cyrillic ones, and after the shared
        // "Лит" the capital Р sorts before the small н, so the name listed first here is the one
        // behind "+1".
        QTest::newRow("four platforms") << QStringList{QStringLiteral("Литнет"), QStringLiteral("Ozon"),
                                                       QStringLiteral("ЛитРес"), QStringLiteral("Rideró")}
                                        << QStringLiteral("Ozon, Rideró, ЛитРес +1");
        // Three lines but two names: both fit into the label, so there is no "+" part.
        QTest::newRow("repeats count once")
            << QStringList{QStringLiteral("Ozon"), QStringLiteral("Ozon"), QStringLiteral("ЛитРес")}
            << QStringLiteral("Ozon, ЛитРес");
        // Given in reverse, so the label shows that the names are sorted and not taken in file
        // order; d and e make up the +2.
        QTest::newRow("five platforms")
            << QStringList{QStringLiteral("e"), QStringLiteral("d"), QStringLiteral("c"), QStringLiteral("b"),
                           QStringLiteral("a")}
            << QStringLiteral("a, b, c +2");
        QTest::newRow("one") << QStringList{QStringLiteral("Author.Today")} << QStringLiteral("Author.Today");
    }

    void source_label() {
        QFETCH(QStringList, sources);
        QFETCH(QString, label);
        QList<SalesRecord> records;
        int i = 0;
        for (const QString& source : sources) {
            // ++i gives each line its own number of units and so its own fingerprint. Without that
            // the repeated source in the second row would be dropped as a duplicate line, and the
            // count of added lines below would fall short.
            records << line(source, QStringLiteral("2025-03-01"), QStringLiteral("Книга"), ++i, 100);
        }
        const QVariantMap result = store_->import_sales_report(report(QStringLiteral("a.csv"), records));
        QCOMPARE(store_->sales_imports().first().text(QStringLiteral("source")), label);
        QCOMPARE(result.value(QStringLiteral("added")).toLongLong(), sources.size());
    }

    void report_imported_twice_is_a_duplicate_file() {
        Storage& s = *store_;
        const ParsedSalesReport first = report(QStringLiteral("litres_march.csv"), march_lines(1, 10), 2);
        const QVariantMap result = s.import_sales_report(first);
        QCOMPARE(result.value(QStringLiteral("added")).toLongLong(), 10);
        QCOMPARE(result.value(QStringLiteral("duplicates")).toLongLong(), 0);
        // The skipped rows are those the parser reported; the import passes the number on and
        // stores it with the file.
        QCOMPARE(result.value(QStringLiteral("skipped")).toLongLong(), 2);
        QCOMPARE(result.value(QStringLiteral("duplicate_file")).toBool(), false);
        const qint64 import_id = result.value(QStringLiteral("import_id")).toLongLong();
        QVERIFY(import_id > 0);
        const StorageRow stored = s.sales_imports().first();
        QCOMPARE(stored.id(), import_id);
        QCOMPARE(stored.text(QStringLiteral("file_name")), QStringLiteral("litres_march.csv"));
        QCOMPARE(stored.text(QStringLiteral("file_hash")), first.file_hash);
        QCOMPARE(stored.integer(QStringLiteral("record_count")), 10);
        QCOMPARE(stored.integer(QStringLiteral("skipped_count")), 2);
        QCOMPARE(stored.text(QStringLiteral("imported_at")), QStringLiteral("2025-03-02 10:00:00"));

        tick();
        // Copying keeps file_hash, so this counts as the same file although a new line and another
        // skipped number are put into it.
        ParsedSalesReport again = first;
        again.skipped_rows = 5;
        again.records.append(
            line(QStringLiteral("Ozon"), QStringLiteral("2025-03-20"), QStringLiteral("Новая"), 1, 1));
        const QVariantMap second = s.import_sales_report(again);
        // A known digest stops the import before its lines are looked at: the extra line is not
        // stored, and no duplicates are counted. The answer carries the id of the first import but
        // the skipped number of the new report, 5 and not 2.
        QCOMPARE(second.value(QStringLiteral("duplicate_file")).toBool(), true);
        QCOMPARE(second.value(QStringLiteral("import_id")).toLongLong(), import_id);
        QCOMPARE(second.value(QStringLiteral("added")).toLongLong(), 0);
        QCOMPARE(second.value(QStringLiteral("duplicates")).toLongLong(), 0);
        QCOMPARE(second.value(QStringLiteral("skipped")).toLongLong(), 5);
        QCOMPARE(count_rows(QStringLiteral("sales_imports")), 1);
        QCOMPARE(count_rows(QStringLiteral("sales_records")), 10);
    }

    void reports_sharing_lines_count_duplicates() {
        Storage& s = *store_;
        s.import_sales_report(report(QStringLiteral("first.csv"), march_lines(1, 10)));

        // Ten lines of the first file and five new ones.
        const QVariantMap result =
            s.import_sales_report(report(QStringLiteral("second.csv"), march_lines(1, 15)));
        // Days 1 to 10 are known from the first file, days 11 to 15 are new.
        QCOMPARE(result.value(QStringLiteral("added")).toLongLong(), 5);
        QCOMPARE(result.value(QStringLiteral("duplicates")).toLongLong(), 10);
        // No tick lies between the imports, so they share one timestamp; the later import must
        // still come first.
        QCOMPARE(s.sales_imports().first().integer(QStringLiteral("duplicate_count")), 10);

        // The same line twice within one file: the second is the repeat.
        const SalesRecord twice =
            line(QStringLiteral("Ozon"), QStringLiteral("2025-04-01"), QStringLiteral("Книга"), 2, 59800);
        // The fingerprint is checked against lines of the same file too, not only against those
        // stored by earlier imports.
        const QVariantMap within = s.import_sales_report(report(QStringLiteral("third.csv"), {twice, twice}));
        QCOMPARE(within.value(QStringLiteral("added")).toLongLong(), 1);
        QCOMPARE(within.value(QStringLiteral("duplicates")).toLongLong(), 1);

        // A file of nothing but known lines stays recorded with no lines of its own.
        const QVariantMap known =
            s.import_sales_report(report(QStringLiteral("fourth.csv"), march_lines(3, 2)));
        QCOMPARE(known.value(QStringLiteral("added")).toLongLong(), 0);
        QCOMPARE(known.value(QStringLiteral("duplicate_file")).toBool(), false);
        QCOMPARE(s.sales_imports().first().integer(QStringLiteral("record_count")), 0);
        QCOMPARE(count_rows(QStringLiteral("sales_imports")), 4);
        // 10 from the first file, 5 from the second, 1 from the third and none from the fourth
        // make 16.
        QCOMPARE(count_rows(QStringLiteral("sales_records")), 16);
        QCOMPARE(column_texts(s.sales_imports(2), QStringLiteral("file_name")),
                 (QStringList{QStringLiteral("fourth.csv"), QStringLiteral("third.csv")}));
    }

    void deleting_an_import_frees_its_lines() {
        Storage& s = *store_;
        const qint64 first = s.import_sales_report(report(QStringLiteral("first.csv"), march_lines(1, 10)))
                                 .value(QStringLiteral("import_id"))
                                 .toLongLong();
        s.import_sales_report(report(QStringLiteral("second.csv"), march_lines(8, 5)));
        // The second file holds days 8 to 12. Days 8, 9 and 10 were already stored with the first
        // import, so it adds two: 10 + 2 = 12.
        QCOMPARE(count_rows(QStringLiteral("sales_records")), 12);
        s.delete_sales_import(first);
        QCOMPARE(count_rows(QStringLiteral("sales_imports")), 1);
        // A shared line belongs to the import that stored it first. Days 8 to 10 therefore go with
        // the first report, although the second file contained them too, and only days 11 and 12
        // stay.
        QCOMPARE(count_rows(QStringLiteral("sales_records")), 2);
        // An id that does not exist is ignored: no error, and the counts below show that nothing
        // else was removed.
        s.delete_sales_import(9999);
        // The lines of the deleted report may come in again; those of the kept one may not.
        const QVariantMap again =
            s.import_sales_report(report(QStringLiteral("first-again.csv"), march_lines(1, 12)));
        QCOMPARE(again.value(QStringLiteral("added")).toLongLong(), 10);
        QCOMPARE(again.value(QStringLiteral("duplicates")).toLongLong(), 2);
    }

    void failed_import_leaves_nothing_data() {
        // Names what the test breaks: a trigger in the database or one field of the report. For
        // the trigger row the message is empty, because there the exception type is checked and
        // not a sentence.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("database refuses the third line") << QStringLiteral("trigger") << QString();
        QTest::newRow("unreadable date")
            << QStringLiteral("date")
            << QStringLiteral(
                   "В строке 3 отчёта о продажах дата «31.02.2025» не читается. Отчёт не "
                   "импортирован, данные не изменены.");
        QTest::newRow("line without fingerprint")
            << QStringLiteral("fingerprint")
            << QStringLiteral(
                   "В строке 3 отчёта о продажах нет отпечатка. Отчёт не импортирован, данные не изменены.");
        QTest::newRow("file without digest")
            << QStringLiteral("hash")
            << QStringLiteral(
                   "У отчёта о продажах нет контрольной суммы файла. Отчёт не импортирован, "
                   "данные не изменены.");
    }

    void failed_import_leaves_nothing() {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        Storage& s = *store_;
        ParsedSalesReport bad = report(QStringLiteral("bad.csv"), march_lines(1, 5));
        if (fault == QLatin1String("trigger")) {
            // Two lines are already inserted when the third, dated 3 March, is refused. They and
            // the record of the file must go again, so this row tests the rollback, while the
            // others test the checks on the report.
            raw_con(s).exec_script(QStringLiteral(
                "CREATE TRIGGER refuse_line BEFORE INSERT ON sales_records WHEN NEW.sale_date = '2025-03-03' "
                "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END;"));
            QVERIFY_THROWS_EXCEPTION(DatabaseError, s.import_sales_report(bad));
            // Has to go before the good import below, whose third line has the same date.
            raw_con(s).exec_script(QStringLiteral("DROP TRIGGER refuse_line;"));
        } else {
            // Index 2 is the third line; the messages count lines from 1, hence "В строке 3". A
            // digest of blanks alone counts as missing.
            if (fault == QLatin1String("date")) bad.records[2].sale_date = QStringLiteral("31.02.2025");
            if (fault == QLatin1String("fingerprint")) bad.records[2].fingerprint.clear();
            if (fault == QLatin1String("hash")) bad.file_hash = QStringLiteral("  ");
            QCOMPARE(user_error_of([&] { s.import_sales_report(bad); }), message);
        }
        QCOMPARE(count_rows(QStringLiteral("sales_imports")), 0);
        QCOMPARE(count_rows(QStringLiteral("sales_records")), 0);
        // A transaction left open would swallow the next writes, so the failure must also have
        // closed it.
        QVERIFY(!raw_con(s).in_transaction());

        // The store goes on working, and the good lines are not taken for repeats.
        const QVariantMap result =
            s.import_sales_report(report(QStringLiteral("good.csv"), march_lines(1, 5)));
        QCOMPARE(result.value(QStringLiteral("added")).toLongLong(), 5);
    }

    void totals_per_currency() {
        Storage& s = *store_;
        QVariantMap totals = s.sales_totals();
        // With no sales the keys hold zeros, empty dates and an empty list, so a reader needs no
        // special case for a new project.
        QCOMPARE(totals.value(QStringLiteral("units")).toLongLong(), 0);
        QCOMPARE(totals.value(QStringLiteral("sources")).toLongLong(), 0);
        QCOMPARE(totals.value(QStringLiteral("start_date")).toString(), QString());
        QCOMPARE(totals.value(QStringLiteral("end_date")).toString(), QString());
        QVERIFY(totals.value(QStringLiteral("revenues")).toList().isEmpty());
        QVERIFY(s.sales_by_source().isEmpty());

        s.import_sales_report(report(
            QStringLiteral("mixed.csv"),
            {line(QStringLiteral("Ozon"), QStringLiteral("2025-02-10"), QStringLiteral("Книга"), 3, 89700),
             line(QStringLiteral("Rideró"), QStringLiteral("2025-01-05"), QStringLiteral("Книга"), 2, 998,
                  QStringLiteral("USD")),
             line(QStringLiteral("Rideró"), QStringLiteral("2025-01-06"), QStringLiteral("Книга"), 1, 499,
                  QStringLiteral("USD")),
             line(QStringLiteral("Rideró"), QStringLiteral("2025-03-01"), QStringLiteral("Книга"), 4, 120000),
             line(QStringLiteral("ЛитРес"), QStringLiteral("2025-02-01"), QStringLiteral("Книга"), 3, 1250,
                  QStringLiteral("EUR")),
             line(QStringLiteral("ЛитРес"), QStringLiteral("2025-02-02"), QStringLiteral("Возврат"), -1,
                  -29900)}));

        totals = s.sales_totals();
        // 3 + 2 + 1 + 4 + 3 - 1 = 12: units are summed over all currencies, and a return counts as
        // minus one.
        QCOMPARE(totals.value(QStringLiteral("units")).toLongLong(), 12);
        QCOMPARE(totals.value(QStringLiteral("sources")).toLongLong(), 3);
        // The earliest and latest sale over all platforms, taken from the third platform line and
        // the fourth, not from the order in the file.
        QCOMPARE(totals.value(QStringLiteral("start_date")).toString(), QStringLiteral("2025-01-05"));
        QCOMPARE(totals.value(QStringLiteral("end_date")).toString(), QStringLiteral("2025-03-01"));
        QStringList revenues;
        for (const QVariant& item : totals.value(QStringLiteral("revenues")).toList()) {
            const QVariantMap m = item.toMap();
            // The amount must arrive as a 64-bit integer. Passed as a double, it would lose its
            // last digits above 2 to the power of 53.
            QCOMPARE(m.value(QStringLiteral("revenue_minor")).metaType().id(), QMetaType::LongLong);
            revenues << m.value(QStringLiteral("currency")).toString() + QLatin1Char('=') +
                            QString::number(m.value(QStringLiteral("revenue_minor")).toLongLong());
        }
        // One sum per currency, sorted by its code. For roubles 89700 + 120000 - 29900 = 179800,
        // for dollars 998 + 499 = 1497.
        QCOMPARE(revenues, (QStringList{QStringLiteral("EUR=1250"), QStringLiteral("RUB=179800"),
                                        QStringLiteral("USD=1497")}));

        QStringList groups;
        for (const StorageRow& row : s.sales_by_source()) {
            groups << QStringLiteral("%1 %2 %3 %4 %5..%6")
                          .arg(row.text(QStringLiteral("source")), row.text(QStringLiteral("currency")))
                          .arg(row.integer(QStringLiteral("units")))
                          .arg(row.integer(QStringLiteral("revenue_minor")))
                          .arg(row.text(QStringLiteral("start_date")), row.text(QStringLiteral("end_date")));
        }
        // One row for each pair of platform and currency, most units first. The dollar row joins
        // two lines, 2 + 1 units, and spans both of their dates. The return stays a row of its own
        // with negative numbers, at the end.
        QCOMPARE(groups, (QStringList{QStringLiteral("Rideró RUB 4 120000 2025-03-01..2025-03-01"),
                                      QStringLiteral("Ozon RUB 3 89700 2025-02-10..2025-02-10"),
                                      QStringLiteral("Rideró USD 3 1497 2025-01-05..2025-01-06"),
                                      QStringLiteral("ЛитРес EUR 3 1250 2025-02-01..2025-02-01"),
                                      QStringLiteral("ЛитРес RUB -1 -29900 2025-02-02..2025-02-02")}));
    }

    // Sums that leave the 64-bit range are refused with a sentence, never wrapped round;
    // large amounts in different currencies are not added together at all.
    // A total that fits is summed exactly whatever the order of its lines; a refund after
    // the largest amount must not be refused for the running sum on the way.
    void totals_do_not_depend_on_line_order_data() {
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QList<qint64>>("amounts");
        const qint64 max = std::numeric_limits<qint64>::max();
        // Added from left to right, largest + 5 already leaves the 64-bit range, though the
        // result, largest - 5, fits. The next two rows are the same three amounts in another order
        // and must give the same total.
        QTest::newRow("largest, +5, refund") << QStringList{"Ozon", "Ozon", "Ozon"} << QList<qint64>{max, 5, -10};
        QTest::newRow("refund, largest, +5") << QStringList{"Ozon", "Ozon", "Ozon"} << QList<qint64>{-10, max, 5};
        QTest::newRow("+5, largest, refund") << QStringList{"Ozon", "Ozon", "Ozon"} << QList<qint64>{5, max, -10};
        // Here the parts are split between platforms: largest - 10 on one and 5 on the other,
        // joined only in the overall total.
        QTest::newRow("across platforms") << QStringList{"Ozon", "ЛитРес", "Ozon"} << QList<qint64>{max, 5, -10};
        // The same at the lower end: smallest - 5 is out of range, while the full sum, smallest +
        // 5, is not.
        QTest::newRow("smallest, -5, +10") << QStringList{"Ozon", "ЛитРес", "ЛитРес"}
                                           << QList<qint64>{std::numeric_limits<qint64>::min(), -5, 10};
    }

    void totals_do_not_depend_on_line_order() {
        QFETCH(QStringList, sources);
        QFETCH(QList<qint64>, amounts);
        Storage& s = *store_;
        QList<SalesRecord> lines;
        // 128 bits hold the sums on the way, such as largest + 5, so the expected value can be
        // built in line order. It is narrowed to 64 bits only at the end, where each data row is
        // back in range.
        WideTotal expected_revenue = 0;
        QMap<QString, qint64> per_source;
        for (qsizetype i = 0; i < amounts.size(); ++i) {
            // The amount serves as units and as revenue, so both sums are driven to the limit. The
            // index becomes the last digit of the date, 2025-02-10 to 2025-02-12, which works for
            // up to ten amounts.
            lines << line(sources[i], QStringLiteral("2025-02-1%1").arg(i), QStringLiteral("Книга"), amounts[i], amounts[i]);
            expected_revenue += amounts[i];
            per_source[sources[i]] += amounts[i];
        }
        s.import_sales_report(report(QStringLiteral("order.csv"), lines));

        const QVariantMap totals = s.sales_totals();
        QCOMPARE(totals.value(QStringLiteral("units")).toLongLong(), qint64(expected_revenue));
        const QVariantList revenues = totals.value(QStringLiteral("revenues")).toList();
        QCOMPARE(revenues.size(), 1);
        QCOMPARE(revenues.first().toMap().value(QStringLiteral("revenue_minor")).toLongLong(), qint64(expected_revenue));
        const StorageRows by_source = s.sales_by_source();
        QCOMPARE(by_source.size(), per_source.size());
        for (const StorageRow& row : by_source) {
            QCOMPARE(row.integer(QStringLiteral("revenue_minor")), per_source.value(row.text(QStringLiteral("source"))));
            QCOMPARE(row.integer(QStringLiteral("units")), per_source.value(row.text(QStringLiteral("source"))));
        }
        // The page's single read gives the same two views.
        const SalesOverview overview = s.sales_overview();
        QCOMPARE(overview.totals, totals);
        QCOMPARE(overview.by_source.size(), by_source.size());
        // Rows are compared as maps, column by column and in order, so the combined read must also
        // sort as the separate one does.
        for (int i = 0; i < by_source.size(); ++i) QCOMPARE(overview.by_source[i].to_map(), by_source[i].to_map());
    }

    void totals_never_overflow_silently() {
        Storage& s = *store_;
        // Ten below the largest value: adding 10 would still fit, adding 11 is the first amount
        // that does not.
        const qint64 big = std::numeric_limits<qint64>::max() - 10;
        s.import_sales_report(report(
            QStringLiteral("big.csv"),
            {line(QStringLiteral("Ozon"), QStringLiteral("2025-02-10"), QStringLiteral("Книга"), 1, big),
             line(QStringLiteral("Ozon"), QStringLiteral("2025-02-11"), QStringLiteral("Книга"), 1, big,
                  QStringLiteral("USD"))}));
        const QVariantList revenues = s.sales_totals().value(QStringLiteral("revenues")).toList();
        // Two amounts of this size cannot be added in 64 bits, so two separate sums show that
        // currencies are kept apart. The rouble sum comes first because the codes are sorted.
        QCOMPARE(revenues.size(), 2);
        QCOMPARE(revenues.first().toMap().value(QStringLiteral("revenue_minor")).toLongLong(), big);

        // Across two platforms the rouble total overflows, each platform's own sum does not.
        s.import_sales_report(report(
            QStringLiteral("more.csv"),
            {line(QStringLiteral("ЛитРес"), QStringLiteral("2025-02-12"), QStringLiteral("Книга"), 1, 11)}));
        // Roubles now make largest - 10 + 11, one more than fits. The total is refused as a whole,
        // dollars included.
        QCOMPARE(user_error_of([&] { s.sales_totals(); }), SALES_OVERFLOW_MESSAGE);
        // The view by platform still answers, with three rows: roubles and dollars of the first
        // platform and roubles of the second.
        QCOMPARE(s.sales_by_source().size(), 3);
        // Within one platform the database's own sum overflows.
        s.import_sales_report(report(
            QStringLiteral("most.csv"),
            {line(QStringLiteral("Ozon"), QStringLiteral("2025-02-12"), QStringLiteral("Книга"), 1, 11)}));
        QCOMPARE(user_error_of([&] { s.sales_by_source(); }), SALES_OVERFLOW_MESSAGE);
        QCOMPARE(user_error_of([&] { s.sales_totals(); }), SALES_OVERFLOW_MESSAGE);

        const QString message = SALES_OVERFLOW_MESSAGE;
        QCOMPARE(user_error_of([] { add_minor_units(std::numeric_limits<qint64>::min(), -1); }), message);
        // Two amounts of opposite sign cannot overflow. Largest plus smallest is exactly -1, so
        // the check must not refuse big operands as such.
        QCOMPARE(add_minor_units(std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()), -1);
    }

    void task_rules_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("due");
        QTest::addColumn<QString>("category");
        QTest::addColumn<int>("reminder");
        // An empty error means that the task is accepted and the stored column applies; otherwise
        // the stored column is left empty.
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("stored");  // title|category|due|reminder|note

        // Spaces around title and category are cut off before they are stored.
        QTest::newRow("plain") << QStringLiteral("  Загрузить файлы ") << QStringLiteral("2025-03-05")
                               << QStringLiteral(" Публикация ") << 2 << QString()
                               << QStringLiteral("Загрузить файлы|Публикация|2025-03-05|2|заметка");
        // The reminder is brought into the range 0 to 90 without an error: 120 becomes 90 here,
        // and -3 becomes 0 in the next row.
        QTest::newRow("reminder above 90")
            << QStringLiteral("Анонс") << QStringLiteral("2025-03-05") << QStringLiteral("Продвижение") << 120
            << QString() << QStringLiteral("Анонс|Продвижение|2025-03-05|90|заметка");
        QTest::newRow("negative reminder")
            << QStringLiteral("Анонс") << QStringLiteral("2025-03-05") << QStringLiteral("Продвижение") << -3
            << QString() << QStringLiteral("Анонс|Продвижение|2025-03-05|0|заметка");
        // A category of blanks alone is replaced by "Подготовка", while a blank title is refused,
        // as the next row shows.
        QTest::newRow("empty category")
            << QStringLiteral("Анонс") << QStringLiteral("2025-03-05") << QStringLiteral("   ") << 1
            << QString() << QStringLiteral("Анонс|Подготовка|2025-03-05|1|заметка");
        QTest::newRow("blank title") << QStringLiteral("   ") << QStringLiteral("2025-03-05") << QString()
                                     << 1 << QStringLiteral("Укажите название задачи.") << QString();
        // The date must have two digits for month and day; it is not completed to 2025-03-05.
        QTest::newRow("short date") << QStringLiteral("Анонс") << QStringLiteral("2025-3-5") << QString() << 1
                                    << QStringLiteral(
                                           "Дата «2025-3-5» не читается. Укажите дату в виде ГГГГ-ММ-ДД.")
                                    << QString();
        // Right in form, but 2025 is no leap year. The date has to exist in the calendar as well.
        QTest::newRow("no such day") << QStringLiteral("Анонс") << QStringLiteral("2025-02-29") << QString()
                                     << 1
                                     << QStringLiteral(
                                            "Дата «2025-02-29» не читается. Укажите дату в виде ГГГГ-ММ-ДД.")
                                     << QString();
        QTest::newRow("no date") << QStringLiteral("Анонс") << QString() << QString() << 1
                                 << QStringLiteral("Дата «» не читается. Укажите дату в виде ГГГГ-ММ-ДД.")
                                 << QString();
    }

    // Add and update apply the same rules; a refusal writes nothing.
    void task_rules() {
        QFETCH(QString, title);
        QFETCH(QString, due);
        QFETCH(QString, category);
        QFETCH(int, reminder);
        QFETCH(QString, error);
        QFETCH(QString, stored);
        Storage& s = *store_;
        const auto describe = [](const StorageRow& row) {
            return QStringList{row.text(QStringLiteral("title")), row.text(QStringLiteral("category")),
                               row.text(QStringLiteral("due_date")),
                               QString::number(row.integer(QStringLiteral("reminder_days"))),
                               row.text(QStringLiteral("note"))}
                .join(QLatin1Char('|'));
        };
        const qint64 existing =
            s.add_publication_task(QStringLiteral("Старая"), QStringLiteral("2025-01-01"));
        // The whole row is kept, timestamps included, so the comparison after a refusal notices
        // any column that was written.
        const StorageRow before = *s.publication_task(existing);
        // Moves the clock on, so that a refused update which still touched updated_at would show
        // as a difference.
        tick();
        if (!error.isEmpty()) {
            QCOMPARE(user_error_of([&] { s.add_publication_task(title, due, category, reminder); }), error);
            QCOMPARE(
                user_error_of([&] { s.update_publication_task(existing, title, due, category, reminder); }),
                error);
            QCOMPARE(count_rows(QStringLiteral("publication_tasks")), 1);
            QCOMPARE(*s.publication_task(existing), before);
            return;
        }
        // The note comes with a space in front and a line break behind; the expected "заметка"
        // shows that both are trimmed.
        const qint64 id =
            s.add_publication_task(title, due, category, reminder, QStringLiteral(" заметка\n"));
        const StorageRow row = *s.publication_task(id);
        QCOMPARE(describe(row), stored);
        QCOMPARE(row.integer(QStringLiteral("done")), 0);
        QCOMPARE(row.text(QStringLiteral("completed_at")), QString());
        QCOMPARE(row.text(QStringLiteral("created_at")), QStringLiteral("2025-03-02 10:00:01"));

        tick();
        // Marked as done first, so that the update has a state it could wrongly reset.
        s.set_publication_task_done(existing, true);
        s.update_publication_task(existing, title, due, category, reminder, QStringLiteral("заметка"));
        const StorageRow updated = *s.publication_task(existing);
        QCOMPARE(describe(updated), stored);
        QCOMPARE(updated.integer(QStringLiteral("done")), 1);  // done stays through an update
        // The task was created at 10:00:00 and is updated two ticks later: created_at must stay,
        // and updated_at moves to 10:00:02.
        QCOMPARE(updated.text(QStringLiteral("created_at")), before.text(QStringLiteral("created_at")));
        QCOMPARE(updated.text(QStringLiteral("updated_at")), QStringLiteral("2025-03-02 10:00:02"));
    }

    void task_done_and_undone() {
        Storage& s = *store_;
        const qint64 id =
            s.add_publication_task(QStringLiteral("Проверить выход книги"), QStringLiteral("2025-03-10"));
        tick();
        s.set_publication_task_done(id, true);
        StorageRow row = *s.publication_task(id);
        QCOMPARE(row.integer(QStringLiteral("done")), 1);
        QCOMPARE(row.text(QStringLiteral("completed_at")), QStringLiteral("2025-03-02 10:00:01"));
        QCOMPARE(row.text(QStringLiteral("updated_at")), QStringLiteral("2025-03-02 10:00:01"));
        tick();
        s.set_publication_task_done(id, false);
        row = *s.publication_task(id);
        QCOMPARE(row.integer(QStringLiteral("done")), 0);
        // Taking the mark back also clears the completion time, so an open task does not keep the
        // date of an earlier completion.
        QCOMPARE(row.text(QStringLiteral("completed_at")), QString());
        QCOMPARE(row.text(QStringLiteral("updated_at")), QStringLiteral("2025-03-02 10:00:02"));
        // An unknown id is passed over without an error.
        s.set_publication_task_done(9999, true);
        s.delete_publication_task(id);
        // A task that is gone gives an empty result, so callers must test for it before they use
        // the row.
        QVERIFY(!s.publication_task(id));
    }

    void task_modes_data() {
        QTest::addColumn<QString>("mode");
        // An empty text stands for today on the test clock; the other rows name the day
        // themselves.
        QTest::addColumn<QString>("as_of");
        QTest::addColumn<QStringList>("titles");
        // Today on the test clock is 2 March 2025.
        QTest::newRow("all") << QStringLiteral("all") << QString()
                             << QStringList{QStringLiteral("past"),     QStringLiteral("today"),
                                            QStringLiteral("r3"),       QStringLiteral("r2"),
                                            QStringLiteral("day30"),    QStringLiteral("day31"),
                                            QStringLiteral("done-past")};
        QTest::newRow("pending") << QStringLiteral("pending") << QString()
                                 << QStringList{QStringLiteral("past"),  QStringLiteral("today"),
                                                QStringLiteral("r3"),    QStringLiteral("r2"),
                                                QStringLiteral("day30"), QStringLiteral("day31")};
        // A reminder is due from the due date minus its days: r3 is due on 5 March with 3 days, so
        // it shows from 2 March; r2 with 2 days shows from 3 March, as in the next row. Overdue
        // open tasks stay in the list.
        QTest::newRow("reminders on 2 March")
            << QStringLiteral("reminders") << QString()
            << QStringList{QStringLiteral("past"), QStringLiteral("today"), QStringLiteral("r3")};
        QTest::newRow("reminders on 3 March") << QStringLiteral("reminders") << QStringLiteral("2025-03-03")
                                              << QStringList{QStringLiteral("past"), QStringLiteral("today"),
                                                             QStringLiteral("r3"), QStringLiteral("r2")};
        // Overdue means strictly before the day asked for, so a task due on that very day is not
        // in the list.
        QTest::newRow("overdue") << QStringLiteral("overdue") << QString()
                                 << QStringList{QStringLiteral("past")};
        QTest::newRow("overdue on 6 March") << QStringLiteral("overdue") << QStringLiteral("2025-03-06")
                                            << QStringList{QStringLiteral("past"), QStringLiteral("today"),
                                                           QStringLiteral("r3"), QStringLiteral("r2")};
        // Both ends count: 2 March + 30 days is 1 April, so day30 is in and day31, due on 2 April,
        // is out. Overdue tasks are left out.
        QTest::newRow("next30") << QStringLiteral("next30") << QString()
                                << QStringList{QStringLiteral("today"), QStringLiteral("r3"),
                                               QStringLiteral("r2"), QStringLiteral("day30")};
        QTest::newRow("completed") << QStringLiteral("completed") << QString()
                                   << QStringList{QStringLiteral("done-past")};
    }

    void task_modes() {
        QFETCH(QString, mode);
        QFETCH(QString, as_of);
        QFETCH(QStringList, titles);
        Storage& s = *store_;
        // Added out of order: the list is ordered by done, due date, id.
        s.add_publication_task(QStringLiteral("day31"), QStringLiteral("2025-04-02"), QString(), 0);
        // r3 and r2 share a due date, so their order in the expected lists comes from the id: r3
        // was added first.
        s.add_publication_task(QStringLiteral("r3"), QStringLiteral("2025-03-05"), QString(), 3);
        s.add_publication_task(QStringLiteral("r2"), QStringLiteral("2025-03-05"), QString(), 2);
        s.add_publication_task(QStringLiteral("day30"), QStringLiteral("2025-04-01"), QString(), 0);
        s.add_publication_task(QStringLiteral("today"), QStringLiteral("2025-03-02"), QString(), 0);
        s.add_publication_task(QStringLiteral("past"), QStringLiteral("2025-02-20"), QString(), 0);
        const qint64 done = s.add_publication_task(QStringLiteral("done-past"), QStringLiteral("2025-01-01"));
        // Has the earliest due date of all yet stands last in "all", because open tasks come
        // before done ones. It also shows that a done task is neither overdue nor due for a
        // reminder.
        s.set_publication_task_done(done, true);
        QCOMPARE(column_texts(s.publication_tasks(mode, as_of), QStringLiteral("title")), titles);
    }

    void task_mode_limits_and_refusals() {
        Storage& s = *store_;
        for (int i = 0; i < 3; ++i)
            s.add_publication_task(QStringLiteral("Задача %1").arg(i), QStringLiteral("2025-03-10"));
        // A limit below 1 is raised to 1: zero means neither "no rows" nor "no limit".
        QCOMPARE(s.publication_tasks(QStringLiteral("all"), QString(), 0).size(), 1);
        QCOMPARE(s.publication_tasks(QStringLiteral("all"), QString(), -5).size(), 1);
        QCOMPARE(s.publication_tasks(QStringLiteral("all"), QString(), 2).size(), 2);
        // A mode must match a known name exactly, letter case included. An empty one is refused
        // too and does not fall back to "all".
        for (const QString& mode : {QStringLiteral("upcoming"), QStringLiteral("ALL"), QString(),
                                    QStringLiteral("all; DROP TABLE publication_tasks")}) {
            QCOMPARE(user_error_of([&] { s.publication_tasks(mode); }),
                     QStringLiteral("Неизвестный фильтр календаря."));
        }
        // The date is checked even for "all", a mode whose result does not depend on it.
        QCOMPARE(
            user_error_of([&] { s.publication_tasks(QStringLiteral("all"), QStringLiteral("02.03.2025")); }),
            QStringLiteral("Дата «02.03.2025» не читается. Укажите дату в виде ГГГГ-ММ-ДД."));
        QCOMPARE(count_rows(QStringLiteral("publication_tasks")), 3);
    }

    void calendar_summary_on_a_fixed_date() {
        Storage& s = *store_;
        QVariantMap summary = s.publication_task_summary();
        for (const char* key : {"total", "pending", "completed", "overdue", "due_today"}) {
            QCOMPARE(summary.value(QLatin1String(key)).toLongLong(), 0);
        }
        // The key is there even without a next task, holding a null value, so a reader can tell
        // "none" from a misspelt key.
        QVERIFY(summary.contains(QStringLiteral("next")));
        QVERIFY(summary.value(QStringLiteral("next")).isNull());

        s.add_publication_task(QStringLiteral("Просрочена"), QStringLiteral("2025-02-20"));
        const qint64 late_today =
            s.add_publication_task(QStringLiteral("Сегодня Б"), QStringLiteral("2025-03-02"));
        const qint64 today =
            s.add_publication_task(QStringLiteral("Сегодня А"), QStringLiteral("2025-03-02"));
        s.add_publication_task(QStringLiteral("Позже"), QStringLiteral("2025-03-20"));
        const qint64 done = s.add_publication_task(QStringLiteral("Сделана"), QStringLiteral("2025-02-01"));
        s.set_publication_task_done(done, true);
        // Of the two tasks due today the later one is done. It must drop out of due_today and must
        // not be offered as the next task.
        s.set_publication_task_done(today, true);

        summary = s.publication_task_summary();
        QCOMPARE(summary.value(QStringLiteral("total")).toLongLong(), 5);
        // Open are the overdue task, the first of today's and the one on 20 March. The done task
        // from 1 February is past its date but counts as completed, so overdue is 1.
        QCOMPARE(summary.value(QStringLiteral("pending")).toLongLong(), 3);
        QCOMPARE(summary.value(QStringLiteral("completed")).toLongLong(), 2);
        QCOMPARE(summary.value(QStringLiteral("overdue")).toLongLong(), 1);
        QCOMPARE(summary.value(QStringLiteral("due_today")).toLongLong(), 1);
        QVariantMap next = summary.value(QStringLiteral("next")).toMap();
        // The next task is the earliest open one that is not before the day asked for; the overdue
        // one from 20 February is passed over.
        QCOMPARE(next.value(QStringLiteral("id")).toLongLong(), late_today);
        QCOMPARE(next.value(QStringLiteral("title")).toString(), QStringLiteral("Сегодня Б"));
        QCOMPARE(next.value(QStringLiteral("due_date")).toString(), QStringLiteral("2025-03-02"));

        summary = s.publication_task_summary(QStringLiteral("2025-03-03"));
        // Seen from 3 March, yesterday's open task has joined the overdue ones, and the next is
        // the one on 20 March.
        QCOMPARE(summary.value(QStringLiteral("overdue")).toLongLong(), 2);
        QCOMPARE(summary.value(QStringLiteral("due_today")).toLongLong(), 0);
        QCOMPARE(summary.value(QStringLiteral("next")).toMap().value(QStringLiteral("title")).toString(),
                 QStringLiteral("Позже"));
        QVERIFY(
            s.publication_task_summary(QStringLiteral("2025-04-01")).value(QStringLiteral("next")).isNull());
    }

    void release_plan_added_once() {
        Storage& s = *store_;
        QList<PublicationTask> plan;
        PublicationTask close;
        close.title = QStringLiteral("Закрыть рукопись для финальной вычитки");
        close.due_date = QStringLiteral("2025-01-18");
        close.reminder_days = 3;
        // No category is set on this task; it is stored under "Подготовка", as with a task added
        // singly.
        close.note = QStringLiteral(" Зафиксировать версию текста. ");
        PublicationTask check;
        check.title = QStringLiteral("Проверить выход книги");
        check.category = QStringLiteral("Контроль");
        check.due_date = QStringLiteral("2025-03-01");
        check.reminder_days = 0;
        PublicationTask far;
        far.title = QStringLiteral("Собрать отзывы");
        far.due_date = QStringLiteral("2025-03-08");
        far.reminder_days = 400;
        plan << close << check << far << check;  // the repeat within the batch is skipped too

        QVariantMap result = s.add_publication_plan(plan);
        // Four tasks go in, three are stored and the second copy of check is skipped.
        QCOMPARE(result.value(QStringLiteral("added")).toLongLong(), 3);
        QCOMPARE(result.value(QStringLiteral("skipped")).toLongLong(), 1);
        const StorageRows rows = s.publication_tasks();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.first().text(QStringLiteral("category")), QStringLiteral("Подготовка"));
        QCOMPARE(rows.first().integer(QStringLiteral("reminder_days")), 3);
        QCOMPARE(rows.first().text(QStringLiteral("note")), QStringLiteral("Зафиксировать версию текста."));
        QCOMPARE(rows.at(1).text(QStringLiteral("category")), QStringLiteral("Контроль"));
        // The plan follows the same limits as single tasks: 400 days become 90.
        QCOMPARE(rows.last().integer(QStringLiteral("reminder_days")), 90);
        // All tasks of one plan carry the same time, and a new task has equal creation and update
        // times.
        QCOMPARE(rows.first().text(QStringLiteral("created_at")),
                 rows.last().text(QStringLiteral("updated_at")));

        tick();
        result = s.add_publication_plan(plan);
        QCOMPARE(result.value(QStringLiteral("added")).toLongLong(), 0);
        // Repeats are also found among the tasks stored earlier, so running a plan again adds
        // nothing: all four are skipped.
        QCOMPARE(result.value(QStringLiteral("skipped")).toLongLong(), 4);
        QCOMPARE(count_rows(QStringLiteral("publication_tasks")), 3);

        // A task that does not read fails the whole batch.
        PublicationTask fresh;
        fresh.title = QStringLiteral("Новая");
        fresh.due_date = QStringLiteral("2025-05-01");
        PublicationTask undated;
        undated.title = QStringLiteral("Без даты");
        PublicationTask untitled;
        untitled.title = QStringLiteral("  ");
        untitled.due_date = QStringLiteral("2025-05-02");
        // The good task stands first, so a store that wrote as it went would leave it behind. The
        // count of 3 below shows that it does not stay.
        QCOMPARE(user_error_of([&] {
                     s.add_publication_plan({fresh, undated});
                 }),
                 QStringLiteral("Дата «» не читается. Укажите дату в виде ГГГГ-ММ-ДД."));
        QCOMPARE(user_error_of([&] {
                     s.add_publication_plan({fresh, untitled});
                 }),
                 QStringLiteral("Укажите название задачи."));
        QCOMPARE(count_rows(QStringLiteral("publication_tasks")), 3);
        QVERIFY(!raw_con(s).in_transaction());
    }

    void art_reference_marks() {
        Storage& s = *store_;
        QDir(dir_->path()).mkpath(QStringLiteral("media/art"));
        // An empty file is enough to have a real path inside the project folder. The other images
        // are only named; no file is made for them.
        QFile image(dir_->filePath(QStringLiteral("media/art/anna1.png")));
        QVERIFY(image.open(QIODevice::WriteOnly));
        image.close();
        const qint64 anna1 =
            s.add_art_asset(QStringLiteral("character"), 1, QStringLiteral("Анна"), QStringLiteral("портрет"),
                            dir_->filePath(QStringLiteral("media/art/anna1.png")));
        const qint64 anna2 = s.add_art_asset(QStringLiteral("character"), 1, QStringLiteral("Анна 2"),
                                             QString(), QStringLiteral("media/art/anna2.png"));
        const qint64 boris = s.add_art_asset(QStringLiteral("character"), 2, QStringLiteral("Борис"),
                                             QString(), QStringLiteral("/elsewhere/boris.png"));
        const qint64 port1 = s.add_art_asset(QStringLiteral("location"), 1, QStringLiteral("Порт"), QString(),
                                             QStringLiteral("media/art/port1.png"));
        const qint64 port2 = s.add_art_asset(QStringLiteral("location"), 1, QStringLiteral("Порт 2"),
                                             QString(), QStringLiteral("media/art/port2.png"));
        const qint64 free = s.add_art_asset(QStringLiteral("free"), 0, QStringLiteral("Обложка"), QString(),
                                            QStringLiteral("media/art/free.png"));
        // Reads the list again at each call, so it sees the current marks. An id that is not found
        // gives -1, which matches neither 0 nor 1.
        const auto reference = [&](qint64 id) {
            for (const StorageRow& row : s.art_assets()) {
                if (row.id() == id) return row.integer(QStringLiteral("reference"));
            }
            return qint64(-1);
        };

        s.set_art_flag(anna1, QStringLiteral("reference"), true);
        s.set_art_flag(boris, QStringLiteral("reference"), true);
        s.set_art_flag(port1, QStringLiteral("reference"), true);
        s.set_art_flag(anna2, QStringLiteral("reference"), true);
        // Marking the second picture of character 1 has taken the mark from the first, so a
        // character has at most one reference.
        QCOMPARE(reference(anna1), 0);
        QCOMPARE(reference(anna2), 1);
        QCOMPARE(reference(boris), 1);  // another character keeps its own
        s.set_art_flag(port2, QStringLiteral("reference"), true);
        // Location 1 has the same owner number as character 1. Its mark has survived the change
        // there as well, so the kind of owner counts and not just the number.
        QCOMPARE(reference(port1), 1);  // places are not limited to one
        QCOMPARE(reference(port2), 1);
        s.set_art_flag(anna2, QStringLiteral("reference"), false);
        QCOMPARE(reference(anna2), 0);

        s.set_art_flag(free, QStringLiteral("favorite"), true);
        // Here too an unknown id is ignored; the call raises no error.
        s.set_art_flag(9999, QStringLiteral("favorite"), true);
        QCOMPARE(s.art_assets().first().integer(QStringLiteral("favorite")), 1);
        // Only the exact names of the two marks are accepted. The last text would be a working
        // piece of SQL if it were pasted into a SET clause, so the name must be checked before a
        // statement is built.
        for (const QString& flag : {QStringLiteral("hidden"), QStringLiteral("Favorite"),
                                    QStringLiteral("favorite = 1, reference")}) {
            QCOMPARE(user_error_of([&] { s.set_art_flag(free, flag, true); }),
                     QStringLiteral("Неизвестная отметка арта"));
        }

        const StorageRows all = s.art_assets();
        QCOMPARE(all.size(), 6);
        // All were added at the same clock time, so the latest added must come first for some
        // other reason than its timestamp.
        QCOMPARE(all.first().id(), free);
        // Given as an absolute path inside the project, it is stored relative to the project
        // folder, so the folder can be moved without breaking it.
        QCOMPARE(all.last().text(QStringLiteral("file_path")), QStringLiteral("media/art/anna1.png"));
        QCOMPARE(all.last().text(QStringLiteral("created_at")), QStringLiteral("2025-03-02 10:00:00"));
        QCOMPARE(s.art_assets(QStringLiteral("character")).size(), 3);
        QCOMPARE(s.art_assets(QStringLiteral("character"), 1).size(), 2);
        // An empty kind matches any kind: two pictures of character 1 and two of location 1 make
        // 4.
        QCOMPARE(s.art_assets(QString(), 1).size(), 4);
        // Owner 0 means no filter and the 2 is the limit. Taken as a filter, 0 would find only the
        // free picture and give one row.
        QCOMPARE(s.art_assets(QString(), 0, 2).size(), 2);
        // The kind is compared as a plain value. Were it pasted into the SQL, the condition would
        // hold for every row and give six.
        QCOMPARE(s.art_assets(QStringLiteral("character' OR '1'='1")).size(), 0);
    }
};

// Runs without a GUI application object, as the store needs none.
QTEST_GUILESS_MAIN(TestStorageRelease)
#include "test_storage_release.moc"
