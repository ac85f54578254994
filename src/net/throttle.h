// A time before which no attempt of any call starts, shared by calls that run
// side by side (the workers of a batch): a 429 or 503 answer with Retry-After
// moves it on, so every call waits, not only the one that was told.
#pragma once

#include <chrono>
#include <mutex>

#include "util/deadline.h"

namespace vorn::net {

class Throttle {
 public:
  // How long from now until attempts may start again; zero when they may now.
  std::chrono::milliseconds wait() const;
  // No attempt starts within `delay` from now; a later time already set
  // stands.
  void hold(std::chrono::milliseconds delay);

 private:
  mutable std::mutex mu_;  // guards notBefore_
  util::Clock::time_point notBefore_{};
};

}  // namespace vorn::net
