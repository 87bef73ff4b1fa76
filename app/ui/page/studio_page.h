#pragma once

// What the main window calls on its studio pages, the book tree and the overview. A page
// derives from QWidget (or a subclass) and from each of these small interfaces whose
// operations it offers; the window finds them with dynamic_cast and calls nothing else.
// Pages never call the window or each other: they emit signals carrying ids, and the
// window routes them.
//
// A store pointer is borrowed: the window owns the open project's store and keeps every
// page bound to it until the next bind, so a page may hold the pointer until it is given
// another one. Nothing (nullptr) means no project.

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace orvel {

class Storage;
class StorageRow;
using StorageRows = QList<StorageRow>;
class BackupManager;
class AIClient;
struct WritingIssue;
struct ContinuationSuggestion;
namespace config {
class Settings;
}

// Pages that keep the open store: bound with it, unbound with nullptr.
class StoragePage {
public:
    virtual ~StoragePage() = default;
    virtual void set_storage(Storage* storage) = 0;
};

// Pages that can re-read what they show after changes made elsewhere.
class ReloadablePage {
public:
    virtual ~ReloadablePage() = default;
    virtual void reload() = 0;
};

// Pages that are re-read when the navigator shows them. On most of them `refresh` is the
// same operation as `reload`; pages without it are not re-read when shown.
class RefreshablePage {
public:
    virtual ~RefreshablePage() = default;
    virtual void refresh() = 0;
};

// Pages that follow the scene open in the editor (nothing when none is open).
class SceneFollowingPage {
public:
    virtual ~SceneFollowingPage() = default;
    virtual void set_current_scene(std::optional<qint64> scene_id) = 0;
};

// Pages that the command palette opens at one of their items.
class SelectablePage {
public:
    virtual ~SelectablePage() = default;
    virtual void select_id(qint64 id) = 0;
};

// The scene card: shows the card of the loaded scene.
class SceneCardPage {
public:
    virtual ~SceneCardPage() = default;
    virtual void load_scene(std::optional<qint64> scene_id) = 0;
    // The open scene has been deleted.
    virtual void clear() = 0;
    // Writes what the author changed on the card and has not saved yet (the project is
    // about to close); nothing when nothing changed.
    virtual void write_changes() {}
};

// Pages with a form the author fills (a card, an event, a line, a promise, a note): his edits
// are kept like the manuscript. The page writes them itself when he moves to another row or
// leaves the page; the window asks for them before the book closes or the studio quits.
class EditingPage {
public:
    virtual ~EditingPage() = default;
    // Writes what the author changed and has not saved yet. True when nothing is left
    // unsaved; false when the write was refused: the fields keep his text and the page has
    // said why.
    virtual bool write_pending_edits() = 0;
};

// The four store operations a card page works through (characters or places).
struct CardOperations {
    std::function<StorageRows()> list;
    std::function<qint64(const QString& name, const QString& card)> add;
    std::function<void(qint64 id, const QString& name, const QString& card)> update;
    std::function<void(qint64 id)> remove;
};

// The character and place pages: bound to four store operations, cleared at unbind.
class CardPage {
public:
    virtual ~CardPage() = default;
    virtual void bind(CardOperations operations) = 0;
    virtual void clear() = 0;
};

// Decrypts an encrypted copy of the open project in memory (for the overview's health
// check) with the password the window keeps; throws as decrypt_bytes does. Empty for a
// project without protection. The page never sees the password itself.
using ProtectedCopyReader = std::function<QByteArray(const QString& enc_path)>;

// The overview: the store, the backup manager and a reader of protected copies (empty when
// the project is not protected); `bind(nullptr, nullptr, {})` at unbind disables it.
class OverviewPage {
public:
    virtual ~OverviewPage() = default;
    virtual void bind(Storage* storage, BackupManager* backup, ProtectedCopyReader read_protected_copy) = 0;
    virtual void refresh() = 0;
    virtual void focus_next_action() = 0;
};

// The assistant: the window's AI client, the store (or nothing) and the settings.
class AssistantPage {
public:
    virtual ~AssistantPage() = default;
    virtual void set_context(AIClient* client, Storage* storage, config::Settings* settings) = 0;
    virtual void add_message(const QString& who, const QString& text) = 0;
    virtual void refresh_context_size() = 0;
};

// The writing coach: the store and whether an AI service is configured; the open scene; the
// findings, ideas, request size, busy state and failures the window's coach commands show.
class WritingCoachPage {
public:
    virtual ~WritingCoachPage() = default;
    virtual void set_context(Storage* storage, bool ai_configured) = 0;
    virtual void set_scene(std::optional<qint64> scene_id, const QString& title = {}) = 0;
    virtual void set_ai_configured(bool configured) = 0;
    virtual void set_context_summary(qint64 prompt_chars, qint64 total_chars, int limit) = 0;
    virtual void set_busy(const QString& message) = 0;
    virtual void finish_busy() = 0;
    virtual void show_error(const QString& message) = 0;
    virtual void show_issues(const QList<WritingIssue>& issues, const QString& summary = {}) = 0;
    virtual void show_continuations(const QList<ContinuationSuggestion>& suggestions) = 0;
};

// The statistics page's four providers; any may be empty (the page then shows dashes and
// disables its goal button while `edit_goal` is empty).
struct StatsSnapshot;
struct GoalSummary;
struct DayWritten;
struct StatsProviders {
    std::function<StatsSnapshot()> provider;
    std::function<GoalSummary()> goal_provider;
    std::function<void()> edit_goal;
    std::function<QList<DayWritten>()> history_provider;
};

// The statistics page: bound with the providers, unbound with none. Its `refresh` comes
// from RefreshablePage.
class StatsPage {
public:
    virtual ~StatsPage() = default;
    virtual void bind(StatsProviders providers) = 0;
};

}  // namespace orvel
