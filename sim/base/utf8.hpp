#pragma once

#include <string>
#include <string_view>

namespace dustwick::sim {

// Text from outside the program (file names, map names, options) comes in whatever encoding its
// author used, but the summary, JSON, SVG and messages promise UTF-8: such text is made valid
// where it is stored, so nothing downstream has to care.

inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Whether `text` is well-formed UTF-8: shortest forms only, no surrogates (U+D800..U+DFFF), nothing
// above U+10FFFF, no sequence cut short.
bool isValidUtf8(std::string_view text);

// `text` with U+FFFD in place of each byte that does not start a well-formed sequence; the bytes
// after it are looked at afresh, so a sequence cut short gives one U+FFFD per byte. This is the
// rule the SVG writer's escapeXml follows, so a name reads the same in every output. Valid text
// comes back unchanged.
std::string validUtf8(std::string_view text);

// `text` as valid UTF-8 on one line, for a message: a line break or other control character,
// which a file name, an argument or a quoted value may carry, is shown escaped as \xNN.
std::string oneLine(std::string_view text);

// `text` without a UTF-8 byte-order mark at its very start, which some editors write.
std::string_view withoutByteOrderMark(std::string_view text);

}  // namespace dustwick::sim
