// The replay page as bytes: self-contained, the same for the same run, small for a half-hour run,
// and carrying the run's poses exactly as recorded (to the page's units). Its drawing and
// controls are tested in a browser (replay_page_browser_test.py).
#include "sim/output/replay_page.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "sim/output/replay_page_files.hpp"
#include "sim/output/report.hpp"
#include "support/shipped_maps.hpp"

namespace dustwick::sim {
namespace {

using testing::kMaps;

RoomRun recordedRun(const RoomMap& map, double duration) {
  RoomRun run{map, {}};
  runRoom(run, {.simulation = {.duration = duration}, .recordReplay = true});
  return run;
}

nlohmann::json pageData(const std::string& page) {
  const std::string open = "<script id=\"run-data\" type=\"application/json\">";
  const auto from = page.find(open);
  const auto to = page.find("</script>", from);
  if (from == std::string::npos || to == std::string::npos) return {};
  return nlohmann::json::parse(page.substr(from + open.size(), to - from - open.size()));
}

// Base64, then LEB128 varints: the page's script reads them the same way.
std::vector<std::uint64_t> unsignedValues(const std::string& base64) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::uint8_t> bytes;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : base64) {
    if (c == '=') break;
    bits = bits << 6 | static_cast<std::uint32_t>(alphabet.find(c));
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  std::vector<std::uint64_t> values;
  for (std::size_t i = 0; i < bytes.size();) {
    std::uint64_t v = 0;
    int shift = 0;
    while (bytes[i] & 0x80) v |= std::uint64_t{bytes[i++] & 0x7fu} << (shift += 7, shift - 7);
    v |= std::uint64_t{bytes[i++]} << shift;
    values.push_back(v);
  }
  return values;
}

// A zigzag-coded varint's value.
std::int64_t zigzag(std::uint64_t v) {
  return v & 1 ? -static_cast<std::int64_t>(v >> 1) - 1 : static_cast<std::int64_t>(v >> 1);
}

// Varints that are all zigzag-coded.
std::vector<std::int64_t> signedValues(const std::string& base64) {
  std::vector<std::int64_t> values;
  for (const std::uint64_t v : unsignedValues(base64)) values.push_back(zigzag(v));
  return values;
}

// How a cell's dust shows in the SVG picture: 0 none, 1 light, 2 heavy (over 1 unit).
int shadeOf(float dust) {
  return dust <= 0 ? 0 : dust > 1.0f ? 2 : 1;
}

TEST(ReplayPage, SelfContainedDeterministicAndSmallForAHalfHourRun) {
  const RoomMap map = loadRoomMap(kMaps + "/living_room.map");
  const RoomRun run = recordedRun(map, 1800), again = recordedRun(map, 1800);
  const SvgCaption caption{"default options", outcomeText(run.result)};
  const std::string page = renderReplayPage(run, caption, roomSummary(run));
  EXPECT_EQ(page, renderReplayPage(again, caption, roomSummary(again)));
  EXPECT_LT(page.size(), 1u << 20);
  for (const char* external : {"http:", "https:", "src=", "href=", "@import", "url("}) {
    EXPECT_EQ(page.find(external), std::string::npos) << external;
  }
  EXPECT_NE(page.find("default-src 'none'"), std::string::npos);

  const nlohmann::json data = pageData(page);
  ASSERT_TRUE(data.is_object());
  EXPECT_EQ(data["summary"], roomSummary(run));
  EXPECT_EQ(data["reachableCells"], run.world.counters().reachableCells);
  const auto values = signedValues(data["poses"]);
  const auto& poses = run.replay.poses;
  ASSERT_EQ(values.size(), poses.size() * 4);
  std::int64_t t = 0, x = 0, y = 0, h = 0;
  for (std::size_t k = 0; k < poses.size(); ++k) {
    t += values[4 * k], x += values[4 * k + 1], y += values[4 * k + 2], h += values[4 * k + 3];
    ASSERT_NEAR(static_cast<double>(t) * 1e-4, poses[k].time, 0.5e-4) << k;
    ASSERT_NEAR(static_cast<double>(x) * 1e-4, poses[k].x, 0.5e-4) << k;
    ASSERT_NEAR(static_cast<double>(y) * 1e-4, poses[k].y, 0.5e-4) << k;
    ASSERT_NEAR(static_cast<double>(h) * 1e-4, poses[k].heading, 0.5e-4) << k;
  }
  EXPECT_EQ(signedValues(data["cells"]).size(), run.replay.covered.size() * 2);
}

// The figures the page prints are the summary's, rounded by the same code once: the pose at every
// recorded pose (the last one is the summary's end pose) and the dust removed wherever it changed
// (the last is the summary's). The dust on each cell, replayed from the page's data to the end,
// shows as the world left it, by the SVG picture's rule.
TEST(ReplayPage, CarriesTheSummarysFiguresAndTheDustAsTheWorldLeftIt) {
  const RoomMap map = loadRoomMap(kMaps + "/living_room.map");
  const RoomRun run = recordedRun(map, 1800);
  const std::string summary = roomSummary(run);
  const nlohmann::json data = pageData(renderReplayPage(run, {"", ""}, summary));
  ASSERT_TRUE(data.is_object());

  const auto printed = signedValues(data["printedPoses"]);
  const auto& poses = run.replay.poses;
  ASSERT_EQ(printed.size(), poses.size() * 3);
  std::int64_t x = 0, y = 0, h = 0, largestTurn = 0;
  for (std::size_t k = 0; k < poses.size(); ++k) {
    x += printed[3 * k], y += printed[3 * k + 1], h += printed[3 * k + 2];
    if (k > 0) largestTurn = std::max(largestTurn, std::abs(printed[3 * k + 2]));
    const PrintedPose expected = printedPose(map, {poses[k].x, poses[k].y, poses[k].worldHeading});
    ASSERT_EQ(x, expected.xCentimetres) << k;
    ASSERT_EQ(y, expected.yCentimetres) << k;
    ASSERT_EQ(((h % 360) + 360) % 360, expected.headingDegrees) << k;
  }
  // Headings are counted on past 360: a step between two poses turns less than half a turn.
  EXPECT_LT(largestTurn, 180);
  const std::string endPose = poseText({x, y, ((h % 360) + 360) % 360});
  EXPECT_NE(summary.find("end pose       " + endPose + "\n"), std::string::npos) << endPose << "\n"
                                                                                 << summary;

  ASSERT_TRUE(data["dust"].is_object());
  const auto removed = signedValues(data["dust"]["removed"]);
  ASSERT_GE(removed.size(), 4u);
  std::int64_t t = 0, tenths = 0;
  for (std::size_t k = 0; k < removed.size(); k += 2) {
    t += removed[k], tenths += removed[k + 1];
    if (k > 0) {
      EXPECT_GT(removed[k + 1], 0) << "only changes, and dust only goes";
    }
    EXPECT_LE(static_cast<double>(t) * 1e-4, run.result.endTime + 1e-4);
  }
  EXPECT_EQ(removed[1], 0) << "none removed at the start";
  const std::string dustLine = "dust removed   " + decimalText(tenths, 1) + " % of " +
                               data["dust"]["units"].get<std::string>() + " units\n";
  EXPECT_NE(summary.find(dustLine), std::string::npos) << dustLine << summary;

  // Each cell's shade: the runs at the start, then every change in order of time.
  std::vector<int> shade;
  const auto start = unsignedValues(data["dust"]["start"]);
  for (std::size_t k = 0; k + 1 < start.size(); k += 2)
    shade.insert(shade.end(), start[k + 1], static_cast<int>(start[k]));
  ASSERT_EQ(shade.size(), static_cast<std::size_t>(map.columns * map.rows));
  const auto changes = unsignedValues(data["dust"]["changes"]);
  ASSERT_EQ(changes.size() % 3, 0u);
  std::int64_t index = 0, when = 0;
  std::size_t heavyToLight = 0;
  for (std::size_t k = 0; k < changes.size(); k += 3) {
    when += zigzag(changes[k]);
    index += zigzag(changes[k + 1]);
    ASSERT_GE(zigzag(changes[k]), 0) << "in order of time";
    ASSERT_LT(static_cast<int>(changes[k + 2]), shade.at(static_cast<std::size_t>(index)))
        << "dust only goes";
    if (changes[k + 2] == 1) ++heavyToLight;
    shade.at(static_cast<std::size_t>(index)) = static_cast<int>(changes[k + 2]);
  }
  EXPECT_GT(heavyToLight, 0u) << "the rug's heavy patches are worked down to light dust";
  std::size_t dusty = 0;
  for (int r = 0; r < map.rows; ++r) {
    for (int c = 0; c < map.columns; ++c) {
      const int expected = isObstacle(map.at(c, r)) ? 0 : shadeOf(run.world.dustAt(c, r));
      ASSERT_EQ(shade[static_cast<std::size_t>(r * map.columns + c)], expected) << c << "," << r;
      dusty += expected > 0;
    }
  }
  EXPECT_GT(dusty, 0u) << "the test needs a run that leaves dust";

  // A room without dust has none on the page.
  const RoomRun clean = recordedRun(loadRoomMap(kMaps + "/empty_room.map"), 5);
  EXPECT_TRUE(pageData(renderReplayPage(clean, {"", ""}, roomSummary(clean)))["dust"].is_null());
}

// Names and options come from the user: nothing in them can end the data's script element.
TEST(ReplayPage, TextFromTheUserCannotEndTheScript) {
  RoomMap map = loadRoomMap(kMaps + "/empty_room.map");
  map.name = "</script><script>alert(1)</script>";
  const RoomRun run = recordedRun(map, 5);
  const std::string page =
      renderReplayPage(run, {"--x </SCRIPT>", outcomeText(run.result)}, roomSummary(run));
  EXPECT_EQ(page.find("<script>alert"), std::string::npos);
  EXPECT_EQ(page.find("</SCRIPT>"), std::string::npos);
  const nlohmann::json data = pageData(page);
  ASSERT_TRUE(data.is_object());
  EXPECT_EQ(data["name"], map.name);
  EXPECT_NE(page.find("<title>dustwick-sim replay: &lt;/script&gt;"), std::string::npos);
}

// The page's files are embedded at build time: what the program holds is each file's every byte.
TEST(ReplayPage, EmbeddedFilesAreTheSourceFilesByteForByte) {
  const struct {
    const char* file;
    std::string_view embedded;
  } files[] = {
      {"page.html", replay_page::kPageHtml},
      {"style.css", replay_page::kStyleCss},
      {"script.js", replay_page::kScriptJs},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.file);
    std::ifstream in{std::string{DUSTWICK_REPLAY_PAGE_DIR} + "/" + f.file, std::ios::binary};
    ASSERT_TRUE(in) << "cannot open the source file";
    const std::string source{std::istreambuf_iterator<char>{in}, {}};
    EXPECT_FALSE(source.empty());
    EXPECT_EQ(f.embedded, source);
  }
}

// The page's slots are filled from the page alone: a name that reads like a slot is only a name.
TEST(ReplayPage, TextThatLooksLikeASlotStaysAsItIs) {
  RoomMap map = loadRoomMap(kMaps + "/empty_room.map");
  map.name = "{{script}}";
  const RoomRun run = recordedRun(map, 5);
  const std::string page =
      renderReplayPage(run, {"--x {{style}}", outcomeText(run.result)}, roomSummary(run));
  EXPECT_NE(page.find("<title>dustwick-sim replay: {{script}} ("), std::string::npos);
  const std::size_t script = page.find(replay_page::kScriptJs);
  ASSERT_NE(script, std::string::npos);
  EXPECT_EQ(page.find(replay_page::kScriptJs, script + 1), std::string::npos) << "once only";
  EXPECT_EQ(page.find(replay_page::kStyleCss, page.find(replay_page::kStyleCss) + 1),
            std::string::npos)
      << "once only";
  const nlohmann::json data = pageData(page);
  ASSERT_TRUE(data.is_object());
  EXPECT_EQ(data["name"], "{{script}}");
  EXPECT_EQ(data["options"], "--x {{style}}");
}

}  // namespace
}  // namespace dustwick::sim
