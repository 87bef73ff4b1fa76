/*
 * Runs xml_clean and xml_text over one table, where a row holds the input, the text without
 * characters that XML can't carry, and that same text with its markup characters escaped.
 */
#include "app/services/exchange/xml_text.h"

#include <QtTest>

using namespace orvel;

class TestXmlText : public QObject {
    Q_OBJECT

private slots:
    void xml_text_data();
    void xml_text();
};

void TestXmlText::xml_text_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("clean");
    QTest::addColumn<QString>("escaped");
    const QString emoji = QString::fromUtf16(u"\U0001F600");
    QTest::newRow("plain") << "Тёмный лес" << "Тёмный лес" << "Тёмный лес";
    QTest::newRow("marks") << "a & b < c > d \"e\" 'f'" << "a & b < c > d \"e\" 'f'"
                           << "a &amp; b &lt; c &gt; d &quot;e&quot; &apos;f&apos;";
    QTest::newRow("cdata end") << "]]>" << "]]>" << "]]&gt;";
    // Input counts as plain text, so an existing entity is escaped again and not recognised.
    QTest::newRow("entity stays literal") << "&amp;" << "&amp;" << "&amp;amp;";
    QTest::newRow("allowed controls") << "a\tb\nc\rd" << "a\tb\nc\rd" << "a\tb\nc\rd";
    // XML forbids the vertical tab, but it separates words, so it becomes a line break and doesn't
    // vanish.
    QTest::newRow("vertical tab") << "a\vb" << "a\nb" << "a\nb";
    // The length 9 is needed because the zero character would otherwise end the string after "a".
    QTest::newRow("C0 controls") << QString::fromUtf16(u"a\u0000b\u0001c\u001fd\u000ce", 9) << "abcde" << "abcde";
    QTest::newRow("non-characters") << QString::fromUtf16(u"a\uFFFEb\uFFFF") << "ab" << "ab";
    QTest::newRow("pair kept") << "a" + emoji << "a" + emoji << "a" + emoji;
    QTest::newRow("lone high") << QString(QChar(0xD83D)) + "x" << "x" << "x";
    QTest::newRow("lone low") << "x" + QString(QChar(0xDE00)) << "x" << "x";
    QTest::newRow("reversed pair") << QString(QChar(0xDE00)) + QString(QChar(0xD83D)) + "<" << "<" << "&lt;";
}

void TestXmlText::xml_text() {
    QFETCH(QString, input);
    QFETCH(QString, clean);
    QFETCH(QString, escaped);
    QCOMPARE(xml_clean(input), clean);
    // Inside this class the bare name means the test slot, so the function needs its namespace.
    QCOMPARE(orvel::xml_text(input), escaped);
}

QTEST_GUILESS_MAIN(TestXmlText)
#include "test_xml_text.moc"
