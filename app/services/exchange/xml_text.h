#pragma once

#include <QString>

namespace orvel {

// The one XML text rule of every XML file the studio writes (EPUB, FB2, DOCX, review
// package). XML 1.0 allows tab, line feed, carriage return, U+0020–U+D7FF, U+E000–U+FFFD
// and the characters outside the Basic Multilingual Plane: everything else (the other C0
// controls, U+FFFE, U+FFFF, lone surrogates) is dropped, except a vertical tab, which
// word processors use as a line break and which becomes a line feed.
QString xml_clean(const QString& text);

// xml_clean, then & < > " ' as entities (the ampersand first): text ready to stand in an
// element or a quoted attribute of a hand-written XML member.
QString xml_text(const QString& text);

}  // namespace orvel
