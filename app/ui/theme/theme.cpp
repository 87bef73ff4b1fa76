/*
 * Turns a theme mode and an accent into named colours, a QPalette and a style sheet. The mode
 * selects a profile, which supplies the base, dark or light, and a default accent. accent_colors
 * derives the accent shades for both theme_colors and accent_stylesheet, so the palette and the
 * sheet agree. apply_theme installs the result and stores the colours in one shared object, which
 * current_theme_colors and readable_item_color read afterwards.
 */
#include "app/ui/theme/theme.h"

#include "app/ui/theme/base_stylesheets.h"
#include "app/ui/theme/icons.h"

#include <QApplication>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcTheme, "app.ui.theme")

namespace orvel {

namespace {

const QString kWhite = QStringLiteral("#ffffff");
const QString kBlack = QStringLiteral("#000000");

// The colours derived from the accent alone; the base sheets hold the rest.
struct AccentColors {
    QString accent, on_accent, selection, hover, focus, on_focus, selection_text;
};

AccentColors accent_colors(const QString& accent_text, bool light) {
    AccentColors c;
    // The fixed fallback matters for a direct call of accent_stylesheet; theme_colors and
    // build_theme have already put the profile's accent in place of an unusable one.
    c.accent = normalize_color(accent_text, QStringLiteral("#4d8b68"));
    c.on_accent = readable_text(c.accent);
    // Selection and hover are mixed with white on a light base and black on a dark one, to stay
    // near the ground. Focus is mixed the opposite way, so that it stands out from it.
    c.selection = light ? mix_color(c.accent, kWhite, 0.68) : mix_color(c.accent, kBlack, 0.52);
    c.hover = light ? mix_color(c.accent, kWhite, 0.82) : mix_color(c.accent, kBlack, 0.68);
    c.focus = light ? mix_color(c.accent, kBlack, 0.1) : mix_color(c.accent, kWhite, 0.18);
    // Focus is also the hover fill of the primary buttons. Its text colour is computed separately
    // because the shift away from the accent can change which text reads on it.
    c.on_focus = readable_text(c.focus);
    c.selection_text = readable_on(light ? QStringLiteral("#172019") : QStringLiteral("#f4f5f1"), c.selection);
    return c;
}

// The tick and the dash of a check box on the accent, in the accent's text colour.
QString mark_image(const QString& kind, const QString& on_accent) {
    // The file name is built from both parts: "check" with "#000000" gives
    // :/theme/check-black.svg. The comparison is by exact string, and any value other than
    // "#000000" picks the white file.
    return QStringLiteral(":/theme/%1-%2.svg").arg(kind, on_accent == kBlack ? u"black" : u"white");
}

// Built at first use from the default mode and accent, so colours can be read before apply_theme
// has run. Later themes are assigned into the same object, so a reference from
// current_theme_colors stays valid and shows the new values.
ThemeColors& current() {
    static ThemeColors colors = theme_colors();
    return colors;
}

}  // namespace

ThemeColors theme_colors(const QString& mode, const QString& accent_text) {
    const ThemeProfile profile = theme_profile(mode);
    ThemeColors c;
    c.light = profile.base == u"light";
    // The profile's own accent is the fallback here, so an unusable accent text gives the theme
    // its intended colour rather than the fixed one in accent_colors.
    const AccentColors a = accent_colors(normalize_color(accent_text, profile.accent.toString()), c.light);
    // The grounds and texts repeat the base sheets' general rules.
    if (c.light) {
        c.window = QStringLiteral("#f2f1eb");
        c.text = QStringLiteral("#202521");
        c.muted = QStringLiteral("#5b665f");
        c.base = QStringLiteral("#faf9f4");
        c.field_text = QStringLiteral("#202521");
        c.view = QStringLiteral("#f4f3ed");
        c.view_text = QStringLiteral("#202521");
        c.alternate = QStringLiteral("#ebeae3");
        c.button = QStringLiteral("#e6e9e4");
        c.button_text = QStringLiteral("#202521");
        c.mark = QStringLiteral("#6f7b74");
        c.tooltip = QStringLiteral("#f2f1eb");
        c.tooltip_text = QStringLiteral("#202521");
        c.disabled_text = QStringLiteral("#8f9892");
        c.canvas = QStringLiteral("#faf9f4");
    } else {
        c.window = QStringLiteral("#0f1412");
        c.text = QStringLiteral("#dedfd9");
        c.muted = QStringLiteral("#8e9992");
        c.base = QStringLiteral("#111714");
        c.field_text = QStringLiteral("#dfe1dc");
        c.view = QStringLiteral("#0d1210");
        c.view_text = QStringLiteral("#cfd4ce");
        c.alternate = QStringLiteral("#151c18");
        c.button = QStringLiteral("#18201c");
        c.button_text = QStringLiteral("#d9ddd7");
        c.mark = QStringLiteral("#6b7a72");
        c.tooltip = QStringLiteral("#1b231f");
        c.tooltip_text = QStringLiteral("#eceee9");
        c.disabled_text = QStringLiteral("#59635d");
        c.canvas = QStringLiteral("#101613");
    }
    c.accent = a.accent;
    c.on_accent = a.on_accent;
    c.focus = a.focus;
    c.on_focus = a.on_focus;
    c.selection = a.selection;
    c.selection_text = a.selection_text;
    c.hover = a.hover;
    // A link keeps the accent's hue, lifted (dark) or deepened (light) until it reads on
    // both the pages and the lists.
    QString link = c.light ? a.accent : mix_color(a.accent, kWhite, 0.35);
    link = readable_on(readable_on(link, c.window), c.view);
    // The result of each check feeds the next, so the order matters. This last one covers the
    // field ground, which theme_palette installs as QPalette::Base.
    c.link = readable_on(link, c.base);

    // The chart lies on the page, the graph on its view: both grounds must carry them.
    auto drawn = [&c](const QString& color, double ratio) {
        // Each drawn colour passes the canvas first and the window second, with the same contrast
        // ratio for both.
        return readable_on(readable_on(color, c.canvas, ratio), c.window, ratio);
    };
    // Text is held to 4.5 and bars, lines and outlines to 3.0. The goal colour gets the stricter
    // ratio as well, since graph_label below reuses it.
    c.chart_text = drawn(c.muted, 4.5);
    c.chart_bar = drawn(a.accent, 3.0);
    c.chart_today = drawn(c.light ? mix_color(a.accent, kBlack, 0.35) : a.focus, 3.0);
    c.chart_goal = drawn(QStringLiteral("#d7b36a"), 4.5);
    c.graph_edge = drawn(c.light ? QStringLiteral("#7a86a8") : QStringLiteral("#4a5578"), 3.0);
    c.graph_label = c.chart_goal;
    c.graph_node = c.light ? QStringLiteral("#e4e9f4") : QStringLiteral("#242a3d");
    c.graph_outline = drawn(c.light ? QStringLiteral("#3c5fae") : QStringLiteral("#7aa2f7"), 3.0);
    // Checked against the node fill alone, so graph_node has to be set first.
    c.graph_name = readable_on(c.light ? QStringLiteral("#1d2235") : QStringLiteral("#e7e9f0"), c.graph_node);
    return c;
}

QPalette theme_palette(const ThemeColors& c) {
    // This constructor derives the shades without a line below, such as the light and dark edges
    // of frames, from the button and window colours. The explicit roles then overwrite its
    // guesses.
    QPalette palette(QColor(c.button), QColor(c.window));
    auto set = [&palette](QPalette::ColorRole role, const QString& color) {
        palette.setColor(QPalette::All, role, QColor(color));
    };
    set(QPalette::Window, c.window);
    set(QPalette::WindowText, c.text);
    set(QPalette::Base, c.base);
    set(QPalette::AlternateBase, c.alternate);
    set(QPalette::Text, c.field_text);
    set(QPalette::Button, c.button);
    set(QPalette::ButtonText, c.button_text);
    set(QPalette::BrightText, c.light ? kBlack : kWhite);
    set(QPalette::Highlight, c.selection);
    set(QPalette::HighlightedText, c.selection_text);
    set(QPalette::Link, c.link);
    set(QPalette::LinkVisited, c.link);
    set(QPalette::ToolTipBase, c.tooltip);
    set(QPalette::ToolTipText, c.tooltip_text);
    set(QPalette::PlaceholderText, c.muted);
    // This has to follow the calls above: they write to all colour groups, and would replace the
    // disabled colours if they came later.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor(c.disabled_text));
    return palette;
}

const ThemeColors& current_theme_colors() { return current(); }

QColor readable_item_color(const QColor& wanted) {
    // An invalid colour, meaning none chosen, is handed back unchanged so that the caller can
    // still tell it apart.
    if (!wanted.isValid()) return wanted;
    // Adjusts the colour for the item view and the field ground of the theme now showing; call it
    // again after a theme change. name() has no alpha part, so the result is opaque.
    return QColor(readable_on(readable_on(wanted.name(), current().view), current().base));
}

// Holds only rules that depend on the accent. They must stand after the base sheet, because
// between selectors of equal weight the later rule wins.
QString accent_stylesheet(const QString& accent_text, const QString& base) {
    const AccentColors c = accent_colors(accent_text, base == u"light");

    QString sheet;
    auto rule = [&sheet](const QString& text) { sheet += text + u'\n'; };
    rule(QStringLiteral("QPushButton#primaryAction, QPushButton#primaryButton, QPushButton#searchCenterFind "
                        "{ background: %1; border-color: %1; color: %2; }")
             .arg(c.accent, c.on_accent));
    // The hover fill is the focus shade, so it needs on_focus; on_accent was chosen for a
    // different ground.
    rule(QStringLiteral("QPushButton#primaryAction:hover, QPushButton#primaryButton:hover, "
                        "QPushButton#searchCenterFind:hover { background: %1; border-color: %1; color: %2; }")
             .arg(c.focus, c.on_focus));
    rule(QStringLiteral("QToolBar#mainToolbar QToolButton:pressed { background: %1; }").arg(c.selection));
    rule(QStringLiteral("QMenu::item:selected { background: %1; color: %2; }").arg(c.selection, c.selection_text));
    rule(QStringLiteral("QTreeWidget::item:selected, QListWidget::item:selected { background: %1; color: %2; }")
             .arg(c.selection, c.selection_text));
    rule(QStringLiteral("QTreeWidget::item:hover, QListWidget::item:hover { background: %1; }").arg(c.hover));
    rule(QStringLiteral("QToolButton#studioNavButton:checked { background: %1; color: %2; }")
             .arg(c.selection, c.selection_text));
    rule(QStringLiteral("QTabBar::tab:selected { border-bottom-color: %1; }").arg(c.accent));
    // The mark lies on the accent fill, so its image is chosen by on_accent and not by the base.
    rule(QStringLiteral("QCheckBox::indicator:checked, QAbstractItemView::indicator:checked "
                        "{ border-color: %1; background: %2; image: url(%3); }")
             .arg(c.focus, c.accent, mark_image(QStringLiteral("check"), c.on_accent)));
    rule(QStringLiteral("QCheckBox::indicator:indeterminate, QAbstractItemView::indicator:indeterminate "
                        "{ border-color: %1; background: %2; image: url(%3); }")
             .arg(c.focus, c.accent, mark_image(QStringLiteral("dash"), c.on_accent)));
    rule(QStringLiteral("QProgressBar::chunk { background: %1; }").arg(c.accent));
    rule(QStringLiteral("QLineEdit:focus, QComboBox:focus, QSpinBox:focus, QDateEdit:focus { border-color: %1; }")
             .arg(c.focus));
    return sheet;
}

QString build_theme(const QString& mode, const QString& accent) {
    const ThemeProfile profile = theme_profile(mode);
    // The same fallback as in theme_colors, so the sheet and the palette start from one accent.
    const QString color = normalize_color(accent, profile.accent.toString());
    const QStringView base_sheet = profile.base == u"dark" ? theme::DARK : theme::LIGHT;
    return base_sheet.toString() + accent_stylesheet(color, profile.base.toString());
}

void apply_theme(QApplication& app, const QString& mode, const QString& accent) {
    const ThemeProfile profile = theme_profile(mode);
    // A different id means theme_profile substituted another profile for an unknown mode. The
    // theme is still applied, and the log tells which one.
    if (profile.id != mode)
        qCWarning(lcTheme) << "Unknown theme" << mode << "- showing" << profile.id;
    // The icon base, the shared colours and the colour on the accent are set before the palette
    // and the sheet, because those two calls notify the widgets, whose handlers may already read
    // the new values.
    icons::set_base(profile.base);
    current() = theme_colors(mode, accent);
    // Reads the shared object, so it has to come after the assignment above.
    icons::set_on_accent(QColor(current().on_accent));
    app.setPalette(theme_palette(current()));
    app.setStyleSheet(build_theme(mode, accent));
}

}  // namespace orvel
