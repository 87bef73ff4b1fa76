#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvel {

class BackupManager;
class Storage;

// The open book as the studio's commands and pages see it: its store, its folder, the scene
// the editor shows and the way to save that scene. The window's open and close steps set it
// and announce every change; controllers and pages subscribe instead of being told.
//
// Thread rule: GUI thread only, like the store it hands out (whose scene saves may run on its
// writer thread).
class BookSession : public QObject {
    Q_OBJECT

public:
    // What a write changed in the open book, for the pages that show it.
    enum class Change {
        Scenes = 0x1,  // a scene's card, stage or place in the book; chapters and scenes added or removed
        Cast = 0x2,    // characters and places
    };
    Q_DECLARE_FLAGS(Changes, Change)

    explicit BookSession(QObject* parent = nullptr);

    // The open book's store; nullptr while no book is open.
    Storage* store() const { return _store.get(); }
    const std::shared_ptr<Storage>& shared_store() const { return _store; }
    BackupManager* backup() const { return _backup.get(); }
    const std::shared_ptr<BackupManager>& shared_backup() const { return _backup; }
    bool is_open() const { return bool(_store); }
    // The book's folder as it was opened.
    const std::optional<QString>& folder() const { return _folder; }
    // The scene the editor shows.
    const std::optional<qint64>& open_scene() const { return _scene; }
    // Set while the book can only be read, with the reason the window shows.
    const std::optional<QString>& read_only_reason() const { return _read_only_reason; }
    // The editor holds text of the open scene that is not stored yet.
    bool has_unsaved_text() const { return _scene_dirty; }
    // The last write of the open scene failed (its notice is shown); cleared by the next good
    // write and by a load.
    bool save_failed() const { return _save_failed; }
    // The book is protected by a password (its book.db is encrypted again at closing).
    bool is_protected() const { return _protected && _protected(); }

    // Writes the open scene from the editor (with a snapshot for the history when asked);
    // false without an open scene or when the write failed (the text stays in the editor).
    bool save_open_scene(bool snapshot = false) { return _save ? _save(snapshot) : false; }
    // The timers' saves go to the store's writer thread; this waits until every one of them
    // is in the store and what their ends set going has run (labels, totals, the predictor).
    // A reader outside the store (a copy of book.db, another connection) calls it first; the
    // store's own calls wait for the writes anyway.
    void wait_for_writes();

    // ---- The lifecycle's side ------------------------------------------------------------
    // The window's open and close steps write the state (it is theirs alone) and announce it.
    void set_save(std::function<bool(bool snapshot)> save) { _save = std::move(save); }
    void announce_bound() { emit bound(_store.get()); }
    void announce_closing() { emit closing(); }
    void announce_unbound() { emit unbound(); }
    void announce_scene_loaded(qint64 scene_id, const QString& title) { emit scene_loaded(scene_id, title); }
    // The open scene's text changed and waits for its save (review marks and the live check follow).
    void announce_scene_edited() { emit scene_edited(); }
    // A command or page wrote `what` into the open book: every page that shows it reads again.
    void announce_changed(Changes what) { emit changed(what); }

signals:
    // A book was opened (or the open one's database replaced) and the window is bound to it.
    void bound(Storage* store);
    // The open book is about to close: its store still works.
    void closing();
    // No book is open any more.
    void unbound();
    // The editor shows `scene_id` now, titled `title`.
    void scene_loaded(qint64 scene_id, const QString& title);
    // The open scene's text changed (typed, or put in from outside) and waits for
    // its save.
    void scene_edited();
    // The open book's store was written (`announce_changed`); the controllers bring their
    // pages up to date, the shown ones at once.
    void changed(BookSession::Changes what);

    // ---- The open scene's controller announces ----------------------------------------
    // The open scene's titles changed (a rename, a move); the editor keeps its text.
    void scene_retitled(qint64 scene_id, const QString& title);
    // A pause in typing saved the open scene.
    void quick_saved();

private:
    friend class MainWindow;
    // The open scene, its unsaved text and its failed write are the scene controller's too.
    friend class SceneCommands;
    std::shared_ptr<Storage> _store;
    std::shared_ptr<BackupManager> _backup;
    std::optional<QString> _folder;
    std::optional<qint64> _scene;
    std::optional<QString> _read_only_reason;
    bool _scene_dirty = false;
    bool _save_failed = false;
    std::function<bool(bool)> _save;
    std::function<bool()> _protected;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(BookSession::Changes)

}  // namespace orvel
