// The VORN_DEBUG wire trace: what it shows, what it never shows, and that it
// is off unless VORN_DEBUG is exactly "1".
#include "net/debug_trace.h"

#include <gtest/gtest.h>

#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "fake/server.h"
#include "support/run.h"

namespace vorn::net {
namespace {

// Answers from a queue and keeps what it was sent.
class ScriptedClient : public HttpClient {
 public:
  std::deque<util::Result<Response>> answers;
  util::Result<Response> send(const Request&, util::Deadline) override {
    util::Result<Response> r = std::move(answers.front());
    answers.pop_front();
    return r;
  }
};

util::Deadline soon() {
  return util::Deadline::in(std::chrono::seconds(5));
}

void expectNoMarkers(const std::string& trace, const std::vector<std::string>& markers) {
  for (const auto& m : markers) {
    // Report only the marker's name, never the trace around it.
    EXPECT_EQ(trace.find(m), std::string::npos) << "secret marker leaked: " << m.substr(0, 6);
  }
}

TEST(DebugTrace, RedactsHeadersFormJSONAndQueryBothWays) {
  struct Case {
    const char* name;
    Request req;
    Response resp;
    std::vector<std::string> markers;
    std::vector<std::string> shown;  // plain values the trace keeps
  };
  std::vector<Case> cases = {
      {"signed tier call with session token and query secret",
       {"GET",
        "https://api.example.test/software-licensing/v1/requests?page=2&access_token=MK-Q1&"
        "Client%5FSecret=MK-Q2#frag",
        {{"Accept", "application/json"},
         {"Authorization", "VORN-HMAC-SHA256 Credential=AKIA/x, Signature=MK-H1"},
         {"X-VORN-Security-Token", "MK-H2"},
         {"Proxy-Authorization", "Basic MK-H3"},
         {"X-VORN-Date", "20261215T090000Z"}},
        "",
        false},
       {200,
        {{"Content-Type", "application/json"}, {"Set-Cookie", "sid=MK-H4"}},
        R"({"items":[{"id":"req-7","credentials":{"Secret_Access_Key":"MK-J1",)"
        R"("SessionToken":{"value":"MK-J2"}}}],"password":"MK-J3","next":"p3"})"},
       {"MK-Q1", "MK-Q2", "MK-H1", "MK-H2", "MK-H3", "MK-H4", "MK-J1", "MK-J2", "MK-J3"},
       {"GET "
        "https://api.example.test/software-licensing/v1/requests?page=2&access_token=[redacted]",
        "Client%5FSecret=[redacted]#frag", "Accept: application/json",
        "X-VORN-Date: 20261215T090000Z", "HTTP 200", "\"id\":\"req-7\"", "\"next\":\"p3\""}},
      {"OAuth form post and token answer",
       {"POST",
        "https://signin.example.test/oauth/token",
        {{"Content-Type", "application/x-www-form-urlencoded"}},
        "grant_type=refresh_token&refresh_token=MK-F1&client_id=vorn-cli&client_assertion=MK-F2&"
        "subject_token=MK-F3&password=MK-F4&device_code=MK-F5&code_verifier=MK-F6",
        true},
       {200,
        {{"Content-Type", "application/json; charset=utf-8"}},
        R"({"access_token":"MK-R1","refresh_token":"MK-R2","id_token":"MK-R3",)"
        R"("token_type":"Bearer","expires_in":300})"},
       {"MK-F1", "MK-F2", "MK-F3", "MK-F4", "MK-F5", "MK-F6", "MK-R1", "MK-R2", "MK-R3"},
       {"grant_type=refresh_token&refresh_token=[redacted]&client_id=vorn-cli",
        "\"expires_in\":300", "\"token_type\":\"Bearer\"", "grant_type=refresh_token"}},
      {"JSON request body, untyped JSON answer, invalid JSON withheld",
       {"POST",
        "https://api.example.test/identity/v1/sts/sessions",
        {{"Content-Type", "application/json"}},
        R"({"refresh_token":"MK-B1","nested":[{"clientSecret":"MK-B2"}],"name":"ci"})",
        true},
       {401, {}, R"({"error":"denied","hint":{"accessToken":"MK-B3"}})"},
       {"MK-B1", "MK-B2", "MK-B3"},
       {"\"name\":\"ci\"", "HTTP 401", "\"error\":\"denied\""}},
      {"answer that claims JSON but does not parse",
       {"GET", "https://api.example.test/x", {}, "", false},
       {500, {{"Content-Type", "application/json"}}, R"({"session_token":"MK-X1")"},
       {"MK-X1"},
       {"[body withheld: not valid JSON]"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedClient inner;
    inner.answers.push_back(c.resp);
    std::ostringstream trace;
    TracingClient client(inner, trace);
    auto got = client.send(c.req, soon());
    ASSERT_TRUE(got);
    // The answer passes through untouched.
    EXPECT_EQ(got->Body, c.resp.Body);
    std::string t = trace.str();
    expectNoMarkers(t, c.markers);
    if (c.markers.size() > 1) {
      EXPECT_NE(t.find("[redacted]"), std::string::npos);
    }
    for (const auto& s : c.shown) EXPECT_NE(t.find(s), std::string::npos) << s;
    EXPECT_NE(t.find(" ms"), std::string::npos);
  }
}

TEST(DebugTrace, CutsLongBodiesEscapesControlsAndReportsTransportErrors) {
  ScriptedClient inner;
  Response big{200, {{"Content-Type", "text/plain"}}, std::string(10000, 'a') + "TAIL"};
  inner.answers.push_back(big);
  inner.answers.push_back(util::Error("dial api.example.test:443: connection refused"));
  std::ostringstream trace;
  TracingClient client(inner, trace);
  Request req{"POST", "https://api.example.test/x", {{"User-Agent", "a\x1b[2Jb"}}, "", false};
  ASSERT_TRUE(client.send(req, soon()));
  std::string t = trace.str();
  EXPECT_NE(t.find("body (10004 bytes)"), std::string::npos);
  EXPECT_NE(t.find("cut at 2048 of 10004 bytes"), std::string::npos);
  EXPECT_EQ(t.find("TAIL"), std::string::npos);
  EXPECT_EQ(t.find('\x1b'), std::string::npos);
  EXPECT_NE(t.find("User-Agent: a\\x1b[2Jb"), std::string::npos);

  trace.str("");
  auto failed = client.send(req, soon());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message, "dial api.example.test:443: connection refused");
  EXPECT_NE(trace.str().find("< transport error after "), std::string::npos);
}

TEST(DebugTraceRedaction, HeaderValuesShownOnlyWhenTheNameIsKnownSafe) {
  struct Case {
    const char* name;
    const char* value;
    const char* want;
  };
  const Case cases[] = {
      {"Accept", "application/json", "application/json"},
      {"content-type", "application/json; charset=utf-8", "application/json; charset=utf-8"},
      {"X-VORN-Date", "20261215T090000Z", "20261215T090000Z"},
      {"x-vorn-content-sha256", "e3b0c442", "e3b0c442"},
      {"Idempotency-Key", "vorn-cli-0123", "vorn-cli-0123"},
      {"Retry-After", "3", "3"},
      {"Location", "https://u:MK-L1@api.example.test/next?page=2&token=MK-L2",
       "https://[redacted]@api.example.test/next?page=2&token=[redacted]"},
      {"User-Agent", "vorn-cli\x07", "vorn-cli\\x07"},
      // Everything not known to be safe, in any spelling.
      {"Authorization", "VORN-HMAC-SHA256 Signature=MK-H1", "[redacted]"},
      {"X-Api-Key", "MK-H2", "[redacted]"},
      {"x-apikey", "MK-H3", "[redacted]"},
      {"X-VORN-Security-Token", "MK-H4", "[redacted]"},
      {"Cookie", "sid=MK-H5", "[redacted]"},
      {"Set-Cookie", "sid=MK-H6", "[redacted]"},
      {"X-Auth-Passphrase", "MK-H7", "[redacted]"},
      {"X-Something-New", "MK-H8", "[redacted]"},
      {"Proxy-Authorization", "Basic MK-H9", "[redacted]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(redactHeader(c.name, c.value), c.want) << c.name;
  }
}

TEST(DebugTraceRedaction, FieldNamesThatHoldSecrets) {
  const char* secret[] = {"access_token",
                          "Client%Secret",
                          "SecretAccessKey",
                          "password",
                          "passwd",
                          "new_passphrase",
                          "refresh",
                          "client_assertion",
                          "private_key",
                          "privateKey",
                          "api_key",
                          "apikey",
                          "x-api-key",
                          "X_API_KEY",
                          "ApiKey",
                          "authorization",
                          "Authorization-Header",
                          "credential",
                          "credentials",
                          "session",
                          "sessionId",
                          "cookie",
                          "code",
                          "device_code",
                          "device-code",
                          "code_verifier",
                          "codeVerifier",
                          "verifier"};
  const char* shown[] = {"token_type",
                         "subject_token_type",
                         "expires_in",
                         "refresh_expires_in",
                         "device_authorization_endpoint",
                         "token_endpoint",
                         "access_key_id",
                         "name",
                         "user_code",
                         "error_code",
                         "api",
                         "key",
                         "id"};
  for (const char* n : secret) EXPECT_TRUE(isSecretField(n)) << n;
  for (const char* n : shown) EXPECT_FALSE(isSecretField(n)) << n;
}

TEST(DebugTraceRedaction, URLsLoseUserInformationAndSecretQueryValues) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"http://user:MK-U1@127.0.0.1:8080/identity/v1/x",
       "http://[redacted]@127.0.0.1:8080/identity/v1/x"},
      {"https://MK-U2@api.example.test", "https://[redacted]@api.example.test"},
      {"https://a@b:MK-U3@api.example.test/p?q=1", "https://[redacted]@api.example.test/p?q=1"},
      {"https://api.example.test/p/a@b?api_key=MK-U4&x=1#f@g",
       "https://api.example.test/p/a@b?api_key=[redacted]&x=1#f@g"},
      {"user:MK-U5@api.example.test/p", "[redacted]@api.example.test/p"},
      {"https://api.example.test/p?X-Api-Key=MK-U6",
       "https://api.example.test/p?X-Api-Key=[redacted]"},
      {"https://api.example.test/plain", "https://api.example.test/plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(redactURL(c.in), c.want) << c.in;
}

TEST(DebugTraceRedaction, JSONBodiesKeepEveryByteButSecretValues) {
  struct Case {
    const char* name;
    std::string type;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"numbers beyond double range and long integers as sent", "application/json",
       R"({"a":1e309,"b":-1.5E+400,"id":123456789012345678901234567890,"c":0.10})",
       R"({"a":1e309,"b":-1.5E+400,"id":123456789012345678901234567890,"c":0.10})"},
      {"layout kept, whole secret values replaced at any depth", "application/json",
       "{\n  \"api_key\" : {\"v\": [1, \"MK-J1\"]},\n  \"items\": [{\"X-Api-Key\":\"MK-J2\"}, "
       "{\"passphrase\": 7}],\n  \"n\": \"ok\"\n}",
       "{\n  \"api_key\" : \"[redacted]\",\n  \"items\": [{\"X-Api-Key\":\"[redacted]\"}, "
       "{\"passphrase\": \"[redacted]\"}],\n  \"n\": \"ok\"\n}"},
      {"escaped names are read as the names they spell", "",
       R"({"pass\u0077ord":"MK-J3","a\"b":"x, \"token\": y","credentials":null})",
       R"({"pass\u0077ord":"[redacted]","a\"b":"x, \"token\": y","credentials":"[redacted]"})"},
      {"string values that look like members stay values", "application/json",
       R"(["token","session",{"k":"\"authorization\":1"}])",
       R"(["token","session",{"k":"\"authorization\":1"}])"},
      {"form fields with the same rule", "application/x-www-form-urlencoded",
       "api_key=MK-J4&passphrase=MK-J5&scope=a+b",
       "api_key=[redacted]&passphrase=[redacted]&scope=a+b"},
      {"JSON-looking text without a JSON type that does not parse", "text/plain",
       std::string(600, '[') + "{\"token\":\"MK-J6\"}" + std::string(600, ']'),
       "[body withheld: not valid JSON]"},
      {"plain text as it is", "text/plain", "service unavailable", "service unavailable"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(redactBody(c.type, c.in), c.want) << c.name;
  }
}

