/*
 * Puts a one-line countdown on top of an existing pacing by replacing its Sleep, so the polling
 * loop that waits needs no knowledge of the display.
 */
#include "auth/workforce/countdown.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "text/text.h"

namespace vorn::auth::workforce {

bool isTerminalStderr(const std::ostream& w) {
  return &w == &std::cerr && ::isatty(STDERR_FILENO) == 1;
}

bool isDumbTerminal(const std::function<const char*(const char*)>& getenv) {
  const char* term = getenv ? getenv("TERM") : std::getenv("TERM");
  return term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0;
}

Pacing countdownPacing(const Pacing& base, std::ostream& w, text::Instant expiry) {
  Pacing p = base;
  // The closure copies base but keeps w by reference, so the stream must outlive the returned
  // pacing.
  p.Sleep = [base, &w, expiry](std::chrono::milliseconds d,
                               util::Deadline deadline) -> util::Status {
    while (d.count() > 0) {
      // Whole seconds, rounded down: with 900 ms left this is 0 and the line already reads
      // expired.
      int64_t left = text::nanosBetween(base.Now(), expiry) / 1000000000;
      w << "\r\033[2K  waiting for approval: "
        << (left > 0 ? text::formatDuration(left * 1000000000) + " left" : std::string("expired"))
        << std::flush;
      // A 2500 ms wait runs as 1000, 1000 and 500 ms.
      auto step = std::min<std::chrono::milliseconds>(d, std::chrono::seconds(1));
      if (auto st = base.Sleep(step, deadline); !st.ok()) return st;
      d -= step;
    }
    return {};
  };
  return p;
}

void clearCountdown(std::ostream& w) {
  w << "\r\033[2K" << std::flush;
}

}  // namespace vorn::auth::workforce
