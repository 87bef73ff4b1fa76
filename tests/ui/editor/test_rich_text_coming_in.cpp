// Rich text the editor did not write, held to the shapes it does write: a stored scene with
// tables nested twenty deep opens with them cut to three levels and every word kept, and a
// paste of the same is cleaned the same way. (What the opening costs is in bench_editor.)

#include "app/ui/editor/editor.h"

#include <QApplication>
#include <QMimeData>
#include <QTest>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

using orvel::SceneEditor;

namespace {

// Makes the protected paste handler public, so a test can paste prepared data without touching the
// system clipboard.
class TestEditor : public SceneEditor {
public:
    using SceneEditor::insertFromMimeData;
};

// Each table has one row with two cells: a numbered word, then the next table. The tables are
// closed only after the innermost text, so a depth of 20 gives 20 tables inside one another with a
// word at every level.
QString nested_tables(int depth) {
    QString html = QStringLiteral("<p>До таблиц.</p>");
    for (int i = 0; i < depth; ++i)
        html += QStringLiteral("<table border=\"1\" cellpadding=\"2\"><tr><td>ячейка %1</td><td>").arg(i + 1);
    html += QStringLiteral("самая глубокая");
    for (int i = 0; i < depth; ++i)
        html += QStringLiteral("</td></tr></table>");
    return html + QStringLiteral("<p>После таблиц.</p>");
}

// Counts the tables on the deepest branch below the frame, including the frame itself. Frames that
// are not tables, such as the root, add nothing.
int table_depth(QTextFrame* frame) {
    int deepest = 0;
    for (QTextFrame* child : frame->childFrames())
        deepest = std::max(deepest, table_depth(child));
    return deepest + (qobject_cast<QTextTable*>(frame) ? 1 : 0);
}

// Expects the text of nested_tables(20). A failed check returns from this helper only, and the
// calling test goes on though it is already marked as failed.
void verify_all_words(const QString& plain) {
    QVERIFY(plain.startsWith(QStringLiteral("До таблиц.")));
    // The line break after the number keeps "ячейка 1" from being found inside "ячейка 10".
    for (int i = 1; i <= 20; ++i)
        QVERIFY2(plain.contains(QStringLiteral("ячейка %1\n").arg(i)), qPrintable(QString::number(i)));
    QVERIFY(plain.contains(QStringLiteral("самая глубокая")));
    QVERIFY(plain.contains(QStringLiteral("После таблиц.")));
}

}  // namespace

class TestRichTextComingIn : public QObject {
    Q_OBJECT

private slots:
    void storedSceneWithDeepTablesOpensCut() {
        TestEditor editor;
        editor.resize(900, 700);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        // The plain text differs from the HTML on purpose: the words checked below can only come
        // from the HTML.
        editor.set_scene(QStringLiteral("старый текст"),
                         QStringLiteral("<html><body>") + nested_tables(20) + QStringLiteral("</body></html>"));
        QApplication::processEvents();
        QCOMPARE(table_depth(editor.document()->rootFrame()), 3);
        verify_all_words(editor.toPlainText());
        QVERIFY(!editor.isReadOnly());
        // The storage form holds the cut tables, so the next opening reads them as shown.
        QTextDocument stored;
        // Read into a bare QTextDocument, which does none of the editor's cutting, so the depth
        // found is that of the stored HTML itself.
        stored.setHtml(editor.storage_html());
        QCOMPARE(table_depth(stored.rootFrame()), 3);
    }

    // Lengths near the layout's fixed-point limit: without the bound, Qt lays such a table
    // out forever.
    void tableLengthsAreBounded_data() {
        // Each row puts the same huge length in a different place: two attributes of the table,
        // the style of a cell and the margin of the table.
        QTest::addColumn<QString>("html");
        QTest::newRow("cell spacing") << QStringLiteral("<table cellspacing=\"100000000\"><tr><td>ячейка</td></tr></table>");
        QTest::newRow("cell padding") << QStringLiteral("<table cellpadding=\"100000000\"><tr><td>ячейка</td></tr></table>");
        QTest::newRow("padding of a cell")
            << QStringLiteral("<table><tr><td style=\"padding:100000000px\">ячейка</td></tr></table>");
        QTest::newRow("margin of a table")
            << QStringLiteral("<table style=\"margin-top:100000000px\"><tr><td>ячейка</td></tr></table>");
    }

    void tableLengthsAreBounded() {
        QFETCH(QString, html);
        // Opening a stored scene and pasting are separate ways in, so each gets the same HTML in
        // an editor of its own.
        for (const bool pasted : {false, true}) {
            TestEditor editor;
            editor.resize(900, 700);
            editor.show();
            QVERIFY(QTest::qWaitForWindowExposed(&editor));
            if (pasted) {
                editor.set_scene(QString());
                QMimeData data;
                data.setHtml(html);
                editor.insertFromMimeData(&data);
            } else {
                editor.set_scene(QString(), QStringLiteral("<html><body>") + html + QStringLiteral("</body></html>"));
            }
            // Paints at once, which needs the finished layout. An unbounded length would hang here
            // instead of failing a check.
            editor.repaint();
            QApplication::processEvents();
            QVERIFY(editor.toPlainText().contains(QStringLiteral("ячейка")));
            const QList<QTextFrame*> frames = editor.document()->rootFrame()->childFrames();
            QCOMPARE(frames.size(), 1);
            auto* table = qobject_cast<QTextTable*>(frames.first());
            QVERIFY(table);
            const QTextTableFormat format = table->format();
            // One check serves all the rows: a length that the row does not set stays small and
            // passes.
            QVERIFY(format.cellSpacing() <= 1000 && format.cellPadding() <= 1000 && format.topMargin() <= 1000);
            // Padding from a cell's style is kept in the format of the cell, not of the table, so
            // it needs a bound of its own.
            QVERIFY(table->cellAt(0, 0).format().toTableCellFormat().topPadding() <= 1000);
        }
    }

    void pasteOfDeepTablesIsCut() {
        TestEditor editor;
        editor.set_scene(QString());
        QMimeData data;
        // The 5000 unclosed div elements add deep nesting that has nothing to do with tables. The
        // word after them shows that the paste was read to its end.
        data.setHtml(QStringLiteral("<html><body>") + nested_tables(20) + QStringLiteral("<div>").repeated(5000) +
                     QStringLiteral("конец"));
        editor.insertFromMimeData(&data);
        QCOMPARE(table_depth(editor.document()->rootFrame()), 3);
        verify_all_words(editor.toPlainText());
        QVERIFY(editor.toPlainText().endsWith(QStringLiteral("конец")));
    }
};

QTEST_MAIN(TestRichTextComingIn)
#include "test_rich_text_coming_in.moc"
