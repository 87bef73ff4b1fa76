#include "app/services/review/text_anchors.h"

#include <cstdlib>

namespace orvel {

std::optional<TextAnchor> resolve_text_anchor(const QString& text, const QString& quote, qint64 start, qint64 end) {
    if (quote.isEmpty()) return std::nullopt;
    const qint64 length = text.size();
    if (start >= 0 && start < end && end <= length &&
        QStringView(text).mid(start, end - start) == QStringView(quote))
        return TextAnchor{start, end};

    const qint64 size = quote.size();
    std::optional<qint64> best;
    qint64 best_distance = 0;
    for (qint64 at = text.indexOf(quote, 0, Qt::CaseSensitive); at >= 0;
         at = text.indexOf(quote, at + size, Qt::CaseSensitive)) {
        // Occurrences come in text order, so on a tie the earlier one is already held.
        const qint64 reference = start >= 0 ? start : at;
        const qint64 distance = std::llabs(at - reference);
        if (!best || distance < best_distance) {
            best = at;
            best_distance = distance;
        }
        if (start < 0 || at >= start) break;  // later occurrences only move away
    }
    if (!best) return std::nullopt;
    return TextAnchor{*best, *best + size};
}

}  // namespace orvel
