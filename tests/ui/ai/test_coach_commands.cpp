// The writing coach through the window: the live check on the page, the AI review and the
// ideas against the fake service (painted in the real editor), results that arrive for a
// scene or book no longer open, the fixes and their undo steps, the preview and the refusals.

#include "ai/support/fake_ai_server.h"
#include "app/ai/writing_coach.h"
#include "app/core/number_format.h"
#include "app/ui/ai/writing_coach_panel.h"
#include "app/ui/editor/editor.h"
#include "app/ui/page/page_frame.h"
#include "app/ui/window/command_palette.h"
#include "app/ui/window/studio_tabs.h"
#include "ui/support/studio_fixture.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDialog>
#include <QDockWidget>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>

using namespace orvel;
using test::FakeAiServer;
using test::FakeReply;
using test::wave_ranges;

using Ranges = QList<QPair<int, int>>;

namespace {

// The 37 characters hold four local findings, at offsets that the tests rely on: 0-7 the
// misspelling, 8-13 the repeated word, 21-23 the space before the comma, 35-37 the doubled mark.
// Ends are exclusive. Changing a letter here shifts ranges in many checks. LONGER is built from
// this value, so it must stay below it.
const QString TYPED = QStringLiteral("Вообщем он он ответил ,что согласен!!");
// Long enough for ideas (40 characters at least).
const QString LONGER = TYPED + QStringLiteral(" Потом он ушёл домой.");
// One message for a late review, late ideas and a late failure alike.
const QString LATE = QStringLiteral("ИИ-редактор: ответ пришёл для другой сцены и не показан");

// A fingerprint of a file's contents, to show that nothing was written to it between two moments.
// The word "missing" cannot be mistaken for a digest.
QString sha256_of(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("missing");
    return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
}

// The studio as the author starts it: in its default mode, not shown.
struct Studio : test::StudioFixture {
    Studio() : StudioFixture(Options{.simple_mode = std::nullopt}) {}
    void open_project(const QString& folder) { studio->open_project(folder); }
    // Workers still running. Tests wait for this to reach zero when they need a reply to be fully
    // dealt with, since the page may stop being busy a little earlier.
    int workers() const { return studio->running_workers(); }
    QStatusBar* status_bar() { return window().statusBar(); }
    // Found by its visible title, so renaming the menu means changing it here as well.
    QMenu* ai_menu() {
        for (QAction* entry : window().menuBar()->actions()) {
            if (entry->menu() && entry->text() == QStringLiteral("ИИ")) return entry->menu();
        }
        return nullptr;
    }
};

// Hands out a reference to the page the window has already built; the page belongs to the window
// and lives as long as it.
WritingCoachPanel& coach_of(Studio& studio) { return *studio.page<WritingCoachPanel>(); }

// The palette's rows as "title|hint|SECTION" (the section as the palette heads its rows, in
// capitals), read from the dialog its command opens.
QStringList palette_rows(Studio& studio) {
    QStringList rows;
    // Queued before the command is triggered, because the palette is answered while trigger()
    // runs. By the time that call returns, `rows` is filled.
    studio.prompter->answers_dialog.append([&rows](QDialog& dialog) {
        // A cast to a reference throws if some other dialog opens, so a wrong dialog cannot pass
        // for an empty palette.
        auto& palette = dynamic_cast<CommandPalette&>(dialog);
        for (int i = 0; i < palette.list->count(); ++i) {
            // An item's text has the head on its first line, the title on the second and the hint
            // on the third. value() gives an empty string for a line that is not there, so a row
            // without a hint still has its three fields.
            const QStringList lines = palette.list->item(i)->text().split(u'\n');
            // The head is the section, then the badge a row may carry.
            rows << lines.value(1) + u'|' + lines.value(2) + u'|' + lines.value(0).section(QStringLiteral("  ·  "), 0, 0);
        }
    });
    studio.trigger(QStringLiteral("palette"));
    return rows;
}

// Looked up by object name, which is thus part of what the window must keep. The result is null if
// no such timer exists.
QTimer* proofread_timer(QMainWindow& window) { return window.findChild<QTimer*>(QStringLiteral("proofread_timer")); }

// The live check as a pause in typing runs it: its timer runs out.
void live_check(QMainWindow& window) {
    // Starting the timer with 0 makes it fire on the next turn of the event loop instead of after
    // the usual pause. It stops being active once it has fired, and that is what the wait looks
    // for. A failed check in here leaves this helper, not the test that called it.
    QTimer* timer = proofread_timer(window);
    QVERIFY(timer);
    timer->start(0);
    QTRY_VERIFY(!timer->isActive());
}


// Ranges as "start-end" with the end exclusive. A finding without a place in the text has -1 for
// both and reads "-1--1".
QStringList ranges_of(const WritingIssues& issues) {
    QStringList out;
    for (const WritingIssue& issue : issues) out << QStringLiteral("%1-%2").arg(issue.start).arg(issue.end);
    return out;
}

// Ids are "local-N" or "ai-N". For the service's findings N is the position in its reply, so gaps
// in the numbers show which ones were dropped.
QStringList ids_of(const WritingIssues& issues) {
    QStringList out;
    for (const WritingIssue& issue : issues) out << issue.id;
    return out;
}

// A book of one chapter with one scene per text; the first one opens.
QList<qint64> make_book(const QString& folder, const QStringList& texts) {
    QDir().mkpath(folder);
    // A storage of its own, closed on return, so that the book is complete on disk before the
    // window opens the same folder.
    Storage store(folder);
    const qint64 chapter = store.add_chapter(QStringLiteral("Первая"));
    QList<qint64> ids;
    // Scenes are titled "Сцена 1", "Сцена 2" and so on, and the ids come back in the order of the
    // texts. An empty list makes a book with a chapter and no scene.
    for (qsizetype i = 0; i < texts.size(); ++i) {
        ids << store.add_scene(chapter, QStringLiteral("Сцена %1").arg(i + 1));
        store.save_scene_content(ids.back(), texts[i]);
    }
    return ids;
}

// Reads the `ai` map, changes it and writes it back, so that other AI settings stay. Called before
// the book is opened, so the page starts with a service it can use.
void use_service(config::Settings& settings, const QString& base_url) {
    config::Json ai = settings.get_map("ai");
    ai["provider"] = "openai";
    ai["base_url"] = base_url.toStdString();
    ai["api_key"] = "sk-local";
    settings.set("ai", ai);
}

// One finding as the service words it. It carries a quote and no offsets: the program has to find
// the place in the scene by itself, which several tests below are about.
QJsonObject finding(const char* kind, const QString& quote, const QString& replacement, const QString& explanation,
                    const char* severity = "warning") {
    return QJsonObject{{"kind", kind}, {"severity", severity}, {"quote", quote}, {"replacement", replacement},
                       {"explanation", explanation}};
}

// The report is JSON packed as text into the content of an ordinary chat reply, so it is encoded
// twice. `delay_ms` holds the reply back and gives a test time to act while the request runs.
FakeReply review_reply(const QJsonArray& issues, int delay_ms = 0) {
    const QJsonObject report{{"summary", "Сцена живая."}, {"issues", issues}, {"next_steps", QJsonArray{"Добавить деталь"}}};
    FakeReply reply = FakeReply::chat(QString::fromUtf8(QJsonDocument(report).toJson(QJsonDocument::Compact)));
    reply.delay_ms = delay_ms;
    return reply;
}

// Three ideas in a fixed order. The sample is the sentence that gets inserted, so row 1 stands for
// "Тишина начинается.".
FakeReply ideas_reply(int delay_ms = 0) {
    QJsonArray ideas;
    for (const char* title : {"Погоня", "Тишина", "Гость"}) {
        ideas.append(QJsonObject{{"title", title},
                                 {"direction", QStringLiteral("%1: что будет дальше.").arg(QString::fromUtf8(title))},
                                 {"sample", QStringLiteral("%1 начинается.").arg(QString::fromUtf8(title))},
                                 {"risk", "Не затягивать."}});
    }
    FakeReply reply =
        FakeReply::chat(QString::fromUtf8(QJsonDocument(QJsonObject{{"suggestions", ideas}}).toJson(QJsonDocument::Compact)));
    reply.delay_ms = delay_ms;
    return reply;
}

// A window with the fake service configured and a book open at its first scene.
struct CoachStudio {
    Studio studio;
    FakeAiServer server;
    QList<qint64> scenes;

