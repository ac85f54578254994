/*
 * Runs small HTTP and TLS servers and a forwarding proxy on the loopback address, including
 * replies that are deliberately broken or endless. Listener owns the sockets and gives each
 * accepted connection a thread; on it, Server or Proxy reads requests through RequestReader over
 * Io. Server logs each request, asks the handler for a Reply and writes it in the way its mode
 * demands, while Proxy authenticates, dials the target and relays bytes. Certificates come from
 * one test CA, made on first use and kept for the process. Stopping shuts down the tracked sockets
 * to wake blocked threads, then joins them, and must come before the state they use is destroyed.
 */
#include "fake/server.h"

#include "build_config.h"
#include "net/url.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "build_config.h"
#include "net/url.h"

namespace vorn::fake {

namespace {

// The cast to unsigned char is required: tolower is undefined for negative values other than EOF.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Appends the text of errno, so it has to be called directly after the failing system call.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("fake server: " + what + ": " + std::strerror(errno));
}

// ---- certificates -----------------------------------------------------------

struct KeyCert {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
};

// Turns a textual extension value into an extension of cert. The context carries subject and
// issuer because values such as "hash" and "keyid" are computed from their keys. X509_add_ext
// stores a copy, so ext is freed here.
void addExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) throw std::runtime_error("fake server: certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for subject cn with the given SAN, signed by issuer (or by
// itself when issuer is null).
KeyCert makeCert(const char* cn, const char* san, bool isCA, const KeyCert* issuer) {
  // Shared by all certificates of the process, so that no two from the same CA have the same
  // serial number.
  static std::atomic<long> serial{1};
  KeyCert kc;
  kc.key = EVP_EC_gen("P-256");
  if (kc.key == nullptr) throw std::runtime_error("fake server: key generation failed");
  X509* x = X509_new();
  // X.509 versions count from zero, so 2 means version 3, which extensions require.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
  // Valid from an hour ago, which tolerates small clock differences, until a day from now.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 86400);
  // The key has to be set before the extensions, because the subject key identifier is a hash of
  // it.
  X509_set_pubkey(x, kc.key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                             -1, -1, 0);
  X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer->cert) : name);
  X509* issuerCert = issuer ? issuer->cert : x;
  if (isCA) {
    addExt(x, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
    addExt(x, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExt(x, issuerCert, NID_basic_constraints, "critical,CA:FALSE");
    addExt(x, issuerCert, NID_key_usage, "critical,digitalSignature");
    addExt(x, issuerCert, NID_ext_key_usage, "serverAuth");
  }
  addExt(x, issuerCert, NID_subject_key_identifier, "hash");
  // Copied from the issuer's subject key identifier, which the CA has because makeCert adds it to
  // every certificate.
  if (issuer) addExt(x, issuerCert, NID_authority_key_identifier, "keyid:always");
  if (san) addExt(x, issuerCert, NID_subject_alt_name, san);
  // Signing comes last, since the signature covers the name, key and extensions set above.
  if (X509_sign(x, issuer ? issuer->key : kc.key, EVP_sha256()) == 0)
    throw std::runtime_error("fake server: signing failed");
  kc.cert = x;
  return kc;
}

// The host of the prod profile's API URL, which the program reaches without
// --api-base-url (renewal during a tier command).
std::string prodHost() {
  auto url = net::parseURL(build::kProdAPIBaseURL);
  // Falls back to a name under the reserved .invalid domain, so the result is never empty.
  return url.ok() && !url->Host.empty() ? url->Host : "prod.invalid";
}

struct Pki {
  KeyCert ca, trusted, selfSigned, wrongHost, prod;
  std::string dir, caFile;

  Pki() {
    const char* localSan = "IP:127.0.0.1,DNS:localhost";
    // Made first, because the certificates below that pass &ca are signed with its key.
    ca = makeCert("vorn test CA", nullptr, true, nullptr);
    // The trusted certificate also names the production API host, so that a
    // test can stand in for it behind a proxy that routes it here.
    const std::string host = prodHost();
    const std::string trustedSan = std::string(localSan) + (host.empty() ? "" : ",DNS:" + host);
    trusted = makeCert("127.0.0.1", trustedSan.c_str(), false, &ca);
    // Names the right address but has no issuer, so a client that trusts only the test CA rejects
    // it for its signature and not for its name.
    selfSigned = makeCert("127.0.0.1", localSan, false, nullptr);
    wrongHost = makeCert("other.invalid", "DNS:other.invalid", false, &ca);
    prod = makeCert(prodHost().c_str(), ("DNS:" + prodHost()).c_str(), false, &ca);
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/vorn-fake-ca-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) fail("mkdtemp");
    dir = tmpl;
    caFile = dir + "/ca.pem";
    FILE* f = std::fopen(caFile.c_str(), "w");
    if (f == nullptr) fail("write CA file");
    PEM_write_X509(f, ca.cert);
    std::fclose(f);
  }
  // Runs at process exit, as the only instance is a static. The error code overload keeps a failed
  // removal from throwing out of the destructor.
  ~Pki() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// Built on the first call, so a process that uses only plain HTTP creates no keys or files.
// Initialisation of a local static is thread-safe.
Pki& pki() {
  static Pki p;
  return p;
}

// Any mode not named here gets the wrong-host certificate. None and Stall have no certificate, so
// callers must sort them out first.
const KeyCert& certificateFor(Tls tls) {
  return tls == Tls::Trusted      ? pki().trusted
         : tls == Tls::SelfSigned ? pki().selfSigned
         : tls == Tls::ProdHost   ? pki().prod
                                  : pki().wrongHost;
}

SSL_CTX* serverContext(Tls tls) {
  const KeyCert& kc = certificateFor(tls);
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(ctx, kc.cert);
  SSL_CTX_use_PrivateKey(ctx, kc.key);
  // Sends the CA certificate after the server's own. A self-signed certificate has no issuer to
  // send.
  if (tls != Tls::SelfSigned) SSL_CTX_add1_chain_cert(ctx, pki().ca.cert);
  return ctx;
}

// ---- sockets ---------------------------------------------------------------

// A connection's byte stream, plain or TLS.
struct Io {
  int fd = -1;
  SSL* ssl = nullptr;

  // Returns the number of bytes read, or 0 for both end of stream and error; callers treat the two
  // alike.
  long read(char* buf, size_t n) {
    if (ssl != nullptr) {
      int r = SSL_read(ssl, buf, static_cast<int>(n));
      return r > 0 ? r : 0;
    }
    for (;;) {
      ssize_t r = ::recv(fd, buf, n, 0);
      if (r < 0 && errno == EINTR) continue;
      return r > 0 ? static_cast<long>(r) : 0;
    }
  }
  // Loops because send may take only part of the data. Empty data returns true without a call,
  // which matters for SSL_write, whose behaviour with zero bytes is undefined.
  bool write(std::string_view data) {
    while (!data.empty()) {
      long r;
      if (ssl != nullptr) {
        r = SSL_write(ssl, data.data(), static_cast<int>(data.size()));
        if (r <= 0) return false;
      } else {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE.
        r = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
      }
      data.remove_prefix(static_cast<size_t>(r));
    }
    return true;
  }
};

// Reads HTTP requests from a stream, keeping bytes that belong to the next.
struct RequestReader {
  Io& io;
  std::string buf;

  bool fill() {
    char chunk[16384];
    long n = io.read(chunk, sizeof chunk);
    if (n <= 0) return false;
    buf.append(chunk, static_cast<size_t>(n));
    return true;
  }
  // Makes at least n bytes available in buf without consuming them; false when the stream ends
  // first.
  bool need(size_t n) {
    while (buf.size() < n) {
      if (!fill()) return false;
    }
    return true;
  }
  // Takes one line without its CRLF. The search starts from the front of buf after each read, so a
  // CRLF split between two reads is still found.
  bool line(std::string& out) {
    size_t pos;
    while ((pos = buf.find("\r\n")) == std::string::npos) {
      if (!fill()) return false;
    }
    out = buf.substr(0, pos);
    buf.erase(0, pos + 2);
    return true;
  }

  // Request line and headers only.
  bool head(Recorded& r, std::string& version) {
    std::string l;
    // Skips empty lines before the request line, as may follow an earlier request on the same
    // connection.
    do {
      if (!line(l)) return false;
    } while (l.empty());
    // The first and last space delimit the target: in "GET /a HTTP/1.1" they are at 3 and 6, so
    // the target is the two characters from 4. A line with fewer than two spaces is refused.
    size_t a = l.find(' '), b = l.rfind(' ');
    if (a == std::string::npos || b == a) return false;
    r.method = l.substr(0, a);
    r.target = l.substr(a + 1, b - a - 1);
    version = l.substr(b + 1);
    for (;;) {
      if (!line(l)) return false;
      if (l.empty()) break;
      size_t colon = l.find(':');
      if (colon == std::string::npos) return false;
      std::string v = l.substr(colon + 1);
      // For a value of blanks only, find_first_not_of gives npos and the whole value is erased;
      // the next line then computes npos + 1 = 0 and erases nothing more.
      v.erase(0, v.find_first_not_of(" \t"));
      v.erase(v.find_last_not_of(" \t") + 1);
      r.headers.emplace_back(l.substr(0, colon), v);
    }
    return true;
  }

  // Reads the body that the headers announce. A chunked encoding takes precedence over
  // Content-Length, and with neither header the body is empty.
  bool body(Recorded& r) {
    if (lower(r.header("Transfer-Encoding")).find("chunked") != std::string::npos) {
      std::string l;
      for (;;) {
        if (!line(l)) return false;
        // Sizes are hexadecimal, so "1a" means 26 bytes. stoul stops at the first other character,
        // which skips a chunk extension after ';'.
        size_t size = std::stoul(l, nullptr, 16);
        if (size == 0) {
          // The zero chunk may be followed by trailer lines; they are read up to the blank line
          // and dropped, so they do not turn up as the next request.
          do {
            if (!line(l)) return false;
          } while (!l.empty());
          return true;
        }
        // The 2 covers the CRLF after the chunk data, which is erased along with it.
        if (!need(size + 2)) return false;
        r.body.append(buf, 0, size);
        buf.erase(0, size + 2);
      }
    }
    std::string cl = r.header("Content-Length");
    size_t n = cl.empty() ? 0 : std::stoul(cl);
    if (!need(n)) return false;
    r.body = buf.substr(0, n);
    buf.erase(0, n);
    return true;
  }
};

const char* reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 407:
      return "Proxy Authentication Required";
    case 409:
      return "Conflict";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    // The phrase is informational, so any other status still gives a well-formed status line.
    default:
      return "Status";
  }
}