TEST(DebugTrace, OnlyTheValueOneTurnsItOn) {
  EXPECT_TRUE(debugTraceEnabled("1"));
  for (const char* v : {"", "0", "true", "yes", "1 ", " 1", "01"}) {
    EXPECT_FALSE(debugTraceEnabled(v)) << v;
  }
  EXPECT_FALSE(debugTraceEnabled(nullptr));
}

// ---- through the built binary ---------------------------------------------------------

TEST(DebugTraceEndToEnd, EveryFlowTracedWithoutSecretsAndNothingWithoutDebug) {
  fake::Server srv;
  srv.setHandler([](const fake::Recorded& r) {
    if (r.path().find("token") != std::string::npos || r.method == "POST") {
      return fake::Reply::json(
          200, R"({"access_token":"MK-E-ACCESS","issued_token_type":"urn:ietf:params:oauth:)"
               R"(token-type:access_token","token_type":"Bearer","expires_in":600,)"
               R"("secret_access_key":"MK-E-SK","session_token":"MK-E-ST",)"
               R"("access_key_id":"ASIAEXAMPLE","expiration":"2099-01-01T00:00:00Z"})");
    }
    return fake::Reply::json(200, R"({"id":"req-1","client_secret":"MK-E-ANSWER"})");
  });
  support::Cli cli;
  auto conf = cli.run({"configure", "--profile", "prod", "--name", "ci", "--account-id", "acct-1",
                       "--access-key-id", "ASIAEXAMPLE", "--secret-access-key", "MK-E-CONF-SK",
                       "--session-token", "MK-E-CONF-ST", "--expiration", "2099-01-01T00:00:00Z"});
  ASSERT_EQ(conf.status, 0) << conf.err;

  const std::vector<std::vector<std::string>> flows = {
      {"sts", "exchange-token", "--api-base-url", srv.url(), "--subject-token", "MK-E-SUBJ",
       "--audience", "a"},
      {"sts", "assume-role", "--api-base-url", srv.url(), "--token", "MK-E-WORKLOAD", "--role-vrn",
       "vrn:1:iam:role/ci", "--role-session-name", "b"},
      {"licensing", "requests-get", "--auth", "ci", "--api-base-url", srv.url(), "--request", "r1"},
      {"identity", "service-user", "list", "--auth", "ci", "--api-base-url", srv.url(), "--account",
       "acct-1"},
      // User information in the base URL, secret-named fields in a request body.
      {"licensing", "requests-create", "--auth", "ci", "--api-base-url",
       "http://MK-E-USER:MK-E-URLPASS@" + srv.url().substr(std::string("http://").size()), "--body",
       R"({"api_key":"MK-E-APIKEY","passphrase":"MK-E-PHRASE","n":1e309})"},
  };
  const std::vector<std::string> markers = {
      "MK-E-ACCESS",  "MK-E-SK",     "MK-E-ST",   "MK-E-SUBJ",    "MK-E-WORKLOAD", "MK-E-CONF-SK",
      "MK-E-CONF-ST", "MK-E-ANSWER", "MK-E-USER", "MK-E-URLPASS", "MK-E-APIKEY",   "MK-E-PHRASE"};
  for (const auto& args : flows) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    auto plain = cli.run(args);
    auto off = cli.run(args, {.env = {{"VORN_DEBUG", "0"}}});
    auto traced = cli.run(args, {.env = {{"VORN_DEBUG", "1"}}});
    // The trace adds to stderr and changes nothing else.
    EXPECT_EQ(off.status, plain.status);
    EXPECT_EQ(off.out, plain.out);
    EXPECT_EQ(off.err, plain.err);
    EXPECT_EQ(traced.status, plain.status);
    EXPECT_EQ(traced.out, plain.out);
    EXPECT_EQ(plain.err.find("vorn debug:"), std::string::npos);
    EXPECT_NE(traced.err.find("vorn debug: > "), std::string::npos);
    EXPECT_NE(traced.err.find("vorn debug: < HTTP 200"), std::string::npos);
    EXPECT_NE(traced.err.find("[redacted]"), std::string::npos);
    expectNoMarkers(traced.err, markers);
  }
}

}  // namespace
}  // namespace vorn::net
