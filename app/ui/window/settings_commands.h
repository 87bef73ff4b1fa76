#pragma once

#include "app/ui/page/studio_commands.h"

#include <QString>

namespace orvel {

class StudioLayout;

// The program's settings and the studio's look: «Настройки программы…», the theme profiles
// and «Сбросить расположение панелей». What the settings drive and the docks are the
// window's, reached through `StudioLayout`.
class SettingsCommands : public StudioCommands {
public:
    SettingsCommands(StudioContext& context, StudioLayout& layout, QObject* parent = nullptr);

    void register_commands(CommandTable& table) override;

    // A theme profile id (an unknown one gives the dark theme): stored with the theme's own
    // accent, which replaces a custom one, and applied to the whole application.
    void _set_theme(const QString& mode);
    // The settings dialog; after Save its settings are applied to the running window.
    void _program_settings();
    void _reset_panel_layout();

private:
    StudioLayout& _layout;
};

// Gives the application the theme `mode` with `accent`; the same sheet is not set again.
void apply_theme_to_application(const QString& mode, const QString& accent);

}  // namespace orvel