    explicit CoachStudio(const QStringList& texts = {TYPED}) {
        // The order matters: the service is set and the book written before the project is opened.
        // What was asked during opening is then forgotten, so that asked_line(0) in a test is the
        // first dialog of the test's own making.
        use_service(*studio.settings, server.local_url());
        scenes = make_book(studio.folder(QStringLiteral("Книга")), texts);
        studio.open_project(studio.folder(QStringLiteral("Книга")));
        studio.prompter->asked.clear();
    }
    // Reads the scene from the storage and not from the editor, which shows whether a change has
    // been saved. The scene must exist.
    QString stored(qint64 scene_id) {
        return studio.store()->scene(scene_id)->text(QStringLiteral("content"));
    }
};

// The quote is cut from `text` at the given range, so the fix fits as long as the editor holds the
// same text. Passing another text makes a stale fix on purpose. The id comes from the start, so
// fixes in one list need different starts.
WritingIssue local_fix(const QString& text, qint64 start, qint64 end, const QString& replacement) {
    WritingIssue issue;
    issue.id = QStringLiteral("local-%1").arg(start);
    issue.source = QStringLiteral("local");
    issue.kind = QStringLiteral("grammar");
    issue.severity = QStringLiteral("error");
    issue.quote = text.mid(start, end - start);
    issue.replacement = replacement;
    issue.explanation = QStringLiteral("Пояснение.");
    issue.start = start;
    issue.end = end;
    return issue;
}

}  // namespace

// There is no shared fixture: every test builds a window of its own, with its own settings and
// folders, so the order of the tests does not matter.
class TestCoachCommands : public QObject {
    Q_OBJECT

private slots:
    void menu_palette_and_page();
    void typing_fills_the_page_and_fixes_undo_one_by_one();
    void quick_check_counts_data();
    void quick_check_counts();
    void review_is_painted_with_local_findings_first();
    void review_is_anchored_on_the_text_typed_meanwhile();
    void late_results_change_nothing_data();
    void late_results_change_nothing();
    void failure_keeps_the_list();
    void apply_one_refuses_a_changed_fragment();
    void apply_all_from_the_end_data();
    void apply_all_from_the_end();
    void ideas_and_the_opening_sentence();
    void short_scenes_are_refused_data();
    void short_scenes_are_refused();
    void size_line_and_preview_show_the_request();
};

