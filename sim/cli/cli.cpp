#include "sim/cli/cli.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <csignal>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/clock.hpp"
#include "sim/output/batch_report.hpp"
#include "sim/output/live_view.hpp"
#include "sim/output/output_file.hpp"
#include "sim/output/report.hpp"
#include "sim/output/run_json.hpp"
#include "sim/output/svg.hpp"
#include "sim/run/batch.hpp"
#include "sim/run/room_run.hpp"
#include "sim/world/input_error.hpp"
#include "sim/world/timeline.hpp"

namespace dustwick::sim {

namespace {

constexpr double kMaxDuration = 30.0 * 24 * 3600;  // [s] a month of simulated time
constexpr std::uint64_t kMaxBatchSeeds = 100'000;

struct Settings {
  std::vector<std::string> mapPaths;
  std::string timelinePath;
  std::string jsonPath;
  std::string svgPath;
  double duration = 1800;  // [s]
  bool trace = false;
  bool picture = true;
  bool live = false;
  double speed = 1;
  std::vector<std::string> faultTexts;
  std::uint64_t seed = 1;
  std::string seeds;  // "A..B"
  bool randomStart = false;
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  RobotParams robot;
};

void addOptions(CLI::App& app, Settings& s) {
  app.add_option("MAP", s.mapPaths,
                 "Room map file(s) to run the robot in (format: see the README); several maps "
                 "make a batch");
  app.add_option(
         "--timeline", s.timelinePath,
         "Replay sensor flags from FILE instead of a room: lines of 'SECONDS SENSOR on|off'")
      ->type_name("FILE");
  app.add_option("--duration", s.duration,
                 "Simulated time [s] after which the run is stopped (default 1800, 30 minutes)")
      ->check(CLI::Range(1e-3, kMaxDuration))
      ->type_name("SECONDS");

  auto* out = app.add_option_group("Output");
  out->add_flag("--trace", s.trace,
                "Print every report line with its virtual time in front (HH:MM:SS.mmm)");
  out->add_option("--json", s.jsonPath,
                  "Write the summary and the pose at every cycle start (one run), or every run's "
                  "figures (batch), to FILE as JSON")
      ->type_name("FILE");
  out->add_option("--svg", s.svgPath,
                  "Write a picture of the run to FILE as SVG: room, cleaned floor, dust left, "
                  "path and coverage over time")
      ->type_name("FILE");
  out->add_flag("!--no-picture", s.picture, "Leave out the picture of the room after the summary");
  out->add_flag("--live", s.live,
                "Animate the run in the terminal (standard output must be a terminal)");
  out->add_option("--speed", s.speed, "Pace of --live as a multiple of real time (default 1)")
      ->check(CLI::Range(0.01, 1e6))
      ->type_name("N");

  auto* stress = app.add_option_group("Faults and batches");
  stress
      ->add_option("--fault", s.faultTexts,
                   "Make a sensor misbehave: SENSOR:MODE[@FROM[-TO]], SENSOR front, left, right "
                   "or dust, MODE off, stuck or flicker:P (wrong with probability P at each "
                   "query), FROM and TO in seconds [s] of simulated time; repeatable")
      ->type_name("FAULT")
      ->take_last();
  stress->get_option("--fault")->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  stress
      ->add_option("--seed", s.seed,
                   "Seed of all randomness of one run: flickering faults and --random-start "
                   "(default 1)")
      ->type_name("N");
  stress
      ->add_option("--seeds", s.seeds,
                   "Run a batch with every seed from A to B (for example 1..20)")
      ->type_name("A..B");
  stress->add_flag("--random-start", s.randomStart,
                   "Let the seed pick the start: a free cell where the body fits, and a heading");
  stress->add_option("--jobs", s.jobs, "Threads for a batch (default: all cores)")
      ->check(CLI::Range(1u, 1024u))
      ->type_name("N");

  auto positive = [&](const char* name, double& value, const char* help, const char* unit) {
    app.add_option(name, value, help)
        ->check(CLI::PositiveNumber)
        ->type_name(unit)
        ->default_val(value)
        ->group("Robot");
  };
  positive("--diameter", s.robot.diameter, "Diameter of the round body [m]", "M");
  positive("--forward-speed", s.robot.forwardSpeed, "Forward speed [m/s]", "M/S");
  positive("--backward-speed", s.robot.backwardSpeed, "Backing-off speed [m/s]", "M/S");
  positive("--turn-rate", s.robot.turnRate, "Turning rate in place [deg/s]", "DEG/S");
  positive("--sensor-range", s.robot.sensorRange,
           "Reach of the obstacle sensors beyond the body [m]", "M");
  app.add_option("--sensor-fov", s.robot.sensorFieldOfView,
                 "Width of each obstacle sensor's sector [deg], centred straight ahead, 90 deg "
                 "left and 90 deg right")
      ->check(CLI::Range(1.0, 180.0))
      ->type_name("DEG")
      ->default_val(s.robot.sensorFieldOfView)
      ->group("Robot");
  positive("--clean-rate-1", s.robot.cleanRateLevel1,
           "Dust taken from each cell under the body at level 1 [units/s]", "UNITS/S");
  positive("--clean-rate-2", s.robot.cleanRateLevel2,
           "Dust taken from each cell under the body at level 2 [units/s]", "UNITS/S");
  app.add_option("--wall-friction", s.robot.wallFriction,
                 "Friction between body and obstacles: sliding along a surface loses this many "
                 "metres per metre pushed into it (default 0, frictionless)")
      ->check(CLI::Range(0.0, 100.0))
      ->type_name("MU")
      ->default_val(s.robot.wallFriction)
      ->group("Robot");
  app.add_option_function<int>(
         "--step", [&](int ms) { s.robot.step = std::chrono::milliseconds{ms}; },
         "Integration step of the motion [ms] (default 10)")
      ->check(CLI::Range(1, 1000))
      ->type_name("MS")
      ->group("Robot");
}

[[noreturn]] void usage(const std::string& what) {
  throw InputError{"dustwick-sim: " + what};
}

std::pair<std::uint64_t, std::uint64_t> parseSeedRange(const std::string& text) {
  const auto dots = text.find("..");
  std::uint64_t first = 0, last = 0;
  auto number = [&](std::string_view part, std::uint64_t& value) {
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    return ec == std::errc{} && end == part.data() + part.size() && !part.empty();
  };
  const std::string_view all{text};
  if (dots == std::string::npos || !number(all.substr(0, dots), first) ||
      !number(all.substr(dots + 2), last)) {
    usage("--seeds: expected A..B with whole numbers, such as 1..20, got '" + text + "'");
  }
  if (last < first) usage("--seeds: " + text + " is empty (B is below A)");
  if (last - first >= kMaxBatchSeeds) {
    usage("--seeds: at most " + std::to_string(kMaxBatchSeeds) + " seeds in one batch");
  }
  return {first, last};
}

// Wall time and speed vary from run to run, so they go to the error stream and the summary on
// standard output stays byte-identical for the same input.
void reportSpeed(std::ostream& out, std::ostream& err, double simulated, Clock::duration wall) {
  out.flush();
  const double seconds = std::chrono::duration<double>(wall).count();
  std::ostringstream text;
  text.precision(3);
  text << std::fixed << "wall time      " << seconds << " s";
  if (seconds > 0) {
    text.precision(0);
    text << ", " << simulated / seconds << " x real time";
  }
  err << text.str() << '\n';
}

std::string faultLine(const std::vector<SensorFault>& faults, std::uint64_t seed) {
  std::string text;
  for (const auto& f : faults) text += (text.empty() ? "" : ", ") + f.text;
  return text + " (seed " + std::to_string(seed) + ")";
}

// The options as given, for the picture's title: everything but the map and the output files.
std::string optionsText(const std::vector<std::string>& args, const Settings& s) {
  std::string text;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--svg" || args[i] == "--json") {
      ++i;  // output paths say nothing about the run
      continue;
    }
    if (args[i].starts_with("--svg=") || args[i].starts_with("--json=")) continue;
    if (std::find(s.mapPaths.begin(), s.mapPaths.end(), args[i]) != s.mapPaths.end()) continue;
    text += (text.empty() ? "" : " ") + args[i];
  }
  return text.empty() ? "default options" : text;
}

