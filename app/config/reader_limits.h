#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace orvel {

// The bounds every reader of outside bytes (settings, series and portable files, packages,
// imports, feedback) holds to. Each reader names the file in its own refusal.

// The deepest nesting of lists, maps or elements a reader follows. The studio's own files
// nest a handful of levels; past this a reader refuses the file before it recurses, so no
// file can run the stack out.
inline constexpr int max_nesting_depth = 256;

// True when the JSON text nests lists and maps no deeper than `limit`. One pass over the
// bytes, strings skipped, no recursion; it judges nesting only, not whether the text is JSON.
bool json_nesting_within(const char* begin, const char* end, int limit = max_nesting_depth);

// The same for a parsed value (nlohmann::json or ordered_json), walked without recursion.
template <class Json>
bool json_value_nesting_within(const Json& value, int limit = max_nesting_depth) {
    std::vector<std::pair<const Json*, int>> pending{{&value, 1}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (!node->is_structured()) continue;
        if (depth > limit) return false;
        for (const Json& child : *node) pending.emplace_back(&child, depth + 1);
    }
    return true;
}

}  // namespace orvel
