#include "sim/maps/occupancy_map.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "sim/base/input_error.hpp"
#include "sim/maps/grey_image.hpp"
#include "sim/maps/map_frame.hpp"
#include "sim/maps/occupancy_export.hpp"
#include "support/process.hpp"

namespace dustwick::sim {
namespace {

using dustwick::testing::TemporaryDirectory;

// Plain PGM: the header, then the samples as decimal text, one row per line.
std::string plainPgm(int width, int height, unsigned maxValue, const std::vector<unsigned>& v) {
  std::string text = "P2\n# hand-written\n" + std::to_string(width) + " " + std::to_string(height) +
                     "\n" + std::to_string(maxValue) + "\n";
  for (std::size_t i = 0; i < v.size(); ++i) {
    text += std::to_string(v[i]) + ((i + 1) % static_cast<std::size_t>(width) ? " " : "\n");
  }
  return text;
}

// Binary PGM, one byte per sample (maxval below 256) or two, most significant first.
std::string binaryPgm(int width, int height, unsigned maxValue, const std::vector<unsigned>& v) {
  std::string text = "P5 " + std::to_string(width) + " " + std::to_string(height) + " " +
                     std::to_string(maxValue) + "\n";
  for (const unsigned sample : v) {
    if (maxValue > 255) text += static_cast<char>(sample >> 8);
    text += static_cast<char>(sample & 0xff);
  }
  return text;
}

void appendPng(png_structp png, png_bytep data, std::size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}

// A PNG written with libpng: `channels` samples per pixel of `bitDepth` bits (8 or 16).
std::string png(int width, int height, int colourType, int bitDepth,
                const std::vector<unsigned>& samples) {
  std::string bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &bytes, appendPng, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
               bitDepth, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const std::size_t perRow = samples.size() / static_cast<std::size_t>(height);
  std::vector<png_byte> row;
  for (int r = 0; r < height; ++r) {
    row.clear();
    for (std::size_t i = 0; i < perRow; ++i) {
      const unsigned s = samples[static_cast<std::size_t>(r) * perRow + i];
      if (bitDepth == 16) row.push_back(static_cast<png_byte>(s >> 8));
      row.push_back(static_cast<png_byte>(s & 0xff));
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return bytes;
}

OccupancyMetadata metadata(bool negate = false, double occupied = 0.65, double free = 0.196) {
  return {.image = "room.pgm",
          .resolution = 0.5,
          .negate = negate,
          .occupiedThreshold = occupied,
          .freeThreshold = free};
}

RoomMap roomOf(const std::string& image, const OccupancyMetadata& m = metadata()) {
  std::istringstream in{image};
  return occupancyRoom(m, "room.yaml", in, "room.pgm");
}

// The cells as text, row by row: '#' wall, '.' floor, ' ' outside.
std::string cellsOf(const RoomMap& map) {
  std::string text;
  for (int r = 0; r < map.rows; ++r) {
    for (int c = 0; c < map.columns; ++c) {
      const Cell k = map.at(c, r);
      text += k == Cell::Wall ? '#' : k == Cell::Floor ? '.' : k == Cell::Outside ? ' ' : '?';
    }
    text += '|';
  }
  return text;
}

// Every format gives the same room: a 3 x 2 image whose top row is black, mid grey and white, and
// whose bottom row is dark grey, light grey and near white. With the usual thresholds (0.65 and
// 0.196), p = (255 - v) / 255: black and dark grey are occupied, white and near white free, the
// greys between unknown.
TEST(OccupancyMap, ClassifiesPixelsTheSameInEveryFormat) {
  const std::vector<unsigned> grey = {0, 205, 255, 60, 180, 250};
  auto scaled = [&](unsigned maxValue) {
    std::vector<unsigned> v;
    for (const unsigned g : grey) v.push_back(g * maxValue / 255);
    return v;
  };
  std::vector<unsigned> rgb, greyAlpha;
  for (const unsigned g : grey) rgb.insert(rgb.end(), {g, g, g});
  for (const unsigned g : grey) greyAlpha.insert(greyAlpha.end(), {g, 7});
  const struct {
    const char* name;
    std::string image;
  } cases[] = {
      {"P2", plainPgm(3, 2, 255, grey)},
      {"P5", binaryPgm(3, 2, 255, grey)},
      {"P2 with maxval 15", plainPgm(3, 2, 15, scaled(15))},
      {"P5 with maxval 65535", binaryPgm(3, 2, 65535, scaled(65535))},
      {"PNG grey", png(3, 2, PNG_COLOR_TYPE_GRAY, 8, grey)},
      {"PNG grey 16 bits", png(3, 2, PNG_COLOR_TYPE_GRAY, 16, scaled(65535))},
      {"PNG colour, grey pixels", png(3, 2, PNG_COLOR_TYPE_RGB, 8, rgb)},
      {"PNG grey with alpha, alpha ignored", png(3, 2, PNG_COLOR_TYPE_GRAY_ALPHA, 8, greyAlpha)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RoomMap map = roomOf(c.image);
    EXPECT_EQ(cellsOf(map), "# .|# .|");
    EXPECT_FALSE(map.hasStart);
    EXPECT_DOUBLE_EQ(map.cellSize, 0.5);
  }
}

TEST(OccupancyMap, ThresholdsAndNegateDecideEachPixel) {
  // p = 0, 0.2, 0.5, 0.8, 1 for white to black.
  const std::string image = plainPgm(5, 1, 10, {10, 8, 5, 2, 0});
  const struct {
    const char* name;
    OccupancyMetadata m;
    std::string cells;
  } cases[] = {
      {"usual thresholds", metadata(), ".  ##|"},  // 0.2 is above 0.196: unknown
      {"wide free band", metadata(false, 0.9, 0.6), "... #|"},
      {"p exactly at a threshold is unknown", metadata(false, 0.8, 0.2), ".   #|"},
      {"negate: white is occupied", metadata(true), "##  .|"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cellsOf(roomOf(image, c.m)), c.cells);
  }
}

TEST(OccupancyMap, ColourIsGreyByTheStatedWeights) {
  // Pure red, green and blue at full strength: grey 54, 182 and 18 by 0.2126, 0.7152, 0.0722.
  // Only green is light enough to be free (p = 0.29 is unknown, so the threshold is raised).
  const std::string image = png(3, 1, PNG_COLOR_TYPE_RGB, 8, {255, 0, 0, 0, 255, 0, 0, 0, 255});
  EXPECT_EQ(cellsOf(roomOf(image, metadata(false, 0.75, 0.3))), "#.#|");
  EXPECT_EQ(cellsOf(roomOf(image, metadata(false, 0.9, 0.3))), ".#|")
      << "red (p 0.79) is unknown and cropped away, blue (p 0.93) is occupied";
}

// Row 0 of the image is the top of the room; unknown margins are cropped; the frame puts the
// room back where the file has it: origin is the image's lower-left corner, y up.
TEST(OccupancyMap, CropsUnknownMarginsAndKeepsTheFileFrame) {
  // 5 x 4 pixels of 0.5 m; known pixels only in columns 1-3 of rows 1-2.
  const unsigned u = 205, w = 0, f = 254;
  const std::string image = binaryPgm(5, 4, 255, {u, u, u, u, u,  //
                                                  u, w, w, w, u,  //
                                                  u, f, u, f, u,  //
                                                  u, u, u, u, u});
  OccupancyMetadata m = metadata();
  m.originX = 10;
  m.originY = -2;
  const RoomMap map = roomOf(image, m);
  EXPECT_EQ(cellsOf(map), "###|. .|");
  // The room's top-left corner is the pixel corner 1 column in, 1 row down: x = 10 + 0.5,
  // y = -2 + (4 - 1) * 0.5.
  EXPECT_DOUBLE_EQ(map.frame.x, 10.5);
  EXPECT_DOUBLE_EQ(map.frame.y, -0.5);
  EXPECT_TRUE(map.frame.yUp);
  // The centre of the free pixel in image column 3, row 2 is room cell (2, 1).
  const Pose room{2.5 * 0.5, 1.5 * 0.5, std::numbers::pi / 2};  // facing down the room
  const Pose file = toFileFrame(map, room);
  EXPECT_DOUBLE_EQ(file.x, 10 + 3.5 * 0.5);
  EXPECT_DOUBLE_EQ(file.y, -2 + (4 - 2.5) * 0.5);
  EXPECT_DOUBLE_EQ(file.heading, -std::numbers::pi / 2) << "down is -90 deg counter-clockwise";
}

// The origin's yaw turns the whole image about the origin, cropped margins included: the room's
// top-left corner lies at its offset from the image's lower-left corner, turned by the yaw. The
// room itself does not change. Quarter and half turns are worked out by hand: (u, v) turned a
// quarter turn counter-clockwise is (-v, u).
TEST(OccupancyMap, ATurnedOriginTurnsTheCroppedRoomAboutTheOrigin) {
  // 5 x 4 pixels of 0.5 m, known pixels only in columns 1-3 of rows 1-2: the room's top-left
  // corner is 1 pixel right of the image's lower-left corner and 3 up, (u, v) = (0.5, 1.5).
  const unsigned u = 205, w = 0, f = 254;
  const std::string image = binaryPgm(5, 4, 255, {u, u, u, u, u,  //
                                                  u, w, w, w, u,  //
                                                  u, f, u, f, u,  //
                                                  u, u, u, u, u});
  const double pi = std::numbers::pi;
  const struct {
    const char* name;
    double yaw, x, y;  // the room's top-left corner in the file's frame
  } cases[] = {
      {"no turn", 0, 10 + 0.5, -2 + 1.5},
      {"a quarter turn", pi / 2, 10 - 1.5, -2 + 0.5},
      {"a half turn", pi, 10 - 0.5, -2 - 1.5},
      {"a quarter turn clockwise", -pi / 2, 10 + 1.5, -2 - 0.5},
      {"0.6 rad", 0.6, 10 + 0.5 * std::cos(0.6) - 1.5 * std::sin(0.6),
       -2 + 0.5 * std::sin(0.6) + 1.5 * std::cos(0.6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OccupancyMetadata m = metadata();
    m.originX = 10;
    m.originY = -2;
    m.originYaw = c.yaw;
    const RoomMap map = roomOf(image, m);
    EXPECT_EQ(cellsOf(map), "###|. .|") << "the same room whatever the turn";
    EXPECT_NEAR(map.frame.x, c.x, 1e-12);
    EXPECT_NEAR(map.frame.y, c.y, 1e-12);
    EXPECT_EQ(map.frame.yaw, c.yaw);
    EXPECT_TRUE(map.frame.yUp);
  }
}

TEST(OccupancyMap, FrameWithYawRoundTrips) {
  const MapFrame frame{.x = 3, .y = -4, .yaw = 0.7, .yUp = true};
  const Pose room{1.25, 2.5, 0.3};
  const Pose file = toFileFrame(frame, room);
  // The room's +x axis points along the yaw, its +y (down the image) against the turned y axis.
  EXPECT_NEAR(file.x, 3 + 1.25 * std::cos(0.7) + 2.5 * std::sin(0.7), 1e-12);
  EXPECT_NEAR(file.y, -4 + 1.25 * std::sin(0.7) - 2.5 * std::cos(0.7), 1e-12);
  EXPECT_NEAR(file.heading, 0.7 - 0.3, 1e-12);
  const Pose back = fromFileFrame(frame, file);
  EXPECT_NEAR(back.x, room.x, 1e-12);
  EXPECT_NEAR(back.y, room.y, 1e-12);
  EXPECT_NEAR(back.heading, room.heading, 1e-12);
  const Pose text{1.25, 2.5, 0.3};
  const Pose same = toFileFrame(MapFrame{}, text);
  EXPECT_EQ(same.x, text.x) << "a text map's frame is the room's own, exactly";
  EXPECT_EQ(same.y, text.y);
  EXPECT_EQ(same.heading, text.heading);
}

TEST(OccupancyMap, DustImageAndUniformDustLieOnFloorOnly) {
  const unsigned f = 254, w = 0;
  const std::string image = binaryPgm(4, 1, 255, {f, f, f, w});
  std::istringstream in{image}, dustIn{binaryPgm(4, 1, 255, {204, 51, 0, 0})};
  const RoomMap dusty = occupancyRoom(metadata(), "room.yaml", in, "room.pgm", &dustIn, "dust.pgm");
  ASSERT_EQ(dusty.dust.size(), 4u);
  EXPECT_EQ(dusty.dust[0], 1.0f) << "204 is one unit, as light dust";
  EXPECT_EQ(dusty.dust[1], 4.0f) << "51 is four, as heavy dust";
  EXPECT_EQ(dusty.dust[2], 5.0f) << "black is five";
  EXPECT_EQ(dusty.dust[3], 0.0f) << "no dust on a wall";
  EXPECT_EQ(initialDust(dusty, 1, 0), 4.0);

  std::istringstream again{image};
  const RoomMap uniform = occupancyRoom(metadata(), "room.yaml", again, "room.pgm", nullptr, {}, 8);
  EXPECT_EQ(uniform.dust[0], 2.0f) << "8 units per m2 on a cell of 0.5 m x 0.5 m";
  EXPECT_EQ(uniform.dust[3], 0.0f);

  std::istringstream third{image}, small{binaryPgm(3, 1, 255, {0, 0, 0})};
  EXPECT_THROW(occupancyRoom(metadata(), "room.yaml", third, "room.pgm", &small, "dust.pgm"),
               InputError);
}

TEST(OccupancyMap, ReadsTheYamlMetadata) {
  const OccupancyMetadata m = parseOccupancyYaml(
      "# a map\n"
      "image: maps/home.png\n"
      "resolution: 0.025\n"
      "origin: [-12.5, +3, 0.5]\n"
      "negate: 1\n"
      "occupied_thresh: 0.7\n"
      "free_thresh: 0.2\n"
      "mode: trinary\n"
      "extra_key: ignored\n",
      "home.yaml");
  EXPECT_EQ(m.image, "maps/home.png");
  EXPECT_EQ(m.resolution, 0.025);
  EXPECT_EQ(m.originX, -12.5);
  EXPECT_EQ(m.originY, 3);
  EXPECT_EQ(m.originYaw, 0.5);
  EXPECT_TRUE(m.negate);
  EXPECT_EQ(m.occupiedThreshold, 0.7);
  EXPECT_EQ(m.freeThreshold, 0.2);
}

std::string yamlWith(const std::string& changed, const std::string& key = "") {
  std::string text;
  for (const char* line : {"image: room.pgm", "resolution: 0.05", "origin: [0, 0, 0]", "negate: 0",
                           "occupied_thresh: 0.65", "free_thresh: 0.196"}) {
    if (!key.empty() && std::string{line}.starts_with(key + ":")) continue;
    text += std::string{line} + "\n";
  }
  return text + changed;
}

// Bad input: one line that names the file (and the place, where there is one) and says what is
// wrong.
TEST(OccupancyMap, RefusesBadMetadataInOneLine) {
  const struct {
    const char* name;
    std::string yaml;
    std::string message;
  } cases[] = {
      {"missing key", yamlWith("", "resolution"), "home.yaml: the key 'resolution' is missing"},
      {"resolution not a number", yamlWith("resolution: fine\n", "resolution"),
       "home.yaml:6:13: resolution: expected a number, got 'fine'"},
      {"resolution below the cell size limit", yamlWith("resolution: 0.001\n", "resolution"),
       "home.yaml:6:13: resolution: the cell size must lie between 0.01 and 1 m"},
      {"origin of two numbers", yamlWith("origin: [1, 2]\n", "origin"),
       "home.yaml:6:9: origin: expected [x, y, yaw], three numbers, got 2"},
      {"negate not 0 or 1", yamlWith("negate: maybe\n", "negate"),
       "home.yaml:6:9: negate: expected 0 or 1"},
      {"thresholds out of order", yamlWith("free_thresh: 0.8\n", "free_thresh"),
       "home.yaml:6:14: free_thresh (0.8) must be below occupied_thresh (0.65)"},
      {"threshold above 1", yamlWith("occupied_thresh: 1.5\n", "occupied_thresh"),
       "home.yaml:6:18: occupied_thresh: expected a number from 0 to 1"},
      {"mode scale", yamlWith("mode: scale\n"), "home.yaml:7:7: mode: scale gives the pixels"},
      {"mode raw", yamlWith("mode: raw\n"), "home.yaml:7:7: mode: raw takes each pixel's value"},
      {"key twice", yamlWith("negate: 0\n"), "home.yaml:7:1: the key 'negate' is given twice"},
      {"a quoted value with a line break, shown escaped",
       yamlWith("resolution: \"0.05\\nm\"\n", "resolution"),
       "home.yaml:6:13: resolution: expected a number, got '0.05\\x0Am'"},
      {"not a mapping", "- image\n", "home.yaml: expected a YAML mapping"},
      {"not YAML", "image: [\n", "home.yaml:2:1: not readable as YAML"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      parseOccupancyYaml(c.yaml, "home.yaml");
      ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
      const std::string message = e.what();
      EXPECT_TRUE(message.starts_with(c.message)) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
  }
}

TEST(OccupancyMap, RefusesBadImagesInOneLine) {
  std::string brokenPng = png(3, 2, PNG_COLOR_TYPE_GRAY, 8, {0, 0, 0, 0, 0, 0});
  brokenPng.resize(brokenPng.size() - 20);  // the image data and the end are cut off
  std::string corruptPng = png(3, 2, PNG_COLOR_TYPE_GRAY, 8, {0, 0, 0, 0, 0, 0});
  corruptPng[20] = 'x';  // inside the header chunk, whose checksum no longer matches
  const int over = RoomMap::kMaxColumns + 1;
  const struct {
    const char* name;
    std::string image;
    std::string message;
  } cases[] = {
      {"P5 with a short body", "P5 3 2 255\n\1\2\3\4",
       "room.pgm: the image data ends in row 2 of 2"},
      {"P2 with a short body", "P2 3 2 255\n1 2 3\n4",
       "room.pgm: the image data ends in row 2 of 2"},
      {"sample above maxval", "P2 2 1 10\n3 11\n",
       "room.pgm: row 1, column 2: the sample 11 is above the maxval 10"},
      {"maxval zero", "P5 2 1 0\n\0\0", "room.pgm: the PGM maxval is 0"},
      {"header without height", "P2 3\n", "room.pgm: the PGM header has no height"},
      {"side beyond the image limit", "P5 65537 1 255\n", "room.pgm: the image is 65537 x 1"},
      {"not an image", "GIF89a", "room.pgm: not a PGM (P2 or P5) or PNG image"},
      {"colour PPM", "P6 1 1 255\n\0\0\0", "room.pgm: a PBM or PPM image"},
      {"PNG cut short", brokenPng, "room.pgm: row 1 of 2: "},
      {"PNG with a broken header", corruptPng, "room.pgm: not a readable PNG image: "},
      {"all unknown", "P2 2 1 255\n205 205\n", "room.yaml: every pixel of room.pgm is unknown"},
      {"wider than the map limit after cropping",
       binaryPgm(over, 1, 255, std::vector<unsigned>(static_cast<std::size_t>(over), 0)),
       "room.yaml: without its unknown margins the map is " + std::to_string(over) + " x 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      roomOf(c.image);
      ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
      const std::string message = e.what();
      EXPECT_TRUE(message.starts_with(c.message)) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
  }
}

TEST(OccupancyMap, AnImageLargerThanTheMapLimitIsReadWhenItsRoomFits) {
  // Wider than the map limit, but all unknown but a 4 x 3 room in the middle.
  const int width = RoomMap::kMaxColumns + 500, height = 5;
  std::vector<unsigned> v(static_cast<std::size_t>(width * height), 205);
  for (int r = 1; r <= 3; ++r) {
    for (int c = 700; c < 704; ++c) v[static_cast<std::size_t>(r * width + c)] = r == 2 ? 254 : 0;
  }
  const RoomMap map = roomOf(binaryPgm(width, height, 255, v));
  EXPECT_EQ(cellsOf(map), "####|....|####|");
  EXPECT_DOUBLE_EQ(map.frame.x, 700 * 0.5);
  EXPECT_DOUBLE_EQ(map.frame.y, (height - 1) * 0.5);
}

TEST(OccupancyMap, LoadsFromFilesBesideTheYaml) {
  TemporaryDirectory dir;
  dir.write("room.png", png(3, 1, PNG_COLOR_TYPE_GRAY, 8, {0, 255, 0}));
  const std::string yaml = dir.write("room.yaml", yamlWith("", "image") + "image: room.png\n");
  const RoomMap map = loadAnyMap(yaml);
  EXPECT_EQ(cellsOf(map), "#.#|");
  EXPECT_EQ(map.inputFiles, std::vector<std::string>{dir.path() + "/room.png"});
  EXPECT_THROW(loadAnyMap(dir.write("gone.yaml", yamlWith("", "image") + "image: gone.png\n")),
               InputError);
  try {
    loadAnyMap(DUSTWICK_MAPS_DIR "/empty_room.map", {.perSquareMetre = 1.0});
    ADD_FAILURE() << "dust on a text map was accepted";
  } catch (const InputError& e) {
    EXPECT_NE(std::string{e.what()}.find("a text map carries its own dust"), std::string::npos);
  }
}

// A text map written as a grid reads back as the same room: furniture becomes occupied, like a
// wall (both are obstacles to the robot), and reads back as wall where it touches one and is too
// small to be told apart; the outside becomes unknown, and the dust comes back through the dust
// image.
TEST(OccupancyMap, ExportReadsBackAsTheSameRoom) {
  const RoomMap text = parseRoomMap(
      "@cell 0.25\n"
      "  #####\n"
      "  #.:*#\n"
      "  #%>.#\n"
      "  #####\n",
      "den.map");
  const OccupancyExport grid = exportOccupancyGrid(text, "den.pgm");
  ASSERT_TRUE(grid.dustImage.has_value());
  const OccupancyMetadata m = parseOccupancyYaml(grid.yaml, "den.yaml");
  EXPECT_EQ(m.image, "den.pgm");
  EXPECT_EQ(m.resolution, 0.25);
  std::istringstream image{grid.image}, dust{*grid.dustImage};
  const RoomMap back = occupancyRoom(m, "den.yaml", image, "den.pgm", &dust, "den.dust.pgm");
  EXPECT_EQ(cellsOf(back), "#####|#...#|##..#|#####|") << "the two outside columns are cropped";
  EXPECT_DOUBLE_EQ(back.frame.x, 0.5);
  EXPECT_DOUBLE_EQ(back.frame.y, 1.0);
  for (int r = 0; r < back.rows; ++r) {
    for (int c = 0; c < back.columns; ++c) {
      EXPECT_EQ(isObstacle(back.at(c, r)), isObstacle(text.at(c + 2, r)));
      EXPECT_EQ(initialDust(back, c, r), initialDust(text, c + 2, r));
    }
  }
}

}  // namespace
}  // namespace dustwick::sim
