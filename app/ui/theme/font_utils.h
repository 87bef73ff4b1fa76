#pragma once

// Font families that can show Russian text, and the replacement of a stored family
// that is missing here or unsuitable (settings carried over from another computer
// often name Georgia or Segoe UI, which Linux systems rarely have).

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>

namespace orvel {

// Preferred families, listed first when installed, in this order.
inline constexpr std::array<QStringView, 7> RECOMMENDED_FONTS{
    u"Georgia", u"PT Serif", u"Literata", u"Noto Serif", u"Segoe UI", u"Arial", u"Noto Sans"};
// Symbol and icon fonts often claim Cyrillic support; a family whose case-folded
// name contains one of these is never offered for text.
inline constexpr std::array<QStringView, 6> BLOCKED_FONT_WORDS{u"awesome", u"icon",     u"symbol",
                                                               u"wingdings", u"webdings", u"emoji"};

struct FontFamilyInfo {
    QString family;
    bool cyrillic = false;  // false too when the writing systems cannot be queried
};

// The toolkit's font database, in its order. GUI thread only.
QList<FontFamilyInfo> installed_font_families();

// Never empty. The installed-families overloads exist so the choice can be checked
// without depending on the fonts of the machine.
QStringList readable_cyrillic_fonts(const QList<FontFamilyInfo>& installed);
QStringList readable_cyrillic_fonts();

// `family` when it is listed (exact, letter case included), else the first listed
// family. Computed afresh on every call, so newly installed fonts count.
QString safe_font_family(const QString& family, const QList<FontFamilyInfo>& installed);
QString safe_font_family(const QString& family);

}  // namespace orvel
