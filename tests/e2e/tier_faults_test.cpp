// Faults on the way to the platform, through the built binary: error answers
// with every kind of body, a refused connection, certificates that must not
// be trusted, a proxy from the environment; and, in-process, the deadline of
// a call the server never answers.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "dispatch/dispatch.h"
#include "e2e/tier_support.h"
#include "fake/platform.h"
#include "fake/server.h"
#include "net/http.h"
#include "support/run.h"
#include "support/tier_client.h"
#include "text/report.h"
#include "tiers/emporo/module.h"

namespace vorn::e2e {
namespace {

using fake::Reply;
using support::Cli;
using support::RunOptions;
using support::RunResult;

// Drives the built binary against in-process fake servers that break or reroute the exchange, and
// checks exit status, standard output and standard error. The tests that run the binary copy one
// of the three command lines below, append the words that select the stored credential and the
// server's address, and run it through a Cli whose home already holds credentials.json. The
// platform's keys are registered and its script set before the command that meets them. The
// deadline test calls the dispatcher directly instead, because it needs to set its own timeout.
const std::vector<std::string> kLicensing = {"licensing", "requests-get", "--request", "r1"};
const std::vector<std::string> kThings = {"provisioning", "things-get", "--thing", "t1"};
const std::vector<std::string> kSelf = {"identity", "self", "get"};
const std::string kTruncatedTail =
    "read response: connection closed before the answer was complete\n";
// Has no newline, unlike kTruncatedTail: this one is joined into a whole expected line that adds
// its own, while the other is searched for inside the output.
const std::string kDeadlineTail = "read response: deadline exceeded";
const std::string kHtml = "<html><body><h1>503 Service Unavailable</h1></body></html>";

// The JSON content type is the default even where the body is empty, blank or HTML-free text, so a
// case that wants another type has to pass it.
Reply answer(int status, std::string body, std::string type = "application/json",
             Reply::Mode mode = Reply::Mode::Normal) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.headers = {{"Content-Type", type}};
  r.mode = mode;
  return r;
}

struct ErrorCase {
  const char* name;
  std::vector<std::string> command;
  Reply reply;
  // Compared as a whole, so every trailing newline counts.
  std::string err;  // exact standard error
};

TEST(TierFaults, ErrorAnswersPrintTheirLineAndExitOne) {
  fake::Platform platform;
  addKeys(platform);
  Cli cli;
  writeCredentials(cli);
  // A body is printed unchanged after the status and then gets a newline, so the two-line device
  // body, which ends in one itself, yields two. A body of only blanks, such as "  \n", counts as
  // empty and leaves just the status. For identity, a numeric status field gives the rendered form
  // "HTTP 403 Forbidden: denied", while the same field as text falls back to the raw body. The
  // last case fails although the status is 200, because that tier insists on JSON.
  const std::vector<ErrorCase> cases = {
      {"marketplace 404 json", kLicensing, answer(404, R"({"message":"no such request"})"),
       "vorn licensing requests-get: emporo request failed: HTTP 404: "
       "{\"message\":\"no such request\"}\n"},
      {"marketplace 503 html", kLicensing, answer(503, kHtml, "text/html"),
       "vorn licensing requests-get: emporo request failed: HTTP 503: " + kHtml + "\n"},
      {"marketplace 404 empty", kLicensing, answer(404, ""),
       "vorn licensing requests-get: emporo request failed: HTTP 404\n"},
      {"device 500 json over two lines", kThings, answer(500, "{\"error\":\n \"boom\"}\n"),
       "vorn provisioning things-get: vellumark request failed: HTTP 500: {\"error\":\n "
       "\"boom\"}\n\n"},
      {"device 502 blank", kThings, answer(502, "  \n"),
       "vorn provisioning things-get: vellumark request failed: HTTP 502\n"},
      {"identity 403 rendered", kSelf,
       answer(403, R"({"status":403,"error":"Forbidden","message":"denied"})"),
       "vorn identity self get: pelmo request failed: HTTP 403 Forbidden: denied\n"},
      {"identity 404 status as text", kSelf, answer(404, R"({"status":"404","message":"x"})"),
       "vorn identity self get: pelmo request failed: HTTP 404: {\"status\":\"404\",\"message\":"
       "\"x\"}\n"},
      {"identity 500 html", kSelf, answer(500, kHtml, "text/html"),
       "vorn identity self get: pelmo request failed: HTTP 500: " + kHtml + "\n"},
      {"identity 200 not json", kSelf, answer(200, "ok", "text/plain"),
       "vorn identity self get: Pelmo returned non-JSON response\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Capturing c by reference works because cli.run returns before the iteration ends, and the
    // next iteration replaces the script before it sends anything.
    platform.setScript([&](const fake::Recorded&) { return c.reply; });
    // Without this, seen() would still hold the earlier cases' requests and the count of one below
    // would fail.
    platform.clear();
    auto args = c.command;
    for (auto& w : target(platform)) args.push_back(w);
    RunResult r = cli.run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    auto seen = platform.seen();
    // Exactly one request also shows that a 5xx answer is not retried. It is an ASSERT because the
    // next line indexes seen[0].
    ASSERT_EQ(seen.size(), 1u);
    // The signature was good, so the failure printed above comes from the scripted answer and not
    // from a rejected request.
    EXPECT_TRUE(seen[0].verified) << seen[0].detail;
    expectNoSecrets(r, seen, c.name);
  }
}

TEST(TierFaults, TruncatedBodyIsATransportError) {
  fake::Platform platform;
  addKeys(platform);
  Cli cli;
  writeCredentials(cli);
  for (const auto& command : {kLicensing, kThings, kSelf}) {
    SCOPED_TRACE(command[0]);
    platform.setScript([](const fake::Recorded&) {
      return answer(200, R"({"id":"r1","state":"PENDING","padding":"0123456789"})",
                    "application/json", Reply::Mode::TruncatedBody);
    });
    auto args = command;
    for (auto& w : target(platform)) args.push_back(w);
    RunResult r = cli.run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    std::string label = command[0] + " " + command[1];
    // The identity command has three words and the others two, so the label is "identity self get"
    // in one case and "licensing requests-get" in another.
    if (command[0] == "identity") label += " " + command[2];
    // rfind with position 0 is a prefix test. It stops after the host because the path differs per
    // command; the cause at the end is searched for separately.
    EXPECT_EQ(r.err.rfind("vorn " + label + ": GET " + platform.url() + "/", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(kTruncatedTail), std::string::npos) << r.err;
  }
}

TEST(TierFaults, ConnectionRefused) {
  std::string url;
  {
    // The server is destroyed at the end of this block, which leaves its port without a listener;
    // only the copied URL survives.
    fake::Server closed;
    url = closed.url();
  }
  Cli cli;
  writeCredentials(cli);
  auto args = kLicensing;
  // Spelled out because target() takes a fake::Platform and there is only a URL here.
  for (auto w : {"--auth", "e2e", "--api-base-url"}) args.emplace_back(w);
  args.push_back(url);
  RunResult r = cli.run(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "vorn licensing requests-get: GET " + url +
                       "/software-licensing/v1/requests/r1: connect 127.0.0.1:" +
                       url.substr(url.rfind(':') + 1) + ": Connection refused\n");
}

// An https platform whose certificate must not be trusted: the command fails
// and nothing reaches the server in clear.
TEST(TierFaults, UntrustedCertificatesAreRefused) {
  struct Case {
    fake::Tls tls;
    // Set for the wrong-host case so that the issuer is accepted and the host name is the only
    // ground left for refusal. The self-signed case runs without it.
    bool trustTestCA;
    const char* why;
  };
  for (const Case& c : {Case{fake::Tls::SelfSigned, false, "self-signed"},
                        Case{fake::Tls::WrongHost, true, "certificate for another host"}}) {
    SCOPED_TRACE(c.why);
    fake::Server server(c.tls);
    Cli cli;
    writeCredentials(cli);
    RunOptions opts;
    if (c.trustTestCA) opts.env["VORN_CA_BUNDLE"] = fake::testCAFile();
    auto args = kLicensing;
    for (auto w : {"--auth", "e2e", "--api-base-url"}) args.emplace_back(w);
    args.push_back(server.url());
    RunResult r = cli.run(args, opts);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("vorn licensing requests-get: GET " + server.url() + "/", 0), 0u)
        << r.err;
    EXPECT_NE(r.err.find("TLS handshake"), std::string::npos) << r.err;
    // The handshake failed before any HTTP request was sent, so the server has recorded none.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(r.err.find(kSecret), std::string::npos);
  }
}

TEST(TierFaults, ProxyFromTheEnvironmentCarriesTheRequest) {
  fake::Platform platform;
  addKeys(platform);
  fake::Proxy proxy;
  Cli cli;
  writeCredentials(cli);
  RunOptions opts;
  opts.env["HTTP_PROXY"] = proxy.url();
  auto args = kLicensing;
  for (auto& w : target(platform)) args.push_back(w);
  RunResult r = cli.run(args, opts);
  EXPECT_EQ(r.status, 0) << r.err;
  auto seenByProxy = proxy.seen();
  ASSERT_EQ(seenByProxy.size(), 1u);
  // A proxy for plain http receives the absolute URL as request target, not just the path. The
  // platform still verifies the signature below, so the detour leaves the signed parts intact.
  EXPECT_EQ(seenByProxy[0].target, platform.url() + "/software-licensing/v1/requests/r1");
  auto seen = platform.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].verified) << seen[0].detail;
  expectNoSecrets(r, seen, "via proxy");
}

