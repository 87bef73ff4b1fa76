/*
 * Drives the art studio page through its widgets and checks what comes out: labels and buttons,
 * the JSON a fake AI server receives, the asset rows in the book and the files on disk. A typical
 * test makes a book in a temporary folder, builds an AIClient and a panel on shared settings, and
 * binds the book with set_storage(). Generation finishes asynchronously, so tests wait for the
 * panel's _worker to become null before they read results. Dialogs and opened files go to a
 * scripted prompter, and the clock stands still so that file names can be predicted. Server, book
 * and client are declared before the panel, which is therefore destroyed first and does not
 * outlive what it points to.
 */
#include "app/ai/ai_client.h"
#include "app/config/clock.h"
#include "app/config/credential_store.h"
#include "app/config/settings.h"
#include "app/core/storage.h"
#include "app/ui/ai/art_studio_panel.h"
#include "ai/support/fake_ai_server.h"
#include "ui/support/image_peer.h"
#include "ui/support/page_fixture.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using orvel::AIClient;
using orvel::ArtStudioPanel;
using orvel::Storage;
using orvel::config::Settings;
using orvel::test::FakeAiServer;
using orvel::test::FakeReply;
using orvel::test::ScriptedPrompter;

namespace {

// The instant fixed in init(), 7 March 2026 09:05:04, written as yyyyMMdd_HHmmss. Change the two
// together. Generated art carries it at the end of the file name, imported art at the beginning.
const QString kStamp = QStringLiteral("20260307_090504");

// Encodes a one-colour image in memory. Tests rely on the default size: 48x32 is not square, so
// swapped sides would show up. When Qt has no writer for the format the result is empty, which is
// why the WebP import test reads its source back first.
QByteArray picture(const char* format, QSize size = QSize(48, 32)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(QStringLiteral("#3070c0")));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Builds the service's answer by plain concatenation. That gives valid JSON for whatever bytes
// come in, because the base64 alphabet holds no character that JSON must escape. The bytes need
// not be a picture: the failure rows pass text and a cut PNG.
QByteArray image_reply(const QByteArray& bytes) {
    return R"({"data":[{"b64_json":")" + bytes.toBase64() + R"("}]})";
}

}  // namespace

// Qt Test calls init() before and cleanup() after every test function, and for generation() around
// every data row. The members below are renewed there, so no row sees the settings, files or
// dialogs of the one before.
class TestArtStudioPanel : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void unbound_page_offers_free_art_only();
    void subjects_and_the_request_follow_the_choices();
    void generation_data();
    void generation();
    void refusals_before_anything_is_sent();
    void late_result_stays_in_its_own_book();
    void marks_and_the_reference_of_one_character();
    void gallery_lists_the_newest_hundred();
    void import_copies_with_times_and_never_overwrites();
    void import_refuses_what_is_no_picture();
    void double_click_opens_only_the_books_pictures();
    void picture_goes_to_the_cover();

private:
    std::unique_ptr<Storage> make_book(const QString& name);
    void use_service(const FakeAiServer& server, bool cloud = false);
    std::unique_ptr<ArtStudioPanel> make_panel(AIClient& ai);
    QString write_picture(const QString& name, const char* format = "PNG");

    std::unique_ptr<QTemporaryDir> dir_;
    // Clients and panels are built on a reference to this object, so it is replaced only in
    // init(), when the locals of the previous test are already gone.
    std::unique_ptr<Settings> settings_;
    // Takes the place of real dialogs: answers_text supplies the replies, asked records what was
    // shown, and opened_urls records what was handed to the desktop.
    ScriptedPrompter prompter_;
};

void TestArtStudioPanel::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    // The settings file lies in the fresh temporary folder, so each test starts without one and
    // leaves the user's own settings alone.
    settings_ = std::make_unique<Settings>(dir_->filePath(QStringLiteral("settings.json")), QString(),
                                           std::make_unique<orvel::config::MemoryCredentialStore>());
    prompter_ = ScriptedPrompter();
    // Time does not advance during a test. Two imports of one file therefore want the same name,
    // which the never-overwrite test depends on.
    orvel::clock::set_for_tests([] { return QDateTime(QDate(2026, 3, 7), QTime(9, 5, 4)); });
}

// Runs even when a test fails. The override is global to the process, so it is taken back here and
// not at the end of each test.
void TestArtStudioPanel::cleanup() { orvel::clock::set_for_tests({}); }

