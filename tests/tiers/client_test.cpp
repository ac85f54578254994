// The three tier clients against a capturing HTTP client; every signature is
// checked with the fake platform's independent verifier.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fake/verify.h"
#include "net/http.h"
#include "support/tier_client.h"
#include "text/text.h"
#include "tiers/emporo/module.h"
#include "tiers/pelmo/module.h"
#include "tiers/vellumark/module.h"

namespace vorn::tiers {
namespace {

// lookup hands this value to the verifier for the known key ids, and the leak checks search for
// it, so signing clients in these tests have to use it.
constexpr const char* kSecret = "wJalr/SECRET+key";
constexpr const char* kToken = "FQoGsessiontoken";
// Signing and verification both use this moment, which makes the X-Vorn-Date value predictable and
// keeps the check independent of the real clock.
constexpr int64_t kNow = 1767323045;  // 2026-01-02T03:04:05Z

text::Instant fixedNow() {
  return text::Instant::fromUnix(kNow);
}

// Stands in for the transport. It stores a copy of each request with its deadline and returns the
// same answer until a test changes it, so an empty sent proves that a call was refused before the
// transport was reached.
class CapturingHttp : public net::HttpClient {
 public:
  std::vector<net::Request> sent;
  // Parallel to sent: deadlines[i] belongs to sent[i].
  std::vector<util::Deadline> deadlines;
  // The default body is JSON because the pelmo client refuses a success that is not. A test can
  // also store an error here to play a failed connection.
  util::Result<net::Response> answer = net::Response{200, {}, "{\"ok\":true}"};

