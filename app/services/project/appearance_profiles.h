#pragma once

// The built-in workspace themes and manuscript page palettes, and the colour
// arithmetic shared by the theme, the editor and the settings dialog. No widgets
// here: the settings dialog and the editor read these tables without a style.

#include <QString>
#include <QStringView>

#include <array>

namespace orvel {

struct ThemeProfile {
    QStringView id;
    QStringView label;
    QStringView base;  // "dark" or "light": which base style sheet the theme uses
    QStringView accent;
};

struct EditorProfile {
    QStringView id;
    QStringView label;
    QStringView background;  // the page
    QStringView foreground;  // the text
    QStringView selection;
};

// Menus, the palette and the settings dialog list the profiles in this order.
inline constexpr std::array<ThemeProfile, 5> THEME_PROFILES{{
    {u"dark", u"Кастовир", u"dark", u"#4d8b68"},
    {u"midnight", u"Чернильная ночь", u"dark", u"#5f93a6"},
    {u"graphite", u"Графит и золото", u"dark", u"#c2a65a"},
    {u"light", u"Белая редакция", u"light", u"#315f45"},
    {u"paper", u"Бумага и киноварь", u"light", u"#a7473f"},
}};

inline constexpr std::array<EditorProfile, 5> EDITOR_PROFILES{{
    {u"archive", u"Тёмная рукопись", u"#111714", u"#edebe2", u"#315c45"},
    {u"white", u"Белая бумага", u"#fbfaf4", u"#282824", u"#9fbd9f"},
    {u"sepia", u"Тёплая сепия", u"#f2e7cf", u"#3e3327", u"#c69b62"},
    {u"night", u"Ночная вычитка", u"#10141b", u"#dce4ea", u"#3f6d7f"},
    {u"contrast", u"Высокий контраст", u"#000000", u"#ffffff", u"#ffd600"},
}};

// An id that is not in the table gives the "dark" profile: a stored theme id from a
// newer or hand-edited settings file still shows a usable studio.
ThemeProfile theme_profile(QStringView profile_id);
// An id that is not in the table gives "archive".
EditorProfile editor_profile(QStringView profile_id);
// The page palette that goes with a base by default: "white" paper for "light", the
// "archive" manuscript for any other.
EditorProfile default_page(QStringView base);

// "#" and six lower-case hex digits. `value` is accepted as "#rgb" or "#rrggbb" in
// either case, surrounding white space ignored; otherwise `fallback` is tried the
// same way, and then black. Never fails.
QString normalize_color(const QString& value, const QString& fallback = QStringLiteral("#000000"));

// `amount` 0 gives `color`, 1 gives `target`; out-of-range amounts are clamped.
// Channels round half to even, so mixing stays symmetric and matches the stored
// derived colours exactly.
QString mix_color(const QString& color, const QString& target, double amount);

// "#000000" on a background whose relative luminance is above 0.42, else "#ffffff".
QString contrast_text(const QString& background);

// The WCAG relative luminance of a colour (0 black, 1 white).
double relative_luminance(const QString& color);
// The WCAG contrast ratio of two colours, from 1 (the same) to 21 (black on white).
double contrast_ratio(const QString& first, const QString& second);
// Black or white, whichever reads better on `background`: text on accent-coloured
// buttons, where the dark half of the range needs white and the light half black.
QString readable_text(const QString& background);
// `color` moved towards black or white (away from `background`) in small steps until it
// has at least `ratio` against the background; `color` itself when it already has.
QString readable_on(const QString& color, const QString& background, double ratio = 4.5);

}  // namespace orvel