// The folder is created before Storage opens it, and it sits directly under dir_. A path such as
// "book/media/art/a.png" given to write_picture() thus lands inside the book called "book". The
// caller owns the storage, while the panel gets only a raw pointer.
std::unique_ptr<Storage> TestArtStudioPanel::make_book(const QString& name) {
    const QString folder = dir_->filePath(name);
    QDir().mkpath(folder);
    return std::make_unique<Storage>(folder);
}

// Points the settings at the fake server. The cloud address counts as a service outside this
// computer and needs the author's consent; the local one does not. Only the address differs, so
// one server can play both parts.
void TestArtStudioPanel::use_service(const FakeAiServer& server, bool cloud) {
    settings_->data["ai"]["provider"] = "openai";
    settings_->data["ai"]["base_url"] = (cloud ? server.cloud_url() : server.local_url()).toStdString();
    settings_->data["ai"]["api_key"] = "local";
}

// The panel comes back without a book; set_storage() is up to the test. The lambda returns a
// reference to the member, not a copy, so assigning a new prompter_ later also affects panels that
// already exist.
std::unique_ptr<ArtStudioPanel> TestArtStudioPanel::make_panel(AIClient& ai) {
    auto panel = std::make_unique<ArtStudioPanel>(*settings_, ai);
    panel->set_prompter([this]() -> orvel::Prompter& { return prompter_; });
    return panel;
}

// The name is relative to dir_. QFile creates no folders, so tests make media/art first; the path
// is returned even if the file could not be opened.
QString TestArtStudioPanel::write_picture(const QString& name, const char* format) {
    const QString path = dir_->filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(picture(format));
    return path;
}

// Checks the page before any set_storage() call: the defaults of the choices, and a page where
// nothing can be generated, imported or marked.
void TestArtStudioPanel::unbound_page_offers_free_art_only() {
    AIClient ai(*settings_);
    auto panel = make_panel(ai);
    QCOMPARE(panel->kind_combo->currentText(), QStringLiteral("Персонаж"));
    QCOMPARE(panel->style_combo->currentText(), QStringLiteral("Книжная иллюстрация"));
    QCOMPARE(panel->ratio_combo->currentText(), QStringLiteral("Квадрат"));
    QCOMPARE(panel->quality_combo->currentText(), QStringLiteral("Экономная"));
    QCOMPARE(panel->subject_combo->count(), 1);
    QCOMPARE(panel->subject_combo->currentText(), QStringLiteral("Свободное описание"));
    // The free item reads as free art whatever the kind: no «персонажа» named «Свободный арт».
    QVERIFY(panel->prompt_edit->toPlainText().startsWith(QStringLiteral("Создай оригинальный арт для художественной книги.")));
    QVERIFY(!panel->generate_button->isEnabled());
    QVERIFY(!panel->import_button->isEnabled());
    QVERIFY(!panel->favorite_button->isEnabled());
    QVERIFY(!panel->cover_button->isEnabled());
    QCOMPARE(panel->gallery->count(), 0);
    QCOMPARE(panel->preview->text(), QStringLiteral("Здесь появится изображение"));
    // The buttons are disabled, so both methods are called directly. They have to return on their
    // own without a book, before any dialog is shown.
    panel->generate();
    panel->import_image();
    QVERIFY(prompter_.asked.isEmpty());
}

