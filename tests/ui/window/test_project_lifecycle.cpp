/*
 * Walks a book project through its whole life in the studio: opened, closed, encrypted, reopened
 * after a crash, and closed along with the window. Each test builds its own StudioFixture, puts a
 * book on disk with the book_files helpers, queues answers in the prompter and then acts through
 * the studio, a menu action or the window. The outcome is read from three sides that must agree:
 * the session and store, the recorded prompts, and the files in the folder. Answers must be queued
 * before the action that asks for them, and hashes or file lists taken before the step they are
 * meant to judge.
 */
#include "ui/support/book_files.h"

#include <QLabel>
#include <QStatusBar>

using namespace orvel;
using orvel::test::backups_in;
using orvel::test::files_in;
using orvel::test::fingerprint;
using orvel::test::StudioFixture;

namespace {

// Cyrillic mixed with ASCII, so a password conversion that dropped or replaced non-Latin letters
// would show up when independent_title decrypts the file.
const QString PASSWORD = QStringLiteral("тайна-42");

// Global because a Qt message handler is a plain function and can carry no state of its own;
// password_reaches_no_log clears it before each use.
QStringList g_messages;
// Holds what qInstallMessageHandler returned, both for forwarding in capture and for putting the
// handler back afterwards.
QtMessageHandler g_previous = nullptr;

// Records the message and passes it on, so test output still appears while the handler is
// installed. The null check matters because a message may arrive after installation but before
// g_previous has been assigned.
void capture(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    g_messages << message;
    if (g_previous) g_previous(type, context, message);
}

}  // namespace

// QtTest runs each private slot as a test of its own, except encrypt_refusals_data, which supplies
// the rows for encrypt_refusals. No project state passes from one slot to the next, since each
// creates its own fixture.
class TestProjectLifecycle : public QObject {
    Q_OBJECT

private slots:
    void open_close_reopen();
    void opening_the_open_project_again_does_nothing();
    void title_falls_back_to_the_folder_name();
    void protected_book_through_its_states();
    void interrupted_close_reopens_the_existing_database();
    void leftovers_of_a_killed_close_are_removed_on_opening();
    void failed_reencryption_keeps_the_project_open();
    void window_close_refused_while_the_project_cannot_close();
    void window_close_stores_layout_and_closes_the_project();
    void encrypt_refusals_data();
    void encrypt_refusals();
    void encrypt_refuses_a_protected_project();
    void failed_encryption_reopens_the_plain_project();
    void publication_reminder();
    void password_reaches_no_log();
};

// Follows a plain book through open, close and reopen. The folder is given as "<folder>/." so that
// the places keeping the text as typed can be told from those that resolve it.
void TestProjectLifecycle::open_close_reopen() {
    StudioFixture studio({.simple_mode = std::nullopt});
    const QString folder = studio.folder("Ветер");
    test::make_book(folder, "Северный ветер");

    studio.studio->open_project(folder + "/.");
    QVERIFY(studio.prompter->asked.isEmpty());
    QVERIFY(studio.store() && studio.store()->is_open());
    QVERIFY(studio.session().backup());
    QCOMPARE(studio.session().folder(), std::optional<QString>(folder + "/."));
    QVERIFY(!studio.session().is_protected());
    QCOMPARE(studio.window().windowTitle(), QStringLiteral("Северный ветер — Кастовир"));
    // The opening itself makes the backup copy, which is why one exists before anything was
    // edited.
    QCOMPARE(backups_in(folder).size(), 1);
    QCOMPARE(studio.window().statusBar()->currentMessage(), QStringLiteral("Проект открыт. Хорошей работы!"));

    // last_project keeps the form it was given in; the recent list holds the resolved path.
    const config::Json stored = studio.settings_file();
    QCOMPARE(config::json_text(stored["last_project"]), folder + "/.");
    QCOMPARE(config::json_text(stored["recent_projects"][0]["path"]), QFileInfo(folder).canonicalFilePath());
    QCOMPARE(config::json_text(stored["recent_projects"][0]["title"]), QStringLiteral("Северный ветер"));

    // A closed session drops its store, backup, folder and open scene together; one left behind
    // would point into a closed book.
    QVERIFY(studio.studio->close_project());
    QVERIFY(!studio.store());
    QVERIFY(!studio.session().backup());
    QVERIFY(!studio.session().folder());
    QVERIFY(!studio.session().open_scene());
    QCOMPARE(studio.label("breadcrumbLabel")->text(), QStringLiteral("Выберите сцену в структуре книги"));
    // Closing leaves the title of the closed book and makes no copy.
    QCOMPARE(studio.window().windowTitle(), QStringLiteral("Северный ветер — Кастовир"));
    QCOMPARE(backups_in(folder).size(), 1);
    // The exact list also proves that closing leaves no journal or temporary file beside the
    // database.
    QCOMPARE(files_in(folder), (QStringList{"backups/" + backups_in(folder)[0], "book.db"}));
    QVERIFY(studio.studio->close_project());  // nothing open: still true

    studio.studio->open_project(folder);
    QVERIFY(studio.store());
    // One copy per real opening: the first made one, the close none, and this opening the second.
    QCOMPARE(backups_in(folder).size(), 2);
    QCOMPARE(studio.store()->chapters().size(), 1);
    QCOMPARE(studio.store()->iter_scenes().first().scene.text("content"), QStringLiteral("Первая строка."));
}

