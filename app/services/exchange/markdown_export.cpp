// Markdown of the export outline. Every reader of CommonMark (and of GitHub's dialect) has
// to give back the author's words, so nothing of the text may read as markup:
// - the ASCII characters that open or close inline markup (backslash, code, emphasis,
//   links, raw HTML, entities, tables, strike-through, headings, maths, attributes) are
//   backslash-escaped wherever they stand, a colon where it could open an emoji short code,
//   and the characters that start a block only at the start of a line;
// - paragraphs get a blank line between them (one line feed would join them), a line break
//   inside a paragraph is a backslash at the end of the line;
// - emphasis marks must touch the words they wrap: white space stays outside them, and
//   where a delimiter could not open or close by CommonMark's flanking rules (punctuation
//   inside next to a letter outside, a closing and an opening mark meeting) the span is
//   written as an HTML tag instead. Underline has no Markdown mark and is always `<u>`.

#include "app/services/exchange/exporter.h"
#include "app/services/exchange/rich_blocks.h"
#include "app/services/exchange/xml_text.h"

namespace orvel {

namespace {

enum class Mark { Bold, Italic, Strike, Underline };
constexpr Mark kMarks[] = {Mark::Bold, Mark::Italic, Mark::Strike, Mark::Underline};

bool has(const RichMarks& marks, Mark mark) {
    switch (mark) {
    case Mark::Bold: return marks.bold;
    case Mark::Italic: return marks.italic;
    case Mark::Strike: return marks.strike;
    case Mark::Underline: return marks.underline;
    }
    return false;
}

QString delimiter(Mark mark) {
    switch (mark) {
    case Mark::Bold: return QStringLiteral("**");
    case Mark::Italic: return QStringLiteral("*");
    case Mark::Strike: return QStringLiteral("~~");
    case Mark::Underline: break;
    }
    return {};
}

QString html_tag(Mark mark) {
    switch (mark) {
    case Mark::Bold: return QStringLiteral("strong");
    case Mark::Italic: return QStringLiteral("em");
    case Mark::Strike: return QStringLiteral("del");
    case Mark::Underline: break;
    }
    return QStringLiteral("u");
}

bool always_escaped(char16_t c) {
    switch (c) {
    case u'\\': case u'`': case u'*': case u'_': case u'[': case u']': case u'<': case u'>': case u'&':
    case u'~': case u'|': case u'#': case u'$': case u'^': case u'{': case u'}': return true;
    default: return false;
    }
}

bool short_code_char(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' || u == u'+' ||
           u == u'-';
}

bool ascii_digit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

// CommonMark's punctuation: ASCII punctuation and the Unicode punctuation classes.
bool punctuation(QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x80) return (u >= 0x21 && u <= 0x2f) || (u >= 0x3a && u <= 0x40) || (u >= 0x5b && u <= 0x60) ||
                         (u >= 0x7b && u <= 0x7e);
    return c.isPunct();
}

struct Char {
    QChar c;
    RichMarks marks;
};

// One line of a paragraph (no line breaks inside) as Markdown.
class LineWriter {
public:
    explicit LineWriter(const QList<Char>& chars) : chars_(chars) { tokenize(); }

    QString markdown() {
        // Each round writes every span that is still a delimiter span as HTML once its marks
        // would not open or close; it ends when none fails, at the latest with all HTML.
        for (;;) {
            const QString out = render();
            bool changed = false;
            for (qsizetype s = 0; s < spans_.size(); ++s) {
                if (spans_[s].html || valid(s, out)) continue;
                spans_[s].html = true;
                changed = true;
            }
            if (!changed) return out;
        }
    }

private:
    enum class Kind { Text, Space, Open, Close };
    struct Token {
        Kind kind;
        QString text;  // escaped text or white space
        qsizetype span = -1;
    };
    struct Span {
        Mark mark;
        bool html = false;
        qsizetype open_at = 0, open_size = 0, close_at = 0, close_size = 0;  // in the rendered line
    };

    const QList<Char>& chars_;
    QList<Token> tokens_;
    QList<Span> spans_;

