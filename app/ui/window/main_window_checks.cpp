// The live local check of the open scene in the window: its findings painted in the editor
// and handed to the coach page.

#include "app/ui/window/main_window.h"

#include "app/core/number_format.h"
#include "app/ui/editor/editor.h"

namespace orvel {

void MainWindow::_run_local_writing_check(bool open_panel) {
    if (!storage || !current_scene_id) return;
    // Offsets are those of the editor's plain text, the one the marks are painted on. A timer
    // run writes no status message: it would hide the undo offer at every pause in typing.
    const QString text = editor->toPlainText();
    _writing_issues = analyze_scene_ranges(text);
    _writing_metrics = scene_metrics(text);
    _paint_writing_issues();
    // The check at a pause in typing leaves an unbuilt coach page unbuilt; the command opens it.
    const QString coach_attribute = QStringLiteral("writing_coach_panel");
    QWidget* coach_widget = open_panel ? page(coach_attribute) : built_page(coach_attribute);
    _show_findings(QStringLiteral("Без интернета: частые опечатки, повторы, пробелы и пунктуация. Полная "
                                  "словарная и логическая проверка — по кнопке ИИ.\n%1 слов · %2 предложений · "
                                  "чтение ~%3 мин.")
                       .arg(grouped(_writing_metrics.words), grouped(_writing_metrics.sentences),
                            grouped(_writing_metrics.reading_minutes)));
    _keep_coach_busy();
    _refresh_writing_context_size();
    if (open_panel && coach_widget) _open_tab(coach_widget);
}

void MainWindow::_paint_writing_issues() {
    QList<IssueMarkRow> marks;
    marks.reserve(_writing_issues.size());
    for (const WritingIssue& issue : std::as_const(_writing_issues)) {
        marks.append({issue.id, issue.start, issue.end, issue.kind});
    }
    editor->set_ai_issue_ranges(marks);
}

}  // namespace orvel
