#pragma once
// Multi-gigabyte transfers store a piece every few milliseconds; the page needs a new figure only a few
// times a second.
#include <chrono>

namespace morvo::models {

class ProgressThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kInterval = std::chrono::milliseconds(250);

  explicit ProgressThrottle(Clock::time_point start) : last_(start) {}

  // True at most once per interval; the interval counts from the start or from the last true answer.
  bool due(Clock::time_point now) {
    if (now - last_ < kInterval) return false;
    last_ = now;
    return true;
  }

 private:
  Clock::time_point last_;
};

}  // namespace morvo::models
