// The window's commands that move a book between devices: the portable file out and back,
// the transfer package, and the start centre's two ways to get a book from them.
#include "app/core/storage.h"
#include "app/services/exchange/portable_project.h"
#include "app/ui/editor/editor.h"
#include "app/ui/page/studio_context.h"
#include "app/ui/window/welcome_dialog.h"
#include "ui/support/failing_store.h"
#include "ui/support/book_files.h"
#include "ui/support/studio_fixture.h"
#include "tests/support/storage_test_access.h"

#include <QPushButton>
#include <QtTest>

using namespace orvel;
using namespace orvel::test;

namespace {

// Used both to create the protected books and to answer the password prompts, so the two can't
// drift apart.
const QString PASSWORD = QStringLiteral("пароль-7");

// A book of one chapter with three scenes, open in the window with the first scene shown.
void open_three_scenes(StudioFixture& studio, const QString& name = QStringLiteral("book")) {
    const QString folder = studio.folder(name);
    QVERIFY(QDir().mkpath(folder));
    {
        // This store lives in its own block, so it is closed and gone before the window opens the
        // same folder.
        Storage store(folder);
        store.set_meta(QStringLiteral("title"), QStringLiteral("Дорога"));
        const qint64 chapter = store.add_chapter(QStringLiteral("Глава 1"));
        int n = 0;
        // The scenes are added in reading order, so index 0 in scene_id() and scene_text() is
        // "Сцена 1".
        for (const char* text : {"Первая сцена.", "Вторая сцена.", "Третья сцена."}) {
            const qint64 scene = store.add_scene(chapter, QStringLiteral("Сцена %1").arg(++n));
            store.save_scene_content(scene, QString::fromUtf8(text));
        }
        // The result of closing is checked here, because a book that wasn't fully written would
        // only show up later as a puzzling failure in the window.
        QVERIFY(store.close().ok);
    }
    studio.studio->open_project(folder);
    // A failed check returns only from this helper; the calling test goes on, so look at the first
    // reported failure.
    QVERIFY(studio.store());
    // Opening may have left prompts in the log; the tests count from the first prompt of their own
    // command.
    studio.prompter->asked.clear();
}

qint64 scene_id(Storage& store, int index) {
    // The index starts at 0 and runs over all scenes in the table, not over one chapter, which is
    // enough for books with a single chapter. Equal positions are ordered by id, so the result is
    // stable.
    return raw_con(store).scalar(QStringLiteral("SELECT id FROM scenes ORDER BY position, id LIMIT 1 OFFSET ?"), {index}).toLongLong();
}

QString scene_text(Storage& store, int index) {
    // The scene is dereferenced without a check, so the index must belong to an existing scene.
    return store.scene(scene_id(store, index))->text(QStringLiteral("content"));
}

// The companion app: `edit` is Python over `p` (the parsed file), written back in place.
void companion_edits(const QString& file, const QString& edit) {
    bool ok = false;
    // The edit is pasted between loading and saving, so its lines must begin at the left margin
    // and be split by line breaks, or Python refuses the script. With -c the first argument after
    // the script is sys.argv[1], here the file.
    const QString out = run_tool(QStringLiteral("/usr/bin/python3"),
                                 {QStringLiteral("-c"),
                                  QStringLiteral("import sys, json, uuid\np = json.load(open(sys.argv[1], encoding='utf-8'))\n") +
                                      edit +
                                      QStringLiteral("\njson.dump(p, open(sys.argv[1], 'w', encoding='utf-8'), "
                                                     "ensure_ascii=False, indent=2)\n"),
                                  file},
                                 {}, &ok);
    // On failure the output of the tool becomes the test message.
    QVERIFY2(ok, qPrintable(out));
}

// Start centre → the choice `choice`.
void from_the_start_centre(StudioFixture& studio, const QString& choice) {
    bool seen = false;
    // Set up before the command is triggered, because the start centre has to be answered while
    // the command is still running. The pointer keeps the timer alive until this function ends.
    std::unique_ptr<QTimer> click(when_shown<WelcomeDialog>(
        [choice](WelcomeDialog& dialog) {
            for (QPushButton* button : dialog.choice_buttons)
                if (button->property("choice") == choice) button->click();
        },
        &seen));
    studio.trigger(QStringLiteral("welcome"));
    // Without this check a start centre that never opened would pass unnoticed here, and the test
    // would fail later at some prompt.
    QVERIFY(seen);
}

}  // namespace

