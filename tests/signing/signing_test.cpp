// Request-signature tests. Expected digests were computed in a shell,
// independently of this code, with:
//   hm() { printf '%s' "$2" | openssl dgst -sha256 -mac HMAC -macopt "hexkey:$1" | awk '{print
//   $NF}'; } key() { k0=$(printf 'VORN4%s' "$1" | xxd -p | tr -d '\n'); k1=$(hm "$k0" "$2");
//           k2=$(hm "$k1" "$3"); k3=$(hm "$k2" "$4"); hm "$k3" vorn4_request; }
//   printf '<canonical request>' > v.txt
//   openssl dgst -sha256 -mac HMAC -macopt "hexkey:$(key SECRET DATE REGION SERVICE)" v.txt
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fake/verify.h"
#include "signing/canonical.h"
#include "signing/hmac.h"
#include "signing/nonce.h"
#include "signing/signer.h"
#include "text/encoding.h"
#include "text/text.h"

namespace vorn::signing {
namespace {

// The offset is in seconds east of UTC, so 9 * 3600 means +09:00; it changes the local reading,
// not the moment.
text::Instant at(int64_t unix, int32_t offset = 0) {
  return text::Instant{unix, 0, offset};
}
// 2026-01-02T03:04:05Z
constexpr int64_t kJan2 = 1767323045;
// 2026-12-31T23:59:59Z
constexpr int64_t kDec31 = 1798761599;
// 2026-06-15T12:00:00Z
constexpr int64_t kJun15 = 1781524800;

// Returns a marker for a missing header, so that a test can assert absence and an empty value
// still looks different.
std::string header(const net::Request& r, std::string_view name) {
  const std::string* v = findHeader(r.Headers, name);
  return v ? *v : "<absent>";
}

// Counts without regard to case, so a stale "x-vorn-date" left beside a new "X-Vorn-Date" shows up
// as 2.
int countHeader(const net::Request& r, std::string_view name) {
  int n = 0;
  for (const auto& [k, v] : r.Headers) n += text::toLower(k) == text::toLower(name);
  return n;
}

// The received form of a request: what the transport puts on the wire.
fake::VerifyInput received(const net::Request& r, fake::Variant v) {
  fake::VerifyInput in;
  in.method = r.Method;
  std::string_view url = r.Url;
  url.remove_prefix(url.find("://") + 3);
  size_t slash = url.find_first_of("/?");
  std::string authority(url.substr(0, slash));
  // A URL that ends after the authority is requested as "/", which the signer must have signed as
  // well.
  in.target = slash == std::string_view::npos ? "/" : std::string(url.substr(slash));
  // The URL's authority is only a fallback: a Host header set on the request is what the verifier
  // sees.
  if (!findHeader(r.Headers, "Host")) in.headers.emplace_back("Host", authority);
  for (const auto& h : r.Headers) in.headers.push_back(h);
  in.body = r.Body;
  in.variant = v;
  return in;
}

// The lookup holds its own copies, because it is used after the parameters are gone. An unknown
// key id gives nullopt.
fake::SecretLookup secrets(std::string id, std::string secret) {
  return [id, secret](std::string_view k) -> std::optional<std::string> {
    if (k == id) return secret;
    return std::nullopt;
  };
}

// ASSERT_TRUE cannot be used in a function that returns a value, so a bad URL is recorded as a
// failure and the caller goes on with an empty Target.
Target mustTarget(std::string_view url) {
  auto t = parseTarget(url);
  EXPECT_TRUE(t.ok()) << url;
  return t.ok() ? *t : Target{};
}

// Tests the building blocks apart from the signers: if a signature vector fails while this passes,
// look at the canonical request instead of the hashing. The key derivation folds in date, region
// and service in that order, so swapped arguments change the digest.
TEST(Crypto, KnownDigests) {
  EXPECT_EQ(sha256Hex(""), kEmptyPayloadHash);
  // FIPS 180-2 "abc".
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // RFC 4231 test case 2.
  EXPECT_EQ(text::hexLower(hmacSum("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // key wJalrSECRET 20260102 ap-northeast-1 emporo
  EXPECT_EQ(text::hexLower(deriveSigningKey("wJalrSECRET", "20260102", "ap-northeast-1", "emporo")),
            "998001a1b12f031e7bb8689d7a741ca0d099ac6b90bd6e3a523f46fe97157556");
}

// Plain form, GET without body, unsorted query, defaults for region and service.
//   printf 'GET\n/software-licensing/v1/requests/r-1\na=1&b=2\nhost:api.example.test\n
//   x-vorn-content-sha256:<empty hash>\nx-vorn-date:20260102T030405Z\n\n
//   host;x-vorn-content-sha256;x-vorn-date\n<empty hash>'
TEST(PlainForm, HandComputedVector) {
  net::Request req{"GET", "https://api.example.test/software-licensing/v1/requests/r-1?b=2&a=1"};
  // The two empty strings are region and service. They are signed as ap-northeast-1 and as the
  // default service that follows them, emporo, which the Credential below shows.
  VORNHMACSigner s{{"AKIDEXAMPLE", "wJalrSECRET", ""}, "",     "", "emporo", Form::Plain,
                   [] { return at(kJan2); },           nullptr};
  s.sign(req, mustTarget(req.Url), "");
  EXPECT_EQ(header(req, "X-Vorn-Date"), "20260102T030405Z");
  EXPECT_EQ(header(req, "X-Vorn-Content-Sha256"), kEmptyPayloadHash);
  EXPECT_EQ(header(req, "X-Vorn-Nonce"), "<absent>");
  EXPECT_EQ(header(req, "X-Vorn-Security-Token"), "<absent>");
  EXPECT_EQ(header(req, "Authorization"),
            "VORN-HMAC-SHA256 Credential=AKIDEXAMPLE/20260102/ap-northeast-1/emporo/vorn4_request, "
            "SignedHeaders=host;x-vorn-content-sha256;x-vorn-date, "
            "Signature=d7b469453061163684f13437f5a5969674bd38d2fda675a7f848b993a41ae16a");
  // Sent names are in canonical capitalisation.
  std::set<std::string> names;
  // The set is compared exactly, so an additional or differently capitalised header fails. Host is
  // signed but not added to the request.
  for (const auto& h : req.Headers) names.insert(h.first);
  EXPECT_EQ(names,
            (std::set<std::string>{"X-Vorn-Date", "X-Vorn-Content-Sha256", "Authorization"}));
}

// Nonce form, POST with body, escaped slash, port, session token with inner
// blanks and a tab, clock read at +09:00 where the local date is already 2027.
//   printf '%s' '{"name":"d1"}' | sha256sum
//   printf 'POST\n/fabrion/v1/devices/a/b\nx=1\nhost:api.example.test:8443\n
//   x-vorn-content-sha256:<hash>\nx-vorn-date:20261231T235959Z\n
//   x-vorn-nonce:00112233445566778899aabbccddeeff\nx-vorn-security-token:FQoG tok x\n\n
//   host;x-vorn-content-sha256;x-vorn-date;x-vorn-nonce;x-vorn-security-token\n<hash>'
//   key 'se cret/2' 20261231 eu-central-9 fabrion
TEST(NonceForm, HandComputedVector) {
  const std::string body = R"({"name":"d1"})";
  // The path is signed in decoded form, with %2F as a plain slash, and the port remains part of
  // the signed host.
  net::Request req{"POST", "https://api.example.test:8443/fabrion/v1/devices/a%2Fb?x=1"};
  VORNHMACSigner s{{"ASIATEMP", "se cret/2", " FQoG  tok\tx "},
                   "eu-central-9",
                   "",
                   "fabrion",
                   Form::Nonce,
                   [] { return at(kDec31, 9 * 3600); },
                   [] { return std::string("00112233445566778899aabbccddeeff"); }};
  s.sign(req, mustTarget(req.Url), body);
  // Header and credential scope must both use UTC. At +09:00 the clock reads 08:59:59 on 1 January
  // 2027, so a local date would give 20270101.
  EXPECT_EQ(header(req, "X-Vorn-Date"), "20261231T235959Z");
  EXPECT_EQ(header(req, "X-Vorn-Content-Sha256"),
            "cd8918cc9c78473638a00bdb70e0799b9084dcb3fd63da49ef343a7b8048586b");
  EXPECT_EQ(header(req, "X-Vorn-Nonce"), "00112233445566778899aabbccddeeff");
  // Only the signed copy is trimmed and has its blanks collapsed, to "FQoG tok x".
  EXPECT_EQ(header(req, "X-Vorn-Security-Token"), " FQoG  tok\tx ");  // sent unchanged
  EXPECT_EQ(header(req, "Authorization"),
            "VORN-HMAC-SHA256 Credential=ASIATEMP/20261231/eu-central-9/fabrion/vorn4_request, "
            "SignedHeaders=host;x-vorn-content-sha256;x-vorn-date;x-vorn-nonce;"
            "x-vorn-security-token, "
            "Signature=cc1da56e30041de3d7d1b8091607e74f14d836a77049c25a6d8dc30911b0bcf2");
}

// Identity variant: decoded and re-encoded query, vertical tab kept in the
// token, Host header ignored in favour of the URL's host.
//   printf 'GET\n/identity/v1/users\nflag=&name=A&name=a%%20b&z=~\nhost:iam.example.test\n
//   x-vorn-content-sha256:<empty hash>\nx-vorn-date:20260615T120000Z\n
//   x-vorn-nonce:ffeeddccbbaa99887766554433221100\nx-vorn-security-token:tok\vA B\n\n
//   host;x-vorn-content-sha256;x-vorn-date;x-vorn-nonce;x-vorn-security-token\n<empty hash>'
//   key IDSECRET 20260615 ap-northeast-1 identity
TEST(IdentityForm, HandComputedVector) {
  // Sorting puts name=A before name=a%20b, since "A" is the lower byte. The plus becomes a blank
  // and then %20, %7E becomes a bare ~, and flag gains an equals sign.
  net::Request req{"GET", "https://iam.example.test/identity/v1/users?name=a+b&z=%7E&name=A&flag"};
  req.Headers.emplace_back("Host", "other.example.test");
  // This signer has no default-service argument; an empty service is signed as identity.
  AccessKeySigner s{{"AKIDID", "IDSECRET", "tok\vA  B"},
                    "",
                    "",
                    [] { return at(kJun15); },
                    [] { return std::string("ffeeddccbbaa99887766554433221100"); }};
  // sign() returns a status here because this signer can refuse its keys.
  ASSERT_TRUE(s.sign(req, mustTarget(req.Url), "").ok());
  EXPECT_EQ(header(req, "Authorization"),
            "VORN-HMAC-SHA256 Credential=AKIDID/20260615/ap-northeast-1/identity/vorn4_request, "
            "SignedHeaders=host;x-vorn-content-sha256;x-vorn-date;x-vorn-nonce;"
            "x-vorn-security-token, "
            "Signature=1d3f1c33ab9036ac416bc217a0f733a5bf099872e8e24c3a6faa3d489fc167cf");
}

TEST(IdentityForm, RefusesIncompleteKeysItself) {
  // Blank counts as missing, and that includes the non-breaking space U+00A0, not just ASCII
  // blanks.
  for (auto [id, secret] : std::vector<std::pair<std::string, std::string>>{
           {"", "s"}, {" \t", "s"}, {"AKID", ""}, {"AKID", "\u00a0"}}) {
    net::Request req{"GET", "https://iam.example.test/identity/v1/self"};
    AccessKeySigner s{{id, secret, ""}, "", "", nullptr, nullptr};
    util::Status st = s.sign(req, mustTarget(req.Url), "");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().Message,
              "access key id and secret access key are required for service-user auth");
    // A refusal must leave the request untouched, without a half-written set of signing headers.
    EXPECT_TRUE(req.Headers.empty());
  }
}

TEST(CanonicalRequest, LayoutEndsWithPayloadHashAndSignsSlashForEmptyPath) {
  // An empty path turns into "/" and an empty query still takes up its line. A blank line
  // separates the headers from the list of signed names, and no newline follows the payload hash.
  std::string c =
      canonicalRequest("GET", "", "", {{"host", "h"}, {"x-vorn-date", "d"}}, kEmptyPayloadHash);
  EXPECT_EQ(
      c, "GET\n/\n\nhost:h\nx-vorn-date:d\n\nhost;x-vorn-date\n" + std::string(kEmptyPayloadHash));
}

// Every signer output is accepted by the independent verifier, across the
// edge cases of the target and the headers.
struct SignCase {
  const char* name;
  const char* url;
  const char* body;
  const char* token;
  // Region and service go to the signer as they stand and may be empty; the two want fields hold
  // what the verifier must find once defaults are applied.
  const char* region;
  const char* service;
  const char* wantRegion;
  const char* wantService;
};

// gtest finds this by argument-dependent lookup. Without it a case would be printed as the raw
// bytes of its pointers, which can differ between runs.
void PrintTo(const SignCase& c, std::ostream* os) {
  *os << c.name;
}

class SignerRoundTrip : public ::testing::TestWithParam<SignCase> {};

// Signs each case in each of the three forms, turns the request into its received form and has the
// verifier check it, so no digests need to be worked out by hand.
TEST_P(SignerRoundTrip, VerifiesInEveryForm) {
  const SignCase& c = GetParam();
  for (fake::Variant v : {fake::Variant::Plain, fake::Variant::Nonce, fake::Variant::Identity}) {
    SCOPED_TRACE(static_cast<int>(v));
    net::Request req{"PUT", c.url};
    req.Body = c.body;
    Target t = mustTarget(req.Url);
    std::string wantService = c.wantService;
    if (v == fake::Variant::Identity) {
      // The table's wantService assumes the default emporo, but the identity signer falls back to
      // identity when the service is empty.
      if (std::string(c.service).empty()) wantService = "identity";
      AccessKeySigner s{
          {"AKID/X", "sec", c.token}, c.region, c.service, [] { return at(kJan2); }, nullptr};
      ASSERT_TRUE(s.sign(req, t, c.body).ok());
    } else {
      VORNHMACSigner s{{"AKID/X", "sec", c.token},
                       c.region,
                       c.service,
                       "emporo",
                       v == fake::Variant::Plain ? Form::Plain : Form::Nonce,
                       [] { return at(kJan2); },
                       nullptr};
      s.sign(req, t, c.body);
    }
    fake::VerifyInput in = received(req, v);
    in.expectRegion = c.wantRegion;
    in.expectService = wantService;
    // The verifier's clock runs ten seconds ahead of the signer's, a difference it has to
    // tolerate.
    auto r = fake::verify(in, secrets("AKID/X", "sec"), at(kJan2 + 10));
    ASSERT_TRUE(r.ok()) << r.error().Message;
    // The key id contains the separator of the credential scope: in AKID/X/20260102/..., cutting
    // at the first slash would yield just AKID.
    EXPECT_EQ(r->accessKeyID, "AKID/X");
    bool hasToken = !std::string(c.token).empty();
    EXPECT_EQ(countHeader(req, "X-Vorn-Security-Token"), hasToken ? 1 : 0);
    // Signed names are sorted and the token's name comes last, so checking the end of the list is
    // enough. Without a token the header is neither sent nor signed.
    EXPECT_EQ(r->signedHeaders.ends_with(";x-vorn-security-token"), hasToken);
  }
}

// QueryEdges combines an empty segment, a name without a value, a repeated name and an escaped
// plus. BlankRegionKept shows that only an empty region is replaced by the default; a single blank
// is signed as given. UnicodeToken has non-ASCII blanks inside and at the end of the token.
INSTANTIATE_TEST_SUITE_P(
    Targets, SignerRoundTrip,
    ::testing::Values(
        SignCase{"NoPath", "https://h.test", "", "", "", "", "ap-northeast-1", "emporo"},
        SignCase{"EscapedSlash", "https://h.test/v1/a%2Fb/c%20d", "x", "", "", "", "ap-northeast-1",
                 "emporo"},
        SignCase{"QueryEdges", "https://h.test:8080/p?b=2&&a=1&c&a=%2B+x", "{}", "tok", "r-1",
                 "svc", "r-1", "svc"},
        SignCase{"BlankRegionKept", "https://h.test/p", "", "t  a\tb", " ", "", " ", "emporo"},
        SignCase{"UnicodeToken", "https://h.test/p", "", "a\u3000\u3000b\u00a0", "", "",
                 "ap-northeast-1", "emporo"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlainForm, SignsTheRequestsHostHeaderAndReplacesEarlierValues) {
  net::Request req{"GET", "https://h.test/p"};
  // The old values use other capitalisation on purpose: replacing them must ignore case, or the
  // request would carry two dates and two authorisations.
  req.Headers = {{"host", "front.test:9"}, {"x-vorn-date", "stale"}, {"AUTHORIZATION", "stale"}};
  VORNHMACSigner s{{"AK", "sec", ""},        "",     "", "emporo", Form::Plain,
                   [] { return at(kJan2); }, nullptr};
  s.sign(req, mustTarget(req.Url), "");
  EXPECT_EQ(countHeader(req, "X-Vorn-Date"), 1);
  EXPECT_EQ(countHeader(req, "Authorization"), 1);
  EXPECT_EQ(header(req, "X-Vorn-Date"), "20260102T030405Z");
  auto ok = fake::verify(received(req, fake::Variant::Plain), secrets("AK", "sec"), at(kJan2));
  EXPECT_TRUE(ok.ok()) << ok.error().Message;
  // Signed for front.test:9: the URL's host does not verify.
  auto in = received(req, fake::Variant::Plain);
  // Only the host changes, so the refusal below proves that the signature covers the Host header's
  // value.
  for (auto& h : in.headers)
    if (text::toLower(h.first) == "host") h.second = "h.test";
  auto bad = fake::verify(in, secrets("AK", "sec"), at(kJan2));
  ASSERT_FALSE(bad.ok());
  // Checks the reason too, since a refusal for a different cause would prove nothing about the
  // host.
  EXPECT_NE(bad.error().Message.find("signature does not match"), std::string::npos);
}

TEST(NonceForm, SameSecondGivesDifferentNoncesAndSignatures) {
  std::set<std::string> nonces, auths;
  // The clock is fixed, so both requests have the same date and scope and only the nonce can make
  // the signatures differ. With nullptr as the nonce source the signer still produces a fresh
  // nonce each time.
  for (int i = 0; i < 2; ++i) {
    net::Request req{"GET", "https://h.test/p"};
    VORNHMACSigner s{{"AK", "sec", ""},        "",     "", "fabrion", Form::Nonce,
                     [] { return at(kJan2); }, nullptr};
    s.sign(req, mustTarget(req.Url), "");
    nonces.insert(header(req, "X-Vorn-Nonce"));
    auths.insert(header(req, "Authorization"));
  }
  EXPECT_EQ(nonces.size(), 2u);
  EXPECT_EQ(auths.size(), 2u);
}

TEST(Nonce, HexOfSixteenRandomBytes) {
  // Byte i is set to i * 17, which is 0x00, 0x11 and so on up to 15 * 17 = 0xff. The expected text
  // therefore shows the byte order and that small bytes keep their leading zero.
  RandomSource counting{"test source", [](unsigned char* out, size_t n) {
                          for (size_t i = 0; i < n; ++i)
                            out[i] = static_cast<unsigned char>(i * 17);
                          return util::Status();
                        }};
  EXPECT_EQ(newNonce(counting), "00112233445566778899aabbccddeeff");
  std::string real = newNonce();
  // Random output can only be checked for its form: 16 bytes make 32 lower-case hex digits.
  EXPECT_EQ(real.size(), 32u);
  EXPECT_EQ(real.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(NonceDeathTest, FailingRandomSourceStopsBeforeAnythingIsSigned) {
  RandomSource broken{"test source", [](unsigned char*, size_t) -> util::Status {
                        return util::Error("entropy pool closed");
                      }};
  // EXPECT_EXIT runs the call in a child process, so the exit with code 2 doesn't end the test
  // program. The anchored pattern also rules out additional output on stderr.
  EXPECT_EXIT(newNonce(broken), ::testing::ExitedWithCode(2),
              "^client: test source unavailable, refusing to sign without a nonce: entropy pool "
              "closed\n$");
  // The signer never returns to its caller (exit 3 would mean it went on).
  auto signWithBrokenSource = [&] {
    net::Request req{"GET", "https://h.test/p"};
    // The broken source is reached through the signer's nonce callback, so the process ends inside
    // sign().
    VORNHMACSigner s{{"AK", "sec", ""},
                     "",
                     "",
                     "fabrion",
                     Form::Nonce,
                     nullptr,
                     [&] { return newNonce(broken); }};
    s.sign(req, Target{"h.test", "/p", ""}, "");
    std::exit(3);
  };
  EXPECT_EXIT(signWithBrokenSource(), ::testing::ExitedWithCode(2),
              "refusing to sign without a nonce");
}

TEST(Canonical, Timestamp) {
  EXPECT_EQ(formatTimestamp(at(kJan2)), "20260102T030405Z");
  EXPECT_EQ(formatTimestamp(at(0)), "19700101T000000Z");
}

TEST(Canonical, PlainQuery) {
  // The query is split at "&", sorted and joined again as raw text. "a=1&&b=2" has an empty
  // segment, which sorts first and leaves a leading "&". Upper case sorts before lower case, and a
  // query of blanks alone counts as empty.
  struct {
    const char* raw;
    const char* want;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"b=2&a=1", "a=1&b=2"},
      {"a=1&&b=2", "&a=1&b=2"},
      {"&b&a=", "&a=&b"},
      {"b=%41&a=x+y&A=1", "A=1&a=x+y&b=%41"},  // neither decoded nor re-encoded
  };
  for (const auto& c : cases) EXPECT_EQ(canonicalQuery(c.raw), c.want) << c.raw;
}

TEST(Canonical, IdentityQuery) {
  // Names and values are split at the first "=", decoded, sorted and encoded again, always with an
  // "=". Values sort as text, hence 1, 10, 2. Empty segments vanish, unlike in the plain form. In
  // "a=%zz&b%4=1&c=%41%2f" the bad value leaves "a=", the bad name leaves "=1", which sorts first,
  // and the last pair becomes "c=A%2F".
  struct {
    const char* raw;
    const char* want;
  } cases[] = {
      {"", ""},
      {" ", "%20="},  // blanks are not an empty query here
      {"q=a+b", "q=a%20b"},
      {"k=2&k=10&k=1", "k=1&k=10&k=2"},
      {"flag", "flag="},
      {"&&b=1&", "b=1"},
      {"a=%zz&b%4=1&c=%41%2f", "=1&a=&c=A%2F"},  // malformed escapes decode to ""
      {"x=1=2&%C3%A9=~", "x=1%3D2&%C3%A9=~"},    // sorted by decoded bytes
  };
  for (const auto& c : cases) EXPECT_EQ(identityCanonicalQuery(c.raw), c.want) << c.raw;
  // Letters, digits and "-._~" stay; any other byte becomes % and two upper-case hex digits, even
  // 0xff, which is not valid UTF-8.
  EXPECT_EQ(rfc3986Escape("Az09-._~ /+*\xff"), "Az09-._~%20%2F%2B%2A%FF");
}

TEST(Canonical, HeaderValueNormalisation) {
  // Both versions trim the ends, Unicode blanks included, and shrink inner runs of ordinary blanks
  // to one space. They differ inside the value: the plain form also treats a vertical tab and
  // U+00A0 as blanks, while the identity form keeps them. Mixing them up would change the
  // signature of such values.
  struct {
    const char* in;
    const char* plain;
    const char* identity;
  } cases[] = {
      {"  a  b\t\tc  ", "a b c", "a b c"}, {"a\vb", "a b", "a\vb"},
      {"a \u00a0 b", "a b", "a \u00a0 b"}, {"\u3000x\r\n y\u2028", "x y", "x y"},
      {"plain", "plain", "plain"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalizeHeaderValue(c.in), c.plain) << c.in;
    EXPECT_EQ(normalizeIdentityHeaderValue(c.in), c.identity) << c.in;
  }
}

TEST(Canonical, PathDecodingAndHeaderNames) {
  // In a path the plus sign is an ordinary character and stays, unlike in the identity query,
  // where it means a blank.
  EXPECT_EQ(*decodePath("/a%2Fb/c+d%20e"), "/a/b/c+d e");
  auto bad = decodePath("/a%zz");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Message, "invalid URL escape \"%zz\"");
  // A truncated escape is already refused while the URL is parsed, so no Target for it reaches a
  // signer. The message wraps the decoder's reason and quotes the whole URL.
  auto target = parseTarget("https://h.test/x%4");
  ASSERT_FALSE(target.ok());
  EXPECT_EQ(target.error().Message, "parse \"https://h.test/x%4\": invalid URL escape \"%4\"");

  EXPECT_EQ(canonicalHeaderName("x-vorn-content-sha256"), "X-Vorn-Content-Sha256");
  EXPECT_EQ(canonicalHeaderName("IDEMPOTENCY-KEY"), "Idempotency-Key");
  EXPECT_EQ(canonicalHeaderName("x-account-id"), "X-Account-Id");
  // A name with a blank is not a valid header name and is returned unchanged; the others get a
  // capital at the start and after each hyphen, with the rest in lower case.
  EXPECT_EQ(canonicalHeaderName("bad name"), "bad name");
}

}  // namespace
}  // namespace vorn::signing
