#pragma once

// The toolkit's PDF writer maps glyphs back to text (the fonts' ToUnicode maps) only for
// characters of the Basic Multilingual Plane: an emoji such as U+1F600 prints, yet search,
// copy, pdftotext and screen readers find nothing there. This adds the missing entries to
// a written PDF, from what the print layout knows it drew.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

class QRawFont;

namespace orvel {

// The PostScript name of a font (its name table's entry 6), the name the PDF writer gives
// the font it embeds; empty when the font has none.
QByteArray postscript_name(const QRawFont& font);

// Per PostScript font name, the characters outside the Basic Multilingual Plane drawn in
// that font, in the order they are drawn.
using AstralGlyphs = QHash<QByteArray, QList<char32_t>>;

// Adds to the PDF at `path`, as an incremental update (the file's own bytes stay as they
// are), the text of the glyphs its ToUnicode maps leave out. A font whose unmapped glyphs do
// not line up one to one with `drawn` is left as it is. Returns whether the file changed.
bool add_astral_text(const QString& path, const AstralGlyphs& drawn);

}  // namespace orvel
