/*
 * Turns the texts the parser collected for the main command into checked Settings, refusing bad
 * input with one line that names the option. readSettings runs its checks in a fixed order, so the
 * first failing check decides the single message shown. The order is: maps resolved, exactly one
 * run source, folders set aside, numbers read, controller split, faults parsed and checked for
 * overlap, ignored options refused, columns checked, then output paths checked for sharing.
 * withOutputsOf and reproducingArguments serve repeated runs. The first lays this command line's
 * output and controller options over a recorded run's options, and the second rebuilds a command
 * line from recorded settings.
 */
#include "sim/cli/options.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <thread>

#include "sim/base/input_error.hpp"
#include "sim/base/number_range.hpp"
#include "sim/base/numbers.hpp"
#include "sim/base/utf8.hpp"
#include "sim/cli/ignored_options.hpp"
#include "sim/cli/refuse.hpp"
#include "sim/commands/map_files.hpp"
#include "sim/output/batch_report.hpp"
#include "sim/program/command_words.hpp"
#include "sim/run/starts.hpp"

namespace dustwick::sim {

namespace {

using O = Option;

// "--timeline FILE".
std::string withValue(Option id) {
  return optionWithValue(optionRow(id));
}

// The message names the option, the range as NumberRange describes it, and the text exactly as
// given.
double readNumber(const std::string& name, const NumberRange& range, const std::string& text) {
  const std::optional<double> value = range.read(text);
  if (!value) refuse(name + ": must be " + range.describe() + ", got '" + text + "'");
  return *value;
}

std::uint64_t readSeed(const std::string& name, std::string_view text) {
  const std::optional<std::uint64_t> value = unsignedNumber(text);
  if (!value) {
    // The upper bound in the message is the largest std::uint64_t, 18446744073709551615.
    refuse(name + ": must be a whole number from 0 to " +
           std::to_string(std::numeric_limits<std::uint64_t>::max()) + ", got '" +
           std::string{text} + "'");
  }
  return *value;
}

// Splits at the first "..", so "1..20" gives 1 and 20. "5..5" is a batch of one seed.
std::pair<std::uint64_t, std::uint64_t> readSeedRange(const std::string& text) {
  const auto dots = text.find("..");
  if (dots == std::string::npos) {
    refuse(optionName(O::Seeds) + ": expected A..B with whole numbers, such as 1..20, got '" +
           text + "'");
  }
  const std::string_view all{text};
  const std::uint64_t first = readSeed(optionName(O::Seeds), all.substr(0, dots));
  const std::uint64_t last = readSeed(optionName(O::Seeds), all.substr(dots + 2));
  // Refusing B below A first keeps last - first below from wrapping around.
  if (last < first) refuse(optionName(O::Seeds) + ": " + text + " is empty (B is below A)");
  // The batch holds last - first + 1 seeds, so this allows exactly kMaxBatchSeeds. For example,
  // with a limit of 1000, "1..1000" passes and "1..1001" is refused.
  if (last - first >= kMaxBatchSeeds) {
    refuse(optionName(O::Seeds) + ": at most " + std::to_string(kMaxBatchSeeds) +
           " seeds in one batch");
  }
  return {first, last};
}

StartOption readStart(const std::string& text) {
  try {
    return parseStartOption(text);
  } catch (const InputError& e) {
    refuse(optionName(O::Start) + ": " + e.what());
  }
}

// "from 10 s on" or "from 10 to 70.5 s".
std::string describeWindow(double from, double to) {
  // A window with an infinite end, as when a fault is given no TO, reads "from 10 s on".
  return std::isinf(to) ? "from " + exactNumber(from) + " s on"
                        : "from " + exactNumber(from) + " to " + exactNumber(to) + " s";
}

// The fault parser names the fault; which option gave it is the command line's to say.
SensorFault parseFaultOption(const std::string& text) {
  try {
    return parseFault(text);
  } catch (const InputError& e) {
    refuse(optionName(O::Fault) + " " + e.what());
  }
}

// Two faults on one sensor at the same moment would contradict each other; the later one would
// silently win.
void refuseOverlappingFaults(const std::vector<SensorFault>& faults) {
  // Indexed by the sensor's enum value, so its order must follow that enum's order.
  static constexpr const char* kSensorNames[] = {"front", "left", "right", "dust"};
  for (std::size_t i = 0; i < faults.size(); ++i) {
    for (std::size_t j = i + 1; j < faults.size(); ++j) {
      const SensorFault &a = faults[i], &b = faults[j];
      // The two windows overlap only when the later start is before the earlier end. With 10..70
      // and 50 onward, the overlap is from 50 to 70 and is refused. 0..10 and 10..20 meet at 10
      // only, where from >= to, so they pass.
      const double from = std::max(a.from, b.from), to = std::min(a.to, b.to);
      if (a.sensor != b.sensor || from >= to) continue;
      refuse(optionName(O::Fault) + " " + a.text + " and " + optionName(O::Fault) + " " + b.text +
             " both act on the " + kSensorNames[static_cast<int>(a.sensor)] + " sensor " +
             describeWindow(from, to) + "; give a sensor one fault at a time");
    }
  }
}

// The robot's parameters given, those read as whole numbers or the others.
void readRobotParameters(const ParsedOptions& parsed, RobotParams& robot, bool whole) {
  // readValues calls this twice, first for parameters that are not whole numbers and then for
  // whole ones, to keep its error order. Parameters not given keep RobotParams' defaults.
  for (std::size_t i = 0; i < std::size(kRobotParameters); ++i) {
    const RobotParameter& p = kRobotParameters[i];
    if (p.range.whole != whole || !parsed.given(optionName(p))) continue;
    setValue(p, robot, readNumber(optionName(p), p.range, parsed.values.robotTexts[i]));
  }
}

// The number an option gives, when it is given.
void readGivenNumber(const ParsedOptions& parsed, Option id, const NumberRange& range,
                     std::string GivenTexts::*text, double& value) {
  if (parsed.given(id)) value = readNumber(optionName(id), range, parsed.values.*text);
}

// Of several bad values, the one reported is the first here: the robot's measures, the run's
// length and pace, the counts (the robot's step, the threads), then the start, dust and seeds.
void readValues(const ParsedOptions& parsed, Settings& s) {
  const GivenTexts& given = parsed.values;
  readRobotParameters(parsed, s.robot, false);
  readGivenNumber(parsed, O::Duration, numbersAbove(0, kMaxDuration, "s"),
                  &GivenTexts::durationText, s.duration);
  readGivenNumber(parsed, O::Speed, numbersFrom(0.01, 1e6), &GivenTexts::speedText, s.speed);
  readRobotParameters(parsed, s.robot, true);
  // hardware_concurrency may return 0 when the count is unknown, and max keeps at least one
  // thread. The value is a double because readGivenNumber fills doubles. The whole-number range
  // 1..1024 makes the cast to unsigned exact.
  double jobs = std::max(1u, std::thread::hardware_concurrency());
  readGivenNumber(parsed, O::Jobs, wholeNumbersFrom(1, 1024), &GivenTexts::jobsText, jobs);
  s.jobs = static_cast<unsigned>(jobs);
  if (parsed.given(O::Start)) s.start = readStart(given.startText);
  if (parsed.given(O::DustUniform)) {
    s.dustUniform = readNumber(optionName(O::DustUniform), numbersAbove(0, 1e6, "units/m2"),
                               given.dustUniformText);
  }
  readGivenNumber(parsed, O::ControllerTimeout, numbersAbove(0, 86400, "s"),
                  &GivenTexts::controllerTimeoutText, s.controllerTimeout);
  if (parsed.given(O::Seed)) s.seed = readSeed(optionName(O::Seed), given.seedText);
  if (parsed.given(O::Seeds)) s.seeds = readSeedRange(given.seedsText);
  // --no-picture is a plain flag, so the picture is shown unless it is given.
  s.picture = !given.noPicture;
}

// The program's command, split into words once here; the words are what runs and what is recorded.
void readController(const ParsedOptions& parsed, Settings& s) {
  // readSettings calls this after readValues, so s.controllerTimeout already holds any given
  // --controller-timeout. The seconds become nanoseconds: 10 gives 10,000,000,000 ns.
  if (!parsed.given(O::Controller)) return;
  const std::string& text = parsed.values.controllerText;
  try {
    s.controller =
        ControllerProgram{.command = commandWords(text),
                          .name = text,
                          .timeout = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::duration<double>(s.controllerTimeout))};
  } catch (const InputError& e) {
    refuse(optionName(O::Controller) + ": " + e.what() + " (in " + validUtf8(text) + ")");
  }
}

void readFaults(const GivenTexts& given, Settings& s) {
  // Faults are parsed in the order given, so the overlap message names the earlier one first.
  for (const auto& text : given.faults) s.faults.push_back(parseFaultOption(text));
  refuseOverlappingFaults(s.faults);
}

// Runs come from maps, a timeline or a recorded run, never from two of them.
void requireOneSource(const Settings& s) {
  // Each non-empty source counts as 1. For example, a map together with --rerun makes 2, and
  // nothing given makes 0; both are refused.
  const int sources = !s.mapPaths.empty() + !s.timelinePath.empty() + !s.rerunPath.empty();
  if (sources != 1) {
    refuse("give " + optionName(O::Maps) + " files, " + withValue(O::Timeline) + " or " +
           withValue(O::Rerun) + " (see " + optionName(O::Help) + ")");
  }
}

void requireKnownColumns(const ParsedOptions& parsed, const Settings& s) {
  if (!parsed.given(O::Columns)) return;
  try {
    // Called only for its check, and the result is discarded. readValues has already run, so
    // s.duration is the duration given.
    batchColumns(s.columns, s.duration);
  } catch (const InputError& e) {
    refuse(optionName(O::Columns) + ": " + e.what());
  }
}

// Two files written to one path would leave only the last.
void refuseSharedOutputFiles(const Settings& s) {
  // Every pair of the main command's file-writing rows is compared. An empty path means the option
  // was not given and is skipped. "--json - --svg -" also counts as sharing, since both paths are
  // "-".
  std::vector<const OptionRow*> files;
  for (const OptionRow* row : optionsOf(Command::Run)) {
    if (row->writesFile()) files.push_back(row);
  }
  const auto pathOf = [&](const OptionRow* row) -> const std::string& {
    // std::get cannot throw here, because only rows whose setting holds the OutputTargets
    // alternative were kept.
    return s.*std::get<std::string OutputTargets::*>(row->setting);
  };
  for (std::size_t i = 0; i < files.size(); ++i) {
    for (std::size_t j = i + 1; j < files.size(); ++j) {
      const std::string& path = pathOf(files[i]);
      if (path.empty() || path != pathOf(files[j])) continue;
      refuse(files[i]->name + " and " + files[j]->name + " name the same file '" + path + "'");
    }
  }
}

}  // namespace

