#include "sim/base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

#include "sim/output/svg_parts.hpp"

namespace dustwick::sim {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";  // U+FFFD, the replacement character

struct Case {
  const char* name;
  std::string text;
  std::string expected;
};

// Invalid input here holds no markup, control characters, U+FFFE or U+FFFF, which the SVG writer
// treats on top of invalid bytes, so its output must equal the expected text as well.
const Case kCases[] = {
    {"empty", "", ""},
    {"plain ASCII", "Living room 2", "Living room 2"},
    {"ASCII control characters are valid UTF-8", "a\tb\x01\x7F", "a\tb\x01\x7F"},
    {"two-byte characters", "caf\xC3\xA9 \xC2\x80 \xDF\xBF", "caf\xC3\xA9 \xC2\x80 \xDF\xBF"},
    {"three-byte characters", "\xE2\x80\x94 \xEC\xB2\xAD\xEC\x86\x8C \xE0\xA0\x80",
     "\xE2\x80\x94 \xEC\xB2\xAD\xEC\x86\x8C \xE0\xA0\x80"},
    {"three-byte characters next to the surrogates", "\xED\x9F\xBF \xEE\x80\x80",
     "\xED\x9F\xBF \xEE\x80\x80"},
    {"noncharacters are valid UTF-8", "\xEF\xBF\xBE\xEF\xBF\xBF", "\xEF\xBF\xBE\xEF\xBF\xBF"},
    {"a byte-order mark inside text is a character", "a\xEF\xBB\xBF", "a\xEF\xBB\xBF"},
    {"four-byte characters", "\xF0\x9F\xA7\xB9 \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF",
     "\xF0\x9F\xA7\xB9 \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF"},
    {"a lone Latin-1 byte", "caf\xE9", "caf" + kFffd},
    {"Latin-1 bytes between ASCII", "\xE9t\xE9", kFffd + "t" + kFffd},
    {"a lone continuation byte", "a\x80z", "a" + kFffd + "z"},
    {"a two-byte sequence cut short at the end", "ab\xC3", "ab" + kFffd},
    {"a three-byte sequence cut short at the end", "ab\xE2\x82", "ab" + kFffd + kFffd},
    {"a four-byte sequence cut short at the end", "\xF0\x9F\xA7", kFffd + kFffd + kFffd},
    {"a sequence cut short by ASCII", "\xE2\x82x", kFffd + kFffd + "x"},
    {"a sequence cut short by another lead byte", "\xE2\xC3\xA9", kFffd + "\xC3\xA9"},
    {"overlong two-byte forms", "\xC0\xAF\xC1\xBF", kFffd + kFffd + kFffd + kFffd},
    {"overlong three-byte form", "\xE0\x80\xAF", kFffd + kFffd + kFffd},
    {"overlong four-byte form", "\xF0\x80\x80\xAF", kFffd + kFffd + kFffd + kFffd},
    {"high surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
    {"low surrogate", "\xED\xBF\xBF", kFffd + kFffd + kFffd},
    {"just above U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
    {"lead bytes beyond U+10FFFF", "\xF5\x80\x80\x80", kFffd + kFffd + kFffd + kFffd},
    {"bytes that never occur", "\xFE\xFF", kFffd + kFffd},
    {"a mix of valid and invalid text", "Caf\xE9 \xE2\x80\x94 \xED\xA0\x80 \xF0\x9F\xA7\xB9\xC3",
     "Caf" + kFffd + " \xE2\x80\x94 " + kFffd + kFffd + kFffd + " \xF0\x9F\xA7\xB9" + kFffd},
};

TEST(Utf8, ReplacesEachInvalidByteAndKeepsValidText) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(validUtf8(c.text), c.expected);
    EXPECT_TRUE(isValidUtf8(validUtf8(c.text)));
    EXPECT_EQ(isValidUtf8(c.text), c.text == c.expected);
  }
}

// A name that reaches the SVG unchecked must read as it does in the summary and the JSON.
TEST(Utf8, TheSvgWriterReplacesInvalidBytesTheSameWay) {
  for (const auto& c : kCases) {
    if (c.text == c.expected) continue;
    SCOPED_TRACE(c.name);
    EXPECT_EQ(svg::escapeXml(c.text), c.expected);
  }
}

TEST(Utf8, OnlyAByteOrderMarkAtTheStartIsSkipped) {
  EXPECT_EQ(withoutByteOrderMark("\xEF\xBB\xBF>.."), ">..");
  EXPECT_EQ(withoutByteOrderMark("\xEF\xBB\xBF"), "");
  EXPECT_EQ(withoutByteOrderMark("\xEF\xBB\xBF\xEF\xBB\xBF>"), "\xEF\xBB\xBF>")
      << "only one mark belongs to the encoding";
  EXPECT_EQ(withoutByteOrderMark(">\xEF\xBB\xBF"), ">\xEF\xBB\xBF");
  EXPECT_EQ(withoutByteOrderMark("\xEF\xBB"), "\xEF\xBB");
}

}  // namespace
}  // namespace dustwick::sim
