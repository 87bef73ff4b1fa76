/*
 * Checks that a picture recorded in a book's storage can be found and reached through the command
 * palette. The book is built on disk and its storage closed before the fixture's window opens it.
 * The test first inspects the palette entry directly, then takes the user's route to it: shortcut,
 * search text, Return. That route must end on the art page.
 */
#include "ui/support/studio_fixture.h"

#include "app/core/storage.h"
#include "app/ui/ai/art_studio_panel.h"
#include "app/ui/editor/editor.h"
#include "app/ui/release/cover_canvas.h"
#include "app/ui/release/publishing_panel.h"
#include "app/ui/theme/font_utils.h"
#include "app/ui/window/command_palette.h"
#include "app/ui/window/palette_commands.h"
#include "app/ui/window/studio_tabs.h"

#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTextDocument>

using namespace orvel;
using orvel::test::StudioFixture;

class TestMainWindowArt : public QObject {
    Q_OBJECT

private slots:
    void palette_lists_the_books_art();
};

namespace {

// A book whose art table holds one picture of its media/art folder.
QString book_with_art(StudioFixture& shell, const QString& title, const QString& prompt) {
    const QString folder = shell.dir.filePath(QStringLiteral("Книга"));
    test::make_book(folder, QStringLiteral("Книга"));
    QDir().mkpath(folder + QStringLiteral("/media/art"));
    const QString file = folder + QStringLiteral("/media/art/a.png");
    QImage picture(60, 80, QImage::Format_RGB32);
    picture.fill(Qt::darkRed);
    picture.save(file);
    Storage store(folder);
    store.add_art_asset(QStringLiteral("free"), 0, title, prompt, file);
    // Released here because the caller opens the same folder in the window.
    store.close();
    return folder;
}

}  // namespace

void TestMainWindowArt::palette_lists_the_books_art() {
    StudioFixture shell({.width = 1440});
    shell.studio->open_project(book_with_art(shell, QStringLiteral("Туманный берег"), QStringLiteral("  Берег   в тумане  ")));
    QVERIFY(shell.store());
    const QList<PaletteEntry> entries = shell.controller<PaletteCommands>()->_palette_entries();
    const auto art = std::find_if(entries.begin(), entries.end(),
                                  [](const PaletteEntry& entry) { return entry.badge == QStringLiteral("Арт"); });
    QVERIFY(art != entries.end());
    QCOMPARE(art->title, QStringLiteral("Туманный берег"));
    // The hint has its whitespace trimmed and collapsed, while the keywords below keep the prompt
    // as stored: one joining space plus its two leading ones give three.
    QCOMPARE(art->hint, QStringLiteral("Берег в тумане"));
    QCOMPARE(art->section, QStringLiteral("Оформление"));
    QCOMPARE(art->keywords, QStringLiteral("арт изображение референс   Берег   в тумане  "));
    // Queued before the shortcut is pressed, since this runs while the palette is open.
    shell.prompter->answers_dialog = {[](QDialog& dialog) {
        auto& palette = static_cast<CommandPalette&>(dialog);
        // The lower-case query has to match the capitalised title and put it in the first row.
        palette.search->setText(QStringLiteral("туманный"));
        QCOMPARE(palette.list->item(0)->text(), QStringLiteral("ОФОРМЛЕНИЕ  ·  Арт\nТуманный берег\nБерег в тумане"));
        QTest::keyClick(palette.search, Qt::Key_Return);
    }};
    QTest::keyClick(&shell.window(), Qt::Key_K, Qt::ControlModifier);
    // Choosing the entry must switch the current tab to the art page.
    QCOMPARE(shell.tabs()->currentWidget(), shell.page<ArtStudioPanel>());
    QVERIFY(shell.studio->close_project());
}

QTEST_MAIN(TestMainWindowArt)
#include "test_main_window_art.moc"