void TestArtStudioPanel::subjects_and_the_request_follow_the_choices() {
    auto book = make_book(QStringLiteral("book"));
    AIClient ai(*settings_);
    auto panel = make_panel(ai);
    panel->set_storage(book.get());
    // No character yet: nothing to draw, and the page says what is missing.
    QCOMPARE(panel->subject_combo->count(), 0);
    QVERIFY(!panel->generate_button->isEnabled());
    QCOMPARE(panel->status_label->text(),
             QStringLiteral("Сначала создайте персонажа в разделе «Мир», затем вернитесь сюда."));
    // Row 1 of the kinds is the place and row 0 the character. The hint has to follow the kind,
    // although both lists are empty for the same reason.
    panel->kind_combo->setCurrentIndex(1);
    QCOMPARE(panel->status_label->text(), QStringLiteral("Сначала создайте место в разделе «Мир», затем вернитесь сюда."));

    book->add_character(QStringLiteral("Мира"));
    book->add_character(QStringLiteral("Борис"), QStringLiteral("высокий, с бородой"));
    // The characters went straight into the storage, past the panel. Changing the kind back to row
    // 0 is what makes it read the subjects again.
    panel->kind_combo->setCurrentIndex(0);
    QCOMPARE(panel->subject_combo->count(), 2);
    QVERIFY(panel->generate_button->isEnabled());
    QCOMPARE(panel->status_label->text(),
             QStringLiteral("Перед платной генерацией программа покажет, что будет отправлено во внешний ИИ."));
    // Борис was added second but is listed first, so rows do not follow the order of adding. Мира
    // is row 1 and has no description, so her request gets the fallback sentence checked below.
    QVERIFY(panel->prompt_edit->toPlainText().contains(QStringLiteral("Название: Борис. Описание: высокий, с бородой.")));
    panel->subject_combo->setCurrentIndex(1);
    QVERIFY(panel->prompt_edit->toPlainText().contains(QStringLiteral("Описание: детали определяет художник.")));
    // A new style rewrites the request at once, unlike the format and quality changed further
    // down.
    panel->style_combo->setCurrentIndex(2);
    QVERIFY(panel->prompt_edit->toPlainText().contains(QStringLiteral("Визуальный стиль: качественная иллюстрация в стиле аниме")));
    // Format and quality leave an edited request alone; the rebuild button replaces it.
    panel->prompt_edit->setPlainText(QStringLiteral("свой текст"));
    panel->ratio_combo->setCurrentIndex(2);
    panel->quality_combo->setCurrentIndex(2);
    QCOMPARE(panel->prompt_edit->toPlainText(), QStringLiteral("свой текст"));
    orvel::test::click(panel->build_button);
    QVERIFY(panel->prompt_edit->toPlainText().startsWith(QStringLiteral("Создай оригинального персонажа")));

    // Free art needs nothing from the book's world: its list holds one fixed entry, and the box is
    // disabled because there is nothing to choose.
    panel->kind_combo->setCurrentIndex(3);
    QCOMPARE(panel->subject_combo->count(), 1);
    QVERIFY(!panel->subject_combo->isEnabled());
    QVERIFY(panel->prompt_edit->toPlainText().startsWith(
        QStringLiteral("Создай оригинальный арт для художественной книги. Название: Свободный арт.")));
}

// The first column is a key that generation() turns into a server answer. The second is compared
// as a prefix and also decides the path: a status starting with «Арт создан» means a file and a
// row are expected, any other means neither may exist.
void TestArtStudioPanel::generation_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("status");  // what the status line starts with
    QTest::newRow("png") << "png" << "Арт создан и сохранён в папке книги.";
    QTest::newRow("jpeg") << "jpeg" << "Арт создан и сохранён в папке книги.";
    QTest::newRow("url") << "url" << "Арт создан и сохранён в папке книги.";
    QTest::newRow("no image") << "text" << "Не удалось создать арт: Сервис ИИ не вернул изображение.";
    QTest::newRow("broken picture")
        << "truncated" << "Не удалось создать арт: Сервис ИИ прислал данные, которые не читаются как изображение.";
    QTest::newRow("service error") << "500" << "Не удалось создать арт: Ошибка генерации (500): перегрузка";
}

