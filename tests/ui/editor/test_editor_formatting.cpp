// Formatting commands of the scene editor and the rich-text round trip through the
// stored HTML: what the author formatted survives, what the display settings put on
// screen follows the settings after a reload.

#include "app/core/rich_text.h"
#include "app/ui/editor/editor.h"
#include "app/ui/editor/editor_internal.h"

#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

#include <functional>
#include <memory>

using orvel::EditorStyle;
using orvel::SceneEditor;

namespace {

using Formatter = std::function<void(SceneEditor&)>;
// A distinct type, so the two columns register as two metatypes.
struct Checker {
    std::function<void(SceneEditor&)> run;
    // A metatype needs a default constructor. An instance made this way holds no function, and
    // calling it would throw std::bad_function_call, so each row supplies one.
    Checker() = default;
    template <typename F>
    explicit Checker(F f) : run(std::move(f)) {}
    void operator()(SceneEditor& editor) const { run(editor); }
};

// Four integers in a row are easy to swap. style_with(family, 18, 150, 30, 12) means 18 points,
// lines at 150 percent, a first-line indent of 30 and 12 below each body paragraph, which is how
// check_follows reads such values back.
EditorStyle style_with(const QString& family, int size, int line_spacing, int indent, int spacing) {
    EditorStyle style;
    style.family = family;
    style.size = size;
    style.line_spacing = line_spacing;
    style.paragraph_indent = indent;
    style.paragraph_spacing = spacing;
    return style;
}

void select(SceneEditor& editor, int start, int end) {
    QTextCursor cursor(editor.document());
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    editor.setTextCursor(cursor);
}

// Numbers count from zero. A number past the end yields an invalid block, whose formats read as
// defaults, so a check for a zero or unset value needs a block known to exist.
QTextBlock block_at(SceneEditor& editor, int number) { return editor.document()->findBlockByNumber(number); }

QTextCharFormat format_at(SceneEditor& editor, int position) {
    // The format of the character that starts at `position`.
    QTextCursor cursor(editor.document());
    // charFormat() describes the character before the cursor, hence one past: for 13 the cursor
    // goes to 14, still inside the second paragraph.
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

// "Первый абзац\nВторой абзац\nТретий абзац": the second paragraph starts at 13.
// The stored form made the plain way, from a full copy of the document (which lays the
// document out first): what storage_html must give without doing that.
QString reference_storage_form(const QTextDocument& doc) {
    std::unique_ptr<QTextDocument> copy(doc.clone());
    copy->setUndoRedoEnabled(false);
    copy->setDefaultStyleSheet(QString());
    // toHtml() writes the document's default font onto the body, so a fixed one makes the result
    // independent of the display font. The round-trip test looks for this same Georgia at 12
    // points in the stored form.
    copy->setDefaultFont(QFont(QStringLiteral("Georgia"), 12));
    orvel::strip_display_format(*copy);
    return copy->toHtml();
}

// Each paragraph is 12 characters, with a separator between them, so they start at 0, 13 and 26,
// and the second ends at 25. The constants below are tied to this text and have to change with it.
const QString kThreeParagraphs = QStringLiteral("Первый абзац\nВторой абзац\nТретий абзац");
constexpr int kSecondStart = 13;
constexpr int kSecondEnd = 25;

}  // namespace

// These specialise a Qt template, so they stand at global scope, and they have to come before
// addColumn() and QFETCH use the types.
Q_DECLARE_METATYPE(Formatter)
Q_DECLARE_METATYPE(Checker)

class TestEditorFormatting : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs a formatting command with a check that runs twice: on the editor that made
    // the change, at 18 points, and on one that loaded the stored text, at 22. A check may
    // therefore not name a display size; it works from the editor's default font. No row touches
    // the first paragraph, which serves as the sample of unformatted text.
    void roundTripFollowsSettingsKeepsAuthorFormats_data() {
        QTest::addColumn<Formatter>("format");
        QTest::addColumn<Checker>("check");

        QTest::newRow("plain") << Formatter([](SceneEditor&) {}) << Checker([](SceneEditor&) {});
        QTest::newRow("bold") << Formatter([](SceneEditor& e) {
            select(e, kSecondStart, kSecondStart + 6);
            e.set_bold(true);
        }) << Checker([](SceneEditor& e) {
            QCOMPARE(format_at(e, kSecondStart).fontWeight(), 700);
            QCOMPARE(format_at(e, kSecondStart + 7).fontWeight(), 400);
        });
        QTest::newRow("italic underline strike") << Formatter([](SceneEditor& e) {
            select(e, kSecondStart, kSecondStart + 6);
            e.set_italic(true);
            e.set_underline(true);
            e.set_strike(true);
        }) << Checker([](SceneEditor& e) {
            const QTextCharFormat f = format_at(e, kSecondStart);
            QVERIFY(f.fontItalic());
            QVERIFY(f.fontUnderline());
            QVERIFY(f.fontStrikeOut());
        });
        QTest::newRow("colour") << Formatter([](SceneEditor& e) {
            select(e, kSecondStart, kSecondStart + 6);
            e.set_text_color(QColor(QStringLiteral("#aa3322")));
        }) << Checker([](SceneEditor& e) {
            QCOMPARE(format_at(e, kSecondStart).foreground().color(), QColor(QStringLiteral("#aa3322")));
        });
        QTest::newRow("explicit size and family") << Formatter([](SceneEditor& e) {
            select(e, kSecondStart, kSecondStart + 6);
            e.set_font_size(31);
            e.set_font_family(QStringLiteral("DejaVu Sans Mono"));
        }) << Checker([](SceneEditor& e) {
            const QTextCharFormat f = format_at(e, kSecondStart);
            QCOMPARE(f.fontPointSize(), 31.0);
            QCOMPARE(f.fontFamilies().toStringList().value(0), QStringLiteral("DejaVu Sans Mono"));
        });
        QTest::newRow("heading") << Formatter([](SceneEditor& e) {
            // Only a caret, two characters into the paragraph: a block style takes the whole
            // paragraph, so the check can look at its first character.
            select(e, kSecondStart + 2, kSecondStart + 2);
            e.apply_block_style(QStringLiteral("heading"));
        }) << Checker([](SceneEditor& e) {
            const QTextBlock b = block_at(e, 1);
            QCOMPARE(b.blockFormat().headingLevel(), 1);
            QCOMPARE(b.blockFormat().topMargin(), 18.0);
            QCOMPARE(b.blockFormat().bottomMargin(), 8.0);
            // Shown at the studio size of the day plus five points, in bold.
            const int base = e.document()->defaultFont().pointSize();
            // With 18 points this is 23 in the writer, and with 22 it is 27 in the reader, so the
            // heading size is worked out anew on loading.
            QCOMPARE(format_at(e, kSecondStart).fontPointSize(), double(base + 5));
            QCOMPARE(format_at(e, kSecondStart).fontWeight(), 700);
        });
        QTest::newRow("subheading") << Formatter([](SceneEditor& e) {
            select(e, kSecondStart, kSecondStart);
            e.apply_block_style(QStringLiteral("subheading"));
        }) << Checker([](SceneEditor& e) {
            QCOMPARE(block_at(e, 1).blockFormat().headingLevel(), 2);
            const int base = e.document()->defaultFont().pointSize();
            QCOMPARE(format_at(e, kSecondStart).fontPointSize(), double(base + 2));
        });
        QTest::newRow("quote") << Formatter([](SceneEditor& e) {
            select(e, kSecondStart, kSecondStart);
            e.apply_block_style(QStringLiteral("quote"));
        }) << Checker([](SceneEditor& e) {
            const QTextBlockFormat f = block_at(e, 1).blockFormat();
            QCOMPARE(f.leftMargin(), 28.0);
            QCOMPARE(f.rightMargin(), 18.0);
            QCOMPARE(f.bottomMargin(), 8.0);
            QVERIFY(format_at(e, kSecondStart).fontItalic());
            QCOMPARE(orvel::recognize_block_style(f), QStringLiteral("quote"));
        });
        QTest::newRow("epigraph") << Formatter([](SceneEditor& e) {
            select(e, kSecondStart, kSecondStart);
            e.apply_block_style(QStringLiteral("epigraph"));
        }) << Checker([](SceneEditor& e) {
            const QTextBlockFormat f = block_at(e, 1).blockFormat();
            QCOMPARE(f.leftMargin(), 90.0);
            QVERIFY(f.alignment() & Qt::AlignRight);
            QVERIFY(format_at(e, kSecondStart).fontItalic());
        });
        QTest::newRow("centred") << Formatter([](SceneEditor& e) {
            select(e, kSecondStart, kSecondStart);
            e.set_alignment(Qt::AlignHCenter);
        }) << Checker([](SceneEditor& e) { QVERIFY(block_at(e, 1).blockFormat().alignment() & Qt::AlignHCenter); });
        QTest::newRow("numbered list") << Formatter([](SceneEditor& e) {
            // From 13 to 28, so the selection touches the second and third paragraphs. Both become
            // list items in full, though only the first two characters of the third are selected.
            select(e, kSecondStart, kSecondEnd + 3);
            e.toggle_list(true);
        }) << Checker([](SceneEditor& e) {
            QVERIFY(block_at(e, 1).textList());
            QCOMPARE(block_at(e, 1).textList()->format().style(), QTextListFormat::ListDecimal);
            QVERIFY(block_at(e, 2).textList());
            QVERIFY(!block_at(e, 0).textList());
        });
    }

