/*
 * Formats everything written as SVG text. It prints numbers with trailing zeros dropped,
 * percentages and clock times, escapes XML and wraps words into lines. text() joins num and
 * escapeXml into a finished <text> element.
 */
#include "sim/output/svg_parts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/base/utf8.hpp"

namespace dustwick::sim::svg {

std::string num(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string s = text;
  // Only a number with a decimal point is trimmed: "1.50" becomes "1.5" and "2.00" becomes "2".
  // Without the check, "100" would lose its zeros.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  // For example, -0.001 at 2 decimals prints as "-0.00" and would otherwise be trimmed to "-0".
  if (s == "-0") s = "0";
  return s;
}

std::string percent(double fraction) {
  // A fraction of 0.1234 becomes "12.3".
  return num(100 * fraction, 1);
}

namespace {

// XML 1.0 allows no control character but tab, line feed and carriage return, which an attribute
// or text node would fold into a space anyway; the markup characters become references.
void appendEscapedAscii(std::string& out, char c) {
  switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\'':
      out += "&apos;";
      break;
    case '\t':
    case '\n':
    case '\r':
      out += ' ';
      break;
    default:
      // The remaining C0 controls and DEL are forbidden by XML 1.0, so they are replaced rather
      // than copied.
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
        out += kUtf8Replacement;
      else
        out += c;
  }
}

}  // namespace

std::string escapeXml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char c = utf8CharAt(text, i);
    i += c.bytes.size();
    // U+FFFE and U+FFFF are well-formed UTF-8 but no character XML allows.
    if (!c.wellFormed || c.codePoint == 0xFFFE || c.codePoint == 0xFFFF) {
      out += kUtf8Replacement;
    } else if (c.codePoint < 0x80) {
      // Every code point below 0x80 is one byte, which is passed on for escaping.
      appendEscapedAscii(out, c.bytes.front());
    } else {
      // Well-formed characters beyond ASCII are copied byte for byte.
      out += c.bytes;
    }
  }
  return out;
}

std::string shortClock(double seconds) {
  // Rounds to whole seconds and treats a negative time as 0. 3725.4 s gives "1:02:05", and 59.6 s
  // rounds up to "01:00".
  const long total = std::lround(std::max(0.0, seconds));
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%02ld:%02ld", total / 60, total % 60);
  }
  return text;
}

std::vector<std::string> wrap(const std::string& text, std::size_t width) {
  width = std::max<std::size_t>(width, 10);
  std::vector<std::string> lines;
  std::string current;
  std::size_t start = 0;
  // The <= lets the text after the last space be read as a word. Empty text yields one empty word
  // and so no lines. Two spaces in a row give an empty word, which keeps both spaces.
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(start, end - start);
    start = end + 1;
    // With a width of 10, a 25-character word gives two lines of 10, and its last 5 characters
    // carry on into the current line.
    while (word.size() > width) {
      if (!current.empty()) lines.push_back(std::move(current));
      current.clear();
      lines.push_back(word.substr(0, width));
      word.erase(0, width);
    }
    // A word joins the current line only if it fits together with its separating space.
    if (!current.empty() && current.size() + 1 + word.size() > width) {
      lines.push_back(std::move(current));
      current.clear();
    }
    if (!current.empty()) current += ' ';
    current += word;
  }
  if (!current.empty()) lines.push_back(std::move(current));
  return lines;
}

std::string text(double x, double y, const std::string& content, const std::string& attributes) {
  return "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\"" +
         (attributes.empty() ? "" : " " + attributes) + ">" + escapeXml(content) + "</text>";
}

}  // namespace dustwick::sim::svg
