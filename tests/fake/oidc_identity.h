// The platform's own side of a workforce sign-in against a real OAuth server,
// as a front for fake::Platform: realm discovery naming that server's issuer,
// and the STS session issue and revoke endpoints, which accept only bearer
// tokens that the server's introspection calls active for "vorn-cli".
// Issued ASIA keys become signing keys of the platform, so tier commands
// signed with them verify.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fake/platform.h"

namespace vorn::fake {

class OidcIdentity {
 public:
  // issuer: the OAuth server's issuer; client and secret: the confidential
  // client the platform introspects with (client_secret_post).
  OidcIdentity(Platform& platform, std::string issuer, std::string client, std::string secret);
  ~OidcIdentity();

  // Installs this as the platform's front.
  void attach();

  // Seconds from issue to the expiration of new STS sessions (3600).
  void setSessionSeconds(int seconds);
  // Runs before every STS answer (the tests register the server's tokens as
  // marker secrets there, while the command is still running).
  void setBeforeAnswer(std::function<void()> f);

  std::vector<std::string> issuedKeys() const;   // ASIA key ids, in order
  std::vector<std::string> revokedKeys() const;  // key ids of accepted revocations
  int refusedBearers() const;                    // STS calls refused as inactive

 private:
  std::optional<Reply> handle(const Recorded& req);
  // Active for "vorn-cli" at the server, or an error text.
  bool activeBearer(const Recorded& req);

  Platform& platform_;
  std::string issuer_, client_, secret_;
  mutable std::mutex mu_;
  int sessionSeconds_ = 3600;
  std::function<void()> beforeAnswer_;
  std::vector<std::string> issued_, revoked_;
  int refused_ = 0;
};

}  // namespace vorn::fake
