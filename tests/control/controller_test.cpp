#include "control/controller.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/recording.hpp"

namespace dustwick {
namespace {

using namespace std::chrono_literals;
using namespace dustwick::testing;
using Trace = std::vector<std::string>;

// Runs a real Controller against a script of sensor states, one per cycle, on a virtual clock.
// A cycle's state is a string of flags: F front, L left, R right, D dust, and ! to call stop()
// during that cycle. The state is applied when the front sensor is asked, which is the first query
// of every cycle. The trace interleaves the report lines with the cycle starts and the sleeps, so
// it shows order, pace and what the actuators held while the thread was blocked.
class ScriptedRun {
 public:
  ScriptedRun(Clock::duration clockStart, std::vector<std::string> cycles)
      : clock_{std::make_shared<VirtualClock>(clockStart)}, cycles_{std::move(cycles)} {
    auto sink = std::make_shared<TraceSink>(trace);
    auto data = std::make_shared<SimulationData>();
    motors_ = std::make_shared<Motors>(clock_, sink);
    cleaner_ = std::make_shared<Cleaner>(sink);
    auto front = std::make_shared<ScriptedFront>(data, [this] { beginCycle(); });
    auto obstacles = std::make_shared<ObstacleSensors>(front, std::make_shared<LeftSensor>(data),
                                                       std::make_shared<RightSensor>(data));
    controller = std::make_shared<Controller>(motors_, cleaner_, std::make_shared<DustSensor>(data),
                                              obstacles, data, clock_, sink);
    clock_->onSleep([this](Clock::time_point, Clock::duration length) {
      trace.push_back("sleep " + millis(length) + " (drive " +
                      std::to_string(motors_->driveStatus) + ", clean " +
                      std::to_string(cleaner_->cleanPhase) + ")");
    });
  }

  void run() {
    start_ = clock_->now();
    controller->run();
  }
  bool scriptUsedUp() const { return next_ == cycles_.size(); }

  Trace trace;
  std::shared_ptr<Controller> controller;

 private:
  struct TraceSink final : ReportSink {
    explicit TraceSink(Trace& trace) : trace{trace} {}
    void writeLine(std::string_view line) override { trace.emplace_back(line); }
    Trace& trace;
  };
  struct ScriptedFront final : FrontSensor {
    ScriptedFront(std::shared_ptr<SimulationData> data, std::function<void()> onQuery)
        : FrontSensor{std::move(data)}, onQuery{std::move(onQuery)} {}
    bool sensorDetected() override {
      onQuery();
      return FrontSensor::sensorDetected();
    }
    std::function<void()> onQuery;
  };

  static std::string millis(Clock::duration d) {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) + "ms";
  }

  void beginCycle() {
    auto& flags = *controller->data;
    if (next_ == cycles_.size()) {
      ADD_FAILURE() << "the script ran out; stopping the loop";
      flags = SimulationData{};
      controller->stop();
      return;
    }
    const std::string& state = cycles_[next_++];
    auto has = [&](char c) { return state.find(c) != std::string::npos; };
    flags.frontObstacle = has('F');
    flags.leftObstacle = has('L');
    flags.rightObstacle = has('R');
    flags.dust = has('D');
    trace.push_back("cycle " + std::to_string(next_) + " at " + millis(clock_->now() - start_));
    if (has('!')) controller->stop();
  }

