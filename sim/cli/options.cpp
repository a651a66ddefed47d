#include "sim/cli/options.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <limits>
#include <thread>

#include "sim/base/input_error.hpp"
#include "sim/base/numbers.hpp"
#include "sim/cli/map_input.hpp"

namespace dustwick::sim {

namespace {

[[noreturn]] void refuse(const std::string& what) {
  throw InputError{"dustwick-sim: " + what};
}

// Options that take a number: where its value goes and what it may be. The limits keep every
// derived quantity (grid margins, step counts) far from overflow; none is near a sensible value.
struct NumberOption {
  const char* name;
  const char* unit;  // as written after a value: "m", "m/s", "" for none
  double low;
  bool aboveLow;  // the value must exceed `low` rather than reach it
  double high;
  bool whole;
  std::string help;
};

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string withUnit(double value, const char* unit) {
  return exactNumber(value) + (*unit ? std::string{" "} + unit : "");
}

std::string rangeText(const NumberOption& o) {
  const std::string kind = o.whole ? "a whole number" : "a number";
  if (o.aboveLow) {
    return kind + " above " + withUnit(o.low, o.unit) + " and at most " + withUnit(o.high, o.unit);
  }
  return kind + " from " + exactNumber(o.low) + " to " + withUnit(o.high, o.unit);
}

double readNumber(const NumberOption& o, const std::string& text) {
  const std::optional<double> read = finiteNumber(text);
  const double value = read.value_or(0);
  const bool number = read && (!o.whole || value == std::floor(value));
  const bool inRange = number && (o.aboveLow ? value > o.low : value >= o.low) && value <= o.high;
  if (!inRange) refuse(std::string{o.name} + ": must be " + rangeText(o) + ", got '" + text + "'");
  return value;
}

std::uint64_t readSeed(const char* name, std::string_view text) {
  const std::optional<std::uint64_t> value = unsignedNumber(text);
  if (!value) {
    refuse(std::string{name} + ": must be a whole number from 0 to " +
           std::to_string(std::numeric_limits<std::uint64_t>::max()) + ", got '" +
           std::string{text} + "'");
  }
  return *value;
}

std::pair<std::uint64_t, std::uint64_t> readSeedRange(const std::string& text) {
  const auto dots = text.find("..");
  if (dots == std::string::npos) {
    refuse("--seeds: expected A..B with whole numbers, such as 1..20, got '" + text + "'");
  }
  const std::string_view all{text};
  const std::uint64_t first = readSeed("--seeds", all.substr(0, dots));
  const std::uint64_t last = readSeed("--seeds", all.substr(dots + 2));
  if (last < first) refuse("--seeds: " + text + " is empty (B is below A)");
  if (last - first >= kMaxBatchSeeds) {
    refuse("--seeds: at most " + std::to_string(kMaxBatchSeeds) + " seeds in one batch");
  }
  return {first, last};
}

// "from 10 s on" or "from 10 to 70.5 s".
std::string describeWindow(double from, double to) {
  return std::isinf(to) ? "from " + exactNumber(from) + " s on"
                        : "from " + exactNumber(from) + " to " + exactNumber(to) + " s";
}

// The fault parser names the fault; which option gave it is the command line's to say.
SensorFault parseFaultOption(const std::string& text) {
  try {
    return parseFault(text);
  } catch (const InputError& e) {
    refuse(std::string{"--fault "} + e.what());
  }
}

// Two faults on one sensor at the same moment would contradict each other; the later one would
// silently win.
void refuseOverlappingFaults(const std::vector<SensorFault>& faults) {
  static constexpr const char* kSensorNames[] = {"front", "left", "right", "dust"};
  for (std::size_t i = 0; i < faults.size(); ++i) {
    for (std::size_t j = i + 1; j < faults.size(); ++j) {
      const SensorFault &a = faults[i], &b = faults[j];
      const double from = std::max(a.from, b.from), to = std::min(a.to, b.to);
      if (a.sensor != b.sensor || from >= to) continue;
      refuse("--fault " + a.text + " and --fault " + b.text + " both act on the " +
             kSensorNames[static_cast<int>(a.sensor)] + " sensor " + describeWindow(from, to) +
             "; give a sensor one fault at a time");
    }
  }
}

// One usage line, then the option groups in one style, then examples.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App*, std::string) const override {
    return "Usage: dustwick-sim MAP... [OPTIONS]  |  --timeline FILE [OPTIONS]  |  --rerun "
           "RUN.json [OPTIONS]  |  merge BATCH.json... [--json FILE]  |  compare OLD.json "
           "NEW.json [--alpha A] [--fail-on-regression] [--json FILE]\n";
  }
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode) const override {
    std::string help = make_usage(app, name) + "\n" + app->get_description() + "\n";
    for (const char* group : {"Run", "Output", "Faults and batches", "Robot", "Other"}) {
      const auto options =
          app->get_options([&](const CLI::Option* o) { return o->get_group() == group; });
      help += make_group(group, false, options);
    }
    return help + "\n" + app->get_footer() + "\n";
  }
};

