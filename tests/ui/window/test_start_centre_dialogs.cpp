/*
 * Checks the welcome and new book dialogs by themselves, without a studio window, along with the
 * rule for proposing a folder. The dialogs are never run modally: a test constructs one, sets its
 * fields or clicks its buttons directly, then reads the result code and the public members the
 * caller would use. Warnings and the folder chooser go to a scripted prompter handed to the
 * constructor, so no system dialog opens. Paths under "/books" are only text, while the validation
 * tests work on real files in a temporary folder.
 */
#include "app/services/project/project_journey.h"
#include "app/ui/window/new_project_dialog.h"
#include "app/ui/window/welcome_dialog.h"
#include "ui/support/scripted_prompter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace orvel;

namespace {

// Records where the folder chooser was opened.
class FolderPrompter : public test::ScriptedPrompter {
public:
    QString folder_dir;
    // Passing the call on to the base class keeps the queued answer and the record in `asked`.
    // Only the starting folder is noted in addition.
    std::optional<QString> folder(QWidget* parent, const QString& caption, const QString& dir) override {
        folder_dir = dir;
        return ScriptedPrompter::folder(parent, caption, dir);
    }
};

// Numbers the books from 1 while the dialog's button lists start at 0, so recent_buttons[1]
// belongs to "Книга 2" at "/books/b2".
QList<journey::RecentProject> books(int count) {
    QList<journey::RecentProject> out;
    for (int i = 1; i <= count; ++i) out.append({QStringLiteral("/books/b%1").arg(i), QStringLiteral("Книга %1").arg(i)});
    return out;
}

// Collects the section headings by object name. An empty list therefore means the dialog shows no
// such section at all.
QStringList eyebrows(const QWidget& dialog) {
    QStringList out;
    for (const QLabel* label : dialog.findChildren<QLabel*>(QStringLiteral("panelEyebrow"))) out << label->text();
    return out;
}

// Leaves an empty file behind, closed when `file` goes out of scope. The folder it belongs in must
// already exist, since opening a file does not create folders.
void touch(const QString& path) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

}  // namespace

// Every slot constructs its own dialog, and welcome_choice_and_later one for each half, so no
// result code or choice carries over.
class TestStartCentreDialogs : public QObject {
    Q_OBJECT

private slots:
    void welcome_without_recent_books();
    void welcome_shows_three_recent_books();
    void welcome_recent_click_hands_back_the_folder();
    void welcome_choice_and_later();
    void new_dialog_initial_values();
    void new_dialog_profile();
    void new_dialog_validation_data();
    void new_dialog_validation();
    void new_dialog_browse();
    void proposed_folder();
};

// With no recent books the section disappears together with its heading. The choice is unset until
// a button is clicked, which lets the caller tell a dismissed dialog from an answered one.
void TestStartCentreDialogs::welcome_without_recent_books() {
    WelcomeDialog dialog(nullptr, {});
    QCOMPARE(dialog.windowTitle(), QStringLiteral("ORVEL — Кастовир"));
    QVERIFY(dialog.isModal());
    QCOMPARE(dialog.minimumWidth(), 560);
    QVERIFY(eyebrows(dialog).isEmpty());
    QVERIFY(dialog.recent_buttons.isEmpty());
    QVERIFY(!dialog.choice.has_value());
    QCOMPARE(dialog.project_path, QString());
    // Only the choices whose commands exist are offered; the others are absent, not dead.
    QStringList captions;
    for (QPushButton* button : dialog.choice_buttons) {
        QCOMPARE(button->objectName(), QStringLiteral("welcomeButton"));
        QVERIFY(button->minimumHeight() >= 58);
        captions << button->text();
    }
    // Each caption is a name and an explanation separated by a line break. Comparing the whole
    // list also fixes the order, on which the index in welcome_choice_and_later depends.
    QCOMPARE(captions, (QStringList{"Создать новую книгу\nНазвание, автор, жанр, цель и первая сцена — за один шаг.",
                                    "Открыть существующую\nПапка, где уже лежит ваша книга (файл book.db).",
                                    "Импортировать рукопись\nDOCX, TXT, Markdown, FB2 или EPUB; исходный файл не изменится.",
                                    "Восстановить из пакета или копии\nZIP-пакет передачи или файл из папки backups.",
                                    "Открыть с телефона или другого ПК\nЕдиный файл проекта ORVEL (*.orvel.json)."}));
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("welcomeTitle"))->text(), QStringLiteral("С чего начнём?"));
}

