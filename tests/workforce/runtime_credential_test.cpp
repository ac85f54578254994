/*
 * Takes one workforce credential near its expiry through prepareRuntimeCredential three times:
 * refused in CI, failed for want of a stored refresh secret, then renewed. The steps share the
 * store, the secrets, the environment map and `c`, so their order matters.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "auth/workforce/runtime_credential.h"
#include "support/run.h"
#include "workforce/fakes.h"

namespace vorn::auth::workforce {
namespace {

TEST(PrepareRuntimeCredential, RefusesInCIRenewsNearExpiryAndReportsFailure) {
  support::TempDir dir;
  credentials::Store store{dir.file("credentials.json"), nullptr};
  MemorySecrets secrets;
  FakePlatform platform;
  const text::Instant now = text::Instant::fromUnix(1'800'000'000);
  RenewalOptions options{[&] { return now; }, {}};
  // By the fixed clock 100 seconds remain, near enough to expiry that the last call below renews.
  auto expiring = workforceCredential("default", now.addSeconds(100));
  ASSERT_TRUE(store.save(expiring).ok());
  std::map<std::string, std::string> env;
  // The pointer stays valid only while the entry in `env` is neither changed nor erased.
  auto getenv = [&](const char* n) -> const char* {
    auto it = env.find(n);
    return it == env.end() ? nullptr : it->second.c_str();
  };
  // The exit status and message the command would give.
  auto prepare = [&](credentials::Credential& c, std::string& err) {
    util::Status st = prepareRuntimeCredential(c, FakePlatform::kAPI, store, platform.http, secrets,
                                               getenv, options);
    err = st.ok() ? "" : st.error().Message;
    // A Config error gives 2 and any other error 1, which tells the CI refusal from a failed
    // renewal.
    return st.ok() ? 0 : st.error().is(util::ErrorKind::Config) ? 2 : 1;
  };

  std::string err;
  credentials::Credential c = expiring;
  env["CI"] = "true";
  EXPECT_EQ(prepare(c, err), 2);
  EXPECT_EQ(err,
            "workforce renewal credentials are not accepted in CI; use workload identity "
            "federation");
  // The refusal comes before any request is sent.
  EXPECT_TRUE(platform.http.requests().empty());

  credentials::Credential user;
  user.Kind = "service-user";
  EXPECT_EQ(prepare(user, err), 0) << "other kinds pass, CI or not";
  env.clear();

  EXPECT_EQ(prepare(c, err), 1);
  EXPECT_EQ(err,
            "workforce session renewal failed: workforce renewal session is unavailable; "
            "run `vorn auth workforce login` again");
  // A failed renewal leaves the caller's credential on its old key.
  EXPECT_EQ(c.AccessKeyID, "ASIAOLD");

  ASSERT_TRUE(secrets.set("default", "refresh-1").ok());
  EXPECT_EQ(prepare(c, err), 0) << err;
  EXPECT_EQ(c.AccessKeyID, "ASIANEW1");
  // The renewed key must reach the store too, not just `c`.
  EXPECT_EQ(store.get("default")->AccessKeyID, "ASIANEW1");
}

}  // namespace
}  // namespace vorn::auth::workforce
