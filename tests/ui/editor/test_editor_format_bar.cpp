// The formatting bar: its shortcuts act only on the focused editor surface, and its
// controls follow the format at the caret.

#include "app/ui/editor/editor.h"
#include "app/ui/editor/editor_format_bar.h"
#include "app/ui/editor/font_family_chooser.h"
#include "test_editor_typing.h"

#include <QComboBox>
#include <QAbstractItemView>
#include <QApplication>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

using orvel::EditorFormatBar;
using orvel::FontFamilyChooser;
using orvel::SceneEditor;

namespace {

// charFormat() answers for the character before the cursor, so the cursor is placed one past the
// wanted character. format_at(editor, 7) sets the cursor to 8 and reads character 7, the space
// before the last word of the scene set in init().
QTextCharFormat format_at(SceneEditor& editor, int position) {
    QTextCursor cursor(editor.document());
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

// Equal start and end give a bare caret with nothing selected. The local cursor is a separate
// object, so the widget moves only at setTextCursor(), and that is the caret move the bar follows
// in these tests.
void select(SceneEditor& editor, int start, int end) {
    QTextCursor cursor(editor.document());
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    editor.setTextCursor(cursor);
}

}  // namespace

// Each test drives a real window holding a search field, the bar and the editor, because the
// shortcuts depend on which widget has focus. QtTest calls init() and cleanup() around every data
// row as well, so no formatting carries over between rows.
class TestEditorFormatBar : public QObject {
    Q_OBJECT

private:
    // The one owner of the fixture. The three raw pointers below are children of this window, so
    // they are valid from init() to cleanup() and must not be deleted by hand.
    std::unique_ptr<QWidget> window;
    SceneEditor* editor = nullptr;
    EditorFormatBar* bar = nullptr;
    QLineEdit* search = nullptr;

private slots:
    // The text is twelve characters: the first word fills 0 to 4, and the last starts at 8. The
    // tests rely on these positions, so another text here means new numbers in them.
    void init() {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        search = new QLineEdit(window.get());
        editor = new SceneEditor(window.get());
        bar = new EditorFormatBar(editor, window.get());
        layout->addWidget(search);
        layout->addWidget(bar);
        layout->addWidget(editor);
        window->resize(800, 500);
        window->show();
        // Widgets receive keyboard focus only in an active window, so the focus checks in the
        // tests would time out without this wait.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        editor->set_scene(QStringLiteral("Слово и дело"));
        // A new bar starts disabled, as construction() checks, and a disabled one ignores its
        // shortcuts, so it is switched on here before the controls read the caret.
        bar->setEnabled(true);
        bar->refresh();
    }

    void cleanup() { window.reset(); }

    // A second bar on the same editor shows the state before anything enables it. The order of the
    // styles matters beyond this test, as styleChooserApplies() picks its entry by number.
    void construction() {
        EditorFormatBar fresh(editor);
        QVERIFY(!fresh.isEnabled());
        QCOMPARE(fresh.objectName(), QStringLiteral("editorFormatBar"));
        QCOMPARE(fresh.style_chooser()->count(), 6);
        QCOMPARE(fresh.style_chooser()->itemText(3), QStringLiteral("Цитата"));
        QCOMPARE(fresh.style_chooser()->itemData(5).toString(), QStringLiteral("letter"));
        QCOMPARE(fresh.bold_button()->accessibleName(), QStringLiteral("Полужирный"));
        QCOMPARE(fresh.bold_button()->toolTip(), QStringLiteral("Полужирный (Ctrl+B)"));
        QCOMPARE(fresh.findChildren<QToolButton*>(QStringLiteral("formatButton")).size(), 17);
        QCOMPARE(fresh.findChildren<QFrame*>(QStringLiteral("formatSeparator")).size(), 2);
    }

    // The property name selects a branch of the has() lambda in the test, where a name other than
    // bold or italic falls through to underline.
    void shortcutsActOnlyOnTheFocusedEditor_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("property");
        QTest::newRow("bold") << int(Qt::Key_B) << "bold";
        QTest::newRow("italic") << int(Qt::Key_I) << "italic";
        QTest::newRow("underline") << int(Qt::Key_U) << "underline";
    }

    void shortcutsActOnlyOnTheFocusedEditor() {
        QFETCH(int, key);
        QFETCH(QString, property);
        const auto has = [&](const QTextCharFormat& f) {
            if (property == u"bold")
                return f.fontWeight() == 700;
            if (property == u"italic")
                return f.fontItalic();
            return f.fontUnderline();
        };
        // The selection stays on the first word while the search field has focus, so a shortcut
        // that leaked through would show at character 0.
        select(*editor, 0, 5);

        search->setFocus();
        QTRY_VERIFY(search->hasFocus());
        QTest::keyClick(search, Qt::Key(key), Qt::ControlModifier);
        QVERIFY(!has(format_at(*editor, 0)));

        editor->setFocus();
        QTRY_VERIFY(editor->hasFocus());
        QTest::keyClick(editor, Qt::Key(key), Qt::ControlModifier);
        QVERIFY(has(format_at(*editor, 0)));
        QVERIFY(!has(format_at(*editor, 7)));
        QCOMPARE(editor->toPlainText(), QStringLiteral("Слово и дело"));

        // Pressed again it toggles back.
        QTest::keyClick(editor, Qt::Key(key), Qt::ControlModifier);
        QVERIFY(!has(format_at(*editor, 0)));

        // The format is off at this point, so a shortcut still alive on the disabled bar would
        // switch it on and fail the check.
        bar->setEnabled(false);
        QTest::keyClick(editor, Qt::Key(key), Qt::ControlModifier);
        QVERIFY(!has(format_at(*editor, 0)));
    }

