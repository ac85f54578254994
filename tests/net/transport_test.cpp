// The HTTP transport against the fake server and proxy on 127.0.0.1.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>

#include <chrono>
#include <string>
#include <thread>

#include "fake/env.h"
#include "fake/server.h"
#include "net/http.h"

namespace vorn::net {
namespace {

using fake::Reply;
using fake::Server;
using fake::Tls;
using namespace std::chrono_literals;

// Every test starts without proxies or a CA bundle from the outer environment.
class Transport : public ::testing::Test {
 protected:
  fake::EnvGuard env{{"HTTP_PROXY", std::nullopt},    {"http_proxy", std::nullopt},
                     {"HTTPS_PROXY", std::nullopt},   {"https_proxy", std::nullopt},
                     {"NO_PROXY", std::nullopt},      {"no_proxy", std::nullopt},
                     {"VORN_CA_BUNDLE", std::nullopt}};

  static util::Result<Response> get(const std::string& url,
                                    util::Deadline dl = util::Deadline::in(10s)) {
    return newHttpClient()->send({"GET", url, {}, {}}, dl);
  }
};

TEST_F(Transport, PostRoundTripKeepsHeadersBodyAndOrder) {
  Server srv;
  srv.setHandler([](const fake::Recorded& r) {
    Reply rep = Reply::json(201, "{\"got\":\"" + r.body + "\"}");
    rep.headers.emplace_back("X-Reply-One", "1");
    rep.headers.emplace_back("x-reply-two", "2");
    return rep;
  });
  Request req{"POST",
              srv.url() + "/v1/items?limit=2&next=a%2Fb",
              {{"Accept", "application/json"}, {"X-Custom-Header", "v a l"}, {"User-Agent", "t"}},
              "abc"};
  auto res = newHttpClient()->send(req, util::Deadline::in(10s));
  ASSERT_TRUE(res.ok()) << res.error().Message;
  EXPECT_EQ(res->Status, 201);
  EXPECT_EQ(res->Body, "{\"got\":\"abc\"}");
  EXPECT_EQ(res->header("x-reply-one"), "1");
  EXPECT_EQ(res->header("X-REPLY-TWO"), "2");
  EXPECT_EQ(res->header("absent"), "");

  auto seen = srv.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/v1/items?limit=2&next=a%2Fb");
  EXPECT_EQ(seen[0].body, "abc");
  EXPECT_EQ(seen[0].header("Host"), "127.0.0.1:" + std::to_string(srv.port()));
  EXPECT_EQ(seen[0].header("Content-Length"), "3");
  std::vector<std::string> names;
  for (const auto& [k, v] : seen[0].headers) names.push_back(k);
  EXPECT_EQ(names, (std::vector<std::string>{"Host", "Accept", "X-Custom-Header", "User-Agent",
                                             "Content-Length"}));
  EXPECT_EQ(seen[0].header("X-Custom-Header"), "v a l");
}

TEST_F(Transport, GetSendsNoBodyAndEmptyPostSendsZeroLength) {
  Server srv;
  auto client = newHttpClient();
  ASSERT_TRUE(client->send({"GET", srv.url(), {}, {}}, util::Deadline::in(10s)).ok());
  ASSERT_TRUE(client->send({"POST", srv.url() + "/p", {}, {}}, util::Deadline::in(10s)).ok());
  auto seen = srv.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "/");
  EXPECT_EQ(seen[0].header("Content-Length"), "");
  EXPECT_EQ(seen[0].header("Transfer-Encoding"), "");
  EXPECT_EQ(seen[1].header("Content-Length"), "0");
}

struct FramingCase {
  const char* name;
  Reply::Mode mode;
  Tls tls;
  bool noCloseNotify = false;
};

void PrintTo(const FramingCase& c, std::ostream* os) {
  *os << c.name;
}

class Framing : public Transport, public ::testing::WithParamInterface<FramingCase> {};

TEST_P(Framing, WholeBodyIsRead) {
  fake::EnvGuard ca{{"VORN_CA_BUNDLE", fake::testCAFile()}};
  Server srv(GetParam().tls);
  std::string body;
  for (int i = 0; body.size() < 300000; ++i) body += "line " + std::to_string(i) + "\n";
  srv.setHandler([&](const fake::Recorded&) {
    Reply r;
    r.body = body;
    r.mode = GetParam().mode;
    r.noCloseNotify = GetParam().noCloseNotify;
    return r;
  });
  auto res = get(srv.url() + "/big");
  ASSERT_TRUE(res.ok()) << res.error().Message;
  EXPECT_EQ(res->Status, 200);
  EXPECT_EQ(res->Body.size(), body.size());
  EXPECT_TRUE(res->Body == body);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Framing,
    ::testing::Values(FramingCase{"ContentLength", Reply::Mode::Normal, Tls::None},
                      FramingCase{"Chunked", Reply::Mode::Chunked, Tls::None},
                      FramingCase{"CloseDelimited", Reply::Mode::CloseDelimited, Tls::None},
                      FramingCase{"TlsContentLength", Reply::Mode::Normal, Tls::Trusted},
                      FramingCase{"TlsChunked", Reply::Mode::Chunked, Tls::Trusted},
                      FramingCase{"TlsCloseDelimited", Reply::Mode::CloseDelimited, Tls::Trusted},
                      // Many servers end a close-delimited body without a TLS close_notify.
                      FramingCase{"TlsCloseDelimitedNoCloseNotify", Reply::Mode::CloseDelimited,
                                  Tls::Trusted, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Transport, ErrorStatusesAreAnswersWithTheirBodies) {
  struct Case {
    int status;
    const char* contentType;
    std::string body;
  };
  const Case cases[] = {
      {400, "application/json", "{\"error\":\"bad\",\"message\":\"no\"}\n"},
      {404, "application/json", ""},
      {500, "text/html", "<html><body>oops</body></html>"},
      {503, "text/plain", "   \n"},
  };
  Server srv;
  auto client = newHttpClient();
  for (const auto& c : cases) {
    srv.setHandler([&](const fake::Recorded&) {
      Reply r;
      r.status = c.status;
      r.headers = {{"Content-Type", c.contentType}};
      r.body = c.body;
      return r;
    });
    auto res = client->send({"GET", srv.url() + "/x", {}, {}}, util::Deadline::in(10s));
    ASSERT_TRUE(res.ok()) << c.status << ": " << res.error().Message;
    EXPECT_EQ(res->Status, c.status);
    EXPECT_EQ(res->Body, c.body);
    EXPECT_EQ(res->header("Content-Type"), c.contentType);
  }
}

TEST_F(Transport, TruncatedAnswersAreErrorsWithoutSecrets) {
  fake::EnvGuard ca{{"VORN_CA_BUNDLE", fake::testCAFile()}};
  struct Case {
    Reply::Mode mode;
    Tls tls;
    bool noCloseNotify;
  };
  const Case cases[] = {
      {Reply::Mode::TruncatedBody, Tls::None, false},
      {Reply::Mode::CloseAfterHeaders, Tls::None, false},
      {Reply::Mode::TruncatedBody, Tls::Trusted, false},
      {Reply::Mode::TruncatedBody, Tls::Trusted, true},
      {Reply::Mode::CloseAfterHeaders, Tls::Trusted, true},
  };
  for (const auto& c : cases) {
    Server srv(c.tls);
    srv.setHandler([&](const fake::Recorded&) {
      Reply r = Reply::json(500, "{\"error\":\"internal\",\"message\":\"something broke\"}");
      r.mode = c.mode;
      r.noCloseNotify = c.noCloseNotify;
      return r;
    });
    Request req{"POST",
                srv.url() + "/v1/x?token=sekrit-query",
                {{"Authorization", "Bearer sekrit-hdr"}},
                "{\"secret\":\"sekrit-body\"}"};
    auto res = newHttpClient()->send(req, util::Deadline::in(10s));
    ASSERT_FALSE(res.ok());
    const std::string& msg = res.error().Message;
    EXPECT_EQ(msg, "POST " + srv.url() +
                       "/v1/x: read response: connection closed before the "
                       "answer was complete");
    EXPECT_EQ(msg.find("sekrit"), std::string::npos) << msg;
  }
}

// A socket that listens but never accepts: connections complete in the
// kernel and then nothing happens.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd_, 8), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(Transport, SilentServersEndAtTheDeadline) {
  Server hanging;
  hanging.setHandler([](const fake::Recorded&) {
    Reply r;
    r.mode = Reply::Mode::Hang;
    return r;
  });
  SilentListener silent;
  struct Case {
    std::string url;
    std::string stage;
  };
  const Case cases[] = {
      {hanging.url() + "/slow", "read response: deadline exceeded"},
      {"https://127.0.0.1:" + std::to_string(silent.port()) + "/",
       "TLS handshake: deadline exceeded"},
  };
  for (const auto& c : cases) {
    auto start = std::chrono::steady_clock::now();
    auto res = get(c.url, util::Deadline::in(300ms));
    auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(res.ok()) << c.url;
    EXPECT_NE(res.error().Message.find(c.stage), std::string::npos) << res.error().Message;
    // The call ends at its deadline, not at some later transport time-out.
    EXPECT_GE(elapsed, 280ms);
    EXPECT_LT(elapsed, 5s);
  }
}

TEST_F(Transport, ExpiredDeadlineSendsNothing) {
  Server srv;
  auto res = get(srv.url(), util::Deadline{util::Clock::now() - 1ms});
  ASSERT_FALSE(res.ok());
  EXPECT_NE(res.error().Message.find("deadline exceeded"), std::string::npos);
  EXPECT_TRUE(srv.requests().empty());
}

TEST_F(Transport, ConnectionRefusedNamesHostAndCause) {
  int port;
  {
    Server gone;
    port = gone.port();
  }
  auto res = get("http://127.0.0.1:" + std::to_string(port) + "/a?b=c");
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().Message, "GET http://127.0.0.1:" + std::to_string(port) +
                                     "/a: connect 127.0.0.1:" + std::to_string(port) +
                                     ": Connection refused");
  EXPECT_TRUE(res.error().is(util::ErrorKind::NoAnswer));
}

// Only a failure before any byte of an answer is marked as such (a refused
// connection above, too): a request may be repeated after it, never after a
// broken answer.
TEST_F(Transport, FailuresBeforeAnyAnswerAreMarked) {
  struct Case {
    Reply::Mode mode;
    std::string tail;
    bool noAnswer;
  } cases[] = {
      {Reply::Mode::NoAnswer, "read response: server closed the connection without an answer",
       true},
      {Reply::Mode::CloseAfterHeaders,
       "read response: connection closed before the answer was complete", false},
      {Reply::Mode::TruncatedBody,
       "read response: connection closed before the answer was complete", false},
  };
  for (const auto& c : cases) {
    Server srv;
    srv.setHandler([&](const fake::Recorded&) {
      Reply r = Reply::json(503, "{}");
      r.mode = c.mode;
      return r;
    });
    auto res = get(srv.url() + "/x");
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error().Message, "GET " + srv.url() + "/x: " + c.tail);
    EXPECT_EQ(res.error().is(util::ErrorKind::NoAnswer), c.noAnswer) << c.tail;
  }

