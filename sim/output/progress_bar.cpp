/*
 * Draws a 40-column bar of finished runs, rewriting the line with a carriage return, and remembers
 * that it drew so clear() erases only a bar that is there.
 */
#include "sim/output/progress_bar.hpp"

#include <string>

namespace dustwick::sim {

ProgressBar::ProgressBar(std::ostream& err, bool terminal, Clock& clock, Clock::time_point begun)
    : err_{err}, terminal_{terminal}, clock_{clock}, begun_{begun} {}

void ProgressBar::operator()(std::size_t done, std::size_t total) {
  if (!terminal_ || clock_.now() - begun_ < std::chrono::seconds{1}) return;
  constexpr std::size_t width = 40;
  // With 3 of 8 runs done this gives 15 '#' and 25 '-'; total must not be zero.
  const std::size_t filled = width * done / total;
  err_ << '\r' << '[' << std::string(filled, '#') << std::string(width - filled, '-') << "] "
       << done << '/' << total << " runs" << std::flush;
  drawn_ = true;
}

void ProgressBar::clear() {
  if (drawn_) err_ << "\r\x1b[K" << std::flush;
}

}  // namespace dustwick::sim
