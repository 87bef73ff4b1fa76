#pragma once

// A fast reader for the HTML the scene editor itself stores.
//
// Qt's HTML importer spends most of the time of opening a long scene. The stored form of
// a scene is a narrow subset of HTML (Qt's own writer: paragraphs and headings with inline
// block styles, spans with inline character styles, line breaks, a few entities), so this
// reader walks it by hand and builds the document through QTextCursor. What each distinct
// tag means is not worked out here: once per call, Qt's importer reads a small document
// holding that element, in the same head, body and default style sheet, and the reader
// reuses the formats it produced. The result is therefore the document `setHtml` would give.
//
// Read into a document that has no layout yet: a layout follows every inserted piece, which
// costs several times the reading itself.
//
// Anything outside the subset (lists, tables, links, pictures, an unknown tag, attribute or
// style property, a stray character) makes the reader refuse without touching the
// document; the caller then uses `setHtml`. So does an element that Qt reads in a way the
// probe cannot pin down (text after a line break formatted unlike the text before it).

class QString;
class QTextDocument;

namespace orvel {

// Replaces the content of `doc` with `html` as `doc.setHtml(html)` would, and returns true;
// returns false, with `doc` unchanged, when `html` is not in the stored subset.
bool read_stored_html(QTextDocument& doc, const QString& html);

}  // namespace orvel
