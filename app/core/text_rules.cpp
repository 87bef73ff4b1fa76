/*
 * Classifies single characters by Unicode category or by fixed ranges, and counts the
 * white-space-separated pieces of a text. The functions keep no state. The classifiers take whole
 * code points, so a caller walking UTF-16 has to join surrogate pairs first.
 */
#include "app/core/text_rules.h"

#include <QChar>

namespace orvel::text_rules {

namespace {

bool is_letter_category(QChar::Category category) {
    switch (category) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
        return true;
    default:
        return false;
    }
}

}  // namespace

bool is_word_char(char32_t cp) {
    if (cp == U'_') return true;
    const QChar::Category category = QChar::category(cp);
    return is_letter_category(category) || category == QChar::Number_DecimalDigit ||
           category == QChar::Number_Letter || category == QChar::Number_Other;
}

bool is_local_letter(char32_t cp) {
    // Ё (0401) and ё (0451) lie outside the run А–я (0410–044F), so they are tested apart.
    return (cp >= 0x0410 && cp <= 0x044F) || cp == 0x0401 || cp == 0x0451 || (cp >= U'A' && cp <= U'Z') ||
           (cp >= U'a' && cp <= U'z');
}

bool is_local_word_char(char32_t cp) { return cp == U'-' || is_local_letter(cp); }

bool is_phrase_word_char(char32_t cp) {
    if (cp == U'_') return true;
    const QChar::Category category = QChar::category(cp);
    return is_letter_category(category) || category == QChar::Number_DecimalDigit;
}

bool is_stem_word_char(char32_t cp) { return cp == U'_' || QChar::isLetterOrNumber(cp) || QChar::isMark(cp); }

qsizetype spaced_words(QStringView text) {
    qsizetype count = 0;
    bool in_word = false;
    for (const QChar c : text) {
        const bool space = c.isSpace();
        // Counts on the step from space into a word, so repeated, leading and trailing spaces add
        // nothing: " a  b " gives 2.
        if (!space && !in_word) ++count;
        in_word = !space;
    }
    return count;
}

}  // namespace orvel::text_rules
