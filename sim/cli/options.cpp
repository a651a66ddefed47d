#include "sim/cli/options.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>
#include <limits>
#include <thread>

#include "sim/base/input_error.hpp"
#include "sim/base/number_range.hpp"
#include "sim/base/numbers.hpp"
#include "sim/base/utf8.hpp"
#include "sim/cli/help.hpp"
#include "sim/cli/ignored_options.hpp"
#include "sim/cli/map_input.hpp"
#include "sim/cli/refuse.hpp"
#include "sim/program/command_words.hpp"
#include "sim/output/batch_report.hpp"
#include "sim/run/starts.hpp"

namespace dustwick::sim {

namespace {

// The options' values as given, read and checked once every option is known.
struct GivenTexts {
  std::string duration, speed, seed, seeds, jobs, start, dustUniform, controller, controllerTimeout;
  std::vector<std::string> faults;
  std::vector<std::string> robot = std::vector<std::string>(std::size(kRobotParameters));
  bool noPicture = false;
  bool version = false;
};

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

double readNumber(const std::string& name, const NumberRange& range, const std::string& text) {
  const std::optional<double> value = range.read(text);
  if (!value) refuse(name + ": must be " + range.describe() + ", got '" + text + "'");
  return *value;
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

StartOption readStart(const std::string& text) {
  try {
    return parseStartOption(text);
  } catch (const InputError& e) {
    refuse(std::string{"--start: "} + e.what());
  }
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

void addRunOptions(CLI::App& app, Settings& s, GivenTexts& given) {
  app.add_option("MAP", s.mapPaths,
                 "Room map files to run the robot in: text maps, or occupancy grids (.yaml), see "
                 "dustwick-map(5); several make a batch")
      ->type_name("")
      ->group("Run");
  app.add_option(
         "--timeline", s.timelinePath,
         "Replay sensor flags from FILE instead of a room: lines of 'SECONDS SENSOR on|off', "
         "see dustwick-timeline(5)")
      ->type_name("FILE")
      ->group("Run");
  app.add_option("--rerun", s.rerunPath,
                 "Repeat the run recorded in a single run's JSON file, after checking that its map "
                 "is unchanged, and check that the summary comes out the same")
      ->type_name("RUN.json")
      ->group("Run");
  app.add_option("--start", given.start,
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
  app.add_option("--dust-uniform", given.dustUniform,
                 "Dust for an occupancy grid: N units per square metre on every floor cell")
      ->type_name("N")
      ->group("Run");
  app.add_option("--rooms", s.roomsPath,
                 "The map's rooms from FILE (YAML: named polygons in the map's frame [m]), for "
                 "each room's coverage and first entry; default: the map's name with .rooms in "
                 "place of its ending, when that file is there")
      ->type_name("FILE")
      ->group("Run");
  app.add_option("--duration", given.duration,
                 "Simulated time after which the room stops [s], default 1800 (30 minutes)")
      ->type_name("SECONDS")
      ->group("Run");
}

void addControllerOptions(CLI::App& app, GivenTexts& given) {
  app.add_option("--controller", given.controller,
                 "Run the robot under a controller program instead of the built-in controller. "
                 "COMMAND is split into words as a shell splits plain words and quotes, with "
                 "nothing expanded, and run directly, never through a shell; the program speaks "
                 "the controller protocol (see the README) on its standard input and output")
      ->type_name("COMMAND")
      ->group("Controller");
  app.add_option("--controller-timeout", given.controllerTimeout,
                 "Wall time a --controller program may take for each command, and to exit once "
                 "it is done, before it is refused [s], default 10")
      ->type_name("SECONDS")
      ->group("Controller");
}

void addOutputOptions(CLI::App& app, Settings& s, GivenTexts& given) {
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
  app.add_flag("--svg-edges", s.svgEdges,
               "In --svg's picture, mark the edge floor (the reachable cells at the limit of the "
               "body's reach along walls and furniture), cleaned and missed")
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
  app.add_option("--columns", s.columns,
                 "The columns of a batch's table, comma-separated, from: " + batchColumnNames() +
                     " (default " + kDefaultColumns + ")")
      ->type_name("LIST")
      ->group("Output");
  app.add_flag("--explain", s.explain,
               "With --trace, follow each report line with its English meaning ('  # forward')")
      ->group("Output");
  app.add_flag("--no-picture", given.noPicture,
               "Leave out the picture of the room after the summary")
      ->group("Output");
  app.add_flag("--live", s.live,
               "Animate the run in the terminal (standard output must be a terminal)")
      ->group("Output");
  app.add_option("--speed", given.speed, "Pace of --live as a multiple of real time, default 1")
      ->type_name("N")
      ->group("Output");
}

void addFaultAndBatchOptions(CLI::App& app, Settings& s, GivenTexts& given) {
  app.add_option("--fault", given.faults,
                 "Make a sensor misbehave: SENSOR:MODE[@FROM[-TO]] with SENSOR front, left, "
                 "right or dust, MODE off, stuck or flicker:P (wrong with probability P at each "
                 "query), FROM and TO in seconds of simulated time; one fault per --fault")
      ->type_name("FAULT")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->group("Faults and batches");
  app.add_option("--seed", given.seed,
                 "Seed of all randomness of one run (flickering faults, --random-start), "
                 "default 1")
      ->type_name("N")
      ->group("Faults and batches");
  app.add_option("--seeds", given.seeds, "Run a batch with every seed from A to B, such as 1..20")
      ->type_name("A..B")
      ->group("Faults and batches");
  app.add_flag("--random-start", s.randomStart,
               "Let the seed pick the start: a free cell where the body fits, and a heading")
      ->group("Faults and batches");
  app.add_option("--jobs", given.jobs, "Threads for a batch, default: one per core")
      ->type_name("N")
      ->group("Faults and batches");
}

// "Diameter of the round body [m], default 0.34".
std::string robotHelp(const RobotParameter& p) {
  const std::string unit = *p.range.unit ? std::string{" ["} + p.range.unit + "]" : "";
  const std::string note = *p.defaultNote ? std::string{" ("} + p.defaultNote + ")" : "";
  return p.help + unit + ", default " + valueText(p, RobotParams{}) + note;
}

void addRobotOptions(CLI::App& app, GivenTexts& given) {
  for (std::size_t i = 0; i < std::size(kRobotParameters); ++i) {
    const RobotParameter& p = kRobotParameters[i];
    app.add_option(optionName(p), given.robot[i], robotHelp(p))
        // A number without a unit is a coefficient, named as friction's is.
        ->type_name(*p.range.unit ? upper(p.range.unit) : "MU")
        ->group("Robot");
  }
}

// The robot's parameters given, those read as whole numbers or the others.
void readRobotParameters(const CLI::App& app, const GivenTexts& given, RobotParams& robot,
                         bool whole) {
  for (std::size_t i = 0; i < std::size(kRobotParameters); ++i) {
    const RobotParameter& p = kRobotParameters[i];
    if (p.range.whole != whole || !app.count(optionName(p))) continue;
    setValue(p, robot, readNumber(optionName(p), p.range, given.robot[i]));
  }
}

// Of several bad values, the one reported is the first here: the robot's measures, the run's
// length and pace, the counts (the robot's step, the threads), then the start, dust and seeds.
void readValues(const CLI::App& app, const GivenTexts& given, Settings& s) {
  readRobotParameters(app, given, s.robot, false);
  if (app.count("--duration")) {
    s.duration = readNumber("--duration", numbersAbove(0, kMaxDuration, "s"), given.duration);
  }
  if (app.count("--speed")) s.speed = readNumber("--speed", numbersFrom(0.01, 1e6), given.speed);
  readRobotParameters(app, given, s.robot, true);
  s.jobs = std::max(1u, std::thread::hardware_concurrency());
  if (app.count("--jobs")) {
    s.jobs = static_cast<unsigned>(readNumber("--jobs", wholeNumbersFrom(1, 1024), given.jobs));
  }
  if (app.count("--start")) s.start = readStart(given.start);
  if (app.count("--dust-uniform")) {
    s.dustUniform =
        readNumber("--dust-uniform", numbersAbove(0, 1e6, "units/m2"), given.dustUniform);
  }
  if (app.count("--controller-timeout")) {
    s.controllerTimeout =
        readNumber("--controller-timeout", numbersAbove(0, 86400, "s"), given.controllerTimeout);
  }
  if (app.count("--seed")) s.seed = readSeed("--seed", given.seed);
  if (app.count("--seeds")) s.seeds = readSeedRange(given.seeds);
  s.picture = !given.noPicture;
}

// The program's command, split into words once here; the words are what runs and what is recorded.
void readController(const CLI::App& app, const GivenTexts& given, Settings& s) {
  if (!app.count("--controller")) return;
  try {
    s.controller =
        ControllerProgram{.command = commandWords(given.controller), .name = given.controller};
  } catch (const InputError& e) {
    refuse(std::string{"--controller: "} + e.what() + " (in " + validUtf8(given.controller) + ")");
  }
}

void readFaults(const GivenTexts& given, Settings& s) {
  for (const auto& text : given.faults) s.faults.push_back(parseFaultOption(text));
  refuseOverlappingFaults(s.faults);
}

// Runs come from maps, a timeline or a recorded run, never from two of them.
void requireOneSource(const Settings& s) {
  const int sources = !s.mapPaths.empty() + !s.timelinePath.empty() + !s.rerunPath.empty();
  if (sources != 1) refuse("give MAP files, --timeline FILE or --rerun RUN.json (see --help)");
}

// Two outputs written to one file would leave only the last.
void refuseSharedOutputFiles(const Settings& s) {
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
}

// The long options the program has, as they are typed: "--seed".
std::vector<std::string> longOptionNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    for (const auto& name : option->get_lnames()) names.push_back("--" + name);
  }
  return names;
}

// An argument CLI11 did not expect that is near one of the options is most likely that option
// mistyped; the others keep CLI11's own words.
[[noreturn]] void refuseParseError(const CLI::App& app, const CLI::ParseError& error) {
  if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
    const std::vector<std::string> names = longOptionNames(app);
    for (const auto& extra : app.remaining()) {
      if (const auto hint = mistypedOption(names, extra)) refuse(*hint);
    }
  }
  refuse(error.what());
}

}  // namespace

std::string optionName(const RobotParameter& parameter) {
  return std::string{"--"} + parameter.name;
}

CommandLine parseCommandLine(const std::vector<std::string>& args) {
  CLI::App app{"", "dustwick-sim"};
  Settings s;
  GivenTexts given;
  describeProgram(app, given.version);
  addRunOptions(app, s, given);
  addControllerOptions(app, given);
  addOutputOptions(app, s, given);
  addFaultAndBatchOptions(app, s, given);
  addRobotOptions(app, given);
  try {
    std::vector<std::string> reversed(args.rbegin(), args.rend());  // as CLI11 takes them
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    return {s, app.help()};
  } catch (const CLI::ParseError& e) {
    refuseParseError(app, e);
  }
  if (given.version) return {s, std::string{"dustwick-sim "} + DUSTWICK_VERSION + "\n"};

  for (auto& path : s.mapPaths) path = resolveMap(path);
  requireOneSource(s);
  setAsideFolders(s);
  readValues(app, given, s);
  readController(app, given, s);
  if (s.controller) {
    s.controller->timeout = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(s.controllerTimeout));
  }
  readFaults(given, s);
  refuseIgnoredOptions([&app](const std::string& name) { return app.count(name) > 0; }, s);
  if (app.count("--columns")) {
    try {
      batchColumns(s.columns, s.duration);
    } catch (const InputError& e) {
      refuse(std::string{"--columns: "} + e.what());
    }
  }
  refuseSharedOutputFiles(s);
  return {s, std::nullopt};
}

std::vector<std::string> reproducingArguments(const RunSettings& s) {
  std::vector<std::string> args = {s.mapPaths.front(), "--duration", exactNumber(s.duration)};
  for (const auto& p : kRobotParameters) {
    args.insert(args.end(), {optionName(p), valueText(p, s.robot)});
  }
  if (s.usesSeed()) args.insert(args.end(), {"--seed", std::to_string(s.seed)});
  if (s.randomStart) args.push_back("--random-start");
  if (s.start) args.insert(args.end(), {"--start", s.start->text});
  if (!s.dustPath.empty()) args.insert(args.end(), {"--dust", s.dustPath});
  if (!s.roomsPath.empty()) args.insert(args.end(), {"--rooms", s.roomsPath});
  if (s.dustUniform) args.insert(args.end(), {"--dust-uniform", exactNumber(*s.dustUniform)});
  for (const auto& f : s.faults) args.insert(args.end(), {"--fault", f.text});
  return args;
}

}  // namespace dustwick::sim
