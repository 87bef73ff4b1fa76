/*
 * Tests the commands that look after a book: making a copy, restoring one, the backup centre, the
 * readiness report and the timed backup. Most tests start from open_book_with_old_copy(), which
 * leaves one sentence in the only copy and another in the open scene, so the scene's text tells
 * whether a restore took place. Answers are queued in the fixture's prompter before a command is
 * triggered, and its record of questions is checked afterwards in order. Where the application's
 * own reading or writing would only confirm itself, the sqlite3 shell or Python reads or makes the
 * files instead.
 */
#include "app/core/backup.h"
#include "app/core/security.h"
#include "app/services/analysis/health.h"
#include "app/ui/analysis/backup_center_dialog.h"
#include "app/ui/analysis/readiness_dialog.h"
#include "app/ui/analysis/review_panel.h"
#include "app/ui/window/studio_tabs.h"
#include "app/ui/editor/editor.h"
#include "ui/support/book_files.h"
#include "ui/support/studio_fixture.h"

#include <QLabel>
#include <QCheckBox>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>

using namespace orvel;
using Studio = test::StudioFixture;
using test::run_tool;

namespace {

// The two sentences must differ: kOld marks the state held by the copy, kNow the state of the live
// book.
const QString kOld = QStringLiteral("Старый текст сцены.");
const QString kNow = QStringLiteral("Новый текст, который пишется сейчас.");

QString scene_text(Studio& studio) {
    // Reads the stored text, not the editor's, and requires a project with an open scene.
    return studio.store()->scene(*studio.session().open_scene())->text("content");
}

// The restore command as the author runs it: the copy chosen in the file chooser; the
// answers after it (a password, the question) stay the test's.
void restore(Studio& studio, const QString& copy) {
    // Prepended because the file chooser comes before the password: answers_text of {"тайна"}
    // becomes {copy, "тайна"}. Each call adds a path, so a test that restores twice relies on the
    // first one having been used up.
    studio.prompter->answers_text.prepend(copy);
    studio.trigger(QStringLiteral("restore_backup"));
}

// A book whose only copy holds kOld, then the open scene rewritten to kNow and saved.
QString open_book_with_old_copy(Studio& studio) {
    const QString folder = studio.folder("Книга");
    test::make_book(folder, QStringLiteral("Книга"), kOld);
    studio.studio->open_project(folder);  // the opening itself makes the first copy
    // An empty path reports a failed setup, because QVERIFY cannot return from a function that has
    // a result. Callers check for it before going on.
    if (!studio.session().backup()) return {};
    const QList<QFileInfo> copies = backup_copies(studio.session().backup()->dir);
    // Exactly one copy is required; otherwise first() might not be the one that holds kOld.
    if (copies.size() != 1) return {};
    studio.editor().selectAll();
    studio.editor().textCursor().insertText(kNow);
    // Puts kNow into the database as well as the editor. The copy was made earlier and keeps kOld.
    studio.session().save_open_scene(true);
    return copies.first().absoluteFilePath();
}

// The book's text and history as the sqlite3 shell reads them.
QString book_content(const QString& db) {
    bool ok = false;
    // The history count is included so that an added history row shows up even when the scene
    // texts are the same.
    const QString out = run_tool(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), db},
                                       "SELECT id, content FROM scenes; SELECT count(*) FROM scene_history;\n", &ok);
    return ok ? out : QStringLiteral("sqlite3 failed: ") + out;
}

bool python(const QString& script, const QStringList& args) {
    bool ok = false;
    // With -c the arguments start at sys.argv[1]. The script's output is logged only on failure,
    // where it normally holds the traceback.
    const QString out = run_tool(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args, {}, &ok);
    if (!ok) qWarning() << out;
    return ok;
}

