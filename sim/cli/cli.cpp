#include "sim/cli/cli.hpp"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>

#include "platform/clock.hpp"
#include "sim/base/input_error.hpp"
#include "sim/base/interrupt.hpp"
#include "sim/base/nearest_name.hpp"
#include "sim/base/output_file.hpp"
#include "sim/base/output_target.hpp"
#include "sim/base/sha256.hpp"
#include "sim/base/text_file.hpp"
#include "sim/base/utf8.hpp"
#include "sim/cli/compare.hpp"
#include "sim/cli/map_input.hpp"
#include "sim/cli/merge.hpp"
#include "sim/cli/options.hpp"
#include "sim/cli/refuse.hpp"
#include "sim/maps/map_frame.hpp"
#include "sim/maps/occupancy_map.hpp"
#include "sim/maps/timeline.hpp"
#include "sim/output/area_report.hpp"
#include "sim/output/batch_report.hpp"
#include "sim/output/heatmap_svg.hpp"
#include "sim/output/live_view.hpp"
#include "sim/output/progress_bar.hpp"
#include "sim/output/replay_page.hpp"
#include "sim/output/report.hpp"
#include "sim/output/svg.hpp"
#include "sim/program/command_words.hpp"
#include "sim/results/batch_json.hpp"
#include "sim/results/run_json.hpp"
#include "sim/results/run_record.hpp"
#include "sim/run/batch.hpp"
#include "sim/run/room_run.hpp"
#include "sim/world/timeline_world.hpp"

