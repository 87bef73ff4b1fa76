/*
 * Checks replacing text inside HTML and cutting the body out of an HTML document. Replaced markup
 * is read back into a QTextDocument, and two helpers flatten it to a short string such as
 * "[plain]B[bold]", so a row can state text and formatting in one literal. Other tests run the
 * plain-text matcher over the same document and require equal counts and equal text from both
 * routes. Slots ending in _data fill the rows for the slot they are named after, so column names
 * and types must match what that slot fetches.
 */
#include "app/core/rich_text.h"
#include "app/core/search_pattern.h"

#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

using namespace orvel;

namespace {

// The character format at each position of the document's plain text.
struct Run {
    QString text;
    bool bold;
    bool italic;
};

// Walks blocks and their fragments in document order and joins neighbours with equal bold and
// italic flags. Differences in colour, size or family therefore start no new run, and a run can
// continue into the next paragraph.
QList<Run> runs_of(const QString& html) {
    QTextDocument doc;
    doc.setHtml(html);
    QList<Run> out;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            // Weights above Bold count as bold too.
            const bool bold = f.charFormat().fontWeight() >= QFont::Bold;
            const bool italic = f.charFormat().fontItalic();
            if (!out.isEmpty() && out.last().bold == bold && out.last().italic == italic)
                out.last().text += f.text();
            else
                out.append({f.text(), bold, italic});
        }
        // A paragraph break counts as plain text: it extends a plain last run, otherwise it starts
        // a new one. Two bold paragraphs "a" and "b" give B[a], [\n], B[b]. The last block adds no
        // break, as in toPlainText().
        if (block.next().isValid()) {
            if (!out.isEmpty() && !out.last().bold && !out.last().italic)
                out.last().text += u'\n';
            else
                out.append({QStringLiteral("\n"), false, false});
        }
    }
    return out;
}

// Bold is tested before italic, so a run with both flags prints as B[ and its italic does not show
// in the expected strings.
QString describe(const QList<Run>& runs) {
    QStringList parts;
    for (const Run& r : runs)
        parts << (r.bold ? QStringLiteral("B[") : r.italic ? QStringLiteral("I[") : QStringLiteral("[")) + r.text +
                     u']';
    return parts.join(QString());
}

}  // namespace

class TestRichText : public QObject {
    Q_OBJECT

private slots:
    void replace_keeps_formats_data();
    void replace_keeps_formats();
    void replacement_is_not_searched_again();
    void replace_leaves_the_body_font_to_the_reader();
    void counts_agree_with_plain_text_matcher_data();
    void counts_agree_with_plain_text_matcher();
    void empty_and_missing_input();
    void html_body_data();
    void html_body();
};

void TestRichText::replace_keeps_formats_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("whole_words");

    QTest::newRow("bold name") << "<p>Пришла <b>Анна</b> домой.</p>"
                               << "Анна" << "Мария" << "[Пришла ]B[Мария][ домой.]" << 1 << false;
    // The query is in lower case and the search ignores case, so four matches are found in two
    // paragraphs. The plain break joins the plain text before it, hence "Мария.\n" inside one run.
    QTest::newRow("bold and italic runs")
        << "<p><b>Анна</b> и <i>анна</i>, а также Анна.</p><p><i>Где Анна?</i></p>"
        << "анна" << "Мария" << "B[Мария][ и ]I[Мария][, а также Мария.\n]I[Где Мария?]" << 4 << false;
    // "Ан" is bold and "на" is plain; the last matched character is plain, so the whole
    // replacement is plain and no bold run remains.
    QTest::newRow("match across a format change takes its last character's format")
        << "<p><b>Ан</b>на</p>" << "Анна" << "Ира" << "[Ира]" << 1 << false;
    QTest::newRow("format of the last character, bold tail")
        << "<p>Ан<b>на</b> ушла</p>" << "Анна" << "Ира" << "B[Ира][ ушла]" << 1 << false;
    // No empty B[] may be left where the bold word stood.
    QTest::newRow("empty replacement deletes") << "<p><b>очень</b> тихо</p>"
                                               << "очень" << "" << "[ тихо]" << 1 << false;
    // The first and last words match. "кот_1", "котёнок" and "кот2" continue with a word character
    // and stay, which leaves a count of 2.
    QTest::newRow("whole words: underscore and digits are word characters")
        << "<p>кот, <b>кот_1</b> и котёнок; кот2 кот</p>"
        << "кот" << "пёс" << "[пёс, ]B[кот_1][ и котёнок; кот2 пёс]" << 2 << true;
}

