// Refusals and failures of an opening: what the author is shown, which project stays open,
// and that the chosen folder's files are left as they were.

#include "ui/support/book_files.h"

#include "app/core/sqlite_db.h"

#include <unistd.h>

using namespace orvel;
using orvel::test::fingerprint;
using orvel::test::StudioFixture;

namespace {

const QString PASSWORD = QStringLiteral("тайна-42");

}  // namespace

// Has the same class name as the other lifecycle test, and each file defines its own main through
// QTEST_MAIN, so the two must be built as separate programs.
class TestProjectLifecycle : public QObject {
    Q_OBJECT

private slots:
    void refusals_keep_the_open_project_data();
    void refusals_keep_the_open_project();
    void failures_after_the_close_leave_no_project_data();
    void failures_after_the_close_leave_no_project();
};

// These refusals are all decided before the current project is closed, which is what lets it stay
// open.
void TestProjectLifecycle::refusals_keep_the_open_project_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QString>("shown");  // empty: nothing shown after the prompt
    QTest::newRow("wrong password") << "protected" << QStringList{"неверно"}
                                    << "warning|Не удалось открыть|Неверный пароль.";
    QTest::newRow("empty password") << "protected" << QStringList{""} << "warning|Не удалось открыть|Неверный пароль.";
    // With no answer queued the prompt counts as cancelled, and a cancel is not reported as an
    // error.
    QTest::newRow("cancelled password") << "protected" << QStringList{} << "";
    // A cut-off file gives the same message as a wrong password, so the author sees no difference
    // between the two.
    QTest::newRow("damaged token") << "damaged" << QStringList{PASSWORD} << "warning|Не удалось открыть|Неверный пароль.";
    QTest::newRow("not an encrypted file") << "unsigned" << QStringList{PASSWORD}
                                           << "warning|Не удалось открыть|Это не зашифрованный файл проекта.";
    QTest::newRow("not a project") << "empty" << QStringList{}
                                   << "warning|Не проект|В этой папке нет проекта книги (book.db).";
    QTest::newRow("missing folder") << "missing" << QStringList{}
                                    << "warning|Не проект|В этой папке нет проекта книги (book.db).";
    QTest::newRow("empty folder text") << "blank" << QStringList{}
                                       << "warning|Не проект|В этой папке нет проекта книги (book.db).";
}

void TestProjectLifecycle::refusals_keep_the_open_project() {
    QFETCH(QString, kind);
    QFETCH(QStringList, answers);
    QFETCH(QString, shown);
    StudioFixture studio({.simple_mode = std::nullopt});
    const QString open_folder = studio.folder("open");
    test::make_book(open_folder, "Открытая");
    studio.studio->open_project(open_folder);
    Storage* open_store = studio.store();
    // Edited after the opening and straight in the store, so the window title still shows the old
    // text. That difference later reveals whether the book was reopened.
    studio.store()->set_meta("title", "Открытая, с правкой");

    // A book in the working folder must not be taken for an empty folder text.
    const QString chosen = kind == "blank" ? QString() : studio.folder("chosen");
    // The working directory belongs to the whole process, so it has to be put back for the rows
    // that follow.
    const QString working_folder = QDir::currentPath();
    if (kind == "blank") {
        // An empty path joined with a file name resolves against the working directory. A real
        // book is placed there, so accepting the empty text would open it or ask for its password
        // instead of refusing.
        test::make_protected_book(studio.folder("cwd"), "Рабочая папка", PASSWORD);
        QVERIFY(QDir::setCurrent(studio.folder("cwd")));
    }
    if (kind == "protected" || kind == "damaged") test::make_protected_book(chosen, "Чужая", PASSWORD);
    if (kind == "damaged") {
        QFile file(QDir(chosen).filePath("book.db.enc"));
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Removes the last 40 bytes, leaving a file that begins like an encrypted book but is
        // incomplete.
        file.resize(file.size() - 40);
    }
    if (kind == "unsigned") {
        test::make_book(chosen, "Чужая");
        // A plain database under the encrypted name: the extension alone must not be enough to
        // treat it as encrypted.
        QVERIFY(QFile::rename(QDir(chosen).filePath("book.db"), QDir(chosen).filePath("book.db.enc")));
    }
    if (kind == "empty") QVERIFY(QDir().mkpath(chosen));
    const QStringList before = fingerprint(chosen);

    studio.prompter->asked.clear();
    for (const QString& answer : answers) studio.prompter->answers_text.append(answer);
    studio.studio->open_project(chosen);

    QStringList seen;
    for (int i = 0; i < studio.prompter->asked.size(); ++i) {
        if (studio.prompter->asked[i].kind != "password") seen << studio.asked_line(i);
    }
    // Restored before the comparisons, because a failing QCOMPARE returns from the function at
    // once.
    QDir::setCurrent(working_folder);
    QCOMPARE(seen, shown.isEmpty() ? QStringList{} : QStringList{shown});
    if (!chosen.isEmpty()) QCOMPARE(fingerprint(chosen), before);
    QCOMPARE(studio.store(), open_store);
    QVERIFY(open_store->is_open());
    QCOMPARE(studio.session().folder(), std::optional<QString>(open_folder));
    QCOMPARE(studio.store()->get_meta("title"), QStringLiteral("Открытая, с правкой"));
    // Still without "с правкой": a close and reopen would have read the edited title from the
    // store and shown it here.
    QCOMPARE(studio.window().windowTitle(), QStringLiteral("Открытая — Кастовир"));
}

