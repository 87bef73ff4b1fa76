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
};

QTEST_APPLESS_MAIN(NumberFormatTest)
#include "test_number_format.moc"
