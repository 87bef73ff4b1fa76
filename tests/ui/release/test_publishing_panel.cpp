/*
 * Checks the cover page: the editor font it sets, the cover fields it mirrors onto a canvas, and
 * backgrounds taken from files or from a screenshot. The panel is built on the settings alone;
 * saving a cover and taking a screenshot need a bound book as well. Input goes from the widgets
 * straight into public fields of the canvas, and a successful save writes a PNG and updates the
 * book's metadata. File choices and messages go through a scripted prompter: a test queues the
 * answers before the click and compares the log after it.
 */
#include "app/config/clock.h"
#include "app/config/credential_store.h"
#include "app/config/settings.h"
#include "app/core/storage.h"
#include "app/ui/release/cover_canvas.h"
#include "app/ui/release/publishing_panel.h"
#include "app/ui/theme/font_utils.h"
#include "ui/support/image_peer.h"
#include "ui/support/page_fixture.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using orvel::PublishingPanel;
using orvel::Storage;
using orvel::config::Settings;
using orvel::test::ScriptedPrompter;

class TestPublishingPanel : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void font_comes_from_the_editor_style();
    void applying_a_font_writes_only_family_and_size();
    void binding_fills_the_cover_and_nothing_keeps_it();
    void controls_reach_the_canvas();
    void saving_the_cover_data();
    void saving_the_cover();
    void failed_save_changes_nothing();
    void backgrounds_from_files_and_art();
    void screenshot_is_kept_in_media();

private:
    std::unique_ptr<PublishingPanel> make_panel();
    std::unique_ptr<Storage> make_book();

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<Settings> settings_;
    // Some tests empty the log midway by assigning a new prompter. The object itself stays in
    // place, so the reference that make_panel() hands to the panel remains good.
    ScriptedPrompter prompter_;
};

void TestPublishingPanel::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    settings_ = std::make_unique<Settings>(dir_->filePath(QStringLiteral("settings.json")), QString(),
                                           std::make_unique<orvel::config::MemoryCredentialStore>());
    prompter_ = ScriptedPrompter();
    // The month, day, hour, minute and second are all single digits, so a screenshot name that
    // forgot to pad one with a zero would show.
    orvel::clock::set_for_tests([] { return QDateTime(QDate(2026, 3, 7), QTime(9, 5, 4)); });
}

// Takes the fixed time away again. Qt Test calls this after a failed test too, so the time does
// not leak into later ones.
void TestPublishingPanel::cleanup() { orvel::clock::set_for_tests({}); }

// Returns a panel with no book bound, for the test to bind or not. It reads the font from the
// settings while being built, so editor_style has to be set before this call.
std::unique_ptr<PublishingPanel> TestPublishingPanel::make_panel() {
    auto panel = std::make_unique<PublishingPanel>(*settings_);
    panel->set_prompter([this]() -> orvel::Prompter& { return prompter_; });
    // The panel is not shown here, so the canvas gets a definite size by hand. The stroke used
    // further down, from x 60 to x 340 at y 300, lies inside it.
    panel->canvas->resize(400, 600);
    return panel;
}

// The folder name is fixed, so a test can have one book at a time. The caller keeps ownership and
// must hold it as long as a panel is bound to it.
std::unique_ptr<Storage> TestPublishingPanel::make_book() {
    const QString folder = dir_->filePath(QStringLiteral("book"));
    QDir().mkpath(folder);
    return std::make_unique<Storage>(folder);
}

