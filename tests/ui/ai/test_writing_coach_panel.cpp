// The coach page on its own: what it shows for findings and ideas, which buttons it offers
// when, and what its signals carry.

#include "app/ai/writing_coach.h"
#include "app/core/storage.h"
#include "app/ui/ai/writing_coach_panel.h"
#include "app/ui/page/page_frame.h"
#include "ui/support/page_fixture.h"

#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace orvel;

namespace {

// Builds a finding with severity "error"; a test that needs another level overwrites it
// afterwards. The end is exclusive: "Вообщем" at 0 to 7 covers its seven letters. A start and end
// of -1 stand for a quote that has no place in the text.
WritingIssue issue(const QString& id, const QString& source, const QString& kind, const QString& quote,
                   qint64 start, qint64 end, const QString& replacement = {},
                   const QString& explanation = QStringLiteral("Пояснение.")) {
    WritingIssue made;
    made.id = id;
    made.source = source;
    made.kind = kind;
    made.severity = QStringLiteral("error");
    made.quote = quote;
    made.replacement = replacement;
    made.explanation = explanation;
    made.start = start;
    made.end = end;
    return made;
}

// Gives each row's full text, line breaks included, so one comparison covers wording, order and
// count.
QStringList rows(const QListWidget& list) {
    QStringList out;
    for (int i = 0; i < list.count(); ++i) out << list.item(i)->text();
    return out;
}

// Member order matters because destruction runs backwards: the panel goes first, while the store
// it points to still exists, then the store, then the folder beneath it.
struct Bound {
    QTemporaryDir dir;
    std::unique_ptr<Storage> store;
    WritingCoachPanel panel;
    Bound(bool configured = true) {
        store = std::make_unique<Storage>(dir.path());
        panel.set_context(store.get(), configured);
        // The title carries markup on purpose, so a test can see that it is shown literally.
        panel.set_scene(7, QStringLiteral("Утро <b>x</b>"));
    }
};

}  // namespace

class TestWritingCoachPanel : public QObject {
    Q_OBJECT

private slots:
    void buttons_follow_store_scene_ai_and_busy();
    void scene_change_clears_both_tabs();
    void findings_summary_data();
    void findings_summary();
    void finding_rows_and_details();
    void signals_carry_the_findings();
    void ideas_rows_and_insert();
    void size_line_and_errors();
    void connection_line_fits_the_narrow_dock_data();
    void connection_line_fits_the_narrow_dock();
};

