// Scene history: the dialog's list, comparison and checkpoint commands over a store, and the
// window's command that saves first and puts a restored version into the editor unsaved.

#include "app/config/credential_store.h"
#include "app/config/settings.h"
#include "app/core/storage.h"
#include "app/ui/analysis/history_dialog.h"
#include "app/ui/editor/editor.h"
#include "ui/support/failing_store.h"
#include "ui/support/scripted_prompter.h"
#include "ui/support/studio_fixture.h"

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <memory>

using namespace orvel;

// Drives the scene history dialog in two settings: directly over a Storage in a temporary folder,
// and through the studio window's scene_history command. Before each test the set-up makes a book
// with one empty scene, and the tests build history by saving that scene with or without a
// snapshot. A scripted prompter takes the place of the user: answers are queued before a command
// runs, and what was asked is read back afterwards. The window tests drop their own store before
// the studio opens the same folder, and from then on look at the book through the studio's store.
// The restore path is followed in two halves, first the version the dialog hands out, then the
// window placing it in the editor.
class TestHistoryDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    // Null once a window test has released it; those tests must go through studio.store() from
    // then on.
    std::unique_ptr<Storage> store_;
    std::unique_ptr<test::ScriptedPrompter> owned_prompter_;
    qint64 scene_ = 0;

    QString folder() const { return dir_->filePath(QStringLiteral("book")); }
    // An item's text has two lines, the label and the time of saving. Only the first is kept, so
    // expected lists do not depend on the clock.
    QStringList labels(const HistoryDialog& dialog) const {
        QStringList shown;
        for (int i = 0; i < dialog.versions()->count(); ++i) shown << dialog.versions()->item(i)->text().section(u'\n', 0, 0);
        return shown;
    }
    // True only when all three are enabled. Its negation would hold with a single button disabled,
    // so the disabled state has to be checked button by button.
    bool buttons_enabled(const HistoryDialog& dialog) const {
        return dialog.rename_button()->isEnabled() && dialog.delete_button()->isEnabled() &&
               dialog.restore_button()->isEnabled();
    }

private slots:
    // Qt Test runs init() before each test function and cleanup() after it, so no history or
    // queued answer passes from one test to the next.
    void init();
    void cleanup();
    void empty_history_and_checkpoints();
    void comparison_of_the_chosen_version();
    void rename_and_delete();
    void restore_hands_the_version_back();
    void window_restores_into_the_editor_unsaved();
    void window_stops_when_the_save_fails();
};

// The scene is left without text on purpose: the checkpoint test needs an empty scene to be
// refused. Tests that need content or history save it themselves.
void TestHistoryDialog::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QDir().mkpath(folder());
    store_ = std::make_unique<Storage>(folder());
    scene_ = store_->add_scene(store_->add_chapter(QStringLiteral("Глава")), QStringLiteral("Сцена"));
    owned_prompter_ = std::make_unique<test::ScriptedPrompter>();
}

// The store goes before the directory, because destroying QTemporaryDir removes the folder the
// store was opened on.
void TestHistoryDialog::cleanup() {
    store_.reset();
    dir_.reset();
}

