/*
 * Drives the sign-in HTTP helpers against a mock that answers by method and URL and records what
 * was sent, so both the returned value and the exact request can be compared. Pure functions run
 * through tables of input and expected text. In the table tests that send requests, each case gets
 * its own mock, so nothing recorded or scripted carries over. Input and issuer have to be checked
 * before anything is sent, and several cases prove that by counting zero requests. Most errors are
 * compared word for word, so rewording one in the code means changing it here too.
 */
#include <gtest/gtest.h>

#include "auth/workforce/oauth.h"
#include "workforce/mock_http.h"

namespace vorn::auth::workforce {
namespace {

const std::string kAPI = "https://api.example";
const std::string kIssuer = "https://issuer.example/realms/acme";

// The limit is 300 bytes of folded text, not counting the leading colon and space or the ellipsis
// (E2 80 A6) that marks a cut. Exactly 300 bytes pass without an ellipsis. A blank body gives an
// empty string, so a message that appends the result does not end in a dangling colon.
TEST(Detail, FoldsTrimsAndCutsAtCharacterBoundary) {
  std::string ascii(2000, 'x');
  // 299 ASCII bytes then a 3-byte character that would cross the 300-byte limit.
  std::string straddle = std::string(299, 'a') + "\xE2\x82\xAC" + "tail";
  // The character fills bytes 298 to 300 and is kept whole; only the final b is dropped. In
  // straddle it would fill bytes 300 to 302, so the cut falls back to 299 instead of leaving a
  // broken UTF-8 sequence.
  std::string exact = std::string(297, 'a') + "\xE2\x82\xAC" + "b";  // character ends at 300
  struct Case {
    std::string body, want;
  } cases[] = {
      {"", ""},
      {" \n\t ", ""},
      {"  bad\r\n\tgateway  here ", ": bad gateway here"},
      {ascii, ": " + std::string(300, 'x') + "\xE2\x80\xA6"},
      {straddle, ": " + std::string(299, 'a') + "\xE2\x80\xA6"},
      {exact, ": " + std::string(297, 'a') + "\xE2\x82\xAC" + "\xE2\x80\xA6"},
      {std::string(300, 'y'), ": " + std::string(300, 'y')},
  };
  for (const auto& c : cases) EXPECT_EQ(detail(c.body), c.want) << c.body.substr(0, 20);
}

// The fields are given out of order and must come out sorted by key. A space becomes a plus sign,
// so a literal plus has to become %2B or it would be read back as a space. The ü is two UTF-8
// bytes, escaped one by one as %C3%BC.
TEST(EncodeForm, SortsKeysAndEscapes) {
  EXPECT_EQ(encodeForm({{"scope", "openid offline_access"},
                        {"client_id", "vorn-cli"},
                        {"login_hint", "a+b@x.y/ü"}}),
            "client_id=vorn-cli&login_hint=a%2Bb%40x.y%2F%C3%BC&scope=openid+offline_access");
}

TEST(ValidateIssuer, AcceptsHttpsLoopbackAndDevDomainOnly) {
  struct Case {
    std::string issuer;
    std::string err;  // empty: accepted
  } cases[] = {
      {"https://login.example.com/realms/a", ""},
      {"  https://login.example.com  ", ""},
      {"http://localhost:8080/realms/a", ""},
      {"http://127.0.0.1:9/realms/a", ""},
      {"http://[::1]:443/realms/a", ""},
      {"http://vorn.test/realms/a", ""},
      {"http://idp.lane3.vorn.test:8080/realms/a", ""},
      {"http://evilvorn.test/realms/a",
       "published issuer \"http://evilvorn.test/realms/a\" must be https (plaintext http is "
       "accepted only for the dev lane: loopback or *.vorn.test)"},
      {"http://127.0.0.2/realms/a",
       "published issuer \"http://127.0.0.2/realms/a\" must be https (plaintext http is "
       "accepted only for the dev lane: loopback or *.vorn.test)"},
      // The host name is compared exactly as written.
      {"http://LocalHost:8080/realms/a",
       "published issuer \"http://LocalHost:8080/realms/a\" must be https (plaintext http is "
       "accepted only for the dev lane: loopback or *.vorn.test)"},
      {"http://idp.Lane3.VORN.test/realms/a",
       "published issuer \"http://idp.Lane3.VORN.test/realms/a\" must be https (plaintext http "
       "is accepted only for the dev lane: loopback or *.vorn.test)"},
      {"HTTP://localhost/realms/a", ""},  // the scheme is case-insensitive
      {"ftp://localhost/realms/a",
       "published issuer \"ftp://localhost/realms/a\" must be https (plaintext http is "
       "accepted only for the dev lane: loopback or *.vorn.test)"},
      {"   ",
       "the identity service did not publish an `issuer` for this realm, so there is no OIDC "
       "discovery document to read"},
      {"/realms/a", "published issuer \"/realms/a\" is not an absolute URL"},
  };
  for (const auto& c : cases) {
    auto st = validateIssuer(c.issuer, "*.vorn.test");
    EXPECT_EQ(st.ok() ? "" : st.error().Message, c.err) << c.issuer;
  }
  // Only the start of this message is pinned, since rfind with position 0 tests for a prefix; the
  // reason after the colon may vary.
  auto bad = validateIssuer("http://a b", "vorn.test");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Message.rfind("published issuer \"http://a b\" is not a URL: ", 0), 0u)
      << bad.error().Message;
}

TEST(DiscoverWorkforceRealm, SendsSortedCompactBodyAndReturnsRealm) {
  MockHttp http;
  http.on(
      "POST", "https://api.example/identity/v1/realm-discovery", 200,
      R"({"realm":"acme","issuer":"https://issuer.example/realms/acme","login_hint":"h","x":1})");
  // Both trailing slashes of the base URL have to go, or the request would miss the one URL
  // scripted above. The empty organization is left out of the body rather than sent as an empty
  // string, and the unknown field x in the answer is ignored.
  auto r = discoverWorkforceRealm(util::Deadline::none(), http, kAPI + "//", "e@x.y", "acct", "");
  ASSERT_TRUE(r.ok()) << r.error().Message;
  EXPECT_EQ(r->Realm, "acme");
  EXPECT_EQ(r->Issuer, kIssuer);
  EXPECT_EQ(r->LoginHint, "h");
  auto reqs = http.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].Body, R"({"account_id":"acct","email":"e@x.y","type":"workforce"})");
  net::Headers want = {{"Content-Type", "application/json"}, {"User-Agent", "vorn-cli"}};
  EXPECT_EQ(reqs[0].Headers, want);
}