    void tokenize() {
        QList<qsizetype> stack;  // open spans, outermost first
        QString pending;         // white space not written yet
        bool any_text = false;
        bool leading_digits = false;
        for (qsizetype i = 0; i < chars_.size(); ++i) {
            const QChar c = chars_.at(i).c;
            if (c.isSpace()) {
                if (any_text) pending += c;
                continue;
            }
            const RichMarks& marks = chars_.at(i).marks;
            qsizetype keep = 0;
            while (keep < stack.size() && has(marks, spans_.at(stack.at(keep)).mark)) ++keep;
            while (stack.size() > keep) tokens_.append({Kind::Close, {}, stack.takeLast()});
            if (!pending.isEmpty()) tokens_.append({Kind::Space, std::exchange(pending, {}), -1});
            for (const Mark mark : kMarks) {
                if (!has(marks, mark)) continue;
                bool open = false;
                for (const qsizetype s : stack) open = open || spans_.at(s).mark == mark;
                if (open) continue;
                spans_.append({mark});
                stack.append(spans_.size() - 1);
                tokens_.append({Kind::Open, {}, spans_.size() - 1});
            }
            QString text(c);
            if (c.isHighSurrogate() && i + 1 < chars_.size() && chars_.at(i + 1).c.isLowSurrogate()) text += chars_.at(++i).c;
            tokens_.append({Kind::Text, escaped(c, i, any_text, leading_digits) + text.mid(1), -1});
            any_text = true;
        }
        while (!stack.isEmpty()) tokens_.append({Kind::Close, {}, stack.takeLast()});
    }

    QString escaped(QChar c, qsizetype i, bool any_text, bool& leading_digits) const {
        const char16_t u = c.unicode();
        bool escape = always_escaped(u);
        if (!any_text) {
            escape = escape || u == u'-' || u == u'+' || u == u'=';
            leading_digits = ascii_digit(c);
        } else if (leading_digits) {
            if (u == u'.' || u == u')') escape = true;
            leading_digits = ascii_digit(c);
        }
        if (u == u':' && i + 1 < chars_.size() && short_code_char(chars_.at(i + 1).c)) escape = true;
        return escape ? QStringLiteral("\\") + c : QString(c);
    }

    QString render() {
        QString out;
        for (const Token& token : tokens_) {
            if (token.kind == Kind::Text || token.kind == Kind::Space) {
                out += token.text;
                continue;
            }
            Span& span = spans_[token.span];
            const bool opening = token.kind == Kind::Open;
            const QString mark = span.html || span.mark == Mark::Underline
                                     ? (opening ? QStringLiteral("<%1>") : QStringLiteral("</%1>")).arg(html_tag(span.mark))
                                     : delimiter(span.mark);
            (opening ? span.open_at : span.close_at) = out.size();
            (opening ? span.open_size : span.close_size) = mark.size();
            out += mark;
        }
        return out;
    }

    // Whether a delimiter span opens and closes in the rendered line.
    bool valid(qsizetype s, const QString& out) const {
        const Span& span = spans_.at(s);
        if (span.mark == Mark::Underline) return true;
        const QChar d = delimiter(span.mark).at(0);
        const auto run_of = [&](qsizetype at, qsizetype size) {
            qsizetype begin = at, end = at + size;
            while (begin > 0 && out.at(begin - 1) == d && !escaped_at(out, begin - 1)) --begin;
            while (end < out.size() && out.at(end) == d) ++end;
            return std::pair{begin, end};
        };
        const auto [open_begin, open_end] = run_of(span.open_at, span.open_size);
        const auto [close_begin, close_end] = run_of(span.close_at, span.close_size);
        if (!left_flanking(out, open_begin, open_end) || !right_flanking(out, close_begin, close_end)) return false;
        // A run in which a mark closes and another opens cannot be read back.
        for (const Span& other : spans_) {
            if (other.html || other.mark == Mark::Underline || delimiter(other.mark).at(0) != d) continue;
            if (other.close_at >= open_begin && other.close_at < open_end) return false;
            if (other.open_at >= close_begin && other.open_at < close_end) return false;
        }
        // The rule of three for runs that can both open and close.
        const qsizetype open_size = open_end - open_begin, close_size = close_end - close_begin;
        const bool either_both = (left_flanking(out, open_begin, open_end) && right_flanking(out, open_begin, open_end)) ||
                                 (left_flanking(out, close_begin, close_end) && right_flanking(out, close_begin, close_end));
        if (either_both && (open_size + close_size) % 3 == 0 && !(open_size % 3 == 0 && close_size % 3 == 0)) return false;
        return true;
    }

