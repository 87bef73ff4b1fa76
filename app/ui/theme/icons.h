#pragma once

// Every icon of the interface is a glyph of the light-weight Phosphor set, drawn in
// the studio's icon colours. Names are checked while compiling: icon("folder-lite")
// does not build. The table comes from app/ui/icons_used.txt at build time.

#include "app/ui/theme/phosphor_glyphs.h"  // generated in the build tree

#include <QColor>
#include <QIcon>
#include <QLatin1StringView>
#include <QStringView>

#include <cstddef>
#include <optional>
#include <string_view>

namespace orvel {

namespace icons {

// The normal colour on the dark base sheets.
inline constexpr QLatin1StringView FOREGROUND{"#d9ded9"};
// The normal colour on the light base sheets: their own text colour. The dark one
// has a contrast of about 1.2:1 on the light toolbar and would vanish there.
inline constexpr QLatin1StringView LIGHT_FOREGROUND{"#202521"};
// Active (under the mouse) and selected states on the dark base sheets.
inline constexpr QLatin1StringView ACCENT{"#8fb9a0"};
// The same on the light base sheets: the pale one has about 1.3:1 on a selected row there.
inline constexpr QLatin1StringView LIGHT_ACCENT{"#2f5c42"};
inline constexpr QLatin1StringView DISABLED{"#56615b"};

// Which base sheet is showing ("dark" or "light"); apply_theme keeps it current.
// Icons made without an explicit colour follow it when they are next painted.
void set_base(QStringView base);
QColor foreground();
QColor active();
// The text colour on the theme's accent; apply_theme keeps it current. Icons made
// with accent_icon follow it when they are next painted.
void set_on_accent(const QColor& color);

class IconName {
public:
    // consteval: an unknown name is a compile error, never a blank icon at run time.
    consteval IconName(const char* name) : index_(find(name)) {}

    // For names that arrive as data rather than as literals; an unknown name gives
    // nothing, and the caller decides what that means.
    static constexpr std::optional<IconName> lookup(std::string_view name) {
        for (std::size_t i = 0; i < generated::GLYPHS.size(); ++i)
            if (generated::GLYPHS[i].name == name)
                return IconName(i);
        return std::nullopt;
    }

    constexpr std::string_view name() const { return generated::GLYPHS[index_].name; }
    constexpr char32_t code_point() const { return generated::GLYPHS[index_].code_point; }

private:
    constexpr explicit IconName(std::size_t index) : index_(index) {}

    static consteval std::size_t find(std::string_view name) {
        for (std::size_t i = 0; i < generated::GLYPHS.size(); ++i)
            if (generated::GLYPHS[i].name == name)
                return i;
        throw "not a Phosphor glyph listed in app/ui/icons_used.txt";
    }

    std::size_t index_;
};

}  // namespace icons

// `color` is the normal state; an invalid colour (the default) means the foreground
// of the base sheet showing at paint time. `active_color` is the active and the
// selected state, likewise the base sheet's own by default; disabled icons use
// icons::DISABLED.
QIcon icon(icons::IconName name, const QColor& color = QColor(), const QColor& active_color = QColor());
// For a button that wears the theme's accent (a primary action): the glyph in the text
// colour on the accent in every state but disabled, whatever theme is showing.
QIcon accent_icon(icons::IconName name);

}  // namespace orvel
