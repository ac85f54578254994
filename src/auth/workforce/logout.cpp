// The remote part of `auth logout` for a workforce credential: the STS
// session and the issuer's sign-in are ended before anything local goes.
#include "auth/workforce/logout.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <chrono>

#include "auth/workforce/device.h"
#include "auth/workforce/end_session.h"
#include "auth/workforce/lock.h"
#include "auth/workforce/oauth.h"
#include "config/profile.h"
#include "json/json.h"
#include "text/text.h"
#include "util/redact.h"

namespace vorn::auth::workforce {

namespace bj = boost::json;

namespace {
// One budget for the wait for the lock and the requests after it: a wait of 30 seconds leaves 15
// for the network.
constexpr std::chrono::seconds kLogoutDeadline{45};
}  // namespace

// Authorised by the access token of a fresh sign-in refresh, while the access key id in the body
// names the session to end.
util::Status revokeWorkforceSTSSession(util::Deadline deadline, net::HttpClient& http,
                                       const std::string& apiBaseURL,
                                       const std::string& accessToken,
                                       const std::string& accessKeyID) {
  bj::object body;
  body["access_key_id"] = accessKeyID;
  auto resp = postIdentityJSON(deadline, http, apiBaseURL, "/sts/revoke-session", accessToken,
                               std::move(body), "workforce STS revocation");
  if (!resp.ok()) return resp.error();
  return {};
}

util::Status revokeRefreshToken(util::Deadline deadline, net::HttpClient& http,
                                const std::string& endpoint, const std::string& refreshToken) {
  const std::string context = "workforce refresh-token revocation failed";
  auto resp = sendForm(
      deadline, http, endpoint,
      {{"client_id", kClientID}, {"token", refreshToken}, {"token_type_hint", "refresh_token"}});
  // Both failure paths pass through redactError with the token, since the error text may end up in
  // a note to the user.
  if (!resp.ok()) return util::wrap(context, util::redactError(resp.error(), refreshToken));
  if (resp->Status >= 200 && resp->Status <= 299) return {};
  return util::wrap(context,
                    util::redactError(oauthFailure(resp->Status, resp->Body), refreshToken));
}

// The caller must hold the renewal lock of this credential, because the refresh may replace the
// stored secret. Steps that fail are collected rather than ending the work at once, so one refused
// request does not keep the others from being tried; success needs an empty list.
util::Status endWorkforceSessionUnlocked(util::Deadline deadline, net::HttpClient& http,
                                         const std::string& apiBaseURL, RenewalSecretStore& secrets,
                                         const credentials::Credential& credential) {
  auto secret = secrets.get(credential.Name);
  if (!secret.ok()) return secret.error();

  std::vector<util::Error> failures;
  // Starts as the stored token, so that after a failed refresh the revocation below still has a
  // token to send.
  std::string refreshToken = *secret;
  auto token = refreshWorkforceToken(deadline, http, credential.Issuer, *secret);
  if (!token.ok()) {
    // Without a refresh there is no access token, so the STS revocation is skipped; this entry
    // alone makes the result a failure.
    failures.push_back(util::wrap("refresh before logout", token.error()));
  } else {
    refreshToken = token->RefreshToken;
    // The issuer may rotate the token on refresh. The new one is stored before any further
    // request, so that a retry after a later failure starts from it and not from the replaced one.
    // If storing fails, the new token is still used in memory.
    if (refreshToken != *secret) {
      if (auto st = secrets.set(credential.Name, refreshToken); !st.ok()) {
        failures.push_back(util::wrap("store rotated workforce renewal secret", st.error()));
      }
    }
    if (auto st = revokeWorkforceSTSSession(deadline, http, apiBaseURL, token->AccessToken,
                                            credential.AccessKeyID);
        !st.ok()) {
      failures.push_back(st.error());
    }
  }

  // Reads the list at the time of the call, so later failures are included. A single failure is
  // returned unchanged; several become one error with their messages on separate lines.
  auto combined = [&]() -> util::Status {
    if (failures.empty()) return {};
    if (failures.size() == 1) return failures[0];
    std::string message;
    for (const auto& f : failures) message += (message.empty() ? "" : "\n") + f.Message;
    return util::Error(message);
  };

  // Both remaining requests need an address from here, so a failed discovery ends the work with
  // what was collected so far.
  auto endpoints = discoverSignInEndpoints(deadline, http, credential.Issuer);
  if (!endpoints.ok()) {
    failures.push_back(endpoints.error());
    return combined();
  }
  // An issuer that publishes a revocation endpoint ends the sign-in there:
  // its end-session endpoint is usually a browser page that proves nothing
  // about the refresh token, so once the revocation has succeeded the
  // end-session answer no longer decides the outcome.
  bool revoked = false;
  // A failed revocation stays in the list and decides the result: if it answers 503 and the
  // end-session request then 200, the 503 is still returned.
  if (!endpoints->Revocation.empty()) {
    auto st = revokeRefreshToken(deadline, http, endpoints->Revocation, refreshToken);
    if (st.ok()) {
      revoked = true;
    } else {
      failures.push_back(st.error());
    }
  }
  // Sent even after a successful revocation, but its answer counts only when the token was not
  // revoked.
  auto resp = sendForm(deadline, http, endpoints->EndSession,
                       {{"client_id", kClientID}, {"refresh_token", refreshToken}});
  if (revoked) return combined();
  if (!resp.ok()) {
    failures.push_back(util::redactError(resp.error(), refreshToken));
  } else if (resp->Status < 200 || resp->Status > 299) {
    failures.push_back(
        util::Error("workforce logout failed: HTTP " + std::to_string(resp->Status)));
  }
  return combined();
}

util::Status endWorkforceSession(util::Deadline deadline, net::HttpClient& http,
                                 const std::string& apiBaseURL, const credentials::Store& store,
                                 RenewalSecretStore& secrets,
                                 const credentials::Credential& credential,
                                 const LockTiming& timing) {
  auto r = withCredentialLock(
      deadline, store.Path, credential.Name,
      [&]() -> util::Result<credentials::Credential> {
        // Read again under the lock, because another process may have renewed the credential
        // during the wait and the access key id passed in would then be outdated. Only the name of
        // the argument is used.
        auto current = store.get(credential.Name);
        if (!current.ok()) return current.error();
        auto st = endWorkforceSessionUnlocked(deadline, http, apiBaseURL, secrets, *current);
        if (!st.ok()) return st.error();
        // Returned only to fit the action's type; the caller keeps nothing but success or failure.
        return *current;
      },
      timing);
  if (!r.ok()) return r.error();
  return {};
}

namespace {

// The refusal to delete a credential whose session could not be ended.
util::Error liveSessionKept(const std::string& name, const text::Instant& expiration) {
  return util::Error(
      "the workforce session is still LIVE server-side and the local\n"
      "  credential has been KEPT so you can retry: `vorn auth logout --name " +
      name +
      "`.\n"
      "  Use --force to discard it locally anyway (the remote session then survives\n"
      "  until its expiration, " +
      text::formatRFC3339(expiration.utc()) + ", with no way to revoke it).");
}

// Ends the sessions at the platform and the issuer; false, noted, when that
// could not be done, or when the stored profile does not lead there. A
// refused --api-base-url ends the logout.
util::Result<bool> endRemoteSessions(const LogoutRequest& request,
                                     const credentials::Credential& credential,
                                     const CommandContext& ctx) {
  // False and an error differ for the caller: after false, --force may still go on with the local
  // part, while an error stops the logout.
  auto profile = config::lookupStoredProfile(credential.Profile);
  if (!profile.ok()) {
    ctx.Note(profile.error().Message);
    return false;
  }
  auto apiBase = config::apiBaseURLOf(request.Flags, profile->Profile);
  if (!apiBase.ok()) return apiBase.error();
  auto st = endWorkforceSession(util::Deadline::in(kLogoutDeadline), *ctx.Http, *apiBase,
                                *ctx.Store, *ctx.Secrets, credential, ctx.Renewal.Lock);
  if (!st.ok()) {
    ctx.Note(util::wrap("remote workforce revocation failed", st.error()).Message);
    return false;
  }
  return true;
}

}  // namespace

// True means that the remote sessions were ended and the renewal secret was deleted; false means
// that one of them failed but the local part may proceed. An error means that the secret was left
// in place.
util::Result<bool> logoutWorkforce(const LogoutRequest& request,
                                   const credentials::Credential& credential,
                                   const CommandContext& ctx) {
  auto remote = endRemoteSessions(request, credential, ctx);
  // Stands before the test of Force, so --force does not get past this error.
  if (!remote.ok()) return remote.error();
  bool revoked = *remote;
  if (!revoked && !request.Force) {
    // The JSON document goes out in addition to the error returned below, so a script can see that
    // a retry makes sense.
    if (ctx.Json) {
      bj::object o;  // keys in ascending order
      o["deleted"] = false;
      o["name"] = request.Name;
      o["remote_revoked"] = false;
      o["retryable"] = true;
      (void)json::writeDocument(ctx.Streams.Out, o);
    }
    return liveSessionKept(request.Name, credential.Expiration);
  }
  // Comes after the remote part, which reads this secret to refresh and revoke. A failed deletion
  // is noted and turns the result to false, even when the remote sessions have ended.
  if (auto st = ctx.Secrets->deleteSecret(request.Name); !st.ok()) {
    ctx.Note(util::wrap("delete renewal secret", st.error()).Message);
    revoked = false;
  }
  return revoked;
}

}  // namespace vorn::auth::workforce
