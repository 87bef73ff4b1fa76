// The story world in the window: the pages of the cards, the timeline and the relations,
// built for their rows of the tab registry. Each page asks its questions through the
// window's prompter, looked up at each question.

#include "app/ui/window/main_window.h"

#include "app/ui/window/prompter.h"
#include "app/ui/world/cards_panel.h"
#include "app/ui/world/plotlines_panel.h"
#include "app/ui/world/relations_panel.h"
#include "app/ui/world/story_promises_panel.h"
#include "app/ui/world/storyboard_panel.h"
#include "app/ui/world/timeline_panel.h"

namespace orvel {

namespace {

// The window is captured by reference, so the returned function must not be called after the
// window is gone. The lambda's explicit return type is needed: a deduced one would drop the
// reference and try to return a copy of the prompter.
std::function<Prompter&()> prompter_of(MainWindow& window) {
    return [&window]() -> Prompter& { return window.prompter(); };
}

// Hands back the same pointer with its concrete type, so a factory can create, wire and return a
// page in one expression. It needs no common base class, only a matching set_prompter.
template <class Page>
Page* with_prompter(MainWindow& window, Page* page) {
    page->set_prompter(prompter_of(window));
    return page;
}

}  // namespace

// The page gets no parent here, nor in the factories below, so the caller has to take ownership of
// it.
QWidget* MainWindow::_make_timeline_panel(MainWindow& window) {
    return with_prompter(window, new TimelinePanel());
}

QWidget* MainWindow::_make_storyboard_panel(MainWindow& window) {
    return with_prompter(window, new StoryboardPanel());
}

QWidget* MainWindow::_make_plotlines_panel(MainWindow& window) {
    return with_prompter(window, new PlotlinesPanel());
}

QWidget* MainWindow::_make_story_promises_panel(MainWindow& window) {
    return with_prompter(window, new StoryPromisesPanel());
}

// Characters and places share one page class and differ only in the constructor's texts. The noun
// is passed already declined, so a replacement must keep the accusative case.
QWidget* MainWindow::_make_characters_tab(MainWindow& window) {
    return with_prompter(window, new CardTab(QStringLiteral("персонажа")));
}

QWidget* MainWindow::_make_world_tab(MainWindow& window) {
    return with_prompter(window, new CardTab(QStringLiteral("локацию"),
                                             QStringLiteral("Города, страны, дома, подземелья…\n"
                                                            "Заполняется вручную или через «ИИ → Обновить карточки».")));
}

QWidget* MainWindow::_make_relations_panel(MainWindow& window) {
    return with_prompter(window, new RelationsPanel());
}

// A page that is absent or of another type casts to null and its connections are skipped without a
// message, so a changed key here would quietly lose its signals. A second run on the same pages
// would connect them again, and each signal would then call its slot twice.
void MainWindow::_connect_world_signals() {
    if (auto* board = qobject_cast<StoryboardPanel*>(page(QStringLiteral("storyboard_panel")))) {
        connect(board, &StoryboardPanel::structure_changed, this, &MainWindow::_on_board_structure_changed);
        connect(board, &StoryboardPanel::scene_requested, this, &MainWindow::_open_scene_from_board);
    }
    // Scene requests from the plotlines and the promises end in the board's slot, so a change to
    // it affects three pages.
    if (auto* lines = qobject_cast<PlotlinesPanel*>(page(QStringLiteral("plotlines_panel")))) {
        connect(lines, &PlotlinesPanel::scene_requested, this, &MainWindow::_open_scene_from_board);
    }
    if (auto* promises = qobject_cast<StoryPromisesPanel*>(page(QStringLiteral("story_promises_panel")))) {
        connect(promises, &StoryPromisesPanel::scene_requested, this, &MainWindow::_open_scene_from_board);
    }
}

}  // namespace orvel
