// A scene document shown again keeps its laid-out lines only while they are still right:
// at the same width it is not laid out a second time, at any other width or font it is.

#include "app/ui/editor/editor.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest>

using namespace orvel;

namespace {

QString long_scene() {
    QStringList paragraphs;
    for (int i = 0; i < 300; ++i)
        paragraphs << QStringLiteral("Абзац %1: долгая дорога шла через поле, лес и реку, и никто не знал, "
                                     "куда она приведёт путника к вечеру.")
                          .arg(i);
    return paragraphs.join(u'\n');
}

int lines_of_last_paragraph(const QTextDocument* doc) {
    const QTextLayout* layout = doc->lastBlock().layout();
    return layout ? layout->lineCount() : 0;
}

// The width every line of the paragraph was broken for.
qreal line_width(const QTextBlock& block) {
    const QTextLayout* layout = block.layout();
    return layout && layout->lineCount() ? layout->lineAt(0).width() : -1;
}

void caret_to_end(SceneEditor& editor) {
    QTextCursor caret = editor.textCursor();
    caret.movePosition(QTextCursor::End);
    editor.setTextCursor(caret);
    editor.ensureCursorVisible();
}

}  // namespace

class TestSceneLayout : public QObject {
    Q_OBJECT

private slots:
    void shown_again_keeps_only_lines_that_still_fit_data();
    void shown_again_keeps_only_lines_that_still_fit();
};

void TestSceneLayout::shown_again_keeps_only_lines_that_still_fit_data() {
    QTest::addColumn<int>("width_while_away");
    QTest::addColumn<int>("font_size_while_away");
    QTest::addColumn<bool>("long_scene_before");
    QTest::addColumn<bool>("kept");
    QTest::newRow("same width and font: kept") << 700 << 16 << true << true;
    QTest::newRow("window narrower meanwhile") << 380 << 16 << true << false;
    QTest::newRow("wider meanwhile") << 1000 << 16 << true << false;
    QTest::newRow("larger font meanwhile") << 700 << 24 << true << false;
    // No scroll bar to hold: shown first at the full width, then narrowed by the scroll bar
    // back to the width the lines were made for, which they no longer have.
    QTest::newRow("after a short scene") << 700 << 16 << false << false;
}

void TestSceneLayout::shown_again_keeps_only_lines_that_still_fit() {
    QFETCH(int, width_while_away);
    QFETCH(int, font_size_while_away);
    QFETCH(bool, long_scene_before);
    QFETCH(bool, kept);
    const auto style = [](int size) {
        EditorStyle look;
        look.family = QStringLiteral("DejaVu Serif");
        look.size = size;
        return look;
    };
    SceneEditor editor;
    editor.apply_style(style(16));
    editor.resize(700, 500);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    editor.set_scene(long_scene());
    caret_to_end(editor);
    const int lines_before = lines_of_last_paragraph(editor.document());
    QVERIFY(lines_before > 0);

    auto away = editor.release_scene_document();
    QVERIFY(away);
    editor.set_scene(QStringLiteral("Другая сцена."));
    editor.resize(width_while_away, 500);
    editor.apply_style(style(font_size_while_away));
    QApplication::processEvents();
    QTextDocument* doc = away.get();
    // A long scene has the scroll bar on when the editor swaps documents, a short one has not.
    editor.set_scene(long_scene_before ? long_scene() : QStringLiteral("Коротко."));
    QVERIFY(editor.release_scene_document());
    editor.show_scene_document(std::move(away));
    QCOMPARE(editor.document(), doc);
    // Before anything asks for the end of the scene: kept lines are there, dropped ones are not.
    QCOMPARE(lines_of_last_paragraph(doc) > 0, kept);

    // Whatever was kept or laid out anew is what a fresh reading at this width and font makes.
    caret_to_end(editor);
    const int lines_now = lines_of_last_paragraph(doc);
    const QRectF end_now = editor.document()->documentLayout()->blockBoundingRect(doc->lastBlock());
    const qreal first_width = line_width(doc->firstBlock());
    const qreal last_width = line_width(doc->lastBlock());
    editor.set_scene(long_scene());
    caret_to_end(editor);
    QCOMPARE(first_width, line_width(editor.document()->firstBlock()));
    QCOMPARE(last_width, line_width(editor.document()->lastBlock()));
    QCOMPARE(lines_now, lines_of_last_paragraph(editor.document()));
    QCOMPARE(end_now, editor.document()->documentLayout()->blockBoundingRect(editor.document()->lastBlock()));
    if (kept) QCOMPARE(lines_now, lines_before);

    // A short scene after a long one: the scroll bar held across the swap goes again.
    QVERIFY(editor.release_scene_document());
    editor.set_scene(QStringLiteral("Коротко."));
    QApplication::processEvents();
    QCOMPARE(editor.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QVERIFY(!editor.verticalScrollBar()->isVisible());
}

QTEST_MAIN(TestSceneLayout)
#include "test_scene_layout.moc"
