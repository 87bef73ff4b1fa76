/*
 * Turns stored HTML into document content in stages: the head and body tag are checked against the
 * known forms, Parser cuts the body into Block and Run records, and Oracle supplies the formats
 * behind each tag by having Qt import a tiny probe. Only when every block and run has its formats
 * is the target cleared and filled through one cursor, so all refusals come before the first
 * change. The records hold views into the caller's string, which must stay alive and unchanged
 * until the last insertion. One Oracle serves the whole call and caches its answers, so a tag
 * repeated throughout a long scene costs one import.
 */
#include "app/ui/editor/stored_html_reader.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>

#include <array>
#include <optional>

namespace orvel {

namespace {

// The heads Qt's writer puts before the body (with and without the check-list markers).
const char16_t* const kHeadStart =
    u"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" \"http://www.w3.org/TR/REC-html40/strict.dtd\">\n"
    u"<html><head><meta name=\"qrichtext\" content=\"1\" /><meta charset=\"utf-8\" /><style type=\"text/css\">\n"
    u"p, li { white-space: pre-wrap; }\n"
    u"hr { height: 1px; border-width: 0; }\n";
const char16_t* const kMarkers = u"li.unchecked::marker { content: \"\\2610\"; }\n"
                                 u"li.checked::marker { content: \"\\2612\"; }\n";
const char16_t* const kHeadEnd = u"</style></head>";
const char16_t* const kBodyEnd = u"</body></html>";
// The only spelling of a break that is accepted: `<br>` or `<br/>` makes the reader refuse.
const char16_t* const kBreak = u"<br />";

// Accepts the start, the optional markers and the end, in that order and with nothing between
// them. The match is exact and case-sensitive, so one more style rule or a missing newline refuses
// the document.
bool known_head(QStringView head) {
    const QStringView start(kHeadStart);
    if (!head.startsWith(start))
        return false;
    QStringView rest = head.mid(start.size());
    if (rest.startsWith(QStringView(kMarkers)))
        rest = rest.mid(QStringView(kMarkers).size());
    // Equality rather than a prefix test: `head` runs right up to `<body`, so even a newline after
    // `</head>` is refused.
    return rest == QStringView(kHeadEnd);
}

// Where a tag stands, which decides what it may carry: a body takes four font properties, a span
// the character properties, a block both the character and the block ones. `align` is for blocks
// alone.
enum class Place { Body, Block, Span };

bool allowed_property(QStringView name, Place place) {
    static const QStringView character[] = {u"font-family", u"font-size",        u"font-weight",   u"font-style",
                                            u"text-decoration", u"color",        u"background-color",
                                            u"vertical-align"};
    static const QStringView block[] = {u"margin-top",       u"margin-bottom",     u"margin-left", u"margin-right",
                                        u"-qt-block-indent", u"text-indent",       u"-qt-paragraph-type",
                                        u"line-height",      u"-qt-line-height-type", u"page-break-before",
                                        u"page-break-after"};
    // Returns before the general lists are consulted, so a `color` or `background-color` on the
    // body is refused although spans may have it.
    if (place == Place::Body)
        return name == u"font-family" || name == u"font-size" || name == u"font-weight" || name == u"font-style";
    for (QStringView known : character)
        if (name == known)
            return true;
    if (place == Place::Block)
        for (QStringView known : block)
            if (name == known)
                return true;
    return false;
}

bool allowed_style(QStringView style, Place place) {
    // Parentheses shut out functional values such as `url(...)`, and a backslash shuts out CSS
    // escapes, neither of which the plain splitting below understands. Values get no other check;
    // their meaning is left to Qt through the probe.
    if (style.contains(u'(') || style.contains(u'\\') || style.contains(u'<') || style.contains(u'>') ||
        style.contains(u'"'))
        return false;
    for (QStringView declaration : style.split(u';', Qt::SkipEmptyParts)) {
        if (declaration.trimmed().isEmpty())
            continue;
        // The name ends at the first colon: `margin-top:12px` has it at 10, which leaves
        // `margin-top`. A piece without a colon refuses the whole style.
        const qsizetype colon = declaration.indexOf(u':');
        if (colon < 0 || !allowed_property(declaration.left(colon).trimmed(), place))
            return false;
    }
    return true;
}

// `<name style="…" align="…">` with double-quoted values only; `tag` holds the whole tag.
bool allowed_tag(QStringView tag, QStringView name, Place place) {
    if (!tag.startsWith(u'<') || !tag.endsWith(u'>') || !tag.mid(1).startsWith(name))
        return false;
    // Cuts off `<name` and the final `>`. For `<p align="right">`, 17 characters long, this is
    // mid(2, 14), or ` align="right"`; for `<p>` it is empty and the tag passes. For `<pre>` read
    // as `p` it would be `re`, which fails the space test below.
    QStringView rest = tag.mid(1 + name.size(), tag.size() - 2 - name.size());
    bool seen_style = false;
    bool seen_align = false;
    while (!rest.isEmpty()) {
        if (rest.front() != u' ')
            return false;
        rest = rest.mid(1);
        // With `align="right"` left, `equals` is 5 and `close` is 12, so the value is the 5
        // characters from 7. Extra spaces end up in the attribute's name, which then matches
        // neither known one.
        const qsizetype equals = rest.indexOf(u"=\"");
        if (equals < 0)
            return false;
        const QStringView attribute = rest.left(equals);
        const qsizetype close = rest.indexOf(u'"', equals + 2);
        if (close < 0)
            return false;
        const QStringView value = rest.mid(equals + 2, close - equals - 2);
        // A second `style` or `align` fails its `seen` test and falls through to the refusal, so
        // no rule is needed for which of two would win.
        if (attribute == u"style" && !seen_style) {
            seen_style = true;
            if (!allowed_style(value, place))
                return false;
        } else if (attribute == u"align" && place == Place::Block && !seen_align) {
            seen_align = true;
            if (value != u"left" && value != u"right" && value != u"center" && value != u"justify")
                return false;
        } else {
            return false;
        }
        rest = rest.mid(close + 1);
    }
    return true;
}

// Characters the document would treat as structure (block and frame separators, objects)
// or that the writer never leaves bare.
bool plain_character(char16_t c) {
    // Tabs and line feeds are below 0x20 as well, so a raw newline inside a paragraph refuses the
    // document; a break inside a block has to be written as a tag.
    if (c < 0x20 || c == 0x7f)
        return false;
    switch (c) {
    case 0x2028:
    case 0x2029:
    case 0xfeff:
    case 0xfffc:
    case 0xfdd0:
    case 0xfdd1:
    case u'>':
        return false;
    default:
        return true;
    }
}

// A stretch of a block's text under one span tag or under none. `text` is already decoded, with
// U+2028 for each break, while `span` still points into the input.
struct Run {
    QStringView span;  // the whole span tag; empty for text straight in the block
    QString text;
};

struct Block {
    QStringView open;   // the whole opening tag
    QStringView close;  // `</p>`, `</h1>`…
    // Set from the opening tag. An empty block holds one break tag and has no runs; any other
    // block that parses has at least one run.
    bool empty = false;
    QList<Run> runs;
};

// One forward pass without backtracking. `at_` is the first unread character; after a failure its
// position means nothing, because the whole parse is given up.
class Parser {
public:
    explicit Parser(QStringView html) : html_(html) {}

