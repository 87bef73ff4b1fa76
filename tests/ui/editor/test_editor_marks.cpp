// The review layer of the scene editor: anchors of the selection, painted marks that
// follow the text, focusing, anchored replacements as single undo steps, and the
// storage form.

#include "app/ui/editor/editor.h"
#include "test_editor_typing.h"

#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

using orvel::IssueMarkRow;
using orvel::ReviewMarkRow;
using orvel::SceneEditor;

namespace {

// Leaves the anchor at start and the caret at end, as a left-to-right drag would. Offsets are
// document positions, where a paragraph break counts as one character, so they match offsets in
// toPlainText().
void select(SceneEditor& editor, int start, int end) {
    QTextCursor cursor(editor.document());
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    editor.setTextCursor(cursor);
}

// A snapshot of one painted mark. The offsets are plain numbers taken from a live cursor, so they
// go stale after an edit and painted() has to be called again.
struct Painted {
    int start;
    int end;
    QTextCharFormat format;
};

// Keeps the order of extraSelections(). The tests index into the result, because that order
// decides which mark lies on top.
QList<Painted> painted(const SceneEditor& editor) {
    QList<Painted> result;
    for (const QTextEdit::ExtraSelection& selection : editor.extraSelections())
        result << Painted{selection.cursor.selectionStart(), selection.cursor.selectionEnd(), selection.format};
    return result;
}

}  // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. Every test builds its own SceneEditor, so no marks, undo history or selection pass
// between them.
class TestEditorMarks : public QObject {
    Q_OBJECT

private slots:
    void anchorOfSelection_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<bool>("emitted");
        QTest::addColumn<QString>("quote");
        QTest::addColumn<int>("quote_start");
        // Positions 1 to 4 hold just the three spaces, so trimming leaves nothing to quote and no
        // signal is expected.
        QTest::newRow("only spaces") << "а   б" << 1 << 4 << false << "" << 0;
        // The selection 4..9 is " два " with a space on both sides. Trimming moves the start from
        // 4 to 5 and the end from 9 to 8.
        QTest::newRow("spaces around a word") << "один два три" << 4 << 9 << true << "два" << 5;
        // The break at offset 6 stays in the quote as "\n", not as the U+2029 separator that
        // QTextCursor::selectedText() returns.
        QTest::newRow("two paragraphs") << "первый\nвторой" << 2 << 10 << true << "рвый\nвто" << 2;
        // toPlainText() turns a no-break space into an ordinary one, so the quote has to do the
        // same to be found again in the plain text.
        QTest::newRow("no-break space inside") << QStringLiteral("до\u00a0после конец") << 0 << 8 << true
                                               << "до после" << 0;
        QTest::newRow("no-break space at the edge") << QStringLiteral("слово\u00a0") << 0 << 6 << true << "слово"
                                                    << 0;
        QTest::newRow("empty selection") << "текст" << 2 << 2 << false << "" << 0;
    }

    // Both requests are made from one selection and must either both emit or both stay silent.
    void anchorOfSelection() {
        QFETCH(QString, text);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(bool, emitted);
        SceneEditor editor;
        editor.set_scene(text);
        QSignalSpy comments(&editor, &SceneEditor::comment_requested);
        QSignalSpy suggestions(&editor, &SceneEditor::suggestion_requested);
        select(editor, start, end);
        editor.request_comment();
        editor.request_suggestion();
        QCOMPARE(comments.count(), emitted ? 1 : 0);
        QCOMPARE(suggestions.count(), emitted ? 1 : 0);
        // With nothing emitted the spies are empty, and first() below needs at least one entry.
        if (!emitted)
            return;
        const QString quote = comments.first().at(0).toString();
        const int quote_start = comments.first().at(1).toInt();
        const int quote_end = comments.first().at(2).toInt();
        QTEST(quote, "quote");
        QTEST(quote_start, "quote_start");
        // The end has no column of its own: it must lie exactly one quote length after the start,
        // as in 8 - 5 = 3 for "два".
        QCOMPARE(quote_end - quote_start, quote.size());
        // The quote is what the plain text holds at those offsets: it re-anchors.
        QCOMPARE(editor.toPlainText().mid(quote_start, quote_end - quote_start), quote);
        // Compares the whole argument lists, so the two signals must carry the same quote, start
        // and end.
        QCOMPARE(suggestions.first(), comments.first());
    }

    void contextMenuOffersReviewOnlyOverText() {
        SceneEditor editor;
        editor.set_scene(QStringLiteral("Первое   второе\nтретье"));
        // The menu is returned along with its texts because it owns the actions. If it died inside
        // the lambda, there would be nothing left to trigger.
        const auto entries = [&](int start, int end) {
            select(editor, start, end);
            std::unique_ptr<QMenu> menu(editor.build_context_menu(QPoint(5, 5)));
            QStringList texts;
            for (QAction* action : menu->actions())
                texts << action->text();
            return std::make_pair(texts, std::move(menu));
        };
        // Offsets 6 to 9 cover the three spaces between the words, so the review entries must be
        // missing.
        auto [blank, blank_menu] = entries(6, 9);
        QVERIFY(!blank.contains(QStringLiteral("Добавить комментарий")));
        QVERIFY(!blank.contains(QStringLiteral("Добавить в избранное")));

        auto [words, menu] = entries(9, 22);
        // Only the last three entries are compared, which leaves the standard editing entries
        // above them free to vary. The indexes used for triggering below rely on this order.
        QCOMPARE(words.mid(words.size() - 3), QStringList({QStringLiteral("Добавить комментарий"),
                                                           QStringLiteral("Предложить замену"),
                                                           QStringLiteral("Добавить в избранное")}));
        QSignalSpy favourite(&editor, &SceneEditor::favorite_requested);
        QSignalSpy comment(&editor, &SceneEditor::comment_requested);
        const QList<QAction*> actions = menu->actions();
        actions.last()->trigger();
        actions.at(actions.size() - 3)->trigger();
        // The selection 9..22 runs over the paragraph break at 15, and the favourite receives it
        // as "\n".
        QCOMPARE(favourite.first().first().toString(), QStringLiteral("второе\nтретье"));
        QCOMPARE(comment.first().at(1).toInt(), 9);
    }

    void marksInTheirColoursAndOrder() {
        SceneEditor editor;
        editor.set_scene(QStringLiteral("Слово за словом идёт рассказ."));
        // Each row is an id, a start and an end. A start of -1 stands for a comment without a
        // place in the text, which must be left out of the painting.
        editor.set_comment_ranges({{7, 6, 15}, {8, -1, -1}});
        editor.set_suggestion_ranges({{3, 6, 15}, {4, 500, 900}});
        editor.set_ai_issue_ranges({{QStringLiteral("a"), 0, 5, QStringLiteral("spelling")},
                                    {QStringLiteral("b"), 16, 20, QStringLiteral("grammar")},
                                    {QStringLiteral("c"), 21, 28, QStringLiteral("logic")},
                                    {QStringLiteral("d"), 21, 28, QStringLiteral("tone")},
                                    {QStringLiteral("e"), 21, 28, QString()},
                                    {QStringLiteral("f"), -1, 3, QStringLiteral("style")}});
        const QList<Painted> marks = painted(editor);
        // One comment, one suggestion and five findings remain. Comment 8 and finding "f" have
        // negative offsets, and suggestion 4 starts at 500 in a text of 29 characters.
        QCOMPARE(marks.size(), 7);

        QCOMPARE(marks[0].start, 6);
        QCOMPARE(marks[0].end, 15);
        QColor comment_background(QStringLiteral("#d6a84f"));
        // QColor equality includes alpha, so the expected colour needs the same transparency as
        // the painted one.
        comment_background.setAlpha(86);
        QCOMPARE(marks[0].format.background().color(), comment_background);
        QCOMPARE(marks[0].format.underlineStyle(), QTextCharFormat::SingleUnderline);
        QCOMPARE(marks[0].format.underlineColor(), QColor(QStringLiteral("#d6a84f")));

        // The suggestion over the same words comes after the comment, so it lies on top.
        QCOMPARE(marks[1].start, 6);
        QColor suggestion_background(QStringLiteral("#e06f63"));
        suggestion_background.setAlpha(68);
        QCOMPARE(marks[1].format.background().color(), suggestion_background);
        QCOMPARE(marks[1].format.underlineStyle(), QTextCharFormat::DashUnderline);

        // One colour for each painted finding, "a" to "e". The last two are equal: "tone" and an
        // empty category share a colour.
        const QStringList finding_colours = {QStringLiteral("#ff5d73"), QStringLiteral("#f0a04b"),
                                             QStringLiteral("#78a9ff"), QStringLiteral("#b59cff"),
                                             QStringLiteral("#b59cff")};
        for (int i = 0; i < finding_colours.size(); ++i) {
            // Findings start at index 2, after the one comment and the one suggestion.
            const Painted& mark = marks[2 + i];
            QCOMPARE(mark.format.underlineStyle(), QTextCharFormat::WaveUnderline);
            QCOMPARE(mark.format.underlineColor(), QColor(finding_colours[i]));
            // A finding sets no background at all, so it can lie over a comment or a suggestion
            // without hiding that mark's colour.
            QVERIFY(!mark.format.hasProperty(QTextFormat::BackgroundBrush));
            QVERIFY(!mark.format.boolProperty(QTextFormat::FullWidthSelection));
        }

        QVERIFY(!editor.focus_comment(8));  // not anchored, never painted
        QVERIFY(!editor.focus_suggestion(4));  // beyond the end, clamped to nothing
        QVERIFY(!editor.focus_ai_issue(QStringLiteral("f")));
        // A successful focus selects the marked words: finding "b" covers 16..20, which is "идёт".
        QVERIFY(editor.focus_ai_issue(QStringLiteral("b")));
        QCOMPARE(editor.textCursor().selectedText(), QStringLiteral("идёт"));
    }

    // Marks are extra selections of the widget, not character formats. Were they written into the
    // document, they would emit textChanged, add undo steps and end up in the stored HTML.
    void marksChangeNothingInTheDocument() {
        SceneEditor editor;
        editor.set_scene(QStringLiteral("Текст без изменений."));
        const QString before = editor.storage_html();
        QSignalSpy changed(&editor, &QTextEdit::textChanged);
        editor.set_comment_ranges({{1, 0, 5}});
        editor.set_suggestion_ranges({{2, 6, 9}});
        editor.set_ai_issue_ranges({{QStringLiteral("x"), 10, 19, QStringLiteral("style")}});
        QCOMPARE(changed.count(), 0);
        QVERIFY(!editor.document()->isUndoAvailable());
        QCOMPARE(editor.storage_html(), before);
        editor.set_comment_ranges({});
        // An empty list clears its own kind only, so the suggestion and the finding stay.
        QCOMPARE(painted(editor).size(), 2);
    }

    // Follows two marks through edits made in front of them. "сидел" moves from 4..9 to 10..15
    // after six typed characters. "Пёс" moves from 19..22 to 25..28, and then to 26..29 after
    // Return.
    void marksFollowTheTextWhileTyping() {
        SceneEditor editor;
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        editor.set_scene(QStringLiteral("Кот сидел на окне.\nПёс спал."));
        editor.set_comment_ranges({{11, 4, 9}});                       // "сидел"
        editor.set_suggestion_ranges({{12, 19, 22}});                  // "Пёс"
        select(editor, 0, 0);
        type_text(&editor, QStringLiteral("Рыжий "));
        QTextCursor cursor = editor.textCursor();
        // Return is pressed exactly where the "Пёс" mark starts. The new break must fall in front
        // of the mark and not inside it.
        cursor.setPosition(editor.document()->findBlockByNumber(1).position());
        editor.setTextCursor(cursor);
        QTest::keyClick(&editor, Qt::Key_Return);

        // Repainting one kind must not throw the others back to their old offsets.
        editor.set_ai_issue_ranges({{QStringLiteral("z"), 0, 5, QStringLiteral("spelling")}});
        const QList<Painted> marks = painted(editor);
        QCOMPARE(marks.size(), 3);
        const QString plain = editor.toPlainText();
        // Checks the words under the marks instead of fixed offsets. The order is comment,
        // suggestion, finding, whichever setter ran last.
        QCOMPARE(plain.mid(marks[0].start, marks[0].end - marks[0].start), QStringLiteral("сидел"));
        QCOMPARE(plain.mid(marks[1].start, marks[1].end - marks[1].start), QStringLiteral("Пёс"));

        QVERIFY(editor.focus_comment(11));
        QCOMPARE(editor.textCursor().selectedText(), QStringLiteral("сидел"));
        // Focusing puts the caret at the end of the mark and the anchor at its start.
        QCOMPARE(editor.textCursor().position(), marks[0].end);

        // A new paragraph layout from the settings rebuilds the shown document; the marks
        // and the selection stay on their words.
        editor.apply_style(orvel::EditorStyle{});
        // Taken after the default style is applied, so the change of document checked below comes
        // from the wider style alone. The old pointer is only compared, not dereferenced.
        QTextDocument* shown = editor.document();
        orvel::EditorStyle wider;
        wider.line_spacing = 180;
        wider.paragraph_indent = 24;
        editor.apply_style(wider);
        QVERIFY(editor.document() != shown);
        QCOMPARE(editor.document()->firstBlock().blockFormat().lineHeight(), 180.0);
        QCOMPARE(editor.textCursor().selectedText(), QStringLiteral("сидел"));
        const QList<Painted> moved = painted(editor);
        QCOMPARE(moved.size(), 3);
        QCOMPARE(editor.toPlainText().mid(moved[1].start, moved[1].end - moved[1].start), QStringLiteral("Пёс"));
        // The suggestion is applied by its id after the rebuild, so its tracked range has to
        // belong to the new document and not to the replaced one.
        QVERIFY(editor.apply_suggestion(12, QStringLiteral("Собака")));
        QVERIFY(editor.toPlainText().endsWith(QStringLiteral("Собака спал.")));
    }

    // Ends outside the text are pulled to its bounds first, and an empty result is refused. In
    // these 8 characters -4..4 becomes 0..4 and 5..99 becomes 5..8, while 20..30 shrinks to 8..8
    // and fails.
    void focusTextRangeClamps() {
        SceneEditor editor;
        editor.set_scene(QStringLiteral("короткий"));
        QVERIFY(!editor.focus_text_range(20, 30));
        QVERIFY(!editor.focus_text_range(3, 3));
        QVERIFY(editor.focus_text_range(-4, 4));
        QCOMPARE(editor.textCursor().selectedText(), QStringLiteral("коро"));
        QVERIFY(editor.focus_text_range(5, 99));
        QCOMPARE(editor.textCursor().selectedText(), QStringLiteral("кий"));
    }

    void replacementIsOneUndoStep_data() {
        QTest::addColumn<bool>("via_suggestion");
        QTest::newRow("apply_suggestion") << true;
        QTest::newRow("replace_text_range") << false;
    }

    // Both ways of replacing must give the same text, selection and undo behaviour. The range
    // 7..13 is "быстро".
    void replacementIsOneUndoStep() {
        QFETCH(bool, via_suggestion);
        SceneEditor editor;
        // The undo below arrives as a Ctrl+Z key press and not as a call to undo(), so the editor
        // is shown and focused first.
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        editor.setFocus();
        const QString original = QStringLiteral("Он шёл быстро домой.");
        editor.set_scene(original);
        editor.set_suggestion_ranges({{5, 7, 13}});
        QSignalSpy changed(&editor, &QTextEdit::textChanged);
        // apply_suggestion finds its range by the suggestion's id, while replace_text_range is
        // given the offsets and the text expected there.
        const bool done = via_suggestion ? editor.apply_suggestion(5, QStringLiteral("медленно и долго"))
                                         : editor.replace_text_range(7, 13, QStringLiteral("быстро"),
                                                                     QStringLiteral("медленно и долго"));
        QVERIFY(done);
        QVERIFY(changed.count() > 0);
        QCOMPARE(editor.toPlainText(), QStringLiteral("Он шёл медленно и долго домой."));
        QCOMPARE(editor.textCursor().selectedText(), QStringLiteral("медленно и долго"));
        // A single press must bring the original back. If the removal and the insertion were
        // separate steps, it would leave the sentence without either word.
        QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(editor.toPlainText(), original);
    }

    // The range must still hold the expected text, which protects words that changed after the
    // replacement was proposed. An empty range is refused even when the expected text is empty
    // too, and so is an unknown id.
    void replaceRefusesChangedText() {
        SceneEditor editor;
        editor.set_scene(QStringLiteral("Он шёл быстро домой."));
        QVERIFY(!editor.replace_text_range(7, 13, QStringLiteral("медленно"), QStringLiteral("x")));
        QVERIFY(!editor.replace_text_range(7, 7, QString(), QStringLiteral("x")));
        QVERIFY(!editor.apply_suggestion(99, QStringLiteral("x")));
        QCOMPARE(editor.toPlainText(), QStringLiteral("Он шёл быстро домой."));
        // A refusal must not leave an empty step in the undo history either.
        QVERIFY(!editor.document()->isUndoAvailable());
    }

    void replacementTakesFormatAtStart() {
        SceneEditor editor;
        editor.set_scene(QString(), QStringLiteral("<p><b>жирно</b>обычно</p><p><i>курсив</i> дальше</p>"));
        // Preceded by bold text: the replacement is bold.
        QVERIFY(editor.replace_text_range(5, 11, QStringLiteral("обычно"), QStringLiteral("вставка")));
        QTextCursor probe(editor.document());
        // charFormat() describes the character before the cursor. Position 7 is inside the
        // inserted word at 5..12, so the format read is that of the replacement.
        probe.setPosition(7);
        QCOMPARE(probe.charFormat().fontWeight(), 700);
        // At a paragraph start it takes the format of its own first character.
        const int second = editor.document()->findBlockByNumber(1).position();
        QVERIFY(editor.replace_text_range(second, second + 6, QStringLiteral("курсив"), QStringLiteral("наклон")));
        probe.setPosition(second + 2);
        QVERIFY(probe.charFormat().fontItalic());
    }

    // The stored HTML names a fixed base font whatever font the author works in, so changing the
    // studio font does not alter saved scenes. Formatting set on the text itself, such as the blue
    // span, must survive.
    void storageFormHasGeorgiaTwelveAndKeepsFormats() {
        SceneEditor editor;
        orvel::EditorStyle style;
        style.family = QStringLiteral("DejaVu Sans");
        style.size = 18;
        editor.apply_style(style);
        editor.set_scene(QString(), QStringLiteral("<p>обычный <span style=\"color:#336699\">синий</span></p>"));
        const QString html = editor.storage_html();
        QVERIFY(html.contains(QStringLiteral("font-family:'Georgia'; font-size:12pt")));
        QVERIFY(html.contains(QStringLiteral("color:#336699")));
        QVERIFY(!html.contains(QStringLiteral("DejaVu Sans")));
        // The editor's own document keeps showing the studio font.
        QCOMPARE(editor.document()->defaultFont().family(), QStringLiteral("DejaVu Sans"));
        QCOMPARE(editor.document()->defaultFont().pointSize(), 18);
    }
};

QTEST_MAIN(TestEditorMarks)
#include "test_editor_marks.moc"