void TestWritingCoachPanel::buttons_follow_store_scene_ai_and_busy() {
    WritingCoachPanel panel;
    QCOMPARE(panel.connection_label->text(), QStringLiteral("ИИ не подключён. Частые опечатки, пунктуация и подсказка слов работают локально."));
    // The buttons are of different classes and the list needs one element type, hence the casts.
    for (QPushButton* button : {static_cast<QPushButton*>(panel.local_button), static_cast<QPushButton*>(panel.review_button),
                                static_cast<QPushButton*>(panel.continuation_button), panel.preview_button,
                                static_cast<QPushButton*>(panel.apply_button), static_cast<QPushButton*>(panel.apply_all_button),
                                static_cast<QPushButton*>(panel.insert_button)}) {
        QVERIFY(!button->isEnabled());
    }
    // isHidden() is used because the panel is never shown here: isVisible() would be false for
    // every child, whatever the panel had asked for.
    QVERIFY(!panel.settings_button->isHidden());

    QTemporaryDir dir;
    Storage store(dir.path());
    panel.set_context(&store, false);
    QVERIFY(!panel.local_button->isEnabled());  // no scene yet
    panel.set_scene(3, QStringLiteral("Утро"));
    // A store and a scene are enough for the local check and the preview; the review and the ideas
    // also need a configured AI.
    QVERIFY(panel.local_button->isEnabled());
    QVERIFY(panel.preview_button->isEnabled());
    QVERIFY(!panel.review_button->isEnabled());
    QVERIFY(!panel.continuation_button->isEnabled());

    panel.set_ai_configured(true);
    QCOMPARE(panel.connection_label->text(), QStringLiteral("ИИ подключён. Текст отправляется только после нажатия кнопки."));
    QVERIFY(panel.settings_button->isHidden());
    QVERIFY(panel.review_button->isEnabled());
    QVERIFY(panel.continuation_button->isEnabled());

    panel.set_busy(QStringLiteral("ИИ проверяет сцену и сверяет логику книги…"));
    QCOMPARE(panel.connection_label->text(), QStringLiteral("ИИ проверяет сцену и сверяет логику книги…"));
    QVERIFY(!panel.local_button->isEnabled());
    QVERIFY(!panel.review_button->isEnabled());
    QVERIFY(!panel.continuation_button->isEnabled());
    // The preview stays usable during a request, unlike the three buttons that start work.
    QVERIFY(panel.preview_button->isEnabled());
    // Settings saved meanwhile do not end the busy line.
    panel.set_ai_configured(true);
    QVERIFY(!panel.review_button->isEnabled());
    // Ending the busy state brings back the line and the buttons that fit the current
    // configuration, not a fixed default.
    panel.finish_busy();
    QCOMPARE(panel.connection_label->text(), QStringLiteral("ИИ подключён. Текст отправляется только после нажатия кнопки."));
    QVERIFY(panel.review_button->isEnabled());

    // Taking the store away also drops the scene. The AI is still configured here, so the disabled
    // review button shows that configuration alone is not enough.
    panel.set_context(nullptr, true);
    QCOMPARE(panel.scene_id(), std::nullopt);
    QCOMPARE(panel.summary_label->text(), QStringLiteral("Откройте сцену, чтобы начать проверку."));
    QVERIFY(!panel.local_button->isEnabled());
    QVERIFY(!panel.review_button->isEnabled());
}

void TestWritingCoachPanel::scene_change_clears_both_tabs() {
    Bound bound;
    WritingCoachPanel& panel = bound.panel;
    // Titles come from the book: shown as typed.
    QCOMPARE(panel.summary_label->text(), QStringLiteral("Сцена «Утро <b>x</b>» готова к проверке."));
    QCOMPARE(panel.summary_label->textFormat(), Qt::PlainText);
    panel.set_context_summary(100, 200, 24000);
    // Both lists are filled so that each bulk button is on before the scene changes: this finding
    // is local and has a replacement, and the idea below has a phrase to insert.
    panel.show_issues({issue("local-0", "local", "spelling", "Вообщем", 0, 7, "В общем")});
    panel.show_continuations({{"Т", "Направление.", "Фраза.", ""}});
    QVERIFY(panel.apply_all_button->isEnabled());
    QVERIFY(panel.insert_button->isEnabled());

    // The spy starts after the lists are filled, so it sees only what the scene change emits.
    // Clearing a list moves its current row, and that must not reach the editor as a selection.
    QSignalSpy selected(&panel, &WritingCoachPanel::issue_selected);
    panel.set_scene(8, QStringLiteral("Вечер"));
    QCOMPARE(panel.issue_list->count(), 0);
    QCOMPARE(panel.idea_list->count(), 0);
    QCOMPARE(panel.issue_detail->text(), QString());
    QCOMPARE(panel.idea_detail->text(), QString());
    QVERIFY(!panel.apply_button->isEnabled());
    QVERIFY(!panel.apply_all_button->isEnabled());
    // The count in brackets has to go as well, not just the enabled state.
    QCOMPARE(panel.apply_all_button->full_text(), QStringLiteral("Исправить всё очевидное"));
    QVERIFY(!panel.insert_button->isEnabled());
    QVERIFY(selected.isEmpty());
    // The size line stays until the window measures the new scene.
    QVERIFY(panel.size_label->text().startsWith(QStringLiteral("ИИ увидит: 100")));
    panel.set_scene(std::nullopt);
    QCOMPARE(panel.size_label->text(), QStringLiteral("Контекст ИИ будет рассчитан после открытия сцены."));
}