// A protected copy written by Python's cryptography package in the project's format:
// MAGIC, a 16-byte salt, a Fernet token keyed by PBKDF2-HMAC-SHA256 (390,000 rounds).
bool encrypt_independently(const QString& plain, const QString& target, const QString& password) {
    // The script gets the plain file, the target and the password as argv 1 to 3. Fernet takes its
    // key as url-safe base64 of 32 bytes, hence the encoding of the derived key. The salt is
    // random but stored in the file, so the reader can derive the same key from the password
    // alone.
    return python(QStringLiteral(R"PY(
import base64, os, sys
from cryptography.fernet import Fernet
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC
salt = os.urandom(16)
kdf = PBKDF2HMAC(algorithm=hashes.SHA256(), length=32, salt=salt, iterations=390000)
key = base64.urlsafe_b64encode(kdf.derive(sys.argv[3].encode('utf-8')))
open(sys.argv[2], 'wb').write(b'TAMBERLOWICK1' + salt + Fernet(key).encrypt(open(sys.argv[1], 'rb').read()))
)PY"),
                  {plain, target, password});
}

}  // namespace

// There is no init() or cleanup(): each test that needs a window builds its own Studio and shares
// nothing with the others. A slot ending in _data supplies the rows for the test of the same name.
class TestHealthCommands : public QObject {
    Q_OBJECT

private slots:
    void commands_need_a_project();
    void backup_now_reports_the_copy();
    void restore_brings_the_old_text_back();
    void refused_copies_data();
    void refused_copies();
    void oldest_of_sixty_copies();
    void protected_copy_adopts_its_password();
    void backup_centre_lists_and_chooses();
    void readiness_file_names_data();
    void readiness_file_names();
    void readiness_centre();
    void timed_backup();
};

void TestHealthCommands::readiness_file_names_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("name");
    // Outer spaces are trimmed; the inner space, hyphen and underscore stay.
    QTest::newRow("plain") << " Северный ветер-2_б " << "Готовность — Северный ветер-2_б.txt";
    // A title with nothing left after trimming falls back to a fixed word.
    QTest::newRow("blank") << "  " << "Готовность — рукопись.txt";
    QTest::newRow("marks only") << "?\?//" << "Готовность — ____.txt";
    // Letters of any script are kept; only the colon is replaced, and the space after it remains.
    QTest::newRow("any script") << "Ωμέγα: 東京" << "Готовность — Ωμέγα_ 東京.txt";
}

void TestHealthCommands::readiness_file_names() {
    QFETCH(QString, title);
    QFETCH(QString, name);
    QCOMPARE(ReadinessDialog::report_file_name(title), name);
}

void TestHealthCommands::readiness_centre() {
    Studio studio;
    // Triggered with no book open: the command must answer with a message and show no dialog.
    studio.trigger(QStringLiteral("manuscript_readiness"));
    QCOMPARE(studio.asked_line(0), QStringLiteral("information|Готовность рукописи|Сначала откройте проект."));
    QVERIFY(!open_book_with_old_copy(studio).isEmpty());
    studio.prompter->asked.clear();

    const QString blocked = studio.folder("not-a-folder");
    {
        QFile file(blocked);
        // Creates a plain file under this name, so the first report path, which uses it as a
        // folder, cannot be written.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QString report_path = studio.folder("отчёт");
    // One answer for each save_report() call in the dialog, in that order. The second has no
    // extension, to show that ".txt" is added.
    studio.prompter->answers_text = {blocked + "/отчёт.txt", report_path};
    QString score, counts, action_text;
    int shown_pending = 0, shown_all = 0;
    QString kept_key;
    // Capturing locals by reference works because the dialog is shown, and this lambda run, inside
    // the trigger() call further down.
    studio.prompter->answers_dialog = {[&](QDialog& dialog) {
        auto& centre = static_cast<ReadinessDialog&>(dialog);
        score = centre.score_label()->text();
        counts = centre.counts_label()->text();
        QCOMPARE(centre.progress()->value(), centre.report().score);
        QCOMPARE(centre.progress()->text(), QStringLiteral("%1 из 100").arg(centre.report().score));
        shown_pending = centre.checks()->count();
        // The current check stays current when the passing ones are shown too.
        centre.checks()->setCurrentRow(2);
        // Remembered by text, because the row number can shift once the passing checks are listed
        // too.
        kept_key = centre.checks()->currentItem()->text();
        centre.show_done()->setChecked(true);
        shown_all = centre.checks()->count();
        QCOMPARE(centre.checks()->currentItem()->text(), kept_key);
        centre.save_report();  // refused: the folder is a file
        centre.save_report();  // written, ".txt" added
        // "Сцены отмечены как готовые" leads to the analyser.
        for (int row = 0; row < centre.checks()->count(); ++row) {
            if (centre.checks()->item(row)->text().contains(QStringLiteral("Сцены отмечены как готовые"))) {
                centre.checks()->setCurrentRow(row);
            }
        }
        // The button belongs to the current check, so the row has to be chosen before its text is
        // read and it is clicked.
        action_text = centre.action_button()->text();
        centre.action_button()->click();
    }};
    studio.trigger(QStringLiteral("manuscript_readiness"));
    // The score is worked out again from the store, so the label is compared with the book and not
    // with the dialog's own report.
    QCOMPARE(score, QStringLiteral("%1/100").arg(assess_manuscript(*studio.store()).score));
    QVERIFY2(counts.startsWith(QStringLiteral("1 глава · 1 сцена · ")), qPrintable(counts));
    QCOMPARE(shown_all, 16);
    // Some checks must pass and some must not; otherwise ticking the box would change nothing
    // visible.
    QVERIFY(shown_pending < 16 && shown_pending > 0);
    // The dialog is recorded when it opens, so it precedes the questions asked from inside it.
    // Each save asks for a file and then reports: index 2 is the refusal, index 4 the success.
    QCOMPARE(studio.prompter->kinds(), (QStringList{"dialog", "save_file", "critical", "save_file", "information"}));
    QCOMPARE(studio.prompter->asked[2].title, QStringLiteral("Отчёт не сохранён"));
    QCOMPARE(studio.prompter->asked[4].text, QStringLiteral("Файл создан:\n") + report_path + ".txt");
    QFile file(report_path + ".txt");
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), format_readiness_report(assess_manuscript(*studio.store())));
    QCOMPARE(action_text, QStringLiteral("Открыть очередь редактуры"));
    auto* tabs = studio.window().findChild<StudioTabs*>();
    QVERIFY(tabs);
    QVERIFY(studio.page<ReviewPanel>());
    // The action must bring the analyser tab to the front, not merely create the page.
    QCOMPARE(tabs->currentWidget(), studio.page<ReviewPanel>());
}

