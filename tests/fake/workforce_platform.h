// The workforce side of the fake platform, as a handler for fake::Server:
// the identity service's realm discovery and STS session issue/revoke, and
// one OAuth issuer (realm "acme") with its discovery document, device
// authorization, token endpoint (device-code and refresh-token grants with
// rotation) and end-session endpoint. Behaviour is scripted per test.
#pragma once

#include <mutex>
#include <string>

#include "fake/server.h"

namespace vorn::fake {

class WorkforcePlatform {
 public:
  // base: the server's URL ("http://127.0.0.1:PORT"); the issuer is
  // base + "/realms/acme" unless issuerOverride is set.
  explicit WorkforcePlatform(std::string base);

  Reply handle(const Recorded& req);
  Server::Handler handler() {
    return [this](const Recorded& r) { return handle(r); };
  }

  std::string issuer() const;

  // Scripting (call before or between commands).
  void setPendingPolls(int n);           // "authorization_pending" answers before approval
  void setDeviceDenied(bool denied);     // answer device polls with access_denied
  void revokeRefreshTokens();            // every refresh token becomes invalid_grant
  void setSTSStatus(int status);         // 200 normally
  void setRevokeStatus(int status);      // 200 normally
  void setEndSessionStatus(int status);  // 204 normally
  void setIssuerOverride(std::string issuer);
  void setSessionSeconds(int seconds);       // lifetime of issued STS sessions (3600)
  void seedRefreshToken(std::string token);  // as if a login had happened
  void setTokenDelayMs(int ms);              // a slow token endpoint
  // While set, token requests are held without an answer and change nothing
  // (a stalled issuer: the client's refresh token stays valid).
  void setTokenStalled(bool stalled);

  // Observations.
  int tokenCalls() const;  // every POST to the token endpoint, stalled ones aside
  int stalledTokenCalls() const;
  int refreshGrants() const;
  std::string currentRefreshToken() const;  // the one the issuer accepts now

 private:
  Reply token(const Recorded& req);
  Reply sts(const Recorded& req);

  mutable std::mutex mu_;
  std::string base_;
  std::string issuerOverride_;
  int pendingPolls_ = 0;
  bool denied_ = false;
  bool revoked_ = false;
  int stsStatus_ = 200, revokeStatus_ = 200, endSessionStatus_ = 204;
  int sessionSeconds_ = 3600;
  int tokenDelayMs_ = 0;
  bool tokenStalled_ = false;
  int tokenCalls_ = 0, stalledTokenCalls_ = 0, refreshGrants_ = 0, serial_ = 0;
  std::string refreshToken_;  // the valid refresh token
  std::string accessToken_;   // the latest access token
};

}  // namespace vorn::fake
