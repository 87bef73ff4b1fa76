// Book-wide replace: the dialog's fresh-preview rule and the window's order of effects
// (snapshot save, dialog, question, backup copy, replace, reload, report).

#include "app/config/credential_store.h"
#include "app/config/settings.h"
#include "app/core/backup.h"
#include "app/core/storage.h"
#include "app/ui/analysis/book_replace_dialog.h"
#include "app/ui/book/project_tree.h"
#include "app/ui/editor/editor.h"
#include "ui/support/failing_store.h"
#include "ui/support/scripted_prompter.h"
#include "ui/support/studio_fixture.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace orvel;

// Runs every test on a fresh three-scene book in a temporary folder: init() builds the book and
// opens it in a studio, cleanup() takes both down. Some tests use the dialog directly on the
// store, others trigger the window's command and let a queued answer operate the dialog.
class TestBookReplace : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    // Declared after dir_, so it is destroyed first even without cleanup(), and the folder
    // outlives the studio that has files open in it.
    std::unique_ptr<test::StudioFixture> studio_;
    // Borrowed from the fixture and set again by each init(); it must not be used after studio_ is
    // reset.
    test::ScriptedPrompter* prompter_ = nullptr;
    // Scene ids, assigned in init(). The texts differ on purpose: a holds "Анна" twice, b has no
    // match, and c holds it once in lower case.
    qint64 a = 0, b = 0, c = 0;

    QString folder() const { return studio_->folder(QStringLiteral("book")); }
    // Dereferences the fixture's store, so a project must be open.
    Storage& store() { return *studio_->store(); }
    QString text_of(qint64 id) { return store().scene(id)->text(QStringLiteral("content")); }
    QStringList backups() const {
        return QDir(QDir(folder()).filePath(QStringLiteral("backups"))).entryList({QStringLiteral("book_*")}, QDir::Files);
    }
    // The scripted answer to the dialog: a preview of `query`, then the apply button.
    void answer_dialog(const QString& query, const QString& replacement, const QList<int>& untick = {}) {
        // The lambda runs later, when the command shows its dialog, so it captures the query,
        // replacement and rows by value. Appending with << keeps answers that are already queued.
        prompter_->answers_dialog << [=](QDialog& shown) {
            auto& dialog = dynamic_cast<BookReplaceDialog&>(shown);
            dialog.find_field()->setText(query);
            dialog.replace_field()->setText(replacement);
            dialog._preview();
            // Rows are positions in the result list, not scene ids. Scenes without a match have no
            // row, so for "анна" row 0 is a and row 1 is c.
            for (int row : untick) dialog.results()->item(row)->setCheckState(Qt::Unchecked);
            dialog._accept();
        };
    }