void TestHealthCommands::commands_need_a_project() {
    Studio studio;
    studio.trigger(QStringLiteral("backup_now"));
    studio.trigger(QStringLiteral("project_health"));
    // No file answer is queued: the missing project has to be noticed before the file chooser is
    // shown. Each command leaves one message, so the indexes below follow the order of the
    // triggers.
    studio.trigger(QStringLiteral("restore_backup"));
    QCOMPARE(studio.asked_line(0), QStringLiteral("information|Резервная копия|Сначала откройте проект."));
    QCOMPARE(studio.asked_line(1), QStringLiteral("information|Здоровье проекта|Сначала откройте проект."));
    QCOMPARE(studio.asked_line(2), QStringLiteral("information|Восстановление|Сначала откройте проект."));
}

void TestHealthCommands::backup_now_reports_the_copy() {
    Studio studio;
    QVERIFY(!open_book_with_old_copy(studio).isEmpty());
    studio.prompter->asked.clear();
    studio.trigger(QStringLiteral("backup_now"));
    QCOMPARE(studio.prompter->kinds(), QStringList{"information"});
    // Everything after the first line break is the path. Putting the message together again in the
    // next check also fixes the wording of its first line.
    const QString path = studio.prompter->asked[0].text.section(QLatin1Char('\n'), 1);
    QCOMPARE(studio.prompter->asked[0].text, QStringLiteral("Создана копия:\n") + path);
    QVERIFY(QFileInfo::exists(path));
    QVERIFY(inspect_backup(path).first);
}