  Server srv;
  auto invalid =
      newHttpClient()->send({"GET", srv.url(), {{"Bad Name", "v"}}, {}}, util::Deadline::in(10s));
  ASSERT_FALSE(invalid.ok());
  EXPECT_FALSE(invalid.error().is(util::ErrorKind::NoAnswer));
}

TEST_F(Transport, RejectsBadRequestsBeforeSending) {
  Server srv;
  const Request cases[] = {
      {"GET", srv.url(), {{"X-Injected", "a\r\nEvil: 1"}}, {}},
      {"GET", srv.url(), {{"Bad Name", "v"}}, {}},
      {"GET", "ftp://127.0.0.1/x", {}, {}},
      {"GET", "http:///nohost", {}, {}},
  };
  for (const auto& req : cases) {
    auto res = newHttpClient()->send(req, util::Deadline::in(10s));
    EXPECT_FALSE(res.ok()) << req.Url;
    if (!res.ok()) {
      EXPECT_EQ(res.error().Message.find("Evil"), std::string::npos);
    }
  }
  EXPECT_EQ(srv.accepts(), 0);
}

TEST_F(Transport, RedirectsAreReturnedNotFollowed) {
  Server srv;
  srv.setHandler([&](const fake::Recorded&) {
    Reply r;
    r.status = 302;
    r.headers = {{"Location", srv.url() + "/elsewhere"}};
    return r;
  });
  auto res = get(srv.url() + "/start");
  ASSERT_TRUE(res.ok()) << res.error().Message;
  EXPECT_EQ(res->Status, 302);
  EXPECT_EQ(res->header("Location"), srv.url() + "/elsewhere");
  EXPECT_EQ(srv.requests().size(), 1u);
}

