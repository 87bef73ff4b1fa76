#include "app/services/review/text_anchors.h"

#include <algorithm>
#include <cstdlib>

namespace orvel {

namespace {

// How many overlapping occurrences the search steps back over to find one that the scan from
// the start must take. Only a quote that overlaps itself ("аа", "!!") in a run of repeats
// needs a step at all; past the bound the scan from the start decides, as the rule reads.
constexpr int MAX_STEPS_BACK = 64;

// The rule as it reads: the non-overlapping occurrences scanned from the start, the nearest
// to `reference`, the earlier on a tie.
std::optional<qint64> scanned_from_start(const QString& text, const QString& quote, qint64 reference) {
    const qint64 size = quote.size();
    std::optional<qint64> best;
    qint64 best_distance = 0;
    for (qint64 at = text.indexOf(quote, 0); at >= 0; at = text.indexOf(quote, at + size)) {
        const qint64 distance = std::llabs(at - reference);
        if (!best || distance < best_distance) {
            best = at;
            best_distance = distance;
        }
        if (at >= reference) break;  // later occurrences only move away
    }
    return best;
}

}  // namespace

std::optional<TextAnchor> resolve_text_anchor(const QString& text, const QString& quote, qint64 start, qint64 end) {
    if (quote.isEmpty()) return std::nullopt;
    const qint64 length = text.size();
    const qint64 size = quote.size();
    if (start >= 0 && start < end && end <= length &&
        QStringView(text).mid(start, end - start) == QStringView(quote))
        return TextAnchor{start, end};
    if (size > length) return std::nullopt;

    const auto anchored = [size](qint64 at) -> std::optional<TextAnchor> {
        if (at < 0) return std::nullopt;
        return TextAnchor{at, at + size};
    };
    if (start < 0) return anchored(text.indexOf(quote, 0));

    // The scan from the start takes every occurrence that no earlier occurrence overlaps, and
    // the ones it takes after such an occurrence follow from it alone. So the search goes back
    // from the reference to the nearest occurrence nothing overlaps from the left, then forward
    // through the taken ones past the reference: one search each way for a quote that cannot
    // overlap itself, instead of a walk over every occurrence from the start.
    qint64 taken = text.lastIndexOf(quote, std::min(start, length - size));
    // None starts at or before the reference: the first one after it is the nearest, and the
    // search goes on from there rather than over the same text again.
    if (taken < 0) return anchored(text.indexOf(quote, std::min(start, length - size) + 1));
    bool synchronised = false;
    for (int step = 0; step <= MAX_STEPS_BACK; ++step) {
        const qint64 previous = taken > 0 ? text.lastIndexOf(quote, taken - 1) : -1;
        if (previous < 0 || previous + size <= taken) {
            synchronised = true;
            break;
        }
        taken = previous;
    }
    if (!synchronised) return anchored(scanned_from_start(text, quote, start).value_or(-1));
    for (;;) {
        const qint64 next = text.indexOf(quote, taken + size);
        if (next < 0) return anchored(taken);
        if (next <= start) {
            taken = next;
            continue;
        }
        // `taken` is at or before the reference, `next` after it; the earlier wins a tie.
        return anchored(next - start < start - taken ? next : taken);
    }
}

}  // namespace orvel