void TestHealthCommands::restore_brings_the_old_text_back() {
    Studio studio;
    const QString copy = open_book_with_old_copy(studio);
    QVERIFY(!copy.isEmpty());
    studio.prompter->asked.clear();
    // "No" keeps everything.
    studio.prompter->answers_yes_no = {false};
    restore(studio, copy);
    QCOMPARE(scene_text(studio), kNow);
    // The answer No comes before the emergency copy, so the folder still holds just the first
    // copy.
    QCOMPARE(backup_copies(studio.session().backup()->dir).size(), 1);

    studio.prompter->answers_yes_no = {true};
    restore(studio, copy);
    QCOMPARE(studio.prompter->asked.last().kind, QStringLiteral("information"));
    QCOMPARE(studio.prompter->asked.last().title, QStringLiteral("Восстановление завершено"));
    QVERIFY(studio.store() && studio.session().open_scene());
    // The editor is checked as well as the store: a restored database with the old text still on
    // screen could be overwritten by the next save.
    QCOMPARE(studio.editor().toPlainText(), kOld);
    QCOMPARE(scene_text(studio), kOld);
    // The emergency copy holds the state before the restore, read by the sqlite3 shell.
    const QString emergency = studio.prompter->asked.last().text.section(QLatin1Char('\n'), 1);
    bool ok = false;
    const QString held = run_tool(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), emergency},
                                        "SELECT content FROM scenes;\n", &ok);
    QVERIFY(ok);
    // What the author had just before the restore can still be recovered from the emergency copy.
    QCOMPARE(held, kNow);
}

void TestHealthCommands::refused_copies_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    // Each row makes one kind of unusable file and names the exact sentence the author must see
    // for it.
    QTest::newRow("text") << "text" << "Выбранный файл не является резервной копией книги.";
    QTest::newRow("zero bytes") << "zero" << "Выбранный файл не является резервной копией книги.";
    // SQLite refuses an image damaged this far when it opens it: the store's sentence.
    QTest::newRow("damaged") << "damaged" << "Файл книги повреждён или не является базой данных ORVEL.";
    QTest::newRow("newer schema") << "newer" << "Эта книга создана более новой версией ORVEL. Обновите программу и повторите открытие.";
    QTest::newRow("foreign enc") << "foreign" << "Это не зашифрованный файл проекта.";
}

void TestHealthCommands::refused_copies() {
    QFETCH(QString, kind);
    QFETCH(QString, message);
    Studio studio;
    const QString copy = open_book_with_old_copy(studio);
    QVERIFY(!copy.isEmpty());
    // Taken before the restore, so the final comparison reads the same file as the first one,
    // whatever the command does to the store.
    const QString db = studio.store()->db_path();
    // Only the "foreign" row gets the .enc ending, which sends a file that is not encrypted down
    // the path for protected copies.
    QString chosen = studio.folder(kind == "foreign" ? "chosen.db.enc" : "chosen.db");
    if (kind == "text" || kind == "zero" || kind == "foreign") {
        QFile file(chosen);
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (kind == "text") file.write("Глава первая. Просто текст.");
        // The length is given because the literal contains a zero byte, where a plain string write
        // would stop after 15 characters. The text has 30 bytes, and 31 takes in the closing zero
        // too.
        if (kind == "foreign") file.write("SQLite format 3\0 not encrypted", 31);
    } else {
        // Starts from a sound copy, so the damage or the schema number made below is the only
        // thing wrong with it.
        QVERIFY(QFile::copy(copy, chosen));
        // Python's sqlite3 makes the damage: a page overwritten, or a later schema number.
        const QString script = kind == "newer" ? QStringLiteral("import sqlite3, sys\n"
                                                                "c = sqlite3.connect(sys.argv[1])\n"
                                                                "c.execute('PRAGMA user_version = 13')\n"
                                                                "c.commit()\n")
                                               : QStringLiteral("import sys\n"
                                                                "f = open(sys.argv[1], 'r+b')\n"
                                                                "f.seek(4096)\n"
                                                                "f.write(b'\\xde\\xad' * 4096)\n");
        // The damage covers 8192 bytes from offset 4096 and leaves the first 4096, with the SQLite
        // header, intact. The file therefore still looks like a database and differs from the
        // "text" row.
        QVERIFY(python(script, {chosen}));
    }
    // Saved before the snapshot, so that a save made by the restore command has nothing new to
    // write and cannot change the comparison.
    studio.session().save_open_scene(true);
    const QString before = book_content(db);
    studio.prompter->asked.clear();
    studio.prompter->answers_text = {QStringLiteral("пароль")};
    // Yes is queued so that the restore can be stopped only by the file itself, not by the
    // author's answer.
    studio.prompter->answers_yes_no = {true};
    restore(studio, chosen);
    QCOMPARE(studio.prompter->asked.last().kind, QStringLiteral("critical"));
    QCOMPARE(studio.prompter->asked.last().title, QStringLiteral("Не удалось восстановить"));
    QCOMPARE(studio.prompter->asked.last().text, message);
    // After a refusal the book has to be open again and usable, with its scene, as if the command
    // had not been run.
    QVERIFY(studio.store() && studio.store()->is_open());
    QVERIFY(studio.session().open_scene());
    QCOMPARE(scene_text(studio), kNow);
    studio.session().save_open_scene(false);
    // The session has just saved once more, so this also shows that it did not take on anything
    // from the refused file.
    QCOMPARE(book_content(db), before);
    // The password typed for the refused .enc file must not turn protection on.
    QVERIFY(!studio.session().is_protected());
}