  util::Result<net::Response> send(const net::Request& req, util::Deadline d) override {
    sent.push_back(req);
    deadlines.push_back(d);
    return answer;
  }
  void reply(int status, std::string body) { answer = net::Response{status, {}, std::move(body)}; }
};

// Names are compared without regard to case and the first match wins. The marker for a missing
// header differs from an empty string, so a header sent with an empty value is not mistaken for an
// absent one.
std::string header(const net::Request& r, std::string_view name) {
  for (const auto& [k, v] : r.Headers)
    if (text::toLower(k) == text::toLower(name)) return v;
  return "<absent>";
}

// What the transport puts on the wire: origin-form target and a Host header.
fake::VerifyInput received(const net::Request& r, fake::Variant v) {
  fake::VerifyInput in;
  in.method = r.Method;
  std::string_view url = r.Url;
  url.remove_prefix(url.find("://") + 3);
  size_t slash = url.find_first_of("/?");
  in.target = slash == std::string_view::npos ? "/" : std::string(url.substr(slash));
  in.headers.emplace_back("Host", std::string(url.substr(0, slash)));
  for (const auto& h : r.Headers) in.headers.push_back(h);
  in.body = r.Body;
  in.variant = v;
  return in;
}

// The key ids the verifier accepts. A request signed with another id has no secret to check
// against, so a new id in a test needs an entry here.
std::optional<std::string> lookup(std::string_view id) {
  if (id == "AKIDSTATIC" || id == "ASIATEMP" || id == "asiaLower") return std::string(kSecret);
  return std::nullopt;
}

// The secret travels nowhere: not in the URL, a header or the body.
void expectSecretNotSent(const net::Request& r) {
  EXPECT_EQ(r.Url.find(kSecret), std::string::npos);
  EXPECT_EQ(r.Body.find(kSecret), std::string::npos);
  for (const auto& [k, v] : r.Headers) EXPECT_EQ(v.find(kSecret), std::string::npos) << k;
}

// One generic view over the three clients, so that shared behaviour is
// tested once for each.
struct Tier {
  const char* name;
  // Which signature rules the verifier applies. It also tells the tests whether a nonce header is
  // expected: not for Plain, but for the other two.
  fake::Variant variant;
  const char* userAgent;
  // The service in the credential scope when none is set. It need not be the tier's name:
  // vellumark signs for "fabrion".
  const char* defaultService;
  // Builds a new client for each call, so nothing carries over between calls except what the
  // CapturingHttp recorded.
  std::function<util::Result<std::string>(CapturingHttp&, const std::string& base,
                                          const std::string& method, const std::string& path,
                                          const std::optional<std::string>& body,
                                          const std::optional<std::map<std::string, std::string>>&)>
      send;
};

// The order matters: ErrorCase and several tests address the tiers by index, with 0 for emporo, 1
// for vellumark and 2 for pelmo.
Tier tiers[] = {
    {"emporo", fake::Variant::Plain, "vorn-emporo-cli", "emporo",
     [](CapturingHttp& http, const std::string& base, const std::string& method,
        const std::string& path, const auto& body, const auto& headers) {
       // Region, ScopeService and nonce stay unset in all three entries, so the tests that use
       // them also cover the clients' defaults.
       support::TierClient<tiers::emporo::kTier> c;
       c.BaseURL = base;
       c.AccessKeyID = "AKIDSTATIC";
       c.SecretAccessKey = kSecret;
       c.HTTP = &http;
       c.now = fixedNow;
       return c.Do(util::Deadline::in(std::chrono::seconds(30)), method, path, body, headers);
     }},
    {"vellumark", fake::Variant::Nonce, "vorn-vellumark-cli", "fabrion",
     [](CapturingHttp& http, const std::string& base, const std::string& method,
        const std::string& path, const auto& body, const auto& headers) {
       support::TierClient<tiers::vellumark::kTier> c;
       c.BaseURL = base;
       c.AccessKeyID = "AKIDSTATIC";
       c.SecretAccessKey = kSecret;
       c.HTTP = &http;
       c.now = fixedNow;
       return c.Do(util::Deadline::in(std::chrono::seconds(30)), method, path, body, headers);
     }},
    {"pelmo", fake::Variant::Identity, "vorn-cli", "identity",
     [](CapturingHttp& http, const std::string& base, const std::string& method,
        const std::string& path, const auto& body, const auto& headers) {
       support::TierClient<tiers::pelmo::kTier> c;
       c.BaseURL = base;
       c.AccessKeyID = "AKIDSTATIC";
       c.SecretAccessKey = kSecret;
       c.HTTP = &http;
       c.now = fixedNow;
       return c.Do(util::Deadline::in(std::chrono::seconds(30)), method, path, body, headers);
     }},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Tier.
// Without it a failing parameter would be printed as raw bytes.
void PrintTo(const Tier& t, std::ostream* os) {
  *os << t.name;
}

class EveryTier : public ::testing::TestWithParam<Tier> {};

// Sends a GET and a POST, checks the visible parts of each request, then has the verifier check
// both signatures. The GET's base URL ends in two slashes and its path holds an escaped slash and
// an unsorted query: the slashes must merge into one, while the path and query must reach the wire
// as given.
TEST_P(EveryTier, SendsASignedGetAndAPostWithBody) {
  const Tier& t = GetParam();
  CapturingHttp http;
  auto got = t.send(http, "https://api.example.test//", "GET", "/svc/v1/items/a%2Fb?name=x+y&a=1",
                    std::nullopt, std::nullopt);
  ASSERT_TRUE(got.ok()) << got.error().Message;
  EXPECT_EQ(*got, "{\"ok\":true}");
  // The line breaks and blanks are there to show that the body is sent byte for byte and not
  // formatted anew.
  const std::string body = "{\n  \"name\": \"n\"\n}";
  ASSERT_TRUE(
      t.send(http, "https://api.example.test:8443", "POST", "/svc/v1/items", body, std::nullopt)
          .ok());
  ASSERT_EQ(http.sent.size(), 2u);

  const net::Request& get = http.sent[0];
  EXPECT_EQ(get.Method, "GET");
  EXPECT_EQ(get.Url, "https://api.example.test/svc/v1/items/a%2Fb?name=x+y&a=1");
  EXPECT_EQ(header(get, "Accept"), "application/json");
  EXPECT_EQ(header(get, "User-Agent"), t.userAgent);
  EXPECT_EQ(header(get, "Content-Type"), "<absent>");
  EXPECT_TRUE(get.Body.empty());
  // The content hash is sent, and so can be signed, even when there is no body.
  EXPECT_EQ(header(get, "X-Vorn-Content-Sha256"),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(header(get, "X-Vorn-Date"), "20260102T030405Z");
  // Compares two truth values: the nonce header must be absent exactly when the variant is Plain.
  // No nonce function was set, so the other clients have to produce one themselves.
  EXPECT_EQ(header(get, "X-Vorn-Nonce") == "<absent>", t.variant == fake::Variant::Plain);
  EXPECT_EQ(header(get, "X-Vorn-Security-Token"), "<absent>");
  // Shows that the caller's 30-second deadline reaches the transport. The limit is well below that
  // so a slow run does not fail.
  EXPECT_GT(http.deadlines[0].remaining().count(), 20000);

  const net::Request& post = http.sent[1];
  EXPECT_EQ(post.Url, "https://api.example.test:8443/svc/v1/items");
  EXPECT_EQ(post.Body, body);
  EXPECT_TRUE(post.HasBody);
  EXPECT_EQ(header(post, "Content-Type"), "application/json");

  for (const net::Request& r : http.sent) {
    fake::VerifyInput in = received(r, t.variant);
    // The clients were given no region, so this is the default one. Setting the expected region
    // and service makes the verifier check the scope as well as the signature.
    in.expectRegion = "ap-northeast-1";
    in.expectService = t.defaultService;
    auto v = fake::verify(in, lookup, fixedNow());
    EXPECT_TRUE(v.ok()) << r.Method << ": " << v.error().Message;
    expectSecretNotSent(r);
  }
}

// A body of white space alone counts as no content and comes back empty, but white space around
// real content is kept, as the 201 row shows. 299 covers the upper end of the success range.
TEST_P(EveryTier, SuccessBodiesAreReturnedUnchangedOrAsNothing) {
  const Tier& t = GetParam();
  struct {
    int status;
    const char* body;
    const char* want;
  } cases[] = {
      {204, "", ""},
      {200, " \n\t ", ""},
      {201, " {\"id\": 1}\n", " {\"id\": 1}\n"},
      {299, "[]", "[]"},
  };
  for (const auto& c : cases) {
    CapturingHttp http;
    http.reply(c.status, c.body);
    auto got = t.send(http, "https://h.test", "GET", "/p", std::nullopt, std::nullopt);
    ASSERT_TRUE(got.ok()) << c.status << " " << got.error().Message;
    EXPECT_EQ(*got, c.want);
  }
}

// A transport error passes through without a tier prefix, since its message already names the
// request. The bad escape %zz is found while the URL is put together, so the second client must
// not have sent anything.
TEST_P(EveryTier, TransportAndURLErrorsComeBackUnchanged) {
  const Tier& t = GetParam();
  CapturingHttp http;
  http.answer = util::Error("GET https://h.test/p: connection refused");
  auto got = t.send(http, "https://h.test", "GET", "/p", std::nullopt, std::nullopt);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Message, "GET https://h.test/p: connection refused");

  // A second client with no requests of its own, because the first has already recorded one.
  CapturingHttp quiet;
  auto bad = t.send(quiet, "https://h.test", "GET", "/p/%zz", std::nullopt, std::nullopt);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Message, "parse \"https://h.test/p/%zz\": invalid URL escape \"%zz\"");
  EXPECT_TRUE(quiet.sent.empty());
}

// White space alone counts as missing. The expected text differs because pelmo writes its name
// with a capital in this message.
TEST_P(EveryTier, RefusesABlankBaseURLBeforeSending) {
  const Tier& t = GetParam();
  CapturingHttp http;
  auto got = t.send(http, " \t", "GET", "/p", std::nullopt, std::nullopt);
  ASSERT_FALSE(got.ok());
  std::string want = std::string(t.name) == "pelmo"
                         ? "Pelmo API base URL is required"
                         : std::string(t.name) + " API base URL is required";
  EXPECT_EQ(got.error().Message, want);
  EXPECT_TRUE(http.sent.empty());
}

// The tier's name becomes the end of the test name, such as
// Tiers/EveryTier.RefusesABlankBaseURLBeforeSending/emporo. It therefore has to be unique and made
// of characters GoogleTest allows in names.
INSTANTIATE_TEST_SUITE_P(Tiers, EveryTier, ::testing::ValuesIn(tiers),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- extra headers -----------------------------------------------------------

TEST(ExtraHeaders, EachTierFiltersAsItsOwnRuleSays) {
  // Covers a lower-case name, a blank value, a blank name, an override of a default header, and a
  // Host that must not replace the one from the URL.
  const std::map<std::string, std::string> extra = {{"idempotency-key", "k-1"},
                                                    {"X-Blank", "  "},
                                                    {" ", "v"},
                                                    {"accept", "text/plain"},
                                                    {"Host", "evil.test"}};
  struct {
    const Tier* tier;
    // emporo and vellumark drop a header with a blank value, while pelmo sends the blanks as they
    // are.
    const char* blankValue;  // what X-Blank is sent as
    // vellumark alone drops a header with a blank name.
    const char* blankName;   // what the header named " " is sent as
  } cases[] = {
      {&tiers[0], "<absent>", "v"},
      {&tiers[1], "<absent>", "<absent>"},
      {&tiers[2], "  ", "v"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tier->name);
    CapturingHttp http;
    ASSERT_TRUE(c.tier->send(http, "https://h.test", "POST", "/p", "{}", extra).ok());
    const net::Request& r = http.sent.at(0);
    EXPECT_EQ(header(r, "Idempotency-Key"), "k-1");
    EXPECT_EQ(header(r, "X-Blank"), c.blankValue);
    EXPECT_EQ(header(r, " "), c.blankName);
    EXPECT_EQ(header(r, "Accept"), "text/plain");  // the map replaces the default
    EXPECT_EQ(header(r, "Host"), "<absent>");      // the URL's host is the one signed and sent
    // header() ignores case and would also accept "idempotency-key", so the exact spelling is
    // checked separately.
    bool canonicalName = false;
    for (const auto& h : r.Headers) canonicalName |= h.first == "Idempotency-Key";
    EXPECT_TRUE(canonicalName);
    // The signature must still hold once the extra headers have been merged in.
    auto v = fake::verify(received(r, c.tier->variant), lookup, fixedNow());
    EXPECT_TRUE(v.ok()) << v.error().Message;
  }
}

// ---- credentials -------------------------------------------------------------

struct CredCase {
  const char* name;
  const char* key;
  const char* secret;
  const char* token;
  // checkCredential does not read this field; a test whose client takes a bearer token sets it on
  // the client beforehand.
  const char* bearer;   // emporo only
  const char* refusal;  // empty: the request is sent
  // Used when refusal is empty. Any value other than "signed" and "none" is compared with the
  // whole Authorization header.
  const char* auth;     // "signed", "bearer <value>", or "none"
};

// Sends one GET with the credential and checks refusal or authentication.
template <typename Client>
void checkCredential(const CredCase& c, Client client, fake::Variant variant) {
  // The client comes in by value, so fields set by the caller, such as Token, are kept while the
  // rest is filled in here. An ASSERT leaves this function only, and the loops that call it go on
  // with the next case.
  SCOPED_TRACE(c.name);
  CapturingHttp http;
  client.BaseURL = "https://h.test";
  client.AccessKeyID = c.key;
  client.SecretAccessKey = c.secret;
  client.SessionToken = c.token;
  client.HTTP = &http;
  client.now = fixedNow;
  auto got = client.Do(util::Deadline::none(), "GET", "/p", std::nullopt, std::nullopt);
  // A refusal has to happen before sending, and its message must not contain the secret.
  if (*c.refusal) {
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().Message, c.refusal);
    EXPECT_EQ(got.error().Message.find(kSecret), std::string::npos);
    EXPECT_TRUE(http.sent.empty());
    return;
  }
  ASSERT_TRUE(got.ok()) << got.error().Message;
  ASSERT_EQ(http.sent.size(), 1u);
  const net::Request& r = http.sent[0];
  std::string auth = c.auth;
  if (auth == "signed") {
    auto v = fake::verify(received(r, variant), lookup, fixedNow());
    EXPECT_TRUE(v.ok()) << v.error().Message;
    // The session token header must be present exactly when the case has a token.
    EXPECT_EQ(header(r, "X-Vorn-Security-Token") != "<absent>", *c.token != '\0');
  } else if (auth == "none") {
    EXPECT_EQ(header(r, "Authorization"), "<absent>");
    EXPECT_EQ(header(r, "X-Vorn-Date"), "<absent>");
  } else {
    // The value is matched exactly. A bearer token of one blank gives "Bearer" with two blanks,
    // which shows that the token is not trimmed.
    EXPECT_EQ(header(r, "Authorization"), auth);
    EXPECT_EQ(header(r, "X-Vorn-Date"), "<absent>");
    EXPECT_EQ(header(r, "X-Vorn-Content-Sha256"), "<absent>");
  }
  expectSecretNotSent(r);
}

// A key id that starts with ASIA, in either case, needs a session token, and other ids must not
// have one. A non-blank key id wins over the bearer token. With a blank key id the secret and
// token are ignored, and the request goes out with the bearer token or with no authentication.
TEST(Credentials, Marketplace) {
  const CredCase cases[] = {
      {"static", "AKIDSTATIC", kSecret, "", "", "", "signed"},
      {"temporary", "ASIATEMP", kSecret, kToken, "", "", "signed"},
      {"lower-case asia is temporary", "asiaLower", kSecret, "", "",
       "emporo workforce STS credential requires a session token", ""},
      {"lower-case asia with token", "asiaLower", kSecret, kToken, "", "", "signed"},
      {"missing secret", "AKIDSTATIC", " ", "", "",
       "emporo signed credential is missing its secret access key", ""},
      {"static key with token", "AKIDSTATIC", kSecret, kToken, "",
       "emporo session token requires an ASIA access key", ""},
      {"bearer only", "", "", "", "tok-123", "", "Bearer tok-123"},
      {"blank bearer sent unchanged", "", "", "", " ", "", "Bearer  "},
      {"key wins over bearer", "AKIDSTATIC", kSecret, "", "tok-123", "", "signed"},
      {"secret and token without key are ignored", " ", kSecret, kToken, "", "", "none"},
      {"nothing", "", "", "", "", "", "none"},
  };
  for (const auto& c : cases) {
    support::TierClient<tiers::emporo::kTier> client;
    client.Token = c.bearer;
    checkCredential(c, client, fake::Variant::Plain);
  }
}

// As soon as one of the three fields is non-empty, even a key id of one blank, both key id and
// secret are required. A request goes out unsigned only when all three are empty.
TEST(Credentials, DevicePlatform) {
  const CredCase cases[] = {
      {"static", "AKIDSTATIC", kSecret, "", "", "", "signed"},
      {"temporary", "ASIATEMP", kSecret, kToken, "", "", "signed"},
      {"secret only", "", kSecret, "", "",
       "access key id and secret access key are required for signed CLI auth", ""},
      {"token only", "", "", kToken, "",
       "access key id and secret access key are required for signed CLI auth", ""},
      {"blank key", " ", "", "", "",
       "access key id and secret access key are required for signed CLI auth", ""},
      {"temporary without token", "asiaLower", kSecret, " ", "",
       "session token is required for workforce STS credentials", ""},
      {"static key with token", "AKIDSTATIC", kSecret, kToken, "",
       "session token requires an ASIA workforce STS access key id", ""},
      {"nothing", "", "", "", "", "", "none"},
  };
  for (const auto& c : cases)
    checkCredential(c, support::TierClient<tiers::vellumark::kTier>{}, fake::Variant::Nonce);
}

// This tier never sends an unsigned request: a blank key id or secret is refused. It does not
// check whether the session token fits the kind of key, so both mismatched rows are signed.
TEST(Credentials, Identity) {
  const char* refused =
      "no signed credential configured: run `vorn configure` with service-user AK/SK or workforce "
      "STS credentials";
  const CredCase cases[] = {
      {"static", "AKIDSTATIC", kSecret, "", "", "", "signed"},
      {"static key with token is not questioned", "AKIDSTATIC", kSecret, kToken, "", "", "signed"},
      {"temporary without token is not questioned", "ASIATEMP", kSecret, "", "", "", "signed"},
      {"nothing", "", "", "", "", refused, ""},
      {"blank key", "\t", kSecret, "", "", refused, ""},
      {"blank secret", "AKIDSTATIC", " ", kToken, "", refused, ""},
  };
  for (const auto& c : cases)
    checkCredential(c, support::TierClient<tiers::pelmo::kTier>{}, fake::Variant::Identity);
}

// ---- scopes ------------------------------------------------------------------

TEST(Scope, ServiceAndRegionOverridesReachTheCredentialScope) {
  // One runtime is shared by the three clients, so differences between the requests come from the
  // tier and from the service name passed in. The base URL ends in a slash and the account id has
  // blanks around it to test joining and trimming.
  CapturingHttp http;
  credentials::Runtime rt;
  rt.Profile.APIBaseURL = "https://api.example.test/";
  rt.Profile.Region = "eu-west-7";
  rt.Credential.AccessKeyID = "ASIATEMP";
  rt.Credential.SecretAccessKey = kSecret;
  rt.Credential.SessionToken = kToken;
  rt.Credential.AccountID = "  acct-42 ";
  rt.Credential.BearerToken = "ignored-by-vellumark";
  rt.HTTP = &http;
  auto d = util::Deadline::in(std::chrono::seconds(30));

  auto get = [](std::string path) {
    net::Request r;
    r.Method = "GET";
    r.Url = std::move(path);
    return r;
  };
  // The three clients send in this order, which want and the indexes into http.sent below rely on.
  // The empty last argument leaves the nonce to the client.
  tiers::Client e{tiers::emporo::kTier, rt, "emporo-staging", fixedNow, {}};
  ASSERT_TRUE(e.requestFunc()(d, get("/software-licensing/v1/requests")).ok());
  tiers::Client v{tiers::vellumark::kTier, rt, "", fixedNow, {}};
  ASSERT_TRUE(v.requestFunc()(d, get("/fabrion/v1/things")).ok());
  tiers::Client p{tiers::pelmo::kTier, rt, "", fixedNow, {}};
  ASSERT_TRUE(p.requestFunc()(d, get("/identity/v1/self")).ok());

  struct {
    fake::Variant variant;
    const char* service;
  } want[] = {{fake::Variant::Plain, "emporo-staging"},
              {fake::Variant::Nonce, "fabrion"},
              {fake::Variant::Identity, "identity"}};
  ASSERT_EQ(http.sent.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    fake::VerifyInput in = received(http.sent[i], want[i].variant);
    in.expectRegion = "eu-west-7";
    in.expectService = want[i].service;
    auto r = fake::verify(in, lookup, fixedNow());
    EXPECT_TRUE(r.ok()) << i << ": " << r.error().Message;
    EXPECT_EQ(header(http.sent[i], "X-Vorn-Security-Token"), kToken);
    EXPECT_EQ(http.sent[i].Url.find("https://api.example.test/"), 0u);
    EXPECT_EQ(http.sent[i].Url.find("//", 8), std::string::npos);
  }
  // emporo must not send the account id, while pelmo sends it with the blanks removed.
  EXPECT_EQ(header(http.sent[0], "X-Account-Id"), "<absent>");
  // The runtime also holds a bearer token, but the signed credential has to win.
  EXPECT_EQ(header(http.sent[1], "Authorization").find("Bearer"), std::string::npos);
  EXPECT_EQ(header(http.sent[2], "X-Account-Id"), "acct-42");
}

// The audit paths match by whole segments and by case: "/audit/v1?limit=5" signs for audit, but
// "/audit/v10" and "/Audit/v1" sign for identity. Platform audit paths under /identity and /iam
// count as audit too.
TEST(Scope, IdentityServiceFollowsThePath) {
  struct {
    const char* path;
    const char* service;
  } cases[] = {
      {"/audit/v1", "audit"},
      {"/audit/v1?limit=5", "audit"},
      {"/audit/v1/events", "audit"},
      {"/audit/v10", "identity"},
      {"/identity/v1/platform-audits/x", "audit"},
      {"/iam/v1/platform/audit/events", "audit"},
      {"/Audit/v1", "identity"},
      {"/identity/v1/users", "identity"},
  };
  for (const auto& c : cases) {
    // The mapping is checked twice: by calling it directly, and through a signed request, which
    // shows that the client really uses it.
    EXPECT_EQ(tiers::pelmo::scopeServiceForPath(c.path), c.service) << c.path;
    CapturingHttp http;
    // The values follow the order of TierClient's fields, seven strings first. Moving a field
    // there would still compile and put values in the wrong place.
    support::TierClient<tiers::pelmo::kTier> client{
        "https://iam.test", "", "AKIDSTATIC", kSecret, "", "", "", &http, fixedNow, nullptr};
    ASSERT_TRUE(client.Do(util::Deadline::none(), "GET", c.path, std::nullopt, std::nullopt).ok());
    fake::VerifyInput in = received(http.sent.at(0), fake::Variant::Identity);
    in.expectService = c.service;
    auto r = fake::verify(in, lookup, fixedNow());
    EXPECT_TRUE(r.ok()) << c.path << ": " << r.error().Message;
  }
  // An explicit scope service wins over the path.
  CapturingHttp http;
  // The blanks around the name are removed before signing, so the verifier expects "custom" even
  // though the path alone would give audit.
  support::TierClient<tiers::pelmo::kTier> client{
      "https://iam.test", "", "AKIDSTATIC", kSecret, "", "", " custom ", &http, fixedNow, nullptr};
  ASSERT_TRUE(
      client.Do(util::Deadline::none(), "GET", "/audit/v1", std::nullopt, std::nullopt).ok());
  fake::VerifyInput in = received(http.sent.at(0), fake::Variant::Identity);
  in.expectService = "custom";
  EXPECT_TRUE(fake::verify(in, lookup, fixedNow()).ok());
}

// ---- error answers -----------------------------------------------------------

struct ErrorCase {
  int tier;  // index into tiers
  int status;
  const char* body;
  // The complete message, compared exactly and including any line breaks of the body.
  const char* message;
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
  *os << tiers[c.tier].name << " " << c.status;
}

class ErrorAnswers : public ::testing::TestWithParam<ErrorCase> {};

// Besides the message, checks that the error carries the HTTP status and is recognised by its own
// tier and by neither of the others.
TEST_P(ErrorAnswers, BecomeAPIErrorsWithTheTiersMessage) {
  const ErrorCase& c = GetParam();
  CapturingHttp http;
  http.reply(c.status, c.body);
  auto got = tiers[c.tier].send(http, "https://h.test", "GET", "/p", std::nullopt, std::nullopt);
  ASSERT_FALSE(got.ok());
  const util::Error& e = got.error();
  EXPECT_EQ(e.Message, c.message);
  EXPECT_TRUE(e.is(util::ErrorKind::API));
  // This is the status of the answer even when the message shows another one: the pelmo row that
  // answers 400 with "status":409 in its body reads "HTTP 409", but Status stays 400.
  EXPECT_EQ(e.Status, c.status);
  EXPECT_EQ(tiers::isAPIError(tiers::emporo::kTier, e), c.tier == 0);
  EXPECT_EQ(tiers::isAPIError(tiers::vellumark::kTier, e), c.tier == 1);
  EXPECT_EQ(tiers::isAPIError(tiers::pelmo::kTier, e), c.tier == 2);
  // Wrapping adds context to an error and must not hide which tier it came from.
  EXPECT_TRUE(tiers::isAPIError(tiers::pelmo::kTier, util::wrap("vorn iam users-get", e)) ==
              (c.tier == 2));
}

// Ends in a line feed, which has to survive in the expected messages.
const char* kHTML = "<html>\n<body>Bad Gateway</body>\n</html>\n";

// emporo and vellumark append the body unchanged unless it is blank. pelmo builds a line from
// status, error and message and trims them; a status of 0 falls back to the HTTP one. An
// unexpected key such as path adds the raw body on a second line. Bodies it cannot read that way,
// such as one with "status":"404" or 500.5, follow the HTTP status as they are. The 302 row shows
// that a redirect is an error too.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ErrorAnswers,
    ::testing::Values(
        ErrorCase{0, 404, "", "emporo request failed: HTTP 404"},
        ErrorCase{0, 500, " \n\t", "emporo request failed: HTTP 500"},
        ErrorCase{0, 400, "{\"error\":\"bad\"}\n",
                  "emporo request failed: HTTP 400: {\"error\":\"bad\"}\n"},
        ErrorCase{0, 502, kHTML,
                  "emporo request failed: HTTP 502: <html>\n<body>Bad Gateway</body>\n</html>\n"},
        ErrorCase{0, 302, "moved", "emporo request failed: HTTP 302: moved"},
        ErrorCase{1, 404, "", "vellumark request failed: HTTP 404"},
        ErrorCase{1, 409, " {\"message\":\"dup\"} ",
                  "vellumark request failed: HTTP 409:  {\"message\":\"dup\"} "},
        ErrorCase{
            1, 503, kHTML,
            "vellumark request failed: HTTP 503: <html>\n<body>Bad Gateway</body>\n</html>\n"},
        ErrorCase{2, 502, "\n", "pelmo request failed: HTTP 502"},
        ErrorCase{2, 403, R"({"status":403,"error":"Forbidden","message":" not allowed "})",
                  "pelmo request failed: HTTP 403 Forbidden: not allowed"},
        ErrorCase{2, 403,
                  " {\"status\":403,\"error\":\"Forbidden\",\"message\":\"no\",\"path\":\"/x\"}\n",
                  "pelmo request failed: HTTP 403 Forbidden: no\n  raw body: "
                  "{\"status\":403,\"error\":\"Forbidden\",\"message\":\"no\",\"path\":\"/x\"}"},
        ErrorCase{2, 404, R"({"status":"404","error":"Not Found","message":"gone"})",
                  "pelmo request failed: HTTP 404: "
                  "{\"status\":\"404\",\"error\":\"Not Found\",\"message\":\"gone\"}"},
        ErrorCase{2, 400, R"({"status":409,"message":"conflict","timestamp":"2026-01-02"})",
                  "pelmo request failed: HTTP 409: conflict"},
        ErrorCase{2, 400, R"({"status":0,"error":"Bad Request"})",
                  "pelmo request failed: HTTP 400 Bad Request"},
        ErrorCase{2, 500, R"({"error":" ","message":""})",
                  "pelmo request failed: HTTP 500: {\"error\":\" \",\"message\":\"\"}"},
        ErrorCase{2, 500, R"({"status":500.5,"message":"x"})",
                  "pelmo request failed: HTTP 500: {\"status\":500.5,\"message\":\"x\"}"},
        ErrorCase{2, 500, "[1,2]", "pelmo request failed: HTTP 500: [1,2]"},
        ErrorCase{2, 502, kHTML,
                  "pelmo request failed: HTTP 502: <html>\n<body>Bad Gateway</body>\n</html>\n"}));

// A 200 with text that is not JSON is a failure for pelmo, but not an API error, since the status
// itself was a success.
TEST(Identity, SuccessMustBeJSON) {
  CapturingHttp http;
  http.reply(200, "plain text");
  auto got =
      tiers[2].send(http, "https://h.test", "GET", "/identity/v1/self", std::nullopt, std::nullopt);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Message, "Pelmo returned non-JSON response");
  EXPECT_FALSE(got.error().is(util::ErrorKind::API));
}

