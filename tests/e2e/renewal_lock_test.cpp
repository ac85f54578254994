// A renewal interrupted while it holds the renewal lock: the built binary
// runs a tier command whose session is about to expire, its renewal stalls
// at the issuer, and it is killed there. The next tier command must renew at
// once, not wait for the abandoned lock to age.
//
// Renewal during a tier command goes to the prod profile's API URL, which is
// built in; the test reaches it through HTTPS_PROXY: a fake proxy tunnels
// that host to a local TLS server whose certificate the test CA signed
// (VORN_CA_BUNDLE). The issuer and the tier call are plain http on loopback.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "auth/workforce/lock.h"
#include "auth/workforce/lock_holder.h"
#include "build_config.h"
#include "fake/server.h"
#include "fake/workforce_platform.h"
#include "net/url.h"
#include "support/keyring_session.h"
#include "support/run.h"

namespace vorn::e2e {
namespace {

using namespace std::chrono_literals;

struct Interruption {
  int signal;
  const char* name;
  friend void PrintTo(const Interruption& i, std::ostream* os) { *os << i.name; }
};

// A test run in the background by a non-interactive shell inherits an
// ignored SIGINT, which the program rightly leaves alone; an interactive
// user's Ctrl-C is what is tested here.
class DefaultDisposition {
 public:
  explicit DefaultDisposition(int sig) : sig_(sig) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig_, &dfl, &previous_);
  }
  ~DefaultDisposition() { sigaction(sig_, &previous_, nullptr); }

 private:
  int sig_;
  struct sigaction previous_ {};
};

class InterruptedRenewal : public ::testing::TestWithParam<Interruption> {
 protected:
  void SetUp() override {
    if (auto missing = support::KeyringSession::missingTools(); !missing.empty())
      GTEST_SKIP() << missing;
    auto prod = net::parseURL(build::kProdAPIBaseURL);
    ASSERT_TRUE(prod.ok());
    keyring_ = std::make_unique<support::KeyringSession>();
    platform_ = std::make_unique<fake::WorkforcePlatform>(issuer_.url());
    issuer_.setHandler(platform_->handler());
    prod_.setHandler(platform_->handler());
    proxy_.route(prod->Host + ":" + prod->effectivePort(), prod_.port());
  }

  support::RunResult run(std::vector<std::string> args) {
    support::RunOptions o;
    o.env = keyring_->env();
    o.env["HTTPS_PROXY"] = proxy_.url();
    o.env["VORN_CA_BUNDLE"] = fake::testCAFile();
    o.timeoutSeconds = 60;
    return cli_.run(args, o);
  }
  support::RunResult tierCommand() {
    return run({"licensing", "requests-get", "--request", "r1", "--api-base-url", tier_.url()});
  }
  std::string lock() const {
    return auth::workforce::renewalLockPath(cli_.credentialsPath(), "default");
  }
  // The pid recorded in the lock once the renewal stalls at the issuer.
  long stalledHolder() {
    for (auto until = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(10ms)) {
      if (platform_->stalledTokenCalls() == 0) continue;
      auto holder = auth::workforce::parseLockHolder(
          support::readFile(lock() + "/" + auth::workforce::kLockHolderFile));
      if (holder) return holder->Pid;
    }
    return 0;
  }

  fake::Server issuer_;                     // realm discovery and the issuer
  fake::Server prod_{fake::Tls::ProdHost};  // the prod API host: STS sessions
  fake::Server tier_;                       // the tier call, answered with {}
  fake::Proxy proxy_;
  std::unique_ptr<fake::WorkforcePlatform> platform_;
  std::unique_ptr<support::KeyringSession> keyring_;
  support::Cli cli_;
};

TEST_P(InterruptedRenewal, NextTierCommandRenewsAtOnce) {
  const int sig = GetParam().signal;
  DefaultDisposition interactive(SIGINT);
  platform_->setSessionSeconds(120);  // every session is inside the renewal window
  auto r = run({"auth", "workforce", "login", "--email", "alice@example.com", "--account-id",
                "acct-1", "--permission-set-id", "ps-1", "--api-base-url", issuer_.url()});
  ASSERT_EQ(r.status, 0) << r.err;

  platform_->setTokenStalled(true);
  support::RunResult interrupted;
  std::thread first([&] { interrupted = tierCommand(); });
  const long pid = stalledHolder();
  if (pid > 0) kill(static_cast<pid_t>(pid), sig);
  first.join();
  ASSERT_GT(pid, 0) << "the renewal never stalled holding a recorded lock";
  EXPECT_EQ(interrupted.status, 128 + sig) << interrupted.err;
  // SIGINT and SIGTERM: the holder removed its lock before it ended.
  EXPECT_EQ(std::filesystem::exists(lock()), sig == SIGKILL);

  platform_->setTokenStalled(false);
  const auto start = std::chrono::steady_clock::now();
  r = tierCommand();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{}\n");
  EXPECT_EQ(r.err, "");
  EXPECT_LT(took, 5s) << "waited for the lock of a dead holder";
  RecordProperty("next_command_ms", static_cast<int>(took.count()));
  std::printf("[ measured ] after %s: next tier command took %lld ms\n", GetParam().name,
              static_cast<long long>(took.count()));

  ASSERT_FALSE(tier_.requests().empty());
  EXPECT_NE(tier_.requests().back().header("Authorization").find("ASIAFAKE2/"), std::string::npos)
      << "signed with the renewed session";
  for (const auto& e : std::filesystem::directory_iterator(cli_.home())) {
    EXPECT_EQ(e.path().filename().string().rfind(".workforce-renew-", 0), std::string::npos)
        << "left behind: " << e.path().filename();
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedRenewal,
                         ::testing::Values(Interruption{SIGKILL, "SIGKILL"},
                                           Interruption{SIGTERM, "SIGTERM"},
                                           Interruption{SIGINT, "SIGINT"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorn::e2e
