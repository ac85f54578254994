// The fake platform: an API gateway on 127.0.0.1 that checks the
// VORN-HMAC-SHA256 signature of every tier request against the keys it knows
// and echoes what it received, plus the two workload endpoints (token
// exchange and workload role assumption) whose minted ASIA keys become valid
// signing keys. Used in-process by the tests and by vorn-fake-platform.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fake/server.h"
#include "fake/verify.h"
#include "util/result.h"

namespace vorn::fake {

// One request the platform answered, with its verdict.
struct PlatformSeen {
  Recorded request;
  bool tier = false;      // a tier request (not a workload endpoint)
  bool verified = false;  // signature accepted
  std::string detail;     // why verification failed; empty when it passed
  Variant variant = Variant::Plain;
  Verified scope;  // key id, date, region, service, signed headers
};

const char* variantName(Variant v);

// `bytes` random bytes as lower-case hexadecimal digits.
std::string randomHex(std::size_t bytes);

class Platform {
 public:
  // Answer for a verified tier request instead of the echo; nullopt keeps the
  // echo.
  using Script = std::function<std::optional<Reply>(const Recorded&)>;

  explicit Platform(std::uint16_t port = 0, Tls tls = Tls::None);
  ~Platform();
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  // A signing key; with a session token, requests must carry exactly it.
  void addKey(const std::string& accessKeyID, const std::string& secret,
              const std::string& sessionToken = {});
  // "AKID:SECRET" per line; blank lines and lines starting with '#' skipped.
  util::Status addKeysFile(const std::string& path);

  // A workload token as the token exchange mints it, which assume-role accepts.
  std::string mintWorkloadToken();
  // How long the sessions of assume-role last (default an hour).
  void setSessionLifetime(std::chrono::seconds lifetime);

  std::string url() const { return server_->url(); }
  std::uint16_t port() const { return server_->port(); }
  std::vector<PlatformSeen> seen() const;
  void clear();
  void setScript(Script s);
  // Consulted before the route table (other fake services on the same port);
  // nullopt lets the table answer.
  void setFront(Script s);

  // The route table: what the server answers for one request.
  Reply handle(const Recorded& req);

 private:
  struct Key {
    std::string secret;
    std::string sessionToken;
  };
  Reply tier(const Recorded& req);
  Reply exchangeToken(const Recorded& req);
  Reply assumeRole(const Recorded& req);
  void record(PlatformSeen s);

  mutable std::mutex mu_;
  std::map<std::string, Key> keys_;
  std::set<std::string> workloadTokens_;
  std::chrono::seconds sessionLifetime_{3600};
  std::set<std::string> nonces_;
  std::vector<PlatformSeen> seen_;
  Script script_;
  Script front_;
  std::unique_ptr<Server> server_;  // last: stops before the state goes
};

}  // namespace vorn::fake