// Each row gives the findings and the service's summary, then the expected summary line and the
// expected text of the apply-all button.
void TestWritingCoachPanel::findings_summary_data() {
    QTest::addColumn<WritingIssues>("issues");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("apply_all");
    const WritingIssue fix = issue("local-0", "local", "spelling", "Вообщем", 0, 7, "В общем");
    // It has a place in the text but no replacement, so it adds to both numbers in the summary and
    // not to the button's count.
    const WritingIssue no_fix = issue("local-1", "local", "style", "долго", 10, 15);
    const WritingIssue ai_fix = issue("ai-0", "ai", "grammar", "ответил", 20, 27, "сказал");
    // In the "with AI" row this one is counted among the three findings but not among the two
    // highlighted.
    const WritingIssue unanchored = issue("ai-2", "ai", "logic", "в Твери", -1, -1);
    QTest::newRow("none, no summary") << WritingIssues{} << "" << "Явных ошибок не найдено." << "Исправить всё очевидное";
    QTest::newRow("none, summary") << WritingIssues{} << "  Всё чисто.  " << "Всё чисто." << "Исправить всё очевидное";
    // Two findings, both with a range, give 2 and 2; only the first has a replacement, so the
    // button shows 1.
    QTest::newRow("local") << WritingIssues{fix, no_fix} << "Итог" << "Итог\nЛокально: замечаний 2, выделено в тексте 2."
                           << "Исправить всё очевидное (1)";
    // A summary of nothing but whitespace counts as none, so no empty line appears above the
    // counts.
    QTest::newRow("blank summary") << WritingIssues{fix} << " \n " << "Локально: замечаний 1, выделено в тексте 1."
                                   << "Исправить всё очевидное (1)";
    // AI fixes are never applied blindly: only local ones count as obvious.
    QTest::newRow("with AI") << WritingIssues{fix, ai_fix, unanchored} << ""
                             << "ИИ: замечаний 3, выделено в тексте 2." << "Исправить всё очевидное (1)";
    // The single finding has a replacement, but it comes from the AI, so the button shows no count
    // and stays off.
    QTest::newRow("AI only") << WritingIssues{ai_fix} << "" << "ИИ: замечаний 1, выделено в тексте 1."
                             << "Исправить всё очевидное";
}

void TestWritingCoachPanel::findings_summary() {
    QFETCH(WritingIssues, issues);
    QFETCH(QString, summary);
    QFETCH(QString, shown);
    QFETCH(QString, apply_all);
    Bound bound;
    // Starts on the other tab, so index 0 below proves that showing findings switches to theirs.
    bound.panel.tabs->setCurrentIndex(1);
    bound.panel.show_issues(issues, summary);
    QCOMPARE(bound.panel.summary_label->text(), shown);
    QCOMPARE(bound.panel.apply_all_button->full_text(), apply_all);
    // The button is on exactly when its text ends with a count in brackets.
    QCOMPARE(bound.panel.apply_all_button->isEnabled(), apply_all.endsWith(u')'));
    QCOMPARE(bound.panel.tabs->currentIndex(), 0);
    QCOMPARE(bound.panel.shown_issues(), issues);
}

