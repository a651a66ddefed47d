// The comparison of two batches as people read it.
#include "sim/output/comparison_report.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dustwick::sim {
namespace {

// A batch of one map, one run per seed from `firstSeed`, with the coverage given per run [%] and
// the other figures made up from it; as from a file made before the figures of how a run cleaned
// (passes, contacts, ...) were recorded.
// A run as a file records it: with the figures every batch records, those given, none other.
TableEntry entryOf(double coverage, bool stuck = false, double backOffs = 0, double pushing = 0) {
  // Only coverage, stuck, back-offs and pushing are set; every other figure stays empty, which the
  // report treats as not recorded.
  TableEntry e;
  e.values[FigureId::Coverage] = coverage;
  e.values[FigureId::Stuck] = stuck ? 1 : 0;
  e.values[FigureId::BackOffs] = backOffs;
  e.values[FigureId::Pushing] = pushing;
  return e;
}

BatchFile coverageBatch(const std::string& name, const std::string& map, std::uint64_t firstSeed,
                        const std::vector<double>& coverage) {
  // The settings carry duration_s, and the version appears in the report's OLD and NEW lines.
  BatchFile file{.name = name, .version = "0.1.0", .settings = {{"duration_s", 1800}}};
  for (std::size_t i = 0; i < coverage.size(); ++i) {
    // Runs 0, 4 and 8 are stuck, back-offs cycle through 0, 1 and 2, and pushing is always 2 s.
    // All three depend only on the index, so two batches built here differ only in coverage and
    // dust.
    TableEntry e = entryOf(coverage[i], i % 4 == 0, static_cast<double>(i % 3), 2);
    e.values[FigureId::Dust] = coverage[i] / 2;
    // Seeds run on from firstSeed, so two batches with the same first seed pair their runs seed by
    // seed.
    file.runs.push_back({.map = map, .seed = firstSeed + i, .entry = e});
  }
  return file;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> list;
  std::size_t from = 0;
  // A line ends at each newline; empty lines stay as empty strings, and text after the last
  // newline is dropped.
  for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
    list.push_back(text.substr(from, end - from));
  }
  return list;
}

// The line of `figure` under the heading of `map`.
std::string figureLine(const std::string& text, const std::string& map, const std::string& label) {
  // The map's heading is found by its name followed by two spaces and an opening bracket. The
  // figure is then the first later line that starts with two spaces, the label and a space. Either
  // search failing gives an empty string.
  const std::size_t at = text.find(map + "  (");
  if (at == std::string::npos) return {};
  const std::size_t line = text.find("\n  " + label + " ", at);
  if (line == std::string::npos) return {};
  // On the last line, find returns npos, and substr clamps the oversized count to the end of the
  // text.
  return text.substr(line + 1, text.find('\n', line + 1) - line - 1);
}

// Sorted, the sixth and seventh values are 51 and 55, so the median of all twelve is 53.
const std::vector<double> kTwelve = {40, 42, 45, 47, 50, 51, 55, 58, 60, 61, 63, 70};

TEST(ComparisonReport, IdenticalBatchesShowNoSignificantChange) {
  const BatchFile a = coverageBatch("a.json", "living_room.map", 1, kTwelve);
  // Comparing a batch with itself makes every paired difference zero, so each p value is 1. The
  // five comparisons are the figures coverageBatch records: coverage, dust, back-offs, pushing and
  // stuck.
  const std::string text = comparisonText(compareRuns(a, a, 0.05), a, a);
  const auto all = lines(text);
  ASSERT_GE(all.size(), 4u) << text;
  EXPECT_EQ(all[0], "OLD  a.json (dustwick-sim 0.1.0, 12 runs)");
  EXPECT_EQ(all[1], "NEW  a.json (dustwick-sim 0.1.0, 12 runs)");
  // The settings line is left out when no setting differs, leaving a blank line before the header.
  EXPECT_EQ(all[2], "") << "no settings differ";
  EXPECT_EQ(all[3],
            "map / figure       test                        OLD        NEW  NEW - OLD (95 % CI)    "
            "            p    Holm p  result");
  EXPECT_NE(text.find("living_room.map  (12 runs each, paired by seed)\n"), std::string::npos);
  for (const char* f : {"coverage %", "dust removed %", "back-offs", "pushing s", "stuck rate"}) {
    const std::string line = figureLine(text, "living_room.map", f);
    EXPECT_NE(line.find("no significant change"), std::string::npos) << f << ": " << line;
    EXPECT_NE(line.find("1.0000"), std::string::npos) << "p = 1: " << line;
  }
  EXPECT_NE(figureLine(text, "living_room.map", "coverage %").find(" 53.0 "), std::string::npos)
      << "the median of both";
  // A zero difference is written without a sign.
  EXPECT_NE(figureLine(text, "living_room.map", "stuck rate").find(" 0.0 pts"), std::string::npos)
      << "\"+0.0\" says nothing that \"0.0\" does not: " << text;
  EXPECT_NE(text.find("Holm's correction over 5 comparisons, alpha 0.05.\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\nno figure got significantly worse\n")) << text;
}