ParsedOptions parseRunOptions(const std::vector<std::string>& args) {
  // An empty command name makes it the main command, with its help formatter and examples.
  return parseOptions({Command::Run, "", kProgramDescription}, args);
}

// parsed is taken by value. s is the Settings base of its values, so the returned copy keeps the
// checked settings and drops the GivenTexts part. Maps are resolved before requireOneSource counts
// them.
Settings readSettings(ParsedOptions parsed) {
  Settings& s = parsed.values;
  for (auto& path : s.mapPaths) path = resolveMap(path);
  requireOneSource(s);
  setAsideFolders(s);
  readValues(parsed, s);
  readController(parsed, s);
  readFaults(parsed.values, s);
  refuseIgnoredOptions([&parsed](const std::string& name) { return parsed.given(name); }, s);
  requireKnownColumns(parsed, s);
  refuseSharedOutputFiles(s);
  return s;
}

// For each of the main command's Output and Controller rows, the value given now replaces the
// recorded one. Whether the option counts as given then follows this command line alone: a
// recorded --svg not given now is no longer given. The generic branch also covers the
// OutputTargets pointers, which are among OptionValues' bases.
ParsedOptions withOutputsOf(ParsedOptions recorded, const ParsedOptions& given) {
  for (const OptionRow* row : optionsOf(Command::Run)) {
    if (row->kind != OptionKind::Output && row->kind != OptionKind::Controller) continue;
    std::visit(
        [&](auto setting) {
          if constexpr (std::is_same_v<decltype(setting), RobotSetting>) {
            recorded.values.robotTexts[setting.index] = given.values.robotTexts[setting.index];
          } else {
            recorded.values.*setting = given.values.*setting;
          }
        },
        row->setting);
    recorded.givenNames.erase(row->name);
    if (given.given(row->name)) recorded.givenNames.insert(row->name);
  }
  return recorded;
}

// The precondition is at least one map, since only the first map path is used. Each recorded
// setting adds its option's name, followed by its text when it has one.
std::vector<std::string> reproducingArguments(const RunSettings& s) {
  std::vector<std::string> args = {s.mapPaths.front()};
  for (const auto& setting : recordedSettings(s)) {
    args.push_back(recordingOption(setting.key).name);
    if (setting.text) args.push_back(*setting.text);
  }
  return args;
}

}  // namespace dustwick::sim