    // Reads the body up to `</body></html>`; false on anything outside the subset.
    bool parse(qsizetype at, QList<Block>& blocks) {
        at_ = at;
        while (true) {
            skip_layout_whitespace();
            if (html_.mid(at_).startsWith(QStringView(kBodyEnd))) {
                at_ += QStringView(kBodyEnd).size();
                skip_layout_whitespace();
                // Success needs the input to end here and at least one block to be found, so a
                // body with no paragraphs is refused. On failure `blocks` may be partly filled and
                // must not be used.
                return at_ == html_.size() && !blocks.isEmpty();
            }
            Block block;
            if (!parse_block(block))
                return false;
            blocks.append(std::move(block));
        }
    }

private:
    // Used only between blocks. Inside a block spaces are text, since the head sets `white-space:
    // pre-wrap`, and must reach read_text untouched.
    void skip_layout_whitespace() {
        while (at_ < html_.size() && (html_[at_] == u'\n' || html_[at_] == u' '))
            ++at_;
    }

    // Returns the tag at `at_` without moving past it; callers advance only once they have checked
    // it. The tag ends at the first `>`, quoted or not.
    std::optional<QStringView> tag_here() {
        if (at_ >= html_.size() || html_[at_] != u'<')
            return std::nullopt;
        const qsizetype end = html_.indexOf(u'>', at_);
        if (end < 0)
            return std::nullopt;
        const QStringView tag = html_.mid(at_, end - at_ + 1);
        if (tag.mid(1).contains(u'<'))
            return std::nullopt;
        return tag;
    }

