// Ending a workforce sign-in remotely: the STS session at the platform and
// the OAuth session at the realm's issuer.
#pragma once

#include <string>

#include "auth/workforce/lock.h"
#include "auth/workforce/secret_store.h"
#include "credentials/credential.h"
#include "credentials/store.h"
#include "net/http.h"
#include "util/deadline.h"
#include "util/result.h"

namespace vorn::auth::workforce {

util::Status revokeWorkforceSTSSession(util::Deadline deadline, net::HttpClient& http,
                                       const std::string& apiBaseURL,
                                       const std::string& accessToken,
                                       const std::string& accessKeyID);

// Revokes the refresh token at the issuer's RFC 7009 revocation endpoint.
util::Status revokeRefreshToken(util::Deadline deadline, net::HttpClient& http,
                                const std::string& endpoint, const std::string& refreshToken);

// Refreshes the OAuth token (storing a rotated refresh token), revokes the
// STS session, then ends the issuer's session: at its revocation endpoint when
// it publishes one (then that result decides), and at its end-session
// endpoint. Failures are collected and returned together, one message per
// line.
util::Status endWorkforceSessionUnlocked(util::Deadline deadline, net::HttpClient& http,
                                         const std::string& apiBaseURL, RenewalSecretStore& secrets,
                                         const credentials::Credential& credential);

// The same under the renewal lock of the credential's name, on the record
// re-read from the store.
util::Status endWorkforceSession(util::Deadline deadline, net::HttpClient& http,
                                 const std::string& apiBaseURL, const credentials::Store& store,
                                 RenewalSecretStore& secrets,
                                 const credentials::Credential& credential,
                                 const LockTiming& timing = {});

}  // namespace vorn::auth::workforce
