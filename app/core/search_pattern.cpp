/*
 * Finds a literal query in text and counts or replaces its matches. The constructor trims the
 * query and, unless case matters, folds it; for_each_match folds the text the same way and
 * compares unit by unit. Folding keeps the length, so a position found in the folded copy is valid
 * in the original. Finding, counting and replacing all go through for_each_match and therefore
 * agree on what a match is.
 */
#include "app/core/search_pattern.h"

#include "app/core/count_words.h"

#include <QChar>

#include <memory>

namespace orvel {

namespace {

char32_t fold_code_point(char32_t cp) {
    if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    // Qt leaves «İ» unchanged because its full lower case is two characters; the simple
    // mapping of the Unicode tables takes it to «i», one for one.
    if (cp == 0x0130) return 'i';
    // Folding after lower-casing joins the variants that lower-casing leaves apart (final
    // sigma, long s).
    return QChar::toCaseFolded(QChar::toLower(cp));
}

// Reads a surrogate pair as one code point, so a letter outside the basic plane is judged whole at
// a word border. Returns 0 at the start of the text; code_point_at does the same at the end.
char32_t code_point_before(QStringView text, qsizetype pos) {
    if (pos <= 0) return 0;
    const char16_t low = text[pos - 1].unicode();
    if (QChar::isLowSurrogate(low) && pos >= 2 && QChar::isHighSurrogate(text[pos - 2].unicode()))
        return QChar::surrogateToUcs4(text[pos - 2].unicode(), low);
    return low;
}

char32_t code_point_at(QStringView text, qsizetype pos) {
    if (pos >= text.size()) return 0;
    const char16_t high = text[pos].unicode();
    if (QChar::isHighSurrogate(high) && pos + 1 < text.size() && QChar::isLowSurrogate(text[pos + 1].unicode()))
        return QChar::surrogateToUcs4(high, text[pos + 1].unicode());
    return high;
}

}  // namespace

namespace {

// The folded form of every unit of the basic plane that is no surrogate, and that unit itself
// where folding would leave the plane. Built once; a whole book folds in a few milliseconds.
const char16_t* basic_plane_folds() {
    // A function-local static is initialized once even when several threads arrive together, and
    // the table is only read afterwards.
    static const std::unique_ptr<char16_t[]> table = [] {
        auto t = std::make_unique<char16_t[]>(0x10000);
        for (char32_t c = 0; c < 0x10000; ++c) {
            const char32_t folded = fold_code_point(c);
            t[c] = (QChar::isSurrogate(c) || QChar::requiresSurrogates(folded)) ? char16_t(c) : char16_t(folded);
        }
        return t;
    }();
    return table.get();
}

}  // namespace

// Each unit yields one unit and each pair yields two. Callers rely on this to use offsets from the
// result in `text`.
QString fold_case_keeping_length(QStringView text) {
    const char16_t* folds = basic_plane_folds();
    QString out(text.size(), Qt::Uninitialized);
    QChar* o = out.data();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const char16_t c = text[i].unicode();
        if (!QChar::isSurrogate(c)) {
            o[i++] = QChar(folds[c]);
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            const char32_t folded = fold_code_point(QChar::surrogateToUcs4(c, text[i + 1].unicode()));
            if (QChar::requiresSurrogates(folded)) {
                o[i] = QChar(QChar::highSurrogate(folded));
                o[i + 1] = QChar(QChar::lowSurrogate(folded));
            } else {
                // A fold that lands in the basic plane would need one unit instead of two and
                // shift everything behind it, so the pair stays unfolded.
                o[i] = text[i];
                o[i + 1] = text[i + 1];
            }
            i += 2;
            continue;
        }
        o[i] = QChar(c);  // a lone surrogate stays as it is
        ++i;
    }
    return out;
}

SearchPattern::SearchPattern(const QString& query, bool case_sensitive, bool whole_words)
    : query_(query.trimmed()), case_sensitive_(case_sensitive), whole_words_(whole_words) {
    needle_ = case_sensitive_ ? query_ : fold_case_keeping_length(query_);
}

void SearchPattern::for_each_match(QStringView text, const std::function<bool(TextRange)>& visit) const {
    // An empty needle would match at every position without moving on, so it matches nothing.
    if (needle_.isEmpty() || text.size() < needle_.size()) return;
    QString folded;
    QStringView haystack = text;
    if (!case_sensitive_) {
        folded = fold_case_keeping_length(text);
        haystack = folded;
    }
    const qsizetype len = needle_.size();
    qsizetype from = 0;
    while (from <= haystack.size() - len) {
        // Both sides are already folded when case is ignored, so an exact comparison is enough.
        const qsizetype at = haystack.indexOf(needle_, from, Qt::CaseSensitive);
        if (at < 0) return;
        // Borders are read from the original text, not from the folded copy.
        if (whole_words_ && (is_word_char(code_point_before(text, at)) ||
                             is_word_char(code_point_at(text, at + len)))) {
            // Steps one unit, not a whole match, because a valid match may overlap the refused
            // one: for "a a" in "ba a a", the hit at 1 is refused for the "b" before it, and the
            // one at 3 is still found.
            from = at + 1;
            continue;
        }
        if (!visit(TextRange{at, at + len})) return;
        // Continues behind the match, so accepted matches never overlap: "aa" in "aaaa" gives 0 to
        // 2 and 2 to 4.
        from = at + len;
    }
}

QList<TextRange> SearchPattern::find_all(QStringView text) const {
    QList<TextRange> out;
    for_each_match(text, [&out](TextRange r) {
        out.append(r);
        return true;
    });
    return out;
}

int SearchPattern::count(QStringView text) const {
    int n = 0;
    for_each_match(text, [&n](TextRange) {
        ++n;
        return true;
    });
    return n;
}

// Copies the gap before each match, then the replacement. With "ab" replaced by "x" in "abcab",
// `copied` goes from 0 to 2 to 5 and the result is "xcx". Inserted text goes only to `out`, so it
// is never searched.
QString SearchPattern::replace_all(QStringView text, const QString& replacement, int* count) const {
    QString out;
    qsizetype copied = 0;
    int n = 0;
    for_each_match(text, [&](TextRange r) {
        if (n == 0) out.reserve(text.size());
        out.append(text.mid(copied, r.start - copied));
        out.append(replacement);
        copied = r.end;
        ++n;
        return true;
    });
    if (count) *count = n;
    if (n == 0) return text.toString();
    // The tail behind the last match, which no later match would copy.
    out.append(text.mid(copied));
    return out;
}

}  // namespace orvel