    bool parse_block(Block& block) {
        const std::optional<QStringView> tag = tag_here();
        if (!tag)
            return false;
        // The two tables run in parallel: `which` found in `names` picks the closing tag from
        // `closes`. A new element needs an entry at the same place in both, and the loop's bound
        // raised.
        static const QStringView names[] = {u"p", u"h1", u"h2", u"h3", u"h4", u"h5", u"h6"};
        static const QStringView closes[] = {u"</p>", u"</h1>", u"</h2>", u"</h3>", u"</h4>", u"</h5>", u"</h6>"};
        int which = -1;
        for (int i = 0; i < 7; ++i) {
            const QStringView name = names[i];
            // The character after the name has to end it, so `<pre>` is not taken for `<p`.
            const QStringView after = tag->mid(1 + name.size(), 1);
            if (tag->mid(1).startsWith(name) && (after == u" " || after == u">")) {
                which = i;
                break;
            }
        }
        if (which < 0 || !allowed_tag(*tag, names[which], Place::Block))
            return false;
        block.open = *tag;
        block.close = closes[which];
        block.empty = tag->contains(u"-qt-paragraph-type:empty");
        at_ += tag->size();
        if (block.empty) {
            // After the opening tag only `<br />` and the closing tag may follow. For a `p` that
            // moves `at_` on by 6 + 4 = 10 characters.
            const QStringView rest = html_.mid(at_);
            if (!rest.startsWith(QStringView(kBreak)) || !rest.mid(QStringView(kBreak).size()).startsWith(block.close))
                return false;
            at_ += QStringView(kBreak).size() + block.close.size();
            return true;
        }
        while (true) {
            if (at_ >= html_.size())
                return false;
            if (html_.mid(at_).startsWith(block.close)) {
                at_ += block.close.size();
                // A block without text that is not marked empty, such as `<p></p>`, is refused
                // rather than guessed at.
                return !block.runs.isEmpty();
            }
            if (html_.mid(at_).startsWith(u"<span ")) {
                const std::optional<QStringView> span = tag_here();
                if (!span || !allowed_tag(*span, u"span", Place::Span))
                    return false;
                at_ += span->size();
                Run run{*span, {}};
                // Without `stop_at_span` a span nested in this one meets read_text's test for `<`
                // and is refused, so runs never nest. A span with no text is refused too.
                if (!read_text(run.text, u"</span>") || run.text.isEmpty())
                    return false;
                // The length of `</span>`, which read_text leaves unread.
                at_ += 7;
                block.runs.append(std::move(run));
                continue;
            }
            // Text outside spans gets a run with an empty `span`, so `a<span …>b</span>c` becomes
            // three runs in document order.
            if (block.runs.isEmpty() || !block.runs.back().span.isEmpty())
                block.runs.append(Run{});
            const qsizetype before = at_;
            // A true result without progress would make this loop spin forever, so it counts as a
            // failure.
            if (!read_text(block.runs.back().text, block.close, true) || at_ == before)
                return false;
        }
    }

