// The built binary against real network peers: every call goes through squid
// (CONNECT with basic authentication, from HTTPS_PROXY) to nginx, which
// terminates TLS with a certificate of the test CA named by VORN_CA_BUNDLE
// and passes the request on in plain HTTP to the fake platform, whose
// independent verifier checks the signature. What a real proxy and a real
// TLS server do differently from the fakes (header handling, re-chunking,
// buffering to disk, their own refusals) shows here.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "e2e/tier_support.h"
#include "fake/platform.h"
#include "fake/secret_markers.h"
#include "fake/server.h"
#include "signing/canonical.h"
#include "support/proxy_peers.h"
#include "support/run.h"

namespace vorn::e2e {
namespace {

using fake::Reply;
using support::RunOptions;
using support::RunResult;

const std::string kProxyUser = "vorn-ci";
// Characters that must be percent-encoded in the proxy URL and decoded again
// before they reach squid.
const std::string kProxyPassword = "pr0xy p@ss:word/2026";
const std::string kWrongProxyPassword = "not the pr0xy password";
// Basic credentials of kProxyUser:kProxyPassword, as a log could show them.
const std::string kProxyCredentialsBase64 = "dm9ybi1jaTpwcjB4eSBwQHNzOndvcmQvMjAyNg==";

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    if (nl > at) out.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return out;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The signature value of an Authorization header.
std::string signatureOf(const std::string& authorization) {
  auto at = authorization.find("Signature=");
  return at == std::string::npos ? std::string() : authorization.substr(at + 10);
}

class RealProxyPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto missing = support::missingProxyPeers(); !missing.empty()) {
      // make test installs the peers: under CI their absence is a fault.
      if (std::getenv("CI") != nullptr) FAIL() << missing;
      GTEST_SKIP() << missing;
    }
    // As given and as written in a proxy URL.
    for (const auto& p : {kProxyPassword, kWrongProxyPassword}) {
      fake::addMarkerSecret(p);
      fake::addMarkerSecret(signing::rfc3986Escape(p));
    }
    addKeys(platform_);
    writeCredentials(cli_);
    squid_ = std::make_unique<support::Squid>(kProxyUser, kProxyPassword);
    // Listener 0 presents a certificate of the test CA, listener 1 a
    // self-signed one for the same address.
    nginx_ = std::make_unique<support::Nginx>(
        platform_.port(), std::vector<fake::Tls>{fake::Tls::Trusted, fake::Tls::SelfSigned});
  }

  // Runs the command against listener `site` of nginx, through squid with
  // the given proxy URL, trusting caBundle; o adds standard input and further
  // variables.
  RunResult run(std::vector<std::string> args, const std::string& auth, size_t site,
                const std::string& proxyURL, const std::string& caBundle = fake::testCAFile(),
                RunOptions o = {}) {
    for (const std::string& w :
         {std::string("--auth"), auth, std::string("--api-base-url"), nginx_->url(site)})
      args.push_back(w);
    o.env["HTTPS_PROXY"] = proxyURL;
    o.env["VORN_CA_BUNDLE"] = caBundle;
    return cli_.run(args, o);
  }

  std::string proxyURL() const { return squid_->url(kProxyUser, kProxyPassword); }

  // The squid log once it holds `n` lines.
  std::string squidLog(size_t n) const {
    return support::waitForFile(squid_->accessLogPath(),
                                [n](const std::string& s) { return lines(s).size() >= n; });
  }
  std::string nginxLog(size_t n) const {
    return support::waitForFile(nginx_->accessLogPath(),
                                [n](const std::string& s) { return lines(s).size() >= n; });
  }

  // Fails when a secret of the credentials or of the proxy shows in a log.
  static void expectNoSecretsIn(const std::string& log, const std::string& which,
                                const std::vector<std::string>& more = {}) {
    std::vector<std::string> secrets = {
        kSecret,        kTempSecret,         kSessionToken,
        kProxyPassword, kWrongProxyPassword, kProxyCredentialsBase64};
    secrets.insert(secrets.end(), more.begin(), more.end());
    for (const auto& s : secrets) {
      if (s.empty()) continue;
      EXPECT_EQ(log.find(s), std::string::npos)
          << which << " shows a secret starting " << s.substr(0, 4);
    }
  }

  void TearDown() override {
    if (!HasFailure()) return;
    if (squid_) std::cerr << "squid's log:\n" << support::readFile(squid_->cacheLogPath());
    if (nginx_) std::cerr << "nginx's log:\n" << support::readFile(nginx_->errorLogPath());
  }

  fake::Platform platform_;
  support::Cli cli_;
  std::unique_ptr<support::Squid> squid_;
  std::unique_ptr<support::Nginx> nginx_;
};

