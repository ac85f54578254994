#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "auth/store.h"
#include "auth/workforce/lock.h"
#include "auth/workforce/renew.h"
#include "support/run.h"
#include "text/text.h"
#include "workforce/fakes.h"

namespace vorn::auth::workforce {
namespace {

using testing::FakePlatform;
using testing::MemorySecrets;
using testing::workforceCredential;

void setAge(const std::string& path, int seconds) {
  struct timespec ts[2];
  clock_gettime(CLOCK_REALTIME, &ts[0]);
  ts[0].tv_sec -= seconds;
  ts[1] = ts[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, 0), 0);
}

std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(RenewalLock, PathIsDerivedFromTheNameNextToTheCredentialsFile) {
  EXPECT_EQ(renewalLockPath("/h/vorn/credentials.json", "default"),
            "/h/vorn/.workforce-renew-37a8eec1ce19687d.lock");
  EXPECT_NE(renewalLockPath("/h/credentials.json", "a"),
            renewalLockPath("/h/credentials.json", "b"));
}

class LockTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::string creds() const { return dir.file("sub/vorn/credentials.json"); }
  std::string lock(const std::string& name = "default") const {
    return renewalLockPath(creds(), name);
  }
  Result<Credential> run(Deadline d, bool* ran, const std::string& name = "default") {
    return withCredentialLock(d, creds(), name, [&]() -> Result<Credential> {
      *ran = true;
      struct stat st;
      EXPECT_EQ(stat(lock(name).c_str(), &st), 0) << "held while the action runs";
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      return Error("action failed");
    });
  }
};

TEST_F(LockTest, CreatesDirectoryHoldsLockAndReleasesItAfterAFailure) {
  bool ran = false;
  auto r = run(Deadline::none(), &ran);
  EXPECT_TRUE(ran);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "action failed");
  EXPECT_TRUE(listDir(dir.file("sub/vorn")).empty());
  struct stat st;
  ASSERT_EQ(stat(dir.file("sub/vorn").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(LockTest, StaleLockIsTakenOverFreshOneIsWaitedFor) {
  std::filesystem::create_directories(dir.file("sub/vorn"));
  ASSERT_EQ(mkdir(lock().c_str(), 0700), 0);

  setAge(lock(), 119);
  bool ran = false;
  auto start = std::chrono::steady_clock::now();
  auto r = run(Deadline::in(std::chrono::milliseconds(350)), &ran);
  EXPECT_FALSE(ran);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "context deadline exceeded");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_TRUE(std::filesystem::exists(lock()));

  setAge(lock(), 121);  // left by a killed process two minutes ago
  r = run(Deadline::in(std::chrono::seconds(5)), &ran);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(listDir(dir.file("sub/vorn")).empty()) << "no lock or takeover leftovers";
}

TEST_F(LockTest, StaleLockJudgedByManyIsHeldByOneAtATime) {
  std::filesystem::create_directories(dir.file("sub/vorn"));
  ASSERT_EQ(mkdir(lock().c_str(), 0700), 0);
  setAge(lock(), 500);
  std::atomic<int> inside{0}, maxInside{0}, runs{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      auto r = withCredentialLock(Deadline::in(std::chrono::seconds(20)), creds(), "default",
                                  [&]() -> Result<Credential> {
                                    int now = ++inside;
                                    int m = maxInside.load();
                                    while (now > m && !maxInside.compare_exchange_weak(m, now)) {
                                    }
                                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                    --inside;
                                    ++runs;
                                    return Credential{};
                                  });
      EXPECT_TRUE(r.ok());
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(runs.load(), 8);
  EXPECT_EQ(maxInside.load(), 1);
  EXPECT_TRUE(listDir(dir.file("sub/vorn")).empty());
}

TEST_F(LockTest, DifferentNamesDoNotBlockEachOther) {
  bool inner = false;
  auto r = withCredentialLock(Deadline::in(std::chrono::seconds(1)), creds(), "a",
                              [&]() -> Result<Credential> {
                                auto r2 = run(Deadline::in(std::chrono::seconds(1)), &inner, "b");
                                return Credential{};
                              });
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(inner);
}

// ---- renewal ---------------------------------------------------------------

class RenewTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  Store store{dir.file("credentials.json"), nullptr};
  MemorySecrets secrets;
  FakePlatform platform;
  text::Instant now = text::Instant::fromUnix(1'800'000'000);
  RenewalOptions options{[this] { return now; }, {}};

  Credential saved(int64_t secondsLeft, const std::string& name = "default") {
    auto c = workforceCredential(name, now.addSeconds(secondsLeft));
    EXPECT_TRUE(store.Save(c).ok());
    return *store.Get(name);
  }
  Result<Credential> ensure(const Credential& c) {
    return EnsureFreshWorkforceCredential(Deadline::in(std::chrono::seconds(5)), platform.http,
                                          FakePlatform::kAPI, store, secrets, c, options);
  }
  Result<Credential> renew(const Credential& c) {
    return RenewWorkforceCredential(Deadline::in(std::chrono::seconds(5)), platform.http,
                                    FakePlatform::kAPI, store, secrets, c, options);
  }
};

TEST_F(RenewTest, RenewsOnlyWithinFiveMinutesOfExpiry) {
  secrets.Set("default", "refresh-1").ok();
  auto fresh = saved(301);
  auto r = ensure(fresh);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->AccessKeyID, "ASIAOLD");
  EXPECT_TRUE(platform.http.requests().empty());

  Credential user = fresh;
  user.Kind = "service-user";
  user.Expiration = now;
  ASSERT_TRUE(ensure(user).ok());
  EXPECT_TRUE(platform.http.requests().empty());
  auto refused = renew(user);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "credential is not a renewable workforce STS session");

  for (int left : {300, -50}) {
    auto c = saved(left);
    r = ensure(c);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_TRUE(text::startsWith(r->AccessKeyID, "ASIANEW")) << left;
  }
  EXPECT_EQ(platform.refreshes.load(), 2);
}