    static bool escaped_at(const QString& out, qsizetype at) {
        qsizetype slashes = 0;
        while (at - 1 - slashes >= 0 && out.at(at - 1 - slashes) == u'\\') ++slashes;
        return slashes % 2 == 1;
    }

    static bool left_flanking(const QString& out, qsizetype begin, qsizetype end) {
        if (end >= out.size() || out.at(end).isSpace()) return false;
        if (!punctuation(out.at(end))) return true;
        return begin == 0 || out.at(begin - 1).isSpace() || punctuation(out.at(begin - 1));
    }

    static bool right_flanking(const QString& out, qsizetype begin, qsizetype end) {
        if (begin == 0 || out.at(begin - 1).isSpace()) return false;
        if (!punctuation(out.at(begin - 1))) return true;
        return end >= out.size() || out.at(end).isSpace() || punctuation(out.at(end));
    }
};

QString markdown_line(const QList<RichRun>& runs) {
    QList<Char> chars;
    for (const RichRun& run : runs)
        for (const QChar c : run.text) chars.append({c, run.marks});
    return LineWriter(chars).markdown();
}

// A title on one line: line ends and other breaks become spaces.
QString title_markdown(const QString& title) {
    QString flat = xml_clean(title);
    for (QChar& c : flat)
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) c = u' ';
    return markdown_line({{flat.trimmed(), {}}});
}

// The paragraph's lines, a backslash at the end of each but the last; empty lines at its
// edges are dropped (a backslash that ends a paragraph would be read as a character). A
// heading has no line breaks: its lines are joined by spaces.
QString block_markdown(const QList<RichRun>& runs, bool heading) {
    QStringList lines;
    for (const QList<RichRun>& line : rich_lines(runs)) lines << markdown_line(line);
    while (!lines.isEmpty() && lines.first().isEmpty()) lines.removeFirst();
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    if (heading) lines.removeAll(QString());
    return lines.join(heading ? QStringLiteral(" ") : QStringLiteral("\\\n"));
}

QString plain_markdown(const QString& content) {
    QString text = xml_clean(content);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList paragraphs;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString markdown = markdown_line({{line.trimmed(), {}}});
        if (!markdown.isEmpty()) paragraphs << markdown;
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}

}  // namespace

QString _markdown_from_html(const QString& content_html) {
    QString out;
    bool previous_in_list = false;
    for (const RichBlock& block : rich_blocks(content_html)) {
        const bool in_list = block.list != RichBlock::List::None;
        QString prefix;
        if (block.list == RichBlock::List::Numbered)
            prefix = QString::number(block.number) + QStringLiteral(". ");
        else if (block.list == RichBlock::List::Bullet)
            prefix = QStringLiteral("- ");
        else if (block.heading_level == 1)
            prefix = QStringLiteral("#### ");
        else if (block.heading_level == 2)
            prefix = QStringLiteral("##### ");
        const QString text = block_markdown(block.runs, !prefix.isEmpty() && !in_list);
        if (text.isEmpty() && !in_list) {
            previous_in_list = false;
            continue;
        }
        // Items of one list stay a tight list; every other paragraph needs a blank line.
        if (!out.isEmpty()) out += in_list && previous_in_list ? QStringLiteral("\n") : QStringLiteral("\n\n");
        out += prefix + text;
        previous_in_list = in_list;
    }
    return out.trimmed();
}

QString markdown_document(const ExportOutline& outline) {
    QStringList lines{QStringLiteral("# ") + title_markdown(outline.title), QString()};
    for (const ExportChapter& chapter : outline.chapters) {
        lines << QStringLiteral("## ") + title_markdown(chapter.title) << QString();
        for (const ExportScene& scene : chapter.scenes) {
            lines << QStringLiteral("### ") + title_markdown(scene.title) << QString();
            lines << (has_rich_text(scene) ? _markdown_from_html(scene.content_html) : plain_markdown(scene.content));
            lines << QString();
        }
    }
    return export_lines_text(lines);
}

}  // namespace orvel
