// An occupancy grid's image given where a map is expected is refused as an image, pointing to the
// YAML file that describes it, rather than read as a text map until some row is too long.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sim/base/input_error.hpp"
#include "sim/maps/room_map.hpp"
#include "support/process.hpp"
#include "support/shipped_maps.hpp"

namespace dustwick::sim {
namespace {

using dustwick::testing::TemporaryDirectory;
using testing::kHomes;

// Returns the InputError message that loadRoomMap throws for path. When the file loads, it returns
// "(loaded)" instead, so a wrongly accepted image fails the comparison with a readable value.
// Other exceptions are not caught.
std::string refusal(const std::string& path) {
  try {
    loadRoomMap(path);
  } catch (const InputError& e) {
    return e.what();
  }
  return "(loaded)";
}

TEST(MapImage, AnImageIsRefusedWithItsYamlNamed) {
  TemporaryDirectory dir;
  const std::string flat = kHomes + "/flat_50m2.pgm";
  // A real PGM under a .map name: only its first bytes can show that it is an image.
  std::filesystem::copy_file(flat, dir.path() + "/grey.map");
  // The YAML files beside these images name them, so the refusal can point to the YAML. hall.PGM
  // also tests an upper-case ending and the .yml spelling.
  const std::string besideYaml = dir.write("room.png", "\x89PNG\r\n\x1a\n");
  dir.write("room.yaml", "image: room.png\n");
  const std::string besideYml = dir.write("hall.PGM", "P2\n1 1\n255\n0\n");
  dir.write("hall.yml", "image: hall.PGM\n");
  // The ending when no YAML is found beside the image; rows with a YAML name its path instead.
  const std::string ending = "; give the occupancy grid's YAML file that names it";
  const struct {
    const char* name;
    std::string path, message;
  } rows[] = {
      {"a shipped grid's image", flat,
       flat + ": an image, not a map; give the occupancy grid's YAML file beside it, " + kHomes +
           "/flat_50m2.yaml"},
      {"a raw PGM by its first bytes", dir.path() + "/grey.map",
       dir.path() + "/grey.map: an image, not a map" + ending},
      {"a PNG by its first bytes", dir.write("picture", "\x89PNG\r\n\x1a\nrest"),
       dir.path() + "/picture: an image, not a map" + ending},
      {"a plain PGM by its first bytes", dir.write("plain.txt", "P2\n2 1\n255\n0 0\n"),
       dir.path() + "/plain.txt: an image, not a map" + ending},
      {"a PNG with a YAML beside it", besideYaml,
       besideYaml + ": an image, not a map; give the occupancy grid's YAML file beside it, " +
           dir.path() + "/room.yaml"},
      {"a PGM by its ending in capitals, a .yml beside it", besideYml,
       besideYml + ": an image, not a map; give the occupancy grid's YAML file beside it, " +
           dir.path() + "/hall.yml"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(refusal(row.path), row.message);
  }
}

TEST(MapImage, ATextMapWhoseNameMentionsAnImageIsStillAMap) {
  TemporaryDirectory dir;
  const struct {
    const char* name;
    const char* file;
  } rows[] = {{"named like a PGM's first bytes", "P2room"},
              {"an image's ending inside", "a.png.map"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The contents are a text map, so neither a name starting like a PGM header nor an image
    // ending inside the name makes the file an image.
    const std::string map = dir.write(row.file, "#####\n#.>.#\n#####\n");
    // Five columns, the width of "#####", show it was read as a text map.
    EXPECT_EQ(loadRoomMap(map).columns, 5);
  }
}

}  // namespace
}  // namespace dustwick::sim
