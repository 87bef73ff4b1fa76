#pragma once

// The two complete base style sheets. LIGHT is not laid over DARK: it restyles the
// general widget classes and only part of the object names, so a name it does not
// mention looks like any widget of its class in the light themes. Read only by
// build_theme, which appends the accent rules after them.

#include <QStringView>

namespace orvel::theme {

extern const QStringView DARK;
extern const QStringView LIGHT;

}  // namespace orvel::theme
