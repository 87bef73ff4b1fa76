#include "app/ui/window/main_window.h"
#include "app/ui/window/window_context.h"

#include "app/ai/ai_client.h"
#include "app/core/storage.h"
#include "app/services/release/publication_checks.h"
#include "app/ui/page/page_prompter.h"
#include "app/ui/page/prompter.h"
#include "app/ui/release/publication_panel.h"
#include "app/ui/release/series_panel.h"

namespace orvel {

namespace {

const QString AGE_LABEL_KEY = QStringLiteral("age_rating");

}  // namespace

QWidget* MainWindow::_make_publication_panel(StudioContext& context, QWidget* parent) {
    MainWindow& window = window_of(context);
    auto* panel = new PublicationPanel(window.settings, *window.ai, parent);
    panel->set_prompter([&window]() -> Prompter& { return window.prompter(); });
    return panel;
}

QWidget* MainWindow::_make_series_panel(StudioContext& context, QWidget* parent) {
    MainWindow& window = window_of(context);
    auto* panel = new SeriesPanel(parent);
    panel->set_prompter([&window]() -> Prompter& { return window.prompter(); });
    return panel;
}

void MainWindow::_store_missing_age_label() {
    // Every opening gives a book without an age label the one its text suggests, whether or
    // not the publication page exists yet (a built page did it at its binding already).
    if (!storage || !storage->get_meta(AGE_LABEL_KEY).trimmed().isEmpty()) return;
    guarded_store_call(prompter(), this, QStringLiteral("Маркировка не сохранена"),
                       [&] { storage->set_meta(AGE_LABEL_KEY, classify_age(storage->all_text()).rating); });
}

void MainWindow::_connect_publication_signals() {
    if (auto* series = qobject_cast<SeriesPanel*>(page(QStringLiteral("series_panel")))) {
        connect(series, &SeriesPanel::project_requested, this, &MainWindow::open_project);
        connect(series, &SeriesPanel::reference_applied, this, &MainWindow::_on_series_reference_applied);
    }
}

}  // namespace orvel
