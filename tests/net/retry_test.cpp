// Repeating a request: which requests and outcomes qualify, the waits in
// between (backoff with jitter, Retry-After) and the one deadline; against a
// scripted HTTP client with a virtual sleep.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "net/retry.h"

namespace vorn::net {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// 2026-01-02T03:04:05Z
const auto kNow = std::chrono::system_clock::time_point(std::chrono::seconds(1767323045));

Response answer(int status, std::string retryAfter = {}) {
  Response r{status, {}, "{}"};
  if (!retryAfter.empty()) r.Headers.emplace_back("Retry-After", std::move(retryAfter));
  return r;
}

// Answers from a script, then 200; records what was sent.
class ScriptedHttp : public HttpClient {
 public:
  std::deque<util::Result<Response>> script;
  std::vector<Request> sent;

  util::Result<Response> send(const Request& req, util::Deadline) override {
    sent.push_back(req);
    if (script.empty()) return answer(200);
    auto next = script.front();
    script.pop_front();
    return next;
  }
};

struct Harness {
  ScriptedHttp http;
  RetryPolicy policy;
  std::vector<milliseconds> slept;
  int prepared = 0;

  explicit Harness(int attempts) {
    policy.MaxAttempts = attempts;
    policy.Sleep = [this](milliseconds d) { slept.push_back(d); };
    policy.Now = [] { return kNow; };
    policy.Random = [](unsigned char* b, size_t n) {
      std::memset(b, 0xff, n);
      return true;
    };
  }
  // Each attempt is prepared afresh: the counter stands in for a new
  // signature, the Idempotency-Key stays.
  util::Result<Response> run(std::string method, std::string key = {},
                             util::Deadline dl = util::Deadline::in(30s)) {
    return sendWithRetries(http, dl, policy, [&, method, key]() -> util::Result<Request> {
      Request r{method, "http://127.0.0.1/x", {}, {}};
      r.Headers.emplace_back("X-Attempt", std::to_string(++prepared));
      if (!key.empty()) r.Headers.emplace_back("Idempotency-Key", key);
      return r;
    });
  }
};

util::Error noAnswer() {
  return util::Error("GET http://127.0.0.1/x: connect: refused", util::ErrorKind::NoAnswer);
}

TEST(Retry, RepeatsOnlyRequestsThatMayArriveTwice) {
  struct Case {
    std::string method, key;
    size_t sends;
  } cases[] = {
      {"GET", "", 3},     {"HEAD", "", 3},     {"POST", "", 1},   {"DELETE", "", 1},
      {"POST", "k-1", 3}, {"PATCH", "k-1", 3}, {"POST", "  ", 1},
  };
  for (const auto& c : cases) {
    Harness h(3);
    h.http.script = {answer(503), answer(503)};
    auto r = h.run(c.method, c.key);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(h.http.sent.size(), c.sends) << c.method << " key=" << c.key;
    EXPECT_EQ(r->Status, c.sends == 3 ? 200 : 503);
    for (size_t i = 0; i < h.http.sent.size(); ++i) {
      EXPECT_EQ(h.http.sent[i].Headers[0].second, std::to_string(i + 1)) << "prepared afresh";
      if (!c.key.empty()) {
        EXPECT_EQ(h.http.sent[i].Headers[1].second, c.key) << "same key";
      }
    }
  }
}

TEST(Retry, RepeatsOnlyOutcomesWorthRepeating) {
  struct Case {
    std::string name;
    util::Result<Response> first;
    bool repeated;
  } cases[] = {
      {"429", answer(429), true},
      {"502", answer(502), true},
      {"503", answer(503), true},
      {"504", answer(504), true},
      {"no answer", noAnswer(), true},
      {"500", answer(500), false},
      {"501", answer(501), false},
      {"404", answer(404), false},
      {"200", answer(200), false},
      {"broken answer",
       util::Error("read response: connection closed before the answer was complete"), false},
  };
  for (const auto& c : cases) {
    Harness h(2);
    h.http.script = {c.first};
    (void)h.run("GET");
    EXPECT_EQ(h.http.sent.size(), c.repeated ? 2u : 1u) << c.name;
  }
}

TEST(Retry, OneAttemptIsASingleSendWhateverTheOutcome) {
  for (util::Result<Response> first :
       {util::Result<Response>(answer(503)), util::Result<Response>(noAnswer())}) {
    Harness h(1);
    h.http.script = {first};
    auto r = h.run("GET", "k");
    EXPECT_EQ(h.http.sent.size(), 1u);
    EXPECT_TRUE(h.slept.empty());
    EXPECT_EQ(r.ok(), first.ok());
  }
}

TEST(Retry, GivesUpAfterMaxAttemptsWithTheLastOutcome) {
  Harness h(3);
  h.http.script = {answer(502), noAnswer(), answer(504), answer(200)};
  auto r = h.run("GET");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->Status, 504);
  EXPECT_EQ(h.http.sent.size(), 3u);
  // Full jitter with the random source at its maximum waits the whole bound,
  // which doubles per retry.
  EXPECT_EQ(h.slept, (std::vector<milliseconds>{250ms, 500ms}));
}