void TestArtStudioPanel::generation() {
    QFETCH(QString, reply);
    QFETCH(QString, status);
    FakeAiServer server;
    // The answer for the "png" row, and for any key not matched below, so a new row needs its own
    // branch here.
    FakeReply answer = FakeReply::json(image_reply(picture("PNG")));
    if (reply == QLatin1String("jpeg")) answer = FakeReply::json(image_reply(picture("JPEG")));
    // The answer holds a link instead of the picture, so the client must fetch the file in a
    // second request. The same server provides it.
    if (reply == QLatin1String("url")) {
        answer = FakeReply::json(R"({"data":[{"url":")" + server.local_url(QStringLiteral("/files/a.png")).toUtf8() + R"("}]})");
        server.script("/files/a.png", FakeReply{200, picture("PNG"), {}, 0, false, false});
    }
    // This decodes as base64 but has nothing of an image in it, so the panel reports that no
    // picture came back.
    if (reply == QLatin1String("text")) answer = FakeReply::json(image_reply("просто текст"));
    // A PNG opens with an 8-byte signature and a 25-byte header chunk, 33 bytes together. Cutting
    // at 60 keeps both and loses pixel data, so the answer passes for a picture and fails only on
    // reading, with a different message from the text row.
    if (reply == QLatin1String("truncated")) answer = FakeReply::json(image_reply(picture("PNG").left(60)));
    if (reply == QLatin1String("500")) answer = FakeReply::json("перегрузка", 500);
    // Keeps the worker busy long enough for the checks made while it runs; with an instant answer
    // they would race against the result.
    answer.delay_ms = 100;
    server.script("/v1/images/generations", answer);
    use_service(server);

    auto book = make_book(QStringLiteral("book"));
    AIClient ai(*settings_, server.endpoints());
    auto panel = make_panel(ai);
    panel->set_storage(book.get());
    panel->kind_combo->setCurrentIndex(3);
    // These two rows lead to the size 1024x1536 and the quality "high" in the request body below.
    panel->ratio_combo->setCurrentIndex(1);
    panel->quality_combo->setCurrentIndex(2);
    // Taken before the click, because the same text must turn up both in the request and in the
    // saved asset.
    const QString prompt = panel->prompt_edit->toPlainText();
    orvel::test::click(panel->generate_button);
    QCOMPARE(panel->status_label->text(), QStringLiteral("ИИ создаёт изображение. Это может занять несколько минут…"));
    QVERIFY(!panel->generate_button->isEnabled());
    // A second press while it runs sends nothing more; a reload keeps the button off.
    panel->generate();
    panel->reload_subjects();
    QVERIFY(!panel->generate_button->isEnabled());
    // Runs the event loop until the worker is gone, for five seconds by default. A plain QVERIFY
    // would block the delivery of the result.
    QTRY_VERIFY(panel->_worker == nullptr);
    QVERIFY(panel->generate_button->isEnabled());
    QVERIFY2(panel->status_label->text().startsWith(status), qPrintable(panel->status_label->text()));

    // The first request is the generation itself; in the "url" row the picture download comes
    // after it.
    const QJsonObject body = server.requests().value(0).json();
    QCOMPARE(body.value(QLatin1String("prompt")).toString(), prompt);
    QCOMPARE(body.value(QLatin1String("size")).toString(), QStringLiteral("1024x1536"));
    QCOMPARE(body.value(QLatin1String("quality")).toString(), QStringLiteral("high"));

    const QString art = book->project_dir() + QStringLiteral("/media/art");
    const QStringList files = QDir(art).entryList(QDir::Files);
    const orvel::StorageRows assets = book->art_assets();
    if (!status.startsWith(QStringLiteral("Арт создан"))) {
        // A failed generation leaves no file and no row. The listing is also empty when the folder
        // was never created, so either outcome passes.
        QVERIFY(files.isEmpty());
        QVERIFY(assets.isEmpty());
        QCOMPARE(panel->gallery->count(), 0);
        return;
    }
    // The title goes into the name with underscores for spaces: «Свободный арт» becomes
    // Свободный_арт_20260307_090504.png.
    QCOMPARE(files, QStringList{QStringLiteral("Свободный_арт_") + kStamp + QStringLiteral(".png")});
    QCOMPARE(assets.size(), 1);
    QCOMPARE(assets[0].text("subject_type"), QStringLiteral("free"));
    QCOMPARE(assets[0].integer("subject_id"), 0);
    QCOMPARE(assets[0].text("title"), QStringLiteral("Свободный арт"));
    QCOMPARE(assets[0].text("prompt"), prompt);
    // The row keeps a path relative to the book's folder, so it does not depend on where the book
    // lies.
    QCOMPARE(assets[0].text("file_path"), QStringLiteral("media/art/") + files[0]);
    QCOMPARE(panel->gallery->count(), 1);
    QVERIFY(panel->gallery->item(0)->text().endsWith(QStringLiteral("\n") + files[0]));
    QVERIFY(!panel->preview->pixmap().isNull());
    // Whatever the service sent, the file is a PNG, read by a reader of its own.
    const orvel::test::PeerImage peer = orvel::test::read_with_pillow(art + QLatin1Char('/') + files[0]);
    QVERIFY2(peer.ok, qPrintable(peer.error));
    // In the "jpeg" row this tells a converted picture from JPEG bytes merely saved under a .png
    // name.
    QCOMPARE(peer.format, QStringLiteral("PNG"));
    QCOMPARE(QSize(peer.width, peer.height), QSize(48, 32));
    // A double click on the gallery's row hands the picture to the desktop's viewer.
    orvel::test::double_click(panel->gallery, panel->gallery->item(0));
    QCOMPARE(prompter_.opened_urls.size(), 1);
    QVERIFY(prompter_.opened_urls[0].toLocalFile().endsWith(QStringLiteral("/media/art/") + files[0]));
}

