#pragma once

#include "app/services/analysis/text_analysis.h"
#include "app/ui/page/studio_commands.h"

#include <QString>

#include <optional>
#include <utility>

class QTimer;
class QWidget;

namespace orvel {

class AiCommands;
struct ContextFlags;

// The writing coach: the live local check of the open scene (findings painted in the editor
// and listed on the coach page), the AI review of the scene, the ideas for going on, the
// request preview and the fixes applied in the editor. The page «ИИ-правки» only shows and
// asks; everything here runs on the GUI thread except the service call in a worker.
class CoachCommands : public StudioCommands {
    Q_OBJECT

public:
    // `ai` gates the AI requests and opens the AI settings.
    CoachCommands(StudioContext& context, AiCommands& ai, QObject* parent = nullptr);

    void register_commands(CommandTable& table) override;
    void connect_pages() override;

    // The coach page's row of the tab registry.
    static QWidget* make_writing_coach_panel(StudioContext& context, QWidget* parent);

    // ---- What the window tells the live check -----------------------------------------------
    // Live proofreading was switched: on checks now, off stops the pending check.
    void live_check_switched(bool on);
    // The open scene kept its text but got a new title: the page starts it afresh.
    void scene_renamed(qint64 scene_id, const QString& title);

    // The live check's last findings of the open scene and their metrics.
    const WritingIssues& writing_issues() const { return _writing_issues; }
    const SceneMetrics& writing_metrics() const { return _writing_metrics; }

    // Coach requests still running and the busy line of the latest. Every list the page
    // shows ends its busy state, a local check at a pause in typing too: while a request
    // runs the busy line is put back, so the page does not offer to ask again.
    int _coach_requests = 0;
    QString _coach_busy_message;

private:
    // The open scene as an AI request of the coach sees it: the editor's text, not the stored one.
    struct WritingAiScene {
        qint64 scene_id = 0;
        QString chapter_title;
        QString scene_title;
        QString text;
    };
    // A request ready to send: the scene, the book context, the user text, the system text
    // and the author's limit.
    struct WritingAiPayload {
        WritingAiScene scene;
        QString book_context;
        QString prompt;
        QString system;
        int limit = 0;
    };
    // Where a coach request was asked. Its result is shown only while that book and that
    // scene are still open.
    struct WritingAiTarget {
        QString project_dir;
        qint64 scene_id = 0;
        QString sent_text;  // the scene text the service read
    };

    // A scene loaded in the editor: no findings yet, the page shows it, the check soon runs.
    void _on_scene_loaded(qint64 scene_id, const QString& title);
    // The open scene's text changed: with live proofreading on, the check runs after a pause.
    void _on_scene_edited();

    // ---- The live local check ---------------------------------------------------------------
    // Findings of the editor's text painted in the editor and kept for the coach page.
    void _run_local_writing_check(bool open_panel = false);
    // `_writing_issues` underlined in the editor.
    void _paint_writing_issues();
    void _show_findings(const QString& summary);
    QTimer* proofread_timer = nullptr;
    WritingIssues _writing_issues;
    SceneMetrics _writing_metrics;
    // The scene whose findings the coach page was last given, and the summary shown with
    // them: a coach page made later shows the same.
    std::optional<qint64> _shown_findings_scene;
    QString _shown_findings_summary;
    // The open scene's title, for a coach page made later.
    QString _scene_title;

    // ---- The AI requests -------------------------------------------------------------------
    // The limit (`context_max_chars` of `ai`, clamped) and the context switches.
    std::pair<int, ContextFlags> _writing_context_config() const;
    // Nothing without a project, an open scene or its row.
    std::optional<WritingAiScene> _scene_for_writing_ai();
    std::optional<WritingAiPayload> _writing_ai_payload(bool continuation = false);
    // The request size on the coach page; runs at every scene load and local check, so it
    // reads only what the review request needs. A store failure leaves the line as it was.
    void _refresh_writing_context_size();
    // "ИИ" → "Проверить открытую сцену" (Ctrl+Alt+I), the page's button and the palette.
    void _run_ai_scene_review();
    // "ИИ" → "Что написать дальше", the page's button and the palette.
    void _run_ai_continuations();
    // The worker handlers. A result for a book or scene no longer open is dropped with a
    // status message; busy ends either way.
    void _ai_scene_review_done(const QString& payload, const WritingAiTarget& target);
    void _ai_continuations_done(const QString& payload, const WritingAiTarget& target);
    void _writing_ai_failed(const QString& error, const WritingAiTarget& target);
    // True while the result's book and scene are the open ones; otherwise ends the page's
    // busy state and says in the status bar that the result was not shown.
    bool _writing_ai_target_open(const WritingAiTarget& target);
    void _begin_coach_request(const QString& message);
    void _keep_coach_busy();
    void _preview_writing_ai_context();
    void _focus_writing_issue(const QString& issue_id, int start, int end);
    void _apply_writing_replacement(const WritingIssue& issue);
    // From the end of the text towards its start, never a range overlapping one replaced.
    void _apply_all_writing_replacements(const WritingIssues& issues);
    void _insert_continuation_sample(const QString& sample);

    AiCommands& _ai;
};

}  // namespace orvel
