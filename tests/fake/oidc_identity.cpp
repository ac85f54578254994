/*
 * Answers realm discovery and STS session requests for a fake platform, with a real OAuth server
 * deciding which tokens count. attach() installs handle() as the platform's front; a session
 * request first runs the test's callback, then activeBearer() asks the server's introspection
 * endpoint about the token, and only then is a key minted into the platform or a revocation
 * logged. Other requests go back to the platform's own routes. mu_ guards the settings and logs,
 * but is not held during the callback or the network calls.
 */
#include "fake/oidc_identity.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "auth/workforce/oauth.h"
#include "fake/secret_markers.h"
#include "json/json.h"
#include "text/instant.h"

namespace vorn::fake {

namespace bj = boost::json;

namespace {

std::string jsonString(const std::string& s) {
  std::string out;
  json::appendString(out, s);
  return out;
}

}  // namespace

OidcIdentity::OidcIdentity(Platform& platform, std::string issuer, std::string client,
                           std::string secret)
    : platform_(platform),
      issuer_(std::move(issuer)),
      client_(std::move(client)),
      secret_(std::move(secret)) {}

// The installed front captures this object, and platform_ is a reference, so the platform must
// outlive it.
OidcIdentity::~OidcIdentity() {
  platform_.setFront(nullptr);
}

void OidcIdentity::attach() {
  platform_.setFront([this](const Recorded& r) { return handle(r); });
}

void OidcIdentity::setSessionSeconds(int seconds) {
  std::lock_guard<std::mutex> l(mu_);
  sessionSeconds_ = seconds;
}

void OidcIdentity::setBeforeAnswer(std::function<void()> f) {
  std::lock_guard<std::mutex> l(mu_);
  beforeAnswer_ = std::move(f);
}

std::vector<std::string> OidcIdentity::issuedKeys() const {
  std::lock_guard<std::mutex> l(mu_);
  return issued_;
}

std::vector<std::string> OidcIdentity::revokedKeys() const {
  std::lock_guard<std::mutex> l(mu_);
  return revoked_;
}

int OidcIdentity::refusedBearers() const {
  std::lock_guard<std::mutex> l(mu_);
  return refused_;
}

bool OidcIdentity::activeBearer(const Recorded& req) {
  const std::string auth = req.header("Authorization");
  const std::string prefix = "Bearer ";
  // rfind at position 0 tests for a leading prefix; the match is case-sensitive.
  if (auth.rfind(prefix, 0) != 0) return false;
  const std::string token = auth.substr(prefix.size());
  // Registered before introspection, so a token that is then refused becomes a marker too.
  addMarkerSecret(token);
  // A client per call: the server answers each connection on its own thread.
  auto http = net::newHttpClient();
  auto endpoints = http->send({"GET", issuer_ + "/.well-known/openid-configuration", {}, {}, false},
                              util::Deadline::in(std::chrono::seconds(30)));
  if (!endpoints.ok() || endpoints->Status != 200) return false;
  auto doc = bj::parse(endpoints->Body).as_object();
  if (!doc.contains("introspection_endpoint")) return false;
  net::Request intro;
  intro.Method = "POST";
  intro.Url = std::string(doc.at("introspection_endpoint").as_string());
  intro.Headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  intro.Body = auth::workforce::encodeForm(
      {{"client_id", client_}, {"client_secret", secret_}, {"token", token}});
  intro.HasBody = true;
  auto r = http->send(intro, util::Deadline::in(std::chrono::seconds(30)));
  if (!r.ok() || r->Status != 200) return false;
  auto v = bj::parse(r->Body).as_object();
  // at() throws on a missing member, so contains() comes first. An active token that was issued to
  // another client is refused.
  return v.contains("active") && v.at("active") == true && v.contains("client_id") &&
         v.at("client_id") == "vorn-cli";
}

std::optional<Reply> OidcIdentity::handle(const Recorded& req) {
  const std::string path = req.path();
  if (req.method == "POST" && path == "/identity/v1/realm-discovery") {
    std::string email;
    boost::system::error_code ec;
    auto v = bj::parse(req.body, ec);
    // An unreadable body, or one without an email, still gets an answer, with an empty login_hint.
    if (!ec && v.is_object() && v.as_object().contains("email")) {
      email = std::string(v.as_object().at("email").as_string());
    }
    return Reply::json(200, "{\"realm\":\"acme\",\"issuer\":" + jsonString(issuer_) +
                                ",\"login_hint\":" + jsonString(email) + "}");
  }
  const bool issue = path == "/identity/v1/sts/get-session-token";
  const bool revoke = path == "/identity/v1/sts/revoke-session";
  if (req.method != "POST" || (!issue && !revoke)) return std::nullopt;

  std::function<void()> before;
  {
    std::lock_guard<std::mutex> l(mu_);
    // Copied out so that the callback runs without mu_ and may call this class's setters and
    // getters.
    before = beforeAnswer_;
  }
  if (before) before();
  if (!activeBearer(req)) {
    std::lock_guard<std::mutex> l(mu_);
    ++refused_;
    return Reply::json(401, "{\"message\":\"the bearer token is not active\"}");
  }
  boost::system::error_code ec;
  auto body = bj::parse(req.body, ec);
  if (ec || !body.is_object()) return Reply::json(400, "{\"message\":\"bad body\"}");
  // Held to the end, so that the number taken from issued_.size() and the push_back below belong
  // together: two parallel requests cannot both get ASIAOIDC1. addKey takes the platform's lock
  // inside this one; the platform calls the front with its own lock released, so the order is
  // never reversed.
  std::lock_guard<std::mutex> l(mu_);
  if (revoke) {
    const auto& o = body.as_object();
    // A revocation without access_key_id is logged as an empty string.
    revoked_.push_back(o.contains("access_key_id") ? std::string(o.at("access_key_id").as_string())
                                                   : std::string());
    return Reply::json(200, "{}");
  }
  const std::string keyID = "ASIAOIDC" + std::to_string(issued_.size() + 1);
  const std::string secret = "oidc-sts-secret-" + randomHex(12);
  const std::string session = "oidc-sts-session-" + randomHex(12);
  addMarkerSecret(secret);
  addMarkerSecret(session);
  // Registered before the reply leaves, so the client's first signed request finds the key.
  platform_.addKey(keyID, secret, session);
  issued_.push_back(keyID);
  auto expiry = text::Instant::fromUnix(text::now().UnixSeconds + sessionSeconds_);
  return Reply::json(200, "{\"access_key_id\":" + jsonString(keyID) + ",\"secret_key\":" +
                              jsonString(secret) + ",\"session_token\":" + jsonString(session) +
                              ",\"expiration\":" + jsonString(text::formatRFC3339(expiry)) +
                              ",\"duration_seconds\":3600}");
}

}  // namespace vorn::fake
