// Placeholder until the live view lands.
#include "sim/live_view.hpp"

#include <unistd.h>

namespace dustwick::sim {
bool isTerminal(int fd) { return isatty(fd) == 1; }
struct LiveView::State {};
LiveView::LiveView(std::ostream &, double, std::shared_ptr<Clock>) {}
LiveView::~LiveView() { end(); }
void LiveView::begin(const RoomWorld &) {}
void LiveView::step(const RoomWorld &) {}
void LiveView::line(double, std::string_view) {}
bool LiveView::interrupted() const { return false; }
void LiveView::end() {}
} // namespace dustwick::sim
