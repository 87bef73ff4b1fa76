/*
 * Drives one card page through simulated clicks and edits, then compares what the widgets show,
 * what the scripted prompter was asked and what the characters table holds when read through
 * shell(). A page starts unbound: a test fills store_, calls bind(), queues its answers in
 * prompter_ and then clicks, because an answer has to be waiting when the click asks for it. Rows
 * written straight to store_ after binding stand for changes made elsewhere and reach the page
 * through reload() or refresh(). Much of the checking concerns unsaved text: when it is kept, when
 * it is written and when it is given up.
 */
#include "app/core/sqlite_db.h"
#include "app/core/storage.h"
#include "app/ui/world/cards_panel.h"
#include "core/test_storage_support.h"
#include "ui/support/failing_store.h"
#include "ui/support/page_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace orvel;

namespace {

// The expected texts come from the same function that turns SQLite result codes into messages, so
// rewording a message does not break these tests.
const QString kBusy = DatabaseError::message_for(5);   // SQLITE_BUSY
const QString kFull = DatabaseError::message_for(13);  // SQLITE_FULL

}  // namespace

// QObject has to stay the first base, since moc requires that under multiple inheritance. The
// fixture base supplies page_, store_ and prompter_.
class TestCardsPanel : public QObject, test::PageFixture<CardTab> {
    Q_OBJECT

    void bind() {
        // The noun reported by the page picks the table: exactly "локацию" binds places and any
        // other noun binds characters. A test that wants a mismatch between wording and table
        // calls page_->bind() itself.
        page_->bind(page_->noun() == QStringLiteral("локацию") ? place_operations(store_.get())
                                                               : character_operations(store_.get()));
    }

    QStringList names() const {
        QStringList out;
        for (int row = 0; row < page_->list->count(); ++row) out << page_->list->item(row)->text();
        return out;
    }

    // Without a current row this gives a null QString, which compares equal to "", so the data
    // rows can write an empty name for "nothing selected".
    QString current_name() const {
        return page_->list->currentItem() ? page_->list->currentItem()->text() : QString();
    }

    bool fields_enabled() const {
        return page_->name_edit->isEnabled() && page_->card_edit->isEnabled() && page_->save_button->isEnabled() &&
               page_->delete_button->isEnabled();
    }

    // Not the negation of fields_enabled(): a page with some of the four widgets on and others off
    // fails both checks, so a half-updated state cannot pass.
    bool fields_disabled() const {
        return !page_->name_edit->isEnabled() && !page_->card_edit->isEnabled() &&
               !page_->save_button->isEnabled() && !page_->delete_button->isEnabled();
    }

private slots:
    // Qt Test runs this before each test function and again before each data row, so ids and
    // prompts start afresh. Tests that need another noun call make_page() again.
    void init() {
        open_book();
        make_page(QStringLiteral("персонажа"));
    }

    // Runs after a failed check too, so one failing test does not leave its book open for the
    // next.
    void cleanup() {
        close_book();
    }

    // The third row uses a noun that is neither of the two known ones and expects the wording for
    // places.
    void empty_book_shows_the_hint_data() {
        QTest::addColumn<QString>("noun");
        QTest::addColumn<QString>("hint");
        QTest::newRow("characters") << "персонажа" << "Пока ничего нет. Нажмите «Добавить», чтобы создать персонажа.";
        QTest::newRow("places") << "локацию" << "Пока ничего нет. Нажмите «Добавить», чтобы создать локацию.";
        QTest::newRow("default noun") << "карточку" << "Пока ничего нет. Нажмите «Добавить», чтобы создать локацию.";
    }

    void empty_book_shows_the_hint() {
        QFETCH(QString, noun);
        QFETCH(QString, hint);
        make_page(noun);
        bind();
        QCOMPARE(page_->empty_hint->text(), hint);
        QVERIFY(!page_->empty_hint->isHidden());
        QCOMPARE(page_->list->count(), 0);
        QVERIFY(fields_disabled());
        // Add stays enabled while the four editing widgets are off, since it is the way to get a
        // first card into an empty book.
        QVERIFY(page_->add_button->isEnabled());

        // One row of each kind, so the reload finds a card whichever operations bind() picked for
        // the noun.
        store_->add_character(QStringLiteral("Анна"));
        store_->add_location(QStringLiteral("Дом"));
        page_->reload();
        QVERIFY(page_->empty_hint->isHidden());
        QCOMPARE(page_->empty_hint->text(), QString());
        // Nothing was selected by hand: the fields are enabled because reload() selects a card by
        // itself when the list stops being empty.
        QVERIFY(fields_enabled());
    }

