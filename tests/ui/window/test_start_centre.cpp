/*
 * Drives the start centre and the project commands through a whole studio window, from startup or
 * a menu command to the opened store, the settings on disk and the prompts shown. Modal dialogs
 * hold up the call that opens them, so a test first arms a when_shown handler, then triggers the
 * command, and checks the outcome once the call has returned. Simple prompts are answered from the
 * scripted prompter's queue, which also has to be filled beforehand. Each test sets up its own
 * fixture, and the settings are changed in memory before the command that reads them.
 */
#include "ui/support/book_files.h"

#include "app/ui/window/new_project_dialog.h"
#include "app/ui/window/welcome_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMenu>
#include <QToolBar>
#include <QPushButton>
#include <QSpinBox>

#include <memory>

using namespace orvel;
using orvel::test::StudioFixture;
using orvel::test::when_shown;

namespace {

// Used both to encrypt the book and to answer the prompt on the second startup.
const QString PASSWORD = QStringLiteral("тайна-42");

// Builds one item in the shape of the "recent_projects" setting. The title is given separately
// from the book's own, so a test can tell which of the two is displayed.
config::Json recent_entry(const QString& path, const QString& title) {
    return config::Json{{"path", config::to_json(path)}, {"title", config::to_json(title)}};
}

// Clicks the start centre's button for `choice` ("new", "open") or "Позже" for "later".
void click_choice(WelcomeDialog& dialog, const QString& choice) {
    // The postponing button is a member of its own and not one of the choice buttons, so the loop
    // below would not find it.
    if (choice == "later") {
        dialog.later_button->click();
        return;
    }
    // Buttons are matched by their "choice" property, so neither a new caption nor a new order
    // affects the callers.
    for (QPushButton* button : dialog.choice_buttons) {
        if (button->property("choice").toString() == choice) {
            button->click();
            return;
        }
    }
    QFAIL("no such choice");
}

}  // namespace

// The slots ending in _data supply the rows for the slot of the same name, which Qt Test then runs
// once for each row.
class TestStartCentre : public QObject {
    Q_OBJECT

private slots:
    void startup_shows_the_start_centre_data();
    void startup_shows_the_start_centre();
    void startup_reopens_the_last_book();
    void startup_with_a_protected_last_book();
    void start_centre_opens_a_recent_book();
    void start_centre_later_changes_nothing();
    void start_centre_opens_a_folder();
    void new_book_from_the_start_centre();
    void new_book_proposes_a_folder_beside_the_last_one();
    void failed_new_book_leaves_no_book_behind_data();
    void failed_new_book_leaves_no_book_behind();
    void project_commands_in_the_file_menu_and_toolbar();
};

void TestStartCentre::startup_shows_the_start_centre_data() {
    QTest::addColumn<QString>("last");  // "@" is the temporary folder
    QTest::newRow("no last project") << "";
    QTest::newRow("folder gone") << "@/gone";
    QTest::newRow("folder without a book") << "@/empty";
}

// A remembered path that no longer leads to a book must bring up the start centre without any
// error prompt.
void TestStartCentre::startup_shows_the_start_centre() {
    QFETCH(QString, last);
    StudioFixture studio({.simple_mode = std::nullopt});
    // Made for every row, although only "@/empty" points at it. The "@/gone" folder is never
    // created.
    QVERIFY(QDir().mkpath(studio.folder("empty")));
    // Puts the real temporary path in place of the mark, because the data function runs without a
    // fixture and cannot know it: "@/gone" becomes the temporary folder plus "/gone".
    studio.settings->data["last_project"] = last.replace('@', studio.dir.path()).toStdString();
    bool seen = false;
    // Rejecting the dialog lets startup() return. The flag records that the dialog did appear, and
    // the unique_ptr takes over the timer that looks for it.
    std::unique_ptr<QTimer> poll(when_shown<WelcomeDialog>([](WelcomeDialog& dialog) { dialog.reject(); }, &seen));
    studio.studio->startup();
    QVERIFY(seen);
    QVERIFY(!studio.store());
    QVERIFY(studio.prompter->asked.isEmpty());
}

// With a usable last book the start centre is skipped. The handler is armed all the same: it
// proves the absence, and would close the dialog if it did appear.
void TestStartCentre::startup_reopens_the_last_book() {
    StudioFixture studio({.simple_mode = std::nullopt});
    const QString folder = studio.folder("Ветер");
    test::make_book(folder, "Ветер");
    studio.settings->data["last_project"] = folder.toStdString();
    bool seen = false;
    std::unique_ptr<QTimer> poll(when_shown<WelcomeDialog>([](WelcomeDialog& dialog) { dialog.reject(); }, &seen));
    studio.studio->startup();
    QVERIFY(!seen);
    QVERIFY(studio.store());
    QCOMPARE(studio.window().windowTitle(), QStringLiteral("Ветер — Кастовир"));
}