TEST_F(Transport, ConnectionsAreReused) {
  Server srv;
  auto client = newHttpClient();
  for (int i = 0; i < 3; ++i) {
    auto res = client->send({"GET", srv.url() + "/n", {}, {}}, util::Deadline::in(10s));
    ASSERT_TRUE(res.ok()) << res.error().Message;
  }
  EXPECT_EQ(srv.accepts(), 1);
  for (const auto& r : srv.requests()) EXPECT_EQ(r.connection, 1);
}

TEST_F(Transport, ClosedConnectionsAreNotReused) {
  struct Case {
    const char* name;
    Reply first;
  };
  Reply announced;
  announced.close = true;  // "Connection: close"
  Reply dropped;
  dropped.drop = true;  // server drops the idle connection without notice
  Reply closeDelimited;
  closeDelimited.mode = Reply::Mode::CloseDelimited;
  for (const Case& c : {Case{"announced", announced}, Case{"dropped", dropped},
                        Case{"close-delimited", closeDelimited}}) {
    Server srv;
    int n = 0;
    srv.setHandler(
        [&](const fake::Recorded&) { return n++ == 0 ? c.first : Reply::json(200, "{}"); });
    auto client = newHttpClient();
    auto a = client->send({"POST", srv.url() + "/a", {}, "1"}, util::Deadline::in(10s));
    ASSERT_TRUE(a.ok()) << c.name << ": " << a.error().Message;
    if (std::string(c.name) == "dropped") std::this_thread::sleep_for(50ms);
    auto b = client->send({"POST", srv.url() + "/b", {}, "2"}, util::Deadline::in(10s));
    ASSERT_TRUE(b.ok()) << c.name << ": " << b.error().Message;
    EXPECT_EQ(b->Body, "{}");
    EXPECT_EQ(srv.accepts(), 2) << c.name;
    auto seen = srv.requests();
    ASSERT_EQ(seen.size(), 2u) << c.name;  // the second request arrived once
    EXPECT_EQ(seen[1].body, "2");
  }
}

