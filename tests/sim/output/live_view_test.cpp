#include "sim/output/live_view.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "actuators/cleaner.hpp"
#include "actuators/motors.hpp"
#include "sim/base/interrupt.hpp"
#include "sim/base/output_file.hpp"
#include "sim/maps/room_map.hpp"
#include "support/process.hpp"
#include "support/tmux.hpp"

namespace dustwick::sim {
namespace {

using dustwick::testing::readFile;
using dustwick::testing::shellQuoted;
using dustwick::testing::TemporaryDirectory;
using dustwick::testing::Tmux;
using dustwick::testing::waitFor;

using namespace std::chrono_literals;

// A wall clock that only moves when slept on, and remembers for how long.
class FakeWallClock final : public Clock {
 public:
  time_point now() override { return now_; }
  void sleepFor(duration d) override {
    sleeps.push_back(d);
    now_ += d;
    if (afterSleep) afterSleep();
  }
  double slept() const {
    duration total{};
    for (auto d : sleeps) total += d;
    return std::chrono::duration<double>(total).count();
  }

  std::vector<duration> sleeps;
  std::function<void()> afterSleep;  // what happens in the world while the view sleeps

 private:
  time_point now_{std::chrono::hours{1}};
};

// What a terminal shows after the view's bytes: just enough of a VT100 for the sequences a
// frame may use. Anything else (a newline, an unknown sequence, text past the right edge) is a
// failure, because on a real terminal it would scroll or smear the picture.
class Screen {
 public:
  Screen(int columns, int rows)
      : columns_{columns}, rows_{rows}, normal_{blank()}, shown_{blank()} {}

  void feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1b) {
        i = escape(bytes, i);
      } else if (b < 0x20 || b == 0x7f) {
        ADD_FAILURE() << "control byte " << int{b} << " at " << i;
        ++i;
      } else {
        const std::size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        // Hangul syllables (the controller's language) are two columns wide on a terminal.
        const bool wide = len == 3 && bytes.substr(i, len) >= "\xEA\xB0\x80" &&
                          bytes.substr(i, len) <= "\xED\x9E\xA3";
        put(std::string{bytes.substr(i, len)}, wide ? 2 : 1);
        i += len;
      }
    }
  }

  // Row `r` (from 0) as text, trailing blanks removed.
  std::string row(int r) const {
    std::string text;
    for (const auto& glyph : shown_[static_cast<std::size_t>(r)]) text += glyph;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  const std::string& at(int r, int c) const {
    return shown_[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
  }
  // The first row that contains `text`, or -1.
  int find(std::string_view text) const {
    for (int r = 0; r < rows_; ++r) {
      if (row(r).find(text) != std::string::npos) return r;
    }
    return -1;
  }
  bool blankScreen() const {
    for (int r = 0; r < rows_; ++r) {
      if (!row(r).empty()) return false;
    }
    return true;
  }

  bool alternate = false;
  bool cursorVisible = true;
  int frames = 0;  // cursor-home sequences: every frame starts with one

 private:
  using Grid = std::vector<std::vector<std::string>>;

  Grid blank() const {
    return Grid(static_cast<std::size_t>(rows_),
                std::vector<std::string>(static_cast<std::size_t>(columns_), " "));
  }

  void put(std::string glyph, int width) {
    if (column_ + width > columns_) {
      ADD_FAILURE() << "text past the right edge in row " << row_ << ": " << glyph;
      return;
    }
    auto& line = shown_[static_cast<std::size_t>(row_)];
    line[static_cast<std::size_t>(column_++)] = std::move(glyph);
    if (width == 2) line[static_cast<std::size_t>(column_++)] = "";
  }

  std::size_t escape(std::string_view bytes, std::size_t i) {
    if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
      ADD_FAILURE() << "escape without '[' at " << i;
      return i + 1;
    }
    std::size_t j = i + 2;
    const bool privateMode = j < bytes.size() && bytes[j] == '?';
    if (privateMode) ++j;
    std::vector<int> params{0};
    for (; j < bytes.size() &&
           (std::isdigit(static_cast<unsigned char>(bytes[j])) || bytes[j] == ';');
         ++j) {
      if (bytes[j] == ';')
        params.push_back(0);
      else
        params.back() = params.back() * 10 + (bytes[j] - '0');
    }
    if (j >= bytes.size()) {
      ADD_FAILURE() << "unfinished escape at " << i;
      return j;
    }
    const char final = bytes[j];
    const std::string_view sequence = bytes.substr(i, j + 1 - i);
    if (privateMode && (final == 'h' || final == 'l') && params.size() == 1) {
      const bool on = final == 'h';
      if (params[0] == 25) {
        cursorVisible = on;
      } else if (params[0] == 1049 && on != alternate) {
        // Like xterm: the normal screen is kept aside and comes back unchanged.
        if (on) {
          normal_ = shown_;
          shown_ = blank();
        } else {
          shown_ = normal_;
        }
        alternate = on;
      } else if (params[0] != 1049) {
        ADD_FAILURE() << "unexpected mode " << sequence.substr(1);
      }
    } else if (!privateMode && final == 'H' && params.size() <= 2) {
      if (sequence == "\x1b[H") ++frames;
      row_ = std::max(1, params[0]) - 1;
      column_ = params.size() == 2 ? std::max(1, params[1]) - 1 : 0;
      if (row_ >= rows_ || column_ >= columns_) {
        ADD_FAILURE() << "cursor moved off the screen: " << sequence.substr(1);
        row_ = column_ = 0;
      }
    } else if (!privateMode && final == 'K' && params == std::vector<int>{0}) {
      for (int c = column_; c < columns_; ++c) {
        shown_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(c)] = " ";
      }
    } else if (!privateMode && final == 'J' && params == std::vector<int>{2}) {
      shown_ = blank();
    } else {
      ADD_FAILURE() << "unexpected sequence " << sequence.substr(1);
    }
    return j + 1;
  }

  int columns_;
  int rows_;
  Grid normal_;
  Grid shown_;
  int row_ = 0;
  int column_ = 0;
};

