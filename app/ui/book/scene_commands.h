#pragma once

#include "app/core/scene_writer.h"
#include "app/ui/editor/scene_document_cache.h"
#include "app/ui/page/studio_commands.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QStackedWidget;
class QTextDocument;
class QTimer;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace orvel {

class EditorFormatBar;
class ProjectTreePanel;
class ScenePreparer;
class SceneEditor;
class StorageRow;

// The open scene and its save path: which scene the editor shows, how it is loaded and
// announced, and how the editor's text goes back to the store.
//
// The one promise of this controller: text the author typed is never thrown away. A write
// that fails leaves the scene open and dirty with its text in the editor, and every step that
// would replace the editor's content (a switch, a jump from a page, a structure change, a
// close) stops when the save before it failed.
class SceneCommands : public StudioCommands {
public:
    // The window's widgets around the editor and the two lifecycle steps a load and a save
    // call; handed over once they are all built.
    struct Surface {
        QStackedWidget* central_stack = nullptr;
        QWidget* editor_surface = nullptr;
        QLabel* breadcrumb_label = nullptr;
        QLabel* chapter_label = nullptr;
        QLabel* scene_label = nullptr;
        QLabel* save_state_label = nullptr;
        QLabel* selection_label = nullptr;
        ProjectTreePanel* book_tree = nullptr;
        // Shows the book as one that only reads (the banner, the editor, the save label).
        std::function<void()> show_read_only_state;
        // A book that only read opened again as its writer when nothing stands in the way.
        std::function<void()> reopen_for_writing;
    };

    explicit SceneCommands(StudioContext& context, QObject* parent = nullptr);
    ~SceneCommands() override;

    void register_commands(CommandTable& table) override;
    void set_surface(Surface surface);

    // The editor and its formatting bar, made in the editor surface under its titles; the
    // window calls it from its central area's building.
    SceneEditor* _build_scene_editor(QWidget* editor_surface, QVBoxLayout* surface_layout, QToolButton* undo_button,
                                     QToolButton* redo_button);
    SceneEditor* editor() const { return _editor; }
    EditorFormatBar* format_bar() const { return _format_bar; }
    // The prepared documents of the scenes opened last (tests look at them).
    const SceneDocumentCache& scene_documents() const { return *_scene_documents; }

    // A scene of the tree became current: the open one is saved with a snapshot first, and a
    // failed save keeps it open (the tree shows it again).
    void _on_scene_selected(qint64 scene_id);
    // Loads the scene into the editor; never saves what the editor held. Nothing for an id
    // the store does not know.
    void _load_scene(std::optional<qint64> scene_id);
    void _remember_cursor();
    // False without an open scene or when the write failed (the text stays in the editor).
    // Waits for the store's writer thread: the text is in the store when it returns.
    bool save_current_scene(bool snapshot = false);
    // The timers' save: the write goes to the store's writer thread and this returns at once.
    // True when a write was queued; `then` runs from the event loop once it ended (with
    // whether it succeeded). False, and no `then`, when nothing needed writing.
    bool save_in_background(std::function<void(bool saved)> then = {});
    // For the project's close: the open scene saved with a snapshot, or, when that fails,
    // the author's answer whether to close without the unsaved text. True: the close may go on.
    bool _save_before_close();
    void _schedule_quick_save();
    void _quick_save();
    void _manual_save();
    // Saves the open scene, then opens `scene_id` the way a click in the book tree does.
    void _open_scene_from_board(qint64 scene_id);
    void _on_structure_changed();
    void _on_board_structure_changed();
    void _on_selection_changed();
    void _apply_editor_style();
    void _apply_editor_font(const QString& family, int size);
    void _zoom_editor(int step);
    void _zoom_reset();
    void _add_favorite(const QString& text);
    // The one invalidation point of the prepared documents: every writer of scene text other
    // than the editor's own save (a replace, a history restore, an import, a merge, an undone
    // deletion, a closed project) calls it with the scenes it wrote, or with nothing for all.
    void _invalidate_scene_documents(const std::optional<QList<qint64>>& scene_ids = std::nullopt);
    // The editor shows no stored scene any more (a closing project, a book without scenes):
    // nothing of what it showed goes to the prepared documents.
    void _forget_shown_scene();
    // The editor's text differs from the store's (a replacement put in from outside): the next
    // save writes it. With `save_failed`, a write of it was undone and the scene shows as not saved.
    void _mark_scene_unsaved(bool save_failed = false);

    // Saves the open scene after a pause in typing.
    QTimer* quick_save_timer = nullptr;
    // Saves the open scene every `autosave_sec` seconds.
    QTimer* autosave_timer = nullptr;

private:
    // The scene the editor shows, the stored texts its document equals and the editor's
    // document serial when it last did; empty while the editor shows no stored scene.
    struct ShownScene {
        qint64 id = 0;
        StoredSceneText stored;
        quint64 serial = 0;
    };

    // The breadcrumb and header titles of an open scene; answers the scene's title.
    QString _show_scene_titles(const StorageRow& scene);
    // Hands the shown document to the cache when it still equals the stored text.
    void _park_shown_scene();
    // Makes the scenes the author is likely to open next ready in the background: the ones
    // before and after the open scene in the book, then the ones visited last.
    void _prepare_next_scenes();
    void _prepare_queued_scene();
    void _keep_prepared(qint64 scene_id, const StoredSceneText& stored, const QString& display_key,
                        std::unique_ptr<QTextDocument> document);
    // Queues the open scene's texts on the store's writer thread; `then` runs right after the
    // result was taken in (inside a store call, or from the event loop).
    void _queue_scene_write(bool snapshot, std::function<void(bool saved)> then);
    // Takes in the result of a queued write of the text the editor showed at `serial`.
    bool _scene_written(const SceneWriteResult& result, quint64 serial);

    Surface _surface;
    SceneEditor* _editor = nullptr;
    EditorFormatBar* _format_bar = nullptr;
    // The prepared documents of the scenes opened last; going back to one reads nothing.
    std::unique_ptr<SceneDocumentCache> _scene_documents;
    std::unique_ptr<ScenePreparer> _preparer;
    // Starts the preparing a moment after a scene is on screen, out of the switch's way.
    QTimer* _prepare_timer = nullptr;
    // The scenes opened last, newest first (the open one included).
    QList<qint64> _recent_scenes;
    // The scenes still to be read for the preparer, first first.
    QList<qint64> _prepare_queue;
    std::optional<ShownScene> _shown_scene;
    // The open scene was edited since it was loaded or last went into the history: leaving it
    // takes a snapshot only then.
    bool _changed_since_snapshot = false;
};

}  // namespace orvel
