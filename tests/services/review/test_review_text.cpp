// The white space the review page and the feedback reader cut: one table, checked on both
// sides — the reader's trim here, the page's own script in node.

#include "app/services/review/review_package.h"
#include "app/services/review/review_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

using namespace orvel::review;

// Runs the same strings through the reader's trim and through the page's own script, so that the
// two cannot drift apart unnoticed. The script text is taken from the template once and shared by
// the rows.
class TestReviewText : public QObject {
    Q_OBJECT

    QString script_;  // the page's trim, cut out of the page the studio writes

private slots:
    // QtTest calls this before the other slots and runs none of them if it fails, so script_ is
    // filled whenever a row uses it.
    void initTestCase() {
        const QString page = QString::fromUtf8(review_page_template());
        QVERIFY2(page.contains(QStringLiteral("var SPACE_CLASS = /") + QString::fromUtf16(REVIEW_SPACE_CLASS) + u'/'),
                 "the page's white-space class differs from the reader's");
        // The slice relies on the order of the template: it runs from the white-space class up to
        // reviewerName and has to contain trimText and what that needs. Moving those functions in
        // the page means changing these two marks.
        const qsizetype from = page.indexOf(QStringLiteral("var SPACE_CLASS"));
        const qsizetype to = page.indexOf(QStringLiteral("function reviewerName"));
        QVERIFY(from > 0 && to > from);
        script_ = page.mid(from, to - from);
    }

    // The built-in trims disagree: JavaScript's leaves U+0085 in place and Qt's leaves U+FEFF, so
    // neither would pass all rows. The last three rows are characters that look empty or invisible
    // but must stay.
    void one_white_space_on_both_sides_data() {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<bool>("cut");
        QTest::newRow("U+0085 next line") << QString(QChar(0x0085)) << true;
        QTest::newRow("U+FEFF byte-order mark") << QString(QChar(0xFEFF)) << true;
        QTest::newRow("U+2028 line separator") << QString(QChar(0x2028)) << true;
        QTest::newRow("U+00A0 no-break space") << QString(QChar(0x00A0)) << true;
        QTest::newRow("U+3000 ideographic space") << QString(QChar(0x3000)) << true;
        QTest::newRow("tab and line feed") << QStringLiteral("\t\n") << true;
        QTest::newRow("U+2009 thin space") << QString(QChar(0x2009)) << true;
        QTest::newRow("U+200B zero-width space stays") << QString(QChar(0x200B)) << false;
        QTest::newRow("U+180E Mongolian vowel separator stays") << QString(QChar(0x180E)) << false;
        QTest::newRow("U+0001 control stays") << QString(QChar(0x0001)) << false;
    }

    void one_white_space_on_both_sides() {
        QFETCH(QString, unit);
        QFETCH(bool, cut);
        // The unit stands at both ends and in the middle. Only the ends may be cut; the inner one
        // stays with its neighbouring spaces.
        const QString text = unit + QStringLiteral("слово ") + unit + QStringLiteral(" дело") + unit;
        const QString expected = cut ? QStringLiteral("слово ") + unit + QStringLiteral(" дело") : text;
        QCOMPARE(review_trimmed(text), expected);

        QProcess node;
        node.start(QStringLiteral("node"),
                   {QStringLiteral("-e"), script_ + QStringLiteral("\nlet s = ''; process.stdin.on('data', d => s += d);"
                                                              "process.stdin.on('end', () => process.stdout.write("
                                                              "JSON.stringify(trimText(JSON.parse(s)))));")});
        QVERIFY2(node.waitForStarted(), "node is not on PATH");
        // JSON escapes keep every unit intact through the pipe.
        QString escaped = QStringLiteral("\"");
        for (const QChar c : text) escaped += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        node.write((escaped + u'"').toUtf8());
        // The script answers only on the "end" event of its input. With the channel left open it
        // would go on waiting until the timeout below.
        node.closeWriteChannel();
        QVERIFY(node.waitForFinished(30000));
        QCOMPARE(node.exitCode(), 0);
        // The answer is a bare JSON string. Wrapping it in brackets makes an array, which
        // QJsonDocument accepts at the top level.
        const QString page = QJsonDocument::fromJson("[" + node.readAllStandardOutput() + "]").array().at(0).toString();
        QCOMPARE(page, expected);
    }

    void lone_surrogates_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("lone");
        QTest::newRow("a pair") << QString::fromUtf16(u"a\U0001F600b") << false;
        QTest::newRow("a high one alone") << QString(QChar(0xD83D)) << true;
        QTest::newRow("a low one alone") << QStringLiteral("a") + QChar(0xDE00) << true;
        QTest::newRow("a high one at the end") << QStringLiteral("слово") + QChar(0xD800) << true;
        // The second high unit and the low one form a pair, which leaves the first alone. A check
        // that merely counted, or skipped two units after any high one, would go wrong here.
        QTest::newRow("two highs") << QString(QChar(0xD800)) + QChar(0xD800) + QChar(0xDC00) << true;
    }

    void lone_surrogates() {
        QFETCH(QString, text);
        QFETCH(bool, lone);
        QCOMPARE(has_lone_surrogate(text), lone);
    }
};

QTEST_GUILESS_MAIN(TestReviewText)
#include "test_review_text.moc"
