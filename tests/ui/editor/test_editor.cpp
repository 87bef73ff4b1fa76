// Scene editor core: completion with real key events, paste cleaning, typography
// clamps, scene loading, typewriter scrolling and the zoom request.

#include "app/config/clock.h"
#include "app/ui/editor/editor.h"
#include "test_editor_typing.h"

#include <QAbstractItemView>
#include <QMimeData>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <stdexcept>

using orvel::EditorStyle;
using orvel::SceneEditor;

namespace {

// Paste goes through insertFromMimeData, which QTextEdit keeps protected. The using-declaration
// makes it public, so the paste tests can hand over a QMimeData they built themselves instead of
// going through the system clipboard.
class TestEditor : public SceneEditor {
public:
    using SceneEditor::insertFromMimeData;
};

// Stands in for the completion model: it gives the same answer whatever it is asked and keeps each
// question as a (context, prefix) pair. Tests can therefore check what was asked, how often, and
// that nothing was asked at all.
struct ScriptedProvider {
    QStringList answer;
    QList<QPair<QString, QString>> calls;

    // The returned function holds a pointer to this object, so the object must outlive the
    // editor's use of it and stay at the same address. The answer is read at call time, which lets
    // a test set provider.answer after open_with has already installed the function.
    orvel::CompletionProvider function() {
        return [this](const QString& context, const QString& prefix) {
            calls << qMakePair(context, prefix);
            return answer;
        };
    }
};

// textCursor() returns a copy, so moving it changes nothing on screen until setTextCursor puts it
// back. Positions count UTF-16 units from the start of the document, with one more for each
// paragraph break; setPosition without a keep-anchor mode also drops any selection.
void place_caret(SceneEditor& editor, int position) {
    QTextCursor cursor = editor.textCursor();
    cursor.setPosition(position);
    editor.setTextCursor(cursor);
}

// Flattens a document into its runs of equal character format, in reading order. Text whose format
// differs from its neighbours is a fragment of its own, so the paste tests can find a bold word by
// comparing the whole fragment text. Empty paragraphs add nothing.
QList<QTextFragment> fragments(const QTextDocument* doc) {
    QList<QTextFragment> result;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            result << it.fragment();
    return result;
}

}  // namespace

// QtTest runs each private slot as a test, except that a slot named like another plus _data
// supplies its rows and cleanup runs between them. Helpers such as open_with stay outside the
// slots section so that they are not run as tests.
class TestSceneEditor : public QObject {
    Q_OBJECT

private:
    // Null until open_with creates it. Tests that build their own local editor leave it null.
    std::unique_ptr<SceneEditor> editor;
    ScriptedProvider provider;

    // Gives a test a visible editor with the scene loaded, a fresh provider and the caret at the
    // end. The window has to be exposed first, because popup placement, cursor rectangles and
    // scrolling depend on a laid-out window. Nothing is typed here, so the completion pause only
    // starts with the test's own key events.
    void open_with(const QString& text) {
        editor = std::make_unique<SceneEditor>();
        editor->resize(600, 400);
        editor->show();
        QVERIFY(QTest::qWaitForWindowExposed(editor.get()));
        editor->set_scene(text);
        // Assigning into the member keeps its address, which the installed function relies on, and
        // forgets the calls and the answer of an earlier opening. singleLetterAndEmptyPrefix opens
        // twice in one test and counts on this.
        provider = ScriptedProvider{};
        editor->set_completion_provider(provider.function());
        place_caret(*editor, int(text.size()));
    }

private slots:
    // Runs after every test and every data row, failed ones included, so no window, open list or
    // pending timer reaches the next one. Resetting a null pointer does nothing.
    void cleanup() { editor.reset(); }

    void constructionState() {
        SceneEditor fresh;
        QCOMPARE(fresh.objectName(), QStringLiteral("manuscriptEditor"));
        QVERIFY(fresh.isReadOnly());
        QCOMPARE(fresh.placeholderText(), QStringLiteral("Выберите или создайте сцену в дереве книги слева…"));
        // The value is in seconds since the epoch, and 1.0e9 lies in 2001, so a field left at zero
        // fails while any present-day clock passes.
        QVERIFY(fresh.last_activity > 1.0e9);
    }

    void lastActivityFollowsTheStudioClock() {
        QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-01T10:00:00"), Qt::ISODate);
        // The lambda reads now by reference, so assigning to now moves the studio clock without
        // waiting. The clock must let go of this lambda before now leaves scope, which is why the
        // last line of the test passes an empty function.
        orvel::clock::set_for_tests([&now] { return now; });
        SceneEditor typed;
        typed.set_scene(QStringLiteral("а"));
        QCOMPARE(typed.last_activity, double(now.toMSecsSinceEpoch()) / 1000.0);
        // The Left key changes no text, so a timestamp that moves by these 90 seconds can only
        // come from the key event itself and not from an edit.
        now = now.addSecs(90);
        QTest::keyClick(&typed, Qt::Key_Left);  // every key counts, not only those that type
        QCOMPARE(typed.last_activity, double(now.toMSecsSinceEpoch()) / 1000.0);
        orvel::clock::set_for_tests({});
    }