struct TierCall {
  const char* name;
  std::vector<std::string> command;
  std::string auth;
  fake::Variant variant;
  std::string method, path, query, service, keyID, signedHeaders;
};

std::string echo(const TierCall& c) {
  std::string query;  // the platform's JSON writer escapes "&"
  for (char ch : c.query) query += ch == '&' ? std::string("\\u0026") : std::string(1, ch);
  return "{\n  \"access_key_id\": \"" + c.keyID + "\",\n  \"method\": \"" + c.method +
         "\",\n  \"path\": \"" + c.path + "\",\n  \"query\": \"" + query +
         "\",\n  \"region\": \"ap-northeast-1\",\n  \"service\": \"" + c.service +
         "\",\n  \"signed_headers\": \"" + c.signedHeaders + "\",\n  \"variant\": \"" +
         fake::variantName(c.variant) + "\"\n}\n";
}

TEST_F(RealProxyPeers, SignedCallOfEachTierIsVerifiedBehindSquidAndNginx) {
  const std::string withToken =
      "host;x-vorn-content-sha256;x-vorn-date;x-vorn-nonce;x-vorn-security-token";
  // Identifiers with a blank and a slash, and a query value with a blank:
  // the escapes must reach the platform as they were signed.
  const std::vector<TierCall> calls = {
      {"marketplace",
       {"licensing", "requests-get", "--request", "r 1/2"},
       "e2e",
       fake::Variant::Plain,
       "GET",
       "/software-licensing/v1/requests/r%201%2F2",
       "",
       "emporo",
       kKeyID,
       "host;x-vorn-content-sha256;x-vorn-date"},
      {"device platform",
       {"provisioning", "access-requests-approve", "--id", "ar 7/x", "--body",
        R"({"approve":true})"},
       "e2e-temp",
       fake::Variant::Nonce,
       "POST",
       "/provisioning/v1/access-requests/ar%207%2Fx/approve",
       "",
       "fabrion",
       kTempKeyID,
       withToken},
      {"identity",
       {"identity", "inline-policy", "list", "--account", "123456789012", "--principal-id",
        "user 1", "--principal-type", "USER"},
       "e2e-temp",
       fake::Variant::Identity,
       "GET",
       "/identity/v1/accounts/123456789012/iam-inline-policies",
       "principalId=user+1&principalType=USER",
       "identity",
       kTempKeyID,
       withToken},
  };
  const std::string nginxHost = "127.0.0.1:" + std::to_string(nginx_->port(0));
  std::vector<std::string> signatures;
  for (const auto& c : calls) {
    SCOPED_TRACE(c.name);
    platform_.clear();
    RunResult r = run(c.command, c.auth, 0, proxyURL());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, echo(c));
    auto seen = platform_.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].verified) << seen[0].detail;
    // nginx passed on the Host that was signed, and the body unchanged.
    EXPECT_EQ(seen[0].request.header("Host"), nginxHost);
    EXPECT_EQ(seen[0].request.body, c.method == "POST" ? R"({"approve":true})" : "");
    signatures.push_back(signatureOf(seen[0].request.header("Authorization")));
    EXPECT_EQ(signatures.back().size(), 64u);
    expectNoSecrets(r, seen, c.name);
  }

  // One tunnel per call, authenticated as the proxy user, to nginx.
  const std::string squid = squidLog(calls.size());
  ASSERT_EQ(lines(squid).size(), calls.size()) << squid;
  for (const auto& line : lines(squid)) {
    EXPECT_NE(line.find(" TCP_TUNNEL/200 "), std::string::npos) << line;
    EXPECT_NE(line.find(" CONNECT " + nginxHost + " " + kProxyUser + " "), std::string::npos)
        << line;
  }
  expectNoSecretsIn(squid, "the squid access log", signatures);

  const std::string nginx = nginxLog(calls.size());
  ASSERT_EQ(lines(nginx).size(), calls.size()) << nginx;
  for (size_t i = 0; i < calls.size(); ++i) {
    std::string uri = calls[i].path + (calls[i].query.empty() ? "" : "?" + calls[i].query);
    EXPECT_EQ(lines(nginx)[i].rfind(calls[i].method + " " + uri + " 200 ", 0), 0u)
        << lines(nginx)[i];
  }
  expectNoSecretsIn(nginx, "the nginx access log", signatures);
}

