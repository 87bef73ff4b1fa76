// The writing coach in the window: the AI review of the open scene, the ideas for going on,
// the request preview and the fixes applied in the editor. The page «ИИ-правки» only shows
// and asks; everything here runs on the GUI thread except the service call in a worker.

#include "app/ui/window/main_window.h"
#include "app/ui/page/command_table.h"

#include "app/ai/ai_client.h"
#include "app/ai/book_memory.h"
#include "app/ai/writing_coach.h"
#include "app/config/settings.h"
#include "app/config/user_error.h"
#include "app/core/number_format.h"
#include "app/core/sqlite_db.h"
#include "app/core/storage.h"
#include "app/ui/ai/writing_coach_panel.h"
#include "app/ui/editor/editor.h"
#include "app/ui/page/labels.h"
#include "app/ui/page/page_prompter.h"
#include "app/ui/page/prompter.h"
#include "app/ui/page/studio_page.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLabel>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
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
constexpr int REVIEW_MIN_CHARS = 20;
constexpr int CONTINUATION_MIN_CHARS = 40;

// The coach page when it is built; the steps that only push state into it skip it otherwise
// (the page-building step gives a new page that state).
WritingCoachPage* coach_page(const MainWindow& window) {
    return dynamic_cast<WritingCoachPage*>(window.built_page(QStringLiteral("writing_coach_panel")));
}

// The decoder's complaint about a worker's JSON result, empty when it reads.
QString json_complaint(const QString& payload) {
    QJsonParseError error;
    QJsonDocument::fromJson(payload.toUtf8(), &error);
    return error.error == QJsonParseError::NoError ? QString() : error.errorString();
}