void TestRichText::replace_keeps_formats() {
    QFETCH(QString, html);
    QFETCH(QString, query);
    QFETCH(QString, replacement);
    QFETCH(QString, expected);
    QFETCH(int, count);
    QFETCH(bool, whole_words);

    const RichTextReplacement result = replace_rich_text(html, query, replacement, false, whole_words);
    QCOMPARE(result.count, count);
    QCOMPARE(describe(runs_of(result.html)), expected);

    // The plain text returned beside the HTML must be what Qt reads from that HTML, so a caller
    // may use either one.
    QTextDocument reread;
    reread.setHtml(result.html);
    QCOMPARE(result.plain_text, reread.toPlainText());
}

void TestRichText::replacement_is_not_searched_again() {
    // Each "а" becomes "аа". A search that went on inside inserted text would match again and push
    // the count past 2.
    const RichTextReplacement r = replace_rich_text("<p>а а</p>", "а", "аа");
    QCOMPARE(r.count, 2);
    QCOMPARE(r.plain_text, QStringLiteral("аа аа"));
}

void TestRichText::replace_leaves_the_body_font_to_the_reader() {
    // The stored form of a scene names the editor's font on its body; the replaced text read
    // the way the editor reads it carries no font of its own (the author's bold stays).
    const QString html = QStringLiteral(
        "<html><body style=\" font-family:'Georgia'; font-size:18pt; font-weight:400; font-style:normal;\">"
        "<p>Пришла <b>Анна</b> домой.</p><p>Анна спит.</p></body></html>");
    const RichTextReplacement result = replace_rich_text(html, "Анна", "Мария");
    QCOMPARE(result.count, 2);
    // The body's weight of 400 and normal style must not disturb the bold of the name, and the two
    // plain paragraphs join around the break.
    QCOMPARE(describe(runs_of(result.html)), QStringLiteral("[Пришла ]B[Мария][ домой.\nМария спит.]"));
    QTextDocument reread;
    reread.setHtml(without_body_font(result.html));
    for (QTextBlock block = reread.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            // hasProperty() tells whether the fragment sets a size or family itself. Asking for
            // the effective font would always give some value and prove nothing.
            const QTextCharFormat format = it.fragment().charFormat();
            QVERIFY2(!format.hasProperty(QTextFormat::FontPointSize) && !format.hasProperty(QTextFormat::FontFamilies),
                     qPrintable(it.fragment().text()));
        }
    }
}

void TestRichText::counts_agree_with_plain_text_matcher_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("case_sensitive");
    QTest::addColumn<bool>("whole_words");

    QTest::newRow("case folding") << "<p>Москва, москва и МОСКВА</p><p>Ёж ёж</p>" << "москва" << false << false;
    QTest::newRow("case sensitive") << "<p>Москва, москва и МОСКВА</p>" << "Москва" << true << false;
    // toPlainText() turns a no-break space into an ordinary one, so both phrases match in plain
    // text and the HTML route has to find both as well.
    QTest::newRow("no-break space") << "<p>до&nbsp;свидания, до свидания</p>" << "до свидания" << false << false;
    // Lower-casing "İ" gives two code units. Positions found in a lower-cased copy would drift by
    // one for each such letter before the match and replace the wrong characters.
    QTest::newRow("dotted capital I before the match")
        << "<p>İİİ Анна; İ анна</p>" << "анна" << false << false;
    // A paragraph break ends a word as a space does. The first and third paragraphs match, "кот_"
    // does not.
    QTest::newRow("whole words near paragraph ends") << "<p>кот</p><p>кот_</p><p><b>кот</b></p>" << "кот"
                                                     << false << true;
}

