// Many processes sharing one credentials file: a burst of commands started
// together with one expiring workforce credential renews it exactly once.
// Each process is this test binary re-run on the probe below.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "auth/store.h"
#include "auth/workforce/renew.h"
#include "support/run.h"
#include "workforce/fakes.h"

namespace vorn::auth::workforce {
namespace {

using testing::FakePlatform;

// A secret store of one file per name in a directory, shared by processes.
class FileSecrets : public RenewalSecretStore {
 public:
  explicit FileSecrets(std::string dir) : dir_(std::move(dir)) {}
  Status Delete(const std::string& name) override {
    std::filesystem::remove(dir_ + "/" + name);
    return Status::Ok();
  }
  Result<std::string> Get(const std::string& name) override {
    if (!std::filesystem::exists(dir_ + "/" + name)) return Error(kRenewalNotFound);
    return testing::readFile(dir_ + "/" + name);
  }
  Status Set(const std::string& name, const std::string& secret) override {
    testing::writeFile(dir_ + "/" + name + ".tmp", secret);
    std::filesystem::rename(dir_ + "/" + name + ".tmp", dir_ + "/" + name);
    return Status::Ok();
  }

 private:
  std::string dir_;
};

// Appends one line per platform call to a log shared by all processes.
void logCall(const std::string& path, const std::string& line) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  std::string l = line + "\n";
  if (fd >= 0) {
    (void)!write(fd, l.data(), l.size());
    close(fd);
  }
}

TEST(DISABLED_RenewProbe, Run) {
  const char* home = std::getenv("VORN_PROBE_HOME");
  if (!home) GTEST_SKIP() << "only run by the process tests";
  const std::string h = home;
  FakePlatform platform;
  platform.http.clear("POST", FakePlatform::kToken);
  platform.http.onCall("POST", FakePlatform::kToken, [&](const net::Request& req) {
    logCall(h + "/calls", "token " + req.body);
    // A slow issuer widens the window in which the others wait for the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    net::Response r;
    r.status = 200;
    r.body = R"({"access_token":"A","refresh_token":"refresh-2"})";
    return Result<net::Response>(r);
  });
  platform.http.clear("POST", FakePlatform::kSTS);
  platform.http.onCall("POST", FakePlatform::kSTS, [&](const net::Request&) {
    logCall(h + "/calls", "sts");
    net::Response r;
    r.status = 200;
    r.body = R"({"access_key_id":"ASIARENEWED","secret_key":"s","session_token":"t",)"
             R"("expiration":"2099-01-01T00:00:00Z","duration_seconds":3600})";
    return Result<net::Response>(r);
  });
  Store store{h + "/credentials.json", nullptr};
  FileSecrets secrets(h + "/secrets");
  auto c = store.Get("default");
  ASSERT_TRUE(c.ok());
  while (!std::filesystem::exists(h + "/go")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  auto r = EnsureFreshWorkforceCredential(Deadline::in(std::chrono::seconds(45)), platform.http,
                                          FakePlatform::kAPI, store, secrets, *c);
  testing::writeFile(h + "/result-" + std::to_string(getpid()),
                     r.ok() ? "ok " + r->AccessKeyID : "err " + r.error().message);
}

TEST(RenewalAcrossProcesses, TwentyProcessesStartedTogetherRenewOnce) {
  testing::TempDir home;
  std::filesystem::create_directories(home.file("secrets"));
  Store store{home.file("credentials.json"), nullptr};
  ASSERT_TRUE(store.Save(testing::workforceCredential("default", text::now().addSeconds(60))).ok());
  testing::writeFile(home.file("secrets/default"), "refresh-1");

  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  exe[n > 0 ? n : 0] = 0;
  std::vector<std::thread> children;
  std::vector<int> statuses(20, -1);
  for (int i = 0; i < 20; ++i) {
    children.emplace_back([&, i] {
      testing::RunOptions o;
      o.env["VORN_PROBE_HOME"] = home.path();
      o.timeoutSeconds = 90;
      statuses[i] =
          testing::runBinary(
              exe, {"--gtest_also_run_disabled_tests", "--gtest_filter=DISABLED_RenewProbe.Run"},
              home.path(), o)
              .status;
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  testing::writeFile(home.file("go"), "");
  for (auto& t : children) t.join();

  int results = 0;
  for (const auto& e : std::filesystem::directory_iterator(home.path())) {
    std::string name = e.path().filename().string();
    if (name.rfind("result-", 0) != 0) continue;
    ++results;
    EXPECT_EQ(testing::readFile(e.path().string()), "ok ASIARENEWED");
  }
  EXPECT_EQ(results, 20);
  for (int s : statuses) EXPECT_EQ(s, 0);
  EXPECT_EQ(testing::readFile(home.file("calls")),
            "token client_id=vorn-cli&grant_type=refresh_token&refresh_token=refresh-1\nsts\n");
  EXPECT_EQ(testing::readFile(home.file("secrets/default")), "refresh-2");
  EXPECT_EQ(store.Get("default")->AccessKeyID, "ASIARENEWED");
}

}  // namespace
}  // namespace vorn::auth::workforce