// Reaches the same folder through different spellings. A comparison of raw path text would close
// and reopen the book, giving a new store and a second copy.
void TestProjectLifecycle::opening_the_open_project_again_does_nothing() {
    StudioFixture studio({.simple_mode = std::nullopt});
    const QString folder = studio.folder("Ветер");
    test::make_book(folder, "Ветер");
    // The "other" folder has to exist, because resolving "other/../Ветер/" on disk fails when a
    // component is missing.
    QVERIFY(QDir().mkpath(studio.folder("other")));
    studio.studio->open_project(folder);
    Storage* first = studio.store();

    studio.studio->open_project(studio.folder("other/../Ветер/"));
    // A symbolic link can't be reduced to the folder by tidying the text; only resolving it on
    // disk shows that both are one project.
    QVERIFY(QFile::link(folder, studio.folder("link")));
    studio.studio->open_project(studio.folder("link"));
    // The same pointer means the store was never closed and replaced, so anything bound to it is
    // still valid.
    QCOMPARE(studio.store(), first);
    QCOMPARE(backups_in(folder).size(), 1);
    QVERIFY(studio.prompter->asked.isEmpty());
}

void TestProjectLifecycle::title_falls_back_to_the_folder_name() {
    StudioFixture studio({.simple_mode = std::nullopt});
    const QString folder = studio.folder("Без имени");
    // The empty title is what triggers the fallback, which has to reach both the window title and
    // the recent list.
    test::make_book(folder, QString());
    studio.studio->open_project(folder);
    QCOMPARE(studio.window().windowTitle(), QStringLiteral("Без имени — Кастовир"));
    const config::Json stored = studio.settings_file();
    QCOMPARE(config::json_text(stored["recent_projects"][0]["title"]), QStringLiteral("Без имени"));
}

