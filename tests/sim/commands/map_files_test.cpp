// The map files a command reads: folders among them, shipped names, and refusals left for the
// command line to word.
#include "sim/commands/map_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sim/maps/occupancy_map.hpp"
#include "support/process.hpp"
#include "support/shipped_maps.hpp"

namespace dustwick::sim {
namespace {

using dustwick::testing::TemporaryDirectory;
using testing::kHomes;
using testing::kMaps;

// setAsideFolders moves every folder out of mapPaths into skippedFolders and keeps the maps. The
// note for a skipped folder gives the globs of the map kinds it holds, here only YAML files. When
// nothing but folders is given, it throws an InputError instead.
TEST(MapFiles, FoldersAmongTheMapsAreSetAsideAndAllFoldersAreRefused) {
  Settings some;
  some.mapPaths = {kMaps + "/empty_room.map", kHomes};
  setAsideFolders(some);
  EXPECT_EQ(some.mapPaths, std::vector<std::string>{kMaps + "/empty_room.map"});
  EXPECT_EQ(some.skippedFolders, std::vector<std::string>{kHomes});
  EXPECT_EQ(skippedFolderNote(kHomes), "dustwick-sim: " + kHomes +
                                           ": a folder, not a map; left out (its maps: " + kHomes +
                                           "/*.yaml)");

  Settings only;
  only.mapPaths = {kHomes};
  try {
    setAsideFolders(only);
    FAIL() << "accepted";
  } catch (const InputError& e) {
    EXPECT_EQ(std::string{e.what()},
              kHomes + ": a folder, not a map; give the maps in it: " + kHomes + "/*.yaml");
  }
}

// Uniform dust with a text map throws DustForTextMapError. Its message has no program prefix,
// unlike skippedFolderNote, so the command line can add its own words.
TEST(MapFiles, DustForATextMapIsLeftForTheCommandLineToWord) {
  Settings s;
  s.dustUniform = 3;
  try {
    mapFor(s, kMaps + "/empty_room.map");
    FAIL() << "accepted";
  } catch (const DustForTextMapError& e) {
    EXPECT_EQ(std::string{e.what()},
              kMaps + "/empty_room.map: a text map carries its own dust (':' and '*')");
  }
}

// Runs the test from another folder, and comes back whatever happens.
class InFolder {
 public:
  explicit InFolder(const std::string& folder) { std::filesystem::current_path(folder); }
  ~InFolder() { std::filesystem::current_path(here_); }
  // Copies are deleted so that the starting folder is restored once, by the one object that saved
  // it.
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  // Member initialisers run before the constructor's body, so here_ holds the starting folder, not
  // the one the constructor moves to.
  std::filesystem::path here_ = std::filesystem::current_path();
};

TEST(MapFiles, ABareNameFoundNowhereSaysWhereMapsWereLookedFor) {
  TemporaryDirectory dir;
  const InFolder inDir{dir.path()};
  try {
    mapFor(Settings{}, "nowhere.map");
    ADD_FAILURE() << "accepted";
  } catch (const InputError& e) {
    EXPECT_TRUE(std::string{e.what()}.starts_with(
        "nowhere.map: cannot open: No such file or directory; no such map here"))
        << e.what();
  }
  // A .rooms file is refused as the rooms of a map. With no map beside it, mapBeside is false. The
  // where-looked hint is kept apart in after, for the command line to place behind its own words.
  try {
    mapFor(Settings{}, "nowhere.rooms");
    ADD_FAILURE() << "accepted";
  } catch (const RoomsGivenAsMapError& e) {
    EXPECT_FALSE(e.mapBeside);
    EXPECT_EQ(std::string{e.what()},
              "nowhere.rooms: the rooms of a map, not a map; give its map, which finds them "
              "beside it");
    EXPECT_TRUE(e.after.starts_with("; no such map here")) << "said after the command line's "
                                                              "words: "
                                                           << e.after;
  }
}

}  // namespace
}  // namespace dustwick::sim
