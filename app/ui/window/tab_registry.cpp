/*
 * Keeps the fixed table that links each studio page's id, label, icon and group to the function
 * that builds it, and answers whether an id has such a function. No page is made here: the rows
 * hold only pointers to factories of the command classes, and whoever calls one supplies the
 * context and the parent.
 */
#include "app/ui/window/tab_registry.h"

#include "app/ui/ai/ai_commands.h"
#include "app/ui/ai/coach_commands.h"
#include "app/ui/analysis/analysis_commands.h"
#include "app/ui/book/overview_commands.h"
#include "app/ui/book/writing_commands.h"
#include "app/ui/release/release_commands.h"
#include "app/ui/review/review_commands.h"
#include "app/ui/world/world_commands.h"

namespace orvel {

// Row order counts within a group: filtering by group keeps it, so "series_panel" precedes
// "publication_panel" in "Выпуск" although rows of other groups lie between them. Each group text
// must equal a StudioTabs group name exactly, because addTab throws on an unknown one. The size
// changes together with the header's: too many rows do not compile, too few leave trailing rows
// with a null attribute and factory.
const std::array<TabSpec, 22> TAB_REGISTRY{{
    {"scene_details", "Сцена", "file-text-light", "Писать", &WritingCommands::make_scene_details},
    {"assistant", "Ассистент", "robot-light", "Писать", &AiCommands::make_assistant_panel},
    {"timeline_panel", "Хронология", "list-dashes-light", "Сюжет", &WorldCommands::make_timeline_panel},
    {"storyboard_panel", "Доска", "squares-four-light", "Сюжет", &WorldCommands::make_storyboard_panel},
    {"plotlines_panel", "Линии", "git-branch-light", "Сюжет", &WorldCommands::make_plotlines_panel},
    {"story_promises_panel", "Обещания", "flag-light", "Сюжет", &WorldCommands::make_story_promises_panel},
    {"characters_tab", "Персонажи", "user-light", "Мир", &WorldCommands::make_characters_tab},
    {"world_tab", "Места", "map-pin-light", "Мир", &WorldCommands::make_world_tab},
    {"relations_panel", "Связи", "link-light", "Мир", &WorldCommands::make_relations_panel},
    {"series_panel", "Серия", "books-light", "Выпуск", &ReleaseCommands::make_series_panel},
    {"research_panel", "Исследования", "archive-light", "Оформление", &WorldCommands::make_research_panel},
    {"writing_coach_panel", "ИИ-правки", "sparkle-light", "Редактура", &CoachCommands::make_writing_coach_panel},
    {"review_panel", "Анализатор", "check-circle-light", "Редактура", &AnalysisCommands::make_review_panel},
    {"review_comments_panel", "Правки", "note-pencil-light", "Редактура", &ReviewCommands::make_review_comments_panel},
    {"plan_panel", "Цели", "target-light", "Редактура", &WorldCommands::make_plan_panel},
    {"favorites_panel", "Заметки", "note-light", "Редактура", &WorldCommands::make_favorites_panel},
    {"stats_panel", "Статистика", "chart-line-light", "Писать", &OverviewCommands::make_stats_panel},
    {"publishing_panel", "Обложка", "paint-brush-light", "Оформление", &ReleaseCommands::make_publishing_panel},
    {"art_studio_panel", "Арты", "palette-light", "Оформление", &AiCommands::make_art_studio_panel},
    {"publication_panel", "Публикация", "books-light", "Выпуск", &ReleaseCommands::make_publication_panel},
    {"release_monitor_panel", "Выпуск", "calendar-light", "Выпуск", &ReleaseCommands::make_release_monitor_panel},
    {"privacy_panel", "Приватность", "shield-check-light", "Выпуск", &AiCommands::make_privacy_panel},
}};

bool has_page(const QString& attribute) {
    for (const TabSpec& spec : TAB_REGISTRY) {
        // The factory is tested first, so a row without one never matches, even by its id. The
        // comparison is exact and case-sensitive; an empty or unknown id falls through to false.
        if (spec.make && attribute == QLatin1String(spec.attribute)) return true;
    }
    return false;
}

}  // namespace orvel
