// Rich text that comes from outside (a paste, a portable file, a stored scene written by a
// hand other than the editor's) rebuilt in one pass, so that what Qt's importer and its
// layout get is held to the shapes the editor writes.
//
// Why a pass of its own rather than expressions: the importer's cost grows with the depth of
// the element tree (it walks every ancestor for each element; 20,000 unclosed `div` take it
// 10 s), and its table layout doubles with every table level (16 nested tables, half a
// minute). Expressions that look for a closing tag rescan the rest of the text for every
// opening tag that has none. Here every character is looked at a fixed number of times.
//
// The tokens follow Qt's own HTML parser where it decides what a tag is: every `<` opens a
// tag, names and attribute values may be quoted, a double-quoted or bare value may hold
// entities, a single-quoted one may not. What is written out is a canonical form (plain tag
// names, double-quoted attribute values, text that holds no `<`), so the importer reads
// exactly the element tree built here. A tag whose name is not plain (quoted, with an
// entity, empty) is dropped: Qt would otherwise read `<t&#97;ble>` as a table.

#include "app/core/rich_text.h"

#include <QHash>
#include <QList>
#include <QStringView>

#include <algorithm>
#include <array>

namespace orvel {

namespace {

// Elements open at once. Rich text from a word processor or a web page stays far below.
constexpr int kMaxElementDepth = 48;
// Tables inside tables; a deeper table is flattened into one paragraph per cell.
constexpr int kMaxTableDepth = 3;
// How far down the open elements an implied end (a new `li` closing the last one) looks.
constexpr int kImpliedEndReach = 64;

bool is_space(QChar c) { return c.isSpace(); }

bool one_of(QStringView name, std::initializer_list<QStringView> names) {
    return std::any_of(names.begin(), names.end(), [&](QStringView n) { return n == name; });
}

bool is_void(QStringView name) {
    return one_of(name, {u"br", u"hr", u"img", u"meta", u"link", u"input", u"col", u"area", u"base", u"basefont",
                         u"param", u"embed", u"source", u"track", u"wbr", u"frame", u"keygen", u"isindex"});
}

bool is_table_part(QStringView name) {
    return one_of(name, {u"tr", u"td", u"th", u"thead", u"tbody", u"tfoot", u"caption", u"col", u"colgroup"});
}

bool is_block_start(QStringView name) {
    return one_of(name, {u"p", u"div", u"h1", u"h2", u"h3", u"h4", u"h5", u"h6", u"ul", u"ol", u"dl", u"table",
                         u"blockquote", u"pre", u"hr", u"address", u"center"});
}

bool is_inline(QStringView name) {
    return one_of(name, {u"a", u"b", u"i", u"u", u"s", u"em", u"strong", u"span", u"font", u"small", u"big", u"sub",
                         u"sup", u"code", u"tt", u"strike", u"del", u"ins", u"mark", u"q", u"cite", u"abbr", u"nobr",
                         u"label", u"kbd", u"samp", u"var", u"dfn"});
}

// A name Qt's parser and this pass read alike: letters, digits and `-_:.`, a letter first.
bool plain_name(QStringView name) {
    if (name.isEmpty() || !(name.front().isLetter() && name.front().unicode() < 128))
        return false;
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        return c.unicode() < 128 && (c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u':' || c == u'.');
    });
}

struct Attribute {
    QString name;
    QString value;  // ready to stand between double quotes
};

struct Tag {
    QString name;  // lower case; empty when not plain
    QList<Attribute> attributes;
    bool closing = false;
    bool self_closed = false;
};

struct Open {
    QString source;   // the element's own name
    QString written;  // the name written out; empty when the tag was dropped
    bool flattened_table = false;
};

// What one closing-tag search found, so that many opening tags without a closing one do not
// search the rest of the text again each.
struct CloseMemo {
    qsizetype searched_from = -1;
    qsizetype start = -1;  // start of the closing tag found; -1 when there is none further on
    qsizetype end = -1;
};