// 20 x 10 cells of 10 cm: 20 x 5 characters, small enough for any layout of the 80 x 24 screen
// the view assumes for a stream that is not the terminal.
constexpr const char* kRoom =
    "@cell 0.1\n"
    "####################\n"
    "#..................#\n"
    "#..................#\n"
    "#..................#\n"
    "#......>...........#\n"
    "#..................#\n"
    "#..................#\n"
    "#..................#\n"
    "#..................#\n"
    "####################\n";
constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 24;
constexpr int kRobotRow = 4 / 2;  // one character shows 1 x 2 cells
constexpr int kRobotColumn = 7;
constexpr int kPanelColumn = 20 + 2;

TEST(LiveView, DrawsTheRoomPacesExactlyRedrawsOnlyOnChangeAndRestoresTheTerminal) {
  RoomWorld world{parseRoomMap(kRoom, "inline.map"), RobotParams{}};
  auto clock = std::make_shared<FakeWallClock>();
  std::ostringstream out;
  Screen screen{kScreenColumns, kScreenRows};
  struct sigaction before {};
  sigaction(SIGINT, nullptr, &before);

  LiveView view{out, 2.0, clock};
  view.begin(world);
  screen.feed(out.str());
  EXPECT_TRUE(screen.alternate);
  EXPECT_FALSE(screen.cursorVisible);
  EXPECT_EQ(screen.row(0).substr(0, 20), "####################");
  EXPECT_EQ(screen.row(1).substr(0, 20), "#------------------#") << "nothing covered yet";
  EXPECT_EQ(screen.row(4).substr(0, 20), "####################");
  EXPECT_EQ(screen.at(kRobotRow, kRobotColumn), ">");
  EXPECT_NE(screen.find("speed     2x real time"), -1);
  EXPECT_NE(screen.find("coverage  0.0 %"), -1);
  struct sigaction during {};
  sigaction(SIGINT, nullptr, &during);
  EXPECT_EQ(during.sa_handler, before.sa_handler) << "Ctrl-C is InterruptGuard's, not the view's";

  // A second of standing still at twice real time: half a second of sleeps in 10 ms steps, and
  // not a byte drawn, since nothing on the screen would change.
  std::size_t drawn = out.str().size();
  world.advance(1.0, kDriveStopped, kNotCleaning);
  view.advanced(world);
  EXPECT_NEAR(clock->slept(), 0.5, 1e-6);
  EXPECT_EQ(clock->sleeps.size(), 100u);
  EXPECT_EQ(out.str().size(), drawn) << "no change, no frame";

  // A report line and a quarter turn to the right: both show up.
  view.line(1.0, "[Motors]우회전");
  world.advance(2.0, kDriveTurningRight, kNotCleaning);
  view.advanced(world);
  EXPECT_NEAR(clock->slept(), 1.5, 1e-6);
  screen.feed(out.str().substr(drawn));
  drawn = out.str().size();
  EXPECT_EQ(screen.at(kRobotRow, kRobotColumn), "v");
  EXPECT_NE(screen.find(std::string(kPanelColumn, ' ') + "00:00:01.000 [Motors]우회전"), -1)
      << "the line in the panel, with its time";
  EXPECT_NE(screen.find("time      00:00:0"), -1);

  // Ctrl-C: the rest of the run is no longer held back to real time.
  {
    const InterruptGuard guard;
    std::raise(SIGINT);
    ASSERT_EQ(interruptSignal(), SIGINT);
    world.advance(1.0, kDriveStopped, kNotCleaning);
    view.advanced(world);
    EXPECT_NEAR(clock->slept(), 1.5, 1e-6);
    clearInterrupt();
  }

  view.end();
  screen.feed(out.str().substr(drawn));
  EXPECT_FALSE(screen.alternate);
  EXPECT_TRUE(screen.cursorVisible);
  EXPECT_TRUE(screen.blankScreen()) << "the normal screen is back as it was";
  const std::size_t ended = out.str().size();
  view.end();
  EXPECT_EQ(out.str().size(), ended) << "a second end() writes nothing";
}

