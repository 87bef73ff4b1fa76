// The story world's commands: the pages of the cards, the timeline, the relations, the
// research archive, the plan and the notes, built for their rows of the tab registry, and
// the story-structure templates. Each page asks its questions through the studio's
// prompter, looked up at each question.

#include "app/ui/world/world_commands.h"

#include "app/config/user_error.h"
#include "app/core/storage.h"
#include "app/services/world/story_templates.h"
#include "app/ui/page/book_session.h"
#include "app/ui/page/command_table.h"
#include "app/ui/page/labels.h"
#include "app/ui/page/prompter.h"
#include "app/ui/page/studio_context.h"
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
#include <QVBoxLayout>

namespace orvel {

namespace {

// The card pages tell themselves apart by the noun of their kind of card.
const QString CHARACTER_NOUN = QStringLiteral("персонажа");
// This text is also the key by which card_page finds the tab, so the factory and the lookup must
// use the same constant, and it must differ from CHARACTER_NOUN.
const QString PLACE_NOUN = QStringLiteral("локацию");

// Being a template, it calls set_prompter on the page's own class, so the pages need no common
// base for it, and it returns the same pointer for use in one expression.
template <class Page>
Page* with_prompter(StudioContext& context, Page* page) {
    // The context is held by reference and must outlive the page's last question. The written
    // return type matters: without it the lambda would return a Prompter by value instead of a
    // reference to the studio's own.
    page->set_prompter([&context]() -> Prompter& { return context.prompter(); });
    return page;
}

}  // namespace

// The page starts without a book. Until set_storage gives it one, its list stays empty and its
// commands do nothing.
QWidget* WorldCommands::make_timeline_panel(StudioContext& context, QWidget* parent) {
    return with_prompter(context, new TimelinePanel(parent));
}

// Only builds the page. Its scene requests and its new order reach the studio once connect_pages
// has run.
QWidget* WorldCommands::make_storyboard_panel(StudioContext& context, QWidget* parent) {
    return with_prompter(context, new StoryboardPanel(parent));
}

QWidget* WorldCommands::make_plotlines_panel(StudioContext& context, QWidget* parent) {
    return with_prompter(context, new PlotlinesPanel(parent));
}

QWidget* WorldCommands::make_story_promises_panel(StudioContext& context, QWidget* parent) {
    return with_prompter(context, new StoryPromisesPanel(parent));
}

// Same class as the places tab; the noun is what separates the two when card_page looks for one of
// them.
QWidget* WorldCommands::make_characters_tab(StudioContext& context, QWidget* parent) {
    return with_prompter(context, new CardTab(CHARACTER_NOUN, {}, parent));
}

// The text names the «ИИ → Обновить карточки» command by its label, so the wording here has to
// follow if that label changes.
QWidget* WorldCommands::make_world_tab(StudioContext& context, QWidget* parent) {
    return with_prompter(context, new CardTab(PLACE_NOUN,
                                              QStringLiteral("Города, страны, дома, подземелья…\n"
                                                             "Заполняется вручную или через «ИИ → Обновить карточки»."),
                                              parent));
}

QWidget* WorldCommands::make_relations_panel(StudioContext& context, QWidget* parent) {
    return with_prompter(context, new RelationsPanel(parent));
}

QWidget* WorldCommands::make_research_panel(StudioContext& context, QWidget* parent) {
    return with_prompter(context, new ResearchPanel(parent));
}

QWidget* WorldCommands::make_plan_panel(StudioContext& context, QWidget* parent) {
    return with_prompter(context, new PlanPanel(parent));
}

QWidget* WorldCommands::make_favorites_panel(StudioContext& context, QWidget* parent) {
    return with_prompter(context, new FavoritesPanel(parent));
}

CardTab* WorldCommands::card_page(StudioContext& context, const QString& kind) {
    const QString noun = kind == QStringLiteral("characters") ? CHARACTER_NOUN
                         : kind == QStringLiteral("locations") ? PLACE_NOUN
                                                               : QString();
    // An unknown kind, such as "events", has no noun and ends here, before an empty noun could be
    // compared with those of the pages.
    if (noun.isEmpty()) return nullptr;
    for (QWidget* page : context.studio_pages(false)) {
        // The cast gives null for pages of other classes. For "characters" the places tab passes
        // the cast too, but its noun "локацию" is not "персонажа", so the search goes on.
        auto* cards = qobject_cast<CardTab*>(page);
        if (cards && cards->noun() == noun) return cards;
    }
    return nullptr;
}

void WorldCommands::_insert_story_template() {
    const QString title = QStringLiteral("Структура сюжета");
    Storage* store = _context.session().store();
    QWidget* parent = _context.dialog_parent();
    // Checked before the dialog is built, so the author is not asked to choose a template that has
    // no book to go into.
    if (!store) {
        _context.prompter().information(parent, title, QStringLiteral("Сначала откройте проект."));
        return;
    }
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("storyTemplateDialog"));
    dialog.setWindowTitle(QStringLiteral("Вставить структуру сюжета"));
    dialog.setMinimumWidth(520);
    auto* layout = new QVBoxLayout(&dialog);
    auto* choice = new QComboBox(&dialog);
    // The visible text is the title, while the id travels as item data. The id is what
    // find_template and apply_template receive, so a title can be reworded without affecting the
    // lookup.
    for (const StoryTemplate& story : TEMPLATES)
        choice->addItem(QString::fromUtf8(story.title), QString::fromLatin1(story.id));
    // The combo box selects its first item while it is being filled, before the signal below is
    // connected, so the first description must be set by hand. This relies on TEMPLATES having at
    // least one entry. The label is made without a parent and gets the dialog as one when it is
    // added to the layout.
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
    // An id that find_template does not know leaves the previous description in place.
    connect(choice, &QComboBox::currentIndexChanged, &dialog, [choice, description] {
        if (const StoryTemplate* story = find_template(choice->currentData().toString()))
            description->setText(QString::fromUtf8(story->description));
    });
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Nothing has been written up to this point, so cancelling leaves the book untouched.
    if (_context.prompter().run_dialog(dialog) != QDialog::Accepted) return;