namespace dustwick::sim {

namespace {

constexpr std::size_t kMaxRunJsonBytes = 256u << 20;

bool interrupted() {
  return interruptSignal() != 0;
}

// 128 plus the signal, as a shell reports a process its signal ended.
int interruptedStatus() {
  return 128 + (interruptSignal() != 0 ? interruptSignal() : SIGINT);
}

// Wall time and speed vary from run to run, so they go to the error stream and the summary stays
// byte-identical for the same input.
void reportSpeed(std::ostream& report, std::ostream& err, double simulated, Clock::duration wall) {
  report.flush();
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

// The options as given, for the picture's title: everything but the maps and the output files.
std::string optionsText(const std::vector<std::string>& args, const Settings& s) {
  std::string text;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--svg" || args[i] == "--json" || args[i] == "--html" || args[i] == "--rerun" ||
        args[i] == "--heatmap") {
      ++i;  // output paths say nothing about the run
      continue;
    }
    if (args[i].starts_with("--svg=") || args[i].starts_with("--json=") ||
        args[i].starts_with("--html=") || args[i].starts_with("--heatmap=")) {
      continue;
    }
    if (std::find(s.mapPaths.begin(), s.mapPaths.end(), args[i]) != s.mapPaths.end()) continue;
    text += (text.empty() ? "" : " ") + args[i];
  }
  return text.empty() ? "default options" : validUtf8(text);
}

// A signal that came after the room stopped, while the outputs were being prepared: the run is
// reported, but no file is written, as for any interrupted run.
int refuseToWrite(std::ostream& report, std::ostream& err, double simulated, Clock::duration wall) {
  reportSpeed(report, err, simulated, wall);
  err << "dustwick-sim: interrupted before the output files were written\n";
  return interruptedStatus();
}

// A single run's controller program, when one is given: its standard error is ours.
std::optional<ProgramRun> programRun(const Settings& s) {
  if (!s.controller) return std::nullopt;
  return ProgramRun{.program = *s.controller, .seed = s.seed};
}

// What the JSON records of the controller program, hashed before it runs: the files as they were
// when they ran.
std::optional<nlohmann::json> controllerJson(const Settings& s) {
  if (!s.controller) return std::nullopt;
  return controllerRecord(s.controller->command);
}

int runTimeline(const Settings& s, std::ostream& out, std::ostream& err) {
  const auto events = loadTimeline(s.timelinePath);
  TimelineWorld world{events};
  std::optional<FaultInjector> faults;
  SensorFilter filter;
  if (!s.faults.empty()) {
    faults.emplace(s.faults, s.seed);
    filter = [&](double t, SensorReadings& r) { faults->apply(t, r); };
  }
  const auto clock = steadyClock();
  const auto before = clock->now();
  const auto result = simulate(world,
                               {.duration = s.duration,
                                .trace = s.trace ? &out : nullptr,
                                .explain = s.explain,
                                .stopRequested = interrupted,
                                .program = programRun(s)},
                               filter);
  const auto wall = clock->now() - before;
  out << timelineSummary(validUtf8(s.timelinePath), events.size(), result);
  out << faultsSummaryLine(s.faults, s.seed);
  reportSpeed(out, err, result.endTime, wall);
  return result.interruptedAt ? interruptedStatus() : 0;
}

// A repeated run's status: 0 when its summary is the recorded one, 1 when it differs.
int compareWithRecording(const nlohmann::json& document, const nlohmann::json& recorded,
                         std::ostream& err) {
  if (document.at("summary") == recorded.at("summary")) {
    err << "rerun          the summary matches the recorded one\n";
    return 0;
  }
  err << "dustwick-sim: rerun: the summary differs from the recorded one\n";
  return 1;
}

// One run in a room. With `recorded`, the run repeats that recording, and the status is 1 when
// its summary comes out different.
int runSingle(const Settings& s, const std::vector<std::string>& args, std::ostream& out,
              std::ostream& err, const nlohmann::json* recorded = nullptr) {
  const bool outputToStandardOutput = s.jsonPath == "-" || s.svgPath == "-" || s.htmlPath == "-";
  if (s.live && outputToStandardOutput) {
    refuse("--live needs standard output for the view; write --json, --svg or --html to a file");
  }
  // With an output on standard output, everything else goes to standard error.
  std::ostream& report = outputToStandardOutput ? err : out;
  Output json{s.jsonPath, out}, svg{s.svgPath, out}, html{s.htmlPath, out};

  const RoomMap map = mapFor(s, s.mapPaths.front());
  const std::optional<Pose> start = startFor(s, map);
  RoomRun room{map, s.robot, start};
  const Pose startPose = room.world.pose();

  const std::optional<nlohmann::json> controller = controllerJson(s);
  RoomRunOptions options{.simulation = {.duration = s.duration,
                                        .trace = s.trace ? &report : nullptr,
                                        .explain = s.explain,
                                        .stopRequested = interrupted,
                                        .program = programRun(s)},
                         .recordPoses = json.wanted() || svg.wanted(),
                         .recordReplay = html.wanted(),
                         .faults = s.faults,
                         .seed = s.seed};
  std::unique_ptr<LiveView> live;
  if (s.live && !isTerminal(1)) {
    err << "dustwick-sim: standard output is not a terminal, so there is no live view; "
           "printing the summary instead\n";
  } else if (s.live) {
    live = std::make_unique<LiveView>(out, s.speed);
    options.afterAdvance = [&](const RoomWorld& w) { live->advanced(w); };
    options.simulation.onLine = [&](double t, std::string_view line) { live->line(t, line); };
    options.simulation.trace = nullptr;  // the view shows the lines
    live->begin(room.world);
  }

  const auto clock = steadyClock();
  const auto before = clock->now();
  runRoom(room, options);
  const auto wall = clock->now() - before;
  if (live) live->end();
  const bool stopped = room.result.interruptedAt.has_value();

  report << roomSummary(room);
  report << faultsSummaryLine(s.faults, s.seed);
  if (s.randomStart) report << "start          random, seed " << s.seed << '\n';
  if (s.picture) report << '\n' << roomPicture(room.world);
  if (stopped) {
    // An interrupted run is not the run that was asked for: no output file is written.
    reportSpeed(report, err, room.result.endTime, wall);
    return interruptedStatus();
  }
  // A signal after the room stopped still means: do not write the files.
  if (interrupted()) return refuseToWrite(report, err, room.result.endTime, wall);
  // The run's record hashes the map file again: only for a JSON file or a recording to check.
  nlohmann::json document;
  if (json.wanted() || recorded) {
    document = roomJson(room, s.duration);
    document["run"] =
        runRecord(s, reproducingArguments(s), toFileFrame(map, startPose), map.inputFiles);
    if (controller) document["controller"] = *controller;
  }
  const int status = recorded ? compareWithRecording(document, *recorded, err) : 0;
  const std::string jsonText =
      json.wanted() ? document.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n"
                    : std::string{};
  const std::string svgText =
      svg.wanted() ? renderSvg(room, {optionsText(args, s), outcomeText(room.result), s.svgEdges})
                   : std::string{};
  const std::string htmlText =
      html.wanted() ? renderReplayPage(room, {optionsText(args, s), outcomeText(room.result)},
                                       roomSummary(room))
                    : std::string{};
  if (interrupted()) return refuseToWrite(report, err, room.result.endTime, wall);
  json.write(jsonText);
  svg.write(svgText);
  html.write(htmlText);
  reportSpeed(report, err, room.result.endTime, wall);
  return status;
}

int rerun(const Settings& given, std::ostream& out, std::ostream& err) {
  const std::string text = readTextFile(given.rerunPath, kMaxRunJsonBytes);
  nlohmann::json recorded;
  try {
    recorded = nlohmann::json::parse(text);
    if (!recorded.contains("run") || !recorded.contains("summary")) {
      throw InputError{validUtf8(given.rerunPath) +
                       ": not a single run's JSON (no \"run\" and \"summary\" records)"};
    }
    const std::string source = validUtf8(given.rerunPath);
    Settings s = parseCommandLine(recordedArguments(recorded, source)).settings;
    if (recorded.contains("controller")) {
      // The program runs again as recorded, told the recorded seed, and only if its files are
      // the ones that ran.
      const auto command = recordedController(recorded.at("controller"), source);
      s.controller =
          ControllerProgram{.command = command,
                            .name = commandText(command),
                            .timeout = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::duration<double>(given.controllerTimeout))};
      s.seed = recorded.at("run").at("seed").get<std::uint64_t>();
    }
    // Only what to show and where to write it comes from this command line.
    s.jsonPath = given.jsonPath;
    s.svgPath = given.svgPath;
    s.svgEdges = given.svgEdges;
    s.htmlPath = given.htmlPath;
    s.explain = given.explain;
    s.trace = given.trace;
    s.picture = given.picture;
    s.live = given.live;
    s.speed = given.speed;
    return runSingle(s, s.mapPaths, out, err, &recorded);
  } catch (const nlohmann::json::exception& e) {
    throw InputError{validUtf8(given.rerunPath) + ": not a run's JSON: " + e.what()};
  }
}