void TestHealthCommands::oldest_of_sixty_copies() {
    Studio studio;
    const QString oldest = open_book_with_old_copy(studio);
    QVERIFY(!oldest.isEmpty());
    // 59 later copies: the folder is full, and the emergency copy would prune the oldest.
    for (int i = 0; i < 59; ++i) {
        // Numbers are padded to two digits, so i = 7 gives book_20990101_000007.db. The far-off
        // date makes these names sort after the real copy, which stays the oldest.
        const QString name = QStringLiteral("book_20990101_0000%1.db").arg(i, 2, 10, QLatin1Char('0'));
        QVERIFY(QFile::copy(oldest, QDir(studio.session().backup()->dir).filePath(name)));
    }
    QCOMPARE(backup_copies(studio.session().backup()->dir).size(), 60);
    studio.prompter->answers_yes_no = {true};
    restore(studio, oldest);
    QCOMPARE(studio.prompter->asked.last().title, QStringLiteral("Восстановление завершено"));
    // The chosen copy is the very one that pruning would remove, so its content has to be secured
    // before the emergency copy pushes it out.
    QCOMPARE(scene_text(studio), kOld);
}

void TestHealthCommands::protected_copy_adopts_its_password() {
    Studio studio;
    const QString copy = open_book_with_old_copy(studio);
    QVERIFY(!copy.isEmpty());
    const QString enc = studio.folder("book_20250101_000000.db.enc");
    QVERIFY(encrypt_independently(copy, enc, QStringLiteral("тайна")));

    // A wrong password: refused, nothing adopted.
    studio.prompter->answers_text = {QStringLiteral("не тот")};
    studio.prompter->answers_yes_no = {true};
    restore(studio, enc);
    QCOMPARE(studio.prompter->asked.last().text, QStringLiteral("Неверный пароль."));
    // A password is adopted only once it has opened the copy.
    QVERIFY(!studio.session().is_protected());

    // Both answers are set afresh, so nothing left from the refused attempt can be used in this
    // one.
    studio.prompter->answers_text = {QStringLiteral("тайна")};
    studio.prompter->answers_yes_no = {true};
    restore(studio, enc);
    QCOMPARE(studio.prompter->asked.last().title, QStringLiteral("Восстановление завершено"));
    QCOMPARE(scene_text(studio), kOld);
    QVERIFY(studio.session().is_protected());
    // Every copy is protected from now on, by the adopted password.
    const QList<QFileInfo> copies = backup_copies(studio.session().backup()->dir);
    // With an empty list the loop below would pass without checking a single file.
    QVERIFY(!copies.isEmpty());
    for (const QFileInfo& info : copies) {
        QVERIFY2(info.fileName().endsWith(QLatin1String(".enc")), qPrintable(info.fileName()));
        // The name alone proves little, so each copy is decrypted with the adopted password and
        // must begin as an SQLite file. This includes copies from before the restore: none may
        // stay readable without the password.
        QVERIFY(security::decrypt_bytes(info.absoluteFilePath(), QStringLiteral("тайна")).startsWith("SQLite format 3"));
    }
}