    void unbound_page_does_nothing() {
        // An answer is queued although no question is expected. If Add did ask, the question would
        // be recorded in asked and the check below would fail.
        prompter_->answers_text = {QStringLiteral("Анна")};
        click(page_->add_button);
        click(page_->save_button);
        click(page_->delete_button);
        QVERIFY(prompter_->asked.isEmpty());
        QVERIFY(!page_->select_card(1));

        bind();
        store_->add_character(QStringLiteral("Анна"));
        page_->reload();
        QVERIFY(page_->selected_id());
        // clear() does more than empty the widgets: it unbinds the page. The store is still open
        // and still holds "Анна", yet the click on Add below asks nothing.
        page_->clear();
        QCOMPARE(page_->list->count(), 0);
        QVERIFY(page_->name_edit->text().isEmpty());
        QVERIFY(fields_disabled());
        click(page_->add_button);
        QVERIFY(prompter_->asked.isEmpty());
    }

    void add_trims_keeps_store_order_and_ignores_blanks() {
        bind();
        // Six clicks give four cards: "Борис" gets id 1 and "Анна" id 2, the blank text and the
        // missing answer add nothing, then "анна" gets id 3 and the second "Анна" id 4.
        prompter_->answers_text = {QStringLiteral("  Борис "), QStringLiteral("Анна"), QStringLiteral("   "),
                                   std::nullopt, QStringLiteral("анна"), QStringLiteral("Анна")};
        for (int i = 0; i < 6; ++i) click(page_->add_button);
        QCOMPARE(prompter_->asked.first().title, QStringLiteral("Добавить"));
        QCOMPARE(prompter_->asked.first().text, QStringLiteral("Имя персонажа:"));
        // Upper case before lower case; two cards may share a name.
        QCOMPARE(names(), (QStringList{"Анна", "Анна", "Борис", "анна"}));
        // The card just added is the selected one.
        QCOMPARE(page_->selected_id(), std::optional<qint64>(4));
        // Cards with equal names follow their ids, so id 2 is in row 0 and id 4 in row 1. Checking
        // the row as well as the id shows that the highlight sits on the right one of the twins.
        QCOMPARE(page_->list->currentRow(), 1);
        // Ordering by id shows the order of insertion, and the empty part after each bar shows
        // that a new card starts without a description. Each row ends with the line break of the
        // shell.
        QCOMPARE(shell(QStringLiteral("SELECT name || '|' || card FROM characters ORDER BY id;")),
                 QStringLiteral("Борис|\nАнна|\nанна|\nАнна|\n"));
    }

    // The question reads as Russian for either kind of card.
    void add_asks_for_the_name_of_its_kind_data() {
        QTest::addColumn<QString>("noun");
        QTest::addColumn<QString>("question");
        QTest::newRow("characters") << "персонажа" << "Имя персонажа:";
        QTest::newRow("places") << "локацию" << "Название места:";
    }

    void add_asks_for_the_name_of_its_kind() {
        QFETCH(QString, noun);
        QFETCH(QString, question);
        make_page(noun);
        bind();
        // The same answer serves both kinds, so the question is what tells the two data rows
        // apart.
        prompter_->answers_text = {QStringLiteral("Маяк")};
        click(page_->add_button);
        QCOMPARE(prompter_->asked.size(), 1);
        QCOMPARE(prompter_->asked.first().text, question);
        QCOMPARE(names(), QStringList{QStringLiteral("Маяк")});
    }

