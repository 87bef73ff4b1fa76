#pragma once

// The studio's look: one application-wide style sheet made of a base sheet (dark or
// light) followed by the accent rules computed from one accent colour. The profile
// tables and the colour functions live below the widget layer so that pages without
// a style (the settings model, the editor's palette) can use them too.

#include "app/services/project/appearance_profiles.h"

#include <QString>

class QApplication;

namespace orvel {

// The accent rules, one per line, in the fixed order that lets them win over the
// base sheet's equal selectors. `base` is "light" for the light sheets; any other
// value gives the dark derivation.
QString accent_stylesheet(const QString& accent, const QString& base = QStringLiteral("dark"));

// The complete application style sheet for a theme id. An empty or malformed
// accent means the profile's own accent; an unknown id means the "dark" profile.
QString build_theme(const QString& mode = QStringLiteral("dark"), const QString& accent = QString());

// Sets the application style sheet and makes the icons follow the theme's base.
// GUI thread only.
void apply_theme(QApplication& app, const QString& mode = QStringLiteral("dark"),
                 const QString& accent = QString());

}  // namespace orvel
