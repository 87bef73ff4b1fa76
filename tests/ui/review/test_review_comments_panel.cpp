// The «Правки» page over a real store: what its lists and details show, what its buttons do
// to the store, and the signals it leaves to the window.

#include "app/core/storage.h"
#include "app/ui/review/review_comments_panel.h"
#include "ui/support/failing_store.h"
#include "ui/support/page_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QtTest>

#include <memory>

using namespace orvel;

// Cases that need items write them straight into the store first and then hand the store to the
// page with set_storage, so the first fill already shows them. The scenes hold no text; what is
// checked is the page's lists, labels and buttons, then the rows in the store and the signals
// caught by a QSignalSpy. Writes made past the page are not seen by its lists until reload or
// another refill, and some cases depend on that gap. Answers for the scripted prompter must be
// queued before the click that asks, and a spy counts from where it is created.
class TestReviewCommentsPanel : public QObject, test::PageFixture<ReviewCommentsPanel> {
    Q_OBJECT

    qint64 scene1 = 0, scene2 = 0;

    // The row must exist: QListWidget::item gives null outside the list.
    QString entry(QListWidget* list, int row) const { return list->item(row)->text(); }
    // Returns the new comment's id. An empty quote stands for a comment on the whole scene and
    // gets the anchors -1 and -1; otherwise they run from 0 to the quote's length, so "фраза"
    // gives 0 and 5. The anchors have only the right shape, because there is no scene text here
    // for them to point into.
    qint64 comment(qint64 scene, const QString& quote, const QString& text, const QString& location = "Глава / Сцена") {
        return store_->add_review_comment(scene, location, quote, text, quote.isEmpty() ? -1 : 0,
                                          quote.isEmpty() ? -1 : quote.size(), QStringLiteral("Вера"));
    }
    // Unlike a comment, a suggestion is anchored from 0 whatever the quote, so callers pass a real
    // one. An empty replacement proposes deleting the quoted words.
    qint64 suggestion(qint64 scene, const QString& quote, const QString& replacement, const QString& note = {}) {
        return store_->add_review_suggestion(scene, QStringLiteral("Глава / Сцена"), quote, replacement, note, 0,
                                             quote.size(), QStringLiteral("Вера"));
    }

private slots:
    // Qt Test runs this before each test function and again before each of its data rows, so ids
    // and lists never carry over from one row to the next.
    void init() {
        open_book();
        const qint64 chapter = store_->add_chapter(QStringLiteral("Глава"));
        scene1 = store_->add_scene(chapter, QStringLiteral("Первая"));
        scene2 = store_->add_scene(chapter, QStringLiteral("Вторая"));
        // The page starts without a store. Cases call set_storage themselves, which lets them set
        // up items, or the closed-items box, before the first fill.
        make_page();
    }
    // Runs after a failed case too, so a broken one does not leave its book open for the next.
    void cleanup() {
        close_book();
    }

    // Two states are told apart: a page never given a store shows its introduction, and one given
    // a null store shows zero counts. The hints stand in for the empty lists in the second.
    void without_a_store_everything_is_empty_and_disabled() {
        QCOMPARE(page_->summary->text(), QStringLiteral("Комментарии и предложенные замены появятся здесь."));
        page_->set_storage(nullptr);
        QCOMPARE(page_->summary->text(), QStringLiteral("Открыто: 0 комментариев · 0 предложений"));
        QVERIFY(!page_->comment_hint->isHidden());
        QVERIFY(!page_->suggestion_hint->isHidden());
        // The element type is spelled out because the controls are of different widget classes,
        // from which a plain braced list could not deduce one.
        for (QWidget* control : std::initializer_list<QWidget*>{page_->resolve_button, page_->delete_comment_button,
                                                                page_->reply_button, page_->reply_field,
                                                                page_->comment_jump_button,
                                                                page_->delete_suggestion_button}) {
            QVERIFY(!control->isEnabled());
        }
        // The decision buttons are hidden when there is nothing to decide, not merely disabled, so
        // this one is checked apart from the loop above.
        QVERIFY(page_->accept_button->isHidden());
        QSignalSpy actions(page_.get(), &ReviewCommentsPanel::suggestion_action_requested);
        // Called directly because a hidden button cannot be clicked. With no suggestion selected
        // the request must end here, without a signal carrying a meaningless id.
        page_->_request_status(QStringLiteral("accepted"));
        QCOMPARE(actions.size(), 0);
    }

