// The opening's backup copy of the book reopened at start-up, made while the window is built:
// taken by that opening, and only where the opening would have made the very same copy.
//
// The wall clock tells the copies apart: it reads START while the early copy is made and
// OPENING once the window runs its start-up step, so a copy's name says which one made it.

#include "tests/support/full_disk.h"
#include "ui/support/book_files.h"

#include "app/config/clock.h"
#include "app/core/backup.h"
#include "app/core/migrations.h"
#include "app/core/security.h"
#include "app/core/sqlite_db.h"
#include "app/ui/editor/editor.h"
#include "app/ui/window/opening_copy.h"
#include "app/ui/window/welcome_dialog.h"

#include <QLabel>
#include <QProcess>

#include <csignal>
#include <sys/resource.h>

using namespace orvel;
using orvel::test::FileSizeLimit;
using orvel::test::Immutable;
using orvel::test::StudioFixture;
using orvel::test::when_shown;

namespace {

const QString PASSWORD = QStringLiteral("тайна-42");
const QDateTime START(QDate(2026, 3, 5), QTime(14, 7, 9));
const QDateTime OPENING(QDate(2026, 3, 5), QTime(14, 7, 30));
const QString NO_PROJECT_TITLE = QStringLiteral("ORVEL — студия рукописи");

QDateTime g_now;

// The whole database as SQL text, read by the sqlite3 shell.
QString dump_of(const QString& db_path) {
    bool ok = false;
    const QString dump = test::run_tool(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), db_path}, ".dump\n", &ok);
    return ok ? dump : QStringLiteral("sqlite3 failed: ") + dump;
}

// Starts the early copy of `folder` as run_studio does, lets it finish at START and hands it
// to the window; the window's opening then runs at OPENING.
void copy_at_start(StudioFixture& studio, const QString& folder) {
    g_now = START;
    std::unique_ptr<OpeningCopy> copy = OpeningCopy::start(folder, studio.settings->get_int("backup_min", 10));
    copy->wait();
    g_now = OPENING;
    studio.studio->adopt_startup_copy(std::move(copy));
}


}  // namespace

class TestStartupCopy : public QObject {
    Q_OBJECT

private slots:
    void init() {
        g_now = START;
        clock::set_for_tests([] { return g_now; });
    }
    void cleanup() { clock::set_for_tests({}); }

    void reopening_makes_one_copy_data();
    void reopening_makes_one_copy();
    void full_folder_of_copies_data();
    void full_folder_of_copies();
    void failed_copy_still_opens_the_book_data();
    void failed_copy_still_opens_the_book();
    void opening_another_book_drops_the_early_copy();
    void opening_waits_for_a_running_copy();
    void closing_the_window_drops_a_running_copy();
};

void TestStartupCopy::reopening_makes_one_copy_data() {
    QTest::addColumn<QString>("book");  // plain, older, journal, protected, none
    QTest::addColumn<QStringList>("copies");
    QTest::addColumn<bool>("opened");
    const QString at_start = QStringLiteral("book_20260305_140709.db");
    const QString at_opening = QStringLiteral("book_20260305_140730.db");
    QTest::newRow("plain book at the current schema: the early copy") << "plain" << QStringList{at_start} << true;
    QTest::newRow("older schema: copied aside and migrated first")
        << "older"
        << QStringList{QStringLiteral("book_20260305_140730.db"),
                       QStringLiteral("book_before_schema_11_to_%1_20260305_140730.db").arg(SCHEMA_VERSION)}
        << true;
    QTest::newRow("journal of an unfinished write beside the book") << "journal" << QStringList{at_opening} << true;
    QTest::newRow("protected book: the password first") << "protected" << QStringList{at_opening + ".enc"} << true;
    QTest::newRow("folder without a book: the start centre") << "none" << QStringList{} << false;
}

