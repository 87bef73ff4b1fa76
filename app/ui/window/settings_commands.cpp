// The program's settings and the studio's look as commands of the studio.

#include "app/ui/window/settings_commands.h"

#include "app/config/editor_style.h"
#include "app/config/settings.h"
#include "app/ui/page/command_table.h"
#include "app/ui/page/prompter.h"
#include "app/ui/page/studio_context.h"
#include "app/ui/theme/theme.h"
#include "app/ui/window/program_settings_dialog.h"
#include "app/ui/window/studio_layout.h"

#include <QApplication>

namespace orvel {

// Registers the settings, panel-reset and theme commands and carries them out. Choosing a theme
// writes its id and accent into the shared settings, switches the manuscript page's colours if
// they are still a default palette, restyles the application and then saves. The settings dialog
// works on the same settings object, and the layout interface brings the running window into line
// with it afterwards. Without a QApplication instance the styling step does nothing.
void apply_theme_to_application(const QString& mode, const QString& accent) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // Setting even the same sheet again restyles every widget (about 0.1 s): only a change
    // is worth that.
    if (app && app->styleSheet() != build_theme(mode, accent)) apply_theme(*app, mode, accent);
}

namespace {

bool page_is(const config::Json& style, const EditorProfile& page) {
    auto text = [&style](const char* key) { return config::json_text(config::json_member(style, key)); };
    // All four values must match, so a single colour changed by hand makes the page count as the
    // author's own.
    return text("profile") == page.id && normalize_color(text("background")) == page.background &&
           normalize_color(text("foreground")) == page.foreground &&
           normalize_color(text("selection")) == page.selection;
}

// A manuscript page still in the other base's default palette follows the theme: white
// paper under a light theme, the dark manuscript under a dark one. A palette the author
// chose or changed stays. True when the page changed.
bool follow_theme_page(config::Settings& settings, bool light) {
    config::Json& style = config::editor_style_map(settings);
    // The test is against the opposite base: a switch to a light theme looks for the default dark
    // page. Going from one dark theme to another with the dark page finds no match, returns false
    // and leaves the page alone.
    if (!page_is(style, default_page(light ? u"dark" : u"light"))) return false;
    const EditorProfile page = default_page(light ? u"light" : u"dark");
    style["profile"] = page.id.toString().toStdString();
    style["background"] = page.background.toString().toStdString();
    style["foreground"] = page.foreground.toString().toStdString();
    style["selection"] = page.selection.toString().toStdString();
    return true;
}

}  // namespace

SettingsCommands::SettingsCommands(StudioContext& context, StudioLayout& layout, QObject* parent)
    : StudioCommands(context, parent), _layout(layout) {}

void SettingsCommands::_set_theme(const QString& mode) {
    config::Settings& settings = _context.settings();
    const ThemeProfile profile = theme_profile(mode);
    settings.data["theme"] = mode.toStdString();
    settings.data["accent_color"] = profile.accent.toString().toStdString();
    // Must run before the editor style is re-applied, which reads the stored page, and before the
    // save, so that one save covers theme, accent and page.
    const bool page_changed = follow_theme_page(settings, profile.base == u"light");
    apply_theme_to_application(mode, profile.accent.toString());
    if (page_changed) _layout.apply_editor_style();
    _context.save_settings_noting_failure();
}

void SettingsCommands::_program_settings() {
    Prompter& prompter = _context.prompter();
    ProgramSettingsDialog dialog(_context.settings(), prompter, _context.dialog_parent());
    // Any result but Accepted ends here, with nothing re-applied and no status message.
    if (prompter.run_dialog(dialog) != QDialog::Accepted) return;
    _layout.apply_program_settings();
    _context.show_status(QStringLiteral("Настройки применены."), 3000);
}

void SettingsCommands::_reset_panel_layout() { _layout.reset_panel_layout(); }

// The run callbacks capture this object by pointer, so it must outlive any use of the commands it
// adds.
void SettingsCommands::register_commands(CommandTable& table) {
    table.add({
        .id = QStringLiteral("program_settings"),
        .title = QStringLiteral("Настройки программы…"),
        .palette_hint = QStringLiteral("Темы, цвета, типографика, сохранение и атмосфера"),
        .run = [this] { _program_settings(); },
    });
    table.add({
        .id = QStringLiteral("reset_panel_layout"),
        .title = QStringLiteral("Сбросить расположение панелей"),
        .run = [this] { _reset_panel_layout(); },
    });
    for (const ThemeProfile& profile : THEME_PROFILES) {
        // An own copy of the id, captured by value, stays valid after the loop. A profile with the
        // id "dark" becomes the command "theme.dark", which passes "dark" to _set_theme.
        const QString id = profile.id.toString();
        table.add({
            .id = QStringLiteral("theme.") + id,
            .title = profile.label.toString(),
            .palette_title = QStringLiteral("Тема: ") + profile.label.toString(),
            .palette_hint = QStringLiteral("Цветовой профиль студии"),
            .run = [this, id] { _set_theme(id); },
        });
    }
}

}  // namespace orvel
