/*
 * Picks the font families offered for Russian text and replaces an unsuitable stored choice. The
 * font database is first read into plain FontFamilyInfo records, which are then filtered and
 * ordered; the overloads without a list do both steps. The fallback lists keep the result
 * non-empty, which safe_font_family relies on when it takes front().
 */
#include "app/ui/theme/font_utils.h"

#include <QFontDatabase>

#include <algorithm>

namespace orvel {

namespace {

bool blocked(const QString& family) {
    const QString folded = family.toCaseFolded();
    // contains() is case-sensitive here, so the words in the table must stay lower case: "Noto
    // Emoji" folds to "noto emoji" and matches "emoji".
    return std::any_of(BLOCKED_FONT_WORDS.begin(), BLOCKED_FONT_WORDS.end(),
                       [&folded](QStringView word) { return folded.contains(word); });
}

}  // namespace

QList<FontFamilyInfo> installed_font_families() {
    QList<FontFamilyInfo> installed;
    for (const QString& family : QFontDatabase::families()) {
        const QList<QFontDatabase::WritingSystem> systems = QFontDatabase::writingSystems(family);
        installed.append({family, systems.contains(QFontDatabase::Cyrillic)});
    }
    return installed;
}

QStringList readable_cyrillic_fonts(const QList<FontFamilyInfo>& installed) {
    if (installed.isEmpty()) {
        QStringList recommended;
        for (QStringView family : RECOMMENDED_FONTS)
            recommended.append(family.toString());
        return recommended;
    }
    QStringList kept;
    for (const FontFamilyInfo& info : installed)
        if (info.cyrillic && !blocked(info.family) && !kept.contains(info.family))
            kept.append(info.family);
    // Fonts exist but none is suitable: these names are returned whether installed or not.
    if (kept.isEmpty())
        return {QStringLiteral("Georgia"), QStringLiteral("Segoe UI"), QStringLiteral("Arial")};

    // Recommended families come first in table order, the rest in database order: kept Arial,
    // Zeta, Georgia gives Georgia, Arial, Zeta.
    QStringList ordered;
    for (QStringView family : RECOMMENDED_FONTS)
        if (kept.contains(family))
            ordered.append(family.toString());
    for (const QString& family : kept)
        if (!ordered.contains(family))
            ordered.append(family);
    return ordered;
}

QStringList readable_cyrillic_fonts() {
    return readable_cyrillic_fonts(installed_font_families());
}

QString safe_font_family(const QString& family, const QList<FontFamilyInfo>& installed) {
    const QStringList readable = readable_cyrillic_fonts(installed);
    return readable.contains(family) ? family : readable.front();
}

QString safe_font_family(const QString& family) {
    return safe_font_family(family, installed_font_families());
}

}  // namespace orvel
