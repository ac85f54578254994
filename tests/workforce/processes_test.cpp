// Many processes sharing one credentials file: a burst of commands started
// together with one expiring workforce credential renews it exactly once.
// Each process is this test binary re-run on the probe below, renewing
// over HTTP against the fake platform, which counts the token requests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "auth/workforce/renew.h"
#include "credentials/store.h"
#include "fake/server.h"
#include "fake/workforce_platform.h"
#include "support/run.h"
#include "workforce/fakes.h"

namespace vorn::auth::workforce {
namespace {

// A secret store of one file per name in a directory, shared by processes.
class FileSecrets : public RenewalSecretStore {
 public:
  explicit FileSecrets(std::string dir) : dir_(std::move(dir)) {}
  util::Status deleteSecret(const std::string& name) override {
    std::filesystem::remove(dir_ + "/" + name);
    return {};
  }
  util::Result<std::string> get(const std::string& name) override {
    if (!std::filesystem::exists(dir_ + "/" + name)) return util::Error(kRenewalNotFound);
    return support::readFile(dir_ + "/" + name);
  }
  util::Status set(const std::string& name, const std::string& secret) override {
    support::writeFile(dir_ + "/" + name + ".tmp", secret);
    std::filesystem::rename(dir_ + "/" + name + ".tmp", dir_ + "/" + name);
    return {};
  }

 private:
  std::string dir_;
};

// Renews through the real HTTP transport against the fake platform whose
// base URL is in VORN_PROBE_API.
TEST(DISABLED_RenewProbe, Run) {
  const char* home = std::getenv("VORN_PROBE_HOME");
  const char* api = std::getenv("VORN_PROBE_API");
  if (!home || !api) GTEST_SKIP() << "only run by the process tests";
  const std::string h = home;
  credentials::Store store{h + "/credentials.json", nullptr};
  FileSecrets secrets(h + "/secrets");
  auto c = store.get("default");
  ASSERT_TRUE(c.ok());
  while (!std::filesystem::exists(h + "/go")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  auto r = ensureFreshWorkforceCredential(util::Deadline::in(std::chrono::seconds(45)),
                                          net::processClient(), api, store, secrets, *c);
  support::writeFile(h + "/result-" + std::to_string(getpid()),
                     r.ok() ? "ok " + r->AccessKeyID : "err " + r.error().Message);
}

TEST(RenewalAcrossProcesses, TwentyProcessesStartedTogetherRenewOnce) {
  fake::Server server;
  fake::WorkforcePlatform platform(server.url());
  server.setHandler(platform.handler());
  platform.seedRefreshToken("refresh-1");
  platform.setTokenDelayMs(200);  // a slow issuer widens the window the others wait in
  support::TempDir home;
  std::filesystem::create_directories(home.file("secrets"));
  credentials::Store store{home.file("credentials.json"), nullptr};
  auto expiring = workforceCredential("default", text::now().addSeconds(60));
  expiring.Issuer = platform.issuer();
  ASSERT_TRUE(store.save(expiring).ok());
  support::writeFile(home.file("secrets/default"), "refresh-1");

  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  exe[n > 0 ? n : 0] = 0;
  std::vector<std::thread> children;
  std::vector<int> statuses(20, -1);
  for (int i = 0; i < 20; ++i) {
    children.emplace_back([&, i] {
      support::RunOptions o;
      o.env["VORN_PROBE_HOME"] = home.path();
      o.env["VORN_PROBE_API"] = server.url();
      o.timeoutSeconds = 90;
      statuses[i] =
          support::runBinary(
              exe, {"--gtest_also_run_disabled_tests", "--gtest_filter=DISABLED_RenewProbe.Run"},
              home.path(), o)
              .status;
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  support::writeFile(home.file("go"), "");
  for (auto& t : children) t.join();

  int results = 0;
  for (const auto& e : std::filesystem::directory_iterator(home.path())) {
    std::string name = e.path().filename().string();
    if (name.rfind("result-", 0) != 0) continue;
    ++results;
    EXPECT_EQ(support::readFile(e.path().string()), "ok ASIAFAKE1");
  }
  EXPECT_EQ(results, 20);
  for (int st : statuses) EXPECT_EQ(st, 0);
  EXPECT_EQ(platform.tokenCalls(), 1);
  EXPECT_EQ(platform.refreshGrants(), 1);
  int sts = 0;
  for (const auto& req : server.requests())
    sts += req.path() == "/identity/v1/sts/get-session-token";
  EXPECT_EQ(sts, 1);
  EXPECT_EQ(support::readFile(home.file("secrets/default")), platform.currentRefreshToken());
  EXPECT_EQ(store.get("default")->AccessKeyID, "ASIAFAKE1");
}

}  // namespace
}  // namespace vorn::auth::workforce
