// The OAuth and STS operations of a workforce sign-in: device authorization,
// polling for the token, refreshing it, and issuing the STS session.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "auth/workforce/oauth.h"
#include "net/http.h"
#include "text/instant.h"
#include "util/deadline.h"
#include "util/result.h"

namespace vorn::auth::workforce {

struct DeviceAuthorization {
  std::string DeviceCode;
  std::string UserCode;
  std::string VerificationURI;
  std::string VerificationURIComplete;
  int64_t ExpiresIn = 0;
  int64_t Interval = 0;
};

struct OAuthToken {
  std::string AccessToken;
  std::string RefreshToken;
  std::string TokenType;
  int64_t ExpiresIn = 0;
  int64_t RefreshExpiresIn = 0;
  std::string Scope;
};

struct WorkforceSession {
  std::string AccessKeyID;
  std::string SecretKey;
  std::string SessionToken;
  text::Instant Expiration;
  std::string AccountID;
  std::string PermissionSetID;
  int64_t DurationSeconds = 0;
};

// Waiting and the wall clock, injectable so tests need not sleep.
struct Pacing {
  // Waits for d; returns the deadline error when the deadline comes first.
  std::function<util::Status(std::chrono::milliseconds d, util::Deadline deadline)> Sleep;
  std::function<text::Instant()> Now;

  static const Pacing& system();
};

util::Result<DeviceAuthorization> startDeviceAuthorization(util::Deadline deadline,
                                                           net::HttpClient& http,
                                                           const std::string& issuer,
                                                           const std::string& loginHint);

util::Result<OAuthToken> pollDeviceAuthorization(util::Deadline deadline, net::HttpClient& http,
                                                 const std::string& issuer,
                                                 const DeviceAuthorization& auth,
                                                 const Pacing& pacing = Pacing::system());

util::Result<WorkforceSession> issueWorkforceSession(util::Deadline deadline, net::HttpClient& http,
                                                     const std::string& apiBaseURL,
                                                     const std::string& accessToken,
                                                     const std::string& accountID,
                                                     const std::string& permissionSetID,
                                                     int64_t durationSeconds);

// A reply without a refresh token keeps the one presented (the issuer does
// not rotate); a reply without an access token fails.
util::Result<OAuthToken> refreshWorkforceToken(util::Deadline deadline, net::HttpClient& http,
                                               const std::string& issuer,
                                               const std::string& refreshToken);

// CI or GITHUB_ACTIONS equal to "true" in any letter case. The lookup
// defaults to the process environment.
bool isCIEnvironment(const std::function<const char*(const char*)>& getenv = nullptr);

// "" or blank: 0; otherwise a decimal integer 1..43200.
util::Result<int64_t> parseWorkforceDuration(const std::string& text);

}  // namespace vorn::auth::workforce