void TestStartupCopy::reopening_makes_one_copy() {
    QFETCH(QString, book);
    QFETCH(QStringList, copies);
    QFETCH(bool, opened);
    StudioFixture studio({.simple_mode = std::nullopt});
    const QString folder = studio.folder(QStringLiteral("Ветер"));
    const QString db_path = QDir(folder).filePath(QStringLiteral("book.db"));
    if (book == "protected") {
        test::make_protected_book(folder, QStringLiteral("Ветер"), PASSWORD);
        studio.prompter->answers_text = {PASSWORD};
    } else if (book == "none") {
        QVERIFY(QDir().mkpath(folder));
    } else {
        test::make_book(folder, QStringLiteral("Ветер"), QStringLiteral("Ветер дул с моря."));
    }
    if (book == "older") SqliteDb(db_path).set_user_version(11);
    if (book == "journal") test::write_file(db_path + QStringLiteral("-journal"), {});
    const QString before = book == "plain" ? dump_of(db_path) : QString();
    studio.settings->data["last_project"] = folder.toStdString();

    copy_at_start(studio, folder);
    bool welcomed = false;
    std::unique_ptr<QTimer> poll(when_shown<WelcomeDialog>([](WelcomeDialog& dialog) { dialog.reject(); }, &welcomed));
    studio.studio->startup();

    QCOMPARE(test::backups_in(folder), copies);
    QCOMPARE(bool(studio.store()), opened);
    QCOMPARE(welcomed, !opened);
    QCOMPARE(studio.window().windowTitle(), opened ? QStringLiteral("Ветер — Кастовир") : NO_PROJECT_TITLE);
    QCOMPARE(studio.prompter->kinds(), book == "protected" ? QStringList{"password"} : QStringList{});
    if (opened) QCOMPARE(studio.session().backup()->interval_sec, qint64(600));
    if (book == "plain") {
        // The copy is the book as it was before the opening touched it.
        QCOMPARE(dump_of(QDir(folder).filePath("backups/" + copies[0])), before);
        QVERIFY(before.contains(QStringLiteral("Ветер дул с моря.")));
    }
}

void TestStartupCopy::full_folder_of_copies_data() {
    QTest::addColumn<bool>("taken");
    QTest::newRow("taken by the opening: the oldest copy goes") << true;
    QTest::newRow("dropped: every older copy stays") << false;
}

void TestStartupCopy::full_folder_of_copies() {
    QFETCH(bool, taken);
    StudioFixture studio({.simple_mode = std::nullopt});
    const QString folder = studio.folder(QStringLiteral("Ветер"));
    const QString other = studio.folder(QStringLiteral("Море"));
    test::make_book(folder, QStringLiteral("Ветер"));
    test::make_book(other, QStringLiteral("Море"));
    // As many older copies as the manager keeps.
    QVERIFY(QDir(folder).mkpath(QStringLiteral("backups")));
    QStringList older;
    for (int n = 0; n < 60; ++n) {
        older << QStringLiteral("book_20250101_%1.db").arg(n, 6, 10, QLatin1Char('0'));
        test::write_file(QDir(folder).filePath(QStringLiteral("backups/") + older.last()), "SQLite format 3");
    }
    copy_at_start(studio, folder);
    if (taken) {
        studio.studio->open_project(folder);
        QCOMPARE(test::backups_in(folder), older.mid(1) << QStringLiteral("book_20260305_140709.db"));
    } else {
        studio.studio->open_project(other);
        QCOMPARE(test::backups_in(folder), older);
    }
}

void TestStartupCopy::failed_copy_still_opens_the_book_data() {
    QTest::addColumn<bool>("early");       // the copy made while the window is built, or the opening's own
    QTest::addColumn<QString>("failure");  // full: no room on the disk; rights: the copies' folder cannot be
                                           // written; file: a file holds the copies' folder's place
    QTest::addColumn<QString>("cause");
    const QString full = QStringLiteral("Не удалось записать копию книги «book_20260305_140709.db»: на диске не "
                                        "хватает места. Сама книга не изменилась.");
    const QString rights = QStringLiteral("Не удалось записать копию книги «book_20260305_140709.db»: нет прав на "
                                          "запись в эту папку или в этот файл. Сама книга не изменилась.");
    const QString file = QStringLiteral("Не удалось создать папку резервных копий «%1».");
    QTest::newRow("early copy, disk full") << true << "full" << full;
    QTest::newRow("early copy, no rights on the copies' folder") << true << "rights" << rights;
    QTest::newRow("early copy, a file in the copies' folder's place") << true << "file" << file;
    QTest::newRow("opening's copy, disk full") << false << "full" << full;
    QTest::newRow("opening's copy, no rights on the copies' folder") << false << "rights" << rights;
    QTest::newRow("opening's copy of a protected book, a file in the copies' folder's place")
        << false << "protected" << file;
}