int runTimeline(const Settings& s, std::ostream& out, std::ostream& err) {
  if (!s.jsonPath.empty() || !s.svgPath.empty() || s.live || s.randomStart) {
    usage("--json, --svg, --live and --random-start need a room (MAP), not a timeline");
  }
  const auto events = loadTimeline(s.timelinePath);
  TimelineWorld world{events};
  std::optional<FaultInjector> faults;
  SensorFilter filter;
  std::vector<SensorFault> parsed;
  for (const auto& text : s.faultTexts) parsed.push_back(parseFault(text));
  if (!parsed.empty()) {
    faults.emplace(parsed, s.seed);
    filter = [&](double t, SensorReadings& r) { faults->apply(t, r); };
  }
  const auto clock = steadyClock();
  const auto before = clock->now();
  const auto result =
      simulate(world, {.duration = s.duration, .trace = s.trace ? &out : nullptr}, filter);
  const auto wall = clock->now() - before;
  out << timelineSummary(s.timelinePath, events.size(), result);
  if (!parsed.empty()) out << "faults         " << faultLine(parsed, s.seed) << '\n';
  reportSpeed(out, err, result.endTime, wall);
  return 0;
}

int runSingle(const Settings& s, const std::vector<std::string>& args, std::ostream& out,
              std::ostream& err) {
  std::optional<OutputFile> json, svg;
  if (!s.jsonPath.empty()) json.emplace(s.jsonPath);
  if (!s.svgPath.empty()) svg.emplace(s.svgPath);
  std::vector<SensorFault> faults;
  for (const auto& text : s.faultTexts) faults.push_back(parseFault(text));

  const RoomMap map = loadRoomMap(s.mapPaths.front());
  std::optional<Pose> start;
  if (s.randomStart) start = randomStartPose(map, startCells(map, s.robot), s.seed);
  RoomRun room{map, s.robot, start};

  RoomRunOptions options{.simulation = {.duration = s.duration, .trace = s.trace ? &out : nullptr},
                         .recordPoses = json.has_value() || svg.has_value(),
                         .faults = faults,
                         .seed = s.seed};
  std::unique_ptr<LiveView> live;
  if (s.live && !isTerminal(1)) {
    err << "dustwick-sim: standard output is not a terminal, so there is no live view; "
           "printing the summary instead\n";
  } else if (s.live) {
    live = std::make_unique<LiveView>(out, s.speed);
    room.world.onStep([&](const RoomWorld& w) { live->step(w); });
    options.simulation.onLine = [&](double t, std::string_view line) { live->line(t, line); };
    options.simulation.stopRequested = [&] { return live->interrupted(); };
    options.simulation.trace = nullptr;  // the view shows the lines
    live->begin(room.world);
  }

  const auto clock = steadyClock();
  const auto before = clock->now();
  runRoom(room, options);
  const auto wall = clock->now() - before;
  const bool interrupted = live && live->interrupted();
  if (live) live->end();

  out << roomSummary(room);
  if (!faults.empty()) out << "faults         " << faultLine(faults, s.seed) << '\n';
  if (s.randomStart) out << "start          random, seed " << s.seed << '\n';
  if (s.picture) out << '\n' << roomPicture(room.world);
  if (json) json->commit(roomJson(room, s.duration).dump(1) + "\n");
  if (svg) {
    svg->commit(renderSvg(room, {optionsText(args, s), outcomeText(room.result)}));
  }
  reportSpeed(out, err, room.result.endTime, wall);
  return interrupted ? 130 : 0;
}