    void rename_moves_the_row_and_keeps_it_selected() {
        const qint64 anna = store_->add_character(QStringLiteral("Анна"));
        store_->add_character(QStringLiteral("Борис"));
        bind();
        QCOMPARE(page_->selected_id(), std::optional<qint64>(anna));
        // "Яна" sorts after "Борис", so saving moves the card from row 0 to row 1. The selection
        // has to follow the id; keeping the row number would select "Борис".
        page_->name_edit->setText(QStringLiteral("  Яна  "));
        // Blanks in front and line breaks at the end would be lost to any trimming, which is
        // wanted for the name and not for the description.
        const QString description = QStringLiteral("  Рыжая.\nЛюбит море.\n\n");
        page_->card_edit->setPlainText(description);
        click(page_->save_button);
        QCOMPARE(names(), (QStringList{"Борис", "Яна"}));
        QCOMPARE(current_name(), QStringLiteral("Яна"));
        QCOMPARE(page_->selected_id(), std::optional<qint64>(anna));
        QCOMPARE(page_->name_edit->text(), QStringLiteral("Яна"));
        QCOMPARE(page_->card_edit->toPlainText(), description);
        // Names trimmed, descriptions exactly as typed.
        QCOMPARE(shell(QStringLiteral("SELECT name || '|' || card || '|' FROM characters WHERE id = %1;").arg(anna)),
                 QStringLiteral("Яна|") + description + QStringLiteral("|\n"));
    }

    void blank_name_is_refused_on_save() {
        const qint64 anna = store_->add_character(QStringLiteral("Анна"), QStringLiteral("старое"));
        bind();
        page_->name_edit->setText(QStringLiteral("   "));
        page_->card_edit->setPlainText(QStringLiteral("новое"));
        click(page_->save_button);
        // The refusal covers the whole save: the new description is valid, but it is not written
        // either. It stays in the field, so the user can correct the name and save again.
        QCOMPARE(prompter_->kinds(), QStringList{"warning"});
        QCOMPARE(prompter_->asked[0].title, QStringLiteral("Пустое имя"));
        QCOMPARE(prompter_->asked[0].text, QStringLiteral("Имя не может быть пустым."));
        QCOMPARE(store_->character(anna)->text(QStringLiteral("card")), QStringLiteral("старое"));
        QCOMPARE(page_->card_edit->toPlainText(), QStringLiteral("новое"));
    }

    // When the id cannot be found the result is false and the selection made by bind() stays,
    // which is the first card or, in an empty list, nothing.
    void select_id_data() {
        QTest::addColumn<QString>("which");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("selected");
        QTest::newRow("present") << "Борис" << true << "Борис";
        QTest::newRow("deleted") << "deleted" << false << "Анна";
        QTest::newRow("empty list") << "empty" << false << "";
    }

    void select_id() {
        QFETCH(QString, which);
        QFETCH(bool, result);
        QFETCH(QString, selected);
        qint64 id = 0;
        if (which != QStringLiteral("empty")) {
            store_->add_character(QStringLiteral("Анна"));
            id = store_->add_character(QStringLiteral("Борис"));
        }
        // The card is deleted before bind(), so the page never lists it. Its id was real once,
        // unlike the 7 used for the empty list.
        if (which == QStringLiteral("deleted")) {
            id = store_->add_character(QStringLiteral("Вера"));
            store_->delete_character(id);
        }
        if (which == QStringLiteral("empty")) id = 7;
        bind();
        // bind() has already selected "Анна", so the "present" row passes only if the call really
        // moves the selection.
        QCOMPARE(page_->select_card(id), result);
        QCOMPARE(current_name(), selected);
        QCOMPARE(page_->name_edit->text(), selected);
        QCOMPARE(page_->selected_id().has_value(), !selected.isEmpty());
        page_->select_id(id);  // the palette's entry point
        QCOMPARE(current_name(), selected);
    }

