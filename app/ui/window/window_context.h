/*
 * Declares the single object that gives studio pages their access to the main window, both as the
 * general studio context and as the interface for restoring a book.
 */
#pragma once

#include "app/ui/page/studio_context.h"

namespace orvel {

// A forward declaration is enough here, since the header only holds and returns references to the
// window; the full type is needed in the source file alone.
class MainWindow;

// The window's side of the studio context.
class WindowContext final : public StudioContext, public BookRestore {
public:
    // Only binds the reference and reads nothing from the window, so the context can be made while
    // the window is still being constructed.
    explicit WindowContext(MainWindow& window) : _window(window) {}

    QWidget* dialog_parent() override;
    BookSession& session() override;
    Prompter& prompter() override;
    config::Settings& settings() override;
    AIClient& ai() override;
    SceneEditor& editor() override;
    Worker* start_worker(Worker::Function fn, std::function<void(const QString&)> on_done,
                         std::function<void(const QString&)> on_failed) override;
    // Default arguments follow the static type of the caller's expression: a call through the base
    // class uses the default declared there, so the two should agree.
    void show_status(const QString& text, int timeout_ms = 0) override;
    QList<QWidget*> studio_pages(bool build) override;
    void open_tab(QWidget* page) override;
    void open_scene(qint64 scene_id) override;
    void load_scene(std::optional<qint64> scene_id) override;
    void invalidate_scene_documents(const std::optional<QList<qint64>>& scene_ids = std::nullopt) override;
    void structure_changed() override;
    void schedule_quick_save() override;
    void update_status() override;
    void show_dashboard(bool save_scene = true) override;
    void save_settings_noting_failure() override;
    // review
    void mark_scene_unsaved(bool save_failed = false) override;
    // AI
    void make_current_page(QWidget* page) override;

    // Story world, release planning and publication.
    void board_structure_changed() override;
    void apply_editor_font(const QString& family, int size) override;
    void open_book(const QString& folder) override;
    // Command palette.
    QList<StudioTab> studio_tabs() override;
    // Companions.
    void show_companion_line(CompanionLine line, const QString& text) override;

    // Exports and transfers.
    void rebind_book() override;
    // ---- Copies, restore and the overview ---------------------------------------------
    OverviewPage* overview() override;
    // The restore interface is this same object, so both views act on the same window.
    BookRestore& book_restore() override { return *this; }
    std::optional<QString> password() const override;
    std::function<QByteArray(const QString& enc_path)> protected_copy_reader() override;
    void remember_cursor() override;
    void release_store() override;
    void reopen_book(const QString& folder, const std::optional<QString>& password) override;
    void drop_book() override;

    // Gives the whole window to code that holds this concrete type.
    MainWindow& window() { return _window; }

private:
    // Not owned: the window must outlive the context. The reference member also means that one
    // context cannot be assigned to another.
    MainWindow& _window;
};


}  // namespace orvel