TEST_F(Transport, PartialAnswerOnReusedConnectionIsNotRetried) {
  Server srv;
  int n = 0;
  srv.setHandler([&](const fake::Recorded&) {
    Reply r = Reply::json(200, "{\"n\":1}");
    if (n++ == 1) r.mode = Reply::Mode::TruncatedBody;
    return r;
  });
  auto client = newHttpClient();
  ASSERT_TRUE(client->send({"POST", srv.url() + "/a", {}, "1"}, util::Deadline::in(10s)).ok());
  auto b = client->send({"POST", srv.url() + "/b", {}, "2"}, util::Deadline::in(10s));
  ASSERT_FALSE(b.ok());
  EXPECT_NE(b.error().Message.find("connection closed before the answer was complete"),
            std::string::npos)
      << b.error().Message;
  EXPECT_EQ(srv.requests().size(), 2u);
  EXPECT_EQ(srv.accepts(), 1);
}

TEST_F(Transport, BodyAndHeaderLimits) {
  constexpr size_t limit = 64u << 20;
  struct Case {
    const char* name;
    Reply reply;
    const char* error;  // null: must succeed
  };
  Reply exact;
  exact.mode = Reply::Mode::Chunked;
  exact.body.assign(limit, 'x');
  Reply over = exact;
  over.body.push_back('y');
  Reply declared;
  declared.mode = Reply::Mode::CloseAfterHeaders;
  declared.headers = {{"Content-Length", std::to_string(limit + 1)}};
  Reply bigHeader;
  bigHeader.headers = {{"X-Big", std::string(70 << 10, 'h')}};
  const Case cases[] = {
      {"exactly 64 MiB", exact, nullptr},
      {"chunked over", over, "read response: response body exceeds 64 MiB"},
      {"declared over", declared, "read response: response body exceeds 64 MiB"},
      {"header over", bigHeader, "read response: response header exceeds 64 KiB"},
  };
  for (const auto& c : cases) {
    Server srv;
    srv.setHandler([&](const fake::Recorded&) { return c.reply; });
    auto res = get(srv.url() + "/big", util::Deadline::in(60s));
    if (c.error == nullptr) {
      ASSERT_TRUE(res.ok()) << c.name << ": " << res.error().Message;
      EXPECT_EQ(res->Body.size(), limit);
    } else {
      ASSERT_FALSE(res.ok()) << c.name;
      EXPECT_EQ(res.error().Message, "GET " + srv.url() + "/big: " + c.error) << c.name;
    }
  }
}

