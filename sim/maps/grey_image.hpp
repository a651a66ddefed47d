#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace dustwick::sim {

// A grey image read one row at a time, top row first, so that a large map never has to be held
// whole: an occupancy grid is read twice, once to find what to crop and once to keep the rest.
//
// Formats, told apart by their first bytes:
//   PGM, plain (P2) or binary (P5), any maxval from 1 to 65535; samples above maxval are refused.
//   PNG through libpng, not interlaced. Grey images of 1, 2 or 4 bits are widened to 8 bits; a
//   palette is expanded to its colours; colour is turned to grey as
//   0.2126 R + 0.7152 G + 0.0722 B (libpng's default weights, those of sRGB); an alpha channel
//   is ignored. 16-bit images keep all 16 bits (maxValue 65535).
class GreyImage {
 public:
  // No side may exceed this many pixels, before cropping; it bounds what a single row costs.
  static constexpr int kMaxSide = 65536;

  // Reads the header from `in`; `source` names the image in messages. Throws InputError
  // "SOURCE: what is wrong".
  static std::unique_ptr<GreyImage> open(std::istream& in, const std::string& source);

  virtual ~GreyImage() = default;
  int width() const { return width_; }
  int height() const { return height_; }
  unsigned maxValue() const { return maxValue_; }
  // Reads the next row into `row` (width() samples from 0 to maxValue()); InputError naming the
  // row when the data is short or broken.
  virtual void readRow(std::vector<std::uint16_t>& row) = 0;

 protected:
  explicit GreyImage(std::string source) : source_{std::move(source)} {}
  [[noreturn]] void fail(const std::string& what) const;

  std::string source_;
  int width_ = 0;
  int height_ = 0;
  unsigned maxValue_ = 255;
  int rowsRead_ = 0;
};

// The whole content of a binary P5 PGM with maxval 255 of `width` x `height` samples, row 0 at the
// top, with `comment` on a comment line.
std::string encodePgm(int width, int height, const std::vector<std::uint8_t>& samples,
                      const std::string& comment);

}  // namespace dustwick::sim
