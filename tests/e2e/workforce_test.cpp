// The built binary's workforce sign-in against the fake platform on
// 127.0.0.1 and a real Secret Service on a private D-Bus session.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "fake/server.h"
#include "fake/workforce_platform.h"
#include "support/keyring_session.h"
#include "support/run.h"

namespace vorn::e2e {
namespace {

// Runs workforce sign-in, renewal and logout and checks what is printed, what reaches the server
// and what remains in the credentials file and the secret store. SetUp starts a keyring session,
// builds the platform on the server's URL and installs its handler; the helpers rely on all three.
// Tests cause failures by changing the platform's state between commands, and the home, keyring
// and platform last for a whole test, so each command meets what the previous one left. The test
// without a Secret Service builds its own pieces, since it needs an environment where no keyring
// answers.
class WorkforceE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here keeps the test body from running, which matters because keyring_ and platform_
    // are still null at this point.
    if (auto missing = support::KeyringSession::missingTools(); !missing.empty())
      GTEST_SKIP() << missing;
    keyring_ = std::make_unique<support::KeyringSession>();
    platform_ = std::make_unique<fake::WorkforcePlatform>(server_.url());
    server_.setHandler(platform_->handler());
  }

  // Takes the arguments by value because it appends the server's address to them. A test that
  // needs another environment calls cli_.run itself.
  support::RunResult run(std::vector<std::string> args) {
    support::RunOptions o;
    o.env = keyring_->env();
    o.timeoutSeconds = 60;
    args.push_back("--api-base-url");
    args.push_back(server_.url());
    return cli_.run(args, o);
  }
  support::RunResult login(const std::string& name = "default") {
    return run({"auth", "workforce", "login", "--email", "alice@example.com", "--account-id",
                "acct-1", "--permission-set-id", "ps-1", "--name", name});
  }
  // Reads the keyring directly and not through the binary; nullopt means that no secret is stored
  // under the name.
  std::optional<std::string> secret(const std::string& name = "default") {
    return keyring_->lookup(name);
  }
  // Neither OAuth token ever reaches the file or the output.
  void expectNoTokens(const support::RunResult& r) {
    // Searches for the common start of the token names, so later generations such as
    // "oauth-refresh-2" are caught as well.
    for (const std::string& s : {support::readFile(cli_.credentialsPath()), r.out, r.err}) {
      EXPECT_EQ(s.find("oauth-access"), std::string::npos) << s;
      EXPECT_EQ(s.find("oauth-refresh"), std::string::npos) << s;
    }
  }
  // Counts requests by method and path ending, so callers need not know what precedes the ending.
  int paths(const std::string& method, const std::string& suffix) {
    int n = 0;
    for (const auto& r : server_.requests()) {
      const std::string p = r.path();
      // The size test comes first because p.size() - suffix.size() would wrap around for a shorter
      // path. The whole condition adds 0 or 1.
      n += r.method == method && p.size() >= suffix.size() &&
           p.compare(p.size() - suffix.size(), suffix.size(), suffix) == 0;
    }
    return n;
  }

  fake::Server server_;
  std::unique_ptr<fake::WorkforcePlatform> platform_;
  std::unique_ptr<support::KeyringSession> keyring_;
  support::Cli cli_;
};

