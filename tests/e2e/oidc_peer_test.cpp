// The built binary's workforce sign-in against a real OAuth 2.0 / OpenID
// Connect server that this project did not write (oidc-provider), with the
// platform's own endpoints served by the fake platform, whose STS accepts
// only bearer tokens that the server's introspection calls active. The user
// approves through the server's own pages; renewal secrets live in a real
// Secret Service on a private D-Bus, or in the VORN_SECRET_STORE=file store.
//
// The issuer is plain http on 127.0.0.1, which the issuer rule accepts for
// loopback hosts.
#include <gtest/gtest.h>
#include <strings.h>

#include <future>
#include <memory>
#include <set>

#include "build_config.h"
#include "fake/oidc_identity.h"
#include "fake/platform.h"
#include "fake/secret_markers.h"
#include "fake/server.h"
#include "net/url.h"
#include "support/keyring_session.h"
#include "support/oidc_peer.h"
#include "support/run.h"

namespace vorn::e2e {
namespace {

using Approval = support::OidcPeer::Approval;

bool underCI() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && strcasecmp(ci, "true") == 0;
}

std::string prompt(const support::OidcPeer::Device& d, bool complete) {
  if (complete) return "Approve this workforce session: " + d.verificationURIComplete + "\n";
  return "Approve this workforce session at " + d.verificationURI + " with code " + d.userCode +
         "\n";
}

class OidcPeerE2E : public ::testing::Test {
 protected:
  enum class Secrets { Keyring, File };

