#pragma once

#include "app/ui/page/studio_commands.h"

#include <QString>

class QWidget;

namespace orvel {

class CardTab;

// The story world's commands: the pages of the cards, the timeline, the relations, the
// research archive, the plan and the notes, built for their rows of the tab registry, and
// the story-structure templates. Each page asks its questions through the studio's
// prompter, looked up at each question.
class WorldCommands : public StudioCommands {
public:
    using StudioCommands::StudioCommands;

    void register_commands(CommandTable& table) override;
    // The board's and the plot pages' scene requests, the board's new order.
    void connect_pages() override;

    // Factories of the story-world rows of the tab registry.
    static QWidget* make_timeline_panel(StudioContext& context, QWidget* parent);
    static QWidget* make_storyboard_panel(StudioContext& context, QWidget* parent);
    static QWidget* make_plotlines_panel(StudioContext& context, QWidget* parent);
    static QWidget* make_story_promises_panel(StudioContext& context, QWidget* parent);
    static QWidget* make_characters_tab(StudioContext& context, QWidget* parent);
    static QWidget* make_world_tab(StudioContext& context, QWidget* parent);
    static QWidget* make_relations_panel(StudioContext& context, QWidget* parent);
    static QWidget* make_research_panel(StudioContext& context, QWidget* parent);
    static QWidget* make_plan_panel(StudioContext& context, QWidget* parent);
    static QWidget* make_favorites_panel(StudioContext& context, QWidget* parent);

    // The built card page of the characters (`characters`) or the places (`locations`);
    // nullptr for another kind or while the pages are not made.
    static CardTab* card_page(StudioContext& context, const QString& kind);

private:
    // The story-structure dialog: the chosen skeleton is appended to the book.
    void _insert_story_template();
};

}  // namespace orvel
