/*
 * Checks the help dialog, the about box, the product site command and the log folder command. The
 * dialog tests build a HelpDialog directly and read its widgets, while the command tests go
 * through a StudioFixture and read what its prompter recorded. The log tests share the state
 * folder that initTestCase() puts in XDG_STATE_HOME, and the last of them swaps that variable for
 * its own run and then puts it back.
 */
#include "ui/support/studio_fixture.h"

#include "app/core/diagnostics.h"
#include "app/core/storage.h"
#include "app/product/product.h"
#include "app/ui/window/help_dialog.h"

#include <QFile>
#include <QToolBar>
#include <QLineEdit>
#include <QListWidget>
#include <QTextBrowser>

using namespace orvel;
using orvel::test::StudioFixture;

namespace {

// Rows are numbered from zero and joined with spaces, so sections 5 and 17 read as "4 16". The two
// whole-list cases get a word of their own, which keeps the expected column of filter_data()
// short.
QString visible_rows(const HelpDialog& dialog) {
    QStringList rows;
    for (int row = 0; row < dialog.sections->count(); ++row) {
        if (!dialog.sections->item(row)->isHidden()) rows << QString::number(row);
    }
    if (rows.size() == dialog.sections->count()) return QStringLiteral("all");
    return rows.isEmpty() ? QStringLiteral("none") : rows.join(' ');
}

QString section_text(int row) { return HelpDialog::searchable_text(row); }

}  // namespace

class TestHelp : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void filter_data();
    void filter();
    void clearing_the_search_keeps_the_section();
    void start_section_is_clamped();
    void bodies_agree_with_the_studio();
    void help_from_the_menu_and_the_toolbar();
    void about_box();
    void product_site_data();
    void product_site();
    void log_folder_is_made_and_opened();
    void log_folder_that_cannot_be_made();

private:
    // Holds the state folder for the whole run, and also the blocker file of the last log test.
    QTemporaryDir state_;
};

void TestHelp::initTestCase() {
    QVERIFY(state_.isValid());
    // Set before the first test, so that the log folder made, removed and opened here lies in the
    // temporary folder and not in the author's own state folder.
    qputenv("XDG_STATE_HOME", QFile::encodeName(state_.filePath("state")));
}

void TestHelp::filter_data() {
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("visible");
    QTest::addColumn<int>("current");  // the dialog opens at section 2
    QTest::addColumn<bool>("nothing_found");
    QTest::newRow("only spaces is empty") << "   " << "all" << 2 << false;
    QTest::newRow("no match keeps the section") << "жирафоид" << "none" << 2 << true;
    // The row's name counts sections from one and the columns count from zero. The current row
    // moves from 2 to 4, the first match.
    QTest::newRow("f11: sections 5 and 17") << "f11" << "4 16" << 4 << false;
    QTest::newRow("upper case and spaces") << "  F11 " << "4 16" << 4 << false;
    QTest::newRow("a title") << "частые" << "18" << 18 << false;
    QTest::newRow("the sprint has its section") << "спринт" << "10" << 10 << false;
    // Words of HTML markup must find nothing, which holds only when the filter searches the text
    // without its tags.
    QTest::newRow("markup is not text: table") << "table" << "none" << 2 << true;
    QTest::newRow("markup is not text: cellpadding") << "cellpadding" << "none" << 2 << true;
    QTest::newRow("markup is not text: h2") << "h2" << "none" << 2 << true;
}

