// The terminal-only status line of a device login: while the login waits for
// approval, one line counts down the device code's remaining time and is
// rewritten in place; it is erased when the wait ends.
#pragma once

#include <functional>
#include <ostream>

#include "auth/workforce/device.h"
#include "text/instant.h"

namespace vorn::auth::workforce {

// True when w is the process's standard error stream and that is a terminal.
// Off a terminal nothing of the countdown is ever written.
bool isTerminalStderr(const std::ostream& w);

// True when TERM is unset, empty or "dumb": such a terminal shows escape
// sequences as text, so neither the countdown nor colours are written to it.
bool isDumbTerminal(const std::function<const char*(const char*)>& getenv);

// A pacing that waits like base, in steps of at most one second, writing
// "\r\033[2K  waiting for approval: 9m42s left" to w before each step. The
// remaining time runs to expiry, read from base's clock.
Pacing countdownPacing(const Pacing& base, std::ostream& w, text::Instant expiry);

// Erases the status line.
void clearCountdown(std::ostream& w);

}  // namespace vorn::auth::workforce
