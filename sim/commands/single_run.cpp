#include "sim/commands/single_run.hpp"

#include <memory>
#include <optional>

#include "platform/clock.hpp"
#include "sim/base/output_target.hpp"
#include "sim/commands/interrupts.hpp"
#include "sim/commands/map_files.hpp"
#include "sim/maps/map_frame.hpp"
#include "sim/output/live_view.hpp"
#include "sim/output/replay_page.hpp"
#include "sim/output/report.hpp"
#include "sim/output/svg.hpp"
#include "sim/results/run_json.hpp"
#include "sim/results/run_record.hpp"
#include "sim/run/room_run.hpp"
#include "sim/run/starts.hpp"

namespace dustwick::sim {

namespace {

// A single run's controller program, when one is given: its standard error is ours.
std::optional<ProgramRun> programRun(const Settings& s) {
  if (!s.controller) return std::nullopt;
  return ProgramRun{.program = *s.controller, .seed = s.seed};
}

// The run as it is shown while it goes: the live view where one was asked for and standard output
// is a terminal, else the trace lines, if any.
std::unique_ptr<LiveView> showWhileRunning(const Settings& s, RoomRun& room,
                                           RoomRunOptions& options, std::ostream& out,
                                           std::ostream& err) {
  if (!s.live) return nullptr;
  if (!isTerminal(1)) {
    err << "dustwick-sim: standard output is not a terminal, so there is no live view; "
           "printing the summary instead\n";
    return nullptr;
  }
  auto live = std::make_unique<LiveView>(out, s.speed);
  options.afterAdvance = [view = live.get()](const RoomWorld& w) { view->advanced(w); };
  options.simulation.onLine = [view = live.get()](double t, std::string_view line) {
    view->line(t, line);
  };
  options.simulation.trace = nullptr;  // the view shows the lines
  live->begin(room.world);
  return live;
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

// The run's JSON, with its record: what repeats it, and the controller program as it was when it
// ran. Made only for a JSON file or a recording to check, since the record hashes the map again.
nlohmann::json runDocument(const SingleRun& run, const RoomRun& room, const RoomMap& map,
                           const Pose& startPose, const std::optional<nlohmann::json>& controller) {
  const Settings& s = run.settings;
  nlohmann::json document = roomJson(room, s.duration);
  document["run"] = runRecord(s, run.recordArguments, toFileFrame(map, startPose), map.inputFiles);
  if (controller) document["controller"] = *controller;
  return document;
}

struct SingleRunFiles {
  Output json, svg, html;
};

// Writes the files asked for, each made whole before any is written, and none when a signal came
// while they were made. Returns the exit status.
int writeFiles(const SingleRun& run, const RoomRun& room, SingleRunFiles& files,
               const nlohmann::json& document, int status, std::ostream& report, std::ostream& err,
               Clock::duration wall) {
  const Settings& s = run.settings;
  const double endTime = room.result.endTime;
  const std::string jsonText =
      files.json.wanted()
          ? document.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n"
          : std::string{};
  const std::string svgText = files.svg.wanted()
                                  ? renderSvg(room, {s.title, outcomeText(room), s.svgEdges})
                                  : std::string{};
  const std::string htmlText =
      files.html.wanted() ? renderReplayPage(room, {s.title, outcomeText(room)}, roomSummary(room))
                          : std::string{};
  if (interrupted()) return refuseToWrite(report, err, endTime, wall);
  files.json.write(jsonText);
  files.svg.write(svgText);
  files.html.write(htmlText);
  reportSpeed(report, err, endTime, wall);
  return status;
}

}  // namespace

int runSingle(const SingleRun& run, std::ostream& out, std::ostream& err) {
  const Settings& s = run.settings;
  const bool outputToStandardOutput = s.jsonPath == "-" || s.svgPath == "-" || s.htmlPath == "-";
  if (s.live && outputToStandardOutput) throw LiveViewWithoutTerminalError{};
  // With an output on standard output, everything else goes to standard error.
  std::ostream& report = outputToStandardOutput ? err : out;
  SingleRunFiles files{Output{s.jsonPath, out}, Output{s.svgPath, out}, Output{s.htmlPath, out}};

  const RoomMap map = mapFor(s, s.mapPaths.front());
  RoomRun room{map, s.robot, chooseStart(s, map)};
  const Pose startPose = room.world.pose();
  // Hashed before the program runs: the files as they were when they ran.
  const std::optional<nlohmann::json> controller =
      s.controller ? std::optional{controllerRecord(s.controller->command)} : std::nullopt;
  RoomRunOptions options{.simulation = {.duration = s.duration,
                                        .trace = s.trace ? &report : nullptr,
                                        .explain = s.explain,
                                        .stopRequested = interrupted,
                                        .program = programRun(s)},
                         .recordPoses = files.json.wanted() || files.svg.wanted(),
                         .recordReplay = files.html.wanted(),
                         .faults = s.faults,
                         .seed = s.seed};
  const std::unique_ptr<LiveView> live = showWhileRunning(s, room, options, out, err);

  const auto clock = steadyClock();
  const auto before = clock->now();
  runRoom(room, options);
  const auto wall = clock->now() - before;
  if (live) live->end();

  report << roomSummary(room);
  report << faultsSummaryLine(s.faults, s.seed);
  if (s.randomStart) report << "start          random, seed " << s.seed << '\n';
  if (s.picture) report << '\n' << roomPicture(room.world);
  if (room.result.interruptedAt) {
    // An interrupted run is not the run that was asked for: no output file is written.
    reportSpeed(report, err, room.result.endTime, wall);
    return interruptedStatus();
  }
  // A signal after the room stopped still means: do not write the files.
  if (interrupted()) return refuseToWrite(report, err, room.result.endTime, wall);
  const nlohmann::json document = files.json.wanted() || run.recorded
                                      ? runDocument(run, room, map, startPose, controller)
                                      : nlohmann::json{};
  const int status = run.recorded ? compareWithRecording(document, *run.recorded, err) : 0;
  return writeFiles(run, room, files, document, status, report, err, wall);
}

}  // namespace dustwick::sim