void TestCoachCommands::menu_palette_and_page() {
    Studio studio;
    QStringList menu;
    // Separators are written as a dash, so the comparison below also shows that none stands among
    // the first three entries.
    for (QAction* action : studio.ai_menu()->actions()) menu << (action->isSeparator() ? QStringLiteral("—") : action->text());
    QCOMPARE(menu.mid(0, 3), QStringList({"Настройки ИИ…", "Проверить открытую сцену", "Что написать дальше"}));
    // A window action: the shortcut works while the menu bar is hidden.
    QAction* review = studio.ai_menu()->actions().at(1);
    QCOMPARE(review->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+I")));
    QVERIFY(studio.window().actions().contains(review));
    // No project is open yet, so the command answers with a notice and sends nothing.
    review->trigger();
    QCOMPARE(studio.asked_line(0), QStringLiteral("information|ИИ|Сначала откройте проект книги."));

    const QStringList palette = palette_rows(studio);
    // Finds the quick check first and then expects the two AI commands directly after it: their
    // order and adjacency are tested, not their place in the whole palette.
    const qsizetype quick = palette.indexOf(QStringLiteral("Быстрая проверка сцены|Орфография и пунктуация без интернета|РЕДАКТУРА"));
    QVERIFY(quick >= 0);
    QCOMPARE(palette.mid(quick + 1, 2),
             QStringList({"ИИ-проверка открытой сцены|Орфография, стиль и логика с выделением|РЕДАКТУРА",
                          "Что написать дальше|Три направления продолжения от ИИ|РЕДАКТУРА"}));
    // The page is built, so the navigator and the palette list it.
    QVERIFY(studio.tabs()->indexOf(&coach_of(studio)) >= 0);
    // The hint between title and section is left open; just the page's title and its section are
    // fixed.
    QVERIFY(std::any_of(palette.cbegin(), palette.cend(), [](const QString& line) {
        return line.startsWith(QStringLiteral("ИИ-правки|")) && line.endsWith(QStringLiteral("|РАЗДЕЛЫ"));
    }));
}

void TestCoachCommands::quick_check_counts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("counts");
    // Gives n words and one full stop, so the sentence count stays at 1 while the word count
    // varies.
    const auto words = [](int n) { return QStringList(n, QStringLiteral("дом")).join(u' ') + u'.'; };
    // The numbers cover the Russian plural forms: 1 and 21 take the singular, 3 the form for few,
    // 5 and 11 the form for many. 11 ends in 1 and still must not take the singular. The line
    // break in front of the expected text keeps "1 слово" from matching inside "21 слово".
    QTest::newRow("1 and 1") << words(1) << QStringLiteral("\n1 слово · 1 предложение · ");
    QTest::newRow("3 and 2") << QStringLiteral("Дом стоял. Тишина.") << QStringLiteral("\n3 слова · 2 предложения · ");
    QTest::newRow("5 and 5") << QStringLiteral("Раз. Два. Три. Четыре. Пять.")
                             << QStringLiteral("\n5 слов · 5 предложений · ");
    QTest::newRow("11") << words(11) << QStringLiteral("\n11 слов · 1 предложение · ");
    QTest::newRow("21") << words(21) << QStringLiteral("\n21 слово · 1 предложение · ");
}

void TestCoachCommands::quick_check_counts() {
    QFETCH(QString, text);
    QFETCH(QString, counts);
    // Opens with a short text and replaces it, so the counts must come from a check after the edit
    // and not from the one after loading.
    CoachStudio coach({QStringLiteral("Начало.")});
    WritingCoachPanel& page = coach_of(coach.studio);
    coach.studio.editor().selectAll();
    // Inserting over the selection replaces the whole scene. textCursor() returns a copy, but the
    // edit goes to the shared document.
    coach.studio.editor().textCursor().insertText(text);
    // The summary holds other lines as well, hence contains(). The wait covers the pause after
    // typing; on failure the label's actual text is printed.
    QTRY_VERIFY2_WITH_TIMEOUT(page.summary_label->text().contains(counts), qPrintable(page.summary_label->text()), 3000);
}