// The last column tells when a case is refused: 0 means before sending, 1 means because of the
// answer. A 200 with a blank or null body counts as no realm. A known errorCode gets a readable
// sentence with the code in brackets and the server's message, if there is one; an unknown code
// falls back to the status and the raw body.
TEST(DiscoverWorkforceRealm, RefusesBeforeSendingAndMapsFailures) {
  const std::string url = "https://api.example/identity/v1/realm-discovery";
  struct Case {
    std::string email, account, org;
    int status;
    std::string body, err;
    size_t requests;
  } cases[] = {
      {"   ", "a", "", 200, "", "email is required", 0},
      {"e", "a", "o", 200, "",
       "realm resolution takes exactly one of account or organization context, not both", 0},
      {"e", "a", "", 200, " null ",
       "the identity service returned no realm resolution for this sign-in", 1},
      {"e", "a", "", 200, "  ",
       "the identity service returned no realm resolution for this sign-in", 1},
      {"e", "a", "", 404, R"({"errorCode":"unusable_email"})",
       "workforce realm discovery: that email cannot be used to sign in [unusable_email]", 1},
      {"e", "a", "", 409, R"({"errorCode":"ambiguous_instance","message":"two"})",
       "workforce realm discovery: the sign-in directory is ambiguous; contact support "
       "[ambiguous_instance]: two",
       1},
      {"e", "a", "", 400, R"({"errorCode":"other","message":"m"})",
       R"(workforce realm discovery failed: HTTP 400: {"errorCode":"other","message":"m"})", 1},
      {"e", "a", "", 502, "", "workforce realm discovery failed: HTTP 502", 1},
      {"e", "a", "", 200, R"({"realm":"r","issuer":"http://idp.example/realms/r"})",
       "realm discovery: published issuer \"http://idp.example/realms/r\" must be https "
       "(plaintext http is accepted only for the dev lane: loopback or *.vorn.test)",
       1},
  };
  for (const auto& c : cases) {
    MockHttp http;
    http.on("POST", url, c.status, c.body);
    auto r = discoverWorkforceRealm(util::Deadline::none(), http, kAPI, c.email, c.account, c.org);
    ASSERT_FALSE(r.ok()) << c.body;
    EXPECT_EQ(r.error().Message, c.err);
    EXPECT_EQ(http.requests().size(), c.requests) << c.err;
  }
  // Neither account nor organization is allowed, only both together are not. The body then carries
  // just the email and the type.
  MockHttp none;
  none.on("POST", url, 200, R"({"realm":"r","issuer":"https://i/realms/r"})");
  ASSERT_TRUE(discoverWorkforceRealm(util::Deadline::none(), none, kAPI, "e", "", "").ok());
  EXPECT_EQ(none.requests()[0].Body, R"({"email":"e","type":"workforce"})");
}

TEST(DiscoverSignInEndpoints, RequiresAllThreeEndpoints) {
  const std::string url = kIssuer + "/.well-known/openid-configuration";
  MockHttp http;
  http.on("GET", url, 200,
          R"({"device_authorization_endpoint":"https://i/d","token_endpoint":"https://i/t"})");
  auto r = discoverSignInEndpoints(util::Deadline::none(), http, kIssuer);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message,
            "sign-in discovery did not publish the device-authorization, token and end-session "
            "endpoints");
  EXPECT_EQ(r.error().Message.size(), 91u);
  EXPECT_EQ(http.requests()[0].Headers, (net::Headers{{"User-Agent", "vorn-cli"}}));

  // The 200 answer is dropped first so that the second call gets the 503. The newline after "down"
  // must not reach the message.
  http.clear("GET", url);
  http.on("GET", url, 503, "down\n");
  r = discoverSignInEndpoints(util::Deadline::none(), http, kIssuer);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message, "sign-in discovery failed: HTTP 503: down");

  // An issuer that may not be used is refused before its discovery document is requested, so
  // nothing goes out over plain http.
  MockHttp plain;
  r = discoverSignInEndpoints(util::Deadline::none(), plain, "http://idp.example/realms/a");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(plain.requests().empty());
}

