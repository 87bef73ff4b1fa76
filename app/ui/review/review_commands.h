#pragma once

#include "app/ui/page/studio_commands.h"

#include <QString>

class QTimer;
class QWidget;

namespace orvel {

class ReviewCommentsPanel;

// The review round trip and the author's own editorial review: the package for an editor,
// taking the editor's feedback back in, the history of the rounds, the comments and
// suggestions made in the editor, their marks over the text and the decisions on them.
class ReviewCommands : public StudioCommands {
public:
    explicit ReviewCommands(StudioContext& context, QObject* parent = nullptr);

    void register_commands(CommandTable& table) override;
    void connect_pages() override;

    // The «Правки» page.
    static QWidget* make_review_comments_panel(StudioContext& context, QWidget* parent);

private:
    // File → "Создать пакет для редактора…": asks for a target, saves the open scene with a
    // snapshot and writes the offline review package; every refusal and failure is shown here.
    void _create_review_package();
    // File → "Проверить и импортировать правки…": reads the editor's feedback file, saves the
    // open scene (no snapshot) so that the analysis sees the text on screen, lets the author
    // choose in ReviewImportDialog and imports the choice as one review round.
    void _import_review_comments();
    // File → "История редакторских раундов…": the rounds journal; after a round was taken
    // back the «Правки» page and the open scene's marks follow.
    void _show_review_import_history();

    // The slots of the editor's comment and suggestion requests: the quote is the trimmed
    // selection, the offsets those of the editor's plain text.
    void _add_review_comment(const QString& quote, int anchor_start, int anchor_end);
    void _add_review_suggestion(const QString& quote, int anchor_start, int anchor_end);

    // Re-finds the open scene's open items in the editor's current text, stores the anchors
    // that moved (in one commit) and paints the items found. A store failure is logged and
    // never reaches the author: it runs from a timer.
    void _refresh_review_marks();
    void _open_review_comment(qint64 scene_id, qint64 comment_id);
    void _open_review_suggestion(qint64 scene_id, qint64 suggestion_id);
    // "accepted", "rejected" or "open" (a rejected one back to work). Accepting replaces the
    // marked fragment in the editor as one undo step, after a snapshot save, and stores the
    // text with the status; it stops, changing nothing, when the scene cannot be opened or
    // saved first.
    void _apply_review_suggestion(qint64 scene_id, qint64 suggestion_id, const QString& status);

    // The meta author trimmed, or "Автор"; "Глава / Сцена" of the open scene, the titles over
    // the editor.
    QString _review_author() const;
    QString _review_location() const;

    // The «Правки» page; with `build` off nullptr while the studio pages are not built.
    ReviewCommentsPanel* _review_comments_page(bool build = false);

    // Refreshes the marks a moment after the open scene's text changed.
    QTimer* comment_refresh_timer = nullptr;
};

}  // namespace orvel
