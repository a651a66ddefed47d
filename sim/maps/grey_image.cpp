#include "sim/maps/grey_image.hpp"

#include <png.h>

#include <array>
#include <cctype>
#include <csetjmp>
#include <cstring>

#include "sim/base/input_error.hpp"

namespace dustwick::sim {

void GreyImage::fail(const std::string& what) const {
  throw InputError{source_ + ": " + what};
}

namespace {

std::string side(int width, int height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// Netpbm's grey map: a text header (magic, width, height, maxval, with '#' comments between the
// fields), one whitespace byte, then the samples: decimal text (P2) or bytes (P5), one byte per
// sample when maxval is below 256, else two, most significant first.
class PgmImage final : public GreyImage {
 public:
  PgmImage(std::istream& in, const std::string& source) : GreyImage{source}, in_{in} {
    char magic[2] = {};
    in_.read(magic, 2);
    binary_ = magic[1] == '5';
    const long width = headerNumber("width"), height = headerNumber("height");
    const long maxValue = headerNumber("maxval");
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
      fail("the image is " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels; each side must be from 1 to " + std::to_string(kMaxSide));
    }
    if (maxValue < 1 || maxValue > 65535) {
      fail("the PGM maxval is " + std::to_string(maxValue) + "; it must be from 1 to 65535");
    }
    width_ = static_cast<int>(width);
    height_ = static_cast<int>(height);
    maxValue_ = static_cast<unsigned>(maxValue);
    // Exactly one whitespace byte ends the header (the field reader stopped before it).
    if (!std::isspace(in_.get())) fail("expected one whitespace byte after the PGM maxval");
  }

  void readRow(std::vector<std::uint16_t>& row) override {
    if (rowsRead_ >= height_) fail("read past the last row");
    row.resize(static_cast<std::size_t>(width_));
    if (binary_) {
      const std::size_t bytes = maxValue_ < 256 ? 1 : 2;
      bytes_.resize(row.size() * bytes);
      in_.read(reinterpret_cast<char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
      if (static_cast<std::size_t>(in_.gcount()) != bytes_.size()) shortData();
      for (std::size_t i = 0; i < row.size(); ++i) {
        row[i] = bytes == 1 ? bytes_[i]
                            : static_cast<std::uint16_t>(bytes_[2 * i] << 8 | bytes_[2 * i + 1]);
        if (row[i] > maxValue_) tooLarge(row[i], i);
      }
    } else {
      for (std::size_t i = 0; i < row.size(); ++i) {
        int c = in_.get();
        while (c != EOF && std::isspace(c)) c = in_.get();
        if (c == EOF) shortData();
        unsigned long value = 0;
        if (!std::isdigit(c)) {
          fail("row " + std::to_string(rowsRead_ + 1) + ": expected a sample, a decimal number");
        }
        for (; c != EOF && std::isdigit(c); c = in_.get()) {
          value = value * 10 + static_cast<unsigned long>(c - '0');
          if (value > 65535) tooLarge(value, i);
        }
        if (c != EOF && !std::isspace(c)) {
          fail("row " + std::to_string(rowsRead_ + 1) + ": expected a sample, a decimal number");
        }
        if (value > maxValue_) tooLarge(value, i);
        row[i] = static_cast<std::uint16_t>(value);
      }
    }
    ++rowsRead_;
  }

 private:
  [[noreturn]] void shortData() const {
    fail("the image data ends in row " + std::to_string(rowsRead_ + 1) + " of " +
         std::to_string(height_) + " (the header says " + side(width_, height_) + " pixels)");
  }
  [[noreturn]] void tooLarge(unsigned long value, std::size_t column) const {
    fail("row " + std::to_string(rowsRead_ + 1) + ", column " + std::to_string(column + 1) +
         ": the sample " + std::to_string(value) + " is above the maxval " +
         std::to_string(maxValue_));
  }

  // A header field: whitespace and comments, then a decimal number of at most six digits.
  long headerNumber(const char* field) {
    int c = in_.get();
    while (c != EOF && (std::isspace(c) || c == '#')) {
      if (c == '#') {
        while (c != EOF && c != '\n' && c != '\r') c = in_.get();
      }
      c = in_.get();
    }
    if (c == EOF || !std::isdigit(c)) {
      fail(std::string{"the PGM header has no "} + field + " (expected a decimal number)");
    }
    long value = 0;
    int digits = 0;
    for (; c != EOF && std::isdigit(c); c = in_.get()) {
      if (++digits > 6) fail(std::string{"the PGM "} + field + " is too large");
      value = value * 10 + (c - '0');
    }
    if (c != EOF) in_.unget();
    return value;
  }

  std::istream& in_;
  bool binary_ = false;
  std::vector<std::uint8_t> bytes_;
};

// libpng reports errors by a long jump. Every call into it that may fail goes through a small
// function that owns the jump target and holds no object with a destructor, and the message is
// kept here until the caller, back in C++, throws it.
struct PngErrors {
  std::array<char, 200> message{};
};

void pngError(png_structp png, png_const_charp what) {
  auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
  std::snprintf(errors->message.data(), errors->message.size(), "%s", what);
  png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

void pngRead(png_structp png, png_bytep data, std::size_t length) {
  auto* in = static_cast<std::istream*>(png_get_io_ptr(png));
  in->read(reinterpret_cast<char*>(data), static_cast<std::streamsize>(length));
  if (static_cast<std::size_t>(in->gcount()) != length) png_error(png, "the file ends early");
}

bool pngReadInfo(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  return true;
}

// Turns whatever the file holds into one grey channel of 8 or 16 bits.
bool pngToGrey(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  const png_byte colour = png_get_color_type(png, info);
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8) {
    png_set_expand_gray_1_2_4_to_8(png);
  }
  if (colour & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(png);
  if (colour == PNG_COLOR_TYPE_PALETTE || (colour & PNG_COLOR_MASK_COLOR)) {
    png_set_rgb_to_gray_fixed(png, 1, -1, -1);  // libpng's default weights
  }
  png_read_update_info(png, info);
  return true;
}

bool pngReadRow(png_structp png, png_bytep row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_row(png, row, nullptr);
  return true;
}

// libpng's reader and its info, released by the destructor even when the image's constructor
// throws part way.
struct PngReader {
  explicit PngReader(PngErrors* errors)
      : png{png_create_read_struct(PNG_LIBPNG_VER_STRING, errors, pngError, pngWarning)},
        info{png ? png_create_info_struct(png) : nullptr} {}
  ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;
  png_structp png;
  png_infop info;
};

class PngImage final : public GreyImage {
 public:
  PngImage(std::istream& in, const std::string& source)
      : GreyImage{source}, reader_{&errors_}, png_{reader_.png}, info_{reader_.info} {
    if (!png_ || !info_) fail("cannot start the PNG reader");
    png_set_read_fn(png_, &in, pngRead);
    png_set_user_limits(png_, kMaxSide, kMaxSide);
    if (!pngReadInfo(png_, info_)) broken();
    width_ = static_cast<int>(png_get_image_width(png_, info_));
    height_ = static_cast<int>(png_get_image_height(png_, info_));
    if (png_get_interlace_type(png_, info_) != PNG_INTERLACE_NONE) {
      fail("interlaced PNG images are not read; save the map without interlacing");
    }
    if (!pngToGrey(png_, info_)) broken();
    if (png_get_channels(png_, info_) != 1)
      fail("the PNG image did not turn into one grey channel");
    wide_ = png_get_bit_depth(png_, info_) == 16;
    maxValue_ = wide_ ? 65535 : 255;
    bytes_.resize(png_get_rowbytes(png_, info_));
  }

  void readRow(std::vector<std::uint16_t>& row) override {
    if (rowsRead_ >= height_) fail("read past the last row");
    if (!pngReadRow(png_, bytes_.data())) {
      fail("row " + std::to_string(rowsRead_ + 1) + " of " + std::to_string(height_) + ": " +
           errors_.message.data());
    }
    row.resize(static_cast<std::size_t>(width_));
    for (std::size_t i = 0; i < row.size(); ++i) {
      row[i] =
          wide_ ? static_cast<std::uint16_t>(bytes_[2 * i] << 8 | bytes_[2 * i + 1]) : bytes_[i];
    }
    ++rowsRead_;
  }

 private:
  [[noreturn]] void broken() const {
    fail(std::string{"not a readable PNG image: "} + errors_.message.data());
  }

  PngErrors errors_;
  PngReader reader_;
  png_structp png_;
  png_infop info_;
  bool wide_ = false;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

std::unique_ptr<GreyImage> GreyImage::open(std::istream& in, const std::string& source) {
  std::array<char, 8> head{};
  in.read(head.data(), head.size());
  const auto got = static_cast<std::size_t>(in.gcount());
  in.clear();
  in.seekg(0);
  static constexpr unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (got == 8 && std::memcmp(head.data(), kPng, 8) == 0) {
    return std::make_unique<PngImage>(in, source);
  }
  if (got >= 2 && head[0] == 'P' && (head[1] == '2' || head[1] == '5')) {
    return std::make_unique<PgmImage>(in, source);
  }
  if (got >= 2 && head[0] == 'P' && std::strchr("1346", head[1]) && head[1] != '\0') {
    throw InputError{source + ": a PBM or PPM image; save the map as a grey PGM (P2 or P5) or PNG"};
  }
  throw InputError{source + ": not a PGM (P2 or P5) or PNG image"};
}

std::string encodePgm(int width, int height, const std::vector<std::uint8_t>& samples,
                      const std::string& comment) {
  std::string text =
      "P5\n# " + comment + "\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  text.append(samples.begin(), samples.end());
  return text;
}

}  // namespace dustwick::sim