// Each test makes its own StudioFixture as a local variable, so the tests share no books, prompts
// or files and can run in any order.
class TestTransferCommands : public QObject {
    Q_OBJECT

private slots:
    void commands_need_a_project();
    void portable_file_out_and_back();
    void merge_waits_for_the_open_scene();
    void merge_refuses_another_book();
    void appended_suffix_asks_before_replacing();
    void package_restores_from_the_start_centre();
    void protected_package_opens_with_its_password();
    void portable_file_opens_as_a_new_book();
    void failed_new_book_from_a_file_leaves_nothing();
};

void TestTransferCommands::commands_need_a_project() {
    StudioFixture studio;
    studio.trigger(QStringLiteral("export_portable_project"));
    studio.trigger(QStringLiteral("import_portable_project"));
    studio.trigger(QStringLiteral("create_transfer_package"));
    QCOMPARE(studio.asked_line(0), QStringLiteral("information|Передача книги|Сначала откройте проект."));
    QCOMPARE(studio.asked_line(1), QStringLiteral("information|Обновление книги|Сначала откройте проект."));
    QCOMPARE(studio.asked_line(2), QStringLiteral("information|Передача книги|Сначала откройте проект."));
    // Exactly three prompts: each command stops after its message and doesn't go on to ask for a
    // file.
    QCOMPARE(studio.prompter->asked.size(), 3);
}