void TestProjectLifecycle::protected_book_through_its_states() {
    StudioFixture studio({.simple_mode = std::nullopt});
    const QString folder = studio.folder("Тайна");
    test::make_book(folder, "Тайная книга");
    studio.studio->open_project(folder);
    // Demands exactly one copy: on an empty list value(0) yields an empty string, so the
    // comparison would be between no elements and one empty element, and would fail. This guards
    // the [0] that follows.
    QCOMPARE(backups_in(folder), QStringList{backups_in(folder).value(0)});
    QVERIFY(backups_in(folder)[0].endsWith(".db"));

    // Plain and open -> protected and closed.
    studio.prompter->answers_text = {PASSWORD, PASSWORD};
    studio.trigger("encrypt_project");
    QCOMPARE(studio.prompter->kinds(), (QStringList{"password", "password", "information"}));
    QCOMPARE(studio.asked_line(0), QStringLiteral("password|Защита рукописи|Придумайте пароль:"));
    QCOMPARE(studio.asked_line(1), QStringLiteral("password|Защита рукописи|Повторите пароль:"));
    QCOMPARE(studio.asked_line(2), QStringLiteral("information|Готово|Проект зашифрован. При следующем открытии "
                                                  "потребуется пароль.\nВАЖНО: если пароль потеряется, расшифровать "
                                                  "текст будет невозможно."));
    QVERIFY(!studio.store());
    // Protection is a property of the open session, so it reads false once encryption has closed
    // the project, although the folder now holds an encrypted book.
    QVERIFY(!studio.session().is_protected());
    QCOMPARE(studio.window().windowTitle(), QStringLiteral("ORVEL — студия рукописи"));
    QStringList closed = files_in(folder);
    // Two files means that neither the plain book.db nor the plain backup survived; a readable
    // copy left in backups would defeat the encryption.
    QCOMPARE(closed.size(), 2);
    QCOMPARE(closed[1], QStringLiteral("book.db.enc"));
    QVERIFY(closed[0].startsWith("backups/book_") && closed[0].endsWith(".db.enc"));
    // Decrypts the file apart from the studio's session, so the check doesn't depend on the code
    // that just closed the project.
    QCOMPARE(test::independent_title(QDir(folder).filePath("book.db.enc"), PASSWORD, studio.dir.path()),
             QStringLiteral("Тайная книга"));
    // Kept to show later that opening only reads book.db.enc, while closing replaces it.
    const QString enc_at_close = test::sha256_of(QDir(folder).filePath("book.db.enc"));

    // Closed -> open: book.db beside the untouched book.db.enc, one more (encrypted) copy.
    studio.prompter->asked.clear();
    // One answer is enough here, since opening asks for the password once and has nothing to
    // confirm.
    studio.prompter->answers_text = {PASSWORD};
    studio.studio->open_project(folder);
    QCOMPARE(studio.prompter->kinds(), QStringList{"password"});
    QCOMPARE(studio.asked_line(0), QStringLiteral("password|Защищённый проект|Проект зашифрован. Пароль:"));
    QVERIFY(studio.store());
    QVERIFY(studio.session().is_protected());
    QVERIFY(QFileInfo::exists(QDir(folder).filePath("book.db")));
    QCOMPARE(test::sha256_of(QDir(folder).filePath("book.db.enc")), enc_at_close);
    const QStringList copies = backups_in(folder);
    QCOMPARE(copies.size(), 2);
    // Covers both the copy encrypted together with the project and the one made by this opening,
    // which must not be left in plain form.
    for (const QString& copy : copies) QVERIFY2(copy.endsWith(".db.enc"), qPrintable(copy));

    // Open -> closed again: the close encrypts the current book over the old file.
    studio.store()->set_meta("title", "Новое название");
    // Needs no password prompt: no answer is queued, so the session must still have what it needs
    // to encrypt again.
    QVERIFY(studio.studio->close_project());
    QVERIFY(!studio.session().is_protected());
    QVERIFY(!QFileInfo::exists(QDir(folder).filePath("book.db")));
    // A changed hash shows only that the file was rewritten; the title read from it below shows
    // that the edit is in it.
    QVERIFY(test::sha256_of(QDir(folder).filePath("book.db.enc")) != enc_at_close);
    // Two copies from the two openings plus book.db.enc; the close adds no copy and removes
    // book.db.
    QCOMPARE(files_in(folder).size(), 3);
    QCOMPARE(test::independent_title(QDir(folder).filePath("book.db.enc"), PASSWORD, studio.dir.path()),
             QStringLiteral("Новое название"));
}

