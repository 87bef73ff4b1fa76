/*
 * Looks up the built-in theme and page profiles and computes mixed, contrasting and readable
 * colours. The colour functions parse their input through normalize_color(), so malformed text
 * counts as black instead of raising an error. Luminance feeds the contrast ratio, which in turn
 * drives the choice of readable text. Nothing here keeps state, so calls may come in any order.
 */
#include "app/services/project/appearance_profiles.h"

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {

bool is_hex_digit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// The six lower-case digits of a valid colour text, or an empty text.
QString expanded_digits(const QString& text) {
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(u'#'))
        return {};
    const QStringView digits = QStringView(trimmed).mid(1);
    if (digits.size() != 3 && digits.size() != 6)
        return {};
    if (!std::all_of(digits.begin(), digits.end(), is_hex_digit))
        return {};
    QString six;
    // The short form doubles each digit: "#4af" becomes "44aaff".
    if (digits.size() == 3) {
        for (QChar c : digits)
            six.append(c).append(c);
    } else {
        six = digits.toString();
    }
    return six.toLower();
}

struct Rgb {
    int channel[3];
};

// Normalised text has a "#" and six hex digits, so the pairs at offsets 1, 3 and 5 exist and
// parse.
Rgb rgb_of(const QString& color) {
    const QString normal = normalize_color(color);
    Rgb rgb{};
    for (int i = 0; i < 3; ++i)
        rgb.channel[i] = QStringView(normal).mid(1 + 2 * i, 2).toInt(nullptr, 16);
    return rgb;
}

}  // namespace

ThemeProfile theme_profile(QStringView profile_id) {
    for (const ThemeProfile& profile : THEME_PROFILES)
        if (profile.id == profile_id)
            return profile;
    // The fallback is the table's first row, so reordering the table changes it.
    return THEME_PROFILES.front();
}

EditorProfile editor_profile(QStringView profile_id) {
    for (const EditorProfile& profile : EDITOR_PROFILES)
        if (profile.id == profile_id)
            return profile;
    return EDITOR_PROFILES.front();
}

EditorProfile default_page(QStringView base) { return editor_profile(base == u"light" ? u"white" : u"archive"); }

QString normalize_color(const QString& value, const QString& fallback) {
    QString six = expanded_digits(value);
    if (six.isEmpty())
        six = expanded_digits(fallback);
    if (six.isEmpty())
        six = QStringLiteral("000000");
    return u'#' + six;
}

QString mix_color(const QString& color, const QString& target, double amount) {
    const Rgb left = rgb_of(color);
    const Rgb right = rgb_of(target);
    // NaN compares false both ways; treat it as "no mixing" rather than let it reach
    // the rounding and produce an undefined channel.
    if (!(amount > 0.0))
        amount = 0.0;
    amount = std::min(amount, 1.0);
    QString out = QStringLiteral("#");
    for (int i = 0; i < 3; ++i) {
        // Black mixed halfway to white gives 127.5 per channel, which rounds to the even 128,
        // hence "#808080".
        const double mixed = left.channel[i] + (right.channel[i] - left.channel[i]) * amount;
        const int value = std::clamp(static_cast<int>(std::nearbyint(mixed)), 0, 255);
        out += QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0'));
    }
    return out;
}

double relative_luminance(const QString& color) {
    const Rgb rgb = rgb_of(color);
    double linear[3];
    for (int i = 0; i < 3; ++i) {
        // Undoes the sRGB transfer curve: linear near black, a power curve above, since the
        // weights below apply to linear light.
        const double c = rgb.channel[i] / 255.0;
        linear[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2];
}

QString contrast_text(const QString& background) {
    // This fixed threshold can disagree with readable_text(): at luminance 0.3 this gives white,
    // while the ratios there, 7 for black and 3 for white, give black.
    return relative_luminance(background) > 0.42 ? QStringLiteral("#000000") : QStringLiteral("#ffffff");
}

double contrast_ratio(const QString& first, const QString& second) {
    const double a = relative_luminance(first);
    const double b = relative_luminance(second);
    // The lighter colour goes on top, so argument order does not matter. Black and white give 1.05
    // / 0.05 = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QString readable_text(const QString& background) {
    const QString black = QStringLiteral("#000000");
    const QString white = QStringLiteral("#ffffff");
    return contrast_ratio(background, black) >= contrast_ratio(background, white) ? black : white;
}

QString readable_on(const QString& color, const QString& background, double ratio) {
    const QString start = normalize_color(color);
    if (contrast_ratio(start, background) >= ratio) return start;
    // Away from the background: a dark background wants a lighter colour, a light one darker.
    const QString target = readable_text(background);
    // Each step mixes from the starting colour, 5% further each time, so rounding does not build
    // up. The best of black and white reaches at least about 4.58 on any background, so the
    // default ratio is attainable; a higher one may not be, and then the target is returned
    // regardless.
    for (int step = 1; step <= 20; ++step) {
        const QString moved = mix_color(start, target, step / 20.0);
        if (contrast_ratio(moved, background) >= ratio) return moved;
    }
    return target;
}

}  // namespace orvel
