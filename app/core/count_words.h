#pragma once

#include <QString>
#include <QStringView>

// Word count and the text-unit helpers that go with it.
//
// One text-position rule holds across the studio: offsets into a scene's plain text (review
// anchors, findings, search hits, the caret) count UTF-16 code units, which is what QString and
// the browser page count. Lengths shown as "characters" of the book (`total_characters`) count
// Unicode code points instead, so an emoji is one character but two offset units.

namespace orvel {

// The number of maximal runs of word characters (`text_rules::is_word_char`: letters, numerals
// and "_"); everything else separates words, combining marks included (a stress accent splits a
// word). Works per code point, so letters outside the BMP count as letters.
qsizetype count_words(QStringView text);
inline qsizetype count_words(const QString& text) { return count_words(QStringView(text)); }

// `text_rules::is_word_char`, through a table for Latin and Cyrillic.
bool is_word_char(char32_t code_point);

// Length in Unicode code points (a surrogate pair counts once, a lone surrogate once).
qsizetype code_point_count(QStringView text);

// Both counts of UTF-8 bytes (a TEXT value as SQLite keeps it) in one pass and without
// building a QString: always equal to count_words and code_point_count of
// QString::fromUtf8(data, size), invalid bytes included.
struct TextCounts {
    qsizetype words = 0;
    qsizetype code_points = 0;
};
TextCounts count_utf8(const char* data, qsizetype size);

// The first `max_chars` code points of the text: a cut never splits a surrogate pair.
QString cut_text(const QString& text, qsizetype max_chars);
// The last `max_chars` code points of the text, likewise never splitting a pair.
QString cut_text_tail(const QString& text, qsizetype max_chars);
// The text without the white space at its end.
QString trim_end(QString text);

// A one-line preview: `line` itself when it holds at most `limit` UTF-16 units, else its first
// `keep` units, never half a surrogate pair, then `mark`. `Tail::Trimmed` drops the white space
// the cut leaves before the mark.
enum class Tail { AsCut, Trimmed };
QString cut_preview(const QString& line, qsizetype limit, qsizetype keep, QStringView mark = u"…",
                    Tail tail = Tail::AsCut);

// Moves a UTF-16 offset off the middle of a surrogate pair: towards the start when `forward`
// is false, past the pair when it is true. Offsets outside the text are clamped to it.
qsizetype snap_to_code_point(QStringView text, qsizetype offset, bool forward = false);

// Lower case code point by code point with the simple mapping, keeping the text's length in
// UTF-16 units, so an offset found in the result is valid in the original ("İ" stays one unit).
QString lower_keeping_offsets(const QString& text);

// Unicode full case folding as far as Qt offers it ("Straße" and "STRASSE" fold alike);
// for comparisons only.
QString full_case_fold(const QString& text);

}  // namespace orvel
