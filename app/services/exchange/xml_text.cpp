/*
 * Makes text fit for XML 1.0: xml_clean removes or replaces forbidden characters, and xml_text
 * cleans first and then escapes. Both read UTF-16 units, so a surrogate pair is kept whole and a
 * lone half is dropped.
 */
#include "app/services/exchange/xml_text.h"

namespace orvel {

namespace {

bool allowed_bmp(char16_t c) {
    return c == 0x09 || c == 0x0a || c == 0x0d || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd);
}

}  // namespace

QString xml_clean(const QString& text) {
    // Most texts need nothing: hand them back without a copy.
    qsizetype first_bad = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            ++i;
            continue;
        }
        if (!allowed_bmp(c) || QChar::isSurrogate(c)) {
            first_bad = i;
            break;
        }
    }
    if (first_bad < 0) return text;
    QString out;
    out.reserve(text.size());
    // The good part is copied at once and the loop resumes at the first bad unit: in "ab", U+0001,
    // "c" that is index 2, giving "abc".
    out.append(QStringView(text).first(first_bad));
    for (qsizetype i = first_bad; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
                out.append(text.at(i));
                out.append(text.at(++i));
            }
            continue;
        }
        // A vertical tab becomes a newline, so the line break survives.
        if (c == 0x0b)
            out.append(QLatin1Char('\n'));
        else if (allowed_bmp(c) && !QChar::isSurrogate(c))
            out.append(QChar(c));
    }
    return out;
}

QString xml_text(const QString& text) {
    // Cleaning twice changes nothing, so text already cleaned may be passed in.
    const QString clean = xml_clean(text);
    QString out;
    out.reserve(clean.size() + clean.size() / 8);
    // One pass over the source, so the ampersands it adds are not escaped again.
    for (const QChar c : clean) {
        switch (c.unicode()) {
        case '&': out.append(QLatin1String("&amp;")); break;
        case '<': out.append(QLatin1String("&lt;")); break;
        case '>': out.append(QLatin1String("&gt;")); break;
        case '"': out.append(QLatin1String("&quot;")); break;
        case '\'': out.append(QLatin1String("&apos;")); break;
        default: out.append(c);
        }
    }
    return out;
}

}  // namespace orvel
