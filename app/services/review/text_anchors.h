#pragma once

#include <QString>

#include <optional>

namespace orvel {

// Where a review item's quoted fragment stands in a scene's plain text: UTF-16 offsets,
// 0 <= start < end <= text length, end - start == quote length.
struct TextAnchor {
    qint64 start = -1;
    qint64 end = -1;
    bool operator==(const TextAnchor&) const = default;
};

// Re-finds a quoted fragment after the text changed. The stored range wins while it lies
// in the text and holds the quote exactly; otherwise, of the non-overlapping exact
// occurrences of the quote (scanned from the start), the one nearest to the stored start,
// the earlier on a tie, or the first when `start` is negative. Nothing when the quote is
// empty or no longer occurs. No state, no store: callers write moved anchors back.
// Bounded work: for a quote that cannot overlap itself, one search back and one forward from
// the stored start, however often the quote occurs before it.
std::optional<TextAnchor> resolve_text_anchor(const QString& text, const QString& quote, qint64 start = -1,
                                              qint64 end = -1);

}  // namespace orvel
