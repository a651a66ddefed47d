#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dustwick::sim {

// Single-character edits (insert, delete, substitute, swap two neighbours) that turn `a` into `b`.
std::size_t editDistance(std::string_view a, std::string_view b);

// The name among `names` that `given` most likely mistypes: the nearest by editDistance, of equals
// the one that starts with more of `given`, then the first; and only when it is at most two edits
// away and fewer than half of `given` changed.
// None when `given` is one of `names`, or nothing is that near.
std::optional<std::string> nearestName(std::string_view given,
                                       const std::vector<std::string>& names);

}  // namespace dustwick::sim