void TestHistoryDialog::empty_history_and_checkpoints() {
    HistoryDialog dialog(*store_, scene_, *owned_prompter_);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("История версий сцены"));
    QCOMPARE(dialog.summary()->text(), QStringLiteral("История пока пуста. Создайте контрольную точку."));
    QVERIFY(!dialog.rename_button()->isEnabled());
    QVERIFY(!dialog.delete_button()->isEnabled());
    QVERIFY(!dialog.restore_button()->isEnabled());

    // The store refuses an empty scene; the dialog shows its sentence and stays as it was.
    owned_prompter_->answers_text << QStringLiteral("Первая");
    // The queued name is used up even though the checkpoint is refused. If it stayed in the queue,
    // the next call would take it instead of the cancel below and create a version.
    dialog._create_version();
    QCOMPARE(owned_prompter_->asked.last().kind, QStringLiteral("information"));
    QCOMPARE(owned_prompter_->asked.last().title, QStringLiteral("Контрольная точка"));
    QCOMPARE(owned_prompter_->asked.last().text, QStringLiteral("Пустую сцену нельзя сохранить как контрольную точку."));
    QCOMPARE(dialog.versions()->count(), 0);

    // Saving without the third argument changes the scene but adds no history entry, which is why
    // the list further down holds one automatic snapshot after two saves.
    store_->save_scene_content(scene_, QStringLiteral("Раз два три."));
    owned_prompter_->answers_text << std::nullopt;  // cancelled
    dialog._create_version();
    QCOMPARE(dialog.versions()->count(), 0);
    // A name of spaces alone counts as no name and gets a message, unlike a cancel, which just
    // ends the command.
    owned_prompter_->answers_text << QStringLiteral("   ");
    dialog._create_version();
    QCOMPARE(owned_prompter_->asked.last().text, QStringLiteral("Укажите название контрольной точки."));

    // The text is the same as before, yet passing true still records a snapshot, since the history
    // has none so far. The checkpoint made next from this same text becomes a second entry beside
    // it.
    store_->save_scene_content(scene_, QStringLiteral("Раз два три."), true);
    // Outer spaces are dropped and inner runs shrink to one, so this name is stored as "Первая
    // глава".
    owned_prompter_->answers_text << QStringLiteral("  Первая   глава ");
    dialog._create_version();
    // The last thing asked is the name prompt itself, so no refusal followed it.
    QCOMPARE(owned_prompter_->asked.at(owned_prompter_->asked.size() - 1).kind, QStringLiteral("text"));
    QCOMPARE(owned_prompter_->asked.last().title, QStringLiteral("Новая контрольная точка"));
    QCOMPARE(owned_prompter_->asked.last().text, QStringLiteral("Название версии:"));
    // Newest first, the new checkpoint chosen; its second line is the time it was saved.
    QCOMPARE(labels(dialog), (QStringList{"★  Первая глава", "Автоснимок"}));
    QCOMPARE(dialog.versions()->currentRow(), 0);
    QVERIFY(dialog.versions()->item(1)->text().section(u'\n', 1).startsWith(QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"))));
    QVERIFY(buttons_enabled(dialog));
}

void TestHistoryDialog::comparison_of_the_chosen_version() {
    // The double space and the line break matter: this version has the same first three words as
    // the next one but different whitespace, so it shows that the comparison works on words.
    store_->save_scene_content(scene_, QStringLiteral("Раз  два\nтри."), true);
    store_->save_scene_content(scene_, QStringLiteral("Раз два три. Четыре <b>&"), true,
                               QStringLiteral("<p><i>Раз два три.</i> Четыре &lt;b&gt;&amp;</p>"));
    HistoryDialog dialog(*store_, scene_, *owned_prompter_);
    QCOMPARE(dialog.versions()->count(), 2);

    // The newest snapshot holds exactly the current text: nothing is marked.
    QCOMPARE(dialog.summary()->text(),
             QStringLiteral("Автоснимок · снимок 5 слов · сейчас 5 · добавлено 0 · убрано 0 · итог 0"));
    // Strike-through is looked for in the HTML because plain text would not reveal the marking.
    for (QTextEdit* view : {dialog.old_view(), dialog.new_view(), dialog.unified_view()})
        QVERIFY(!view->toHtml().contains(QStringLiteral("line-through")));
    QCOMPARE(dialog.snapshot_view()->toPlainText(), QStringLiteral("Раз два три. Четыре <b>&"));
    QVERIFY(dialog.snapshot_view()->toHtml().contains(QStringLiteral("font-style:italic")));

    // The older one differs only in spacing, and lacks two words; it has no rich text.
    dialog.versions()->setCurrentRow(1);
    // Three words against five: "Четыре" and "<b>&" are the two added, none is removed, and the
    // total is 5 - 3 = +2.
    QCOMPARE(dialog.summary()->text(),
             QStringLiteral("Автоснимок · снимок 3 слова · сейчас 5 · добавлено 2 · убрано 0 · итог +2"));
    // The comparison view joins words with single spaces, while the snapshot view below keeps the
    // saved double space and line break.
    QCOMPARE(dialog.old_view()->toPlainText(), QStringLiteral("Раз два три."));
    // Markup in a word is shown as text.
    QCOMPARE(dialog.new_view()->toPlainText(), QStringLiteral("Раз два три. Четыре <b>&"));
    QCOMPARE(dialog.unified_view()->toPlainText(), QStringLiteral("Раз два три. Четыре <b>&"));
    QVERIFY(dialog.new_view()->toHtml().contains(QStringLiteral("background-color:#173d29")));
    QCOMPARE(dialog.snapshot_view()->toPlainText(), QStringLiteral("Раз  два\nтри."));
    QCOMPARE(dialog.tabs()->tabText(0), QStringLiteral("Рядом"));

    // A shorter current text: the delta carries its minus sign.
    store_->save_scene_content(scene_, QStringLiteral("Раз"));
    // The scene was changed behind the dialog's back, so the view must be rebuilt by hand. The
    // chosen version still has three words and the scene now has one: 0 added, 2 removed, total
    // -2.
    dialog._show();
    QVERIFY(dialog.summary()->text().endsWith(QStringLiteral("· добавлено 0 · убрано 2 · итог -2")));
}

void TestHistoryDialog::rename_and_delete() {
    store_->save_scene_content(scene_, QStringLiteral("Первый текст."), true);
    store_->save_scene_content(scene_, QStringLiteral("Второй текст."), true);
    HistoryDialog dialog(*store_, scene_, *owned_prompter_);
    dialog.versions()->setCurrentRow(1);
    // The id is kept because row numbers shift as newer snapshots arrive; _reload(older) uses it
    // to find the same entry again.
    const qint64 older = dialog.versions()->item(1)->data(HistoryDialog::ROLE).toLongLong();

    owned_prompter_->answers_text << QString();
    dialog._rename_version();
    QCOMPARE(owned_prompter_->asked.last().title, QStringLiteral("Название версии"));
    QCOMPARE(owned_prompter_->asked.last().text, QStringLiteral("Название контрольной точки не может быть пустым."));
    // A named snapshot is a checkpoint: shown with the star, the same entry chosen, and never
    // trimmed with the automatic ones.
    owned_prompter_->answers_text << QStringLiteral("Начало");
    dialog._rename_version();
    QCOMPARE(labels(dialog), (QStringList{"Автоснимок", "★  Начало"}));
    QCOMPARE(dialog.versions()->currentRow(), 1);
    // With the automatic snapshot already there, this makes HISTORY_LIMIT + 2 automatic ones,
    // which are trimmed to HISTORY_LIMIT. The checkpoint is not counted among them, so the list
    // has HISTORY_LIMIT + 1 entries and the checkpoint, being the oldest, sits at row
    // HISTORY_LIMIT.
    for (int i = 0; i < Storage::HISTORY_LIMIT + 1; ++i)
        store_->save_scene_content(scene_, QStringLiteral("Версия %1.").arg(i), true);
    dialog._reload(older);
    QCOMPARE(dialog.versions()->count(), Storage::HISTORY_LIMIT + 1);
    QCOMPARE(dialog.versions()->currentRow(), Storage::HISTORY_LIMIT);
    QVERIFY(dialog.summary()->text().startsWith(QStringLiteral("Начало · снимок 2 слова")));

    // No keeps the entry; yes removes it and chooses the newest.
    dialog._delete_version();
    QCOMPARE(owned_prompter_->asked.last().kind, QStringLiteral("question"));
    QCOMPARE(owned_prompter_->asked.last().title, QStringLiteral("Удалить версию"));
    QCOMPARE(owned_prompter_->asked.last().text, QStringLiteral("Удалить «Начало» из истории сцены? Текущий текст не изменится."));
    QCOMPARE(store_->scene_history(scene_).size(), Storage::HISTORY_LIMIT + 1);
    // The entries are removed straight from the store, so the dialog knows nothing of it until
    // _reload() below.
    for (const StorageRow& entry : store_->scene_history(scene_)) store_->delete_scene_version(entry.id());
    store_->save_scene_content(scene_, QStringLiteral("Единственная."), true);
    dialog._reload();
    owned_prompter_->answers_yes_no << true;
    dialog._delete_version();
    QVERIFY(store_->scene_history(scene_).isEmpty());
    // Deleting the last version leaves the scene's own text alone.
    QCOMPARE(store_->scene(scene_)->text(QStringLiteral("content")), QStringLiteral("Единственная."));
    QCOMPARE(dialog.summary()->text(), QStringLiteral("История пока пуста. Создайте контрольную точку."));
    QVERIFY(!dialog.rename_button()->isEnabled() && !dialog.delete_button()->isEnabled() &&
            !dialog.restore_button()->isEnabled());
    QVERIFY(dialog.old_view()->toPlainText().isEmpty());
}

void TestHistoryDialog::restore_hands_the_version_back() {
    store_->save_scene_content(scene_, QStringLiteral("Старое."), true, QStringLiteral("<p><b>Старое.</b></p>"));
    // Saved without a snapshot, so the history's only entry is the old text. It is chosen when the
    // dialog opens, and _restore() needs no selection here.
    store_->save_scene_content(scene_, QStringLiteral("Новое."));
    HistoryDialog dialog(*store_, scene_, *owned_prompter_);
    dialog._restore();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.restored_content, std::optional<QString>(QStringLiteral("Старое.")));
    QCOMPARE(dialog.restored_html, QStringLiteral("<p><b>Старое.</b></p>"));
    // The dialog itself writes nothing.
    QCOMPARE(store_->scene(scene_)->text(QStringLiteral("content")), QStringLiteral("Новое."));
}