// squid answers 407 to a CONNECT without the right credentials: the command
// fails with that answer and nothing reaches nginx or the platform.
TEST_F(RealProxyPeers, WrongOrMissingProxyCredentialsFailBeforeAnythingIsSent) {
  const std::string noCredentials = "http://127.0.0.1:" + std::to_string(squid_->port());
  const std::vector<std::pair<const char*, std::string>> proxies = {
      {"wrong password", squid_->url(kProxyUser, kWrongProxyPassword)},
      {"no credentials", noCredentials},
  };
  for (const auto& [why, proxy] : proxies) {
    SCOPED_TRACE(why);
    RunResult r = run({"licensing", "requests-get", "--request", "r1"}, "e2e", 0, proxy);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vorn licensing requests-get: GET " + nginx_->url(0) +
                         "/software-licensing/v1/requests/r1: proxy CONNECT refused: 407 Proxy "
                         "Authentication Required\n");
  }
  const std::string squid = squidLog(proxies.size());
  EXPECT_EQ(count(squid, " TCP_DENIED/407 "), proxies.size()) << squid;
  EXPECT_EQ(count(squid, " CONNECT 127.0.0.1:" + std::to_string(nginx_->port(0)) + " "),
            proxies.size())
      << squid;
  expectNoSecretsIn(squid, "the squid access log");
  EXPECT_EQ(support::readFile(nginx_->accessLogPath()), "");
  EXPECT_TRUE(platform_.seen().empty());
}

// The tunnel opens, but the TLS handshake with nginx fails when its
// certificate does not lead to the CA of VORN_CA_BUNDLE; nothing is sent.
TEST_F(RealProxyPeers, CertificateNotIssuedByTheBundlesCAIsRefused) {
  support::TempDir other;
  const std::string otherCA =
      fake::writeServerPem(fake::Tls::SelfSigned, other.path(), "ca").certChain;
  struct Case {
    const char* why;
    size_t site;
    std::string caBundle;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"self-signed server certificate", 1, fake::testCAFile(), "self-signed certificate"},
      {"bundle of another CA", 0, otherCA, "self-signed certificate in certificate chain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    RunResult r = run({"licensing", "requests-get", "--request", "r1"}, "e2e", c.site, proxyURL(),
                      c.caBundle);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vorn licensing requests-get: GET " + nginx_->url(c.site) +
                         "/software-licensing/v1/requests/r1: TLS handshake: the certificate of "
                         "127.0.0.1 could not be verified: " +
                         c.reason + "\n");
  }
  EXPECT_EQ(count(squidLog(cases.size()), " TCP_TUNNEL/200 "), cases.size());
  EXPECT_EQ(support::readFile(nginx_->accessLogPath()), "");
  EXPECT_TRUE(platform_.seen().empty());
}