// Listens on 127.0.0.1 and runs serve(fd, number) on a thread per accepted
// connection. stop() shuts every tracked socket down, which ends blocking
// reads, and joins the threads.
class Listener {
 public:
  using Serve = std::function<void(int fd, int number)>;

  // Binds to the loopback address and returns the actual port: with port 0 the kernel picks a free
  // one, which getsockname reads back. Clients can connect from here on and wait in the backlog
  // until start().
  std::uint16_t listen(std::uint16_t port) {
    std::signal(SIGPIPE, SIG_IGN);  // SSL_write on a closed socket
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) fail("socket");
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) fail("bind");
    if (::listen(fd_, 64) != 0) fail("listen");
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
  }

  void start(Serve serve) {
    serve_ = std::move(serve);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }

  // Registers a socket that stop() must shut down; false when stopping.
  bool track(int fd) {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_) return false;
    fds_.push_back(fd);
    return true;
  }
  // Forgets fd before closing it. In the other order the kernel could hand the number to a new
  // socket, which stop() would then shut down by mistake.
  void untrackAndClose(int fd) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      fds_.erase(std::remove(fds_.begin(), fds_.end(), fd), fds_.end());
    }
    ::close(fd);
  }

  // Wakes the connection threads, then the acceptor, and joins both. Later calls return at once
  // because stopping_ stays set.
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stopping_) return;
      stopping_ = true;
      // Shut down and not closed: the connection's own thread still uses the descriptor and closes
      // it when its read fails.
      for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    }
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    // Joined before threads_ is taken, so no further connection thread can be added after the
    // swap.
    if (acceptor_.joinable()) acceptor_.join();
    std::map<int, std::thread> threads;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Moved out so that the joins run without mu_, which the ending threads need in
      // untrackAndClose and to record themselves as finished.
      threads.swap(threads_);
    }
    for (auto& [n, t] : threads) t.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  ~Listener() { stop(); }

 private:
  void acceptLoop() {
    int number = 0;
    for (;;) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // shut down
      }
      // Held until the new thread is in threads_, so a very short connection cannot list itself in
      // finished_ before its entry exists.
      std::lock_guard<std::mutex> lock(mu_);
      if (stopping_) {
        ::close(c);
        return;
      }
      fds_.push_back(c);
      int n = ++number;
      // Join the threads of connections that have ended, so that a
      // long-running fake does not accumulate them.
      for (int done : finished_) {
        // Cannot deadlock although mu_ is held: a thread adds its number as its last act under
        // mu_, so it needs the lock no more.
        threads_[done].join();
        threads_.erase(done);
      }
      finished_.clear();
      threads_[n] = std::thread([this, c, n] {
        serve_(c, n);
        untrackAndClose(c);
        std::lock_guard<std::mutex> lock(mu_);
        finished_.push_back(n);
      });
    }
  }

  int fd_ = -1;
  Serve serve_;
  std::thread acceptor_;
  std::mutex mu_;
  bool stopping_ = false;
  std::vector<int> fds_;
  std::map<int, std::thread> threads_;  // by connection number
  std::vector<int> finished_;           // connections whose thread has ended
};

