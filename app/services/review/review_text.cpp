/*
 * Trims, checks and shortens text counted in UTF-16 units, keeping no state. The trim relies on
 * the character test here rather than on Qt's own, so both ends are cut by one fixed set.
 */
#include "app/services/review/review_text.h"

namespace orvel::review {

bool is_review_space(char16_t unit) {
    switch (unit) {
    case u'\t': case u'\n': case u'\v': case u'\f': case u'\r': case u' ':
    case 0x0085: case 0x00A0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return unit >= 0x2000 && unit <= 0x200A;
    }
}

QString review_trimmed(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && is_review_space(text.at(begin).unicode())) ++begin;
    while (end > begin && is_review_space(text.at(end - 1).unicode())) --end;
    return text.mid(begin, end - begin).toString();
}

bool has_lone_surrogate(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        if (unit.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate()) return true;
            // Steps over the low half of a valid pair, so the branch below meets only low halves
            // without a partner.
            ++i;
        } else if (unit.isLowSurrogate()) {
            return true;
        }
    }
    return false;
}

QString cut_to(const QString& text, qsizetype limit) {
    if (text.size() <= limit) return text;
    qsizetype cut = limit;
    // With limit 80 and a pair at indexes 79 and 80, unit 79 is a high half, so the cut moves back
    // to 79.
    if (cut > 0 && text.at(cut - 1).isHighSurrogate()) --cut;
    return text.left(cut);
}

}  // namespace orvel::review