class Rebuilder {
public:
    Rebuilder(QStringView in, bool pasted) : in_(in), pasted_(pasted) { out_.reserve(in.size() + 64); }

    QString run() {
        while (at_ < in_.size()) {
            const qsizetype lt = in_.indexOf(u'<', at_);
            const qsizetype text_end = lt < 0 ? in_.size() : lt;
            out_ += in_.mid(at_, text_end - at_);
            at_ = text_end;
            if (lt < 0)
                break;
            read_markup();
        }
        while (!open_.isEmpty())
            pop();
        return out_;
    }

    bool changed() const { return changed_; }

private:
    // ---- Tokens, as Qt's parser reads them ----

    void skip_space() {
        while (at_ < in_.size() && is_space(in_[at_]))
            ++at_;
    }

    // Qt's word: quoted, or up to a space, `<`, `=`, `>` or `/>`. `raw` is what stood there,
    // `quote` the quote it stood in (0 for a bare word).
    void read_word(QStringView& raw, char16_t& quote) {
        quote = 0;
        if (at_ < in_.size() && in_[at_] == u'"') {
            quote = u'"';
            const qsizetype end = in_.indexOf(u'"', at_ + 1);
            const qsizetype stop = end < 0 ? in_.size() : end;
            raw = in_.mid(at_ + 1, stop - at_ - 1);
            at_ = end < 0 ? in_.size() : end + 1;
            return;
        }
        if (at_ < in_.size() && in_[at_] == u'\'') {
            quote = u'\'';
            qsizetype i = at_ + 1;
            // Qt lets a backslash keep a single quote inside the value.
            while (i < in_.size() && !(in_[i] == u'\'' && (i == at_ + 1 || in_[i - 1] != u'\\')))
                ++i;
            raw = in_.mid(at_ + 1, i - at_ - 1);
            at_ = i < in_.size() ? i + 1 : in_.size();
            return;
        }
        const qsizetype start = at_;
        while (at_ < in_.size()) {
            const QChar c = in_[at_];
            if (c == u'>' || c == u'<' || c == u'=' || is_space(c) ||
                (c == u'/' && at_ + 1 < in_.size() && in_[at_ + 1] == u'>'))
                break;
            ++at_;
        }
        raw = in_.mid(start, at_ - start);
    }

    static QString attribute_value(QStringView raw, char16_t quote) {
        QString value;
        value.reserve(raw.size());
        for (const QChar c : raw) {
            // A single-quoted value is taken literally, so its ampersands are text.
            if (c == u'&' && quote == u'\'')
                value += QStringLiteral("&amp;");
            else if (c == u'"')
                value += QStringLiteral("&quot;");
            else
                value += c;
        }
        return value;
    }

    // From just after `<` (and `/`) to just after the tag's `>`.
    Tag read_tag(bool closing) {
        Tag tag;
        tag.closing = closing;
        skip_space();
        QStringView raw;
        char16_t quote = 0;
        read_word(raw, quote);
        if (quote == 0 && plain_name(raw))
            tag.name = raw.toString().toLower();
        if (!closing && at_ < in_.size() && is_space(in_[at_])) {
            while (at_ < in_.size()) {
                skip_space();
                if (at_ >= in_.size() || in_[at_] == u'>' || in_[at_] == u'/')
                    break;
                QStringView key;
                char16_t key_quote = 0;
                read_word(key, key_quote);
                if (key.isEmpty())
                    break;
                skip_space();
                QStringView value = u"1";
                char16_t value_quote = 0;
                if (at_ < in_.size() && in_[at_] == u'=') {
                    ++at_;
                    skip_space();
                    read_word(value, value_quote);
                }
                if (value.isEmpty())
                    continue;
                if (key_quote == 0 && plain_name(key))
                    tag.attributes.append({key.toString().toLower(), attribute_value(value, value_quote)});
            }
        }
        // Qt skips to the next `>` whatever stands between; a `/` there closes the element.
        while (at_ < in_.size() && in_[at_] != u'>') {
            if (in_[at_] == u'/')
                tag.self_closed = true;
            ++at_;
        }
        if (at_ < in_.size())
            ++at_;
        return tag;
    }