TEST(LiveView, RedrawsAtMostThirtyTimesAWallSecondAndTheDestructorCleansUp) {
  RoomWorld world{parseRoomMap(kRoom, "inline.map"), RobotParams{}};
  auto clock = std::make_shared<FakeWallClock>();
  std::ostringstream out;
  Screen screen{kScreenColumns, kScreenRows};
  {
    LiveView view{out, 1.0, clock};
    view.begin(world);
    screen.feed(out.str());
    const std::size_t drawn = out.str().size();
    screen.frames = 0;
    // A new line before every 10 ms step: something changes all the time for a wall second.
    // The lines are longer than the panel and wide (Korean), so they must be cut to fit, and
    // carry control characters that must not reach the terminal.
    for (int i = 0; i < 100; ++i) {
      view.line(i * 0.01, "\x1b[2J\tline " + std::to_string(i) +
                              " [Controller]에러: 최종 탈출 불가, " +
                              "에러: 최종 탈출 불가, 에러: 최종 탈출 불가");
      world.advance(0.01, kDriveStopped, kNotCleaning);
      view.advanced(world);
    }
    EXPECT_NEAR(clock->slept(), 1.0, 1e-6);
    screen.feed(out.str().substr(drawn));
    EXPECT_LE(screen.frames, 30);
    EXPECT_GE(screen.frames, 20) << "changes are drawn, only not more often than that";
    EXPECT_TRUE(screen.alternate);
    const std::string bottom = screen.row(kScreenRows - 1).substr(kPanelColumn);
    const std::string above = screen.row(kScreenRows - 2).substr(kPanelColumn);
    EXPECT_EQ(bottom.rfind("00:00:00.9", 0), 0u) << bottom;
    EXPECT_LT(above.substr(0, 20), bottom.substr(0, 20)) << "older lines above newer ones";
    out.str("");
  }  // no end(): the destructor must restore the terminal
  screen.feed(out.str());
  EXPECT_FALSE(screen.alternate);
  EXPECT_TRUE(screen.cursorVisible);
}

