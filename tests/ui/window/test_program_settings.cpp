/*
 * Checks the program settings dialog against real files on disk: how it reads damaged settings,
 * how theme, profile and colours affect one another, and what saving or cancelling leaves behind.
 * Most tests write JSON to a temporary file, load it through settings_from, build the dialog
 * directly and drive its widgets without exec, with a scripted prompter answering in the user's
 * place. The last three run a whole window through StudioFixture. Two of those open the dialog
 * from the window's own action, so the callback that plays the user must be queued before the
 * action is triggered.
 */
#include "ui/support/studio_fixture.h"
#include "ui/support/book_files.h"

#include "app/core/backup.h"
#include "app/core/storage.h"
#include "app/ui/editor/editor.h"
#include "app/ui/window/program_settings_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>

using namespace orvel;
using orvel::test::StudioFixture;

namespace {

// A file that cannot be opened gives the word "missing" instead of an empty array, so an absent
// file never compares equal to an empty one.
QByteArray file_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing");
}

// Writes `json` as the settings file and loads it, as a hand-edited file would be read.
std::unique_ptr<config::Settings> settings_from(const QString& path, const QByteArray& json) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return nullptr;
    file.write(json);
    // Closing flushes the buffered bytes, so the Settings object built next reads the complete
    // file.
    file.close();
    return std::make_unique<config::Settings>(path, QString(), std::make_unique<config::MemoryCredentialStore>());
}

// Reads one widget as text, so that a single table can cover combos, spin boxes, buttons and a
// check box. Theme and profile give the stored key, while line spacing and side padding give the
// visible label, which is why their expected values are in Russian. A mistyped name returns a text
// that matches no expected value, so the row fails.
QString field(const ProgramSettingsDialog& dialog, const QString& name) {
    if (name == "theme") return dialog.theme_combo->currentData().toString();
    if (name == "accent") return dialog.accent_button->text();
    if (name == "profile") return dialog.profile_combo->currentData().toString();
    if (name == "paper") return dialog.color_buttons.value("background")->text();
    if (name == "size") return QString::number(dialog.size_spin->value());
    if (name == "line_spacing") return dialog.line_spacing_combo->currentText();
    if (name == "side_padding") return dialog.side_padding_combo->currentText();
    if (name == "autosave") return QString::number(dialog.autosave_spin->value());
    if (name == "backup") return QString::number(dialog.backup_spin->value());
    if (name == "volume") return QString::number(dialog.volume_spin->value());
    if (name == "simple") return dialog.simple_check->isChecked() ? "yes" : "no";
    return "no such field";
}

}  // namespace

// Qt Test runs the private slots as tests. A slot ending in _data is not a test itself: it fills
// the table for the slot of the same name, which then runs once per row.
class TestProgramSettings : public QObject {
    Q_OBJECT

private slots:
    void hand_edited_settings_data();
    void hand_edited_settings();
    void opening_keeps_a_custom_accent();
    void choosing_a_theme_or_profile_resets_colours();
    void the_default_page_follows_the_theme_data();
    void the_default_page_follows_the_theme();
    void colour_pickers();
    void save_writes_the_twelve_keys_python_reads_them();
    void unwritable_settings_file_keeps_the_dialog_open();
    void cancel_leaves_file_and_window_unchanged();
    void accepted_settings_apply_at_once();
    void theme_menu_replaces_a_custom_accent();
};

