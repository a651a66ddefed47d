// libFuzzer target for the sensor timeline reader and the world that replays it. Any bytes must
// either give events that keep the reader's promises or an InputError; anything else (a crash, a
// sanitizer report, a broken promise) is a bug. See tools/fuzz.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "sim/base/input_error.hpp"
#include "sim/maps/timeline.hpp"
#include "sim/world/timeline_world.hpp"

namespace {

using dustwick::sim::SensorReadings;
using dustwick::sim::TimelineEvent;

const std::string kSource = "fuzz.timeline";

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "timeline_fuzzer: broken promise: %s\n", what);
  std::abort();
}

// The flags the world should report at `ms`, worked out the slow way: the latest event for each
// sensor at or before that moment.
SensorReadings expectedAt(const std::vector<TimelineEvent>& events, std::int64_t ms) {
  SensorReadings flags;
  for (const auto& e : events) {
    if (e.atMs > ms) break;
    switch (e.sensor) {
      case TimelineEvent::Sensor::Front:
        flags.front = e.on;
        break;
      case TimelineEvent::Sensor::Left:
        flags.left = e.on;
        break;
      case TimelineEvent::Sensor::Right:
        flags.right = e.on;
        break;
      case TimelineEvent::Sensor::Dust:
        flags.dust = e.on;
        break;
    }
  }
  return flags;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text{reinterpret_cast<const char*>(data), size};
  std::vector<TimelineEvent> events;
  try {
    events = dustwick::sim::parseTimeline(text, kSource);
  } catch (const dustwick::sim::InputError& e) {
    const std::string_view message = e.what();
    require(message.starts_with(kSource), "the message starts with the file name");
    require(message.find('\n') == std::string_view::npos, "the message is one line");
    return 0;
  }
  for (std::size_t i = 0; i < events.size(); ++i) {
    require(events[i].atMs >= 0, "times are not negative");
    require(i == 0 || events[i - 1].atMs <= events[i].atMs, "times never decrease");
  }

  // Ask at the start, just before and at an event in the middle, at the last event and after it:
  // the world only moves forward, so the moments must not decrease.
  std::vector<std::int64_t> moments{0};
  if (!events.empty()) {
    const std::int64_t middle = events[events.size() / 2].atMs;
    const std::int64_t last = events.back().atMs;
    if (middle > 0) moments.push_back(middle - 1);
    moments.insert(moments.end(), {middle, last, last + 1500});
  }
  dustwick::sim::TimelineWorld world{events};
  for (const std::int64_t ms : moments) {
    world.advance(0.5, 1, 1);  // nothing moves in a timeline; this must change nothing
    const SensorReadings got = world.sense(static_cast<double>(ms) / 1000.0);
    const SensorReadings want = expectedAt(events, ms);
    require(got.front == want.front && got.left == want.left && got.right == want.right &&
                got.dust == want.dust,
            "the sensors show the latest event at or before the moment asked");
  }
  return 0;
}
