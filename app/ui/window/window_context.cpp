/*
 * Passes requests from studio pages on to the main window, many of them as a single call to the
 * window or its scene commands, so the state stays in the window. The methods for restoring a book
 * do more: they work on the window's storage, backup manager, password and scene state directly.
 * There the order matters: the store is released before its files are replaced, and afterwards the
 * book is either reopened from its folder or dropped.
 */
#include "app/ui/window/window_context.h"

#include "app/ai/ai_client.h"
#include "app/ui/book/project_tree.h"
#include "app/ui/page/book_session.h"
#include "app/ui/window/main_window.h"
#include "app/ui/book/scene_commands.h"
#include "app/ui/window/studio_tabs.h"

#include "app/config/settings.h"
#include "app/core/backup.h"
#include "app/core/storage.h"
#include "app/ui/page/studio_page.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QStatusBar>

// Logging rules have to name the category string, "app.ui.health", since the variable name plays
// no part in filtering.
Q_LOGGING_CATEGORY(lcRestore, "app.ui.health")

namespace orvel {

QWidget* WindowContext::dialog_parent() { return &_window; }

// The window must already have its session when a page asks for it, because the pointer is
// dereferenced without a check.
BookSession& WindowContext::session() { return *_window._session; }

Prompter& WindowContext::prompter() { return _window.prompter(); }

config::Settings& WindowContext::settings() { return _window.settings; }

AIClient& WindowContext::ai() { return *_window.ai; }

SceneEditor& WindowContext::editor() { return *_window.editor; }

Worker* WindowContext::start_worker(Worker::Function fn, std::function<void(const QString&)> on_done,
                                    std::function<void(const QString&)> on_failed) {
    return _window._start_worker(std::move(fn), std::move(on_done), std::move(on_failed));
}

void WindowContext::show_status(const QString& text, int timeout_ms) {
    // In Qt a timeout of 0 keeps the message up until another one replaces it or it is cleared.
    _window.statusBar()->showMessage(text, timeout_ms);
}

QList<QWidget*> WindowContext::studio_pages(bool build) {
    // Building has to come before the loop, which reads the page pointers of the registry. Without
    // it, tabs whose page has not been made yet are left out of the result.
    if (build) _window._build_studio_pages();
    QList<QWidget*> pages;
    for (const TabEntry& entry : std::as_const(_window._tab_registry)) {
        if (entry.page) pages.append(entry.page);
    }
    return pages;
}

void WindowContext::open_tab(QWidget* page) { _window._open_tab(page); }

void WindowContext::open_scene(qint64 scene_id) { _window._scene_commands->_open_scene_from_board(scene_id); }

void WindowContext::load_scene(std::optional<qint64> scene_id) { _window._scene_commands->_load_scene(scene_id); }

void WindowContext::invalidate_scene_documents(const std::optional<QList<qint64>>& scene_ids) {
    _window._scene_commands->_invalidate_scene_documents(scene_ids);
}

void WindowContext::structure_changed() {
    // The tree may not exist yet, and is then skipped. When it does, it is reloaded around the
    // current scene before the scene commands hear of the change.
    if (_window.book_tree) _window.book_tree->reload(_window.current_scene_id);
    _window._scene_commands->_on_structure_changed();
}

void WindowContext::schedule_quick_save() { _window._scene_commands->_schedule_quick_save(); }

void WindowContext::update_status() { _window._update_status(); }

void WindowContext::show_dashboard(bool save_scene) { _window._show_dashboard(save_scene); }

void WindowContext::save_settings_noting_failure() { _window._save_settings_noting_failure(); }

// ---- Review ----------------------------------------------------------------------------------

void WindowContext::mark_scene_unsaved(bool save_failed) { _window._scene_commands->_mark_scene_unsaved(save_failed); }

// ---- Copies, restore and the overview ---------------------------------------------

OverviewPage* WindowContext::overview() { return dynamic_cast<OverviewPage*>(_window.dashboard); }

std::optional<QString> WindowContext::password() const { return _window._project_password; }

std::function<QByteArray(const QString&)> WindowContext::protected_copy_reader() {
    return _window._protected_copy_reader();
}

void WindowContext::remember_cursor() { _window._scene_commands->_remember_cursor(); }

void WindowContext::release_store() {
    // With no store there is nothing to release, and a second call in a row therefore keeps the
    // retired store of the first one instead of replacing it with null.
    if (!_window.storage) return;
    const CloseResult closed = _window.storage->close();
    // A close that fails is only logged; the store is retired all the same, so the caller gets no
    // sign of it.
    if (!closed.ok) qCWarning(lcRestore) << "Closing before the restore:" << closed.message;
    // Pages hold the closed store's pointer until they are bound again.
    _window._retired_storage = _window.storage;
    // The window has no current store from here on, but the retired pointer still shares
    // ownership, so the object outlives this reset.
    _window.storage.reset();
}

void WindowContext::reopen_book(const QString& folder, const std::optional<QString>& password) {
    // Set before anything is opened, because the backup manager below takes the password from the
    // window. It stays set even when opening fails.
    _window._project_password = password;
    _window.storage.reset();
    try {
        // The restored book.db is in place; a missing one is reported, never made anew.
        _window.storage = std::make_shared<Storage>(folder, Storage::Access::Existing);
        // The path is asked of the store just opened, so the store has to be made first.
        _window.backup = std::make_shared<BackupManager>(_window.storage->db_path(),
                                                         _window.settings.get_int("backup_min", 10), 60,
                                                         _window._project_password);
        // A scene id and an unsaved mark left from the replaced content mean nothing in the
        // restored book, so both are cleared before binding.
        _window.current_scene_id.reset();
        _window._scene_dirty = false;
        _window._bind_project();
    } catch (...) {
        // Nothing stays open over a database that may be replaced next.
        _window.storage.reset();
        // The caller gets the original exception and decides what follows; the window is left
        // without an open store.
        throw;
    }
}

void WindowContext::drop_book() {
    // The store and the backup manager are let go first, then the project state is reset, and the
    // UI is unbound last.
    _window.storage.reset();
    _window.backup.reset();
    _window._reset_project_state();
    _window._unbind_ui();
}

// AI
void WindowContext::make_current_page(QWidget* page) { _window.tabs->setCurrentWidget(page); }


// ---- Story world, release planning and publication ------------------------------------------

void WindowContext::board_structure_changed() { _window._scene_commands->_on_board_structure_changed(); }

void WindowContext::apply_editor_font(const QString& family, int size) {
    _window._scene_commands->_apply_editor_font(family, size);
}

void WindowContext::open_book(const QString& folder) { _window.open_project(folder); }

// ---- Exports and transfers ---------------------------------------------------------------

void WindowContext::rebind_book() {
    // Binding starts without a current scene. Unlike reopening, this keeps the store, the backup
    // manager and the unsaved mark as they are.
    _window.current_scene_id.reset();
    _window._bind_project();
}

// ---- Command palette ------------------------------------------------------------------

QList<StudioContext::StudioTab> WindowContext::studio_tabs() {
    QList<StudioTab> tabs;
    for (const TabEntry& entry : std::as_const(_window._tab_registry)) {
        // Registry entries without a page are left out of the list.
        if (!has_page(entry.attribute)) continue;
        // The function below may be called long after the loop has ended, so it captures its own
        // copy of the attribute rather than a reference to the entry.
        const QString attribute = entry.attribute;
        // The page is asked for when the function is called, not while the list is made. The
        // function holds this context's pointer, so the list must not outlive the context.
        tabs.append({entry.attribute, entry.label, entry.group, [this, attribute] { return _window.page(attribute); }});
    }
    return tabs;
}

// ---- Companions -----------------------------------------------------------------------

void WindowContext::show_companion_line(CompanionLine line, const QString& text) {
    // Any line other than the pet's goes to the sprint label, and so would a newly added kind
    // unless it gets its own branch.
    if (line == CompanionLine::Pet) {
        _window._pet_say(text);
    } else {
        _window.sprint_label->setText(text);
    }
}

}  // namespace orvel