    void controlsFollowTheCaret() {
        select(*editor, 0, 5);
        editor->set_bold(true);
        editor->set_font_size(20);
        editor->set_text_color(QColor(QStringLiteral("#112233")));
        // A bare caret at 2 sits inside the formatted word, where the controls must pick up bold,
        // 20 and the colour; at 9 it is in plain text and they must let go of them.
        select(*editor, 2, 2);
        QVERIFY(bar->bold_button()->isChecked());
        QCOMPARE(bar->size_chooser()->currentText(), QStringLiteral("20"));
        QVERIFY(bar->color_button()->styleSheet().contains(QStringLiteral("3px solid #112233")));
        select(*editor, 9, 9);
        QVERIFY(!bar->bold_button()->isChecked());
        QVERIFY(bar->color_button()->styleSheet().isEmpty());

        editor->apply_block_style(QStringLiteral("heading"));
        select(*editor, 10, 10);
        QCOMPARE(bar->style_chooser()->currentData().toString(), QStringLiteral("heading"));
        editor->apply_block_style(QStringLiteral("quote"));
        select(*editor, 9, 9);
        QCOMPARE(bar->style_chooser()->currentText(), QStringLiteral("Цитата"));
    }

    // The boxes name the font on the page; following the caret writes nothing into the text.
    void boxesNameTheFontOnThePage_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("size");
        QTest::newRow("stored scene") << "stored" << "DejaVu Serif" << "17";
        QTest::newRow("after a zoom") << "zoom" << "DejaVu Serif" << "18";
        QTest::newRow("run with its own font") << "own font" << "Noto Sans" << "11";
        QTest::newRow("caret back outside the run") << "outside run" << "DejaVu Serif" << "17";
    }

    // Each row compares both boxes with what is displayed at the caret. Text without a font of its
    // own takes family and size from apply_style(); only the run formatted in the test has its
    // own.
    void boxesNameTheFontOnThePage() {
        QFETCH(QString, situation);
        QFETCH(QString, family);
        QFETCH(QString, size);
        orvel::EditorStyle look;
        look.family = QStringLiteral("DejaVu Serif");
        look.size = 17;
        editor->apply_style(look);

        // What the store holds: no display font anywhere in it.
        SceneEditor writer;
        writer.set_scene(QStringLiteral("Первый абзац сцены.\nВторой абзац."));
        const QString stored = writer.storage_html();
        editor->set_scene(QStringLiteral("unused"), stored);
        bar->refresh();
        QCOMPARE(editor->toPlainText(), QStringLiteral("Первый абзац сцены.\nВторой абзац."));

        if (situation == u"own font" || situation == u"outside run") {
            // Characters 0 to 5 are the first word; 3 is inside that run, and 25 is in the second
            // paragraph, which starts at 20.
            select(*editor, 0, 6);
            editor->set_font_family(QStringLiteral("Noto Sans"));
            editor->set_font_size(11);
            select(*editor, 3, 3);
            if (situation == u"outside run")
                select(*editor, 25, 25);
        } else {
            select(*editor, 25, 25);
        }
        // The style changes after the caret has settled, and no refresh() is called here, so the
        // size box has to react to the style itself to show 18.
        if (situation == u"zoom") {
            look.size = 18;
            editor->apply_style(look);
        }
        const QString before = editor->storage_html();

        QCOMPARE(bar->font_chooser()->currentFont().family(), family);
        QCOMPARE(bar->size_chooser()->currentText(), size);
        // Following the caret did not format the text it passed through.
        QCOMPARE(editor->storage_html(), before);
        // Character 22 is in the second paragraph, which no row formats, so a font property there
        // could only have leaked in from the display.
        QVERIFY(!format_at(*editor, 22).hasProperty(QTextFormat::FontFamilies));
        QVERIFY(!format_at(*editor, 22).hasProperty(QTextFormat::FontPointSize));
    }

    // The chooser shows the family on the page alone until the author opens it or goes into its
    // field; then it lists the installed families, and a click on a row or a typed name formats
    // the selection.
    void fontChooserListsFamiliesWhenOpened_data() {
        QTest::addColumn<bool>("typed");
        QTest::newRow("row clicked") << false;
        QTest::newRow("name typed") << true;
    }

    void fontChooserListsFamiliesWhenOpened() {
        QFETCH(bool, typed);
        orvel::EditorStyle look;
        look.family = QStringLiteral("DejaVu Serif");
        look.size = 17;
        editor->apply_style(look);
        select(*editor, 0, 5);
        FontFamilyChooser* chooser = bar->font_chooser();
        QVERIFY(!chooser->families_listed());
        QCOMPARE(chooser->count(), 1);
        QCOMPARE(chooser->currentText(), QStringLiteral("DejaVu Serif"));
        const QString wanted = QStringLiteral("Noto Sans");
        // The test needs this family on the machine; failing here tells a missing font apart from
        // a broken chooser.
        QVERIFY(QFontDatabase::families().contains(wanted));

        if (typed) {
            QTest::mouseClick(chooser->lineEdit(), Qt::LeftButton);
            QTRY_VERIFY(chooser->hasFocus());
            QVERIFY(chooser->families_listed());
            chooser->lineEdit()->selectAll();
            QTest::keyClicks(chooser->lineEdit(), wanted);
            QTest::keyClick(chooser->lineEdit(), Qt::Key_Return);
        } else {
            // The arrow at the right end opens the list.
            QTest::mouseClick(chooser, Qt::LeftButton, {}, QPoint(chooser->width() - 6, chooser->height() / 2));
            QAbstractItemView* list = chooser->view();
            QTRY_VERIFY(list->isVisible());
            QVERIFY(chooser->families_listed());
            QVERIFY(chooser->count() > 1);
            QCOMPARE(chooser->currentText(), QStringLiteral("DejaVu Serif"));
            QCOMPARE(list->currentIndex().data().toString(), QStringLiteral("DejaVu Serif"));
            const int row = chooser->findText(wanted);
            QVERIFY(row >= 0);
            const QModelIndex index = chooser->model()->index(row, 0);
            // visualRect() is in viewport coordinates, so the row has to be scrolled into view for
            // the click below to hit it.
            list->scrollTo(index);
            // The list ignores the release of the click that opened it for a double-click's time.
            QTest::qWait(QApplication::doubleClickInterval() + 50);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
            QTRY_VERIFY(!list->isVisible());
        }
        QCOMPARE(chooser->currentText(), wanted);
        QCOMPARE(format_at(*editor, 0).fontFamilies().toStringList(), QStringList{wanted});
        QVERIFY(!format_at(*editor, 7).hasProperty(QTextFormat::FontFamilies));

        // Following the caret back into plain text shows the page's family again.
        select(*editor, 9, 9);
        QCOMPARE(chooser->currentText(), QStringLiteral("DejaVu Serif"));
        select(*editor, 2, 2);
        QCOMPARE(chooser->currentText(), wanted);
    }

    // Entry 4 is the epigraph. Changing the index from code is enough to apply it, and a caret
    // with no selection styles its whole paragraph.
    void styleChooserApplies() {
        select(*editor, 3, 3);
        bar->style_chooser()->setCurrentIndex(4);
        QCOMPARE(editor->document()->firstBlock().blockFormat().leftMargin(), 90.0);
        QCOMPARE(orvel::recognize_block_style(editor->document()->firstBlock().blockFormat()),
                 QStringLiteral("epigraph"));
    }

    // The size is applied on each keystroke that yields an accepted number, with a comma as
    // decimal sign. The field must keep the text as typed: rewriting it while 12,5 is half entered
    // would break the rest of the input.
    void sizeChooserReadsTypedSizes() {
        select(*editor, 0, 5);
        QLineEdit* field = bar->size_chooser()->lineEdit();
        field->clear();
        QTest::keyClicks(field, QStringLiteral("12,5"));
        QCOMPARE(field->text(), QStringLiteral("12,5"));
        QCOMPARE(format_at(*editor, 0).fontPointSize(), 12.5);

        select(*editor, 8, 12);
        field->clear();
        QTest::keyClicks(field, QStringLiteral("4,5"));
        QVERIFY(!format_at(*editor, 9).hasProperty(QTextFormat::FontPointSize));
        field->clear();
        QTest::keyClicks(field, QStringLiteral("97"));
        QCOMPARE(format_at(*editor, 9).fontPointSize(), 9.0);  // "9" alone was a size; 97 is not
    }

    void insertMenuEntries() {
        auto buttons = bar->findChildren<QToolButton*>(QStringLiteral("formatButton"));
        QToolButton* insert = nullptr;
        for (QToolButton* button : buttons)
            if (button->toolTip() == QStringLiteral("Вставить"))
                insert = button;
        QVERIFY(insert && insert->menu());
        const QList<QAction*> actions = insert->menu()->actions();
        QCOMPARE(actions.size(), 6);
        QCOMPARE(actions[0]->text(), QStringLiteral("Разделитель сцены"));
        QVERIFY(actions[2]->isSeparator());
        select(*editor, 5, 5);
        // Entry 5 puts a pair of quotation marks at 5 and leaves the caret behind both, at 7,
        // which is where the dash of entry 3 then goes.
        actions[5]->trigger();
        QCOMPARE(editor->toPlainText(), QStringLiteral("Слово«» и дело"));
        QCOMPARE(editor->textCursor().position(), 7);
        actions[3]->trigger();
        QCOMPARE(editor->toPlainText(), QStringLiteral("Слово«»\u2014 и дело"));
    }
};

QTEST_MAIN(TestEditorFormatBar)
#include "test_editor_format_bar.moc"
