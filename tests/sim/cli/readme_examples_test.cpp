// The maps and timelines shown in the README are the first thing a new user copies: each one must
// run as shown.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/cli/cli.hpp"
#include "support/process.hpp"

namespace dustwick::sim {
namespace {

// The fenced blocks of a Markdown text, without their fences.
std::vector<std::string> fencedBlocks(const std::string& text) {
  std::vector<std::string> blocks;
  std::istringstream lines{text};
  std::string line, block;
  bool inside = false;
  while (std::getline(lines, line)) {
    if (line.starts_with("```")) {
      if (inside) blocks.push_back(block);
      inside = !inside;
      block.clear();
    } else if (inside) {
      block += line + "\n";
    }
  }
  return blocks;
}

TEST(ReadmeExamples, EveryMapAndTimelineShownRunsAsShown) {
  std::ifstream in{DUSTWICK_README};
  ASSERT_TRUE(in) << DUSTWICK_README;
  std::stringstream text;
  text << in.rdbuf();
  dustwick::testing::TemporaryDirectory dir;
  int maps = 0, timelines = 0;
  for (const std::string& block : fencedBlocks(text.str())) {
    // A map shows its directives; a timeline starts with a comment or an event on the sensors.
    const bool map =
        block.find("\n@cell ") != std::string::npos || block.find("\n@name ") != std::string::npos;
    const bool timeline = !map && (block.find(" front on\n") != std::string::npos ||
                                   block.find(" dust on\n") != std::string::npos);
    if (!map && !timeline) continue;
    SCOPED_TRACE(block);
    const std::string file = dir.write(map ? "example" + std::to_string(maps++) + ".map"
                                           : "example" + std::to_string(timelines++) + ".tl",
                                       block);
    std::vector<std::string> args = map ? std::vector<std::string>{file, "--no-picture"}
                                        : std::vector<std::string>{"--timeline", file};
    args.insert(args.end(), {"--duration", "120"});
    std::ostringstream out, err;
    EXPECT_EQ(simulatorMain(args, out, err), 0) << err.str();
    EXPECT_NE(out.str().find("outcome"), std::string::npos) << out.str();
  }
  EXPECT_GE(maps, 1) << "the README shows a map";
  EXPECT_GE(timelines, 1) << "the README shows a timeline";
}

}  // namespace
}  // namespace dustwick::sim