    // Formats a scene under one set of display settings, stores it, loads it under another, and
    // then changes the settings once more. What the author chose must survive; what the settings
    // put on screen must follow them and leave no trace in the stored text.
    void roundTripFollowsSettingsKeepsAuthorFormats() {
        QFETCH(Formatter, format);
        QFETCH(Checker, check);

        SceneEditor writer;
        writer.apply_style(style_with(QStringLiteral("DejaVu Sans"), 18, 150, 30, 12));
        writer.set_scene(kThreeParagraphs);
        format(writer);
        check(writer);
        const QString stored = writer.storage_html();
        QCOMPARE(stored, reference_storage_form(*writer.document()));
        // The closing quote and the semicolon keep the search off DejaVu Sans Mono, which one row
        // stores on purpose as the author's font.
        QVERIFY2(!stored.contains(u"DejaVu Sans'") && !stored.contains(u"DejaVu Sans;"), qPrintable(stored));
        QVERIFY(!stored.contains(u"line-height"));
        QVERIFY(!stored.contains(u"text-indent:30px"));
        QVERIFY(!stored.contains(u"font-size:18pt"));
        // 23 is the writer's 18 plus the 5 points a heading adds, so even a heading's size stays
        // out of the stored text.
        QVERIFY(!stored.contains(u"font-size:23pt"));
        QVERIFY(stored.contains(u"font-family:'Georgia'; font-size:12pt"));

        SceneEditor reader;
        // Every setting differs from the writer's, so a value that came along in the stored text
        // cannot pass for one of the reader's own.
        reader.apply_style(style_with(QStringLiteral("DejaVu Serif"), 22, 110, 0, 4));
        reader.set_scene(QStringLiteral("ignored"), stored);
        QCOMPARE(reader.toPlainText(), kThreeParagraphs);
        check(reader);

        const auto check_follows = [&](int line_spacing, int indent, int spacing) {
            for (QTextBlock block = reader.document()->begin(); block.isValid(); block = block.next()) {
                const QTextBlockFormat f = block.blockFormat();
                // Headings keep their own look, with margins of 18 and 8 in the heading row, and
                // are not held to the settings.
                if (f.headingLevel() > 0)
                    continue;
                QCOMPARE(f.lineHeight(), qreal(line_spacing));
                QCOMPARE(f.lineHeightType(), int(QTextBlockFormat::ProportionalHeight));
                if (!block.textList())
                    QCOMPARE(f.textIndent(), qreal(indent));
                // Quotes and epigraphs do get the indent but have spacing of their own, such as 8
                // below a quote, so only body paragraphs are compared.
                if (!block.textList() && orvel::recognize_block_style(f) == u"body")
                    QCOMPARE(f.bottomMargin(), qreal(spacing));
            }
            // Unformatted words carry no font of their own: they show the studio font.
            const QTextCharFormat first = format_at(reader, 0);
            // A property set here, even to the right value, would pin the text and stop it
            // following the next apply_style().
            QVERIFY(!first.hasProperty(QTextFormat::FontFamilies));
            QVERIFY(!first.hasProperty(QTextFormat::FontPointSize));
        };
        check_follows(110, 0, 4);
        QCOMPARE(reader.document()->defaultFont().family(), QStringLiteral("DejaVu Serif"));

        // Changing the settings while the scene is open moves the text along too.
        reader.apply_style(style_with(QStringLiteral("DejaVu Sans"), 14, 170, 10, 6));
        check_follows(170, 10, 6);
        QCOMPARE(reader.document()->defaultFont().pointSize(), 14);
        // Restyling is not the author's edit, so undo must not offer to take it back.
        QVERIFY(!reader.document()->isUndoAvailable());

        // Saving again from the other settings gives the same stored text.
        QCOMPARE(reader.storage_html(), stored);
    }