const char* const kDescription =
    "Runs the dustwick vacuum controller, unmodified, in a simulated room (or against scripted "
    "sensor flags) in virtual time, far faster than real time, and reports what the robot did. "
    "Several maps or --seeds make a batch; merge prints the table of several batches' runs; "
    "compare tests whether NEW's runs cleaned better or worse than OLD's.";

const char* const kExamples =
    "Examples:\n"
    "  dustwick-sim maps/living_room.map --json run.json --svg run.svg\n"
    "  dustwick-sim maps/*.map --seeds 1..20 --random-start\n"
    "  dustwick-sim maps/living_room.map --fault front:flicker:0.2 --seed 7 --trace\n"
    "  dustwick-sim --rerun run.json\n"
    "  dustwick-sim merge out/*.json --json all.json\n"
    "  dustwick-sim maps/living_room.map --seeds 1..100 --random-start --heatmap missed.svg\n"
    "  dustwick-sim compare old.json new.json --fail-on-regression";

// Options given that the run would ignore are refused, each with the reason.
void refuseIgnoredOptions(const CLI::App& app, const Settings& s) {
  auto given = [&](const char* name) { return app.count(name) > 0; };
  const bool timeline = !s.timelinePath.empty(), rerun = !s.rerunPath.empty();
  if (rerun) {
    for (const char* name : {"MAP", "--timeline", "--duration", "--fault", "--seed", "--seeds",
                             "--random-start", "--jobs", "--diameter", "--forward-speed",
                             "--backward-speed", "--turn-rate", "--sensor-range", "--sensor-fov",
                             "--clean-rate-1", "--clean-rate-2", "--wall-friction", "--step"}) {
      if (given(name)) {
        refuse(std::string{name} +
               " is taken from the recorded run; --rerun accepts only output "
               "options");
      }
    }
  }
  if (timeline) {
    for (const char* name :
         {"--diameter", "--forward-speed", "--backward-speed", "--turn-rate", "--sensor-range",
          "--sensor-fov", "--clean-rate-1", "--clean-rate-2", "--wall-friction", "--step"}) {
      if (given(name)) {
        refuse(std::string{name} + " describes the robot in a room; a --timeline run has none");
      }
    }
    for (const char* name :
         {"--json", "--svg", "--html", "--live", "--random-start", "--no-picture"}) {
      if (given(name)) refuse(std::string{name} + " needs a room (MAP), not a timeline");
    }
    if (given("--seeds")) refuse("--seeds makes a batch of rooms; a --timeline run is one run");
    for (const char* name : {"--start", "--dust", "--dust-uniform"}) {
      if (given(name)) refuse(std::string{name} + " needs a room (MAP), not a timeline");
    }
  }
  if (rerun) {
    for (const char* name : {"--start", "--dust", "--dust-uniform"}) {
      if (given(name)) {
        refuse(std::string{name} + " is taken from the recorded run, with its map");
      }
    }
  }
  if (given("--speed") && !s.live) {
    refuse("--speed sets the pace of --live and would be ignored without it");
  }
  if (s.live && s.trace) refuse("--trace and --live both show the report lines; give one of them");
  if (s.explain && !s.trace) {
    refuse("--explain adds English to the lines of --trace and would be ignored without it");
  }
  if (given("--start") && s.randomStart) {
    refuse("--start and --random-start both set the start; give one of them");
  }
  if (given("--dust") && given("--dust-uniform")) {
    refuse("--dust and --dust-uniform both set the dust; give one of them");
  }
  for (const char* name : {"--start", "--dust"}) {
    if (given(name) && s.mapPaths.size() > 1) {
      refuse(std::string{name} + " belongs to one map (" +
             (std::string{name} == "--start" ? "a position in its frame" : "an image of its size") +
             "); give one MAP");
    }
  }
  if (given("--seed") && given("--seeds")) {
    refuse("--seed is for one run and --seeds for a batch; give one of them");
  }
  const bool batch = s.batch();
  if (batch) {
    for (const char* name : {"--trace", "--svg", "--html", "--live", "--no-picture"}) {
      if (given(name)) {
        refuse(std::string{name} + " shows one run; a batch (several maps or --seeds) has many");
      }
    }
  } else if (given("--jobs")) {
    refuse("--jobs sets the threads of a batch (several maps or --seeds); one run uses one");
  }
  if (given("--heatmap")) {
    if (!batch) {
      refuse(
          "--heatmap draws how often a batch's runs covered each cell: give one MAP with "
          "--seeds A..B and --random-start; for one run, --svg shades the floor it covered");
    }
    if (s.mapPaths.size() > 1) {
      refuse("--heatmap draws the runs of one map; give one MAP with --seeds A..B");
    }
  }
  const bool random = s.randomStart || std::any_of(s.faults.begin(), s.faults.end(), [](auto& f) {
                        return f.mode == SensorFault::Mode::Flicker;
                      });
  for (const char* name : {"--seed", "--seeds"}) {
    if (given(name) && !random && !rerun) {
      refuse(std::string{name} +
             " would change nothing: no --random-start and no flickering fault use "
             "randomness, so every seed gives the same run");
    }
  }
}