void TestHistoryDialog::window_restores_into_the_editor_unsaved() {
    store_->save_scene_content(scene_, QStringLiteral("Давняя версия сцены."), true);
    store_->save_scene_content(scene_, QStringLiteral("Нынешний текст."));
    // Releases the book before the studio opens the same folder with a store of its own.
    store_.reset();
    test::StudioFixture studio;
    test::ScriptedPrompter& prompter = *studio.prompter;
    // No project is open yet, so the command stops at a message before any dialog appears.
    studio.trigger(QStringLiteral("scene_history"));
    QCOMPARE(prompter.asked.last().title, QStringLiteral("История"));
    QCOMPARE(prompter.asked.last().text, QStringLiteral("Сначала выберите сцену."));

    studio.studio->open_project(folder());
    QCOMPARE(studio.session().open_scene(), std::optional<qint64>(scene_));
    studio.editor().moveCursor(QTextCursor::End);
    studio.editor().textCursor().insertText(QStringLiteral(" Дописано."));
    // Closed without restoring: the editor's text became a version, and stays in the editor.
    studio.trigger(QStringLiteral("scene_history"));
    // The two versions are the one seeded at the start and the one the command saved from the
    // editor before showing the dialog.
    QCOMPARE(studio.store()->scene_history(scene_).size(), 2);
    QCOMPARE(studio.editor().toPlainText(), QStringLiteral("Нынешний текст. Дописано."));
    QVERIFY(!studio.session().has_unsaved_text());

    prompter.answers_dialog << [](QDialog& shown) {
        // A cast to a reference throws std::bad_cast if the window showed some other dialog, so a
        // wrong dialog cannot pass unnoticed.
        auto& dialog = dynamic_cast<HistoryDialog&>(shown);
        // Still two: the editor had nothing unsaved, so this second run of the command added no
        // version. Row 0 equals the current text and row 1 is the seeded one.
        QCOMPARE(dialog.versions()->count(), 2);
        QVERIFY(dialog.summary()->text().contains(QStringLiteral("· добавлено 0 · убрано 0 · итог 0")));
        dialog.versions()->setCurrentRow(1);
        dialog._restore();
    };
    studio.trigger(QStringLiteral("scene_history"));
    QCOMPARE(studio.editor().toPlainText(), QStringLiteral("Давняя версия сцены."));
    QVERIFY(studio.session().has_unsaved_text());
    QCOMPARE(studio.window().statusBar()->currentMessage(), QStringLiteral("Версия восстановлена (не забудьте сохранить)."));
    // Nothing is written by the restore itself, the history included.
    QCOMPARE(studio.store()->scene(scene_)->text(QStringLiteral("content")), QStringLiteral("Нынешний текст. Дописано."));
    QCOMPARE(studio.store()->scene_history(scene_).size(), 2);
    // An ordinary save is what finally puts the restored text into the store.
    QVERIFY(studio.session().save_open_scene(false));
    QCOMPARE(studio.store()->scene(scene_)->text(QStringLiteral("content")), QStringLiteral("Давняя версия сцены."));
}

