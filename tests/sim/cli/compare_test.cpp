// dustwick-sim compare: two batches' runs, map by map, with the verdict in words.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/sim_main.hpp"

namespace dustwick::sim {
namespace {

using dustwick::testing::readFile;
using dustwick::testing::TemporaryDirectory;
using testing::runSim;

using testing::kMaps;

// Runs dustwick-sim on the given maps over a seed range with random starts and two jobs, writes
// the batch JSON into `dir`, and returns that path. `extra` options go after the fixed ones. A
// failed run is only an EXPECT failure, so the path comes back even if no file was written.
std::string batch(const TemporaryDirectory& dir, const std::string& name,
                  const std::vector<std::string>& maps, const std::string& seeds,
                  std::vector<std::string> extra = {}) {
  const std::string file = dir.path() + "/" + name;
  std::vector<std::string> args = maps;
  args.insert(args.end(), {"--seeds", seeds, "--random-start", "--jobs", "2", "--json", file});
  args.insert(args.end(), extra.begin(), extra.end());
  const auto run = runSim(args);
  // The error text is streamed so a failing simulator run shows its own message in the test log.
  EXPECT_EQ(run.status, 0) << run.err;
  return file;
}

// The table row of `figure` under `map`.
std::string row(const std::string& table, const std::string& map, const std::string& figure) {
  // Finds the map's heading, for example "living_room.map  (12 runs each, paired by seed)", by the
  // two spaces and the opening parenthesis after the name.
  const std::size_t at = table.find(map + "  (");
  if (at == std::string::npos) return {};
  // Looks for the first line after the heading that starts with two spaces, the figure and a
  // space. The trailing space keeps "coverage %" from matching a longer figure name that begins
  // the same way.
  const std::size_t line = table.find("\n  " + figure + " ", at);
  if (line == std::string::npos) return {};
  // Returns the row without its newline but with its two leading spaces. On the table's last line
  // without a newline, find gives npos and substr runs to the end of the text.
  return table.substr(line + 1, table.find('\n', line + 1) - line - 1);
}

// Looks up one figure object by its JSON key under the named map in a comparison's JSON. It
// returns a JSON null when either is missing, so a later `.at` on the result throws and the test
// reports an error instead of reading garbage.
nlohmann::json figure(const nlohmann::json& comparison, const std::string& map,
                      const std::string& key) {
  for (const auto& m : comparison.at("maps")) {
    if (m.at("map") != map) continue;
    for (const auto& f : m.at("figures")) {
      if (f.at("figure") == key) return f;
    }
  }
  return nullptr;
}

TEST(Compare, IdenticalBatchesShowNoSignificantChange) {
  TemporaryDirectory dir;
  const std::string a =
      batch(dir, "a.json", {kMaps + "/living_room.map", kMaps + "/empty_room.map"}, "1..12");
  // Comparing a batch with itself makes every seed pair differ by zero, so every figure should
  // come out unchanged with p = 1, and --fail-on-regression must still exit 0.
  const auto same = runSim({"compare", a, a, "--fail-on-regression"});
  ASSERT_EQ(same.status, 0) << same.err;
  for (const char* f : {"coverage %", "dust removed %", "back-offs", "pushing s", "stuck rate"}) {
    const std::string r = row(same.out, "living_room.map", f);
    EXPECT_NE(r.find("no significant change"), std::string::npos) << f << ": " << r;
    EXPECT_NE(r.find("1.0000"), std::string::npos) << "p = 1: " << r;
  }
  // The empty room has no dust to remove, so its dust figure is reported as "no dust" and not
  // tested. That is why it adds only four comparisons to the count.
  EXPECT_NE(row(same.out, "empty_room.map", "dust removed %").find("no dust"), std::string::npos)
      << same.out;
  EXPECT_NE(same.out.find("12 runs each, paired by seed"), std::string::npos) << same.out;
  EXPECT_NE(same.out.find("Holm's correction over 9 comparisons, alpha 0.05"), std::string::npos)
      << "five figures on living_room.map, four on the dustless empty room: " << same.out;
  EXPECT_NE(same.out.find("no figure got significantly worse"), std::string::npos);
}

TEST(Compare, NamesTheDustOptionTheBatchesDifferIn) {
  TemporaryDirectory dir;
  const std::vector<std::string> maps = {kMaps + "/flat_50m2.yaml"};
  // Both batches share maps, seeds and duration, so the only option that differs is the uniform
  // dust density.
  const std::string none = batch(dir, "none.json", maps, "1..2", {"--duration", "60"});
  const std::string dusty =
      batch(dir, "dusty.json", maps, "1..2", {"--duration", "60", "--dust-uniform", "3"});
  const auto run = runSim({"compare", none, dusty});
  ASSERT_EQ(run.status, 0) << run.err;
  // The trailing newline checks that dust_uniform_per_m2 is the only name on the line.
  EXPECT_NE(run.out.find("the batches differ in: dust_uniform_per_m2\n"), std::string::npos)
      << run.out;
}

TEST(Compare, AStuckFrontSensorIsARegressionWithTheRightSign) {
  TemporaryDirectory dir;
  const std::vector<std::string> maps = {kMaps + "/living_room.map"};
  const std::string good = batch(dir, "good.json", maps, "1..12");
  const std::string bad = batch(dir, "bad.json", maps, "1..12", {"--fault", "front:stuck"});
  const std::string out = dir.path() + "/cmp.json";

  // The robot spins on the spot: coverage and dust removed fall, it never backs off or gets stuck.
  const auto worse = runSim({"compare", good, bad, "--json", out});
  // A regression alone does not change the exit status; only --fail-on-regression turns it into
  // status 1.
  ASSERT_EQ(worse.status, 0) << "without --fail-on-regression: " << worse.err;
  EXPECT_NE(row(worse.out, "living_room.map", "coverage %").find("worse"), std::string::npos)
      << worse.out;
  EXPECT_NE(worse.out.find("the batches differ in: faults"), std::string::npos);
  EXPECT_NE(worse.out.find("significantly worse: living_room.map coverage %"), std::string::npos);
  const auto json = nlohmann::json::parse(readFile(out));
  const auto coverage = figure(json, "living_room.map", "coverage_percent");
  EXPECT_EQ(coverage.at("test"), "Wilcoxon exact");
  // The mean change is more than 30 points down, and the whole confidence interval lies below
  // zero, since even its upper end is negative.
  EXPECT_LT(coverage.at("change").get<double>(), -30);
  EXPECT_LT(coverage.at("ci_high").get<double>(), 0);
  // Twelve pairs all one way: 2 / 4096 before Holm's correction.
  EXPECT_DOUBLE_EQ(coverage.at("p").get<double>(), 2.0 / 4096);
  EXPECT_EQ(coverage.at("result"), "worse");
  // Stuck rate is a yes/no outcome per run, so paired batches use McNemar's exact test, while
  // continuous figures use the Wilcoxon test.
  EXPECT_EQ(figure(json, "living_room.map", "stuck_rate_percent").at("test"), "McNemar exact");
  // The JSON marks the regression even though this run did not ask to fail on it.
  EXPECT_TRUE(json.at("regression").get<bool>());

  const auto failing = runSim({"compare", good, bad, "--fail-on-regression"});
  EXPECT_EQ(failing.status, 1) << failing.out;
  // The other way round coverage improves, but the robot that moves again backs off and gets
  // stuck again: still a regression for CI.
  const auto better = runSim({"compare", bad, good, "--fail-on-regression"});
  // One figure getting worse is enough for status 1, even though coverage improved.
  EXPECT_EQ(better.status, 1) << better.out;
  EXPECT_NE(row(better.out, "living_room.map", "coverage %").find("better"), std::string::npos)
      << better.out;
  EXPECT_NE(row(better.out, "living_room.map", "back-offs").find("worse"), std::string::npos)
      << "more back-offs are worse, whatever else improved: " << better.out;
}

TEST(Compare, DifferentSeedsAreComparedUnpaired) {
  TemporaryDirectory dir;
  const std::vector<std::string> maps = {kMaps + "/empty_room.map"};
  const std::string a = batch(dir, "a.json", maps, "1..8");
  // Seeds 1..8 and 5..16 give 8 and 12 runs that overlap only on seeds 5 to 8. The batches cannot
  // be paired seed by seed, so the unpaired tests are used.
  const std::string b = batch(dir, "b.json", maps, "5..16");
  // "--json -" sends the comparison JSON to standard output, and --alpha replaces the 0.05 level
  // shown in the first test.
  const auto run = runSim({"compare", a, b, "--json", "-", "--alpha", "0.01"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The JSON goes to standard output, the table to standard error.
  const auto json = nlohmann::json::parse(run.out);
  EXPECT_FALSE(json.at("maps").at(0).at("paired").get<bool>());
  EXPECT_EQ(json.at("alpha"), 0.01);
  EXPECT_EQ(figure(json, "empty_room.map", "coverage_percent").at("test"), "Mann-Whitney exact");
  // Unpaired yes/no outcomes go to Fisher's exact test, and unpaired continuous figures go to
  // Mann-Whitney.
  EXPECT_EQ(figure(json, "empty_room.map", "stuck_rate_percent").at("test"), "Fisher exact");
  EXPECT_EQ(figure(json, "empty_room.map", "dust_removed_percent").at("result"), "no dust");
  EXPECT_NE(run.err.find("8 OLD and 12 NEW runs, unpaired"), std::string::npos) << run.err;
}

TEST(Compare, BadInputIsOneLineAndStatusTwo) {
  TemporaryDirectory dir;
  const std::string a = batch(dir, "a.json", {kMaps + "/empty_room.map"}, "1..2");
  const std::string other = batch(dir, "other.json", {kMaps + "/living_room.map"}, "1..2");
  const std::string run = dir.path() + "/run.json";
  // A run without --seeds writes a single run's JSON. Compare must reject it as not being a batch.
  ASSERT_EQ(runSim({kMaps + "/empty_room.map", "--json", run}).status, 0);
  const std::string text = dir.write("text.json", "not json");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string says;
  };
  // Each case gives a name for the log, the compare arguments, and a piece of text the error line
  // must contain.
  const std::vector<Case> cases = {
      {"one file", {"compare", a}, "give two batch JSON files"},
      {"three files", {"compare", a, a, a}, "give two batch JSON files"},
      {"unknown option", {"compare", a, a, "--alpah", "0.1"}, "unknown option '--alpah'"},
      {"alpha zero", {"compare", a, a, "--alpha", "0"}, "--alpha: must be a number above 0"},
      {"alpha text", {"compare", a, a, "--alpha=x"}, "got 'x'"},
      {"alpha missing", {"compare", a, a, "--alpha"}, "--alpha needs a value"},
      {"missing file", {"compare", a, dir.path() + "/none.json"}, "none.json"},
      {"single run", {"compare", a, run}, "is not a batch's JSON"},
      {"not JSON", {"compare", text, a}, "text.json is not a batch's JSON"},
      {"no common map", {"compare", a, other}, "share no map"},
  };
  for (const auto& c : cases) {
    const auto r = runSim(c.args);
    EXPECT_EQ(r.status, 2) << c.name;
    // Every usage or input error starts with the subcommand's own prefix and exits with status 2,
    // apart from the regression status 1.
    EXPECT_TRUE(r.err.starts_with("dustwick-sim compare: ")) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
    // The first newline must be the last character, so the message is exactly one line. An empty
    // error would also pass this check, but the starts_with check above catches it.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.name << ": one line";
  }
}

// A batch of the empty room from the map's own robot or a fixed --start, `duration` seconds per
// run; a flickering front sensor is what the seeds change.
std::string flickerBatch(const TemporaryDirectory& dir, const std::string& name,
                         const std::string& duration, std::vector<std::string> extra = {}) {
  const std::string file = dir.path() + "/" + name;
  std::vector<std::string> args = {kMaps + "/empty_room.map", "--seeds", "1..4", "--duration",
                                   duration};
  // A flicker probability of 0.05 on the front sensor makes the seeds change the runs, even from a
  // fixed start. The batch uses one job instead of the two that `batch` uses.
  args.insert(args.end(), {"--fault", "front:flicker:0.05", "--jobs", "1", "--json", file});
  args.insert(args.end(), extra.begin(), extra.end());
  const auto run = runSim(args);
  EXPECT_EQ(run.status, 0) << run.err;
  return file;
}

// Compare goes ahead with batches from different starts (a change of start can be the question),
// but names --start among the options the two differ in, beside any other; batches from the same
// start differ in nothing.
TEST(Compare, NamesTheStartTheBatchesDifferIn) {
  TemporaryDirectory dir;
  const std::string corner = flickerBatch(dir, "corner.json", "30", {"--start", "1,1,0"});
  const std::string sameCorner = flickerBatch(dir, "same_corner.json", "30", {"--start", "1,1,0"});
  const std::string middle = flickerBatch(dir, "middle.json", "30", {"--start", "2,1.5,90"});
  const std::string ownRobot = flickerBatch(dir, "own_robot.json", "30");
  const std::string longerMiddle =
      flickerBatch(dir, "longer_middle.json", "40", {"--start", "2,1.5,90"});
  // Each case names an OLD and a NEW batch, with the full line expected right after the two file
  // lines.
  const struct {
    const char* name;
    std::string oldFile, newFile;
    std::string differ;  // the line naming the differences, or "" for none
  } cases[] = {
      {"two different starts", corner, middle, "the batches differ in: start\n"},
      {"a start and the map's own robot", corner, ownRobot, "the batches differ in: start\n"},
      {"the map's own robot and a start", ownRobot, corner, "the batches differ in: start\n"},
      {"a start and another duration", corner, longerMiddle,
       "the batches differ in: duration_s, start\n"},
      {"the same start", corner, sameCorner, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = runSim({"compare", c.oldFile, c.newFile});
    ASSERT_EQ(run.status, 0) << run.err;
    // The first line names the OLD file and the second the NEW one. The third line is therefore
    // either the differences line or blank.
    EXPECT_TRUE(run.out.starts_with("OLD  " + c.oldFile)) << run.out;
    // The line comes right after the two lines naming the files.
    const auto lines = dustwick::testing::linesOf(run.out);
    // Guards the lines[2] index below.
    ASSERT_GE(lines.size(), 3u) << run.out;
    if (c.differ.empty()) {
      EXPECT_EQ(run.out.find("the batches differ in"), std::string::npos) << run.out;
      // With nothing to report, the third line is left blank and no differences line appears
      // anywhere.
      EXPECT_TRUE(lines[2].empty()) << run.out;
    } else {
      // Several differing options are listed on one line, separated by commas, for example
      // "duration_s, start".
      EXPECT_EQ(lines[2] + "\n", c.differ) << run.out;
    }
    // Every batch here uses seeds 1..4, so the runs stay paired by seed whatever the start or
    // duration.
    EXPECT_NE(run.out.find("empty_room.map  (4 runs each, paired by seed)"), std::string::npos)
        << "the runs are compared all the same: " << run.out;
  }
}

}  // namespace
}  // namespace dustwick::sim
