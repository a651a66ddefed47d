#include "sim/commands/batch_run.hpp"

#include <functional>
#include <optional>
#include <vector>

#include "platform/clock.hpp"
#include "sim/base/output_target.hpp"
#include "sim/base/sha256.hpp"
#include "sim/commands/interrupts.hpp"
#include "sim/commands/map_files.hpp"
#include "sim/output/area_report.hpp"
#include "sim/output/batch_report.hpp"
#include "sim/output/heatmap_svg.hpp"
#include "sim/output/live_view.hpp"
#include "sim/output/progress_bar.hpp"
#include "sim/results/batch_json.hpp"
#include "sim/results/run_record.hpp"
#include "sim/run/batch.hpp"
#include "sim/run/starts.hpp"

namespace dustwick::sim {

namespace {

// Every map of the batch, each checked for a start before any runs.
std::vector<RoomMap> loadBatchMaps(const Settings& s) {
  std::vector<RoomMap> maps;
  for (const auto& path : s.mapPaths) {
    maps.push_back(mapFor(s, path));
    requireStart(s, maps.back());
  }
  return maps;
}

// What every run shares. A fixed start comes with one map only; it is checked there once, like a
// single run's.
BatchSettings batchSettings(const Settings& s, const std::vector<RoomMap>& maps) {
  BatchSettings settings{.robot = s.robot,
                         .duration = s.duration,
                         .faults = s.faults,
                         .randomStart = s.randomStart,
                         .controller = s.controller};
  if (s.start) settings.start = chooseStart(s, maps.front());
  return settings;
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

// The runs that finished, with the tallies of their cells where a heatmap needs them, and how long
// they took on the wall.
struct BatchRuns {
  std::vector<RunFigures> runs;
  std::vector<CoverageTally> tallies;
  Clock::duration wall{};
};

// Runs the batch with a progress bar on `err`, which the programs' error lines interrupt cleanly.
BatchRuns runWithProgress(const Settings& s, const std::vector<RoomMap>& maps,
                          BatchSettings settings, bool tally, std::ostream& err) {
  const auto [first, last] = s.seeds ? *s.seeds : std::pair{s.seed, s.seed};
  const auto clock = steadyClock();
  const auto before = clock->now();
  ProgressBar progress{err, isTerminal(2), *clock, before};
  // The programs' standard error, a line at a time with the run's map and seed in front.
  settings.controllerErrors = [&](std::string_view line) {
    progress.clear();
    err << line << '\n' << std::flush;
  };
  BatchRuns done;
  try {
    done.runs = runBatch(maps, first, last, settings, s.jobs, std::ref(progress), interrupted,
                         tally ? &done.tallies : nullptr);
  } catch (...) {
    progress.clear();  // a refused run's line comes on a clean line
    throw;
  }
  done.wall = clock->now() - before;
  progress.clear();
  return done;
}

// The table of the runs, the faults they ran with and, where asked for, their rooms.
void reportBatch(const Settings& s, const std::vector<RoomMap>& maps, const BatchRuns& done,
                 std::size_t total, std::ostream& report) {
  if (done.runs.size() != total) {
    report << "interrupted after " << done.runs.size() << " of " << total << " runs\n";
  }
  report << batchTable(maps, done.runs,
                       batchColumns(s.columns.empty() ? kDefaultColumns : s.columns, s.duration));
  std::vector<std::string> faults;
  for (const auto& f : s.faults) faults.push_back(f.text);
  report << batchFaultsLine(faults, s.seeds ? s.seeds->first : s.seed);
  if (roomsBlockWanted(s.columns)) report << batchRoomsBlock(maps, done.runs);
}

}  // namespace

int runManyRuns(const Settings& s, std::ostream& out, std::ostream& err) {
  std::ostream& report = s.jsonPath == "-" || s.heatmapPath == "-" ? err : out;
  Output json{s.jsonPath, out}, heatmap{s.heatmapPath, out};
  const std::vector<RoomMap> maps = loadBatchMaps(s);
  const BatchSettings settings = batchSettings(s, maps);
  const std::optional<nlohmann::json> controller =
      s.controller ? std::optional{controllerRecord(s.controller->command)} : std::nullopt;
  const BatchRuns done = runWithProgress(s, maps, settings, heatmap.wanted(), err);

  const auto [first, last] = s.seeds ? *s.seeds : std::pair{s.seed, s.seed};
  const std::size_t total = maps.size() * static_cast<std::size_t>(last - first + 1);
  const bool complete = done.runs.size() == total;
  reportBatch(s, maps, done, total, report);
  if (json.wanted()) {
    // Runs that finished are worth keeping even when the signal came while they were written.
    json.write(
        batchFileText(batchJson(maps, done.runs, batchSetup(s, settings, controller), complete)));
  }
  if (heatmap.wanted() && !done.runs.empty()) {
    heatmap.write(renderHeatmapSvg(maps.front(), done.tallies.front(), s.title));
  }
  report.flush();
  err << batchSpeedLine(done.runs, s.jobs, done.wall);
  return complete && !interrupted() ? 0 : interruptedStatus();
}

}  // namespace dustwick::sim
