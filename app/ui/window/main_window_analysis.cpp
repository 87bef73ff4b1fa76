// The local checks in the window: live proofreading of the open scene, the analyser page's
// wiring and the character appearance map.

#include "app/ui/window/main_window.h"

#include "app/core/storage.h"
#include "app/ui/analysis/appearance_map_dialog.h"
#include "app/ui/analysis/review_panel.h"
#include "app/ui/editor/editor.h"
#include "app/ui/window/prompter.h"

namespace orvel {

QWidget* MainWindow::_make_review_panel(MainWindow& window) {
    auto* panel = new ReviewPanel(&window);
    panel->set_prompter([&window]() -> Prompter& { return window.prompter(); });
    return panel;
}

void MainWindow::_connect_analysis_signals() {
    if (auto* review = qobject_cast<ReviewPanel*>(page(QStringLiteral("review_panel")))) {
        connect(review, &ReviewPanel::scene_requested, this, &MainWindow::_open_scene_from_board);
        // The structure-change sync binds the page again, which clears its results.
        connect(review, &ReviewPanel::status_changed, this, [this] { _on_structure_changed(); });
    }
}

void MainWindow::_run_local_writing_check(bool /*open_panel*/) {
    if (!storage || !current_scene_id) return;
    // Offsets are those of the editor's plain text, the one the marks are painted on. A timer
    // run writes no status message: it would hide the undo offer at every pause in typing.
    const QString text = editor->toPlainText();
    _writing_issues = analyze_scene_ranges(text);
    _writing_metrics = scene_metrics(text);
    QList<IssueMarkRow> marks;
    marks.reserve(_writing_issues.size());
    for (const WritingIssue& issue : std::as_const(_writing_issues)) {
        marks.append({issue.id, issue.start, issue.end, issue.kind});
    }
    editor->set_ai_issue_ranges(marks);
}

void MainWindow::_show_appearance_map() {
    if (!storage) {
        prompter().information(this, QStringLiteral("Карта появлений"), QStringLiteral("Сначала откройте проект."));
        return;
    }
    // The map counts what the editor holds.
    save_current_scene(false);
    AppearanceMapDialog dialog(*storage, this);
    prompter().run_dialog(dialog);
}

}  // namespace orvel
