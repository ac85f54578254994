/*
 * Renews a workforce STS credential: the stored refresh token is exchanged at the issuer, the
 * access token obtained is used to issue a new session, and the session's keys are saved over the
 * old record. Both public renewals that take RenewalOptions lock the credential, read it again
 * from the store and pass that copy to the unlocked renewal; one always renews, the other only
 * near expiry. The lock spans the whole exchange because two renewals at once could spend the same
 * refresh token.
 */
#include "auth/workforce/renew.h"

#include "auth/workforce/device.h"
#include "auth/workforce/oauth.h"

namespace vorn::auth::workforce {

namespace {

text::Instant currentTime(const RenewalOptions& o) {
  return o.Now ? o.Now() : text::now();
}

}  // namespace

// A credential expiring exactly kFreshnessSeconds from now is already due, as the comparison is
// strict. A zero expiration also counts as due.
bool needsRenewal(const credentials::Credential& c, const text::Instant& now) {
  if (!(c.Kind == credentials::CredentialKind::WorkforceSTS)) return false;
  if (c.Expiration.isZero()) return true;
  return !(now.addSeconds(kFreshnessSeconds) < c.Expiration);
}

// The caller must hold the credential's lock. The rotated secret is stored before the session is
// requested, so if a later step fails the next attempt still has a live refresh token.
util::Result<credentials::Credential> renewWorkforceCredentialUnlocked(
    util::Deadline deadline, net::HttpClient& http, const std::string& apiBaseURL,
    const credentials::Store& store, RenewalSecretStore& secrets,
    const credentials::Credential& credential) {
  auto secret = secrets.get(credential.Name);
  if (!secret.ok()) return secret.error();
  // The issuer may replace the refresh token as it answers, and the old one
  // is dead then: the room to keep the new one is made before asking.
  if (auto st = secrets.reserve(credential.Name); !st.ok()) {
    return util::wrap("make room for the rotated workforce renewal secret", st.error());
  }
  // Gives the reservation back on every return below. It is declared after reserve has succeeded,
  // so a failed reserve is not released.
  struct Unreserve {
    RenewalSecretStore& S;
    ~Unreserve() { S.release(); }
  } unreserve{secrets};
  auto token = refreshWorkforceToken(deadline, http, credential.Issuer, *secret);
  if (!token.ok()) {
    // Only this code discards the secret; after any other failure, such as a timeout, it is kept
    // for another try.
    if (isOAuthCode(token.error(), "invalid_grant")) {
      (void)secrets.deleteSecret(credential.Name);
      return util::Error(
          "workforce renewal was revoked, expired, or replayed; run `vorn auth workforce login` "
          "again");
    }
    return token.error();
  }
  // When the issuer has rotated the refresh token, keep the new one before
  // anything else can fail; an issuer that does not rotate leaves nothing to
  // store.
  if (token->RefreshToken != *secret) {
    if (auto st = secrets.set(credential.Name, token->RefreshToken); !st.ok()) {
      util::Error e = util::wrap("store rotated workforce renewal secret", st.error());
      e.Message += "; the workforce sign-in has ended: run `vorn auth workforce login` again";
      return e;
    }
  }
  auto session =
      issueWorkforceSession(deadline, http, apiBaseURL, token->AccessToken, credential.AccountID,
                            credential.PermissionSetID, credential.DurationSeconds);
  if (!session.ok()) return session.error();
  // Starting from a copy keeps the name, issuer, account and permission set that the next renewal
  // needs.
  credentials::Credential renewed = credential;
  renewed.AccessKeyID = session->AccessKeyID;
  renewed.SecretAccessKey = session->SecretKey;
  renewed.SessionToken = session->SessionToken;
  renewed.Expiration = session->Expiration;
  if (auto st = store.save(renewed); !st.ok()) return st.error();
  return renewed;
}

util::Result<credentials::Credential> renewWorkforceCredential(
    util::Deadline deadline, net::HttpClient& http, const std::string& apiBaseURL,
    const credentials::Store& store, RenewalSecretStore& secrets,
    const credentials::Credential& credential, const RenewalOptions& options) {
  if (!(credential.Kind == credentials::CredentialKind::WorkforceSTS)) {
    return util::Error("credential is not a renewable workforce STS session");
  }
  return withCredentialLock(
      deadline, store.Path, credential.Name,
      [&]() -> util::Result<credentials::Credential> {
        // The caller's copy may predate a renewal by another process, so only its name is used
        // here.
        auto current = store.get(credential.Name);
        if (!current.ok()) return current.error();
        return renewWorkforceCredentialUnlocked(deadline, http, apiBaseURL, store, secrets,
                                                *current);
      },
      options.Lock);
}

util::Result<credentials::Credential> ensureFreshWorkforceCredential(
    util::Deadline deadline, net::HttpClient& http, const std::string& apiBaseURL,
    const credentials::Store& store, RenewalSecretStore& secrets,
    const credentials::Credential& credential, const RenewalOptions& options) {
  // Checked first without the lock, so a fresh credential costs no waiting.
  if (!needsRenewal(credential, currentTime(options))) return credential;
  return withCredentialLock(
      deadline, store.Path, credential.Name,
      [&]() -> util::Result<credentials::Credential> {
        auto current = store.get(credential.Name);
        if (!current.ok()) return current.error();
        // Another process may have renewed it while this one waited.
        if (!needsRenewal(*current, currentTime(options))) return *current;
        return renewWorkforceCredentialUnlocked(deadline, http, apiBaseURL, store, secrets,
                                                *current);
      },
      options.Lock);
}

}  // namespace vorn::auth::workforce