void TestTransferCommands::portable_file_out_and_back() {
    StudioFixture studio;
    open_three_scenes(studio);
    // The fixture's folder also holds "book", so this path lies next to the project folder and not
    // inside it.
    const QString file = studio.folder("Дорога.orvel.json");
    studio.prompter->answers_text = {file};
    studio.trigger(QStringLiteral("export_portable_project"));
    QCOMPARE(studio.prompter->asked[0].kind, QStringLiteral("save_file"));
    QCOMPARE(studio.prompter->asked[0].dir, file);  // proposed beside the project folder
    QCOMPARE(studio.prompter->asked[0].filter, QStringLiteral("Проект ORVEL (*.orvel.json)"));
    QCOMPARE(studio.asked_line(1), QStringLiteral("information|Проект готов|Этот файл можно открыть в ORVEL на Android или "
                                                  "другом компьютере:\n") +
                                       file + QStringLiteral("\n\nПосле работы передайте файл обратно и выберите «Обновить книгу»."));

    // The phone changes scene 2 and adds one; here the author changes scenes 2 and 3, scene 2
    // still unsaved in the editor.
    companion_edits(file, QStringLiteral("s = p['chapters'][0]['scenes']\n"
                                         "s[1]['text'] = 'Вторая с телефона.'\ns[1]['contentHtml'] = ''\n"
                                         "s.append({'id': str(uuid.uuid4()), 'title': 'С телефона', 'text': 'Новая.',\n"
                                         "          'contentHtml': '<p>Новая <b>с жирным</b> словом.</p><p><i>Второй</i> абзац.</p>'})"));
    Storage& store = *studio.store();
    // Index 2 is scene 3. It is changed straight in the store and only on this side, so the merge
    // has to keep it and count it as unchanged.
    store.save_scene_content(scene_id(store, 2), QStringLiteral("Третья на ПК."));
    // Index 1 is scene 2, the one the phone has changed too. Its new text stays unsaved, so the
    // conflict is found only if the merge first saves the editor.
    studio.context().open_scene(scene_id(store, 1));
    studio.editor().setPlainText(QStringLiteral("Вторая на ПК."));
    // Counted just before the merge, so the check below doesn't depend on copies made earlier, for
    // example while opening.
    const int copies = backups_in(studio.folder("book")).size();
    studio.prompter->asked.clear();
    studio.prompter->answers_text = {file};
    studio.trigger(QStringLiteral("import_portable_project"));
    QCOMPARE(studio.prompter->asked[0].kind, QStringLiteral("open_file"));
    QCOMPARE(studio.prompter->asked[0].title, QStringLiteral("Обновить книгу с другого устройства"));
    QCOMPARE(studio.prompter->asked[0].filter, QStringLiteral("Проект ORVEL (*.orvel.json);;Все файлы (*)"));
    // The file holds four scenes. The one from the phone is added, scene 2 is the conflict, and
    // scenes 1 and 3 make the two unchanged ones: 1 + 1 + 2 = 4. Nothing is left to count as
    // updated.
    QCOMPARE(studio.asked_line(1),
             QStringLiteral("information|Книга обновлена|Обновлено сцен: 0.\nДобавлено новых: 1.\nБез изменений: 2.\n\n"
                            "Одновременно изменено на двух устройствах: 1. Текущий текст оставлен, а версия с другого "
                            "устройства сохранена в «Файл → История версий сцены»."));
    // The merge makes exactly one backup copy of the book.
    QCOMPARE(backups_in(studio.folder("book")).size(), copies + 1);
    // Fetched again instead of using the earlier reference, so the checks hold even if the window
    // reopened the book during the merge.
    Storage& merged = *studio.store();
    // In a conflict the text of this computer stays in place; the version from the phone must not
    // overwrite it.
    QCOMPARE(scene_text(merged, 1), QStringLiteral("Вторая на ПК."));
    QCOMPARE(scene_text(merged, 2), QStringLiteral("Третья на ПК."));
    // The file gave this scene the plain text "Новая." and a longer contentHtml. The longer one is
    // expected, so the formatted content wins, and its two paragraphs become two lines.
    QCOMPARE(scene_text(merged, 3), QStringLiteral("Новая с жирным словом.\nВторой абзац."));

    // The added scene is opened and left in the editor; then only the phone changes it.
    studio.context().open_scene(scene_id(merged, 3));
    // Saves the scene as the editor holds it, with no edit made. If passing through the editor
    // counted as a change, the next merge would report a conflict here and not an update.
    QVERIFY(studio.session().save_open_scene(true));

    // Another scene is opened, so the coming update reaches a scene that is not in the editor.
    studio.context().open_scene(scene_id(merged, 0));
    companion_edits(file, QStringLiteral("s = p['chapters'][0]['scenes'][3]\n"
                                         "s['contentHtml'] = s['contentHtml'].replace('словом', 'словом, дописанным')"));
    studio.prompter->asked.clear();
    studio.prompter->answers_text = {file};
    // This time the scene from the phone is known and changed on one side only: one updated, none
    // added, scenes 1 and 3 unchanged. The check below compares the first five lines of the
    // message, and the fourth of them is the blank one.
    studio.trigger(QStringLiteral("import_portable_project"));
    // Scene 2 still differs on both sides from the last shared state: a conflict again.
    QCOMPARE(studio.asked_line(1).section(QLatin1Char('\n'), 0, 4),
             QStringLiteral("information|Книга обновлена|Обновлено сцен: 1.\nДобавлено новых: 0.\nБез изменений: 2.\n\n"
                            "Одновременно изменено на двух устройствах: 1. Текущий текст оставлен, а версия с другого "
                            "устройства сохранена в «Файл → История версий сцены»."));
    // Only contentHtml was edited in the file, and the new words still reach the stored text.
    QCOMPARE(scene_text(*studio.store(), 3), QStringLiteral("Новая с жирным словом, дописанным.\nВторой абзац."));
}

void TestTransferCommands::merge_waits_for_the_open_scene() {
    StudioFixture studio;
    open_three_scenes(studio);
    // Written before the typing below, so the file matches the stored book and the unsaved words
    // exist only in the editor.
    const QString file = write_portable_project(*studio.store(), studio.folder("f.orvel.json"));
    studio.editor().setPlainText(QStringLiteral("Слова, которых нет в базе."));
    const int copies = backups_in(studio.folder("book")).size();
    {
        // Makes the store fail only inside this block; after it the same store works again, which
        // the save at the end of the test relies on.
        FailingStore failing(*studio.store(), QStringLiteral("database locked"));
        studio.prompter->answers_text = {file};
        studio.trigger(QStringLiteral("import_portable_project"));
    }
    // Prompt 0 was the choice of the file. The save of the open scene fails after that, and the
    // merge is given up.
    QCOMPARE(studio.prompter->asked[1].kind, QStringLiteral("critical"));
    QCOMPARE(studio.prompter->asked[1].title, QStringLiteral("Не удалось обновить книгу"));
    QCOMPARE(studio.editor().toPlainText(), QStringLiteral("Слова, которых нет в базе."));
    // No new backup copy: the open scene has to be saved before the merge makes its copy, so a
    // failed save stops it earlier.
    QCOMPARE(backups_in(studio.folder("book")).size(), copies);
    // The failure is over and the typed words were kept in the editor, so an ordinary save still
    // brings them into the book.
    QVERIFY(studio.session().save_open_scene(true));
    QCOMPARE(scene_text(*studio.store(), 0), QStringLiteral("Слова, которых нет в базе."));
}

