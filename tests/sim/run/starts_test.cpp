/*
 * Tests how a run's starting pose is chosen, one case at a time. Start text must be exactly three
 * numbers and is kept verbatim beside the parsed values; anything else is refused with one fixed
 * message that quotes the text. chooseStart gives no pose when the map's own robot should be used,
 * a converted pose for a given start, or the seeded random pose. A start where the body does not
 * fit, or a map without a robot and no start in the settings, each raise their own error.
 */
#include "sim/run/starts.hpp"

#include <gtest/gtest.h>

#include <numbers>
#include <optional>
#include <set>
#include <string>

#include "sim/maps/room_map.hpp"
#include "sim/world/room_world.hpp"
#include "support/shipped_maps.hpp"

namespace dustwick::sim {
namespace {

using testing::kMaps;

// 0.8 m x 0.8 m of floor in 10 cm cells, the robot in the middle facing right.
RoomMap smallRoom() {
  std::string text = "@cell 0.1\n##########\n";
  for (int row = 0; row < 8; ++row) text += row == 4 ? "#....>...#\n" : "#........#\n";
  return parseRoomMap(text + "##########\n", "small.map");
}

struct StartCase {
  const char* name;
  const char* text;
  // Tables in this file give one row per case, with SCOPED_TRACE naming the row when a check
  // fails.
  std::optional<StartOption> start;  // none where the text is refused
};

// 1e6 is accepted and 1000001 refused, so a million metres is the largest magnitude allowed;
// "2e-1" keeps its text while its value is 0.2.
const StartCase kStartCases[] = {
    {"three numbers", "1.5,2,90", StartOption{"1.5,2,90", 1.5, 2, 90}},
    {"negative and in exponent notation", "-0.5,2e-1,-45",
     StartOption{"-0.5,2e-1,-45", -0.5, 0.2, -45}},
    {"a million metres away", "1e6,0,0", StartOption{"1e6,0,0", 1e6, 0, 0}},
    {"two numbers", "1,1", std::nullopt},
    {"four numbers", "1,2,3,4", std::nullopt},
    {"beyond a million metres", "1000001,0,0", std::nullopt},
    {"not a number", "nan,0,0", std::nullopt},
    {"an empty field", "1,,0", std::nullopt},
    {"a unit", "1m,1,0", std::nullopt},
};

TEST(Starts, AGivenStartIsThreeNumbersOrRefusedWithWhatWasExpected) {
  for (const auto& c : kStartCases) {
    SCOPED_TRACE(c.name);
    if (c.start) {
      const StartOption read = parseStartOption(c.text);
      EXPECT_EQ(read.text, c.start->text);
      EXPECT_EQ(read.x, c.start->x);
      EXPECT_EQ(read.y, c.start->y);
      EXPECT_EQ(read.heading, c.start->heading);
      continue;
    }
    // A refused text must throw InputError; if it returns, ADD_FAILURE records it and the loop
    // goes on to the next case.
    try {
      parseStartOption(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
      EXPECT_EQ(std::string{e.what()},
                "expected X,Y,HEADING, three numbers (metres, metres, degrees) such as 1.5,2,90, "
                "got '" +
                    std::string{c.text} + "'");
    }
  }
}

TEST(Starts, AMapWithItsOwnRobotStartsThereUnlessTheSettingsSayOtherwise) {
  const RoomMap map = smallRoom();
  // Default settings name neither a start nor a random one, so nullopt means the map's robot is
  // kept.
  EXPECT_EQ(chooseStart(RunSettings{}, map), std::nullopt) << "the map's own robot";

  RunSettings given;
  given.start = parseStartOption("0.35,0.45,90");
  const std::optional<Pose> start = chooseStart(given, map);
  ASSERT_TRUE(start);
  // A text map's frame is the room's own, headings clockwise.
  EXPECT_DOUBLE_EQ(start->x, 0.35);
  EXPECT_DOUBLE_EQ(start->y, 0.45);
  // 90 given in degrees comes back as pi/2 radians.
  EXPECT_DOUBLE_EQ(start->heading, std::numbers::pi / 2);

  RunSettings random;
  random.randomStart = true;
  random.seed = 11;
  const std::optional<Pose> drawn = chooseStart(random, map);
  ASSERT_TRUE(drawn);
  // The drawn pose must equal randomStartPose with the same seed over startCells for the settings'
  // robot, compared exactly.
  const Pose expected = randomStartPose(map, startCells(map, random.robot), 11);
  EXPECT_EQ(drawn->x, expected.x);
  EXPECT_EQ(drawn->y, expected.y);
  EXPECT_EQ(drawn->heading, expected.heading);
}

TEST(Starts, AStartWhereTheBodyDoesNotFitSaysSoWithoutNamingAnOption) {
  RunSettings s;
  s.start = parseStartOption("0.15,0.45,0");  // the body's edge 7 cm into the wall on the left
  try {
    chooseStart(s, smallRoom());
    FAIL() << "accepted";
  } catch (const StartDoesNotFitError& e) {
    EXPECT_EQ(std::string{e.what()}, "the robot (0.34 m across) does not fit there in small.map");
    EXPECT_EQ(e.startText, "0.15,0.45,0") << "for the command line to name the start as given";
  }
}

TEST(Starts, AMapWithoutARobotNeedsAStartFromTheSettings) {
  RoomMap map = smallRoom();
  // Clearing hasStart and renaming the source makes the map look like an occupancy grid, which the
  // message then names.
  map.hasStart = false;
  map.source = "room.yaml";
  // requireStart and chooseStart must both refuse with the same NoStartError.
  for (const bool batch : {false, true}) {
    SCOPED_TRACE(batch ? "requireStart" : "chooseStart");
    try {
      batch ? requireStart(RunSettings{}, map) : static_cast<void>(chooseStart(RunSettings{}, map));
      ADD_FAILURE() << "accepted";
    } catch (const NoStartError& e) {
      EXPECT_EQ(std::string{e.what()}, "room.yaml: an occupancy grid has no robot");
    }
  }
  // A random start needs no robot on the map, so both calls succeed.
  RunSettings random;
  random.randomStart = true;
  EXPECT_NO_THROW(requireStart(random, map));
  EXPECT_TRUE(chooseStart(random, map).has_value());
}

TEST(Starts, RandomStartsComeFromTheSeedAndAlwaysFitTheBody) {
  const RoomMap map = loadRoomMap(kMaps + "/living_room.map");
  const RobotParams params;
  const auto cells = startCells(map, params);
  const RoomWorld probe{map, params};
  std::set<std::pair<double, double>> places;
  for (std::uint64_t seed = 1; seed <= 50; ++seed) {
    const Pose p = randomStartPose(map, cells, seed);
    EXPECT_FALSE(probe.bodyOverlapsObstacle(p.x, p.y)) << "seed " << seed;
    EXPECT_GE(p.heading, 0);
    EXPECT_LT(p.heading, 2 * 3.14159266);
    const Pose again = randomStartPose(map, cells, seed);
    // A repeated seed gives the same x and heading bit for bit.
    EXPECT_EQ(std::make_pair(p.x, p.heading), std::make_pair(again.x, again.heading));
    places.insert({p.x, p.y});
  }
  // More than 40 distinct places from 50 seeds shows the draws spread over the room.
  EXPECT_GT(places.size(), 40u) << "the seeds sample the room";
}

}  // namespace
}  // namespace dustwick::sim
