// The fast reader of the stored form against Qt's own HTML importer: for every kind of
// text the editor writes, the document it builds is the one setHtml builds; anything
// outside the stored subset is refused and the document left as it was.

#include "app/core/rich_text.h"
#include "app/ui/editor/editor.h"
#include "app/ui/editor/stored_html_reader.h"

#include <QColor>
#include <QRandomGenerator>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>

#include <functional>

using orvel::SceneEditor;

namespace {

using Formatter = std::function<void(SceneEditor&)>;

// Selects from start to end with the caret left at end. Positions count UTF-16 units, a paragraph
// separator taking one. QTextEdit hands out copies of its cursor, so the selection takes effect
// only through setTextCursor.
void select(SceneEditor& editor, int start, int end) {
    QTextCursor cursor(editor.document());
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    editor.setTextCursor(cursor);
}

// An empty selection: for the calls that work on the paragraph around the caret.
void caret(SceneEditor& editor, int at) { select(editor, at, at); }

// The studio's reading context: its default font and style sheet, as a scene load uses them.
struct Context {
    QFont font;
    QString sheet;
};

// Copied by value, so a test may alter the context (followsTheReadingContext clears the sheet)
// without touching the editor it came from.
Context context_of(const SceneEditor& editor) {
    return {editor.document()->defaultFont(), editor.document()->defaultStyleSheet()};
}

// Must run before the document is filled: QTextDocument applies its default style sheet while HTML
// is being imported, and a sheet set later does not restyle what is already there.
void prepare(QTextDocument& doc, const Context& context) {
    doc.setDefaultFont(context.font);
    doc.setDefaultStyleSheet(context.sheet);
}

// Walks both documents in step, block by block and fragment by fragment, so a mismatch is reported
// where it first appears. A failed QCOMPARE returns from this helper alone; callers that go on to
// other work have to ask QTest::currentTestFailed().
void compare_documents(const QTextDocument& expected, const QTextDocument& actual) {
    QCOMPARE(actual.toPlainText(), expected.toPlainText());
    QCOMPARE(actual.blockCount(), expected.blockCount());
    // Margins and background of the whole page sit in the root frame's format, which the walk over
    // the blocks does not reach.
    QCOMPARE(actual.rootFrame()->frameFormat(), expected.rootFrame()->frameFormat());
    for (QTextBlock e = expected.begin(), a = actual.begin(); e.isValid(); e = e.next(), a = a.next()) {
        QVERIFY(a.isValid());
        QCOMPARE(a.text(), e.text());
        QCOMPARE(a.blockFormat(), e.blockFormat());
        QCOMPARE(a.charFormat(), e.charFormat());
        // Compares whether both blocks belong to a list, not which kind of list; the toHtml
        // comparison at the end covers the style.
        QCOMPARE(bool(a.textList()), bool(e.textList()));
        auto ef = e.begin();
        auto af = a.begin();
        for (; !ef.atEnd(); ++ef, ++af) {
            QVERIFY(!af.atEnd());
            // The same text with the same look can still be cut into different runs, so position
            // and length are compared as well as the format.
            QCOMPARE(af.fragment().position(), ef.fragment().position());
            QCOMPARE(af.fragment().length(), ef.fragment().length());
            QCOMPARE(af.fragment().charFormat(), ef.fragment().charFormat());
        }
        // The loop follows the expected fragments; without this check, extra fragments at the end
        // of the actual block would pass unseen.
        QVERIFY(af.atEnd());
    }
    QCOMPARE(actual.toHtml(), expected.toHtml());
}

// Words of a long Russian scene, with some bold and italic words.
QString long_scene(int words) {
    static const QStringList vocabulary = {QStringLiteral("тишина"), QStringLiteral("дорога"), QStringLiteral("и"),    QStringLiteral("старый"), QStringLiteral("дом"),
                                           QStringLiteral("вечер"),  QStringLiteral("она"),    QStringLiteral("сказала"), QStringLiteral("ёлка"), QStringLiteral("ветер")};
    QString text;
    for (int i = 0; i < words; ++i) {
        // The i / 3 term shifts the step so that the words do not simply cycle in tens: i = 0, 1,
        // 2, 3 pick indexes 0, 7, 4 and 2. The order repeats after 30 words.
        text += vocabulary[(i * 7 + i / 3) % vocabulary.size()];
        // The 40th, 80th and so on word ends a paragraph, so 20000 words make 500 paragraphs.
        text += (i + 1) % 40 == 0 ? u'\n' : u' ';
    }
    // Drops the separator after the last word, which would otherwise leave a trailing space or an
    // empty last paragraph.
    return text.trimmed();
}

// Reads `stored` both ways; a refused input must leave the document as it was.
void compare_with_qt(const QString& stored, const Context& context, bool fast) {
    QTextDocument expected;
    prepare(expected, context);
    expected.setHtml(stored);

    QTextDocument actual;
    prepare(actual, context);
    // Old text gives both outcomes something to prove: a refusal must keep it, and a successful
    // read must replace it rather than add to it.
    actual.setPlainText(QStringLiteral("прежний текст\nвторой абзац"));
    const QString before = actual.toHtml();
    QCOMPARE(orvel::read_stored_html(actual, stored), fast);
    if (!fast) {
        QCOMPARE(actual.toHtml(), before);
        return;
    }
    compare_documents(expected, actual);
    // A read is a load, not an edit: were it undoable, Undo could bring back the text that stood
    // there before.
    QVERIFY(!actual.isUndoAvailable());
}

// Positions used by the rows below: the first paragraph is 0 to 11 with its separator at 12, the
// second 13 to 24 with its separator at 25, the third 26 to 37. So 13 to 19 selects "Второй", and
// carets at 2, 15 and 28 fall in one paragraph each.
const QString kThree = QStringLiteral("Первый абзац\nВторой абзац\nТретий абзац");

}  // namespace

