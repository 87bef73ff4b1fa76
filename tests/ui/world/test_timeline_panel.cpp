/*
 * Drives the timeline page through its widgets and checks what reaches the events table of a book
 * on disk. A test usually fills store_, binds it with set_storage() and clicks; the dialog
 * callbacks and yes/no answers have to be queued on prompter_ first, because the whole exchange is
 * over when click() returns. Results are read from three sides: the rows on screen, the store's
 * events() and raw SQL through shell(). After a direct write to the store behind a bound page,
 * reload() is what makes row numbers match the book again.
 */
#include "app/core/sqlite_db.h"
#include "app/core/storage.h"
#include "app/ui/world/timeline_panel.h"
#include "core/test_storage_support.h"
#include "ui/support/failing_store.h"
#include "ui/support/page_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QtTest>

#include <memory>

using namespace orvel;

// QObject has to come first among the bases, as moc requires. The fixture is inherited privately
// and supplies page_, store_ and prompter_.
class TestTimelinePanel : public QObject, test::PageFixture<TimelinePanel> {
    Q_OBJECT

    QStringList rows() const {
        QStringList out;
        for (int row = 0; row < page_->list->count(); ++row) out << page_->list->item(row)->text();
        return out;
    }

    // Looks at the selection and not at currentRow(), because a list widget can have a current row
    // that is not selected.
    bool nothing_selected() const { return page_->list->selectedItems().isEmpty(); }

    // The next event dialog gets these texts and OK.
    void answer_event(const QString& when, const QString& title, const QString& description) {
        // This only queues the callback; it runs when a later click opens a dialog. The texts are
        // captured by value, since the callers pass temporaries that are gone by then.
        prompter_->answers_dialog.append([=](QDialog& dialog) {
            // A cast to a reference throws std::bad_cast if some other dialog opens, so the
            // mistake cannot pass silently.
            auto& event = dynamic_cast<EventDialog&>(dialog);
            event.time_edit->setText(when);
            event.title_edit->setText(title);
            event.description_edit->setPlainText(description);
            test::press_ok(event);
        });
    }

private slots:
    // Qt Test runs this before every test function and again before every data row, so events do
    // not pile up between rows. The page starts unbound here; the tests call set_storage()
    // themselves.
    void init() {
        open_book();
        make_page();
    }

    void cleanup() {
        close_book();
    }

    void rows_and_tooltips_show_book_text_as_typed() {
        // Three shapes of event: label with title, title alone (the dash must go too), and markup
        // in all three texts.
        store_->add_event(QStringLiteral("17 лет"), QStringLiteral("Побег"), QStringLiteral("Ночью.\nЧерез окно."));
        store_->add_event(QString(), QStringLiteral("Встреча"));
        const QString markup = QStringLiteral("<img src=/etc/hostname><b>x</b>");
        store_->add_event(QStringLiteral("<i>весна</i>"), markup, markup);
        page_->set_storage(store_.get());
        QCOMPARE(rows(), (QStringList{"⏳ 17 лет — Побег", "⏳ Встреча", "⏳ <i>весна</i> — " + markup}));
        QVERIFY(page_->empty_hint->isHidden());
        // Row 1 was stored without a description, so it gets no tool tip at all.
        QVERIFY(page_->list->item(1)->toolTip().isEmpty());
        // These are the two rows with a description. Row 0 also shows that the line break survives
        // the trip through HTML.
        for (int row : {0, 2}) {
            // What the tool tip renders is the typed text, with no image loaded from disk.
            QTextDocument shown;
            shown.setHtml(page_->list->item(row)->toolTip());
            QCOMPARE(shown.toPlainText(), store_->events()[row].text(QStringLiteral("description")));
            // Escaped text comes back from toHtml() as &lt;img, so a literal <img here would mean
            // a real image element.
            QVERIFY(!shown.toHtml().contains(QStringLiteral("<img")));
        }
        QVERIFY(nothing_selected());
    }

    void empty_and_unbound_pages() {
        page_->set_storage(store_.get());
        QCOMPARE(page_->empty_hint->text(),
                 QStringLiteral("Пока событий нет. Нажмите «Добавить» и запишите, что случилось первым."));
        QVERIFY(!page_->empty_hint->isHidden());

        // Unbinding has to empty the list and make the buttons inert, with no crash on the null
        // store.
        page_->set_storage(nullptr);
        QCOMPARE(page_->list->count(), 0);
        click(page_->add_button);
        // A row put in by hand gives edit, delete and down something current, so they must stop
        // for want of a store and not for want of a selection.
        page_->list->addItem(QStringLiteral("чужая строка"));
        page_->list->setCurrentRow(0);
        click(page_->edit_button);
        click(page_->delete_button);
        click(page_->down_button);
        // One check covers all four clicks: no dialog, question or warning came up.
        QVERIFY(prompter_->asked.isEmpty());
        QCOMPARE(page_->up_button->toolTip(), QStringLiteral("Переместить событие выше"));
        QCOMPARE(page_->down_button->accessibleName(), QStringLiteral("Переместить событие ниже"));
    }