// After a crash the folder holds book.db with the latest text and an older book.db.enc. Decrypting
// over book.db would lose the author's work, so the existing database has to win, but only once
// the password has been accepted.
void TestProjectLifecycle::interrupted_close_reopens_the_existing_database() {
    StudioFixture studio({.simple_mode = std::nullopt});
    const QString folder = studio.folder("Тайна");
    test::make_protected_book(folder, "Тайна", PASSWORD);
    // Identifies the encrypted file that still has the old title, to prove later that the crash
    // left it stale.
    const QString old_enc = test::sha256_of(QDir(folder).filePath("book.db.enc"));
    studio.prompter->answers_text = {PASSWORD};
    studio.studio->open_project(folder);
    QVERIFY(studio.store());
    studio.store()->set_meta("title", "Написано до сбоя");

    // The program ends without closing the project: book.db stays beside an older book.db.enc.
    studio.make_window({.simple_mode = std::nullopt});
    QVERIFY(QFileInfo::exists(QDir(folder).filePath("book.db")));
    QCOMPARE(test::sha256_of(QDir(folder).filePath("book.db.enc")), old_enc);

    // A readable book.db doesn't let the password be skipped: it is checked first, and a wrong one
    // must leave the database where it is.
    studio.prompter->answers_text = {QStringLiteral("не тот")};
    studio.studio->open_project(folder);
    // Entry 0 is the password prompt of this attempt and entry 1 the warning that answers it.
    QCOMPARE(studio.asked_line(1), QStringLiteral("warning|Не удалось открыть|Неверный пароль."));
    QVERIFY(!studio.store());
    QVERIFY(QFileInfo::exists(QDir(folder).filePath("book.db")));

    studio.prompter->answers_text = {PASSWORD};
    studio.studio->open_project(folder);
    QVERIFY(studio.store());
    // The title written before the crash exists only in book.db, so finding it proves that the
    // older encrypted file was not unpacked over it.
    QCOMPARE(studio.store()->get_meta("title"), QStringLiteral("Написано до сбоя"));
    QCOMPARE(studio.window().windowTitle(), QStringLiteral("Написано до сбоя — Кастовир"));
    QVERIFY(studio.studio->close_project());
    QVERIFY(!QFileInfo::exists(QDir(folder).filePath("book.db")));
    QCOMPARE(test::independent_title(QDir(folder).filePath("book.db.enc"), PASSWORD, studio.dir.path()),
             QStringLiteral("Написано до сбоя"));
}

// Opening clears the studio's own half-written files by exact name pattern. Too narrow a pattern
// leaves remains of the book's text on disk; too wide a one deletes the author's files.
void TestProjectLifecycle::leftovers_of_a_killed_close_are_removed_on_opening() {
    StudioFixture studio({.simple_mode = std::nullopt});
    const QString folder = studio.folder("Тайна");
    test::make_protected_book(folder, "Тайна", PASSWORD);
    const QDir dir(folder);
    QVERIFY(dir.mkpath("backups") && dir.mkpath("research"));
    // The content includes the name, so each file differs and a mix-up between two of them would
    // change the fingerprint.
    const auto write = [&](const QString& name) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("half-written " + name.toUtf8());
    };
    // The studio's own temporary names, as a kill in the middle of its writes leaves them.
    const QStringList ours = {"book.db.enc.tmp", "book.db.tmp", "book.db.restore.tmp",
                              "backups/book_20250301_101500.db.tmp", "backups/book_20250301_101500.db.tmp-journal",
                              "backups/book_20250301_101500_02.db.enc.tmp"};
    // Names that only look alike belong to the author.
    const QStringList theirs = {"book.db.enc.tmp.keep", "notes.tmp", "research/book.db.tmp",
                                "backups/book_draft.db.tmp", "backups/book_20250301_101500.db.enc.tmp.old"};
    // All files are created before the opening, and both lists go in together, so the cleanup has
    // to tell them apart by name and folder.
    for (const QString& name : ours + theirs) write(name);
    // A link whose name fits the pattern of a temporary backup but which leads to an author's
    // file. It isn't in ours, so it belongs to what must remain, as does its target notes.tmp.
    QVERIFY(QFile::link(dir.filePath("notes.tmp"), dir.filePath("backups/book_20250301_101501.db.tmp")));
    // The close writes a new book.db.enc and the opening a new copy; everything else stays.
    const auto untouched = [&] {
        QStringList out;
        for (const QString& line : fingerprint(folder)) {
            // The name is the part of a fingerprint line before the first space, which works
            // because no name used here contains one.
            const QString name = line.section(' ', 0, 0);
            // Drops just the files that may change. "backups/book_20250301_101500.db.enc.tmp.old"
            // has the backup prefix but contains ".tmp", so it is still compared; the new
            // "backups/book_….db.enc" has the prefix without ".tmp" and is left out.
            if (name != "book.db.enc" && (!name.startsWith("backups/book_") || name.contains(".tmp"))) out << line;
        }
        return out;
    };
    // The expected result is worked out before the opening: everything there now, less the
    // studio's own leftovers.
    QStringList kept;
    for (const QString& line : untouched()) {
        if (!ours.contains(line.section(' ', 0, 0))) kept << line;
    }

    studio.prompter->answers_text = {PASSWORD};
    studio.studio->open_project(folder);
    QVERIFY(studio.store());
    QVERIFY(studio.studio->close_project());

    for (const QString& name : ours) QVERIFY2(!QFileInfo::exists(dir.filePath(name)), qPrintable(name));
    // Compares whole fingerprint lines, so an author's file that was altered fails here as surely
    // as one that was deleted.
    QCOMPARE(untouched(), kept);
}

