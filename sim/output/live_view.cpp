#include "sim/output/live_view.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "sim/base/interrupt.hpp"
#include "sim/base/utf8.hpp"
#include "sim/output/report.hpp"
#include "sim/run/simulation.hpp"

namespace dustwick::sim {

namespace {

using namespace std::chrono_literals;

constexpr const char* kEnter = "\x1b[?1049h\x1b[?25l\x1b[2J";  // alternate screen, cursor hidden
constexpr std::string_view kLeave = "\x1b[?25h\x1b[?1049l";

// More often than this a terminal only burns CPU without anyone seeing the difference.
constexpr Clock::duration kFrameInterval =
    std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 30));
// Sleeping for less than this costs more in wake-up jitter than it gains in smoothness; the
// remainder is carried to a later step because the target is absolute.
constexpr Clock::duration kMinSleep = 1ms;
// A long wait (a slow --speed) is slept in slices of this, looking for Ctrl-C between them, so
// that the stop it asks for comes at once and not at the end of the step's wait.
constexpr Clock::duration kInterruptCheck = 50ms;
// Further behind than this (a slow machine, a suspended process) the view gives up catching up
// instead of racing through the backlog.
constexpr Clock::duration kMaxLag = 250ms;

constexpr int kFallbackColumns = 80;
constexpr int kFallbackRows = 24;
constexpr int kPanelMinWidth = 34;
constexpr int kGap = 2;                  // between the room and the panel
constexpr std::size_t kKeptLines = 500;  // more than any terminal is tall