// What the batch's JSON records of how it was set up, beside what every run shares, so that merge
// and compare can tell batches apart that differ in it. The dust image goes by its content.
BatchSetup batchSetup(const Settings& s, const BatchSettings& settings,
                      const std::optional<nlohmann::json>& controller) {
  BatchSetup setup{.settings = settings, .dustUniform = s.dustUniform, .controller = controller};
  if (s.start) setup.startText = s.start->text;
  if (!s.dustPath.empty()) setup.dustImageSha256 = fileSha256(s.dustPath);
  return setup;
}

int runMany(const Settings& s, const std::vector<std::string>& args, std::ostream& out,
            std::ostream& err) {
  std::ostream& report = s.jsonPath == "-" || s.heatmapPath == "-" ? err : out;
  Output json{s.jsonPath, out}, heatmap{s.heatmapPath, out};
  BatchSettings settings{.robot = s.robot,
                         .duration = s.duration,
                         .faults = s.faults,
                         .randomStart = s.randomStart,
                         .controller = s.controller};
  const auto [first, last] = s.seeds ? *s.seeds : std::pair{s.seed, s.seed};
  std::vector<RoomMap> maps;
  for (const auto& path : s.mapPaths) {
    maps.push_back(mapFor(s, path));
    requireStartFor(s, maps.back());
  }
  // --start comes with one map only; it is checked there once, like a single run's.
  if (s.start) settings.start = startFor(s, maps.front());

  const std::optional<nlohmann::json> controller = controllerJson(s);

  const auto clock = steadyClock();
  const auto before = clock->now();
  ProgressBar progress{err, isTerminal(2), *clock, before};
  // The programs' standard error, a line at a time with the run's map and seed in front.
  settings.controllerErrors = [&](std::string_view line) {
    progress.clear();
    err << line << '\n' << std::flush;
  };
  const std::size_t total = maps.size() * static_cast<std::size_t>(last - first + 1);
  std::vector<CoverageTally> tallies;
  std::vector<RunFigures> runs;
  try {
    runs = runBatch(maps, first, last, settings, s.jobs, std::ref(progress), interrupted,
                    heatmap.wanted() ? &tallies : nullptr);
  } catch (...) {
    progress.clear();  // a refused run's line comes on a clean line
    throw;
  }
  const auto wall = clock->now() - before;
  progress.clear();

  const bool complete = runs.size() == total;
  if (!complete) {
    report << "interrupted after " << runs.size() << " of " << total << " runs\n";
  }
  report << batchTable(maps, runs,
                       batchColumns(s.columns.empty() ? kDefaultColumns : s.columns, s.duration));
  std::vector<std::string> faults;
  for (const auto& f : settings.faults) faults.push_back(f.text);
  report << batchFaultsLine(faults, first);
  if (roomsBlockWanted(s.columns)) report << batchRoomsBlock(maps, runs);
  if (json.wanted()) {
    // Runs that finished are worth keeping even when the signal came while they were written.
    json.write(batchFileText(batchJson(maps, runs, batchSetup(s, settings, controller), complete)));
  }
  if (heatmap.wanted() && !runs.empty()) {
    heatmap.write(renderHeatmapSvg(maps.front(), tallies.front(), optionsText(args, s)));
  }
  report.flush();
  err << batchSpeedLine(runs, s.jobs, wall);
  return complete && !interrupted() ? 0 : interruptedStatus();
}