void TestProgramSettings::hand_edited_settings_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    // A wrong type and an unknown name end the same way, on the dark theme.
    QTest::newRow("theme 7") << QByteArray(R"({"theme": 7})") << "theme" << "dark";
    QTest::newRow("unknown theme") << QByteArray(R"({"theme": "neon"})") << "theme" << "dark";
    // "red" is not accepted as an accent, so the accent of the stored theme is shown: #A7473F for
    // paper, the same colour the theme menu test expects.
    QTest::newRow("accent red") << QByteArray(R"({"theme": "paper", "accent_color": "red"})") << "accent" << "#A7473F";
    // The three-digit form is widened by doubling each digit, A-b-C to AA-BB-CC, and the button
    // shows it in capitals.
    QTest::newRow("short accent") << QByteArray(R"({"accent_color": "#AbC"})") << "accent" << "#AABBCC";
    // A list where a map belongs counts as no style at all, so both the profile and its paper
    // colour come from the default, archive.
    QTest::newRow("editor_style a list: profile") << QByteArray(R"({"editor_style": [1, 2]})") << "profile" << "archive";
    QTest::newRow("editor_style a list: paper") << QByteArray(R"({"editor_style": [1, 2]})") << "paper" << "#111714";
    // Only the bad colour is replaced, and by the paper of the stored sepia profile, not by that
    // of the default profile.
    QTest::newRow("bad paper colour") << QByteArray(R"({"editor_style": {"profile": "sepia", "background": "x"}})")
                                      << "paper" << "#F2E7CF";
    // A number out of range is moved to the nearest limit, 99 to 40, while a value of the wrong
    // type gives the default, 18. The autosave, backup and volume rows below follow the same
    // split: "x" gives 30, but 2 becomes 5, 0 becomes 1 and 400 becomes 100.
    QTest::newRow("size too big") << QByteArray(R"({"editor_style": {"size": 99}})") << "size" << "40";
    QTest::newRow("size a text") << QByteArray(R"({"editor_style": {"size": "big"}})") << "size" << "18";
    // 140 matches none of the offered spacings. The combo must still show an entry, the 1.0 one,
    // and not a blank selection.
    QTest::newRow("line spacing not offered") << QByteArray(R"({"editor_style": {"line_spacing": 140}})")
                                              << "line_spacing" << "Плотный (1.0)";
    QTest::newRow("side padding default") << QByteArray("{}") << "side_padding" << "Обычные (28 px)";
    QTest::newRow("autosave x") << QByteArray(R"({"autosave_sec": "x"})") << "autosave" << "30";
    QTest::newRow("autosave 2") << QByteArray(R"({"autosave_sec": 2})") << "autosave" << "5";
    QTest::newRow("backup 0") << QByteArray(R"({"backup_min": 0})") << "backup" << "1";
    QTest::newRow("volume 400") << QByteArray(R"({"atmosphere_volume": 400})") << "volume" << "100";
    QTest::newRow("simple mode missing") << QByteArray("{}") << "simple" << "yes";
}

void TestProgramSettings::hand_edited_settings() {
    // QFETCH finds a column by the variable's name and type, so these must match the addColumn
    // calls above; a mismatch shows up only when the test runs.
    QFETCH(QByteArray, json);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    auto settings = settings_from(dir.filePath("settings.json"), json);
    test::ScriptedPrompter prompter;
    // Declared last, so it is destroyed before the settings and the prompter that were passed to
    // it.
    ProgramSettingsDialog dialog(*settings, prompter);
    QCOMPARE(field(dialog, name), expected);
}

// Filling the combos while the dialog is being built must not count as a choice by the user.
// Otherwise the stored accent and paper would be replaced by the defaults of the theme and
// profile, as happens on a real change in the next test.
void TestProgramSettings::opening_keeps_a_custom_accent() {
    QTemporaryDir dir;
    auto settings = settings_from(dir.filePath("settings.json"),
                                  R"({"theme": "light", "accent_color": "#123456",
                                      "editor_style": {"profile": "white", "background": "#abcdef"}})");
    test::ScriptedPrompter prompter;
    ProgramSettingsDialog dialog(*settings, prompter);
    QCOMPARE(dialog.accent(), QStringLiteral("#123456"));
    QCOMPARE(dialog.page_color("background"), QStringLiteral("#abcdef"));
    QCOMPARE(dialog.accent_button->text(), QStringLiteral("#123456"));
    // #123456 is dark, so the button's label has to be white to stay readable on it.
    QVERIFY(dialog.accent_button->styleSheet().contains("color: #ffffff"));
    dialog.save();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Saving without a single edit must write the custom accent back as it was.
    QCOMPARE(settings->get_text("accent_color"), QStringLiteral("#123456"));
}