void TestArtStudioPanel::refusals_before_anything_is_sent() {
    FakeAiServer server;
    // The server is ready with a good picture, so a request that slipped through would succeed and
    // show up as an asset.
    server.script("/v1/images/generations", FakeReply::json(image_reply(picture("PNG"))));
    use_service(server, true);
    auto book = make_book(QStringLiteral("book"));
    AIClient ai(*settings_, server.endpoints());
    auto panel = make_panel(ai);
    panel->set_storage(book.get());
    panel->kind_combo->setCurrentIndex(3);

    // Spaces and line breaks count as an empty request. This refusal comes as a dialog, while the
    // two below end up in the status line.
    panel->prompt_edit->setPlainText(QStringLiteral("  \n "));
    orvel::test::click(panel->generate_button);
    QCOMPARE(prompter_.kinds(), QStringList{QStringLiteral("information")});
    QCOMPARE(prompter_.asked[0].text, QStringLiteral("Сначала опишите изображение."));
    QVERIFY(panel->_worker == nullptr);

    // A service elsewhere without the author's consent: nothing leaves the computer.
    panel->build_prompt();
    orvel::test::click(panel->generate_button);
    QTRY_VERIFY(panel->_worker == nullptr);
    QCOMPARE(panel->status_label->text(), QStringLiteral("Не удалось создать арт: Создание арта внешним ИИ выключено. "
                                                         "Разрешение включается во вкладке «Приватность»."));
    // The settings change under a client and panel that already exist, so the next press has to
    // read the provider afresh.
    settings_->data["ai"]["provider"] = "anthropic";
    orvel::test::click(panel->generate_button);
    QTRY_VERIFY(panel->_worker == nullptr);
    QVERIFY(panel->status_label->text().startsWith(QStringLiteral("Не удалось создать арт: Claude не возвращает")));
    // Stricter than counting requests: not even a connection was opened, in any of the three
    // attempts.
    QCOMPARE(server.connections(), 0);
    QVERIFY(book->art_assets().isEmpty());
}

// Switches books while a picture is on its way. The file belongs to the book that asked for it,
// and the book now open must stay untouched.
void TestArtStudioPanel::late_result_stays_in_its_own_book() {
    FakeAiServer server;
    FakeReply answer = FakeReply::json(image_reply(picture("PNG")));
    answer.delay_ms = 400;
    server.script("/v1/images/generations", answer);
    use_service(server);
    auto first = make_book(QStringLiteral("first"));
    first->set_meta(QStringLiteral("title"), QStringLiteral("Северный ветер"));
    auto second = make_book(QStringLiteral("second"));
    AIClient ai(*settings_, server.endpoints());
    auto panel = make_panel(ai);
    panel->set_storage(first.get());
    panel->kind_combo->setCurrentIndex(3);
    orvel::test::click(panel->generate_button);
    // Without this wait the switch could happen before the request is sent, and the test would no
    // longer cover a result in flight.
    QVERIFY(server.wait_for_requests(1));
    panel->set_storage(second.get());
    // Binding another book must not turn the button back on while the earlier worker is still
    // running.
    QVERIFY(!panel->generate_button->isEnabled());
    QTRY_VERIFY(panel->_worker == nullptr);

    QCOMPARE(panel->status_label->text(), QStringLiteral("Арт сохранён в папке книги «Северный ветер», но не добавлен в "
                                                         "галерею: открыта другая книга."));
    QVERIFY(second->art_assets().isEmpty());
    // The first book gets the file but no row, which is what the status message tells the author.
    QVERIFY(first->art_assets().isEmpty());
    QCOMPARE(panel->gallery->count(), 0);
    QVERIFY(QFileInfo::exists(first->project_dir() + QStringLiteral("/media/art/Свободный_арт_") + kStamp +
                              QStringLiteral(".png")));
    QVERIFY(!QDir(second->project_dir() + QStringLiteral("/media")).exists());
    QVERIFY(panel->generate_button->isEnabled());
}