void TestHistoryDialog::window_stops_when_the_save_fails() {
    store_->save_scene_content(scene_, QStringLiteral("Давняя версия."), true);
    store_.reset();
    test::StudioFixture studio;
    test::ScriptedPrompter& prompter = *studio.prompter;
    studio.studio->open_project(folder());
    studio.editor().moveCursor(QTextCursor::End);
    studio.editor().textCursor().insertText(QStringLiteral(" Только в редакторе."));
    // Set up only after the project is open and the text typed, so that the save made by the
    // command is what fails.
    test::FailingStore failing(*studio.store(), QStringLiteral("database locked"));
    bool shown = false;
    prompter.answers_dialog << [&shown](QDialog& dialog) {
        shown = true;
        // If the dialog did appear, this would replace the editor's text, so the text check below
        // would fail along with the flag.
        dynamic_cast<HistoryDialog&>(dialog)._restore();
    };
    studio.trigger(QStringLiteral("scene_history"));
    QVERIFY(!shown);
    QCOMPARE(prompter.asked.last().kind, QStringLiteral("warning"));
    QCOMPARE(prompter.asked.last().title, QStringLiteral("История"));
    QCOMPARE(studio.editor().toPlainText(), QStringLiteral("Давняя версия. Только в редакторе."));
    // The typed words exist only in the editor now, so the session must go on reporting them as
    // unsaved.
    QVERIFY(studio.session().has_unsaved_text());
}

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included after it for
// the test to link.
QTEST_MAIN(TestHistoryDialog)
#include "test_history_dialog.moc"
