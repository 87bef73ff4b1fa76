// The story world in the window: the pages of the cards, the timeline, the relations, the
// research archive, the plan and the notes, built for their rows of the tab registry, and
// the story-structure templates. Each page asks its questions through the window's
// prompter, looked up at each question.

#include "app/ui/window/main_window.h"
#include "app/ui/page/command_table.h"
#include "app/ui/window/window_context.h"

#include "app/config/user_error.h"
#include "app/core/storage.h"
#include "app/services/world/story_templates.h"
#include "app/ui/book/project_tree.h"
#include "app/ui/page/labels.h"
#include "app/ui/page/prompter.h"
#include "app/ui/theme/object_names.h"
#include "app/ui/world/cards_panel.h"
#include "app/ui/world/favorites_panel.h"
#include "app/ui/world/plan_panel.h"
#include "app/ui/world/plotlines_panel.h"
#include "app/ui/world/relations_panel.h"
#include "app/ui/world/research_panel.h"
#include "app/ui/world/story_promises_panel.h"
#include "app/ui/world/storyboard_panel.h"
#include "app/ui/world/timeline_panel.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QStatusBar>
#include <QVBoxLayout>

namespace orvel {

namespace {

std::function<Prompter&()> prompter_of(MainWindow& window) {
    return [&window]() -> Prompter& { return window.prompter(); };
}

template <class Page>
Page* with_prompter(MainWindow& window, Page* page) {
    page->set_prompter(prompter_of(window));
    return page;
}

}  // namespace

QWidget* MainWindow::_make_timeline_panel(StudioContext& context, QWidget* parent) {
    MainWindow& window = window_of(context);
    return with_prompter(window, new TimelinePanel(parent));
}

QWidget* MainWindow::_make_storyboard_panel(StudioContext& context, QWidget* parent) {
    MainWindow& window = window_of(context);
    return with_prompter(window, new StoryboardPanel(parent));
}

QWidget* MainWindow::_make_plotlines_panel(StudioContext& context, QWidget* parent) {
    MainWindow& window = window_of(context);
    return with_prompter(window, new PlotlinesPanel(parent));
}

QWidget* MainWindow::_make_story_promises_panel(StudioContext& context, QWidget* parent) {
    MainWindow& window = window_of(context);
    return with_prompter(window, new StoryPromisesPanel(parent));
}

QWidget* MainWindow::_make_characters_tab(StudioContext& context, QWidget* parent) {
    MainWindow& window = window_of(context);
    return with_prompter(window, new CardTab(QStringLiteral("персонажа"), {}, parent));
}

QWidget* MainWindow::_make_world_tab(StudioContext& context, QWidget* parent) {
    MainWindow& window = window_of(context);
    return with_prompter(window, new CardTab(QStringLiteral("локацию"),
                                             QStringLiteral("Города, страны, дома, подземелья…\n"
                                                            "Заполняется вручную или через «ИИ → Обновить карточки»."),
                                             parent));
}

QWidget* MainWindow::_make_relations_panel(StudioContext& context, QWidget* parent) {
    MainWindow& window = window_of(context);
    return with_prompter(window, new RelationsPanel(parent));
}

QWidget* MainWindow::_make_research_panel(StudioContext& context, QWidget* parent) {
    MainWindow& window = window_of(context);
    return with_prompter(window, new ResearchPanel(parent));
}

QWidget* MainWindow::_make_plan_panel(StudioContext& context, QWidget* parent) {
    MainWindow& window = window_of(context);
    return with_prompter(window, new PlanPanel(parent));
}

QWidget* MainWindow::_make_favorites_panel(StudioContext& context, QWidget* parent) {
    MainWindow& window = window_of(context);
    return with_prompter(window, new FavoritesPanel(parent));
}

void MainWindow::_insert_story_template() {
    const QString title = QStringLiteral("Структура сюжета");
    if (!storage) {
        prompter().information(this, title, QStringLiteral("Сначала откройте проект."));
        return;
    }
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("storyTemplateDialog"));
    dialog.setWindowTitle(QStringLiteral("Вставить структуру сюжета"));
    dialog.setMinimumWidth(520);
    auto* layout = new QVBoxLayout(&dialog);
    auto* choice = new QComboBox(&dialog);
    for (const StoryTemplate& story : TEMPLATES)
        choice->addItem(QString::fromUtf8(story.title), QString::fromLatin1(story.id));
    auto* description = wrapped_label(QString::fromUtf8(TEMPLATES.front().description), {});
    description->setObjectName(QStringLiteral("templateDescription"));
    auto* hint = wrapped_label(QStringLiteral("Главы и сцены-заготовки добавятся в конец книги; в карточке каждой "
                                              "сцены уже заполнены содержание и цель. Существующий текст не меняется."),
                               object_names::contextHint);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(choice);
    layout->addWidget(description);
    layout->addWidget(hint);
    layout->addWidget(buttons);
    connect(choice, &QComboBox::currentIndexChanged, &dialog, [choice, description] {
        if (const StoryTemplate* story = find_template(choice->currentData().toString()))
            description->setText(QString::fromUtf8(story->description));
    });
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (prompter().run_dialog(dialog) != QDialog::Accepted) return;

    TemplateCounts counts;
    try {
        counts = apply_template(*storage, choice->currentData().toString());
    } catch (const UserError& error) {
        // One transaction: the book is as it was before.
        prompter().warning(this, title, error.message());
        return;
    }
    book_tree->reload(current_scene_id);
    _on_structure_changed();
    statusBar()->showMessage(QStringLiteral("Добавлен каркас: глав — %1, сцен-заготовок — %2. "
                                            "Планы сцен — на вкладке «Сцена».")
                                 .arg(counts.chapters)
                                 .arg(counts.scenes),
                             8000);
}

void MainWindow::_connect_world_signals() {
    if (auto* board = qobject_cast<StoryboardPanel*>(page(QStringLiteral("storyboard_panel")))) {
        connect(board, &StoryboardPanel::structure_changed, this, &MainWindow::_on_board_structure_changed);
        connect(board, &StoryboardPanel::scene_requested, this, &MainWindow::_open_scene_from_board);
    }
    if (auto* lines = qobject_cast<PlotlinesPanel*>(page(QStringLiteral("plotlines_panel")))) {
        connect(lines, &PlotlinesPanel::scene_requested, this, &MainWindow::_open_scene_from_board);
    }
    if (auto* promises = qobject_cast<StoryPromisesPanel*>(page(QStringLiteral("story_promises_panel")))) {
        connect(promises, &StoryPromisesPanel::scene_requested, this, &MainWindow::_open_scene_from_board);
    }
}

// ---- Commands ------------------------------------------------------------------------------

void MainWindow::_register_world_commands(CommandTable& table) {
    table.add({
        .id = QStringLiteral("story_template"),
        .title = QStringLiteral("Вставить структуру сюжета…"),
        .palette_hint = QStringLiteral("Три акта, путь героя или детектив — скелет книги"),
        .palette_section = QStringLiteral("Рукопись"),
        .run = [this] { _insert_story_template(); },
    });
    table.add({
        .id = QStringLiteral("story_promises"),
        .title = QStringLiteral("Сюжетные обещания"),
        .palette_hint = QStringLiteral("Завязки, вопросы и сцены-развязки"),
        .palette_section = QStringLiteral("Сюжет"),
        .run = [this] { _open_tab(page(QStringLiteral("story_promises_panel"))); },
        .enabled = [] { return has_page(QStringLiteral("story_promises_panel")); },
    });
}

}  // namespace orvel
