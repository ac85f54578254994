// The fake platform itself: it must refuse what a real gateway refuses, or a
// passing tier test would prove nothing; and the workload path through the
// binary (token exchange, role assumption, the minted key signing a tier
// call).
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>
#include <vector>

#include "e2e/tier_support.h"
#include "fake/platform.h"
#include "net/http.h"
#include "support/run.h"
#include "support/tier_client.h"
#include "tiers/vellumark/module.h"

namespace vorn::e2e {
namespace {

using support::Cli;
using support::RunResult;

// One row of the key table below. `detailStart` is compared only as a prefix, so an empty one on a
// refused row still demands the 401 signature answer but leaves its detail open.
struct Attempt {
  const char* why;
  std::string keyID, secret, sessionToken;
  bool accepted;
  std::string detailStart;  // start of the 401 detail
};

TEST(FakePlatform, AcceptsOnlyKnownKeysWithTheirSecretAndToken) {
  support::TempDir dir;
  // The comment and the blank line must not keep the third line from loading: the first row signs
  // with that key.
  support::writeFile(dir.file("keys"), "# demo keys\n\nAKIDFILE0001:file-secret\n");
  fake::Platform platform;
  ASSERT_TRUE(platform.addKeysFile(dir.file("keys")));
  platform.addKey("ASIAFAKE0002", "temp-secret", "the-token");
  const std::vector<Attempt> attempts = {
      {"key from the file", "AKIDFILE0001", "file-secret", "", true, ""},
      {"wrong secret", "AKIDFILE0001", "not-the-secret", "", false, "signature check"},
      {"unknown key", "AKIDNOBODY", "file-secret", "", false, ""},
      {"temporary key with its token", "ASIAFAKE0002", "temp-secret", "the-token", true, ""},
      {"temporary key, another token", "ASIAFAKE0002", "temp-secret", "other-token", false,
       "X-VORN-Security-Token does not match"},
  };
  // One HTTP client serves all rows. Each tier client gets only the raw pointer, so this owner has
  // to outlive the loop.
  auto http = net::newHttpClient();
  for (const auto& a : attempts) {
    SCOPED_TRACE(a.why);
    // Forgets the previous row's request, so that `seen()` holds exactly this one. The keys were
    // added once, before the loop, and later rows still depend on them.
    platform.clear();
    support::TierClient<tiers::vellumark::kTier> c;
    c.BaseURL = platform.url();
    c.AccessKeyID = a.keyID;
    c.SecretAccessKey = a.secret;
    c.SessionToken = a.sessionToken;
    c.HTTP = http.get();
    auto r = c.Do(util::Deadline::in(std::chrono::seconds(10)), "GET", "/provisioning/v1/things/t1",
                  std::nullopt, std::nullopt);
    auto seen = platform.seen();
    // Guards the `seen[0]` below, and shows that a refused call is sent once and not retried.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].verified, a.accepted) << seen[0].detail;
    if (a.accepted) {
      ASSERT_TRUE(r.ok()) << r.error().Message;
      auto echo = boost::json::parse(*r).as_object();
      EXPECT_EQ(echo.at("access_key_id"), a.keyID.c_str());
      EXPECT_EQ(echo.at("variant"), "nonce");
      EXPECT_EQ(echo.at("path"), "/provisioning/v1/things/t1");
      continue;
    }
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().Status, 401);
    // `rfind(prefix, 0) == 0` means "starts with". For the wrong secret the message must begin
    // with the 401 body up to `"detail":"signature check`; for the unknown key the prefix ends at
    // the opening quote of the detail.
    EXPECT_EQ(r.error().Message.rfind(
                  "vellumark request failed: HTTP 401: {\"error\":\"signature\",\"detail\":\"" +
                      a.detailStart,
                  0),
              0u)
        << r.error().Message;
    // Looks for the secrets the row sent and also for those the platform holds: the row with
    // `other-token` must not reveal `the-token` either.
    for (const std::string& secret : {a.secret, a.sessionToken, std::string("file-secret"),
                                      std::string("temp-secret"), std::string("the-token")}) {
      // An empty string is found at position 0, so without this test each refused row that has no
      // session token would fail.
      if (!secret.empty()) {
        EXPECT_EQ(r.error().Message.find(secret), std::string::npos);
      }
    }
  }
}

// A missing key or a value that is not a string throws, which fails the calling test instead of
// yielding an empty string.
std::string jsonField(const std::string& doc, const char* key) {
  auto v = boost::json::parse(doc).as_object();
  return std::string(v.at(key).as_string());
}

// The machine path: an external JWT becomes a workload token, the workload
// token an ASIA credential, and the stored ASIA credential signs tier calls.
TEST(FakePlatform, WorkloadPathEndsInASigningCredential) {
  fake::Platform platform;
  // The same `Cli` runs each step, because the last command reads the credential that `configure`
  // stored.
  Cli cli;
  RunResult token = cli.run({"sts", "exchange-token", "--subject-token", "eyJ.e2e.jwt",
                             "--audience", "workload-sts", "--api-base-url", platform.url()});
  ASSERT_EQ(token.status, 0) << token.err;
  // Drops the line end after the token; without a newline `find` gives `npos` and the whole output
  // is kept.
  std::string workload = std::string(token.out.substr(0, token.out.find('\n')));
  ASSERT_EQ(workload.rfind("wlt-", 0), 0u) << token.out;

  // A token the platform did not issue must fail, or the success of the next step would not show
  // that the exchanged token mattered.
  RunResult refused =
      cli.run({"sts", "assume-role", "--token", "not-issued-here", "--role-vrn", "vrn:1:iam:role/r",
               "--role-session-name", "s", "--api-base-url", platform.url()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err.rfind("vorn sts assume-role: assume-role refused with 401 (", 0), 0u)
      << refused.err;

  RunResult role = cli.run({"sts", "assume-role", "--token", workload, "--role-vrn",
                            "vrn:123456789012:iam:role/deployer", "--role-session-name", "e2e",
                            "--api-base-url", platform.url(), "--json"});
  ASSERT_EQ(role.status, 0) << role.err;
  std::string id = jsonField(role.out, "access_key_id");
  EXPECT_EQ(id.rfind("ASIA", 0), 0u);
  RunResult saved = cli.run({"configure", "--name", "ci", "--account-id",
                             jsonField(role.out, "account_id"), "--access-key-id", id,
                             "--secret-access-key", jsonField(role.out, "secret_access_key"),
                             "--session-token", jsonField(role.out, "session_token"),
                             "--expiration", jsonField(role.out, "expiration")});
  ASSERT_EQ(saved.status, 0) << saved.err;

  // Needs runtime resolution to load the stored credential.
  platform.clear();
  // Only the name `ci` is given here, so the key, secret and session token all have to come from
  // the store.
  RunResult call = cli.run({"provisioning", "things-get", "--thing", "t1", "--auth", "ci",
                            "--api-base-url", platform.url()});
  EXPECT_EQ(call.status, 0) << call.err;
  auto seen = platform.seen();
  ASSERT_EQ(seen.size(), 1u);
  // The test never registers this key with `addKey`; the platform can verify it only because it
  // minted it in the assume-role step.
  EXPECT_TRUE(seen[0].verified) << seen[0].detail;
  EXPECT_EQ(seen[0].scope.accessKeyID, id);
  EXPECT_EQ(call.out.find(jsonField(role.out, "secret_access_key")), std::string::npos);
  EXPECT_EQ(call.err.find(jsonField(role.out, "session_token")), std::string::npos);
}

}  // namespace
}  // namespace vorn::e2e