// Tries each resolved address in turn and returns the first connected socket, which the caller
// must close, or -1 when none can be reached.
int dialTcp(const std::string& host, const std::string& port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &res) != 0) return -1;
  int fd = -1;
  for (addrinfo* ai = res; ai != nullptr; ai = ai->ai_next) {
    fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) break;
    ::close(fd);
    fd = -1;
  }
  ::freeaddrinfo(res);
  return fd;
}

// Splits "host:port", with 80 when no port is given. For "[::1]:8080" the bracket closes at 4, so
// the host is the 3 characters from 1 and the port starts at 6; "[::1]" has size 5, less than 6,
// and gets 80.
void splitAuthority(const std::string& authority, std::string& host, std::string& port) {
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    host = authority.substr(1, close - 1);
    port = close + 2 <= authority.size() ? authority.substr(close + 2) : "80";
    return;
  }
  size_t colon = authority.rfind(':');
  host = authority.substr(0, colon);
  port = colon == std::string::npos ? "80" : authority.substr(colon + 1);
}

// Copies bytes both ways until one side closes.
void relay(int a, int b) {
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  char buf[16384];
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event counts, not only POLLIN: after a hangup or an error recv returns 0 or less,
      // which ends the relay.
      if (fds[i].revents == 0) continue;
      ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      Io out{fds[1 - i].fd, nullptr};
      if (!out.write(std::string_view(buf, static_cast<size_t>(n)))) return;
    }
  }
}

}  // namespace

