/*
 * Parses a timeline text into TimelineEvents, one per line that holds more than blanks and a '#'
 * comment. A LineParser walks a cursor over each line and reads, in order, a time, a sensor word
 * and "on" or "off". The time is read exactly as whole milliseconds. Each event must not come
 * earlier than the one before it, and the first fault throws InputError with the source, the line
 * and a column counted from 1. loadTimeline reads the file under a size cap and then parses it.
 */
#include "sim/maps/timeline.hpp"

#include <cmath>

#include "sim/base/input_error.hpp"
#include "sim/base/text_file.hpp"
#include "sim/base/utf8.hpp"

namespace dustwick::sim {

namespace {

// Cap on the bytes read from a timeline file: 16 << 20, that is 16 MiB.
constexpr std::size_t kMaxTimelineBytes = 16u << 20;
// Since whole seconds stop at this, the largest result is 10,000,000,999 ms, far inside int64_t.
constexpr std::int64_t kMaxSeconds = 10'000'000;  // far beyond any run, and far from overflow

// Holds a reference to source_, so the string passed in must outlive the parser. parseTimeline
// keeps shownSource alive for the whole loop.
class LineParser {
 public:
  LineParser(std::string_view line, const std::string& source, int number)
      : line_{line}, source_{source}, number_{number} {}

  // `at` is a 0-based byte offset into the line and is shown as column at + 1, so columns count
  // bytes, not characters.
  [[noreturn]] void fail(std::size_t at, const std::string& what) const {
    throw InputError{source_ + ":" + std::to_string(number_) + ":" + std::to_string(at + 1) + ": " +
                     what};
  }

  void skipSpaces() {
    while (pos_ < line_.size() && (line_[pos_] == ' ' || line_[pos_] == '\t')) ++pos_;
  }
  // Stops at the line's end or at '#', so an event may be followed by a comment.
  bool atEnd() {
    skipSpaces();
    return pos_ == line_.size() || line_[pos_] == '#';
  }
  // Returns the token and its start offset. A token ends at a blank or '#', so "on#x" yields "on",
  // and at the end of a line the token is empty.
  std::pair<std::string_view, std::size_t> word() {
    skipSpaces();
    const std::size_t start = pos_;
    while (pos_ < line_.size() && line_[pos_] != ' ' && line_[pos_] != '\t' && line_[pos_] != '#') {
      ++pos_;
    }
    return {line_.substr(start, pos_ - start), start};
  }

  // Seconds with up to three decimals, read exactly as whole milliseconds.
  std::int64_t milliseconds() {
    // Trace "2.5": whole 2, then fraction 5 with decimals 1, padded to 500, giving 2500 ms. "2."
    // gives 2000 ms and ".5" gives 500 ms.
    const auto [text, at] = word();
    std::int64_t whole = 0, fraction = 0;
    std::size_t i = 0, digits = 0, decimals = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++digits) {
      whole = whole * 10 + (text[i] - '0');
      // Checked after each digit, so `whole` can never grow far enough to overflow.
      if (whole > kMaxSeconds) fail(at, "the time is too large");
    }
    if (i < text.size() && text[i] == '.') {
      for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        // The column points at the fourth decimal.
        if (++decimals > 3) fail(at + i, "times have at most three decimals (milliseconds)");
        fraction = fraction * 10 + (text[i] - '0');
      }
    }
    // Catches an empty token and forms such as "-1" or ".".
    if (digits == 0 && decimals == 0) fail(at, "expected a time in seconds, such as 2.5");
    // Rejects trailing text such as "2.5s" or "1.2.3" at its first stray character.
    if (i != text.size()) fail(at + i, "unexpected character in the time");
    while (decimals++ < 3) fraction *= 10;
    return whole * 1000 + fraction;
  }

 private:
  std::string_view line_;
  const std::string& source_;
  int number_;
  std::size_t pos_ = 0;
};

}  // namespace

std::vector<TimelineEvent> parseTimeline(std::string_view text, const std::string& source) {
  // Messages are UTF-8 whatever the file name's encoding. A byte-order mark before the first line
  // is an editor's habit, not an event; columns count from after it.
  const std::string shownSource = validUtf8(source);
  std::vector<TimelineEvent> events;
  int number = 0;
  // `number` counts every line, blank ones included, so the line numbers in messages match the
  // file.
  for (const std::string_view line : splitLines(withoutByteOrderMark(text))) {
    ++number;
    LineParser p{line, shownSource, number};
    if (p.atEnd()) continue;

    TimelineEvent event;
    event.atMs = p.milliseconds();
    // Equal times are allowed; only a strictly earlier time fails, and the fault is reported at
    // column 1.
    if (!events.empty() && event.atMs < events.back().atMs) {
      p.fail(0, "the time goes back (events must be in time order)");
    }
    const auto [sensor, sensorAt] = p.word();
    const auto id = sensorNamed(sensor);
    // An empty result from sensorNamed means the word names no sensor.
    if (!id) p.fail(sensorAt, "expected a sensor: front, left, right or dust");
    event.sensor = *id;
    const auto [state, stateAt] = p.word();
    if (state == "on")
      event.on = true;
    else if (state == "off")
      event.on = false;
    else
      p.fail(stateAt, "expected 'on' or 'off'");
    // Calling word() here yields the start of the leftover text, which is used for the column.
    if (!p.atEnd()) p.fail(p.word().second, "unexpected text after the event");
    events.push_back(event);
  }
  return events;
}

std::vector<TimelineEvent> loadTimeline(const std::string& path) {
  return parseTimeline(readTextFile(path, kMaxTimelineBytes), path);
}

}  // namespace dustwick::sim
