// Real network peers between the client and the fake platform, from Debian's
// packages: squid as a forward proxy that requires basic authentication, and
// nginx terminating TLS with the fake's test certificates in front of a
// plain-http upstream. Each runs as a private child of the test (see
// PeerProcess) with its own configuration, pid file, logs and temporary
// directories under a temporary directory, on free loopback ports; no
// system-wide instance, service, /run or /var/log is used or touched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fake/server.h"
#include "support/peer_process.h"
#include "support/run.h"

namespace vorn::support {

// What is missing to run the peers ("" when nothing): tests skip with this
// reason on a developer's machine and fail under CI, where `make test` has
// installed the packages.
std::string missingProxyPeers();

class Squid {
 public:
  // A proxy that lets through exactly the requests that authenticate as
  // user with password. Throws std::runtime_error when squid does not start.
  Squid(const std::string& user, const std::string& password);

  std::uint16_t port() const { return port_; }
  // "http://user:password@127.0.0.1:PORT", both parts percent-encoded.
  std::string url(const std::string& user, const std::string& password) const;
  std::string accessLogPath() const { return dir_.file("access.log"); }
  // squid's own messages, for a failing test's output.
  std::string cacheLogPath() const { return dir_.file("cache.log"); }

 private:
  TempDir dir_;
  std::uint16_t port_ = 0;
  PeerProcess process_;
};

class Nginx {
 public:
  // One TLS listener per entry of certificates, each presenting that
  // certificate of the fake's PKI and passing every request on to
  // http://127.0.0.1:upstreamPort with the Host header the client sent.
  // Throws std::runtime_error when nginx does not start.
  Nginx(std::uint16_t upstreamPort, const std::vector<fake::Tls>& certificates);

  // "https://127.0.0.1:PORT" of listener i.
  std::string url(size_t i) const;
  std::uint16_t port(size_t i) const { return ports_.at(i); }
  // One line per request: "METHOD URI STATUS BYTES te=TRANSFER-ENCODING".
  std::string accessLogPath() const { return dir_.file("access.log"); }
  // nginx's own messages, for a failing test's output.
  std::string errorLogPath() const { return dir_.file("error.log"); }

 private:
  TempDir dir_;
  std::vector<std::uint16_t> ports_;
  PeerProcess process_;
};

}  // namespace vorn::support