void TestProgramSettings::choosing_a_theme_or_profile_resets_colours() {
    QTemporaryDir dir;
    auto settings = settings_from(dir.filePath("settings.json"),
                                  R"({"accent_color": "#123456", "editor_style": {"background": "#abcdef"}})");
    test::ScriptedPrompter prompter;
    ProgramSettingsDialog dialog(*settings, prompter);
    // Entries are looked up by key, so the test depends on neither their order nor their labels.
    // The combo signals a change only when the index really moves, so the key chosen here has to
    // differ from the current theme.
    dialog.theme_combo->setCurrentIndex(dialog.theme_combo->findData("graphite"));
    QCOMPARE(dialog.accent(), QStringLiteral("#c2a65a"));
    QVERIFY(dialog.preview->styleSheet().contains("#c2a65a"));
    dialog.profile_combo->setCurrentIndex(dialog.profile_combo->findData("contrast"));
    // The stored #abcdef gives way to the paper of the contrast profile: choosing a profile brings
    // its whole palette.
    QCOMPARE(dialog.page_color("background"), QStringLiteral("#000000"));
    QCOMPARE(dialog.page_color("selection"), QStringLiteral("#ffd600"));
    // The accent is looked for in the preview's style sheet, but the selection colour in its rich
    // text, where the bright #ffd600 is paired with black letters.
    QVERIFY(dialog.preview->text().contains("background-color: #ffd600; color: #000000"));
}

// A page that still has its default colours moves between archive and white as the theme turns
// dark or light. The moment the user has picked another palette or changed a colour, a theme
// change must leave the page alone.
void TestProgramSettings::the_default_page_follows_the_theme_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("paper");
    QTest::newRow("dark page, light theme") << "{}" << "light" << "white" << "#fbfaf4";
    QTest::newRow("dark page, paper theme") << "{}" << "paper" << "white" << "#fbfaf4";
    QTest::newRow("dark page, dark theme") << "{}" << "midnight" << "archive" << "#111714";
    // The three stored colours are exactly those of the white profile, so the page counts as
    // unchanged and goes back to archive under a dark theme.
    QTest::newRow("white page, dark theme")
        << R"({"theme": "light", "editor_style": {"profile": "white", "background": "#fbfaf4",
              "foreground": "#282824", "selection": "#9fbd9f"}})"
        << "graphite" << "archive" << "#111714";
    // The sepia colours are unaltered too, but sepia is a palette somebody chose, not one of the
    // two default pages.
    QTest::newRow("a chosen palette stays") << R"({"editor_style": {"profile": "sepia", "background": "#f2e7cf",
                                                  "foreground": "#3e3327", "selection": "#c69b62"}})"
                                            << "light" << "sepia" << "#f2e7cf";
    // One differing colour is enough: #202020 instead of archive's #111714 keeps both the profile
    // and the paper.
    QTest::newRow("a changed colour stays") << R"({"editor_style": {"background": "#202020"}})" << "light"
                                            << "archive" << "#202020";
}

void TestProgramSettings::the_default_page_follows_the_theme() {
    QFETCH(QString, stored);
    QFETCH(QString, theme);
    QFETCH(QString, profile);
    QFETCH(QString, paper);
    QTemporaryDir dir;
    auto settings = settings_from(dir.filePath("settings.json"), stored.toUtf8());
    test::ScriptedPrompter prompter;
    ProgramSettingsDialog dialog(*settings, prompter);
    dialog.theme_combo->setCurrentIndex(dialog.theme_combo->findData(theme));
    QCOMPARE(dialog.profile_combo->currentData().toString(), profile);
    QCOMPARE(dialog.page_color("background"), paper);
    QVERIFY(dialog.preview->styleSheet().contains(paper));
}

void TestProgramSettings::colour_pickers() {
    QTemporaryDir dir;
    auto settings = settings_from(dir.filePath("settings.json"), "{}");
    test::ScriptedPrompter prompter;
    ProgramSettingsDialog dialog(*settings, prompter);
    // The answers are used up in order: the first click receives a colour, the second an empty
    // optional, which means the picker was closed without a choice.
    prompter.answers_color = {QColor("#FFEEDD"), std::nullopt};
    dialog.color_buttons.value("foreground")->click();
    QCOMPARE(prompter.asked.last().title, QStringLiteral("Цвет текста"));
    QCOMPARE(prompter.asked.last().text, QStringLiteral("#edebe2"));  // opens at the current colour
    // The dialog keeps colours in lower case and shows them in capitals on the buttons, hence the
    // two spellings of one colour.
    QCOMPARE(dialog.page_color("foreground"), QStringLiteral("#ffeedd"));
    QCOMPARE(dialog.color_buttons.value("foreground")->text(), QStringLiteral("#FFEEDD"));
    dialog.accent_button->click();  // closed without a choice
    QCOMPARE(prompter.asked.last().title, QStringLiteral("Акцент интерфейса"));
    QCOMPARE(dialog.accent(), QStringLiteral("#4d8b68"));
    // Drops the picked #ffeedd and returns to the text colour of the current profile.
    dialog.profile_colors_button->click();
    QCOMPARE(dialog.page_color("foreground"), QStringLiteral("#edebe2"));
}