// Where an installed program keeps the shipped rooms: share/dustwick/maps beside its bin/ folder,
// found from the program's own location so that a package unpacked anywhere works.
std::optional<std::filesystem::path> installedMaps() {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return program.parent_path().parent_path() / "share" / "dustwick" / "maps";
}

// A bare map name (no folder) that is not a file here names a shipped room, if there is one.
std::string resolveMap(const std::string& given) {
  std::error_code error;
  if (given.find('/') != std::string::npos || std::filesystem::exists(given, error)) return given;
  if (const auto maps = installedMaps()) {
    const auto shipped = *maps / given;
    if (std::filesystem::is_regular_file(shipped, error)) return shipped.string();
  }
  return given;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args) {
  CLI::App app{kDescription, "dustwick-sim"};
  app.formatter(std::make_shared<HelpFormatter>());
  app.footer(kExamples);
  app.set_help_flag("-h,--help", "Print this help and exit")->group("Other");
  bool version = false;
  app.add_flag("--version", version, "Print the program's name and version and exit")
      ->group("Other");

  Settings s;
  const RobotParams defaults;
  std::string durationText, speedText, seedText, seedsText, jobsText, stepText;
  std::string startText, dustUniformText;
  bool noPicture = false;
  std::vector<std::string> faultTexts;

  app.add_option("MAP", s.mapPaths,
                 "Room map files to run the robot in (format: see the README); several make a "
                 "batch")
      ->type_name("")
      ->group("Run");
  app.add_option(
         "--timeline", s.timelinePath,
         "Replay sensor flags from FILE instead of a room: lines of 'SECONDS SENSOR on|off'")
      ->type_name("FILE")
      ->group("Run");
  app.add_option("--rerun", s.rerunPath,
                 "Repeat the run recorded in a single run's JSON file, after checking that its map "
                 "is unchanged, and check that the summary comes out the same")
      ->type_name("RUN.json")
      ->group("Run");
  app.add_option("--start", startText,
                 "Start the robot at X,Y [m] facing HEADING [deg], in the frame of the map's file: "
                 "for an occupancy grid (.yaml) from its origin with y up and the heading "
                 "counter-clockwise from +x; for a text map from its top-left corner with y down "
                 "and the heading clockwise, in place of its robot")
      ->type_name("X,Y,HEADING")
      ->group("Run");
  app.add_option("--dust", s.dustPath,
                 "Dust for an occupancy grid: a grey image of the same size as its image, darker "
                 "is dustier (black 5 units per cell, white none)")
      ->type_name("IMAGE")
      ->group("Run");
  app.add_option("--dust-uniform", dustUniformText,
                 "Dust for an occupancy grid: N units per square metre on every floor cell")
      ->type_name("N")
      ->group("Run");
  app.add_option("--duration", durationText,
                 "Simulated time after which the room stops [s], default 1800 (30 minutes)")
      ->type_name("SECONDS")
      ->group("Run");

  app.add_flag("--trace", s.trace,
               "Print every report line with its virtual time in front (HH:MM:SS.mmm)")
      ->group("Output");
  app.add_option("--json", s.jsonPath,
                 "Write the run (summary, poses, everything needed to repeat it) or a batch's "
                 "runs to FILE as JSON; - for standard output")
      ->type_name("FILE")
      ->group("Output");
  app.add_option("--svg", s.svgPath,
                 "Write a picture of the run to FILE as SVG; - for standard output")
      ->type_name("FILE")
      ->group("Output");
  app.add_option("--html", s.htmlPath,
                 "Write a page that replays the run in a web browser to FILE (self-contained "
                 "HTML); - for standard output")
      ->type_name("FILE")
      ->group("Output");
  app.add_option("--heatmap", s.heatmapPath,
                 "Write a batch's coverage heatmap to FILE as SVG: each floor cell shaded by the "
                 "share of the runs that covered it (one map); - for standard output")
      ->type_name("FILE")
      ->group("Output");
  app.add_flag("--explain", s.explain,
               "With --trace, follow each report line with its English meaning ('  # forward')")
      ->group("Output");
  app.add_flag("--no-picture", noPicture, "Leave out the picture of the room after the summary")
      ->group("Output");
  app.add_flag("--live", s.live,
               "Animate the run in the terminal (standard output must be a terminal)")
      ->group("Output");
  app.add_option("--speed", speedText, "Pace of --live as a multiple of real time, default 1")
      ->type_name("N")
      ->group("Output");

  app.add_option("--fault", faultTexts,
                 "Make a sensor misbehave: SENSOR:MODE[@FROM[-TO]] with SENSOR front, left, "
                 "right or dust, MODE off, stuck or flicker:P (wrong with probability P at each "
                 "query), FROM and TO in seconds of simulated time; one fault per --fault")
      ->type_name("FAULT")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->group("Faults and batches");
  app.add_option("--seed", seedText,
                 "Seed of all randomness of one run (flickering faults, --random-start), "
                 "default 1")
      ->type_name("N")
      ->group("Faults and batches");
  app.add_option("--seeds", seedsText, "Run a batch with every seed from A to B, such as 1..20")
      ->type_name("A..B")
      ->group("Faults and batches");
  app.add_flag("--random-start", s.randomStart,
               "Let the seed pick the start: a free cell where the body fits, and a heading")
      ->group("Faults and batches");
  app.add_option("--jobs", jobsText, "Threads for a batch, default: one per core")
      ->type_name("N")
      ->group("Faults and batches");

  // The robot's numbers share one table, so that parsing, limits and messages agree.
  struct RobotNumber {
    NumberOption rule;
    double* target;
    std::string text;
  };
  auto rule = [](const char* name, const char* unit, double low, bool above, double high,
                 const std::string& help) {
    return NumberOption{name, unit, low, above, high, false, help};
  };
  std::vector<RobotNumber> robot = {
      {rule("--diameter", "m", 0, true, 5,
            "Diameter of the round body [m], default " + exactNumber(defaults.diameter)),
       &s.robot.diameter},
      {rule("--forward-speed", "m/s", 0, true, 10,
            "Forward speed [m/s], default " + exactNumber(defaults.forwardSpeed)),
       &s.robot.forwardSpeed},
      {rule("--backward-speed", "m/s", 0, true, 10,
            "Backing-off speed [m/s], default " + exactNumber(defaults.backwardSpeed)),
       &s.robot.backwardSpeed},
      {rule("--turn-rate", "deg/s", 0, true, 3600,
            "Turning rate in place [deg/s], default " + exactNumber(defaults.turnRate)),
       &s.robot.turnRate},
      {rule("--sensor-range", "m", 0, true, 5,
            "Reach of the obstacle sensors beyond the body [m], default " +
                exactNumber(defaults.sensorRange)),
       &s.robot.sensorRange},
      {rule("--sensor-fov", "deg", 1, false, 180,
            "Width of each obstacle sensor's sector, centred ahead, 90 deg left and 90 deg "
            "right [deg], default " +
                exactNumber(defaults.sensorFieldOfView)),
       &s.robot.sensorFieldOfView},
      {rule("--clean-rate-1", "units/s", 0, true, 1e6,
            "Dust taken from each cell under the body at level 1 [units/s], default " +
                exactNumber(defaults.cleanRateLevel1)),
       &s.robot.cleanRateLevel1},
      {rule("--clean-rate-2", "units/s", 0, true, 1e6,
            "Dust taken from each cell under the body at level 2 [units/s], default " +
                exactNumber(defaults.cleanRateLevel2)),
       &s.robot.cleanRateLevel2},
      {rule("--wall-friction", "", 0, false, 100,
            "Friction between body and obstacles: sliding along a surface loses this many "
            "metres per metre pushed into it, default 0 (frictionless)"),
       &s.robot.wallFriction},
  };
  for (auto& number : robot) {
    app.add_option(number.rule.name, number.text, number.rule.help)
        ->type_name(number.rule.unit[0] ? upper(number.rule.unit) : "MU")
        ->group("Robot");
  }
  app.add_option("--step", stepText, "Integration step of the motion [ms], default 10")
      ->type_name("MS")
      ->group("Robot");

  try {
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    return {s, app.help()};
  } catch (const CLI::ParseError& e) {
    refuse(e.what());
  }
  if (version) return {s, std::string{"dustwick-sim "} + DUSTWICK_VERSION + "\n"};

  for (auto& path : s.mapPaths) path = resolveMap(path);
  const int sources = !s.mapPaths.empty() + !s.timelinePath.empty() + !s.rerunPath.empty();
  if (sources != 1) refuse("give MAP files, --timeline FILE or --rerun RUN.json (see --help)");
  for (auto& number : robot) {
    if (app.count(number.rule.name)) *number.target = readNumber(number.rule, number.text);
  }
  if (app.count("--duration")) {
    s.duration = readNumber({"--duration", "s", 0, true, kMaxDuration, false, ""}, durationText);
  }
  if (app.count("--speed"))
    s.speed = readNumber({"--speed", "", 0.01, false, 1e6, false, ""}, speedText);
  if (app.count("--step")) {
    s.robot.step = std::chrono::milliseconds{
        static_cast<int>(readNumber({"--step", "ms", 1, false, 1000, true, ""}, stepText))};
  }
  s.jobs = std::max(1u, std::thread::hardware_concurrency());
  if (app.count("--jobs")) {
    s.jobs = static_cast<unsigned>(readNumber({"--jobs", "", 1, false, 1024, true, ""}, jobsText));
  }
  if (app.count("--start")) s.start = parseStartOption(startText);
  if (app.count("--dust-uniform")) {
    s.dustUniform =
        readNumber({"--dust-uniform", "units/m2", 0, true, 1e6, false, ""}, dustUniformText);
  }
  if (app.count("--seed")) s.seed = readSeed("--seed", seedText);
  if (app.count("--seeds")) s.seeds = readSeedRange(seedsText);
  s.picture = !noPicture;
  for (const auto& text : faultTexts) s.faults.push_back(parseFaultOption(text));
  refuseOverlappingFaults(s.faults);
  refuseIgnoredOptions(app, s);
  if (!s.jsonPath.empty() && s.jsonPath == s.svgPath) {
    refuse("--json and --svg name the same file '" + s.jsonPath + "'");
  }
  if (!s.heatmapPath.empty() && s.heatmapPath == s.jsonPath) {
    refuse("--json and --heatmap name the same file '" + s.jsonPath + "'");
  }
  for (const auto& [name, path] : {std::pair{"--json", &s.jsonPath}, {"--svg", &s.svgPath}}) {
    if (!s.htmlPath.empty() && s.htmlPath == *path) {
      refuse(std::string{name} + " and --html name the same file '" + s.htmlPath + "'");
    }
  }
  return {s, std::nullopt};
}