// The view shows each step as it was: the floor covered behind the robot grows with it through
// a long advance, rather than showing at once what the whole advance will cover.
TEST(LiveView, TheCoveredFloorFollowsTheRobotStepByStep) {
  RoomWorld world{parseRoomMap(kRoom, "inline.map"), RobotParams{}};
  auto clock = std::make_shared<FakeWallClock>();
  std::ostringstream out;
  Screen screen{kScreenColumns, kScreenRows};
  LiveView view{out, 1.0, clock};
  view.begin(world);
  std::size_t fed = 0;
  int seen = 0, furthestAhead = -99;
  clock->afterSleep = [&] {
    screen.feed(out.str().substr(fed));
    fed = out.str().size();
    const std::string row = screen.row(kRobotRow).substr(0, 20);
    const auto arrow = row.find('>');
    if (arrow == std::string::npos) return;
    ++seen;
    const auto covered = row.rfind('.');
    if (covered != std::string::npos) {
      furthestAhead = std::max(furthestAhead, static_cast<int>(covered) - static_cast<int>(arrow));
    }
  };
  // 0.9 m to the right in one advance, cleaning: from column 7 to about 16.
  world.advance(3.0, kDriveForward, kCleaningLevel1);
  view.advanced(world);
  clock->afterSleep = nullptr;
  screen.feed(out.str().substr(fed));
  EXPECT_GT(seen, 20) << "frames while the robot drove";
  EXPECT_LE(furthestAhead, 2) << "never more floor covered ahead than the body reaches";
  EXPECT_GE(furthestAhead, 1) << "the body's front half covers the floor just ahead";
  const std::string row = screen.row(kRobotRow).substr(0, 20);
  EXPECT_EQ(row.find_first_of('-'), 1u) << "left of the start: never under the body: " << row;
  EXPECT_GE(row.rfind('.'), 16u) << "the whole way covered in the end: " << row;
  view.end();
}

// At a hundredth of real time a 10 ms step is a second's wait. The view sleeps it in slices and
// looks for a stop request between them, so that Ctrl-C ends a slow run at once.
TEST(LiveView, ALongWaitIsSleptInSlicesAndEndsWhenTheRunIsAskedToStop) {
  RoomWorld world{parseRoomMap(kRoom, "inline.map"), RobotParams{}};
  auto clock = std::make_shared<FakeWallClock>();
  std::ostringstream out;
  LiveView view{out, 0.01, clock};
  view.begin(world);

  world.advance(0.01, kDriveStopped, kNotCleaning);
  view.advanced(world);
  EXPECT_NEAR(clock->slept(), 1.0, 1e-9) << "the pace is kept";
  EXPECT_EQ(clock->sleeps.size(), 20u);
  for (const auto d : clock->sleeps) EXPECT_LE(d, 50ms);

  // Asked to stop during the third slice of the next step's wait: that wait ends there, and the
  // steps after it are not held back at all.
  clock->sleeps.clear();
  clock->afterSleep = [&] {
    if (clock->sleeps.size() == 3) requestInterrupt(SIGINT);
  };
  world.advance(0.05, kDriveStopped, kNotCleaning);
  view.advanced(world);
  EXPECT_EQ(clock->sleeps.size(), 3u);
  clearInterrupt();
  view.end();
}

