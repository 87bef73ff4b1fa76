// One book, one writer, through the window: a second studio process is refused (and may look
// read-only), a killed one's lock is taken over, a close whose re-encryption fails never makes an
// empty book, a killed save of a protected book leaves no plain text after the next close, and a
// book that only reads says so at opening.

#include "app/core/book_lock.h"
#include "app/ui/editor/editor.h"
#include "tests/support/full_disk.h"
#include "ui/support/book_files.h"

#include <QLabel>
#include <QProcess>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#include <sys/resource.h>

using namespace orvel;
using namespace orvel::test;

namespace {

const QString PASSWORD = QStringLiteral("Ключ-от-маяка");
// Words of the scene that must never be readable outside the encrypted files.
const QString SECRET = QStringLiteral("Сапфировый маяк шептал над заливом");

constexpr char kChildFolder[] = "ORVEL_ONE_WRITER_CHILD";
constexpr char kChildPassword[] = "ORVEL_ONE_WRITER_PASSWORD";

// The child: a studio window that opens the book and keeps it open until its input ends.
int run_child() {
    StudioFixture studio({.simple_mode = std::nullopt});
    if (qEnvironmentVariableIsSet(kChildPassword)) studio.prompter->answers_text = {qEnvironmentVariable(kChildPassword)};
    studio.studio->open_project(qEnvironmentVariable(kChildFolder));
    const bool open = studio.store() && !studio.session().read_only_reason();
    std::printf("%s\n", open ? "open" : "refused");
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    studio.studio->close_project();
    return 0;
}

struct StudioProcess {
    QProcess process;
    bool start(const QString& folder, const QString& password) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildFolder), folder);
        if (!password.isEmpty()) env.insert(QString::fromLatin1(kChildPassword), password);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.start(QCoreApplication::applicationFilePath(), {});
        if (!process.waitForStarted(10000)) return false;
        while (!process.canReadLine())
            if (!process.waitForReadyRead(60000)) return false;
        return process.readLine().trimmed() == "open";
    }
    void kill() {
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished(10000);
    }
    ~StudioProcess() {
        if (process.state() != QProcess::NotRunning) kill();
    }
};


// The files below `folder` in which the scene's words can be read, outside the encrypted ones.
QStringList files_with_plain_text(const QString& folder) {
    QStringList found;
    const QByteArray words = SECRET.toUtf8();
    for (const QString& name : files_in(folder)) {
        if (name == QStringLiteral("book.db.enc") || (name.startsWith(QStringLiteral("backups/")) && name.endsWith(QStringLiteral(".enc"))))
            continue;
        if (read_file(QDir(folder).filePath(name)).contains(words)) found << name;
    }
    return found;
}

QString make_secret_book(const QString& folder, bool protect, int repeat = 1) {
    QStringList text;
    for (int i = 0; i < repeat; ++i) text << SECRET + QStringLiteral(", и волны отвечали ему %1.").arg(i);
    make_book(folder, QStringLiteral("Маяк"), text.join(u'\n'));
    if (protect) security::encrypt_file(QDir(folder).filePath(QStringLiteral("book.db")), PASSWORD);
    return folder;
}

QString scene_text_read_by_sqlite(const QString& db) {
    bool ok = false;
    const QString text = run_tool(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), db},
                                  "SELECT substr(content, 1, 34) FROM scenes LIMIT 1;\n", &ok);
    return ok ? text : QStringLiteral("sqlite3 failed: ") + text;
}

}  // namespace

class TestOneWriter : public QObject {
    Q_OBJECT

private slots:
    void second_studio_is_refused_then_takes_over_data() {
        QTest::addColumn<bool>("protect");
        QTest::newRow("plain book") << false;
        QTest::newRow("protected book") << true;
    }