// The error code is the JSON error field when it is present and not empty, otherwise http_ and the
// status: the HTML page gives http_502 and the empty error gives http_401. The description is
// added to the message only when the server sent one.
TEST(PostForm, TurnsFailuresIntoOAuthErrors) {
  struct Case {
    int status;
    std::string body, code, message;
  } cases[] = {
      {400, R"({"error":"slow_down"})", "slow_down", "OAuth request failed: slow_down"},
      {400, R"({"error":"access_denied","error_description":"no"})", "access_denied",
       "OAuth request failed: access_denied: no"},
      {502, "<html>bad gateway</html>", "http_502", "OAuth request failed: http_502"},
      {401, R"({"error":""})", "http_401", "OAuth request failed: http_401"},
  };
  for (const auto& c : cases) {
    MockHttp http;
    http.on("POST", "https://i/t", c.status, c.body);
    auto r = postForm(util::Deadline::none(), http, "https://i/t", {{"a", "b"}});
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is(util::ErrorKind::OAuth));
    EXPECT_EQ(r.error().Code, c.code);
    EXPECT_EQ(r.error().Status, c.status);
    EXPECT_EQ(r.error().Message, c.message);
    // The code must still be found after the error is wrapped with more context, so callers can
    // branch on slow_down or access_denied at an outer level.
    EXPECT_TRUE(isOAuthCode(util::wrap("outer", r.error()), c.code));
  }
  MockHttp ok;
  ok.on("POST", "https://i/t", 200, R"({"access_token":"x"})");
  auto r = postForm(util::Deadline::none(), ok, "https://i/t", {{"b", "2"}, {"a", "1 2"}});
  ASSERT_TRUE(r.ok());
  auto req = ok.requests()[0];
  EXPECT_EQ(req.Body, "a=1+2&b=2");
  EXPECT_EQ(req.Headers, (net::Headers{{"Content-Type", "application/x-www-form-urlencoded"},
                                       {"User-Agent", "vorn-cli"}}));
  // A 200 whose body is not JSON is still a failure, not an empty success.
  MockHttp broken;
  broken.on("POST", "https://i/t", 200, "{nope");
  EXPECT_FALSE(postForm(util::Deadline::none(), broken, "https://i/t", {}).ok());
}

}  // namespace
}  // namespace vorn::auth::workforce
