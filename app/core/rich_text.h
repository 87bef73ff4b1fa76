#pragma once

#include <QString>

namespace orvel {

struct RichTextReplacement {
    QString plain_text;  // the document's plain text after the replace
    QString html;        // the document's rich-text HTML after the replace
    int count = 0;       // occurrences replaced
};

// Replaces every occurrence of `query` (trimmed, literal) in a rich-text document. The matches
// are those of SearchPattern on the document's plain text, the same that the replace preview
// counts in a scene's plain text; each is replaced with the character format of its last
// character, and the formatting around it stays untouched. A replacement is never searched
// again. A missing `html` is an empty document. Needs no display: the document lays nothing
// out (without a QGuiApplication the written HTML only lacks the default font's family).
RichTextReplacement replace_rich_text(const QString& html, const QString& query, const QString& replacement,
                                      bool case_sensitive = false, bool whole_words = false);

// The part of a stored rich-text document between its first opening body tag and the last
// closing one after it, trimmed; the whole text trimmed when there is no such pair.
QString html_body(const QString& html);

// Removes the font declarations (family, size, weight, style) of the body tag of stored
// rich text. The HTML importer would otherwise copy the editor's default font onto every
// character as an explicit format, so every reader of `content_html` loads it through this.
QString without_body_font(const QString& html);

}  // namespace orvel
