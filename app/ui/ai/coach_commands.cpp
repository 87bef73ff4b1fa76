/*
 * Checks the open scene with a local analysis, sends it to the AI for a review or for ideas, and
 * applies the chosen fixes in the editor. Scene and settings signals start the work, and the coach
 * page only asks and shows. Findings live in `_writing_issues`; whichever check ran last fills it,
 * then it is painted in the editor and handed to the page if that is built. AI requests are put
 * together on the GUI thread, run in a worker on copies, and come back to handlers that first make
 * sure the same book and scene are still open.
 */
#include "app/ui/ai/coach_commands.h"

#include "app/ai/ai_client.h"
#include "app/ai/book_memory.h"
#include "app/ai/writing_coach.h"
#include "app/config/settings.h"
#include "app/config/user_error.h"
#include "app/core/number_format.h"
#include "app/core/sqlite_db.h"
#include "app/core/storage.h"
#include "app/ui/ai/ai_commands.h"
#include "app/ui/ai/writing_coach_panel.h"
#include "app/ui/editor/editor.h"
#include "app/ui/page/book_session.h"
#include "app/ui/page/command_table.h"
#include "app/ui/page/labels.h"
#include "app/ui/page/page_prompter.h"
#include "app/ui/page/prompter.h"
#include "app/ui/page/studio_context.h"
#include "app/ui/page/studio_page.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLabel>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>

Q_LOGGING_CATEGORY(lcCoach, "app.ui.coach")