TEST_F(RenewTest, RenewalRotatesSecretAndReplacesOnlyTheSession) {
  secrets.Set("default", "refresh-1").ok();
  auto before = saved(10);
  auto r = renew(before);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(secrets.peek("default"), "refresh-2");
  EXPECT_EQ(platform.http.lines(),
            (std::vector<std::string>{std::string("GET ") + FakePlatform::kDiscovery,
                                      std::string("POST ") + FakePlatform::kToken,
                                      std::string("POST ") + FakePlatform::kSTS}));
  auto reqs = platform.http.requests();
  EXPECT_EQ(reqs[1].body, "client_id=vorn-cli&grant_type=refresh_token&refresh_token=refresh-1");
  EXPECT_EQ(reqs[2].body,
            R"({"account_id":"acct-1","duration_seconds":3600,"permission_set_id":"ps-1"})");
  EXPECT_EQ(reqs[2].headers[0].second, "Bearer oauth-access-1");

  auto after = *store.Get("default");
  EXPECT_EQ(after.AccessKeyID, "ASIANEW1");
  EXPECT_EQ(after.SecretAccessKey, "new-secret");
  EXPECT_EQ(after.SessionToken, "new-session");
  EXPECT_EQ(text::formatRFC3339(after.Expiration), "2030-01-01T00:00:00Z");
  for (auto field :
       {&Credential::Name, &Credential::Kind, &Credential::Profile, &Credential::AccountID,
        &Credential::PermissionSetID, &Credential::Realm, &Credential::Issuer}) {
    EXPECT_EQ(after.*field, before.*field);
  }
  EXPECT_EQ(after.DurationSeconds, before.DurationSeconds);
  EXPECT_EQ(after.CreatedAt, before.CreatedAt);
  std::string file = testing::readFile(store.path);
  EXPECT_EQ(file.find("oauth-access"), std::string::npos);
  EXPECT_EQ(file.find("refresh-"), std::string::npos);
}

TEST_F(RenewTest, InvalidGrantRemovesSecretAndNextRenewalAsksForLogin) {
  secrets.Set("default", "refresh-1").ok();
  auto c = saved(10);
  platform.http.clear("POST", FakePlatform::kToken);
  platform.http.on("POST", FakePlatform::kToken, 400, R"({"error":"invalid_grant"})");
  auto r = renew(c);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message,
            "workforce renewal was revoked, expired, or replayed; run `vorn auth workforce login` "
            "again");
  EXPECT_EQ(secrets.peek("default"), std::nullopt);
  r = renew(c);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message,
            "workforce renewal session is unavailable; run `vorn auth workforce login` again");
  EXPECT_EQ(store.Get("default")->AccessKeyID, "ASIAOLD");
}