void TestWritingCoachPanel::finding_rows_and_details() {
    Bound bound;
    WritingCoachPanel& panel = bound.panel;
    // 88 letters, a space and four more letters: a cut after 89 units would end on the space, and
    // the expected row has the ellipsis directly after the letters.
    const QString long_quote = QString(88, u'а') + QStringLiteral(" бвгд");
    // Each emoji takes two UTF-16 units, so a cut after 89 would split a pair and leave half a
    // character.
    const QString emoji_quote = QString(88, u'а') + QStringLiteral("😀😀😀");
    WritingIssues issues{
        issue("local-0", "local", "grammar", "  \n ", 3, 7, " "),
        issue("ai-1", "ai", "logic", "Он\n  пришёл   в  Тверь", 10, 30, {}, "Раньше он <b>уехал</b> <img src=/etc/hostname>"),
        issue("ai-2", "ai", "other", long_quote, -1, -1, "Иначе"),
        issue("ai-3", "ai", "style", emoji_quote, 40, 133),
    };
    // The first finding keeps "error", so the four rows show three labels: "critical" reads the
    // same as "warning".
    issues[1].severity = QStringLiteral("tip");
    issues[2].severity = QStringLiteral("critical");
    issues[3].severity = QStringLiteral("warning");
    panel.show_issues(issues);

    // Runs of spaces and line breaks in a quote become single spaces, which keeps it on one line;
    // a quote of whitespace alone is named in words, since it would look empty.
    QCOMPARE(rows(*panel.issue_list),
             QStringList({"Грамматика · Ошибка\nЛишние пробелы", "Логика · Совет\nОн пришёл в Тверь",
                          "Текст · Проверьте\n" + QString(88, u'а') + "…",
                          // 89 units would end inside the second emoji.
                          "Стиль · Проверьте\n" + QString(88, u'а') + "…"}));
    // Tool tips render markup: the service's text is escaped and shown as written.
    const QString tip = panel.issue_list->item(1)->toolTip();
    QVERIFY(tip.contains(QStringLiteral("&lt;b&gt;уехал&lt;/b&gt; &lt;img src=/etc/hostname&gt;")));
    QVERIFY(!tip.contains(QStringLiteral("<img")));

    // The first row is current at once, so its details and button state are checked without a
    // click.
    QCOMPARE(panel.issue_list->currentRow(), 0);
    // The two spaces at the end are the label's own and the replacement itself. A replacement of
    // one space is a real fix, so the button is on.
    QCOMPARE(panel.issue_detail->text(), QStringLiteral("Пояснение.\n\nПредлагается:  "));
    QVERIFY(panel.apply_button->isEnabled());
    panel.issue_list->setCurrentRow(1);
    QCOMPARE(panel.issue_detail->text(), QStringLiteral("Раньше он <b>уехал</b> <img src=/etc/hostname>"));
    QCOMPARE(panel.issue_detail->textFormat(), Qt::PlainText);
    // This finding has a range but nothing to put there.
    QVERIFY(!panel.apply_button->isEnabled());
    panel.issue_list->setCurrentRow(2);
    QCOMPARE(panel.issue_detail->text(), QStringLiteral("Пояснение.\n\nПредлагается: Иначе\n\n"
                                                        "Точная цитата не найдена в текущей версии сцены."));
    // The opposite case: there is a replacement, but no range to put it in.
    QVERIFY(!panel.apply_button->isEnabled());
}