// If the book can't be encrypted on closing, the plain database is the only place holding the
// latest edits. The close must then report failure, keep book.db and bring the project back open.
void TestProjectLifecycle::failed_reencryption_keeps_the_project_open() {
    StudioFixture studio({.simple_mode = std::nullopt});
    const QString folder = studio.folder("Тайна");
    test::make_protected_book(folder, "Тайна", PASSWORD);
    studio.prompter->answers_text = {PASSWORD};
    studio.studio->open_project(folder);
    QVERIFY(studio.store());
    studio.store()->set_meta("title", "Правка перед закрытием");
    const QString enc = QDir(folder).filePath("book.db.enc");
    const QString old_enc = test::sha256_of(enc);
    // The temporary file of the encryption cannot be written.
    QVERIFY(QDir().mkpath(enc + ".tmp/blocker"));
    // Remembered to show that the refused close really closed the store and opened another one.
    Storage* before = studio.store();

    QVERIFY(!studio.studio->close_project());
    const auto& last = studio.prompter->asked.last();
    QCOMPARE(last.kind, QStringLiteral("critical"));
    QCOMPARE(last.title, QStringLiteral("Проект не закрыт"));
    QVERIFY(last.text.startsWith("Не удалось снова зашифровать книгу. Открытая база не удалена.\n\nПричина: "));
    QVERIFY(studio.store() && studio.store()->is_open());
    // Pointers to the store taken before a refused close are no longer current; code has to ask
    // for the store again even though the project is still open.
    QVERIFY(studio.store() != before);
    QVERIFY(studio.session().is_protected());
    QCOMPARE(studio.store()->get_meta("title"), QStringLiteral("Правка перед закрытием"));
    QCOMPARE(studio.window().windowTitle(), QStringLiteral("Правка перед закрытием — Кастовир"));
    // The failed write must not touch the earlier book.db.enc, which is still a complete book.
    QCOMPARE(test::sha256_of(enc), old_enc);

    // Opening another book asks for the close first and stops with it.
    const QString other = studio.folder("other");
    test::make_book(other, "Другая");
    // Switching books closes the current one first, and that close fails again here, so the
    // session must stay on the old folder.
    studio.studio->open_project(other);
    QCOMPARE(studio.session().folder(), std::optional<QString>(folder));

    // With the obstacle gone the same close succeeds, so a refusal leaves nothing behind that
    // blocks a second try.
    QVERIFY(QDir(enc + ".tmp").removeRecursively());
    QVERIFY(studio.studio->close_project());
    QVERIFY(!QFileInfo::exists(QDir(folder).filePath("book.db")));
    QCOMPARE(test::independent_title(enc, PASSWORD, studio.dir.path()), QStringLiteral("Правка перед закрытием"));
}

// The window must not vanish while the project behind it is still open, or the author would never
// learn that the plain book stayed on disk.
void TestProjectLifecycle::window_close_refused_while_the_project_cannot_close() {
    StudioFixture studio({.simple_mode = std::nullopt});
    const QString folder = studio.folder("Тайна");
    test::make_protected_book(folder, "Тайна", PASSWORD);
    studio.prompter->answers_text = {PASSWORD};
    studio.studio->open_project(folder);
    studio.window().show();
    const QString enc = QDir(folder).filePath("book.db.enc");
    // A non-empty directory now occupies the name of the encryption's temporary file, so that file
    // can't be created and the close fails.
    QVERIFY(QDir().mkpath(enc + ".tmp/blocker"));

    // QWidget::close() returns false when the close event is ignored, which is how the refusal
    // reaches the caller.
    QVERIFY(!studio.window().close());
    QVERIFY(studio.window().isVisible());
    QVERIFY(studio.store());

    QVERIFY(QDir(enc + ".tmp").removeRecursively());
    QVERIFY(studio.window().close());
    QVERIFY(!studio.store());
    QVERIFY(!QFileInfo::exists(QDir(folder).filePath("book.db")));
}