TEST(ComparisonReport, NamesWhatGotWorseAndTheSettingsThatDiffer) {
  const BatchFile good = coverageBatch("good.json", "living_room.map", 1, kTwelve);
  std::vector<double> less;
  // Every NEW run is 30 points below its OLD run with the same seed, and dust, at half the
  // coverage, is 15 below. The stuck, back-off and pushing figures stay identical.
  for (double c : kTwelve) less.push_back(c - 30);
  BatchFile bad = coverageBatch("bad.json", "living_room.map", 1, less);
  bad.settings["faults"] = {"front:stuck"};
  // Marking NEW incomplete adds interrupted batch to its heading, and the faults setting appears
  // among the settings that differ.
  bad.complete = false;
  const std::string text = comparisonText(compareRuns(good, bad, 0.05), good, bad);
  const auto all = lines(text);
  ASSERT_GE(all.size(), 4u) << text;
  EXPECT_EQ(all[1], "NEW  bad.json (dustwick-sim 0.1.0, 12 runs, interrupted batch)");
  EXPECT_EQ(all[2], "the batches differ in: faults");
  EXPECT_EQ(all[3], "");
  const std::string coverage = figureLine(text, "living_room.map", "coverage %");
  EXPECT_NE(coverage.find("Wilcoxon exact"), std::string::npos) << coverage;
  EXPECT_NE(coverage.find("-30.0 (-30.0 to -30.0)"), std::string::npos) << coverage;
  // All twelve paired differences share one sign, so the exact two-sided Wilcoxon p is 2 / 2^12 =
  // 2 / 4096, about 0.0005.
  EXPECT_NE(coverage.find("0.0005"), std::string::npos) << "2 / 4096: " << coverage;
  EXPECT_TRUE(coverage.ends_with("  worse")) << coverage;
  EXPECT_TRUE(text.ends_with(
      "significantly worse: living_room.map coverage %, living_room.map dust removed %\n"))
      << text;
}