void TestProgramSettings::save_writes_the_twelve_keys_python_reads_them() {
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.json");
    auto settings = settings_from(path, R"({"zeta": 1, "theme": "dark",
                                            "editor_style": {"custom_key": "keep me", "size": 20}, "alpha": 2})");
    // The keys keep their order; a key that was missing comes last.
    QStringList order;
    // items() only refers to the object it is called on, so the map is kept in a named copy that
    // outlives the loop.
    const config::Json stored_style = settings->get_map("editor_style");
    for (const auto& [key, value] : stored_style.items()) order << QString::fromStdString(key);
    for (const char* key : {"profile", "family", "size", "line_spacing", "max_width", "paragraph_indent",
                            "paragraph_spacing", "side_padding", "typewriter", "background", "foreground", "selection"}) {
        // "size" is already in the stored style and is not added again, so the twelve known keys
        // and custom_key make the 13 checked below.
        if (!order.contains(key)) order << key;
    }
    QVERIFY(order.contains("custom_key"));
    QCOMPARE(order.size(), 13);
    test::ScriptedPrompter prompter;
    ProgramSettingsDialog dialog(*settings, prompter);
    dialog.size_spin->setValue(22);
    dialog.typewriter_check->setChecked(true);
    dialog.save_button->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    // Reading the file with another JSON parser shows that the output does not depend on the
    // program's own reader. Python dictionaries keep the order of the file, so joining the style's
    // keys reveals the order in which they were written.
    static const char* const script = R"PY(
import json, sys
data = json.load(open(sys.argv[1], encoding='utf-8'))
style = data['editor_style']
print(data['zeta'], data['alpha'])
print(' '.join(style))
print(style['custom_key'], style['size'], style['typewriter'], style['line_spacing'], data['accent_color'])
)PY";
    bool ok = false;
    const QString out = test::run_tool("/usr/bin/python3", {"-c", script, path}, {}, &ok);
    QVERIFY2(ok, qPrintable(out));
    const QStringList lines = out.split('\n');
    QCOMPARE(lines.value(0), QStringLiteral("1 2"));  // keys the dialog does not know stay
    QCOMPARE(lines.value(1), order.join(' '));
    // "True" proves that the check box was written as a JSON boolean. The spacing 130 and the
    // accent were neither in the file nor edited, so saving also writes the values the dialog
    // merely showed.
    QCOMPARE(lines.value(2), QStringLiteral("keep me 22 True 130 #4d8b68"));
}

void TestProgramSettings::unwritable_settings_file_keeps_the_dialog_open() {
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.json");
    auto settings = settings_from(path, R"({"autosave_sec": 45})");
    QVERIFY(QFile::remove(path));
    // The settings were loaded before this swap, so 45 is already in memory and only the later
    // write can fail. A folder blocks the write even for root, whom read-only permissions would
    // not stop.
    QVERIFY(QDir().mkpath(path));  // a folder where the file should be
    const config::Json before = settings->data;
    test::ScriptedPrompter prompter;
    ProgramSettingsDialog dialog(*settings, prompter);
    dialog.autosave_spin->setValue(90);
    dialog.save_button->click();
    QVERIFY(dialog.result() != QDialog::Accepted);
    QCOMPARE(prompter.kinds(), QStringList{"warning"});
    QVERIFY(!prompter.asked.last().text.isEmpty());
    // A failed save must also leave the values in memory alone: autosave stays 45, not the 90 that
    // was typed.
    QVERIFY(settings->data == before);
}

void TestProgramSettings::cancel_leaves_file_and_window_unchanged() {
    StudioFixture shell({.width = 1440});
    // Writes the settings out first, so the comparison after cancelling has real file contents to
    // work with.
    shell.context().save_settings_noting_failure();
    const QByteArray file_before = file_bytes(shell.settings_path());
    const config::Json data_before = shell.settings->data;
    const QString style_before = qApp->styleSheet();
    const QFont font_before = shell.editor().font();
    shell.prompter->answers_dialog = {[](QDialog& dialog) {
        // The cast is unchecked and relies on the action triggered below opening this dialog and
        // no other.
        auto& settings = static_cast<ProgramSettingsDialog&>(dialog);
        settings.theme_combo->setCurrentIndex(3);
        settings.size_spin->setValue(33);
        settings.autosave_spin->setValue(200);
        settings.simple_check->setChecked(true);
        settings.cancel_button->click();
    }};
    shell.trigger("program_settings");
    // Exactly one entry: cancelling with changed fields asks for no confirmation.
    QCOMPARE(shell.prompter->kinds(), QStringList{"dialog"});
    QCOMPARE(file_bytes(shell.settings_path()), file_before);
    QVERIFY(shell.settings->data == data_before);
    QCOMPARE(qApp->styleSheet(), style_before);
    QCOMPARE(shell.editor().font(), font_before);
    // The timer counts milliseconds: the original 30 seconds are 30000, where an applied edit
    // would have given 200000.
    QCOMPARE(shell.child<QTimer>("autosave_timer")->interval(), 30000);
    QVERIFY(!shell.action("simple_mode")->isChecked());
}