// nginx re-frames what the platform sends: chunked answers go out chunked,
// a large one is buffered to disk on the way, one beyond the client's limit
// is refused.
TEST_F(RealProxyPeers, ChunkedAndLargeAnswersPassNginx) {
  struct Case {
    const char* why;
    Reply reply;
    int status;
    std::string out, err, transferEncoding;
  };
  auto reply = [](std::string body, Reply::Mode mode, std::uint64_t streamBytes = 0) {
    Reply r = Reply::json(200, std::move(body));
    r.mode = mode;
    r.streamBytes = streamBytes;
    return r;
  };
  const std::string url = nginx_->url(0) + "/software-licensing/v1/requests/r1";
  // Built in place: the large case is not copied.
  std::vector<Case> cases;
  cases.reserve(3);
  cases.push_back(
      {"chunked", reply(R"({"items":[{"id":"a"},{"id":"b"}],"next":null})", Reply::Mode::Chunked),
       0,
       "{\n  \"items\": [\n    {\n      \"id\": \"a\"\n    },\n    {\n      \"id\": \"b\"\n    "
       "}\n  ],\n  \"next\": null\n}\n",
       "", "chunked"});
  cases.push_back(
      {"50 MB chunked",
       reply(R"({"blob":")" + std::string(50'000'000, 'x') + R"("})", Reply::Mode::Chunked), 0, "",
       "", "chunked"});
  cases.back().out = "{\n  \"blob\": \"" + std::string(50'000'000, 'x') + "\"\n}\n";
  cases.push_back({"65 MiB, over the limit",
                   reply("0123456789abcdef", Reply::Mode::Huge, 65ull << 20), 1, "",
                   "vorn licensing requests-get: GET " + url +
                       ": read response: response body exceeds 64 MiB\n",
                   ""});

  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.why);
    platform_.setScript([&](const fake::Recorded&) { return c.reply; });
    platform_.clear();
    RunResult r = run({"licensing", "requests-get", "--request", "r1"}, "e2e", 0, proxyURL());
    EXPECT_EQ(r.status, c.status);
    // Compared whole, printed only by size: a mismatch must not dump 50 MB.
    EXPECT_TRUE(r.out == c.out) << r.out.size() << " bytes on stdout, " << c.out.size()
                                << " expected; starting " << r.out.substr(0, 200);
    EXPECT_EQ(r.err, c.err);
    auto seen = platform_.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].verified) << seen[0].detail;
    if (c.status == 0) {
      std::string line = lines(nginxLog(i + 1)).at(i);
      EXPECT_EQ(line.substr(line.find("te=")), "te=" + c.transferEncoding) << line;
    }
  }
}

// A batch through the real peers: two workers, each keeping one tunnel
// through squid and one TLS connection to nginx alive for all its lines,
// with a 429 and its Retry-After passed back by nginx and retried.
TEST_F(RealProxyPeers, BatchKeepsOneTunnelPerWorkerAndRetriesA429) {
  const std::string prefix = "/software-licensing/v1/requests/";
  const std::string busy = prefix + "r-3";
  auto refused = std::make_shared<std::atomic<bool>>(false);
  platform_.setScript([busy, refused](const fake::Recorded& r) -> std::optional<Reply> {
    if (r.path() != busy || refused->exchange(true)) return std::nullopt;
    Reply slowDown = Reply::json(429, R"({"error":"slow down"})");
    slowDown.headers.emplace_back("Retry-After", "1");
    return slowDown;
  });

  // Twelve tier calls with an api call among them; each answer is the echo
  // of what the platform verified, printed on one line.
  std::string input, expected;
  const size_t lineCount = 13, apiLine = 7;
  for (size_t i = 1; i <= lineCount; ++i) {
    const std::string id = "r-" + std::to_string(i);
    input += i == apiLine ? R"(["api","GET",")" + prefix + id + R"("])" + "\n"
                          : R"(["licensing","requests-get","--request",")" + id + R"("])" + "\n";
    expected += R"({"line":)" + std::to_string(i) + R"(,"exit":0,"stdout":{"access_key_id":")" +
                kKeyID + R"(","method":"GET","path":")" + prefix + id +
                R"(","query":"","region":"ap-northeast-1","service":"emporo",)"
                R"("signed_headers":"host;x-vorn-content-sha256;x-vorn-date","variant":"plain"},)"
                R"("stderr":""})"
                "\n";
  }
  RunOptions o;
  o.stdinData = input;
  o.env["VORN_MAX_ATTEMPTS"] = "2";
  RunResult r = run({"batch", "--parallel", "2"}, "e2e", 0, proxyURL(), fake::testCAFile(), o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, expected);

  // Every line once, the refused one twice; each signature verified.
  const std::string nginxHost = "127.0.0.1:" + std::to_string(nginx_->port(0));
  auto seen = platform_.seen();
  ASSERT_EQ(seen.size(), lineCount + 1);
  for (const auto& s : seen) {
    EXPECT_TRUE(s.verified) << s.request.target << ": " << s.detail;
    EXPECT_EQ(s.request.header("Host"), nginxHost);
  }
  expectNoSecrets(r, seen, "batch");
  EXPECT_EQ(count(nginxLog(lineCount + 1), "GET " + busy + " 429 "), 1u);

  const std::string squid = squidLog(2);
  EXPECT_EQ(lines(squid).size(), 2u) << squid;
  EXPECT_EQ(count(squid, " TCP_TUNNEL/200 "), 2u) << squid;
  expectNoSecretsIn(squid, "the squid access log");
}

}  // namespace
}  // namespace vorn::e2e
