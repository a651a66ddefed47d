// The replay page as bytes: self-contained, the same for the same run, small for a half-hour run,
// and carrying the run's poses exactly as recorded (to the page's units). Its drawing and
// controls are tested in a browser (replay_page_browser_test.py).
#include "sim/output/replay_page.hpp"

#include <gtest/gtest.h>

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

// Base64, then LEB128 varints with zigzag-coded signs: the page's script reads them the same way.
std::vector<std::int64_t> signedValues(const std::string& base64) {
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
  std::vector<std::int64_t> values;
  for (std::size_t i = 0; i < bytes.size();) {
    std::uint64_t v = 0;
    int shift = 0;
    while (bytes[i] & 0x80) v |= std::uint64_t{bytes[i++] & 0x7fu} << (shift += 7, shift - 7);
    v |= std::uint64_t{bytes[i++]} << shift;
    values.push_back(v & 1 ? -static_cast<std::int64_t>(v >> 1) - 1
                           : static_cast<std::int64_t>(v >> 1));
  }
  return values;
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
  EXPECT_EQ(data["reachableCells"], run.world.reachableCells());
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
