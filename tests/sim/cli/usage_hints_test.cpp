// What a new user's slips are answered with: every subcommand has its help, a mistyped option or
// subcommand is named with the one most likely meant, and a map that is not found says where
// shipped maps were looked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/sim_main.hpp"

namespace dustwick::sim {
namespace {

using dustwick::testing::InFolder;
using dustwick::testing::TemporaryDirectory;
using testing::kHomes;
using testing::kMaps;
using testing::runSim;

// Help is asked for in several places: alone, after a file, and before an alpha that would
// otherwise be refused. The help flag must win over anything else on the line, so each run exits 0
// with nothing on the error stream.
TEST(SubcommandHelp, EachSubcommandPrintsItsUsageAndOptions) {
  // The name labels failures, args is the whole command line, and options are the option columns
  // the help text must show.
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> options;
  } rows[] = {
      {"merge --help", {"merge", "--help"}, {"--json OUT", "--help"}},
      {"merge -h after a file", {"merge", "a.json", "-h"}, {"--json OUT"}},
      {"compare --help",
       {"compare", "--help"},
       {"--alpha A", "--fail-on-regression", "--json OUT"}},
      {"compare --help before a bad alpha", {"compare", "--help", "--alpha", "7"}, {"--alpha A"}},
      {"export --help", {"export", "--help"}, {"--yaml OUT.yaml", "--help"}},
      {"export -h with a map", {"export", kMaps + "/empty_room.map", "-h"}, {"--yaml OUT.yaml"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto run = runSim(row.args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // rfind with a start of 0 can match only at the start, so the output must open with the usage
    // line of the subcommand in args.front(), for example "Usage: dustwick-sim merge ".
    EXPECT_EQ(run.out.rfind("Usage: dustwick-sim " + row.args.front() + " ", 0), 0u) << run.out;
    for (const auto& option : row.options) {
      // An option counts only as a column of its own: after a line break and two spaces, and
      // followed by two spaces. A mention inside another line's text does not pass.
      EXPECT_NE(run.out.find("\n  " + option + "  "), std::string::npos) << option << run.out;
    }
  }
}

TEST(SubcommandHelp, MergeNamesTheSettingsThatMustAgree) {
  const auto run = runSim({"merge", "--help"});
  EXPECT_NE(
      run.out.find("batches that differ in duration, start, dust, faults, robot or controller."),
      std::string::npos)
      << run.out;
}

// The program's own help, not a subcommand's, carries an example line for export and the pointer
// to each subcommand's --help.
TEST(SubcommandHelp, TheProgramsHelpDescribesExport) {
  const auto run = runSim({"--help"});
  ASSERT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("export writes a text map as an occupancy grid"), std::string::npos);
  EXPECT_NE(run.out.find("  dustwick-sim export maps/living_room.map --yaml living_room.yaml\n"),
            std::string::npos);
  EXPECT_NE(run.out.find("Each subcommand shows its own options with --help."), std::string::npos);
}

// Each message is the whole error output. A near option is named, with a pointer to the help of
// the program or subcommand that was run. With nothing near, the top level keeps CLI11's wording,
// and merge and export repeat their usage. The value after '=' is dropped from the name reported,
// so --seeed=3 is named --seeed.
TEST(MistypedOption, TheNearestOptionIsSuggested) {
  const std::string map = kMaps + "/empty_room.map";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  } rows[] = {
      {"a letter doubled",
       {map, "--seeed", "3"},
       "dustwick-sim: --seeed: unknown option; did you mean --seed? (see --help)"},
      {"with its value after =",
       {"--seeed=3", map},
       "dustwick-sim: --seeed: unknown option; did you mean --seed? (see --help)"},
      {"a robot parameter",
       {map, "--diametr", "0.3"},
       "dustwick-sim: --diametr: unknown option; did you mean --diameter? (see --help)"},
      {"nothing near keeps CLI11's words",
       {map, "--colour"},
       "dustwick-sim: The following argument was not expected: --colour"},
      {"merge",
       {"merge", "a.json", "--jsn", "out.json"},
       "dustwick-sim merge: --jsn: unknown option; did you mean --json? (see dustwick-sim merge "
       "--help)"},
      {"merge, nothing near",
       {"merge", "a.json", "--jobs", "2"},
       "dustwick-sim merge: unknown option '--jobs'; usage: dustwick-sim merge BATCH.json... "
       "[--json OUT] [--columns LIST]"},
      {"export, nothing near",
       {"export", map, "--grid", "out.yaml"},
       "dustwick-sim export: unknown option '--grid'; usage: dustwick-sim export MAP --yaml "
       "OUT.yaml"},
      {"compare",
       {"compare", "a.json", "b.json", "--fail-on-regresion"},
       "dustwick-sim compare: --fail-on-regresion: unknown option; did you mean "
       "--fail-on-regression? (see dustwick-sim compare --help)"},
      {"export",
       {"export", map, "--yml=out.yaml"},
       "dustwick-sim export: --yml: unknown option; did you mean --yaml? (see dustwick-sim export "
       "--help)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto run = runSim(row.args);
    // Status 2 marks refused input, and nothing at all reaches standard output.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, row.message + "\n") << "one line, the refusal alone";
    EXPECT_EQ(run.out, "");
  }
}

// Each name is one edit away from a subcommand: a letter left out, two swapped, or one replaced.
// It is given with the arguments that subcommand would take. No file of that name exists, so it is
// refused as neither map nor subcommand, and the nearest subcommand is named.
TEST(MistypedSubcommand, ANameNearASubcommandIsNamedSo) {
  // The common tail of every message, listing the subcommands before the one suggested.
  const std::string list = "; the subcommands are merge, compare and export (did you mean ";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  } rows[] = {
      {"a letter left out",
       {"merg", "old.json", "new.json"},
       "dustwick-sim: merg: no such map or subcommand" + list + "merge?)"},
      {"two letters swapped",
       {"comapre", "a", "b"},
       "dustwick-sim: comapre: no such map or subcommand" + list + "compare?)"},
      {"a letter replaced",
       {"exbort", "x.map", "--yaml", "x.yaml"},
       "dustwick-sim: exbort: no such map or subcommand" + list + "export?)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto run = runSim(row.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, row.message + "\n");
  }
}

// A name near a subcommand is read as a map first. A file named merg runs. A name with a map's or
// a grid's ending, a path, or a name far from every subcommand is refused as a map that cannot be
// opened, with no word of subcommands.
TEST(MistypedSubcommand, WhatCanBeAMapIsReadAsOne) {
  TemporaryDirectory dir;
  std::filesystem::copy_file(kMaps + "/empty_room.map", dir.path() + "/merg");
  // InFolder is declared after the directory, so it is destroyed first and the working folder is
  // restored before the directory goes.
  const InFolder inside{dir.path()};
  const struct {
    const char* name;
    std::string map;
    int status;
    std::string errorStart;
  } rows[] = {
      {"a file of that name", "merg", 0, ""},
      {"a map's ending", "merg.map", 2, "merg.map: cannot open"},
      {"an occupancy grid's ending", "merge.yaml", 2, "merge.yaml: cannot open"},
      {"a folder", "./mege", 2, "./mege: cannot open"},
      {"far from every subcommand", "overview", 2, "overview: cannot open"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // One simulated second and no picture keep the one run that succeeds short.
    const auto run = runSim({row.map, "--duration", "1", "--no-picture"});
    EXPECT_EQ(run.status, row.status) << run.err;
    EXPECT_EQ(run.err.find("subcommand"), std::string::npos) << run.err;
    // For the row that runs, errorStart is empty, and rfind of an empty string at 0 gives 0
    // whatever err holds, so only the other rows check how the error starts.
    EXPECT_EQ(run.err.rfind(row.errorStart, 0), 0u) << run.err;
  }
}

// Only a bare name, with no folder in it, is told that no such map is here and where shipped maps
// are looked for. A name with a folder gets the plain cannot-open error. Either way, in a batch
// too, the error is a single line.
TEST(MapNotFound, ABareNameSaysWhereShippedMapsWereLookedFor) {
  TemporaryDirectory dir;
  const InFolder inside{dir.path()};
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string mapName;
    bool hint;
  } rows[] = {
      {"a shipped room's name from another folder", {"living_room.map"}, "living_room.map", true},
      {"an occupancy grid", {"hall.yaml", "--random-start"}, "hall.yaml", true},
      {"in a batch",
       {kMaps + "/empty_room.map", "nowhere.map", "--seeds", "1..2", "--random-start"},
       "nowhere.map",
       true},
      {"with a folder, no hint", {"sub/living_room.map"}, "sub/living_room.map", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto run = runSim(row.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind(row.mapName + ": cannot open: ", 0), 0u) << run.err;
    // The hint and the shipped maps' folder are checked together, so a row has both or neither.
    EXPECT_EQ(run.err.find("; no such map here") != std::string::npos, row.hint) << run.err;
    EXPECT_EQ(run.err.find("share/dustwick/maps") != std::string::npos, row.hint) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

// In a source tree the shipped rooms are in maps/: a bare name found there is the map meant.
TEST(MapNotFound, ABareNameFoundInAMapsFolderHereIsSuggested) {
  // A maps folder holding one room makes the temporary folder look like a source tree to the
  // program.
  TemporaryDirectory dir;
  std::filesystem::create_directory(dir.path() + "/maps");
  std::filesystem::copy_file(kMaps + "/empty_room.map", dir.path() + "/maps/empty_room.map");
  const InFolder inside{dir.path()};
  const auto run = runSim({"empty_room.map"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "empty_room.map: cannot open: No such file or directory; no such map here: did you "
            "mean maps/empty_room.map?\n");
  // living_room.map is not in this maps folder, so it gets no suggestion.
  const auto other = runSim({"living_room.map"});
  EXPECT_EQ(other.err.find("did you mean"), std::string::npos) << "only a name that is there";
  // The homes have a folder of their own.
  std::filesystem::create_directory(dir.path() + "/maps/homes");
  dir.write("maps/homes/flat.yaml", "image: flat.pgm\n");
  const auto home = runSim({"flat.yaml", "--random-start"});
  EXPECT_EQ(home.status, 2);
  EXPECT_EQ(home.err,
            "flat.yaml: cannot open: No such file or directory; no such map here: did you mean "
            "maps/homes/flat.yaml?\n");
}

// A PGM image given where a map is expected is refused by name, with a pointer to the YAML file of
// the same stem beside it.
TEST(MapImage, AnImageGivenAsAMapIsRefusedByTheProgram) {
  const auto run = runSim({kHomes + "/flat_50m2.pgm", "--random-start"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, kHomes +
                         "/flat_50m2.pgm: an image, not a map; give the occupancy grid's YAML "
                         "file beside it, " +
                         kHomes + "/flat_50m2.yaml\n");
}

// A glob over a folder brings in its subfolders: a folder among the maps is left out with a note
// naming the globs of its maps, and the rest runs as the batch it was; a folder alone is refused.
TEST(FolderAsMap, IsLeftOutAmongMapsAndRefusedAlone) {
  // Under maps, homes holds a YAML file, a text map and an image, and empty holds nothing; a.map
  // beside them is a real room.
  TemporaryDirectory dir;
  std::filesystem::create_directories(dir.path() + "/maps/homes");
  std::filesystem::create_directories(dir.path() + "/maps/empty");
  const std::string room = dir.path() + "/maps/a.map";
  std::filesystem::copy_file(kMaps + "/empty_room.map", room);
  dir.write("maps/homes/b.yaml", "image: b.pgm\n");
  dir.write("maps/homes/c.map", "#\n");
  dir.write("maps/homes/b.pgm", "P2\n1 1\n255\n0\n");
  const std::string homes = dir.path() + "/maps/homes", empty = dir.path() + "/maps/empty";

  // homes is given with a trailing slash, and the note repeats the path exactly as given, slash
  // included.
  const auto among = runSim({room, homes + "/", empty, "--duration", "30"});
  EXPECT_EQ(among.status, 0) << among.err;
  // Said after the run, so that refused input keeps its one line.
  EXPECT_TRUE(among.err.ends_with(
      "dustwick-sim: " + homes + "/: a folder, not a map; left out (its maps: " + homes +
      "/*.map " + homes + "/*.yaml)\ndustwick-sim: " + empty + ": a folder, not a map; left out\n"))
      << among.err;
  // Still the batch that several maps make: a table of the one map that ran.
  EXPECT_EQ(among.out.rfind("map  ", 0), 0u) << among.out;
  EXPECT_NE(among.out.find("\na.map "), std::string::npos) << among.out;
  // Three lines in all, so neither folder added a row of its own.
  EXPECT_EQ(std::count(among.out.begin(), among.out.end(), '\n'), 3) << among.out;

  // The globs in a refusal follow what the folder holds: homes has text maps and YAML files, so
  // both globs are given, and empty gets none. Where every path is a folder, the first one is
  // refused. Where a file path is among them, the folders are set aside and the missing map is
  // what gets refused.
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  } alone[] = {
      {"a folder of maps",
       {homes},
       homes + ": a folder, not a map; give the maps in it: " + homes + "/*.map " + homes +
           "/*.yaml"},
      {"a folder of none, in a batch",
       {empty, "--seeds", "1..2", "--random-start"},
       empty + ": a folder, not a map"},
      {"two folders", {empty, homes}, empty + ": a folder, not a map"},
      {"a folder and a map not found",
       {homes, dir.path() + "/none.map"},
       dir.path() + "/none.map: cannot open: No such file or directory"},
  };
  for (const auto& row : alone) {
    SCOPED_TRACE(row.name);
    const auto run = runSim(row.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, row.message + "\n") << "one line, the refusal alone";
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace dustwick::sim