    // One continuous scenario: the row numbers in later steps depend on what the earlier steps
    // left in the book.
    void add_edit_and_delete() {
        store_->add_event(QStringLiteral("весна 1204"), QStringLiteral("Осада"));
        page_->set_storage(store_.get());

        // A new event goes last whatever its label says; the texts are stored trimmed.
        answer_event(QStringLiteral("  1100 "), QStringLiteral("  Основание  "), QStringLiteral("  город  \n"));
        click(page_->add_button);
        QCOMPARE(rows(), (QStringList{"⏳ весна 1204 — Осада", "⏳ 1100 — Основание"}));
        QVERIFY(nothing_selected());
        // Read with SQL to see the stored texts themselves. The first event has no description, so
        // its line ends in a bare bar, and every line ends with a newline.
        QCOMPARE(shell(QStringLiteral("SELECT time_label || '|' || title || '|' || description FROM events "
                                      "ORDER BY position;")),
                 QStringLiteral("весна 1204|Осада|\n1100|Основание|город\n"));

        // A title of spaces only is refused with a word, and the dialog comes back with the
        // text; let go there (Esc, then «Нет» to saving), it writes nothing.
        answer_event(QStringLiteral("потом"), QStringLiteral("   "), QStringLiteral("что-то"));
        QString shown_again;
        // The first callback is used up by the refused OK, so this one serves the dialog that
        // comes back. No yes/no answer is queued for the question that Esc raises.
        prompter_->answers_dialog.append([&](QDialog& dialog) {
            shown_again = dynamic_cast<EventDialog&>(dialog).description_edit->toPlainText();
            QTest::keyClick(&dialog, Qt::Key_Escape);
        });
        click(page_->add_button);
        QCOMPARE(store_->events().size(), 2);
        // The log runs from the start of the test: the first "dialog" is the successful add above,
        // the other four belong to the refused one. That puts the warning at index 2.
        QCOMPARE(prompter_->kinds(), (QStringList{"dialog", "dialog", "warning", "dialog", "question"}));
        QCOMPARE(prompter_->asked.at(2).text, QStringLiteral("Напишите, что случилось: без этого событие не сохранить."));
        QCOMPARE(shown_again, QStringLiteral("что-то"));
        QCOMPARE(prompter_->asked.last().text, QStringLiteral("Сохранить изменения события?"));

        // Closed with Esc after an edit, the event is saved when the author says so.
        prompter_->answers_dialog.append([](QDialog& dialog) {
            dynamic_cast<EventDialog&>(dialog).title_edit->setText(QStringLiteral("Пожар"));
            QTest::keyClick(&dialog, Qt::Key_Escape);
        });
        prompter_->answers_yes_no = {true};
        click(page_->add_button);
        QCOMPARE(store_->events().size(), 3);
        // Removes the extra event behind the page's back and reloads, so that row 1 is again the
        // 1100 event.
        store_->delete_event(store_->events().last().id());
        page_->reload();

        // The dialog opens filled with the stored event.
        page_->list->setCurrentRow(1);
        QString shown;
        prompter_->answers_dialog.append([&](QDialog& dialog) {
            auto& event = dynamic_cast<EventDialog&>(dialog);
            shown = event.time_edit->text() + u'|' + event.title_edit->text() + u'|' +
                    event.description_edit->toPlainText();
            event.title_edit->setText(QStringLiteral("Основание Твери"));
            test::press_ok(event);
        });
        click(page_->edit_button);
        QCOMPARE(shown, QStringLiteral("1100|Основание|город"));
        QCOMPARE(rows()[1], QStringLiteral("⏳ 1100 — Основание Твери"));
        // A finished edit drops the selection, which is why the steps below choose a row again
        // before they click.
        QVERIFY(nothing_selected());

        // Cancelled: nothing changes.
        page_->list->setCurrentRow(0);
        // No callback is queued for this dialog, so nobody presses OK in it.
        click(page_->edit_button);
        QCOMPARE(rows()[0], QStringLiteral("⏳ весна 1204 — Осада"));

        // An event deleted elsewhere cannot be edited.
        page_->list->setCurrentRow(0);
        store_->delete_event(store_->events()[0].id());
        // The row is still on screen while its event is gone. The click must notice that before
        // opening a dialog, so the number of prompts stays the same.
        const int asked = int(prompter_->asked.size());
        click(page_->edit_button);
        QCOMPARE(prompter_->asked.size(), asked);

        page_->reload();
        page_->list->setCurrentRow(0);
        // The answers are taken in order: the first click is refused and keeps the row, the second
        // deletes it. No row is chosen in between, so a refused deletion must also keep the
        // selection.
        prompter_->answers_yes_no = {false, true};
        click(page_->delete_button);
        QCOMPARE(prompter_->asked.last().title, QStringLiteral("Удаление"));
        QCOMPARE(prompter_->asked.last().text, QStringLiteral("Удалить событие?"));
        QCOMPARE(page_->list->count(), 1);
        click(page_->delete_button);
        QCOMPARE(page_->list->count(), 0);
        QVERIFY(!page_->empty_hint->isHidden());
    }