// Six books are passed in and three are shown, taken from the front of the list. The first has
// markup characters in its title and path, because button text and tooltip treat them differently.
void TestStartCentreDialogs::welcome_shows_three_recent_books() {
    auto recent = books(6);
    recent[0].title = QStringLiteral("Война & <b>мир</b>");
    recent[0].path = QStringLiteral("/books/<i>a</i> & b");
    WelcomeDialog dialog(nullptr, recent);
    QCOMPARE(eyebrows(dialog), QStringList{"ПОСЛЕДНИЕ КНИГИ"});
    QCOMPARE(dialog.recent_buttons.size(), 3);
    QCOMPARE(dialog.recent_buttons[1]->text(), QStringLiteral("Книга 2"));
    QCOMPARE(dialog.recent_buttons[2]->objectName(), QStringLiteral("recentProjectButton"));
    // "&" would otherwise become a shortcut mark and vanish from the title.
    QCOMPARE(dialog.recent_buttons[0]->text(), QStringLiteral("Война && <b>мир</b>"));
    QTextDocument tip;
    // Reads the tooltip as rich text, the way it would be displayed. The plain text must equal the
    // path again; an unescaped "<i>" would be taken as formatting and vanish.
    tip.setHtml(dialog.recent_buttons[0]->toolTip());
    QCOMPARE(tip.toPlainText(), QStringLiteral("/books/<i>a</i> & b"));
}

// A click on a book both accepts the dialog and fills in the path. The caller needs the "recent"
// choice to know that the path is meant to be used.
void TestStartCentreDialogs::welcome_recent_click_hands_back_the_folder() {
    WelcomeDialog dialog(nullptr, books(2));
    dialog.recent_buttons[1]->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.choice, std::optional<QString>(QStringLiteral("recent")));
    QCOMPARE(dialog.project_path, QStringLiteral("/books/b2"));
}

void TestStartCentreDialogs::welcome_choice_and_later() {
    {
        WelcomeDialog dialog(nullptr, books(1));
        // The second button, "Открыть существующую". It only reports the choice: the path stays
        // empty because the folder is asked for later.
        dialog.choice_buttons[1]->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.choice, std::optional<QString>(QStringLiteral("open")));
        QCOMPARE(dialog.project_path, QString());
    }
    {
        WelcomeDialog dialog(nullptr, books(1));
        QCOMPARE(dialog.later_button->text(), QStringLiteral("Позже"));
        dialog.later_button->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // Rejected and without a choice, so postponing cannot be mistaken for an answer.
        QVERIFY(!dialog.choice.has_value());
    }
}

// Fixes everything the form shows before the author touches it, then the two fields that react to
// input: the word goal and the deadline.
void TestStartCentreDialogs::new_dialog_initial_values() {
    NewProjectDialog dialog(QStringLiteral("/books/Новая книга"));
    QCOMPARE(dialog.objectName(), QStringLiteral("newProjectDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Новая книга"));
    QVERIFY(dialog.isModal());
    QCOMPARE(dialog.minimumWidth(), 620);
    QCOMPARE(dialog.folder_edit->text(), QStringLiteral("/books/Новая книга"));
    QCOMPARE(dialog.folder_edit->placeholderText(), QStringLiteral("Папка, где будет храниться книга"));
    QCOMPARE(dialog.browse_button->toolTip(), QStringLiteral("Выбрать папку проекта"));
    QCOMPARE(dialog.browse_button->width(), 42);
    QCOMPARE(dialog.title_edit->text(), QString());
    QCOMPARE(dialog.title_edit->placeholderText(), QStringLiteral("Рабочее название"));
    QCOMPARE(dialog.author_edit->placeholderText(), QStringLiteral("Имя или псевдоним"));
    QStringList genres;
    for (int i = 0; i < dialog.genre_combo->count(); ++i) genres << dialog.genre_combo->itemText(i);
    QCOMPARE(genres, (QStringList{"Роман", "Фэнтези", "Фантастика", "Детектив", "Мистика", "Любовный роман",
                                  "Повесть", "Рассказы", "Нон-фикшн", "Другое"}));
    QCOMPARE(dialog.genre_combo->currentText(), QStringLiteral("Роман"));
    QVERIFY(dialog.genre_combo->isEditable());
    QStringList structures;
    for (int i = 0; i < dialog.structure_combo->count(); ++i) {
        // Caption and stored key are checked as a pair. The key is what ends up in the profile, so
        // a caption may be reworded but a key may not change unnoticed.
        structures << dialog.structure_combo->itemText(i) + "=" + dialog.structure_combo->itemData(i).toString();
    }
    QCOMPARE(structures, (QStringList{"Роман или повесть=fiction", "Сборник рассказов=stories", "Нон-фикшн=nonfiction",
                                      "Чистый проект=blank"}));
    QCOMPARE(dialog.goal_spin->value(), 80000);
    QCOMPARE(dialog.goal_spin->minimum(), 0);
    QCOMPARE(dialog.goal_spin->maximum(), 2000000);
    QCOMPARE(dialog.goal_spin->singleStep(), 5000);
    QCOMPARE(dialog.goal_spin->text(), QStringLiteral("80000 слов"));
    // The word form follows the number the author types.
    dialog.goal_spin->selectAll();
    // The field was selected first, so the digits replace 80000 instead of being added to it. Real
    // key presses are used because the ending has to follow typing as well as setValue().
    QTest::keyClicks(dialog.goal_spin, QStringLiteral("1001"));
    QCOMPARE(dialog.goal_spin->text(), QStringLiteral("1001 слово"));
    // Russian has three forms here: 80000 takes "слов", 1001 takes "слово" and 2002 takes "слова".
    dialog.goal_spin->setValue(2002);
    QCOMPARE(dialog.goal_spin->text(), QStringLiteral("2002 слова"));
    dialog.goal_spin->setValue(0);
    // Zero is displayed as "not set", while the value itself remains 0.
    QCOMPARE(dialog.goal_spin->text(), QStringLiteral("Не задан"));
    QVERIFY(!dialog.deadline_check->isChecked());
    QCOMPARE(dialog.deadline_check->text(), QStringLiteral("Планировать срок"));
    // Four calendar months, not a fixed number of days. Qt shortens the day where the month is too
    // short: 31 October gives the last day of February.
    QCOMPARE(dialog.deadline_edit->date(), QDate::currentDate().addMonths(4));
    QCOMPARE(dialog.deadline_edit->displayFormat(), QStringLiteral("dd.MM.yyyy"));
    QVERIFY(dialog.deadline_edit->calendarPopup());
    QVERIFY(!dialog.deadline_edit->isEnabled());
    dialog.deadline_check->setChecked(true);
    QVERIFY(dialog.deadline_edit->isEnabled());
    // Switched on and off again, to show that the field follows the box in both directions.
    dialog.deadline_check->setChecked(false);
    QVERIFY(!dialog.deadline_edit->isEnabled());
    QCOMPARE(dialog.create_button->text(), QStringLiteral("Создать книгу"));
    QCOMPARE(dialog.create_button->objectName(), QStringLiteral("primaryAction"));
}

