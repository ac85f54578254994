// Silent renewal of a stored workforce STS credential with the refresh token
// kept in the renewal secret store, serialised across processes by the
// renewal lock.
#pragma once

#include <functional>
#include <string>

#include "auth/workforce/lock.h"
#include "auth/workforce/secret_store.h"
#include "credentials/credential.h"
#include "credentials/store.h"
#include "net/http.h"
#include "text/instant.h"
#include "util/deadline.h"
#include "util/result.h"

namespace vorn::auth::workforce {

// A credential with more than this many seconds left is fresh.
inline constexpr int64_t kFreshnessSeconds = 300;

struct RenewalOptions {
  std::function<text::Instant()> Now;  // empty: the system clock
  LockTiming Lock;
};

// True when c is a workforce credential that needs renewing at `now`.
bool needsRenewal(const credentials::Credential& c, const text::Instant& now);

util::Result<credentials::Credential> renewWorkforceCredentialUnlocked(
    util::Deadline deadline, net::HttpClient& http, const std::string& apiBaseURL,
    const credentials::Store& store, RenewalSecretStore& secrets,
    const credentials::Credential& credential);

// Renews unconditionally under the lock (re-reading the credential first).
util::Result<credentials::Credential> renewWorkforceCredential(
    util::Deadline deadline, net::HttpClient& http, const std::string& apiBaseURL,
    const credentials::Store& store, RenewalSecretStore& secrets,
    const credentials::Credential& credential, const RenewalOptions& options = {});

// Returns the credential unchanged when it needs nothing, otherwise renews it
// under the lock unless another process did so meanwhile.
util::Result<credentials::Credential> ensureFreshWorkforceCredential(
    util::Deadline deadline, net::HttpClient& http, const std::string& apiBaseURL,
    const credentials::Store& store, RenewalSecretStore& secrets,
    const credentials::Credential& credential, const RenewalOptions& options = {});

}  // namespace vorn::auth::workforce
