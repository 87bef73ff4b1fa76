/*
 * Counts open brackets in raw bytes, so a reader can refuse deep JSON before a recursive parser
 * meets it.
 */
#include "app/config/reader_limits.h"

namespace orvel {

bool json_nesting_within(const char* begin, const char* end, int limit) {
    int depth = 0;
    bool in_string = false;
    for (const char* p = begin; p < end; ++p) {
        const char c = *p;
        if (in_string) {
            // Steps over the escaped byte, so the quote in \" does not end the string.
            if (c == '\\') ++p;
            else if (c == '"') in_string = false;
            continue;
        }
        switch (c) {
        case '"':
            in_string = true;
            break;
        case '[':
        case '{':
            // With `limit` 2, "[[" passes and "[[[" fails.
            if (++depth > limit) return false;
            break;
        case ']':
        case '}':
            if (depth > 0) --depth;
            break;
        default:
            break;
        }
    }
    return true;
}

}  // namespace orvel