// ---- TLS -----------------------------------------------------------------------

TEST_F(Transport, TlsTrustsTheConfiguredBundleOnly) {
  Server srv(Tls::Trusted);
  {
    fake::EnvGuard ca{{"VORN_CA_BUNDLE", fake::testCAFile()}};
    auto res = get(srv.url() + "/secure");
    ASSERT_TRUE(res.ok()) << res.error().Message;
    EXPECT_EQ(res->Status, 200);
  }
  // The system store does not know the test CA.
  auto res = get(srv.url() + "/secure");
  ASSERT_FALSE(res.ok());
  EXPECT_NE(res.error().Message.find("certificate of 127.0.0.1 could not be verified"),
            std::string::npos)
      << res.error().Message;
  EXPECT_EQ(srv.requests().size(), 1u);
}

// Clients that share a trust store load it once, on the first TLS
// connection: the bundle is gone by the second client's, which trusts it all
// the same, while a client with a store of its own reads the file afresh.
TEST_F(Transport, ClientsSharingATrustStoreLoadItOnce) {
  Server srv(Tls::Trusted);
  char dir[] = "/tmp/vorn-ca-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string bundle = std::string(dir) + "/ca.pem";
  {
    std::ifstream in(fake::testCAFile(), std::ios::binary);
    std::ofstream(bundle, std::ios::binary) << in.rdbuf();
  }
  fake::EnvGuard ca{{"VORN_CA_BUNDLE", bundle}};
  auto trust = newTrustStore();
  auto first =
      newHttpClient(trust)->send({"GET", srv.url() + "/a", {}, {}}, util::Deadline::in(10s));
  ASSERT_TRUE(first.ok()) << first.error().Message;
  ASSERT_EQ(unlink(bundle.c_str()), 0);
  auto second =
      newHttpClient(trust)->send({"GET", srv.url() + "/b", {}, {}}, util::Deadline::in(10s));
  ASSERT_TRUE(second.ok()) << second.error().Message;
  auto own = newHttpClient()->send({"GET", srv.url() + "/c", {}, {}}, util::Deadline::in(10s));
  ASSERT_FALSE(own.ok());
  EXPECT_NE(own.error().Message.find("load CA bundle \"" + bundle + "\" (VORN_CA_BUNDLE)"),
            std::string::npos)
      << own.error().Message;
  EXPECT_EQ(srv.requests().size(), 2u);
  rmdir(dir);
}

TEST_F(Transport, TlsVerificationFailuresSendNothing) {
  fake::EnvGuard ca{{"VORN_CA_BUNDLE", fake::testCAFile()}};
  struct Case {
    Tls tls;
    const char* reason;
  };
  for (const Case& c : {Case{Tls::SelfSigned, "self-signed certificate"},
                        Case{Tls::WrongHost, "IP address mismatch"}}) {
    Server srv(c.tls);
    Request req{"POST", srv.url() + "/v1/x", {{"Authorization", "Bearer sekrit"}}, "{}"};
    auto res = newHttpClient()->send(req, util::Deadline::in(10s));
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error().Message, "POST " + srv.url() +
                                       "/v1/x: TLS handshake: the certificate of 127.0.0.1 could "
                                       "not be verified: " +
                                       c.reason);
    srv.stop();
    EXPECT_TRUE(srv.requests().empty());
    EXPECT_EQ(srv.tlsFailures(), 1);
  }
}