// Terminal columns a code point takes: Hangul and CJK (the controller reports in Korean) take two,
// combining marks none. Close enough to wcwidth without depending on the locale.
int codePointWidth(char32_t c) {
  if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x1160 && c <= 0x11FF) ||
      (c >= 0x200B && c <= 0x200F) || (c >= 0xFE00 && c <= 0xFE0F)) {
    return 0;
  }
  const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
                    (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
                    (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
                    (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                    (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                    (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
                    (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
  return wide ? 2 : 1;
}

// The longest prefix of `text` that fits in `width` terminal columns, with every control
// character and broken byte replaced: a stray escape in a report line must not move the cursor.
std::string fitted(std::string_view text, int width) {
  std::string result;
  int used = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Char c = utf8CharAt(text, pos);
    std::string_view piece = c.bytes;
    if (!c.wellFormed) {
      piece = "?";
    } else if (c.codePoint < 0x20 || (c.codePoint >= 0x7F && c.codePoint < 0xA0)) {
      piece = " ";
    }
    const int w = c.bytes.size() == 1 ? 1 : codePointWidth(c.codePoint);
    if (used + w > width) break;
    result += piece;
    used += w;
    pos += c.bytes.size();
  }
  return result;
}

std::string withDecimals(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::pair<int, int> terminalSize(const std::ostream& out) {
  // Only std::cout is known to reach file descriptor 1; any other stream (a test's) gets the
  // classic size, which keeps those runs independent of the terminal they are started from.
  if (&out == &std::cout) {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      return {ws.ws_col, ws.ws_row};
    }
  }
  return {kFallbackColumns, kFallbackRows};
}

// One write(2) for the whole frame: the terminal then never shows half of one frame over the
// last. Retries after a signal or a short write.
void writeWhole(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

struct ReportLine {
  double time;
  std::string text;
};

}  // namespace

bool isTerminal(int fd) {
  return isatty(fd) == 1;
}

struct LiveView::State {
  State(std::ostream& o, double s, std::shared_ptr<Clock> c)
      : out{o}, speed{s}, clock{std::move(c)} {}

  std::ostream& out;
  double speed;
  std::shared_ptr<Clock> clock;

  bool active = false;

  // Pacing: the wall time at which the simulated time `simStart` was shown.
  Clock::time_point wallStart{};
  double simStart = 0;
  Clock::time_point lastCheck{};  // when step() last looked for a change

  // Layout, worked out again when the terminal changes size.
  int columns = 0;
  int rows = 0;
  int scale = 1;  // one character shows scale x 2 * scale cells
  int roomColumns = 0;
  int roomRows = 0;
  // Per character of the room: '#', '%' or ' ' where that never changes, 0 for floor.

  std::string shownRoom;  // what the last frame showed, one char per room character
  bool linesChanged = false;
  std::deque<ReportLine> lines;

  // The moment a frame shows: the world's floor as it stood at begin(), brought up to that moment
  // by the covered cells and dust falls of every step before it (per map cell, row-major), and
  // the robot then.
  std::vector<FloorCell> floor;
  int floorColumns = 0;
  Pose pose;
  double time = 0;      // [s]
  double coverage = 0;  // [0..1]

  void layOut(const RoomMap& map, int termColumns, int termRows);
  void takeFloor(const RoomWorld& world);
  void showStep(const RoomWorld& world, const StepRecord& step, std::size_t& covered,
                std::size_t& dust);
  std::string room(const RoomMap& map) const;
  std::string frame(const RoomMap& map, const std::string& roomChars) const;
  void emit(const std::string& bytes);
  void drawIfChanged(const RoomMap& map);
  void pace();
  void sleepUntil(Clock::time_point target, Clock::time_point now);
};

void LiveView::State::layOut(const RoomMap& map, int termColumns, int termRows) {
  columns = termColumns;
  rows = termRows;
  // The room gets what the panel leaves; a character is about twice as tall as wide, hence the
  // k x 2k cells per character (as in the summary's picture).
  const int maxWidth = std::max(1, columns - kGap - kPanelMinWidth);
  const int maxHeight = std::max(1, rows);
  scale = 1;
  while ((map.columns + scale - 1) / scale > maxWidth ||
         (map.rows + 2 * scale - 1) / (2 * scale) > maxHeight) {
    ++scale;
  }
  roomColumns = (map.columns + scale - 1) / scale;
  roomRows = (map.rows + 2 * scale - 1) / (2 * scale);

  shownRoom.clear();  // forces the next frame
}

void LiveView::State::takeFloor(const RoomWorld& world) {
  const RoomMap& map = world.map();
  floorColumns = map.columns;
  floor.clear();
  for (int r = 0; r < map.rows; ++r) {
    for (int c = 0; c < map.columns; ++c) {
      floor.push_back({world.isReachable(c, r), world.isCovered(c, r), world.dustAt(c, r)});
    }
  }
  pose = world.pose();
  time = world.counters().time;
  coverage = world.counters().coverage();
}

// Brings the shown moment up to the end of `step`: the cells covered and the dust taken since
// the events at `covered` and `dust`, which move on past them.
void LiveView::State::showStep(const RoomWorld& world, const StepRecord& step, std::size_t& covered,
                               std::size_t& dust) {
  const StepEvents& events = world.events();
  const auto at = [&](int column, int row) -> FloorCell& {
    return floor[static_cast<std::size_t>(row) * static_cast<std::size_t>(floorColumns) +
                 static_cast<std::size_t>(column)];
  };
  for (; covered < step.coveredEnd; ++covered) {
    at(events.covered[covered].column, events.covered[covered].row).covered = true;
  }
  for (; dust < step.dustEnd; ++dust) {
    at(events.dust[dust].column, events.dust[dust].row).dust = events.dust[dust].after;
  }
  pose = step.pose;
  time = step.counters.time;
  coverage = step.counters.coverage();
}

std::string LiveView::State::room(const RoomMap& map) const {
  std::string chars = roomCharacters(map, scale, [&](int column, int row) {
    return floor[static_cast<std::size_t>(row) * static_cast<std::size_t>(floorColumns) +
                 static_cast<std::size_t>(column)];
  });
  const Pose& p = pose;
  const int rc = static_cast<int>(std::floor(p.x / map.cellSize)) / scale;
  const int rr = static_cast<int>(std::floor(p.y / map.cellSize)) / (2 * scale);
  if (rc >= 0 && rc < roomColumns && rr >= 0 && rr < roomRows) {
    chars[static_cast<std::size_t>(rr * roomColumns + rc)] = headingArrow(p.heading);
  }
  return chars;
}

std::string LiveView::State::frame(const RoomMap& map, const std::string& roomChars) const {
  char speedText[48];
  std::snprintf(speedText, sizeof speedText, "%gx real time", speed);
  std::vector<std::string> panel = {
      map.name,
      "time      " + formatClock(time),
      std::string{"speed     "} + speedText,
      "coverage  " + withDecimals(100 * coverage, 1) + " %",
      "# wall  % furniture  : * dust",
      ". covered  - not  ^ > v < robot",
      "one character: " + std::to_string(scale) + " x " + std::to_string(2 * scale) + " cells",
      "Ctrl-C ends the run",
      "",
  };
  // The newest report lines fill the rest, the newest at the bottom.
  const auto free = static_cast<std::size_t>(std::max(0, rows - static_cast<int>(panel.size())));
  const std::size_t shown = std::min(free, lines.size());
  for (std::size_t i = lines.size() - shown; i < lines.size(); ++i) {
    panel.push_back(formatClock(lines[i].time) + ' ' + lines[i].text);
  }

  // The last column stays empty: writing there makes some terminals wrap or scroll.
  const int panelColumn = roomColumns + kGap;
  const int panelWidth = std::max(0, columns - 1 - panelColumn);
  std::string bytes = "\x1b[H";
  for (int r = 0; r < rows; ++r) {
    bytes += "\x1b[" + std::to_string(r + 1) + ";1H";
    std::string text;
    if (r < roomRows) {
      text.assign(roomChars, static_cast<std::size_t>(r * roomColumns),
                  static_cast<std::size_t>(roomColumns));
    }
    if (static_cast<std::size_t>(r) < panel.size() && panelWidth > 0) {
      text.resize(static_cast<std::size_t>(panelColumn), ' ');
      text += fitted(panel[static_cast<std::size_t>(r)], panelWidth);
    } else if (static_cast<int>(text.size()) > columns - 1) {
      text.resize(static_cast<std::size_t>(std::max(0, columns - 1)));
    }
    bytes += text;
    bytes += "\x1b[K";
  }
  return bytes;
}

void LiveView::State::emit(const std::string& bytes) {
  if (&out == &std::cout) {
    out.flush();
    writeWhole(STDOUT_FILENO, bytes);
  } else {
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
  }
}

void LiveView::State::drawIfChanged(const RoomMap& map) {
  std::string prefix;
  const auto [termColumns, termRows] = terminalSize(out);
  if (termColumns != columns || termRows != rows) {
    layOut(map, termColumns, termRows);
    prefix = "\x1b[2J";  // a new size leaves old text where the new layout has none
  }
  std::string roomChars = room(map);
  if (prefix.empty() && !linesChanged && roomChars == shownRoom) return;
  emit(prefix + frame(map, roomChars));
  shownRoom = std::move(roomChars);
  linesChanged = false;
}

void LiveView::State::pace() {
  const double ahead = (time - simStart) / speed;
  const Clock::time_point target =
      wallStart + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(ahead));
  const Clock::time_point now = clock->now();
  if (target - now >= kMinSleep) {
    sleepUntil(target, now);
  } else if (now - target > kMaxLag) {
    wallStart += now - target;
  }
}

void LiveView::State::sleepUntil(Clock::time_point target, Clock::time_point now) {
  while (target - now >= kMinSleep && interruptSignal() == 0) {
    clock->sleepFor(std::min(target - now, kInterruptCheck));
    now = clock->now();
  }
}

LiveView::LiveView(std::ostream& out, double speed, std::shared_ptr<Clock> wallClock)
    : state_{std::make_unique<State>(out, speed, std::move(wallClock))} {
  if (!(speed > 0) || !std::isfinite(speed)) {
    throw std::invalid_argument{"the live view's speed must be a positive number"};
  }
  if (!state_->clock) throw std::invalid_argument{"the live view needs a clock"};
}

LiveView::~LiveView() {
  try {
    end();
  } catch (...) {
    // A destructor runs during unwinding too; the terminal is lost either way then.
  }
}

void LiveView::begin(RoomWorld& world) {
  State& s = *state_;
  if (s.active) end();
  // Only the real terminal can be put back from a signal handler, by its file descriptor.
  if (&s.out == &std::cout) setTerminalRestore(STDOUT_FILENO, kLeave);
  s.active = true;

  // Every step, with what it did to the floor, to be shown one after another.
  RecordedEvents wanted = world.recordedEvents();
  wanted.steps = wanted.cells = true;
  world.recordEvents(wanted);
  s.takeFloor(world);

  s.lines.clear();
  s.linesChanged = false;
  s.simStart = s.time;
  s.wallStart = s.clock->now();
  s.lastCheck = s.wallStart;

  const auto [termColumns, termRows] = terminalSize(s.out);
  s.layOut(world.map(), termColumns, termRows);
  std::string roomChars = s.room(world.map());
  s.emit(kEnter + s.frame(world.map(), roomChars));
  s.shownRoom = std::move(roomChars);
}

void LiveView::advanced(const RoomWorld& world) {
  State& s = *state_;
  if (!s.active) return;
  std::size_t covered = 0, dust = 0;
  for (const StepRecord& step : world.events().steps) {
    s.showStep(world, step, covered, dust);
    // Once Ctrl-C is pressed the rest of the run is only waited for, so it goes at full speed.
    if (interruptSignal() == 0) s.pace();
    const Clock::time_point now = s.clock->now();
    if (now - s.lastCheck < kFrameInterval) continue;
    s.lastCheck = now;
    s.drawIfChanged(world.map());
  }
}

void LiveView::line(double time, std::string_view text) {
  State& s = *state_;
  s.lines.push_back({time, std::string{text}});
  if (s.lines.size() > kKeptLines) s.lines.pop_front();
  s.linesChanged = true;
}

void LiveView::end() {
  State& s = *state_;
  if (!s.active) return;
  s.active = false;
  s.emit(std::string{kLeave});
  if (&s.out == &std::cout) clearTerminalRestore();
}

}  // namespace dustwick::sim
