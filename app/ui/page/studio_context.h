#pragma once

#include "app/ui/page/worker.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace orvel {

class AIClient;
class BookRestore;
class BookSession;
class OverviewPage;
class Prompter;
class SceneEditor;
namespace config {
class Settings;
}

// What a feature's commands may use of the studio: the book session, the prompter, the
// settings and the AI client, a worker start, the status line and the studio's pages by
// type. The window is the one implementation; a controller keeps a reference to it and
// names nothing else of the window.
class StudioContext {
public:
    virtual ~StudioContext() = default;

    // The parent of every dialog and box a command shows.
    virtual QWidget* dialog_parent() = 0;
    virtual BookSession& session() = 0;
    // The questions a command asks go through this; tests put a scripted one in.
    virtual Prompter& prompter() = 0;
    virtual config::Settings& settings() = 0;
    // The one AI client; a command hands its workers `frozen()` copies, never the client.
    virtual AIClient& ai() = 0;
    virtual SceneEditor& editor() = 0;

    // Runs `fn` on a worker of the window's; the handlers run on the GUI thread, and not at
    // all once the window has given its workers up (it closed).
    virtual Worker* start_worker(Worker::Function fn, std::function<void(const QString&)> on_done,
                                 std::function<void(const QString&)> on_failed) = 0;
    // A message in the status bar, gone after `timeout_ms` (0: until the next one).
    virtual void show_status(const QString& text, int timeout_ms = 0) = 0;

    // The studio pages; with `build` they are made first when they are not yet.
    virtual QList<QWidget*> studio_pages(bool build) = 0;
    // The first studio page of type `T` (a page class or one of the page interfaces).
    template <class T>
    T* page(bool build = true) {
        for (QWidget* candidate : studio_pages(build)) {
            if (auto* typed = dynamic_cast<T*>(candidate)) return typed;
        }
        return nullptr;
    }
    // Shows a studio page in the studio dock, leaving simple mode.
    virtual void open_tab(QWidget* page) = 0;

    // ---- The open scene beyond its save ----------------------------------------------
    // Saves the open scene with a snapshot, then opens `scene_id` in the editor the way a
    // click in the book tree does.
    virtual void open_scene(qint64 scene_id) = 0;
    // Loads the scene into the editor without saving what it held (nothing: an empty editor).
    virtual void load_scene(std::optional<qint64> scene_id) = 0;
    // Every writer of scene text other than the editor's own save names the scenes it wrote
    // (nothing: every scene), so the editor's prepared documents are read again.
    virtual void invalidate_scene_documents(const std::optional<QList<qint64>>& scene_ids = std::nullopt) = 0;
    // Chapters or scenes were added, removed or moved: the tree, the overview and the pages
    // that list scenes read again.
    virtual void structure_changed() = 0;
    // The editor's text changed from outside the keyboard: it is saved after the usual pause.
    virtual void schedule_quick_save() = 0;
    // The word counts of the status bar read again.
    virtual void update_status() = 0;
    // The book overview in the central area (the open scene saved first when asked).
    virtual void show_dashboard(bool save_scene = true) = 0;
    // Saves the settings file; a failure is noted in the status bar, not asked about.
    virtual void save_settings_noting_failure() = 0;

    // ---- Story world, release planning and publication ------------------------------------
    // The storyboard wrote a new order it shows already: the tree and the other pages that
    // list scenes read again (the board is not rebuilt under the drop).
    virtual void board_structure_changed() = 0;
    // The cover's font becomes the editor's: stored in the settings and the editor restyled.
    virtual void apply_editor_font(const QString& family, int size) = 0;
    // Opens another book (the series page's), the way «Открыть проект…» does.
    virtual void open_book(const QString& folder) = 0;

    // ---- Exports and transfers ----------------------------------------------------------
    // The open book's store was changed under the studio (a merge): the open scene is
    // forgotten and the studio binds to the book again, showing its first scene.
    virtual void rebind_book() = 0;
    // ---- Review: a replacement written into the editor --------------------------------
    // The editor's text differs from the store's: the next save writes it. With
    // `save_failed`, a write of it was undone and the studio shows the open scene as not saved.
    virtual void mark_scene_unsaved(bool save_failed = false) = 0;

    // ---- AI ----------------------------------------------------------------------------------
    // Makes `page` the studio dock's current page without showing the dock or leaving
    // simple mode (an answer posted to the assistant's chat).
    virtual void make_current_page(QWidget* page) = 0;

    // ---- Copies, restore and the overview ---------------------------------------------
    // The book overview of the central area; nullptr while it is not built.
    virtual OverviewPage* overview() = 0;
    // The book's side of a restore, which replaces the open book's database under it.
    virtual BookRestore& book_restore() = 0;

    // ---- Command palette ---------------------------------------------------------------
    // A row of the studio navigator that has a page: its attribute ("research_panel"), its
    // label and group as the navigator shows them, and its page (the studio pages are made
    // first when they are not yet).
    struct StudioTab {
        QString attribute;
        QString label;
        QString group;
        std::function<QWidget*()> page;
    };
    // In navigation order; rows without a page are left out.
    virtual QList<StudioTab> studio_tabs() = 0;

    // ---- Companions --------------------------------------------------------------------
    // The status bar's companion lines: the pet's words (cleared 30 s later unless newer
    // words replaced them) and the sprint's clock; an empty text clears the line.
    enum class CompanionLine { Pet, Sprint };
    virtual void show_companion_line(CompanionLine line, const QString& text) = 0;
};

// The steps of a restore that belong to the open book's lifecycle, in the order a restore
// takes them: the caret remembered before the last save, the store released, the book opened
// again over its new database (or, when nothing opens, no book at all).
class BookRestore {
public:
    virtual ~BookRestore() = default;
    // The open book's password; none for a book without protection.
    virtual std::optional<QString> password() const = 0;
    // What protected copies are read with (empty without protection); it reads the password
    // when called, so none is copied out.
    virtual std::function<QByteArray(const QString& enc_path)> protected_copy_reader() = 0;
    virtual void remember_cursor() = 0;
    // Closes the open book's store; its pages keep the closed store until they are bound again.
    virtual void release_store() = 0;
    // Opens the book in `folder` again over its replaced database, protected by `password`,
    // and binds the studio to it; throws when the store refuses it (nothing is open then).
    // A missing book.db is reported, never made anew.
    virtual void reopen_book(const QString& folder, const std::optional<QString>& password) = 0;
    // Leaves no book open: every page unbound, the window as without a book.
    virtual void drop_book() = 0;
};

}  // namespace orvel
