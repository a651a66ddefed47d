#include "sim/world/robot_params.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

namespace dustwick::sim {
namespace {

// A value other than the default that the parameter's range admits: a thousandth of the range
// above it, or one more for a whole number.
double nudged(const RobotParameter& p) {
  const double value = valueOf(p, RobotParams{});
  return p.range.whole ? value + 1 : value + (p.range.high - p.range.low) / 1000;
}

TEST(RobotParameters, EveryDefaultLiesInItsRange) {
  for (const auto& p : kRobotParameters) {
    SCOPED_TRACE(p.name);
    EXPECT_TRUE(p.range.admits(valueOf(p, RobotParams{}))) << valueText(p, RobotParams{});
    EXPECT_TRUE(p.range.admits(nudged(p)));
  }
}

// Names become options and keys become JSON: each is used once, in the form its use expects.
TEST(RobotParameters, NamesAndKeysAreUniqueWordsInTheirForm) {
  std::set<std::string> names, keys;
  for (const auto& p : kRobotParameters) {
    SCOPED_TRACE(p.name);
    EXPECT_TRUE(names.insert(p.name).second) << "a second parameter of this name";
    EXPECT_TRUE(keys.insert(p.jsonKey).second) << "a second parameter with the key " << p.jsonKey;
    const std::string name = p.name, key = p.jsonKey;
    ASSERT_FALSE(name.empty());
    EXPECT_TRUE(std::islower(static_cast<unsigned char>(name.front()))) << "no option prefix";
    for (const char c : name) EXPECT_TRUE(std::islower(c) || std::isdigit(c) || c == '-') << name;
    for (const char c : key) EXPECT_TRUE(std::islower(c) || std::isdigit(c) || c == '_') << key;
    EXPECT_NE(std::string{p.help}, "");
  }
}

// Each row reaches its own member of RobotParams and no other.
TEST(RobotParameters, EachRowSetsItsOwnMemberAlone) {
  for (const auto& p : kRobotParameters) {
    SCOPED_TRACE(p.name);
    RobotParams params;
    setValue(p, params, nudged(p));
    for (const auto& other : kRobotParameters) {
      const double expected = &other == &p ? nudged(p) : valueOf(other, RobotParams{});
      EXPECT_EQ(valueOf(other, params), expected) << other.name;
    }
  }
}

const RobotParameter* parameterNamed(const std::string& name) {
  for (const auto& p : kRobotParameters) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

// Values are written so that they read back exactly: the shortest text of a measure, a count in
// whole digits.
TEST(RobotParameters, ValuesAreWrittenAsTheShortestTextThatReadsBack) {
  RobotParams params;
  params.diameter = 0.1 + 0.2;
  params.step = std::chrono::milliseconds{250};
  const RobotParameter* diameter = parameterNamed("diameter");
  const RobotParameter* turnRate = parameterNamed("turn-rate");
  const RobotParameter* step = parameterNamed("step");
  ASSERT_TRUE(diameter && turnRate && step);
  EXPECT_EQ(valueText(*diameter, params), "0.30000000000000004");
  EXPECT_EQ(valueText(*turnRate, params), "45");
  EXPECT_EQ(valueText(*step, params), "250");
  EXPECT_EQ(valueOf(*step, params), 250.0);
}

}  // namespace
}  // namespace dustwick::sim
