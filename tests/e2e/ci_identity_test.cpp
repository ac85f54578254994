// The role of VORN_ROLE_VRN as the credential of tier commands, api and
// batch, end to end against the fake platform: the role is assumed with the
// token file as it is at that moment, where the command sends its calls, a
// batch assumes it again before its session ends, and the variables are
// refused where they clash or are half set.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/json/parse.hpp>

#include "e2e/tier_support.h"
#include "fake/platform.h"
#include "support/run.h"

namespace vorn::e2e {
namespace {

using support::Cli;
using support::RunResult;
using Args = std::vector<std::string>;

constexpr const char* kRole = "vrn:123456789012:iam:role/deployer";

// The role assumptions the platform saw: the workload token each one
// presented and the session name it asked for.
struct Assumed {
  std::string token;
  std::string sessionName;
};

class CiIdentity : public ::testing::Test {
 protected:
  void SetUp() override {
    addKeys(platform_);
    writeCredentials(cli_);
    stored_ = support::readFile(cli_.credentialsPath());
    tokenFile_ = scratch_.file("workload-token");
    rotateToken();
  }
  // Writes a newly minted workload token into the file, as a CI system does.
  std::string rotateToken() {
    std::string token = platform_.mintWorkloadToken();
    support::writeFile(tokenFile_, token + "\n");
    return token;
  }
  support::RunOptions roleEnv(std::map<std::string, std::optional<std::string>> more = {}) {
    support::RunOptions o;
    o.env = {{"VORN_ROLE_VRN", kRole}, {"VORN_WEB_IDENTITY_TOKEN_FILE", tokenFile_}};
    for (auto& [k, v] : more) o.env[k] = v;
    return o;
  }
  RunResult run(Args args, const support::RunOptions& opts) {
    args.push_back("--api-base-url");
    args.push_back(platform_.url());
    return cli_.run(args, opts);
  }
  std::vector<Assumed> assumed() const {
    std::vector<Assumed> out;
    for (const auto& s : platform_.seen()) {
      if (s.request.path() != "/identity/v1/workload/sts/assume-role") continue;
      auto body = boost::json::parse(s.request.body).as_object();
      std::string auth = s.request.header("Authorization");
      out.push_back(
          {auth.substr(auth.find(' ') + 1), std::string(body.at("role_session_name").as_string())});
      EXPECT_EQ(body.at("role_vrn").as_string(), kRole);
    }
    return out;
  }
  // The key ids that signed the tier requests, in order.
  std::vector<std::string> signers() const {
    std::vector<std::string> out;
    for (const auto& s : platform_.seen()) {
      if (!s.tier) continue;
      EXPECT_TRUE(s.verified) << s.detail;
      out.push_back(s.scope.accessKeyID);
    }
    return out;
  }

  Cli cli_;
  support::TempDir scratch_;
  std::string tokenFile_;
  std::string stored_;  // the credentials file as written
  // Last, so that it goes first: its threads, which run the tests' scripts,
  // end before anything else of the fixture does.
  fake::Platform platform_;
};

TEST_F(CiIdentity, EachCommandAssumesTheRoleWithTheTokenFileAsItIsThen) {
  const std::string first = support::readFile(tokenFile_).substr(0, 36);
  auto tier = run({"provisioning", "things-get", "--thing", "t-1"}, roleEnv());
  EXPECT_EQ(tier.status, 0) << tier.err;
  EXPECT_EQ(tier.err, "");
  const std::string second = rotateToken();
  auto api =
      run({"api", "GET", "/identity/v1/self"}, roleEnv({{"VORN_ROLE_SESSION_NAME", "release-42"}}));
  EXPECT_EQ(api.status, 0) << api.err;

  auto roles = assumed();
  ASSERT_EQ(roles.size(), 2u);
  EXPECT_EQ(roles[0].token, first);
  EXPECT_EQ(roles[1].token, second);
  EXPECT_EQ(roles[0].sessionName.substr(0, 9), "vorn-cli-");
  EXPECT_EQ(roles[0].sessionName.size(), 9u + 16u);
  EXPECT_EQ(roles[1].sessionName, "release-42");
  auto keys = signers();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].substr(0, 4), "ASIA");
  EXPECT_NE(keys[0], keys[1]) << "the second command signed with the first one's session";
  EXPECT_EQ(support::readFile(cli_.credentialsPath()), stored_) << "the session was stored";
}