void TestHelp::filter() {
    QFETCH(QString, search);
    QFETCH(QString, visible);
    QFETCH(int, current);
    QFETCH(bool, nothing_found);
    HelpDialog dialog(nullptr, 2);
    // Taken before the search, so that a filter that leaves the current row at 2 can be shown to
    // leave the page beside it alone too.
    const QString shown_before = dialog.viewer->toPlainText();
    dialog.search->setText(search);
    QCOMPARE(visible_rows(dialog), visible);
    QCOMPARE(dialog.sections->currentRow(), current);
    if (current == 2) QCOMPARE(dialog.viewer->toPlainText(), shown_before);
    // isHidden() and not isVisible(): the dialog is not shown in this test, and a child of an
    // unshown window reports itself invisible whatever its own flag says.
    QCOMPARE(!dialog.nothing_found->isHidden(), nothing_found);
    if (nothing_found) QVERIFY(dialog.nothing_found->text().startsWith("Ничего не найдено"));
}

// The search for "f11" moves the dialog to row 4, and a search without a match keeps it there.
// Clearing the field must then bring back the whole list without jumping to another section.
void TestHelp::clearing_the_search_keeps_the_section() {
    HelpDialog dialog;
    dialog.search->setText("f11");
    QCOMPARE(dialog.sections->currentRow(), 4);
    dialog.search->setText("жирафоид");
    dialog.search->clear();
    QCOMPARE(visible_rows(dialog), QStringLiteral("all"));
    QCOMPARE(dialog.sections->currentRow(), 4);
    QVERIFY(dialog.viewer->toPlainText().contains("Режимы без отвлечений"));
}

// With 19 sections the valid rows are 0 to 18, so a start of 40 becomes 18 and a start of -3
// becomes 0.
void TestHelp::start_section_is_clamped() {
    QCOMPARE(HelpDialog(nullptr, 40).sections->currentRow(), 18);
    QCOMPARE(HelpDialog(nullptr, -3).sections->currentRow(), 0);
    HelpDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Справка — ORVEL"));
    QCOMPARE(dialog.sections->count(), 19);
    QVERIFY(dialog.viewer->toPlainText().contains("Первые шаги"));
}

void TestHelp::bodies_agree_with_the_studio() {
    // The number comes from Storage, so a change of the history limit fails here until the three
    // help sections are rewritten. The other figures below are literals and have to be changed by
    // hand along with the texts. The word after the limit is cut to its stem, so its ending may
    // vary.
    const QString limit = QString::number(Storage::HISTORY_LIMIT);
    QVERIFY(section_text(0).contains(limit + " верси"));
    QVERIFY(section_text(3).contains(limit + " верси"));
    QVERIFY(section_text(11).contains(limit + " верси"));
    QVERIFY(section_text(3).contains("30 секунд"));
    QVERIFY(section_text(11).contains("10 минут"));
    QVERIFY(section_text(11).contains("последние 60"));
    // The hot keys table lists the twelve keys.
    for (const char* key : {"ctrl+k", "ctrl+s", "ctrl+n", "ctrl+o", "ctrl+shift+f", "ctrl+shift+h", "ctrl+alt+m",
                            "ctrl+alt+r", "f10", "f11", "f1", "esc"}) {
        // The key itself is the failure message, which tells which of the twelve is missing from
        // the section.
        QVERIFY2(section_text(16).contains(key), key);
    }
    // Looks at the raw bodies, because links and images are markup and would not show in the
    // searchable text.
    for (int row = 0; row < int(HelpDialog::SECTIONS.size()); ++row) {
        const QString body = QString::fromUtf8(HelpDialog::SECTIONS[std::size_t(row)].body);
        QVERIFY(!body.contains("<a ") && !body.contains("<img"));
    }
}

void TestHelp::help_from_the_menu_and_the_toolbar() {
    StudioFixture shell({.width = 1440});
    // With the toolbar hidden, F1 has to reach the help without relying on a visible toolbar
    // button.
    shell.window().findChild<QToolBar*>()->hide();
    QTest::keyClick(&shell.window(), Qt::Key_F1);
    QCOMPARE(shell.prompter->kinds(), QStringList{"dialog"});
    QCOMPARE(shell.prompter->asked.last().title, QStringLiteral("Справка — ORVEL"));
}