void TestPublishingPanel::font_comes_from_the_editor_style() {
    // 36 is more than the box accepts and comes out as 28.
    settings_->data["editor_style"]["size"] = 36;
    // A family that is not installed must not reach the box as free text; the first readable font
    // takes its place.
    settings_->data["editor_style"]["family"] = "Нет такого шрифта";
    auto panel = make_panel();
    QCOMPARE(panel->size_spin->value(), 28);
    QCOMPARE(panel->size_spin->minimum(), 10);
    QCOMPARE(panel->font_combo->currentText(), orvel::readable_cyrillic_fonts().first());
    QCOMPARE(panel->font_combo->count(), orvel::readable_cyrillic_fonts().size());

    // With both keys gone the defaults apply: size 16 and Georgia. The family passes through
    // safe_font_family() because Georgia need not exist on the machine that runs the test.
    settings_->data["editor_style"] = orvel::config::Json::object();
    auto fresh = make_panel();
    QCOMPARE(fresh->size_spin->value(), 16);
    QCOMPARE(fresh->font_combo->currentText(), orvel::safe_font_family(QStringLiteral("Georgia")));
}

void TestPublishingPanel::applying_a_font_writes_only_family_and_size() {
    // These three keys have nothing to do with the font. They have to come back unchanged, which
    // would fail if the panel replaced the whole style map.
    settings_->data["editor_style"]["line_spacing"] = 165;
    settings_->data["editor_style"]["background"] = "#223344";
    settings_->data["editor_style"]["typewriter"] = true;
    auto panel = make_panel();
    const QString family = orvel::readable_cyrillic_fonts().last();
    panel->font_combo->setCurrentText(family);
    panel->size_spin->setValue(21);
    // The spy must exist before the click, as it records only signals sent after it was connected.
    QSignalSpy changed(panel.get(), &PublishingPanel::font_changed);
    orvel::test::click(panel->apply_font_button);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed[0][0].toString(), family);
    QCOMPARE(changed[0][1].toInt(), 21);

    // What reached the file, read back by a fresh settings object.
    Settings reread(settings_->path, QString(), std::make_unique<orvel::config::MemoryCredentialStore>());
    const orvel::config::Json style = reread.get_map("editor_style");
    QCOMPARE(QString::fromStdString(style["family"].get<std::string>()), family);
    QCOMPARE(style["size"].get<int>(), 21);
    QCOMPARE(style["line_spacing"].get<int>(), 165);
    QCOMPARE(style["background"].get<std::string>(), std::string("#223344"));
    QCOMPARE(style["typewriter"].get<bool>(), true);
    // The test did not set this key at all; it is still present with its usual value after the
    // write.
    QCOMPARE(style["side_padding"].get<int>(), 28);
    QVERIFY(prompter_.asked.isEmpty());
}

void TestPublishingPanel::binding_fills_the_cover_and_nothing_keeps_it() {
    auto book = make_book();
    book->set_meta(QStringLiteral("title"), QStringLiteral("Северный ветер"));
    book->set_meta(QStringLiteral("age_rating"), QStringLiteral("12+"));
    auto panel = make_panel();
    // Without a book there is no place for the cover data, so saving is off until the bind.
    QVERIFY(!panel->save_button->isEnabled());
    panel->set_storage(book.get());
    QVERIFY(panel->save_button->isEnabled());
    QCOMPARE(panel->title_edit->text(), QStringLiteral("Северный ветер"));
    // The book has no author, so the field shows the placeholder name.
    QCOMPARE(panel->author_edit->text(), QStringLiteral("Имя автора"));
    QCOMPARE(panel->age_combo->currentText(), QStringLiteral("12+"));
    QCOMPARE(panel->canvas->title, QStringLiteral("Северный ветер"));
    QCOMPARE(panel->canvas->age_rating, QStringLiteral("12+"));

    // Unbinding switches saving off but leaves the title and label on the page, unlike a bind,
    // which fills them anew.
    panel->set_storage(nullptr);
    QVERIFY(!panel->save_button->isEnabled());
    QCOMPARE(panel->title_edit->text(), QStringLiteral("Северный ветер"));
    QCOMPARE(panel->age_combo->currentText(), QStringLiteral("12+"));
    // Neither button may open a dialog or show a message now that no book is bound.
    orvel::test::click(panel->save_button);
    orvel::test::click(panel->screenshot_button);
    QVERIFY(prompter_.asked.isEmpty());

    // An empty stored label selects the entry «Без маркировки», replacing the 12+ left from
    // before. The canvas gets an empty string and not the words of that entry.
    book->set_meta(QStringLiteral("age_rating"), QString());
    panel->set_storage(book.get());
    QCOMPARE(panel->age_combo->currentText(), QStringLiteral("Без маркировки"));
    QCOMPARE(panel->canvas->age_rating, QString());
}