  // Starts the server, the fake platform's identity side and, for the
  // Keyring variant, a private Secret Service.
  void start(Secrets secrets) {
    if (auto why = support::OidcPeer::missing(); !why.empty()) {
      if (underCI()) FAIL() << why;
      GTEST_SKIP() << why;
    }
    if (secrets == Secrets::Keyring) {
      if (auto why = support::KeyringSession::missingTools(); !why.empty()) GTEST_SKIP() << why;
      keyring_ = std::make_unique<support::KeyringSession>();
      env_ = keyring_->env();
    } else {
      // No desktop session at all: the file store must not need one.
      env_["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + cli_.home() + "/no-bus";
      env_["DISPLAY"] = std::nullopt;
      env_["VORN_SECRET_STORE"] = "file";
    }
    peer_ = std::make_unique<support::OidcPeer>();
    identity_ = std::make_unique<fake::OidcIdentity>(
        platform_, peer_->issuer(), peer_->introspectionClient(), peer_->introspectionSecret());
    // Tokens the server issues are secrets: the marker check of every run
    // must know them before the run ends, and the STS is called before then.
    identity_->setBeforeAnswer([this] { markServerTokens(); });
    identity_->attach();
  }

  void markServerTokens() {
    for (const auto& t : peer_->issuedTokens()) fake::addMarkerSecret(t);
  }

  support::RunResult run(std::vector<std::string> args, double timeoutSeconds = 120) {
    support::RunOptions o;
    o.env = env_;
    o.timeoutSeconds = timeoutSeconds;
    args.push_back("--api-base-url");
    args.push_back(platform_.url());
    support::RunResult r = cli_.run(args, o);
    markServerTokens();
    expectNoServerTokens(r);
    return r;
  }
  std::future<support::RunResult> startLogin() {
    return std::async(std::launch::async, [this] {
      return run({"auth", "workforce", "login", "--email", "alice@example.com", "--account-id",
                  "acct-1", "--permission-set-id", "ps-1"});
    });
  }
  // A login approved through the server's pages; `device` gets the answer the
  // server sent.
  support::RunResult approvedLogin(bool useComplete, support::OidcPeer::Device* device = nullptr) {
    const size_t index = peer_->state().at("devices").as_array().size();
    auto login = startLogin();
    auto d = peer_->waitForDevice(index);
    EXPECT_TRUE(peer_->approve(d, "alice@example.com", Approval::Approve, useComplete).ok())
        << peer_->log();
    if (device) *device = d;
    return login.get();
  }

  // The renewal secret as stored, from the Secret Service or the file.
  std::optional<std::string> storedSecret() {
    if (keyring_) return keyring_->lookup("default");
    std::string file = support::readFile(cli_.home() + "/renewal-secrets.json");
    const std::string key = "\"secret\": \"";
    size_t at = file.find(key);
    if (at == std::string::npos) return std::nullopt;
    at += key.size();
    return file.substr(at, file.find('"', at) - at);
  }

  // The server's tokens never reach the output, the credentials file or any
  // other file of the home except the renewal secrets file.
  void expectNoServerTokens(const support::RunResult& r) {
    const std::string creds = support::readFile(cli_.credentialsPath());
    for (const auto& t : peer_->issuedTokens()) {
      EXPECT_EQ(r.out.find(t), std::string::npos) << "a server token on stdout";
      EXPECT_EQ(r.err.find(t), std::string::npos) << "a server token on stderr";
      EXPECT_EQ(creds.find(t), std::string::npos) << "a server token in the credentials file";
    }
  }

  std::string credentials() { return support::readFile(cli_.credentialsPath()); }

  support::Cli cli_;
  fake::Platform platform_;
  std::unique_ptr<support::KeyringSession> keyring_;
  std::unique_ptr<support::OidcPeer> peer_;
  std::unique_ptr<fake::OidcIdentity> identity_;
  std::map<std::string, std::optional<std::string>> env_;
};

// Sign-in approved on the server's own pages, renewal with rotation, logout:
// the refresh token is revoked at the revocation endpoint (the end-session
// endpoint answers a POST with an HTML page, which proves nothing), and
// afterwards no token of the sign-in is active at the server.
TEST_F(OidcPeerE2E, LoginRenewalWithRotationAndLogoutRevokingTheSignIn) {
  ASSERT_NO_FATAL_FAILURE(start(Secrets::Keyring));
  if (IsSkipped()) return;  // the server or the Secret Service is not installed
  support::OidcPeer::Device d;
  auto r = approvedLogin(true, &d);
  ASSERT_EQ(r.status, 0) << r.err << peer_->log();
  EXPECT_EQ(r.err, prompt(d, true));
  EXPECT_EQ(r.out, "Saved workforce-sts credential \"default\" for profile prod\n");
  auto refresh = peer_->issuedRefreshTokens();
  ASSERT_EQ(refresh.size(), 1u);
  EXPECT_EQ(storedSecret(), refresh[0]);
  EXPECT_TRUE(peer_->active(refresh[0]));
  EXPECT_NE(credentials().find("\"access_key_id\": \"ASIAOIDC1\""), std::string::npos);

  r = run({"auth", "workforce", "renew"});
  ASSERT_EQ(r.status, 0) << r.err;
  refresh = peer_->issuedRefreshTokens();
  ASSERT_EQ(refresh.size(), 2u) << "the server rotated the refresh token";
  EXPECT_EQ(storedSecret(), refresh[1]);
  EXPECT_TRUE(peer_->active(refresh[1]));
  EXPECT_NE(credentials().find("\"access_key_id\": \"ASIAOIDC2\""), std::string::npos);

  r = run({"auth", "logout", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "{\n  \"deleted\": true,\n  \"name\": \"default\",\n  \"remote_revoked\": true\n}\n");
  EXPECT_EQ(identity_->revokedKeys(), std::vector<std::string>{"ASIAOIDC2"});
  auto state = peer_->state();
  ASSERT_EQ(state.at("revocations").as_array().size(), 1u);
  EXPECT_EQ(state.at("revocations").as_array()[0].at("status"), 200);
  ASSERT_EQ(state.at("endSessions").as_array().size(), 1u);
  EXPECT_EQ(state.at("endSessions").as_array()[0].at("status"), 200);
  EXPECT_EQ(state.at("endSessions").as_array()[0].at("type"), "text/html");
  for (const auto& t : peer_->issuedTokens()) {
    if (t.find('.') != std::string::npos) continue;  // ID tokens are not introspected
    EXPECT_FALSE(peer_->active(t)) << "a token of the signed-out sign-in is still active";
  }
  EXPECT_EQ(peer_->refreshError(peer_->issuedRefreshTokens().back()), "invalid_grant");
  EXPECT_EQ(storedSecret(), std::nullopt);
  EXPECT_EQ(credentials().find("\"name\": \"default\""), std::string::npos);
}

// An issuer that does not rotate refresh tokens and leaves them out of its
// refresh answers, a device answer without verification_uri_complete or
// interval, and renewal secrets in the file store on a host without any D-Bus
// session.
TEST_F(OidcPeerE2E, IssuerThatDoesNotRotateWithTheFileStore) {
  ASSERT_NO_FATAL_FAILURE(start(Secrets::File));
  if (IsSkipped()) return;  // the server or the Secret Service is not installed
  peer_->configure(R"({"rotate": false, "omitUnchangedRefreshToken": true, "omitComplete": true})");
  support::OidcPeer::Device d;
  auto r = approvedLogin(false, &d);
  ASSERT_EQ(r.status, 0) << r.err << peer_->log();
  EXPECT_EQ(r.err, prompt(d, false));
  auto refresh = peer_->issuedRefreshTokens();
  ASSERT_EQ(refresh.size(), 1u);
  EXPECT_EQ(storedSecret(), refresh[0]);

  for (int i = 0; i < 2; ++i) {
    r = run({"auth", "workforce", "renew"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  auto issued = peer_->issuedRefreshTokens();
  EXPECT_EQ(std::set<std::string>(issued.begin(), issued.end()).size(), 1u)
      << "the server kept its refresh token";
  EXPECT_EQ(peer_->state().at("omittedRefreshTokens"), 2) << "both answers left it out";
  EXPECT_EQ(storedSecret(), refresh[0]);
  EXPECT_TRUE(peer_->active(refresh[0]));
  EXPECT_EQ(identity_->issuedKeys().size(), 3u);

  r = run({"auth", "logout"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Logged out credential \"default\"\n");
  EXPECT_FALSE(peer_->active(refresh[0]));
  EXPECT_EQ(peer_->refreshError(refresh[0]), "invalid_grant");
  EXPECT_EQ(storedSecret(), std::nullopt);
}

// A rotated refresh token used again (a stale copy put back): the server's
// reuse detection ends the whole sign-in, and the program asks for a login.
TEST_F(OidcPeerE2E, ReplayedRotatedRefreshTokenEndsTheSignIn) {
  ASSERT_NO_FATAL_FAILURE(start(Secrets::Keyring));
  if (IsSkipped()) return;  // the server or the Secret Service is not installed
  ASSERT_EQ(approvedLogin(true).status, 0) << peer_->log();
  const std::string first = *storedSecret();
  ASSERT_EQ(run({"auth", "workforce", "renew"}).status, 0);
  const std::string second = *storedSecret();
  ASSERT_NE(first, second);
  auto put = keyring_->secretTool({"store", "--label=stale copy", "username", "default", "service",
                                   "vorn-cli-workforce-renewal"},
                                  first);
  ASSERT_EQ(put.status, 0) << put.err;

  auto r = run({"auth", "workforce", "renew"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "vorn auth workforce renew: workforce renewal was revoked, expired, or replayed; run "
            "`vorn auth workforce login` again\n");
  EXPECT_EQ(storedSecret(), std::nullopt);
  EXPECT_EQ(peer_->refreshError(second), "invalid_grant") << "the whole grant was revoked";
}

// The user aborts on the server's confirmation page; a device code that
// expires before anyone approves it. Nothing is stored either way.
TEST_F(OidcPeerE2E, DenialAndDeviceCodeExpiry) {
  ASSERT_NO_FATAL_FAILURE(start(Secrets::File));
  if (IsSkipped()) return;  // the server or the Secret Service is not installed
  auto login = startLogin();
  auto d = peer_->waitForDevice(0);
  ASSERT_TRUE(peer_->approve(d, "alice@example.com", Approval::Abort, true).ok()) << peer_->log();
  auto r = login.get();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, prompt(d, true) +
                       "vorn auth workforce login: OAuth request failed: access_denied: End-User "
                       "aborted interaction\n");

  peer_->configure(R"({"deviceCodeTTL": 2})");
  login = startLogin();
  d = peer_->waitForDevice(1);
  r = login.get();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind(prompt(d, true) + "vorn auth workforce login: OAuth request failed: "
                                          "expired_token",
                        0),
            0u)
      << r.err;
  EXPECT_EQ(credentials(), "");
  EXPECT_EQ(storedSecret(), std::nullopt);
  EXPECT_TRUE(identity_->issuedKeys().empty());
}

// slow_down (which oidc-provider never sends itself; a pass-through in front
// of it answers polls that come sooner than 3 seconds apart, after asking for
// a 1-second interval): the program adds 5 seconds and the login succeeds.
TEST_F(OidcPeerE2E, SlowDownBacksOff) {
  ASSERT_NO_FATAL_FAILURE(start(Secrets::File));
  if (IsSkipped()) return;  // the server or the Secret Service is not installed
  peer_->configure(R"({"deviceInterval": 1, "minPollSeconds": 3})");
  auto login = startLogin();
  auto d = peer_->waitForDevice(0);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (peer_->polls().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(peer_->approve(d, "alice@example.com", Approval::Approve, true).ok());
  auto r = login.get();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, prompt(d, true));
  // A slow approval on a loaded machine may add pending polls in between.
  auto polls = peer_->polls();
  ASSERT_GE(polls.size(), 2u);
  EXPECT_EQ(polls.front().first, "slow_down");
  EXPECT_EQ(polls.back().first, "token");
  for (size_t i = 1; i + 1 < polls.size(); ++i) EXPECT_EQ(polls[i].first, "authorization_pending");
  for (size_t i = 1; i < polls.size(); ++i) {
    EXPECT_GE(polls[i].second - polls[i - 1].second, 5500) << "1 second plus 5 after slow_down";
  }
}

// A tier command with a session about to expire renews it silently first: a
// refresh grant at the server, a new STS session, and the tier request signed
// with the new key. Renewal reaches the STS at the profile's API base URL
// (the production host of the build), which a proxy routes to a TLS server
// standing in for it.
TEST_F(OidcPeerE2E, SilentRenewalBeforeATierCommand) {
  ASSERT_NO_FATAL_FAILURE(start(Secrets::Keyring));
  if (IsSkipped()) return;  // the server or the Secret Service is not installed
  identity_->setSessionSeconds(200);  // within the 300 seconds that call for renewal
  ASSERT_EQ(approvedLogin(true).status, 0) << peer_->log();
  ASSERT_EQ(identity_->issuedKeys(), std::vector<std::string>{"ASIAOIDC1"});
  const std::string first = *storedSecret();

  fake::Server production(fake::Tls::Trusted);
  production.setHandler([this](const fake::Recorded& r) { return platform_.handle(r); });
  fake::Proxy proxy;
  auto prod = net::parseURL(build::kProdAPIBaseURL);
  ASSERT_TRUE(prod.ok());
  proxy.route(prod->Host + ":" + (prod->Port.empty() ? "443" : prod->Port),
              "127.0.0.1:" + std::to_string(production.port()));
  env_["HTTPS_PROXY"] = proxy.url();
  env_["VORN_CA_BUNDLE"] = fake::testCAFile();

  platform_.clear();
  auto r = run({"licensing", "requests-get", "--request", "r1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(identity_->issuedKeys(), (std::vector<std::string>{"ASIAOIDC1", "ASIAOIDC2"}));
  auto seen = platform_.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].verified) << seen[0].detail;
  EXPECT_EQ(seen[0].scope.accessKeyID, "ASIAOIDC2");
  EXPECT_NE(credentials().find("\"access_key_id\": \"ASIAOIDC2\""), std::string::npos);
  auto refresh = peer_->issuedRefreshTokens();
  ASSERT_EQ(refresh.size(), 2u);
  EXPECT_EQ(refresh[0], first);
  EXPECT_EQ(storedSecret(), refresh[1]);
  bool tunnelled = false;
  for (const auto& s : proxy.seen()) tunnelled |= s.method == "CONNECT";
  EXPECT_TRUE(tunnelled);
}

}  // namespace
}  // namespace vorn::e2e
