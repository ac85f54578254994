// The HTTP/1.1 transport on Boost.Beast over Asio with OpenSSL. Beast and Asio
// stay inside this file: it is the only translation unit that pays for them.
//
// Every connection owns a small io_context, so calls on different connections
// can run on different threads; each blocking step starts one asynchronous
// operation and runs that context until the operation completes or the
// call's deadline passes, in which case the socket is closed and the step
// fails. The deadline therefore bounds resolving, connecting, the proxy
// tunnel, the TLS handshake, sending and reading the whole answer.
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <fcntl.h>
#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "net/debug_trace.h"
#include "net/http.h"
#include "net/proxy.h"
#include "net/url.h"
#include "text/text.h"
#include "util/files.h"

namespace vorn::net {

namespace {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;  // NOLINT(readability-identifier-naming): asio's own name
using boost::system::error_code;

// Limits on what an answer may occupy in memory. The platform's largest
// answers (inventory listings, telemetry pages) stay far below 64 MiB; a
// larger body is refused rather than buffered without bound.
constexpr std::uint64_t kBodyLimit = 64ull << 20;
constexpr const char* kBodyLimitText = "response body exceeds 64 MiB";
constexpr std::uint32_t kHeaderLimit = 64u << 10;
constexpr const char* kHeaderLimitText = "response header exceeds 64 KiB";

// Idle connections kept per origin.
constexpr size_t kMaxIdlePerKey = 4;

constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";
// The most a CA bundle from VORN_CA_BUNDLE may hold (the system's own holds
// about 150 certificates in some 200 KiB).
constexpr size_t kCABundleLimit = size_t{16} << 20;

// A failure of one step: what was being done, why, and whether the step ran
// out of time or nothing of an answer had arrived (the retry rule needs both).
struct StepError {
  std::string What;
  bool TimedOut = false;
  bool NothingReceived = false;
};

struct Conn {
  asio::io_context Ioc{1};
  tcp::socket Sock{Ioc};
  std::unique_ptr<ssl::stream<tcp::socket&>> Tls;  // set for https
  beast::flat_buffer Buf;

  void close() {
    error_code ignored;
    Sock.shutdown(tcp::socket::shutdown_both, ignored);
    Sock.close(ignored);
  }