    // Text with entities and line breaks, up to `end` (left unread). With `stop_at_span`,
    // a span tag also ends the text.
    bool read_text(QString& out, QStringView end, bool stop_at_span = false) {
        while (at_ < html_.size()) {
            const QStringView rest = html_.mid(at_);
            // Tested before the `<` branch below, which would otherwise refuse the awaited closing
            // tag as an unknown one.
            if (rest.startsWith(end) || (stop_at_span && rest.startsWith(u"<span ")))
                return true;
            const char16_t c = html_[at_].unicode();
            if (c == u'<') {
                if (!rest.startsWith(QStringView(kBreak)))
                    return false;
                // plain_character refuses a raw U+2028, so each one in a run's text stands for a
                // break tag. insert_run relies on that when it splits the text.
                out += QChar(QChar::LineSeparator);
                at_ += QStringView(kBreak).size();
            } else if (c == u'&') {
                // Only these five names are decoded; a numeric entity such as `&#39;` refuses the
                // document. Scanning goes on after the entity, so `&amp;lt;` gives the text `&lt;`
                // and is not decoded twice.
                static const struct {
                    QStringView name;
                    char16_t value;
                } entities[] = {{u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&quot;", u'"'}, {u"&nbsp;", 0x00a0}};
                bool known = false;
                for (const auto& entity : entities)
                    if (rest.startsWith(entity.name)) {
                        out += QChar(entity.value);
                        at_ += entity.name.size();
                        known = true;
                        break;
                    }
                if (!known)
                    return false;
            } else if (QChar::isHighSurrogate(c)) {
                // A character outside the basic plane is copied as a whole pair. A high half
                // without its low half, or a low half alone, is refused.
                if (at_ + 1 >= html_.size() || !QChar::isLowSurrogate(html_[at_ + 1].unicode()))
                    return false;
                out += html_.mid(at_, 2);
                at_ += 2;
            } else if (QChar::isLowSurrogate(c) || !plain_character(c)) {
                return false;
            } else {
                out += QChar(c);
                ++at_;
            }
        }
        // The input ran out before `end`, so the element was never closed.
        return false;
    }

    QStringView html_;
    qsizetype at_ = 0;
};

struct BlockFormats {
    QTextBlockFormat block;
    QTextCharFormat block_char;
};

// The formats of a span's (or a block's own) text and of a line break inside it. They are
// not always one: inside a heading, Qt gives a break the heading's size, whatever size the
// span around it names.
struct RunFormats {
    QTextCharFormat text;
    QTextCharFormat line_break;
};

// The format of each character of `block`, in order.
QList<QTextCharFormat> character_formats(const QTextBlock& block) {
    // Holds one entry per UTF-16 unit, so the probe text of x, break, x gives three.
    QList<QTextCharFormat> formats;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid())
            continue;
        for (int i = 0; i < fragment.length(); ++i)
            formats.append(fragment.charFormat());
    }
    return formats;
}

// Qt's importer asked what one tag means, in the same head, body and default style sheet.
// The probe holds the element twice: the importer sets a document's first block apart from
// the blocks it adds after it, and the formats differ in the order of their properties,
// which format comparisons see. Each holds text, a line break and text again, so the
// break's own format is seen, and text after a break that reads unlike the text before it
// (a format that hangs on what comes before) makes the reader refuse the document.
class Oracle {
public:
    // `prefix` is the stored text up to and including the body tag. The target's font, style sheet
    // and margin are copied because the importer's formats can depend on them; the target itself
    // is only read here.
    Oracle(const QTextDocument& target, QStringView prefix) : prefix_(prefix.toString()) {
        doc_.setUndoRedoEnabled(false);
        doc_.setDefaultFont(target.defaultFont());
        doc_.setDefaultStyleSheet(target.defaultStyleSheet());
        doc_.setDocumentMargin(target.documentMargin());
    }

