/*
 * Turns a fault given as text into a SensorFault and applies a list of them to sensor readings.
 * parseFault splits the text at the first '@' into the SENSOR:MODE part and an optional time
 * window, and checks each piece. Any bad piece throws an InputError that quotes the whole text.
 * FaultInjector goes through its faults in list order for each query, so a later fault on the same
 * sensor acts on what earlier ones left. A random number is drawn only for flicker faults active
 * at that time.
 */
#include "sim/world/faults.hpp"

#include <cmath>

#include "sim/base/input_error.hpp"
#include "sim/base/numbers.hpp"
#include "sim/base/utf8.hpp"

namespace dustwick::sim {

namespace {

// `given` may come in any encoding, and `what` may quote parts of it. The message starts with the
// fault as given, the place at fault; whoever took it in says where it came from.
[[noreturn]] void fail(std::string_view given, const std::string& what) {
  // The whole message is made valid UTF-8 after quoting, because `given` may carry bytes in any
  // encoding.
  throw InputError{validUtf8("'" + std::string{given} + "': " + what)};
}

double number(std::string_view given, std::string_view text, const char* what) {
  const std::optional<double> value = finiteNumber(text);
  if (!value) fail(given, std::string{"expected "} + what + ", got '" + std::string{text} + "'");
  return *value;
}

}  // namespace

SensorFault parseFault(std::string_view given) {
  SensorFault fault;
  fault.text = validUtf8(given);
  std::string_view rest = given;
  std::string_view window;
  if (const auto at = rest.find('@'); at != std::string_view::npos) {
    window = rest.substr(at + 1);
    rest = rest.substr(0, at);
  }
  // The split is at the first colon, so the mode may hold more colons: "dust:flicker:0.2" gives
  // sensor "dust" and mode "flicker:0.2".
  const auto colon = rest.find(':');
  if (colon == std::string_view::npos) fail(given, "expected SENSOR:MODE, such as front:stuck");
  const std::string_view sensor = rest.substr(0, colon);
  std::string_view mode = rest.substr(colon + 1);
  const auto id = sensorNamed(sensor);
  if (!id) fail(given, "unknown sensor '" + std::string{sensor} + "' (front, left, right or dust)");
  fault.sensor = *id;

  if (mode == "off") {
    fault.mode = SensorFault::Mode::Off;
  } else if (mode == "stuck") {
    fault.mode = SensorFault::Mode::Stuck;
  } else if (mode.starts_with("flicker:")) {
    fault.mode = SensorFault::Mode::Flicker;
    // Index 8 skips the eight characters of "flicker:".
    fault.probability = number(given, mode.substr(8), "a probability");
    if (fault.probability < 0 || fault.probability > 1) {
      fail(given, "the flicker probability must lie between 0 and 1");
    }
  } else {
    fail(given, "unknown mode '" + std::string{mode} + "' (off, stuck or flicker:P)");
  }

  // This tests `given` rather than `window`, so "front:stuck@" with an empty window still fails as
  // a missing start time.
  if (given.find('@') != std::string_view::npos) {
    // A window is FROM or FROM-TO, so a leading '-' can only be a negative start.
    if (window.starts_with('-')) fail(given, "the start time must not be negative");
    const auto dash = window.find('-');
    // With no dash, substr(0, npos) is the whole window and `to` stays infinite: "10-70.5" gives
    // [10, 70.5), "60" gives [60, inf).
    fault.from = number(given, window.substr(0, dash), "a start time in seconds");
    if (dash != std::string_view::npos) {
      fault.to = number(given, window.substr(dash + 1), "an end time in seconds");
    }
    if (fault.from < 0) fail(given, "the start time must not be negative");
    if (fault.to <= fault.from) fail(given, "the end time must come after the start time");
  }
  return fault;
}

FaultInjector::FaultInjector(std::vector<SensorFault> faults, std::uint64_t seed)
    : faults_{std::move(faults)}, random_{seed} {}

void FaultInjector::apply(double time, SensorReadings& readings) {
  for (const auto& fault : faults_) {
    if (!fault.activeAt(time)) continue;
    bool& value = readingOf(readings, fault.sensor);
    switch (fault.mode) {
      case SensorFault::Mode::Off:
        value = false;
        break;
      case SensorFault::Mode::Stuck:
        value = true;
        break;
      case SensorFault::Mode::Flicker:
        // A flicker flips whatever value earlier faults in the list have already set.
        if (random_.uniform() < fault.probability) value = !value;
        break;
    }
  }
}

}  // namespace dustwick::sim
