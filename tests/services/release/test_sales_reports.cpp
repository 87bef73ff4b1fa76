/*
 * Tests the sales report parser from the inside out: first the helpers that read single cells,
 * headers, delimiters and encodings, then whole files. A Python script fills one temporary folder
 * with sample reports and the expected results before any test runs, and the parser must agree
 * with them down to hashes and fingerprints. Later tests add their own files to the same folder,
 * so new names there must not clash with the script's.
 */
#include "app/config/user_error.h"
#include "app/services/release/sales_reports.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace orvel;
using namespace orvel::sales;

namespace {

// An accepted file gives a fixed text instead of a message, so the comparison fails legibly.
// Exceptions other than UserError pass through to the test.
QString refusal(const QString& path, const QString& source = {}) {
    try {
        parse_sales_report(path, source);
    } catch (const UserError& e) {
        return e.message();
    }
    return QStringLiteral("no refusal");
}

// Opening with WriteOnly truncates, so the limit test can reuse one path. The file is flushed and
// closed on return, before the parser opens it. A failed QVERIFY leaves only this helper, not the
// calling test.
void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

class TestSalesReports : public QObject {
    Q_OBJECT

    QTemporaryDir fixtures;

private slots:
    // Qt Test calls this slot before the others. ORVEL_SOURCE_DIR must be a string literal, since
    // it is joined to the script path at compile time.
    void initTestCase() {
        QProcess python;
        python.start("/usr/bin/python3",
                     {ORVEL_SOURCE_DIR "/tests/services/release/make_sales_fixtures.py", fixtures.path()});
        QVERIFY(python.waitForFinished(60000));
        // The script's error output becomes the failure message.
        QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    }

    void numbers_data() {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QVariant>("units");
        QTest::addColumn<QVariant>("minor");
        // An invalid QVariant stands for a cell that cannot be read, which differs from a valid
        // zero. The units column is rounded to whole numbers, the minor column holds hundredths.
        const QVariant none;
        // An empty cell counts as zero, not as an error.
        QTest::newRow("empty") << "" << QVariant(0) << QVariant(0);
        QTest::newRow("only a minus") << "-" << QVariant(0) << QVariant(0);
        QTest::newRow("half up") << "2,5" << QVariant(3) << QVariant(250);
        // Halves round away from zero on both sides: 2,5 gives 3 and -2,5 gives -3.
        QTest::newRow("half away from zero") << "-2,5" << QVariant(-3) << QVariant(-250);
        QTest::newRow("-0,5") << "-0,5" << QVariant(-1) << QVariant(-50);
        QTest::newRow("roubles with spaces") << "1 234,50 ₽" << QVariant(1235) << QVariant(123450);
        QTest::newRow("no-break space") << QString("1") + QChar(0xa0) + "234,50" << QVariant(1235) << QVariant(123450);
        // When both separators occur, the last one is the decimal mark: 1.234,56 and 1,234.56 both
        // give 123456 hundredths.
        QTest::newRow("points then comma") << "1.234,56" << QVariant(1235) << QVariant(123456);
        QTest::newRow("commas then point") << "1,234.56" << QVariant(1235) << QVariant(123456);
        // Several points are thousands marks only if groups of three digits follow them, so 1.23.4
        // is refused. Several commas are refused even with proper groups.
        QTest::newRow("point thousands") << "1.234.567" << QVariant(1234567) << QVariant(123456700);
        QTest::newRow("points of other groups") << "1.23.4" << none << none;
        QTest::newRow("several commas") << "1,234,567" << none << none;
        QTest::newRow("minus inside") << "12-3" << none << none;
        QTest::newRow("refund in brackets") << "(12)" << QVariant(-12) << QVariant(-1200);
        // A single comma is decimal even before three digits. 1,005 is 100.5 hundredths, which
        // rounds to 101, while the units round down to 1.
        QTest::newRow("1,005") << "1,005" << QVariant(1) << QVariant(101);
        QTest::newRow("0,005") << "0,005" << QVariant(0) << QVariant(1);
        QTest::newRow("dollars") << "$4.99" << QVariant(5) << QVariant(499);
        // This amount times 100 is 9223372036854775807, the largest signed 64-bit value. A double
        // keeps only 53 significant bits and would lose the last digits, so the row also guards
        // exact arithmetic.
        QTest::newRow("largest minor") << "92233720368547758.07" << QVariant(92233720368547758LL)
                                       << QVariant(9223372036854775807LL);
        // One hundredth more no longer fits as minor units, but the whole units still do, so the
        // two readers must fail independently.
        QTest::newRow("past 64 bits") << "92233720368547758.08" << QVariant(92233720368547758LL) << none;
        QTest::newRow("huge") << "99999999999999999999" << none << none;
    }
    void numbers() {
        QFETCH(QString, cell);
        QFETCH(QVariant, units);
        QFETCH(QVariant, minor);
        const auto u = _units(cell);
        const auto m = _money_minor(cell);
        // Presence is compared first, so a value where none is expected fails too, and the
        // optional is read only when it is filled.
        QCOMPARE(u.has_value(), units.isValid());
        if (u) QCOMPARE(*u, units.toLongLong());
        QCOMPARE(m.has_value(), minor.isValid());
        if (m) QCOMPARE(*m, minor.toLongLong());
    }