    // Walks through the remembered stored form: asking twice, a change the editor does not signal,
    // an ordinary insertion, and a document taken out and put back. After the silent change the
    // result is compared with reference_storage_form(), so a stale answer cannot pass.
    void storageFormFollowsEveryChangeAndAnnouncesNone() {
        SceneEditor editor;
        editor.set_scene(kThreeParagraphs);
        QSignalSpy text_changed(&editor, &QTextEdit::textChanged);
        QSignalSpy contents_changed(editor.document(), &QTextDocument::contentsChanged);
        const QString first = editor.storage_html();
        QCOMPARE(editor.storage_html(), first);
        // Taking the stored form is no edit: the window would save again and again.
        QCOMPARE(text_changed.count(), 0);
        QCOMPARE(contents_changed.count(), 0);
        QVERIFY(!editor.document()->isUndoAvailable());

        // Changes the window never hears of still make the remembered form stale.
        {
            // Silences the signals of the editor alone; the document still emits its own. The
            // braces end the blocker before the stored form is asked for again.
            const QSignalBlocker quiet(&editor);
            editor.document()->setUndoRedoEnabled(false);
            QTextCursor word(editor.document());
            word.setPosition(kSecondStart);
            word.setPosition(kSecondStart + 6, QTextCursor::KeepAnchor);
            QTextCharFormat bold;
            bold.setFontWeight(700);
            word.mergeCharFormat(bold);
            editor.document()->setUndoRedoEnabled(true);
        }
        const QString bolder = editor.storage_html();
        QVERIFY(bolder != first);
        QCOMPARE(bolder, reference_storage_form(*editor.document()));
        editor.textCursor().insertText(QStringLiteral("x"));
        QVERIFY(editor.storage_html() != bolder);

        // A document handed out and shown again keeps what it remembered and stays correct.
        const QString before = editor.storage_html();
        // The caller now owns the document. Until one is shown again the editor holds no scene, so
        // it is read-only and a second release returns nothing.
        auto released = editor.release_scene_document();
        QVERIFY(released);
        QVERIFY(editor.isReadOnly());
        QVERIFY(!editor.release_scene_document());
        editor.show_scene_document(std::move(released));
        QCOMPARE(editor.storage_html(), before);
        QVERIFY(!editor.isReadOnly());
    }