    TemplateCounts counts;
    try {
        // The combo box can still be read after the dialog has closed, because the dialog lives on
        // the stack until this method returns.
        counts = apply_template(*store, choice->currentData().toString());
    } catch (const UserError& error) {
        // One transaction: the book is as it was before.
        _context.prompter().warning(parent, title, error.message());
        // Leaves before structure_changed: nothing was added, so no page has anything new to read.
        // Only UserError is handled here; other exceptions pass on to the caller.
        return;
    }
    // The book tree, the overview and the pages that list scenes read the new chapters.
    _context.structure_changed();
    // Each arg() fills the lowest marker left, so chapters must come before scenes: 3 chapters and
    // 12 scenes give «глав — 3, сцен-заготовок — 12».
    _context.show_status(QStringLiteral("Добавлен каркас: глав — %1, сцен-заготовок — %2. "
                                        "Планы сцен — на вкладке «Сцена».")
                             .arg(counts.chapters)
                             .arg(counts.scenes),
                         8000);
}

// Meant to run once, after the pages are made. A page that is not there is skipped and stays
// unconnected, and a second run would add every connection again, so one request would open its
// scene twice.
void WorldCommands::connect_pages() {
    // Shared by the three pages below; each connection keeps its own copy. They are made with this
    // object as context, so they end when it is destroyed.
    const auto open_scene = [this](qint64 scene_id) { _context.open_scene(scene_id); };
    if (auto* board = _context.page<StoryboardPanel>(false)) {
        // The board shows its new order already: it is not rebuilt under the drop.
        connect(board, &StoryboardPanel::structure_changed, this, [this] { _context.board_structure_changed(); });
        connect(board, &StoryboardPanel::scene_requested, this, open_scene);
    }
    if (auto* lines = _context.page<PlotlinesPanel>(false)) {
        connect(lines, &PlotlinesPanel::scene_requested, this, open_scene);
    }
    if (auto* promises = _context.page<StoryPromisesPanel>(false)) {
        connect(promises, &StoryPromisesPanel::scene_requested, this, open_scene);
    }
}

// ---- Commands ------------------------------------------------------------------------------

void WorldCommands::register_commands(CommandTable& table) {
    // The entry only stores the call. Whether a book is open is checked when the command runs,
    // inside _insert_story_template. The lambda holds this object, which must live as long as the
    // command can be run.
    table.add({
        .id = QStringLiteral("story_template"),
        .title = QStringLiteral("Вставить структуру сюжета…"),
        .palette_hint = QStringLiteral("Три акта, путь героя или детектив — скелет книги"),
        .palette_section = QStringLiteral("Рукопись"),
        .run = [this] { _insert_story_template(); },
    });
    // The page is looked up when the command runs and not while it is registered, so registration
    // does not depend on the pages having been built.
    table.add({
        .id = QStringLiteral("story_promises"),
        .title = QStringLiteral("Сюжетные обещания"),
        .palette_hint = QStringLiteral("Завязки, вопросы и сцены-развязки"),
        .palette_section = QStringLiteral("Сюжет"),
        .run = [this] { _context.open_tab(_context.page<StoryPromisesPanel>()); },
    });
}

}  // namespace orvel
