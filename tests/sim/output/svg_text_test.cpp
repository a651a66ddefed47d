// Text in the SVG: whatever bytes a map name or an option holds, the picture gets well-formed XML
// that reads as the summary does.
#include <gtest/gtest.h>

#include <string>

#include "sim/base/utf8.hpp"
#include "sim/output/svg_parts.hpp"

namespace dustwick::sim {
namespace {

const std::string kSvgReplacement{kUtf8Replacement};  // U+FFFD

struct EscapeCase {
  const char* name;
  std::string text;
  std::string expected;
};

const EscapeCase kEscapeCases[] = {
    {"plain text", "Living room 2", "Living room 2"},
    {"markup characters", "<a href=\"x\">&'</a>",
     "&lt;a href=&quot;x&quot;&gt;&amp;&apos;&lt;/a&gt;"},
    {"tab and line breaks fold into spaces", "a\tb\nc\rd", "a b c d"},
    {"other control characters XML forbids", std::string{"a\x01\x1F\x7F", 4} + std::string{"\0", 1},
     "a" + kSvgReplacement + kSvgReplacement + kSvgReplacement + kSvgReplacement},
    {"multi-byte characters pass", "caf\xC3\xA9 \xEC\xB2\xAD\xEC\x86\x8C \xF0\x9F\xA7\xB9",
     "caf\xC3\xA9 \xEC\xB2\xAD\xEC\x86\x8C \xF0\x9F\xA7\xB9"},
    {"C1 controls are characters XML allows", "\xC2\x85", "\xC2\x85"},
    {"U+FFFE and U+FFFF are not", "a\xEF\xBF\xBE\xEF\xBF\xBFz",
     "a" + kSvgReplacement + kSvgReplacement + "z"},
    {"U+FFFD itself stays", kSvgReplacement, kSvgReplacement},
    {"a broken byte next to markup", "\xE9<", kSvgReplacement + "&lt;"},
    {"a sequence cut short: one U+FFFD per byte", "\xE2\x82&",
     kSvgReplacement + kSvgReplacement + "&amp;"},
    {"overlong, surrogate and too high", "\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80",
     kSvgReplacement + kSvgReplacement + kSvgReplacement + kSvgReplacement + kSvgReplacement +
         kSvgReplacement + kSvgReplacement + kSvgReplacement + kSvgReplacement},
};

TEST(SvgText, EscapesMarkupAndReplacesWhatXmlCannotHold) {
  for (const auto& c : kEscapeCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(svg::escapeXml(c.text), c.expected);
  }
}

// A name with broken bytes and nothing XML treats specially reads in the picture as in the
// summary and the JSON, which store it through validUtf8.
TEST(SvgText, BrokenBytesAreReplacedAsEverywhereElse) {
  for (const std::string name : {"caf\xE9", "\xE2\x82x", "\xF0\x9F\xA7", "a\x80z\xC3"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(svg::escapeXml(name), validUtf8(name));
  }
}

TEST(SvgText, TextElementsCarryTheEscapedContent) {
  EXPECT_EQ(svg::text(1.5, 2, "a<b\xE9", "class=\"t\""),
            "<text x=\"1.5\" y=\"2\" class=\"t\">a&lt;b" + kSvgReplacement + "</text>");
}

}  // namespace
}  // namespace dustwick::sim