  // Runs the pending operation (which sets done when it completes) until it
  // completes or the deadline passes; on expiry closes the socket so that the
  // operation ends with an error, and returns false.
  bool run(util::Deadline dl, const bool& done) {
    Ioc.restart();
    if (!dl.isSet()) {
      Ioc.run();
      return true;
    }
    Ioc.run_until(dl.At);
    if (done) return true;
    close();
    Ioc.restart();
    Ioc.run();
    return false;
  }
};

std::string errorText(const error_code& ec) {
  if (ec == http::error::end_of_stream || ec == asio::error::eof)
    return "server closed the connection without an answer";
  if (ec == http::error::partial_message) return "connection closed before the answer was complete";
  if (ec == http::error::body_limit) return kBodyLimitText;
  if (ec == http::error::header_limit) return kHeaderLimitText;
  if (ec == ssl::error::stream_truncated) return "TLS stream truncated";
  return ec.message();
}

bool isIPLiteral(const std::string& host) {
  error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

std::string bracketed(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// Resolves host. getaddrinfo cannot be interrupted, so with a deadline it
// runs on a detached thread that the caller abandons when time runs out.
util::Result<std::vector<tcp::endpoint>> lookup(const std::string& host, const std::string& port,
                                                util::Deadline dl) {
  error_code ec;
  auto literal = asio::ip::make_address(host, ec);
  if (!ec) {
    return std::vector<tcp::endpoint>{
        tcp::endpoint(literal, static_cast<unsigned short>(std::stoul(port)))};
  }
  struct State {
    std::mutex Mu;
    std::condition_variable Cv;
    bool Done = false;
    int Rc = 0;
    std::vector<tcp::endpoint> Endpoints;
  };
  auto resolve = [](State& st, const std::string& h, const std::string& p) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* res = nullptr;
    int rc = ::getaddrinfo(h.c_str(), p.c_str(), &hints, &res);
    std::vector<tcp::endpoint> eps;
    for (addrinfo* ai = res; rc == 0 && ai != nullptr; ai = ai->ai_next) {
      if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
      tcp::endpoint ep;
      std::memcpy(ep.data(), ai->ai_addr, ai->ai_addrlen);
      eps.push_back(ep);
    }
    if (res != nullptr) ::freeaddrinfo(res);
    std::lock_guard<std::mutex> lock(st.Mu);
    st.Rc = rc;
    st.Endpoints = std::move(eps);
    st.Done = true;
    st.Cv.notify_all();
  };
  auto st = std::make_shared<State>();
  if (!dl.isSet()) {
    resolve(*st, host, port);
  } else {
    std::thread([st, resolve, host, port] { resolve(*st, host, port); }).detach();
    std::unique_lock<std::mutex> lock(st->Mu);
    if (!st->Cv.wait_until(lock, dl.At, [&] { return st->Done; }))
      return util::Error("deadline exceeded", util::ErrorKind::Deadline);
  }
  std::lock_guard<std::mutex> lock(st->Mu);
  if (st->Rc != 0) return util::Error(::gai_strerror(st->Rc));
  if (st->Endpoints.empty()) return util::Error("no addresses");
  return std::move(st->Endpoints);
}

bool validHeaderName(std::string_view n) {
  if (n.empty()) return false;
  for (unsigned char c : n) {
    if (std::isalnum(c)) continue;
    if (std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) == std::string_view::npos)
      return false;
  }
  return true;
}

bool validHeaderValue(std::string_view v) {
  for (char c : v) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

bool fileExists(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

std::string opensslError() {
  unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return "unknown error";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

// The content of the CA bundle, read like every other input: a regular file
// only, opened without blocking (a FIFO would hold the call past every
// deadline, and OpenSSL's own reader would wait on it), at most
// kCABundleLimit bytes. The caller's message names the file.
util::Result<std::string> readCABundle(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return util::Error(std::strerror(errno));
  util::UniqueFd file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return util::Error(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return util::Error("it is not a regular file");
  if (static_cast<uint64_t>(st.st_size) > kCABundleLimit)
    return util::Error("it is larger than " + util::formatLimit(kCABundleLimit) + ", the limit");
  auto pem = util::readAll(fd, path, kCABundleLimit, static_cast<size_t>(st.st_size));
  if (!pem) return pem.error();
  return std::move(*pem);
}

// Adds every certificate (and CRL) of PEM text to the context's trust store,
// as loading the file by its name would.
util::Status trustPEM(X509_STORE* store, const std::string& pem) {
  if (pem.size() > static_cast<size_t>(INT_MAX)) return util::Error("it is too large");
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  if (!bio) return util::Error(opensslError());
  STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr);
  if (infos == nullptr) return util::Error(opensslError());
  int added = 0;
  bool ok = true;
  for (int i = 0; ok && i < sk_X509_INFO_num(infos); ++i) {
    X509_INFO* info = sk_X509_INFO_value(infos, i);
    if (info->x509 != nullptr) {
      ok = X509_STORE_add_cert(store, info->x509) == 1;
      ++added;
    }
    if (ok && info->crl != nullptr) {
      ok = X509_STORE_add_crl(store, info->crl) == 1;
      ++added;
    }
  }
  sk_X509_INFO_pop_free(infos, X509_INFO_free);
  if (!ok) return util::Error(opensslError());
  if (added == 0) return util::Error("it holds no PEM certificate");
  return {};
}

}  // namespace

class TrustStore {
 public:
  explicit TrustStore(std::string bundle) : bundle_(std::move(bundle)) {}
  ~TrustStore() {
    if (store_ != nullptr) X509_STORE_free(store_);
  }
  TrustStore(const TrustStore&) = delete;
  TrustStore& operator=(const TrustStore&) = delete;

  // The store, loaded on the first call; a failure to load stands for every
  // later call.
  util::Result<X509_STORE*> get() {
    std::call_once(loaded_, [this] { load(); });
    if (store_ == nullptr) return util::Error(error_);
    return store_;
  }

  // Verifies a peer's chain against the store. OpenSSL fills caches of the
  // store's certificates as it compares them, not all of them under its own
  // lock, so the clients that share the store verify one at a time; only the
  // verification itself is serialised, not the handshakes around it.
  static int verify(X509_STORE_CTX* ctx, void* self) {
    std::lock_guard<std::mutex> lock(static_cast<TrustStore*>(self)->verifyMu_);
    return X509_verify_cert(ctx);
  }

 private:
  void load() {
    X509_STORE* s = X509_STORE_new();
    if (s == nullptr) {
      error_ = opensslError();
      return;
    }
    if (!bundle_.empty()) {
      // A CA bundle from the environment replaces the system store (for
      // networks that inspect TLS with their own CA).
      auto pem = readCABundle(bundle_);
      util::Status trusted = pem ? trustPEM(s, *pem) : util::Status(pem.error());
      if (!trusted.ok()) {
        error_ = "load CA bundle " + text::quote(bundle_) +
                 " (VORN_CA_BUNDLE): " + trusted.error().Message;
        X509_STORE_free(s);
        return;
      }
    } else {
      X509_STORE_set_default_paths(s);
      if (fileExists(kSystemBundle)) X509_STORE_load_file(s, kSystemBundle);
      ERR_clear_error();
    }
    store_ = s;
  }

  std::string bundle_;
  std::once_flag loaded_;
  std::mutex verifyMu_;
  X509_STORE* store_ = nullptr;
  std::string error_;
};

std::shared_ptr<TrustStore> newTrustStore() {
  const char* b = std::getenv("VORN_CA_BUNDLE");
  return std::make_shared<TrustStore>(b != nullptr ? b : "");
}

namespace {

class BeastClient : public HttpClient {
 public:
  explicit BeastClient(std::shared_ptr<TrustStore> trust)
      : trust_(trust ? std::move(trust) : newTrustStore()) {
    proxies_ = ProxyEnv::fromEnvironment([](const char* n) { return std::getenv(n); });
  }

  util::Result<Response> send(const Request& req, util::Deadline dl) override;

 private:
  struct Target {
    URL Url;
    std::optional<URL> Proxy;
    std::string Label;  // "METHOD scheme://host[:port]/path" for messages
    std::string Key;    // pool key: origin and route
  };

  util::Result<ssl::context*> tlsContext();
  std::unique_ptr<Conn> takeIdle(const std::string& key);
  void putIdle(const std::string& key, std::unique_ptr<Conn> c);

  std::optional<StepError> dial(Conn& c, const Target& t, util::Deadline dl);
  std::optional<StepError> tunnel(Conn& c, const Target& t, util::Deadline dl);
  std::optional<StepError> handshake(Conn& c, const Target& t, util::Deadline dl);
  // Sends the request and reads the answer; keepAlive tells whether the
  // connection may carry another request.
  std::optional<StepError> exchange(Conn& c, const Target& t, const Request& req, util::Deadline dl,
                                    Response& out, bool& keepAlive);

  ProxyEnv proxies_;
  std::shared_ptr<TrustStore> trust_;

  std::mutex mu_;  // guards everything below
  std::unique_ptr<ssl::context> tls_;
  std::string tlsError_;
  std::map<std::string, std::vector<std::unique_ptr<Conn>>> idle_;
};

util::Result<ssl::context*> BeastClient::tlsContext() {
  std::lock_guard<std::mutex> lock(mu_);
  if (tls_) return tls_.get();
  if (!tlsError_.empty()) return util::Error(tlsError_);
  auto ctx = std::make_unique<ssl::context>(ssl::context::tls_client);
  SSL_CTX* native = ctx->native_handle();
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  SSL_CTX_set_verify(native, SSL_VERIFY_PEER, nullptr);
  auto store = trust_->get();
  if (!store) {
    tlsError_ = store.error().Message;
    return store.error();
  }
  SSL_CTX_set1_cert_store(native, *store);
  SSL_CTX_set_cert_verify_callback(native, &TrustStore::verify, trust_.get());
  tls_ = std::move(ctx);
  return tls_.get();
}

std::unique_ptr<Conn> BeastClient::takeIdle(const std::string& key) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = idle_.find(key);
  if (it == idle_.end() || it->second.empty()) return nullptr;
  auto c = std::move(it->second.back());
  it->second.pop_back();
  return c;
}

void BeastClient::putIdle(const std::string& key, std::unique_ptr<Conn> c) {
  std::lock_guard<std::mutex> lock(mu_);
  auto& list = idle_[key];
  if (list.size() < kMaxIdlePerKey) list.push_back(std::move(c));
}

std::optional<StepError> BeastClient::dial(Conn& c, const Target& t, util::Deadline dl) {
  const URL& peer = t.Proxy ? *t.Proxy : t.Url;
  const std::string prefix = t.Proxy ? "proxy " : "";
  auto endpoints = lookup(peer.Host, peer.effectivePort(), dl);
  if (!endpoints)
    return StepError{prefix + "lookup " + peer.Host + ": " + endpoints.error().Message,
                     endpoints.error().is(util::ErrorKind::Deadline)};
  error_code ec;
  bool done = false;
  asio::async_connect(c.Sock, *endpoints, [&](const error_code& e, const tcp::endpoint&) {
    ec = e;
    done = true;
  });
  const std::string where = prefix + "connect " + bracketed(peer.Host) + ":" + peer.effectivePort();
  if (!c.run(dl, done)) return StepError{where + ": deadline exceeded", true};
  if (ec) return StepError{where + ": " + ec.message()};
  c.Sock.set_option(tcp::no_delay(true), ec);

  if (t.Url.Scheme != "https") return std::nullopt;
  if (t.Proxy) {
    if (auto e = tunnel(c, t, dl)) return e;
  }
  return handshake(c, t, dl);
}

// Opens a CONNECT tunnel through the proxy to the destination.
std::optional<StepError> BeastClient::tunnel(Conn& c, const Target& t, util::Deadline dl) {
  std::string authority = bracketed(t.Url.Host) + ":" + t.Url.effectivePort();
  std::string head = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
  if (std::string auth = proxyAuthorization(*t.Proxy); !auth.empty())
    head += "Proxy-Authorization: " + auth + "\r\n";
  head += "\r\n";
  error_code ec;
  bool done = false;
  asio::async_write(c.Sock, asio::buffer(head), [&](const error_code& e, std::size_t) {
    ec = e;
    done = true;
  });
  if (!c.run(dl, done)) return StepError{"proxy CONNECT: deadline exceeded", true};
  if (ec) return StepError{"proxy CONNECT: " + errorText(ec)};

  http::response_parser<http::empty_body> p;
  p.skip(true);  // a successful CONNECT answer has no body
  p.header_limit(kHeaderLimit);
  done = false;
  http::async_read(c.Sock, c.Buf, p, [&](const error_code& e, std::size_t) {
    ec = e;
    done = true;
  });
  if (!c.run(dl, done)) return StepError{"proxy CONNECT: deadline exceeded", true};
  if (ec) return StepError{"proxy CONNECT: " + errorText(ec)};
  unsigned status = p.get().result_int();
  if (status < 200 || status > 299) {
    std::string reason(p.get().reason());
    return StepError{"proxy CONNECT refused: " + std::to_string(status) +
                     (reason.empty() ? "" : " " + reason)};
  }
  if (c.Buf.size() != 0) return StepError{"proxy CONNECT: unexpected data after the answer"};
  return std::nullopt;
}

std::optional<StepError> BeastClient::handshake(Conn& c, const Target& t, util::Deadline dl) {
  auto ctx = tlsContext();
  if (!ctx) return StepError{ctx.error().Message};
  c.Tls = std::make_unique<ssl::stream<tcp::socket&>>(c.Sock, **ctx);
  SSL* s = c.Tls->native_handle();
  const std::string& host = t.Url.Host;
  if (isIPLiteral(host)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(s), host.c_str());
  } else {
    SSL_set_tlsext_host_name(s, host.c_str());
    SSL_set_hostflags(s, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    SSL_set1_host(s, host.c_str());
  }
  error_code ec;
  bool done = false;
  c.Tls->async_handshake(ssl::stream_base::client, [&](const error_code& e) {
    ec = e;
    done = true;
  });
  if (!c.run(dl, done)) return StepError{"TLS handshake: deadline exceeded", true};
  if (!ec) return std::nullopt;
  long verify = SSL_get_verify_result(s);
  if (verify != X509_V_OK) {
    return StepError{"TLS handshake: the certificate of " + host +
                     " could not be verified: " + X509_verify_cert_error_string(verify)};
  }
  return StepError{"TLS handshake with " + host + ": " + errorText(ec)};
}

std::optional<StepError> BeastClient::exchange(Conn& c, const Target& t, const Request& req,
                                               util::Deadline dl, Response& out, bool& keepAlive) {
  keepAlive = false;
  http::request<http::string_body> m;
  m.version(11);
  m.method_string(req.Method);
  std::string target = t.Url.Path.empty() ? "/" : t.Url.Path;
  if (!t.Url.RawQuery.empty()) target += "?" + t.Url.RawQuery;
  // A plain-http request through a proxy names the whole URL.
  if (t.Proxy && t.Url.Scheme == "http") target = "http://" + t.Url.hostPort() + target;
  m.target(target);
  bool hostGiven = false;
  for (const auto& [k, v] : req.Headers) hostGiven = hostGiven || text::toLower(k) == "host";
  if (!hostGiven) m.set(http::field::host, t.Url.hostPort());
  for (const auto& [k, v] : req.Headers) {
    std::string lk = text::toLower(k);
    // The transport frames the body itself.
    if (lk == "content-length" || lk == "transfer-encoding") continue;
    m.insert(k, v);
  }
  if (t.Proxy && t.Url.Scheme == "http") {
    if (std::string auth = proxyAuthorization(*t.Proxy); !auth.empty())
      m.set(http::field::proxy_authorization, auth);
  }
  const std::string& method = req.Method;
  if (!req.Body.empty() || req.HasBody || method == "POST" || method == "PUT" ||
      method == "PATCH") {
    m.body() = req.Body;
    m.content_length(req.Body.size());
  }

  error_code ec;
  bool done = false;
  auto write = [&](auto& stream) {
    http::async_write(stream, m, [&](const error_code& e, std::size_t) {
      ec = e;
      done = true;
    });
  };
  if (c.Tls)
    write(*c.Tls);
  else
    write(c.Sock);
  if (!c.run(dl, done)) return StepError{"write request: deadline exceeded", true, true};
  if (ec) return StepError{"write request: " + errorText(ec), false, true};

  // Interim 1xx answers (other than 101) are skipped.
  for (;;) {
    http::response_parser<http::string_body> p;
    p.body_limit(kBodyLimit);
    p.header_limit(kHeaderLimit);
    if (method == "HEAD") p.skip(true);
    done = false;
    auto read = [&](auto& stream) {
      http::async_read(stream, c.Buf, p, [&](const error_code& e, std::size_t) {
        ec = e;
        done = true;
      });
    };
    if (c.Tls)
      read(*c.Tls);
    else
      read(c.Sock);
    bool inTime = c.run(dl, done);
    bool nothing = !p.got_some() && c.Buf.size() == 0;
    if (!inTime) return StepError{"read response: deadline exceeded", true, nothing};
    if (ec == ssl::error::stream_truncated && p.is_header_done() && !p.chunked() &&
        !p.content_length()) {
      // A body delimited by the connection's end, closed without a TLS
      // close_notify: the end of the stream is the end of the body.
      error_code eofEc;
      p.put_eof(eofEc);
      if (!eofEc && p.is_done()) ec = {};
    }
    if (ec == ssl::error::stream_truncated)
      ec = nothing ? http::error::end_of_stream : http::error::partial_message;
    if (ec) return StepError{"read response: " + errorText(ec), false, nothing};
    auto& msg = p.get();
    unsigned status = msg.result_int();
    if (status >= 100 && status < 200 && status != 101) continue;
    out.Status = static_cast<int>(status);
    out.Headers.clear();
    for (const auto& f : msg) out.Headers.emplace_back(f.name_string(), f.value());
    out.Body = std::move(msg.body());
    keepAlive = p.keep_alive() && !p.need_eof() && c.Buf.size() == 0 && status != 101;
    return std::nullopt;
  }
}

util::Result<Response> BeastClient::send(const Request& req, util::Deadline dl) {
  auto parsed = parseURL(req.Url);
  // The URL's query and userinfo may hold secrets: messages never show them.
  if (!parsed) return util::Error(req.Method + " request: invalid URL");
  Target t;
  t.Url = std::move(*parsed);
  t.Label = req.Method + " " + t.Url.Scheme + "://" + t.Url.hostPort() + t.Url.Path;
  if (t.Url.Scheme != "http" && t.Url.Scheme != "https")
    return util::Error(t.Label + ": unsupported protocol scheme " + text::quote(t.Url.Scheme));
  if (t.Url.Host.empty()) return util::Error(t.Label + ": no host in request URL");
  if (!validHeaderName(req.Method)) return util::Error(t.Label + ": invalid method");
  for (const auto& [k, v] : req.Headers) {
    if (!validHeaderName(k))
      return util::Error(t.Label + ": invalid header field name " + text::quote(k));
    if (!validHeaderValue(v))
      return util::Error(t.Label + ": invalid value for header field " + text::quote(k));
    if (v.size() > kHeaderValueLimit)
      return util::Error(t.Label + ": the value of header field " + text::quote(k) +
                         " is longer than " + std::to_string(kHeaderValueLimit) + " bytes");
  }
  auto proxy = proxyFor(proxies_, t.Url);
  if (!proxy) return util::wrap(t.Label, proxy.error());
  t.Proxy = std::move(*proxy);
  t.Key = t.Url.Scheme + "://" + t.Url.Host + ":" + t.Url.effectivePort();
  if (t.Proxy)
    t.Key += " via " + t.Proxy->Host + ":" + t.Proxy->effectivePort() + "@" +
             proxyAuthorization(*t.Proxy);

  try {
    for (int attempt = 0;; ++attempt) {
      if (dl.expired())
        return util::Error(t.Label + ": deadline exceeded before the request was sent");
      std::unique_ptr<Conn> c = attempt == 0 ? takeIdle(t.Key) : nullptr;
      bool reused = c != nullptr;
      if (!c) {
        c = std::make_unique<Conn>();
        if (auto e = dial(*c, t, dl))
          return util::Error(t.Label + ": " + e->What, util::ErrorKind::NoAnswer);
      }
      Response out;
      bool keepAlive = false;
      auto e = exchange(*c, t, req, dl, out, keepAlive);
      if (!e) {
        if (keepAlive)
          putIdle(t.Key, std::move(c));
        else
          c->close();
        return out;
      }
      c->close();
      // An idle connection the server closed meanwhile fails at once; the
      // request is sent again on a fresh connection when no answer began.
      if (reused && e->NothingReceived && !e->TimedOut) continue;
      return util::Error(t.Label + ": " + e->What,
                         e->NothingReceived ? util::ErrorKind::NoAnswer : util::ErrorKind::Plain);
    }
  } catch (const std::exception& ex) {
    return util::Error(t.Label + ": " + ex.what());
  }
}

}  // namespace

HttpClient& processClient() {
  // Never destroyed: its TLS state must not outlive OpenSSL's own clean-up at
  // exit, and the operating system closes the idle connections anyway.
  static BeastClient* c = new BeastClient(nullptr);
  // With VORN_DEBUG=1 every exchange is traced on the process's standard
  // error. This is the one deliberate writer to stderr outside the streams a
  // command is handed: the trace is a developer aid that must see every flow
  // (tier calls, credential commands, sign-in), whichever command runs.
  static HttpClient* traced =
      debugTraceEnabled(std::getenv("VORN_DEBUG")) ? new TracingClient(*c, std::cerr) : nullptr;
  return traced != nullptr ? *traced : *c;
}

std::unique_ptr<HttpClient> newHttpClient(std::shared_ptr<TrustStore> trust) {
  return std::make_unique<BeastClient>(std::move(trust));
}

}  // namespace vorn::net
