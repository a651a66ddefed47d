#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dustwick::sim {

// Text from outside the program (file names, map names, options) comes in whatever encoding its
// author used, but the summary, JSON, SVG and messages promise UTF-8: such text is made valid
// where it is stored, so nothing downstream has to care.

inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
inline constexpr std::string_view kUtf8Replacement = "\xEF\xBF\xBD";  // U+FFFD

// One step of reading UTF-8 at some position of a text: the character that starts there, or, where
// no well-formed sequence starts, that single byte. Reading on after `bytes` looks at the byte
// after a broken one afresh, so a sequence cut short reads as one broken byte per byte. Every
// reader of UTF-8 in the simulator steps through text this way, so a name reads the same in the
// summary, the JSON, the SVG and the live view.
struct Utf8Char {
  std::string_view bytes;  // the whole sequence, or the one byte that starts none
  char32_t codePoint;      // U+FFFD where `wellFormed` is false
  bool wellFormed;
};

// The character that starts at `text[at]`; `at` must lie inside `text`. Well-formed means the
// shortest form, no surrogate (U+D800..U+DFFF), nothing above U+10FFFF, no sequence cut short.
Utf8Char utf8CharAt(std::string_view text, std::size_t at);

// Whether `text` is well-formed UTF-8: shortest forms only, no surrogates (U+D800..U+DFFF), nothing
// above U+10FFFF, no sequence cut short.
bool isValidUtf8(std::string_view text);

// `text` with U+FFFD in place of each byte that does not start a well-formed sequence (see
// Utf8Char), so a sequence cut short gives one U+FFFD per byte. Valid text comes back unchanged.
std::string validUtf8(std::string_view text);

// `text` as valid UTF-8 on one line, for a message: a line break or other control character,
// which a file name, an argument or a quoted value may carry, is shown escaped as \xNN.
std::string oneLine(std::string_view text);

// `text` without a UTF-8 byte-order mark at its very start, which some editors write.
std::string_view withoutByteOrderMark(std::string_view text);

}  // namespace dustwick::sim