    void storedFontOfAnOldBodyDoesNotPin() {
        // HTML written with a display font baked onto the body, as a plain toHtml() would.
        const QString html = QStringLiteral(
            "<html><body style=\" font-family:'DejaVu Sans'; font-size:19pt; font-weight:400; "
            "font-style:normal;\"><p>Слово <b>жирное</b></p></body></html>");
        SceneEditor reader;
        reader.apply_style(style_with(QStringLiteral("DejaVu Serif"), 15, 130, 0, 0));
        reader.set_scene(QString(), html);
        const QTextCharFormat plain = format_at(reader, 0);
        QVERIFY(!plain.hasProperty(QTextFormat::FontFamilies));
        QVERIFY(!plain.hasProperty(QTextFormat::FontPointSize));
        QCOMPARE(format_at(reader, 7).fontWeight(), 700);
        QCOMPARE(orvel::without_body_font(html).contains(u"font-size"), false);
    }

    // The rows pin the limits. Heading levels 1 and 2 win over margins, while level 3 is not
    // recognised. Right alignment with a left margin of 70 makes an epigraph, and 69 falls back to
    // a quote. A left margin of 19 is body even with 40 on the right, and 25 is already a quote.
    void recognition_data() {
        QTest::addColumn<int>("heading");
        QTest::addColumn<qreal>("left");
        QTest::addColumn<qreal>("right");
        QTest::addColumn<int>("alignment");
        QTest::addColumn<QString>("expected");
        QTest::newRow("heading wins over margins") << 1 << 90.0 << 34.0 << int(Qt::AlignRight) << "heading";
        QTest::newRow("subheading") << 2 << 0.0 << 0.0 << int(Qt::AlignLeft) << "subheading";
        QTest::newRow("epigraph") << 0 << 90.0 << 0.0 << int(Qt::AlignRight) << "epigraph";
        // Two flags at once, so the alignment has to be tested as a bit and not compared for
        // equality.
        QTest::newRow("epigraph threshold") << 0 << 70.0 << 0.0 << int(Qt::AlignRight | Qt::AlignAbsolute)
                                            << "epigraph";
        QTest::newRow("right aligned but narrow") << 0 << 69.0 << 0.0 << int(Qt::AlignRight) << "quote";
        QTest::newRow("letter") << 0 << 34.0 << 34.0 << int(Qt::AlignLeft) << "letter";
        QTest::newRow("quote") << 0 << 28.0 << 18.0 << int(Qt::AlignLeft) << "quote";
        QTest::newRow("left margin alone") << 0 << 25.0 << 0.0 << int(Qt::AlignLeft) << "quote";
        QTest::newRow("wide left not right aligned") << 0 << 90.0 << 0.0 << int(Qt::AlignLeft) << "quote";
        QTest::newRow("small margin") << 0 << 19.0 << 40.0 << int(Qt::AlignLeft) << "body";
        QTest::newRow("heading three") << 3 << 0.0 << 0.0 << int(Qt::AlignLeft) << "body";
    }

