#pragma once

// The paragraphs of a scene's stored rich text as the book writers need them: each block's
// text in runs of equal emphasis, with its heading level and list place. Markdown, EPUB and
// FB2 all read the editor's formats through this one reader, so bold, italic, underline and
// strike-through come out where the editor has them in every format.

#include <QList>
#include <QString>

namespace orvel {

struct RichMarks {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool operator==(const RichMarks&) const = default;
    bool any() const { return bold || italic || underline || strike; }
};

struct RichRun {
    QString text;  // cleaned for XML; a line break inside the paragraph is QChar::LineSeparator
    RichMarks marks;
};

struct RichBlock {
    enum class List { None, Numbered, Bullet };
    List list = List::None;
    // The running number of a numbered item: it goes up by one for each numbered item and
    // falls back to 0 at every bullet item and every paragraph outside a list.
    int number = 0;
    int heading_level = 0;  // 0 for a paragraph outside a list; only outside lists
    QList<RichRun> runs;    // neighbouring runs always differ in their marks
    QString marker;         // what the editor shows before a numbered item ("3.", "c.", "IV.")

    QString text() const;
    // Nothing but white space (an empty list item still counts as an item).
    bool blank() const;
};

// Every block of the document in order, empty ones included. Characters XML forbids are
// dropped (xml_clean), so each writer can hand the text on as it is.
QList<RichBlock> rich_blocks(const QString& content_html);

// The XML element names of the marks in a book format; an empty name is a mark the format
// does not have, whose text is written without it.
struct RichTags {
    QString bold, italic, underline, strike;
};

// A line's runs as XML text: each run escaped (xml_text) and wrapped in the tags of its
// marks, bold outermost, then italic, underline, strike-through.
QString rich_xml(const QList<RichRun>& runs, const RichTags& tags);

// What a list item shows before its text, as the editor shows it: its own number in its
// list's style, or a bullet; then a space.
QString rich_list_prefix(const RichBlock& block);

// The runs split at the paragraph's line breaks, each line with the runs that fall in it;
// a line's runs never hold a line separator.
QList<QList<RichRun>> rich_lines(const QList<RichRun>& runs);

}  // namespace orvel