  std::shared_ptr<VirtualClock> clock_;
  std::shared_ptr<Motors> motors_;
  std::shared_ptr<Cleaner> cleaner_;
  std::vector<std::string> cycles_;
  std::size_t next_ = 0;
  Clock::time_point start_;
};

// Pieces of expected traces.
const Trace kStartup = {kCleanLv1, kForward, kSystemStart};
const Trace kShutdown = {kCleanOff, kStop, kSystemEnd};
std::string cycle(int n, int atMs) {
  return "cycle " + std::to_string(n) + " at " + std::to_string(atMs) + "ms";
}
std::string pause(int drive, int clean) {
  return "sleep 500ms (drive " + std::to_string(drive) + ", clean " + std::to_string(clean) + ")";
}
std::string turning(int drive) {
  return "sleep 2000ms (drive " + std::to_string(drive) + ", clean 0)";
}
const std::string kBackingOff = "sleep 3000ms (drive -1, clean 0)";
const Trace kBackOff = {kCleanOff, kStop, kBack, kBackingOff};

Trace join(std::initializer_list<Trace> parts) {
  Trace all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Cycles first..last, each with the same body, starting every `periodMs`.
Trace cycles(int first, int last, int startMs, int periodMs, const Trace& body) {
  Trace all;
  for (int n = first; n <= last; ++n) {
    all.push_back(cycle(n, startMs + (n - first) * periodMs));
    all.insert(all.end(), body.begin(), body.end());
  }
  return all;
}

struct Scenario {
  const char* name;
  std::vector<std::string> script;
  Trace trace;
  std::int32_t escapeCount = 0;
  std::optional<std::int32_t> obstacleState{};
  Clock::duration clockStart = VirtualClock::kDefaultStart;
};

std::vector<Scenario> scenarios() {
  const Trace forwardCycle = {kForward, kCleanLv1, pause(1, 1)};
  return {
      {"clear path: forward and a level-1 request every 500 ms",
       {"", "", "!"},
       join({kStartup, cycles(1, 3, 0, 500, forwardCycle), kShutdown})},
      {"one side alone counts as clear",
       {"L", "R!"},
       join({kStartup, cycles(1, 2, 0, 500, forwardCycle), kShutdown}),
       0,
       0},
      {"front only: cleaner off, stop, turn left for 2 s",
       {"F!"},
       join({kStartup,
             {cycle(1, 0), kCleanOff, kStop, kLeft, turning(2), kCleanLv1, pause(2, 1)},
             kShutdown}),
       0,
       1},
      {"front and left: turn right",
       {"FL!"},
       join({kStartup,
             {cycle(1, 0), kCleanOff, kStop, kRight, turning(3), kCleanLv1, pause(3, 1)},
             kShutdown}),
       0,
       2},
      {"front and right: turn left",
       {"FR", "!"},
       join({kStartup,
             {cycle(1, 0), kCleanOff, kStop, kLeft, turning(2), kCleanLv1, pause(2, 1)},
             cycles(2, 2, 2500, 500, forwardCycle),
             kShutdown}),
       0,
       0},
      {"dead end: back off for 3 s and count it",
       {"FLR", "!"},
       join({kStartup,
             {cycle(1, 0)},
             kBackOff,
             {kCleanLv1, pause(-1, 1)},
             cycles(2, 2, 3500, 500, forwardCycle),
             kShutdown}),
       1},
      {"both sides before any back-off: drive on",
       {"LR!"},
       join({kStartup, cycles(1, 1, 0, 500, forwardCycle), kShutdown}),
       0,
       5},
      {"both sides after a back-off: back off again, no dust check, no pause",
       {"FLR", "LRD", "!"},
       join({kStartup,
             {cycle(1, 0)},
             kBackOff,
             {kCleanLv1, pause(-1, 1)},
             {cycle(2, 3500)},
             kBackOff,
             cycles(3, 3, 6500, 500, forwardCycle),
             kShutdown}),
       2},
      {"dead end held: ten back-offs, then the error ends the loop",
       {"FLR", "FLR", "FLR", "FLR", "FLR", "FLR", "FLR", "FLR", "FLR", "FLR", "LR"},
       join({kStartup,
             cycles(1, 10, 0, 3500, join({kBackOff, {kCleanLv1, pause(-1, 1)}})),
             {cycle(11, 35000), kNoEscape},
             kShutdown}),
       10,
       5},
      {"back-offs of both kinds count towards the limit, checked before acting",
       {"FLR", "LR", "LR", "LR", "LR", "LR", "LR", "LR", "LR", "LR", "F"},
       join({kStartup,
             {cycle(1, 0)},
             kBackOff,
             {kCleanLv1, pause(-1, 1)},
             cycles(2, 10, 3500, 3000, kBackOff),
             {cycle(11, 30500), kNoEscape},
             kShutdown}),
       10,
       1},
      {"dust: level 2 at once, level 1 again 5 s after the last dust",
       {"D", "", "", "", "", "", "", "", "", "", "!"},
       join({kStartup,
             {cycle(1, 0), kForward, kCleanLv2, pause(1, 2)},
             cycles(2, 10, 500, 500, {kForward, pause(1, 2)}),
             cycles(11, 11, 5000, 500, forwardCycle),
             kShutdown})},
      {"dust seen in every cycle: level 2 in every cycle",
       {"D", "D!"},
       join({kStartup, cycles(1, 2, 0, 500, {kForward, kCleanLv2, pause(1, 2)}), kShutdown})},
      {"a turn soon after dust leaves the cleaner off until the hold ends",
       {"D", "F", "", "", "", "", "!"},
       join({kStartup,
             {cycle(1, 0), kForward, kCleanLv2, pause(1, 2)},
             {cycle(2, 500), kCleanOff, kStop, kLeft, turning(2), pause(2, 0)},
             cycles(3, 6, 3000, 500, {kForward, pause(1, 0)}),
             cycles(7, 7, 5000, 500, forwardCycle),
             kShutdown})},
      {"dust in the same cycle as a turn: level 2 at the end of the cycle",
       {"FD!"},
       join({kStartup,
             {cycle(1, 0), kCleanOff, kStop, kLeft, turning(2), kCleanLv2, pause(2, 2)},
             kShutdown})},
      {"clock at 4.9 s since its epoch: whole seconds are 4, no level-1 request",
       {"!"},
       join({kStartup, {cycle(1, 0), kForward, pause(1, 1)}, kShutdown}),
       0,
       0,
       4900ms},
      {"clock at 4.5 s: the first cycle at 5 s makes the request",
       {"", "!"},
       join({kStartup,
             {cycle(1, 0), kForward, pause(1, 1)},
             cycles(2, 2, 500, 500, forwardCycle),
             kShutdown}),
       0,
       0,
       4500ms},
  };
}

TEST(Controller, FollowsEachScriptedScenarioExactly) {
  for (const auto& scenario : scenarios()) {
    SCOPED_TRACE(scenario.name);
    ScriptedRun run{scenario.clockStart, scenario.script};
    run.run();
    EXPECT_TRUE(run.scriptUsedUp()) << "the loop ended before the script did";
    EXPECT_EQ(run.trace, scenario.trace);
    EXPECT_EQ(run.controller->escapeCount, scenario.escapeCount);
    if (scenario.obstacleState) {
      EXPECT_EQ(run.controller->obstacleState, *scenario.obstacleState);
    }
    EXPECT_FALSE(run.controller->isRunning);
  }
}

TEST(Controller, ConstructionSetsTheDocumentedStartStateAndPrintsNothing) {
  ScriptedRun run{1h, {}};
  const auto& c = *run.controller;
  EXPECT_TRUE(run.trace.empty());
  EXPECT_EQ(c.lastDustTime.time_since_epoch(), Clock::duration::zero());
  EXPECT_FALSE(c.isRunning);
  EXPECT_EQ(c.escapeCount, 0);
  EXPECT_EQ(c.obstacleState, 0);
}

// run() resets neither the back-off count nor the dust time: a second run carries on from both.
TEST(Controller, ASecondRunKeepsTheBackOffCountAndDustTime) {
  ScriptedRun run{1h, {"FLRD!", "LR!"}};
  run.run();
  const auto dustTime = run.controller->lastDustTime;
  EXPECT_EQ(dustTime.time_since_epoch(), 1h);
  run.run();
  EXPECT_EQ(run.controller->escapeCount, 2);  // both sides now back off: one was made before
  EXPECT_EQ(run.controller->lastDustTime, dustTime);
}

}  // namespace
}  // namespace dustwick