void TestStartupCopy::failed_copy_still_opens_the_book() {
    QFETCH(bool, early);
    QFETCH(QString, failure);
    QFETCH(QString, cause);
    StudioFixture studio({.simple_mode = std::nullopt});
    const QString folder = studio.folder(QStringLiteral("Ветер"));
    const QString db_path = QDir(folder).filePath(QStringLiteral("book.db"));
    test::make_book(folder, QStringLiteral("Ветер"), QStringLiteral("Ветер дул с моря."));
    studio.settings->data["last_project"] = folder.toStdString();
    studio.settings->save();
    const QString before = dump_of(db_path);
    const QString backups = QDir(folder).filePath(QStringLiteral("backups"));
    const bool protect = failure == "protected";
    if (protect) {
        security::encrypt_file(db_path, PASSWORD);
        studio.prompter->answers_text = {PASSWORD};
        failure = QStringLiteral("file");
    }
    if (failure == "file") test::write_file(backups, "не папка");
    if (failure == "rights") QVERIFY(QDir().mkpath(backups));
    // Root writes into any folder, but not into an immutable one.
    Immutable frozen(failure == "rights" ? backups : QString());
    if (failure == "rights" && !frozen.ok) QSKIP("chattr +i does not work here, and root writes into any folder");

    g_now = START;
    {
        // Files may not grow past 4 KiB while the copy is made: the disk has no room left.
        std::optional<FileSizeLimit> full;
        if (failure == "full") full.emplace(4096);
        if (early) {
            std::unique_ptr<OpeningCopy> copy = OpeningCopy::start(folder, 10);
            copy->wait();
            studio.studio->adopt_startup_copy(std::move(copy));
        } else {
            studio.studio->open_project(folder);
        }
    }
    if (early) studio.studio->startup();

    // Said once, with its cause; the book is open for writing, as it was, with no copy.
    // On a disk that stays full through the opening, the age label the opening fills in says
    // on its own that it was not saved.
    QStringList kinds{"warning"};
    if (protect) kinds.prepend("password");
    if (!early && failure == "full") kinds.prepend("warning");
    QCOMPARE(studio.prompter->kinds(), kinds);
    QCOMPARE(studio.asked_line(int(kinds.size()) - 1),
             QStringLiteral("warning|Резервная копия|") + (failure == "file" ? cause.arg(QDir::toNativeSeparators(backups)) : cause) +
                 QStringLiteral("\n\nКнига открыта без свежей резервной копии: всё, что в ней было, на месте, "
                                "писать можно."));
    QVERIFY(studio.store());
    QVERIFY(studio.session().backup());
    QCOMPARE(studio.window().windowTitle(), QStringLiteral("Ветер — Кастовир"));
    // The opening's own writes aside (the age label it fills in, the day's count), the book is as it was.
    QVERIFY(dump_of(db_path).contains(QStringLiteral("Ветер дул с моря.")));
    QCOMPARE(dump_of(db_path).remove(QRegularExpression(QStringLiteral("INSERT INTO (meta VALUES\\('age_rating'|daily_stats)[^\\n]*\\n"))), before);
    QVERIFY(test::backups_in(folder).isEmpty());
    if (failure != "file") QCOMPARE(test::files_in(backups), QStringList{});
    frozen.lift();

    // Writing goes on; while the disk is full its save says so and the text stays in the editor.
    studio.window().show();
    const qint64 scene = studio.store()->scenes(studio.store()->chapters()[0].id())[0].id();
    studio.context().load_scene(scene);
    SceneEditor& editor = studio.editor();
    QLabel* label = studio.label("saveStateLabel");
    editor.setFocus();
    editor.moveCursor(QTextCursor::End);
    {
        const FileSizeLimit still_full(4096);
        QTest::keyClicks(&editor, QStringLiteral(" storm"));
        QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("Не удалось сохранить — текст остаётся в редакторе"), 5000);
    }
    QCOMPARE(editor.toPlainText(), QStringLiteral("Ветер дул с моря. storm"));
    QTest::keyClicks(&editor, QStringLiteral("!"));
    QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("Черновик сохранён"), 5000);
    QVERIFY(studio.studio->close_project());
    // A protected book is encrypted again at the close, with the new words in it.
    if (protect) QCOMPARE(security::decrypt_file(security::encrypted_db(folder), PASSWORD, true), db_path);
    QVERIFY(dump_of(db_path).contains(QStringLiteral("Ветер дул с моря. storm!")));
}