    void read_markup() {
        const qsizetype start = at_;
        ++at_;  // '<'
        skip_space();
        if (at_ < in_.size() && in_[at_] == u'!') {
            if (in_.mid(at_, 3) == u"!--") {
                // Qt looks for the end only past `<!--` and one more character: `<!-->` ends nothing.
                const qsizetype end = in_.indexOf(u"-->", std::min(in_.size(), at_ + 4));
                at_ = end < 0 ? in_.size() : end + 3;
                return;
            }
            const qsizetype end = in_.indexOf(u'>', at_);
            at_ = end < 0 ? in_.size() : end + 1;
            // A declaration (the doctype) holds no tag: written as it stood.
            if (end >= 0)
                out_ += in_.mid(start, at_ - start);
            return;
        }
        if (at_ < in_.size() && in_[at_] == u'/') {
            ++at_;
            close_tag(read_tag(true));
            return;
        }
        open_tag(read_tag(false));
    }

    // ---- Removals of a paste ----

    // The nearest `</name` + spaces + `>` from `from` on, letters of any case.
    CloseMemo& find_close(const QString& name, qsizetype from) {
        CloseMemo& memo = closes_[name];
        if (memo.searched_from >= 0 && (memo.start < 0 || memo.start >= from))
            return memo;
        qsizetype search = std::max(from, memo.end);
        memo.searched_from = from;
        memo.start = memo.end = -1;
        const QString needle = QStringLiteral("</") + name;
        while (true) {
            const qsizetype found = in_.indexOf(needle, search, Qt::CaseInsensitive);
            if (found < 0)
                return memo;
            qsizetype i = found + needle.size();
            while (i < in_.size() && is_space(in_[i]))
                ++i;
            if (i < in_.size() && in_[i] == u'>') {
                memo.start = found;
                memo.end = i + 1;
                return memo;
            }
            search = found + 1;
        }
    }

    // True when the tag is dropped (with its content for the paired kinds).
    bool removed_by_paste(const Tag& tag) {
        if (!pasted_)
            return false;
        if (one_of(tag.name, {u"script", u"style", u"object", u"iframe"}) && !tag.closing) {
            const CloseMemo& close = find_close(tag.name, at_);
            if (close.start >= 0) {
                at_ = close.end;
            } else if (tag.name == u"script" || tag.name == u"style") {
                // Unclosed, the importer hides everything after it as well.
                at_ = in_.size();
            }
            return true;
        }
        return one_of(tag.name, {u"img", u"object", u"iframe", u"link", u"base"});
    }

    // ---- The tree ----

    void write_open(const QString& name, const QList<Attribute>& attributes, bool self_closed) {
        out_ += u'<';
        out_ += name;
        for (const Attribute& attribute : attributes) {
            out_ += u' ';
            out_ += attribute.name;
            out_ += QStringLiteral("=\"");
            out_ += attribute.value;
            out_ += u'"';
        }
        out_ += self_closed ? QStringLiteral(" />") : QStringLiteral(">");
    }

    void push(const QString& source, const QString& written, bool flattened_table = false) {
        open_.append(Open{source, written, flattened_table});
        ++open_count_[source];
        if (!written.isEmpty())
            ++written_depth_;
        if (source == u"table") {
            tables_.append(flattened_table);
            if (!flattened_table)
                ++table_depth_;
        }
    }

    void pop() {
        const Open top = open_.takeLast();
        --open_count_[top.source];
        if (!top.written.isEmpty()) {
            --written_depth_;
            out_ += QStringLiteral("</") + top.written + u'>';
        }
        if (top.source == u"table") {
            tables_.removeLast();
            if (!top.flattened_table)
                --table_depth_;
        }
    }

