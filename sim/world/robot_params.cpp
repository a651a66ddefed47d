/*
 * Reads, sets and formats one robot parameter in a RobotParams through the pointer to member its
 * entry holds. Each function visits that variant, and overloads picked by the member's type turn a
 * double or a millisecond count into a number or text.
 */
#include "sim/world/robot_params.hpp"

#include "sim/base/numbers.hpp"

namespace dustwick::sim {

namespace {

// Overloaded by member type so the generic lambdas below can call one name for either alternative.
double number(double value) {
  return value;
}
double number(std::chrono::milliseconds value) {
  return static_cast<double>(value.count());
}

std::string text(double value) {
  return exactNumber(value);
}
std::string text(std::chrono::milliseconds value) {
  return std::to_string(value.count());
}

}  // namespace

double valueOf(const RobotParameter& parameter, const RobotParams& params) {
  return std::visit([&](auto member) { return number(params.*member); }, parameter.member);
}

void setValue(const RobotParameter& parameter, RobotParams& params, double value) {
  std::visit(
      [&](auto member) {
        using Value = std::remove_reference_t<decltype(params.*member)>;
        if constexpr (std::is_same_v<Value, double>) {
          params.*member = value;
        } else {
          // A duration member: the cast truncates toward zero, so 12.9 would give 12 ms; the
          // step's range admits only whole numbers.
          params.*member = Value{static_cast<int>(value)};
        }
      },
      parameter.member);
}

std::string valueText(const RobotParameter& parameter, const RobotParams& params) {
  return std::visit([&](auto member) { return text(params.*member); }, parameter.member);
}

}  // namespace dustwick::sim