    void dates_data() {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("iso");  // empty: unreadable
        QTest::newRow("empty gives the fallback") << "" << "2020-01-02";
        QTest::newRow("ISO with time") << "2024-03-01 14:22:10" << "2024-03-01";
        // Numeric dates put the day before the month unless the year leads.
        QTest::newRow("d.M.yyyy") << "1.3.2024" << "2024-03-01";
        QTest::newRow("dd/MM/yyyy") << "31/12/2024" << "2024-12-31";
        QTest::newRow("yyyy/M/d") << "2024/3/1" << "2024-03-01";
        QTest::newRow("d-M-yyyy") << "1-3-2024" << "2024-03-01";
        // A month without a day becomes its first day.
        QTest::newRow("month") << "03.2024" << "2024-03-01";
        QTest::newRow("year-month") << "2024-3" << "2024-03-01";
        // With the day first, this would need month 31. The cell is refused rather than read again
        // with day and month swapped.
        QTest::newRow("American") << "12/31/2024" << "";
        QTest::newRow("31 February") << "31.02.2024" << "";
        QTest::newRow("text") << "март" << "";
    }
    void dates() {
        QFETCH(QString, cell);
        QFETCH(QString, iso);
        // The fixed fallback appears only for an empty cell. An unreadable one gives no value,
        // which value_or turns into the empty string used in the table.
        const auto got = _date(cell, QDate(2020, 1, 2));
        QCOMPARE(got.value_or(QString()), iso);
    }

    void stores_and_currencies() {
        QCOMPARE(_source("ООО ЛитРес: Самиздат", "x"), QStringLiteral("ЛитРес"));
        QCOMPARE(_source("wb", "x"), QStringLiteral("Wildberries"));
        // The short form must stand as a word of its own: the hyphen separates it here, while in
        // Swbook it sits inside a word and the name comes back unchanged.
        QCOMPARE(_source("Магазин WB-склад", "x"), QStringLiteral("Wildberries"));
        QCOMPARE(_source("Swbook", "x"), QStringLiteral("Swbook"));
        QCOMPARE(_source("Author_Today", "x"), QStringLiteral("Author.Today"));
        QCOMPARE(_source("", "выбранная"), QStringLiteral("выбранная"));
        QCOMPARE(_source_from_name("/a/litres_2024_q1.csv"), QStringLiteral("ЛитРес"));
        QCOMPARE(_source_from_name("/a/report-march.tsv"), QStringLiteral("report-march"));
        // The name before the extension is empty here, so nothing is left to use as a store name.
        QCOMPARE(_source_from_name("/a/.csv"), QStringLiteral("Неизвестная площадка"));
        // A currency sign in the amount outranks the currency column; the column counts only when
        // the amount names none, and roubles are the last resort.
        QCOMPARE(_currency("RUB", "4.99 $"), QStringLiteral("USD"));
        QCOMPARE(_currency("", "12,34 EUR"), QStringLiteral("EUR"));
        QCOMPARE(_currency("KZT", "100"), QStringLiteral("KZT"));
        QCOMPARE(_currency("", "100"), QStringLiteral("RUB"));
        // A currency that is not recognised is returned in upper case without its digits.
        QCOMPARE(_currency("tenge12345", "1"), QStringLiteral("TENGE"));
    }

