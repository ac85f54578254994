// The session a batch's workers share, renewed while they all ask for it at
// once: a stored workforce session due for renewal, its refresh token in the
// file secret store, the issuer and the identity service scripted.
#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "app/batch.h"
#include "auth/workforce/file_secrets.h"
#include "fake/env.h"
#include "support/run.h"
#include "workforce/fakes.h"

namespace vorn::app {
namespace {

using auth::workforce::FakePlatform;

constexpr int kThreads = 8;

// A worker's own client: the platform answers, and the client notes which
// worker sent what.
class WorkerHttp : public net::HttpClient {
 public:
  WorkerHttp(net::HttpClient& platform, int worker, std::mutex& mu, std::vector<int>& senders)
      : platform_(platform), worker_(worker), mu_(mu), senders_(senders) {}
  util::Result<net::Response> send(const net::Request& req, util::Deadline deadline) override {
    {
      std::lock_guard<std::mutex> l(mu_);
      senders_.push_back(worker_);
    }
    return platform_.send(req, deadline);
  }

 private:
  net::HttpClient& platform_;
  int worker_;
  std::mutex& mu_;
  std::vector<int>& senders_;
};

TEST(BatchSession, OneWorkerRenewsADueWorkforceSessionWhileTheOthersWait) {
  support::TempDir dir;
  fake::EnvGuard env{{"VORN_CLI_HOME", dir.file("home")},
                     {"VORN_SECRET_STORE", "file"},
                     {"CI", std::nullopt},
                     {"GITHUB_ACTIONS", std::nullopt}};
  const std::string failed =
      "workforce session renewal failed: workforce renewal was revoked, expired, or replayed; "
      "run `vorn auth workforce login` again";
  struct Case {
    std::string name;
    bool issuerRefuses;  // the refresh grant answers invalid_grant
  } cases[] = {{"renewed", false}, {"refused", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = credentials::defaultStore();
    ASSERT_TRUE(store.ok()) << store.error().Message;
    const std::string secretsPath = auth::workforce::renewalSecretsPath(store->Path);
    auth::workforce::FileSecretStore secrets(secretsPath);
    // Due: within the renewal window, not yet ended.
    ASSERT_TRUE(
        store->save(auth::workforce::workforceCredential("default", text::now().addSeconds(100)))
            .ok());
    ASSERT_TRUE(secrets.set("default", "refresh-1").ok());

    FakePlatform platform;
    if (c.issuerRefuses) {
      platform.http.clear("POST", FakePlatform::kToken);
      platform.http.on("POST", FakePlatform::kToken, 400, R"({"error":"invalid_grant"})");
    }
    Session s;
    s.Record = *store->get("default");
    s.Runtime.Credential = runtimeCredential(s.Record);
    s.CredentialName = "default";
    s.ProfileName = "prod";
    s.Store = *store;
    s.RenewalBaseURL = FakePlatform::kAPI;
    SharedSession shared(std::move(s));

    std::mutex mu;
    std::vector<int> senders;
    std::vector<util::Result<std::shared_ptr<const Session>>> got(kThreads,
                                                                  util::Error("not asked"));
    {
      std::latch start(kThreads);
      std::vector<std::thread> workers;
      for (int i = 0; i < kThreads; ++i) {
        workers.emplace_back([&, i] {
          WorkerHttp http(platform.http, i, mu, senders);
          start.arrive_and_wait();
          got[i] = shared.current(http);
        });
      }
      for (auto& w : workers) w.join();
    }

    // One renewal, sent by one worker through its own client.
    if (c.issuerRefuses) {
      EXPECT_EQ(platform.http.lines(),
                (std::vector<std::string>{"GET " + std::string(FakePlatform::kDiscovery),
                                          "POST " + std::string(FakePlatform::kToken)}));
    } else {
      EXPECT_EQ(platform.http.lines(),
                (std::vector<std::string>{"GET " + std::string(FakePlatform::kDiscovery),
                                          "POST " + std::string(FakePlatform::kToken),
                                          "POST " + std::string(FakePlatform::kSTS)}));
    }
    EXPECT_EQ(platform.refreshes.load(), c.issuerRefuses ? 0 : 1);
    EXPECT_EQ(platform.sessions.load(), c.issuerRefuses ? 0 : 1);
    EXPECT_EQ(std::set<int>(senders.begin(), senders.end()).size(), 1u);

    auto stored = store->get("default");
    ASSERT_TRUE(stored.ok()) << stored.error().Message;
    if (c.issuerRefuses) {
      // Every worker has the one failure; the record stays as it was and the
      // dead refresh token is gone.
      for (const auto& r : got) {
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().Message, failed);
      }
      EXPECT_EQ(stored->AccessKeyID, "ASIAOLD");
      EXPECT_TRUE(secrets.get("default").error().is(util::ErrorKind::NotFound));
      continue;
    }
    // Every worker has the one renewed session.
    for (const auto& r : got) {
      ASSERT_TRUE(r.ok()) << r.error().Message;
      EXPECT_EQ(r->get(), got[0]->get());
      EXPECT_EQ((*r)->Record.AccessKeyID, "ASIANEW1");
      EXPECT_EQ((*r)->Runtime.Credential.AccessKeyID, "ASIANEW1");
      EXPECT_EQ((*r)->Runtime.Credential.SessionToken, "new-session");
    }
    EXPECT_EQ(stored->AccessKeyID, "ASIANEW1");
    EXPECT_EQ(stored->SecretAccessKey, "new-secret");
    EXPECT_EQ(stored->SessionToken, "new-session");
    EXPECT_EQ(text::formatRFC3339Seconds(stored->Expiration), "2030-01-01T00:00:00Z");
    EXPECT_EQ(*secrets.get("default"), "refresh-2");
    // Renewed, it is not due: asking again sends nothing.
    auto again = shared.current(platform.http);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->get(), got[0]->get());
    EXPECT_EQ(platform.http.requests().size(), 3u);
  }
}

}  // namespace
}  // namespace vorn::app
