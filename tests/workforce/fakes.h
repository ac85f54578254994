// Test doubles shared by the workforce tests: an in-memory renewal secret
// store and a scripted issuer + STS on a MockHttp.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "auth/workforce/keyring.h"
#include "auth/workforce/secret_store.h"
#include "credentials/credential.h"
#include "workforce/mock_http.h"

namespace vorn::auth::workforce {

// Keeps renewal secrets in a mutex-guarded map and answers issuer and STS requests from scripted
// handlers, so workforce code can run with neither a keyring nor a network. A test sets a fail
// flag or an error to make a store operation fail, then looks at what was really stored through
// `peek`. The platform's constructor queues discovery, token and STS answers on its `MockHttp`.
// The token and STS handlers number their answers from shared counters, so a test can tell which
// call produced a value.
class MemorySecrets : public auth::workforce::RenewalSecretStore {
 public:
  util::Status deleteSecret(const std::string& name) override {
    std::lock_guard<std::mutex> l(mu_);
    // Checked before the map is touched, so a refused delete leaves the secret in place.
    if (failDelete) return util::Error("secret store: delete refused");
    // Erasing an absent name does nothing and still succeeds.
    items_.erase(name);
    return {};
  }
  util::Result<std::string> get(const std::string& name) override {
    std::lock_guard<std::mutex> l(mu_);
    if (failGet) return util::Error("secret store: locked");
    auto it = items_.find(name);
    // The kind separates a missing secret from a locked store, which returns a plain error above.
    if (it == items_.end())
      return util::Error(auth::workforce::kRenewalNotFound, util::ErrorKind::NotFound);
    return it->second;
  }
  util::Status set(const std::string& name, const std::string& secret) override {
    std::lock_guard<std::mutex> l(mu_);
    if (failSet) return util::Error("secret store: no Secret Service");
    items_[name] = secret;
    return {};
  }
  util::Status check() override {
    std::lock_guard<std::mutex> l(mu_);
    if (checkError) return *checkError;
    return {};
  }
  // Ignores `failGet`, so a test can inspect the stored value while `get` is scripted to fail.
  std::optional<std::string> peek(const std::string& name) const {
    std::lock_guard<std::mutex> l(mu_);
    auto it = items_.find(name);
    if (it == items_.end()) return std::nullopt;
    return it->second;
  }

  // Read under `mu_` but set by tests without it: set them before other threads use the store.
  bool failGet = false, failSet = false, failDelete = false;
  std::optional<util::Error> checkError;  // what check() answers; none: it succeeds

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::string> items_;
};

// The issuer at kIssuer and the identity service at kAPI, answering like a
// well-behaved platform: every refresh rotates the refresh token, every STS
// call issues a new ASIA session expiring at `sessionExpiry`.
struct FakePlatform {
  // `MockHttp` matches these as exact strings. The constructor routes discovery, token and STS
  // only; a request to another URL here fails until a test adds a route.
  static constexpr const char* kAPI = "https://api.example";
  static constexpr const char* kIssuer = "https://issuer.example/realms/acme";
  static constexpr const char* kDiscovery =
      "https://issuer.example/realms/acme/.well-known/openid-configuration";
  static constexpr const char* kToken = "https://issuer.example/token";
  static constexpr const char* kDevice = "https://issuer.example/device";
  static constexpr const char* kEndSession = "https://issuer.example/logout";
  static constexpr const char* kRevocation = "https://issuer.example/revoke";
  static constexpr const char* kRealmDiscovery = "https://api.example/identity/v1/realm-discovery";
  static constexpr const char* kSTS = "https://api.example/identity/v1/sts/get-session-token";
  static constexpr const char* kRevoke = "https://api.example/identity/v1/sts/revoke-session";

  MockHttp http;
  // Atomic because `MockHttp` runs handlers outside its lock, so concurrent requests may increment
  // together.
  std::atomic<int> refreshes{0};
  std::atomic<int> sessions{0};
  // Read as each STS answer is built, so a change applies to later sessions.
  std::string sessionExpiry = "2030-01-01T00:00:00Z";

  FakePlatform() {
    publishDiscovery(false);
    refreshRotates();
    stsIssues();
  }
  // The discovery document, with an RFC 7009 revocation endpoint or without.
  void publishDiscovery(bool withRevocation) {
    // `on` appends, so without this the previous document would answer the next request.
    http.clear("GET", kDiscovery);
    http.on("GET", kDiscovery, 200,
            std::string(R"({"device_authorization_endpoint":")") + kDevice +
                R"(","token_endpoint":")" + kToken + R"(","end_session_endpoint":")" + kEndSession +
                (withRevocation ? std::string(R"(","revocation_endpoint":")") + kRevocation : "") +
                R"("})");
  }
  // An issuer that does not rotate: refresh answers carry no refresh token.
  void refreshKeeps() {
    // Drops the rotating handler queued by the constructor, which would otherwise answer first.
    http.clear("POST", kToken);
    http.onCall("POST", kToken, [this](const net::Request&) -> util::Result<net::Response> {
      int n = ++refreshes;
      net::Response r;
      r.Status = 200;
      r.Body = R"({"access_token":"oauth-access-)" + std::to_string(n) + R"(","expires_in":300})";
      return r;
    });
  }
  // Does not clear the route: handlers already queued there answer one request each before this
  // one takes over.
  void refreshRotates() {
    http.onCall("POST", kToken, [this](const net::Request&) -> util::Result<net::Response> {
      int n = ++refreshes;
      net::Response r;
      r.Status = 200;
      // The first refresh has n = 1 and returns `oauth-access-1` with `refresh-2`, leaving
      // `refresh-1` free as a starting token.
      r.Body = R"({"access_token":"oauth-access-)" + std::to_string(n) +
               R"(","refresh_token":"refresh-)" + std::to_string(n + 1) + R"("})";
      return r;
    });
  }
  void stsIssues() {
    http.onCall("POST", kSTS, [this](const net::Request&) -> util::Result<net::Response> {
      int n = ++sessions;
      net::Response r;
      r.Status = 200;
      // The key ID alone varies: `ASIANEW1`, then `ASIANEW2`.
      r.Body = R"({"access_key_id":"ASIANEW)" + std::to_string(n) +
               R"(","secret_key":"new-secret","session_token":"new-session","expiration":")" +
               sessionExpiry + R"(","duration_seconds":3600})";
      return r;
    });
  }
};

// A stored-looking workforce credential named `name` expiring at `expiration`.
inline credentials::Credential workforceCredential(const std::string& name,
                                                   const text::Instant& expiration) {
  credentials::Credential c;
  c.Name = name;
  c.Kind = "workforce-sts";
  c.Profile = "prod";
  c.AccountID = "acct-1";
  c.PermissionSetID = "ps-1";
  c.DurationSeconds = 3600;
  c.Realm = "acme";
  c.Issuer = FakePlatform::kIssuer;
  // The old values differ from those `stsIssues` returns, so a test can tell whether a credential
  // was renewed.
  c.AccessKeyID = "ASIAOLD";
  c.SecretAccessKey = "old-secret";
  c.SessionToken = "old-session";
  c.Expiration = expiration;
  c.NoConsoleAccess = true;
  return c;
}

}  // namespace vorn::auth::workforce
