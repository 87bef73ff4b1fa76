#pragma once

// The one way the studio writes the manuscript editor's look (settings entry `editor_style`)
// and saves it: the window's font, zoom and style commands and the cover page's font button
// all go through here.

#include "app/config/settings.h"

#include <QString>

#include <functional>

namespace orvel::config {

// The `editor_style` map of `data`, made a map when a hand-edited file broke it.
Json& editor_style_map(Settings& settings);
// Replaces `family` and `size` of the map, every other member kept.
void set_editor_font(Settings& settings, const QString& family, int size);
// Saves the settings; a failure's sentence goes to `note` (a status line, a box) and the
// answer is false. Never throws a UserError.
bool save_settings_noting_failure(Settings& settings, const std::function<void(const QString&)>& note);

}  // namespace orvel::config
