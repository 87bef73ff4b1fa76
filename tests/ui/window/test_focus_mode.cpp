// Focus mode on a wide screen: a page's measure of text in the middle, no bars around it, and
// everything back as it was when the author leaves.

#include "ui/support/studio_fixture.h"

#include "app/ui/editor/editor_format_bar.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolBar>

using namespace orvel;
using orvel::test::StudioFixture;
using orvel::test::use_offscreen_screen;

namespace {

// Characters in the first line of the editor's first paragraph, as laid out now.
int first_line_length(SceneEditor& editor) {
    QCoreApplication::processEvents();
    const QTextBlock block = editor.document()->firstBlock();
    QTextLayout* layout = block.layout();
    if (!layout || layout->lineCount() == 0) return 0;
    return layout->lineAt(0).textLength();
}

QString long_paragraph() {
    QStringList words;
    for (int i = 0; i < 120; ++i) words << QStringLiteral("слово") << QStringLiteral("и") << QStringLiteral("ещё");
    return words.join(u' ');
}

}  // namespace

class TestFocusMode : public QObject {
    Q_OBJECT
private slots:
    void focus_mode_keeps_a_measure_and_hides_the_bars_data();
    void focus_mode_keeps_a_measure_and_hides_the_bars();
};

void TestFocusMode::focus_mode_keeps_a_measure_and_hides_the_bars_data() {
    QTest::addColumn<bool>("toolbar");  // the toolbar as the author left it before the mode
    QTest::addColumn<QString>("leave");  // the key that leaves the mode
    QTest::newRow("F11 twice") << true << "F11";
    QTest::newRow("Esc leaves") << true << "Esc";
    QTest::newRow("toolbar hidden before") << false << "F11";
}

void TestFocusMode::focus_mode_keeps_a_measure_and_hides_the_bars() {
    QFETCH(bool, toolbar);
    QFETCH(QString, leave);
    StudioFixture shell({.simple_mode = false, .screen_size = true});
    shell.show(1600, 1000);
    shell.open_new_book(QStringLiteral("book"), QStringLiteral("Книга"), long_paragraph());
    QVERIFY(shell.store());
    shell.context().open_scene(shell.store()->scenes(shell.store()->chapters().at(0).id()).at(0).id());
    QTRY_VERIFY(shell.editor().toPlainText().startsWith(QStringLiteral("слово")));
    QTRY_VERIFY(shell.editor().isVisible());
    auto* bar = shell.window().findChild<QToolBar*>();
    auto* format = shell.window().findChild<EditorFormatBar*>();
    QVERIFY(bar && format);
    bar->setVisible(toolbar);
    QVERIFY(format->isVisible());
    const QWidget* surface = shell.editor().parentWidget();
    const int beside_before = surface->width() - shell.editor().width();

    shell.editor().setFocus();
    QTest::keyClick(&shell.editor(), Qt::Key_F11);
    QVERIFY(shell.action("focus_mode")->isChecked());
    QTRY_VERIFY(shell.window().isFullScreen());
    QTRY_VERIFY(!shell.window().statusBar()->isVisible());
    QVERIFY(!bar->isVisible());
    QVERIFY(!format->isVisible());
    QVERIFY(!shell.window().menuBar()->isVisible());
    // A book page's measure, not the screen's: about seventy characters, in the middle.
    const int measure = first_line_length(shell.editor());
    QVERIFY2(measure >= 55 && measure <= 80, qPrintable(QString::number(measure)));
    const QRect editor = shell.editor().geometry();
    QVERIFY(editor.width() + 400 < surface->width());
    QVERIFY2(qAbs(editor.center().x() - surface->rect().center().x()) <= 2,
             qPrintable(QStringLiteral("%1 in %2").arg(editor.center().x()).arg(surface->rect().center().x())));

    if (leave == QLatin1String("Esc")) QTest::keyClick(&shell.editor(), Qt::Key_Escape);
    else QTest::keyClick(&shell.editor(), Qt::Key_F11);
    QVERIFY(!shell.action("focus_mode")->isChecked());
    QTRY_VERIFY(!shell.window().isFullScreen());
    QTRY_VERIFY(shell.window().statusBar()->isVisible());
    QCOMPARE(bar->isVisible(), toolbar);
    QVERIFY(format->isVisible());
    QVERIFY(shell.window().menuBar()->isVisible());
    // The editor takes the surface's whole width again, beside the usual margins.
    QTRY_COMPARE(surface->width() - shell.editor().width(), beside_before);
    QVERIFY(first_line_length(shell.editor()) > measure);
}

int main(int argc, char** argv) {
    // One wide offscreen screen, where a line across the whole width runs past 140 characters.
    QTemporaryDir dir;
    if (!use_offscreen_screen(dir, "wide", 1600, 1000)) return 1;
    QApplication app(argc, argv);
    TestFocusMode test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_focus_mode.moc"