// A report line is read as UTF-8 a character at a time: a broken byte shows as '?', a control
// character (C0 or C1) as a space, each one column wide; a Hangul syllable takes two.
TEST(LiveView, BrokenBytesAndControlCharactersInALineTakeOneColumnEach) {
  RoomWorld world{parseRoomMap(kRoom, "inline.map"), RobotParams{}};
  auto clock = std::make_shared<FakeWallClock>();
  std::ostringstream out;
  Screen screen{kScreenColumns, kScreenRows};
  LiveView view{out, 1.0, clock};
  view.begin(world);
  view.line(0.5,
            "a\xE9"                       // Latin-1, not UTF-8
            "b\xC2\x85"                   // NEXT LINE, a C1 control
            "c\xC0\xAF"                   // an overlong '/'
            "d\xED\xA0\x80"               // a surrogate
            "e\x1b[2J"                    // an escape that would clear the screen
            "\xEC\xB2\xAD\xF0\x9F\xA7");  // a Hangul syllable, then a character cut short
  world.advance(0.1, kDriveStopped, kNotCleaning);
  view.advanced(world);
  screen.feed(out.str());
  const int r = screen.find("00:00:00.500 ");
  ASSERT_NE(r, -1) << "the line is drawn";
  const std::string row = screen.row(r);
  EXPECT_EQ(row.substr(row.find("00:00:00.500 ") + 13), "a?b c??d???e [2J\xEC\xB2\xAD???");
  view.end();
}