    void fits_the_narrowest_studio_dock() {
        // The studio dock's 280 px less its navigator's 112. Long words in item texts would
        // otherwise widen the whole dock.
        comment(scene1, QString(200, u'ш'), QString(300, u'щ'));
        // Runs of 300 letters without a space give word wrapping no place to break, which is the
        // worst case for a label's minimum width. The replacement and the note both get one, as
        // they go to separate labels.
        suggestion(scene1, QStringLiteral("фраза"), QString(300, u'щ'), QString(300, u'ы'));
        page_->set_storage(store_.get());
        // 280 - 112 = 168. The size is asked for after the items are loaded, since an empty page
        // would pass however its labels were set up.
        QVERIFY(page_->minimumSizeHint().width() <= 168);
    }

    // The limit covers the dots as well: a text that fits is left whole, and a longer one keeps
    // limit - 3 units before "...". Lengths are UTF-16 units, as QString counts them.
    void previews_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("shown");
        const QString ninety = QString(90, u'а');
        QTest::newRow("90 of 90 whole") << ninety << 90 << ninety;
        // 91 units against a limit of 90: 87 are kept and three dots bring the result to exactly
        // 90. The extra letter differs from the rest, so it would show if it were kept.
        QTest::newRow("91 of 90 cut") << ninety + u'б' << 90 << QString(87, u'а') + QStringLiteral("...");
        QTest::newRow("86 of 86 whole") << QString(86, u'в') << 86 << QString(86, u'в');
        QTest::newRow("87 of 86 cut") << QString(87, u'в') << 86 << QString(83, u'в') + QStringLiteral("...");
        // "\r\n" must become one space, not two, and the Unicode paragraph separator counts as a
        // break too. A break left in would add a line to the list entry.
        QTest::newRow("line breaks as spaces") << QStringLiteral("один\nдва\r\nтри\u2029четыре") << 90
                                               << QStringLiteral("один два три четыре");
        // The 87th unit is the first half of an emoji: the cut leaves the whole pair out.
        QTest::newRow("no half of a surrogate pair") << QString(86, u'г') + QStringLiteral("😀") + QString(10, u'г')
                                                     << 90 << QString(86, u'г') + QStringLiteral("...");
    }
    // entry_preview is static and depends on nothing but its arguments, so no store is handed to
    // the page.
    void previews() {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(QString, shown);
        QCOMPARE(ReviewCommentsPanel::entry_preview(text, limit), shown);
    }

    void entries_summary_and_closed_items() {
        // One letter over the 90 that an entry shows, so the row below must end in dots after 87
        // letters.
        const qint64 open = comment(scene1, QStringLiteral("фраза"), QString(91, u'к'));
        store_->add_review_reply(open, QStringLiteral("Согласен"), QStringLiteral("Автор"));
        const qint64 done = comment(scene2, QString(), QStringLiteral("Закрытое замечание"));
        // Toggled to resolved before the page sees it, so the first fill has to leave it out.
        store_->toggle_review_comment(done, true);
        suggestion(scene1, QStringLiteral("старое"), QString());
        // The line break in the replacement must turn into a space in the entry, as in a comment's
        // text.
        const qint64 rejected = suggestion(scene2, QStringLiteral("слово"), QStringLiteral("другое\nслово"));
        store_->set_review_suggestion_status(rejected, QStringLiteral("rejected"));
        page_->set_storage(store_.get());

        // One open comment and one open suggestion. The same string is compared again once closed
        // items are listed, because the counts cover open items alone.
        const QString summary = QStringLiteral("Открыто: 1 комментарий · 1 предложение");
        QCOMPARE(page_->summary->text(), summary);
        QCOMPARE(page_->comment_list->count(), 1);
        QCOMPARE(entry(page_->comment_list, 0),
                 QStringLiteral("ОТКРЫТО · Глава / Сцена · ответов: 1\n") + QString(87, u'к') + QStringLiteral("..."));
        QCOMPARE(page_->suggestion_list->count(), 1);
        QCOMPARE(entry(page_->suggestion_list, 0), QStringLiteral("ОТКРЫТО · Глава / Сцена\n→ [удалить фрагмент]"));
        QVERIFY(page_->comment_hint->isHidden());

        // Ticking the box refills both lists by itself; no reload is called.
        page_->closed_check->setChecked(true);
        QCOMPARE(page_->summary->text(), summary);
        QCOMPARE(page_->comment_list->count(), 2);
        // This comment was added after the open one and still stands below it: open items come
        // before closed ones, and the newest-first order holds within that. The rejected
        // suggestion in the next check follows the same rule.
        QCOMPARE(entry(page_->comment_list, 1), QStringLiteral("РЕШЕНО · Глава / Сцена\nЗакрытое замечание"));
        QCOMPARE(entry(page_->suggestion_list, 1), QStringLiteral("ОТКЛОНЕНО · Глава / Сцена\n→ другое слово"));

        // The scene scope without an open scene lists the whole book; with one, only its items.
        page_->scope_box->setCurrentIndex(1);
        // Still two, because no scene has been set yet and the scope has nothing to narrow by.
        QCOMPARE(page_->comment_list->count(), 2);
        page_->set_current_scene(scene2);
        QCOMPARE(page_->comment_list->count(), 1);
        // The summary follows the scope. The second scene holds one resolved comment and one
        // rejected suggestion, so its list has a row while both open counts are zero.
        QCOMPARE(page_->summary->text(), QStringLiteral("Открыто: 0 комментариев · 0 предложений"));
        // Losing the open scene widens the list again although the scope box still stands on the
        // scene.
        page_->set_current_scene(std::nullopt);
        QCOMPARE(page_->comment_list->count(), 2);
    }

    // Russian picks the noun's form by the number's last digits: 1 and 21 take the singular, 2 to
    // 4 the second form, 5 and up the third. 11 takes the third form although it ends in 1, so a
    // rule that looked at the last digit alone would fail that row.
    void summary_counts_data() {
        QTest::addColumn<int>("comments");
        QTest::addColumn<int>("suggestions");
        QTest::addColumn<QString>("summary");
        QTest::newRow("1 and 2") << 1 << 2 << QStringLiteral("Открыто: 1 комментарий · 2 предложения");
        QTest::newRow("2 and 1") << 2 << 1 << QStringLiteral("Открыто: 2 комментария · 1 предложение");
        QTest::newRow("5 and 11") << 5 << 11 << QStringLiteral("Открыто: 5 комментариев · 11 предложений");
        QTest::newRow("21 and 5") << 21 << 5 << QStringLiteral("Открыто: 21 комментарий · 5 предложений");
    }
    // Comments go to the first scene and suggestions to the second, so the totals are right only
    // if the default scope takes in the whole book.
    void summary_counts() {
        QFETCH(int, comments);
        QFETCH(int, suggestions);
        QFETCH(QString, summary);
        for (int i = 0; i < comments; ++i) comment(scene1, QString(), QStringLiteral("Замечание %1").arg(i));
        for (int i = 0; i < suggestions; ++i) suggestion(scene2, QStringLiteral("слово"), QStringLiteral("другое"));
        page_->set_storage(store_.get());
        QCOMPARE(page_->summary->text(), summary);
    }

    // A QLabel left on its automatic format renders text that looks like HTML, and an image tag
    // would then make it load the named file. Item text comes from other people's comments, so it
    // has to appear letter for letter.
    void item_texts_are_never_markup() {
        const QString markup = QStringLiteral("<img src=\"/etc/hostname\"><b>жирно</b>");
        comment(scene1, markup, markup);
        suggestion(scene1, markup, markup + QStringLiteral("!"), markup);
        page_->set_storage(store_.get());
        // The format is checked on the labels themselves, because text() returns the same string
        // whether or not it is rendered as markup.
        for (QLabel* label : {page_->comment_quote, page_->comment_text, page_->comment_meta,
                              page_->suggestion_original, page_->suggestion_replacement, page_->suggestion_note}) {
            QCOMPARE(label->textFormat(), Qt::PlainText);
        }
        QCOMPARE(page_->comment_text->text(), markup);
        QCOMPARE(page_->suggestion_note->text(), markup);
        // A tooltip has no plain-text setting: Qt decides from its content whether to render it.
        // The page therefore has to escape the text, and the tip must contain "&lt;img" where the
        // item has "<img".
        for (QListWidget* list : {page_->comment_list, page_->suggestion_list}) {
            const QString tip = list->item(0)->toolTip();
            QVERIFY(!tip.contains(QStringLiteral("<img")));
            QVERIFY(tip.contains(markup.toHtmlEscaped()));
        }
    }

    // Two comments without an ordinary place in a text. The whole-scene one has a scene but no
    // quote, so it can be jumped to; the loose one has a quote but scene 0, so a jump has no
    // target while the other actions still work.
    void a_whole_scene_comment_and_a_comment_without_a_scene() {
        const qint64 whole = comment(scene1, QString(), QStringLiteral("Вся сцена затянута"));
        const qint64 loose = comment(0, QStringLiteral("фраза"), QStringLiteral("Ни к какой сцене"), QString());
        page_->set_storage(store_.get());
        QSignalSpy jumps(page_.get(), &ReviewCommentsPanel::comment_requested);

        page_->select_comment(whole);
        // With no quote there is nothing for the tooltip to show, so it stays empty.
        QCOMPARE(page_->comment_list->currentItem()->toolTip(), QString());
        QCOMPARE(page_->comment_quote->text(), QStringLiteral("Комментарий ко всей сцене"));
        click(page_->comment_jump_button);
        QCOMPARE(jumps.size(), 1);
        // The signal carries the scene first and the comment second; the window needs both to open
        // the text and find the mark.
        QCOMPARE(jumps.at(0).at(0).toLongLong(), scene1);
        QCOMPARE(jumps.at(0).at(1).toLongLong(), whole);
        // A double click on the row asks the same.
        orvel::test::double_click(page_->comment_list, page_->comment_list->currentItem());
        QCOMPARE(jumps.size(), 2);
        QCOMPARE(jumps.at(1).at(1).toLongLong(), whole);

        page_->select_comment(loose);
        QCOMPARE(page_->comment_quote->text(), QStringLiteral("«фраза»"));
        click(page_->comment_jump_button);
        orvel::test::double_click(page_->comment_list, page_->comment_list->currentItem());
        // Still two from the first comment: neither the button nor the double click sent anything
        // for the loose one.
        QCOMPARE(jumps.size(), 2);
        // Still answered, resolved and deleted like any other.
        store_->set_meta(QStringLiteral("author"), QStringLiteral("  Анна  "));
        // Both the reply and the author's name are padded with spaces, and the stored row must
        // hold them trimmed.
        page_->reply_field->setText(QStringLiteral("  Поправлю  "));
        click(page_->reply_button);
        const StorageRows replies = store_->review_replies(loose);
        QCOMPARE(replies.size(), 1);
        QCOMPARE(replies.at(0).text(QStringLiteral("message")), QStringLiteral("Поправлю"));
        QCOMPARE(replies.at(0).text(QStringLiteral("author")), QStringLiteral("Анна"));
        // The field is emptied once the reply is stored. A refused write keeps the text, as a
        // later case checks.
        QCOMPARE(page_->reply_field->text(), QString());
        QCOMPARE(page_->reply_list->count(), 1);
        QVERIFY(page_->reply_list->item(0)->text().endsWith(QStringLiteral("\nПоправлю")));

        // Created after the reply was sent, so it counts the resolving and the deletion alone.
        QSignalSpy changed(page_.get(), &ReviewCommentsPanel::comments_changed);
        click(page_->resolve_button);
        QCOMPARE(store_->review_comment(loose)->integer(QStringLiteral("resolved")), 1);
        QCOMPARE(changed.size(), 1);
        // Answers are used in order: the first deletion is declined, the second confirmed.
        prompter_->answers_yes_no << false << true;
        // A resolved comment leaves the list of open ones, and select_comment cannot pick an entry
        // that is not listed, so closed items are shown first.
        page_->closed_check->setChecked(true);
        page_->select_comment(loose);
        QCOMPARE(page_->resolve_button->text(), QStringLiteral("Вернуть"));
        click(page_->delete_comment_button);
        QVERIFY(store_->review_comment(loose));
        click(page_->delete_comment_button);
        QVERIFY(!store_->review_comment(loose));
        // The replies go with their comment and are not left without a parent.
        QVERIFY(store_->review_replies(loose).isEmpty());
        QCOMPARE(prompter_->asked.last().text, QStringLiteral("Удалить комментарий и все ответы к нему?"));
        // One signal from resolving and one from the confirmed deletion; the declined one sends
        // none.
        QCOMPARE(changed.size(), 2);
    }

    // Return in the field does what the reply button does. A reply of nothing but white space is
    // dropped quietly: no row, no message and no signal.
    void return_sends_a_reply_but_not_a_blank_one() {
        const qint64 id = comment(scene1, QStringLiteral("фраза"), QStringLiteral("Замечание"));
        page_->set_storage(store_.get());
        QSignalSpy changed(page_.get(), &ReviewCommentsPanel::comments_changed);
        page_->reply_field->setText(QStringLiteral("   \n "));
        QTest::keyClick(page_->reply_field, Qt::Key_Return);
        QVERIFY(store_->review_replies(id).isEmpty());
        QVERIFY(prompter_->asked.isEmpty());
        QCOMPARE(changed.size(), 0);

        page_->reply_field->setText(QStringLiteral("Согласна"));
        QTest::keyClick(page_->reply_field, Qt::Key_Return);
        const StorageRows replies = store_->review_replies(id);
        QCOMPARE(replies.size(), 1);
        QCOMPARE(replies.at(0).text(QStringLiteral("message")), QStringLiteral("Согласна"));
        QCOMPARE(page_->reply_field->text(), QString());
    }

    // The page keeps its selection by id, not by row. When the selected comment is gone after a
    // reload, the first row is taken instead.
    void the_selection_survives_a_reload() {
        comment(scene1, QStringLiteral("а"), QStringLiteral("Первое"));
        const qint64 second = comment(scene1, QStringLiteral("б"), QStringLiteral("Второе"));
        const qint64 third = comment(scene1, QStringLiteral("в"), QStringLiteral("Третье"));
        page_->set_storage(store_.get());
        QCOMPARE(page_->comment_list->currentRow(), 0);  // the newest first
        QCOMPARE(page_->comment_text->text(), QStringLiteral("Третье"));
        // The second of three, so a reload that simply went back to the first row would be caught.
        page_->select_comment(second);
        page_->reload();
        QCOMPARE(page_->comment_text->text(), QStringLiteral("Второе"));
        store_->delete_review_comment(second);
        page_->reload();
        QCOMPARE(page_->comment_list->currentRow(), 0);
        QCOMPARE(page_->comment_list->currentItem()->data(Qt::UserRole).toLongLong(), third);
        // An id that is not listed changes nothing.
        page_->select_comment(second);
        QCOMPARE(page_->comment_text->text(), QStringLiteral("Третье"));
    }

    // The comment is deleted behind the page's back and its row stays in the list. Details are
    // read from the store when a row becomes current, which is how the loss comes to light.
    void a_stale_entry_shows_nothing_and_changes_nothing() {
        const qint64 kept = comment(scene1, QStringLiteral("а"), QStringLiteral("Остаётся"));
        const qint64 gone = comment(scene1, QStringLiteral("б"), QStringLiteral("Удалят в другом месте"));
        page_->set_storage(store_.get());
        store_->delete_review_comment(gone);
        // The newest comment, the deleted one, is row 0 and is already current; setting the same
        // row again would send no change signal. Moving to row 1 and back forces a fresh read.
        page_->comment_list->setCurrentRow(1);
        page_->comment_list->setCurrentRow(0);  // the stale entry, read afresh
        QCOMPARE(page_->comment_text->text(), QString());
        QVERIFY(!page_->resolve_button->isEnabled());
        QVERIFY(!page_->reply_field->isEnabled());
        click(page_->resolve_button);
        QCOMPARE(store_->review_comments(true).size(), 1);
        // The surviving comment must not be resolved in place of the missing one.
        QCOMPARE(store_->review_comment(kept)->integer(QStringLiteral("resolved")), 0);
    }

    // An open suggestion can be jumped to, accepted or rejected, and a rejected one can be
    // reopened. An accepted one offers none of these, but it can still be deleted.
    void suggestion_buttons_follow_the_status_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("decide");
        QTest::addColumn<bool>("reopen");
        QTest::newRow("open") << QStringLiteral("open") << true << false;
        QTest::newRow("rejected") << QStringLiteral("rejected") << false << true;
        QTest::newRow("accepted") << QStringLiteral("accepted") << false << false;
    }
    void suggestion_buttons_follow_the_status() {
        QFETCH(QString, status);
        QFETCH(bool, decide);
        QFETCH(bool, reopen);
        // An empty replacement and a note of two spaces: each must give a fixed phrase in the
        // details instead of a blank label.
        const qint64 id = suggestion(scene2, QStringLiteral("старое слово"), QString(), QStringLiteral("  "));
        store_->set_review_suggestion_status(id, status);
        // Set before the store arrives, so a decided suggestion is listed from the first fill and
        // can be selected.
        page_->closed_check->setChecked(true);
        page_->set_storage(store_.get());
        page_->select_suggestion(id);
        // Selecting a suggestion also brings its tab to the front; the case never switches tabs
        // itself.
        QCOMPARE(page_->tabs->currentIndex(), 1);
        QCOMPARE(page_->suggestion_original->text(), QStringLiteral("старое слово"));
        QCOMPARE(page_->suggestion_replacement->text(), QStringLiteral("Удалить выделенный фрагмент"));
        QCOMPARE(page_->suggestion_note->text(), QStringLiteral("Без пояснения"));
        QVERIFY(page_->suggestion_meta->text().startsWith(ReviewCommentsPanel::suggestion_label(status) +
                                                           QStringLiteral(" · Вера · ")));
        QCOMPARE(page_->suggestion_jump_button->isEnabled(), decide);
        QCOMPARE(!page_->accept_button->isHidden(), decide);
        QCOMPARE(!page_->reject_button->isHidden(), decide);
        QCOMPARE(!page_->reopen_button->isHidden(), reopen);
        QVERIFY(page_->delete_suggestion_button->isEnabled());

        QSignalSpy jumps(page_.get(), &ReviewCommentsPanel::suggestion_requested);
        orvel::test::double_click(page_->suggestion_list, page_->suggestion_list->currentItem());
        // The double click obeys the same rule as the button: a decided suggestion sends no jump.
        QCOMPARE(jumps.size(), decide ? 1 : 0);
        click(page_->suggestion_jump_button);  // disabled once the suggestion is decided
        QCOMPARE(jumps.size(), decide ? 2 : 0);
        // The decision is the window's: the page only asks, with the entry's ids.
        QSignalSpy actions(page_.get(), &ReviewCommentsPanel::suggestion_action_requested);
        for (QPushButton* button : {page_->accept_button, page_->reject_button, page_->reopen_button}) {
            // An open suggestion gets two clicks, accept and then reject. The second is possible
            // because a request leaves the status, and so the buttons, as they were.
            if (!button->isHidden()) click(button);
        }
        QStringList asked;
        for (const QList<QVariant>& call : actions) {
            QCOMPARE(call.at(0).toLongLong(), scene2);
            QCOMPARE(call.at(1).toLongLong(), id);
            asked << call.at(2).toString();
        }
        QStringList expected;
        if (decide) expected << QStringLiteral("accepted") << QStringLiteral("rejected");
        if (reopen) expected << QStringLiteral("open");
        QCOMPARE(asked, expected);
        // However many requests were sent, the stored status is the one set at the start.
        QCOMPARE(store_->review_suggestion(id)->text(QStringLiteral("status")), status);
    }

    // The same button is clicked twice: first with no answer queued, which the prompter takes as a
    // refusal, and then with a yes.
    void deleting_a_suggestion_asks_first() {
        const qint64 id = suggestion(scene1, QStringLiteral("слово"), QStringLiteral("другое"));
        page_->set_storage(store_.get());
        QSignalSpy changed(page_.get(), &ReviewCommentsPanel::comments_changed);
        // The author turns to the suggestions' tab first.
        test::choose_tab(page_->tabs, QStringLiteral("Предложения"));
        click(page_->delete_suggestion_button);
        QVERIFY(store_->review_suggestion(id));
        QCOMPARE(prompter_->asked.last().title, QStringLiteral("Удалить предложение"));
        QCOMPARE(prompter_->asked.last().text, QStringLiteral("Удалить предложенную замену? Текст рукописи не изменится."));
        prompter_->answers_yes_no << true;
        click(page_->delete_suggestion_button);
        QVERIFY(!store_->review_suggestion(id));
        QCOMPARE(page_->suggestion_list->count(), 0);
        QVERIFY(!page_->suggestion_hint->isHidden());
        // The refused attempt sent no signal, so the one counted belongs to the deletion.
        QCOMPARE(changed.size(), 1);
    }

    // One data row for each way the failing store can break, so a cause added there is tested here
    // without a change.
    void a_refused_write_is_shown_and_changes_nothing_data() {
        QTest::addColumn<QString>("cause");
        for (const QString& cause : test::FailingStore::causes()) QTest::newRow(qPrintable(cause)) << cause;
    }
    void a_refused_write_is_shown_and_changes_nothing() {
        QFETCH(QString, cause);
        const qint64 id = comment(scene1, QStringLiteral("фраза"), QStringLiteral("Замечание"));
        page_->set_storage(store_.get());
        QSignalSpy changed(page_.get(), &ReviewCommentsPanel::comments_changed);
        // A full disk still takes a write that fits its free room, as a flag does.
        const bool flag_refused = cause == QLatin1String("database locked");
        {
            // The store fails while this object lives. The block ends before the checks, so they
            // read a working store.
            test::FailingStore failing(*store_, cause);
            // Long enough not to fit the room left on a full disk; a short reply might still be
            // written and would prove nothing.
            page_->reply_field->setText(test::long_text(QStringLiteral("ответ")));
            click(page_->reply_button);
            if (flag_refused) click(page_->resolve_button);
        }
        // One warning for each refused click: two with a locked database, where the flag fails as
        // well, and one otherwise.
        QStringList warnings{QStringLiteral("warning")};
        if (flag_refused) warnings << QStringLiteral("warning");
        QCOMPARE(prompter_->kinds(), warnings);
        QCOMPARE(prompter_->asked.first().title, QStringLiteral("Правки"));
        QVERIFY(!prompter_->asked.first().text.isEmpty());
        QCOMPARE(store_->review_comment(id)->integer(QStringLiteral("resolved")), 0);
        QVERIFY(store_->review_replies(id).isEmpty());
        // What the author typed stays in the field.
        QVERIFY(!page_->reply_field->text().isEmpty());
        // A listener told of a change would reload for nothing, so a failed write must stay
        // silent.
        QCOMPARE(changed.size(), 0);
    }
};

// Supplies main with a QApplication, which widgets need. The .moc file is included below because a
// Q_OBJECT class defined in a .cpp has no header for moc's output to be compiled from.
QTEST_MAIN(TestReviewCommentsPanel)
#include "test_review_comments_panel.moc"