// ---- public helpers ----------------------------------------------------------

std::string headerValue(const Headers& headers, std::string_view name) {
  std::string want = lower(name);
  for (const auto& [k, v] : headers) {
    if (lower(k) == want) return v;
  }
  return {};
}

std::string Recorded::path() const {
  // Without a '?' find returns npos and substr keeps the whole target.
  return target.substr(0, target.find('?'));
}

std::string Recorded::query() const {
  size_t q = target.find('?');
  return q == std::string::npos ? std::string() : target.substr(q + 1);
}

Reply Reply::json(int status, std::string body) {
  Reply r;
  r.status = status;
  r.headers = {{"Content-Type", "application/json"}};
  r.body = std::move(body);
  return r;
}

const std::string& testCAFile() {
  return pki().caFile;
}

// Writes the certificate, followed by the CA for a signed one, and the key into two files of dir,
// overwriting earlier ones. Throws when a step fails, which may leave files behind.
PemFiles writeServerPem(Tls tls, const std::string& dir, const std::string& name) {
  if (tls == Tls::None || tls == Tls::Stall)
    throw std::invalid_argument("fake server: no certificate for this mode");
  const KeyCert& kc = certificateFor(tls);
  PemFiles files{dir + "/" + name + ".crt", dir + "/" + name + ".key"};
  FILE* f = std::fopen(files.certChain.c_str(), "w");
  if (f == nullptr) fail("write " + files.certChain);
  bool ok = PEM_write_X509(f, kc.cert) == 1;
  if (tls != Tls::SelfSigned) ok = ok && PEM_write_X509(f, pki().ca.cert) == 1;
  // fclose stands first so that it runs even after a failed write; it also reports data that could
  // not be flushed.
  ok = std::fclose(f) == 0 && ok;
  // Opened with mode 0600 so that a newly created key file is readable by its owner only from the
  // start.
  int fd = ::open(files.key.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) fail("write " + files.key);
  f = ::fdopen(fd, "w");
  ok = ok && f != nullptr &&
       PEM_write_PrivateKey(f, kc.key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // fclose also closes fd; when fdopen failed there is no stream, and fd is closed directly.
  ok = (f != nullptr ? std::fclose(f) == 0 : ::close(fd) == 0) && ok;
  if (!ok) throw std::runtime_error("fake server: writing the PEM files into " + dir + " failed");
  return files;
}

// ---- Server ------------------------------------------------------------------

struct Server::Impl {
  Listener listener;
  SSL_CTX* ctx = nullptr;
  mutable std::mutex mu;
  Handler handler = [](const Recorded&) { return Reply::json(200, "{}"); };
  std::vector<Recorded> requests;

  // Connection threads use ctx, mu and handler, so they must have ended before the context is
  // freed and the members go.
  ~Impl() {
    listener.stop();
    if (ctx != nullptr) SSL_CTX_free(ctx);
  }
};

Server::Server(Tls tls, std::uint16_t port) : impl_(std::make_unique<Impl>()) {
  tls_ = tls != Tls::None;
  const bool stall = tls == Tls::Stall;
  // Created before the listener starts, because the connection threads read ctx without a lock.
  if (tls_ && !stall) impl_->ctx = serverContext(tls);
  port_ = impl_->listener.listen(port);
  impl_->listener.start([this, stall](int fd, int number) {
    ++accepts_;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The Listener closes fd when this function returns, so the paths below free only the TLS
    // state.
    Io io{fd, nullptr};
    if (stall) {  // swallow the handshake until the client gives up
      char sink[4096];
      while (io.read(sink, sizeof sink) > 0) {
      }
      return;
    }
    if (tls_) {
      io.ssl = SSL_new(impl_->ctx);
      SSL_set_fd(io.ssl, fd);
      if (SSL_accept(io.ssl) != 1) {
        ++tlsFailures_;
        SSL_free(io.ssl);
        // OpenSSL keeps errors in a per-thread queue; clearing it keeps this failure from being
        // taken for that of a later call.
        ERR_clear_error();
        return;
      }
    }
    RequestReader reader{io, {}};
    bool closeNotify = true;
    // One round per request on a kept-alive connection. A break leads to the TLS shutdown below
    // the loop; reader keeps early bytes of the next request between rounds.
    for (;;) {
      Recorded rec;
      std::string version;
      if (!reader.head(rec, version) || !reader.body(rec)) break;
      rec.connection = number;
      Handler handler;
      {
        std::lock_guard<std::mutex> lock(impl_->mu);
        // Logged before the handler runs, so requests() already holds the request being answered.
        impl_->requests.push_back(rec);
        // Copied so that the handler runs without the lock: it may block or call requests(), and
        // other connections go on meanwhile.
        handler = impl_->handler;
      }
      Reply reply = handler(rec);
      closeNotify = !reply.noCloseNotify;
      // Sends nothing and discards what arrives until the client gives up or stop() shuts the
      // socket down.
      if (reply.mode == Reply::Mode::Hang) {
        char sink[4096];
        while (io.read(sink, sizeof sink) > 0) {
        }
        break;
      }
      if (reply.mode == Reply::Mode::NoAnswer) break;
      if (reply.mode == Reply::Mode::EndlessHeaders) {
        bool ok = io.write("HTTP/1.1 200 OK\r\n");
        // The blank line that ends the headers never comes; the loop stops when a write fails.
        for (uint64_t n = 0; ok; ++n) ok = io.write("X-Pad-" + std::to_string(n) + ": padding\r\n");
        break;
      }
      // Only Normal and Chunked can keep the connection, since the other modes end in a state from
      // which no further reply could be read.
      bool close = reply.close || lower(rec.header("Connection")) == "close" ||
                   version == "HTTP/1.0" ||
                   (reply.mode != Reply::Mode::Normal && reply.mode != Reply::Mode::Chunked);
      std::string head =
          "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
      // A reply that sets its own length or encoding header keeps it, so a test can announce a
      // framing that differs from what is sent.
      bool framed = !headerValue(reply.headers, "Content-Length").empty() ||
                    !headerValue(reply.headers, "Transfer-Encoding").empty();
      for (const auto& [k, v] : reply.headers) head += k + ": " + v + "\r\n";
      if (!framed) {
        if (reply.mode == Reply::Mode::Chunked || reply.mode == Reply::Mode::EndlessChunked ||
            reply.mode == Reply::Mode::TrickleChunked)
          head += "Transfer-Encoding: chunked\r\n";
        else if (reply.mode == Reply::Mode::Huge)
          head += "Content-Length: " + std::to_string(reply.streamBytes) + "\r\n";
        else if (reply.mode != Reply::Mode::CloseDelimited)
          head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
      }
      if (close) head += "Connection: close\r\n";
      head += "\r\n";
      bool ok = io.write(head);
      switch (reply.mode) {
        case Reply::Mode::Normal:
        case Reply::Mode::CloseDelimited:
          ok = ok && io.write(reply.body);
          break;
        case Reply::Mode::Chunked: {
          std::string_view b = reply.body;
          // Rounds a third of the body upwards, so 10 bytes go out as 4, 4 and 2 and the client
          // has to join several chunks.
          size_t piece = std::max<size_t>(1, (b.size() + 2) / 3);
          while (ok && !b.empty()) {
            std::string_view part = b.substr(0, piece);
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", part.size());
            ok = io.write(size) && io.write(part) && io.write("\r\n");
            b.remove_prefix(part.size());
          }
          ok = ok && io.write("0\r\n\r\n");
          break;
        }
        case Reply::Mode::TruncatedBody:
          // The default Content-Length announces the full body but only half follows: of 10 bytes,
          // 5 are sent before the connection closes.
          ok = ok && io.write(std::string_view(reply.body).substr(0, reply.body.size() / 2));
          break;
        case Reply::Mode::Huge: {
          std::string block;
          // A single space stands in for an empty body, as repeating nothing would never fill the
          // block.
          const std::string unit = reply.body.empty() ? std::string(" ") : reply.body;
          while (block.size() < 65536) block += unit;
          for (uint64_t left = reply.streamBytes; ok && left > 0;) {
            // Cuts the last write to what is left: with a block of 65536, a streamBytes of 100000
            // goes out as 65536 and 34464 bytes.
            size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
            ok = io.write(std::string_view(block).substr(0, n));
            left -= n;
          }
          break;
        }
        case Reply::Mode::EndlessChunked:
        case Reply::Mode::TrickleChunked: {
          const bool trickle = reply.mode == Reply::Mode::TrickleChunked;
          std::string unit = reply.body.empty() ? std::string(" ") : reply.body;
          // Doubling makes large chunks for speed. The trickle keeps its small unit and pauses 50
          // ms after each chunk, so the client sees constant but slow progress.
          if (!trickle)
            while (unit.size() < 65536) unit += unit;
          char size[32];
          std::snprintf(size, sizeof size, "%zx\r\n", unit.size());
          // No final chunk is sent; the loop ends when the client closes or stop() shuts the
          // socket down and a write fails.
          while (ok) {
            ok = io.write(size) && io.write(unit) && io.write("\r\n");
            if (trickle) std::this_thread::sleep_for(std::chrono::milliseconds(50));
          }
          break;
        }
        case Reply::Mode::EndlessHeaders:
        case Reply::Mode::NoAnswer:
        case Reply::Mode::CloseAfterHeaders:
        case Reply::Mode::Hang:
          break;
      }
      if (!ok || close || reply.drop) break;
    }
    if (io.ssl != nullptr) {
      // Skipped when the reply asks for it, so that the client sees the TLS stream end without a
      // close_notify alert.
      if (closeNotify) SSL_shutdown(io.ssl);
      SSL_free(io.ssl);
      ERR_clear_error();
    }
  });
}

Server::~Server() {
  stop();
}

void Server::stop() {
  impl_->listener.stop();
}

// Applies to requests read from now on; a call already running finishes with the handler it
// copied.
void Server::setHandler(Handler h) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->handler = std::move(h);
}

