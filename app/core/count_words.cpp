#include "app/core/count_words.h"

#include <QChar>

#include <array>

namespace orvel {

namespace {

bool is_word_category(char32_t cp) {
    if (cp == U'_') return true;
    switch (QChar::category(cp)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

// Latin and Cyrillic text is nearly all of a Russian book: a table for the first code points
// spares the Unicode lookup per character (counting runs over the whole book at once).
constexpr char32_t kTableSize = 0x530;

const std::array<bool, kTableSize>& word_table() {
    static const std::array<bool, kTableSize> table = [] {
        std::array<bool, kTableSize> t{};
        for (char32_t cp = 0; cp < kTableSize; ++cp) t[cp] = is_word_category(cp);
        return t;
    }();
    return table;
}

}  // namespace

bool is_word_char(char32_t cp) { return cp < kTableSize ? word_table()[cp] : is_word_category(cp); }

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

QString cut_text(const QString& text, qsizetype max_chars) {
    if (max_chars <= 0) return {};
    qsizetype i = 0;
    for (qsizetype n = 0; i < text.size() && n < max_chars; ++n) next_code_point(text, i);
    return i >= text.size() ? text : text.left(i);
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