    void headers() {
        // Header keys are trimmed and lower-cased, underscores become spaces, punctuation goes and
        // ё becomes е, so spelling variants of one heading meet in a single key.
        QCOMPARE(_header_key(" ДАТА_ПРОДАЖИ "), QStringLiteral("дата продажи"));
        QCOMPARE(_header_key("Сумма, руб."), QStringLiteral("сумма руб"));
        QCOMPARE(_header_key("Ёмкость"), QStringLiteral("емкость"));
        // Position must not decide: Вознаграждение stands before Выручка and Период before Дата,
        // yet the later columns are expected.
        const auto map = _column_map({"Вознаграждение", "Период", "Дата", "Выручка", "Количество"});
        QCOMPARE(map.value("revenue"), QStringLiteral("Выручка"));
        QCOMPARE(map.value("date"), QStringLiteral("Дата"));
        QCOMPARE(map.value("units"), QStringLiteral("Количество"));
        // The key here is "сумма руб". Headings are not matched by their first word, although
        // plain Сумма is enough for the file tests below.
        QVERIFY(!_column_map({"Сумма, руб."}).contains("revenue"));
    }

    void delimiters_and_quotes() {
        QCOMPARE(_delimiter("a;b;c\n1;2;3\n"), QStringLiteral(";"));
        // The semicolon inside the quotes must not count as a delimiter.
        QCOMPARE(_delimiter("a,b\n\"1;2\",3\n"), QStringLiteral(","));
        QCOMPARE(_delimiter("a\tb\n1\t2\n"), QStringLiteral("\t"));
        // Without any candidate the semicolon is the default.
        QCOMPARE(_delimiter("nothing here"), QStringLiteral(";"));
        // Quotes protect the delimiter and the line break, and a doubled quote becomes one. The
        // blank line is dropped, but ";;" stays a record of three empty cells, which matters for
        // the row limit.
        const QList<QStringList> records = _records("a;\"b;\"\"c\"\"\r\nd\";e\r\n\r\n;;\n", u';');
        QCOMPARE(records, (QList<QStringList>{{"a", "b;\"c\"\r\nd", "e"}, {"", "", ""}}));
        try {
            _records("a;b\r\n1;\"2\r\n3;4\r\n", u';');
            QFAIL("no error");
        } catch (const UserError& e) {
            QCOMPARE(e.message(), QStringLiteral("Отчёт не читается: кавычка в строке 2 не закрыта."));
        }
    }

    void cp1251_table_matches_python() {
        QByteArray all;
        // The byte 0x98 is left out because Python's cp1251 codec has no character for it. The
        // data starts with 0x80, which cannot begin a UTF-8 character, so decoding has to fall
        // back to cp1251.
        for (int b = 0x80; b <= 0xff; ++b)
            if (b != 0x98) all += char(b);
        QProcess python;
        python.start("/usr/bin/python3", {"-c", "import sys; sys.stdout.buffer.write(sys.stdin.buffer.read()"
                                                ".decode('cp1251').encode('utf-8'))"});
        python.write(all);
        // Python reads to the end of its input; without closing the channel it would wait until
        // the timeout.
        python.closeWriteChannel();
        QVERIFY(python.waitForFinished(30000));
        const auto decoded = _decode(all);
        QVERIFY(decoded);
        QCOMPARE(decoded->second, QStringLiteral("cp1251"));
        QCOMPARE(decoded->first, QString::fromUtf8(python.readAllStandardOutput()));
        // The undefined byte must make decoding fail as a whole, not produce a replacement
        // character.
        QVERIFY(!_decode(QByteArray("a\x98")));
    }

