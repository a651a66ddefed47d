#include "sim/output/comparison_report.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "sim/base/utf8.hpp"
#include "sim/program/command_words.hpp"

namespace dustwick::sim {

namespace {

std::string decimalText(double v, int decimals, bool sign = false) {
  char text[64];
  std::snprintf(text, sizeof text, sign ? "%+.*f" : "%.*f", decimals, v);
  // "-0.0" or "+0.0" says nothing that "0.0" does not.
  if (std::strtod(text, nullptr) == 0) std::snprintf(text, sizeof text, "%.*f", decimals, 0.0);
  return text;
}

std::string pText(double p) {
  if (p < 0.0001) return "<0.0001";
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", p);
  return text;
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& n : names) text += (text.empty() ? "" : ", ") + n;
  return text;
}

// A flag is compared as the share of runs it holds for.
bool isShareOfRuns(const FigureComparison& f) {
  return f.row->unit == Unit::Flag;
}

std::string changeText(const FigureComparison& f) {
  if (!f.made) return "-";
  const int decimals = f.row->compared;
  std::string text = decimalText(f.estimate, decimals, true);
  if (isShareOfRuns(f)) return text + " pts";
  if (f.interval) {
    text += " (" + (f.low ? decimalText(*f.low, decimals, true) : std::string{"-inf"}) + " to " +
            (f.high ? decimalText(*f.high, decimals, true) : std::string{"+inf"}) + ")";
  }
  return text;
}

// What ran a batch, when a controller program ran either: ", controller: COMMAND" or ", the
// built-in controller".
std::string controllerText(const nlohmann::json& record) {
  if (record.is_null()) return ", the built-in controller";
  try {
    return ", controller: " +
           validUtf8(commandText(record.at("command").get<std::vector<std::string>>()));
  } catch (const nlohmann::json::exception&) {
    return ", controller: (not readable)";
  }
}

// The batches compared, and the settings they differ in, if any.
std::string batchesText(const Comparison& c, const BatchFile& before, const BatchFile& after) {
  std::string text;
  char line[512];
  const auto& controllers = c.controllers;
  for (const auto& [label, f] : {std::pair{"OLD", &before}, {"NEW", &after}}) {
    std::snprintf(line, sizeof line, "%s  %s (dustwick-sim %s, %zu runs%s", label, f->name.c_str(),
                  validUtf8(f->version).c_str(), f->runs.size(),
                  f->complete ? "" : ", interrupted batch");
    text += line;
    if (controllers)
      text += controllerText(f == &before ? controllers->before : controllers->after);
    text += ")\n";
  }
  if (!c.differingSettings.empty()) {
    text += "the batches differ in: " + joined(c.differingSettings) + "\n";
  }
  return text;
}

std::string figureLine(const FigureComparison& f) {
  // The shares of runs are whole percents; their change is in tenths of a point.
  const int decimals = isShareOfRuns(f) ? 0 : f.row->compared;
  const std::string unit = isShareOfRuns(f) ? " %" : "";
  // A room's figures stand indented under the room's name.
  const std::string label = (f.room.empty() ? "" : "  ") + std::string{f.row->label};
  char line[512];
  std::snprintf(line, sizeof line, "  %-16s %-20s %10s %10s  %-26s %9s %9s  %s\n", label.c_str(),
                f.made ? f.test.c_str() : "-",
                f.oldMedian ? (decimalText(*f.oldMedian, decimals) + unit).c_str() : "-",
                f.newMedian ? (decimalText(*f.newMedian, decimals) + unit).c_str() : "-",
                changeText(f).c_str(), f.made ? pText(f.p).c_str() : "-",
                f.made ? pText(f.holmP).c_str() : "-", f.verdict.c_str());
  std::string text = line;
  if (f.oldP90 && f.newP90) {
    // The tail under its median: the 90th percentiles, described but not tested.
    std::snprintf(line, sizeof line, "  %-16s %-20s %10s %10s\n", "  90th percentile", "-",
                  decimalText(*f.oldP90, decimals).c_str(),
                  decimalText(*f.newP90, decimals).c_str());
    text += line;
  }
  return text;
}

std::string figuresTable(const Comparison& c) {
  char line[512];
  std::snprintf(line, sizeof line, "%-18s %-20s %10s %10s  %-26s %9s %9s  %s\n", "map / figure",
                "test", "OLD", "NEW", "NEW - OLD (95 % CI)", "p", "Holm p", "result");
  std::string text = line;
  for (const auto& m : c.maps) {
    const std::string runs = m.paired ? std::to_string(m.oldRuns) + " runs each, paired by seed"
                                      : std::to_string(m.oldRuns) + " OLD and " +
                                            std::to_string(m.newRuns) + " NEW runs, unpaired";
    text += validUtf8(m.map) + "  (" + runs + ")\n";
    const std::string* room = nullptr;
    for (const auto& f : m.figures) {
      if (!f.room.empty() && (!room || *room != f.room)) {
        room = &f.room;
        text += "  room " + validUtf8(f.room) + "\n";
      }
      text += figureLine(f);
    }
  }
  return text;
}

std::string legend(const Comparison& c) {
  char text[512];
  std::snprintf(
      text, sizeof text,
      "OLD, NEW: medians, and the share of runs stuck. NEW - OLD: Hodges-Lehmann estimate "
      "of the change\n(median of the Walsh averages of the paired differences, or of "
      "all differences NEW - OLD),\nstuck rate in percentage points. Two-sided "
      "p-values; Holm's correction over %zu comparisons, alpha %g.\n",
      c.comparisons, c.alpha);
  if (c.roomComparisons == 0) return text;
  // The rooms' figures are corrected apart, so that a home's many rooms do not weaken the tests
  // of its own figures.
  return std::string{text} + "The rooms' " + std::to_string(c.roomComparisons) +
         " comparisons are corrected apart, over themselves.\n";
}

// `text` with its spaces turned into line breaks where a line would pass `width` characters.
std::string wrapped(const std::string& text, std::size_t width) {
  std::string out;
  std::size_t lineStart = 0, lastSpace = std::string::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == ' ') lastSpace = out.size() - 1;
    if (out.size() - lineStart > width && lastSpace != std::string::npos && lastSpace > lineStart) {
      out[lastSpace] = '\n';
      lineStart = lastSpace + 1;
      lastSpace = std::string::npos;
    }
  }
  return out + "\n";
}