// The profile is what the caller stores, so the trimming has to be done by then. profile() reads
// the fields at each call, which is why it is called anew after every change.
void TestStartCentreDialogs::new_dialog_profile() {
    // Trimmed first and then simplified: "x/.." cancels out, which leaves "/books/Ветер".
    NewProjectDialog dialog(QStringLiteral("  /books/x/../Ветер  "));
    dialog.title_edit->setText(QStringLiteral("  Северный ветер "));
    dialog.author_edit->setText(QStringLiteral(" Анна "));
    dialog.genre_combo->setEditText(QStringLiteral(" Киберпанк "));
    dialog.structure_combo->setCurrentIndex(1);
    dialog.goal_spin->setValue(0);

    journey::ProjectProfile profile = dialog.profile();
    QCOMPARE(dialog.project_dir(), QStringLiteral("/books/Ветер"));
    QCOMPARE(profile.title, QStringLiteral("Северный ветер"));
    QCOMPARE(profile.author, QStringLiteral("Анна"));
    QCOMPARE(profile.genre, QStringLiteral("Киберпанк"));
    // Index 1 yields the key "stories", not the caption "Сборник рассказов".
    QCOMPARE(profile.structure, QStringLiteral("stories"));
    QCOMPARE(profile.goal_words, 0);
    QCOMPARE(profile.deadline, QString());

    dialog.deadline_check->setChecked(true);
    dialog.deadline_edit->setDate(QDate(2027, 3, 9));
    QCOMPARE(dialog.profile().deadline, QStringLiteral("2027-03-09"));
    dialog.deadline_check->setChecked(false);
    // The date field still holds 9 March 2027; the unticked box alone removes the deadline from
    // the profile.
    QCOMPARE(dialog.profile().deadline, QString());
}

// The rows follow the order of the checks: title, folder given, path is a folder, folder is free.
// The last two are accepted.
void TestStartCentreDialogs::new_dialog_validation_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("folder");  // "@" is the temporary folder
    QTest::addColumn<QString>("warning");  // title|text, empty when accepted
    QTest::addColumn<QString>("focus");    // title, folder or empty
    // Both fields are blank here, yet only the title is reported: one warning at a time, the
    // topmost field first.
    QTest::newRow("missing title first") << " " << "" << "Нужное поле|Укажите рабочее название книги." << "title";
    QTest::newRow("missing folder") << "Книга" << "  " << "Нужное поле|Выберите папку проекта." << "folder";
    QTest::newRow("a file, not a folder") << "Книга" << "@/notes.txt" << "Не папка|Указанный путь не является папкой."
                                          << "";
    QTest::newRow("holds book.db") << "Книга" << "@/plain"
                                   << "Здесь уже есть книга|Откройте существующий проект или выберите другую папку." << "";
    // An encrypted book has no book.db, so the check must know both file names. Otherwise a new
    // book could be created beside a protected one.
    QTest::newRow("holds book.db.enc only") << "Книга" << "@/protected"
                                            << "Здесь уже есть книга|Откройте существующий проект или выберите другую папку."
                                            << "";
    QTest::newRow("empty folder") << "Книга" << "@/empty" << "" << "";
    // Neither level exists. A missing folder is acceptable, since it can still be made.
    QTest::newRow("folder not made yet") << "Книга" << "@/new/deeper" << "" << "";
}

