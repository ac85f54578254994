/*
 * Plays an identity service and an OAuth issuer for tests by matching each recorded request on
 * method and path. The script, the counters and the current tokens share mu_, so a test can change
 * the script while requests are served. A token grant mints an access and refresh pair, and STS
 * issue and revocation check the bearer against the latest access token. issuer(), token() and
 * sts() lock mu_ themselves, so code holding it must not call them: the mutex is not recursive.
 */
#include "fake/workforce_platform.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <map>
#include <thread>

#include "fake/secret_markers.h"
#include "json/json.h"
#include "text/instant.h"

namespace vorn::fake {

namespace {

// Splits before decoding, so an escaped %26 or %3D stays inside its value. A repeated name keeps
// its last value, and an empty body gives an empty map.
std::map<std::string, std::string> parseForm(const std::string& body) {
  auto decode = [](const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '+') {
        out += ' ';
      } else if (s[i] == '%' && i + 2 < s.size()) {
        // An escape needs two characters after the percent sign: in "%41" i is 0 and 2 < 3 holds,
        // giving 'A', while a cut-off "%4" is copied as it stands.
        out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        out += s[i];
      }
    }
    return out;
  };
  std::map<std::string, std::string> form;
  size_t i = 0;
  // For "a=1" i moves to 4, past the size, and the loop ends. For "a=1&" i is 4 and equals the
  // size, so one more pass stores an empty name.
  while (i <= body.size() && !body.empty()) {
    size_t amp = body.find('&', i);
    if (amp == std::string::npos) amp = body.size();
    std::string pair = body.substr(i, amp - i);
    size_t eq = pair.find('=');
    form[decode(pair.substr(0, eq))] = eq == std::string::npos ? "" : decode(pair.substr(eq + 1));
    i = amp + 1;
  }
  return form;
}

std::string jsonString(const std::string& s) {
  std::string out;
  json::appendString(out, s);
  return out;
}

Reply oauthError(int status, const std::string& code) {
  return Reply::json(status, "{\"error\":" + jsonString(code) + "}");
}

}  // namespace

WorkforcePlatform::WorkforcePlatform(std::string base) : base_(std::move(base)) {}

std::string WorkforcePlatform::issuer() const {
  std::lock_guard<std::mutex> l(mu_);
  // The override reaches the realm-discovery answer alone; the OpenID configuration keeps base_ +
  // realm, so the two can be made to disagree.
  return issuerOverride_.empty() ? base_ + "/realms/acme" : issuerOverride_;
}

void WorkforcePlatform::setPendingPolls(int n) {
  std::lock_guard<std::mutex> l(mu_);
  pendingPolls_ = n;
}
void WorkforcePlatform::setDeviceDenied(bool denied) {
  std::lock_guard<std::mutex> l(mu_);
  denied_ = denied;
}
// Nothing resets this flag: a device grant still mints a pair afterwards, but its refresh token is
// refused too.
void WorkforcePlatform::revokeRefreshTokens() {
  std::lock_guard<std::mutex> l(mu_);
  revoked_ = true;
}
void WorkforcePlatform::setSTSStatus(int status) {
  std::lock_guard<std::mutex> l(mu_);
  stsStatus_ = status;
}
void WorkforcePlatform::setRevokeStatus(int status) {
  std::lock_guard<std::mutex> l(mu_);
  revokeStatus_ = status;
}
void WorkforcePlatform::setEndSessionStatus(int status) {
  std::lock_guard<std::mutex> l(mu_);
  endSessionStatus_ = status;
}
void WorkforcePlatform::setIssuerOverride(std::string issuer) {
  std::lock_guard<std::mutex> l(mu_);
  issuerOverride_ = std::move(issuer);
}
void WorkforcePlatform::setSessionSeconds(int seconds) {
  std::lock_guard<std::mutex> l(mu_);
  sessionSeconds_ = seconds;
}
void WorkforcePlatform::seedRefreshToken(std::string token) {
  std::lock_guard<std::mutex> l(mu_);
  refreshToken_ = std::move(token);
}
void WorkforcePlatform::setTokenDelayMs(int ms) {
  std::lock_guard<std::mutex> l(mu_);
  tokenDelayMs_ = ms;
}
void WorkforcePlatform::setTokenStalled(bool stalled) {
  std::lock_guard<std::mutex> l(mu_);
  tokenStalled_ = stalled;
}
int WorkforcePlatform::stalledTokenCalls() const {
  std::lock_guard<std::mutex> l(mu_);
  return stalledTokenCalls_;
}
int WorkforcePlatform::tokenCalls() const {
  std::lock_guard<std::mutex> l(mu_);
  return tokenCalls_;
}
int WorkforcePlatform::refreshGrants() const {
  std::lock_guard<std::mutex> l(mu_);
  return refreshGrants_;
}
std::string WorkforcePlatform::currentRefreshToken() const {
  std::lock_guard<std::mutex> l(mu_);
  return refreshToken_;
}