void TestWritingCoachPanel::signals_carry_the_findings() {
    Bound bound;
    WritingCoachPanel& panel = bound.panel;
    QSignalSpy selected(&panel, &WritingCoachPanel::issue_selected);
    QSignalSpy replacement(&panel, &WritingCoachPanel::replacement_requested);
    QSignalSpy apply_all(&panel, &WritingCoachPanel::apply_all_requested);
    const WritingIssue first = issue("local-0", "local", "spelling", "Вообщем", 0, 7, "В общем");
    const WritingIssue second = issue("ai-0", "ai", "grammar", "ответил", 20, 27, "сказал");
    const WritingIssue third = issue("local-4", "local", "grammar", "  ", 30, 32, " ");
    const WritingIssue unanchored = issue("ai-1", "ai", "logic", "в Твери", -1, -1);
    panel.show_issues({first, second, third, unanchored});
    // Filling the list at a pause in typing selects nothing in the editor.
    QVERIFY(selected.isEmpty());

    // Row 0 is already current after filling, so the test moves to another row to get a change and
    // its signal.
    panel.issue_list->setCurrentRow(1);
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.at(0), QVariantList({QStringLiteral("ai-0"), 20, 27}));
    orvel::test::click(panel.apply_button);
    QCOMPARE(replacement.size(), 1);
    // An AI fix can be applied one at a time through this button, though apply-all leaves it out.
    QCOMPARE(replacement.at(0).at(0).value<WritingIssue>(), second);
    panel.issue_list->setCurrentRow(3);
    // A finding without a place still emits its selection, with -1 for both ends, so a receiver
    // has to handle that pair.
    QCOMPARE(selected.at(1), QVariantList({QStringLiteral("ai-1"), -1, -1}));

    orvel::test::click(panel.apply_all_button);
    QCOMPARE(apply_all.size(), 1);
    // Only local findings with a replacement are sent, in list order. The third one counts
    // although its replacement is a single space.
    QCOMPARE(apply_all.at(0).at(0).value<WritingIssues>(), WritingIssues({first, third}));

    QSignalSpy local(&panel, &WritingCoachPanel::local_check_requested);
    QSignalSpy review(&panel, &WritingCoachPanel::ai_review_requested);
    QSignalSpy ideas(&panel, &WritingCoachPanel::continuation_requested);
    QSignalSpy preview(&panel, &WritingCoachPanel::context_preview_requested);
    QSignalSpy settings(&panel, &WritingCoachPanel::settings_requested);
    orvel::test::click(panel.local_button);
    orvel::test::click(panel.review_button);
    orvel::test::click(panel.continuation_button);
    orvel::test::click(panel.preview_button);
    // Comes after the review and ideas clicks, which need a configured AI; the settings button is
    // hidden until the AI is not configured.
    panel.set_ai_configured(false);
    orvel::test::click(panel.settings_button);
    // One emission for each spy also rules out crossed wiring: two buttons sharing a signal would
    // give 2 for one spy and 0 for another.
    for (const QSignalSpy* spy : {&local, &review, &ideas, &preview, &settings}) QCOMPARE(spy->size(), 1);
}

void TestWritingCoachPanel::ideas_rows_and_insert() {
    Bound bound;
    WritingCoachPanel& panel = bound.panel;
    QSignalSpy inserted(&panel, &WritingCoachPanel::continuation_insert_requested);
    // The four strings are the title, the direction, an opening phrase and a risk. The second idea
    // has neither of the last two, and the third has only the risk.
    panel.show_continuations({{"Погоня", "Иван бежит.", "  Он рванул к двери.  ", "Не затягивать."},
                              {"Тишина", "Никто не идёт.", "", ""},
                              {"<b>Гость</b>", "Стук в дверь.", "", "Штамп."}});
    QCOMPARE(panel.tabs->currentIndex(), 1);
    QCOMPARE(rows(*panel.idea_list), QStringList({"01 · Погоня\nИван бежит.", "02 · Тишина\nНикто не идёт.",
                                                  "03 · <b>Гость</b>\nСтук в дверь."}));
    QCOMPARE(panel.idea_list->currentRow(), 0);
    // The phrase is shown with its own spaces, so three follow the colon: one from the label and
    // two from the phrase.
    QCOMPARE(panel.idea_detail->text(),
             QStringLiteral("Иван бежит.\n\nСтартовая фраза:   Он рванул к двери.  \n\nРиск: Не затягивать."));
    orvel::test::click(panel.insert_button);
    QCOMPARE(inserted.size(), 1);
    // The signal carries the phrase trimmed, unlike the details above.
    QCOMPARE(inserted.at(0).at(0).toString(), QStringLiteral("Он рванул к двери."));

    panel.idea_list->setCurrentRow(1);
    // An empty phrase or risk drops its whole paragraph, label included.
    QCOMPARE(panel.idea_detail->text(), QStringLiteral("Никто не идёт."));
    // Without a phrase there is nothing to insert.
    QVERIFY(!panel.insert_button->isEnabled());
    panel.idea_list->setCurrentRow(2);
    QCOMPARE(panel.idea_detail->text(), QStringLiteral("Стук в дверь.\n\nРиск: Штамп."));
}