void TestTransferCommands::merge_refuses_another_book() {
    StudioFixture studio;
    open_three_scenes(studio, QStringLiteral("other"));
    const QString file = write_portable_project(*studio.store(), studio.folder("other.orvel.json"));
    // Both books have the same title, chapter and scenes, so the refusal can't come from comparing
    // their visible content.
    open_three_scenes(studio, QStringLiteral("book"));
    write_portable_project(*studio.store(), studio.folder("own.orvel.json"));
    const QString before = scene_text(*studio.store(), 0);
    studio.prompter->asked.clear();
    studio.prompter->answers_text = {file};
    studio.trigger(QStringLiteral("import_portable_project"));
    QCOMPARE(studio.asked_line(1), QStringLiteral("warning|Это другая книга|Эта копия относится к другой книге. Откройте её "
                                                  "как новый проект."));
    QCOMPARE(scene_text(*studio.store(), 0), before);
}

void TestTransferCommands::appended_suffix_asks_before_replacing() {
    StudioFixture studio;
    open_three_scenes(studio);
    const QString taken = studio.folder("копия.zip");
    // The existing file has the name with the suffix, while the answer below leaves the suffix
    // out. The clash therefore appears only after the command has completed the name.
    write_file(taken, "earlier");
    studio.prompter->answers_text = {studio.folder("копия")};
    studio.prompter->answers_yes_no = {false};
    studio.trigger(QStringLiteral("create_transfer_package"));
    QCOMPARE(studio.asked_line(1), QStringLiteral("question|Передача книги|Файл «копия.zip» уже существует. Заменить его?"));
    // The save prompt and the question, and nothing after them: "No" ends the command without a
    // success message.
    QCOMPARE(studio.prompter->asked.size(), 2);
    QCOMPARE(read_file(taken), QByteArray("earlier"));

    // The same rule for the portable file, whose suffix has two parts: "x" becomes "x.orvel.json".
    write_file(studio.folder("x.orvel.json"), "earlier");
    studio.prompter->asked.clear();
    studio.prompter->answers_text = {studio.folder("x")};
    studio.prompter->answers_yes_no = {false};
    studio.trigger(QStringLiteral("export_portable_project"));
    QCOMPARE(studio.asked_line(1), QStringLiteral("question|Передача книги|Файл «x.orvel.json» уже существует. Заменить его?"));
    QCOMPARE(read_file(studio.folder("x.orvel.json")), QByteArray("earlier"));
}

