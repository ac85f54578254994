/*
 * Sends a request and, where policy, request, outcome and deadline all permit, waits and sends it
 * again. sendWithRetries drives the loop: mayRepeat judges the request, worthRepeating the
 * outcome, and the wait comes from parseRetryAfter or else backoffDelay. The only state shared
 * between calls is the optional Throttle, consulted before each attempt and moved on by some
 * answers.
 */
#include "net/retry.h"

#include <algorithm>
#include <cstdint>
#include <thread>

#include "text/instant.h"
#include "text/text.h"
#include "util/random.h"

namespace vorn::net {

using std::chrono::milliseconds;

bool mayRepeat(const Request& req) {
  if (req.Method == "GET" || req.Method == "HEAD") return true;
  for (const auto& [name, value] : req.Headers) {
    // The name matches in any letter case. A blank key does not count, since it gives the server
    // nothing to recognise a repeat by.
    if (text::toLower(name) == "idempotency-key" && !text::isBlank(value)) return true;
  }
  return false;
}

bool worthRepeating(const util::Result<Response>& outcome) {
  if (!outcome) return outcome.error().is(util::ErrorKind::NoAnswer);
  int s = outcome->Status;
  return s == 429 || s == 502 || s == 503 || s == 504;
}

// Zero and nullopt differ for the caller: zero means repeat without waiting, nullopt means fall
// back to the backoff delay.
std::optional<milliseconds> parseRetryAfter(std::string_view value,
                                            std::chrono::system_clock::time_point now) {
  std::string_view v = text::trimSpace(value);
  if (v.empty()) return std::nullopt;
  if (v.find_first_not_of("0123456789") == std::string_view::npos) {
    // Anything longer than the cap is as good as for ever; keep the number small.
    if (v.size() > 9) return milliseconds::max();
    // At most nine digits get here, so neither the sum nor the multiplication by 1000 can
    // overflow; "120" gives 120000 ms.
    int64_t seconds = 0;
    for (char c : v) seconds = seconds * 10 + (c - '0');
    return milliseconds(seconds * 1000);
  }
  auto nowSeconds =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  auto at = text::parseHTTPDate(v, text::Instant::fromUnix(nowSeconds));
  if (!at) return std::nullopt;
  int64_t wait = at->UnixSeconds - nowSeconds;
  return milliseconds(wait > 0 ? wait * 1000 : 0);
}

milliseconds backoffDelay(int retry, const std::function<bool(unsigned char*, size_t)>& random) {
  milliseconds bound = kBackoffBase;
  // Retry 1 keeps 250 ms, retry 2 gets 500, and retry 6 reaches the cap of 8000. Stopping there
  // also keeps a large retry number from overflowing the bound.
  for (int i = 1; i < retry && bound < kBackoffCap; ++i) bound *= 2;
  if (bound > kBackoffCap) bound = kBackoffCap;
  unsigned char bytes[8];
  bool ok = random ? random(bytes, sizeof bytes) : util::secureRandom(bytes, sizeof bytes).ok();
  if (!ok) return bound;
  uint64_t r = 0;
  for (unsigned char b : bytes) r = (r << 8) | b;
  // 53 random bits as a fraction in [0, 1), scaled onto 0..bound.
  double fraction = static_cast<double>(r >> 11) / 9007199254740992.0;
  // The + 1 makes the bound itself reachable after truncation: with a bound of 250, a fraction of
  // 0.5 gives 125.5, cut to 125, and the largest fractions give 250.
  return milliseconds(static_cast<int64_t>(fraction * static_cast<double>(bound.count() + 1)));
}

namespace {

// Both the throttle's hold and the wait between attempts pass through here, so an injected Sleep
// sees every wait.
void pause(const RetryPolicy& policy, milliseconds wait) {
  if (policy.Sleep) {
    policy.Sleep(wait);
  } else {
    std::this_thread::sleep_for(wait);
  }
}

// The wait an answer's Retry-After asks for; none when it has no readable one.
std::optional<milliseconds> retryAfterOf(const util::Result<Response>& outcome,
                                         const RetryPolicy& policy) {
  if (!outcome) return std::nullopt;
  std::string retryAfter = outcome->header("Retry-After");
  if (retryAfter.empty()) return std::nullopt;
  return parseRetryAfter(retryAfter, policy.Now ? policy.Now() : std::chrono::system_clock::now());
}

}  // namespace

util::Result<Response> sendWithRetries(HttpClient& http, util::Deadline deadline,
                                       const RetryPolicy& policy,
                                       const std::function<util::Result<Request>()>& prepare) {
  for (int attempt = 1;; ++attempt) {
    if (policy.Throttle) {
      if (milliseconds held = std::min(policy.Throttle->wait(), deadline.remaining());
          held.count() > 0) {
        pause(policy, held);
      }
    }
    // Prepared after the hold, so that a date put into the signature does not age while the call
    // waits.
    util::Result<Request> req = prepare();
    if (!req) return req.error();
    // A hold that outlasts this call's deadline: the wait above ended with the
    // deadline, and sending now would reach the platform within its hold with
    // no time left for the answer.
    if (policy.Throttle && deadline.isSet() &&
        (deadline.expired() || policy.Throttle->wait() >= deadline.remaining())) {
      return util::Error(req->Method + " " + req->Url +
                             ": not sent: the platform's Retry-After holds calls past this "
                             "call's deadline",
                         util::ErrorKind::NoAnswer);
    }
    util::Result<Response> outcome = http.send(*req, deadline);
    std::optional<milliseconds> retryAfter = retryAfterOf(outcome, policy);
    // This comes before the decision to repeat, so other calls are held even when this one is
    // about to return. A set retryAfter implies that outcome holds an answer, which makes reading
    // Status valid.
    if (policy.Throttle && retryAfter && (outcome->Status == 429 || outcome->Status == 503)) {
      policy.Throttle->hold(std::min(*retryAfter, kRetryAfterCap));
    }
    if (attempt >= policy.MaxAttempts || !mayRepeat(*req) || !worthRepeating(outcome)) {
      return outcome;
    }
    std::optional<milliseconds> wait = retryAfter;
    // A longer wait is not cut down to the cap, because that would repeat before the server asked;
    // exactly 60 seconds is still waited out.
    if (wait && *wait > kRetryAfterCap) return outcome;
    // The attempt just made has the same number as the retry that follows it, so the first wait is
    // bounded by kBackoffBase.
    if (!wait) wait = backoffDelay(attempt, policy.Random);
    // A wait equal to the time left is refused too, as nothing would remain for the next attempt.
    if (deadline.isSet() && *wait >= deadline.remaining()) return outcome;
    pause(policy, *wait);
  }
}

}  // namespace vorn::net
