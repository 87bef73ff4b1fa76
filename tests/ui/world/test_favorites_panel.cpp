/*
 * Tests the notes list at two levels: the text shortening by itself, with tables of input and
 * expected rows, and the panel with a real store and scripted answers. The panel tests write
 * entries through store_, attach it with set_storage(), click, and compare the list with the
 * favorites table read by shell(). The list shows the newest entry first and in shortened form, so
 * the stored text is checked through the tool tip, the clipboard or SQL. An entry written to the
 * store after attaching appears once refresh() is called.
 */
#include "app/core/storage.h"
#include "app/ui/world/favorites_panel.h"
#include "core/test_storage_support.h"
#include "ui/support/failing_store.h"
#include "ui/support/page_fixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QTextDocument>
#include <QtTest>

#include <memory>

using namespace orvel;

class TestFavoritesPanel : public QObject, test::PageFixture<FavoritesPanel> {
    Q_OBJECT

    QStringList rows() const {
        QStringList out;
        for (int row = 0; row < page_->list->count(); ++row) out << page_->list->item(row)->text();
        return out;
    }

private slots:
    // The panel has no store at this point, so a test can first fill the book and then attach it.
    void init() {
        open_book();
        make_page();
    }

    void cleanup() {
        close_book();
    }

    void row_text_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("shown");
        // The "!" is the 90th character, so a cut one place too early or too late shows in the
        // result. With one more letter the row becomes those 90 characters plus the ellipsis.
        const QString ninety = QString(89, u'ж') + u'!';
        QTest::newRow("90 characters whole") << ninety << ninety;
        QTest::newRow("91: the first 90 and an ellipsis") << ninety + u'я' << ninety + u'…';
        // Runs of blanks, tabs and line breaks become one space, and the ends are trimmed.
        QTest::newRow("line breaks and runs of blanks") << "  Первая\n\nвторая \t третья\n" << "Первая вторая третья";
        // The raw text has 45 + 3 + 45 = 93 characters and 45 + 1 + 45 = 91 once the line breaks
        // collapse. The cut at 90 therefore leaves 44 of the second letter, not 42.
        QTest::newRow("counted after collapsing") << QString(45, u'а') + "\n\n\n" + QString(45, u'б')
                                                  << QString(45, u'а') + u' ' + QString(44, u'б') + u'…';
        // The emoji takes two UTF-16 units, the 90th and 91st. A plain cut at 90 would keep half
        // of it, so the row stops at 89.
        QTest::newRow("no half of a pair at the cut") << QString(89, u'x') + QStringLiteral("😀z")
                                                      << QString(89, u'x') + u'…';
    }

    void row_text() {
        QFETCH(QString, content);
        QFETCH(QString, shown);
        // The function is static and depends on its argument alone, so no store is attached.
        QCOMPARE(FavoritesPanel::row_text(content), shown);
    }

    // The row is one shortened line; the tool tip and the copy give the text as stored.
    void tooltip_and_copy_keep_the_stored_text() {
        // Markup, line breaks and a length beyond the row limit together make any escaping,
        // collapsing or shortening visible.
        const QString quote = QStringLiteral("<img src=/etc/hostname>Она сказала:\n«Нет».\n") + QString(100, u'—');
        store_->add_favorite("старая");
        store_->add_favorite(quote);
        page_->set_storage(store_.get());
        QCOMPARE(rows().size(), 2);
        // The quote was added last, so it is expected in row 0.
        QCOMPARE(rows().first(), FavoritesPanel::row_text(quote));
        QTextDocument tip;
        // The tool tip is parsed as HTML here. It gives back the exact quote only if the markup in
        // it was escaped; otherwise the tag would turn into an image and leave the text.
        tip.setHtml(page_->list->item(0)->toolTip());
        QCOMPARE(tip.toPlainText(), quote);
        // toHtml() writes a literal "<" as an entity, so "<img" could come only from a real image
        // element.
        QVERIFY(!tip.toHtml().contains("<img"));
        page_->list->setCurrentRow(0);
        click(page_->copy_button);
        // The copy takes the stored entry, with its trailing line break, and not the shortened
        // row.
        QCOMPARE(QGuiApplication::clipboard()->text(), quote);
        QVERIFY(prompter_->asked.isEmpty());
    }

    void typed_note_is_trimmed_and_comes_first() {
        store_->add_favorite("цитата из рукописи");
        page_->set_storage(store_.get());
        // Three clicks use up these answers: blank text and a missing answer add nothing, and the
        // third gives a note.
        prompter_->answers_text = {QStringLiteral(" \n\t "), std::nullopt, QStringLiteral("\n  Идея:\nвторая строка  \n\n")};
        click(page_->add_button);
        click(page_->add_button);
        QCOMPARE(rows().size(), 1);
        click(page_->add_button);
        QCOMPARE(prompter_->kinds(), (QStringList{"multiline_text", "multiline_text", "multiline_text"}));
        QCOMPARE(prompter_->asked.last().title, QStringLiteral("Новая заметка"));
        QCOMPARE(prompter_->asked.last().text, QStringLiteral("Текст:"));
        QCOMPARE(rows().first(), QStringLiteral("Идея: вторая строка"));
        // The stored note loses the blanks at its ends and keeps its inner line break, while the
        // row above joins the two lines.
        QCOMPARE(shell("SELECT kind || '|' || content FROM favorites ORDER BY id DESC LIMIT 1;"),
                 QStringLiteral("заметка|Идея:\nвторая строка\n"));
    }

    void empty_hint_follows_the_list() {
        page_->set_storage(store_.get());
        QVERIFY(!page_->empty_hint->isHidden());
        store_->add_favorite("одна");
        page_->refresh();
        QVERIFY(page_->empty_hint->isHidden());
        page_->list->setCurrentRow(0);
        // The first click on delete is refused and keeps the row; the second is confirmed.
        prompter_->answers_yes_no = {false, true};
        click(page_->delete_button);
        QCOMPARE(rows().size(), 1);
        click(page_->delete_button);
        QCOMPARE(prompter_->asked.last().title, QStringLiteral("Удаление"));
        QCOMPARE(prompter_->asked.last().text, QStringLiteral("Удалить запись?"));
        QCOMPARE(rows().size(), 0);
        QVERIFY(!page_->empty_hint->isHidden());
        // Without a store the hint is hidden although the list is empty: it speaks of a book
        // without notes, not of the absence of a book.
        page_->set_storage(nullptr);
        click(page_->add_button);
        QVERIFY(page_->empty_hint->isHidden());
        // Just the two deletion questions were recorded, so the click on Add without a store asked
        // nothing.
        QCOMPARE(prompter_->kinds(), (QStringList{"question", "question"}));
    }

    void refusing_store_warns_and_writes_nothing_data() {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("action");
        QTest::newRow("locked, add") << "database locked" << "add";
        QTest::newRow("locked, delete") << "database locked" << "delete";
        QTest::newRow("disk full, add") << "disk full" << "add";
    }

    void refusing_store_warns_and_writes_nothing() {
        QFETCH(QString, cause);
        QFETCH(QString, action);
        store_->add_favorite("оставить");
        page_->set_storage(store_.get());
        // Deletion works on the current row, so one has to be chosen before the store starts to
        // refuse.
        page_->list->setCurrentRow(0);
        const QString before = shell("SELECT * FROM favorites;");
        // The store refuses for as long as this object lives, which is until the reset() before
        // the final comparison.
        auto failing = std::make_unique<test::FailingStore>(*store_, cause);
        prompter_->answers_text = {test::long_text("Заметка")};
        prompter_->answers_yes_no = {true};
        if (action == "add") click(page_->add_button);
        if (action == "delete") click(page_->delete_button);
        // The warning follows the text prompt or the deletion question, so it is looked for at the
        // end of the record.
        QCOMPARE(prompter_->asked.last().kind, QStringLiteral("warning"));
        QCOMPARE(prompter_->asked.last().title, QStringLiteral("Заметки"));
        QCOMPARE(rows(), QStringList{"оставить"});
        failing.reset();
        QCOMPARE(shell("SELECT * FROM favorites;"), before);
    }
};

QTEST_MAIN(TestFavoritesPanel)
#include "test_favorites_panel.moc"
