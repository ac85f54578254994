/*
 * Carries out the network steps of a device sign-in and of its later renewal: obtain a device code
 * from the issuer, poll the token endpoint until the user has decided, then trade the access token
 * for temporary keys at the API. No state is kept between these steps; the caller hands the result
 * of one to the next, under a deadline it chooses. Replies are read member by member and then
 * checked for what the following step needs, so an incomplete one ends the flow early.
 */
#include "auth/workforce/device.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdlib>
#include <thread>

#include "json/json.h"
#include "net/url.h"
#include "signing/signer.h"
#include "text/text.h"
#include "util/redact.h"

namespace vorn::auth::workforce {

namespace bj = boost::json;

namespace {

constexpr const char* kIncompleteTokens =
    "OAuth response did not include renewable access and refresh tokens";

// All six reads run before the loop looks at their statuses, and the first failure in list order
// is returned. Empty tokens are left to the callers, because a sign-in needs both tokens while a
// refresh can do without a new refresh token.
util::Result<OAuthToken> decodeToken(const bj::object& o) {
  OAuthToken t;
  for (auto st :
       {readString(o, "access_token", t.AccessToken),
        readString(o, "refresh_token", t.RefreshToken), readString(o, "token_type", t.TokenType),
        readInt(o, "expires_in", t.ExpiresIn), readInt(o, "refresh_expires_in", t.RefreshExpiresIn),
        readString(o, "scope", t.Scope)}) {
    if (!st.ok()) return st.error();
  }
  return t;
}

// The most a user code shown to the user may hold; RFC 8628 codes are
// a few characters long.
constexpr size_t kUserCodeLimit = 64;

// A verification URL the prompt and the QR code may show: an absolute http(s)
// URL with a host, written in printable ASCII only (no blank, no control).
bool isShowableURL(std::string_view s) {
  // The range also leaves out DEL (0x7F) and every byte of a multi-byte UTF-8 character.
  for (unsigned char c : s) {
    if (c < 0x21 || c > 0x7E) return false;
  }
  auto u = net::parseURL(s);
  return u.ok() && !u->Host.empty() && (u->Scheme == "https" || u->Scheme == "http");
}

// What the user is shown comes from the issuer: anything else than a usable
// URL and a short printable code could write to the terminal it is shown on.
util::Status checkShowable(const DeviceAuthorization& a) {
  if (!isShowableURL(a.VerificationURI) ||
      (!a.VerificationURIComplete.empty() && !isShowableURL(a.VerificationURIComplete)))
    return util::Error("device authorization returned an unusable verification URL");
  if (a.UserCode.size() > kUserCodeLimit || !text::isPrintable(a.UserCode))
    return util::Error("device authorization returned an unusable user code");
  return {};
}

// A wait that would pass the deadline is cut short there and reported as an error: with 3 s left,
// a 5 s wait ends after 3 s. An unset deadline never shortens a wait.
util::Status sleepFor(std::chrono::milliseconds d, util::Deadline deadline) {
  if (deadline.isSet() && util::Clock::now() + d > deadline.At) {
    std::this_thread::sleep_until(deadline.At);
    return util::deadlineError();
  }
  std::this_thread::sleep_for(d);
  return {};
}

}  // namespace

const Pacing& Pacing::system() {
  // Built on the first call and kept until the process ends, so the reference can serve as a
  // default argument.
  static const Pacing kSystem{sleepFor, [] { return text::now(); }};
  return kSystem;
}

util::Result<DeviceAuthorization> startDeviceAuthorization(util::Deadline deadline,
                                                           net::HttpClient& http,
                                                           const std::string& issuer,
                                                           const std::string& loginHint) {
  auto ep = discoverSignInEndpoints(deadline, http, issuer);
  if (!ep.ok()) return ep.error();
  // offline_access is the OpenID Connect scope that asks for a refresh token; without one,
  // pollForTokens rejects the sign-in.
  Form form{{"client_id", kClientID}, {"scope", "openid offline_access"}};
  if (!text::isBlank(loginHint)) form["login_hint"] = loginHint;
  auto obj = postForm(deadline, http, ep->DeviceAuthorization, form);
  if (!obj.ok()) return obj.error();
  DeviceAuthorization a;
  for (auto st :
       {readString(*obj, "device_code", a.DeviceCode), readString(*obj, "user_code", a.UserCode),
        readString(*obj, "verification_uri", a.VerificationURI),
        readString(*obj, "verification_uri_complete", a.VerificationURIComplete),
        readInt(*obj, "expires_in", a.ExpiresIn), readInt(*obj, "interval", a.Interval)}) {
    if (!st.ok()) return st.error();
  }
  if (a.DeviceCode.empty() || a.UserCode.empty() || a.VerificationURI.empty()) {
    return util::Error("device authorization response was incomplete");
  }
  // The lifetime sets both the end of polling and the countdown, so it has to be positive.
  if (a.ExpiresIn <= 0) return util::Error("device authorization response had no valid expiry");
  if (util::Status showable = checkShowable(a); !showable.ok()) return showable.error();
  // RFC 8628 makes 5 seconds the default interval. Applying it to zero and negative values as well
  // keeps the polling loop from running without a pause.
  if (a.Interval < 1) a.Interval = 5;
  return a;
}

namespace {

// Waits one interval, asks the token endpoint, and repeats while the issuer answers
// authorization_pending or slow_down. Any other error, a failed wait or an unusable token reply
// ends the sign-in.
util::Result<OAuthToken> pollForTokens(util::Deadline deadline, net::HttpClient& http,
                                       const std::string& issuer, const DeviceAuthorization& auth,
                                       const Pacing& pacing) {
  auto ep = discoverSignInEndpoints(deadline, http, issuer);
  if (!ep.ok()) return ep.error();
  // Expiry follows the pacing's clock, apart from the deadline, so an injected clock controls it.
  const text::Instant expiry = pacing.Now().addSeconds(auth.ExpiresIn);
  int64_t interval = auth.Interval;
  const Form form{{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                  {"device_code", auth.DeviceCode},
                  {"client_id", kClientID}};
  for (;;) {
    // Tested before the wait, not after it: with 2 s left and a 5 s interval, one more request
    // still goes out and the issuer's answer settles it.
    if (expiry < pacing.Now()) return util::Error("device authorization expired before approval");
    if (auto st = pacing.Sleep(std::chrono::seconds(interval), deadline); !st.ok()) {
      return st.error();
    }
    auto obj = postForm(deadline, http, ep->Token, form);
    if (obj.ok()) {
      auto tok = decodeToken(*obj);
      if (!tok.ok()) return tok.error();
      // Renewal depends on the refresh token, so a reply without it fails here even when its
      // access token is present.
      if (tok->AccessToken.empty() || tok->RefreshToken.empty())
        return util::Error(kIncompleteTokens);
      return tok;
    }
    if (isOAuthCode(obj.error(), "authorization_pending")) continue;
    if (isOAuthCode(obj.error(), "slow_down")) {
      // The longer interval holds for all later polls, as RFC 8628 asks: 5 s becomes 10 s, and a
      // second slow_down makes it 15 s.
      interval += 5;
      continue;
    }
    return obj.error();
  }
}

}  // namespace

util::Result<OAuthToken> pollDeviceAuthorization(util::Deadline deadline, net::HttpClient& http,
                                                 const std::string& issuer,
                                                 const DeviceAuthorization& auth,
                                                 const Pacing& pacing) {
  // Wrapping the whole loop covers each of its return paths, so no error exit needs its own
  // redaction of the device code.
  return util::redactResult(pollForTokens(deadline, http, issuer, auth, pacing), auth.DeviceCode);
}

util::Result<WorkforceSession> issueWorkforceSession(util::Deadline deadline, net::HttpClient& http,
                                                     const std::string& apiBaseURL,
                                                     const std::string& accessToken,
                                                     const std::string& accountID,
                                                     const std::string& permissionSetID,
                                                     int64_t durationSeconds) {
  bj::object body;
  body["account_id"] = accountID;
  body["permission_set_id"] = permissionSetID;
  // Zero stands for no requested duration (see parseWorkforceDuration); the member is then left
  // out of the request.
  if (durationSeconds > 0) body["duration_seconds"] = durationSeconds;
  auto resp = postIdentityJSON(deadline, http, apiBaseURL, "/sts/get-session-token", accessToken,
                               std::move(body), "workforce STS issuance");
  if (!resp.ok()) return resp.error();
  auto obj = decodeObject(*resp);
  if (!obj.ok()) return obj.error();
  WorkforceSession s;
  for (auto st :
       {readString(*obj, "access_key_id", s.AccessKeyID),
        readString(*obj, "secret_key", s.SecretKey),
        readString(*obj, "session_token", s.SessionToken),
        readInstant(*obj, "expiration", s.Expiration), readString(*obj, "account_id", s.AccountID),
        readString(*obj, "permission_set_id", s.PermissionSetID),
        readInt(*obj, "duration_seconds", s.DurationSeconds)}) {
    if (!st.ok()) return st.error();
  }
  // Permanent key ids and partly filled replies are refused here, before the login builds and
  // saves a credential record from the session. The key id's letter case does not matter.
  if (!signing::isTemporaryKeyID(s.AccessKeyID, signing::KeyIDReading::IgnoreCase) ||
      s.SecretKey.empty() || s.SessionToken.empty() || s.Expiration.isZero()) {
    return util::Error("workforce STS response was incomplete or not ASIA-scoped");
  }
  return s;
}

util::Result<OAuthToken> refreshWorkforceToken(util::Deadline deadline, net::HttpClient& http,
                                               const std::string& issuer,
                                               const std::string& refreshToken) {
  auto ep = discoverSignInEndpoints(deadline, http, issuer);
  if (!ep.ok()) return ep.error();
  auto obj = postForm(
      deadline, http, ep->Token,
      {{"grant_type", "refresh_token"}, {"client_id", kClientID}, {"refresh_token", refreshToken}});
  // The request carried the refresh token, so the error is redacted in case it repeats it.
  if (!obj.ok()) return util::redactError(obj.error(), refreshToken);
  auto tok = decodeToken(*obj);
  if (!tok.ok()) return tok.error();
  if (tok->AccessToken.empty()) return util::Error(kIncompleteTokens);
  // An issuer that does not rotate refresh tokens leaves the member out
  // (RFC 6749, section 6): the token presented stays valid.
  if (tok->RefreshToken.empty()) tok->RefreshToken = refreshToken;
  return tok;
}

// Only the word true counts, so CI=1 is not taken as CI.
bool isCIEnvironment(const std::function<const char*(const char*)>& getenv) {
  auto isTrue = [&](const char* name) {
    const char* v = getenv ? getenv(name) : std::getenv(name);
    return v != nullptr && text::toLower(v) == "true";
  };
  return isTrue("CI") || isTrue("GITHUB_ACTIONS");
}

// One leading sign is allowed, then digits only: "+900" gives 900, while "-5" parses but fails the
// range check and " 900" is refused for its blank.
util::Result<int64_t> parseWorkforceDuration(const std::string& value) {
  if (text::isBlank(value)) return int64_t{0};
  const util::Error bad =
      util::usageError("--duration-seconds must be an integer between 1 and 43200");
  size_t i = 0;
  if (value[0] == '+' || value[0] == '-') i = 1;
  // A sign alone has no digits to read.
  if (i == value.size()) return bad;
  int64_t n = 0;
  for (; i < value.size(); ++i) {
    if (value[i] < '0' || value[i] > '9') return bad;
    n = n * 10 + (value[i] - '0');
    // Leaving at the first value over the limit keeps n at 432009 or less, so a long run of digits
    // cannot overflow it.
    if (n > 43200) return bad;
  }
  if (value[0] == '-') n = -n;
  if (n < 1 || n > 43200) return bad;
  return n;
}

}  // namespace vorn::auth::workforce