// Clicks the create button and looks at either outcome: accepted with no prompt, or one warning
// with the form left open for correction.
void TestStartCentreDialogs::new_dialog_validation() {
    QFETCH(QString, title);
    QFETCH(QString, folder);
    QFETCH(QString, warning);
    QFETCH(QString, focus);
    QTemporaryDir dir;
    const QDir root(dir.path());
    touch(root.filePath("notes.txt"));
    QVERIFY(root.mkpath("plain") && root.mkpath("protected") && root.mkpath("empty"));
    // Empty files are enough, so a folder counts as holding a book by the file name and not by its
    // contents.
    touch(root.filePath("plain/book.db"));
    touch(root.filePath("protected/book.db.enc"));

    test::ScriptedPrompter prompter;
    NewProjectDialog dialog(folder.replace(QLatin1Char('@'), dir.path()), nullptr, &prompter);
    dialog.title_edit->setText(title);
    dialog.show();
    // A field can only gain focus in a window that is really on screen, so the test waits for it
    // before going on.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Focus starts in a field that no row expects. If the title or folder field has it later, the
    // dialog must have moved it there.
    dialog.author_edit->setFocus();
    dialog.create_button->click();
    if (warning.isEmpty()) {
        QVERIFY(prompter.asked.isEmpty());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!QFileInfo::exists(root.filePath("new")));  // made by the caller, not the dialog
        return;
    }
    QCOMPARE(prompter.kinds(), QStringList{"warning"});
    QCOMPARE(prompter.asked[0].title + "|" + prompter.asked[0].text, warning);
    // Rejected is also the result code of a dialog that has not finished, so only the visibility
    // proves that the form is still open.
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // Focus can arrive through the event loop with a delay, so the check is repeated until it
    // holds or times out.
    if (focus == "title") QTRY_VERIFY(dialog.title_edit->hasFocus());
    if (focus == "folder") QTRY_VERIFY(dialog.folder_edit->hasFocus());
}

// The chooser starts from the folder already entered, or from the Documents folder in the home
// directory when the field is blank. Only a confirmed answer changes the field.
void TestStartCentreDialogs::new_dialog_browse() {
    FolderPrompter prompter;
    NewProjectDialog dialog(QString(), nullptr, &prompter);
    prompter.answers_text = {std::nullopt};
    dialog.browse_button->click();
    QCOMPARE(prompter.asked[0].title, QStringLiteral("Папка для новой книги"));
    QCOMPARE(prompter.folder_dir, QDir(QDir::homePath()).filePath("Documents"));
    // A cancelled chooser leaves the field as it was.
    QCOMPARE(dialog.folder_edit->text(), QString());

    dialog.folder_edit->setText(QStringLiteral("/books/old"));
    prompter.answers_text = {QStringLiteral("/books/chosen")};
    dialog.browse_button->click();
    QCOMPARE(prompter.folder_dir, QStringLiteral("/books/old"));
    // The chosen folder replaces the old path completely.
    QCOMPARE(dialog.project_dir(), QStringLiteral("/books/chosen"));
}

// A new book is proposed beside the last one. The separators are converted before comparing,
// because the function may return them in the platform's own style.
void TestStartCentreDialogs::proposed_folder() {
    QCOMPARE(QDir::fromNativeSeparators(proposed_project_folder(QStringLiteral("/books/Ветер"))),
             QStringLiteral("/books/Новая книга"));
    // A trailing slash must not count as one more level, or the proposal would end up inside the
    // last book as "/books/Ветер/Новая книга".
    QCOMPARE(QDir::fromNativeSeparators(proposed_project_folder(QStringLiteral("/books/Ветер/"))),
             QStringLiteral("/books/Новая книга"));
    // Without a last book there is no neighbour to go by, so the proposal falls back to a fixed
    // place under the home directory.
    QCOMPARE(QDir::fromNativeSeparators(proposed_project_folder(QString())),
             QDir::homePath() + QStringLiteral("/Documents/ORVEL/Новая книга"));
}

QTEST_MAIN(TestStartCentreDialogs)
#include "test_start_centre_dialogs.moc"
