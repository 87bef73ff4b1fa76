// The print layout dialog: what it opens on, the profile list and how edits and profiles
// move between the controls, the book's settings and the author's personal profiles.

#include "app/config/credential_store.h"
#include "app/config/settings.h"
#include "app/core/storage.h"
#include "app/services/exchange/manuscript_templates.h"
#include "app/ui/exchange/print_export_dialog.h"
#include "app/ui/theme/font_utils.h"
#include "ui/support/page_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextBrowser>
#include <QtTest>

using namespace orvel;
using config::Json;

// QObject has to stay the first base, because moc requires it. The fixture base supplies the book,
// its folder and the prompter, and settings_ is shared by all dialogs that one test opens.
class TestPrintExportDialog : public QObject, test::PageFixture<PrintExportDialog> {
    Q_OBJECT

    std::unique_ptr<config::Settings> settings_;

    // Passing false for with_settings hands the dialog a null pointer, the mode in which personal
    // profiles are not available.
    std::unique_ptr<PrintExportDialog> dialog(const Json& saved = Json::object(), bool with_settings = true) {
        return std::make_unique<PrintExportDialog>(*store_, saved, with_settings ? settings_.get() : nullptr, nullptr,
                                                   prompter_.get());
    }
    static void choose(PrintExportDialog& shown, const QString& id) {
        // Entries are found by id and not by their visible text. findData gives -1 for an unknown
        // id, which would leave the list with no selection.
        shown.template_combo->setCurrentIndex(shown.template_combo->findData(id));
    }

private slots:
    // Qt Test runs this before each test, so each starts with one short scene for the preview and
    // a settings file of its own in the test folder.
    void init() {
        open_book();
        const qint64 chapter = store_->add_chapter(QStringLiteral("Глава у моря"));
        store_->save_scene_content(store_->add_scene(chapter, QStringLiteral("Сцена")), QStringLiteral("Волны шумели."));
        settings_ = std::make_unique<config::Settings>(dir_->filePath(QStringLiteral("settings.json")), QString(),
                                                       std::make_unique<config::MemoryCredentialStore>());
    }
    void cleanup() {
        // The reverse of init(): the settings, whose file lies in the book fixture's folder, go
        // before the book is closed.
        settings_.reset();
        close_book();
    }

    void opens_on_the_book_settings() {
        auto shown = dialog();
        QCOMPARE(shown->windowTitle(), QStringLiteral("Печатный PDF"));
        QCOMPARE(shown->template_combo->currentText(), QStringLiteral("Настройки этой книги"));
        // The book's own entry plus three built-in profiles; a personal profile would make it
        // five.
        QCOMPARE(shown->template_combo->count(), 4);
        QCOMPARE(shown->description_label->objectName(), QStringLiteral("templateDescription"));
        QCOMPARE(shown->description_label->text(),
                 QStringLiteral("Последние параметры этой книги; они сохранятся после создания PDF."));
        // The book's entry is not a personal profile, so there is nothing to delete.
        QVERIFY(!shown->delete_template_button->isEnabled());
        QCOMPARE(shown->preview->objectName(), QStringLiteral("printPreview"));
        QVERIFY(shown->preview->toPlainText().contains(QStringLiteral("Волны шумели.")));
        // Georgia is not installed here: the first readable family is shown and used.
        PrintSettings expected = template_catalog().at(2).settings;
        expected.font_family = safe_font_family(QStringLiteral("Georgia"));
        QCOMPARE(shown->settings_value(), expected);
    }

    void damaged_saved_settings_are_normalised() {
        // Each value is wrong in its own way: an unknown page, a size above the limit of 18, a
        // margin below the limit of 5, a number given as text and a flag given as text in
        // capitals. The numeric and boolean texts are still understood.
        auto shown = dialog(Json::parse(R"({"page_size": "A3", "font_size": 30, "margin_top": 2,
                                            "line_spacing": "1.6", "title_page": "FALSE", "toc": false})"));
        const PrintSettings value = shown->settings_value();
        QCOMPARE(value.page_size, QStringLiteral("A5 — обычная книга"));
        QCOMPARE(value.font_size, 18);
        QCOMPARE(value.margin_top, 5.0);
        QCOMPARE(value.line_spacing, 1.6);
        QVERIFY(!value.title_page);
        // The "toc" key in the input does not turn the table of contents off.
        QVERIFY(value.table_of_contents);
    }