// The deadline of the call ends a call the server never answers (a short one
// here instead of the 30 seconds of a real command).
TEST(TierFaults, DeadlineEndsACallTheServerNeverAnswers) {
  fake::Server server;
  server.setHandler([](const fake::Recorded&) {
    Reply r;
    r.mode = Reply::Mode::Hang;
    return r;
  });
  // Declared before client, which gets only the raw pointer, so that the HTTP client outlives its
  // user.
  auto http = net::newHttpClient();
  support::TierClient<tiers::emporo::kTier> client;
  client.BaseURL = server.url();
  client.AccessKeyID = kKeyID;
  client.SecretAccessKey = kSecret;
  client.HTTP = http.get();
  dispatch::DispatchConfig config;
  // Taken after all fields of client are filled, so the order holds whether or not the function
  // copies them.
  config.Request = client.requestFunc();
  std::ostringstream out, err;
  std::istringstream none;
  auto start = std::chrono::steady_clock::now();
  config.Timeout = std::chrono::milliseconds(300);
  net::Request req;
  req.Method = "GET";
  req.Url = "/software-licensing/v1/requests/r1";
  // The caller's own deadline is none, which leaves config.Timeout as the limit that has to end
  // the call. render writes the failure to err and returns the exit status.
  int status =
      text::render(err, dispatch::perform(util::Deadline::none(), "vorn licensing requests-get",
                                          "/software-licensing/v1/requests/{request}",
                                          std::move(req), config, util::Streams{none, out, err}));
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "vorn licensing requests-get: GET " + server.url() +
                           "/software-licensing/v1/requests/r1: " + kDeadlineTail + "\n");
  // Far above the 300 ms timeout to allow for a slow machine, yet well below 30 seconds, so
  // falling back to the real command's limit would fail here.
  EXPECT_LT(elapsed, std::chrono::seconds(10));
  // The request did arrive, so the time ran out while waiting for the answer and not while
  // connecting.
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace vorn::e2e