void TestHelp::about_box() {
    StudioFixture shell({.width = 1440});
    shell.trigger("about");
    QCOMPARE(shell.prompter->kinds(), QStringList{"about"});
    const QString text = shell.prompter->asked.last().text;
    QCOMPARE(shell.prompter->asked.last().title, QStringLiteral("О программе"));
    QVERIFY(text.contains("<b>ORVEL</b> v" + product::VERSION));
    QVERIFY(text.contains("Тамберловик"));
    QVERIFY(text.contains(QStringLiteral("<a href=\"%1\">%1</a>").arg(product::PRODUCT_SITE)));
    for (const char* file : {"license.txt", "privacy.txt", "terms.txt"}) {
        QVERIFY(text.contains(file));
        // The box must name the three legal files, and the source tree must hold them under the
        // same names, so renaming a file without the text fails here.
        QVERIFY2(QFile::exists(QStringLiteral(ORVEL_SOURCE_DIR "/assets/legal/") + file), file);
    }
}

void TestHelp::product_site_data() {
    QTest::addColumn<bool>("opens");
    QTest::newRow("the browser opens it") << true;
    QTest::newRow("nothing opens it") << false;
}

void TestHelp::product_site() {
    QFETCH(bool, opens);
    StudioFixture shell({.width = 1440});
    shell.prompter->url_opens = opens;
    shell.trigger("product_site");
    // The address is recorded whether or not the browser opens it. Only the failing row may add a
    // message, which repeats the address for the author to open by hand.
    QCOMPARE(shell.prompter->opened_urls, QList<QUrl>{QUrl(product::PRODUCT_SITE)});
    if (opens) {
        QVERIFY(shell.prompter->asked.isEmpty());
    } else {
        QCOMPARE(shell.prompter->kinds(), QStringList{"information"});
        QCOMPARE(shell.prompter->asked.last().text, "Не удалось открыть сайт в браузере. Откройте адрес вручную:\n" + product::PRODUCT_SITE);
    }
}

void TestHelp::log_folder_is_made_and_opened() {
    StudioFixture shell({.width = 1440});
    const QString folder = diagnostics::log_directory();
    // The folder has to be gone after the studio is built, or its existence below would not prove
    // that the command made it.
    QVERIFY(QDir(folder).removeRecursively() || !QDir(folder).exists());
    shell.trigger("open_logs");
    QVERIFY(QDir(folder).exists());
    QCOMPARE(shell.prompter->opened_urls, QList<QUrl>{QUrl::fromLocalFile(folder)});
    QVERIFY(shell.prompter->asked.isEmpty());

    // The second run finds the folder in place and differs only in the desktop's refusal. No
    // question was recorded before it, so the single warning belongs to this run.
    shell.prompter->url_opens = false;
    shell.trigger("open_logs");
    QCOMPARE(shell.prompter->kinds(), QStringList{"warning"});
    QCOMPARE(shell.prompter->asked.last().text, "Не удалось открыть папку журналов: рабочий стол не ответил. Откройте её вручную:\n" +
                 QDir::toNativeSeparators(folder));
}

void TestHelp::log_folder_that_cannot_be_made() {
    // A file where the state folder should be.
    const QString blocker = state_.filePath("blocker");
    // Creates an empty file. A folder cannot be made beneath a file, so making the log folder
    // fails.
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QByteArray before = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(blocker));
    StudioFixture shell({.width = 1440});
    shell.trigger("open_logs");
    // Put back before the first check below, since a failed check returns from the test at once
    // and would leave later code with the blocked path.
    qputenv("XDG_STATE_HOME", before);
    QVERIFY(shell.prompter->opened_urls.isEmpty());
    QCOMPARE(shell.prompter->kinds(), QStringList{"warning"});
    QVERIFY(shell.prompter->asked.last().text.contains(QDir::toNativeSeparators(blocker)));
}

QTEST_MAIN(TestHelp)
#include "test_help.moc"
