#pragma once

namespace orvel {

// The window's side of the program settings and the panel layout that the settings commands
// reach: the docks and what the settings drive (timers, companions, the mode) are the window's.
class StudioLayout {
public:
    virtual ~StudioLayout() = default;

    // Re-applies the stored settings to the running window: the editor's style, the theme,
    // the autosave and backup intervals, the pet, the atmosphere's volume and simple mode.
    virtual void apply_program_settings() = 0;
    // Re-applies the stored manuscript page look (font, spacing, page colours) alone.
    virtual void apply_editor_style() = 0;
    // Both docks back in their own areas, shown at their default widths; the width rule's
    // marks are cleared.
    virtual void reset_panel_layout() = 0;
};

}  // namespace orvel
