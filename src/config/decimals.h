#pragma once
// How many decimals a value may be shown with: the catalogue refuses a unit that asks for
// more, and the value formatter clamps to it. Here, below both, so neither reaches up.

namespace orvalis {

inline constexpr int MAX_DECIMALS = 20;

} // namespace orvalis
