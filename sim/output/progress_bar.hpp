#pragma once

#include <cstddef>
#include <ostream>

#include "platform/clock.hpp"

namespace dustwick::sim {

// How many runs of a batch are done, as a bar drawn over itself on standard error: only on a
// terminal, and only once the batch has taken a second, so that short batches and logs stay clean.
// Called after every run, from any thread, one call at a time.
class ProgressBar {
 public:
  // `terminal`: whether `err` is one. `begun` is when the batch started, on `clock`.
  ProgressBar(std::ostream& err, bool terminal, Clock& clock, Clock::time_point begun);
  void operator()(std::size_t done, std::size_t total);
  // Wipes the bar, if it was drawn, before anything else is written.
  void clear();

 private:
  std::ostream& err_;
  bool terminal_;
  Clock& clock_;
  Clock::time_point begun_;
  bool drawn_ = false;
};

}  // namespace dustwick::sim
