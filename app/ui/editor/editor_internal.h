#pragma once

// Shared by the files of the scene editor; not part of its public face.

#include <QFont>
#include <QLoggingCategory>
#include <QString>
#include <QTextFormat>

class QTextDocument;

Q_DECLARE_LOGGING_CATEGORY(lcEditor)

namespace orvel {

// Marks a heading's character size and weight as put there by the display pass, not by
// the author, so `storage_html` can take them out again. The HTML writer ignores user
// properties, so the mark itself never reaches the stored text.
inline constexpr int kDisplayHeadingProperty = QTextFormat::UserProperty + 0x0ed1;

// Cyrillic and Latin text needs no OpenType shaping, and shaping is four fifths of laying a
// long scene out (a 20,000-word scene: 360 million instructions with it, 130 without); scripts
// that need it (Arabic, Indic, emoji sequences) are still shaped.
inline constexpr QFont::StyleStrategy kSceneFontStrategy = QFont::PreferNoShaping;

// Takes the display typography out of a copy of the live document (line height,
// first-line indent, body paragraph spacing, heading display sizes).
void strip_display_format(QTextDocument& doc);

}  // namespace orvel
