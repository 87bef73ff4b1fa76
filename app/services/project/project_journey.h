#pragma once

#include "app/config/settings.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariantList>

#include <optional>

// The way from an empty folder to a book in progress: the starting structures of a new
// book, the profile the new-book dialog collects, the set-up checklist, the one next step
// the overview recommends and the list of recently opened books. No widgets and no state:
// every function takes the open store or plain values and runs on the GUI thread.
namespace orvel {

class Storage;

namespace journey {

// What the new-book dialog collects. `structure` is an id of STRUCTURE_PRESETS; a goal of 0
// means no goal; `deadline` is "yyyy-MM-dd" or empty.
struct ProjectProfile {
    QString title;
    QString author;
    QString genre = QStringLiteral("Роман");
    int goal_words = 0;
    QString deadline;
    QString structure = QStringLiteral("fiction");
};

struct StructurePreset {
    QString id;
    QString label;
    QString first_chapter;
    QString first_scene;
};

// The starting structures in the order the new-book dialog lists them.
extern const QList<StructurePreset> STRUCTURE_PRESETS;
// The preset with this id, or nullptr.
const StructurePreset* find_structure_preset(const QString& id);

// Titles that count as no title for the set-up checks and the next step.
bool is_placeholder_title(const QString& title);

struct SetupProgress {
    int done = 0;
    int total = 5;
    // In order: "Название", "Автор", "Жанр", "Цель", "Первый текст".
    QList<QPair<QString, bool>> checks;
    bool complete = false;
};

struct NextAction {
    // One of "new_scene", "scene", "book_info", "goal", "analyzer".
    QString key;
    qint64 scene_id = 0;  // the scene the step opens, 0 when none
    QString title;
    QString detail;
    QString button;
};

// A book the start centre can offer.
struct RecentProject {
    QString path;
    QString title;
};

inline constexpr int RECENT_PROJECTS_LIMIT = 6;

// Applies a profile to the store of a new, empty project and answers the first scene's id.
// Refuses an empty title and an unknown structure (UserError) before writing anything.
qint64 initialize_project(Storage& storage, const ProjectProfile& profile);

SetupProgress setup_progress(Storage& storage);

// `issues`: findings of the manuscript check, each a map with at least "level"; only
// "error" and "warning" count.
NextAction recommended_action(Storage& storage, const QVariantList& issues = {});
// The next step when the rules that come before the manuscript check decide it (no scene, no
// words, the book card, the goal); nothing when it depends on the check's findings.
std::optional<NextAction> recommended_action_before_checks(Storage& storage);

// The recent list with `path` at its head, at most `limit` entries, newest first. `items`
// is the stored `recent_projects` value as it is: anything that is not a list of maps with
// a path is skipped, never a failure.
config::Json remember_recent_project(const config::Json& items, const QString& path,
                                     const QString& title, int limit = RECENT_PROJECTS_LIMIT);

// The remembered books whose folders still hold a project, in the stored order. Writes
// nothing back: entries of vanished folders stay in the settings.
QList<RecentProject> available_recent_projects(const config::Json& items);

// The absolute form of a project folder with links and ".." resolved as far as the folder
// exists (a missing folder keeps its cleaned absolute path).
QString resolve_project_path(const QString& path);
// Whether two folder paths name the same place, compared as the platform compares paths:
// case-folded on Windows only, where the file system ignores letter case.
bool same_project_path(const QString& a, const QString& b);
// Whether the folder holds book.db or book.db.enc.
bool holds_project(const QString& folder);

}  // namespace journey
}  // namespace orvel
