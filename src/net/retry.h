// Opt-in repetition of a request that failed in a way worth trying again.
//
// Only requests that may safely arrive twice are repeated: GET and HEAD, and
// requests that carry an Idempotency-Key (the same key on every attempt, so
// the server can tell a repeat from a new request). They are repeated when no
// answer arrived at all (ErrorKind::NoAnswer) or when the answer was 429, 502, 503 or
// 504. Between attempts the client waits: as long as Retry-After asks when
// the answer carries one (a delay above kRetryAfterCap ends the retries
// instead), otherwise a random time up to an exponentially growing bound
// ("full jitter"), so that clients failing together do not return together.
// Every attempt and every wait stays inside the one deadline of the call; a
// wait that would pass it ends the retries and the last outcome stands.
//
// Calls that run side by side may share a Throttle: a 429 or 503 answer with
// a readable Retry-After then holds back the attempts of every call sharing
// it (up to kRetryAfterCap), whether or not the call that got it repeats.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "net/http.h"
#include "net/throttle.h"
#include "util/deadline.h"
#include "util/result.h"

namespace vorn::net {

// VORN_MAX_ATTEMPTS accepts 1 to this many attempts.
inline constexpr int kMaxAttemptsLimit = 10;
// The bound of the first backoff wait, doubled for each further one up to
// kBackoffCap.
inline constexpr std::chrono::milliseconds kBackoffBase{250};
inline constexpr std::chrono::milliseconds kBackoffCap{8000};
inline constexpr std::chrono::milliseconds kRetryAfterCap{60000};

struct RetryPolicy {
  int MaxAttempts = 1;  // 1: a single attempt, nothing repeated
  // Fills n bytes, false when it failed; empty: the kernel's random source.
  std::function<bool(unsigned char*, size_t)> Random;
  // Waits; empty: the calling thread sleeps.
  std::function<void(std::chrono::milliseconds)> Sleep;
  // The current time, for Retry-After dates; empty: the system clock.
  std::function<std::chrono::system_clock::time_point()> Now;
  // Shared with the calls that run beside this one; none: the call answers
  // for itself alone.
  std::shared_ptr<net::Throttle> Throttle;
};

// GET and HEAD, or a request with a non-blank Idempotency-Key header.
bool mayRepeat(const Request& req);
// A failure before any answer, or a 429, 502, 503 or 504 answer.
bool worthRepeating(const util::Result<Response>& outcome);
// The wait a Retry-After value asks for: whole seconds, or an HTTP date
// (a date already past asks for no wait); nothing when it is unreadable.
std::optional<std::chrono::milliseconds> parseRetryAfter(std::string_view value,
                                                         std::chrono::system_clock::time_point now);
// The backoff wait before retry n (1 for the first): uniformly random from 0
// to min(kBackoffCap, kBackoffBase * 2^(n-1)); the bound itself when the
// random source fails.
std::chrono::milliseconds backoffDelay(int retry,
                                       const std::function<bool(unsigned char*, size_t)>& random);

// Sends the request that `prepare` makes, and as the policy allows prepares
// and sends it again: each attempt is prepared afresh, so its signature
// (date, nonce) is new while everything else stays the same. An error from
// `prepare` ends the call with that error. With a throttle, each attempt
// first waits for it (at most until the deadline).
util::Result<Response> sendWithRetries(HttpClient& http, util::Deadline deadline,
                                       const RetryPolicy& policy,
                                       const std::function<util::Result<Request>()>& prepare);

}  // namespace vorn::net