Reply WorkforcePlatform::handle(const Recorded& req) {
  const std::string path = req.path();
  const std::string realm = "/realms/acme";
  if (req.method == "POST" && path == "/identity/v1/realm-discovery") {
    boost::system::error_code ec;
    auto v = boost::json::parse(req.body, ec);
    std::string email;
    // A body that does not parse, or has no string email, still gets 200, with an empty
    // login_hint.
    if (!ec && v.is_object() && v.as_object().contains("email") &&
        v.as_object().at("email").is_string()) {
      email = std::string(v.as_object().at("email").get_string());
    }
    return Reply::json(200, "{\"realm\":\"acme\",\"issuer\":" + jsonString(issuer()) +
                                ",\"login_hint\":" + jsonString(email) + "}");
  }
  if (req.method == "GET" && path == realm + "/.well-known/openid-configuration") {
    std::string p = base_ + realm + "/protocol/openid-connect";
    return Reply::json(200,
                       "{\"issuer\":" + jsonString(base_ + realm) +
                           ",\"device_authorization_endpoint\":" + jsonString(p + "/auth/device") +
                           ",\"token_endpoint\":" + jsonString(p + "/token") +
                           ",\"end_session_endpoint\":" + jsonString(p + "/logout") + "}");
  }
  if (req.method == "POST" && path == realm + "/protocol/openid-connect/auth/device") {
    addMarkerSecret("device-code-1");
    return Reply::json(200,
                       "{\"device_code\":\"device-code-1\",\"user_code\":\"WXYZ-1234\","
                       "\"verification_uri\":" +
                           jsonString(base_ + "/device") + ",\"expires_in\":600,\"interval\":1}");
  }
  if (req.method == "POST" && path == realm + "/protocol/openid-connect/token") return token(req);
  if (req.method == "POST" && path == realm + "/protocol/openid-connect/logout") {
    std::lock_guard<std::mutex> l(mu_);
    auto form = parseForm(req.body);
    // A scripted failure status leaves the refresh token valid. So does a logout naming another
    // token, though it still gets the scripted status.
    if (endSessionStatus_ >= 200 && endSessionStatus_ < 300 &&
        form["refresh_token"] == refreshToken_) {
      refreshToken_.clear();
    }
    Reply r;
    r.status = endSessionStatus_;
    return r;
  }
  if (req.method == "POST" && path == "/identity/v1/sts/get-session-token") return sts(req);
  if (req.method == "POST" && path == "/identity/v1/sts/revoke-session") {
    std::lock_guard<std::mutex> l(mu_);
    if (req.header("Authorization") != "Bearer " + accessToken_) {
      return Reply::json(401, "{\"message\":\"bad bearer\"}");
    }
    return Reply::json(revokeStatus_,
                       revokeStatus_ == 200 ? "{}" : "{\"message\":\"revoke refused\"}");
  }
  return Reply::json(404, "{\"message\":\"no such endpoint\"}");
}