void TestPublishingPanel::controls_reach_the_canvas() {
    auto panel = make_panel();
    // Nothing is clicked or saved in this test: a change in a field has to reach the canvas at
    // once.
    panel->title_edit->setText(QStringLiteral("  Лес  "));
    // Blanks alone count as no name, so the canvas falls back to the placeholder. The title above
    // just loses its outer blanks.
    panel->author_edit->setText(QStringLiteral("   "));
    QCOMPARE(panel->canvas->title, QStringLiteral("Лес"));
    QCOMPARE(panel->canvas->author, QStringLiteral("Имя автора"));
    // The four numbers all differ, so a box wired to the wrong canvas field would be noticed.
    panel->zoom_spin->setValue(180);
    panel->x_spin->setValue(-40);
    panel->y_spin->setValue(70);
    panel->title_size_spin->setValue(60);
    panel->age_combo->setCurrentText(QStringLiteral("18+"));
    QCOMPARE(panel->canvas->background_zoom, 180);
    QCOMPARE(panel->canvas->background_x, -40);
    QCOMPARE(panel->canvas->background_y, 70);
    QCOMPARE(panel->canvas->title_size, 60);
    QCOMPARE(panel->canvas->age_rating, QStringLiteral("18+"));
    QCOMPARE(panel->zoom_spin->maximum(), 250);
    QCOMPARE(panel->title_size_spin->minimum(), 24);
    // «Стереть» takes the strokes away.
    panel->canvas->strokes = {{QPoint(60, 300), QPoint(340, 300)}};
    orvel::test::click(panel->clear_button);
    QVERIFY(panel->canvas->strokes.isEmpty());
}

// Qt Test finds this by its _data suffix and runs saving_the_cover() once for each row. The rows
// vary two things: whether the file lands in the book's media folder, and what the author line
// holds.
void TestPublishingPanel::saving_the_cover_data() {
    QTest::addColumn<bool>("inside");
    QTest::addColumn<QString>("author");
    QTest::addColumn<QString>("stored_author");
    // A real name replaces the stored author, without its outer blanks.
    QTest::newRow("media, named") << true << " Анна Серова " << "Анна Серова";
    // The placeholder is not a name. It must not overwrite the author the book already has.
    QTest::newRow("elsewhere, placeholder") << false << "Имя автора" << "Прежний автор";
    // An emptied line keeps the stored author too, so a name cannot be erased from here.
    QTest::newRow("empty author line") << true << "" << "Прежний автор";
}