    void unasked_reload_keeps_the_typed_card() {
        const qint64 anna = store_->add_character(QStringLiteral("Анна"), QStringLiteral("Рыжая."));
        const qint64 boris = store_->add_character(QStringLiteral("Борис"));
        bind();
        page_->card_edit->setPlainText(QStringLiteral("Рыжая. Боится"));
        page_->name_edit->setText(QStringLiteral("Анна Пет"));
        // Cards written elsewhere (an AI result, the series reference) and the page shown again.
        store_->add_character(QStringLiteral("Алла"));
        // The facts go into the very card being edited, so the stored text and the typed text now
        // differ. "Алла" sorts first and pushes "Анна" from row 0 to row 1.
        store_->append_character_facts(anna, {QStringLiteral("- Любит море")});
        page_->refresh();
        QCOMPARE(names(), (QStringList{"Алла", "Анна", "Борис"}));
        QCOMPARE(page_->selected_id(), std::optional<qint64>(anna));
        // The row shows the stored name while the name field keeps the typed one, because the list
        // was read again and the fields were not.
        QCOMPARE(current_name(), QStringLiteral("Анна"));
        QCOMPARE(page_->card_edit->toPlainText(), QStringLiteral("Рыжая. Боится"));
        QCOMPARE(page_->name_edit->text(), QStringLiteral("Анна Пет"));
        page_->reload();
        QCOMPARE(page_->card_edit->toPlainText(), QStringLiteral("Рыжая. Боится"));

        // The author's choice of another card writes his edits first, as typed.
        page_->list->setCurrentRow(2);
        // Row 2 is "Борис" since "Алла" took row 0. The edits are written without a click on Save.
        QCOMPARE(page_->selected_id(), std::optional<qint64>(boris));
        QCOMPARE(page_->name_edit->text(), QStringLiteral("Борис"));
        // The typed description replaces the stored card as a whole, including the line appended
        // meanwhile.
        QCOMPARE(shell(QStringLiteral("SELECT name, card FROM characters WHERE id = %1;").arg(anna)),
                 QStringLiteral("Анна Пет|Рыжая. Боится\n"));
        // "Анна Пет" still sorts between "Алла" and "Борис", so the edited card is found in row 1.
        page_->list->setCurrentRow(1);
        QCOMPARE(page_->card_edit->toPlainText(), QStringLiteral("Рыжая. Боится"));

        // Without edits a reload shows what the store holds now.
        store_->update_character(anna, QStringLiteral("Анна"), QStringLiteral("Другая"));
        // The edits were written when the card was left, so the fields hold nothing unsaved and
        // the reload may replace them.
        page_->reload();
        QCOMPARE(page_->card_edit->toPlainText(), QStringLiteral("Другая"));

        // A card deleted elsewhere cannot keep its edits: the first card is shown.
        page_->card_edit->setPlainText(QStringLiteral("правка"));
        // Deleting the card while it has unsaved text is the case where a reload cannot keep the
        // edits, as there is no row left to write them to.
        store_->delete_character(anna);
        page_->reload();
        QCOMPARE(current_name(), QStringLiteral("Алла"));
        QCOMPARE(page_->card_edit->toPlainText(), QString());
    }

    void choosing_a_card_deleted_elsewhere_changes_nothing() {
        const qint64 anna = store_->add_character(QStringLiteral("Анна"), QStringLiteral("Рыжая."));
        const qint64 boris = store_->add_character(QStringLiteral("Борис"));
        bind();
        // The page is not reloaded after this, so its list still offers a row for a card that is
        // gone. Choosing that row has to put both the highlight and the fields back on "Анна".
        store_->delete_character(boris);
        page_->list->setCurrentRow(1);
        QCOMPARE(page_->selected_id(), std::optional<qint64>(anna));
        QCOMPARE(page_->list->currentRow(), 0);
        QCOMPARE(page_->card_edit->toPlainText(), QStringLiteral("Рыжая."));
    }

    void delete_selects_the_first_remaining_card() {
        store_->add_character(QStringLiteral("Анна"));
        const qint64 boris = store_->add_character(QStringLiteral("Борис"));
        make_page(QStringLiteral("локацию"));
        // The noun says place while the operations are those of characters. This shows that the
        // noun affects only the wording of the question: the rows are deleted from characters.
        page_->bind(character_operations(store_.get()));
        page_->select_card(boris);

        // A refused question leaves both cards in place.
        prompter_->answers_yes_no = {false};
        click(page_->delete_button);
        QCOMPARE(prompter_->asked.last().title, QStringLiteral("Удаление"));
        QCOMPARE(prompter_->asked.last().text, QStringLiteral("Удалить локацию?"));
        QCOMPARE(names().size(), 2);

        // One answer for each of the two deletions that follow: first "Борис", then "Анна", which
        // is selected by itself once "Борис" is gone.
        prompter_->answers_yes_no = {true, true};
        click(page_->delete_button);
        QCOMPARE(names(), QStringList{"Анна"});
        QCOMPARE(current_name(), QStringLiteral("Анна"));
        QCOMPARE(page_->name_edit->text(), QStringLiteral("Анна"));
        click(page_->delete_button);
        // Deleting the last card brings back the state of an empty book: no text, disabled fields
        // and the hint.
        QCOMPARE(page_->list->count(), 0);
        QVERIFY(page_->name_edit->text().isEmpty());
        QVERIFY(fields_disabled());
        QVERIFY(!page_->empty_hint->isHidden());
        QCOMPARE(shell(QStringLiteral("SELECT count(*) FROM characters;")), QStringLiteral("0\n"));
    }

