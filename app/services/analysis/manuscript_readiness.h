#pragma once

#include <QList>
#include <QString>

#include <array>
#include <utility>

namespace orvel {

class Storage;
struct ChapterScene;

// One of the sixteen weighted checks of the release readiness audit.
struct ReadinessCheck {
    QString key;       // title, author, ..., promises
    QString category;  // Карточка книги, Рукопись, Редактура, Сюжет
    QString label;
    bool ready = false;
    int weight = 0;
    QString detail;    // one sentence on the current state
    QString action;    // the label of the button that leads to the fix
    bool has_count = false;
    qint64 count = 0;
    bool has_scene = false;
    qint64 scene_id = 0;  // 0 when the named scene does not exist
};

struct ReadinessCategory {
    QString name;
    int ready = 0;
    int total = 0;
    int score = 0;
    int maximum = 0;
};

struct ReadinessReport {
    int score = 0;  // 0..100: the weights of the passing checks
    QString stage;
    QList<ReadinessCheck> checks;   // the sixteen, in their fixed order
    QList<ReadinessCheck> pending;  // the failing ones, same order
    QList<ReadinessCategory> categories;
    qint64 chapters = 0;
    qint64 scenes = 0;
    qint64 words = 0;
};

// Threshold and stage name; the stage is the first row whose threshold the score reaches.
extern const std::array<std::pair<int, const char*>, 6> STAGES;
QString stage_for(int score);

// Reads the store only; deterministic for the same book.
ReadinessReport assess_manuscript(Storage& storage);
// The same from the scenes as `Storage::iter_scenes_without_html` gives them.
ReadinessReport assess_manuscript(Storage& storage, const QList<ChapterScene>& steps);
// The saved report: score, counts, categories and the open steps; no manuscript text.
QString format_readiness_report(const ReadinessReport& report);

}  // namespace orvel
