// The fake platform's verifier must accept a signature computed outside this
// code base, refuse every tampered or incomplete request, say what was wrong,
// and never show the secret or the session token.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fake/verify.h"

namespace vorn::fake {
namespace {

// The same instant as the X-Vorn-Date header in good(). kNow is derived from it, so the constant
// and the header must change together.
constexpr int64_t kStamp = 1767323045;  // 2026-01-02T03:04:05Z
constexpr const char* kSecret = "SECRET-k3y";
constexpr const char* kToken = "TOKEN-s3ss10n";

// Knows a single key id. For another id it returns nullopt, which is how the UnknownKey case
// reaches its complaint.
std::optional<std::string> lookup(std::string_view id) {
  if (id == "AKID") return std::string(kSecret);
  return std::nullopt;
}

// Signature computed in a shell (helpers as in signing_test.cpp):
//   H=$(printf '{}' | sha256sum | cut -c1-64)
//   printf 'POST\n/fabrion/v1/devices/a/b\nx=1\nhost:h.test\nx-vorn-content-sha256:%s\n
//   x-vorn-date:20260102T030405Z\nx-vorn-nonce:00112233445566778899aabbccddeeff\n
//   x-vorn-security-token:TOKEN-s3ss10n\n\nhost;x-vorn-content-sha256;x-vorn-date;
//   x-vorn-nonce;x-vorn-security-token\n%s' $H $H > v.txt
//   openssl dgst -sha256 -mac HMAC -macopt hexkey:$(key SECRET-k3y 20260102 ap-northeast-1 fabrion)
//   v.txt
VerifyInput good() {
  // Builds a fresh valid request, so a test can spoil its own copy. The signature covers the
  // method, path, query, body hash and the headers listed in SignedHeaders; changing one of those
  // here means computing Signature again with the recipe above.
  VerifyInput in;
  in.method = "POST";
  in.target = "/fabrion/v1/devices/a%2Fb?x=1";
  in.body = "{}";
  in.variant = Variant::Nonce;
  // Order matters: X-Vorn-Date must stay at index 1 and Authorization last, because tests reach
  // them through headers[1] and headers.back().
  in.headers = {
      {"Host", "h.test"},
      {"X-Vorn-Date", "20260102T030405Z"},
      {"X-Vorn-Content-Sha256", "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a"},
      {"X-Vorn-Nonce", "00112233445566778899aabbccddeeff"},
      {"X-Vorn-Security-Token", kToken},
      {"Authorization",
       "VORN-HMAC-SHA256 Credential=AKID/20260102/ap-northeast-1/fabrion/vorn4_request, "
       "SignedHeaders=host;x-vorn-content-sha256;x-vorn-date;x-vorn-nonce;x-vorn-security-token, "
       "Signature=e9499d4bc82c709cd132916e9b2122968b5093e4c2779740fb80739fc5d34ec3"},
  };
  return in;
}

// Matches the name exactly, case included. An absent name changes nothing, so a misspelt one would
// leave the request valid and make the refusal test fail.
void set(VerifyInput& in, const std::string& name, const std::string& value) {
  for (auto& h : in.headers)
    if (h.first == name) h.second = value;
}

// Uses the same exact-case match as set() and removes every header of that name.
void drop(VerifyInput& in, const std::string& name) {
  std::erase_if(in.headers, [&](const auto& h) { return h.first == name; });
}

// One minute after the signed date: within the default skew limit, since the untouched request
// must pass, yet beyond the 30 seconds that the Stale case allows.
const text::Instant kNow = text::Instant::fromUnix(kStamp + 60);

TEST(Verifier, AcceptsTheShellComputedSignature) {
  VerifyInput in = good();
  in.expectRegion = "ap-northeast-1";
  in.expectService = "fabrion";
  auto r = verify(in, lookup, kNow);
  // Stops the test on failure, because the lines below read the result's value.
  ASSERT_TRUE(r.ok()) << r.error().Message;
  EXPECT_EQ(r->accessKeyID, "AKID");
  EXPECT_EQ(r->date, "20260102");
  // Header names in any case, a proxy's absolute target and a token with
  // padding (normalised before signing) still verify.
  in.headers[1].first = "x-vorn-date";
  // The signature is unchanged, so this passes only if scheme and host are left out of the path
  // that is checked.
  in.target = "https://h.test/fabrion/v1/devices/a%2Fb?x=1";
  set(in, "X-Vorn-Security-Token", "  TOKEN-s3ss10n ");
  EXPECT_TRUE(verify(in, lookup, kNow).ok());
}

TEST(Verifier, RefusesAReplayedNonce) {
  std::set<std::string> seen;
  VerifyInput in = good();
  // Both calls share this set: the first must record the nonce for the second, identical request
  // to be refused. Without a set a nonce can be reused, as the test above does.
  in.seenNonces = &seen;
  ASSERT_TRUE(verify(in, lookup, kNow).ok());
  auto again = verify(in, lookup, kNow);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().Message,
            "signature check: X-VORN-Nonce \"00112233445566778899aabbccddeeff\" replayed");
}

// One way to spoil a good request. The name also becomes the test's suffix, so it must be unique
// and made of letters, digits or underscores.
struct Tamper {
  const char* name;
  std::function<void(VerifyInput&)> change;
  const char* complaint;  // part of the message
};

class VerifierRefuses : public ::testing::TestWithParam<Tamper> {};

// Applies a single change to a request known to verify, so the refusal can be traced to it. The
// complaint pins the reason, not just the failure.
TEST_P(VerifierRefuses, SaysWhatDidNotMatch) {
  VerifyInput in = good();
  GetParam().change(in);
  auto r = verify(in, lookup, kNow);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().Message.find(GetParam().complaint), std::string::npos) << r.error().Message;
  EXPECT_EQ(r.error().Message.find(kSecret), std::string::npos);
  EXPECT_EQ(r.error().Message.find(kToken), std::string::npos);
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in Tamper's namespace.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const Tamper& t, std::ostream* os) {
  *os << t.name;
}