    // Qt Test pairs this with the slot of the same name without _data; column names and types must
    // match its QFETCH lines. The first two rows push against the ends of the list, where nothing
    // may move or wrap round. In "first down", A passes B, giving BAC with A current in row 1.
    void moves_keep_the_moved_row_current_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("delta");
        QTest::addColumn<QString>("order");
        QTest::addColumn<int>("current");
        QTest::newRow("first up") << 0 << -1 << "ABC" << 0;
        QTest::newRow("last down") << 2 << 1 << "ABC" << 2;
        QTest::newRow("first down") << 0 << 1 << "BAC" << 1;
        QTest::newRow("last up") << 2 << -1 << "ACB" << 1;
    }

    void moves_keep_the_moved_row_current() {
        QFETCH(int, row);
        QFETCH(int, delta);
        QFETCH(QString, order);
        QFETCH(int, current);
        for (const char* title : {"A", "B", "C"}) store_->add_event(QString(), QString::fromLatin1(title));
        page_->set_storage(store_.get());
        page_->list->setCurrentRow(row);
        const QString moved = page_->list->currentItem()->text();
        click(delta < 0 ? page_->up_button : page_->down_button);
        QString shown;
        // With empty labels a row reads "⏳ A", so its last character is the title.
        for (const QString& text : rows()) shown += text.right(1);
        QCOMPARE(shown, order);
        QCOMPARE(page_->list->currentRow(), current);
        QCOMPARE(page_->list->currentItem()->text(), moved);
        QVERIFY(page_->list->currentItem()->isSelected());
        // The stored order is checked apart from the screen, so a move that only shuffled the rows
        // would fail.
        QString stored;
        for (const StorageRow& event : store_->events()) stored += event.text(QStringLiteral("title"));
        QCOMPARE(stored, order);
    }

    void refusing_store_warns_and_writes_nothing_data() {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("action");
        // Four actions under two causes, plus the full disk for adding, make nine rows. The plain
        // literals fit the QString columns because QTestData converts them.
        for (const char* action : {"add", "edit", "delete", "move"}) {
            QTest::addRow("locked, %s", action) << "database locked" << action;
            QTest::addRow("closed book, %s", action) << "closed" << action;
        }
        QTest::newRow("disk full, add") << "disk full" << "add";
    }

    void refusing_store_warns_and_writes_nothing() {
        QFETCH(QString, cause);
        QFETCH(QString, action);
        store_->add_event(QString(), QStringLiteral("A"));
        store_->add_event(QString(), QStringLiteral("B"));
        page_->set_storage(store_.get());
        page_->list->setCurrentRow(0);
        // A raw dump of the whole table, compared again at the end, catches a change in any
        // column, including the position.
        const QString before = shell(QStringLiteral("SELECT * FROM events ORDER BY id;"));

        std::unique_ptr<test::FailingStore> failing;
        if (cause == QStringLiteral("closed")) {
            // The page keeps its pointer to the store, which is now closed, and has to cope with
            // that on the click.
            QVERIFY(store_->close().ok);
        } else {
            failing = std::make_unique<test::FailingStore>(*store_, cause);
        }
        // Answers are queued for whichever action runs: the dialog texts for add and edit, the yes
        // for delete. A move asks for neither.
        answer_event(QStringLiteral("когда"), test::long_text(QStringLiteral("Событие")), QString());
        prompter_->answers_yes_no = {true};
        if (action == QStringLiteral("add")) click(page_->add_button);
        if (action == QStringLiteral("edit")) click(page_->edit_button);
        if (action == QStringLiteral("delete")) click(page_->delete_button);
        if (action == QStringLiteral("move")) click(page_->down_button);

        // A refused event comes back in its dialog (and is let go here): the warning says why.
        qsizetype warned = prompter_->asked.size() - 1;
        while (warned > 0 && prompter_->asked.at(warned).kind != QStringLiteral("warning")) --warned;
        QCOMPARE(prompter_->asked.at(warned).kind, QStringLiteral("warning"));
        QCOMPARE(prompter_->asked.at(warned).title, QStringLiteral("Хронология"));
        QVERIFY(!prompter_->asked.at(warned).text.isEmpty());
        QCOMPARE(rows(), (QStringList{"⏳ A", "⏳ B"}));
        // The injected failure is destroyed before the book is read for the comparison.
        failing.reset();
        QCOMPARE(shell(QStringLiteral("SELECT * FROM events ORDER BY id;")), before);
    }
};

QTEST_MAIN(TestTimelinePanel)
#include "test_timeline_panel.moc"
