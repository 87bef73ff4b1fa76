#pragma once

#include "app/ui/page/studio_commands.h"

class QWidget;

namespace orvel {

// The book-wide checks of the manuscript: the search centre, the replace over the whole
// book, the scene's history, the character appearance map and the analyser page.
class AnalysisCommands : public StudioCommands {
public:
    explicit AnalysisCommands(StudioContext& context, QObject* parent = nullptr);

    void register_commands(CommandTable& table) override;
    void connect_pages() override;

    // The «Анализатор» page.
    static QWidget* make_review_panel(StudioContext& context, QWidget* parent);

    // "Правка → Замена по всей книге…": the open scene saved with a snapshot, the dialog, the
    // question, a backup copy, the store's replace, the open scene read again, the report.
    // A failed save, a copy not made or a failed replace stops it with nothing changed.
    void _replace_book();
    // "Правка → Поисковый центр рукописи…": the open scene saved, the search centre, and the
    // chosen hit opened with its range selected, only when the editor then shows that scene
    // as it was searched.
    void _search_book();
    // "Файл → История версий сцены…": the open scene saved with a snapshot (a failed save stops
    // here), its versions, and a restored version put into the editor as an unsaved change.
    void _show_history();
    void _show_appearance_map();
};

}  // namespace orvel