TEST_F(RenewTest, STSFailureKeepsNewRefreshTokenAndOldSession) {
  secrets.Set("default", "refresh-1").ok();
  auto c = saved(10);
  platform.http.clear("POST", FakePlatform::kSTS);
  platform.http.on("POST", FakePlatform::kSTS, 503, "busy");
  auto r = renew(c);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "workforce STS issuance failed: HTTP 503: busy");
  EXPECT_EQ(secrets.peek("default"), "refresh-2");
  EXPECT_EQ(store.Get("default")->AccessKeyID, "ASIAOLD");

  platform.http.clear("POST", FakePlatform::kSTS);
  platform.stsIssues();
  r = renew(c);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(platform.http.requests()[4].body,
            "client_id=vorn-cli&grant_type=refresh_token&refresh_token=refresh-2");
  EXPECT_EQ(secrets.peek("default"), "refresh-3");
  EXPECT_EQ(store.Get("default")->AccessKeyID, "ASIANEW1");
}

// RFC 6749 section 6 lets an issuer answer a refresh without a new refresh
// token: the one presented stays valid and nothing needs storing.
TEST_F(RenewTest, IssuerThatDoesNotRotateKeepsTheStoredRefreshToken) {
  secrets.Set("default", "refresh-1").ok();
  platform.refreshKeeps();
  secrets.failSet = true;  // a write would fail the renewal
  auto r = renew(saved(10));
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->AccessKeyID, "ASIANEW1");
  EXPECT_EQ(store.Get("default")->AccessKeyID, "ASIANEW1");
  EXPECT_EQ(secrets.peek("default"), "refresh-1");
  r = renew(*store.Get("default"));
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(platform.http.requests()[4].body,
            "client_id=vorn-cli&grant_type=refresh_token&refresh_token=refresh-1");

  // Without an access token the answer is still refused, and the secret stays.
  platform.http.clear("POST", FakePlatform::kToken);
  platform.http.on("POST", FakePlatform::kToken, 200, R"({"refresh_token":"refresh-9"})");
  r = renew(*store.Get("default"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message,
            "OAuth response did not include renewable access and refresh tokens");
  EXPECT_EQ(secrets.peek("default"), "refresh-1");
  EXPECT_EQ(store.Get("default")->AccessKeyID, "ASIANEW2");
}

TEST_F(RenewTest, FailuresBeforeTheSessionLeaveEverythingInPlace) {
  auto c = saved(10);
  auto r = renew(c);  // no secret at all
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message,
            "workforce renewal session is unavailable; run `vorn auth workforce login` again");
  EXPECT_TRUE(platform.http.requests().empty());

  secrets.Set("default", "refresh-1").ok();
  platform.http.clear("POST", FakePlatform::kToken);
  platform.http.on("POST", FakePlatform::kToken, 500, "");
  r = renew(c);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "OAuth request failed: http_500");
  EXPECT_EQ(secrets.peek("default"), "refresh-1");

  platform.http.clear("POST", FakePlatform::kToken);
  platform.refreshRotates();
  secrets.failSet = true;
  r = renew(c);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message,
            "store rotated workforce renewal secret: secret store: no Secret Service");
  EXPECT_EQ(platform.sessions.load(), 0);

  auto missing = renew(workforceCredential("ghost", now));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "credential \"ghost\" not found");
}

TEST_F(RenewTest, WaiterFindsTheCredentialRenewedByAnotherProcess) {
  secrets.Set("default", "refresh-1").ok();
  auto stale = saved(10);
  saved(3600);  // another process renewed it meanwhile
  auto r = ensure(stale);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->Expiration, now.addSeconds(3600));
  EXPECT_TRUE(platform.http.requests().empty());
}

TEST_F(RenewTest, TwentyConcurrentCallersRenewExactlyOnce) {
  secrets.Set("default", "refresh-1").ok();
  auto c = saved(60);
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 20; ++i) {
    threads.emplace_back([&] {
      auto r = ensure(c);
      if (r.ok() && r->AccessKeyID == "ASIANEW1") ++ok;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 20);
  EXPECT_EQ(platform.refreshes.load(), 1);
  EXPECT_EQ(platform.sessions.load(), 1);
}

}  // namespace
}  // namespace vorn::auth::workforce