// Runs `body` in a child process whose standard output goes to the file `outPath`; returns its
// exit status, or -1 if a signal ended it.
int statusOfChildWritingTo(const std::string& outPath, const std::function<void()>& body) {
  std::cout.flush();
  const pid_t child = fork();
  if (child == 0) {
    const int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(120);
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A second Ctrl-C ends the program from the signal handler, which cannot ask the view to end: the
// view has told it beforehand how to put the terminal back.
TEST(LiveViewSignals, ASecondCtrlCWhileTheViewIsUpRestoresTheTerminalAndRemovesTemporaryFiles) {
  TemporaryDirectory dir;
  const std::string screenPath = dir.path() + "/screen";
  const int status = statusOfChildWritingTo(screenPath, [&] {
    RoomWorld world{parseRoomMap(kRoom, "inline.map"), RobotParams{}};
    const InterruptGuard guard;
    const OutputFile json{dir.path() + "/out.json"};
    LiveView view{std::cout, 1.0, std::make_shared<FakeWallClock>()};
    view.begin(world);
    std::raise(SIGINT);  // asks the run to stop
    std::raise(SIGINT);  // gives up at once
    _exit(1);
  });
  EXPECT_EQ(status, 130);
  Screen screen{kScreenColumns, kScreenRows};
  screen.feed(readFile(screenPath));
  EXPECT_EQ(screen.frames, 1) << "the view was up";
  EXPECT_FALSE(screen.alternate);
  EXPECT_TRUE(screen.cursorVisible);
  EXPECT_TRUE(screen.blankScreen()) << "the normal screen is back as it was";
  EXPECT_EQ(dir.list(), std::vector<std::string>{"screen"}) << "no JSON and no temporary file";
}

TEST(LiveViewSignals, OnceTheViewHasEndedASecondCtrlCLeavesTheTerminalAlone) {
  TemporaryDirectory dir;
  const std::string screenPath = dir.path() + "/screen";
  const int status = statusOfChildWritingTo(screenPath, [&] {
    RoomWorld world{parseRoomMap(kRoom, "inline.map"), RobotParams{}};
    const InterruptGuard guard;
    LiveView view{std::cout, 1.0, std::make_shared<FakeWallClock>()};
    view.begin(world);
    view.end();
    std::raise(SIGINT);
    std::raise(SIGINT);
    _exit(1);
  });
  EXPECT_EQ(status, 130);
  const std::string bytes = readFile(screenPath);
  EXPECT_TRUE(bytes.ends_with("\x1b[?25h\x1b[?1049l")) << "the view's own end";
  EXPECT_EQ(bytes.find("\x1b[?1049l"), bytes.rfind("\x1b[?1049l")) << "and nothing after it";
}

// --- The real program in a real terminal (tmux) ----------------------------------------------

// A room row with the robot in it: wall, floor, an arrow, floor, wall.
bool showsRobotInRoom(const std::string& screen) {
  std::istringstream lines{screen};
  for (std::string line; std::getline(lines, line);) {
    const auto left = line.find('#');
    const auto right = line.find('#', left + 1);
    if (left == std::string::npos || right == std::string::npos) continue;
    const std::string inside = line.substr(left + 1, right - left - 1);
    if (inside.find_first_of("^>v<") != std::string::npos &&
        inside.find_first_not_of("^>v<.-:*% ") == std::string::npos) {
      return true;
    }
  }
  return false;
}

// Somewhere in `text`, a report line with its time in front: "HH:MM:SS.mmm [Motors]...".
bool hasTimedReportLine(const std::string& text) {
  constexpr std::string_view shape = "00:00:00.000";
  for (auto at = text.find(" [", shape.size()); at != std::string::npos;
       at = text.find(" [", at + 1)) {
    bool timed = true;
    for (std::size_t i = 0; i < shape.size(); ++i) {
      const char c = text[at - shape.size() + i];
      timed = timed &&
              (shape[i] == '0' ? std::isdigit(static_cast<unsigned char>(c)) != 0 : c == shape[i]);
    }
    const std::string_view rest = std::string_view{text}.substr(at + 1);
    if (timed && (rest.starts_with("[Motors]") || rest.starts_with("[Cleaner]") ||
                  rest.starts_with("[Controller]"))) {
      return true;
    }
  }
  return false;
}

TEST(LiveViewInTmux, ShowsTheRunLiveAndCtrlCEndsItWithTheNormalSummary) {
  if (!Tmux::installed()) GTEST_SKIP() << "tmux not installed";
  dustwick::testing::TemporaryDirectory dir;
  const Tmux tmux{dir};
  // The shell around the program catches Ctrl-C only to wait for it (a caught signal is reset for
  // the program it starts), then reports how the program ended and keeps the pane open, so that
  // the pane's state after the program can be looked at. Six wall seconds of run at this pace:
  // ending well before that shows that Ctrl-C ended it.
  ASSERT_TRUE(tmux.start("trap true INT; " + shellQuoted(DUSTWICK_SIM_BINARY) + " " +
                         shellQuoted(std::string{DUSTWICK_MAPS_DIR} + "/empty_room.map") +
                         " --live --speed 20 --duration 120; echo \"exit status $?\"; sleep 10"));

  std::string live;
  const bool shown = waitFor(
      [&] {
        live = tmux.run("capture-pane -p -t live");
        return live.find("[Motors]") != std::string::npos && showsRobotInRoom(live);
      },
      4s, 100ms);
  EXPECT_TRUE(shown) << live;
  EXPECT_NE(live.find("################################"), std::string::npos) << live;
  EXPECT_TRUE(hasTimedReportLine(live)) << "report lines with their times\n" << live;
  EXPECT_EQ(tmux.format("#{alternate_on} #{cursor_flag}"), "1 0") << "alternate screen, no cursor";

  tmux.run("send-keys -t live C-c");
  const auto [ended, after] = tmux.waitForExit(3s, 100ms);
  ASSERT_TRUE(ended) << "still running after Ctrl-C:\n" << after;
  EXPECT_EQ(tmux.format("#{alternate_on} #{cursor_flag}"), "0 1") << "normal screen and cursor";
  EXPECT_NE(after.find("exit status 130"), std::string::npos) << after;
  EXPECT_NE(after.find("coverage"), std::string::npos) << after;
  EXPECT_NE(after.find("outcome"), std::string::npos) << after;
  EXPECT_EQ(after.find("time up at 00:02:00"), std::string::npos) << "stopped early" << after;
  EXPECT_EQ(after.find("Ctrl-C ends the run"), std::string::npos)
      << "no trace of the view" << after;
}

}  // namespace
}  // namespace dustwick::sim