// Maps offsets of the text a service read onto the text as it is now, for one stretch of
// typing: offsets before the changed stretch stay, offsets after it move with it, offsets
// inside it stay where they were (the quote is then searched for near there).
class OffsetShift {
public:
    OffsetShift(const QString& sent, const QString& now) : sent_size_(sent.size()), delta_(now.size() - sent.size()) {
        const qsizetype common = std::min(sent.size(), now.size());
        while (prefix_ < common && sent.at(prefix_) == now.at(prefix_)) ++prefix_;
        while (suffix_ < common - prefix_ && sent.at(sent.size() - 1 - suffix_) == now.at(now.size() - 1 - suffix_)) {
            ++suffix_;
        }
    }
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

QWidget* MainWindow::_make_writing_coach_panel(StudioContext& /*context*/, QWidget* parent) {
    return new WritingCoachPanel(parent);
}

void MainWindow::_connect_coach_signals() {
    auto* coach = qobject_cast<WritingCoachPanel*>(page(QStringLiteral("writing_coach_panel")));
    if (!coach) return;
    connect(coach, &WritingCoachPanel::local_check_requested, this, [this] { _run_local_writing_check(true); });
    connect(coach, &WritingCoachPanel::ai_review_requested, this, &MainWindow::_run_ai_scene_review);
    connect(coach, &WritingCoachPanel::continuation_requested, this, &MainWindow::_run_ai_continuations);
    connect(coach, &WritingCoachPanel::context_preview_requested, this, &MainWindow::_preview_writing_ai_context);
    connect(coach, &WritingCoachPanel::settings_requested, this, &MainWindow::_ai_settings);
    connect(coach, &WritingCoachPanel::issue_selected, this, &MainWindow::_focus_writing_issue);
    connect(coach, &WritingCoachPanel::replacement_requested, this, &MainWindow::_apply_writing_replacement);
    connect(coach, &WritingCoachPanel::apply_all_requested, this, &MainWindow::_apply_all_writing_replacements);
    connect(coach, &WritingCoachPanel::continuation_insert_requested, this, &MainWindow::_insert_continuation_sample);
}

// ---- The request ------------------------------------------------------------------------------

std::pair<int, ContextFlags> MainWindow::_writing_context_config() const {
    const config::Json ai_settings = settings.get_map("ai");
    return {context_limit_from(ai_settings), ContextFlags::from_json(config::json_member(ai_settings, "context"))};
}

std::optional<MainWindow::WritingAiScene> MainWindow::_scene_for_writing_ai() {
    if (!storage || !current_scene_id) return std::nullopt;
    // Titles only: the texts are the editor's, and this runs at every pause in typing.
    const std::optional<StorageRow> row = storage->scene_titles(*current_scene_id);
    if (!row) return std::nullopt;
    return WritingAiScene{*current_scene_id, row->text(QStringLiteral("chapter_title")),
                          row->text(QStringLiteral("scene_title")), editor->toPlainText()};
}

std::optional<MainWindow::WritingAiPayload> MainWindow::_writing_ai_payload(bool continuation) {
    std::optional<WritingAiScene> scene = _scene_for_writing_ai();
    if (!scene) return std::nullopt;
    const auto [limit, flags] = _writing_context_config();
    WritingAiPayload payload;
    payload.book_context = build_book_context(*storage, scene->scene_id, limit, flags);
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
    payload.scene = std::move(*scene);
    return payload;
}

void MainWindow::_refresh_writing_context_size() {
    WritingCoachPage* coach = coach_page(*this);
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
    coach->set_context_summary(payload->prompt.size(), payload->system.size() + payload->prompt.size(),
                               payload->limit);
}

void MainWindow::_preview_writing_ai_context() {
    const QString title = QStringLiteral("Контекст ИИ");
    std::optional<WritingAiPayload> payload;
    if (!guarded_store_call(prompter(), this, title, [&] { payload = _writing_ai_payload(false); })) return;
    if (!payload) {
        prompter().information(this, title, NO_SCENE);
        return;
    }
    const qint64 tokens = WritingCoachPanel::token_estimate(payload->system.size() + payload->prompt.size());
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Что увидит ИИ-редактор"));
    dialog.resize(860, 660);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(plain_label(
        QStringLiteral("Открытая сцена и выбранные материалы книги: %1 из %2 знаков. Весь запрос: примерно %3 "
                       "токенов. API-ключ, резервные копии и другие файлы не передаются.")
            .arg(grouped(payload->prompt.size()), grouped(payload->limit), grouped(tokens)),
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
    prompter().run_dialog(dialog);
}

// ---- AI review and ideas ------------------------------------------------------------------------

void MainWindow::_run_ai_scene_review() {
    if (!_ai_ready()) return;
    std::optional<WritingAiPayload> payload;
    if (!guarded_store_call(prompter(), this, COACH_TITLE, [&] { payload = _writing_ai_payload(false); })) return;
    if (!payload) {
        prompter().information(this, COACH_TITLE, NO_SCENE);
        return;
    }
    if (payload->scene.text.trimmed().size() < REVIEW_MIN_CHARS) {
        prompter().information(this, COACH_TITLE, QStringLiteral("Напишите хотя бы одно полное предложение."));
        return;
    }
    proofread_timer->stop();
    save_current_scene(false);
    QWidget* coach_widget = page(QStringLiteral("writing_coach_panel"));
    _open_tab(coach_widget);
    _begin_coach_request(QStringLiteral("ИИ проверяет сцену и сверяет логику книги…"));

    const WritingAiTarget target{project_dir.value_or(QString()), payload->scene.scene_id, payload->scene.text};
    _start_worker(
        [client = ai->frozen(), request = *payload]() -> QVariant {
            return review_scene(client, request.book_context, request.scene.chapter_title, request.scene.scene_title,
                                request.scene.text, request.limit)
                .to_json();
        },
        [this, target](const QString& result) {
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

void MainWindow::_run_ai_continuations() {
    if (!_ai_ready()) return;
    std::optional<WritingAiPayload> payload;
    if (!guarded_store_call(prompter(), this, CONTINUATION_TITLE, [&] { payload = _writing_ai_payload(true); })) return;
    if (!payload) {
        prompter().information(this, CONTINUATION_TITLE, NO_SCENE);
        return;
    }
    if (payload->scene.text.trimmed().size() < CONTINUATION_MIN_CHARS) {
        prompter().information(this, CONTINUATION_TITLE, QStringLiteral("В сцене пока слишком мало текста для контекста."));
        return;
    }
    save_current_scene(false);
    _open_tab(page(QStringLiteral("writing_coach_panel")));
    _begin_coach_request(QStringLiteral("ИИ ищет три разных продолжения сцены…"));

    const WritingAiTarget target{project_dir.value_or(QString()), payload->scene.scene_id, payload->scene.text};
    _start_worker(
        [client = ai->frozen(), request = *payload]() -> QVariant {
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

void MainWindow::_show_findings(const QString& summary) {
    _shown_findings_scene = current_scene_id;
    _shown_findings_summary = summary;
    if (WritingCoachPage* coach = coach_page(*this)) coach->show_issues(_writing_issues, summary);
}

void MainWindow::_begin_coach_request(const QString& message) {
    ++_coach_requests;
    _coach_busy_message = message;
    if (WritingCoachPage* coach = coach_page(*this)) coach->set_busy(message);
}

void MainWindow::_keep_coach_busy() {
    if (_coach_requests <= 0) return;
    if (WritingCoachPage* coach = coach_page(*this)) coach->set_busy(_coach_busy_message);
}

bool MainWindow::_writing_ai_target_open(const WritingAiTarget& target) {
    if (storage && project_dir && *project_dir == target.project_dir && current_scene_id == target.scene_id) {
        return true;
    }
    if (WritingCoachPage* coach = coach_page(*this)) coach->finish_busy();
    statusBar()->showMessage(LATE_RESULT, 5000);
    return false;
}

void MainWindow::_ai_scene_review_done(const QString& payload, const WritingAiTarget& target) {
    if (!_writing_ai_target_open(target)) return;
    const QString complaint = json_complaint(payload);
    if (!complaint.isEmpty()) {
        _writing_ai_failed(QStringLiteral("Не удалось прочитать отчёт: ") + complaint, target);
        return;
    }
    const SceneReviewReport report = SceneReviewReport::from_json(payload);
    const QString text = editor->toPlainText();
    // The author may have typed while the service read the scene: each quote is found again
    // in the text as it is now, near where it was, so no other words get marked.
    const OffsetShift shift(target.sent_text, text);
    WritingIssues ai_issues = report.issues;
    for (WritingIssue& issue : ai_issues) {
        const std::optional<qint64> hint = issue.start >= 0 ? std::optional<qint64>(shift.map(issue.start)) : std::nullopt;
        std::tie(issue.start, issue.end) = _anchor(text, issue.quote, hint);
    }
    const WritingIssues local = analyze_scene_ranges(text);
    _writing_issues = merge_writing_issues(local, ai_issues);
    _writing_metrics = scene_metrics(text);
    _paint_writing_issues();

    QString summary = report.summary.trimmed().isEmpty() ? QStringLiteral("Проверка завершена.") : report.summary;
    summary += QStringLiteral("\nЛокально: %1 · ИИ: %2.").arg(grouped(local.size()), grouped(ai_issues.size()));
    if (!report.next_steps.isEmpty()) summary += QStringLiteral("\nДальше: ") + report.next_steps.join(QStringLiteral(" · "));
    _show_findings(summary);
    statusBar()->showMessage(QStringLiteral("ИИ-редактор: замечаний %1").arg(grouped(_writing_issues.size())), 5000);
}

void MainWindow::_ai_continuations_done(const QString& payload, const WritingAiTarget& target) {
    if (!_writing_ai_target_open(target)) return;
    const QString complaint = json_complaint(payload);
    if (!complaint.isEmpty()) {
        _writing_ai_failed(QStringLiteral("Не удалось прочитать идеи: ") + complaint, target);
        return;
    }
    const ContinuationResult result = ContinuationResult::from_json(payload);
    if (WritingCoachPage* coach = coach_page(*this)) coach->show_continuations(result.suggestions);
    statusBar()->showMessage(QStringLiteral("ИИ предложил три направления продолжения"), 5000);
}

void MainWindow::_writing_ai_failed(const QString& error, const WritingAiTarget& target) {
    if (!_writing_ai_target_open(target)) return;
    if (WritingCoachPage* coach = coach_page(*this)) coach->show_error(error);
    statusBar()->showMessage(QStringLiteral("ИИ-редактор: запрос не выполнен"), 5000);
}

// ---- Findings in the editor ---------------------------------------------------------------------

void MainWindow::_focus_writing_issue(const QString& issue_id, int start, int end) {
    if (start < 0 || end <= start) return;
    if (!editor->focus_ai_issue(issue_id)) editor->focus_text_range(start, end);
}

void MainWindow::_apply_writing_replacement(const WritingIssue& issue) {
    if (!current_scene_id) return;
    save_current_scene(true);
    if (issue.start < 0 || issue.end <= issue.start ||
        !editor->replace_text_range(int(issue.start), int(issue.end), issue.quote, issue.replacement)) {
        prompter().warning(this, QStringLiteral("Замена не применена"),
                           QStringLiteral("Фрагмент уже изменился. Запустите проверку сцены ещё раз."));
        return;
    }
    _scene_dirty = true;
    save_current_scene(false);
    _run_local_writing_check(true);
    statusBar()->showMessage(QStringLiteral("Исправление применено. Ctrl+Z отменит его."), 4500);
}

void MainWindow::_apply_all_writing_replacements(const WritingIssues& issues) {
    if (!current_scene_id) return;
    WritingIssues ordered = issues;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const WritingIssue& a, const WritingIssue& b) { return a.start > b.start; });
    save_current_scene(true);
    qint64 boundary = editor->toPlainText().size() + 1;
    int count = 0;
    for (const WritingIssue& issue : std::as_const(ordered)) {
        if (issue.start < 0 || issue.end <= issue.start || issue.end > boundary) continue;
        // Each replacement is its own undo step, so Ctrl+Z takes back the last one only.
        if (!editor->replace_text_range(int(issue.start), int(issue.end), issue.quote, issue.replacement)) continue;
        ++count;
        boundary = issue.start;
    }
    if (count == 0) {
        prompter().warning(this, QStringLiteral("Исправления не применены"),
                           QStringLiteral("Текст уже изменился. Запустите проверку сцены ещё раз."));
        return;
    }
    _scene_dirty = true;
    save_current_scene(false);
    _run_local_writing_check(true);
    statusBar()->showMessage(QStringLiteral("Применено исправлений: %1. Ctrl+Z отменит последнее.").arg(grouped(count)),
                             5000);
}

void MainWindow::_insert_continuation_sample(const QString& sample) {
    const QString text = sample.trimmed();
    if (!current_scene_id || text.isEmpty()) return;
    // A selection is replaced: what stands before it decides the space.
    const QString before = editor->toPlainText().left(editor->textCursor().selectionStart());
    const QString prefix = before.isEmpty() || before.back().isSpace() ? QString() : QStringLiteral(" ");
    editor->insert_text_at_caret(prefix + text);
    _scene_dirty = true;
    save_current_scene(false);
    statusBar()->showMessage(QStringLiteral("Стартовая фраза вставлена. Ctrl+Z отменит её."), 4500);
}

// ---- Commands ------------------------------------------------------------------------------

void MainWindow::_register_coach_commands(CommandTable& table) {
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
    table.add({
        .id = QStringLiteral("quick_check"),
        .title = QStringLiteral("Быстрая проверка сцены"),
        .palette_hint = QStringLiteral("Орфография и пунктуация без интернета"),
        .palette_section = QStringLiteral("Редактура"),
        .run = [this] { _run_local_writing_check(true); },
    });
}

}  // namespace orvel
