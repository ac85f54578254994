#include "net/throttle.h"

namespace vorn::net {

std::chrono::milliseconds Throttle::wait() const {
  util::Clock::time_point at;
  {
    std::lock_guard<std::mutex> lock(mu_);
    at = notBefore_;
  }
  const util::Clock::time_point now = util::Clock::now();
  if (at <= now) return std::chrono::milliseconds(0);
  // Rounded up: a wait of the whole milliseconds left would end just before.
  return std::chrono::ceil<std::chrono::milliseconds>(at - now);
}

void Throttle::hold(std::chrono::milliseconds delay) {
  const util::Clock::time_point at = util::Clock::now() + delay;
  std::lock_guard<std::mutex> lock(mu_);
  if (at > notBefore_) notBefore_ = at;
}

}  // namespace vorn::net