    void reports_as_python_wrote_them_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("cp1251, semicolons, quotes") << "litres_2024_q1.csv";
        QTest::newRow("UTF-8 with BOM, tabs") << "report-march.tsv";
    }
    void reports_as_python_wrote_them() {
        QFETCH(QString, name);
        QFile file(fixtures.filePath("expected.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject expected = QJsonDocument::fromJson(file.readAll()).object().value(name).toObject();
        // No store is passed, so the source must come from the report itself or from its file
        // name.
        const ParsedSalesReport report = parse_sales_report(fixtures.filePath(name));
        QCOMPARE(report.encoding, expected.value("encoding").toString());
        QCOMPARE(report.delimiter, expected.value("delimiter").toString());
        QCOMPARE(report.skipped_rows, expected.value("skipped").toInteger());
        QCOMPARE(report.file_hash, expected.value("file_hash").toString());
        QCOMPARE(report.file_name, name);
        const QJsonArray lines = expected.value("records").toArray();
        // The sizes are compared first, so indexing report.records in the loop stays in range.
        QCOMPARE(report.records.size(), lines.size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QJsonObject e = lines[i].toObject();
            const SalesRecord& r = report.records[i];
            QCOMPARE(r.source, e.value("source").toString());
            QCOMPARE(r.sale_date, e.value("sale_date").toString());
            QCOMPARE(r.title, e.value("title").toString());
            QCOMPARE(r.sku, e.value("sku").toString());
            QCOMPARE(r.units, e.value("units").toInteger());
            // toInteger keeps the full 64-bit value, which toInt would not.
            QCOMPARE(r.revenue_minor, e.value("revenue_minor").toInteger());
            QCOMPARE(r.currency, e.value("currency").toString());
            // Equal fingerprints mean that both implementations build them from the same fields in
            // the same form.
            QCOMPARE(r.fingerprint, e.value("fingerprint").toString());
        }
    }

    void chosen_store_and_modification_day() {
        const QString path = fixtures.filePath("plain.csv");
        // The report has neither a store nor a date column, so the source must be the trimmed
        // argument and the date must be the file's modification day.
        write(path, "Сумма\r\n10\r\n");
        QFile file(path);
        // setFileTime works only on an open file. Noon keeps the moment well away from midnight,
        // where a time zone difference could move the day.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime(QDate(2023, 7, 8), QTime(12, 0)), QFileDevice::FileModificationTime));
        file.close();
        const ParsedSalesReport report = parse_sales_report(path, "  Литнет  ");
        QCOMPARE(report.records.size(), 1);
        QCOMPARE(report.records[0].source, QStringLiteral("Литнет"));
        QCOMPARE(report.records[0].sale_date, QStringLiteral("2023-07-08"));
    }

    void refusals_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "empty.csv" << "Файл отчёта пуст.";
        QTest::newRow("0x98") << "undefined-0x98.csv"
                              << "Не удалось прочитать кодировку отчёта. Сохраните его как UTF-8 или Windows-1251.";
        QTest::newRow("no money column") << "no-money.csv" << "Не найдены колонки продаж или выручки.";
        QTest::newRow("nothing usable") << "nothing-usable.csv" << "В отчёте не найдено строк с продажами или выручкой.";
        QTest::newRow("unclosed quote") << "unclosed.csv" << "Отчёт не читается: кавычка в строке 2 не закрыта.";
    }
    void refusals() {
        QFETCH(QString, name);
        QFETCH(QString, message);
        QCOMPARE(refusal(fixtures.filePath(name)), message);
    }

    void size_and_row_limits() {
        const QString path = fixtures.filePath("big.csv");
        QByteArray head = "Сумма\r\n1\r\n";
        // The padding brings the file to exactly the allowed size. head.size() counts bytes, and
        // Сумма takes ten of them in UTF-8. The line of spaces adds no record, and one byte more
        // must be refused.
        QByteArray bytes = head + QByteArray(MAX_REPORT_BYTES - head.size(), ' ');
        write(path, bytes);
        QCOMPARE(parse_sales_report(path).records.size(), 1);
        write(path, bytes + ' ');
        QCOMPARE(refusal(path), QStringLiteral("Отчёт больше 20 МБ. Разделите его на несколько файлов."));

        QByteArray rows = "Сумма;Книга\r\n";
        // The blank line after each sale must not count, or the file would exceed the limit at
        // half the allowed rows.
        for (int i = 0; i < MAX_REPORT_ROWS; ++i) rows += "1;x\r\n\r\n";
        write(path, rows);
        QCOMPARE(parse_sales_report(path).records.size(), MAX_REPORT_ROWS);
        // A row of empty cells holds no sale but still counts as a row, so this single one crosses
        // the limit.
        write(path, rows + ";\r\n");
        QCOMPARE(refusal(path), QStringLiteral("В отчёте больше 100 000 строк. Разделите его на части."));
    }
};

QTEST_GUILESS_MAIN(TestSalesReports)
#include "test_sales_reports.moc"
