// Text from outside the program in any encoding, seen from outside: whatever the bytes of a map's
// name, its file name or an option, everything the program writes is UTF-8.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "sim/base/utf8.hpp"
#include "sim/cli/cli.hpp"
#include "support/process.hpp"

namespace dustwick::sim {
namespace {

using dustwick::testing::readFile;

using dustwick::testing::TemporaryDirectory;

const std::string kFffd = "\xEF\xBF\xBD";  // U+FFFD, the replacement character

TEST(SimulatorText, ALatin1MapInAFileWithALatin1NameGivesUtf8Everywhere) {
  TemporaryDirectory dir;
  std::string text = "@name Caf\xE9 du march\xE9\n@cell 0.1\n##############\n";
  for (int row = 0; row < 8; ++row) text += row == 4 ? "#.....>:.....#\n" : "#............#\n";
  text += "##############\n";
  const std::string map = dir.write("caf\xE9.map", text);
  const std::string json = dir.path() + "/run.json";
  const std::string svg = dir.path() + "/run.svg";
  std::ostringstream out, err;
  ASSERT_EQ(simulatorMain({map, "--duration", "30", "--json", json, "--svg", svg}, out, err), 0)
      << err.str();

  const std::string name = "Caf" + kFffd + " du march" + kFffd;
  EXPECT_TRUE(isValidUtf8(out.str())) << out.str();
  EXPECT_TRUE(isValidUtf8(err.str())) << err.str();
  EXPECT_NE(out.str().find(name), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("caf" + kFffd + ".map"), std::string::npos) << out.str();

  const std::string jsonText = readFile(json);
  EXPECT_TRUE(isValidUtf8(jsonText));
  const auto run = nlohmann::json::parse(jsonText);
  EXPECT_EQ(run.at("map").at("name"), name);
  EXPECT_EQ(run.at("map").at("file"), dir.path() + "/caf" + kFffd + ".map");

  const std::string svgText = readFile(svg);
  EXPECT_TRUE(isValidUtf8(svgText));
  EXPECT_NE(svgText.find(name), std::string::npos);
  // The map file is opened by its own bytes, and no output lands beside it under another name.
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"caf\xE9.map", "run.json", "run.svg"}));
}

TEST(SimulatorText, AFaultWithAnInvalidByteIsRefusedInOneUtf8Line) {
  const std::string maps = DUSTWICK_MAPS_DIR;
  for (const std::string fault : {"front:stuck\xE9", "fr\xF6nt:stuck", "front:off@1\xFF"}) {
    SCOPED_TRACE(fault);
    std::ostringstream out, err;
    EXPECT_EQ(
        simulatorMain({maps + "/living_room.map", "--duration", "30", "--fault", fault}, out, err),
        2);
    const std::string message = err.str();
    EXPECT_TRUE(isValidUtf8(message)) << message;
    ASSERT_FALSE(message.empty());
    EXPECT_EQ(message.find('\n'), message.size() - 1) << "one line: " << message;
    EXPECT_TRUE(message.starts_with("dustwick-sim: --fault '" + validUtf8(fault) + "': "))
        << message;
    EXPECT_NE(message.find(kFffd), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace dustwick::sim
