/*
 * Edits the `editor_style` map inside `Settings::data` in memory only; a change reaches the disk
 * when the settings are saved, which `save_settings_noting_failure` does.
 */
#include "app/config/editor_style.h"

#include "app/config/user_error.h"

namespace orvel::config {

Json& editor_style_map(Settings& settings) {
    Json& style = settings.data["editor_style"];
    if (!style.is_object()) style = Json::object();
    return style;
}

void set_editor_font(Settings& settings, const QString& family, int size) {
    Json& style = editor_style_map(settings);
    style["family"] = family.toStdString();
    style["size"] = size;
}

bool save_settings_noting_failure(Settings& settings, const std::function<void(const QString&)>& note) {
    try {
        settings.save();
        return true;
    } catch (const UserError& failure) {
        // Calling an empty std::function throws, so a caller may pass none.
        if (note) note(failure.message());
        return false;
    }
}

}  // namespace orvel::config
