/*
 * Works on rich text both as HTML strings and as Qt documents: escaping, cutting out the body,
 * replacing matches, cleaning pasted content and preparing blocks for storage. Replacement strips
 * the body font, loads the HTML into a document, edits it by position and writes it out again.
 * Cleaning first records what the document holds, then edits, and finally walks the frame tree
 * once for background images and once for oversized lengths. Block styles are recognised from
 * heading level, alignment and margins, and the storage form uses that answer to decide which
 * bottom margins to drop.
 */
#include "app/core/rich_text.h"

#include "app/core/search_pattern.h"

#include <QGuiApplication>
#include <QPalette>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QUrl>

#include <algorithm>

namespace orvel {

QString html_escape(const QString& text) {
    QString out;
    out.reserve(text.size());
    // One pass over the source, so the ampersand of an entity just written is not escaped again.
    // Both kinds of quotes are replaced, which lets the result stand inside a quoted attribute
    // too.
    for (const QChar c : text) {
        switch (c.unicode()) {
            case u'&': out += QStringLiteral("&amp;"); break;
            case u'<': out += QStringLiteral("&lt;"); break;
            case u'>': out += QStringLiteral("&gt;"); break;
            case u'"': out += QStringLiteral("&quot;"); break;
            case u'\'': out += QStringLiteral("&#x27;"); break;
            default: out += c;
        }
    }
    return out;
}

RichTextReplacement replace_rich_text(const QString& html, const QString& query, const QString& replacement,
                                      bool case_sensitive, bool whole_words) {
    QTextDocument doc;
    // The document is dropped on return, so undo steps would only cost memory.
    doc.setUndoRedoEnabled(false);
    // Read as every reader of stored rich text reads it: the body's font copied onto every
    // character would be written back as the text's own font, and the editor would then show
    // the replaced scene in it instead of the font and size the author chose for the editor.
    if (!html.isEmpty()) doc.setHtml(without_body_font(html));

    // Document positions and the plain text's offsets are the same numbers: toPlainText only
    // swaps block and line separators for a line feed and a no-break space for a blank, one
    // unit for one unit. Matching there is what makes the counts agree with the preview.
    const SearchPattern pattern(query, case_sensitive, whole_words);
    const QList<TextRange> matches = pattern.find_all(doc.toPlainText());

    if (!matches.isEmpty()) {
        QTextCursor cursor(&doc);
        cursor.beginEditBlock();
        // From the last match back, so the positions of the earlier ones stay valid.
        for (qsizetype i = matches.size() - 1; i >= 0; --i) {
            cursor.setPosition(int(matches[i].start));
            cursor.setPosition(int(matches[i].end), QTextCursor::KeepAnchor);
            // The cursor stands at the end of the match, and Qt gives the format of the character
            // before it. The replacement therefore takes the look of the match's last character: a
            // word that starts plain and ends bold is replaced by bold text.
            const QTextCharFormat format = cursor.charFormat();
            // Inserting over a selection removes it first, so an empty replacement deletes the
            // match.
            cursor.insertText(replacement, format);
        }
        cursor.endEditBlock();
    }
    // The HTML is written anew by Qt even without a match, so with a count of 0 it can still
    // differ from the input.
    return RichTextReplacement{doc.toPlainText(), doc.toHtml(), int(matches.size())};
}

QString html_body(const QString& html) {
    if (html.isEmpty()) return QString();
    // The name must be followed by a blank or the closing bracket, so a longer tag name that
    // begins the same way does not match.
    static const QRegularExpression open_tag(QStringLiteral("<body(?:\\s[^>]*)?>"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch open = open_tag.match(html);
    if (open.hasMatch()) {
        const qsizetype inner = open.capturedEnd();
        // The last closing tag ends the body. If it is missing or stands before the opening one,
        // the search gives a position below `inner` and the whole input is returned, trimmed, as
        // it is for a fragment without a body tag.
        const qsizetype close = html.lastIndexOf(QLatin1String("</body>"), -1, Qt::CaseInsensitive);
        if (close >= inner) return html.mid(inner, close - inner).trimmed();
    }
    return html.trimmed();
}

// Edits the string rather than a parsed document, so everything outside the style attribute of the
// first body tag stays as it was. A style of "font-size:12pt; color:red" becomes "color:red"; if
// only font declarations were there, an empty style attribute remains.
QString without_body_font(const QString& html) {
    static const QRegularExpression body_tag(QStringLiteral(R"(<body\b[^>]*>)"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression style_attr(QStringLiteral(R"re(\bstyle\s*=\s*("([^"]*)"|'([^']*)'))re"),
                                               QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch body = body_tag.match(html);
    if (!body.hasMatch())
        return html;
    QString tag = body.captured(0);
    const QRegularExpressionMatch style = style_attr.match(tag);
    if (!style.hasMatch())
        return html;
    // A group that took no part in the match starts at -1, while an empty value in double quotes
    // still has a real start. Testing the captured text could not tell these two apart.
    const bool double_quoted = style.capturedStart(2) >= 0;
    const QString declarations = double_quoted ? style.captured(2) : style.captured(3);
    QStringList kept;
    for (const QString& declaration : declarations.split(u';', Qt::SkipEmptyParts)) {
        const QString name = declaration.section(u':', 0, 0).trimmed().toLower();
        if (name == u"font-family" || name == u"font-size" || name == u"font-weight" || name == u"font-style")
            continue;
        if (!declaration.trimmed().isEmpty())
            kept << declaration.trimmed();
    }
    // The original kind of quote is put back, since a kept value may contain the other kind and
    // would end the attribute early.
    const QChar quote = double_quoted ? u'"' : u'\'';
    const QString replacement = QStringLiteral("style=") + quote + kept.join(QStringLiteral("; ")) + quote;
    // Replaced by offset, first inside the tag and then inside the document, so equal text
    // elsewhere is not touched.
    tag.replace(style.capturedStart(0), style.capturedLength(0), replacement);
    QString result = html;
    result.replace(body.capturedStart(0), body.capturedLength(0), tag);
    return result;
}

bool is_allowed_link(const QString& href) {
    // Strict parsing rejects a malformed address instead of repairing it. A relative address has
    // no scheme and an empty one is not valid, so both are refused.
    const QUrl url(href.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https" || scheme == u"mailto";
}

namespace {

// Frames and table cells carry formats of their own, which a walk over text fragments does not
// show. A table is itself a frame, so the recursion also reaches tables nested in cells.
void drop_background_images(QTextFrame* frame) {
    QTextFrameFormat format = frame->frameFormat();
    if (format.hasProperty(QTextFormat::BackgroundImageUrl)) {
        format.clearProperty(QTextFormat::BackgroundImageUrl);
        frame->setFrameFormat(format);
    }
    if (auto* table = qobject_cast<QTextTable*>(frame)) {
        for (int row = 0; row < table->rows(); ++row)
            for (int column = 0; column < table->columns(); ++column) {
                QTextTableCell cell = table->cellAt(row, column);
                QTextCharFormat cell_format = cell.format();
                // A spanning cell comes back for every row and column it covers; after the first
                // visit the property is gone and the repeats do nothing.
                if (cell_format.hasProperty(QTextFormat::BackgroundImageUrl)) {
                    cell_format.clearProperty(QTextFormat::BackgroundImageUrl);
                    cell.setFormat(cell_format);
                }
            }
    }
    for (QTextFrame* child : frame->childFrames())
        drop_background_images(child);
}

// Lengths past what any table the author would make needs. Qt's layout counts in a fixed-point
// type that overflows near 33 million pixels; a table whose spacing, padding or margin comes
// near that never finishes laying out.
constexpr double kMaxTableLength = 1000;

// Bounds the listed properties in the caller's copy of a format: 5000 becomes 1000, -5000 becomes
// -1000. A property that is not set is skipped, so none is added. True means that the copy changed
// and has to be set back on the frame or cell to take effect.
template <typename Format>
bool clamp_lengths(Format& format, std::initializer_list<int> properties) {
    bool changed = false;
    for (const int property : properties) {
        if (!format.hasProperty(property))
            continue;
        const double value = format.doubleProperty(property);
        const double bounded = std::clamp(value, -kMaxTableLength, kMaxTableLength);
        if (bounded != value) {
            format.setProperty(property, bounded);
            changed = true;
        }
    }
    return changed;
}

void bound_frame(QTextFrame* frame) {
    QTextFrameFormat format = frame->frameFormat();
    // A table's spacing and common padding belong to its frame format and are bounded here along
    // with the margins. Padding and borders of single sides belong to the cells and follow below.
    if (clamp_lengths(format, {QTextFormat::FrameBorder, QTextFormat::FrameMargin, QTextFormat::FramePadding,
                               QTextFormat::FrameTopMargin, QTextFormat::FrameBottomMargin, QTextFormat::FrameLeftMargin,
                               QTextFormat::FrameRightMargin, QTextFormat::TableCellSpacing,
                               QTextFormat::TableCellPadding}))
        frame->setFrameFormat(format);
    if (auto* table = qobject_cast<QTextTable*>(frame)) {
        for (int row = 0; row < table->rows(); ++row)
            for (int column = 0; column < table->columns(); ++column) {
                QTextTableCell cell = table->cellAt(row, column);
                if (cell.row() != row || cell.column() != column)
                    continue;  // a spanned cell, met at its first row and column
                QTextCharFormat cell_format = cell.format();
                if (clamp_lengths(cell_format,
                                  {QTextFormat::TableCellTopPadding, QTextFormat::TableCellBottomPadding,
                                   QTextFormat::TableCellLeftPadding, QTextFormat::TableCellRightPadding,
                                   QTextFormat::TableCellTopBorder, QTextFormat::TableCellBottomBorder,
                                   QTextFormat::TableCellLeftBorder, QTextFormat::TableCellRightBorder}))
                    cell.setFormat(cell_format);
            }
    }
    for (QTextFrame* child : frame->childFrames())
        bound_frame(child);
}

}  // namespace

// The root frame contains all the others, so starting there covers the whole document.
void bound_table_lengths(QTextDocument& doc) { bound_frame(doc.rootFrame()); }

void sanitize_pasted_document(QTextDocument& doc) {
    // Without a GUI application (services and their tests) the importer falls back to the
    // default palette as well.
    const QColor link_colour =
        qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::palette().link().color()
                                                                     : QPalette().link().color();
    // A run of characters with one format, held as positions and a copied format, so it stays
    // usable after edits have changed the fragments it was read from.
    struct Span {
        int start;
        int end;
        QTextCharFormat format;
    };
    QList<int> blocks_with_images;
    QList<Span> spans;
    // This walk only records. Changing formats here could split or merge fragments under the
    // iterator.
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().hasProperty(QTextFormat::BackgroundImageUrl))
            blocks_with_images << block.position();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid())
                spans << Span{fragment.position(), fragment.position() + fragment.length(), fragment.charFormat()};
        }
    }

    QTextCursor cursor(&doc);
    // Setting a block format changes no text length, so the positions in `spans` still hold for
    // the next loop.
    for (int position : blocks_with_images) {
        cursor.setPosition(position);
        QTextBlockFormat format = cursor.blockFormat();
        format.clearProperty(QTextFormat::BackgroundImageUrl);
        cursor.setBlockFormat(format);
    }
    // Backwards, so removing a picture leaves the positions still to visit where they were.
    for (auto span = spans.crbegin(); span != spans.crend(); ++span) {
        cursor.setPosition(span->start);
        cursor.setPosition(span->end, QTextCursor::KeepAnchor);
        // A picture is a character with an image format, so removing the selected text removes the
        // picture.
        if (span->format.isImageFormat()) {
            cursor.removeSelectedText();
            continue;
        }
        QTextCharFormat cleaned = span->format;
        bool changed = false;
        if (cleaned.hasProperty(QTextFormat::BackgroundImageUrl)) {
            cleaned.clearProperty(QTextFormat::BackgroundImageUrl);
            changed = true;
        }
        // Either property alone marks a link. An anchor with a name but no address is caught as
        // well, because its empty address is not allowed.
        if ((cleaned.isAnchor() || cleaned.hasProperty(QTextFormat::AnchorHref)) &&
            !is_allowed_link(cleaned.anchorHref())) {
            cleaned.clearProperty(QTextFormat::IsAnchor);
            cleaned.clearProperty(QTextFormat::AnchorHref);
            // The importer paints links blue and underlined; without the link that look
            // would only pretend there is one.
            if (cleaned.foreground().color() == link_colour) {
                cleaned.clearProperty(QTextFormat::ForegroundBrush);
                cleaned.clearProperty(QTextFormat::TextUnderlineStyle);
                cleaned.clearProperty(QTextFormat::FontUnderline);
            }
            changed = true;
        }
        // Setting replaces the whole format; merging would leave the cleared properties in place.
        if (changed)
            cursor.setCharFormat(cleaned);
    }
    drop_background_images(doc.rootFrame());
    bound_table_lengths(doc);
}

// The first test that fits wins, so the order matters. Right-aligned text with margins of 80 and
// 30 is an epigraph, though it would pass as a letter; margins of 40 and 40 make a letter, though
// they would pass as a quote. Heading levels above 2 fall through to the margin tests.
QString recognize_block_style(const QTextBlockFormat& format) {
    if (format.headingLevel() == 1)
        return QStringLiteral("heading");
    if (format.headingLevel() == 2)
        return QStringLiteral("subheading");
    if ((format.alignment() & Qt::AlignRight) && format.leftMargin() >= 70)
        return QStringLiteral("epigraph");
    if (format.leftMargin() >= 30 && format.rightMargin() >= 30)
        return QStringLiteral("letter");
    if (format.leftMargin() >= 20)
        return QStringLiteral("quote");
    return QStringLiteral("body");
}

// Removes line height and first-line indent from every block, and the bottom margin from plain
// body paragraphs only. The document is changed in place.
void storage_block_form(QTextDocument& doc) {
    QTextCursor cursor(&doc);
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        QTextBlockFormat stored = format;
        stored.clearProperty(QTextFormat::LineHeight);
        stored.clearProperty(QTextFormat::LineHeightType);
        stored.clearProperty(QTextFormat::TextIndent);
        // The heading test is needed beside the style: a level 3 heading with small margins is
        // recognised as "body" but must keep its bottom margin. List items keep theirs too.
        if (format.headingLevel() == 0 && !block.textList() && recognize_block_style(format) == u"body")
            stored.clearProperty(QTextFormat::BlockBottomMargin);
        // Blocks already in this form are left alone, so a second call changes nothing.
        if (stored != format) {
            cursor.setPosition(block.position());
            cursor.setBlockFormat(stored);
        }
    }
}

}  // namespace orvel
