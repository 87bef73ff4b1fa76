#pragma once

#include <QString>
#include <QStringView>

// The rules the browser review page and the feedback reader share for the texts an editor
// types: how long each may be and which white space a trim cuts. The page's script holds the
// same numbers and the same character class; a test compares them.

namespace orvel::review {

// The page's own field limits (maxlength of its inputs), in UTF-16 units as the page counts.
constexpr qsizetype MAX_REVIEWER_NAME = 80;
constexpr qsizetype MAX_REVIEW_ROUND = 80;
constexpr qsizetype MAX_COMMENT = 4000;
constexpr qsizetype MAX_REPLACEMENT = 8000;
constexpr qsizetype MAX_NOTE = 4000;
// An item's author is the reviewer's name the page wrote into it.
constexpr qsizetype MAX_AUTHOR = MAX_REVIEWER_NAME;
// Fields the page makes itself (ids, a time stamp) and the place it names ("chapter / scene"):
// far longer than the page ever writes, short enough to lay out at once.
constexpr qsizetype MAX_ITEM_ID = 200;
constexpr qsizetype MAX_LOCATION = 1000;

// White space a trim cuts, on the page and in the reader alike: JavaScript's white space and
// line terminators together with U+0085 (NEL), which Qt counts as space and JavaScript not.
bool is_review_space(char16_t unit);
QString review_trimmed(QStringView text);
// The same set as a JavaScript regular-expression class, exactly as the page writes it.
inline constexpr char16_t REVIEW_SPACE_CLASS[] =
    uR"([\t\n\v\f\r \u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff])";

// True when the text holds a surrogate code unit without its partner: such a text cannot be
// stored as it came (UTF-8 has no form for it).
bool has_lone_surrogate(QStringView text);

// `text` cut to at most `limit` units, never inside a surrogate pair.
QString cut_to(const QString& text, qsizetype limit);

}  // namespace orvel::review