void TestPublishingPanel::saving_the_cover() {
    QFETCH(bool, inside);
    QFETCH(QString, author);
    QFETCH(QString, stored_author);
    auto book = make_book();
    // Stored before the bind, so that the rows which must not change the author have a value to
    // lose.
    book->set_meta(QStringLiteral("author"), QStringLiteral("Прежний автор"));
    auto panel = make_panel();
    panel->set_storage(book.get());
    panel->author_edit->setText(author);
    panel->age_combo->setCurrentText(QStringLiteral("16+"));
    // This is what the page has to suggest. It goes to the dialog as a full path with the file
    // name, not just as a folder.
    const QString proposed = book->project_dir() + QStringLiteral("/media/cover.png");
    const QString target = inside ? proposed : dir_->filePath(QStringLiteral("cover elsewhere.png"));
    // The scripted reply of the file dialog; it has to be queued before the click.
    prompter_.answers_text = {target};
    orvel::test::click(panel->save_button);
    QCOMPARE(prompter_.kinds(), (QStringList{QStringLiteral("save_file"), QStringLiteral("information")}));
    QCOMPARE(prompter_.asked[0].title, QStringLiteral("Сохранить обложку"));
    QCOMPARE(prompter_.asked[0].dir, proposed);
    QCOMPARE(prompter_.asked[0].filter, QStringLiteral("PNG (*.png)"));
    QCOMPARE(prompter_.asked[1].text, QStringLiteral("Обложка сохранена."));
    // A cover inside the project folder is stored relative to it, as media/cover.png, and so stays
    // valid when the folder moves. One outside is stored with its full path.
    QCOMPARE(book->get_meta(QStringLiteral("cover_path")), inside ? QStringLiteral("media/cover.png") : target);
    QCOMPARE(book->get_meta(QStringLiteral("author")), stored_author);
    QCOMPARE(book->get_meta(QStringLiteral("age_rating")), QStringLiteral("16+"));
    // The file is read back by a reader other than QImage, so Qt does not judge its own output.
    const orvel::test::PeerImage peer = orvel::test::read_with_pillow(target);
    QVERIFY2(peer.ok, qPrintable(peer.error));
    QCOMPARE(peer.format, QStringLiteral("PNG"));
    // The picture has a size of its own and does not follow the canvas: 400 by 600 enlarged six
    // times would be 2400 by 3600, not 3405.
    QCOMPARE(QSize(peer.width, peer.height), QSize(2400, 3405));
}

void TestPublishingPanel::failed_save_changes_nothing() {
    auto book = make_book();
    auto panel = make_panel();
    panel->set_storage(book.get());
    // The answers are used up in order. The empty one is a dialog closed without a choice; the
    // other is a path in a folder that does not exist.
    prompter_.answers_text = {std::nullopt, dir_->filePath(QStringLiteral("no/such/cover.png"))};
    orvel::test::click(panel->save_button);
    orvel::test::click(panel->save_button);
    // The cancelled dialog is followed by nothing, while the failed write adds a warning. That
    // makes three entries for two clicks.
    QCOMPARE(prompter_.kinds(), (QStringList{QStringLiteral("save_file"), QStringLiteral("save_file"),
                                             QStringLiteral("warning")}));
    QVERIFY(prompter_.asked[2].text.startsWith(QStringLiteral("Не удалось сохранить обложку: ")));
    // The fallback comes back for both keys, so neither was written: not by the bind, not by the
    // cancelled save and not by the failed one.
    QCOMPARE(book->get_meta(QStringLiteral("cover_path"), QStringLiteral("нет")), QStringLiteral("нет"));
    QCOMPARE(book->get_meta(QStringLiteral("age_rating"), QStringLiteral("нет")), QStringLiteral("нет"));
}