// Declining the password is not treated as a missing book: the window stays empty and the start
// centre does not step in. A second startup in the same window can still open the book.
void TestStartCentre::startup_with_a_protected_last_book() {
    StudioFixture studio({.simple_mode = std::nullopt});
    const QString folder = studio.folder("Тайна");
    test::make_protected_book(folder, "Тайна", PASSWORD);
    studio.settings->data["last_project"] = folder.toStdString();
    bool seen = false;
    std::unique_ptr<QTimer> poll(when_shown<WelcomeDialog>([](WelcomeDialog& dialog) { dialog.reject(); }, &seen));

    // Cancelled: an empty window, no start centre.
    studio.studio->startup();
    // No answer was queued, which counts as cancelling. The password is asked for exactly once and
    // nothing else follows.
    QCOMPARE(studio.prompter->kinds(), QStringList{"password"});
    QVERIFY(!seen);
    QVERIFY(!studio.store());
    QCOMPARE(studio.window().windowTitle(), QStringLiteral("ORVEL — студия рукописи"));

    studio.prompter->answers_text = {PASSWORD};
    studio.studio->startup();
    // The handler from the beginning is still armed, so this covers both startups.
    QVERIFY(!seen);
    QVERIFY(studio.store());
}

// Five entries are stored, one of them for a folder that does not exist. The start centre passes
// over that one and offers the first three of the rest.
void TestStartCentre::start_centre_opens_a_recent_book() {
    StudioFixture studio({.simple_mode = std::nullopt});
    // The books get upper-case titles and the settings entries below lower-case ones, so the
    // captions "a", "b", "c" show that the titles come from the settings.
    for (const char* name : {"a", "b", "c", "d"}) test::make_book(studio.folder(name), QString::fromLatin1(name).toUpper());
    config::Json recent = config::Json::array();
    recent.push_back(recent_entry(studio.folder("gone"), "Пропавшая"));
    for (const char* name : {"a", "b", "c", "d"}) recent.push_back(recent_entry(studio.folder(name), QString::fromLatin1(name)));
    studio.settings->data["recent_projects"] = recent;

    QStringList offered;
    std::unique_ptr<QTimer> poll(when_shown<WelcomeDialog>([&offered](WelcomeDialog& dialog) {
        for (QPushButton* button : dialog.recent_buttons) offered << button->text();
        // Index 1 counts the offered buttons, not the stored entries: "gone" has no button, so
        // this is "b".
        dialog.recent_buttons[1]->click();
    }));
    studio.trigger("welcome");
    QCOMPARE(offered, (QStringList{"a", "b", "c"}));
    QVERIFY(studio.store());
    QCOMPARE(QFileInfo(*studio.session().folder()).fileName(), QStringLiteral("b"));
    // The stored list keeps the vanished entry and now starts with the opened book.
    const config::Json stored = studio.settings_file();
    // The opened book is stored under its canonical path, which can differ from the plain one
    // where the temporary folder is reached through a link. The untouched "gone" entry below keeps
    // the path it was given.
    QCOMPARE(config::json_text(stored["recent_projects"][0]["path"]), QFileInfo(studio.folder("b")).canonicalFilePath());
    QCOMPARE(config::json_text(stored["recent_projects"][1]["path"]), studio.folder("gone"));
    // Still five: "b" moved to the front instead of being added a second time.
    QCOMPARE(stored["recent_projects"].size(), size_t(5));
}

void TestStartCentre::start_centre_later_changes_nothing() {
    StudioFixture studio({.simple_mode = std::nullopt});
    const QString folder = studio.folder("Ветер");
    test::make_book(folder, "Ветер");
    studio.studio->open_project(folder);
    // The address is kept because an equal pointer afterwards shows that the book was not closed
    // and replaced by another store.
    Storage* open_store = studio.store();
    std::unique_ptr<QTimer> poll(when_shown<WelcomeDialog>([](WelcomeDialog& dialog) { click_choice(dialog, "later"); }));
    studio.trigger("welcome");
    QCOMPARE(studio.store(), open_store);
    QVERIFY(studio.prompter->asked.isEmpty());
}