TEST_F(Transport, TlsVerifiesHostNamesToo) {
  fake::EnvGuard ca{{"VORN_CA_BUNDLE", fake::testCAFile()}};
  Server good(Tls::Trusted), wrong(Tls::WrongHost);
  auto ok = get("https://localhost:" + std::to_string(good.port()) + "/");
  EXPECT_TRUE(ok.ok()) << ok.error().Message;
  auto bad = get("https://localhost:" + std::to_string(wrong.port()) + "/");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().Message.find("certificate of localhost could not be verified: hostname "
                                     "mismatch"),
            std::string::npos)
      << bad.error().Message;
}

TEST_F(Transport, UnreadableBundleIsAnError) {
  fake::EnvGuard ca{{"VORN_CA_BUNDLE", "/nonexistent/ca.pem"}};
  Server srv(Tls::Trusted);
  auto res = get(srv.url());
  ASSERT_FALSE(res.ok());
  EXPECT_NE(res.error().Message.find("load CA bundle \"/nonexistent/ca.pem\" (VORN_CA_BUNDLE)"),
            std::string::npos)
      << res.error().Message;
  EXPECT_TRUE(srv.requests().empty());
}

// A header value the transport cannot frame is refused with a message, not
// an exception, and nothing is sent; the longest one it can is sent whole.
TEST_F(Transport, HeaderValueLimit) {
  Server srv;
  auto send = [&](size_t n) {
    return newHttpClient()->send({"GET", srv.url() + "/h", {{"X-Big", std::string(n, 'v')}}, {}},
                                 util::Deadline::in(10s));
  };
  auto refused = send(kHeaderValueLimit + 1);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Message,
            "GET " + srv.url() +
                "/h: the value of header field \"X-Big\" is longer than 65533 "
                "bytes");
  EXPECT_TRUE(srv.requests().empty());
  auto sent = send(kHeaderValueLimit);
  ASSERT_TRUE(sent.ok()) << sent.error().Message;
  ASSERT_EQ(srv.requests().size(), 1u);
  EXPECT_EQ(srv.requests()[0].header("X-Big").size(), kHeaderValueLimit);
}

// The bundle is read like every other input: a regular file of at most 16 MiB,
// opened without blocking, so a FIFO cannot hold a call past its deadline.
TEST_F(Transport, BundleThatIsNoBoundedRegularFileIsRefused) {
  char dir[] = "/tmp/vorn-ca-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string fifo = std::string(dir) + "/fifo.pem";
  const std::string large = std::string(dir) + "/large.pem";
  const std::string empty = std::string(dir) + "/empty.pem";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int fd = open(large.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, (off_t{16} << 20) + 1), 0);
  close(fd);
  close(open(empty.c_str(), O_CREAT | O_WRONLY, 0600));
  struct Case {
    std::string path, why;
  } cases[] = {
      {fifo, "it is not a regular file"},
      {dir, "it is not a regular file"},
      {large, "it is larger than 16 MiB, the limit"},
      {empty, "it holds no PEM certificate"},
  };
  Server srv(Tls::Trusted);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    fake::EnvGuard ca{{"VORN_CA_BUNDLE", c.path}};
    auto res = get(srv.url(), util::Deadline::in(5s));
    ASSERT_FALSE(res.ok());
    EXPECT_NE(
        res.error().Message.find("load CA bundle \"" + c.path + "\" (VORN_CA_BUNDLE): " + c.why),
        std::string::npos)
        << res.error().Message;
  }
  EXPECT_TRUE(srv.requests().empty());
  unlink(fifo.c_str());
  unlink(large.c_str());
  unlink(empty.c_str());
  rmdir(dir);
}

// ---- proxies --------------------------------------------------------------------