void TestRichText::counts_agree_with_plain_text_matcher() {
    QFETCH(QString, html);
    QFETCH(QString, query);
    QFETCH(bool, case_sensitive);
    QFETCH(bool, whole_words);

    QTextDocument doc;
    doc.setHtml(html);
    const QString plain = doc.toPlainText();
    const SearchPattern pattern(query, case_sensitive, whole_words);
    const QList<TextRange> expected = pattern.find_all(plain);
    // Without a match in the row, the two routes would agree on zero and the test would show
    // nothing.
    QVERIFY(!expected.isEmpty());

    const RichTextReplacement r = replace_rich_text(html, query, QStringLiteral("\u00a7"), case_sensitive, whole_words);
    QCOMPARE(r.count, int(expected.size()));
    // The plain-text replace over the same text gives the same result.
    QCOMPARE(r.plain_text, pattern.replace_all(plain, QStringLiteral("\u00a7")));
}

// A null document and a query of spaces both give zero replacements, the second with its text
// kept. Spaces around a query are dropped before the search: "  слово " matches "слово", and the
// space before the word survives in "одно имя".
void TestRichText::empty_and_missing_input() {
    const RichTextReplacement none = replace_rich_text(QString(), "слово", "другое");
    QCOMPARE(none.count, 0);
    QCOMPARE(none.plain_text, QString());

    const RichTextReplacement blank_query = replace_rich_text("<p>слово</p>", "   ", "x");
    QCOMPARE(blank_query.count, 0);
    QCOMPARE(blank_query.plain_text, QStringLiteral("слово"));

    const RichTextReplacement trimmed = replace_rich_text("<p>одно слово</p>", "  слово ", "имя");
    QCOMPARE(trimmed.count, 1);
    QCOMPARE(trimmed.plain_text, QStringLiteral("одно имя"));
}

void TestRichText::html_body_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("body");

    // White space at both ends of the body is trimmed, here the line breaks next to the body tags.
    QTest::newRow("full document") << "<html><head><style>p{}</style></head><body style=\"x\">\n<p>Текст</p>\n</body></html>"
                                   << "<p>Текст</p>";
    QTest::newRow("tags in capitals across lines") << "<HTML><BODY\nclass='a'>  <p>a</p>\n</BODY>\n</HTML>"
                                                   << "<p>a</p>";
    // The cut runs to the last closing tag, so an earlier one stays in the result as text.
    QTest::newRow("last closing tag wins") << "<body><p>a</p></body><p>b</p></body>" << "<p>a</p></body><p>b</p>";
    QTest::newRow("no body") << "  <p>фрагмент</p>\n" << "<p>фрагмент</p>";
    QTest::newRow("tag name must be body") << "<bodyguard>x</bodyguard>" << "<bodyguard>x</bodyguard>";
    // Both tags are needed for a cut. With one missing, the input comes back whole, merely
    // trimmed.
    QTest::newRow("opening without closing") << " <body><p>a</p> " << "<body><p>a</p>";
    QTest::newRow("empty") << QString() << QString();
}

void TestRichText::html_body() {
    QFETCH(QString, html);
    QFETCH(QString, body);
    // The qualifier is needed: inside the class the plain name html_body means this slot and hides
    // the free function.
    QCOMPARE(orvel::html_body(html), body);
}

// QTextDocument works with fonts, which need the GUI application object this macro creates.
QTEST_MAIN(TestRichText)
#include "test_rich_text.moc"
