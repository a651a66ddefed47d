// Placeholder until the picture writer lands.
#include "sim/svg.hpp"

namespace dustwick::sim {
std::string renderSvg(const RoomRun &, const SvgCaption &) { return {}; }
} // namespace dustwick::sim
