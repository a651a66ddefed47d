// The maps and timelines shown in the README are the first thing a new user copies: each one must
// run as shown. The README's table of report lines is the simulator's, and the files its commands
// write stay out of the repository's changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sim/cli/cli.hpp"
#include "sim/run/report_lines.hpp"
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

std::string fileText(const std::string& path) {
  std::ifstream in{path};
  EXPECT_TRUE(in) << path;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string readme() {
  return fileText(DUSTWICK_README);
}

TEST(ReadmeExamples, EveryMapAndTimelineShownRunsAsShown) {
  const std::string text{readme()};
  dustwick::testing::TemporaryDirectory dir;
  int maps = 0, timelines = 0;
  for (const std::string& block : fencedBlocks(text)) {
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

// The README's table of report lines gives each line the meaning --explain and the replay page
// give it, in the table's order: the wording is chosen once, in sim/run/report_lines.hpp.
TEST(ReadmeExamples, TheTableOfReportLinesIsTheSimulatorsTable) {
  std::istringstream lines{readme()};
  std::vector<std::pair<std::string, std::string>> rows;
  std::string line;
  // "| `LINE` | MEANING | ..." rows whose line is a report line: "[Part]...".
  const std::regex row{R"(^\| `(\[[A-Za-z]+\][^`]*)` \| ([^|]*[^ |]) \|.*)"};
  std::smatch m;
  while (std::getline(lines, line)) {
    if (std::regex_match(line, m, row)) rows.emplace_back(m[1].str(), m[2].str());
  }
  std::vector<std::pair<std::string, std::string>> table;
  for (const auto& entry : kReportLineMeanings) table.emplace_back(entry.line, entry.meaning);
  EXPECT_EQ(rows, table);
}

// The files the README's commands write: each is a picture committed in docs/, or lies where the
// repository's .gitignore keeps it out of `git status`, so that pasting the commands into a clone
// leaves no stray change behind.
TEST(ReadmeExamples, TheFilesItsCommandsWriteAreCommittedPicturesOrIgnored) {
  const std::string text = readme();
  const std::filesystem::path root = std::filesystem::path{DUSTWICK_README}.parent_path();
  std::set<std::string> ignored;  // "/name" lines of the top folder's .gitignore
  {
    std::istringstream lines{fileText((root / ".gitignore").string())};
    std::string line;
    while (std::getline(lines, line)) {
      if (line.starts_with("/")) ignored.insert(line.substr(1));
    }
  }
  auto isIgnored = [&](const std::string& path) {
    for (const std::string& pattern : ignored) {
      if (path == pattern || (pattern.ends_with("/") && path.starts_with(pattern))) return true;
    }
    return false;
  };
  const std::regex written{R"((?:--json|--svg|--html|--heatmap|--yaml) ([^ `'\n]+))"};
  std::size_t files = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), written);
       it != std::sregex_iterator{}; ++it) {
    const std::string path = (*it)[1].str();
    if (path == "-" || path.find_first_of("{$") != std::string::npos || path.find('/') == 0 ||
        path.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == 0) {
      continue;  // standard output, a job's own name, a placeholder such as FILE or OUT.yaml
    }
    ++files;
    const bool picture = path.starts_with("docs/") && std::filesystem::exists(root / path);
    EXPECT_TRUE(picture || isIgnored(path)) << path << " is neither in docs/ nor ignored";
  }
  EXPECT_GE(files, 5u) << "the README's commands write files";
}

}  // namespace
}  // namespace dustwick::sim
