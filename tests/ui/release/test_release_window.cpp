// The cover, the art studio and the series page inside the studio: a picture the author sends
// to the cover shows there, the cover's font restyles the editor, and a book of the series
// opens in the studio.

#include "app/core/storage.h"
#include "app/ui/ai/art_studio_panel.h"
#include "app/ui/editor/editor.h"
#include "app/ui/release/cover_canvas.h"
#include "app/ui/release/publishing_panel.h"
#include "app/ui/release/series_panel.h"
#include "app/ui/theme/font_utils.h"
#include "app/ui/window/studio_tabs.h"
#include "ui/support/studio_fixture.h"

#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTextDocument>
#include <QtTest>

using namespace orvel;
using orvel::test::StudioFixture;

// Qt Test runs the private slots one after another. Each slot builds its own StudioFixture as a
// local, so the window and its open project are gone when the slot returns, and no slot may rely
// on what an earlier one left open.
class TestReleaseWindow : public QObject {
    Q_OBJECT

private slots:
    void art_goes_to_the_cover_page();
    void cover_page_font_restyles_the_editor();
    void series_page_opens_another_book();
};

namespace {

// A book whose art table holds a picture of its media/art folder («Туман») and a file there
// that is no picture («Пусто»).
QString book_with_art(StudioFixture& studio) {
    const QString folder = studio.folder(QStringLiteral("Книга"));
    test::make_book(folder, QStringLiteral("Книга"));
    QDir().mkpath(folder + QStringLiteral("/media/art"));
    const QString picture_file = folder + QStringLiteral("/media/art/a.png");
    QImage picture(60, 80, QImage::Format_RGB32);
    picture.fill(Qt::darkRed);
    picture.save(picture_file);
    // The name ends in .png and the file exists, but its bytes are text. That makes the failure
    // one of reading the picture, not of a missing file.
    const QString broken_file = folder + QStringLiteral("/media/art/b.png");
    QFile broken(broken_file);
    if (broken.open(QIODevice::WriteOnly)) broken.write("не картинка");
    broken.close();
    // This Storage serves only to fill the table. It is closed before the folder is returned, so
    // the studio later opens the book through a store of its own.
    Storage store(folder);
    store.add_art_asset(QStringLiteral("free"), 0, QStringLiteral("Туман"), QString(), picture_file);
    store.add_art_asset(QStringLiteral("free"), 0, QStringLiteral("Пусто"), QString(), broken_file);
    store.close();
    return folder;
}

// The empty braces mean no keyboard modifiers, and the click lands in the middle of the widget.
void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center()); }

// Takes the first row whose text contains the given string, so a caller must pass something no
// earlier row contains. The row is scrolled into view first because visualItemRect() is in
// viewport coordinates, and a click outside the viewport would miss it.
void click_row(QListWidget* list, const QString& text) {
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* item = list->item(row);
        if (!item->text().contains(text)) continue;
        list->scrollToItem(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
        return;
    }
    QFAIL(qPrintable(QStringLiteral("no row «%1»").arg(text)));
}

// Searches all descendants of the window; the result is null if there is no such child.
StudioTabs* tabs_of(StudioFixture& studio) { return studio.window().findChild<StudioTabs*>(); }

}  // namespace

