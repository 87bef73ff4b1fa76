#pragma once

// Word-level comparison of two versions of a scene: counts for a summary line, a side-by-side
// pair of HTML fragments and one unified HTML fragment.
//
// Words are the pieces between runs of white space (line breaks included), so spacing and line
// breaks are never compared. The matcher finds the longest run of equal words, then does the
// same on each side of it, and reports equal, replaced, deleted and inserted runs. The counts
// and the side-by-side view run it plainly; the unified view runs the line-by-line listing over
// the words, which ignores words that are too frequent in a long new text and pairs similar
// words inside a replaced run, so it can show larger blocks than the other two.

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace orvel {

struct DiffStats {
    qsizetype old_words = 0;
    qsizetype new_words = 0;
    qsizetype added = 0;
    qsizetype removed = 0;
    qsizetype delta = 0;  // new_words - old_words
};

struct DiffOpcode {
    enum Tag { Equal, Replace, Delete, Insert };
    Tag tag = Equal;
    qsizetype i1 = 0, i2 = 0;  // range in the old words
    qsizetype j1 = 0, j2 = 0;  // range in the new words
    bool operator==(const DiffOpcode&) const = default;
};

// One item of the unified listing: a word of the old text marked deleted ('-'), of the new
// text marked inserted ('+'), or common to both (' ').
struct DiffListItem {
    char tag = ' ';
    QString word;
    bool operator==(const DiffListItem&) const = default;
};

// The words of a text, in order.
QStringList diff_words(const QString& text);

// The matcher's runs over two word lists. `popular_words` leaves out, as anchors of a match,
// the words that occur more than (count ÷ 100) + 1 times in a new list of 200 words or more.
QList<DiffOpcode> word_opcodes(const QStringList& old_words, const QStringList& new_words, bool popular_words);

// The line-by-line listing over two word lists. A replaced run larger than
// SIMILAR_PAIR_BUDGET pairs is listed without looking for similar words in it.
inline constexpr qsizetype SIMILAR_PAIR_BUDGET = 40000;
QList<DiffListItem> word_listing(const QStringList& old_words, const QStringList& new_words);

DiffStats diff_stats(const QString& old_text, const QString& new_text);
// (old side, new side): removed words struck through on the old side, added words bold on
// the new side.
std::pair<QString, QString> side_by_side_diff_html(const QString& old_text, const QString& new_text);
QString diff_html(const QString& old_text, const QString& new_text);

}  // namespace orvel
