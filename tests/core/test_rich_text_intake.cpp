// Rich text coming in from outside: the paste cleaner keeps what the editor writes as Qt
// reads it, holds hostile markup to the editor's shapes (nesting, tables, unclosed elements)
// in one pass whose cost per element stays flat, and the stored form is bounded only when it
// must be.

#include "app/core/rich_text.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include <algorithm>
#include <limits>

using orvel::bounded_stored_html;
using orvel::clean_pasted_html;

namespace {

// Counts the tables on the deepest path below a frame. Siblings compete through max() and do not
// add up: two tables side by side give 1, one inside the other gives 2. The root frame is no table
// and adds 0.
int table_depth(QTextFrame* frame) {
    int deepest = 0;
    for (QTextFrame* child : frame->childFrames())
        deepest = std::max(deepest, table_depth(child));
    return deepest + (qobject_cast<QTextTable*>(frame) ? 1 : 0);
}

// Looks at character formats, so it finds what Qt took for an image, however the tag was spelled
// in the markup.
bool has_picture(const QTextDocument& doc) {
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                return true;
    return false;
}

// Builds well-formed markup whose one peculiarity is its depth. Each level puts its number in a
// first cell and the next table in a second, so a lost level shows as a missing label. The
// paragraphs before and after show whether text outside the tables survives.
QString nested_tables(int depth) {
    QString html = QStringLiteral("<p>До таблиц.</p>");
    for (int i = 0; i < depth; ++i)
        html += QStringLiteral("<table border=\"1\"><tr><td>ячейка %1</td><td>").arg(i + 1);
    html += QStringLiteral("самая глубокая");
    for (int i = 0; i < depth; ++i)
        html += QStringLiteral("</td></tr></table>");
    return html + QStringLiteral("<p>После таблиц.</p>");
}

// A document of everything the editor and Qt's writer produce, written by Qt.
QString written_by_qt(const std::function<void(QTextCursor&)>& build) {
    QTextDocument doc;
    QTextCursor cursor(&doc);
    // The cursor goes in by reference, so a builder may point it elsewhere, as the table row does
    // to enter a cell.
    build(cursor);
    return doc.toHtml();
}

QTextCharFormat bold() {
    QTextCharFormat format;
    format.setFontWeight(700);
    return format;
}

// Cleaned, read and measured `repeats` times; the fastest run counts.
double fastest_ms(const QString& html, int repeats = 3) {
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer timer;
        timer.start();
        QTextDocument doc;
        doc.setHtml(clean_pasted_html(html));
        // Other load on the machine can only lengthen a run, so the minimum lies closest to the
        // real cost. Qt's parsing is inside the timed span because markup left too deep would be
        // paid for there.
        best = std::min(best, double(timer.nsecsElapsed()) / 1.0e6);
    }
    return best;
}

}  // namespace

class TestRichTextIntake : public QObject {
    Q_OBJECT

private slots:
    void keepsWhatTheEditorWrites_data() {
        QTest::addColumn<QString>("html");
        QTest::newRow("formatted paragraphs") << written_by_qt([](QTextCursor& c) {
            // Angle brackets and the ampersand must stay escaped through cleaning, or "<теги>"
            // would be read as a tag.
            c.insertText(QStringLiteral("Обычный «текст» & <теги> "));
            c.insertText(QStringLiteral("жирный"), bold());
            QTextCharFormat coloured;
            coloured.setForeground(QColor(QStringLiteral("#aa3322")));
            coloured.setFontFamilies({QStringLiteral("DejaVu Sans Mono")});
            coloured.setFontPointSize(21);
            // A line separator, a no-break space, a character outside the basic plane and a tab
            // are all easily lost or changed by code that collapses white space or handles single
            // code units.
            c.insertText(QStringLiteral(" цвет\u2028строка\u00a0 😀\tтаб"), coloured);
            QTextBlockFormat heading;
            heading.setHeadingLevel(1);
            heading.setAlignment(Qt::AlignHCenter);
            c.insertBlock(heading);
            c.insertText(QStringLiteral("Заголовок"));
            // A fresh block format ends the heading and leaves an empty last paragraph, which has
            // to survive too.
            c.insertBlock(QTextBlockFormat());
        });
        QTest::newRow("lists and a link") << written_by_qt([](QTextCursor& c) {
            c.insertList(QTextListFormat::ListDisc);
            c.insertText(QStringLiteral("первый"));
            c.insertBlock();
            QTextListFormat inner;
            inner.setStyle(QTextListFormat::ListDecimal);
            inner.setIndent(2);
            c.insertList(inner);
            c.insertText(QStringLiteral("вложенный"));
            // List membership is part of the block format, so a default format takes this
            // paragraph out of the list.
            c.insertBlock(QTextBlockFormat());
            QTextCharFormat link;
            link.setAnchor(true);
            // The ampersand and the quotes have to be escaped inside the attribute; a mistake
            // there would cut the address short.
            link.setAnchorHref(QStringLiteral("https://example.org/?a=1&b=\"2\""));
            c.insertText(QStringLiteral("ссылка"), link);
        });
        QTest::newRow("tables two deep") << written_by_qt([](QTextCursor& c) {
            c.insertText(QStringLiteral("до"));
            QTextTableFormat format;
            format.setCellPadding(4);
            format.setBorder(1);
            QTextTable* outer = c.insertTable(2, 2, format);
            c.insertText(QStringLiteral("a"));
            // Moving the cursor into the last cell makes the next table a nested one. Two levels
            // stay below the depth of three that the tests for deep input expect, so nothing may
            // be flattened here.
            c = outer->cellAt(1, 1).firstCursorPosition();
            c.insertTable(1, 2);
            c.insertText(QStringLiteral("b"));
        });
    }