namespace orvel {

namespace {

const QString COACH_TITLE = QStringLiteral("ИИ-редактор");
const QString CONTINUATION_TITLE = QStringLiteral("Продолжение сцены");
const QString NO_SCENE = QStringLiteral("Сначала откройте сцену.");
const QString LATE_RESULT = QStringLiteral("ИИ-редактор: ответ пришёл для другой сцены и не показан");
// Both minimums are compared with the trimmed scene text, counted in QString characters. The
// comparison is `<`, so a scene of exactly 20 characters goes to review, while ideas need at least
// 40.
constexpr int REVIEW_MIN_CHARS = 20;
constexpr int CONTINUATION_MIN_CHARS = 40;

// The coach page when it is built; the steps that only push state into it skip it otherwise
// (a new page is given that state when the pages are made).
WritingCoachPage* coach_page(StudioContext& context) { return context.page<WritingCoachPage>(false); }

// Read from the settings at each call rather than cached, so a change takes effect at the next
// edit or scene load. Without a stored value, live proofreading counts as on.
bool live_proofreading(StudioContext& context) {
    return config::json_bool(config::json_member(context.settings().get_map("editor_assistance"), "live_proofreading"),
                             true);
}

// The decoder's complaint about a worker's JSON result, empty when it reads.
QString json_complaint(const QString& payload) {
    // Both result handlers call this before `from_json`, so text that does not parse, an empty
    // string included, becomes an error on the page. Only the syntax is checked: well-formed JSON
    // with unexpected members passes.
    QJsonParseError error;
    QJsonDocument::fromJson(payload.toUtf8(), &error);
    return error.error == QJsonParseError::NoError ? QString() : error.errorString();
}

// Maps offsets of the text a service read onto the text as it is now, for one stretch of
// typing: offsets before the changed stretch stay, offsets after it move with it, offsets
// inside it stay where they were (the quote is then searched for near there).
class OffsetShift {
public:
    // The two texts are compared from both ends, and whatever lies between the common prefix and
    // the common suffix is the changed stretch. For "a cat sat" turned into "a big cat sat", the
    // prefix is 2, the suffix 7 and the delta +4.
    OffsetShift(const QString& sent, const QString& now) : sent_size_(sent.size()), delta_(now.size() - sent.size()) {
        const qsizetype common = std::min(sent.size(), now.size());
        while (prefix_ < common && sent.at(prefix_) == now.at(prefix_)) ++prefix_;
        // The suffix may use only characters the prefix left over. For "aaa" cut to "aa" the
        // prefix takes 2, so the suffix stays 0; counting the same letters twice would move offset
        // 2 to 1.
        while (suffix_ < common - prefix_ && sent.at(sent.size() - 1 - suffix_) == now.at(now.size() - 1 - suffix_)) {
            ++suffix_;
        }
    }
    // With "a cat sat" and "a big cat sat", offset 0 is inside the prefix and stays 0. Offset 2,
    // where "cat" begins, is not below the prefix length 2 and reaches 9 - 7 = 2, so it becomes 6.
    // The result is only a hint for the quote search, not a final position.
    qint64 map(qint64 offset) const {
        if (offset < prefix_) return offset;
        if (offset >= sent_size_ - suffix_) return offset + delta_;
        return offset;
    }

private:
    qsizetype sent_size_ = 0;
    qsizetype delta_ = 0;
    qsizetype prefix_ = 0;
    qsizetype suffix_ = 0;
};

}  // namespace

// The timer belongs to the window, but its connection has this object as context, so Qt drops the
// connection if this object is destroyed first.
CoachCommands::CoachCommands(StudioContext& context, AiCommands& ai, QObject* parent)
    : StudioCommands(context, parent), _ai(ai) {
    // A direct child of the window, like the window's own timers.
    proofread_timer = new QTimer(_context.dialog_parent());
    proofread_timer->setObjectName(QStringLiteral("proofread_timer"));
    // Only a starting value: `start(80)` and `start(650)` set the interval anew with each start.
    proofread_timer->setInterval(650);
    proofread_timer->setSingleShot(true);
    connect(proofread_timer, &QTimer::timeout, this, [this] { _run_local_writing_check(); });

    // Resetting `_shown_findings_scene` is enough to keep old findings off a page built later,
    // because `connect_pages` compares it with the open scene before showing `_writing_issues`.
    // The list itself is left as it was until the next check.
    BookSession& session = _context.session();
    connect(&session, &BookSession::scene_loaded, this, &CoachCommands::_on_scene_loaded);
    connect(&session, &BookSession::scene_edited, this, &CoachCommands::_on_scene_edited);
    // Nothing of one book is shown in the next.
    connect(&session, &BookSession::bound, this, [this] { _shown_findings_scene.reset(); });
    connect(&session, &BookSession::unbound, this, [this] {
        _shown_findings_scene.reset();
        _scene_title.clear();
    });
    // The AI settings hold the limit and the context switches, and both change the size of the
    // request shown on the page.
    connect(&ai, &AiCommands::ai_settings_saved, this, &CoachCommands::_refresh_writing_context_size);
}

// Only creates the widget, which its parent owns. Its signals do nothing until `connect_pages`
// runs.
QWidget* CoachCommands::make_writing_coach_panel(StudioContext& /*context*/, QWidget* parent) {
    return new WritingCoachPanel(parent);
}

// Meant to run once for each page built: a second call on the same page would connect its signals
// twice, and one click would then start two requests.
void CoachCommands::connect_pages() {
    auto* coach = _context.page<WritingCoachPanel>();
    if (!coach) return;
    // Goes through a lambda to pass `true`, so a check asked for on the page also opens the coach
    // tab, which a timer run does not do.
    connect(coach, &WritingCoachPanel::local_check_requested, this, [this] { _run_local_writing_check(true); });
    connect(coach, &WritingCoachPanel::ai_review_requested, this, &CoachCommands::_run_ai_scene_review);
    connect(coach, &WritingCoachPanel::continuation_requested, this, &CoachCommands::_run_ai_continuations);
    connect(coach, &WritingCoachPanel::context_preview_requested, this, &CoachCommands::_preview_writing_ai_context);
    connect(coach, &WritingCoachPanel::settings_requested, &_ai, &AiCommands::_ai_settings);
    connect(coach, &WritingCoachPanel::issue_selected, this, &CoachCommands::_focus_writing_issue);
    connect(coach, &WritingCoachPanel::replacement_requested, this, &CoachCommands::_apply_writing_replacement);
    connect(coach, &WritingCoachPanel::apply_all_requested, this, &CoachCommands::_apply_all_writing_replacements);
    connect(coach, &WritingCoachPanel::continuation_insert_requested, this, &CoachCommands::_insert_continuation_sample);

    // A page made after the scene was loaded starts where a page made before it would be now:
    // the scene, the request size, the findings of that scene and the busy line.
    const BookSession& session = _context.session();
    // The order below matters. `set_scene` starts the page without findings, so it comes before
    // `show_issues`; showing a list ends the busy state, so the busy line is put back last.
    if (!session.is_open() || !session.open_scene()) return;
    coach->set_scene(*session.open_scene(), _scene_title);
    _refresh_writing_context_size();
    if (_shown_findings_scene == session.open_scene()) coach->show_issues(_writing_issues, _shown_findings_summary);
    _keep_coach_busy();
}

// The title and the reset are kept even when no page is built, for `connect_pages` to use later.
void CoachCommands::_on_scene_loaded(qint64 scene_id, const QString& title) {
    _scene_title = title;
    // A new scene on the coach page starts without findings.
    _shown_findings_scene.reset();
    if (WritingCoachPage* coach = coach_page(_context)) coach->set_scene(scene_id, title);
    _refresh_writing_context_size();
    // A start on a running timer restarts it, so a check still pending from the previous scene is
    // replaced by one that reads the new text after 80 ms.
    if (live_proofreading(_context)) proofread_timer->start(80);
}

// `scene_id` has to be the open scene, because the title is stored without comparing the ids. The
// marks in the editor are not touched here; the page gets findings again at the next check.
void CoachCommands::scene_renamed(qint64 scene_id, const QString& title) {
    _scene_title = title;
    _shown_findings_scene.reset();
    if (WritingCoachPage* coach = coach_page(_context)) coach->set_scene(scene_id, title);
}

// Each edit restarts the single-shot timer, so a burst of typing ends in one check. Edits at 0,
// 300 and 600 ms give a single run at about 1250 ms.
void CoachCommands::_on_scene_edited() {
    if (live_proofreading(_context)) proofread_timer->start(650);
}

// Switching off cancels only the run that is waiting. Marks already painted stay, and a check
// asked for by command still works, since `_run_local_writing_check` does not look at this
// setting.
void CoachCommands::live_check_switched(bool on) {
    if (on) {
        _run_local_writing_check();
    } else {
        proofread_timer->stop();
    }
}

// ---- The live local check ----------------------------------------------------------------------

void CoachCommands::_run_local_writing_check(bool open_panel) {
    // Replaces the whole findings list, including AI findings merged in by an earlier review. A
    // timer that fires after the book or scene was closed ends at the check below.
    const BookSession& session = _context.session();
    if (!session.is_open() || !session.open_scene()) return;
    // Offsets are those of the editor's plain text, the one the marks are painted on. A timer
    // run writes no status message: it would hide the undo offer at every pause in typing.
    const QString text = _context.editor().toPlainText();
    _writing_issues = analyze_scene_ranges(text);
    _writing_metrics = scene_metrics(text);
    _paint_writing_issues();
    // The check at a pause in typing leaves an unbuilt coach page unbuilt; the command opens it.
    auto* coach_widget = dynamic_cast<QWidget*>(_context.page<WritingCoachPage>(open_panel));
    // Comes after the page lookup above, because `_show_findings` skips a page that is not built:
    // one just created for `open_panel` would otherwise open without its list.
    _show_findings(QStringLiteral("Без интернета: частые опечатки, повторы, пробелы и пунктуация. Полная "
                                  "словарная и логическая проверка — по кнопке ИИ.\n%1 · %2 · "
                                  "чтение ~%3 мин.")
                       .arg(plural_count(_writing_metrics.words, u"слово", u"слова", u"слов"),
                            plural_count(_writing_metrics.sentences, u"предложение", u"предложения", u"предложений"),
                            grouped(_writing_metrics.reading_minutes)));
    // Has to follow `_show_findings`, which ends the busy state while an AI request may still be
    // running.
    _keep_coach_busy();
    _refresh_writing_context_size();
    if (open_panel && coach_widget) _context.open_tab(coach_widget);
}

// Each mark carries the issue's id, by which `_focus_writing_issue` later asks the editor for it.
// Call this after every change of `_writing_issues`, or the editor and the page show different
// findings.
void CoachCommands::_paint_writing_issues() {
    QList<IssueMarkRow> marks;
    marks.reserve(_writing_issues.size());
    for (const WritingIssue& issue : std::as_const(_writing_issues)) {
        marks.append({issue.id, issue.start, issue.end, issue.kind});
    }
    _context.editor().set_ai_issue_ranges(marks);
}

// ---- The request ------------------------------------------------------------------------------

std::pair<int, ContextFlags> CoachCommands::_writing_context_config() const {
    // Limit and switches come from one reading of the map, so a request never mixes values from
    // before and after a settings change.
    const config::Json ai_settings = _context.settings().get_map("ai");
    return {context_limit_from(ai_settings), ContextFlags::from_json(config::json_member(ai_settings, "context"))};
}

std::optional<CoachCommands::WritingAiScene> CoachCommands::_scene_for_writing_ai() {
    const BookSession& session = _context.session();
    if (!session.is_open() || !session.open_scene()) return std::nullopt;
    const qint64 scene_id = *session.open_scene();
    // Titles only: the texts are the editor's, and this runs at every pause in typing.
    const std::optional<StorageRow> row = session.store()->scene_titles(scene_id);
    // A scene that has no row in the store is treated like no open scene: callers get nothing and
    // send nothing.
    if (!row) return std::nullopt;
    return WritingAiScene{scene_id, row->text(QStringLiteral("chapter_title")),
                          row->text(QStringLiteral("scene_title")), _context.editor().toPlainText()};
}

// Reads the store and may throw, so callers either catch `UserError` or go through
// `guarded_store_call`. The prompt and system text built here serve the size line and the preview;
// the workers hand the book context, titles, text and limit to the service functions instead.
std::optional<CoachCommands::WritingAiPayload> CoachCommands::_writing_ai_payload(bool continuation) {
    std::optional<WritingAiScene> scene = _scene_for_writing_ai();
    if (!scene) return std::nullopt;
    const auto [limit, flags] = _writing_context_config();
    WritingAiPayload payload;
    // Built now, on the GUI thread, so that the worker needs no access to the store.
    payload.book_context = build_book_context(*_context.session().store(), scene->scene_id, limit, flags);
    payload.limit = limit;
    if (continuation) {
        payload.system = CONTINUATION_SYSTEM;
        payload.prompt = build_continuation_prompt(payload.book_context, scene->chapter_title, scene->scene_title,
                                                   scene->text, limit);
    } else {
        payload.system = REVIEW_SYSTEM;
        payload.prompt =
            build_review_prompt(payload.book_context, scene->chapter_title, scene->scene_title, scene->text, limit);
    }
    // Moved only after the prompt was built, since the builders above still read the titles and
    // the text through `scene`.
    payload.scene = std::move(*scene);
    return payload;
}

// Measures the review request, not the one for ideas, whose system text and prompt are different.
void CoachCommands::_refresh_writing_context_size() {
    WritingCoachPage* coach = coach_page(_context);
    if (!coach) return;
    std::optional<WritingAiPayload> payload;
    try {
        payload = _writing_ai_payload(false);
    } catch (const UserError& error) {
        // It runs at every pause in typing: a box each time would stop the author writing.
        qCWarning(lcCoach, "The size of the AI request was not measured: %s", qUtf8Printable(error.message()));
        return;
    }
    if (!payload) return;
    // The first number is the prompt alone, the second the prompt with the system text: a prompt
    // of 12000 and a system text of 1500 are given as 12000 and 13500.
    coach->set_context_summary(payload->prompt.size(), payload->system.size() + payload->prompt.size(),
                               payload->limit);
}

void CoachCommands::_preview_writing_ai_context() {
    const QString title = QStringLiteral("Контекст ИИ");
    std::optional<WritingAiPayload> payload;
    // A false result ends the command without the message below. That message is for a call that
    // succeeded but found no open scene.
    if (!guarded_store_call(_context.prompter(), _context.dialog_parent(), title, [&] { payload = _writing_ai_payload(false); })) return;
    if (!payload) {
        _context.prompter().information(_context.dialog_parent(), title, NO_SCENE);
        return;
    }
    // Tokens are estimated for the system text and the prompt together, while the character count
    // in the label covers the prompt only.
    const qint64 tokens = WritingCoachPanel::token_estimate(payload->system.size() + payload->prompt.size());
    // The dialog lives on the stack and owns the widgets added below, so `run_dialog` must not
    // return before the author has closed it.
    QDialog dialog(_context.dialog_parent());
    dialog.setWindowTitle(QStringLiteral("Что увидит ИИ-редактор"));
    dialog.resize(860, 660);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(plain_label(
        QStringLiteral("Открытая сцена и выбранные материалы книги: %1 из %2 знаков. Весь запрос: примерно %3. "
                       "API-ключ, резервные копии и другие файлы не передаются.")
            .arg(grouped(payload->prompt.size()), grouped(payload->limit), plural_count(tokens, u"токен", u"токена", u"токенов")),
        QLatin1StringView(), &dialog, true));
    auto* view = new QPlainTextEdit(&dialog);
    view->setReadOnly(true);
    view->setPlainText(QStringLiteral("СИСТЕМНАЯ ИНСТРУКЦИЯ:\n") + payload->system + QStringLiteral("\n\nЗАПРОС:\n") +
                       payload->prompt);
    layout->addWidget(view, 1);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* close = buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
    connect(close, &QPushButton::clicked, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    _context.prompter().run_dialog(dialog);
}

// ---- AI review and ideas ------------------------------------------------------------------------

void CoachCommands::_run_ai_scene_review() {
    // Asked first, so that an AI that is not ready costs no store reading and no message about the
    // scene.
    if (!_ai._ai_ready()) return;
    std::optional<WritingAiPayload> payload;
    if (!guarded_store_call(_context.prompter(), _context.dialog_parent(), COACH_TITLE, [&] { payload = _writing_ai_payload(false); })) return;
    if (!payload) {
        _context.prompter().information(_context.dialog_parent(), COACH_TITLE, NO_SCENE);
        return;
    }
    if (payload->scene.text.trimmed().size() < REVIEW_MIN_CHARS) {
        _context.prompter().information(_context.dialog_parent(), COACH_TITLE, QStringLiteral("Напишите хотя бы одно полное предложение."));
        return;
    }
    // The waiting live check is not needed: `_ai_scene_review_done` runs the local analysis itself
    // on the text of that moment. Further typing starts the timer again.
    proofread_timer->stop();
    _context.session().save_open_scene(false);
    // The tab is opened before `_begin_coach_request`, because that skips the busy line when the
    // page is not built.
    _context.open_tab(_context.page<WritingCoachPanel>());
    _begin_coach_request(QStringLiteral("ИИ проверяет сцену и сверяет логику книги…"));

    // Records where the question was asked and what text was sent. The handler needs the text to
    // work out how far the quotes have moved since.
    const WritingAiTarget target{_context.session().folder().value_or(QString()), payload->scene.scene_id, payload->scene.text};
    // The worker function captures a frozen client and a copy of the request by value, because
    // `payload` is gone once this method returns and the author may go on editing.
    _context.start_worker(
        [client = _context.ai().frozen(), request = *payload]() -> QVariant {
            return review_scene(client, request.book_context, request.scene.chapter_title, request.scene.scene_title,
                                request.scene.text, request.limit)
                .to_json();
        },
        [this, target](const QString& result) {
            // The count drops before the handler runs, and the busy line is restored after it.
            // With two requests running, 2 becomes 1 and the line returns; with one, 1 becomes 0
            // and the page stays free. The failure path keeps the same order.
            --_coach_requests;
            _ai_scene_review_done(result, target);
            _keep_coach_busy();
        },
        [this, target](const QString& message) {
            --_coach_requests;
            _writing_ai_failed(message, target);
            _keep_coach_busy();
        });
}

void CoachCommands::_run_ai_continuations() {
    if (!_ai._ai_ready()) return;
    std::optional<WritingAiPayload> payload;
    if (!guarded_store_call(_context.prompter(), _context.dialog_parent(), CONTINUATION_TITLE, [&] { payload = _writing_ai_payload(true); })) return;
    if (!payload) {
        _context.prompter().information(_context.dialog_parent(), CONTINUATION_TITLE, NO_SCENE);
        return;
    }
    // Ideas need more text than a review does: 30 characters are enough for a review but are
    // turned away here.
    if (payload->scene.text.trimmed().size() < CONTINUATION_MIN_CHARS) {
        _context.prompter().information(_context.dialog_parent(), CONTINUATION_TITLE, QStringLiteral("В сцене пока слишком мало текста для контекста."));
        return;
    }
    _context.session().save_open_scene(false);
    _context.open_tab(_context.page<WritingCoachPanel>());
    _begin_coach_request(QStringLiteral("ИИ ищет три разных продолжения сцены…"));

    // For ideas only the folder and the scene id matter later; `sent_text` is read by the review
    // handler alone.
    const WritingAiTarget target{_context.session().folder().value_or(QString()), payload->scene.scene_id, payload->scene.text};
    _context.start_worker(
        [client = _context.ai().frozen(), request = *payload]() -> QVariant {
            return suggest_continuations(client, request.book_context, request.scene.chapter_title,
                                         request.scene.scene_title, request.scene.text, request.limit)
                .to_json();
        },
        [this, target](const QString& result) {
            --_coach_requests;
            _ai_continuations_done(result, target);
            _keep_coach_busy();
        },
        [this, target](const QString& message) {
            --_coach_requests;
            _writing_ai_failed(message, target);
            _keep_coach_busy();
        });
}

// `_writing_issues` must be filled before this call. The scene and the summary are remembered even
// without a page, so that `connect_pages` can show the same findings on one built later.
void CoachCommands::_show_findings(const QString& summary) {
    _shown_findings_scene = _context.session().open_scene();
    _shown_findings_summary = summary;
    if (WritingCoachPage* coach = coach_page(_context)) coach->show_issues(_writing_issues, summary);
}

// Pairs with the `--_coach_requests` in both worker handlers: a start without its decrement would
// keep the page busy for good. One message is kept, that of the latest request.
void CoachCommands::_begin_coach_request(const QString& message) {
    ++_coach_requests;
    _coach_busy_message = message;
    if (WritingCoachPage* coach = coach_page(_context)) coach->set_busy(message);
}

void CoachCommands::_keep_coach_busy() {
    if (_coach_requests <= 0) return;
    if (WritingCoachPage* coach = coach_page(_context)) coach->set_busy(_coach_busy_message);
}

bool CoachCommands::_writing_ai_target_open(const WritingAiTarget& target) {
    const BookSession& session = _context.session();
    // The folder is compared as well as the id, because a scene in another book may have the same
    // id. An empty `open_scene()` equals no id, so a closed scene fails too. A scene left and
    // opened again in the meantime passes.
    if (session.is_open() && session.folder() && *session.folder() == target.project_dir &&
        session.open_scene() == target.scene_id) {
        return true;
    }
    // Ends the busy state even if another request is running; the worker handler then calls
    // `_keep_coach_busy`, which puts the line back.
    if (WritingCoachPage* coach = coach_page(_context)) coach->finish_busy();
    _context.show_status(LATE_RESULT, 5000);
    return false;
}

void CoachCommands::_ai_scene_review_done(const QString& payload, const WritingAiTarget& target) {
    if (!_writing_ai_target_open(target)) return;
    const QString complaint = json_complaint(payload);
    if (!complaint.isEmpty()) {
        _writing_ai_failed(QStringLiteral("Не удалось прочитать отчёт: ") + complaint, target);
        return;
    }
    const SceneReviewReport report = SceneReviewReport::from_json(payload);
    const QString text = _context.editor().toPlainText();
    // The author may have typed while the service read the scene: each quote is found again
    // in the text as it is now, near where it was, so no other words get marked.
    const OffsetShift shift(target.sent_text, text);
    WritingIssues ai_issues = report.issues;
    for (WritingIssue& issue : ai_issues) {
        // The hint is worked out before `issue.start` is overwritten below. A negative start means
        // the service gave no position, so the quote is searched for without a hint.
        const std::optional<qint64> hint = issue.start >= 0 ? std::optional<qint64>(shift.map(issue.start)) : std::nullopt;
        std::tie(issue.start, issue.end) = _anchor(text, issue.quote, hint);
    }
    // The local analysis runs again on the current text, so that both lists hold offsets into the
    // same string before they are merged.
    const WritingIssues local = analyze_scene_ranges(text);
    _writing_issues = merge_writing_issues(local, ai_issues);
    _writing_metrics = scene_metrics(text);
    _paint_writing_issues();

    QString summary = report.summary.trimmed().isEmpty() ? QStringLiteral("Проверка завершена.") : report.summary;
    // These counts are taken before merging, while the status message below gives the size of the
    // merged list, so the two need not add up.
    summary += QStringLiteral("\nЛокально: %1 · ИИ: %2.").arg(grouped(local.size()), grouped(ai_issues.size()));
    if (!report.next_steps.isEmpty()) summary += QStringLiteral("\nДальше: ") + report.next_steps.join(QStringLiteral(" · "));
    _show_findings(summary);
    _context.show_status(QStringLiteral("ИИ-редактор: замечаний %1").arg(grouped(_writing_issues.size())), 5000);
}

// Ideas are not tied to places in the text, so unlike a review they need no new offsets when the
// author has typed meanwhile.
void CoachCommands::_ai_continuations_done(const QString& payload, const WritingAiTarget& target) {
    if (!_writing_ai_target_open(target)) return;
    const QString complaint = json_complaint(payload);
    if (!complaint.isEmpty()) {
        _writing_ai_failed(QStringLiteral("Не удалось прочитать идеи: ") + complaint, target);
        return;
    }
    const ContinuationResult result = ContinuationResult::from_json(payload);
    if (WritingCoachPage* coach = coach_page(_context)) coach->show_continuations(result.suggestions);
    _context.show_status(QStringLiteral("ИИ предложил три направления продолжения"), 5000);
}

// A failure for a scene no longer open is not shown as an error: the target check reports it as a
// late answer instead.
void CoachCommands::_writing_ai_failed(const QString& error, const WritingAiTarget& target) {
    if (!_writing_ai_target_open(target)) return;
    if (WritingCoachPage* coach = coach_page(_context)) coach->show_error(error);
    _context.show_status(QStringLiteral("ИИ-редактор: запрос не выполнен"), 5000);
}

// ---- Findings in the editor ---------------------------------------------------------------------

void CoachCommands::_focus_writing_issue(const QString& issue_id, int start, int end) {
    // An issue without a usable range is ignored before its id is tried.
    if (start < 0 || end <= start) return;
    // The mark is looked up by id first; the offsets date from the check that made the list and
    // serve only as a fallback.
    if (!_context.editor().focus_ai_issue(issue_id)) _context.editor().focus_text_range(start, end);
}

void CoachCommands::_apply_writing_replacement(const WritingIssue& issue) {
    if (!_context.session().open_scene()) return;
    _context.session().save_open_scene(true);
    // The range is tested before the casts to `int` and before the editor is called. The quote
    // goes along with the range so that a fragment that no longer matches is refused, not
    // overwritten.
    if (issue.start < 0 || issue.end <= issue.start ||
        !_context.editor().replace_text_range(int(issue.start), int(issue.end), issue.quote, issue.replacement)) {
        _context.prompter().warning(_context.dialog_parent(), QStringLiteral("Замена не применена"),
                           QStringLiteral("Фрагмент уже изменился. Запустите проверку сцены ещё раз."));
        return;
    }
    _context.schedule_quick_save();
    _context.session().save_open_scene(false);
    // A replacement of another length moves what follows it: 7 characters in place of 5 shift
    // later findings by 2. The new check gives the list and the marks fresh offsets.
    _run_local_writing_check(true);
    _context.show_status(QStringLiteral("Исправление применено. Ctrl+Z отменит его."), 4500);
}

void CoachCommands::_apply_all_writing_replacements(const WritingIssues& issues) {
    if (!_context.session().open_scene()) return;
    WritingIssues ordered = issues;
    // Going from the end backwards keeps the remaining offsets valid: replacing 40–45 does not
    // move 10–12. The stable sort keeps the given order for equal starts, so the first of two
    // fixes at one place is tried first.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const WritingIssue& a, const WritingIssue& b) { return a.start > b.start; });
    _context.session().save_open_scene(true);
    qint64 boundary = _context.editor().toPlainText().size() + 1;
    int count = 0;
    for (const WritingIssue& issue : std::as_const(ordered)) {
        // `boundary` is the start of the last replaced range. After 40–45 it is 40, so 38–42 is
        // skipped as overlapping, while 35–40, which only touches it, is still allowed.
        if (issue.start < 0 || issue.end <= issue.start || issue.end > boundary) continue;
        // Each replacement is its own undo step, so Ctrl+Z takes back the last one only.
        if (!_context.editor().replace_text_range(int(issue.start), int(issue.end), issue.quote, issue.replacement)) continue;
        ++count;
        // Moved only after a successful replacement, so a refused fix does not block another one
        // that overlaps it.
        boundary = issue.start;
    }
    if (count == 0) {
        _context.prompter().warning(_context.dialog_parent(), QStringLiteral("Исправления не применены"),
                           QStringLiteral("Текст уже изменился. Запустите проверку сцены ещё раз."));
        return;
    }
    // Saving and checking once after the loop is enough, and a check inside it would replace the
    // findings while fixes are still being applied.
    _context.schedule_quick_save();
    _context.session().save_open_scene(false);
    _run_local_writing_check(true);
    _context.show_status(QStringLiteral("Применено исправлений: %1. Ctrl+Z отменит последнее.").arg(grouped(count)),
                             5000);
}

void CoachCommands::_insert_continuation_sample(const QString& sample) {
    const QString text = sample.trimmed();
    if (!_context.session().open_scene() || text.isEmpty()) return;
    // A selection is replaced: what stands before it decides the space.
    const QString before = _context.editor().toPlainText().left(_context.editor().textCursor().selectionStart());
    // After "He left." a space is added before the sample; after a line break or at the start of
    // the text it is not. The empty case is tested first because `back()` needs at least one
    // character.
    const QString prefix = before.isEmpty() || before.back().isSpace() ? QString() : QStringLiteral(" ");
    _context.editor().insert_text_at_caret(prefix + text);
    _context.schedule_quick_save();
    _context.session().save_open_scene(false);
    _context.show_status(QStringLiteral("Стартовая фраза вставлена. Ctrl+Z отменит её."), 4500);
}

// ---- Commands ------------------------------------------------------------------------------

void CoachCommands::register_commands(CommandTable& table) {
    // Designated initializers must follow the order of the struct's members, and members left out
    // keep their defaults. The commands call the same methods as the page's buttons, so the
    // readiness and length checks hold for both.
    table.add({
        .id = QStringLiteral("ai_scene_review"),
        .title = QStringLiteral("Проверить открытую сцену"),
        .shortcuts = keys("Ctrl+Alt+I"),
        .palette_title = QStringLiteral("ИИ-проверка открытой сцены"),
        .palette_hint = QStringLiteral("Орфография, стиль и логика с выделением"),
        .palette_section = QStringLiteral("Редактура"),
        .run = [this] { _run_ai_scene_review(); },
    });
    table.add({
        .id = QStringLiteral("ai_continuations"),
        .title = QStringLiteral("Что написать дальше"),
        .palette_hint = QStringLiteral("Три направления продолжения от ИИ"),
        .palette_section = QStringLiteral("Редактура"),
        .run = [this] { _run_ai_continuations(); },
    });
    // Passes `true` so that the coach tab is built if needed and opened with the result.
    table.add({
        .id = QStringLiteral("quick_check"),
        .title = QStringLiteral("Быстрая проверка сцены"),
        .palette_hint = QStringLiteral("Орфография и пунктуация без интернета"),
        .palette_section = QStringLiteral("Редактура"),
        .run = [this] { _run_local_writing_check(true); },
    });
}

}  // namespace orvel