// Some cases break two rules, and the complaint fixes which is reported. DateMismatch moves the
// header to 20260103 while the scope stays at 20260102; that is also 86340 seconds from kNow, yet
// the scope date must be named. TwoDates adds a lower-case name, so duplicates have to be counted
// without regard to case.
INSTANTIATE_TEST_SUITE_P(
    Cases, VerifierRefuses,
    ::testing::Values(
        Tamper{"Body", [](auto& in) { in.body = "{ }"; }, "body hashes to"},
        Tamper{"Path", [](auto& in) { in.target = "/fabrion/v1/devices/a%2Fc?x=1"; },
               "signature does not match"},
        Tamper{"Query", [](auto& in) { in.target += "&y=2"; }, "signature does not match"},
        Tamper{"Method", [](auto& in) { in.method = "PUT"; }, "signature does not match"},
        Tamper{"Host", [](auto& in) { set(in, "Host", "h.test:443"); }, "signature does not match"},
        Tamper{"Token", [](auto& in) { set(in, "X-Vorn-Security-Token", "TOKEN-other"); },
               "x-vorn-security-token:<redacted>"},
        Tamper{"TokenDropped", [](auto& in) { drop(in, "X-Vorn-Security-Token"); },
               "SignedHeaders"},
        Tamper{"NonceDropped", [](auto& in) { drop(in, "X-Vorn-Nonce"); }, "was not sent"},
        Tamper{"NonceNotHex", [](auto& in) { set(in, "X-Vorn-Nonce", std::string(32, 'G')); },
               "32 lowercase hex"},
        Tamper{"PlainExpected", [](auto& in) { in.variant = Variant::Plain; },
               "X-VORN-Nonce sent in the plain form"},
        Tamper{"UnknownKey",
               [](auto& in) {
                 // Authorization is the last header, and the first AKID in it is the credential's
                 // key id. The replacement has the same length, so the header still parses.
                 std::string& a = in.headers.back().second;
                 a.replace(a.find("AKID"), 4, "AKIX");
               },
               "unknown access key id \"AKIX\""},
        Tamper{"WrongService", [](auto& in) { in.expectService = "emporo"; },
               "scope service \"fabrion\", want \"emporo\""},
        Tamper{"Stale", [](auto& in) { in.maxSkewSeconds = 30; }, "seconds away"},
        Tamper{"DateMismatch", [](auto& in) { set(in, "X-Vorn-Date", "20260103T030405Z"); },
               "scope date"},
        Tamper{"BadDate", [](auto& in) { set(in, "X-Vorn-Date", "2026-01-02T03:04"); },
               "not YYYYMMDDTHHMMSSZ"},
        Tamper{"TwoDates", [](auto& in) { in.headers.emplace_back("x-vorn-date", "x"); },
               "more than once"},
        Tamper{"NoAuthorization", [](auto& in) { drop(in, "Authorization"); },
               "no Authorization header"},
        Tamper{"OtherAlgorithm", [](auto& in) { in.headers.back().second.replace(0, 4, "AWS4"); },
               "malformed Authorization"},
        Tamper{"Signature",
               [](auto& in) {
                 std::string& a = in.headers.back().second;
                 // Always picks a different hex digit: the valid signature ends in 3, so it
                 // becomes 4. Length and alphabet stay right, which leaves the comparison itself
                 // to fail.
                 a.back() = a.back() == '3' ? '4' : '3';
               },
               "signature does not match"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorn::fake
