// dustwick-sim compare: its arguments, where its report goes and what its status says. The
// comparison itself is tested in tests/sim/analysis, its text in tests/sim/output.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/analysis/comparison_json.hpp"
#include "sim/output/comparison_report.hpp"
#include "support/process.hpp"
#include "support/sim_main.hpp"

namespace dustwick::sim {
namespace {

using dustwick::testing::readFile;
using dustwick::testing::TemporaryDirectory;
using testing::runSim;

using testing::kMaps;

// Runs one batch over `maps` for `seeds`, with random starts on two jobs, and writes its JSON into
// `dir`. Options in `extra` go last, so a fault such as `--fault front:stuck` joins the same
// setting. A failed run is reported, but the path is still returned.
std::string batch(const TemporaryDirectory& dir, const std::string& name,
                  const std::vector<std::string>& maps, const std::string& seeds,
                  std::vector<std::string> extra = {}) {
  const std::string file = dir.path() + "/" + name;
  std::vector<std::string> args = maps;
  args.insert(args.end(), {"--seeds", seeds, "--random-start", "--jobs", "2", "--json", file});
  args.insert(args.end(), extra.begin(), extra.end());
  const auto run = runSim(args);
  EXPECT_EQ(run.status, 0) << run.err;
  return file;
}

// The comparison reaches people and scripts as asked: the table on standard output, or on
// standard error when the JSON goes to standard output; the status says whether a figure got worse
// only with --fail-on-regression.
TEST(Compare, WritesTheReportWhereAskedAndFailsOnRegressionOnlyWhenAsked) {
  TemporaryDirectory dir;
  const std::vector<std::string> maps = {kMaps + "/living_room.map"};
  const std::string good = batch(dir, "good.json", maps, "1..12");
  // Same map and seeds as the good batch, so the two pair run for run; only the stuck sensor
  // differs.
  const std::string bad = batch(dir, "bad.json", maps, "1..12", {"--fault", "front:stuck"});
  const BatchFile oldFile = readBatchFile(good), newFile = readBatchFile(bad);
  // The CLI is given no `--alpha`, so its output matching this in-process result at 0.05 pins the
  // default level.
  const Comparison expected = compareRuns(oldFile, newFile, 0.05);
  // Without a worse figure, the status 1 expected below would test nothing.
  ASSERT_FALSE(expected.worse.empty()) << "a stuck front sensor is a regression";

  const std::string out = dir.path() + "/cmp.json";
  const auto worse = runSim({"compare", good, bad, "--json", out});
  // A regression alone leaves the status at 0; only `--fail-on-regression` turns it into 1.
  ASSERT_EQ(worse.status, 0) << "without --fail-on-regression: " << worse.err;
  EXPECT_EQ(worse.out, comparisonText(expected, oldFile, newFile));
  EXPECT_EQ(nlohmann::json::parse(readFile(out)), comparisonJson(expected, good, bad));
  EXPECT_EQ(runSim({"compare", good, bad, "--fail-on-regression"}).status, 1);
  // A batch compared with itself has nothing worse, so the same flag still exits 0.
  EXPECT_EQ(runSim({"compare", good, good, "--fail-on-regression"}).status, 0);

  // Both spellings are tried: the value joined by '=' and the value as the next argument. With
  // `--json -` the JSON takes standard output, which pushes the table to standard error.
  for (const std::string alpha : {"--alpha=0.01", "--alpha"}) {
    SCOPED_TRACE(alpha);
    std::vector<std::string> args = {"compare", good, bad, "--json", "-", alpha};
    if (alpha == "--alpha") args.push_back("0.01");
    const auto run = runSim(args);
    ASSERT_EQ(run.status, 0) << run.err;
    // The lower level is recomputed, so both outputs must follow the given alpha and not the
    // default.
    const Comparison strict = compareRuns(oldFile, newFile, 0.01);
    EXPECT_EQ(nlohmann::json::parse(run.out), comparisonJson(strict, good, bad));
    EXPECT_EQ(run.err, comparisonText(strict, oldFile, newFile));
  }
}

// Every bad input gives status 2 and exactly one prefixed line on standard error that contains the
// expected phrase.
TEST(Compare, BadInputIsOneLineAndStatusTwo) {
  TemporaryDirectory dir;
  const std::string a = batch(dir, "a.json", {kMaps + "/empty_room.map"}, "1..2");
  const std::string other = batch(dir, "other.json", {kMaps + "/living_room.map"}, "1..2");
  const std::string run = dir.path() + "/run.json";
  // A single run's JSON, made without `--seeds`, serves the "single run" case as a file that is
  // not a batch.
  ASSERT_EQ(runSim({kMaps + "/empty_room.map", "--json", run}).status, 0);
  const std::string text = dir.write("text.json", "not json");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"one file", {"compare", a}, "give two batch JSON files"},
      {"three files", {"compare", a, a, a}, "give two batch JSON files"},
      {"unknown option", {"compare", a, a, "--colour"}, "unknown option '--colour'"},
      {"mistyped option",
       {"compare", a, a, "--alpah", "0.1"},
       "--alpah: unknown option; did you mean --alpha?"},
      {"alpha zero", {"compare", a, a, "--alpha", "0"}, "--alpha: must be a number above 0"},
      {"alpha text", {"compare", a, a, "--alpha=x"}, "got 'x'"},
      {"alpha missing", {"compare", a, a, "--alpha"}, "--alpha: 1 required A missing"},
      {"missing file", {"compare", a, dir.path() + "/none.json"}, "none.json"},
      {"single run", {"compare", a, run}, "is not a batch's JSON"},
      {"not JSON", {"compare", text, a}, "text.json is not a batch's JSON"},
      {"no common map", {"compare", a, other}, "share no map"},
  };
  for (const auto& c : cases) {
    const auto r = runSim(c.args);
    EXPECT_EQ(r.status, 2) << c.name;
    EXPECT_TRUE(r.err.starts_with("dustwick-sim compare: ")) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
    // The only newline must be the last byte. An empty message would pass this check on its own,
    // since `size() - 1` wraps to `npos`, but the prefix check above catches it.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.name << ": one line";
  }
}

}  // namespace
}  // namespace dustwick::sim
