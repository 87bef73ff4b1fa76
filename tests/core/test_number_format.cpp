/*
 * Checks the functions that turn numbers, byte counts and stored dates into Russian display text.
 * Most tests are pairs: a _data slot lists inputs with the expected text, and the slot of the same
 * name calls one formatter per row. Comparison is exact, so separators in the expected strings
 * must be the very characters the formatters write. The slots share no state and can run in any
 * order.
 */
#include <QTest>

#include <limits>

#include "app/core/number_format.h"

using namespace orvel;

class NumberFormatTest : public QObject {
    Q_OBJECT
private slots:
    void grouped_data() {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("small") << qint64(999) << QStringLiteral("999");
        QTest::newRow("thousand") << qint64(1000) << QStringLiteral("1 000");
        QTest::newRow("million") << qint64(1234567) << QStringLiteral("1 234 567");
        QTest::newRow("negative") << qint64(-1500) << QStringLiteral("-1 500");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("0");
        // The smallest qint64 has no positive counterpart, as the maximum ends in 807, so grouping
        // that simply negates the value would overflow.
        QTest::newRow("smallest") << std::numeric_limits<qint64>::min()
                                  << QStringLiteral("-9 223 372 036 854 775 808");
    }
    void grouped() {
        QFETCH(qint64, value);
        QFETCH(QString, text);
        // The namespace is needed: inside the class, the plain name would find this test slot
        // instead of the function. The same holds for decimal, byte_size and shown_stamp below.
        QCOMPARE(orvel::grouped(value), text);
    }
    // The last two digits decide first: 11 to 14 take the third form. Otherwise a last digit of 1
    // takes the first form, 2 to 4 the second, and the rest the third. So 111 gives "сцен" but 101
    // gives "сцена".
    void plural_data() {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << QStringLiteral("0 сцен");
        QTest::newRow("1") << qint64(1) << QStringLiteral("1 сцена");
        QTest::newRow("2") << qint64(2) << QStringLiteral("2 сцены");
        QTest::newRow("4") << qint64(4) << QStringLiteral("4 сцены");
        QTest::newRow("5") << qint64(5) << QStringLiteral("5 сцен");
        QTest::newRow("11") << qint64(11) << QStringLiteral("11 сцен");
        QTest::newRow("12") << qint64(12) << QStringLiteral("12 сцен");
        QTest::newRow("14") << qint64(14) << QStringLiteral("14 сцен");
        QTest::newRow("21") << qint64(21) << QStringLiteral("21 сцена");
        QTest::newRow("22") << qint64(22) << QStringLiteral("22 сцены");
        QTest::newRow("25") << qint64(25) << QStringLiteral("25 сцен");
        QTest::newRow("101") << qint64(101) << QStringLiteral("101 сцена");
        QTest::newRow("111") << qint64(111) << QStringLiteral("111 сцен");
        QTest::newRow("112") << qint64(112) << QStringLiteral("112 сцен");
        QTest::newRow("1001 grouped") << qint64(1001) << QStringLiteral("1 001 сцена");
        QTest::newRow("1011") << qint64(1011) << QStringLiteral("1 011 сцен");
        // The sign plays no part in choosing the form: -1 agrees like 1, and -3 like 3.
        QTest::newRow("negative 1") << qint64(-1) << QStringLiteral("-1 сцена");
        QTest::newRow("negative 3") << qint64(-3) << QStringLiteral("-3 сцены");
        // The number ends in 08, so it takes the third form; the row also guards against overflow
        // when the sign is removed.
        QTest::newRow("smallest") << std::numeric_limits<qint64>::min()
                                  << QStringLiteral("-9 223 372 036 854 775 808 сцен");
    }
    void plural() {
        QFETCH(qint64, value);
        QFETCH(QString, text);
        QCOMPARE(plural_count(value, u"сцена", u"сцены", u"сцен"), text);
        // The bare form agrees with the counted one.
        QVERIFY(text.endsWith(u' ' + plural_form(value, u"сцена", u"сцены", u"сцен")));
    }
    void decimal_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        QTest::newRow("comma") << 232.0 << 1 << QStringLiteral("232,0");
        // 4.25 is exact in binary, so this is a true tie: it goes up to 4,3, where rounding half
        // to even would give 4,2.
        QTest::newRow("rounded") << 4.25 << 1 << QStringLiteral("4,3");
        QTest::newRow("grouped") << 1234.5 << 2 << QStringLiteral("1 234,50");
        QTest::newRow("no decimals") << 1234567.4 << 0 << QStringLiteral("1 234 567");
        QTest::newRow("negative") << -0.5 << 1 << QStringLiteral("-0,5");
        // Once rounding leaves zero the minus sign must go, whereas -0,5 above keeps it although
        // its whole part is zero.
        QTest::newRow("negative rounding to zero") << -0.01 << 1 << QStringLiteral("0,0");
    }
    void decimal() {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        QCOMPARE(orvel::decimal(value, decimals), text);
    }
    // Units change at 1024, so 1023 is still shown in bytes. 237568 / 1024 = 232 and 1572864 /
    // 1048576 = 1.5; one decimal is shown even for bytes.
    void byte_size_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("bytes") << qint64(512) << QStringLiteral("512,0 Б");
        QTest::newRow("just under a kilobyte") << qint64(1023) << QStringLiteral("1 023,0 Б");
        QTest::newRow("kilobytes") << qint64(237568) << QStringLiteral("232,0 КБ");
        QTest::newRow("megabytes") << qint64(1572864) << QStringLiteral("1,5 МБ");
        // Starting from a qint64 keeps the product in 64 bits: 3,221,225,472 does not fit in a
        // 32-bit int.
        QTest::newRow("gigabytes") << qint64(3) * 1024 * 1024 * 1024 << QStringLiteral("3,0 ГБ");
    }
    void byte_size() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(orvel::byte_size(bytes), text);
    }
    void shown_stamp_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("text");
        QTest::newRow("date") << "2026-03-01" << QStringLiteral("01.03.2026");
        // Seconds are cut off, not rounded: 09:05:33 is shown as 09:05.
        QTest::newRow("store time") << "2026-03-01 09:05:33" << QStringLiteral("01.03.2026 · 09:05");
        QTest::newRow("iso local time") << "2026-03-01T09:05:33" << QStringLiteral("01.03.2026 · 09:05");
        QTest::newRow("not a date") << "вчера" << QStringLiteral("вчера");
        // February 30 does not exist, so the stored text comes back unchanged, just like text that
        // is no date.
        QTest::newRow("impossible date") << "2026-02-30" << QStringLiteral("2026-02-30");
        QTest::newRow("empty") << "" << QString();
    }
    void shown_stamp() {
        QFETCH(QString, stored);
        QFETCH(QString, text);
        QCOMPARE(orvel::shown_stamp(stored), text);
    }
    void zoned_stamp_in_local_time() {
        const QDateTime utc(QDate(2026, 3, 1), QTime(9, 5), Qt::UTC);
        // The expected text is worked out from the machine's own zone, so the test holds anywhere:
        // at UTC+3 both sides show 12:05.
        QCOMPARE(orvel::shown_stamp(QStringLiteral("2026-03-01T09:05:00Z")), orvel::shown_date_time(utc.toLocalTime()));
        QCOMPARE(orvel::shown_date(QDate(2026, 12, 19)), QStringLiteral("19.12.2026"));
    }
};

// No application object is created, so the formatters under test must work without one.
QTEST_APPLESS_MAIN(NumberFormatTest)
#include "test_number_format.moc"
