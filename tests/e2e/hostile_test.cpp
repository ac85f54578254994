// Hostile peers: answers that never end, never start, or are far too large,
// and JSON built to hurt. Every command must end within its deadline with a
// clear message, without crashing and with bounded memory (the transport
// stops reading a body at 64 MiB and a header block at 64 KiB).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "dispatch/dispatch.h"
#include "fake/server.h"
#include "net/http.h"
#include "support/run.h"
#include "support/tier_client.h"
#include "text/report.h"
#include "tiers/emporo/module.h"

namespace vorn::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char* kLabel = "vorn licensing requests-get";

struct EmitResult {
  int status = -1;
  std::string out, err;
  double seconds = 0;
};

// One tier call through the real marketplace client and transport.
EmitResult emitAgainst(const fake::Server& server, std::chrono::milliseconds timeout) {
  auto http = net::newHttpClient();
  support::TierClient<tiers::emporo::kTier> client;
  client.BaseURL = server.url();
  client.AccessKeyID = "AKIAHOSTILEHOSTILE01";
  client.SecretAccessKey = "hostile-test-secret";
  client.HTTP = http.get();
  dispatch::DispatchConfig config;
  config.Request = client.requestFunc();
  std::ostringstream out, err;
  std::istringstream none;
  EmitResult r;
  auto start = std::chrono::steady_clock::now();
  config.Timeout = timeout;
  net::Request req;
  req.Method = "GET";
  req.Url = "/software-licensing/v1/requests/r1";
  r.status =
      text::render(err, dispatch::perform(util::Deadline::none(), kLabel,
                                          "/software-licensing/v1/requests/{request}",
                                          std::move(req), config, util::Streams{none, out, err}));
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.out = out.str();
  r.err = err.str();
  return r;
}

// Peers that stall: the deadline of the call ends them.
TEST(HostilePeer, StallingPeersEndAtTheDeadline) {
  struct Case {
    const char* name;
    fake::Tls tls;
    fake::Reply::Mode mode;
    const char* says;
  };
  const Case cases[] = {
      {"TLS handshake never answered", fake::Tls::Stall, fake::Reply::Mode::Normal,
       "TLS handshake: deadline exceeded"},
      {"chunked body trickling forever", fake::Tls::None, fake::Reply::Mode::TrickleChunked,
       "deadline exceeded"},
      {"request read, never answered", fake::Tls::None, fake::Reply::Mode::Hang,
       "deadline exceeded"},
  };
  const auto timeout = std::chrono::milliseconds(1500);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Server server(c.tls);
    server.setHandler([&](const fake::Recorded&) {
      fake::Reply r = fake::Reply::json(200, "{\"a\":1}");
      r.mode = c.mode;
      return r;
    });
    auto r = emitAgainst(server, timeout);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, StartsWith(std::string(kLabel) + ": "));
    EXPECT_THAT(r.err, HasSubstr(c.says));
    // Generous bound: the deadline plus scheduling on a loaded machine.
    EXPECT_LT(r.seconds, 10.0);
  }
}

// Peers that flood: the size limits end them long before the deadline, and
// the process never holds much more than one limit's worth of answer.
TEST(HostilePeer, FloodingPeersHitTheSizeLimits) {
  struct Case {
    const char* name;
    fake::Reply::Mode mode;
    std::uint64_t bytes;
    const char* says;
  };
  const Case cases[] = {
      {"1 GB body with its length announced", fake::Reply::Mode::Huge, 1ull << 30,
       "response body exceeds 64 MiB"},
      {"endless chunked body", fake::Reply::Mode::EndlessChunked, 0,
       "response body exceeds 64 MiB"},
      {"header block without end", fake::Reply::Mode::EndlessHeaders, 0,
       "response header exceeds 64 KiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Server server;
    server.setHandler([&](const fake::Recorded&) {
      fake::Reply r = fake::Reply::json(200, "[1,2,3,4,5,6,7,8]");
      r.mode = c.mode;
      r.streamBytes = c.bytes;
      return r;
    });
    // The sts command: the binary, its own 30-second deadline.
    support::Cli cli;
    auto r = cli.run({"sts", "exchange-token", "--api-base-url", server.url(), "--subject-token",
                      "hostile-subject-token", "--audience", "aud"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, StartsWith("vorn sts exchange-token: "));
    EXPECT_THAT(r.err, HasSubstr(c.says));
    EXPECT_THAT(r.err, ::testing::Not(HasSubstr("hostile-subject-token")));

    // A tier call in this process.
    auto e = emitAgainst(server, std::chrono::seconds(30));
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.out, "");
    EXPECT_THAT(e.err, StartsWith(std::string(kLabel) + ": "));
    EXPECT_THAT(e.err, HasSubstr(c.says));
  }
  // Peak resident size of the largest child: the limit and its copies, not 1 GB.
  rusage ru{};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &ru), 0);
  EXPECT_LT(ru.ru_maxrss, 512L * 1024) << "peak RSS of a child in KiB";
}

