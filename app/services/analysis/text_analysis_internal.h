#pragma once

// The text rules shared by the scene checks and the chapter and book checks; not for callers
// outside text_analysis*.cpp.

#include "app/core/text_rules.h"

#include <QList>
#include <QString>

namespace orvel::text_rules {

struct Span {
    qsizetype start = 0;
    qsizetype end = 0;  // exclusive
};

inline bool is_sentence_mark(QChar c) {
    const char16_t u = c.unicode();
    return u == '.' || u == '!' || u == '?' || u == 0x2026;
}

// The spans of the words of the local rule, in text order.
QList<Span> word_spans(const QString& text);
// The spans of the sentences: each maximal run of non-marks plus its one closing mark.
QList<Span> sentence_spans(const QString& text);
// The number of words inside [start, end).
qsizetype words_in(const QString& text, qsizetype start, qsizetype end);

// `is_phrase_word_char` at UTF-16 offset `i`, surrogates read as one code point; false outside
// the text.
bool is_boundary_word_char_at(const QString& text, qsizetype i);
// The same for the character that ends right before offset `i`.
bool is_boundary_word_char_before(const QString& text, qsizetype i);

// Occurrences of rule 3's pattern (white space right before , . ! ? ; :), as ranges.
QList<Span> space_before_mark_spans(const QString& text);
// Runs of two or more characters each ! or ?.
QList<Span> emotional_mark_spans(const QString& text);

}  // namespace orvel::text_rules