TEST_F(Transport, PlainHttpGoesThroughTheProxyInAbsoluteForm) {
  Server srv;
  fake::Proxy proxy("Basic dXNlcjpwQHNz");  // user:p@ss
  std::string port = std::to_string(proxy.port());
  fake::EnvGuard env{{"HTTP_PROXY", "http://user:p%40ss@127.0.0.1:" + port}};
  auto res = get(srv.url() + "/via?x=1");
  ASSERT_TRUE(res.ok()) << res.error().Message;
  EXPECT_EQ(res->Status, 200);
  auto seen = proxy.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, srv.url() + "/via?x=1");
  auto got = srv.requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].target, "/via?x=1");
  EXPECT_EQ(got[0].header("Proxy-Authorization"), "");
  EXPECT_EQ(got[0].header("Host"), "127.0.0.1:" + std::to_string(srv.port()));
}

TEST_F(Transport, HttpsTunnelsThroughTheProxy) {
  Server srv(Tls::Trusted);
  fake::Proxy proxy("Basic dXNlcjpwdw==");  // user:pw
  std::string port = std::to_string(proxy.port());
  fake::EnvGuard env{{"VORN_CA_BUNDLE", fake::testCAFile()},
                     {"https_proxy", "user:pw@127.0.0.1:" + port}};
  auto res = get(srv.url() + "/tunnel");
  ASSERT_TRUE(res.ok()) << res.error().Message;
  auto seen = proxy.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "CONNECT");
  EXPECT_EQ(seen[0].target, "127.0.0.1:" + std::to_string(srv.port()));
  ASSERT_EQ(srv.requests().size(), 1u);
  EXPECT_EQ(srv.requests()[0].target, "/tunnel");
}

TEST_F(Transport, RefusedTunnelIsAnErrorWithoutCredentials) {
  Server srv(Tls::Trusted);
  fake::Proxy proxy("Basic other");
  fake::EnvGuard env{
      {"VORN_CA_BUNDLE", fake::testCAFile()},
      {"HTTPS_PROXY", "http://user:sekrit@127.0.0.1:" + std::to_string(proxy.port())}};
  auto res = get(srv.url() + "/tunnel");
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(
      res.error().Message,
      "GET " + srv.url() + "/tunnel: proxy CONNECT refused: 407 Proxy Authentication Required");
  EXPECT_EQ(srv.accepts(), 0);
}

TEST_F(Transport, ProxyChoiceFollowsSchemeAndNoProxy) {
  Server plain;
  fake::Proxy proxy;
  std::string proxyURL = proxy.url();
  std::string port = std::to_string(plain.port());
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    bool proxied;
  };
  const Case cases[] = {
      {"upper case", {{"HTTP_PROXY", proxyURL}}, true},
      {"lower case", {{"http_proxy", proxyURL}}, true},
      {"upper wins", {{"HTTP_PROXY", proxyURL}, {"http_proxy", "http://127.0.0.1:1"}}, true},
      {"https proxy only", {{"HTTPS_PROXY", proxyURL}}, false},
      {"no_proxy host", {{"HTTP_PROXY", proxyURL}, {"NO_PROXY", "example.com, 127.0.0.1"}}, false},
      {"no_proxy star", {{"HTTP_PROXY", proxyURL}, {"no_proxy", "*"}}, false},
      {"no_proxy port", {{"HTTP_PROXY", proxyURL}, {"NO_PROXY", "127.0.0.1:" + port}}, false},
      {"no_proxy other port", {{"HTTP_PROXY", proxyURL}, {"NO_PROXY", "127.0.0.1:1"}}, true},
  };
  size_t before = 0;
  for (const auto& c : cases) {
    fake::EnvGuard guard;
    for (const auto& [k, v] : c.env) guard.set(k, v);
    auto res = get(plain.url() + "/p");
    ASSERT_TRUE(res.ok()) << c.name << ": " << res.error().Message;
    size_t now = proxy.seen().size();
    EXPECT_EQ(now - before, c.proxied ? 1u : 0u) << c.name;
    before = now;
  }
}

}  // namespace
}  // namespace vorn::net