std::string nested(size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// JSON built to hurt, in a 2xx answer. A tier command prints what it cannot
// re-indent unchanged and writes each invalid UTF-8 byte as \\ufffd; the sts commands
// refuse an answer they cannot decode.
TEST(HostilePeer, HostileJSONInSuccessfulAnswers) {
  const std::string deep = nested(100000);
  const std::string badUTF8 = "{\"b\":\"x\xff\xc3(y\",\"a\":\"\xed\xa0\x80\"}";
  struct Case {
    const char* name;
    std::string body;
    std::string tierOut;
    const char* stsSays;
  };
  const Case cases[] = {
      {"100,000 levels of arrays", deep, deep + "\n", "token exchange response is not valid JSON"},
      {"100,000 levels of objects",
       [] {
         std::string s;
         for (int i = 0; i < 100000; ++i) s += "{\"k\":";
         s += "1";
         s += std::string(100000, '}');
         return s;
       }(),
       "", "token exchange response is not valid JSON"},
      {"invalid UTF-8 in strings", badUTF8,
       "{\n  \"a\": \"\\ufffd\\ufffd\\ufffd\",\n  \"b\": \"x\\ufffd\\ufffd(y\"\n}\n",
       "token exchange response is not valid JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Server server;
    server.setHandler([&](const fake::Recorded&) { return fake::Reply::json(200, c.body); });

    auto e = emitAgainst(server, std::chrono::seconds(30));
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.err, "");
    EXPECT_EQ(e.out, c.tierOut.empty() ? c.body + "\n" : c.tierOut);

    support::Cli cli;
    auto r = cli.run({"sts", "exchange-token", "--api-base-url", server.url(), "--subject-token",
                      "hostile-subject-token", "--audience", "aud"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, StartsWith(std::string("vorn sts exchange-token: ") + c.stsSays));
  }
}

// Text a peer sends reaches standard error with its terminal controls shown
// as escapes: an error body, an OAuth error description, a realm message.
// A device authorization whose verification URL or user code would write
// to the terminal ends the login before anything is drawn.
TEST(HostilePeer, PeerTextOnStandardErrorCannotDriveTheTerminal) {
  // OSC 52 (clipboard write), a screen clear, a title change and C1 CSI.
  const std::string jsonHostile = R"(\u001b]52;c;aGk=\u0007\u001b[2J\u009b31m)";
  const std::string rawHostile =
      "\x1b]52;c;aGk=\x07\x1b[2J\xc2\x9b"
      "31m";
  const std::string shown = "\\x1b]52;c;aGk=\\x07\\x1b[2J\\u009b31m";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::function<fake::Reply(const fake::Recorded&, const std::string& base)> answer;
    int status;
    std::string err;
  };
  auto login = [](const std::string& base) {
    return std::vector<std::string>{
        "auth",          "workforce",      "login",  "--email",
        "a@example.com", "--account-id",   "acct-1", "--permission-set-id",
        "ps-1",          "--api-base-url", base};
  };
  // The identity service and an issuer up to the device authorization,
  // which answers `device`; the token endpoint refuses.
  auto signIn = [](std::string device) {
    return [device](const fake::Recorded& r, const std::string& base) {
      const std::string issuer = base + "/realms/acme";
      if (r.path() == "/identity/v1/realm-discovery")
        return fake::Reply::json(200, R"({"realm":"acme","issuer":")" + issuer + R"("})");
      if (r.path() == "/realms/acme/.well-known/openid-configuration")
        return fake::Reply::json(
            200, R"({"device_authorization_endpoint":")" + base + R"(/device","token_endpoint":")" +
                     base + R"(/token","end_session_endpoint":")" + base + R"(/logout"})");
      if (r.path() == "/device") return fake::Reply::json(200, device);
      return fake::Reply::json(400, R"({"error":"access_denied"})");
    };
  };
  const Case cases[] = {
      {"tier API error body",
       {"licensing", "requests-get", "--request", "r1"},
       [&](const fake::Recorded&, const std::string&) {
         fake::Reply r;
         r.status = 500;
         r.body = "oops " + rawHostile;
         return r;
       },
       1,
       "vorn licensing requests-get: emporo request failed: HTTP 500: oops " + shown + "\n"},
      {"identity error body",
       {"identity", "self", "get"},
       [&](const fake::Recorded&, const std::string&) {
         return fake::Reply::json(
             403, R"({"status":403,"error":"Forbidden","message":")" + jsonHostile + R"("})");
       },
       1,
       "vorn identity self get: pelmo request failed: HTTP 403 Forbidden: " + shown + "\n"},
      {"OAuth error description of the token exchange",
       {"sts", "exchange-token", "--subject-token", "subject-jwt-0001", "--audience", "aud"},
       [&](const fake::Recorded&, const std::string&) {
         return fake::Reply::json(
             400, R"({"error":"invalid_target","error_description":")" + jsonHostile + R"("})");
       },
       1,
       "vorn sts exchange-token: token exchange failed: HTTP 400 invalid_target: " + shown + "\n"},
      {"realm discovery message", login(""),
       [&](const fake::Recorded&, const std::string&) {
         return fake::Reply::json(
             404, R"({"errorCode":"unusable_email","message":")" + jsonHostile + R"("})");
       },
       1,
       "vorn auth workforce login: workforce realm discovery: that email cannot be used to sign "
       "in [unusable_email]: " +
           shown + "\n"},
      {"verification URL with controls", login(""),
       signIn(R"({"device_code":"dc-0001","user_code":"WXYZ-1234","verification_uri":"https://)"
              R"(id.example/device\u001b]0;pwned\u0007","expires_in":600,"interval":1})"),
       1,
       "vorn auth workforce login: device authorization returned an unusable verification URL\n"},
      {"verification URL that is no http(s) URL", login(""),
       signIn(R"({"device_code":"dc-0001","user_code":"WXYZ-1234",)"
              R"("verification_uri":"ftp://id.example/device","expires_in":600,"interval":1})"),
       1,
       "vorn auth workforce login: device authorization returned an unusable verification URL\n"},
      {"complete verification URL with a C1 control", login(""),
       signIn(R"({"device_code":"dc-0001","user_code":"WXYZ-1234","verification_uri":)"
              R"("https://id.example/device","verification_uri_complete":)"
              R"("https://id.example/device?c=\u009b2J","expires_in":600,"interval":1})"),
       1,
       "vorn auth workforce login: device authorization returned an unusable verification URL\n"},
      {"user code with controls", login(""),
       signIn(R"({"device_code":"dc-0001","user_code":"WXYZ\u001b[8m","verification_uri":)"
              R"("https://id.example/device","expires_in":600,"interval":1})"),
       1, "vorn auth workforce login: device authorization returned an unusable user code\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Server server;
    const std::string base = server.url();
    server.setHandler([&](const fake::Recorded& r) { return c.answer(r, base); });
    std::vector<std::string> args = c.args;
    if (args[0] == "auth") {
      args.back() = base;
    } else {
      args.insert(args.end(), {"--api-base-url", base});
    }
    support::Cli cli;
    support::RunOptions o;
    o.env = {{"VORN_SECRET_STORE", "file"},
             {"VORN_ACCESS_KEY_ID", "AKIAHOSTILEHOSTILE01"},
             {"VORN_SECRET_ACCESS_KEY", "hostile-test-secret"},
             {"VORN_ACCOUNT_ID", "123456789012"}};
    auto r = cli.run(args, o);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

// Another user who can write where a shared CA bundle is expected (a sticky,
// world-writable directory) puts a FIFO there: the victim's command must not
// wait on it past its deadline, or at all. It is refused at once.
TEST(HostileUser, AFIFOInPlaceOfTheCABundleIsRefusedAtOnce) {
  constexpr unsigned kVictim = 65534, kAttacker = 65533;
  if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "running as two users needs root and setpriv";
  support::TempDir shared;
  ASSERT_EQ(::chmod(shared.path().c_str(), 01777), 0);
  const std::string bundle = shared.file("corp-ca.pem");
  ASSERT_EQ(::mkfifo(bundle.c_str(), 0666), 0);
  ASSERT_EQ(::chown(bundle.c_str(), kAttacker, kAttacker), 0);
  fake::Server server(fake::Tls::Trusted);
  support::Cli cli;
  ASSERT_EQ(::chown(cli.home().c_str(), kVictim, kVictim), 0);
  support::RunOptions o;
  o.env = {{"VORN_CA_BUNDLE", bundle}};
  o.timeoutSeconds = 20;
  auto r = cli.runAs(kVictim,
                     {"sts", "exchange-token", "--api-base-url", server.url(), "--subject-token",
                      "subject-jwt-0001", "--audience", "aud"},
                     o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, HasSubstr("load CA bundle \"" + bundle +
                               "\" (VORN_CA_BUNDLE): it is not a regular file"));
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace vorn::e2e