// Covers the folder chooser from both sides: cancelled after the start centre's "open", then
// answered through the menu command, which needs no start centre.
void TestStartCentre::start_centre_opens_a_folder() {
    StudioFixture studio({.simple_mode = std::nullopt});
    const QString folder = studio.folder("Ветер");
    test::make_book(folder, "Ветер");
    // An empty optional stands for a cancelled chooser.
    studio.prompter->answers_text = {std::nullopt};
    std::unique_ptr<QTimer> poll(when_shown<WelcomeDialog>([](WelcomeDialog& dialog) { click_choice(dialog, "open"); }));
    studio.trigger("welcome");
    QCOMPARE(studio.asked_line(0), QStringLiteral("folder|Папка с проектом книги|Папка с проектом книги"));
    QVERIFY(!studio.store());

    studio.prompter->answers_text = {folder};
    studio.trigger("open_project");
    QVERIFY(studio.store());
    QCOMPARE(studio.session().folder(), std::optional<QString>(folder));
}

// Follows one book from the form to the disk. Each value entered is looked for where it ends up:
// window title, store metadata, first scene, backup and settings file.
void TestStartCentre::new_book_from_the_start_centre() {
    StudioFixture studio({.simple_mode = std::nullopt});
    const QString folder = studio.folder("книги/Северный ветер");  // the parent does not exist yet
    // Both handlers are armed before the trigger, since that single call passes through the start
    // centre and then the form.
    std::unique_ptr<QTimer> welcome(when_shown<WelcomeDialog>([](WelcomeDialog& dialog) { click_choice(dialog, "new"); }));
    std::unique_ptr<QTimer> form(when_shown<NewProjectDialog>([&folder](NewProjectDialog& dialog) {
        dialog.folder_edit->setText(folder);
        // The outer spaces must be gone in the end: the window title below has none.
        dialog.title_edit->setText(" Северный ветер ");
        dialog.author_edit->setText("Анна");
        // Not one of the listed genres, so this also covers free text in the editable box.
        dialog.genre_combo->setEditText("Киберпанк");
        // The third structure, "nonfiction", which is why the first chapter is "Раздел 1" and the
        // first scene "Основная мысль".
        dialog.structure_combo->setCurrentIndex(2);
        // Zero is a real value here and is stored as "0", not left out.
        dialog.goal_spin->setValue(0);
        dialog.deadline_check->setChecked(true);
        dialog.deadline_edit->setDate(QDate(2027, 1, 31));
        dialog.create_button->click();
    }));
    studio.trigger("welcome");
    QVERIFY(studio.prompter->asked.isEmpty());
    QVERIFY(studio.store());
    QCOMPARE(studio.session().folder(), std::optional<QString>(folder));
    QCOMPARE(studio.window().windowTitle(), QStringLiteral("Северный ветер — Кастовир"));
    Storage& store = *studio.store();
    QCOMPARE(store.get_meta("author"), QStringLiteral("Анна"));
    QCOMPARE(store.get_meta("book_genre"), QStringLiteral("Киберпанк"));
    QCOMPARE(store.get_meta("goal_words"), QStringLiteral("0"));
    // Stored in ISO form, whatever format the date field displays.
    QCOMPARE(store.get_meta("goal_deadline"), QStringLiteral("2027-01-31"));
    const QList<ChapterScene> scenes = store.iter_scenes();
    QCOMPARE(scenes.size(), 1);
    QCOMPARE(scenes[0].chapter.text("title"), QStringLiteral("Раздел 1"));
    QCOMPARE(scenes[0].scene.text("title"), QStringLiteral("Основная мысль"));
    QCOMPARE(test::backups_in(folder).size(), 1);
    // Read from the file and not from memory, so the new book is known to be remembered for the
    // next start.
    QCOMPARE(config::json_text(studio.settings_file()["last_project"]), folder);
}

// The proposal lies next to the last book and not inside it: ".../Ветер" leads to ".../Новая
// книга". The last folder need not exist for this.
void TestStartCentre::new_book_proposes_a_folder_beside_the_last_one() {
    StudioFixture studio({.simple_mode = std::nullopt});
    studio.settings->data["last_project"] = studio.folder("Ветер").toStdString();
    QString proposed;
    std::unique_ptr<QTimer> form(when_shown<NewProjectDialog>([&proposed](NewProjectDialog& dialog) {
        // The text is copied out while the dialog is open, because the dialog belongs to the
        // command and may be gone once the trigger returns.
        proposed = dialog.folder_edit->text();
        dialog.reject();
    }));
    studio.trigger("new_project");
    QCOMPARE(QDir::fromNativeSeparators(proposed), studio.folder("Новая книга"));
    // Proposing a folder must not create it.
    QVERIFY(!QFileInfo::exists(studio.folder("Новая книга")));
    QVERIFY(!studio.store());
}

// The two rows fail at different stages: one when the store is given the profile, the other when
// the folder is made.
void TestStartCentre::failed_new_book_leaves_no_book_behind_data() {
    QTest::addColumn<QString>("case_name");
    QTest::addColumn<QString>("message");
    QTest::newRow("store refuses the profile") << "structure" << "Неизвестный тип структуры книги.";
    QTest::newRow("folder cannot be made") << "under-a-file" << "Не удалось создать папку";
}