// Lets a Formatter travel as a column of test data, which QTest moves through Qt's metatype
// system. The macro specialises a Qt template, so it has to stand outside the namespaces.
Q_DECLARE_METATYPE(Formatter)

class TestStoredHtmlReader : public QObject {
    Q_OBJECT

private slots:
    // Each row is a text, the edits made to it in a real editor, and whether the reader must take
    // the result. The stored form is not written by hand, so a change in what the editor writes is
    // tested at once.
    void readsWhatTheEditorStoresAsQtDoes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Formatter>("format");
        QTest::addColumn<bool>("fast");

        const Formatter none = [](SceneEditor&) {};
        QTest::newRow("plain paragraphs") << kThree << none << true;
        QTest::newRow("one word") << QStringLiteral("Слово") << none << true;
        // The lambda is wrapped explicitly because QTest takes the column type from the value
        // streamed in; a bare lambda has its own type and would not match the Formatter column.
        QTest::newRow("bold run") << kThree << Formatter([](SceneEditor& e) {
            select(e, 13, 19);
            e.set_bold(true);
        }) << true;
        // The three selections overlap on purpose. The second paragraph splits into 13-15 italic
        // and strike, 15-19 all three, 19-22 underline and strike, 22-25 strike alone; the strike
        // also runs across both separators and ends inside the third paragraph.
        QTest::newRow("italic underline strike") << kThree << Formatter([](SceneEditor& e) {
            select(e, 13, 19);
            e.set_italic(true);
            select(e, 15, 22);
            e.set_underline(true);
            select(e, 0, 30);
            e.set_strike(true);
        }) << true;
        // Ends at 25, before the separator, so the run covers the paragraph's text exactly and
        // takes nothing of the next one.
        QTest::newRow("whole paragraph bold") << kThree << Formatter([](SceneEditor& e) {
            select(e, 13, 25);
            e.set_bold(true);
        }) << true;
        QTest::newRow("colour size family") << kThree << Formatter([](SceneEditor& e) {
            select(e, 13, 19);
            e.set_text_color(QColor(QStringLiteral("#aa3322")));
            select(e, 2, 8);
            e.set_font_size(31);
            e.set_font_family(QStringLiteral("DejaVu Sans Mono"));
        }) << true;
        QTest::newRow("heading and subheading") << kThree << Formatter([](SceneEditor& e) {
            caret(e, 2);
            e.apply_block_style(QStringLiteral("heading"));
            caret(e, 15);
            e.apply_block_style(QStringLiteral("subheading"));
        }) << true;
        QTest::newRow("heading with a bold word") << kThree << Formatter([](SceneEditor& e) {
            caret(e, 2);
            e.apply_block_style(QStringLiteral("heading"));
            select(e, 0, 6);
            e.set_italic(true);
        }) << true;
        QTest::newRow("quote epigraph letter") << kThree << Formatter([](SceneEditor& e) {
            caret(e, 2);
            e.apply_block_style(QStringLiteral("quote"));
            caret(e, 15);
            e.apply_block_style(QStringLiteral("epigraph"));
            caret(e, 28);
            e.apply_block_style(QStringLiteral("letter"));
        }) << true;
        QTest::newRow("alignment") << kThree << Formatter([](SceneEditor& e) {
            caret(e, 2);
            e.set_alignment(Qt::AlignHCenter);
            caret(e, 15);
            e.set_alignment(Qt::AlignRight);
            caret(e, 28);
            e.set_alignment(Qt::AlignJustify);
        }) << true;
        QTest::newRow("indent") << kThree << Formatter([](SceneEditor& e) {
            caret(e, 15);
            e.change_indent(1);
            e.change_indent(1);
        }) << true;
        // The later position is edited first: the break inserted at 12 moves what follows it,
        // while 3 still means the same place in the first paragraph.
        QTest::newRow("scene and page break") << kThree << Formatter([](SceneEditor& e) {
            caret(e, 12);
            e.insert_scene_break();
            caret(e, 3);
            e.insert_page_break();
        }) << true;
        QTest::newRow("mixed sequence") << QStringLiteral("один\nдва\nтри\n\nчетыре\nпять\nшесть\nсемь")
                                        << Formatter([](SceneEditor& e) {
                                               // Carets by paragraph: 6 is in "два", 20 at the end
                                               // of "четыре", 27 in "шесть", 33 in "семь". The
                                               // empty fourth paragraph, at 13, stays unformatted
                                               // between styled ones.
                                               caret(e, 6);
                                               e.apply_block_style(QStringLiteral("heading"));
                                               caret(e, 20);
                                               e.apply_block_style(QStringLiteral("subheading"));
                                               caret(e, 27);
                                               e.apply_block_style(QStringLiteral("quote"));
                                               select(e, 0, 2);
                                               e.set_bold(true);
                                               caret(e, 33);
                                               e.set_alignment(Qt::AlignHCenter);
                                               e.change_indent(1);
                                           }) << true;
        // Six paragraphs, four of them empty: one at the start, two together in the middle and one
        // at the end.
        QTest::newRow("empty paragraphs") << QStringLiteral("\nПервый\n\n\nВторой\n") << none << true;
        QTest::newRow("empty bold paragraph") << QStringLiteral("Первый\n\nВторой") << Formatter([](SceneEditor& e) {
            // The empty paragraph is position 7 and "Второй" starts at 8, so the selection covers
            // the empty paragraph whole, though it has no characters to carry the bold.
            select(e, 0, 8);
            e.set_bold(true);
        }) << true;
        // A QTextDocument has at least one block, so an empty scene is still stored as one empty
        // paragraph. This differs from an empty string, which the refusal rows expect to be turned
        // down.
        QTest::newRow("only an empty paragraph") << QString() << none << true;
        QTest::newRow("unicode and surrogate pairs")
            << QStringLiteral("Ёжик — «ёлка» 𝄞 😀 👍🏽 中文 عربى") << none << true;
        // The text itself contains "&amp;" and "&lt;p&gt;", so its ampersands are escaped again
        // when stored. Unescaping must happen once: "&amp;amp;" has to come back as "&amp;", not
        // "&".
        QTest::newRow("markup characters") << QStringLiteral("a & b < c > d \"e\" 'f' &amp; &lt;p&gt;") << none
                                           << true;
        // Leading, doubled and trailing spaces, and a last paragraph of spaces alone: all places
        // where ordinary HTML whitespace rules would collapse them.
        QTest::newRow("spaces kept") << QStringLiteral("  два  пробела  \n   ") << none << true;
        QTest::newRow("line break and no-break space")
            << QStringLiteral("строка\u2028вторая\u00a0строка") << Formatter([](SceneEditor& e) {
                   // The line separator is at 6, so the bold run starts in the first word, covers
                   // the break and ends inside "вторая".
                   select(e, 3, 10);
                   e.set_bold(true);
               }) << true;
        // Qt gives a line break inside a heading the heading's size, whatever size the span
        // around it names; the text on either side keeps the span's.
        QTest::newRow("line break in sized heading text")
            << QStringLiteral("Заголовок\u2028вторая строка\nабзац") << Formatter([](SceneEditor& e) {
                   caret(e, 2);
                   e.apply_block_style(QStringLiteral("heading"));
                   // From inside the first word, over the line separator at 9, to the end of
                   // "вторая" at 16: the sized span has text on both sides of the break.
                   select(e, 3, 16);
                   e.set_font_size(14);
                   caret(e, 30);
                   e.apply_block_style(QStringLiteral("subheading"));
                   select(e, 0, 2);
                   e.set_bold(true);
               }) << true;
        QTest::newRow("line breaks opening sized heading text")
            << QStringLiteral("\u2028\u2028Заголовок\u2028") << Formatter([](SceneEditor& e) {
                   caret(e, 4);
                   e.apply_block_style(QStringLiteral("subheading"));
                   // All 12 characters, so the span opens with two line breaks, before any text
                   // has been read, and closes with a third.
                   select(e, 0, 12);
                   e.set_font_size(14);
                   e.set_italic(true);
               }) << true;
        // With `fast` false the editor's own output must be refused; what setHtml makes of it is
        // not compared here.
        QTest::newRow("tab falls back") << QStringLiteral("a\tb") << none << false;
        QTest::newRow("bullet list falls back") << kThree << Formatter([](SceneEditor& e) {
            caret(e, 15);
            e.toggle_list(false);
        }) << false;
        QTest::newRow("numbered list falls back") << kThree << Formatter([](SceneEditor& e) {
            // Reaches from the first paragraph into the third, so the list is asked for over all
            // three.
            select(e, 2, 28);
            e.toggle_list(true);
        }) << false;
        QTest::newRow("long scene") << long_scene(20000) << Formatter([](SceneEditor& e) {
            // The text is about 104000 characters, so the last start, 99800, still fits. Since at
            // / 997 is the number of the step, the 101 five-character selections alternate, italic
            // first, and fall wherever they land, inside words or across spaces.
            for (int at = 100; at < 100000; at += 997) {
                select(e, at, at + 5);
                (at / 997) % 2 ? e.set_bold(true) : e.set_italic(true);
            }
        }) << true;
    }

    void readsWhatTheEditorStoresAsQtDoes() {
        QFETCH(QString, text);
        QFETCH(Formatter, format);
        QFETCH(bool, fast);

        SceneEditor editor;
        editor.set_scene(text);
        format(editor);
        // Taken from the same editor that wrote the text, after the edits, so both readers work
        // under the font and sheet the scene was written with.
        const Context context = context_of(editor);
        // As a scene load reads it (the body font taken off), and as written, with the font.
        for (const QString& stored : {orvel::without_body_font(editor.storage_html()), editor.storage_html()}) {
            compare_with_qt(stored, context, fast);
            // A failure inside compare_with_qt returns only from that helper; without this check
            // the second form would be tried after the first had failed.
            if (QTest::currentTestFailed())
                return;
        }
    }

    // Seeded random edit sequences as an author makes them (styles, sizes, breaks, marks):
    // whatever the reader takes it reads as Qt does; what it cannot, it leaves to setHtml.
    void randomEditSequencesReadAsQtDoes() {
        // The fixed seed makes a failing round number repeat with the same edits on the next run.
        QRandomGenerator random(46);
        int read = 0;
        for (int round = 0; round < 400; ++round) {
            SceneEditor editor;
            orvel::EditorStyle style;
            // bounded(n) gives 0 to n - 1, so sizes run from 10 to 29 and line spacing from 100 to
            // 179.
            style.size = 10 + int(random.bounded(20));
            style.line_spacing = 100 + int(random.bounded(80));
            editor.apply_style(style);
            QString text;
            // Between 4 and 23 characters: short enough for random selections to meet separators
            // and each other often.
            for (int i = 4 + int(random.bounded(20)); i > 0; --i) {
                const int kind = int(random.bounded(10));
                // Out of ten kinds, six give a letter from "а" to "у", two a space, one a line
                // separator and one a new paragraph, so blank and break-only paragraphs turn up
                // too.
                text += kind < 6 ? QChar(u'а' + random.bounded(20)) : kind < 8 ? QChar(u' ') : kind < 9 ? QChar(0x2028) : QChar(u'\n');
            }
            editor.set_scene(text);
            static const QStringList styles = {QStringLiteral("heading"), QStringLiteral("subheading"), QStringLiteral("body"),
                                               QStringLiteral("quote"),   QStringLiteral("epigraph"),   QStringLiteral("letter")};
            for (int step = 0; step < 6; ++step) {
                // characterCount() includes the final paragraph separator, so one less is the last
                // valid cursor position. It is read anew at each step because breaks and inserted
                // text change the length.
                const int length = editor.document()->characterCount() - 1;
                const int a = int(random.bounded(length + 1));
                const int b = int(random.bounded(length + 1));
                // Sorted so that the selection runs forward; when a equals b the edit is made at a
                // bare caret.
                select(editor, std::min(a, b), std::max(a, b));
                switch (random.bounded(10)) {
                case 0: editor.apply_block_style(styles[random.bounded(styles.size())]); break;
                case 1: editor.set_font_size(14 + 7 * int(random.bounded(3))); break;
                // Either 0 or 1, so bold is also taken off text that may already have it.
                case 2: editor.set_bold(random.bounded(2)); break;
                case 3: editor.set_italic(true); break;
                case 4: editor.set_text_color(QColor(QStringLiteral("#aa3322"))); break;
                case 5: editor.set_font_family(QStringLiteral("DejaVu Sans Mono")); break;
                case 6: editor.set_alignment(Qt::AlignHCenter); break;
                case 7: editor.clear_character_formatting(); break;
                case 8: editor.insert_scene_break(); break;
                // Replaces the selection with literal text; insertText does not parse HTML, so
                // "&lt;" stays four characters that need escaping when stored.
                default: editor.textCursor().insertText(QStringLiteral("x\u2028 &lt;")); break;
                }
            }
            const QString stored = orvel::without_body_font(editor.storage_html());
            const Context context = context_of(editor);
            QTextDocument expected;
            prepare(expected, context);
            expected.setHtml(stored);
            QTextDocument actual;
            prepare(actual, context);
            // A refusal is allowed here, since random edits may leave the subset; the count below
            // limits how often.
            if (!orvel::read_stored_html(actual, stored))
                continue;
            ++read;
            compare_documents(expected, actual);
            if (QTest::currentTestFailed()) {
                // Prints the stored form itself, so the failing input can be turned into a row of
                // its own.
                qWarning("round %d: %s", round, qPrintable(stored));
                return;
            }
        }
        // Guards against a hollow pass: a reader that refused everything would never reach the
        // comparison. More than 300 of the 400 rounds must be read.
        QVERIFY(read > 300);
    }

    // The same stored form read in other display settings (size, spacing), and without any
    // default style sheet, as the exchange code reads it.
    void followsTheReadingContext_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("spacing");
        QTest::addColumn<bool>("sheet");
        QTest::newRow("large, spaced") << 22 << 18 << true;
        QTest::newRow("small") << 10 << 0 << true;
        QTest::newRow("no style sheet") << 12 << 6 << false;
    }

    void followsTheReadingContext() {
        QFETCH(int, size);
        QFETCH(int, spacing);
        QFETCH(bool, sheet);
        // The writer keeps the editor's own settings while the reader gets others, so any size or
        // spacing wrongly carried over from the writing side would show.
        SceneEditor writer;
        writer.set_scene(kThree);
        caret(writer, 2);
        writer.apply_block_style(QStringLiteral("heading"));
        select(writer, 15, 20);
        writer.set_bold(true);
        const QString stored = orvel::without_body_font(writer.storage_html());

        SceneEditor reader;
        orvel::EditorStyle style;
        style.size = size;
        style.paragraph_spacing = spacing;
        style.line_spacing = 160;
        reader.apply_style(style);
        reader.set_scene(QString());
        // A copy that is not const, so the sheet can be emptied for the last row.
        Context context = context_of(reader);
        if (!sheet)
            context.sheet.clear();
        // The expected document is built under the same changed context, so the test asks for
        // agreement with setHtml, not for particular sizes.
        QTextDocument expected;
        prepare(expected, context);
        expected.setHtml(stored);
        QTextDocument actual;
        prepare(actual, context);
        QVERIFY(orvel::read_stored_html(actual, stored));
        compare_documents(expected, actual);
    }

    // The inputs are cut from a real stored scene, so most rows inside the body differ from
    // accepted text in one respect, and a refusal can be put down to that.
    void refusesWhatIsOutsideTheSubset_data() {
        QTest::addColumn<QString>("html");
        SceneEditor editor;
        editor.set_scene(QStringLiteral("Абзац"));
        const QString stored = editor.storage_html();
        const qsizetype body = stored.indexOf(QStringLiteral("<body"));
        const qsizetype open = stored.indexOf(QStringLiteral("<p "), body);
        // Everything up to the end of the opening body tag, with its attributes, and the newline
        // that follows it.
        const QString head = stored.left(stored.indexOf(u'>', body) + 1) + u'\n';
        // The opening tag of the first paragraph as the editor writes it, style included: "<p
        // ...>" without its text. The search starts at the body, past the head's style rules.
        const QString p = stored.mid(open, stored.indexOf(u'>', open) - open + 1);
        const QString tail = QStringLiteral("</body></html>");
        const auto in_body = [&](const QString& inner) { return head + inner + tail; };

        QTest::newRow("bare paragraph") << QStringLiteral("<p>текст</p>");
        QTest::newRow("plain text") << QStringLiteral("просто текст");
        QTest::newRow("empty") << QString();
        // Head and tail fit together with no paragraph between them; a document without blocks is
        // refused, not read as an empty scene.
        QTest::newRow("no blocks") << in_body(QString());
        QTest::newRow("truncated") << in_body(p + QStringLiteral("текст"));
        QTest::newRow("missing body end") << head + p + QStringLiteral("текст</p>");
        QTest::newRow("text after the end") << in_body(p + QStringLiteral("a</p>")) + QStringLiteral("x");
        QTest::newRow("foreign head") << QStringLiteral("<html><head><style>p { color: red; }</style></head><body>") +
                                             p + QStringLiteral("a</p></body></html>");
        // replace() changes a string in place, hence the copy. If the text searched for ever
        // disappeared from the stored form, the row would hold the unchanged scene, which the
        // reader takes, and the test would fail rather than pass for nothing.
        QTest::newRow("extra style rule") << QString(stored).replace(QStringLiteral("</style>"),
                                                                     QStringLiteral("p { color: red; }\n</style>"));
        QTest::newRow("body background") << QString(stored).replace(QStringLiteral("<body style=\""),
                                                                    QStringLiteral("<body bgcolor=\"#ff0000\" style=\""));
        QTest::newRow("body colour") << QString(stored).replace(QStringLiteral("<body style=\""),
                                                                QStringLiteral("<body style=\"color:#ff0000; "));
        QTest::newRow("table") << in_body(QStringLiteral("<table><tr><td>a</td></tr></table>"));
        QTest::newRow("list") << in_body(QStringLiteral("<ul><li>a</li></ul>"));
        QTest::newRow("link") << in_body(p + QStringLiteral("<a href=\"https://example.org\">a</a></p>"));
        QTest::newRow("picture") << in_body(p + QStringLiteral("<img src=\"x.png\" /></p>"));
        QTest::newRow("bold tag") << in_body(p + QStringLiteral("<b>a</b></p>"));
        QTest::newRow("script") << in_body(QStringLiteral("<script>x</script>") + p + QStringLiteral("a</p>"));
        QTest::newRow("rule") << in_body(QStringLiteral("<hr />") + p + QStringLiteral("a</p>"));
        QTest::newRow("div") << in_body(QStringLiteral("<div>a</div>"));
        QTest::newRow("text outside a block") << in_body(QStringLiteral("a") + p + QStringLiteral("b</p>"));
        QTest::newRow("unknown attribute") << in_body(QStringLiteral("<p class=\"x\">a</p>"));
        QTest::newRow("single-quoted attribute") << in_body(QStringLiteral("<p dir='rtl'>a</p>"));
        QTest::newRow("unknown block property") << in_body(QStringLiteral("<p style=\"display:none;\">a</p>"));
        QTest::newRow("background picture")
            << in_body(p + QStringLiteral("<span style=\" background-image:url(x.png);\">a</span></p>"));
        // margin-left may be fine on a paragraph, but properties are judged by the element that
        // carries them.
        QTest::newRow("block property on a span") << in_body(p + QStringLiteral("<span style=\" margin-left:40px;\">a</span></p>"));
        QTest::newRow("unknown span property") << in_body(p + QStringLiteral("<span style=\" letter-spacing:2px;\">a</span></p>"));
        QTest::newRow("span without style") << in_body(p + QStringLiteral("<span>a</span></p>"));
        // Each span is fine alone; the reader takes them side by side, not one inside another.
        QTest::newRow("nested spans")
            << in_body(p + QStringLiteral("<span style=\" font-weight:700;\"><span style=\" font-style:italic;\">a</span></span></p>"));
        QTest::newRow("empty span") << in_body(p + QStringLiteral("<span style=\" font-weight:700;\"></span></p>"));
        // Valid HTML that setHtml would understand, but the stored form writes such characters as
        // themselves. Refusing hands the text to the slower path; reading it wrongly would change
        // the scene.
        QTest::newRow("numeric entity") << in_body(p + QStringLiteral("&#169;</p>"));
        QTest::newRow("named entity") << in_body(p + QStringLiteral("&copy;</p>"));
        QTest::newRow("bare ampersand") << in_body(p + QStringLiteral("a & b</p>"));
        QTest::newRow("bare angle") << in_body(p + QStringLiteral("a > b</p>"));
        QTest::newRow("newline in text") << in_body(p + QStringLiteral("a\nb</p>"));
        QTest::newRow("tab in text") << in_body(p + QStringLiteral("a\tb</p>"));
        // U+2029 is the character Qt itself uses between paragraphs and U+FFFC the one that stands
        // for an embedded object, so letting either in as text would put structure where the
        // markup has none.
        QTest::newRow("paragraph separator") << in_body(p + QStringLiteral("a\u2029b</p>"));
        QTest::newRow("object character") << in_body(p + QStringLiteral("a\ufffcb</p>"));
        // The first half of a pair with no second half; complete pairs are accepted, as the
        // unicode row shows.
        QTest::newRow("lone surrogate") << in_body(p + QString(QChar(0xd83d)) + QStringLiteral("</p>"));
        QTest::newRow("mismatched close") << in_body(p + QStringLiteral("a</h1>"));
        // The style says the paragraph is empty and the content says otherwise; the row after the
        // next states the reverse case, a paragraph with no text and no such mark.
        QTest::newRow("empty paragraph with text")
            << in_body(QStringLiteral("<p style=\"-qt-paragraph-type:empty;\">a</p>"));
        QTest::newRow("empty block without text") << in_body(p + QStringLiteral("</p>"));
    }

    void refusesWhatIsOutsideTheSubset() {
        QFETCH(QString, html);
        QTextDocument doc;
        doc.setPlainText(QStringLiteral("прежний текст"));
        // Compared as HTML, not as plain text, so a refusal that had already changed a format
        // would be caught too.
        const QString before = doc.toHtml();
        QVERIFY(!orvel::read_stored_html(doc, html));
        QCOMPARE(doc.toHtml(), before);
    }
};

// Supplies main() with the application object that the SceneEditor widgets need before they can be
// created.
QTEST_MAIN(TestStoredHtmlReader)
#include "test_stored_html_reader.moc"