// Closing the window also closes the project, while last_project keeps the folder so that it
// outlives the session.
void TestProjectLifecycle::window_close_stores_layout_and_closes_the_project() {
    StudioFixture studio({.simple_mode = std::nullopt});
    const QString folder = studio.folder("Ветер");
    test::make_book(folder, "Ветер");
    studio.studio->open_project(folder);
    studio.window().show();
    QVERIFY(studio.window().close());
    QVERIFY(!studio.store());
    const config::Json stored = studio.settings_file();
    QVERIFY(!config::json_text(stored["window_layout"]).isEmpty());
    QCOMPARE(config::json_text(stored["last_project"]), folder);
    // Still the single copy from the opening; closing through the window makes none either.
    QCOMPARE(backups_in(folder).size(), 1);
}

// In the answers, nullopt is a cancelled prompt and an empty string a confirmed but empty one.
void TestProjectLifecycle::encrypt_refusals_data() {
    QTest::addColumn<bool>("open");
    QTest::addColumn<QList<std::optional<QString>>>("answers");
    QTest::addColumn<QString>("shown");  // the last thing shown, empty for nothing
    using A = QList<std::optional<QString>>;
    QTest::newRow("no project") << false << A{} << "information|Защита|Сначала откройте проект.";
    QTest::newRow("first cancelled") << true << A{std::nullopt} << "";
    // An empty first password ends the action silently, just like a cancel, and no second prompt
    // is expected to report on.
    QTest::newRow("first empty") << true << A{QString()} << "";
    // Cancelling the repeat counts as a mismatch and is reported, unlike cancelling the first
    // prompt, which shows nothing.
    QTest::newRow("second cancelled") << true << A{PASSWORD, std::nullopt} << "warning|Защита|Пароли не совпадают.";
    QTest::newRow("answers differ") << true << A{PASSWORD, PASSWORD + "!"} << "warning|Защита|Пароли не совпадают.";
}

void TestProjectLifecycle::encrypt_refusals() {
    QFETCH(bool, open);
    QFETCH(QList<std::optional<QString>>, answers);
    QFETCH(QString, shown);
    StudioFixture studio({.simple_mode = std::nullopt});
    const QString folder = studio.folder("Ветер");
    test::make_book(folder, "Ветер");
    if (open) studio.studio->open_project(folder);
    // Taken after the opening, since that adds a backup which would otherwise look like a change
    // made by the refused encryption.
    const QStringList before = files_in(folder);
    studio.prompter->answers_text = answers;
    studio.trigger("encrypt_project");
    QStringList seen;
    for (int i = 0; i < studio.prompter->asked.size(); ++i) {
        // Password prompts are skipped so that each row states only the message that follows them.
        if (studio.prompter->asked[i].kind != "password") seen << studio.asked_line(i);
    }
    QCOMPARE(seen, shown.isEmpty() ? QStringList{} : QStringList{shown});
    QCOMPARE(files_in(folder), before);
    // A refusal leaves the project as it was: still open if it had been open, and nothing opened
    // otherwise.
    QCOMPARE(bool(studio.store()), open);
}

// Encrypting under a new password is refused while the project is protected, and the old password
// must go on working.
void TestProjectLifecycle::encrypt_refuses_a_protected_project() {
    StudioFixture studio({.simple_mode = std::nullopt});
    const QString folder = studio.folder("Тайна");
    test::make_protected_book(folder, "Тайна", PASSWORD);
    studio.prompter->answers_text = {PASSWORD};
    studio.studio->open_project(folder);
    Storage* store = studio.store();
    const QStringList before = fingerprint(folder);

    // Two matching answers are ready, so only the refusal itself can keep the password from being
    // changed.
    studio.prompter->answers_text = {QStringLiteral("новый"), QStringLiteral("новый")};
    studio.trigger("encrypt_project");
    QCOMPARE(studio.prompter->asked.last().kind, QStringLiteral("information"));
    QCOMPARE(studio.prompter->asked.last().title, QStringLiteral("Защита"));
    QVERIFY(studio.prompter->asked.last().text.contains("уже защищён"));
    // Still open and bound to a live store; nothing on disk changed.
    QCOMPARE(studio.store(), store);
    QVERIFY(store->is_open());
    QCOMPARE(fingerprint(folder), before);
    QVERIFY(studio.studio->close_project());
    // The old password still opens the file written by this close, so the rejected one did not
    // slip into the session.
    QCOMPARE(test::independent_title(QDir(folder).filePath("book.db.enc"), PASSWORD, studio.dir.path()),
             QStringLiteral("Тайна"));
}

