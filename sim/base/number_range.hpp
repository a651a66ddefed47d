#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dustwick::sim {

// What a number given from outside may be. The limits keep every quantity derived from it (grid
// margins, step counts) far from overflow; none is near a sensible value.
struct NumberRange {
  const char* unit;  // as written after a value: "m", "m/s", "" for none
  double low;
  bool aboveLow;  // the value must exceed `low` rather than reach it
  double high;
  bool whole = false;

  bool admits(double value) const;
  // `text`, all of it, as a number in the range; none otherwise.
  std::optional<double> read(std::string_view text) const;
  // What the value must be, for a message: "a number above 0 m and at most 5 m".
  std::string describe() const;
};

// The three kinds of range, named as their messages read.
constexpr NumberRange numbersAbove(double low, double high, const char* unit = "") {
  return {unit, low, true, high};
}
constexpr NumberRange numbersFrom(double low, double high, const char* unit = "") {
  return {unit, low, false, high};
}
constexpr NumberRange wholeNumbersFrom(double low, double high, const char* unit = "") {
  return {unit, low, false, high, true};
}

}  // namespace dustwick::sim
