/*
 * Parses numbers in one strict way with std::from_chars and formats them back for messages.
 * finiteNumber and unsignedNumber accept a text only when the number takes all of it.
 * leadingNumber reports how many characters a number takes, and formatClock and exactNumber turn
 * values into text.
 */
#include "sim/base/numbers.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace dustwick::sim {

std::optional<LeadingNumber> leadingNumber(std::string_view text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || text.empty()) return std::nullopt;
  return LeadingNumber{value, static_cast<std::size_t>(end - text.data())};
}

std::optional<double> finiteNumber(std::string_view text) {
  const auto number = leadingNumber(text);
  // "1.5m" parses as 1.5 with length 3, not 4, so it is refused, and "inf" parses but is not
  // finite.
  if (!number || number->length != text.size() || !std::isfinite(number->value)) {
    return std::nullopt;
  }
  return number->value;
}

std::optional<std::uint64_t> unsignedNumber(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::string formatClock(double seconds) {
  // The time is rounded to whole milliseconds before it is split, so 59.9996 s gives 60000 ms and
  // prints "00:01:00.000" rather than a field of 60.
  const auto ms = static_cast<long long>(std::llround(seconds * 1000));
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", ms / 3'600'000, ms / 60'000 % 60,
                ms / 1000 % 60, ms % 1000);
  return text;
}

std::string exactNumber(double value) {
  char text[32];
  const bool whole = value == std::floor(value) && std::abs(value) < 1e15;
  const auto [end, ec] =
      whole ? std::to_chars(text, text + sizeof text, value, std::chars_format::fixed)
            : std::to_chars(text, text + sizeof text, value);
  return ec == std::errc{} ? std::string(text, end) : std::string{"?"};
}

}  // namespace dustwick::sim
