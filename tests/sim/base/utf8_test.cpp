/*
 * Tests the UTF-8 helpers. validUtf8 keeps each well-formed character and turns every byte that
 * belongs to no well-formed sequence into U+FFFD. isValidUtf8 agrees with it. utf8CharAt reads one
 * character, or one broken byte, at a given offset and returns a view into the text.
 * withoutByteOrderMark removes a single leading mark. The tables cover the ends of each sequence
 * length, the surrogates, overlong forms, values past U+10FFFF and sequences cut short, and each
 * row runs under SCOPED_TRACE so that a failure names its row.
 */
#include "sim/base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dustwick::sim {
namespace {

// Each rejected byte becomes one copy of this, so expected strings are built by joining copies:
// "ab\xE2\x82" gives "ab" plus two copies, one per byte, not one for the whole cut-short sequence.
const std::string kFffd = "\xEF\xBF\xBD";  // U+FFFD, the replacement character

// One row for validUtf8: expected is its output, and a row whose expected equals its text is a row
// whose text is already valid.
struct Case {
  const char* name;
  std::string text;
  std::string expected;
};

// The rows up to "four-byte characters" come back unchanged; the rest replace byte by byte. In "a
// sequence cut short by another lead byte" only the lone \xE2 is replaced, and the \xC3\xA9 after
// it is read afresh as a whole character, so a broken lead byte never swallows the next one.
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

// There are three checks per row: the output matches; the output passes isValidUtf8, so
// replacement never yields new invalid bytes; and isValidUtf8 on the input is true exactly for the
// rows whose output equals their input.
TEST(Utf8, ReplacesEachInvalidByteAndKeepsValidText) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(validUtf8(c.text), c.expected);
    EXPECT_TRUE(isValidUtf8(validUtf8(c.text)));
    EXPECT_EQ(isValidUtf8(c.text), c.text == c.expected);
  }
}

// What reading UTF-8 a step at a time sees: each character with its code point and its length in
// bytes, or a broken byte on its own, read as U+FFFD.
struct Step {
  char32_t codePoint;
  std::size_t length;
  // Defaults to true, so well-formed steps in the table can be written as {code point, length}.
  bool wellFormed = true;
};
// The step every rejected byte gives: U+FFFD, one byte long, marked as not well-formed. The flag
// and the length of 1 are what set it apart from a real three-byte U+FFFD in the text.
Step brokenByte() {
  return {U'\uFFFD', 1, false};
}

struct DecodeCase {
  const char* name;
  std::string text;
  std::vector<Step> steps;
};