void TestReleaseWindow::art_goes_to_the_cover_page() {
    StudioFixture studio({.width = 1440});
    studio.studio->open_project(book_with_art(studio));
    QVERIFY(studio.store());
    auto* art = studio.page<ArtStudioPanel>();
    auto* cover = studio.page<PublishingPanel>();
    QVERIFY(art && cover);
    QCOMPARE(cover->title_edit->text(), QStringLiteral("Книга"));
    QCOMPARE(art->gallery->count(), 2);
    studio.context().open_tab(art);
    click_row(art->gallery, QStringLiteral("Туман"));
    // Selecting a row alone must leave the cover untouched, so the background found further down
    // can only come from the button.
    QVERIFY(cover->canvas->background.isNull());
    // A click on a picture enables its marks.
    QVERIFY(art->cover_button->isEnabled());
    click(art->cover_button);
    QCOMPARE(tabs_of(studio)->currentWidget(), cover);
    QCOMPARE(studio.window().statusBar()->currentMessage(), QStringLiteral("Арт установлен фоном обложки"));
    // The size is that of the picture painted in book_with_art(), 60 by 80, so it reaches the
    // canvas unscaled.
    QCOMPARE(cover->canvas->background.size(), QSize(60, 80));

    // A picture the cover cannot read: its warning, and the page stays where it was.
    studio.context().open_tab(art);
    // Without this the success message of the first click could still be showing, and the check
    // that the status bar stays empty would prove nothing.
    studio.window().statusBar()->clearMessage();
    click_row(art->gallery, QStringLiteral("Пусто"));
    click(art->cover_button);
    QCOMPARE(tabs_of(studio)->currentWidget(), art);
    // The whole list is compared, so this also shows that the successful click before it raised no
    // prompt.
    QCOMPARE(studio.prompter->kinds(), QStringList{QStringLiteral("warning")});
    QCOMPARE(studio.prompter->asked[0].text, QStringLiteral("Не удалось открыть выбранный арт."));
    QVERIFY(studio.window().statusBar()->currentMessage().isEmpty());
    // The failed picture must not wipe the earlier one: the size is still that of «Туман».
    QCOMPARE(cover->canvas->background.size(), QSize(60, 80));
    QVERIFY(studio.window().close());
}

void TestReleaseWindow::cover_page_font_restyles_the_editor() {
    StudioFixture studio({.width = 1440});
    // A style value the cover page does not set in this test. It is put in before the page is
    // used, so that finding 150 afterwards shows the font was merged into the style and did not
    // replace it.
    studio.settings->data["editor_style"]["line_spacing"] = 150;
    auto* cover = studio.page<PublishingPanel>();
    QVERIFY(cover);
    studio.context().open_tab(cover);
    // last() needs a non-empty list, so the machine running the test must have at least one font
    // that readable_cyrillic_fonts() accepts.
    const QString family = readable_cyrillic_fonts().last();
    cover->font_combo->setCurrentText(family);
    // A spin box clamps values outside its range, so 23 has to lie within it for the checks below
    // to hold.
    cover->size_spin->setValue(23);
    click(cover->apply_font_button);
    QCOMPARE(studio.editor().document()->defaultFont().family(), family);
    QCOMPARE(studio.editor().document()->defaultFont().pointSize(), 23);
    const config::Json style = studio.settings->get_map("editor_style");
    QCOMPARE(style["size"].get<int>(), 23);
    QCOMPARE(style["line_spacing"].get<int>(), 150);
    // Stored in the settings file too.
    QCOMPARE(studio.settings_file()["editor_style"]["size"].get<int>(), 23);
}

void TestReleaseWindow::series_page_opens_another_book() {
    StudioFixture studio;
    // The first book is opened in the studio, while the second is only made on disk; the switch
    // between them is what is tested.
    const QString first = studio.open_new_book(QStringLiteral("first"), QStringLiteral("Первая"));
    const QString second = studio.folder(QStringLiteral("second"));
    test::make_book(second, QStringLiteral("Вторая"));
    auto* series = studio.page<SeriesPanel>();
    QVERIFY(series);
    QCOMPARE(studio.session().folder(), std::optional<QString>(first));
    // A double click on a book of the series list asks for its folder.
    emit series->project_requested(second);
    // QVERIFY returns from the slot on failure, which guards the dereference that follows.
    QVERIFY(studio.store());
    // Title and folder are checked separately: one comes from the opened store, the other from the
    // session, and both must have moved to the second book.
    QCOMPARE(studio.store()->get_meta(QStringLiteral("title")), QStringLiteral("Вторая"));
    QCOMPARE(studio.session().folder(), std::optional<QString>(second));
    QVERIFY(studio.window().close());
}

QTEST_MAIN(TestReleaseWindow)
#include "test_release_window.moc"
