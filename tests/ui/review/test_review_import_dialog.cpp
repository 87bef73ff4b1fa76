// The two dialogs of the review round trip on their own: what the import dialog shows and
// hands back for a given analysis, and the rounds journal over a real store.

#include "app/core/number_format.h"
#include "app/core/storage.h"
#include "app/services/review/review_import.h"
#include "app/ui/review/review_import_dialog.h"
#include "app/ui/review/review_import_history_dialog.h"
#include "ui/support/failing_store.h"
#include "ui/support/scripted_prompter.h"
#include "tests/support/storage_test_access.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

using namespace orvel;
using namespace orvel::review;
using namespace orvel::test;

namespace {

// Builds one analysed row as the dialog receives it, with the two flags at the end derived from
// the status. Ready and relocated give true and true, a missing quote gives true and false (may be
// ticked, starts unticked), and the other statuses give false and false, which leaves the row
// without a check box.
ReviewImportCandidate candidate(const QString& kind, const QString& status, const ReviewFeedbackItem& item,
                                const QString& detail = QStringLiteral("Подробности")) {
    const bool selectable = status == STATUS_READY || status == STATUS_RELOCATED || status == STATUS_MISSING_QUOTE;
    return {kind,   item,   QStringLiteral("Сцена 1"), status, STATUS_LABELS.value(status), detail,
            selectable, selectable && status != STATUS_MISSING_QUOTE};
}

// The id is put together from the status and the first three letters of the text, so "Хорошо" ends
// its id in "Хор". Two comments with equal status and equal opening letters would share an id.
ReviewImportCandidate comment(const QString& status, const QString& text) {
    ReviewFeedbackItem item;
    item.comment = text;
    item.external_id = "c-" + status + text.left(3);
    return candidate(KIND_COMMENT, status, item);
}

// Leaves the comment text and the external id at their defaults; ticked_texts() therefore tells
// suggestions apart by their quote.
ReviewImportCandidate suggestion(const QString& status, const QString& quote, const QString& replacement) {
    ReviewFeedbackItem item;
    item.quote = quote;
    item.replacement = replacement;
    return candidate(KIND_SUGGESTION, status, item);
}

// Counts the summary from the rows themselves, so the totals in the dialog's header cannot drift
// from the list. A status with no row gets no entry, and an empty list gives a total of 0.
ReviewImportAnalysis analysis_of(const QList<ReviewImportCandidate>& items, const QString& name = QStringLiteral("Ольга"),
                                 const QString& round = QStringLiteral("Первая вычитка")) {
    ReviewImportAnalysis analysis;
    analysis.reviewer = {name, round};
    analysis.items = items;
    for (const ReviewImportCandidate& item : items) ++analysis.summary[item.status];
    analysis.total = int(items.size());
    return analysis;
}

// One of each status: two comments, four suggestions.
ReviewImportAnalysis mixed() {
    // The order is part of the tests, which address rows by index: 0 ready, 1 duplicate, 2
    // relocated, 3 missing quote, 4 missing scene, 5 invalid. Insert new rows at the end or adjust
    // those indexes.
    return analysis_of({comment(STATUS_READY, "Хорошо"), comment(STATUS_DUPLICATE, "Повтор"),
                        suggestion(STATUS_RELOCATED, "кот", "кошка"), suggestion(STATUS_MISSING_QUOTE, "пёс", "собака"),
                        suggestion(STATUS_MISSING_SCENE, "дом", "изба"), suggestion(STATUS_INVALID, "", "")});
}

// Flattens the selection into tagged strings, comments before suggestions whatever their order in
// the list. It reads what the dialog would hand back, hidden rows included, and not the check
// boxes directly.
QStringList ticked_texts(const ReviewImportDialog& dialog) {
    QStringList out;
    const ReviewImportDialog::Selection chosen = dialog.selected_feedback();
    for (const ReviewImportRow& item : chosen.comments) out << "c:" + item.comment;
    for (const ReviewImportRow& item : chosen.suggestions) out << "s:" + item.quote;
    return out;
}

}  // namespace