int runMany(const Settings& s, std::ostream& out, std::ostream& err) {
  if (s.trace || !s.svgPath.empty() || s.live) {
    usage("--trace, --svg and --live show one run; a batch (several maps or --seeds) has many");
  }
  std::optional<OutputFile> json;
  if (!s.jsonPath.empty()) json.emplace(s.jsonPath);
  BatchSettings settings{.robot = s.robot, .duration = s.duration, .randomStart = s.randomStart};
  for (const auto& text : s.faultTexts) settings.faults.push_back(parseFault(text));
  const auto [first, last] = s.seeds.empty() ? std::pair{s.seed, s.seed} : parseSeedRange(s.seeds);
  std::vector<RoomMap> maps;
  for (const auto& path : s.mapPaths) maps.push_back(loadRoomMap(path));

  const auto clock = steadyClock();
  const auto before = clock->now();
  const bool terminal = isTerminal(2);
  bool drawn = false;
  // The progress bar appears only on a terminal, and only once the batch has taken a second.
  auto progress = [&](std::size_t done, std::size_t total) {
    if (!terminal || clock->now() - before < std::chrono::seconds{1}) return;
    constexpr std::size_t width = 40;
    const std::size_t filled = width * done / total;
    err << '\r' << '[' << std::string(filled, '#') << std::string(width - filled, '-') << "] "
        << done << '/' << total << " runs" << std::flush;
    drawn = true;
  };
  const auto runs = runBatch(maps, first, last, settings, s.jobs, progress);
  const auto wall = clock->now() - before;
  if (drawn) err << "\r\x1b[K" << std::flush;

  out << batchTable(maps, runs);
  if (!settings.faults.empty()) out << "faults: " << faultLine(settings.faults, first) << '\n';
  if (json) json->commit(batchJson(maps, runs, settings).dump(1) + "\n");
  double simulated = 0;
  for (const auto& r : runs) simulated += r.endTime;
  out.flush();
  const double seconds = std::chrono::duration<double>(wall).count();
  char text[160];
  std::snprintf(text, sizeof text,
                "wall time      %.3f s for %zu runs on %u thread%s, %.0f x real time\n", seconds,
                runs.size(), s.jobs, s.jobs == 1 ? "" : "s",
                seconds > 0 ? simulated / seconds : 0.0);
  err << text;
  return 0;
}

}  // namespace

int simulatorMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CLI::App app{
      "dustwick-sim: runs the dustwick vacuum controller in a simulated room (or against a "
      "sensor timeline) in virtual time, far faster than real time, and reports what the robot "
      "did.\n\nUsage: dustwick-sim MAP [options]\n       dustwick-sim --timeline FILE [options]\n"
      "       dustwick-sim MAP... --seeds A..B [options]   (a batch)",
      "dustwick-sim"};
  Settings settings;
  addOptions(app, settings);
  try {
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return 0;
  } catch (const CLI::ParseError& e) {
    err << "dustwick-sim: " << e.what() << '\n';
    return 2;
  }
  try {
    if (settings.mapPaths.empty() == settings.timelinePath.empty()) {
      usage("give either a MAP file or --timeline FILE (see --help)");
    }
    if (!settings.timelinePath.empty()) return runTimeline(settings, out, err);
    if (settings.mapPaths.size() > 1 || !settings.seeds.empty()) return runMany(settings, out, err);
    return runSingle(settings, args, out, err);
  } catch (const InputError& e) {
    out.flush();
    err << e.what() << '\n';
    return 2;
  }
}

}  // namespace dustwick::sim