    void completionOpensAfterPauseWithTwoLetters() {
        open_with(QStringLiteral("Мы "));
        // Four answers, two rows: "Пр" equals the typed "пр" apart from case, "  " is blank, and
        // "привет" and "приезд" remain in the provider's order.
        provider.answer = {QStringLiteral("Пр"), QStringLiteral("привет"), QStringLiteral("  "),
                           QStringLiteral("приезд")};
        type_text(editor.get(), QStringLiteral("пр"));
        QVERIFY(!editor->completion_popup_visible());
        QVERIFY(provider.calls.isEmpty());  // nothing asked before the pause
        // QTRY_VERIFY keeps the event loop running until the condition holds or its timeout ends,
        // so the pause timer can fire. The two checks above it look at the state straight after
        // the keys, before that can happen.
        QTRY_VERIFY(editor->completion_popup_visible());
        QCOMPARE(provider.calls.size(), 1);
        // The context ends where the prefix begins: from "Мы пр" the provider gets "Мы " and "пр",
        // and the typed fragment is not repeated in the context.
        QCOMPARE(provider.calls.first().first, QStringLiteral("Мы "));
        QCOMPARE(provider.calls.first().second, QStringLiteral("пр"));
        // Blank values and the typed fragment in other capitals are not offered.
        QCOMPARE(editor->completion_rows(), QStringList({QStringLiteral("привет"), QStringLiteral("приезд")}));
        QVERIFY(editor->completion_popup_width() >= 220);

        // Tab takes the first row without any arrow key. The two typed letters are replaced, not
        // extended, and a space follows the word because nothing stands after the caret.
        QTest::keyClick(editor.get(), Qt::Key_Tab);
        QVERIFY(!editor->completion_popup_visible());
        QCOMPARE(editor->toPlainText(), QStringLiteral("Мы привет "));
    }