    void keepsWhatTheEditorWrites() {
        QFETCH(QString, html);
        // The stored form within the limits is left as it is, to the character.
        QCOMPARE(bounded_stored_html(html), html);
        // A portable scene holds the body; pasted or merged, Qt reads it as before the cleaning.
        const QString body = orvel::html_body(html);
        QTextDocument expected;
        expected.setHtml(body);
        QTextDocument actual;
        actual.setHtml(clean_pasted_html(body));
        // Both sides are written out again by Qt, so the cleaner may spell its markup differently
        // as long as the document read from it is the same.
        QCOMPARE(actual.toHtml(), expected.toHtml());
    }

    void holdsHostileMarkup_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("plain");  // empty: only the words of `contains` are checked
        QTest::addColumn<QStringList>("contains");
        QTest::addColumn<int>("tables");

        // Twenty levels come out as three, yet the labels of levels 4 and 20 must still be there:
        // tables beyond the limit lose their structure and keep their text.
        QTest::newRow("20 nested tables") << nested_tables(20) << QString()
                                          << QStringList{QStringLiteral("До таблиц."), QStringLiteral("ячейка 1"),
                                                         QStringLiteral("ячейка 4"), QStringLiteral("ячейка 20"),
                                                         QStringLiteral("самая глубокая"), QStringLiteral("После таблиц.")}
                                          << 3;
        // Cells outside a table must not make Qt create one, so the expected depth is 0.
        QTest::newRow("cells without a table") << QStringLiteral("<td>").repeated(20) + QStringLiteral("ячейка")
                                               << QString() << QStringList{QStringLiteral("ячейка")} << 0;
        // The name is not "table" as written, but would be once the entity is decoded. The result
        // must hold no table, while the cell's text stays.
        QTest::newRow("entity in a tag name")
            << QStringLiteral("<p>x<t&#97;ble><tr><td>внутри</td></tr></t&#97;ble>y</p>") << QString()
            << QStringList{QStringLiteral("внутри")} << 0;
        QTest::newRow("20,000 unclosed div") << QStringLiteral("<div>слово ").repeated(20000) << QString()
                                             << QStringList{QStringLiteral("слово слово")} << 0;
        // An unclosed script takes everything after it, so the 40,000 openings leave just the
        // first paragraph.
        QTest::newRow("40,000 unclosed script") << QStringLiteral("<p>видно</p>") + QStringLiteral("<script>x").repeated(40000)
                                                << QStringLiteral("видно") << QStringList() << 0;
        // The pair has to match despite capitals in the tag names and a space before the closing
        // bracket, and "a<b" inside must not open an element.
        QTest::newRow("closed scripts, then text")
            << QStringLiteral("<SCRIPT type=\"x\">a<b</script >").repeated(1000) + QStringLiteral("<p>конец</p>")
            << QStringLiteral("конец") << QStringList() << 0;
        QTest::newRow("unclosed style hides the rest") << QStringLiteral("<p>а</p><style>p { color: red }<p>б</p>")
                                                       << QStringLiteral("а") << QStringList() << 0;
        // Unlike script and style, an unclosed object does not hide what follows it: the text on
        // both sides is joined.
        QTest::newRow("unclosed object keeps its text") << QStringLiteral("<p>а<object data=\"x\">б</p>")
                                                        << QStringLiteral("аб") << QStringList() << 0;
        QTest::newRow("unclosed objects") << QStringLiteral("<object>с").repeated(20000) << QStringLiteral("с").repeated(20000)
                                          << QStringList() << 0;
        // The four spellings are a space after the bracket, capitals, a quoted name, and a tag
        // with no closing bracket before the next one. The letters around them must come out
        // joined.
        QTest::newRow("pictures in every spelling")
            << QStringLiteral("<p>а< img src=\"/etc/hostname\">б<IMG SRC=x />в<\"img\" src=x>г<img src='y'</p>")
            << QStringLiteral("абвг") << QStringList() << 0;
        // The bracket inside the quotes belongs to the attribute value, so no picture starts there
        // and the value does not leak into the text.
        QTest::newRow("tag inside a quoted value") << QStringLiteral("<p title=\"<img src=x>\">з</p>")
                                                   << QStringLiteral("з") << QStringList() << 0;
        QTest::newRow("style sheet link") << QStringLiteral("<link rel=\"stylesheet\" href=\"/etc/x.css\"><p>а</p>")
                                          << QStringLiteral("а") << QStringList() << 0;
        // A new paragraph or item ends the open one, and the paragraph after the list stands
        // outside it, which gives five separate lines.
        QTest::newRow("unclosed paragraphs and items")
            << QStringLiteral("<p>а<p>б<ul><li>в<li>г</ul><p>д") << QStringLiteral("а\nб\nв\nг\nд") << QStringList() << 0;
        QTest::newRow("unclosed comment hides the rest") << QStringLiteral("<p>а<!-- б</p><p>в</p>")
                                                         << QStringLiteral("а") << QStringList() << 0;
        QTest::newRow("comment with a tag") << QStringLiteral("<p>а<!-- <img src=x> -->б</p>") << QStringLiteral("аб")
                                            << QStringList() << 0;
        QTest::newRow("stray closing tags") << QStringLiteral("</b></div></table><p>а</p></p></td>")
                                            << QStringLiteral("а") << QStringList() << 0;
        // The open quote swallows the rest of the input. The expected text still ends in a line
        // break because the second paragraph exists, though empty.
        QTest::newRow("unclosed quote") << QStringLiteral("<p>а</p><p title=\"б<img src=x>") << QStringLiteral("а\n")
                                        << QStringList() << 0;
    }

    void holdsHostileMarkup() {
        QFETCH(QString, html);
        QFETCH(QString, plain);
        QFETCH(QStringList, contains);
        QFETCH(int, tables);
        QTextDocument doc;
        doc.setHtml(clean_pasted_html(html));
        // The test is for null, so rows that pass QString() skip the exact comparison and rely on
        // the words in the list.
        if (!plain.isNull())
            QCOMPARE(doc.toPlainText(), plain);
        for (const QString& words : contains)
            QVERIFY2(doc.toPlainText().contains(words), qPrintable(words));
        QCOMPARE(table_depth(doc.rootFrame()), tables);
        QVERIFY(!has_picture(doc));
    }

    void boundsTheStoredFormOnlyWhereItMust() {
        // Within the limits, nothing a stored scene holds is removed (that is the paste's job).
        const QString within = QStringLiteral("<p>а<img src=\"x.png\" />б<script>x</script></p>");
        QCOMPARE(bounded_stored_html(within), within);

        const QString deep = QStringLiteral("<html><body>") + nested_tables(20) + QStringLiteral("</body></html>");
        QTextDocument doc;
        doc.setHtml(bounded_stored_html(deep));
        QCOMPARE(table_depth(doc.rootFrame()), 3);
        // The line break after the number keeps "ячейка 1" from being satisfied by "ячейка 10" to
        // "ячейка 19", and shows that a flattened cell still ends its line.
        for (int i = 1; i <= 20; ++i)
            QVERIFY(doc.toPlainText().contains(QStringLiteral("ячейка %1\n").arg(i)));
        QVERIFY(doc.toPlainText().contains(QStringLiteral("самая глубокая")));
        // The closing tags of removed tables must not swallow or move the text that follows them.
        QVERIFY(doc.toPlainText().endsWith(QStringLiteral("После таблиц.")));
    }

    // Cleaning and Qt's reading of the result, at a size and at four times it: a pass that
    // rescans, or a tree left deep enough for Qt's importer to walk, grows sixteen times.
    void costPerElementStaysFlat_data() {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("count");
        QTest::newRow("unclosed div") << QStringLiteral("<div>слово ") << 20000;
        QTest::newRow("unclosed script") << QStringLiteral("<script>x") << 40000;
        QTest::newRow("unclosed object") << QStringLiteral("<object>x ") << 40000;
        // The unit opens a table and never closes it, so the repeats nest: 4,000 levels in the
        // small run and 16,000 in the large one.
        QTest::newRow("nested tables") << QStringLiteral("<table><tr><td>x ") << 4000;
        QTest::newRow("unclosed span and stray close")
            << QStringLiteral("<span style=\"color:red\">x</i>") << 20000;
    }

    void costPerElementStaysFlat() {
        QFETCH(QString, unit);
        QFETCH(int, count);
        // The floor of one millisecond keeps a very short first run, where timer noise dominates,
        // from setting an impossibly tight limit.
        const double small = std::max(1.0, fastest_ms(unit.repeated(count)));
        const double large = fastest_ms(unit.repeated(count * 4));
        // Four times the input may take up to twelve times as long: 4 for the size and 3 as slack
        // for a busy machine. From 10 ms the limit is 120 ms, while quadratic growth would need
        // about 160 ms.
        QVERIFY2(large < small * 4 * 3, qPrintable(QStringLiteral("%1 ms, four times the input %2 ms").arg(small).arg(large)));
    }
};

QTEST_MAIN(TestRichTextIntake)
#include "test_rich_text_intake.moc"