void TestWritingCoachPanel::size_line_and_errors() {
    Bound bound;
    WritingCoachPanel& panel = bound.panel;
    // A scene is already open here, yet the line keeps its first text until someone passes in
    // measured numbers.
    QCOMPARE(panel.size_label->text(), QStringLiteral("Контекст ИИ будет рассчитан после открытия сцены."));
    panel.set_context_summary(23456, 25001, 24000);
    // The token figure is about a quarter of the second argument: 25001 / 4 is 6250.25, shown as 6
    // 250.
    QCOMPARE(panel.size_label->text(), QStringLiteral("ИИ увидит: 23 456 / 24 000 знаков · весь запрос ~6 250 токенов"));
    panel.set_context_summary(0, 3, 6000);
    // 3 / 4 is 0.75, shown as 1, and the word takes its singular form.
    QCOMPARE(panel.size_label->text(), QStringLiteral("ИИ увидит: 0 / 6 000 знаков · весь запрос ~1 токен"));

    const WritingIssue kept = issue("local-0", "local", "spelling", "Вообщем", 0, 7, "В общем");
    panel.show_issues({kept});
    panel.set_busy(QStringLiteral("ИИ проверяет сцену и сверяет логику книги…"));
    panel.tabs->setCurrentIndex(1);
    // An error ends the busy state, moves to the findings tab and replaces only the summary; the
    // findings already listed stay.
    panel.show_error(QStringLiteral("Сервис не ответил."));
    QVERIFY(!panel.busy());
    QCOMPARE(panel.summary_label->text(), QStringLiteral("Ошибка ИИ: Сервис не ответил."));
    QCOMPARE(panel.tabs->currentIndex(), 0);
    QCOMPARE(panel.issue_list->count(), 1);
    QCOMPARE(panel.shown_issues(), WritingIssues{kept});
    QVERIFY(panel.review_button->isEnabled());
}

// In the studio dock (350 px, and the narrowest it goes) the status line keeps the page's whole
// width, and the settings button, on its own line below it, stays inside the page.
void TestWritingCoachPanel::connection_line_fits_the_narrow_dock_data() {
    QTest::addColumn<int>("width");
    // The page's width beside the dock's page list.
    QTest::newRow("studio dock") << 225;
    QTest::newRow("narrowest dock") << 169;
}

void TestWritingCoachPanel::connection_line_fits_the_narrow_dock() {
    QFETCH(int, width);
    // No AI is configured on a new panel, so the settings button is visible and takes part in the
    // layout being measured.
    WritingCoachPanel panel;
    panel.resize(width, 600);
    panel.show();
    // Geometry is settled only once the window has been shown and laid out; measured earlier, the
    // rectangles would be placeholders.
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    const QRect line = panel.connection_label->geometry();
    const QRect button = panel.settings_button->geometry();
    QWidget& body = *panel.connection_label->parentWidget();
    const QMargins margins = body.layout()->contentsMargins();
    QCOMPARE(line.width(), body.width() - margins.left() - margins.right());
    QVERIFY(button.top() >= line.bottom());
    // QRect::right() is the last column inside the rectangle, so a button that reaches the edge of
    // a 225-pixel body gives 224 and still passes.
    QVERIFY(button.right() < body.width());
    QVERIFY(button.width() > 0);
    // The findings keep room for a few rows: the page scrolls instead.
    QVERIFY(panel.issue_list->height() >= 8 * panel.issue_list->fontMetrics().lineSpacing());
}

// Creates the application object and runs the slots. The include below is needed because a
// Q_OBJECT class defined in a .cpp file gets its meta-object code from there.
QTEST_MAIN(TestWritingCoachPanel)
#include "test_writing_coach_panel.moc"