TEST_F(WorkforceE2E, LoginRenewLogout) {
  // One poll is answered as pending and the next succeeds, which is why tokenCalls is 2 below.
  platform_->setPendingPolls(1);
  auto r = login();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "Approve this workforce session at " + server_.url() + "/device with code WXYZ-1234\n");
  EXPECT_EQ(r.out, "Saved workforce-sts credential \"default\" for profile prod\n");
  // The optional compares equal only if it holds a value, so this also fails when no secret was
  // stored.
  EXPECT_EQ(secret(), platform_->currentRefreshToken());
  EXPECT_EQ(platform_->tokenCalls(), 2);
  expectNoTokens(r);
  std::string file = support::readFile(cli_.credentialsPath());
  EXPECT_NE(file.find("\"kind\": \"workforce-sts\""), std::string::npos);
  EXPECT_NE(file.find("\"issuer\": \"" + platform_->issuer() + "\""), std::string::npos);

  r = run({"auth", "workforce", "renew", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Login issued the first access key and refresh token; renewal yields the second of each, and
  // the keyring must hold the rotated token.
  EXPECT_NE(r.out.find("\"access_key_id\": \"ASIAFAKE2\""), std::string::npos) << r.out;
  EXPECT_EQ(secret(), "oauth-refresh-2");
  expectNoTokens(r);

  r = run({"auth", "logout"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Logged out credential \"default\"\n");
  // Logout has two remote steps, revoking the STS session and ending the sign-in session, and each
  // is expected exactly once.
  EXPECT_EQ(paths("POST", "/sts/revoke-session"), 1);
  EXPECT_EQ(paths("POST", "/logout"), 1);
  EXPECT_EQ(secret(), std::nullopt);
  EXPECT_EQ(support::readFile(cli_.credentialsPath()).find("\"name\": \"default\""),
            std::string::npos);
  expectNoTokens(r);
}

// The first renewal is turned down by the platform and deletes the useless secret. The second
// finds nothing stored, so its message changes from "revoked, expired, or replayed" to
// "unavailable".
TEST_F(WorkforceE2E, InvalidGrantRemovesSecretAndNextRenewalAsksForLogin) {
  ASSERT_EQ(login().status, 0);
  platform_->revokeRefreshTokens();
  auto r = run({"auth", "workforce", "renew"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "vorn auth workforce renew: workforce renewal was revoked, expired, or replayed; run "
            "`vorn auth workforce login` again\n");
  EXPECT_EQ(secret(), std::nullopt);
  r = run({"auth", "workforce", "renew"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "vorn auth workforce renew: workforce renewal session is unavailable; run `vorn auth "
            "workforce login` again\n");
}

TEST_F(WorkforceE2E, STSFailureKeepsNewRefreshTokenAndOldSessionThenRecovers) {
  ASSERT_EQ(login().status, 0);
  std::string before = support::readFile(cli_.credentialsPath());
  // Makes renewal fail halfway: the refresh token has already been exchanged when the STS step
  // answers 503.
  platform_->setSTSStatus(503);
  auto r = run({"auth", "workforce", "renew"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "vorn auth workforce renew: workforce STS issuance failed: HTTP 503: "
            "{\"message\":\"sts unavailable\"}\n");
  // The new token must be saved although the command failed, since the old one is spent and could
  // not start another renewal. Login stores token 1, the failed run 2 and the recovery 3.
  EXPECT_EQ(secret(), "oauth-refresh-2");
  // The credentials file must be unchanged to the byte, so the earlier session stays as it was.
  EXPECT_EQ(support::readFile(cli_.credentialsPath()), before);
  platform_->setSTSStatus(200);
  r = run({"auth", "workforce", "renew"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(secret(), "oauth-refresh-3");
}

TEST_F(WorkforceE2E, LogoutWhoseRemotePartFailsKeepsCredentialAndSecret) {
  ASSERT_EQ(login().status, 0);
  platform_->setEndSessionStatus(500);
  auto r = run({"auth", "logout", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("vorn auth logout: remote workforce revocation failed: workforce logout "
                        "failed: HTTP 500\nvorn auth logout: the workforce session is still LIVE",
                        0),
            0u)
      << r.err;
  // The JSON result goes to standard output even though the exit status is 1, so a script can read
  // that nothing was deleted and that a retry makes sense.
  EXPECT_EQ(r.out,
            "{\n  \"deleted\": false,\n  \"name\": \"default\",\n  \"remote_revoked\": false,\n  "
            "\"retryable\": true\n}\n");
  // Logout refreshes the token on its way, so the keyring must hold the platform's current one;
  // the second logout below depends on it.
  EXPECT_EQ(secret(), platform_->currentRefreshToken()) << "kept, rotated";
  EXPECT_NE(support::readFile(cli_.credentialsPath()).find("\"name\": \"default\""),
            std::string::npos);

  platform_->setEndSessionStatus(204);
  r = run({"auth", "logout"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(secret(), std::nullopt);
}

TEST_F(WorkforceE2E, PlainHttpIssuerOffLoopbackIsRefused) {
  // Loopback is exempt from the https rule, as the message says, so the override names a host
  // outside it.
  platform_->setIssuerOverride("http://idp.example.com/realms/acme");
  auto r = login();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "vorn auth workforce login: realm discovery: published issuer "
            "\"http://idp.example.com/realms/acme\" must be https (plaintext http is accepted "
            "only for the dev lane: loopback or *.vorn.test)\n");
  // The published issuer is refused before its discovery document is requested from the server.
  EXPECT_EQ(paths("GET", "/.well-known/openid-configuration"), 0);
  EXPECT_EQ(secret(), std::nullopt);
}

TEST_F(WorkforceE2E, DeniedApprovalAndCIRefusalTouchNothing) {
  platform_->setDeviceDenied(true);
  auto r = login();
  EXPECT_EQ(r.status, 1);
  // A search and not a prefix test, because other text may come before the error on standard
  // error.
  EXPECT_NE(r.err.find("vorn auth workforce login: OAuth request failed: access_denied\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(secret(), std::nullopt);

  // Calls cli_.run directly to add CI to the environment. The command gets no account flags and no
  // server address, and the refusal comes without them.
  support::RunOptions o;
  o.env = keyring_->env();
  o.env["CI"] = "true";
  r = cli_.run({"auth", "workforce", "login"}, o);
  // Status 2 marks an invocation that is refused outright, while the denied approval above, which
  // failed during the sign-in, gives 1.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "vorn auth workforce login: human workforce sessions are not allowed in CI; use "
            "workload identity federation\n");
}

// A host without a Secret Service (no D-Bus session): the login stops before
// anything is sent, names the cause and the way out, and the way out works.
TEST(WorkforceE2ENoSecretService, LoginStopsBeforeSigningInAndTheFileStoreWorks) {
  fake::Server server;
  fake::WorkforcePlatform platform(server.url());
  server.setHandler(platform.handler());
  support::Cli cli;
  support::TempDir dir;
  support::RunOptions o;
  // The socket path lies in a new temporary directory where nothing listens, so connecting to the
  // session bus fails.
  o.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + dir.file("no-bus");
  o.env["DISPLAY"] = std::nullopt;
  const std::vector<std::string> login = {
      "auth",   "workforce",           "login", "--email",        "a@b.c",     "--account-id",
      "acct-1", "--permission-set-id", "ps-1",  "--api-base-url", server.url()};
  auto r = cli.run(login, o);
  EXPECT_EQ(r.status, 1);
  const std::string head =
      "vorn auth workforce login: the renewal secret cannot be kept, so no sign-in was started: "
      "secret store: ";
  // Only the text up to "secret store: " is pinned; the cause that follows it is left open, and
  // the advice is searched for separately.
  EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
  EXPECT_NE(r.err.find("\n      Sign in from a desktop session, or set VORN_SECRET_STORE=file to "
                       "keep it in a\n"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(server.requests().empty()) << "nothing sent before the check";
  EXPECT_TRUE(support::readFile(cli.credentialsPath()).empty());

  // An unknown store name is an error of its own, with status 2, and does not fall back to the
  // Secret Service.
  o.env["VORN_SECRET_STORE"] = "vault";
  r = cli.run(login, o);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "vorn auth workforce login: VORN_SECRET_STORE \"vault\" is not a secret store: set it "
            "to \"file\" to keep renewal secrets in a file beside the credentials file, or leave "
            "it unset for the desktop Secret Service\n");
  EXPECT_TRUE(server.requests().empty());

  // The bus is still unreachable and the arguments are the same, so this one setting is what lets
  // the login through.
  o.env["VORN_SECRET_STORE"] = "file";
  r = cli.run(login, o);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string secrets = cli.home() + "/renewal-secrets.json";
  struct stat st {};
  ASSERT_EQ(stat(secrets.c_str(), &st), 0);
  // The mask drops the file type bits; what remains must be read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(
      support::readFile(secrets).find("\"secret\": \"" + platform.currentRefreshToken() + "\""),
      std::string::npos);

  r = cli.run({"auth", "workforce", "renew", "--api-base-url", server.url()}, o);
  ASSERT_EQ(r.status, 0) << r.err;
  // Renewal has to write the rotated token back to the same file, as it does with the keyring.
  EXPECT_NE(support::readFile(secrets).find("\"secret\": \"oauth-refresh-2\""), std::string::npos);

  r = cli.run({"auth", "logout", "--api-base-url", server.url()}, o);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Logged out credential \"default\"\n");
  // Checks for the token text and not for the file itself, so a file left behind without a token
  // passes.
  EXPECT_EQ(support::readFile(secrets).find("oauth-refresh"), std::string::npos);
}

}  // namespace
}  // namespace vorn::e2e
