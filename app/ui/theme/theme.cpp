#include "app/ui/theme/theme.h"

#include "app/ui/theme/base_stylesheets.h"
#include "app/ui/theme/icons.h"

#include <QApplication>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcTheme, "app.ui.theme")

namespace orvel {

QString accent_stylesheet(const QString& accent_text, const QString& base) {
    const QString accent = normalize_color(accent_text, QStringLiteral("#4d8b68"));
    const QString on_accent = contrast_text(accent);
    const bool light = base == u"light";
    const QString white = QStringLiteral("#ffffff");
    const QString black = QStringLiteral("#000000");
    const QString selection = light ? mix_color(accent, white, 0.68) : mix_color(accent, black, 0.52);
    const QString hover = light ? mix_color(accent, white, 0.82) : mix_color(accent, black, 0.68);
    const QString focus = light ? mix_color(accent, black, 0.1) : mix_color(accent, white, 0.18);
    const QString selection_text = light ? QStringLiteral("#172019") : QStringLiteral("#f4f5f1");

    QString sheet;
    auto rule = [&sheet](const QString& text) { sheet += text + u'\n'; };
    rule(QStringLiteral("QPushButton#primaryAction { background: %1; border-color: %1; color: %2; }")
             .arg(accent, on_accent));
    rule(QStringLiteral("QPushButton#primaryAction:hover { background: %1; border-color: %1; color: %2; }")
             .arg(focus, contrast_text(focus)));
    rule(QStringLiteral("QToolBar#mainToolbar QToolButton:pressed { background: %1; }").arg(selection));
    rule(QStringLiteral("QMenu::item:selected { background: %1; color: %2; }").arg(selection, selection_text));
    rule(QStringLiteral("QTreeWidget::item:selected, QListWidget::item:selected { background: %1; color: %2; }")
             .arg(selection, selection_text));
    rule(QStringLiteral("QTreeWidget::item:hover, QListWidget::item:hover { background: %1; }").arg(hover));
    rule(QStringLiteral("QToolButton#studioNavButton:checked { background: %1; color: %2; }")
             .arg(selection, selection_text));
    rule(QStringLiteral("QTabBar::tab:selected { border-bottom-color: %1; }").arg(accent));
    rule(QStringLiteral("QCheckBox::indicator:checked { border-color: %1; background: %2; }").arg(focus, accent));
    rule(QStringLiteral("QProgressBar::chunk { background: %1; }").arg(accent));
    rule(QStringLiteral("QLineEdit:focus, QComboBox:focus, QSpinBox:focus, QDateEdit:focus { border-color: %1; }")
             .arg(focus));
    return sheet;
}

QString build_theme(const QString& mode, const QString& accent) {
    const ThemeProfile profile = theme_profile(mode);
    const QString color = normalize_color(accent, profile.accent.toString());
    const QStringView base_sheet = profile.base == u"dark" ? theme::DARK : theme::LIGHT;
    return base_sheet.toString() + accent_stylesheet(color, profile.base.toString());
}

void apply_theme(QApplication& app, const QString& mode, const QString& accent) {
    const ThemeProfile profile = theme_profile(mode);
    if (profile.id != mode)
        qCWarning(lcTheme) << "Unknown theme" << mode << "- showing" << profile.id;
    icons::set_base(profile.base);
    app.setStyleSheet(build_theme(mode, accent));
}

}  // namespace orvel