// The second value says whether the keys were all known; false is what adds the raw body to the
// message. Text that is not JSON gives an empty rendering and true, so the caller can fall back to
// the plain body without that extra line.
TEST(Identity, RenderErrorBodyReportsUnknownKeys) {
  auto [text, known] = tiers::pelmo::renderErrorBody(R"({"message":"m","detail":1})", 418);
  EXPECT_EQ(text, "HTTP 418: m");
  EXPECT_FALSE(known);
  auto [none, noneKnown] = tiers::pelmo::renderErrorBody("not json", 418);
  EXPECT_EQ(none, "");
  EXPECT_TRUE(noneKnown);
}

// A secret echoed by nobody: refusals and API errors never carry it, and no
// request carries it in any form.
TEST(Secrets, NeverInErrorsOrRequests) {
  // Runs through tiers by index. The 401 comes after a signed request was sent, so both the error
  // and the captured request are searched for the secret.
  for (int i = 0; i < 3; ++i) {
    CapturingHttp http;
    http.reply(401, R"({"status":401,"error":"Unauthorized","message":"bad signature"})");
    auto got = tiers[i].send(http, "https://h.test", "POST", "/p", "{\"a\":1}", std::nullopt);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().Message.find(kSecret), std::string::npos);
    ASSERT_EQ(http.sent.size(), 1u);
    expectSecretNotSent(http.sent[0]);
  }
}

}  // namespace
}  // namespace vorn::tiers
