#pragma once

#include "app/ui/page/studio_commands.h"

#include <QString>

#include <optional>

class QTimer;

namespace orvel {

struct ReadinessCheck;

// The book's safety: the timed and immediate copies, the backup centre, the restore of a
// copy, which never leaves the book worse than it was, and the readiness centre.
class HealthCommands : public StudioCommands {
public:
    explicit HealthCommands(StudioContext& context, QObject* parent = nullptr);

    void register_commands(CommandTable& table) override;

    // A copy when the interval has passed, tried every minute; a failure is noted in the
    // status bar and tried again at the next tick.
    void _auto_backup();
    void _backup_now();
    void _project_health();
    void _restore_backup();
    // Saves the open scene and makes an emergency copy before anything is closed; a copy the
    // store refuses after it replaced book.db is undone from that emergency copy.
    void _restore_backup_path(const QString& filename);
    void _manuscript_readiness();
    // Opens the place where the check is fixed; a page not built yet gives the overview.
    void _handle_readiness_action(const ReadinessCheck& check);

private:
    void _reopen_after_restore(const QString& folder, const std::optional<QString>& password);
    void _run_command(const QString& id);

    QTimer* backup_timer = nullptr;
    CommandTable* _table = nullptr;
};

}  // namespace orvel