TEST_F(CiIdentity, StoredCredentialsWinAndHalfOrClashingSettingsAreRefused) {
  struct Case {
    std::string name;
    Args args;
    std::map<std::string, std::optional<std::string>> env;
    int status;
    std::string err;
  } cases[] = {
      {"--auth wins", {"--auth", "e2e"}, {}, 0, ""},
      {"VORN_AUTH wins", {}, {{"VORN_AUTH", "e2e"}}, 0, ""},
      {"with a key",
       {},
       {{"VORN_ACCESS_KEY_ID", kKeyID}, {"VORN_SECRET_ACCESS_KEY", kSecret}},
       2,
       "vorn: VORN_ROLE_VRN and VORN_ACCESS_KEY_ID are both set; a command signs either with the "
       "role or with the key: unset one of them\n"},
      {"role alone",
       {},
       {{"VORN_WEB_IDENTITY_TOKEN_FILE", std::nullopt}},
       2,
       "vorn: VORN_ROLE_VRN is set, but VORN_WEB_IDENTITY_TOKEN_FILE is not; set both, or neither "
       "to use a stored credential\n"},
      {"token file alone",
       {},
       {{"VORN_ROLE_VRN", std::nullopt}},
       2,
       "vorn: VORN_WEB_IDENTITY_TOKEN_FILE is set, but VORN_ROLE_VRN is not; set both, or neither "
       "to use a stored credential\n"},
      {"session name alone",
       {},
       {{"VORN_ROLE_VRN", std::nullopt},
        {"VORN_WEB_IDENTITY_TOKEN_FILE", std::nullopt},
        {"VORN_ROLE_SESSION_NAME", "s"}},
       2,
       "vorn: VORN_ROLE_SESSION_NAME is set, but VORN_ROLE_VRN and VORN_WEB_IDENTITY_TOKEN_FILE "
       "are not; set them too, or unset VORN_ROLE_SESSION_NAME to use a stored credential\n"},
      {"no token file",
       {},
       {{"VORN_WEB_IDENTITY_TOKEN_FILE", "/nonexistent/token"}},
       1,
       "vorn: the role of VORN_ROLE_VRN could not be assumed: open /nonexistent/token: No such "
       "file or directory\n"},
  };
  for (const auto& c : cases) {
    platform_.clear();
    Args args = {"provisioning", "things-get", "--thing", "t-1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = run(args, roleEnv(c.env));
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_TRUE(assumed().empty()) << c.name << ": the role was assumed";
    if (c.status == 0) {
      EXPECT_EQ(signers(), std::vector<std::string>{kKeyID}) << c.name;
    }
  }
}

TEST_F(CiIdentity, ABatchAssumesTheRoleAgainBeforeItsSessionEnds) {
  // Sessions that come within the renewal window (300 s) two seconds after
  // they are issued; the slow line outlasts that and the CI system rotates
  // the token meanwhile.
  platform_.setSessionLifetime(std::chrono::seconds(302));
  struct Rotated {
    std::mutex mu;
    std::string token;
  };
  auto rotated = std::make_shared<Rotated>();  // the script's too: it may outlive the test body
  platform_.setScript([this, rotated](const fake::Recorded& r) -> std::optional<fake::Reply> {
    if (r.path() == "/provisioning/v1/things/slow") {
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
      std::lock_guard<std::mutex> lock(rotated->mu);
      rotated->token = rotateToken();
    }
    return std::nullopt;
  });
  const std::string first = support::readFile(tokenFile_).substr(0, 36);
  std::string input;
  for (const char* thing : {"a", "slow", "b", "c"}) {
    input += "[\"provisioning\",\"things-get\",\"--thing\",\"" + std::string(thing) + "\"]\n";
  }
  auto opts = roleEnv();
  opts.stdinData = input;
  auto r = run({"batch", "--parallel", "1"}, opts);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  auto roles = assumed();
  ASSERT_EQ(roles.size(), 2u);
  EXPECT_EQ(roles[0].token, first);
  {
    std::lock_guard<std::mutex> lock(rotated->mu);
    EXPECT_EQ(roles[1].token, rotated->token);
  }
  EXPECT_EQ(roles[0].sessionName, roles[1].sessionName) << "one session name per batch";
  auto keys = signers();
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[0], keys[1]);
  EXPECT_NE(keys[1], keys[2]) << "the lines after the slow one used the old session";
  EXPECT_EQ(keys[2], keys[3]) << "the role was assumed again for a fresh session";
}

TEST_F(CiIdentity, ALineOfABatchOnTheRoleCannotNameAStoredCredential) {
  auto opts = roleEnv();
  opts.stdinData = R"(["provisioning","things-get","--thing","t","--auth","default"])"
                   "\n";
  auto r = run({"batch"}, opts);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out,
            R"({"line":1,"exit":2,"stdout":"","stderr":"vorn batch: line 1: --auth \"default\" )"
            R"(differs from the batch's credential from the environment; a batch runs every line )"
            R"(with one credential and profile\n"})"
            "\n");
  EXPECT_TRUE(signers().empty());
}

}  // namespace
}  // namespace vorn::e2e