void TestProgramSettings::accepted_settings_apply_at_once() {
    StudioFixture shell({.simple_mode = true, .width = 1440});
    const QString folder = shell.dir.filePath("Книга");
    test::make_book(folder, "Книга", QStringLiteral("Первая «строка» — с тире.\nВторая."));
    shell.studio->open_project(folder);
    QVERIFY(shell.store());
    const qint64 scene = *shell.session().open_scene();
    // Taken before the dialog opens, to show later that restyling the editor did not rewrite the
    // scene.
    const QString stored = shell.store()->scene(scene)->text("content");

    shell.prompter->answers_dialog = {[](QDialog& dialog) {
        auto& settings = static_cast<ProgramSettingsDialog&>(dialog);
        settings.theme_combo->setCurrentIndex(settings.theme_combo->findData("light"));
        settings.size_spin->setValue(26);
        settings.autosave_spin->setValue(120);
        settings.backup_spin->setValue(3);
        settings.simple_check->setChecked(false);
        settings.save_button->click();
    }};
    shell.trigger("program_settings");
    QCOMPARE(shell.window().statusBar()->currentMessage(), QStringLiteral("Настройки применены."));
    // The dialog's units are converted on the way: 120 seconds become 120000 milliseconds here,
    // and 3 minutes become 180 seconds for the backup.
    QCOMPARE(shell.child<QTimer>("autosave_timer")->interval(), 120000);
    QCOMPARE(shell.session().backup()->interval_sec, 180);
    QVERIFY(!shell.action("simple_mode")->isChecked());  // off at once
    QVERIFY(shell.window().menuBar()->isVisible());
    QCOMPARE(shell.editor().font().pointSize(), 26);
    QVERIFY(qApp->styleSheet().contains("#315f45"));
    // Only the look changed: the scene is as stored, nothing waits to be saved.
    QVERIFY(!shell.session().has_unsaved_text());
    QCOMPARE(shell.store()->scene(scene)->text("content"), stored);
    QVERIFY(shell.studio->close_project());
}

void TestProgramSettings::theme_menu_replaces_a_custom_accent() {
    StudioFixture shell({.width = 1440});
    shell.settings->data["accent_color"] = "#123456";
    QMenu* themes = nullptr;
    for (QAction* action : shell.menu("Вид")->actions()) {
        // Plain entries and separators have no submenu, so menu() is checked first. The menu is
        // found by its visible title, and renaming it would fail the check after the loop.
        if (action->menu() && action->text() == "Тема студии") themes = action->menu();
    }
    QVERIFY(themes);
    QStringList labels;
    for (QAction* action : themes->actions()) {
        QVERIFY(!action->isCheckable());
        labels << action->text();
    }
    QCOMPARE(labels, (QStringList{"Кастовир", "Чернильная ночь", "Графит и золото", "Белая редакция", "Бумага и киноварь"}));
    // QCOMPARE leaves the test on a mismatch, so the list is known to have five entries here and
    // index 4 is the last one, paper.
    themes->actions().at(4)->trigger();
    QCOMPARE(shell.settings->get_text("theme"), QStringLiteral("paper"));
    QCOMPARE(shell.settings->get_text("accent_color"), QStringLiteral("#a7473f"));
    QVERIFY(qApp->styleSheet().contains("#a7473f"));
    // A second Settings object reads the file afresh, which proves that the menu saved the theme
    // and did not only change it in memory.
    auto reread = config::Settings(shell.settings_path(), QString(), std::make_unique<config::MemoryCredentialStore>());
    QCOMPARE(reread.get_text("theme"), QStringLiteral("paper"));
}

// Creates the QApplication that widgets need, then runs the slots. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestProgramSettings)
#include "test_program_settings.moc"