TEST(Retry, HonoursRetryAfterInSecondsAndAsADate) {
  struct Case {
    std::string value;
    std::vector<milliseconds> slept;
    size_t sends;
  } cases[] = {
      {"3", {3000ms}, 2},
      {" 0 ", {0ms}, 2},
      {"Fri, 02 Jan 2026 03:04:15 GMT", {10000ms}, 2},  // ten seconds after kNow
      {"Thu, 01 Jan 2026 00:00:00 GMT", {0ms}, 2},      // already past
      // The two older forms every recipient must read.
      {"Friday, 02-Jan-26 03:04:15 GMT", {10000ms}, 2},  // RFC 850
      {"Fri Jan  2 03:04:15 2026", {10000ms}, 2},        // asctime
      {"soon", {250ms}, 2},                              // unreadable: backoff
      {"60", {60000ms}, 2},                              // the cap itself
      {"61", {}, 1},                                     // above the cap: give up
      {"99999999999999999999", {}, 1},
  };
  for (const auto& c : cases) {
    Harness h(2);
    h.http.script = {answer(503, c.value)};
    auto r = h.run("GET", {}, util::Deadline::in(120s));
    EXPECT_EQ(h.slept, c.slept) << c.value;
    EXPECT_EQ(h.http.sent.size(), c.sends) << c.value;
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->Status, c.sends == 2 ? 200 : 503) << c.value;
  }
}

TEST(Retry, EveryWaitStaysInsideTheDeadline) {
  Harness h(5);
  h.http.script = {answer(429, "5")};
  auto r = h.run("GET", {}, util::Deadline::in(2s));
  EXPECT_TRUE(h.slept.empty());
  EXPECT_EQ(h.http.sent.size(), 1u);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->Status, 429);
}

TEST(Retry, PrepareFailureEndsTheCall) {
  ScriptedHttp http;
  RetryPolicy policy;
  policy.MaxAttempts = 3;
  auto r = sendWithRetries(http, util::Deadline::in(30s), policy, []() -> util::Result<Request> {
    return util::Error("credential refused");
  });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message, "credential refused");
  EXPECT_TRUE(http.sent.empty());
}

TEST(Retry, BackoffIsFullJitterUnderAGrowingCappedBound) {
  auto fixed = [](unsigned char fill) {
    return [fill](unsigned char* b, size_t n) {
      std::memset(b, fill, n);
      return true;
    };
  };
  auto failing = [](unsigned char*, size_t) { return false; };
  const milliseconds bounds[] = {250ms, 500ms, 1000ms, 2000ms, 4000ms, 8000ms, 8000ms, 8000ms};
  for (int retry = 1; retry <= 8; ++retry) {
    const milliseconds bound = bounds[retry - 1];
    EXPECT_EQ(backoffDelay(retry, fixed(0)), 0ms) << retry;
    EXPECT_EQ(backoffDelay(retry, fixed(0xff)), bound) << retry;
    EXPECT_EQ(backoffDelay(retry, failing), bound) << retry;
    milliseconds real = backoffDelay(retry, nullptr);
    EXPECT_GE(real, 0ms);
    EXPECT_LE(real, bound);
  }
}

// Calls that share a throttle: a 429 or 503 with Retry-After holds back the
// next attempt of every one of them, also when the call that got it does not
// repeat; other answers hold back nothing.
TEST(RetryThrottle, RetryAfterOfOneCallHoldsBackTheOthers) {
  struct Case {
    Response answer;
    bool holds;
  } cases[] = {
      {answer(429, "2"), true},  {answer(503, "2"), true},
      {answer(502, "2"), false},  // repeated, but it says nothing of the others
      {answer(429), false},      {answer(429, "soon"), false},
  };
  for (const auto& c : cases) {
    auto throttle = std::make_shared<Throttle>();
    Harness told(1), other(1);
    told.policy.Throttle = other.policy.Throttle = throttle;
    told.http.script.push_back(c.answer);
    EXPECT_EQ(told.run("GET")->Status, c.answer.Status);
    EXPECT_TRUE(told.slept.empty()) << "one attempt waits for nothing";
    EXPECT_EQ(other.run("GET")->Status, 200);
    if (!c.holds) {
      EXPECT_TRUE(other.slept.empty()) << c.answer.Status;
      continue;
    }
    ASSERT_EQ(other.slept.size(), 1u) << c.answer.Status;
    EXPECT_LE(other.slept[0], 2000ms);
    EXPECT_GT(other.slept[0], 1000ms) << "the other call did not wait out the Retry-After";
  }
}

TEST(RetryThrottle, AHoldIsCappedAndBoundedByEachCallsDeadline) {
  auto throttle = std::make_shared<Throttle>();
  Harness told(1), other(1);
  told.policy.Throttle = other.policy.Throttle = throttle;
  told.http.script.push_back(answer(429, "86400"));
  (void)told.run("GET");
  EXPECT_LE(throttle->wait(), kRetryAfterCap);
  EXPECT_GT(throttle->wait(), kRetryAfterCap - 5s);
  auto held = other.run("GET", {}, util::Deadline::in(3s));
  ASSERT_EQ(other.slept.size(), 1u);
  EXPECT_LE(other.slept[0], 3s);
  // The hold outlasts the call: it is not sent with no time left.
  EXPECT_TRUE(other.http.sent.empty());
  ASSERT_FALSE(held.ok());
  EXPECT_EQ(held.error().Kind, util::ErrorKind::NoAnswer);
  EXPECT_EQ(held.error().Message,
            "GET http://127.0.0.1/x: not sent: the platform's Retry-After holds calls past this "
            "call's deadline");
}

}  // namespace
}  // namespace vorn::net