void TestStartupCopy::opening_another_book_drops_the_early_copy() {
    StudioFixture studio({.simple_mode = std::nullopt});
    const QString first = studio.folder(QStringLiteral("Ветер"));
    const QString second = studio.folder(QStringLiteral("Море"));
    test::make_book(first, QStringLiteral("Ветер"));
    test::make_book(second, QStringLiteral("Море"));
    studio.settings->data["last_project"] = first.toStdString();
    copy_at_start(studio, first);

    studio.studio->open_project(second);
    QCOMPARE(studio.window().windowTitle(), QStringLiteral("Море — Кастовир"));
    QCOMPARE(test::backups_in(second), QStringList{"book_20260305_140730.db"});
    // The copy made for an opening that never came is gone; the window said nothing of it.
    QCOMPARE(test::backups_in(first), QStringList{});
    QVERIFY(studio.prompter->asked.isEmpty());

    // Later openings of the first book copy as always.
    studio.studio->open_project(first);
    QCOMPARE(test::backups_in(first), QStringList{"book_20260305_140730.db"});
}

void TestStartupCopy::opening_waits_for_a_running_copy() {
    StudioFixture studio({.simple_mode = std::nullopt});
    const QString folder = studio.folder(QStringLiteral("Ветер"));
    QVERIFY(QDir().mkpath(folder));
    {
        // Large enough that the store opens beside the copy's reading connection.
        Storage store(folder);
        store.set_meta(QStringLiteral("title"), QStringLiteral("Ветер"));
        const qint64 chapter = store.add_chapter(QStringLiteral("Глава 1"));
        const QString paragraph = QStringLiteral("<p>") + QString(2000, QChar(u'я')) + QStringLiteral("</p>");
        for (int n = 0; n < 60; ++n) store.save_scene_content(store.add_scene(chapter, QStringLiteral("Сцена")), paragraph.repeated(20));
        QVERIFY(store.close().ok);
    }
    const QString db_path = QDir(folder).filePath(QStringLiteral("book.db"));
    const QString before = dump_of(db_path);
    studio.settings->data["last_project"] = folder.toStdString();
    studio.studio->adopt_startup_copy(OpeningCopy::start(folder, 10));
    studio.studio->startup();

    QVERIFY(studio.store());
    QVERIFY(studio.prompter->asked.isEmpty());
    const QStringList copies = test::backups_in(folder);
    QCOMPARE(copies, QStringList{"book_20260305_140709.db"});
    QCOMPARE(dump_of(QDir(folder).filePath("backups/" + copies[0])), before);
}

void TestStartupCopy::closing_the_window_drops_a_running_copy() {
    StudioFixture studio({.simple_mode = std::nullopt});
    const QString folder = studio.folder(QStringLiteral("Ветер"));
    test::make_book(folder, QStringLiteral("Ветер"), QString(200000, QChar(u'я')));
    studio.studio->adopt_startup_copy(OpeningCopy::start(folder, 10));
    studio.studio.reset();
    QCOMPARE(test::backups_in(folder), QStringList{});
    QCOMPARE(test::files_in(folder), QStringList{"book.db"});
}

QTEST_MAIN(TestStartupCopy)
#include "test_startup_copy.moc"
