#include "sim/cli/ignored_options.hpp"

#include <string>
#include <vector>

#include "sim/cli/refuse.hpp"

namespace dustwick::sim {

namespace {

// What the rules below ask about a command line.
struct Situation {
  const GivenOption& given;
  const Settings& s;
};

// Where an option changes nothing or contradicts another. The flags --trace and --explain count
// by their value here, so that one given as "=false" is off.
bool rerun(const Situation& x) {
  return !x.s.rerunPath.empty();
}
bool timeline(const Situation& x) {
  return !x.s.timelinePath.empty();
}
bool notLive(const Situation& x) {
  return !x.s.live;
}
bool liveAndTraced(const Situation& x) {
  return x.s.live && x.s.trace;
}
bool explainedButNotTraced(const Situation& x) {
  return x.s.explain && !x.s.trace;
}
bool randomStart(const Situation& x) {
  return x.s.randomStart;
}
bool uniformDust(const Situation& x) {
  return x.given("--dust-uniform");
}
bool severalMaps(const Situation& x) {
  return x.s.mapPaths.size() > 1;
}
bool seedRange(const Situation& x) {
  return x.given("--seeds");
}
bool noSvg(const Situation& x) {
  return x.s.svgPath.empty();
}
bool batch(const Situation& x) {
  return x.s.batch();
}
bool oneRun(const Situation& x) {
  return !x.s.batch();
}
// A recorded run brings its own seed, used or not; a controller program is told the seed.
bool nothingRandom(const Situation& x) {
  return !x.s.usesSeed() && !rerun(x) && !x.s.controller;
}
bool noController(const Situation& x) {
  return !x.s.controller && !rerun(x);
}

std::vector<std::string> robotOptionNames() {
  std::vector<std::string> names;
  for (const auto& parameter : kRobotParameters) names.push_back(optionName(parameter));
  return names;
}

// "{}" stands for the option refused.
const char* const kRecorded =
    "is taken from the recorded run: leave {} out (--rerun takes only output options and "
    "--controller-timeout)";
const char* const kNeedsRoom = "needs a room (MAP), not a timeline";

// Options given where they change nothing, each refused as "OPTION WHY", with the option again in
// place of any "{}" in WHY. The rows are checked in order, and the first that applies is the one
// reported.
struct IgnoredOptions {
  std::vector<std::string> options;
  bool (*where)(const Situation&);
  const char* why;
};

const std::vector<IgnoredOptions>& ignoredOptions() {
  static const std::vector<IgnoredOptions> table = {
      {{"MAP", "--timeline", "--duration", "--fault", "--seed", "--seeds", "--random-start",
        "--jobs", "--controller"},
       rerun,
       kRecorded},
      {robotOptionNames(), rerun, kRecorded},
      {robotOptionNames(), timeline, "describes the robot in a room; a --timeline run has none"},
      {{"--json", "--svg", "--html", "--live", "--random-start", "--no-picture"},
       timeline,
       kNeedsRoom},
      {{"--seeds"}, timeline, "makes a batch of rooms; a --timeline run is one run"},
      {{"--start", "--dust", "--dust-uniform", "--rooms", "--svg-edges"}, timeline, kNeedsRoom},
      {{"--start", "--dust", "--dust-uniform", "--rooms"},
       rerun,
       "is taken from the recorded run, with its map"},
      {{"--speed"}, notLive, "sets the pace of --live and would be ignored without it"},
      {{"--controller-timeout"},
       noController,
       "sets how long a --controller program may take to answer, and would be ignored without "
       "one"},
      {{"--trace"}, liveAndTraced, "and --live both show the report lines; give one of them"},
      {{"--explain"},
       explainedButNotTraced,
       "adds English to the lines of --trace and would be ignored without it"},
      {{"--start"}, randomStart, "and --random-start both set the start; give one of them"},
      {{"--dust"}, uniformDust, "and --dust-uniform both set the dust; give one of them"},
      {{"--start"}, severalMaps, "belongs to one map (a position in its frame); give one MAP"},
      {{"--dust"}, severalMaps, "belongs to one map (an image of its size); give one MAP"},
      {{"--rooms"},
       severalMaps,
       "belongs to one map (polygons in its frame); give one MAP, or put each map's rooms beside "
       "it as NAME.rooms"},
      {{"--seed"}, seedRange, "is for one run and --seeds for a batch; give one of them"},
      {{"--trace", "--svg", "--html", "--live", "--no-picture", "--svg-edges"},
       batch,
       "shows one run; a batch (several maps or --seeds) has many"},
      {{"--svg-edges"},
       noSvg,
       "marks the edge floor in --svg's picture and would be ignored without it"},
      {{"--columns"},
       oneRun,
       "chooses the columns of a batch's table (several maps or --seeds); one run prints its "
       "summary"},
      {{"--jobs"},
       oneRun,
       "sets the threads of a batch (several maps or --seeds); one run uses one"},
      {{"--heatmap"},
       oneRun,
       "draws how often a batch's runs covered each cell: give one MAP with --seeds A..B and "
       "--random-start; for one run, --svg shades the floor it covered"},
      {{"--heatmap"}, severalMaps, "draws the runs of one map; give one MAP with --seeds A..B"},
      {{"--seed", "--seeds"},
       nothingRandom,
       "would change nothing: no --random-start and no flickering fault use randomness, so every "
       "seed gives the same run"},
  };
  return table;
}

}  // namespace

void refuseIgnoredOptions(const GivenOption& given, const Settings& s) {
  const Situation situation{given, s};
  for (const auto& row : ignoredOptions()) {
    // Whether the row applies is cheap to ask; whether an option was given is a search.
    if (!row.where(situation)) continue;
    for (const auto& option : row.options) {
      if (given(option)) {
        std::string why = row.why;
        for (auto at = why.find("{}"); at != std::string::npos; at = why.find("{}", at)) {
          why.replace(at, 2, option);
          at += option.size();
        }
        refuse(option + " " + why);
      }
    }
  }
}

}  // namespace dustwick::sim