std::vector<std::string> reproducingArguments(const Settings& s) {
  const RobotParams& r = s.robot;
  std::vector<std::string> args = {s.mapPaths.front(),
                                   "--duration",
                                   exactNumber(s.duration),
                                   "--diameter",
                                   exactNumber(r.diameter),
                                   "--forward-speed",
                                   exactNumber(r.forwardSpeed),
                                   "--backward-speed",
                                   exactNumber(r.backwardSpeed),
                                   "--turn-rate",
                                   exactNumber(r.turnRate),
                                   "--sensor-range",
                                   exactNumber(r.sensorRange),
                                   "--sensor-fov",
                                   exactNumber(r.sensorFieldOfView),
                                   "--clean-rate-1",
                                   exactNumber(r.cleanRateLevel1),
                                   "--clean-rate-2",
                                   exactNumber(r.cleanRateLevel2),
                                   "--wall-friction",
                                   exactNumber(r.wallFriction),
                                   "--step",
                                   std::to_string(r.step.count())};
  const bool random = s.randomStart || std::any_of(s.faults.begin(), s.faults.end(), [](auto& f) {
                        return f.mode == SensorFault::Mode::Flicker;
                      });
  if (random) args.insert(args.end(), {"--seed", std::to_string(s.seed)});
  if (s.randomStart) args.push_back("--random-start");
  if (s.start) args.insert(args.end(), {"--start", s.start->text});
  if (!s.dustPath.empty()) args.insert(args.end(), {"--dust", s.dustPath});
  if (s.dustUniform) args.insert(args.end(), {"--dust-uniform", exactNumber(*s.dustUniform)});
  for (const auto& f : s.faults) args.insert(args.end(), {"--fault", f.text});
  return args;
}

}  // namespace dustwick::sim
