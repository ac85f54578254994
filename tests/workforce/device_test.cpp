/*
 * Runs the device login, token refresh and STS calls against scripted HTTP answers and compares
 * the exact requests, results and error texts. Functions that take an issuer first fetch its
 * discovery document, so a test calls publishEndpoints before them and finds the first POST at
 * index 1. Polling gets its sleep and clock from FakeTime, so expiry and deadlines are reached
 * without real waiting. The later tests check that secrets echoed by a server are cut from errors,
 * and cover CI detection and duration parsing.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "auth/workforce/device.h"
#include "auth/workforce/end_session.h"
#include "auth/workforce/oauth.h"
#include "workforce/mock_http.h"

namespace vorn::auth::workforce {
namespace {

const std::string kAPI = "https://api.example";
const std::string kIssuer = "https://issuer.example/realms/acme";
// Built from kIssuer, which must stay above it: variables at namespace scope in one file are
// initialized from top to bottom.
const std::string kDiscovery = kIssuer + "/.well-known/openid-configuration";
const std::string kDevice = "https://issuer.example/device";
const std::string kToken = "https://issuer.example/token";
const std::string kSTS = "https://api.example/identity/v1/sts/get-session-token";

// Publishes no revocation endpoint.
void publishEndpoints(MockHttp& http) {
  http.on("GET", kDiscovery, 200,
          R"({"device_authorization_endpoint":")" + kDevice + R"(","token_endpoint":")" + kToken +
              R"(","end_session_endpoint":"https://issuer.example/logout"})");
}

// A clock that only the fake sleep moves, and a record of every wait.
struct FakeTime {
  text::Instant t = text::Instant::fromUnix(1'800'000'000);
  std::vector<int64_t> waits;  // seconds
  // Used up by the sleeps themselves; the Deadline passed to the lambda is ignored.
  int64_t budget = 1'000'000;  // seconds until the caller's deadline
  Pacing pacing() {
    return Pacing{[this](std::chrono::milliseconds d, util::Deadline) -> util::Status {
                    int64_t s = d.count() / 1000;
                    // A wait that would pass the budget fails whole: it is neither recorded nor
                    // added to the clock.
                    if (s > budget) return util::deadlineError();
                    budget -= s;
                    waits.push_back(s);
                    t = t.addSeconds(s);
                    return {};
                  },
                  [this] { return t; }};
  }
};

TEST(StartDeviceAuthorization, SendsFormAndChecksReply) {
  // An interval that is missing or negative (-3) falls back to 5 seconds, while a valid 2 is kept.
  // A missing user code or an expiry of 0 is refused even though the HTTP status is 200.
  struct Case {
    std::string reply, err;
    int64_t interval;
  } cases[] = {
      {R"({"device_code":"d","user_code":"u","verification_uri":"https://id.example/device","expires_in":600})",
       "", 5},
      {R"({"device_code":"d","user_code":"u","verification_uri":"https://id.example/device","expires_in":600,"interval":-3})",
       "", 5},
      {R"({"device_code":"d","user_code":"u","verification_uri":"https://id.example/device","expires_in":600,"interval":2})",
       "", 2},
      {R"({"device_code":"d","verification_uri":"https://id.example/device","expires_in":600})",
       "device authorization response was incomplete", 0},
      {R"({"device_code":"d","user_code":"u","verification_uri":"https://id.example/device","expires_in":0})",
       "device authorization response had no valid expiry", 0},
  };
  for (const auto& c : cases) {
    MockHttp http;
    publishEndpoints(http);
    http.on("POST", kDevice, 200, c.reply);
    auto r = startDeviceAuthorization(util::Deadline::none(), http, kIssuer, "hint me");
    if (!c.err.empty()) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().Message, c.err);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error().Message;
    EXPECT_EQ(r->Interval, c.interval);
    // The form fields are in alphabetical order and spaces are sent as plus signs, so "hint me"
    // becomes hint+me.
    EXPECT_EQ(http.requests()[1].Body,
              "client_id=vorn-cli&login_hint=hint+me&scope=openid+offline_access");
  }
  MockHttp noHint;
  publishEndpoints(noHint);
  noHint.on(
      "POST", kDevice, 200,
      R"({"device_code":"d","user_code":"u","verification_uri":"https://id.example/device","expires_in":6})");
  // A hint of nothing but spaces counts as none, and the field is left out instead of being sent
  // empty.
  ASSERT_TRUE(startDeviceAuthorization(util::Deadline::none(), noHint, kIssuer, "  ").ok());
  EXPECT_EQ(noHint.requests()[1].Body, "client_id=vorn-cli&scope=openid+offline_access");
}

TEST(PollDeviceAuthorization, WaitsBeforeEveryRequestAndAccumulatesSlowDown) {
  MockHttp http;
  publishEndpoints(http);
  // The answers are served in this order, one for each poll.
  http.on("POST", kToken, 400, R"({"error":"authorization_pending"})");
  http.on("POST", kToken, 400, R"({"error":"slow_down"})");
  http.on("POST", kToken, 400, R"({"error":"slow_down"})");
  http.on("POST", kToken, 400, R"({"error":"authorization_pending"})");
  http.on("POST", kToken, 200, R"({"access_token":"A","refresh_token":"R"})");
  FakeTime ft;
  // In order: device code, user code, URI, complete URI, expiry in seconds and polling interval.
  DeviceAuthorization a{"dev code", "u", "v", "", 600, 5};
  auto r = pollDeviceAuthorization(util::Deadline::none(), http, kIssuer, a, ft.pacing());
  ASSERT_TRUE(r.ok()) << r.error().Message;
  EXPECT_EQ(r->AccessToken, "A");
  EXPECT_EQ(r->RefreshToken, "R");
  // The first 5 passes before the first request. A pending answer keeps the interval, so 5 again;
  // each slow_down adds 5 for good, giving 10 and then 15; the last pending answer keeps 15.
  EXPECT_EQ(ft.waits, (std::vector<int64_t>{5, 5, 10, 15, 15}));
  auto lines = http.lines();
  // One discovery request and five polls: the endpoints are not fetched again for each poll.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "GET " + kDiscovery);
  EXPECT_EQ(http.requests()[1].Body,
            "client_id=vorn-cli&device_code=dev+code&grant_type=urn%3Aietf%3Aparams%3Aoauth%"
            "3Agrant-type%3Adevice_code");
}

TEST(PollDeviceAuthorization, EndsOnDenialExpiryDeadlineAndIncompleteTokens) {
  // With a 5 second interval, a code that lives 12 seconds allows waits ending at 5 and 10, and
  // the next would end at 15. A budget of 22 allows four waits, 20 seconds in all, and refuses the
  // fifth. A 200 without a refresh token is an error too, since the session could not be renewed.
  struct Case {
    std::string name;
    std::string reply;
    int status;
    int64_t expiresIn, budget;
    std::string err;
  } cases[] = {
      {"denied", R"({"error":"access_denied"})", 400, 600, 1'000'000,
       "OAuth request failed: access_denied"},
      {"expired token", R"({"error":"expired_token","error_description":"gone"})", 400, 600,
       1'000'000, "OAuth request failed: expired_token: gone"},
      {"device code expiry", R"({"error":"authorization_pending"})", 400, 12, 1'000'000,
       "device authorization expired before approval"},
      {"caller deadline", R"({"error":"authorization_pending"})", 400, 600, 22,
       "context deadline exceeded"},
      {"no refresh token", R"({"access_token":"A"})", 200, 600, 1'000'000,
       "OAuth response did not include renewable access and refresh tokens"},
  };
  for (const auto& c : cases) {
    MockHttp http;
    publishEndpoints(http);
    // One answer is enough for the pending cases, because the mock repeats its last one.
    http.on("POST", kToken, c.status, c.reply);
    FakeTime ft;
    ft.budget = c.budget;
    DeviceAuthorization a{"d", "u", "v", "", c.expiresIn, 5};
    auto r = pollDeviceAuthorization(util::Deadline::none(), http, kIssuer, a, ft.pacing());
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().Message, c.err) << c.name;
  }
}

TEST(IssueWorkforceSession, SendsBearerAndChecksSession) {
  const std::string good = R"({"access_key_id":"asiaXYZ","secret_key":"s","session_token":"t",)"
                           R"("expiration":"2026-08-19T12:00:00Z","duration_seconds":3600})";
  // A duration of 0 means none was asked for, and the field is left out of the body. The key
  // prefix is compared without regard to case, so asiaXYZ passes and is returned as received,
  // while AKIAX is refused. A reply without an expiration is refused as well. The newline that
  // ends the 403 body does not appear in the message.
  struct Case {
    int64_t duration;
    int status;
    std::string reply, wantBody, err;
  } cases[] = {
      {0, 200, good, R"({"account_id":"a","permission_set_id":"p"})", ""},
      {900, 200, good, R"({"account_id":"a","duration_seconds":900,"permission_set_id":"p"})", ""},
      {0, 200,
       R"({"access_key_id":"AKIAX","secret_key":"s","session_token":"t","expiration":"2026-08-19T12:00:00Z"})",
       "", "workforce STS response was incomplete or not ASIA-scoped"},
      {0, 200, R"({"access_key_id":"ASIAX","secret_key":"s","session_token":"t"})", "",
       "workforce STS response was incomplete or not ASIA-scoped"},
      {0, 403, "{\"message\": \"denied\"}\n", "",
       "workforce STS issuance failed: HTTP 403: {\"message\": \"denied\"}"},
  };
  for (const auto& c : cases) {
    MockHttp http;
    http.on("POST", kSTS, c.status, c.reply);
    // The base URL is given a trailing slash, and the request must still reach kSTS without a
    // double one.
    auto r = issueWorkforceSession(util::Deadline::none(), http, kAPI + "/", "ACCESS", "a", "p",
                                   c.duration);
    if (!c.err.empty()) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().Message, c.err);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error().Message;
    EXPECT_EQ(r->AccessKeyID, "asiaXYZ");
    EXPECT_EQ(r->DurationSeconds, 3600);
    auto req = http.requests()[0];
    EXPECT_EQ(req.Body, c.wantBody);
    EXPECT_EQ(req.Headers, (net::Headers{{"Authorization", "Bearer ACCESS"},
                                         {"Content-Type", "application/json"},
                                         {"User-Agent", "vorn-cli"}}));
  }
}

TEST(RefreshWorkforceToken, RedeemsRefreshTokenAndKeepsOAuthCode) {
  MockHttp http;
  publishEndpoints(http);
  http.on("POST", kToken, 200, R"({"access_token":"A2","refresh_token":"R2"})");
  auto r = refreshWorkforceToken(util::Deadline::none(), http, kIssuer, "R1");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->RefreshToken, "R2");
  EXPECT_EQ(http.requests()[1].Body,
            "client_id=vorn-cli&grant_type=refresh_token&refresh_token=R1");

  MockHttp revoked;
  publishEndpoints(revoked);
  revoked.on("POST", kToken, 400, R"({"error":"invalid_grant"})");
  r = refreshWorkforceToken(util::Deadline::none(), revoked, kIssuer, "R1");
  ASSERT_FALSE(r.ok());
  // The OAuth code has to survive in the error itself, so that a caller can recognise a dead
  // refresh token without parsing the message.
  EXPECT_TRUE(isOAuthCode(r.error(), "invalid_grant"));
}

// A server that echoes what it was sent in its error answers must not get
// the secret of the request onto standard error through our error message.
TEST(WorkforceErrors, NeverQuoteTheSecretTheRequestSent) {
  const std::string secret = "marker-secret-0123456789";
  const std::string oauthEcho =
      R"({"error":"invalid_grant","error_description":"bad token )" + secret + R"("})";
  const std::string httpEcho = R"({"message":"token )" + secret + R"( rejected"})";
  // Each call sends the secret in its own way, as device code, refresh token or bearer token, and
  // the scripted server repeats it in its answer. The status must be a failing one, as call goes
  // straight to error() without checking for success.
  struct Case {
    std::string name, endpoint, reply, want;
    int status;
    std::function<util::Error(MockHttp&)> call;
  } cases[] = {
      {"device poll", kToken, oauthEcho,
       "OAuth request failed: invalid_grant: bad token [redacted]", 400,
       [&](MockHttp& http) {
         FakeTime ft;
         DeviceAuthorization a{secret, "u", "v", "", 600, 5};
         return pollDeviceAuthorization(util::Deadline::none(), http, kIssuer, a, ft.pacing())
             .error();
       }},
      {"refresh", kToken, oauthEcho, "OAuth request failed: invalid_grant: bad token [redacted]",
       400,
       [&](MockHttp& http) {
         return refreshWorkforceToken(util::Deadline::none(), http, kIssuer, secret).error();
       }},
      {"session issue", kSTS, httpEcho,
       R"(workforce STS issuance failed: HTTP 500: {"message":"token [redacted] rejected"})", 500,
       [&](MockHttp& http) {
         return issueWorkforceSession(util::Deadline::none(), http, kAPI, secret, "a", "p", 0)
             .error();
       }},
      {"session revoke", "https://api.example/identity/v1/sts/revoke-session", httpEcho,
       R"(workforce STS revocation failed: HTTP 500: {"message":"token [redacted] rejected"})", 500,
       [&](MockHttp& http) {
         return revokeWorkforceSTSSession(util::Deadline::none(), http, kAPI, secret, "ASIAX")
             .error();
       }},
  };
  for (const auto& c : cases) {
    MockHttp http;
    // The two STS calls do not need the endpoints; publishing them for all cases keeps the loop
    // uniform.
    publishEndpoints(http);
    http.on("POST", c.endpoint, c.status, c.reply);
    util::Error e = c.call(http);
    EXPECT_EQ(e.Message, c.want) << c.name;
    EXPECT_EQ(e.Message.find(secret), std::string::npos) << c.name;
    // The code comes from the server's answer as well, so it is checked along with the message.
    EXPECT_EQ(e.Code.find(secret), std::string::npos) << c.name;
  }
}

TEST(IsCIEnvironment, TrueOnlyForTrueInAnyCase) {
  // Either variable is enough: CI=yes does not count, but GITHUB_ACTIONS=True beside it does. The
  // value "1" is not taken as true.
  struct Case {
    std::map<std::string, std::string> env;
    bool want;
  } cases[] = {
      {{}, false},
      {{{"CI", "TRUE"}}, true},
      {{{"CI", "1"}}, false},
      {{{"CI", "yes"}, {"GITHUB_ACTIONS", "True"}}, true},
      {{{"GITHUB_ACTIONS", "false"}}, false},
  };
  for (const auto& c : cases) {
    auto get = [&](const char* n) -> const char* {
      auto it = c.env.find(n);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(isCIEnvironment(get), c.want);
  }
}

TEST(ParseWorkforceDuration, AcceptsBlankOrOneTo43200) {
  // Blank input gives 0, which issueWorkforceSession treats as no duration asked for, so a typed
  // "0" has to be refused instead of meaning the same. Spaces around a number are not trimmed, and
  // a number too large for 64 bits is refused, not wrapped.
  struct Case {
    std::string in;
    int64_t want;  // -1: refused
  } cases[] = {
      {"", 0},       {"  ", 0},   {"1", 1},    {"43200", 43200}, {"0", -1},
      {"43201", -1}, {"abc", -1}, {" 60", -1}, {"60s", -1},      {"99999999999999999999", -1}};
  for (const auto& c : cases) {
    auto r = parseWorkforceDuration(c.in);
    if (c.want < 0) {
      ASSERT_FALSE(r.ok()) << c.in;
      EXPECT_EQ(r.error().Message, "--duration-seconds must be an integer between 1 and 43200");
    } else {
      ASSERT_TRUE(r.ok()) << c.in;
      EXPECT_EQ(*r, c.want);
    }
  }
}

}  // namespace
}  // namespace vorn::auth::workforce