const std::vector<std::string> kSubcommands = {"merge", "compare", "export"};

// A first argument that cannot be a map (no such file here or shipped, no folder, no map's ending)
// and is near a subcommand's name is that subcommand mistyped; "cannot open" would mislead.
void refuseMistypedSubcommand(const std::string& first) {
  if (first.starts_with("-") || first.find('/') != std::string::npos) return;
  if (first.ends_with(".map") || isOccupancyMapPath(first)) return;
  std::error_code error;
  if (std::filesystem::exists(resolveMap(first), error)) return;
  const auto nearest = nearestName(first, kSubcommands);
  if (!nearest) return;
  std::string names;
  for (std::size_t i = 0; i < kSubcommands.size(); ++i) {
    names += (i == 0 ? "" : i + 1 == kSubcommands.size() ? " and " : ", ") + kSubcommands[i];
  }
  refuse(validUtf8(first) + ": no such map or subcommand; the subcommands are " + names +
         " (did you mean " + *nearest + "?)");
}

}  // namespace

int simulatorMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    if (!args.empty() && args.front() == "merge") {
      return mergeBatches({args.begin() + 1, args.end()}, out, err);
    }
    if (!args.empty() && args.front() == "export") {
      return exportMap({args.begin() + 1, args.end()}, out, err);
    }
    if (!args.empty() && args.front() == "compare") {
      return compareBatches({args.begin() + 1, args.end()}, out, err);
    }
    if (!args.empty()) refuseMistypedSubcommand(args.front());
    const CommandLine command = parseCommandLine(args);
    if (command.message) {
      out << *command.message;
      return 0;
    }
    const Settings& s = command.settings;
    const InterruptGuard guard;
    if (!s.rerunPath.empty()) return rerun(s, out, err);
    if (!s.timelinePath.empty()) return runTimeline(s, out, err);
    const int status = s.batch() ? runMany(s, args, out, err) : runSingle(s, args, out, err);
    // Said once the maps have run: refused input gets its one line alone.
    for (const auto& folder : s.skippedFolders) err << skippedFolderNote(folder) << '\n';
    return status;
  } catch (const ControllerRefused& e) {
    out.flush();
    err << "dustwick-sim: " << oneLine(e.what()) << '\n';
    return 2;
  } catch (const InputError& e) {
    out.flush();
    err << oneLine(e.what()) << '\n';
    return 2;
  }
}

}  // namespace dustwick::sim
