#include "sim/base/nearest_name.hpp"

#include <algorithm>

namespace dustwick::sim {

namespace {

// Beyond this a suggestion is more likely another word than a slip of the fingers.
constexpr std::size_t kMaxEdits = 2;

// Of two names equally near, a slip is likelier late in a word than at its start.
std::size_t sharedStart(std::string_view a, std::string_view b) {
  std::size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

}  // namespace

std::size_t editDistance(std::string_view a, std::string_view b) {
  // Three rows of the table of distances between prefixes are enough for a swap of neighbours.
  std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t substitute = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitute});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        current[j] = std::min(current[j], before[j - 2] + 1);
      }
    }
    before.swap(previous);
    previous.swap(current);
  }
  return previous[b.size()];
}

std::optional<std::string> nearestName(std::string_view given,
                                       const std::vector<std::string>& names) {
  if (std::find(names.begin(), names.end(), given) != names.end()) return std::nullopt;
  std::optional<std::string> nearest;
  std::size_t best = kMaxEdits + 1, bestStart = 0;
  for (const auto& name : names) {
    const std::size_t edits = editDistance(given, name);
    const std::size_t start = sharedStart(given, name);
    const bool nearer = edits < best || (edits == best && start > bestStart);
    if (nearer && edits <= kMaxEdits && 2 * edits < given.size()) {
      best = edits;
      bestStart = start;
      nearest = name;
    }
  }
  return nearest;
}

}  // namespace dustwick::sim