private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        // Set before the fixture is built, so that state the studio keeps under this variable goes
        // into the temporary folder and not the user's own.
        qputenv("XDG_STATE_HOME", QFile::encodeName(dir_->filePath(QStringLiteral("state"))));
        studio_ = std::make_unique<test::StudioFixture>();
        prompter_ = studio_->prompter;
        QDir().mkpath(folder());
        {
            // This separate Storage lives only in the inner block, so it is gone before the studio
            // opens the same book.
            Storage made(folder());
            const qint64 chapter = made.add_chapter(QStringLiteral("Глава"));
            a = made.add_scene(chapter, QStringLiteral("Утро"));
            b = made.add_scene(chapter, QStringLiteral("День"));
            c = made.add_scene(chapter, QStringLiteral("Вечер"));
            made.save_scene_content(a, QStringLiteral("Анна вошла. Анна села."));
            made.save_scene_content(b, QStringLiteral("Никого."));
            made.save_scene_content(c, QStringLiteral("Потом пришла анна."));
        }
        studio_->studio->open_project(folder());
        QVERIFY(studio_->store());
        QCOMPARE(studio_->session().open_scene(), std::optional<qint64>(a));
        // Drops whatever the opening asked, so that the tests see only the messages of their own
        // command.
        prompter_->asked.clear();
    }

    void cleanup() {
        // The studio goes before the folder it works in.
        studio_.reset();
        dir_.reset();
    }

    void preview_lists_scenes_and_goes_stale() {
        BookReplaceDialog dialog(store());
        QVERIFY(!dialog.apply_button()->isEnabled());
        // An empty query gives a hint instead of a result list.
        dialog._preview();
        QCOMPARE(dialog.info()->text(), QStringLiteral("Введите текст, который нужно найти."));

        dialog.find_field()->setText(QStringLiteral("  Анна "));
        // The replacement is literal text and keeps its outer spaces, while the query is trimmed
        // to "Анна". "$1" is not a group reference: "Станет: " plus " $1 " plus " вошла." gives
        // the doubled spaces expected below.
        dialog.replace_field()->setText(QStringLiteral(" $1 "));
        dialog._preview();
        // Case is ignored by default, so a gives 2 matches and c gives 1: 3 replacements in 2
        // scenes, with b not listed.
        QCOMPARE(dialog.results()->count(), 2);
        QCOMPARE(dialog.results()->item(0)->text().section(u'\n', 0, 0),
                 QStringLiteral("Глава  →  Утро  ·  совпадений: 2"));
        QVERIFY(dialog.results()->item(0)->text().contains(QStringLiteral("Станет:  $1  вошла.")));
        QCOMPARE(dialog.results()->item(1)->data(BookReplaceDialog::ROLE).toLongLong(), c);
        QCOMPARE(dialog.info()->text(), QStringLiteral("Будет заменено: 3 · затронуто сцен: 2. Снимите галочку со "
                                                       "сцены, которую нельзя менять."));
        QVERIFY(dialog.apply_button()->isEnabled());

        // Ticking all or none keeps the preview; nothing ticked keeps the dialog open.
        dialog._set_all(false);
        QVERIFY(dialog.apply_button()->isEnabled());
        dialog._accept();
        QCOMPARE(dialog.info()->text(), QStringLiteral("Не выбрана ни одна сцена."));
        // Rejected is also the result of a dialog that was never closed, so this shows that
        // _accept() returned without accepting.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        dialog._set_all(true);

        // A changed option makes the preview stale; only a new one allows applying.
        dialog.case_box()->setChecked(true);
        QVERIFY(!dialog.apply_button()->isEnabled());
        QCOMPARE(dialog.info()->text(), QStringLiteral("Параметры изменились. Обновите предпросмотр."));
        dialog._accept();
        QCOMPARE(dialog.info()->text(), QStringLiteral("После изменения запроса снова нажмите «Показать изменения»."));
        dialog._preview();
        // With case respected, "анна" in c no longer matches and only scene a is left.
        QCOMPARE(dialog.results()->count(), 1);
        dialog._accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.query(), QStringLiteral("Анна"));
        QCOMPARE(dialog.replacement(), QStringLiteral(" $1 "));
        QCOMPARE(dialog.selected_scene_ids(), QList<qint64>{a});
        QVERIFY(dialog.case_sensitive_value());

        BookReplaceDialog none(store());
        // Every character here is special in a wildcard or a regular expression. The search takes
        // them literally and reports no match rather than a pattern error.
        none.find_field()->setText(QStringLiteral("*.[(\\"));
        none._preview();
        QCOMPARE(none.info()->text(), QStringLiteral("Совпадений нет."));
        QVERIFY(!none.apply_button()->isEnabled());
    }

    void replace_copies_first_and_reloads_the_open_scene() {
        studio_->editor().moveCursor(QTextCursor::End);
        // Left unsaved on purpose. Scene a now reads "Анна вошла. Анна села. Анна <b>", three
        // matches, so the command has to save first to count the third.
        studio_->editor().textCursor().insertText(QStringLiteral(" Анна <b>"));
        // Unticking row 1 leaves scene c out, although its lower-case "анна" matches the query.
        answer_dialog(QStringLiteral("анна"), QStringLiteral("Мария"), {1});
        prompter_->answers_yes_no << true;
        studio_->trigger(QStringLiteral("replace_book"));

        // The typing was saved before the dialog and is kept in the history with the old name.
        QCOMPARE(text_of(a), QStringLiteral("Мария вошла. Мария села. Мария <b>"));
        QCOMPARE(text_of(c), QStringLiteral("Потом пришла анна."));
        QCOMPARE(studio_->editor().toPlainText(), text_of(a));
        // Loading the replaced text into the editor must not count as new typing.
        QVERIFY(!studio_->session().has_unsaved_text());
        QCOMPARE(backups().size(), 2);  // the opening's and the replace's
        const auto& report = prompter_->asked.last();
        QCOMPARE(report.title, QStringLiteral("Замена завершена"));
        QVERIFY(report.text.startsWith(QStringLiteral("Изменено сцен: 1. Заменено фрагментов: 3.\n\nРезервная копия:\n")));

        // An independent reader finds the old text in the scene's history.
        store().close();
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"),
                     {QDir(folder()).filePath(QStringLiteral("book.db")),
                      QStringLiteral("SELECT content FROM scene_history WHERE scene_id = %1 ORDER BY id").arg(a)});
        // Also fails when the sqlite3 program cannot be started, so the test needs it on the path.
        QVERIFY(sqlite.waitForFinished(20000));
        QVERIFY(QString::fromUtf8(sqlite.readAllStandardOutput()).contains(QStringLiteral("Анна вошла. Анна села. Анна <b>")));
    }

    void no_and_failures_change_nothing_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("answered No") << "no";
        QTest::newRow("backups folder unusable") << "unusable backups";
        QTest::newRow("book file gone, no copy made") << "no copy";
        QTest::newRow("open scene cannot be saved") << "save fails";
    }

    void no_and_failures_change_nothing() {
        QFETCH(QString, how);
        const QString backups_dir = QDir(folder()).filePath(QStringLiteral("backups"));
        const QStringList before = backups();
        QCOMPARE(before.size(), 1);
        std::unique_ptr<test::FailingStore> failing;
        if (how == u"save fails") {
            // The cursor is still at the start, so the unsaved editor text begins with "Новое. "
            // while the store keeps the old sentence.
            studio_->editor().textCursor().insertText(QStringLiteral("Новое. "));
            // From here until reset() the store refuses to save. No dialog answer is queued in
            // this branch, because the command must stop before showing one.
            failing = std::make_unique<test::FailingStore>(store(), QStringLiteral("database locked"));
        } else {
            answer_dialog(QStringLiteral("Анна"), QStringLiteral("Мария"));
            // Only the first row answers No. The two backup rows answer Yes, since the copy is
            // made after the question and would not be reached otherwise.
            prompter_->answers_yes_no << (how != u"no");
        }
        // A file where the folder should be (permissions would not stop a test run as root).
        if (how == u"unusable backups") {
            QVERIFY(QDir(backups_dir).removeRecursively());
            QFile blocker(backups_dir);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        // The backup is pointed at a database that does not exist, so there is nothing to copy;
        // the book itself stays in place.
        if (how == u"no copy") studio_->session().backup()->db_path = QDir(folder()).filePath(QStringLiteral("missing.db"));
        studio_->trigger(QStringLiteral("replace_book"));
        // Ends the forced failure before the checks read the store.
        failing.reset();

        QCOMPARE(text_of(c), QStringLiteral("Потом пришла анна."));
        QVERIFY(text_of(a).startsWith(QStringLiteral("Анна вошла.")) || how == u"save fails");
        if (how == u"save fails") {
            QCOMPARE(text_of(a), QStringLiteral("Анна вошла. Анна села."));
            // The failed save must not cost the author the typing: it stays in the editor.
            QVERIFY(studio_->editor().toPlainText().startsWith(QStringLiteral("Новое. ")));
            QCOMPARE(prompter_->kinds().contains(QStringLiteral("dialog")), false);
        }
        // Answering No leaves no new copy behind either.
        if (how == u"no") QCOMPARE(backups(), before);
        if (how == u"unusable backups" || how == u"no copy") {
            // Without a copy there is no replacement: the command reports failure, and the scene
            // texts checked above are still the old ones.
            QCOMPARE(prompter_->asked.last().title, QStringLiteral("Замена не выполнена"));
        }
    }
};

QTEST_MAIN(TestBookReplace)
#include "test_book_replace.moc"