// Encryption fails partway, after one backup is already encrypted. The book itself must come back
// open and plain, with no book.db.enc that would make the folder look protected.
void TestProjectLifecycle::failed_encryption_reopens_the_plain_project() {
    StudioFixture studio({.simple_mode = std::nullopt});
    const QString folder = studio.folder("Ветер");
    test::make_book(folder, "Ветер");
    studio.studio->open_project(folder);
    studio.studio->open_project(folder);  // same project: nothing
    studio.studio->close_project();
    studio.studio->open_project(folder);
    // Three calls to open give two copies, because the second call found the project already open.
    QStringList copies = backups_in(folder);
    QCOMPARE(copies.size(), 2);
    // The second copy cannot be encrypted; the first one can.
    QVERIFY(QDir().mkpath(QDir(folder).filePath("backups/" + copies[1] + ".enc.tmp/blocker")));

    studio.prompter->answers_text = {PASSWORD, PASSWORD};
    studio.trigger("encrypt_project");
    // Entries 0 and 1 are the two password prompts, so the failure is the third thing shown.
    const auto& failure = studio.prompter->asked[2];
    QCOMPARE(failure.kind, QStringLiteral("critical"));
    QCOMPARE(failure.title, QStringLiteral("Не удалось зашифровать"));
    QVERIFY(failure.text.startsWith("Открытая база сохранена, но защита не была завершена.\n\nПричина: "));
    QVERIFY(studio.store() && studio.store()->is_open());
    QVERIFY(!studio.session().is_protected());
    QVERIFY(QFileInfo::exists(QDir(folder).filePath("book.db")));
    QVERIFY(!QFileInfo::exists(QDir(folder).filePath("book.db.enc")));
    copies = backups_in(folder);
    // The pattern is anchored at the end, so the blocking directory, whose name ends in
    // ".enc.tmp", is not counted.
    QCOMPARE(copies.filter(QRegularExpression("\\.db\\.enc$")).size(), 1);  // the first copy stays encrypted
}

void TestProjectLifecycle::publication_reminder() {
    StudioFixture studio({.simple_mode = std::nullopt});
    const QString folder = studio.folder("Ветер");
    test::make_book(folder, "Ветер");
    {
        // The inner scope and the explicit close finish with this store before the studio opens
        // the same database.
        Storage store(folder);
        // The three dates cover the three cases: long past counts as overdue, today as due today,
        // and 30 days ahead isn't mentioned, hence "1" and "1" in the message.
        store.add_publication_task("Отправить макет", "2000-01-01");
        store.add_publication_task("Заказать обложку", QDate::currentDate().toString(Qt::ISODate));
        store.add_publication_task("Запуск", QDate::currentDate().addDays(30).toString(Qt::ISODate));
        store.close();
    }
    studio.studio->open_project(folder);
    // The reminder takes the place of the usual greeting in the status bar.
    QCOMPARE(studio.window().statusBar()->currentMessage(),
             QStringLiteral("Календарь выпуска: просрочено 1 · на сегодня 1. Откройте «Выпуск → Календарь»."));
}

// Runs encryption, opening and closing with messages captured, since each of them handles the
// password.
void TestProjectLifecycle::password_reaches_no_log() {
    StudioFixture studio({.simple_mode = std::nullopt});
    const QString folder = studio.folder("Тайна");
    test::make_book(folder, "Тайна");
    g_messages.clear();
    g_previous = qInstallMessageHandler(capture);
    const QString secret = QStringLiteral("ключ-7Ж");
    studio.studio->open_project(folder);
    studio.prompter->answers_text = {secret, secret};
    studio.trigger("encrypt_project");
    studio.prompter->answers_text = {secret};
    studio.studio->open_project(folder);
    studio.studio->close_project();
    // Restored before the checks, so the list no longer grows while it is walked. No check stands
    // between installing and restoring, so an early return can't leave the handler in place.
    qInstallMessageHandler(g_previous);
    for (const QString& message : std::as_const(g_messages)) QVERIFY2(!message.contains(secret), qPrintable(message));
    QVERIFY(!studio.session().is_protected());
}

// Q_OBJECT is used in a source file here, so the generated moc code has to be included at its end,
// after the class is defined.
QTEST_MAIN(TestProjectLifecycle)
#include "test_project_lifecycle.moc"