void TestArtStudioPanel::marks_and_the_reference_of_one_character() {
    auto book = make_book(QStringLiteral("book"));
    const qint64 mira = book->add_character(QStringLiteral("Мира"));
    const qint64 place = book->add_location(QStringLiteral("Порт"));
    QDir().mkpath(book->project_dir() + QStringLiteral("/media/art"));
    const QString file = write_picture(QStringLiteral("book/media/art/a.png"));
    // All three assets share one file, since this test looks only at the marks.
    const qint64 one = book->add_art_asset("character", mira, "Мира", "", file);
    const qint64 two = book->add_art_asset("character", mira, "Мира", "", file);
    book->add_art_asset("location", place, "Порт", "", file);
    AIClient ai(*settings_);
    auto panel = make_panel(ai);
    panel->set_storage(book.get());
    QCOMPARE(panel->gallery->count(), 3);

    // Newest first: the place, then the second and first portraits.
    panel->gallery->setCurrentRow(0);
    QVERIFY(panel->favorite_button->isEnabled());
    QVERIFY(panel->cover_button->isEnabled());
    // Only characters can have a reference picture, and the selected row is a place.
    QVERIFY(!panel->reference_button->isEnabled());
    orvel::test::click(panel->favorite_button);
    // A mark reloads the gallery and drops the selection, so every step below selects its row
    // again before using a button.
    QCOMPARE(panel->gallery->currentItem(), nullptr);
    QVERIFY(panel->gallery->item(0)->text().startsWith(QStringLiteral("★ Порт · ")));
    panel->gallery->setCurrentRow(0);
    QCOMPARE(panel->favorite_button->text(), QStringLiteral("★ Убрать из избранного"));

    // Reads the storage again on each call. An unknown id gives -1, so a lost row cannot pass for
    // an unmarked 0. The cast is needed because all returns of a lambda must deduce the same type.
    const auto reference_of = [&](qint64 id) {
        for (const orvel::StorageRow& row : book->art_assets()) {
            if (row.id() == id) return row.integer("reference");
        }
        return qint64(-1);
    };
    // Row 2 is the portrait called one, and row 1 is two. The reference mark does not move a row,
    // so these numbers hold to the end.
    panel->gallery->setCurrentRow(2);
    QVERIFY(panel->reference_button->isEnabled());
    orvel::test::click(panel->reference_button);
    QCOMPARE(reference_of(one), 1);
    QVERIFY(panel->gallery->item(2)->text().startsWith(QStringLiteral("ЭТАЛОН · Мира · ")));
    panel->gallery->setCurrentRow(1);
    QCOMPARE(panel->reference_button->text(), QStringLiteral("Эталон персонажа"));
    orvel::test::click(panel->reference_button);
    // Marking the second portrait clears the first: a character has at most one reference.
    QCOMPARE(reference_of(two), 1);
    QCOMPARE(reference_of(one), 0);
    panel->gallery->setCurrentRow(1);
    QCOMPARE(panel->reference_button->text(), QStringLiteral("Снять эталон"));
    // The same button takes the mark off a marked portrait, leaving the character with none.
    orvel::test::click(panel->reference_button);
    QCOMPARE(reference_of(two), 0);
}

void TestArtStudioPanel::gallery_lists_the_newest_hundred() {
    auto book = make_book(QStringLiteral("book"));
    QDir().mkpath(book->project_dir() + QStringLiteral("/media/art"));
    const QString file = write_picture(QStringLiteral("book/media/art/p.png"));
    for (int i = 0; i < 101; ++i) {
        // Only the last asset, number 100, has a real file. It becomes item 0, so a thumbnail is
        // expected there and none on item 1.
        book->add_art_asset("free", 0, QStringLiteral("Арт %1").arg(i), "", i == 100 ? file : QStringLiteral("media/art/нет.png"));
    }
    AIClient ai(*settings_);
    auto panel = make_panel(ai);
    panel->set_storage(book.get());
    // Of the 101 assets, numbered 0 to 100, the oldest falls off: item 0 is «Арт 100» and item 99
    // is «Арт 1».
    QCOMPARE(panel->gallery->count(), 100);
    QVERIFY(panel->gallery->item(0)->text().startsWith(QStringLiteral("Арт 100 · ")));
    QVERIFY(panel->gallery->item(99)->text().startsWith(QStringLiteral("Арт 1 · ")));
    QVERIFY(!panel->gallery->item(0)->icon().isNull());
    // A missing file: no thumbnail, and the preview says so when it is chosen.
    QVERIFY(panel->gallery->item(1)->icon().isNull());
    panel->gallery->setCurrentRow(1);
    QCOMPARE(panel->preview->text(), QStringLiteral("Не удалось открыть изображение"));
    QSignalSpy cover(panel.get(), &ArtStudioPanel::cover_requested);
    orvel::test::click(panel->cover_button);
    // A selected row is not enough for a cover; its file must be there too, or no signal is sent.
    QCOMPARE(cover.count(), 0);
    panel->set_storage(nullptr);
    QCOMPARE(panel->gallery->count(), 0);
}

