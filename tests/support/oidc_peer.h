// A real OAuth 2.0 / OpenID Connect server for end-to-end tests: the npm
// package oidc-provider (tests/peers/oidc, installed by `make test`), run with
// the machine's Node.js on a free loopback port and stopped with the object.
// Its issuer is http://127.0.0.1:PORT/realms/acme, with device flow, refresh
// tokens, revocation, introspection, the public client "vorn-cli" and the
// confidential client "vorn-platform" (introspection).
//
// approve() plays the user: it walks the server's own user-code, login and
// consent pages with their forms and cookies, the way a browser would.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "net/http.h"
#include "support/run.h"
#include "util/result.h"

namespace vorn::support {

class OidcPeer {
 public:
  // Why the peer cannot run here ("" when it can): Node.js or the installed
  // package is missing.
  static std::string missing();

  // Starts the server; throws std::runtime_error when it does not come up.
  OidcPeer();
  ~OidcPeer();
  OidcPeer(const OidcPeer&) = delete;
  OidcPeer& operator=(const OidcPeer&) = delete;

  std::string issuer() const;  // http://127.0.0.1:PORT/realms/acme
  std::string introspectionClient() const { return "vorn-platform"; }
  const std::string& introspectionSecret() const { return introspectionSecret_; }

  // Settings of the server and of its pass-through edits (see server.mjs),
  // as a JSON object, e.g. {"rotate": false}.
  void configure(const std::string& json);
  // What the server recorded: "devices", "tokens", "polls", "endSessions".
  boost::json::object state();

  struct Device {
    std::string userCode, verificationURI, verificationURIComplete;
  };
  // The device answer number `index` (0-based) as the server sent it,
  // waiting for it up to `timeout`.
  Device waitForDevice(size_t index, std::chrono::seconds timeout = std::chrono::seconds(60));
  // Every token the token endpoint has issued so far, oldest first.
  std::vector<std::string> issuedTokens();
  // Refresh tokens only (the "refresh_token" members), oldest first.
  std::vector<std::string> issuedRefreshTokens();
  // Answers of device-code polls: "slow_down", "authorization_pending",
  // "token", ...; with the time of each in milliseconds.
  std::vector<std::pair<std::string, int64_t>> polls();

  // Introspection as a resource server does it: active or not.
  bool active(const std::string& token);
  // A refresh-token grant for "vorn-cli" with this token: "" when it was
  // accepted, else the OAuth error code.
  std::string refreshError(const std::string& refreshToken);

  enum class Approval { Approve, Abort };
  // Approves (or aborts) the device sign-in as user `login`, entering the
  // user code by hand, or through verification_uri_complete when it is set.
  util::Status approve(const Device& device, const std::string& login, Approval what,
                       bool useComplete);

  // The server's console (stderr), for failure messages.
  std::string log() const;

 private:
  void stop();
  util::Result<net::Response> request(const std::string& method, const std::string& url,
                                      const std::string& form = {});

  TempDir dir_;
  std::string introspectionSecret_;
  int pid_ = -1;
  int stdinFd_ = -1;
  int stdoutFd_ = -1;
  int port_ = 0;
};

}  // namespace vorn::support