// A failed creation has to clean up after itself and leave the book that was already open
// untouched.
void TestStartCentre::failed_new_book_leaves_no_book_behind() {
    QFETCH(QString, case_name);
    QFETCH(QString, message);
    StudioFixture studio({.simple_mode = std::nullopt});
    const QString open_folder = studio.folder("open");
    test::make_book(open_folder, "Открытая");
    studio.studio->open_project(open_folder);
    Storage* open_store = studio.store();
    // An ordinary file in the place where a folder would be needed: no directory can be made below
    // it, so "file/book" fails.
    QFile blocker(studio.folder("file"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // In "new/book" neither level exists yet, so the cleanup has to remove the parent as well as
    // the book folder.
    const QString folder = case_name == "structure" ? studio.folder("new/book") : studio.folder("file/book");
    std::unique_ptr<QTimer> form(when_shown<NewProjectDialog>([&](NewProjectDialog& dialog) {
        dialog.folder_edit->setText(folder);
        dialog.title_edit->setText("Книга");
        if (case_name == "structure") {
            // Adds a structure the dialog does not offer, since the form alone could not produce
            // an unknown one. A new item goes to the end, so its index is count() - 1.
            dialog.structure_combo->addItem("Стихи", "poems");
            dialog.structure_combo->setCurrentIndex(dialog.structure_combo->count() - 1);
        }
        dialog.create_button->click();
    }));
    studio.trigger("new_project");

    QCOMPARE(studio.prompter->kinds(), QStringList{"critical"});
    QCOMPARE(studio.prompter->asked[0].title, QStringLiteral("Не удалось создать книгу"));
    // Only the beginning is compared, which leaves room for details after it. On a mismatch the
    // full text is printed.
    QVERIFY2(studio.prompter->asked[0].text.startsWith(message), qPrintable(studio.prompter->asked[0].text));
    // Nothing that would make the folder count as a book, and the folders made for it are gone.
    QVERIFY(!journey::holds_project(folder));
    QVERIFY(!QFileInfo::exists(studio.folder("new")));
    // The same store as before, and still open: the old book is not given up for one that could
    // not be made.
    QCOMPARE(studio.store(), open_store);
    QVERIFY(open_store->is_open());
}

// Compares the File menu as a whole, so an added, removed or moved command has to be entered here
// too. For the toolbar only the presence of two commands is required.
void TestStartCentre::project_commands_in_the_file_menu_and_toolbar() {
    StudioFixture studio({.simple_mode = std::nullopt});
    QStringList menu;
    for (QAction* action : studio.menu("Файл")->actions()) {
        // Text and shortcut are joined by a space even when there is no shortcut, hence the
        // trailing space in entries such as "Выход ".
        menu << (action->isSeparator() ? QStringLiteral("—") : action->text() + " " + action->shortcut().toString());
    }
    QCOMPARE(menu, (QStringList{"Стартовый экран… ", "—", "Новый проект… Ctrl+N", "Открыть проект… Ctrl+O",
                                "Импортировать рукопись… ", "Восстановить книгу из пакета… ", "—", "Сохранить Ctrl+S",
                                "История версий сцены… ", "Резервная копия сейчас ", "Восстановить резервную копию… ",
                                "Здоровье проекта… ", "Готовность рукописи… ", "—", "Экспортировать книгу… ",
                                "Печатный PDF с настройками… ", "Передать книгу на другое устройство… ",
                                "Обновить книгу с другого устройства… ", "Создать пакет для передачи… ",
                                "Создать пакет для редактора… ", "Проверить и импортировать правки… ",
                                "История редакторских раундов… ", "—", "Зашифровать проект (пароль)… ", "—", "Выход "}));
    QStringList toolbar;
    for (QAction* action : studio.child<QToolBar>("mainToolbar")->actions()) {
        // Separators and embedded widgets have no text and are left out.
        if (!action->text().isEmpty()) toolbar << action->text();
    }
    QVERIFY(toolbar.contains("Создать"));
    QVERIFY(toolbar.contains("Открыть"));

    studio.action("encrypt_project")->trigger();
    // Prompts pile up in one list, so this is entry 0 and the folder question below is entry 1.
    QCOMPARE(studio.asked_line(0), QStringLiteral("information|Защита|Сначала откройте проект."));
    studio.prompter->answers_text = {std::nullopt};
    studio.action("open_project")->trigger();
    QCOMPARE(studio.asked_line(1), QStringLiteral("folder|Папка с проектом книги|Папка с проектом книги"));
}

QTEST_MAIN(TestStartCentre)
#include "test_start_centre.moc"