    void a_profile_then_an_edit_returns_to_the_book() {
        auto shown = dialog();
        // Counted after the dialog has opened, so the builds made while opening don't disturb the
        // sums below.
        const int builds = shown->preview_builds;
        choose(*shown, QStringLiteral("editor_a4"));
        // One rebuild for the whole profile, not one per control.
        QCOMPARE(shown->preview_builds, builds + 1);
        QCOMPARE(shown->page_combo->currentText(), QStringLiteral("A4 — рукопись"));
        QCOMPARE(shown->description_label->text(),
                 QStringLiteral("Удобная вычитка: крупные поля, полуторный интервал и названия сцен."));
        // The first edit already moves the selection from the profile to the book's entry. The
        // second follows at once, to check that both share a single rebuild.
        shown->size_spin->setValue(14);
        shown->size_spin->setValue(15);
        QCOMPARE(shown->template_combo->currentData().toString(), QStringLiteral("project"));
        // Edits in a row rebuild the preview once, after the pause.
        QCOMPARE(shown->preview_builds, builds + 1);
        QTRY_COMPARE(shown->preview_builds, builds + 2);
        // Waits longer than one more pause, since a second, late rebuild would otherwise go
        // unnoticed.
        QTest::qWait(PrintExportDialog::PREVIEW_PAUSE_MS + 100);
        QCOMPARE(shown->preview_builds, builds + 2);
        // Going back to the book's entry through an edit must not reload the book's settings: the
        // A4 page and the scene titles of the profile stay, and only the size changes, to 15.
        QCOMPARE(shown->page_combo->currentText(), QStringLiteral("A4 — рукопись"));
        QVERIFY(shown->scene_titles_check->isChecked());
        QCOMPARE(shown->settings_value().font_size, 15);
        QVERIFY(shown->preview->toHtml().contains(QStringLiteral("Сцена")));
        // Choosing the book's entry again gives the settings it held when the list was filled.
        choose(*shown, QStringLiteral("publisher_a4"));
        choose(*shown, QStringLiteral("project"));
        QCOMPARE(shown->page_combo->currentText(), QStringLiteral("A5 — обычная книга"));
    }

    void personal_profiles_are_saved_and_deleted() {
        auto shown = dialog();
        shown->size_spin->setValue(13);
        // An empty optional stands for a cancelled name prompt, after which no profile may be
        // stored.
        prompter_->answers_text = {std::nullopt};
        click(shown->save_template_button);
        // Either form counts as "nothing stored": no key at all, or a key with an empty list. The
        // key is tested first, so the lookup on the next line runs only when it exists.
        QVERIFY(!settings_->data.contains("manuscript_templates") ||
                settings_->data["manuscript_templates"]["items"].empty());

        // Spaces at the ends are cut and the run inside shrinks to one, which gives "Мой макет".
        prompter_->answers_text = {QStringLiteral("  Мой   макет ")};
        click(shown->save_template_button);
        QCOMPARE(shown->template_combo->currentText(), QStringLiteral("Мой макет"));
        QCOMPARE(shown->description_label->text(), QStringLiteral("Личный профиль оформления."));
        QVERIFY(shown->delete_template_button->isEnabled());
        // The catalog puts personal profiles after the three built-in ones, so the new one is the
        // last of four.
        const QList<ManuscriptTemplate> stored = template_catalog(settings_->get("manuscript_templates"));
        QCOMPARE(stored.size(), 4);
        QCOMPARE(stored.last().settings.font_size, 13);

        // A name of spaces only is empty once trimmed, so it brings a warning instead of a
        // profile.
        prompter_->answers_text = {QStringLiteral("   ")};
        click(shown->save_template_button);
        // Kind, title and text are joined without separators, so one comparison covers all three.
        QCOMPARE(prompter_->asked.last().kind + prompter_->asked.last().title + prompter_->asked.last().text,
                 QStringLiteral("warningПрофиль не сохранёнВведите название шаблона."));

        // "No" keeps it; "Yes" removes it and puts the book's last edits back.
        shown->size_spin->setValue(9);
        // The profile holds size 13 and the book's last edit is 9. Choosing the profile shows 13,
        // so the 9 seen after the deletion must come from the remembered edits of the book.
        choose(*shown, stored.last().id);
        prompter_->answers_yes_no = {false};
        click(shown->delete_template_button);
        QCOMPARE(prompter_->asked.last().text, QStringLiteral("Удалить личный профиль «Мой макет»?"));
        QCOMPARE(template_catalog(settings_->get("manuscript_templates")).size(), 4);
        prompter_->answers_yes_no = {true};
        click(shown->delete_template_button);
        // Back to the three built-in profiles; the deletion has reached the settings and not just
        // the list in the dialog.
        QCOMPARE(template_catalog(settings_->get("manuscript_templates")).size(), 3);
        QCOMPARE(shown->template_combo->currentData().toString(), QStringLiteral("project"));
        QCOMPARE(shown->size_spin->value(), 9);

        // «Создать PDF» closes the dialog with the layout it shows.
        click(shown->create_button);
        QCOMPARE(shown->result(), int(QDialog::Accepted));
        QCOMPARE(shown->settings_value().font_size, 9);
    }

    void without_program_settings_only_builtin_profiles() {
        // A personal profile is stored first, so the count of four below shows that it is really
        // left out, and not that there was none.
        settings_->set("manuscript_templates", save_custom_template(Json(), QStringLiteral("Мой"), PrintSettings()).first);
        auto shown = dialog(Json::object(), false);
        QCOMPARE(shown->template_combo->count(), 4);
        QVERIFY(!shown->save_template_button->isEnabled());
        QCOMPARE(shown->save_template_button->toolTip(), QStringLiteral("Личные настройки недоступны в этом режиме"));
        QVERIFY(!shown->delete_template_button->isEnabled());
        // The same stored data opened with settings gives five entries, which confirms that the
        // missing settings made the difference.
        QCOMPARE(dialog()->template_combo->count(), 5);
    }
};

QTEST_MAIN(TestPrintExportDialog)
#include "test_print_export_dialog.moc"
