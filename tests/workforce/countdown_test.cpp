// The device login's terminal countdown, on a virtual clock.
#include "auth/workforce/countdown.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace vorn::auth::workforce {
namespace {

// Time moves only when the pacing sleeps. Its lambdas capture this, so the clock must outlive any
// Pacing made from it.
struct VirtualClock {
  text::Instant t = text::Instant::fromUnix(1'800'000'000);
  std::vector<int64_t> sleptMs;
  int failAfter = -1;  // sleeps allowed before the deadline error

  Pacing pacing() {
    return Pacing{[this](std::chrono::milliseconds d, util::Deadline) -> util::Status {
                    // At -1 no sleep fails; a positive value counts down with each sleep, and at 0
                    // the next one fails.
                    if (failAfter == 0) return util::Error("context deadline exceeded");
                    if (failAfter > 0) --failAfter;
                    sleptMs.push_back(d.count());
                    t = text::Instant::fromUnixNanos(t.unixNanos() + d.count() * 1000000);
                    return {};
                  },
                  [this] { return t; }};
  }
};

TEST(Countdown, RewritesOneLinePerSecondAndWaitsTheWholeInterval) {
  VirtualClock clock;
  std::ostringstream w;
  Pacing p = countdownPacing(clock.pacing(), w, clock.t.addSeconds(125));
  ASSERT_TRUE(p.Sleep(std::chrono::milliseconds(3500), util::Deadline::none()).ok());
  // The wait is cut into slices of at most a second, and the line is drawn before each: 3500 ms
  // gives four slices, drawn at 125, 124, 123 and 122 seconds left.
  EXPECT_EQ(clock.sleptMs, (std::vector<int64_t>{1000, 1000, 1000, 500}));
  EXPECT_EQ(w.str(),
            "\r\033[2K  waiting for approval: 2m5s left"
            "\r\033[2K  waiting for approval: 2m4s left"
            "\r\033[2K  waiting for approval: 2m3s left"
            "\r\033[2K  waiting for approval: 2m2s left");
  clearCountdown(w);
  EXPECT_TRUE(w.str().ends_with("2m2s left\r\033[2K"));
}

TEST(Countdown, PastExpiryAndDeadlineErrors) {
  VirtualClock clock;
  std::ostringstream w;
  Pacing p = countdownPacing(clock.pacing(), w, clock.t.addSeconds(1));
  ASSERT_TRUE(p.Sleep(std::chrono::seconds(2), util::Deadline::none()).ok());
  // The second slice starts with nothing left, which reads "expired" instead of 0s.
  EXPECT_NE(w.str().find("waiting for approval: expired"), std::string::npos);

  // The first slice passes and the second fails; that error must come back unchanged.
  clock.failAfter = 1;
  auto st = p.Sleep(std::chrono::seconds(5), util::Deadline::none());
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().Message, "context deadline exceeded");
}

TEST(Countdown, OnlyTheProcessStderrTerminalCounts) {
  std::ostringstream w;
  EXPECT_FALSE(isTerminalStderr(w));
  EXPECT_FALSE(isTerminalStderr(std::cout));
}

}  // namespace
}  // namespace vorn::auth::workforce