TEST(ComparisonReport, UnpairedRunsAndMapsInOneBatchOnly) {
  // OLD's empty_room runs use seeds 1 to 3 and NEW's use seeds 5 to 8, so no seed is shared and
  // the runs are compared unpaired. OLD alone also holds a den.map run.
  BatchFile a = coverageBatch("a.json", "empty_room.map", 1, {40, 41, 42});
  for (auto& run : a.runs) run.entry.values[FigureId::Dust].reset();
  const BatchFile onlyOld = coverageBatch("", "den.map", 1, {50});
  a.runs.push_back(onlyOld.runs[0]);
  BatchFile b = coverageBatch("b.json", "empty_room.map", 5, {40, 43, 44, 45});
  for (auto& run : b.runs) run.entry.values[FigureId::Dust].reset();
  const std::string text = comparisonText(compareRuns(a, b, 0.01), a, b);
  EXPECT_NE(text.find("empty_room.map  (3 OLD and 4 NEW runs, unpaired)\n"), std::string::npos)
      << text;
  EXPECT_NE(figureLine(text, "empty_room.map", "coverage %").find("Mann-Whitney exact"),
            std::string::npos)
      << text;
  // Dust is cleared in every run of both batches, so its row is all dashes, ends in no dust, and
  // leaves four comparisons for Holm's correction.
  EXPECT_EQ(figureLine(text, "empty_room.map", "dust removed %"),
            "  dust removed %   -                             -          -  -                     "
            "             -         -  no dust");
  EXPECT_NE(text.find("Holm's correction over 4 comparisons, alpha 0.01.\n"), std::string::npos);
  // A map found in only one batch is named but not compared; since NEW has no such map, no only in
  // NEW line appears.
  EXPECT_NE(text.find("only in OLD: den.map (not compared)\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("only in NEW"), std::string::npos) << text;
}

TEST(ComparisonReport, AFileWithoutTheFiguresOfHowRunsCleanedSaysSo) {
  const BatchFile a = coverageBatch("a.json", "living_room.map", 1, kTwelve);
  // entryOf leaves the figures of how runs cleaned empty, so each of their rows ends in not
  // recorded.
  const std::string text = comparisonText(compareRuns(a, a, 0.05), a, a);
  for (const char* f :
       {"curve area %", "mean passes", "repeated %", "path m/m2", "rotation deg", "contacts"}) {
    const std::string line = figureLine(text, "living_room.map", f);
    EXPECT_TRUE(line.ends_with("  not recorded")) << f << ": " << line;
  }
}

// NEW pushes far less in ten runs of twelve, but its two worst push longer than any of OLD's: its
// median is better and its tail worse, so pushing is not called better, and both batches' 90th
// percentiles are shown.
TEST(ComparisonReport, AFigureWhoseTailGotWorseIsNotCalledBetter) {
  auto batch = [](const std::string& name, bool longTail) {
    BatchFile file{.name = name, .version = "0.1.0", .settings = {{"duration_s", 1800}}};
    for (std::size_t i = 0; i < kTwelve.size(); ++i) {
      TableEntry e = entryOf(kTwelve[i]);
      // Before, pushing is 200 + i, from 200 to 211. After, runs 0 to 9 push 50 + i and runs 10
      // and 11 push 310 and 311.
      const double pushing = 200.0 + static_cast<double>(i);
      e.values[FigureId::Pushing] = !longTail ? pushing : i >= 10 ? pushing + 100 : pushing - 150;
      file.runs.push_back({.map = "empty_room.map", .seed = 1 + i, .entry = e});
    }
    return file;
  };
  const BatchFile before = batch("a.json", false), after = batch("b.json", true);
  const Comparison c = compareRuns(before, after, 0.05);
  const std::string text = comparisonText(c, before, after);
  const std::string pushing = figureLine(text, "empty_room.map", "pushing s");
  EXPECT_TRUE(pushing.ends_with("  better median, worse p90")) << text;
  // The p90 sits at position 9.9 of 11. Before, that is 209 + 0.9 = 209.9. After, it is 59 + 0.9 *
  // (310 - 59) = 284.9.
  EXPECT_NE(text.find("    90th percentile -                         209.9      284.9\n"),
            std::string::npos)
      << text;
  // The worse tail alone leaves c.worse empty, so no figure is listed as significantly worse.
  EXPECT_TRUE(c.worse.empty()) << "a worse tail alone is not a significant regression";
}

// NEW's runs pass over each cell once more and meet obstacles five times more, at the same
// coverage: more passes are neither better nor worse, more contacts are worse.
TEST(ComparisonReport, AFigureWithoutABetterDirectionIsHigherOrLowerNeverWorse) {
  auto batch = [](const std::string& name, double morePasses, double moreContacts) {
    BatchFile file{.name = name, .version = "0.1.0", .settings = {{"duration_s", 1800}}};
    for (std::size_t i = 0; i < kTwelve.size(); ++i) {
      TableEntry e = entryOf(kTwelve[i]);
      // Passes rise by 0.1 per run, so the median is (2.0 + 2.1) / 2 = 2.05 before and 3.05 after
      // the added 1. Contacts rise by exactly 5 in every run. Repeated, path and rotation are the
      // same constant in both batches.
      e.values[FigureId::Passes] = 1.5 + 0.1 * static_cast<double>(i) + morePasses;
      e.values[FigureId::Repeated] = 40.0;
      e.values[FigureId::Path] = 10.0;
      e.values[FigureId::Rotation] = 9000.0;
      e.values[FigureId::Contacts] = static_cast<double>(20 + i) + moreContacts;
      e.values[FigureId::CurveArea] = kTwelve[i] - 5;
      file.runs.push_back({.map = "empty_room.map", .seed = 1 + i, .entry = e});
    }
    return file;
  };
  const BatchFile before = batch("a.json", 0, 0), after = batch("b.json", 1, 5);
  const std::string text = comparisonText(compareRuns(before, after, 0.05), before, after);
  const std::string passes = figureLine(text, "empty_room.map", "mean passes");
  EXPECT_NE(passes.find("  2.05       3.05  +1.00 (+1.00 to +1.00)"), std::string::npos) << passes;
  EXPECT_TRUE(passes.ends_with("  higher")) << passes;
  EXPECT_TRUE(figureLine(text, "empty_room.map", "contacts").ends_with("  worse")) << text;
  EXPECT_TRUE(
      figureLine(text, "empty_room.map", "rotation deg").ends_with("  no significant change"));
  // The legend sorts the figures into higher is better, lower is better, and no better direction,
  // giving the reason for the last group.
  EXPECT_NE(text.find("better: higher coverage %, dust removed %, curve area %, edge floor %, a "
                      "room's entered (share of\nruns) and coverage %; lower back-offs, pushing "
                      "s, stalled s, stuck rate, wedged rate, contacts. No\nbetter direction: "
                      "mean passes, repeated %, path m/m2, rotation deg: each falls as a run "
                      "covers\nless or ends sooner, so a change shows as higher or lower, to be "
                      "read beside coverage.\n"),
            std::string::npos)
      << text;
  // Only contacts is significantly worse: passes changed just as much but has no better direction,
  // so it is reported only as higher.
  EXPECT_TRUE(text.ends_with("\nsignificantly worse: empty_room.map contacts\n")) << text;
}

}  // namespace
}  // namespace dustwick::sim