void TestArtStudioPanel::import_copies_with_times_and_never_overwrites() {
    auto book = make_book(QStringLiteral("book"));
    const qint64 mira = book->add_character(QStringLiteral("Мира"));
    const QString source = write_picture(QStringLiteral("эскиз лица.webp"), "WEBP");
    // Tells a missing plugin from a fault in the import: without WebP support the image is null
    // and its width is 0.
    QVERIFY2(QImage(source).width() == 48, "the WebP plugin (qt6-image-formats-plugins) is missing");
    // A date years back, so a copy stamped with the current time cannot match by chance.
    const QDateTime old_time(QDate(2020, 1, 2), QTime(3, 4, 5));
    {
        // Qt sets file times only on an open file. The block closes it before the import reads it.
        QFile file(source);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(old_time, QFileDevice::FileModificationTime));
    }
    AIClient ai(*settings_);
    auto panel = make_panel(ai);
    panel->set_storage(book.get());
    panel->prompt_edit->setPlainText(QStringLiteral("  портрет в профиль  "));
    // One answer for each of the two clicks, both naming the same file.
    prompter_.answers_text = {source, source};
    orvel::test::click(panel->import_button);
    orvel::test::click(panel->import_button);
    QCOMPARE(prompter_.asked[0].title, QStringLiteral("Добавить изображение"));
    QCOMPARE(prompter_.asked[0].filter, QStringLiteral("Изображения (*.png *.jpg *.jpeg *.webp *.bmp)"));
    QCOMPARE(prompter_.kinds(), (QStringList{QStringLiteral("open_file"), QStringLiteral("open_file")}));

    // The source name keeps its space here, unlike generated art. With the clock fixed the second
    // copy meets the first and gets " (2)" before the extension.
    const QString name = kStamp + QStringLiteral("_эскиз лица");
    const orvel::StorageRows assets = book->art_assets();
    QCOMPARE(assets.size(), 2);
    // Rows come newest first, so index 1 is the first import and index 0 the second.
    QCOMPARE(assets[1].text("file_path"), QStringLiteral("media/art/") + name + QStringLiteral(".webp"));
    QCOMPARE(assets[0].text("file_path"), QStringLiteral("media/art/") + name + QStringLiteral(" (2).webp"));
    QCOMPARE(assets[0].text("subject_type"), QStringLiteral("character"));
    QCOMPARE(assets[0].integer("subject_id"), mira);
    QCOMPARE(assets[0].text("title"), QStringLiteral("Мира"));
    // Surrounding spaces are trimmed. This row is from the second import, so the first one left
    // the text in the editor.
    QCOMPARE(assets[0].text("prompt"), QStringLiteral("портрет в профиль"));
    for (const orvel::StorageRow& asset : assets) {
        const QFileInfo copy(book->project_path(asset.text("file_path")));
        QCOMPARE(copy.lastModified(), old_time);
        // Imported files are copied in their own format, not turned into PNG as generated ones
        // are.
        QCOMPARE(copy.size(), QFileInfo(source).size());
    }
    QCOMPARE(panel->gallery->count(), 2);
    QVERIFY(!panel->preview->pixmap().isNull());

    // Without a selected subject the picture is the book's own.
    panel->kind_combo->setCurrentIndex(1);
    // The book has no places, so the subject list is empty. Generation is off in that state, but
    // import_image() still works.
    prompter_.answers_text = {source};
    panel->import_image();
    QCOMPARE(book->art_assets().value(0).text("title"), QStringLiteral("Импортированный арт"));
    QCOMPARE(book->art_assets().value(0).integer("subject_id"), 0);
}