    // The formats of text and of a line break that `span` (or, when empty, the block itself)
    // holds; nullopt when Qt reads the probe as anything but two blocks of text, break, text.
    std::optional<RunFormats> run_format(const Block& block, QStringView span, bool first) {
        // The block's tag is part of the key because one span can mean different things in `<h1>`
        // and in `<p>`.
        const QString key = block.open.toString() + QChar(u'\x1f') + span.toString();
        if (!runs_.contains(key) && !probe(block, span, key))
            return std::nullopt;
        // Index 0 holds the formats for the document's first block, 1 those for any later one.
        return runs_.value(key)[first ? 0 : 1];
    }

    std::optional<BlockFormats> block_formats(const Block& block, bool first) {
        const QString key = block.open.toString();
        // The key passed on is the one run_format builds for text without a span, so this single
        // import answers both questions.
        if (!blocks_.contains(key) && !probe(block, {}, key + QChar(u'\x1f')))
            return std::nullopt;
        return blocks_.value(key)[first ? 0 : 1];
    }

    QTextFrameFormat root_format() {
        if (!root_) {
            // Importing an empty body replaces the last probe in `doc_`. That loses nothing, as
            // the caches hold copies of the formats.
            doc_.setHtml(prefix_ + QString::fromUtf16(kBodyEnd));
            root_ = doc_.rootFrame()->frameFormat();
        }
        return *root_;
    }

private:
    bool probe(const Block& block, QStringView span, const QString& run_key) {
        QString element = block.open.toString();
        const QString text = QStringLiteral("x") + QString::fromUtf16(kBreak) + QStringLiteral("x");
        if (block.empty)
            element += QString::fromUtf16(kBreak);
        else
            element += span.isEmpty() ? text : span.toString() + text + QStringLiteral("</span>");
        element += block.close.toString();
        // For `<p>` this imports `<p>x<br />x</p>` twice, with a newline between, after the stored
        // head and body tag.
        doc_.setHtml(prefix_ + element + u'\n' + element + QString::fromUtf16(kBodyEnd));
        const QString expected_text = block.empty ? QString() : QStringLiteral("x\u2028x");
        if (doc_.blockCount() != 2 || !doc_.rootFrame()->childFrames().isEmpty())
            return false;
        std::array<BlockFormats, 2> formats;
        std::array<RunFormats, 2> runs;
        QTextBlock at = doc_.firstBlock();
        for (int i = 0; i < 2; ++i, at = at.next()) {
            // List membership or any text but the expected one means that Qt built something the
            // cursor calls below would not reproduce.
            if (at.textList() || at.text() != expected_text)
                return false;
            formats[i] = BlockFormats{at.blockFormat(), at.charFormat()};
            if (!block.empty) {
                const QList<QTextCharFormat> characters = character_formats(at);
                if (characters.size() != 3 || characters[0] != characters[2])
                    return false;
                runs[i] = RunFormats{characters[0], characters[1]};
            }
        }
        const QString key = block.open.toString();
        // Only a probe without a span fills the block cache, so a block's formats do not depend on
        // which of its spans was asked about first.
        if (span.isEmpty() || block.empty)
            blocks_.insert(key, formats);
        if (!block.empty)
            runs_.insert(run_key, runs);
        return true;
    }