void TestPublishingPanel::backgrounds_from_files_and_art() {
    const QString picture = dir_->filePath(QStringLiteral("фон.jpg"));
    // The pixels are left unset because only the size is looked at later.
    QImage(30, 40, QImage::Format_RGB32).save(picture, "JPEG");
    // The name passes the dialog's filter, but the content is plain text. It is the decoding that
    // has to fail.
    const QString text = dir_->filePath(QStringLiteral("текст.png"));
    {
        // The inner block closes the file, so its bytes are on disk before the panel tries to read
        // it.
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("не картинка");
    }
    auto panel = make_panel();
    // Three clicks take these in turn: cancelled, unreadable, good. Only the middle one adds a
    // warning, which gives four entries.
    prompter_.answers_text = {std::nullopt, text, picture};
    for (int i = 0; i < 3; ++i) orvel::test::click(panel->background_button);
    QCOMPARE(prompter_.kinds(), (QStringList{QStringLiteral("open_file"), QStringLiteral("open_file"),
                                             QStringLiteral("warning"), QStringLiteral("open_file")}));
    QCOMPARE(prompter_.asked[0].title, QStringLiteral("Выберите изображение"));
    QCOMPARE(prompter_.asked[0].filter, QStringLiteral("Изображения (*.png *.jpg *.jpeg *.webp *.bmp)"));
    QCOMPARE(prompter_.asked[2].title, QStringLiteral("Изображение"));
    QCOMPARE(prompter_.asked[2].text, QStringLiteral("Не удалось открыть этот файл."));
    QCOMPARE(panel->canvas->background.size(), QSize(30, 40));

    prompter_ = ScriptedPrompter();
    // The direct way in, with no file dialog. It reports failure both by its result and by a
    // warning with a wording of its own, and an empty path is treated like an unreadable file.
    QVERIFY(!panel->use_background(text));
    QVERIFY(!panel->use_background(QString()));
    QCOMPARE(prompter_.kinds(), QStringList(2, QStringLiteral("warning")));
    QCOMPARE(prompter_.asked[0].title, QStringLiteral("Обложка"));
    QCOMPARE(prompter_.asked[0].text, QStringLiteral("Не удалось открыть выбранный арт."));
    // A failed attempt leaves the earlier background of 30 by 40 in place.
    QCOMPARE(panel->canvas->background.size(), QSize(30, 40));
    // The same path now holds a picture of another size. Getting 60 by 20 shows that the file is
    // read afresh and not taken from an earlier load.
    QImage(60, 20, QImage::Format_RGB32).save(picture, "JPEG");
    QVERIFY(panel->use_background(picture));
    QCOMPARE(panel->canvas->background.size(), QSize(60, 20));
}

void TestPublishingPanel::screenshot_is_kept_in_media() {
    auto book = make_book();
    auto panel = make_panel();
    panel->set_storage(book.get());
    const QString media = book->project_dir() + QStringLiteral("/media");
    // No screen to grab: a warning, and nothing is written.
    panel->grab_screen = [] { return QImage(); };
    orvel::test::click(panel->screenshot_button);
    QCOMPARE(prompter_.kinds(), QStringList{QStringLiteral("warning")});
    QCOMPARE(prompter_.asked[0].title, QStringLiteral("Снимок"));
    // The listing is empty for a folder that does not exist as well, so this holds whether or not
    // media was created.
    QVERIFY(QDir(media).entryList(QDir::Files).isEmpty());
    QVERIFY(panel->canvas->background.isNull());

    QImage screen(320, 200, QImage::Format_RGB32);
    screen.fill(Qt::darkCyan);
    // Captured by value, so the function keeps its own handle on the picture.
    panel->grab_screen = [screen] { return screen; };
    prompter_ = ScriptedPrompter();
    orvel::test::click(panel->screenshot_button);
    // Follows from the time fixed in init(): 7 March 2026, 09:05:04.
    const QString path = media + QStringLiteral("/screenshot_20260307_090504.png");
    QCOMPARE(prompter_.kinds(), QStringList{QStringLiteral("information")});
    QCOMPARE(prompter_.asked[0].text, QStringLiteral("Снимок сохранён:\n") + QDir::toNativeSeparators(path));
    QCOMPARE(QImage(path).size(), QSize(320, 200));
    QCOMPARE(panel->canvas->background.size(), QSize(320, 200));

    // A screenshot that cannot be written does not become the background.
    panel->canvas->background = QImage();
    // The clock stands still, so the next screenshot gets the same name. A folder is put where
    // that file should go, which makes the write fail; the file has to be removed first, or the
    // folder could not be created.
    QVERIFY(QFile::remove(path));
    QVERIFY(QDir().mkpath(path));
    prompter_ = ScriptedPrompter();
    orvel::test::click(panel->screenshot_button);
    QCOMPARE(prompter_.kinds(), QStringList{QStringLiteral("warning")});
    QVERIFY(prompter_.asked[0].text.startsWith(QStringLiteral("Снимок не сохранён: ")));
    QVERIFY(panel->canvas->background.isNull());
}

QTEST_MAIN(TestPublishingPanel)
#include "test_publishing_panel.moc"
