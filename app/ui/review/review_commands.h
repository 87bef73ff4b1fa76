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
    void _create_review_package();
    void _import_review_comments();
    void _show_review_import_history();

    // The editor's requests for a comment or a suggestion on the marked fragment.
    void _add_review_comment(const QString& quote, int anchor_start, int anchor_end);
    void _add_review_suggestion(const QString& quote, int anchor_start, int anchor_end);

    // Paints the open scene's open items where the editor's text holds their fragments now,
    // storing the anchors that moved.
    void _refresh_review_marks();
    void _open_review_comment(qint64 scene_id, qint64 comment_id);
    void _open_review_suggestion(qint64 scene_id, qint64 suggestion_id);
    // "accepted", "rejected" or "open" (back from rejected).
    void _apply_review_suggestion(qint64 scene_id, qint64 suggestion_id, const QString& status);

    QString _review_author() const;
    // "Глава / Сцена" of the open scene.
    QString _review_location() const;

    // The «Правки» page; with `build` off nullptr while the studio pages are not built.
    ReviewCommentsPanel* _review_comments_page(bool build = false);

    // Refreshes the marks a moment after the open scene's text changed.
    QTimer* comment_refresh_timer = nullptr;
};

}  // namespace orvel
