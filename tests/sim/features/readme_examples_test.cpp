// The maps and timelines shown in the README and the guide (docs/guide/*.md) are the first thing a
// new user copies: each one must run as shown. The guide's table of report lines is the
// simulator's, and the files the pages' commands write stay out of the repository's changes.
#include <gtest/gtest.h>

#include <algorithm>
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

// The README and every page of the guide, in that order.
std::vector<std::string> pages() {
  std::vector<std::string> guide;
  for (const auto& entry : std::filesystem::directory_iterator{DUSTWICK_GUIDE_DIR}) {
    if (entry.path().extension() == ".md") guide.push_back(entry.path().string());
  }
  std::sort(guide.begin(), guide.end());
  EXPECT_FALSE(guide.empty()) << DUSTWICK_GUIDE_DIR << " holds the guide's pages";
  guide.insert(guide.begin(), DUSTWICK_README);
  return guide;
}

// The fenced blocks of every page.
std::vector<std::string> shownBlocks() {
  std::vector<std::string> blocks;
  for (const std::string& page : pages()) {
    const auto found = fencedBlocks(fileText(page));
    blocks.insert(blocks.end(), found.begin(), found.end());
  }
  return blocks;
}

TEST(ReadmeExamples, EveryMapAndTimelineShownRunsAsShown) {
  dustwick::testing::TemporaryDirectory dir;
  int maps = 0, timelines = 0;
  for (const std::string& block : shownBlocks()) {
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
  EXPECT_GE(maps, 1) << "the pages show a map";
  EXPECT_GE(timelines, 1) << "the pages show a timeline";
}

// The guide's table of report lines gives each line the meaning --explain and the replay page
// give it, in the table's order: the wording is chosen once, in sim/run/report_lines.hpp. The
// table is shown once, in all the pages together.
TEST(ReadmeExamples, TheTableOfReportLinesIsTheSimulatorsTable) {
  std::vector<std::pair<std::string, std::string>> rows;
  // "| `LINE` | MEANING | ..." rows whose line is a report line: "[Part]...".
  const std::regex row{R"(^\| `(\[[A-Za-z]+\][^`]*)` \| ([^|]*[^ |]) \|.*)"};
  for (const std::string& page : pages()) {
    std::istringstream lines{fileText(page)};
    std::string line;
    std::smatch m;
    while (std::getline(lines, line)) {
      if (std::regex_match(line, m, row)) rows.emplace_back(m[1].str(), m[2].str());
    }
  }
  std::vector<std::pair<std::string, std::string>> table;
  for (const auto& entry : kReportLineMeanings) table.emplace_back(entry.line, entry.meaning);
  EXPECT_EQ(rows, table);
}

// The files the pages' commands write (run at the top of the tree, as the pages say): each is a
// picture committed in docs/, or lies where the repository's .gitignore keeps it out of
// `git status`, so that pasting the commands into a clone leaves no stray change behind.
TEST(ReadmeExamples, TheFilesItsCommandsWriteAreCommittedPicturesOrIgnored) {
  std::string text;
  for (const std::string& page : pages()) text += fileText(page);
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
  EXPECT_GE(files, 5u) << "the pages' commands write files";
}

}  // namespace
}  // namespace dustwick::sim
