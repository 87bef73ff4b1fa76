#pragma once

// Bounds shared by every reader of outside bytes (imports, packages, settings, series files).
// A reader checks them before it recurses or allocates, and refuses past them with a Russian
// message that names the file.

namespace orvel {

// Elements (XML) or arrays and objects (JSON) open inside one another. Real documents stay
// far below this; the bound keeps a crafted file from exhausting the stack or the time.
constexpr int max_nesting_depth = 200;

}  // namespace orvel
