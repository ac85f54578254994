// A deadline bounds every network operation; "none" waits for ever.
#pragma once

#include <chrono>

#include "util/result.h"

namespace vorn::util {

using Clock = std::chrono::steady_clock;

// Time allowed for one tier call, all its attempts included, unless
// VORN_TIMEOUT says otherwise.
inline constexpr std::chrono::milliseconds kTierCallTimeout = std::chrono::seconds(30);

struct Deadline {
  Clock::time_point At = Clock::time_point::max();

  static Deadline none() { return {}; }
  static Deadline in(std::chrono::milliseconds d) { return Deadline{Clock::now() + d}; }
  bool isSet() const { return At != Clock::time_point::max(); }
  bool expired() const { return isSet() && Clock::now() >= At; }
  // The earlier of two deadlines.
  Deadline min(Deadline other) const { return other.At < At ? other : *this; }
  std::chrono::milliseconds remaining() const {
    if (!isSet()) return std::chrono::milliseconds::max();
    auto r = std::chrono::duration_cast<std::chrono::milliseconds>(At - Clock::now());
    return r.count() < 0 ? std::chrono::milliseconds(0) : r;
  }
};

// The error of an operation whose deadline passed before it finished.
inline Error deadlineError() {
  return Error("context deadline exceeded", ErrorKind::Deadline);
}

}  // namespace vorn::util