std::string Server::url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<Recorded> Server::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->requests;
}

void Server::clearRequests() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->requests.clear();
}

// ---- Proxy -------------------------------------------------------------------

struct Proxy::Impl {
  Listener listener;
  std::string requiredAuth;
  mutable std::mutex mu;
  std::vector<Seen> seen;
  std::map<std::string, std::string> routes;  // authority -> authority dialled instead
};

// Maps a "host:port" to the authority dialled in its place. The key needs the port even where the
// URL leaves it out, because the lookup uses the default: "example.com:80".
void Proxy::route(const std::string& authority, const std::string& to) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->routes[authority] = to;
}

Proxy::Proxy(std::string requiredAuth) : impl_(std::make_unique<Impl>()) {
  impl_->requiredAuth = std::move(requiredAuth);
  port_ = impl_->listener.listen(0);
  impl_->listener.start([this](int fd, int) {
    Io io{fd, nullptr};
    RequestReader reader{io, {}};
    Recorded rec;
    std::string version;
    if (!reader.head(rec, version)) return;
    {
      std::lock_guard<std::mutex> lock(impl_->mu);
      // Logged before the credentials are checked, so refused requests appear in seen() too.
      impl_->seen.push_back({rec.method, rec.target, rec.headers});
    }
    // Compares the whole header value, so requiredAuth includes the scheme. An empty one lets
    // everybody through.
    if (!impl_->requiredAuth.empty() && rec.header("Proxy-Authorization") != impl_->requiredAuth) {
      io.write(
          "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n"
          "Content-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    std::string host, port;
    std::string forward;
    if (rec.method == "CONNECT") {
      splitAuthority(rec.target, host, port);
    } else {
      const std::string prefix = "http://";
      if (rec.target.compare(0, prefix.size(), prefix) != 0 || !reader.body(rec)) {
        io.write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
      }
      std::string rest = rec.target.substr(prefix.size());
      size_t slash = rest.find('/');
      splitAuthority(rest.substr(0, slash), host, port);
      std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
      forward = rec.method + " " + path + " HTTP/1.1\r\n";
      for (const auto& [k, v] : rec.headers) {
        std::string lk = lower(k);
        // These concern only the hop between client and proxy. Connection is replaced by close
        // below, so the upstream server ends its reply by closing, which ends the relay.
        if (lk == "proxy-authorization" || lk == "proxy-connection" || lk == "connection") continue;
        forward += k + ": " + v + "\r\n";
      }
      forward += "Connection: close\r\n\r\n" + rec.body;
    }
    {
      std::lock_guard<std::mutex> lock(impl_->mu);
      if (auto it = impl_->routes.find(host + ":" + port); it != impl_->routes.end()) {
        splitAuthority(it->second, host, port);
      }
    }
    int up = dialTcp(host, port);
    if (up < 0) {
      io.write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    // Tracked so that stop() can end a relay waiting on the upstream side. The Listener knows only
    // the client's socket by itself.
    if (!impl_->listener.track(up)) {
      ::close(up);
      return;
    }
    Io upstream{up, nullptr};
    // The 200 is sent only after dialling succeeded; from then on the client's bytes belong to the
    // target.
    bool ok = rec.method == "CONNECT" ? io.write("HTTP/1.1 200 Connection established\r\n\r\n")
                                      : upstream.write(forward);
    // Bytes the client sent after the request head belong to the tunnel.
    if (ok && !reader.buf.empty() && rec.method == "CONNECT") ok = upstream.write(reader.buf);
    if (ok) relay(fd, up);
    impl_->listener.untrackAndClose(up);
  });
}

void Proxy::route(const std::string& authority, std::uint16_t port) {
  route(authority, "127.0.0.1:" + std::to_string(port));
}

// Ends the connection threads while the log and routes they use still exist; Impl's own members
// would go before its listener.
Proxy::~Proxy() {
  stop();
}

void Proxy::stop() {
  impl_->listener.stop();
}

std::string Proxy::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<Proxy::Seen> Proxy::seen() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->seen;
}

}  // namespace vorn::fake