// These problems come to light only once the chosen book is being opened, after the previous one
// was closed, so no project is open at the end. plain_kept is false only where book.db was
// produced by decrypting and must be removed again.
void TestProjectLifecycle::failures_after_the_close_leave_no_project_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("protect");
    QTest::addColumn<bool>("plain_kept");  // book.db present afterwards
    QTest::newRow("newer book") << "newer" << false << true;
    QTest::newRow("newer protected book") << "newer" << true << false;
    QTest::newRow("newer book after a crash") << "newer-crash" << true << true;
    QTest::newRow("damaged database") << "garbage" << false << true;
    QTest::newRow("zero-byte database") << "zero-byte" << false << true;
    QTest::newRow("zero-byte database beside its protected copy") << "zero-byte" << true << true;
    QTest::newRow("text in place of the database") << "text" << false << true;
    QTest::newRow("truncated database") << "truncated" << false << true;
    QTest::newRow("read-only folder") << "read-only" << false << true;
}

void TestProjectLifecycle::failures_after_the_close_leave_no_project() {
    QFETCH(QString, kind);
    QFETCH(bool, protect);
    QFETCH(bool, plain_kept);
    // The superuser can write despite the permissions, so the opening would not fail and the row
    // would prove nothing.
    if (kind == "read-only" && geteuid() == 0) QSKIP("permissions do not bind the superuser");
    StudioFixture studio({.simple_mode = std::nullopt});
    const QString open_folder = studio.folder("open");
    test::make_book(open_folder, "Открытая");
    studio.studio->open_project(open_folder);

    const QString chosen = studio.folder("chosen");
    const QString db = QDir(chosen).filePath("book.db");
    test::make_book(chosen, "Выбранная");
    if (kind.startsWith("newer")) {
        SqliteDb con(db);
        // Gives the book a schema number that the program has to reject as newer than its own.
        con.set_user_version(99);
    }
    if (kind == "garbage") {
        QFile file(db);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(8192, 'x'));
    }
    if (kind == "truncated") {
        {
            Storage store(chosen);
            const qint64 chapter = store.add_chapter(QStringLiteral("Глава 2"));
            // 40 scenes of 2000 Cyrillic letters at two bytes each come to about 160,000 bytes,
            // well over the 32,768 checked below, so halving the file really cuts off data.
            for (int i = 0; i < 40; ++i)
                store.save_scene_content(store.add_scene(chapter, QStringLiteral("Сцена")), QString(2000, u'ж'));
            QVERIFY(store.close().ok);
        }
        QFile file(db);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.size() > 8 * 4096);
        // The start of the file survives the cut, so it still has a valid SQLite header and the
        // damage can't be recognised from the first bytes alone.
        QVERIFY(file.resize(file.size() / 2));
    }
    if (protect) {
        // Encrypting takes book.db away, so a copy is set aside. For "newer-crash" it is renamed
        // back, giving the plain and encrypted files side by side as after a crash.
        QFile::copy(db, db + ".keep");
        security::encrypt_file(db, PASSWORD);
        if (kind == "newer-crash") QVERIFY(QFile::rename(db + ".keep", db));
        QFile::remove(db + ".keep");
        studio.prompter->answers_text = {PASSWORD};
    }
    // Comes after the encryption on purpose: in the protected row book.db.enc holds a sound book,
    // and only the plain file beside it is empty.
    if (kind == "zero-byte" || kind == "text") {
        QFile file(db);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        if (kind == "text") file.write("Глава первая. Это не база данных, а текст рукописи.\n");
    }
    // Set last, since nothing more can be created in the folder afterwards.
    if (kind == "read-only") QVERIFY(QFile::setPermissions(chosen, QFile::ReadOwner | QFile::ExeOwner));
    const QStringList before = fingerprint(chosen);
    // Taken after the first book was opened, so its own entry is already in the list and only the
    // failed opening could change it.
    const std::string recent_before = studio.settings->get("recent_projects").dump();

    studio.studio->open_project(chosen);
    // Write permission is returned before any check can leave the function, so the folder can be
    // removed afterwards.
    if (kind == "read-only") QFile::setPermissions(chosen, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const auto& last = studio.prompter->asked.last();
    QCOMPARE(last.kind, QStringLiteral("warning"));
    QCOMPARE(last.title, QStringLiteral("Не удалось открыть"));
    QVERIFY(!last.text.isEmpty());
    // Looks only for the stem of the Russian word for "new", so the message may be reworded as
    // long as it says the book is newer.
    if (kind.startsWith("newer")) QVERIFY2(last.text.contains("нов"), qPrintable(last.text));
    // These four kinds share one message, which has to name both the book's folder and its backups
    // folder so the author knows where to look for a copy.
    if (kind == "garbage" || kind == "zero-byte" || kind == "text" || kind == "truncated") {
        QCOMPARE(last.text, QStringLiteral("Файл книги в папке «%1» пуст или повреждён, книга не открыта. Файл "
                                           "оставлен как есть; последние резервные копии книги лежат в папке «%2».")
                                .arg(QDir::toNativeSeparators(chosen),
                                     QDir::toNativeSeparators(QDir(chosen).filePath("backups"))));
    }
    // A book that failed to open must not enter the recent list or move within it.
    QCOMPARE(studio.settings->get("recent_projects").dump(), recent_before);
    QVERIFY(!studio.store());
    QVERIFY(!studio.session().backup());
    QVERIFY(!studio.session().folder());
    QVERIFY(!studio.session().is_protected());
    QCOMPARE(studio.window().windowTitle(), QStringLiteral("ORVEL — студия рукописи"));
    // Tells a database that was there before, and must stay even if damaged, from one that was
    // only decrypted for this attempt.
    QCOMPARE(QFileInfo::exists(db), plain_kept);
    // A decrypted book.db is removed again; every file the folder had is as it was.
    QStringList after = fingerprint(chosen);
    // Also rules out a backup of the unreadable book and any journal or temporary file left by the
    // attempt.
    QCOMPARE(after, before);
    // The book that was open was closed properly first.
    QVERIFY(QFileInfo::exists(QDir(open_folder).filePath("book.db")));
}

QTEST_MAIN(TestProjectLifecycle)
#include "test_project_lifecycle_failures.moc"
