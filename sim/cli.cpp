#include "sim/cli.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>
#include <optional>
#include <sstream>

#include "platform/clock.hpp"
#include "sim/input_error.hpp"
#include "sim/output_file.hpp"
#include "sim/report.hpp"
#include "sim/room_run.hpp"
#include "sim/timeline.hpp"

namespace dustwick::sim {

namespace {

constexpr double kMaxDuration = 30.0 * 24 * 3600;  // [s] a month of simulated time

struct Settings {
  std::string mapPath;
  std::string timelinePath;
  std::string jsonPath;
  double duration = 1800;  // [s]
  bool trace = false;
  bool picture = true;
  RobotParams robot;
};

void addOptions(CLI::App& app, Settings& s) {
  app.add_option("MAP", s.mapPath, "Room map file to run the robot in (format: see the README)");
  app.add_option(
         "--timeline", s.timelinePath,
         "Replay sensor flags from FILE instead of a room: lines of 'SECONDS SENSOR on|off'")
      ->type_name("FILE");
  app.add_option("--duration", s.duration,
                 "Simulated time [s] after which the run is stopped (default 1800, 30 minutes)")
      ->check(CLI::Range(1e-3, kMaxDuration))
      ->type_name("SECONDS");
  app.add_flag("--trace", s.trace,
               "Print every report line with its virtual time in front (HH:MM:SS.mmm)");
  app.add_option("--json", s.jsonPath,
                 "Write the summary and the pose at every cycle start to FILE as JSON")
      ->type_name("FILE");
  app.add_flag("!--no-picture", s.picture, "Leave out the picture of the room after the summary");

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
  app.add_option_function<int>(
         "--step", [&](int ms) { s.robot.step = std::chrono::milliseconds{ms}; },
         "Integration step of the motion [ms] (default 10)")
      ->check(CLI::Range(1, 1000))
      ->type_name("MS")
      ->group("Robot");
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

int run(const Settings& s, std::ostream& out, std::ostream& err) {
  std::optional<OutputFile> json;
  if (!s.jsonPath.empty()) json.emplace(s.jsonPath);
  std::ostringstream trace;
  SimulationOptions simulation{s.duration, VirtualClock::kDefaultStart, s.trace ? &out : nullptr};
  const auto clock = steadyClock();

  if (!s.timelinePath.empty()) {
    if (json) throw InputError{"dustwick-sim: --json needs a room (MAP), not a timeline"};
    const auto events = loadTimeline(s.timelinePath);
    TimelineWorld world{events};
    const auto before = clock->now();
    const auto result = simulate(world, simulation);
    const auto wall = clock->now() - before;
    out << timelineSummary(s.timelinePath, events.size(), result);
    reportSpeed(out, err, result.endTime, wall);
    return 0;
  }

  RoomRun room{loadRoomMap(s.mapPath), s.robot};
  const auto before = clock->now();
  runRoom(room, {simulation, json.has_value()});
  const auto wall = clock->now() - before;
  out << roomSummary(room, s.duration);
  if (s.picture) out << '\n' << roomPicture(room.world);
  if (json) json->commit(roomJson(room, s.duration).dump(1) + "\n");
  reportSpeed(out, err, room.result.endTime, wall);
  return 0;
}

}  // namespace

int simulatorMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CLI::App app{
      "dustwick-sim: runs the dustwick vacuum controller in a simulated room (or against a "
      "sensor timeline) in virtual time, far faster than real time, and reports what the robot "
      "did.\n\nUsage: dustwick-sim MAP [options]\n       dustwick-sim --timeline FILE [options]",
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
  if (settings.mapPath.empty() == settings.timelinePath.empty()) {
    err << "dustwick-sim: give either a MAP file or --timeline FILE (see --help)\n";
    return 2;
  }
  try {
    return run(settings, out, err);
  } catch (const InputError& e) {
    out.flush();
    err << e.what() << '\n';
    return 2;
  }
}

}  // namespace dustwick::sim
