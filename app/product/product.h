#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace orvel::product {

// Globals with dynamic initialisation: do not read them from another global's initialiser.

// The version shown in the About box.
extern const QString VERSION;
// The product's web site, opened from the About box and the help menu.
extern const QString PRODUCT_SITE;

// The status vocabulary of scenes, in workflow order; a new scene starts at the first.
extern const QStringList SCENE_STATUSES;

// The status set behind one quick-selection button of the export selection.
struct ExportPreset {
    QString id;  // `all`, `editor`, `ready`
    QStringList statuses;
};

// In button order: `all`, `editor`, `ready`.
extern const QList<ExportPreset> EXPORT_PRESETS;

// The statuses of the preset `id`; empty for an unknown id.
QStringList export_preset_statuses(const QString& id);

// A publishing platform offered on the publication page: its page for authors, what it
// suits and for which genres.
struct Platform {
    QString name;
    QString link;
    QString suits;
    QString genres;
};

// In the order the page shows them.
extern const QList<Platform> PLATFORMS;

}  // namespace orvel::product
