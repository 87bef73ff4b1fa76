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
        QTest::newRow("smallest") << std::numeric_limits<qint64>::min()
                                  << QStringLiteral("-9 223 372 036 854 775 808");
    }
    void grouped() {
        QFETCH(qint64, value);
        QFETCH(QString, text);
        QCOMPARE(orvel::grouped(value), text);
    }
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
        QTest::newRow("negative 1") << qint64(-1) << QStringLiteral("-1 сцена");
        QTest::newRow("negative 3") << qint64(-3) << QStringLiteral("-3 сцены");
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
};

QTEST_APPLESS_MAIN(NumberFormatTest)
#include "test_number_format.moc"