    void markup_and_line_breaks_show_as_typed() {
        // Text that looks like HTML would change or vanish in a widget that detects rich text, so
        // equality here proves that it is shown literally.
        const QString name = QStringLiteral("<img src=/etc/hostname><b>x</b>");
        const QString card = QStringLiteral("<b>жирный</b>\nвторая строка");
        store_->add_character(name, card);
        bind();
        QCOMPARE(names(), QStringList{name});
        QCOMPARE(page_->name_edit->text(), name);
        QCOMPARE(page_->card_edit->toPlainText(), card);
        // Nothing was edited: a save writes the same texts back.
        click(page_->save_button);
        // The line break inside the card comes out of the shell unchanged, and the final one is
        // its row ending.
        QCOMPARE(shell(QStringLiteral("SELECT name || '|' || card FROM characters;")),
                 name + u'|' + card + u'\n');
    }

    void refusing_store_warns_and_keeps_the_fields_data() {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("message");
        // The three writing actions run against a locked database. The closed book adds "reload"
        // and "choose", which must warn as well.
        for (const char* action : {"add", "save", "delete"})
            QTest::addRow("locked, %s", action) << "database locked" << action << kBusy;
        QTest::newRow("disk full, save") << "disk full" << "save" << kFull;
        for (const char* action : {"add", "save", "delete", "reload", "choose"})
            QTest::addRow("closed book, %s", action) << "closed" << action << "Книга уже закрыта.";
    }

    void refusing_store_warns_and_keeps_the_fields() {
        QFETCH(QString, cause);
        QFETCH(QString, action);
        QFETCH(QString, message);
        const qint64 anna = store_->add_character(QStringLiteral("Анна"), QStringLiteral("Рыжая."));
        store_->add_character(QStringLiteral("Борис"));
        bind();
        // Both fields are edited before the store starts to refuse, so every action runs with
        // unsaved text at stake.
        const QString typed = test::long_text(QStringLiteral("Новое описание"));
        page_->card_edit->setPlainText(typed);
        page_->name_edit->setText(QStringLiteral("Яна"));
        // Taken through the shell, which does not go through store_ and therefore still works when
        // the test has closed the book.
        const QString before = shell(QStringLiteral("SELECT id, name, card FROM characters ORDER BY id;"));

        // Declared outside the branch so that the failure lasts through the action and its checks.
        // It stays null for a closed book, where the later reset() does nothing.
        std::unique_ptr<test::FailingStore> failing;
        if (cause == QStringLiteral("closed")) {
            QVERIFY(store_->close().ok);
        } else {
            failing = std::make_unique<test::FailingStore>(*store_, cause);
        }
        // Both kinds of answer are queued although one action runs per data row. Add and delete
        // have to get past their question before they reach the store.
        prompter_->answers_text = {QStringLiteral("Вера")};
        prompter_->answers_yes_no = {true};
        if (action == QStringLiteral("add")) click(page_->add_button);
        if (action == QStringLiteral("save")) click(page_->save_button);
        if (action == QStringLiteral("delete")) click(page_->delete_button);
        if (action == QStringLiteral("reload")) page_->refresh();
        if (action == QStringLiteral("choose")) page_->list->setCurrentRow(1);

        // The last prompt is checked, since the name or deletion question may come before the
        // warning.
        QCOMPARE(prompter_->asked.last().kind, QStringLiteral("warning"));
        QCOMPARE(prompter_->asked.last().title, QStringLiteral("Карточки"));
        QCOMPARE(prompter_->asked.last().text, message);
        // For "choose" this means the move to "Борис" was undone: leaving "Анна" requires writing
        // her edits, and that failed.
        QCOMPARE(page_->selected_id(), std::optional<qint64>(anna));
        QCOMPARE(page_->name_edit->text(), QStringLiteral("Яна"));
        QCOMPARE(page_->card_edit->toPlainText(), typed);
        QCOMPARE(names(), (QStringList{"Анна", "Борис"}));
        // The failure has to end before the table is read for the comparison with the earlier
        // snapshot.
        failing.reset();
        QCOMPARE(shell(QStringLiteral("SELECT id, name, card FROM characters ORDER BY id;")), before);
    }
};

// Supplies main(). The .moc include after it is needed because a class with Q_OBJECT is defined in
// a .cpp file.
QTEST_MAIN(TestCardsPanel)
#include "test_cards_panel.moc"
