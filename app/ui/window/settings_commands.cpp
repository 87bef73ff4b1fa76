// The program's settings and the studio's look as commands of the studio.

#include "app/ui/window/settings_commands.h"

#include "app/config/settings.h"
#include "app/ui/page/command_table.h"
#include "app/ui/page/prompter.h"
#include "app/ui/page/studio_context.h"
#include "app/ui/theme/theme.h"
#include "app/ui/window/program_settings_dialog.h"
#include "app/ui/window/studio_layout.h"

#include <QApplication>

namespace orvel {

void apply_theme_to_application(const QString& mode, const QString& accent) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // Setting even the same sheet again restyles every widget (about 0.1 s): only a change
    // is worth that.
    if (app && app->styleSheet() != build_theme(mode, accent)) apply_theme(*app, mode, accent);
}

SettingsCommands::SettingsCommands(StudioContext& context, StudioLayout& layout, QObject* parent)
    : StudioCommands(context, parent), _layout(layout) {}

void SettingsCommands::_set_theme(const QString& mode) {
    config::Settings& settings = _context.settings();
    const ThemeProfile profile = theme_profile(mode);
    settings.data["theme"] = mode.toStdString();
    settings.data["accent_color"] = profile.accent.toString().toStdString();
    apply_theme_to_application(mode, profile.accent.toString());
    _context.save_settings_noting_failure();
}

void SettingsCommands::_program_settings() {
    Prompter& prompter = _context.prompter();
    ProgramSettingsDialog dialog(_context.settings(), prompter, _context.dialog_parent());
    if (prompter.run_dialog(dialog) != QDialog::Accepted) return;
    _layout.apply_program_settings();
    _context.show_status(QStringLiteral("Настройки применены."), 3000);
}

void SettingsCommands::_reset_panel_layout() { _layout.reset_panel_layout(); }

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
