// A scriptable HTTP/1.1 server and forward proxy on 127.0.0.1 for tests.
//
// Server runs its own accept thread and one thread per connection; it records
// every request and answers through a handler that the test sets. It can
// speak TLS with a certificate from a test CA generated at run time (or a
// self-signed one, or one for another host name), and it can misbehave on
// purpose: hold the connection without answering, close after the headers,
// send a truncated body, chunked or close-delimited bodies.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::fake {

using Headers = std::vector<std::pair<std::string, std::string>>;

// First value of a header, compared case-insensitively; empty when absent.
std::string headerValue(const Headers& headers, std::string_view name);

// One request as the server read it.
struct Recorded {
  std::string method;
  std::string target;  // as sent: origin form "/path?query" (or absolute form)
  Headers headers;     // in order, names in their original case
  std::string body;
  int connection = 0;  // 1-based number of the TCP connection it came on

  std::string header(std::string_view name) const { return headerValue(headers, name); }
  std::string path() const;   // target up to "?"
  std::string query() const;  // raw text after "?", empty when none
};

struct Reply {
  enum class Mode {
    Normal,             // Content-Length body
    Chunked,            // Transfer-Encoding: chunked, body in a few chunks
    CloseDelimited,     // no length: the body ends when the server closes
    Hang,               // read the request, never answer, hold the connection
    CloseAfterHeaders,  // send the headers (with the full Content-Length), then close
    TruncatedBody,      // send the headers and half the body, then close
    // Hostile peers. The body text is repeated as the payload; nothing of the
    // stream is held in memory beyond it.
    Huge,            // Content-Length: streamBytes, then that many bytes
    EndlessChunked,  // chunked, chunks as fast as the client reads, never the last one
    TrickleChunked,  // chunked, one small chunk every 50 ms, never the last one
    EndlessHeaders,  // the status line, then header lines without end
    NoAnswer,        // read the request, then close without a byte of answer
  };
  int status = 200;
  Headers headers;  // Content-Length / Transfer-Encoding are added per mode
  std::string body;
  Mode mode = Mode::Normal;
  bool close = false;             // send "Connection: close" and close after answering
  bool drop = false;              // close after answering without saying so (an idle timeout)
  bool noCloseNotify = false;     // TLS: close without sending close_notify first
  std::uint64_t streamBytes = 0;  // Mode::Huge: the announced and sent length

  static Reply json(int status, std::string body);
};

enum class Tls {
  None,     // plain HTTP
  Trusted,  // certificate for 127.0.0.1/localhost (and the production API host) signed by the test
            // CA
  SelfSigned,  // self-signed certificate for 127.0.0.1/localhost
  WrongHost,   // certificate for "other.invalid" signed by the test CA
  Stall,       // accepts the connection and reads the ClientHello, never answers it
  ProdHost,    // certificate for the host of the built-in prod API URL, signed by the test CA
};

// The PEM file of the test CA (generated once per process, in a temporary
// directory removed at exit). Point VORN_CA_BUNDLE at it to trust Tls::Trusted.
const std::string& testCAFile();

// Files for a real TLS server (nginx) that is to present one of the fake's
// certificates: the certificate followed by its issuer when there is one,
// and the private key (mode 0600).
struct PemFiles {
  std::string certChain;
  std::string key;
};
// Writes the certificate of tls (Trusted, SelfSigned or WrongHost) into dir
// as <name>.crt and <name>.key; throws std::runtime_error when it cannot.
PemFiles writeServerPem(Tls tls, const std::string& dir, const std::string& name);

class Server {
 public:
  using Handler = std::function<Reply(const Recorded&)>;

  // Listens on 127.0.0.1:port (0 picks a free port). The default handler
  // answers 200 with "{}".
  explicit Server(Tls tls = Tls::None, std::uint16_t port = 0);
  ~Server();  // stops: closes every connection and joins the threads
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  void setHandler(Handler h);
  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
  std::string url() const;
  std::vector<Recorded> requests() const;
  void clearRequests();
  int accepts() const { return accepts_.load(); }          // TCP connections accepted
  int tlsFailures() const { return tlsFailures_.load(); }  // failed TLS handshakes
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
  bool tls_ = false;
  std::atomic<int> accepts_{0};
  std::atomic<int> tlsFailures_{0};
};

// A forward proxy: CONNECT tunnels and absolute-form plain-http requests.
// Absolute-form requests are forwarded with "Connection: close" and the
// client connection is closed after the answer.
class Proxy {
 public:
  struct Seen {
    std::string method;
    std::string target;  // "host:port" for CONNECT, the absolute URL otherwise
    Headers headers;
  };

  // When requiredAuth is non-empty, requests without exactly that
  // Proxy-Authorization value get 407.
  explicit Proxy(std::string requiredAuth = {});
  ~Proxy();
  Proxy(const Proxy&) = delete;
  Proxy& operator=(const Proxy&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url() const;  // "http://127.0.0.1:PORT"
  std::vector<Seen> seen() const;
  // Tunnels and requests for `authority` ("host:port") go to `to`
  // ("host:port"), or to 127.0.0.1:port, instead: a host name the tests
  // cannot resolve reaches a local server.
  void route(const std::string& authority, const std::string& to);
  void route(const std::string& authority, std::uint16_t port);
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
};

}  // namespace vorn::fake