void TestHealthCommands::backup_centre_lists_and_chooses() {
    Studio studio;
    const QString copy = open_book_with_old_copy(studio);
    QVERIFY(!copy.isEmpty());
    {
        QFile file(copy);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // A fixed time makes the listed date predictable: 7 March 2025, 14:05:30 is shown as
        // "07.03.2025 · 14:05", without the seconds. The time is set on an open file, hence the
        // block around it.
        QVERIFY(file.setFileTime(QDateTime(QDate(2025, 3, 7), QTime(14, 5, 30)), QFileDevice::FileModificationTime));
    }
    QString summary;
    QStringList lines;
    studio.prompter->answers_dialog = {[&](QDialog& dialog) {
        auto& centre = static_cast<BackupCenterDialog&>(dialog);
        summary = centre.summary()->text();
        for (int i = 0; i < centre.copies()->count(); ++i) lines << centre.copies()->item(i)->text();
        centre.verify_selected();
        // The test selects no row and queues no file answer, so the centre must open with a copy
        // already selected and pass that one to the restore.
        centre.restore_selected();
    }};
    studio.prompter->answers_yes_no = {true};
    studio.prompter->asked.clear();
    studio.trigger(QStringLiteral("project_health"));
    QVERIFY2(summary.startsWith(QStringLiteral("Рабочая база: исправна. Всего копий: 1. Последняя: ") +
                                QFileInfo(copy).fileName()),
             qPrintable(summary));
    QCOMPARE(lines.size(), 1);
    // Each entry has two lines: the description built by copy_line(), then the file name.
    QCOMPARE(lines[0], BackupCenterDialog::copy_line(QFileInfo(copy)) + "\n" + QFileInfo(copy).fileName());
    QVERIFY(lines[0].startsWith(QStringLiteral("07.03.2025 · 14:05  ·  ")));
    QVERIFY(lines[0].contains(QStringLiteral(" КБ  ·  обычная\n")));
    // Index 0 is the centre's own dialog, so the result of the check comes second.
    QCOMPARE(studio.asked_line(1), QStringLiteral("information|Копия исправна|Копия исправна и открывается как база книги."));
    QCOMPARE(studio.prompter->asked.last().title, QStringLiteral("Восстановление завершено"));
    QCOMPARE(scene_text(studio), kOld);
}

void TestHealthCommands::timed_backup() {
    Studio studio;
    auto* timer = studio.window().findChild<QTimer*>(QStringLiteral("backup_timer"));
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 60000);
    QVERIFY(!timer->isSingleShot());
    QVERIFY(timer->isActive());
    // Living in the window's thread, the timer fires from its event loop, where the backup may use
    // the session and the status bar directly.
    QCOMPARE(timer->thread(), QThread::currentThread());
    auto tick = [&] {
        // The timer's own tick, once and now rather than in a minute.
        timer->setSingleShot(true);
        // A single-shot timer becomes inactive when it fires, and that is what the next line waits
        // for while it runs the event loop. Afterwards the repeating one-minute timer is put back,
        // so tick() can be called again.
        timer->start(0);
        QTRY_VERIFY(!timer->isActive());
        timer->setSingleShot(false);
        timer->start(60000);
    };
    tick();  // no project: nothing to do, nothing shown
    QVERIFY(studio.window().statusBar()->currentMessage().isEmpty());
    QVERIFY(studio.prompter->asked.isEmpty());

    studio.open_new_book();
    QDir backups(studio.session().backup()->dir);
    // Opening a book makes copies of its own, so the tick is measured against this count and not
    // against zero.
    const int opened_with = int(backups.entryList({QStringLiteral("book_*.db")}, QDir::Files).size());
    // With a zero interval a copy is due at once. Otherwise the one made at opening would be too
    // recent for the tick to add another.
    studio.session().backup()->interval_sec = 0;
    tick();
    QCOMPARE(int(backups.entryList({QStringLiteral("book_*.db")}, QDir::Files).size()), opened_with + 1);

    // A copy that cannot be made is told in the status bar, not in a box every minute.
    QVERIFY(backups.removeRecursively());
    // A file now stands where the folder was, so the folder cannot be created again and the copy
    // fails whatever the user's permissions.
    QFile blocker(backups.path());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    studio.prompter->asked.clear();
    tick();
    // Only the beginning is compared, because the reason that follows depends on the error.
    QVERIFY2(studio.window().statusBar()->currentMessage().startsWith(QStringLiteral("Резервная копия не создана: ")),
             qPrintable(studio.window().statusBar()->currentMessage()));
    QVERIFY(studio.prompter->asked.isEmpty());
}

QTEST_MAIN(TestHealthCommands)
#include "test_health_commands.moc"
