#include "app/core/count_words.h"

#include "app/core/text_rules.h"

#include <QChar>

#include <array>
#include <utility>

namespace orvel {

namespace {

// Latin and Cyrillic text is nearly all of a Russian book: a table for the first code points
// spares the Unicode lookup per character (counting runs over the whole book at once).
constexpr char32_t kTableSize = 0x530;

const std::array<bool, kTableSize>& word_table() {
    static const std::array<bool, kTableSize> table = [] {
        std::array<bool, kTableSize> t{};
        for (char32_t cp = 0; cp < kTableSize; ++cp) t[cp] = text_rules::is_word_char(cp);
        return t;
    }();
    return table;
}

}  // namespace

bool is_word_char(char32_t cp) { return cp < kTableSize ? word_table()[cp] : text_rules::is_word_char(cp); }

namespace {

// Reads the code point at `i` and advances `i` past it.
char32_t next_code_point(QStringView text, qsizetype& i) {
    const char16_t high = text[i].unicode();
    ++i;
    if (QChar::isHighSurrogate(high) && i < text.size() && QChar::isLowSurrogate(text[i].unicode())) {
        const char16_t low = text[i].unicode();
        ++i;
        return QChar::surrogateToUcs4(high, low);
    }
    return high;
}

}  // namespace

qsizetype count_words(QStringView text) {
    const std::array<bool, kTableSize>& table = word_table();
    qsizetype words = 0;
    bool in_word = false;
    for (qsizetype i = 0; i < text.size();) {
        const char16_t unit = text[i].unicode();
        bool word;
        if (unit < kTableSize) {
            word = table[unit];
            ++i;
        } else {
            word = is_word_char(next_code_point(text, i));
        }
        if (word && !in_word) ++words;
        in_word = word;
    }
    return words;
}

qsizetype code_point_count(QStringView text) {
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size();) {
        next_code_point(text, i);
        ++n;
    }
    return n;
}

namespace {

// Decodes the well-formed sequence of three or four bytes at `i` (shortest form, no
// surrogates, at most U+10FFFF) and advances `i` past it; false for anything else.
bool next_long_utf8(const unsigned char* data, qsizetype size, qsizetype& i, char32_t& cp) {
    const unsigned char lead = data[i];
    int extra = 0;
    char32_t min = 0;
    if ((lead & 0xf0) == 0xe0) {
        extra = 2;
        cp = lead & 0x0f;
        min = 0x800;
    } else if ((lead & 0xf8) == 0xf0) {
        extra = 3;
        cp = lead & 0x07;
        min = 0x10000;
    } else {
        return false;
    }
    if (size - i <= extra) return false;
    for (int k = 1; k <= extra; ++k) {
        const unsigned char next = data[i + k];
        if ((next & 0xc0) != 0x80) return false;
        cp = (cp << 6) | (next & 0x3f);
    }
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += extra + 1;
    return true;
}

}  // namespace

TextCounts count_utf8(const char* data, qsizetype size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    const std::array<bool, kTableSize>& table = word_table();
    TextCounts counts;
    bool in_word = false;
    for (qsizetype i = 0; i < size; ++counts.code_points) {
        const unsigned char lead = bytes[i];
        char32_t cp;
        bool word;
        // ASCII and two-byte sequences (all of Cyrillic) inline; they are nearly all of a book.
        if (lead < 0x80) {
            word = table[lead];
            ++i;
        } else if ((lead & 0xe0) == 0xc0 && i + 1 < size && (bytes[i + 1] & 0xc0) == 0x80 && lead >= 0xc2) {
            cp = char32_t(lead & 0x1f) << 6 | (bytes[i + 1] & 0x3f);
            word = cp < kTableSize ? table[cp] : text_rules::is_word_char(cp);
            i += 2;
        } else if (next_long_utf8(bytes, size, i, cp)) {
            word = is_word_char(cp);
        } else {
            // Qt's decoder replaces broken sequences in its own way; such rare text is counted
            // through it so that both ways always agree.
            const QString decoded = QString::fromUtf8(data, size);
            return {count_words(decoded), code_point_count(decoded)};
        }
        if (word && !in_word) ++counts.words;
        in_word = word;
    }
    return counts;
}

QString cut_text(const QString& text, qsizetype max_chars) {
    if (max_chars <= 0) return {};
    qsizetype i = 0;
    for (qsizetype n = 0; i < text.size() && n < max_chars; ++n) next_code_point(text, i);
    return i >= text.size() ? text : text.left(i);
}

QString cut_text_tail(const QString& text, qsizetype max_chars) {
    if (max_chars <= 0) return {};
    qsizetype i = text.size();
    for (qsizetype n = 0; i > 0 && n < max_chars; ++n) {
        --i;
        if (i > 0 && text[i].isLowSurrogate() && text[i - 1].isHighSurrogate()) --i;
    }
    return i == 0 ? text : text.mid(i);
}

QString trim_end(QString text) {
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].isSpace()) --end;
    text.truncate(end);
    return text;
}

QString cut_preview(const QString& line, qsizetype limit, qsizetype keep, QStringView mark, Tail tail) {
    if (line.size() <= limit) return line;
    QString shown = line.left(snap_to_code_point(line, keep));
    if (tail == Tail::Trimmed) shown = trim_end(std::move(shown));
    shown.append(mark);
    return shown;
}

qsizetype snap_to_code_point(QStringView text, qsizetype offset, bool forward) {
    offset = qBound<qsizetype>(0, offset, text.size());
    if (offset > 0 && offset < text.size() && text[offset].isLowSurrogate() && text[offset - 1].isHighSurrogate()) {
        return forward ? offset + 1 : offset - 1;
    }
    return offset;
}

QString lower_keeping_offsets(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype start = i;
        const char32_t cp = next_code_point(text, i);
        const char32_t lowered = QChar::toLower(cp);
        // The simple mapping never changes the UTF-16 length in practice; keep the original
        // where it would, so the offsets stay exact.
        if (QChar::requiresSurrogates(lowered) == (i - start == 2)) {
            if (QChar::requiresSurrogates(lowered)) {
                out.append(QChar(QChar::highSurrogate(lowered)));
                out.append(QChar(QChar::lowSurrogate(lowered)));
            } else {
                out.append(QChar(char16_t(lowered)));
            }
        } else {
            out.append(QStringView(text).mid(start, i - start));
        }
    }
    return out;
}

QString full_case_fold(const QString& text) {
    // Qt's toUpper applies the special (one-to-many) mappings that toCaseFolded lacks:
    // "ß" -> "SS", "ﬁ" -> "FI"; lower-casing and simple folding then meet the full folding.
    return text.toUpper().toLower().toCaseFolded();
}

}  // namespace orvel
