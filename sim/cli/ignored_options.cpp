#include "sim/cli/ignored_options.hpp"

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sim/cli/option_table.hpp"
#include "sim/cli/refuse.hpp"

namespace dustwick::sim {

namespace {

using O = Option;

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
  return x.given(optionName(O::DustUniform));
}
bool severalMaps(const Situation& x) {
  return x.s.mapPaths.size() > 1;
}
bool seedRange(const Situation& x) {
  return x.given(optionName(O::Seeds));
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

// The names an option row stands for: each robot parameter's for the robot's rows.
std::vector<std::string> namesOf(Option id) {
  if (id != Option::Robot) return {optionName(id)};
  std::vector<std::string> names;
  for (const auto& parameter : kRobotParameters) names.push_back(optionName(parameter));
  return names;
}

// A refusal's words, each option in them named as the option table spells it. "{}" stands for
// the option refused.
using Words = std::vector<std::variant<std::string_view, Option>>;

std::string said(const Words& words) {
  std::string text;
  for (const auto& word : words) {
    text += std::holds_alternative<Option>(word) ? optionName(std::get<Option>(word))
                                                 : std::string{std::get<std::string_view>(word)};
  }
  return text;
}

const Words kRecorded = {"is taken from the recorded run: leave {} out (", O::Rerun,
                         " takes only output options and ", O::ControllerTimeout, ")"};
const Words kNeedsRoom = {"needs a room (MAP), not a timeline"};

// Options given where they change nothing, each refused as "OPTION WHY", with the option again in
// place of any "{}" in WHY. The rows are checked in order, and the first that applies is the one
// reported.
struct IgnoredOptions {
  std::vector<Option> options;
  bool (*where)(const Situation&);
  Words why;
};

const std::vector<IgnoredOptions>& ignoredOptions() {
  static const std::vector<IgnoredOptions> table = {
      {{O::Maps, O::Timeline, O::Duration, O::Fault, O::Seed, O::Seeds, O::RandomStart, O::Jobs,
        O::Controller},
       rerun,
       kRecorded},
      {{O::Robot}, rerun, kRecorded},
      {{O::Robot}, timeline, {"describes the robot in a room; a ", O::Timeline, " run has none"}},
      {{O::Json, O::Svg, O::Html, O::Live, O::RandomStart, O::NoPicture}, timeline, kNeedsRoom},
      {{O::Seeds}, timeline, {"makes a batch of rooms; a ", O::Timeline, " run is one run"}},
      {{O::Start, O::Dust, O::DustUniform, O::Rooms, O::SvgEdges}, timeline, kNeedsRoom},
      {{O::Start, O::Dust, O::DustUniform, O::Rooms},
       rerun,
       {"is taken from the recorded run, with its map"}},
      {{O::Speed}, notLive, {"sets the pace of ", O::Live, " and would be ignored without it"}},
      {{O::ControllerTimeout},
       noController,
       {"sets how long a ", O::Controller,
        " program may take to answer, and would be ignored without one"}},
      {{O::Trace},
       liveAndTraced,
       {"and ", O::Live, " both show the report lines; give one of them"}},
      {{O::Explain},
       explainedButNotTraced,
       {"adds English to the lines of ", O::Trace, " and would be ignored without it"}},
      {{O::Start}, randomStart, {"and ", O::RandomStart, " both set the start; give one of them"}},
      {{O::Dust}, uniformDust, {"and ", O::DustUniform, " both set the dust; give one of them"}},
      {{O::Start}, severalMaps, {"belongs to one map (a position in its frame); give one MAP"}},
      {{O::Dust}, severalMaps, {"belongs to one map (an image of its size); give one MAP"}},
      {{O::Rooms},
       severalMaps,
       {"belongs to one map (polygons in its frame); give one MAP, or put each map's rooms beside "
        "it as NAME.rooms"}},
      {{O::Seed}, seedRange, {"is for one run and ", O::Seeds, " for a batch; give one of them"}},
      {{O::Trace, O::Svg, O::Html, O::Live, O::NoPicture, O::SvgEdges},
       batch,
       {"shows one run; a batch (several maps or ", O::Seeds, ") has many"}},
      {{O::SvgEdges},
       noSvg,
       {"marks the edge floor in ", O::Svg, "'s picture and would be ignored without it"}},
      {{O::Columns},
       oneRun,
       {"chooses the columns of a batch's table (several maps or ", O::Seeds,
        "); one run prints its summary"}},
      {{O::Jobs},
       oneRun,
       {"sets the threads of a batch (several maps or ", O::Seeds, "); one run uses one"}},
      {{O::Heatmap},
       oneRun,
       {"draws how often a batch's runs covered each cell: give one MAP with ", O::Seeds,
        " A..B and ", O::RandomStart, "; for one run, ", O::Svg, " shades the floor it covered"}},
      {{O::Heatmap},
       severalMaps,
       {"draws the runs of one map; give one MAP with ", O::Seeds, " A..B"}},
      {{O::Seed, O::Seeds},
       nothingRandom,
       {"would change nothing: no ", O::RandomStart,
        " and no flickering fault use randomness, so every seed gives the same run"}},
  };
  return table;
}

}  // namespace

void refuseIgnoredOptions(const GivenOption& given, const Settings& s) {
  const Situation situation{given, s};
  for (const auto& row : ignoredOptions()) {
    // Whether the row applies is cheap to ask; whether an option was given is a search.
    if (!row.where(situation)) continue;
    for (const Option id : row.options) {
      for (const auto& option : namesOf(id)) {
        if (!given(option)) continue;
        std::string why = said(row.why);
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
