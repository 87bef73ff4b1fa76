#pragma once

#include "app/ai/writing_coach.h"
#include "app/services/analysis/text_analysis.h"
#include "app/ui/page/studio_page.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QListWidget;
class QPushButton;
class QTabWidget;

namespace orvel {

class CompactButton;

// The studio page «ИИ-правки»: the findings of the open scene (the local check's and the AI
// review's), the three AI ideas for going on, and the size of the request an AI review would
// send. It only shows and asks: every command is the window's, reached through its signals.
// Texts from the book and the service are plain everywhere; tool tips are escaped.
class WritingCoachPanel : public QWidget, public WritingCoachPage {
    Q_OBJECT

public:
    explicit WritingCoachPanel(QWidget* parent = nullptr);

    void set_context(Storage* storage, bool ai_configured) override;
    void set_ai_configured(bool configured) override;
    void set_scene(std::optional<qint64> scene_id, const QString& title = {}) override;
    void set_context_summary(qint64 prompt_chars, qint64 total_chars, int limit) override;
    void set_busy(const QString& message) override;
    void finish_busy() override;
    void show_error(const QString& message) override;
    void show_issues(const WritingIssues& issues, const QString& summary = {}) override;
    void show_continuations(const QList<ContinuationSuggestion>& suggestions) override;

    // "Орфография", "Грамматика", "Логика", "Стиль"; any other kind "Текст".
    static QString kind_label(const QString& kind);
    // "Ошибка", "Проверьте", "Совет"; any other severity "Проверьте".
    static QString severity_label(const QString& severity);
    // A quote as one line of the list: white space collapsed, "Лишние пробелы" when nothing
    // is left, cut to 89 characters and "…" past 90.
    static QString quote_line(const QString& quote);
    // Characters / 4, at least 1.
    static qint64 token_estimate(qint64 characters);

    const WritingIssues& shown_issues() const { return _issues; }
    const QList<ContinuationSuggestion>& shown_continuations() const { return _continuations; }
    std::optional<qint64> scene_id() const { return _scene_id; }
    bool busy() const { return _busy; }

    QLabel* connection_label = nullptr;
    CompactButton* settings_button = nullptr;
    CompactButton* local_button = nullptr;
    CompactButton* review_button = nullptr;
    CompactButton* continuation_button = nullptr;
    QLabel* size_label = nullptr;
    QPushButton* preview_button = nullptr;
    QTabWidget* tabs = nullptr;
    QLabel* summary_label = nullptr;
    QListWidget* issue_list = nullptr;
    QLabel* issue_detail = nullptr;
    CompactButton* apply_button = nullptr;
    CompactButton* apply_all_button = nullptr;
    QListWidget* idea_list = nullptr;
    QLabel* idea_detail = nullptr;
    CompactButton* insert_button = nullptr;

signals:
    void local_check_requested();
    void ai_review_requested();
    void continuation_requested();
    void context_preview_requested();
    void settings_requested();
    void issue_selected(const QString& issue_id, int start, int end);
    void replacement_requested(const WritingIssue& issue);
    void apply_all_requested(const WritingIssues& issues);
    void continuation_insert_requested(const QString& sample);

private:
    void _update_buttons();
    void _show_connection();
    // The detail and the apply button of the current finding; `announce` also tells the
    // window, which selects the finding in the editor.
    void _show_current_issue(bool announce);
    void _show_current_idea();
    WritingIssues _fixable() const;

    Storage* _storage = nullptr;
    std::optional<qint64> _scene_id;
    bool _configured = false;
    bool _busy = false;
    WritingIssues _issues;
    QList<ContinuationSuggestion> _continuations;
};

}  // namespace orvel