// Each row lists, in order, the steps a walk through its text must see. A broken sequence gives
// one step per byte, never one step for the whole run of bytes.
const DecodeCase kDecodeCases[] = {
    {"ASCII, control characters included", "a\t\x7F", {{U'a', 1}, {U'\t', 1}, {0x7F, 1}}},
    {"a NUL is a character", std::string{"\0", 1}, {{0, 1}}},
    {"the ends of the two-byte range", "\xC2\x80\xDF\xBF", {{0x80, 2}, {0x7FF, 2}}},
    {"the ends of the three-byte range", "\xE0\xA0\x80\xEF\xBF\xBF", {{0x800, 3}, {0xFFFF, 3}}},
    {"Hangul", "\xEC\xB2\xAD", {{0xCCAD, 3}}},
    {"either side of the surrogates", "\xED\x9F\xBF\xEE\x80\x80", {{0xD7FF, 3}, {0xE000, 3}}},
    {"the ends of the four-byte range",
     "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
     {{0x10000, 4}, {0x10FFFF, 4}}},
    {"an emoji", "\xF0\x9F\xA7\xB9", {{0x1F9F9, 4}}},
    {"overlong two-byte forms",
     "\xC0\xAF\xC1\xBF",
     {brokenByte(), brokenByte(), brokenByte(), brokenByte()}},
    {"overlong three-byte form", "\xE0\x9F\xBF", {brokenByte(), brokenByte(), brokenByte()}},
    {"overlong four-byte form",
     "\xF0\x8F\xBF\xBF",
     {brokenByte(), brokenByte(), brokenByte(), brokenByte()}},
    {"high surrogate", "\xED\xA0\x80", {brokenByte(), brokenByte(), brokenByte()}},
    {"low surrogate", "\xED\xBF\xBF", {brokenByte(), brokenByte(), brokenByte()}},
    {"just above U+10FFFF",
     "\xF4\x90\x80\x80",
     {brokenByte(), brokenByte(), brokenByte(), brokenByte()}},
    {"lead bytes beyond U+10FFFF", "\xF5\x80\xF7", {brokenByte(), brokenByte(), brokenByte()}},
    {"bytes that never occur", "\xF8\xFE\xFF", {brokenByte(), brokenByte(), brokenByte()}},
    {"a lone continuation byte", "\x80z", {brokenByte(), {U'z', 1}}},
    {"a two-byte sequence cut short at the end", "\xC3", {brokenByte()}},
    {"a four-byte sequence cut short at the end",
     "\xF0\x9F\xA7",
     {brokenByte(), brokenByte(), brokenByte()}},
    {"a sequence cut short by ASCII", "\xE2\x82x", {brokenByte(), brokenByte(), {U'x', 1}}},
    {"a sequence cut short by another lead byte", "\xE2\xC3\xA9", {brokenByte(), {0xE9, 2}}},
};

// The walk moves at forward by each read's byte count, so it relies on every read covering at
// least one byte. It checks that bytes points into the text at at, so nothing is copied; that the
// joined steps give back the text exactly; and that the steps match the row.
TEST(Utf8, ReadsEachCharacterOrOneBrokenByteAtATime) {
  for (const auto& c : kDecodeCases) {
    SCOPED_TRACE(c.name);
    std::vector<Step> steps;
    std::string rejoined;
    for (std::size_t at = 0; at < c.text.size();) {
      const Utf8Char read = utf8CharAt(c.text, at);
      // ASSERT returns from the whole test at the first mismatch, so no later row runs after a bad
      // pointer.
      ASSERT_EQ(read.bytes.data(), c.text.data() + at) << "the bytes are the text's own, from at";
      steps.push_back({read.codePoint, read.bytes.size(), read.wellFormed});
      rejoined += read.bytes;
      at += read.bytes.size();
    }
    EXPECT_EQ(rejoined, c.text) << "the steps cover the text exactly";
    // This is an ASSERT so that the index loop below never reads past the end of either vector.
    ASSERT_EQ(steps.size(), c.steps.size());
    for (std::size_t k = 0; k < steps.size(); ++k) {
      SCOPED_TRACE("step " + std::to_string(k));
      EXPECT_EQ(steps[k].codePoint, c.steps[k].codePoint);
      EXPECT_EQ(steps[k].length, c.steps[k].length);
      EXPECT_EQ(steps[k].wellFormed, c.steps[k].wellFormed);
    }
  }
}

// Offset 2 is the second byte of the three-byte character that starts at offset 1. utf8CharAt does
// not back up to the lead byte; it returns that single continuation byte, marked as broken.
TEST(Utf8, ReadsFromAnyPositionWithoutLookingBeforeIt) {
  const std::string text = "a\xEC\xB2\xAD";
  EXPECT_EQ(utf8CharAt(text, 1).codePoint, 0xCCAD);
  const Utf8Char middle = utf8CharAt(text, 2);
  EXPECT_FALSE(middle.wellFormed) << "a continuation byte starts nothing";
  EXPECT_EQ(middle.bytes, "\xB2");
}

// One mark is removed; a mark alone leaves the empty string; two marks lose only the first; a mark
// after other text stays; and two of the mark's three bytes are not a mark and stay as they are.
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