    QTextDocument doc_;
    QString prefix_;
    QHash<QString, std::array<BlockFormats, 2>> blocks_;
    QHash<QString, std::array<RunFormats, 2>> runs_;
    std::optional<QTextFrameFormat> root_;
};

// Inserts `text`, its line breaks in the break's format; pieces of one format merge into
// one fragment as they would in Qt's importer.
void insert_run(QTextCursor& cursor, const QString& text, const RunFormats& formats) {
    // With equal formats the text goes in as one piece; U+2028 stays inside the block and starts
    // no new paragraph.
    if (formats.text == formats.line_break) {
        cursor.insertText(text, formats.text);
        return;
    }
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype at = text.indexOf(QChar(QChar::LineSeparator), from);
        // For `ab`, break, `cd` the first round inserts `ab` and the break and sets `from` to 3;
        // the second finds no break and inserts `cd`. A leading break gives `end == from`, and no
        // empty piece is inserted.
        const qsizetype end = at < 0 ? text.size() : at;
        if (end > from)
            cursor.insertText(text.mid(from, end - from), formats.text);
        if (at < 0)
            break;
        cursor.insertText(QString(QChar(QChar::LineSeparator)), formats.line_break);
        from = at + 1;
    }
}

}  // namespace

bool read_stored_html(QTextDocument& doc, const QString& html) {
    const QStringView text(html);
    const qsizetype body = text.indexOf(u"<body");
    if (body < 0 || !known_head(text.left(body)))
        return false;
    const qsizetype body_end = text.indexOf(u'>', body);
    if (body_end < 0)
        return false;
    const QStringView body_tag = text.mid(body, body_end - body + 1);
    if (body_tag != u"<body>" && !allowed_tag(body_tag, u"body", Place::Body))
        return false;

    QList<Block> blocks;
    // The temporary Parser may go at once: the views in `blocks` point into `html`, not into it.
    if (!Parser(text).parse(body_end + 1, blocks))
        return false;

    Oracle oracle(doc, text.left(body_end + 1));
    // Mirrors one Block: `runs[r]` holds the formats for `blocks[i].runs[r]`, so both lists must
    // keep the same order and length.
    struct Ready {
        BlockFormats formats;
        QList<RunFormats> runs;
    };
    QList<Ready> ready;
    ready.reserve(blocks.size());
    for (const Block& block : blocks) {
        const bool first = ready.isEmpty();
        const std::optional<BlockFormats> formats = oracle.block_formats(block, first);
        if (!formats)
            return false;
        Ready entry{*formats, {}};
        for (const Run& run : block.runs) {
            const std::optional<RunFormats> format = oracle.run_format(block, run.span, first);
            if (!format)
                return false;
            entry.runs.append(*format);
        }
        ready.append(std::move(entry));
    }
    // The last question to the Oracle. Nothing after this line can refuse, which is why clearing
    // may start only below it.
    const QTextFrameFormat root = oracle.root_format();

    const bool undo = doc.isUndoRedoEnabled();
    // Keeps the reading itself from becoming something the author can undo; the former setting
    // returns at the end.
    doc.setUndoRedoEnabled(false);
    doc.clear();
    // Has to follow `clear`, which resets the document along with its frame format.
    doc.rootFrame()->setFrameFormat(root);
    QTextCursor cursor(&doc);
    // Groups all insertions into one change, so the document reports it once at the end and not
    // after every piece.
    cursor.beginEditBlock();
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const Ready& entry = ready[i];
        // A cleared document still has one empty block. The first paragraph takes it over, as
        // inserting a block here would leave a blank line on top.
        if (i == 0) {
            cursor.setBlockFormat(entry.formats.block);
            cursor.setBlockCharFormat(entry.formats.block_char);
        } else {
            cursor.insertBlock(entry.formats.block, entry.formats.block_char);
        }
        const QList<Run>& runs = blocks[i].runs;
        for (qsizetype r = 0; r < runs.size(); ++r)
            insert_run(cursor, runs[r].text, entry.runs[r]);
    }
    cursor.endEditBlock();
    doc.setUndoRedoEnabled(undo);
    return true;
}

}  // namespace orvel