    // Enter, Return, Tab and Esc with the list absent, opened by the pause, and with a row the
    // author chose himself: Enter ends the paragraph unless he chose a row; no word sticks to a mark.
    void completionKeys_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("popup");  // absent, auto or chosen (Down pressed first)
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QString>("expected");
        // The sentence ends with a full stop, after which no list opens. These rows pin down that
        // Enter, Return, Tab and Esc then act as in any text editor. After a comma, or after a
        // full stop and a space, the list does open, as later rows show.
        const QString water = QStringLiteral("на тёмную воду.");
        QTest::newRow("full stop, enter: a paragraph") << water << "" << "absent" << QList<int>{Qt::Key_Enter}
                                                       << water + "\n";
        QTest::newRow("full stop, return: a paragraph") << water << "" << "absent" << QList<int>{Qt::Key_Return}
                                                        << water + "\n";
        QTest::newRow("full stop, tab: a tab") << water << "" << "absent" << QList<int>{Qt::Key_Tab} << water + "\t";
        QTest::newRow("full stop, escape: nothing") << water << "" << "absent" << QList<int>{Qt::Key_Escape} << water;
        QTest::newRow("question mark, enter") << "Кто?" << "" << "absent" << QList<int>{Qt::Key_Enter} << "Кто?\n";
        QTest::newRow("shown, enter: a paragraph") << "Мы пр" << "" << "auto" << QList<int>{Qt::Key_Enter} << "Мы пр\n";
        QTest::newRow("shown, return: a paragraph") << "Мы пр" << "" << "auto" << QList<int>{Qt::Key_Return}
                                                    << "Мы пр\n";
        QTest::newRow("shown, tab takes first") << "Мы пр" << "" << "auto" << QList<int>{Qt::Key_Tab} << "Мы привет ";
        QTest::newRow("shown, escape inserts nothing") << "Мы пр" << "" << "auto" << QList<int>{Qt::Key_Escape} << "Мы пр";
        // The answer is always "привет", "приезд". Down moves from the first row to the second, so
        // the rows marked chosen expect "приезд" where the auto rows with Tab expect "привет".
        QTest::newRow("chosen, enter takes it") << "Мы пр" << "" << "chosen" << QList<int>{Qt::Key_Enter}
                                                << "Мы приезд ";
        QTest::newRow("chosen, return takes it") << "Мы пр" << "" << "chosen" << QList<int>{Qt::Key_Return}
                                                 << "Мы приезд ";
        QTest::newRow("chosen, tab takes it") << "Мы пр" << "" << "chosen" << QList<int>{Qt::Key_Tab} << "Мы приезд ";
        // Up leads back to the row that was current when the list opened, yet Enter now takes it
        // instead of ending the paragraph. What counts is that the author moved in the list, not
        // which row he ended on.
        QTest::newRow("chosen back up, enter") << "Мы пр" << "" << "chosen" << QList<int>{Qt::Key_Up, Qt::Key_Enter}
                                               << "Мы привет ";
        QTest::newRow("chosen, escape inserts nothing") << "Мы пр" << "" << "chosen" << QList<int>{Qt::Key_Escape}
                                                        << "Мы пр";
        // Here the prefix is empty and the caret touches the comma, so accepting adds a space
        // before the word as well as after it. In the row that already ends with a space, no
        // second one is added.
        QTest::newRow("after a comma: a space first") << "на воду," << "" << "auto" << QList<int>{Qt::Key_Tab}
                                                      << "на воду, привет ";
        QTest::newRow("after a comma, enter") << "на воду," << "" << "auto" << QList<int>{Qt::Key_Enter}
                                              << "на воду,\n";
        QTest::newRow("after a full stop and a space") << "воду. " << "" << "auto" << QList<int>{Qt::Key_Tab}
                                                       << "воду. привет ";
        // The space after an accepted word depends on what follows the caret: none before a comma
        // or a closing guillemet, one before a letter. "Мы пр" with "ход" behind the caret becomes
        // "Мы привет ход", so only the letters left of the caret are replaced.
        QTest::newRow("comma follows directly") << "Мы пр" << ", да" << "auto" << QList<int>{Qt::Key_Tab}
                                                << "Мы привет, да";
        QTest::newRow("closing guillemet follows") << "«пр" << "»" << "auto" << QList<int>{Qt::Key_Tab} << "«привет»";
        QTest::newRow("space before a letter") << "Мы пр" << "ход" << "auto" << QList<int>{Qt::Key_Tab}
                                               << "Мы привет ход";
    }

    void completionKeys() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, popup);
        QFETCH(QList<int>, keys);
        QFETCH(QString, expected);
        // The last character is typed for real, so the timer starts from a key event.
        open_with(before.chopped(1) + after);
        place_caret(*editor, int(before.size() - 1));
        provider.answer = {QStringLiteral("привет"), QStringLiteral("приезд")};
        type_text(editor.get(), before.right(1));
        if (popup == QLatin1String("absent")) {
            // A list that must not open gives no event to wait for, so a fixed time is spent
            // instead. The check means something only while 150 ms is longer than the editor's
            // pause; a longer pause there needs longer waits in all these tests.
            QTest::qWait(150);
            QVERIFY(!editor->completion_popup_visible());
        } else {
            QTRY_VERIFY(editor->completion_popup_visible());
            if (popup == QLatin1String("chosen")) QTest::keyClick(editor.get(), Qt::Key_Down);
        }
        for (int key : keys)
            QTest::keyClick(editor.get(), Qt::Key(key));
        QVERIFY(!editor->completion_popup_visible());
        QCOMPARE(editor->toPlainText(), expected);
        // The caret stays where the keys left it: the next word follows.
        type_text(editor.get(), QStringLiteral("ы"));
        // Only the length is compared: exactly one character more shows that the extra letter was
        // neither swallowed by a leftover list nor typed over a selection.
        QCOMPARE(editor->toPlainText().size(), expected.size() + 1);
    }

    // Letters typed while the list is still the one of the shorter fragment belong to the word
    // it replaces; a mark typed then closes it at once.
    void aStaleListReplacesTheWholeWord() {
        open_with(QStringLiteral("Мы "));
        provider.answer = {QStringLiteral("привет")};
        type_text(editor.get(), QStringLiteral("пр"));
        QTRY_VERIFY(editor->completion_popup_visible());
        // The list was built for "пр" and the text now reads "при"; Tab comes before the next
        // pause can refresh the rows. Replacing just the two letters the list was asked for would
        // give "Мы ппривет ", so the length of the word has to be taken at the moment of
        // accepting.
        type_text(editor.get(), QStringLiteral("и"));
        QVERIFY(editor->completion_popup_visible());
        QTest::keyClick(editor.get(), Qt::Key_Tab);
        QCOMPARE(editor->toPlainText(), QStringLiteral("Мы привет "));

        type_text(editor.get(), QStringLiteral("пр"));
        QTRY_VERIFY(editor->completion_popup_visible());
        // The full stop ends the word, so the list has to go with that key and not at the next
        // pause. Otherwise the Return that follows would still meet an open list.
        type_text(editor.get(), QStringLiteral("."));
        QVERIFY(!editor->completion_popup_visible());
        QTest::keyClick(editor.get(), Qt::Key_Return);
        QCOMPARE(editor->toPlainText(), QStringLiteral("Мы привет пр.\n"));
    }

    void completionReplacesTypedCapitals() {
        open_with(QStringLiteral("Мы "));
        provider.answer = {QStringLiteral("Привет")};
        // Matching ignores case, but the suggestion's own spelling wins: "ПРИ" is replaced as a
        // whole and gives "Привет", not "ПРИвет".
        type_text(editor.get(), QStringLiteral("ПРИ"));
        QTRY_VERIFY(editor->completion_popup_visible());
        QTest::keyClick(editor.get(), Qt::Key_Tab);
        QCOMPARE(editor->toPlainText(), QStringLiteral("Мы Привет "));
    }

    void singleLetterAndEmptyPrefix() {
        open_with(QStringLiteral("Мы "));
        provider.answer = {QStringLiteral("пошли")};
        type_text(editor.get(), QStringLiteral("п"));
        // One letter is too short a fragment, and the check goes further than the hidden list: the
        // provider must not even be asked.
        QTest::qWait(150);
        QVERIFY(!editor->completion_popup_visible());
        QVERIFY(provider.calls.isEmpty());

        // After a digit the provider is asked for the next word with an empty prefix.
        open_with(QStringLiteral("Глава "));
        provider.answer = {QStringLiteral("первая")};
        type_text(editor.get(), QStringLiteral("5"));
        QTRY_VERIFY(editor->completion_popup_visible());
        QCOMPARE(provider.calls.last().second, QString());
        // With an empty prefix nothing is cut off, so the context runs up to the caret and
        // includes the digit just typed.
        QCOMPARE(provider.calls.last().first, QStringLiteral("Глава 5"));
    }

    void tabWithoutPopupInsertsTab() {
        open_with(QStringLiteral("Мы"));
        QTest::keyClick(editor.get(), Qt::Key_Tab);
        QCOMPARE(editor->toPlainText(), QStringLiteral("Мы\t"));
    }

    void popupRowsEmptyLetsKeyThrough() {
        open_with(QStringLiteral("Мы "));
        // The provider is asked and does answer, but no row survives the filter. An empty list
        // must count as no list, or the Tab below would be spent on it and never reach the text.
        provider.answer = {QStringLiteral("дом")};  // does not start with the prefix: filtered away
        type_text(editor.get(), QStringLiteral("пр"));
        QTest::qWait(150);
        QVERIFY(!editor->completion_popup_visible());
        QTest::keyClick(editor.get(), Qt::Key_Tab);
        QCOMPARE(editor->toPlainText(), QStringLiteral("Мы пр\t"));
    }

    // The list floats over the text without grabbing the mouse: a grabbing popup spends the
    // author's next click (on the book tree, elsewhere in the text) on closing itself. What
    // leaves the word the suggestions were for closes them.
    void suggestionsLeaveTheMouseAndCloseWhenTheCaretLeaves_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("a click in the text") << "click";
        QTest::newRow("a wheel turn") << "wheel";
        QTest::newRow("the caret moved left") << "left";
        QTest::newRow("the caret sent home") << "home";
    }

    void suggestionsLeaveTheMouseAndCloseWhenTheCaretLeaves() {
        QFETCH(QString, action);
        // Sixty lines are taller than the 400-pixel editor, so the wheel case has something to
        // scroll. The space after the last line makes the typed "пр" a word of its own.
        QStringList lines(60, QStringLiteral("Мы идём домой"));
        open_with(lines.join(u'\n') + QStringLiteral(" "));
        provider.answer = {QStringLiteral("привет")};
        type_text(editor.get(), QStringLiteral("пр"));
        QTRY_VERIFY(editor->completion_popup_visible());
        // Qt reports a widget here only while a window of the popup kind is open, and that is the
        // kind that grabs the mouse. Null with the list visible shows it is shown some other way.
        QCOMPARE(QApplication::activePopupWidget(), nullptr);
        const int typed_end = editor->textCursor().position();

        if (action == QLatin1String("click")) {
            QTextCursor start(editor->document());
            editor->ensureCursorVisible();
            // The last line, "Мы идём домой пр", has 16 characters, so ten back from its end is
            // position 6, inside "идём". The click lands on the same visible line but outside the
            // word being completed.
            start.setPosition(typed_end - 10);
            QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, editor->cursorRect(start).center());
            QCOMPARE(editor->textCursor().position(), typed_end - 10);
        } else if (action == QLatin1String("wheel")) {
            const QPointF at(20, 20);
            // The caret is at the end of the text, so the view can only move up, and a positive
            // angle of 120, one notch, does that. The event goes to the viewport because that is
            // where a scroll area receives its wheel events.
            QWheelEvent turn(at, editor->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                             Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(editor->viewport(), &turn);
        } else {
            // Left moves a single position and so stays inside "пр", which shows that the list
            // closes on caret movement even before the word itself is left.
            QTest::keyClick(editor.get(), action == QLatin1String("left") ? Qt::Key_Left : Qt::Key_Home);
            QVERIFY(editor->textCursor().position() < typed_end);
        }
        QVERIFY(!editor->completion_popup_visible());
        // Whatever closed the list, the text must be as typed: closing is never accepting.
        QCOMPARE(editor->toPlainText(), lines.join(u'\n') + QStringLiteral(" пр"));
    }

    void disabledOrFailingProviderOffersNothing() {
        open_with(QStringLiteral("Мы "));
        // Switching completion off stops the question itself, not just the display, so the list of
        // calls stays empty after the pause.
        editor->set_completion_enabled(false);
        provider.answer = {QStringLiteral("привет")};
        type_text(editor.get(), QStringLiteral("пр"));
        QTest::qWait(150);
        QVERIFY(provider.calls.isEmpty());

        editor->set_completion_provider([](const QString&, const QString&) -> QStringList {
            throw std::runtime_error("model broken");
        });
        type_text(editor.get(), QStringLiteral("и"));
        QTest::qWait(150);
        QVERIFY(!editor->completion_popup_visible());
        QCOMPARE(editor->toPlainText(), QStringLiteral("Мы при"));

        editor->set_completion_provider(orvel::no_completions);
        type_text(editor.get(), QStringLiteral("в"));
        QTest::qWait(150);
        QVERIFY(!editor->completion_popup_visible());
    }

    // The list stands under the line being typed (above it only where the screen ends below)
    // and moves with the caret at every key, not only when the pause asks for new rows.
    void suggestionsStandClearOfTheLineAndFollowTheCaret_data() {
        QTest::addColumn<bool>("near_screen_bottom");
        QTest::newRow("room below the line") << false;
        QTest::newRow("line at the bottom of the screen") << true;
    }

    void suggestionsStandClearOfTheLineAndFollowTheCaret() {
        QFETCH(bool, near_screen_bottom);
        open_with(QStringLiteral("Мы "));
        const QRect room = editor->screen()->availableGeometry();
        // The editor is 400 pixels high, so placing its top 70 pixels above the lower edge of the
        // usable screen pushes most of it off screen. The first text line then has too little room
        // below it for six rows, and the list has to go above.
        editor->move(room.left() + 30, near_screen_bottom ? room.bottom() - 70 : room.top() + 30);
        // Moving a window may take effect later, when the window system has handled it. The
        // geometry below is meaningful only once the position has really been reached.
        QTRY_COMPARE(editor->pos().y(), near_screen_bottom ? room.bottom() - 70 : room.top() + 30);
        provider.answer = {QStringLiteral("приветливый"), QStringLiteral("привет"), QStringLiteral("приветствие"),
                           QStringLiteral("привёл"), QStringLiteral("приветливо"), QStringLiteral("приветственный")};
        type_text(editor.get(), QStringLiteral("пр"));
        QTRY_VERIFY(editor->completion_popup_visible());

        // A strip as wide as the viewport and as high as the caret, in screen coordinates like the
        // popup geometry. Testing against the full width means the list may not cover any part of
        // the line, not just the place of the caret.
        auto caret_line = [this] {
            const QRect caret = editor->cursorRect();
            return QRect(editor->viewport()->mapToGlobal(QPoint(0, caret.top())),
                         QSize(editor->viewport()->width(), caret.height()));
        };
        // Both rectangles are read anew at each call, since the caret and the list move with every
        // key. QRect's bottom() is the last row inside the rectangle, so the strict comparisons
        // mean that list and line share no pixel row.
        auto check_clear = [&] {
            const QRect popup = editor->completion_popup_geometry();
            const QRect line = caret_line();
            QVERIFY2(!popup.intersects(line), qPrintable(QStringLiteral("list %1,%2 %3x%4 over the line at %5..%6")
                                                              .arg(popup.x()).arg(popup.y()).arg(popup.width())
                                                              .arg(popup.height()).arg(line.top()).arg(line.bottom())));
            if (near_screen_bottom) {
                QVERIFY(popup.bottom() < line.top());
            } else {
                QVERIFY(popup.top() > line.bottom());
            }
            QVERIFY(room.contains(popup));
            // It starts at the caret, so the word being typed stays to its left.
            QCOMPARE(popup.left(), editor->viewport()->mapToGlobal(editor->cursorRect().topLeft()).x());
        };
        check_clear();
        for (const QChar letter : QStringLiteral("ивет")) {
            const int before = editor->completion_popup_geometry().left();
            type_text(editor.get(), QString(letter));
            // At once, before the pause asks for rows again.
            QVERIFY(editor->completion_popup_visible());
            // The list starts at the caret, so each added letter must push its left edge further
            // right. An edge that stays put would mean it waits for the next pause.
            QVERIFY(editor->completion_popup_geometry().left() > before);
            check_clear();
        }
        QTest::keyClick(editor.get(), Qt::Key_Backspace);
        QVERIFY(editor->completion_popup_visible());
        check_clear();
        // The word is "приве" by now. "приветливый" comes first in the answer and starts with
        // every fragment typed on the way, so Tab gives the same word whether or not the rows were
        // refreshed meanwhile.
        QTest::keyClick(editor.get(), Qt::Key_Tab);
        QCOMPARE(editor->toPlainText(), QStringLiteral("Мы приветливый "));
    }

    // What the provider reads is the text before the word up to the two words before it, also
    // across paragraphs; the rest of a long scene is not handed over at every pause.
    void providerReadsTheWordsBeforeTheCaret() {
        const QStringList lines(400, QStringLiteral("Мы идём домой."));
        open_with(lines.join(u'\n') + QStringLiteral("\nОн "));
        provider.answer = {QStringLiteral("подумал")};
        type_text(editor.get(), QStringLiteral("по"));
        QTRY_VERIFY(editor->completion_popup_visible());
        const QString context = provider.calls.last().first;
        QCOMPARE(provider.calls.last().second, QStringLiteral("по"));
        // About 6000 characters stand before the typed word, yet fewer than 200 may be handed
        // over. Checking the suffix both ways shows that the context holds at least the two words
        // before, and that it is an unbroken tail of the text with paragraph breaks given as "\n".
        QVERIFY(context.endsWith(QStringLiteral("домой.\nОн ")));
        QVERIFY((lines.join(u'\n') + QStringLiteral("\nОн ")).endsWith(context));
        QVERIFY(context.size() < 200);
    }

    void completionPrefixRule_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("russian") << "Мы пришли" << "пришли";
        // "ё" lies outside the unbroken а–я range in Unicode, so a rule written as that range
        // alone would cut the word here. The hyphen rows show the other border: kept between
        // letters, dropped in front of them.
        QTest::newRow("yo") << "ёлка" << "ёлка";
        QTest::newRow("hyphen inside") << "кто-ниб" << "кто-ниб";
        QTest::newRow("leading hyphen dropped") << "a --ab" << "ab";
        QTest::newRow("after digit") << "глава 5" << "";
        QTest::newRow("after punctuation") << "Да." << "";
        QTest::newRow("latin") << "the qu" << "qu";
        QTest::newRow("greek is no letter here") << "αβ" << "";
    }

    void completionPrefixRule() {
        QFETCH(QString, text);
        QFETCH(QString, prefix);
        QCOMPARE(orvel::completion_prefix(text), prefix);
    }

    void pasteDropsScriptsImagesAndUnsafeLinks() {
        TestEditor paste_target;
        paste_target.set_scene(QString());
        QMimeData data;
        // The sample mixes upper-case tags, unquoted attributes, a leading space before a scheme
        // and a scheme in mixed case, so matching has to ignore case and surrounding blanks. For
        // style, script, iframe and object the content has to go with the tag; for a refused link
        // only the target goes and its words stay.
        data.setHtml(QStringLiteral(
            "<html><head><STYLE>p { color: red }</STYLE></head><body>"
            "<p>Начало <b>жирное</b> <i>курсив</i> "
            "<a href=\"javascript:alert(1)\">злая</a> <a href=\"https://example.org/a\">добрая</a> "
            "<a href=\" JaVaScRiPt:alert(2)\">вторая</a> <a href=\"file:///etc/passwd\">файл</a> "
            "<a href=\"MAILTO:me@example.org\">почта</a> <a href=\"#local\">якорь</a></p>"
            "<script type=\"text/javascript\">\nalert('x')\n</script>"
            "<img src=\"/etc/hostname\"><IMG SRC=x /><iframe src=\"https://x\">рамка</iframe>"
            "<object data=\"x\">объект</object><p>конец</p></body></html>"));
        paste_target.insertFromMimeData(&data);

        const QString plain = paste_target.toPlainText();
        QVERIFY2(!plain.contains(u"alert"), qPrintable(plain));
        QVERIFY(!plain.contains(u"рамка"));
        QVERIFY(!plain.contains(u"объект"));
        // A text document stores an image as this one placeholder character, so its absence from
        // the plain text shows that no image was inserted.
        QVERIFY(!plain.contains(QChar::ObjectReplacementCharacter));
        QVERIFY(plain.contains(u"злая"));
        QVERIFY(plain.contains(u"конец"));

        QStringList links;
        bool bold_kept = false;
        bool italic_kept = false;
        for (const QTextFragment& fragment : fragments(paste_target.document())) {
            const QTextCharFormat format = fragment.charFormat();
            QVERIFY(!format.isImageFormat());
            // Red comes only from the pasted style block; finding it would mean the rule was
            // applied although its text is gone.
            QVERIFY(format.foreground().color() != QColor(Qt::red));
            if (format.isAnchor())
                links << format.anchorHref();
            if (fragment.text() == u"жирное")
                bold_kept = format.fontWeight() == 700;
            if (fragment.text() == u"курсив")
                italic_kept = format.fontItalic();
            // A link that lost its target must lose its look as well, or the words would still be
            // underlined like something to click.
            if (fragment.text() == u"злая")
                QVERIFY(!format.fontUnderline());
        }
        // Of six links two keep their target, in document order. The accepted mail address keeps
        // its capitals, so the scheme is compared without regard to case but the target is not
        // rewritten. The file link and the in-page anchor are dropped too.
        QCOMPARE(links, QStringList({QStringLiteral("https://example.org/a"), QStringLiteral("MAILTO:me@example.org")}));
        QVERIFY(bold_kept);
        QVERIFY(italic_kept);
    }

    void pasteOfMarkdownIsCleanedToo() {
        TestEditor paste_target;
        paste_target.set_scene(QString());
        QMimeData data;
        // Only the markdown format is set, with no HTML and no plain text beside it, so the paste
        // has to take the markdown route. Its images and links must be cleaned there as well,
        // while the link's words remain.
        data.setData(QStringLiteral("text/markdown"),
                     QStringLiteral("Текст ![x](file:///etc/hostname) [ссылка](javascript:void(0)) **да**").toUtf8());
        paste_target.insertFromMimeData(&data);
        QVERIFY(!paste_target.toPlainText().contains(QChar::ObjectReplacementCharacter));
        for (const QTextFragment& fragment : fragments(paste_target.document())) {
            QVERIFY(!fragment.charFormat().isImageFormat());
            QVERIFY(!fragment.charFormat().isAnchor());
        }
        QVERIFY(paste_target.toPlainText().contains(u"ссылка"));
    }

    void pasteOfPlainTextIsOrdinary() {
        TestEditor paste_target;
        paste_target.set_scene(QStringLiteral("А"));
        place_caret(paste_target, 1);
        QMimeData data;
        // Only plain text is offered, so the tags are characters the author copied and must appear
        // literally instead of turning into bold.
        data.setText(QStringLiteral("<b>не разметка</b>"));
        paste_target.insertFromMimeData(&data);
        QCOMPARE(paste_target.toPlainText(), QStringLiteral("А<b>не разметка</b>"));
    }

    void applyStyleClamps_data() {
        QTest::addColumn<int>("line_spacing");
        QTest::addColumn<int>("indent");
        QTest::addColumn<int>("spacing");
        QTest::addColumn<int>("padding");
        QTest::addColumn<QString>("background");
        QTest::addColumn<int>("expected_line_spacing");
        QTest::addColumn<int>("expected_indent");
        QTest::addColumn<int>("expected_spacing");
        QTest::addColumn<QString>("expected_padding");
        QTest::addColumn<QString>("expected_background");
        // The first and second rows show the limits: line spacing from 80, indent 0 to 120,
        // paragraph spacing 0 to 48, padding 12 to 120. "red" is not in hex form and falls back to
        // #111714, while the short "#ABC" is widened to "#aabbcc". Padding is expected as text
        // because it is read back from the style sheet.
        QTest::newRow("low values") << 50 << -3 << -5 << 5 << "red" << 80 << 0 << 0 << "12px" << "#111714";
        QTest::newRow("high values") << 400 << 200 << 90 << 500 << "#ABC" << 400 << 120 << 48 << "120px" << "#aabbcc";
        QTest::newRow("defaults") << 130 << 0 << 0 << 28 << "#111714" << 130 << 0 << 0 << "28px" << "#111714";
    }

    void applyStyleClamps() {
        QFETCH(int, line_spacing);
        QFETCH(int, indent);
        QFETCH(int, spacing);
        QFETCH(int, padding);
        QFETCH(QString, background);
        SceneEditor styled;
        EditorStyle style;
        // The family name goes into the style sheet between quotes, so a quote inside it would end
        // the string early and spoil the rules after it. It is expected to be removed, giving
        // "DejaVu Serif".
        style.family = QStringLiteral("Deja\"Vu Serif");
        style.size = 17;
        style.line_spacing = line_spacing;
        style.paragraph_indent = indent;
        style.paragraph_spacing = spacing;
        style.side_padding = padding;
        style.background = background;
        style.selection = QStringLiteral("#ffd600");
        styled.apply_style(style);
        // QTEST fetches the named expected column by itself, which is why these three have no
        // QFETCH above.
        QTEST(styled.line_spacing(), "expected_line_spacing");
        QTEST(styled.paragraph_indent(), "expected_indent");
        QTEST(styled.paragraph_spacing(), "expected_spacing");
        const QString sheet = styled.styleSheet();
        QFETCH(QString, expected_padding);
        QFETCH(QString, expected_background);
        QVERIFY2(sheet.contains(QStringLiteral("padding: 22px %1 34px %1").arg(expected_padding)), qPrintable(sheet));
        QVERIFY(sheet.contains(QStringLiteral("background: %1;").arg(expected_background)));
        QVERIFY(sheet.contains(QStringLiteral("font-family: \"DejaVu Serif\"")));
        QVERIFY(sheet.contains(QStringLiteral("font-size: 17pt")));
        QVERIFY(sheet.contains(QStringLiteral("selection-color: #000000")));  // contrast of the yellow
        QCOMPARE(styled.document()->defaultFont().pointSize(), 17);
    }

    void setSceneLoads() {
        SceneEditor loaded;
        // The spy covers every load in this test, and its count must still be zero at the end:
        // loading a scene is not an edit, and listeners to textChanged must not take it for one.
        QSignalSpy changed(&loaded, &QTextEdit::textChanged);
        // When both forms are given the rich one is shown and the plain one is not; the two texts
        // differ so that the result tells them apart.
        loaded.set_scene(QStringLiteral("простой текст"), QStringLiteral("<p>богатый <b>текст</b></p>"));
        QCOMPARE(loaded.toPlainText(), QStringLiteral("богатый текст"));
        QVERIFY(!loaded.isReadOnly());
        QCOMPARE(loaded.placeholderText(),
                 QStringLiteral("Начните писать эту сцену. Текст и оформление сохранятся автоматически…"));
        // An empty string is a scene without words yet and stays editable. Only std::nullopt,
        // further down, means that no scene is open and makes the editor read-only.
        loaded.set_scene(QStringLiteral(""));
        QVERIFY(loaded.toPlainText().isEmpty());
        QVERIFY(!loaded.isReadOnly());
        // Marks belong to the scene they were set for, so loading another must clear them;
        // otherwise old ranges would highlight unrelated words.
        loaded.set_comment_ranges({{1, 0, 3}});
        loaded.set_scene(QStringLiteral("снова"));
        QVERIFY(loaded.extraSelections().isEmpty());
        loaded.set_scene(std::nullopt);
        QVERIFY(loaded.isReadOnly());
        QVERIFY(loaded.toPlainText().isEmpty());
        QCOMPARE(changed.count(), 0);
    }

    void undoRedoStateFollowsNewScene() {
        SceneEditor loaded;
        loaded.show();
        QVERIFY(QTest::qWaitForWindowExposed(&loaded));
        loaded.set_scene(QStringLiteral("первая"));
        place_caret(loaded, 6);
        // The spies are attached after the first load, so what they record begins with the typing.
        // Each check reads the last value sent, which is what a button following the signal would
        // show.
        QSignalSpy undo(&loaded, &QTextEdit::undoAvailable);
        QSignalSpy redo(&loaded, &QTextEdit::redoAvailable);
        type_text(&loaded, QStringLiteral(" сцена"));
        QVERIFY(!undo.isEmpty());
        QCOMPARE(undo.last().first().toBool(), true);
        QTest::keyClick(&loaded, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(redo.last().first().toBool(), true);

        // At this point a redo step is waiting from the first scene. Loading must drop the history
        // and also announce it on both signals, or Ctrl+Z could bring text of one scene into
        // another.
        loaded.set_scene(QStringLiteral("вторая"));
        QCOMPARE(undo.last().first().toBool(), false);
        QCOMPARE(redo.last().first().toBool(), false);
        QVERIFY(!loaded.document()->isUndoAvailable());
    }

    void typewriterKeepsCaretCentred() {
        open_with(QString());
        QStringList lines;
        for (int i = 0; i < 200; ++i)
            lines << QStringLiteral("Строка номер %1").arg(i);
        editor->set_scene(lines.join(u'\n'));
        place_caret(*editor, 0);
        editor->set_typewriter(true);
        // On the first line there is nothing above to scroll in, so the caret cannot be centred
        // and the view stays at the top.
        QCOMPARE(editor->verticalScrollBar()->value(), 0);

        const int middle = int(editor->document()->findBlockByNumber(100).position());
        place_caret(*editor, middle);
        const int centre = editor->cursorRect().center().y();
        // One pixel of tolerance covers the halves lost when integer heights and rectangle centres
        // are divided by two.
        QVERIFY2(qAbs(centre - editor->viewport()->height() / 2) <= 1, qPrintable(QString::number(centre)));

        editor->set_typewriter(false);
        place_caret(*editor, 0);
        place_caret(*editor, int(editor->document()->findBlockByNumber(120).position()));
        QVERIFY(qAbs(editor->cursorRect().center().y() - editor->viewport()->height() / 2) > 1);
    }

    // A scene document that leaves the editor and comes back shows the lines it showed.
    void aDocumentComesBackWithItsView() {
        open_with(QString());
        QStringList lines;
        for (int i = 0; i < 400; ++i)
            lines << QStringLiteral("Строка номер %1").arg(i);
        editor->set_scene(lines.join(u'\n'));
        QScrollBar* bar = editor->verticalScrollBar();
        // Half of the range gives an offset that neither a fresh view nor a jump to the end would
        // produce by chance.
        bar->setValue(bar->maximum() / 2);
        const int top = bar->value();
        QVERIFY(top > 0);
        // Ownership passes to the test here and returns with std::move below. In between the
        // document has no editor, and the other scene has set the bar to 0, so the old offset can
        // come back only if it was kept for the document.
        std::unique_ptr<QTextDocument> parked = editor->release_scene_document();
        QVERIFY(parked);
        editor->set_scene(QStringLiteral("Другая сцена"));
        QCOMPARE(bar->value(), 0);
        editor->show_scene_document(std::move(parked));
        QCOMPARE(bar->value(), top);
    }

    // The caret comes back where the author left it: a view that shows it stays, a caret
    // outside the view comes to its middle, a position past the text goes to its end.
    void restoringTheCaret_data() {
        QTest::addColumn<int>("block");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("in view") << 3 << false;
        QTest::newRow("far below") << 250 << true;
        QTest::newRow("past the end") << -1 << true;
    }

    void restoringTheCaret() {
        QFETCH(int, block);
        QFETCH(bool, scrolls);
        open_with(QString());
        QStringList lines;
        for (int i = 0; i < 400; ++i)
            lines << QStringLiteral("Строка номер %1").arg(i);
        editor->set_scene(lines.join(u'\n'));
        // Block -1 stands for a position past any text. 2^40 does not fit an int, and cutting it
        // down to 32 bits would give 0, the start of the scene, so it must be limited to the end
        // before it is narrowed.
        const qint64 position = block < 0 ? qint64(1) << 40 : editor->document()->findBlockByNumber(block).position() + 3;
        editor->restore_caret(position);
        // characterCount() includes the paragraph separator that closes every document, so the
        // last place a caret can stand is one less.
        const int end = editor->document()->characterCount() - 1;
        QCOMPARE(editor->textCursor().position(), int(std::min<qint64>(position, end)));
        QCOMPARE(editor->verticalScrollBar()->value() > 0, scrolls);
        // The row past the end is left out: below the last line there is no text to scroll up, so
        // its caret can only be required to be in view, as the next check does for all rows.
        if (block > 0 && scrolls) {
            const int centre = editor->cursorRect().center().y();
            QVERIFY2(qAbs(centre - editor->viewport()->height() / 2) <= 2, qPrintable(QString::number(centre)));
        }
        QVERIFY(editor->viewport()->rect().contains(editor->cursorRect()));
    }

    void ctrlWheelRequestsZoom() {
        open_with(QString());
        QStringList lines(300, QStringLiteral("строка"));
        editor->set_scene(lines.join(u'\n'));
        // Away from the top the bar has room in both directions. With Ctrl held the wheel must
        // only send requests, +1 for a notch away and -1 for a notch towards the user, and leave
        // the offset at 50.
        editor->verticalScrollBar()->setValue(50);
        QSignalSpy zoom(editor.get(), &SceneEditor::zoom_requested);
        const QPointF at(20, 20);
        QWheelEvent away(at, editor->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                         Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(editor->viewport(), &away);
        QWheelEvent towards(at, editor->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                            Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(editor->viewport(), &towards);
        QCOMPARE(zoom.count(), 2);
        QCOMPARE(zoom.at(0).first().toInt(), 1);
        QCOMPARE(zoom.at(1).first().toInt(), -1);
        QCOMPARE(editor->verticalScrollBar()->value(), 50);

        // The same notch without Ctrl scrolls as usual and sends no request, so the modifier alone
        // decides.
        QWheelEvent plain(at, editor->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(editor->viewport(), &plain);
        QVERIFY(editor->verticalScrollBar()->value() > 50);
        QCOMPARE(zoom.count(), 2);
    }
};

// Supplies main() with a QApplication, which widgets need before they can be created. The
// generated moc file is included after it because the Q_OBJECT class is declared in this source
// file and not in a header.
QTEST_MAIN(TestSceneEditor)
#include "test_editor.moc"