void TestArtStudioPanel::import_refuses_what_is_no_picture() {
    auto book = make_book(QStringLiteral("book"));
    const QString fake = dir_->filePath(QStringLiteral("notes.png"));
    {
        QFile file(fake);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("не картинка");
    }
    AIClient ai(*settings_);
    auto panel = make_panel(ai);
    panel->set_storage(book.get());
    // A text file with a picture's extension, then a path that does not exist. The first shows
    // that content decides, not the name.
    prompter_.answers_text = {fake, dir_->filePath(QStringLiteral("нет такого.png"))};
    panel->import_image();
    panel->import_image();
    QCOMPARE(prompter_.kinds(), (QStringList{QStringLiteral("open_file"), QStringLiteral("warning"),
                                             QStringLiteral("open_file"), QStringLiteral("warning")}));
    QCOMPARE(prompter_.asked[1].title, QStringLiteral("Арт"));
    QCOMPARE(prompter_.asked[1].text, QStringLiteral("Не удалось добавить изображение: файл не читается как картинка."));
    QVERIFY(book->art_assets().isEmpty());
    QVERIFY(QDir(book->project_dir() + QStringLiteral("/media/art")).entryList(QDir::Files).isEmpty());

    // The copy cannot be made: a file sits where the art folder would be.
    QVERIFY(QDir(book->project_dir() + QStringLiteral("/media/art")).removeRecursively());
    QVERIFY(QDir().mkpath(book->project_dir() + QStringLiteral("/media")));
    {
        // Opening for writing is enough to create an empty file named art, and a folder of that
        // name can then no longer be made.
        QFile blocker(book->project_dir() + QStringLiteral("/media/art"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    // Clears the recorded dialogs; the existing panel sees the new object through the reference
    // from make_panel(). The next source is a real picture, so the refusal can only come from the
    // folder.
    prompter_ = ScriptedPrompter();
    prompter_.answers_text = {write_picture(QStringLiteral("лицо.png"))};
    panel->import_image();
    QCOMPARE(prompter_.kinds(), (QStringList{QStringLiteral("open_file"), QStringLiteral("warning")}));
    QVERIFY(prompter_.asked[1].text.startsWith(QStringLiteral("Не удалось добавить изображение: Не удалось создать папку")));
    QVERIFY(book->art_assets().isEmpty());
}

// A file is opened only if it lies in the book and reads as a picture. The rows break these
// conditions in turn: a launcher outside breaks both, a picture outside breaks the first, and a
// launcher copied in as fake.png breaks the second.
void TestArtStudioPanel::double_click_opens_only_the_books_pictures() {
    auto book = make_book(QStringLiteral("book"));
    QDir().mkpath(book->project_dir() + QStringLiteral("/media/art"));
    const QString inside = write_picture(QStringLiteral("book/media/art/a.png"));
    const QString outside = write_picture(QStringLiteral("elsewhere.png"));
    const QString launcher = dir_->filePath(QStringLiteral("run.desktop"));
    {
        QFile file(launcher);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nExec=rm -rf ~\n");
    }
    const QString fake = book->project_dir() + QStringLiteral("/media/art/fake.png");
    QFile::copy(launcher, fake);
    book->add_art_asset("free", 0, "ярлык", "", launcher);
    book->add_art_asset("free", 0, "чужой", "", outside);
    book->add_art_asset("free", 0, "подделка", "", fake);
    book->add_art_asset("free", 0, "свой", "", inside);
    AIClient ai(*settings_);
    auto panel = make_panel(ai);
    panel->set_storage(book.get());
    panel->open_gallery_item(panel->gallery->item(0));
    QCOMPARE(prompter_.opened_urls, QList<QUrl>{QUrl::fromLocalFile(inside)});
    QVERIFY(!panel->preview->pixmap().isNull());
    // Newest first, the rows are now the fake, the outside picture and the launcher. Each adds one
    // warning and no opened address.
    for (int row = 1; row < 4; ++row) panel->open_gallery_item(panel->gallery->item(row));
    QCOMPARE(prompter_.opened_urls.size(), 1);
    QCOMPARE(prompter_.kinds(), QStringList(3, QStringLiteral("warning")));
    QCOMPARE(prompter_.asked[0].text, QStringLiteral("Этот файл не является изображением книги."));
}

void TestArtStudioPanel::picture_goes_to_the_cover() {
    auto book = make_book(QStringLiteral("book"));
    QDir().mkpath(book->project_dir() + QStringLiteral("/media/art"));
    const QString file = write_picture(QStringLiteral("book/media/art/a.png"));
    book->add_art_asset("free", 0, "арт", "", file);
    AIClient ai(*settings_);
    auto panel = make_panel(ai);
    panel->set_storage(book.get());
    QSignalSpy cover(panel.get(), &ArtStudioPanel::cover_requested);
    // With nothing selected, a press sends no signal.
    orvel::test::click(panel->cover_button);
    QCOMPARE(cover.count(), 0);
    panel->gallery->setCurrentRow(0);
    orvel::test::click(panel->cover_button);
    QCOMPARE(cover.count(), 1);
    // Compares canonical paths, because one file can be spelled differently, for example when the
    // temporary folder is reached through a symbolic link.
    QCOMPARE(QFileInfo(cover[0][0].toString()).canonicalFilePath(), QFileInfo(file).canonicalFilePath());
}

// Supplies main() with the application object that widgets need. The .moc file is included because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestArtStudioPanel)
#include "test_art_studio_panel.moc"