// Follows one scene from typing through the list and the fixes to undo. Each stage relies on the
// one before it, down to the two undo steps at the end.
void TestCoachCommands::typing_fills_the_page_and_fixes_undo_one_by_one() {
    CoachStudio coach({QStringLiteral("Начало.")});
    Studio& studio = coach.studio;
    WritingCoachPanel& page = coach_of(studio);
    studio.editor().selectAll();
    studio.editor().textCursor().insertText(TYPED);
    QTRY_COMPARE_WITH_TIMEOUT(page.issue_list->count(), 4, 3000);
    QCOMPARE(wave_ranges(studio.editor()), QStringList({"0-7", "8-13", "21-23", "35-37"}));
    // The six words are counted with the repeated "он", and the doubled mark ends a single
    // sentence.
    QCOMPARE(page.summary_label->text(),
             QStringLiteral("Без интернета: частые опечатки, повторы, пробелы и пунктуация. Полная словарная и логическая "
                            "проверка — по кнопке ИИ.\n6 слов · 1 предложение · чтение ~1 мин.\n"
                            "Локально: замечаний 4, выделено в тексте 4."));
    // A pause in typing selects nothing: the next keystroke must not overwrite a word.
    QVERIFY(!studio.editor().textCursor().hasSelection());
    QCOMPARE(page.apply_all_button->full_text(), QStringLiteral("Исправить всё очевидное (4)"));

    // Choosing a row selects its range in the editor: row 1 is 8-13, both words of the repetition.
    page.issue_list->setCurrentRow(1);
    QCOMPARE(studio.editor().textCursor().selectedText(), QStringLiteral("он он"));

    page.apply_all_button->click();
    QCOMPARE(studio.editor().toPlainText(), QStringLiteral("В общем он ответил, что согласен!"));
    // The storage already has the corrected text, without a separate save by the test.
    QCOMPARE(coach.stored(coach.scenes[0]), QStringLiteral("В общем он ответил, что согласен!"));
    QCOMPARE(studio.status_bar()->currentMessage(), QStringLiteral("Применено исправлений: 4. Ctrl+Z отменит последнее."));
    // The author stays on this page although the editor changed. The list is empty because the
    // corrected text has no findings left.
    QCOMPARE(studio.tabs()->currentWidget(), &page);
    QCOMPARE(page.issue_list->count(), 0);
    // One snapshot before the fixes: the typed text is in the history.
    QCOMPARE(studio.store()->history_document(studio.store()->scene_history(coach.scenes[0]).first().integer("id")).content,
             TYPED);

    // Every fix is an undo step of its own. They were applied from the end of the text towards its
    // start, so the first undo brings back "Вообщем" and the second the repeated "он", while the
    // comma and the mark stay corrected.
    QTest::keyClick(&studio.editor(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(studio.editor().toPlainText(), QStringLiteral("Вообщем он ответил, что согласен!"));
    QTest::keyClick(&studio.editor(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(studio.editor().toPlainText(), QStringLiteral("Вообщем он он ответил, что согласен!"));
}

void TestCoachCommands::review_is_painted_with_local_findings_first() {
    CoachStudio coach;
    Studio& studio = coach.studio;
    WritingCoachPanel& page = coach_of(studio);
    // Each finding tests one rule. "Вообщем" and "он он" fall on local findings and are dropped;
    // the logic finding at 11-21 overlaps 8-13 and stays; "согласен" stands free at 27-35; "в
    // Твери" is not in the scene. The delay leaves time to look at the busy state.
    coach.server.script("/v1/chat/completions",
                        review_reply({finding("spelling", "Вообщем", "В общем", "Пишется раздельно."),
                                      finding("logic", "он ответил", "", "Раньше он молчал весь день."),
                                      finding("style", "согласен", "был согласен", "Слабый <b>глагол</b>.", "tip"),
                                      finding("grammar", "он он", "он", "Повтор."),
                                      finding("style", "в Твери", "", "Нет такого места.")},
                                     300));
    // Hidden first, to show that starting a review brings the dock back and turns to this page.
    studio.studio_dock()->hide();
    studio.trigger(QStringLiteral("ai_scene_review"));
    QVERIFY(page.busy());
    QCOMPARE(page.connection_label->text(), QStringLiteral("ИИ проверяет сцену и сверяет логику книги…"));
    QVERIFY(!page.review_button->isEnabled());
    QVERIFY(!studio.studio_dock()->isHidden());
    QCOMPARE(studio.tabs()->currentWidget(), &page);
    // The live check left pending by the opening is stopped, since it would put its own list on
    // the page while the review runs.
    QVERIFY(!proofread_timer(studio.window())->isActive());

    QTRY_VERIFY_WITH_TIMEOUT(!page.busy(), 5000);
    const WritingIssues shown = page.shown_issues();
    // Local findings win where they overlap; the logic finding stays even so.
    QCOMPARE(ids_of(shown), QStringList({"local-0", "local-1", "local-2", "local-3", "ai-1", "ai-2", "ai-4"}));
    QCOMPARE(ranges_of(shown), QStringList({"0-7", "8-13", "21-23", "35-37", "11-21", "27-35", "-1--1"}));
    QCOMPARE(wave_ranges(studio.editor()), QStringList({"0-7", "8-13", "21-23", "35-37", "11-21", "27-35"}));
    // The counts differ on purpose. The service sent 5 findings, but two gave way to local ones: 4
    // + 3 = 7 are shown. One of those has no place in the text, so 6 are painted.
    QCOMPARE(page.summary_label->text(), QStringLiteral("Сцена живая.\nЛокально: 4 · ИИ: 5.\nДальше: Добавить деталь\n"
                                                        "ИИ: замечаний 7, выделено в тексте 6."));
    QCOMPARE(studio.status_bar()->currentMessage(), QStringLiteral("ИИ-редактор: замечаний 7"));
    // Item 5 is "ai-2", after four local findings and "ai-1". Tooltips can render rich text, so
    // the service's markup has to arrive escaped.
    QVERIFY(page.issue_list->item(5)->toolTip().contains(QStringLiteral("Слабый &lt;b&gt;глагол&lt;/b&gt;.")));
    QCOMPARE(page.connection_label->text(), QStringLiteral("ИИ подключён. Текст отправляется только после нажатия кнопки."));
    QTRY_VERIFY(studio.workers() == 0);

    // value(0) gives an empty record if nothing was sent, so the checks below fail instead of
    // reading past the list.
    const test::RecordedRequest request = coach.server.requests().value(0);
    QCOMPARE(request.json().value(QStringLiteral("max_tokens")).toInt(), REVIEW_REPLY_TOKENS);
    QCOMPARE(request.json().value(QStringLiteral("messages")).toArray().at(0).toObject().value("content").toString(),
             REVIEW_SYSTEM);

    // Typing afterwards brings the local list back at the next pause.
    studio.editor().moveCursor(QTextCursor::End);
    studio.editor().insertPlainText(QStringLiteral(" Да."));
    // The added words bring no finding of their own, so the same four local ones come back and the
    // three from the service are gone.
    QTRY_COMPARE_WITH_TIMEOUT(ids_of(page.shown_issues()), QStringList({"local-0", "local-1", "local-2", "local-3"}), 3000);
}

void TestCoachCommands::review_is_anchored_on_the_text_typed_meanwhile() {
    CoachStudio coach;
    Studio& studio = coach.studio;
    // The delay keeps the reply back long enough for the edit below to happen while the request
    // runs.
    coach.server.script("/v1/chat/completions",
                        review_reply({finding("style", "согласен", "рад", "Слабо."), finding("logic", "ответил", "", "Кто?")}, 800));
    studio.trigger(QStringLiteral("ai_scene_review"));
    // The request must have left with the old text before the scene changes; otherwise the service
    // would simply be sent the new one.
    QVERIFY(coach.server.wait_for_requests(1));
    // The author goes on writing before the reply: the same word now also stands earlier.
    QTextCursor start(studio.editor().document());
    // Adds 20 characters at the very start. The word the review means moves from 27-35 to 47-55,
    // and a copy of it now stands at 10-18, where a plain search from the beginning would stop.
    start.insertText(QStringLiteral("Он не был согласен. "));
    // A local check at the pause in typing shows its list first; the review's comes after.
    QTRY_VERIFY_WITH_TIMEOUT(studio.workers() == 0, 5000);
    const QString text = studio.editor().toPlainText();
    WritingIssues ai;
    // Local findings are in the list too and may cover other parts, so just those of the service
    // are compared.
    for (const WritingIssue& issue : coach_of(studio).shown_issues()) {
        if (issue.source == QLatin1String("ai")) ai << issue;
    }
    QCOMPARE(ids_of(ai), QStringList({"ai-0", "ai-1"}));
    // The finding must have moved along with its word: 47 is right, 10 would be the newly typed
    // copy.
    QCOMPARE(ai[0].start, text.lastIndexOf(QStringLiteral("согласен")));
    QCOMPARE(text.mid(ai[0].start, ai[0].end - ai[0].start), QStringLiteral("согласен"));
    QCOMPARE(text.mid(ai[1].start, ai[1].end - ai[1].start), QStringLiteral("ответил"));
}

// `status` is the HTTP status of the reply. With 500 the failure itself comes late, and it must be
// passed over with the same message as a late success.
void TestCoachCommands::late_results_change_nothing_data() {
    QTest::addColumn<bool>("ideas");
    QTest::addColumn<bool>("close_book");
    QTest::addColumn<int>("status");
    QTest::newRow("review, other scene") << false << false << 200;
    QTest::newRow("review, book closed") << false << true << 200;
    QTest::newRow("ideas, other scene") << true << false << 200;
    QTest::newRow("failure, book closed") << false << true << 500;
}

void TestCoachCommands::late_results_change_nothing() {
    QFETCH(bool, ideas);
    QFETCH(bool, close_book);
    QFETCH(int, status);
    // Contains both "согласен" and "Пётр", the quotes of the scripted review. A review wrongly
    // applied to this scene would therefore find places to paint and be noticed.
    const QString other = QStringLiteral("Вечером пришёл Пётр и сел у окна, согласен на всё.");
    // The first scene has 58 characters, enough for the ideas request to be accepted.
    CoachStudio coach({LONGER, other});
    Studio& studio = coach.studio;
    WritingCoachPanel& page = coach_of(studio);
    FakeReply reply = ideas ? ideas_reply(700)
                            : review_reply({finding("style", "согласен", "рад", "Слабо."),
                                            finding("logic", "Пётр", "", "Он же уехал.")},
                                           700);
    reply.status = status;
    coach.server.script("/v1/chat/completions", reply);
    if (ideas) {
        studio.trigger(QStringLiteral("ai_continuations"));
    } else {
        studio.trigger(QStringLiteral("ai_scene_review"));
    }
    QVERIFY(page.busy());
    // The scene or book is left only after the request is out, so the reply is bound to arrive for
    // something no longer open.
    QVERIFY(coach.server.wait_for_requests(1));
    const QString db = QDir(coach.studio.folder(QStringLiteral("Книга"))).filePath(QStringLiteral("book.db"));
    if (close_book) {
        QVERIFY(studio.studio->close_project());
    } else {
        studio.context().open_scene(coach.scenes[1]);
        QCOMPARE(studio.session().open_scene(), coach.scenes[1]);
        // Lets the live check of the newly opened scene finish first. Its list and waves would
        // otherwise appear after the snapshot below and look like the work of the late reply.
        QTRY_VERIFY_WITH_TIMEOUT(!proofread_timer(studio.window())->isActive(), 3000);
    }
    // The state to hold on to: the database file, the list and the painted ranges, taken while the
    // reply is still on its way.
    const QString before = sha256_of(db);
    const WritingIssues shown = page.shown_issues();
    const QStringList waves = wave_ranges(studio.editor());

    QTRY_VERIFY_WITH_TIMEOUT(studio.workers() == 0, 5000);
    QCOMPARE(studio.status_bar()->currentMessage(), LATE);
    // The page must leave its busy state even when the result is thrown away, or no further
    // request could be started.
    QVERIFY(!page.busy());
    QCOMPARE(page.shown_issues(), shown);
    QCOMPARE(page.idea_list->count(), 0);
    QCOMPARE(wave_ranges(studio.editor()), waves);
    // An identical digest means that the late reply caused no write to the book.
    QCOMPARE(sha256_of(db), before);
    // These checks need an open book: the stored texts are read through the window's storage, and
    // a review needs an open scene.
    if (!close_book) {
        QCOMPARE(studio.editor().toPlainText(), other);
        QCOMPARE(coach.stored(coach.scenes[0]), LONGER);
        QCOMPARE(coach.stored(coach.scenes[1]), other);
        QVERIFY(page.review_button->isEnabled());
    }
}

void TestCoachCommands::failure_keeps_the_list() {
    CoachStudio coach;
    Studio& studio = coach.studio;
    WritingCoachPanel& page = coach_of(studio);
    // Waits for the local list first, so that there is something the failure could wipe out.
    QTRY_COMPARE_WITH_TIMEOUT(page.issue_list->count(), 4, 3000);
    coach.server.script("/v1/chat/completions", FakeReply::json("{\"error\":\"down\"}", 500));
    studio.trigger(QStringLiteral("ai_scene_review"));
    QTRY_VERIFY_WITH_TIMEOUT(!page.busy(), 5000);
    // Compares the beginning alone; what follows is the wording of the error itself.
    QVERIFY(page.summary_label->text().startsWith(QStringLiteral("Ошибка ИИ: ")));
    QCOMPARE(studio.status_bar()->currentMessage(), QStringLiteral("ИИ-редактор: запрос не выполнен"));
    // The error takes over the summary and leaves the earlier findings, their waves and the text
    // as they were.
    QCOMPARE(page.issue_list->count(), 4);
    QCOMPARE(wave_ranges(studio.editor()), QStringList({"0-7", "8-13", "21-23", "35-37"}));
    QCOMPARE(studio.editor().toPlainText(), TYPED);
}

void TestCoachCommands::apply_one_refuses_a_changed_fragment() {
    CoachStudio coach;
    Studio& studio = coach.studio;
    WritingCoachPanel& page = coach_of(studio);
    coach.server.script("/v1/chat/completions",
                        review_reply({finding("style", "СОГЛАСЕН", "рад", "Слабо."),
                                      finding("style", "ответил", "сказал", "Точнее.")}));
    studio.trigger(QStringLiteral("ai_scene_review"));
    QTRY_VERIFY_WITH_TIMEOUT(!page.busy(), 5000);
    // The row is looked up by id, since local findings come first in the list. A dropped finding
    // would give -1 and stop the test on the next line.
    const int upper = int(ids_of(page.shown_issues()).indexOf(QStringLiteral("ai-0")));
    QVERIFY(upper >= 0);
    // Anchored without regard to case, so offered, and refused: the range holds other letters.
    page.issue_list->setCurrentRow(upper);
    QVERIFY(page.apply_button->isEnabled());
    page.apply_button->click();
    QCOMPARE(coach.studio.asked_line(0), QStringLiteral("warning|Замена не применена|Фрагмент уже изменился. "
                                                         "Запустите проверку сцены ещё раз."));
    QCOMPARE(studio.editor().toPlainText(), TYPED);
    // The refusal comes before the document is touched: no undo step exists, not even an empty
    // one.
    QVERIFY(!studio.editor().document()->isUndoAvailable());

    // Here the quote matches the text letter for letter at 14-21, so this fix goes through.
    page.issue_list->setCurrentRow(int(ids_of(page.shown_issues()).indexOf(QStringLiteral("ai-1"))));
    page.apply_button->click();
    QCOMPARE(studio.editor().toPlainText(), QStringLiteral("Вообщем он он сказал ,что согласен!!"));
    // A single fix is saved at once, as the fixes applied together are.
    QCOMPARE(coach.stored(coach.scenes[0]), studio.editor().toPlainText());
    QCOMPARE(studio.status_bar()->currentMessage(), QStringLiteral("Исправление применено. Ctrl+Z отменит его."));
    // The local check ran again and replaced the AI list.
    QCOMPARE(ids_of(page.shown_issues()), QStringList({"local-0", "local-1", "local-2", "local-3"}));
    // One undo takes the fix back whole, removal and insertion together.
    studio.editor().undo();
    QCOMPARE(studio.editor().toPlainText(), TYPED);
}

void TestCoachCommands::apply_all_from_the_end_data() {
    QTest::addColumn<Ranges>("ranges");
    QTest::addColumn<int>("applied");
    // Taken from the end, 12-20 goes in first; 10-15 reaches into it and is skipped, so one fix is
    // applied.
    QTest::newRow("overlap") << Ranges{{10, 15}, {12, 20}} << 1;
    // Ends are exclusive: 10-12 stops before the character where 12-15 begins, so the two do not
    // overlap and both go in.
    QTest::newRow("adjacent") << Ranges{{10, 12}, {12, 15}} << 2;
}

void TestCoachCommands::apply_all_from_the_end() {
    // The alias is needed here: the comma inside the pair's type would split it into two macro
    // arguments.
    QFETCH(Ranges, ranges);
    QFETCH(int, applied);
    // Every letter occurs once, so a replacement that lands one position off shows in the
    // comparison.
    const QString text = QStringLiteral("абвгдеёжзийклмнопрстуфхцчшщ");
    CoachStudio coach({text});
    Studio& studio = coach.studio;
    WritingIssues fixes;
    // The replacement names its own start, such as "[12]", and differs in length from most ranges.
    // Applied from the front, it could shift the ranges that follow.
    for (const auto& [start, end] : ranges) fixes << local_fix(text, start, end, QStringLiteral("[%1]").arg(start));
    // Sends the page's signal by hand, because ranges like these would not come from a real check.
    // What is tested is the window's handling of the list.
    emit coach_of(studio).apply_all_requested(fixes);
    QCOMPARE(studio.status_bar()->currentMessage(),
             QStringLiteral("Применено исправлений: %1. Ctrl+Z отменит последнее.").arg(applied));
    QString expected = text;
    QStringList steps{expected};
    // Repeats the expected work from the last range backwards. Every new state goes to the front,
    // so steps[0] is the final text and steps[applied] the original.
    for (qsizetype i = ranges.size() - 1; i >= ranges.size() - applied; --i) {
        expected.replace(ranges[i].first, ranges[i].second - ranges[i].first, QStringLiteral("[%1]").arg(ranges[i].first));
        steps.prepend(expected);
    }
    QCOMPARE(studio.editor().toPlainText(), expected);
    QCOMPARE(coach.stored(coach.scenes[0]), expected);
    // Undo number k must lead to steps[k]: one fix back at a time, ending with the untouched text.
    for (int undo = 1; undo <= applied; ++undo) {
        QTest::keyClick(&studio.editor(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(studio.editor().toPlainText(), steps.at(undo));
    }

    // Nothing left to fix where it was: a warning and no change.
    coach.studio.prompter->asked.clear();
    // The quote is cut from another text, so it reads "xxxxx" while the editor holds different
    // letters at 10-15. The undo steps above have already restored the original scene.
    emit coach_of(studio).apply_all_requested({local_fix(QStringLiteral("xxxxxxxxxxxxxxxxxxxx"), 10, 15, "y")});
    QCOMPARE(coach.studio.asked_line(0),
             QStringLiteral("warning|Исправления не применены|Текст уже изменился. Запустите проверку сцены ещё раз."));
    QCOMPARE(studio.editor().toPlainText(), text);
}

void TestCoachCommands::ideas_and_the_opening_sentence() {
    CoachStudio coach({LONGER});
    Studio& studio = coach.studio;
    WritingCoachPanel& page = coach_of(studio);
    coach.server.script("/v1/chat/completions", ideas_reply(200));
    studio.trigger(QStringLiteral("ai_continuations"));
    QCOMPARE(page.connection_label->text(), QStringLiteral("ИИ ищет три разных продолжения сцены…"));
    // The local check after the load shows its list; the request still runs, so the page
    // stays busy and offers no second one.
    live_check(studio.window());
    // The same four local findings as in the shorter text: the sentence added to it has none.
    QCOMPARE(page.issue_list->count(), 4);
    QVERIFY(page.busy());
    QVERIFY(!page.continuation_button->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!page.busy(), 5000);
    QCOMPARE(page.idea_list->count(), 3);
    // Tab 1 holds the ideas; the page turns to it by itself when they arrive.
    QCOMPARE(page.tabs->currentIndex(), 1);
    QCOMPARE(studio.status_bar()->currentMessage(), QStringLiteral("ИИ предложил три направления продолжения"));
    // Ideas have a reply limit of their own, apart from that of the review.
    QCOMPARE(coach.server.requests().value(0).json().value(QStringLiteral("max_tokens")).toInt(),
             CONTINUATION_REPLY_TOKENS);

    // After a full stop a space goes first; after a line break none.
    studio.editor().moveCursor(QTextCursor::End);
    page.idea_list->setCurrentRow(1);
    page.insert_button->click();
    // The scene ends in a full stop, so a space is put before the inserted sentence.
    QCOMPARE(studio.editor().toPlainText(), LONGER + QStringLiteral(" Тишина начинается."));
    QCOMPARE(coach.stored(coach.scenes[0]), studio.editor().toPlainText());
    QCOMPARE(studio.status_bar()->currentMessage(), QStringLiteral("Стартовая фраза вставлена. Ctrl+Z отменит её."));
    studio.editor().insertPlainText(QStringLiteral("\n"));
    // Sent as a signal to give the text blank edges. They are trimmed, and after the line break no
    // space is added in front.
    emit page.continuation_insert_requested(QStringLiteral("  Гость начинается.  "));
    QVERIFY(studio.editor().toPlainText().endsWith(QStringLiteral("начинается.\nГость начинается.")));
    // A new cursor stands at position 0, where there is no character before it to separate from.
    QTextCursor at_start(studio.editor().document());
    studio.editor().setTextCursor(at_start);
    emit page.continuation_insert_requested(QStringLiteral("Утро."));
    // No space is added in front at the start of the scene, and none behind the sentence either.
    QVERIFY(studio.editor().toPlainText().startsWith(QStringLiteral("Утро.Вообщем")));
    // Nothing but spaces is nothing to insert: the beginning stays as it was.
    emit page.continuation_insert_requested(QStringLiteral("   "));
    QVERIFY(studio.editor().toPlainText().startsWith(QStringLiteral("Утро.Вообщем")));
}

// The bounds differ by command: 30 characters are enough for a review and too few for ideas. An
// empty `asked` marks the row where the request must go out. An empty list of texts makes a book
// without a scene.
void TestCoachCommands::short_scenes_are_refused_data() {
    QTest::addColumn<bool>("ideas");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("asked");
    const QString fifteen = QStringLiteral("Дождь шёл всю н");
    const QString thirty = QStringLiteral("Дождь шёл всю ночь. Дождь шёл ");
    QTest::newRow("review, no scene") << false << QStringList() << "information|ИИ-редактор|Сначала откройте сцену.";
    // The blanks at the edges bring the text to 19 characters, but they do not count towards the
    // minimum.
    QTest::newRow("review, 15") << false << QStringList{"  " + fifteen + "\n\n"}
                                << "information|ИИ-редактор|Напишите хотя бы одно полное предложение.";
    QTest::newRow("review, 30") << false << QStringList{thirty} << "";
    QTest::newRow("ideas, no scene") << true << QStringList() << "information|Продолжение сцены|Сначала откройте сцену.";
    QTest::newRow("ideas, 30") << true << QStringList{thirty}
                               << "information|Продолжение сцены|В сцене пока слишком мало текста для контекста.";
}

void TestCoachCommands::short_scenes_are_refused() {
    QFETCH(bool, ideas);
    QFETCH(QStringList, texts);
    QFETCH(QString, asked);
    CoachStudio coach(texts);
    // A review without findings, for the one row that reaches the service; refused rows leave it
    // unused.
    coach.server.script("/v1/chat/completions", review_reply({}));
    if (ideas) {
        coach.studio.trigger(QStringLiteral("ai_continuations"));
    } else {
        coach.studio.trigger(QStringLiteral("ai_scene_review"));
    }
    // The accepted case: no dialog, and the request arrives. The worker is waited for so that the
    // window is not torn down under a running one.
    if (asked.isEmpty()) {
        QVERIFY(coach.studio.prompter->asked.isEmpty());
        QVERIFY(coach.server.wait_for_requests(1));
        QTRY_VERIFY_WITH_TIMEOUT(coach.studio.workers() == 0, 5000);
        return;
    }
    // Exactly one notice, and no worker right after the command: the refusal happens before
    // anything is started.
    QCOMPARE(coach.studio.prompter->asked.size(), 1);
    QCOMPARE(coach.studio.asked_line(0), asked);
    QVERIFY(coach.studio.workers() == 0);
    QVERIFY(!coach_of(coach.studio).busy());
}

void TestCoachCommands::size_line_and_preview_show_the_request() {
    // The second scene gives the request some book context besides the open scene.
    CoachStudio coach({TYPED, QStringLiteral("Вторая сцена о Петре.")});
    Studio& studio = coach.studio;
    WritingCoachPanel& page = coach_of(studio);
    // Composes the expected request with the program's own builders and the default limit and
    // flags, so the page is compared with the real request instead of a fixed text.
    const QString context = build_book_context(*studio.store(), coach.scenes[0], DEFAULT_CONTEXT_LIMIT, DEFAULT_FLAGS);
    const QString prompt = build_review_prompt(context, QStringLiteral("Первая"), QStringLiteral("Сцена 1"), TYPED);
    // Four characters to a token, rounded down, over the prompt and the system instruction
    // together. The share set against 24 000 counts the prompt alone, which is why the two figures
    // do not match.
    const QString tokens =
        plural_count((prompt.size() + REVIEW_SYSTEM.size()) / 4, u"токен", u"токена", u"токенов");
    QCOMPARE(page.size_label->text(), QStringLiteral("ИИ увидит: %1 / 24 000 знаков · весь запрос ~%2")
                                          .arg(grouped(prompt.size()), tokens));

    QString label;
    QString shown;
    // Queued before the click, since the dialog is answered while click() runs. The texts are kept
    // for the comparisons after it.
    coach.studio.prompter->answers_dialog << [&](QDialog& dialog) {
        label = dialog.findChild<QLabel*>()->text();
        shown = dialog.findChild<QPlainTextEdit*>()->toPlainText();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Что увидит ИИ-редактор"));
        QCOMPARE(dialog.size(), QSize(860, 660));
        // Closes the dialog the way the author would dismiss it; the preview asks for no decision.
        dialog.reject();
    };
    page.preview_button->click();
    QCOMPARE(label, QStringLiteral("Открытая сцена и выбранные материалы книги: %1 из 24 000 знаков. Весь запрос: "
                                   "примерно %2. API-ключ, резервные копии и другие файлы не передаются.")
                        .arg(grouped(prompt.size()), tokens));
    QCOMPARE(shown, QStringLiteral("СИСТЕМНАЯ ИНСТРУКЦИЯ:\n") + REVIEW_SYSTEM + QStringLiteral("\n\nЗАПРОС:\n") + prompt);

    // A smaller limit saved in the settings shows at the next check.
    config::Json ai = coach.studio.settings->get_map("ai");
    // Below the lowest limit allowed, so the line shows 6 000 and not 1 000.
    ai["context_max_chars"] = 1000;
    coach.studio.settings->set("ai", ai);
    // Saving the setting does not redraw the line by itself here; the check that follows brings it
    // up to date.
    live_check(studio.window());
    QVERIFY(page.size_label->text().contains(QStringLiteral(" / 6 000 знаков")));

    QVERIFY(studio.studio->close_project());
    coach.studio.prompter->asked.clear();
    // The signal is sent directly, so this does not depend on whether the button can be clicked
    // without a book. The window has to answer with a notice instead of building a request from a
    // closed one.
    emit page.context_preview_requested();
    QCOMPARE(coach.studio.asked_line(0), QStringLiteral("information|Контекст ИИ|Сначала откройте сцену."));
}

// Supplies main() and runs the slots above; the .moc include must follow because the Q_OBJECT
// class is defined in this .cpp.
QTEST_MAIN(TestCoachCommands)
#include "test_coach_commands.moc"
