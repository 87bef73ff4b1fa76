#pragma once

#include <QString>

class QTextBlockFormat;
class QTextDocument;

namespace orvel {

// `text` safe inside HTML text and quoted attributes: & < > " and ' as entities (' as "&#x27;").
QString html_escape(const QString& text);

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

// The style id the formatting bar shows for a paragraph with this block format: "heading",
// "subheading", "epigraph", "letter", "quote" or "body".
QString recognize_block_style(const QTextBlockFormat& format);

// Takes out of a document the block formats the editor's display supplies and never stores:
// line height, first-line indent, and the bottom margin of body paragraphs. A document from
// elsewhere in this form is stored exactly as the editor would store it after opening it.
void storage_block_form(QTextDocument& doc);

// Cleaning of rich text that comes from outside (a paste, a file from another device):
// nothing it names is ever loaded from disk or the network.
// Removes script, style, object and inline-frame elements with their content (an unclosed
// script or style with everything after it), and every remaining img, object, iframe, link
// and base tag. The rest is held to the shapes the editor writes: unclosed elements closed,
// at most 48 elements open at once (deeper tags dropped, their text kept), tables nested at
// most three deep (a deeper table becomes one paragraph per cell). One pass, linear in the
// text; what comes out holds only plain tag names and double-quoted attributes.
QString clean_pasted_html(const QString& html);

// The same limits of depth and table nesting for stored rich text, with nothing removed:
// `html` itself when it keeps within them, as everything the editor writes does.
QString bounded_stored_html(const QString& html);

// Only web and mail links survive a paste; javascript:, file:, data: and relative
// targets do not.
bool is_allowed_link(const QString& href);

// Drops pictures, background images and links that `is_allowed_link` refuses from a
// document built from pasted content, keeping every other format; bounds its tables'
// lengths as `bound_table_lengths` does.
void sanitize_pasted_document(QTextDocument& doc);

// Holds the spacing, padding, margins and borders of every table and cell to 1,000 pixels:
// Qt's layout never finishes a table whose spacing comes near its fixed-point limit. Any
// other format is kept; a document within the bound is not touched.
void bound_table_lengths(QTextDocument& doc);

}  // namespace orvel