    void recognition() {
        QFETCH(int, heading);
        QFETCH(qreal, left);
        QFETCH(qreal, right);
        QFETCH(int, alignment);
        QTextBlockFormat format;
        format.setHeadingLevel(heading);
        format.setLeftMargin(left);
        format.setRightMargin(right);
        format.setAlignment(Qt::Alignment(alignment));
        QTEST(orvel::recognize_block_style(format), "expected");
    }

    // The second style has to undo the first rather than add to it: a heading level left behind
    // would win over the quote's margins in recognize_block_style().
    void quoteOverHeading() {
        SceneEditor editor;
        editor.set_scene(kThreeParagraphs);
        select(editor, kSecondStart, kSecondStart);
        editor.apply_block_style(QStringLiteral("heading"));
        editor.apply_block_style(QStringLiteral("quote"));
        const QTextBlockFormat f = block_at(editor, 1).blockFormat();
        QCOMPARE(f.headingLevel(), 0);
        QCOMPARE(f.leftMargin(), 28.0);
        QCOMPARE(orvel::recognize_block_style(f), QStringLiteral("quote"));
        // The heading's display size went with the heading.
        QVERIFY(!format_at(editor, kSecondStart).hasProperty(QTextFormat::FontPointSize));
    }

    // With nothing selected, bold has no text to act on and is kept for what is inserted next. The
    // insertion starts at 5, so character 7 is inside the new word and character 0 in the old one.
    void boldWithoutSelectionAppliesToNextTyping() {
        SceneEditor editor;
        editor.set_scene(QStringLiteral("Слово"));
        select(editor, 5, 5);
        editor.set_bold(true);
        editor.textCursor().insertText(QStringLiteral(" новое"));
        QCOMPARE(format_at(editor, 0).fontWeight(), 400);
        QCOMPARE(format_at(editor, 7).fontWeight(), 700);
    }

    void clearFormattingResetsToDefault() {
        SceneEditor editor;
        editor.apply_style(style_with(QStringLiteral("DejaVu Sans"), 19, 130, 0, 0));
        editor.set_scene(QStringLiteral("один красный три"));
        select(editor, 5, 12);
        editor.set_bold(true);
        editor.set_text_color(Qt::red);
        editor.set_font_size(30);
        select(editor, 8, 8);  // inside the word, no selection
        editor.clear_character_formatting();
        // clear_character_formatting() widens a bare caret to the word around it: from 8 it takes
        // 5 to 12 and leaves that selected.
        QCOMPARE(editor.textCursor().selectedText(), QStringLiteral("красный"));
        const QTextCharFormat f = format_at(editor, 6);
        QCOMPARE(f.fontWeight(), 400);
        QVERIFY(!f.hasProperty(QTextFormat::ForegroundBrush));
        QVERIFY(!f.hasProperty(QTextFormat::FontPointSize));
        QVERIFY(!f.hasProperty(QTextFormat::FontFamilies));
        // It follows the studio font, now and after the next font change.
        editor.apply_style(style_with(QStringLiteral("DejaVu Serif"), 21, 130, 0, 0));
        QVERIFY(!editor.storage_html().contains(u"DejaVu"));
    }