    // Closes the nearest open element named in `targets` when none of `barriers` lies above it.
    void close_implied(std::initializer_list<QStringView> targets, std::initializer_list<QStringView> barriers,
                       bool inline_only = false) {
        if (std::none_of(targets.begin(), targets.end(), [&](QStringView t) { return open_count_.value(t.toString()) > 0; }))
            return;
        const qsizetype lowest = std::max<qsizetype>(0, open_.size() - kImpliedEndReach);
        for (qsizetype i = open_.size() - 1; i >= lowest; --i) {
            const QString& name = open_[i].source;
            if (one_of(name, targets)) {
                while (open_.size() > i)
                    pop();
                return;
            }
            if (one_of(name, barriers) || (inline_only && !is_inline(name)))
                return;
        }
    }

    void open_tag(const Tag& tag) {
        if (tag.name.isEmpty() || removed_by_paste(tag))
            return;
        const QString& name = tag.name;
        if (is_block_start(name))
            close_implied({u"p"}, {}, true);
        if (name == u"li")
            close_implied({u"li"}, {u"ul", u"ol", u"table", u"td", u"th"});
        else if (name == u"dt" || name == u"dd")
            close_implied({u"dt", u"dd"}, {u"dl", u"table", u"td", u"th"});
        else if (name == u"tr")
            close_implied({u"tr"}, {u"table"});
        else if (name == u"td" || name == u"th")
            close_implied({u"td", u"th"}, {u"tr", u"table"});
        else if (one_of(name, {u"thead", u"tbody", u"tfoot"}))
            close_implied({u"thead", u"tbody", u"tfoot"}, {u"table"});

        QString written = name;
        QList<Attribute> attributes = tag.attributes;
        bool flattened_table = false;
        if (name == u"table" && table_depth_ >= kMaxTableDepth) {
            // Deeper than the limit: the table goes, each of its cells becomes a paragraph.
            flattened_table = true;
            written.clear();
            changed_ = true;
        } else if (is_table_part(name) && (tables_.isEmpty() || tables_.back())) {
            // A cell outside a real table would make the importer build one of its own.
            written = (name == u"td" || name == u"th" || name == u"caption") ? QStringLiteral("div") : QString();
            attributes.clear();
            changed_ = true;
        }
        const bool is_empty = is_void(name) || tag.self_closed;
        if (!written.isEmpty() && !is_empty && written_depth_ >= kMaxElementDepth) {
            written.clear();
            changed_ = true;
        }
        if (is_empty) {
            if (!written.isEmpty())
                write_open(written, attributes, tag.self_closed);
            return;
        }
        if (!written.isEmpty())
            write_open(written, attributes, false);
        push(name, written, flattened_table);
    }

    void close_tag(const Tag& tag) {
        if (tag.name.isEmpty() || open_count_.value(tag.name) == 0)
            return;  // stray, as the importer takes it
        while (!open_.isEmpty()) {
            const bool last = open_.back().source == tag.name;
            pop();
            if (last)
                return;
        }
    }

    QStringView in_;
    bool pasted_;
    qsizetype at_ = 0;
    QString out_;
    QList<Open> open_;
    QHash<QString, int> open_count_;
    QHash<QString, CloseMemo> closes_;
    int written_depth_ = 0;
    int table_depth_ = 0;      // tables written out
    QList<bool> tables_;       // every open table, innermost last: whether it is flattened
    bool changed_ = false;
};

}  // namespace

QString clean_pasted_html(const QString& html) { return Rebuilder(html, true).run(); }

QString bounded_stored_html(const QString& html) {
    Rebuilder rebuilder(html, false);
    QString rebuilt = rebuilder.run();
    return rebuilder.changed() ? rebuilt : html;
}

}  // namespace orvel
