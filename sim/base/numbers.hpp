#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dustwick::sim {

// Numbers read from files and the command line, in one way everywhere: plain decimal or
// exponent notation as std::from_chars reads it, no leading '+', no spaces, no unit, and nothing
// that is not a finite number. Each caller words its own message, naming the place at fault.

// `text`, all of it, as a finite number; none if any of it is not, or it is empty.
std::optional<double> finiteNumber(std::string_view text);

// `text`, all of it, as a whole number from 0 to 2^64 - 1; none otherwise.
std::optional<std::uint64_t> unsignedNumber(std::string_view text);

// The number at the start of `text` and how many characters it takes, for a reader that points
// at what follows it; none if `text` does not start with a number. Unlike finiteNumber, "inf"
// and "nan" are numbers here: the caller's range check refuses them.
struct LeadingNumber {
  double value = 0;
  std::size_t length = 0;
};
std::optional<LeadingNumber> leadingNumber(std::string_view text);

// "HH:MM:SS.mmm" for a time in seconds, as the trace and every message show a run's times.
std::string formatClock(double seconds);

// `value` as the shortest text that reads back as the same double, whole numbers in full
// ("1000000", not "1e+06").
std::string exactNumber(double value);

}  // namespace dustwick::sim