class TestReviewImportDialog : public QObject {
    Q_OBJECT

private slots:
    void previews_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("shown");
        const QString hundred_ten = QString(110, QChar(u'ж'));
        // U+2028 is a line separator and has to fold like a newline or a tab. The blanks at the
        // end of the text vanish, while those at its start merge with the space after the dot.
        QTest::newRow("white space runs") << KIND_COMMENT << "  Две\n\n строки\t и\u2028конец  " << QString()
                                          << "Комментарий · Две строки и конец";
        // White space is folded over the composed line and not per field: the blanks around
        // "новый" sit inside the quotation marks, so each run shrinks to one space instead of
        // being trimmed away.
        QTest::newRow("suggestion") << KIND_SUGGESTION << "старый  текст" << " новый\n"
                                    << "Замена · «старый текст» → « новый »";
        // "Комментарий · " is 14 characters: 106 more make 120, 107 make 121.
        QTest::newRow("120 kept") << KIND_COMMENT << hundred_ten.left(106) << QString()
                                  << "Комментарий · " + hundred_ten.left(106);
        // The cut line is shorter than the limit: 14 characters of prefix, 103 letters and the
        // ellipsis make 118.
        QTest::newRow("121 cut") << KIND_COMMENT << hundred_ten.left(107) << QString()
                                 << "Комментарий · " + hundred_ten.left(103) + "…";
    }
    void previews() {
        QFETCH(QString, kind);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, shown);
        const ReviewImportCandidate item =
            kind == KIND_COMMENT ? comment(STATUS_READY, first) : suggestion(STATUS_READY, first, second);
        QCOMPARE(ReviewImportDialog::_preview(item), shown);
        // Holds the table itself to the limit: the shown text equals the preview by now, so a new
        // row with an overlong expectation fails here.
        QVERIFY(shown.size() <= 120);
    }

    void layout_and_first_ticks() {
        ReviewImportDialog dialog(mixed());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Приёмка правок редактора"));
        QCOMPARE(dialog.title_label->text(), QStringLiteral("Ольга · Первая вычитка"));
        // The last figure adds up three statuses: duplicate, missing scene and invalid. The
        // missing quote is counted apart, since the user may still choose to take it.
        QCOMPARE(dialog.overview_label->text(), QStringLiteral("Готово: 1 · цитата найдена заново: 1 · требует "
                                                               "решения: 1 · пропущено: 3"));
        QCOMPARE(dialog.list->topLevelItemCount(), 6);
        QCOMPARE(dialog.list->topLevelItem(2)->text(2), QStringLiteral("Цитата найдена"));
        // Blocked rows carry no check box at all.
        for (int row : {1, 4, 5}) {
            QVERIFY(!(dialog.list->topLevelItem(row)->flags() & Qt::ItemIsUserCheckable));
            // Clearing the flag is not enough, because a view draws a check box as soon as the
            // role holds a value. An invalid QVariant is what keeps the box away.
            QCOMPARE(dialog.list->topLevelItem(row)->data(0, Qt::CheckStateRole), QVariant());
        }
        // Row 3, the missing quote, has a check box but starts without a tick, so two of the three
        // selectable rows are chosen.
        QCOMPARE(ticked_texts(dialog), (QStringList{"c:Хорошо", "s:кот"}));
        QCOMPARE(dialog.summary_label->text(), QStringLiteral("Выбрано: 2 · комментариев: 1 · замен: 1 · показано: 6"));
        QVERIFY(dialog.import_button->isEnabled());
        // Without notes the label is not created at all, so code using it has to test the pointer
        // first.
        QVERIFY(!dialog.notes_label);
    }

    // What the reader cut to hold the file to the page's limits is told above the list.
    void the_readers_notes_are_shown() {
        ReviewImportAnalysis analysis = mixed();
        analysis.notes = {QStringLiteral("Поле «Редактор» длиннее 80 знаков"), QStringLiteral("<b>второе</b>")};
        ReviewImportDialog dialog(analysis);
        QVERIFY(dialog.notes_label);
        // One line per note, in the order of the analysis. With plain text format the tags of the
        // second note stay visible as characters.
        QCOMPARE(dialog.notes_label->text(), analysis.notes.join(u'\n'));
        QCOMPARE(dialog.notes_label->textFormat(), Qt::PlainText);
    }

    void bulk_ticks_reach_hidden_rows_with_one_summary() {
        ReviewImportDialog dialog(mixed());
        // This filter leaves just the ready row. The relocated one is hidden yet keeps its tick,
        // hence two chosen and one shown.
        dialog.status_filter->setCurrentText(QStringLiteral("Готовые"));
        QCOMPARE(dialog.summary_label->text(), QStringLiteral("Выбрано: 2 · комментариев: 1 · замен: 1 · показано: 1"));
        // Watches for one signal per row. A bulk button must change the ticks silently and then
        // redo the summary once, otherwise the summary would be recounted for each row.
        QSignalSpy per_row(dialog.list, &QTreeWidget::itemChanged);
        // Ticks whatever may be ticked, filtered out or not, so the missing quote joins in and the
        // selection grows from 2 to 3.
        dialog.allowed_button->click();
        QCOMPARE(per_row.count(), 0);
        QCOMPARE(ticked_texts(dialog), (QStringList{"c:Хорошо", "s:кот", "s:пёс"}));
        QCOMPARE(dialog.summary_label->text(), QStringLiteral("Выбрано: 3 · комментариев: 1 · замен: 2 · показано: 1"));
        // Goes back to the set ticked at the start, which means it also has to untick the missing
        // quote.
        dialog.ready_button->click();
        QCOMPARE(ticked_texts(dialog), (QStringList{"c:Хорошо", "s:кот"}));
        dialog.clear_button->click();
        QCOMPARE(ticked_texts(dialog), QStringList());
        QVERIFY(!dialog.import_button->isEnabled());

        // A tick by hand redoes the summary; the hidden blocked rows stay out.
        dialog.status_filter->setCurrentText(QStringLiteral("Требуют решения"));
        // Setting the state from code emits itemChanged just as a click does, so this takes the
        // path of a tick by hand.
        dialog.list->topLevelItem(3)->setCheckState(0, Qt::Checked);
        QCOMPARE(dialog.summary_label->text(), QStringLiteral("Выбрано: 1 · комментариев: 0 · замен: 1 · показано: 1"));
        // The three blocked rows are shown now and the ticked one is hidden. The import button
        // depends on the selection, not on what is visible, and stays enabled.
        dialog.status_filter->setCurrentText(QStringLiteral("Не будут импортированы"));
        QCOMPARE(dialog.summary_label->text(), QStringLiteral("Выбрано: 1 · комментариев: 0 · замен: 1 · показано: 3"));
        QVERIFY(dialog.import_button->isEnabled());
        dialog.import_button->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // The selection must still be readable after the dialog is accepted, because the caller
        // asks for it then.
        QCOMPARE(ticked_texts(dialog), QStringList{"s:пёс"});
    }

    void nothing_to_import() {
        ScriptedPrompter asked;
        // All blocked, and an empty file: no check box, OK off, accepting keeps the dialog open.
        for (const ReviewImportAnalysis& analysis :
             {analysis_of({comment(STATUS_DUPLICATE, "Повтор"), suggestion(STATUS_INVALID, "", "")}), analysis_of({})}) {
            // The scripted prompter records the message instead of opening a modal box, which
            // would stop the test.
            ReviewImportDialog dialog(analysis, nullptr, &asked);
            QVERIFY(!dialog.import_button->isEnabled());
            dialog.allowed_button->click();
            QVERIFY(!dialog.import_button->isEnabled());
            // Calls accept() directly, past the disabled button, to reach the check inside it. The
            // result is still 0, which equals Rejected, because the dialog was not closed.
            dialog.accept();
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            QCOMPARE(asked.asked.last().title, QStringLiteral("Нечего импортировать"));
            QCOMPARE(asked.asked.last().text, QStringLiteral("Выберите хотя бы одну допустимую правку."));
        }
        // An empty name and an empty round are each replaced by a placeholder, so the title keeps
        // both of its halves.
        ReviewImportDialog unnamed(analysis_of({}, QString(), QString()));
        QCOMPARE(unnamed.title_label->text(), QStringLiteral("Редактор не указан · без названия раунда"));
    }

    void the_files_texts_are_plain() {
        // Markup in a file must come out as characters. An interpreted img tag would make a label
        // or tool tip load the path it names.
        const QString markup = QStringLiteral("<img src=\"/etc/hostname\"><b>Ольга</b>");
        ReviewImportCandidate item = comment(STATUS_READY, "<i>курсив</i>");
        item.detail = markup;
        ReviewImportDialog dialog(analysis_of({item}, markup, QStringLiteral("<u>Раунд</u>")));
        QCOMPARE(dialog.title_label->textFormat(), Qt::PlainText);
        QCOMPARE(dialog.title_label->text(), markup + " · <u>Раунд</u>");
        QCOMPARE(dialog.list->topLevelItem(0)->text(0), QStringLiteral("Комментарий · <i>курсив</i>"));
        // Qt guesses whether a tool tip is rich text and offers no plain format for it, so there
        // the detail has to be escaped, unlike the title label, which is simply set to plain text.
        for (int column : {0, 2}) {
            const QString tip = dialog.list->topLevelItem(0)->toolTip(column);
            QVERIFY(!tip.contains("<img"));
            QVERIFY(tip.contains("&lt;img src=&quot;/etc/hostname&quot;&gt;"));
        }
    }

    void display_dates_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("store form") << "2026-12-18 14:05:09" << "18.12.2026 · 14:05";
        QTest::newRow("midnight") << "2027-01-02 00:00:00" << "02.01.2027 · 00:00";
        // The expected value is computed through toLocalTime() rather than written out, so the row
        // holds in whatever time zone the tests run.
        QTest::newRow("ISO with T and Z, in local time") << "2026-12-18T14:05:09Z"
                                                         << orvel::shown_date_time(QDateTime(QDate(2026, 12, 18), QTime(14, 5, 9), Qt::UTC).toLocalTime());
        QTest::newRow("no seconds") << "2026-12-18 14:05" << "18.12.2026 · 14:05";
        QTest::newRow("date only") << "2026-12-18" << "18.12.2026";
        // A string that does not parse as a date comes back untouched, blanks included; the two
        // rows after this one rely on the same rule.
        QTest::newRow("leading blank") << " 2026-12-18 14:05:09" << " 2026-12-18 14:05:09";
        QTest::newRow("words") << "вчера" << "вчера";
        QTest::newRow("empty") << "" << "";
    }
    void display_dates() {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QCOMPARE(ReviewImportHistoryDialog::_display_date(stored), shown);
    }

    void the_journal() {
        QTemporaryDir dir;
        // Declared after the directory and so destroyed before it, which lets the store go before
        // its folder is removed.
        Storage store(dir.path());
        const qint64 chapter = store.add_chapter("Глава");
        const qint64 scene = store.add_scene(chapter, "Сцена");
        store.save_scene_content(scene, "Кот спал на окне.");
        ScriptedPrompter asked;
        {
            // The inner block ends this dialog before anything is imported, so it sees an empty
            // journal from start to finish.
            ReviewImportHistoryDialog empty(store, nullptr, &asked);
            QCOMPARE(empty.windowTitle(), QStringLiteral("История редакторских раундов"));
            QCOMPARE(empty.list->topLevelItemCount(), 0);
            QVERIFY(!empty.remove_button->isEnabled());
            QCOMPARE(empty.details_label->text(),
                     QStringLiteral("История пока пуста. Она появится после первого импорта правок редактора."));
        }
        const QString markup = QStringLiteral("<img src=\"/etc/hostname\">");
        ReviewImportRow item;
        item.scene_id = scene;
        item.comment = "Замечание";
        item.quote = "Кот";
        // Anchors are half open: 0 to 3 covers the three letters of "Кот".
        item.anchor_start = 0;
        item.anchor_end = 3;
        ReviewImportRow second = item;
        second.comment = "Ещё";
        ReviewImportRow window_suggestion;
        window_suggestion.scene_id = scene;
        window_suggestion.quote = "окне";
        window_suggestion.replacement = "подоконнике";
        // Four empty strings lead to the three placeholders checked on the bottom row: round,
        // reviewer and the source in the tool tip.
        const qint64 older = store.import_review_feedback({item}, {}, "", "", "", "").id;
        // The fourth argument is the round's name and the last one the source path, of which the
        // journal shows just the file name. The markup stands in for both the reviewer and the
        // package identifier.
        const qint64 newer = store.import_review_feedback(
            {second}, {window_suggestion}, markup,
            "<b>Второй</b>", markup, "/tmp/<img src=x onerror=1>.json").id;
        // Both times are set by hand. Two imports in a row could carry the same second, and then
        // neither the order nor the displayed dates would be predictable.
        raw_con(store).execute(QStringLiteral("UPDATE review_imports SET imported_at = '2026-12-18 14:05:09' WHERE id = %1")
                                .arg(older));
        raw_con(store).execute(QStringLiteral("UPDATE review_imports SET imported_at = '2026-12-19 09:00:00' WHERE id = %1")
                                .arg(newer));

        ReviewImportHistoryDialog journal(store, nullptr, &asked);
        QCOMPARE(journal.list->topLevelItemCount(), 2);
        // The latest import is listed first, and it is also the current row when the journal
        // opens.
        const QTreeWidgetItem* top = journal.list->topLevelItem(0);
        QCOMPARE(top->text(0), QStringLiteral("<b>Второй</b>"));
        QCOMPARE(top->text(1), markup);
        QCOMPARE(top->text(2), QStringLiteral("1 комм. · 1 замена"));
        QCOMPARE(top->text(3), QStringLiteral("19.12.2026 · 09:00"));
        QVERIFY(!top->toolTip(0).contains("<img"));
        QVERIFY(top->toolTip(0).contains("Файл: &lt;img src=x onerror=1&gt;.json\nПакет: &lt;img src=&quot;"));
        const QTreeWidgetItem* bottom = journal.list->topLevelItem(1);
        QCOMPARE(bottom->text(0), QStringLiteral("Раунд без названия"));
        QCOMPARE(bottom->text(1), QStringLiteral("Редактор не указан"));
        QVERIFY(bottom->toolTip(0).contains("Файл: Имя файла не сохранено\nПакет: без идентификатора пакета"));
        QCOMPARE(journal.list->currentItem(), top);
        QCOMPARE(journal.details_label->textFormat(), Qt::PlainText);
        QCOMPARE(journal.details_label->text(),
                 QStringLiteral("<img src=x onerror=1>.json · принято 2 · рукопись при импорте не изменялась"));
        QVERIFY(journal.remove_button->isEnabled());

        // The current round vanished meanwhile: no button, the hint.
        store.delete_review_import(older);
        journal.list->setCurrentItem(journal.list->topLevelItem(1));
        QVERIFY(!journal.remove_button->isEnabled());
        QCOMPARE(journal.details_label->text(), QStringLiteral("Выберите раунд, чтобы увидеть источник импорта."));

        // "Нет" keeps the round; a refusing store keeps it too.
        journal.list->setCurrentItem(journal.list->topLevelItem(0));
        asked.asked.clear();
        // Answers for the prompter are queued before the click, because the question is asked and
        // answered while click() runs.
        asked.answers_yes_no = {false};
        journal.remove_button->click();
        QCOMPARE(asked.asked.at(0).title, QStringLiteral("Отменить импорт раунда?"));
        QCOMPARE(asked.asked.at(0).text,
                 QStringLiteral("Из проекта будут удалены комментарии и предложения раунда «<b>Второй</b>».\n\nТекст "
                                "рукописи не изменится. Если предложенная замена уже была принята, её текст останется "
                                "в сцене."));
        QVERIFY(!journal.changed);
        {
            // Writes are refused while this object lives. The same click succeeds further down,
            // after the block has ended.
            FailingStore failing(store, QStringLiteral("database locked"));
            asked.answers_yes_no = {true};
            journal.remove_button->click();
            QCOMPARE(asked.asked.last().kind, QStringLiteral("warning"));
        }
        QVERIFY(!journal.changed);
        // One round and one comment are left: the older round took its own comment along when it
        // was deleted above.
        QCOMPARE(store.review_imports().size(), 1);
        QCOMPARE(store.review_comments(true).size(), 1);

        asked.asked.clear();
        asked.answers_yes_no = {true};
        journal.remove_button->click();
        // Set by a completed removal and by neither the refusal nor the failure, so the owner can
        // tell whether there is anything to refresh.
        QVERIFY(journal.changed);
        QCOMPARE(asked.asked.last().title, QStringLiteral("Импорт отменён"));
        QCOMPARE(asked.asked.last().text,
                 QStringLiteral("Удалено комментариев: 1.\nУдалено предложений: 1.\nРукопись не изменена."));
        QCOMPARE(journal.list->topLevelItemCount(), 0);
        QVERIFY(!journal.remove_button->isEnabled());
        QCOMPARE(store.scene(scene)->text("content"), QStringLiteral("Кот спал на окне."));
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc include that follows is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestReviewImportDialog)
#include "test_review_import_dialog.moc"