    void lists() {
        SceneEditor editor;
        editor.set_scene(kThreeParagraphs);
        select(editor, kSecondStart, kSecondStart);
        editor.toggle_list(false);
        QVERIFY(block_at(editor, 1).textList());
        QCOMPARE(block_at(editor, 1).textList()->format().style(), QTextListFormat::ListDisc);
        QCOMPARE(block_at(editor, 1).textList()->format().indent(), 1);
        editor.toggle_list(true);  // the other kind removes the list rather than changing it
        QVERIFY(!block_at(editor, 1).textList());
    }

    // The first step down from zero has to be dropped, not remembered: two steps up then give 2,
    // where a stored -1 would give 1. The selection ends at 25, before the third paragraph, which
    // keeps 0.
    void indentNeverBelowZero() {
        SceneEditor editor;
        editor.set_scene(kThreeParagraphs);
        select(editor, 0, kSecondEnd);
        editor.change_indent(-1);
        QCOMPARE(block_at(editor, 0).blockFormat().indent(), 0);
        editor.change_indent(1);
        editor.change_indent(1);
        QCOMPARE(block_at(editor, 0).blockFormat().indent(), 2);
        QCOMPARE(block_at(editor, 1).blockFormat().indent(), 2);
        QCOMPARE(block_at(editor, 2).blockFormat().indent(), 0);
    }

    // The caret at 3 is just before the second word, so the space stays at the end of the first
    // paragraph. The break is a centred paragraph of its own, and the text after it must not
    // inherit the centring. The caret ends at the start of that text, ready for typing.
    void sceneBreakInTheMiddle() {
        SceneEditor editor;
        editor.set_scene(QStringLiteral("до после"));
        select(editor, 3, 3);
        editor.insert_scene_break();
        QCOMPARE(editor.toPlainText(), QStringLiteral("до \n* * *\nпосле"));
        QVERIFY(block_at(editor, 1).blockFormat().alignment() & Qt::AlignHCenter);
        QVERIFY(!(block_at(editor, 2).blockFormat().alignment() & Qt::AlignHCenter));
        QCOMPARE(editor.textCursor().position(), block_at(editor, 2).position());
    }

    // At the very start no empty paragraph is left above the break. Both the break and the text
    // below it drop the quote's margin of 28, so the old quote continues as body.
    void sceneBreakAtStartOfQuote() {
        SceneEditor editor;
        editor.set_scene(QStringLiteral("цитата"));
        editor.apply_block_style(QStringLiteral("quote"));
        select(editor, 0, 0);
        editor.insert_scene_break();
        QCOMPARE(editor.toPlainText(), QStringLiteral("* * *\nцитата"));
        QCOMPARE(block_at(editor, 0).blockFormat().leftMargin(), 0.0);
        QCOMPARE(block_at(editor, 1).blockFormat().leftMargin(), 0.0);
        QCOMPARE(orvel::recognize_block_style(block_at(editor, 1).blockFormat()), QStringLiteral("body"));
    }

    // The second column is the block that must carry the break. A caret at 6 splits the heading
    // and its second half is block 1; at 0 it is block 0 itself.
    void pageBreakKeepsParagraphFormat_data() {
        QTest::addColumn<int>("caret");
        QTest::addColumn<int>("block");
        QTest::newRow("inside the heading") << 6 << 1;
        QTest::newRow("at its start") << 0 << 0;
    }

    void pageBreakKeepsParagraphFormat() {
        QFETCH(int, caret);
        QFETCH(int, block);
        SceneEditor editor;
        editor.set_scene(QStringLiteral("Глава первая"));
        editor.apply_block_style(QStringLiteral("heading"));
        select(editor, caret, caret);
        editor.insert_page_break();
        // The paragraph that carries the break has to be a full heading still, with its level and
        // margins, and not a plain one that merely starts a page.
        const QTextBlockFormat f = block_at(editor, block).blockFormat();
        QCOMPARE(f.pageBreakPolicy(), QTextFormat::PageBreak_AlwaysBefore);
        QCOMPARE(f.headingLevel(), 1);
        QCOMPARE(f.topMargin(), 18.0);
        QCOMPARE(f.bottomMargin(), 8.0);
        // And the break is kept in the stored text.
        SceneEditor reader;
        reader.set_scene(QString(), editor.storage_html());
        QCOMPARE(block_at(reader, block).blockFormat().pageBreakPolicy(), QTextFormat::PageBreak_AlwaysBefore);
        QCOMPARE(block_at(reader, block).blockFormat().headingLevel(), 1);
    }
};

QTEST_MAIN(TestEditorFormatting)
#include "test_editor_formatting.moc"