// The compared figures of `scope` that are better `way`, by their labels: "coverage %, dust
// removed %"; a room's as "a room's entered (share of runs) and coverage %".
std::string labelsOf(Scope scope, Better way) {
  std::vector<std::string> labels;
  for (const FigureRow* row : figureRows(scope)) {
    if (row->compared < 0 || row->better != way) continue;
    labels.push_back(std::string{row->label} +
                     (scope == Scope::Room && row->unit == Unit::Flag ? " (share of runs)" : ""));
  }
  if (scope != Scope::Room || labels.empty()) return joined(labels);
  std::string text = "a room's " + labels.front();
  for (std::size_t i = 1; i < labels.size(); ++i) {
    text += (i + 1 == labels.size() ? " and " : ", ") + labels[i];
  }
  return text;
}

// Which way each figure is better, in the words of the table: "better: higher coverage %, ...",
// the figures over parts of the floor after the map's own, for every map and each of its rooms.
std::string directions() {
  const auto listed = [](Better way) {
    std::vector<std::string> parts;
    for (const Scope scope : {Scope::Run, Scope::EdgeFloor, Scope::Room}) {
      if (std::string part = labelsOf(scope, way); !part.empty()) parts.push_back(part);
    }
    return joined(parts);
  };
  return wrapped("better: higher " + listed(Better::Higher) + "; lower " + listed(Better::Lower) +
                     ". No better direction: " + listed(Better::Neither) +
                     ": each falls as a run covers less or ends sooner, so a change shows as "
                     "higher or lower, to be read beside coverage.",
                 98);
}

// The maps not compared, and the verdict for CI.
std::string conclusion(const Comparison& c) {
  std::string text;
  for (const auto& [label, list] :
       {std::pair{"only in OLD: ", &c.onlyOld}, {"only in NEW: ", &c.onlyNew}}) {
    if (list->empty()) continue;
    std::vector<std::string> names;
    for (const auto& n : *list) names.push_back(validUtf8(n));
    text += label + joined(names) + " (not compared)\n";
  }
  if (c.worse.empty()) return text + "no figure got significantly worse\n";
  return text + "significantly worse: " + joined(c.worse) + "\n";
}

}  // namespace

std::string comparisonText(const Comparison& c, const BatchFile& before, const BatchFile& after) {
  return batchesText(c, before, after) + "\n" + figuresTable(c) + "\n" + legend(c) + directions() +
         conclusion(c);
}

}  // namespace dustwick::sim
