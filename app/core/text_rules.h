#pragma once

#include <QStringView>

// What the studio calls a word, rule by rule. Every count or check that means the same thing by
// "word" calls the same rule here, so the author sees one number for one thing; where a feature
// counts otherwise, its rule says why.

namespace orvel::text_rules {

// The book's word character, behind the book's totals, goals, tree, selection counter, readiness
// and the whole-words search (`count_words`): a Unicode letter (Lu, Ll, Lt, Lm, Lo), a character
// with a numeric value (Nd, Nl, No: digits, ½, Roman numerals) or "_"; everything else, combining
// marks included, separates words.
bool is_word_char(char32_t code_point);

// A letter of the local checks and of the next-word predictor (А–Я а–я Ё ё A–Z a–z): their word
// lists and patterns are written for Russian and Latin prose, so digits and other alphabets make
// no word of theirs and their counts may fall below the book's.
bool is_local_letter(char32_t code_point);

// A character of a word of the local checks: a local letter or the hyphen-minus, so that «кто-то»
// is one word where the checks measure sentences and repeats (the book's count sees two).
bool is_local_word_char(char32_t code_point);

// What stands beside a phrase the local checks look for (fillers, hedges) and keeps it from being
// a whole word: a Unicode letter, a decimal digit (Nd) or "_", the word class of the patterns the
// checks were written as, which knows no other numerals.
bool is_phrase_word_char(char32_t code_point);

// What continues a word in front of a stem of the publication checks: a letter, any numeral, "_"
// or a combining mark, so a stem counts only where a word begins and a stress accent inside a
// word («геро́ин») does not begin a new one.
bool is_stem_word_char(char32_t code_point);

// The pieces between white space: the word count of the export choice and of the series' book
// list, the count a publisher or a typed page goes by, so «кто-то», «2024» and a lone dash each
// count once, as written.
qsizetype spaced_words(QStringView text);

}  // namespace orvel::text_rules