void TestTransferCommands::package_restores_from_the_start_centre() {
    StudioFixture studio;
    open_three_scenes(studio);
    QVERIFY(QDir().mkpath(studio.folder("book/media")));
    // A file outside the database, to show that the package carries the media folder too, with a
    // name that is not plain Latin.
    write_file(studio.folder("book/media/обложка.png"), "PNG");
    // Typed but not saved. The restored book is expected to hold this text, so creating the
    // package must first save the editor.
    studio.editor().setPlainText(QStringLiteral("Первая, с последней правкой."));
    studio.prompter->answers_text = {studio.folder("Дорога_для_передачи.zip")};
    studio.trigger(QStringLiteral("create_transfer_package"));
    // The proposed name is the book's title with "_для_передачи.zip" added, next to the project
    // folder. The scripted answer accepts that same path.
    QCOMPARE(studio.prompter->asked[0].dir, studio.folder("Дорога_для_передачи.zip"));
    const QString package = studio.folder("Дорога_для_передачи.zip");
    QCOMPARE(studio.asked_line(1), QStringLiteral("information|Пакет готов|Создан единый проверенный ZIP-файл. Его можно "
                                                  "передать другому человеку:\n") +
                                       package);
    bool ok = false;
    // The archive is read by Python's zipfile, so the check doesn't rely on the program's own
    // reader. testzip() returns None when the checksums of all entries match.
    const QString checked = run_tool(QStringLiteral("/usr/bin/python3"),
                                     {QStringLiteral("-c"), QStringLiteral("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
                                                                           "assert z.testzip() is None\nprint(' '.join(z.namelist()))"),
                                      package},
                                     {}, &ok);
    QVERIFY2(ok, qPrintable(checked));
    // namelist() keeps the order of the archive, so this fixes both the order and the full set of
    // entries; an extra file in the package would fail here.
    QCOMPARE(checked, QStringLiteral("book.db media/обложка.png manifest.json ПРОЧТИ_МЕНЯ.txt"));

    // Start centre → "Восстановить из пакета или копии", an empty folder: the same book opens.
    studio.prompter->asked.clear();
    // The answers are used in the order of the prompts: first the package, then the empty folder.
    studio.prompter->answers_text = {package, studio.folder("restored")};
    from_the_start_centre(studio, QStringLiteral("restore"));
    QCOMPARE(studio.prompter->asked[0].title, QStringLiteral("Пакет книги или резервная копия"));
    QCOMPARE(studio.prompter->asked[0].filter, QStringLiteral("Книга (*.zip *.db *.enc);;Все файлы (*)"));
    QCOMPARE(studio.prompter->asked[1].text, QStringLiteral("Пустая папка, куда положить восстановленную книгу"));
    // The original book was still open when the restore began; the session must now have moved to
    // the restored folder.
    QCOMPARE(studio.session().folder(), std::optional<QString>(studio.folder("restored")));
    QCOMPARE(scene_text(*studio.store(), 0), QStringLiteral("Первая, с последней правкой."));
    QCOMPARE(studio.store()->get_meta(QStringLiteral("title")), QStringLiteral("Дорога"));
    QCOMPARE(read_file(studio.folder("restored/media/обложка.png")), QByteArray("PNG"));
    // The restored database is also checked with the sqlite3 shell, which prints "ok" when
    // quick_check finds no damage.
    const QString shell = run_tool(QStringLiteral("sqlite3"), {studio.folder("restored/book.db"), QStringLiteral("PRAGMA quick_check;")});
    QCOMPARE(shell, QStringLiteral("ok"));

    // A failed restore into a new folder leaves no folder behind.
    write_file(studio.folder("broken.zip"), "not a zip");
    studio.prompter->asked.clear();
    // Neither "new" nor "inner" exists yet. The check at the end looks at "new", so the parent
    // folder must be gone as well as the chosen one.
    studio.prompter->answers_text = {studio.folder("broken.zip"), studio.folder("new/inner")};
    studio.trigger(QStringLiteral("restore_from_package"));
    // Prompts 0 and 1 were the file and the folder, so the error is the third prompt.
    QCOMPARE(studio.prompter->asked[2].kind, QStringLiteral("critical"));
    QCOMPARE(studio.prompter->asked[2].title, QStringLiteral("Не удалось восстановить"));
    QVERIFY(!QFileInfo::exists(studio.folder("new")));
}

void TestTransferCommands::protected_package_opens_with_its_password() {
    // Without the crypto library a protected book can't be made, so the test is skipped and not
    // failed.
    if (!security::HAS_CRYPTO) QSKIP("no crypto library in this build");
    StudioFixture studio;
    make_protected_book(studio.folder("safe"), QStringLiteral("Тайная книга"), PASSWORD);
    // Opening the protected book asks for its password, and this is the answer.
    studio.prompter->answers_text = {PASSWORD};
    studio.studio->open_project(studio.folder("safe"));
    QVERIFY(studio.store());
    const QString package = studio.folder("safe.zip");
    studio.prompter->asked.clear();
    studio.prompter->answers_text = {package};
    studio.trigger(QStringLiteral("create_transfer_package"));
    // The success message comes right after the save prompt: the password is not asked for again
    // while the book is open.
    QCOMPARE(studio.prompter->asked[1].title, QStringLiteral("Пакет готов"));
    // Closed first, so the store found after the restore can only belong to the restored book.
    QVERIFY(studio.studio->close_project());

    studio.prompter->asked.clear();
    // File, folder and password all come from the same list of answers, so their order must match
    // the order of the prompts.
    studio.prompter->answers_text = {package, studio.folder("moved"), PASSWORD};
    studio.trigger(QStringLiteral("restore_from_package"));
    QCOMPARE(studio.prompter->asked[2].kind, QStringLiteral("password"));
    QVERIFY(studio.store());
    QCOMPARE(studio.store()->get_meta(QStringLiteral("title")), QStringLiteral("Тайная книга"));
    // The restored copy is still encrypted on disk; opening it with the password leaves no need to
    // store it as a plain database.
    QVERIFY(QFileInfo::exists(studio.folder("moved/book.db.enc")));
}