    void second_studio_is_refused_then_takes_over() {
        QFETCH(bool, protect);
        StudioFixture studio({.simple_mode = std::nullopt});
        const QString folder = make_secret_book(studio.folder(QStringLiteral("Маяк")), protect);
        StudioProcess first;
        QVERIFY(first.start(folder, protect ? PASSWORD : QString()));
        const QStringList while_open = fingerprint(folder);

        // Refused: the author is told where the book is open and may decline to look.
        if (protect) studio.prompter->answers_text = {PASSWORD};
        studio.studio->open_project(folder);
        QVERIFY(!studio.store());
        const auto& asked = studio.prompter->asked.last();
        QCOMPARE(asked.kind, QStringLiteral("question"));
        QCOMPARE(asked.title, QStringLiteral("Книга уже открыта"));
        QVERIFY2(asked.text.contains(QDir::toNativeSeparators(folder)), qPrintable(asked.text));
        QVERIFY2(asked.text.contains(QStringLiteral("процесс %1").arg(first.process.processId())), qPrintable(asked.text));
        QCOMPARE(fingerprint(folder), while_open);

        // Looking read-only: nothing can be typed, and closing writes, encrypts and removes nothing.
        if (protect) studio.prompter->answers_text = {PASSWORD};
        studio.prompter->answers_yes_no = {true};
        studio.studio->open_project(folder);
        QVERIFY(studio.store() && studio.store()->read_only());
        QCOMPARE(studio.prompter->asked.last().title, QStringLiteral("Только для чтения"));
        SceneEditor* editor = (&studio.editor());
        studio.context().load_scene(studio.session().open_scene());
        QVERIFY(editor->isReadOnly());
        QVERIFY(studio.label("readOnlyBanner")->isVisibleTo(&studio.window()));
        QVERIFY(studio.label("readOnlyBanner")->text().contains(QStringLiteral("только читать")));
        const QString before = editor->toPlainText();
        editor->setFocus();
        QTest::keyClicks(editor, QStringLiteral("other words"));
        QCOMPARE(editor->toPlainText(), before);
        QVERIFY(studio.studio->close_project());
        QCOMPARE(fingerprint(folder), while_open);

        // Looking again; a save (Ctrl+S) while the first studio still has the book changes nothing.
        studio.window().show();
        studio.window().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&studio.window()));
        if (protect) studio.prompter->answers_text = {PASSWORD};
        studio.prompter->answers_yes_no = {true};
        studio.studio->open_project(folder);
        QVERIFY(studio.store() && studio.store()->read_only());
        QTest::keyClick((&studio.editor()), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(studio.store() && studio.store()->read_only());
        QCOMPARE(fingerprint(folder), while_open);

        // The first studio is killed: its lock goes with it, and the next save makes this one
        // the writer (the known password is not asked again).
        first.kill();
        const qsizetype asked_before = studio.prompter->asked.size();
        QTest::keyClick((&studio.editor()), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(studio.store() && !studio.store()->read_only());
        for (qsizetype i = asked_before; i < studio.prompter->asked.size(); ++i)
            QVERIFY2(studio.prompter->asked.at(i).kind != QStringLiteral("password"), qPrintable(studio.asked_line(int(i))));
        QVERIFY(!studio.session().read_only_reason());
        QVERIFY(!studio.label("readOnlyBanner")->isVisibleTo(&studio.window()));
        QVERIFY(!studio.editor().isReadOnly());
        // A third studio meets this one now.
        StudioProcess third;
        QVERIFY(!third.start(folder, protect ? PASSWORD : QString()));
        third.kill();
        QVERIFY(studio.studio->close_project());
        QVERIFY(!QFileInfo::exists(QDir(folder).filePath(BookLock::FILE_NAME)));
        if (protect) {
            QCOMPARE(files_with_plain_text(folder), QStringList{});
            for (const QString& name : files_in(folder))
                QVERIFY2(name == QStringLiteral("book.db.enc") || name.startsWith(QStringLiteral("backups/")), qPrintable(name));
            QCOMPARE(independent_title(QDir(folder).filePath(QStringLiteral("book.db.enc")), PASSWORD, studio.dir.path()),
                     QStringLiteral("Маяк"));
        }
    }

    // A close that cannot encrypt the book again keeps the old book.db.enc and the plain book
    // as they were, and never puts an empty book in their place.
    void failed_reencryption_never_makes_an_empty_book_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("full disk") << QStringLiteral("full disk");
        QTest::newRow("read-only folder") << QStringLiteral("read-only folder");
        QTest::newRow("file removed underneath") << QStringLiteral("removed");
    }

    void failed_reencryption_never_makes_an_empty_book() {
        QFETCH(QString, fault);
        StudioFixture studio({.simple_mode = std::nullopt});
        const QString folder = make_secret_book(studio.folder(QStringLiteral("Маяк")), true, 3000);
        const QString db = QDir(folder).filePath(QStringLiteral("book.db"));
        const QString enc = db + QStringLiteral(".enc");
        const QString old_enc = sha256_of(enc);
        studio.prompter->answers_text = {PASSWORD};
        studio.studio->open_project(folder);
        QVERIFY(studio.store());
        // The close's snapshot is already in the book: the close itself writes nearly nothing.
        QVERIFY(studio.session().save_open_scene(true));

        bool closed = true;
        if (fault == QStringLiteral("full disk")) {
            const FileSizeLimit limit(QFileInfo(db).size() + 16 * 1024);
            closed = studio.studio->close_project();
        } else if (fault == QStringLiteral("read-only folder")) {
            Immutable frozen(folder);
            if (!frozen.ok) QSKIP("chattr +i does not work here, and root writes into any folder");
            closed = studio.studio->close_project();
        } else {
            QVERIFY(QFile::remove(db));
            closed = studio.studio->close_project();
        }
        QVERIFY(!closed);
        const auto& told = studio.prompter->asked.last();
        QCOMPARE(told.title, QStringLiteral("Проект не закрыт"));
        QVERIFY2(!told.text.contains(QStringLiteral("Неизвестная ошибка")), qPrintable(told.text));
        if (fault == QStringLiteral("full disk"))
            QVERIFY2(told.text.contains(QStringLiteral("на диске не хватает места")), qPrintable(told.text));
        QCOMPARE(sha256_of(enc), old_enc);
        if (fault == QStringLiteral("removed")) {
            QVERIFY(!QFileInfo::exists(db));
            QVERIFY(!studio.store());
        } else {
            QVERIFY(studio.store());
            QVERIFY(scene_text_read_by_sqlite(db).startsWith(SECRET));
        }
        // Closing again, with the fault gone, encrypts the real book, never an empty one.
        QVERIFY(studio.studio->close_project());
        QVERIFY(!QFileInfo::exists(db));
        QCOMPARE(independent_title(enc, PASSWORD, studio.dir.path()), QStringLiteral("Маяк"));
        if (fault == QStringLiteral("removed")) QCOMPARE(sha256_of(enc), old_enc);
    }

    // A studio killed in the middle of a save of a protected book leaves SQLite's journal,
    // which holds the scene's earlier text in the clear; the next opening and close leave none.
    void killed_save_leaves_no_plain_text_after_close_data() {
        QTest::addColumn<bool>("book_db_stays");
        QTest::newRow("journal beside the open book") << true;
        QTest::newRow("journal beside the encrypted book only") << false;
    }

    void killed_save_leaves_no_plain_text_after_close() {
        QFETCH(bool, book_db_stays);
        StudioFixture studio({.simple_mode = std::nullopt});
        const QString folder = make_secret_book(studio.folder(QStringLiteral("Маяк")), true, 200);
        const QString db = QDir(folder).filePath(QStringLiteral("book.db"));
        security::decrypt_file(db + QStringLiteral(".enc"), PASSWORD, true);
        // A writer killed the moment its journal has the scene's old page: a hot journal.
        static const char* const script = R"PY(
import os, signal, sqlite3, sys
con = sqlite3.connect(sys.argv[1], isolation_level=None)
con.execute("BEGIN IMMEDIATE")
con.execute("UPDATE scenes SET content = 'Другой текст' || id")
assert os.path.exists(sys.argv[1] + '-journal')
os.kill(os.getpid(), signal.SIGKILL)
)PY";
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), db});
        QVERIFY(python.waitForFinished(30000));
        QCOMPARE(python.exitStatus(), QProcess::CrashExit);
        const QString journal = db + QStringLiteral("-journal");
        QVERIFY(read_file(journal).contains(SECRET.toUtf8()));
        if (!book_db_stays) QVERIFY(QFile::remove(db));

        studio.prompter->answers_text = {PASSWORD};
        studio.studio->open_project(folder);
        QVERIFY(studio.store());
        // The killed write never happened: the book opens with its scene as it was.
        QVERIFY(studio.editor().toPlainText().startsWith(SECRET));
        QVERIFY(studio.studio->close_project());
        QCOMPARE(files_with_plain_text(folder), QStringList{});
        for (const QString& name : files_in(folder))
            QVERIFY2(name == QStringLiteral("book.db.enc") || (name.startsWith(QStringLiteral("backups/")) && name.endsWith(QStringLiteral(".enc"))),
                     qPrintable(name));
    }

    // A save stopped by a full disk keeps the text in the editor, and the save label's tooltip
    // names the cause; the first save with room again clears it.
    void full_disk_save_names_the_cause_in_the_label() {
        StudioFixture studio({.simple_mode = std::nullopt});
        const QString folder = make_secret_book(studio.folder(QStringLiteral("Маяк")), false);
        studio.window().show();
        studio.studio->open_project(folder);
        studio.context().load_scene(studio.session().open_scene());
        SceneEditor* editor = (&studio.editor());
        QLabel* label = studio.label("saveStateLabel");
        editor->setFocus();
        editor->moveCursor(QTextCursor::End);
        {
            const FileSizeLimit full(4096);
            QTest::keyClicks(editor, QStringLiteral(" more words"));
            QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("Не удалось сохранить — текст остаётся в редакторе"), 5000);
        }
        QVERIFY2(label->toolTip().contains(QStringLiteral("На диске не хватает места")), qPrintable(label->toolTip()));
        QVERIFY(editor->toPlainText().endsWith(QStringLiteral(" more words")));
        QTest::keyClicks(editor, QStringLiteral("!"));
        QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("Черновик сохранён"), 5000);
        QCOMPARE(label->toolTip(), QString());
        QVERIFY(studio.studio->close_project());
        QVERIFY(scene_text_read_by_sqlite(QDir(folder).filePath(QStringLiteral("book.db"))).startsWith(SECRET));
    }

    // A book that cannot be written opens read-only, and says so before anything is typed.
    void read_only_book_says_so_at_opening_data() {
        QTest::addColumn<bool>("whole_folder");
        QTest::addColumn<QString>("reason");
        QTest::newRow("read-only book.db") << false << QStringLiteral("Файл книги");
        QTest::newRow("read-only folder") << true << QStringLiteral("Папка книги");
    }

    void read_only_book_says_so_at_opening() {
        QFETCH(bool, whole_folder);
        QFETCH(QString, reason);
        StudioFixture studio({.simple_mode = std::nullopt});
        const QString folder = make_secret_book(studio.folder(QStringLiteral("Маяк")), false);
        const QString db = QDir(folder).filePath(QStringLiteral("book.db"));
        // Opened once, so that the folder holds what a book that was used holds.
        studio.studio->open_project(folder);
        QVERIFY(studio.studio->close_project());
        const QStringList before = fingerprint(folder);
        Immutable frozen(whole_folder ? folder : db);
        if (!frozen.ok) QSKIP("chattr +i does not work here, and root writes into any file");

        studio.studio->open_project(folder);
        QVERIFY(studio.store() && studio.store()->read_only());
        const auto& told = studio.prompter->asked.last();
        QCOMPARE(told.kind + u'|' + told.title, QStringLiteral("warning|Только для чтения"));
        QVERIFY2(told.text.startsWith(reason), qPrintable(told.text));
        QVERIFY2(!told.text.contains(QStringLiteral("Read-only")) && !told.text.contains(QStringLiteral("Operation")),
                 qPrintable(told.text));
        studio.context().load_scene(studio.session().open_scene());
        QVERIFY(studio.editor().isReadOnly());
        QVERIFY(studio.label("readOnlyBanner")->isVisibleTo(&studio.window()));
        QVERIFY(studio.label("readOnlyBanner")->text().contains(reason));
        QCOMPARE(studio.label("saveStateLabel")->text(), QStringLiteral("Только для чтения"));
        QVERIFY(studio.studio->close_project());
        QCOMPARE(fingerprint(folder), before);

        // Writable again: the next save opens the book for writing.
        studio.window().show();
        studio.window().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&studio.window()));
        studio.studio->open_project(folder);
        QVERIFY(studio.store() && studio.store()->read_only());
        frozen.lift();
        QTest::keyClick((&studio.editor()), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(studio.store() && !studio.store()->read_only());
        studio.context().load_scene(studio.session().open_scene());
        QVERIFY(!studio.editor().isReadOnly());
        QVERIFY(!studio.label("readOnlyBanner")->isVisibleTo(&studio.window()));
        QVERIFY(studio.studio->close_project());
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kChildFolder)) return run_child();
    TestOneWriter test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_one_writer.moc"
