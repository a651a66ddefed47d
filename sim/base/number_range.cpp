/*
 * Reads and words limits on numbers given from outside: read parses the whole text with
 * finiteNumber and then checks it with admits, and describe words the range for messages through
 * exactNumber.
 */
#include "sim/base/number_range.hpp"

#include <cmath>

#include "sim/base/numbers.hpp"

namespace dustwick::sim {

namespace {

std::string withUnit(double value, const char* unit) {
  // An empty unit adds nothing, so "" gives "5" and "m" gives "5 m".
  return exactNumber(value) + (*unit ? std::string{" "} + unit : "");
}

}  // namespace

bool NumberRange::admits(double value) const {
  const bool kind = !whole || value == std::floor(value);
  return kind && (aboveLow ? value > low : value >= low) && value <= high;
}

std::optional<double> NumberRange::read(std::string_view text) const {
  const std::optional<double> value = finiteNumber(text);
  if (!value || !admits(*value)) return std::nullopt;
  return value;
}

std::string NumberRange::describe() const {
  const std::string kind = whole ? "a whole number" : "a number";
  if (aboveLow)
    return kind + " above " + withUnit(low, unit) + " and at most " + withUnit(high, unit);
  // Only the upper end carries the unit here, so numbersFrom(0, 5, "m") reads "a number from 0 to
  // 5 m".
  return kind + " from " + exactNumber(low) + " to " + withUnit(high, unit);
}

}  // namespace dustwick::sim