void TestTransferCommands::portable_file_opens_as_a_new_book() {
    StudioFixture studio;
    open_three_scenes(studio);
    const QString file = write_portable_project(*studio.store(), studio.folder("p.orvel.json"));
    // Read after the portable file was written, to compare it later with the id in the book made
    // from that file.
    const QString project_id = studio.store()->get_meta(QStringLiteral("portable_project_id"));
    // The occupied folder holds a protected book, so the check for a free folder has to recognise
    // the encrypted form as well.
    make_protected_book(studio.folder("taken"), QStringLiteral("Другая"), PASSWORD);
    // Taken before the attempt and compared after it, to show that a refused folder is left
    // exactly as it was.
    const QStringList taken = fingerprint(studio.folder("taken"));

    studio.prompter->asked.clear();
    studio.prompter->answers_text = {file, studio.folder("taken")};
    from_the_start_centre(studio, QStringLiteral("device"));
    QCOMPARE(studio.asked_line(2),
             QStringLiteral("warning|Папка уже занята|В этой папке уже есть книга. Выберите другую пустую папку."));
    QCOMPARE(fingerprint(studio.folder("taken")), taken);

    studio.prompter->asked.clear();
    // The folder doesn't exist yet and neither does its parent, so the command has to create both.
    studio.prompter->answers_text = {file, studio.folder("phone/book")};
    from_the_start_centre(studio, QStringLiteral("device"));
    QCOMPARE(studio.prompter->asked[0].title, QStringLiteral("Проект ORVEL с другого устройства"));
    QCOMPARE(studio.prompter->asked[1].text, QStringLiteral("Пустая папка для книги с другого устройства"));
    QCOMPARE(studio.asked_line(2), QStringLiteral("information|Книга открыта|Проект с другого устройства открыт. Добавлено сцен: 3."));
    // Fetched after the new book was opened, because the window had another book before that.
    Storage& book = *studio.store();
    QCOMPARE(studio.session().folder(), std::optional<QString>(studio.folder("phone/book")));
    // The new copy keeps the id from the file and doesn't get one of its own, so it remains the
    // same book on both devices.
    QCOMPARE(book.get_meta(QStringLiteral("portable_project_id")), project_id);
    QCOMPARE(scene_text(book, 2), QStringLiteral("Третья сцена."));
}

void TestTransferCommands::failed_new_book_from_a_file_leaves_nothing() {
    StudioFixture studio;
    open_three_scenes(studio);
    const QString file = write_portable_project(*studio.store(), studio.folder("p.orvel.json"));
    // The file is still valid JSON; only the value has the wrong type. The failure therefore comes
    // while the book is being made, after the folder has been chosen.
    companion_edits(file, QStringLiteral("p['book']['target'] = 'abc'"));
    studio.prompter->asked.clear();
    studio.prompter->answers_text = {file, studio.folder("fresh/inner")};
    from_the_start_centre(studio, QStringLiteral("device"));
    QCOMPARE(studio.asked_line(2),
             QStringLiteral("critical|Не удалось создать книгу|Значение «target» в файле проекта не является целым числом."));
    // The missing parent folder was part of the request, so nothing of the new path may remain.
    QVERIFY(!QFileInfo::exists(studio.folder("fresh")));
    // A failed creation must not close or replace the book that was already open.
    QCOMPARE(studio.session().folder(), std::optional<QString>(studio.folder("book")));

    // A byte order mark and an empty object, so there is no project in it. The brace isn't a hex
    // digit, so the last escape ends where it should.
    write_file(studio.folder("bad.orvel.json"), "\xEF\xBB\xBF{}");
    studio.prompter->asked.clear();
    // One answer is enough: the file is refused before the command asks for a folder, which puts
    // the warning at index 1.
    studio.prompter->answers_text = {studio.folder("bad.orvel.json")};
    from_the_start_centre(studio, QStringLiteral("device"));
    QCOMPARE(studio.asked_line(1),
             QStringLiteral("warning|Не удалось открыть проект|Файл проекта повреждён или имеет неверный формат."));
}

QTEST_MAIN(TestTransferCommands)
#include "test_transfer_commands.moc"