Reply WorkforcePlatform::token(const Recorded& req) {
  int delay = 0;
  {
    std::lock_guard<std::mutex> l(mu_);
    // Checked before anything is counted or parsed, so a stalled request neither uses up a pending
    // poll nor rotates the tokens.
    if (tokenStalled_) {
      ++stalledTokenCalls_;
      Reply hang;
      hang.mode = Reply::Mode::Hang;
      return hang;
    }
    delay = tokenDelayMs_;
  }
  // Sleeping with mu_ released lets the setters, counters and other endpoints go on during a slow
  // token call.
  if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  // One lock covers both check and rotation: of two requests refreshing with the same token, the
  // first replaces it and the second gets invalid_grant.
  std::lock_guard<std::mutex> l(mu_);
  ++tokenCalls_;
  auto form = parseForm(req.body);
  if (form["client_id"] != "vorn-cli") return oauthError(401, "invalid_client");
  const std::string grant = form["grant_type"];
  if (grant == "urn:ietf:params:oauth:grant-type:device_code") {
    // Denial comes first and leaves pendingPolls_ untouched. With setPendingPolls(2), two polls
    // get authorization_pending and the third mints tokens.
    if (denied_) return oauthError(400, "access_denied");
    if (pendingPolls_ > 0) {
      --pendingPolls_;
      return oauthError(400, "authorization_pending");
    }
  } else if (grant == "refresh_token") {
    // Counted before the check, so refused refreshes are included.
    ++refreshGrants_;
    // The empty test matters after a logout or before any login, when refreshToken_ is empty and a
    // request without the field would otherwise equal it.
    if (revoked_ || form["refresh_token"].empty() || form["refresh_token"] != refreshToken_) {
      return oauthError(400, "invalid_grant");
    }
  } else {
    return oauthError(400, "unsupported_grant_type");
  }
  // The first grant yields oauth-access-1 and oauth-refresh-1, the next the pair ending in 2;
  // overwriting both fields is what retires the old tokens.
  ++serial_;
  accessToken_ = "oauth-access-" + std::to_string(serial_);
  refreshToken_ = "oauth-refresh-" + std::to_string(serial_);
  addMarkerSecret(accessToken_);
  addMarkerSecret(refreshToken_);
  return Reply::json(200, "{\"access_token\":" + jsonString(accessToken_) +
                              ",\"refresh_token\":" + jsonString(refreshToken_) +
                              ",\"token_type\":\"Bearer\",\"expires_in\":300}");
}

Reply WorkforcePlatform::sts(const Recorded& req) {
  std::lock_guard<std::mutex> l(mu_);
  // The bearer is checked before the scripted status, so a stale token gets 401 even after
  // setSTSStatus(503).
  if (req.header("Authorization") != "Bearer " + accessToken_) {
    return Reply::json(401, "{\"message\":\"bad bearer\"}");
  }
  if (stsStatus_ != 200) return Reply::json(stsStatus_, "{\"message\":\"sts unavailable\"}");
  auto expiry = text::Instant::fromUnix(text::now().UnixSeconds + sessionSeconds_);
  // serial_ moves with token grants, not here, so repeated calls under one access token return the
  // same key and secrets with a newly computed expiration.
  addMarkerSecret("sts-secret-" + std::to_string(serial_));
  addMarkerSecret("sts-session-" + std::to_string(serial_));
  return Reply::json(200, "{\"access_key_id\":\"ASIAFAKE" + std::to_string(serial_) +
                              "\",\"secret_key\":\"sts-secret-" + std::to_string(serial_) +
                              "\",\"session_token\":\"sts-session-" + std::to_string(serial_) +
                              "\",\"expiration\":" + jsonString(text::formatRFC3339(expiry)) +
                              ",\"duration_seconds\":" + std::to_string(sessionSeconds_) + "}");
}

}  // namespace vorn::fake
