#pragma once

#include "app/ui/page/studio_commands.h"

#include <QString>

namespace orvel {

// "Справка": the guide, the product site, the log folder and the About box.
class HelpCommands : public StudioCommands {
public:
    using StudioCommands::StudioCommands;

    void register_commands(CommandTable& table) override;

    // The About box's rich text.
    static QString about_text();

private:
    void _show_help();
    void _about();
    // Hand the product site or the log folder to the desktop; a failure shows the address.
    void _open_product_site();
    void _open_logs();
};

}  // namespace orvel
