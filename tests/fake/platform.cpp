/*
 * Serves a fake API gateway: handle() offers a request to the optional front, then to a route
 * table that leads to the token exchange, the role assumption or the signature check in tier().
 * The two workload endpoints feed each other and the tier: a minted workload token unlocks
 * assume-role, whose new key is added to the keys that tier() verifies against. Requests that
 * reach the table's handlers are logged for seen(). Connections run on separate threads, so mu_
 * guards the shared state, and it is released before a front or script is called because those may
 * call back into the platform.
 */
#include "fake/platform.h"

#include <openssl/rand.h>

#include <boost/json.hpp>
#include <fstream>
#include <string_view>

#include "fake/secret_markers.h"
#include "json/json.h"
#include "text/instant.h"
#include "text/text.h"

namespace vorn::fake {

namespace {

// The route table takes .data() of these two as C strings, which works because each views a whole
// literal with its terminating null.
constexpr std::string_view kTokenPath = "/oauth2/token";
constexpr std::string_view kAssumeRolePath = "/identity/v1/workload/sts/assume-role";

Reply jsonError(int status, std::string_view error, std::string_view detail) {
  std::string body = "{\"error\":";
  json::appendString(body, error);
  body += ",\"detail\":";
  json::appendString(body, detail);
  body += "}";
  return Reply::json(status, body);
}

// The service of the credential scope named in an Authorization header, or
// empty when the header has no readable scope.
std::string scopeService(std::string_view auth) {
  // Works backwards from the end of the scope: "Credential=AK/day/region/audit/vorn4_request, ..."
  // is cut at the comma, the last '/' stands before vorn4_request and the one before it precedes
  // "audit", which is returned. The 11 is the length of "Credential=".
  auto at = auth.find("Credential=");
  if (at == std::string_view::npos) return {};
  auto scope = auth.substr(at + 11);
  scope = scope.substr(0, scope.find(','));
  // key id / date / region / service / vorn4_request; the key id may hold '/'.
  auto last = scope.rfind('/');
  if (last == std::string_view::npos) return {};
  auto prev = scope.rfind('/', last - 1);
  if (prev == std::string_view::npos) return {};
  return std::string(scope.substr(prev + 1, last - prev - 1));
}

// The identity tier signs for "identity" or "audit" with its own canonical
// forms; the other tiers are told apart by the nonce header.
Variant variantOf(const Recorded& req) {
  std::string service = scopeService(req.header("Authorization"));
  if (service == "identity" || service == "audit") return Variant::Identity;
  return req.header("X-VORN-Nonce").empty() ? Variant::Plain : Variant::Nonce;
}

// Returns -1 for a character that is no hex digit, which formDecode uses to leave a stray '%' as
// it is.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes one form name or value: "a%2Fb+c" becomes "a/b c", since 2F is 2 * 16 + 15 = 47, the
// code of '/'. A '%' without two hex digits after it is copied unchanged, so "100%" stays "100%".
std::string formDecode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hexDigit(s[i + 1]) >= 0 &&
               hexDigit(s[i + 2]) >= 0) {
      out += static_cast<char>(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Splits at '&' and '=' before decoding, so an encoded %26 or %3D stays inside its value. A piece
// without '=' gets an empty value, and a repeated name keeps its last value: "a=1&b&a=2" gives a =
// "2" and b = "".
std::map<std::string, std::string> parseForm(std::string_view body) {
  std::map<std::string, std::string> out;
  while (!body.empty()) {
    auto amp = body.find('&');
    auto piece = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
    auto eq = piece.find('=');
    if (eq == std::string_view::npos) {
      out[formDecode(piece)] = "";
    } else {
      out[formDecode(piece.substr(0, eq))] = formDecode(piece.substr(eq + 1));
    }
  }
  return out;
}

}  // namespace

const char* variantName(Variant v) {
  switch (v) {
    case Variant::Plain:
      return "plain";
    case Variant::Nonce:
      return "nonce";
    case Variant::Identity:
      return "identity";
  }
  // Reached only for a value outside the enumerators; the switch has no default.
  return "?";
}

// The server accepts connections from its construction on. server_ is the last member, so the
// mutex, keys and log that handle() uses already exist by then.
Platform::Platform(std::uint16_t port, Tls tls) : server_(std::make_unique<Server>(tls, port)) {
  server_->setHandler([this](const Recorded& req) { return handle(req); });
}

// Joins the connection threads, so no handle() call is running when the other members are
// destroyed.
Platform::~Platform() {
  server_->stop();
}

// Adding an id again replaces its secret and session token.
void Platform::addKey(const std::string& accessKeyID, const std::string& secret,
                      const std::string& sessionToken) {
  std::lock_guard lock(mu_);
  keys_[accessKeyID] = Key{secret, sessionToken};
}

// Stops at the first malformed line; keys from the lines before it stay added. Comments and blank
// lines count towards the reported line number.
util::Status Platform::addKeysFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return util::Error("cannot read keys file " + text::quote(path));
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::string_view l = text::trimSpace(line);
    if (l.empty() || l[0] == '#') continue;
    // The first colon divides the line, so a secret may hold colons itself: "AK:a:b" gives the id
    // AK and the secret "a:b".
    auto colon = l.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == l.size()) {
      return util::Error("keys file line " + std::to_string(number) + ": want AKID:SECRET");
    }
    addKey(std::string(l.substr(0, colon)), std::string(l.substr(colon + 1)));
  }
  return {};
}

std::vector<PlatformSeen> Platform::seen() const {
  std::lock_guard lock(mu_);
  return seen_;
}

// Empties the request log only; keys, workload tokens and used nonces stay.
void Platform::clear() {
  std::lock_guard lock(mu_);
  seen_.clear();
}

void Platform::setScript(Script s) {
  std::lock_guard lock(mu_);
  script_ = std::move(s);
}

// Takes effect for requests that handle() starts afterwards. An empty function removes the front.
void Platform::setFront(Script s) {
  std::lock_guard lock(mu_);
  front_ = std::move(s);
}

void Platform::record(PlatformSeen s) {
  std::lock_guard lock(mu_);
  seen_.push_back(std::move(s));
}

// Gives two digits per byte, high half first: the byte 0xAF becomes "af". Throws when OpenSSL has
// no random bytes to give.
std::string randomHex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1) {
    throw std::runtime_error("random source unavailable");
  }
  static const char* digits = "0123456789abcdef";
  std::string out;
  // Read as unsigned, because a negative char would make c >> 4 a negative index.
  for (unsigned char c : raw) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

struct Route {
  const char* method;  // "" matches any method
  const char* path;    // exact path, or a prefix when it ends in "*"
  Reply (Platform::*handle)(const Recorded&);
};

// Compares the path without its query. A pattern ending in '*' is a prefix test, so a bare "*"
// leaves an empty prefix and matches every path.
bool matches(const Route& r, const Recorded& req) {
  if (*r.method != '\0' && req.method != r.method) return false;
  std::string_view pattern = r.path;
  std::string path = req.path();
  if (!pattern.empty() && pattern.back() == '*') {
    pattern.remove_suffix(1);
    return std::string_view(path).substr(0, pattern.size()) == pattern;
  }
  return path == pattern;
}

// The catch-all row has to stay last. The method is part of the match, so a GET on the token path
// is handled as a tier request.
Reply Platform::handle(const Recorded& req) {
  // Endpoints with their own behaviour; the first match wins.
  static const Route routes[] = {
      {"POST", kTokenPath.data(), &Platform::exchangeToken},
      {"POST", kAssumeRolePath.data(), &Platform::assumeRole},
      {"", "*", &Platform::tier},
  };
  Script front;
  {
    std::lock_guard lock(mu_);
    // Copied so that the front runs without mu_, which is not recursive: a front that calls addKey
    // would otherwise block on itself.
    front = front_;
  }
  if (front) {
    if (auto r = front(req)) return *r;
  }
  for (const auto& r : routes) {
    if (matches(r, req)) return (this->*r.handle)(req);
  }
  return jsonError(404, "not found", req.path());
}

// Judges a signed request in the order header present, signature, session token, and logs the
// verdict once on each path. A verified request gets the script's reply, or an echo of what was
// received and how it was signed.
Reply Platform::tier(const Recorded& req) {
  PlatformSeen s;
  s.request = req;
  s.tier = true;
  s.variant = variantOf(req);
  // Moves s into the log, so it must be the last use of s; callers return its result at once.
  auto refuse = [&](std::string detail) {
    s.detail = detail;
    record(std::move(s));
    return jsonError(401, "signature", detail);
  };
  if (req.header("Authorization").empty()) return refuse("missing Authorization header");

  VerifyInput in;
  in.method = req.method;
  in.target = req.target;
  in.headers = req.headers;
  in.body = req.body;
  in.variant = s.variant;
  std::map<std::string, Key> keys;
  {
    std::lock_guard lock(mu_);
    // A snapshot for the lookup. The lookup runs inside verify() while mu_ is held, so it must not
    // lock again.
    keys = keys_;
    in.seenNonces = &nonces_;  // verify() only touches it under the lock below
  }
  SecretLookup lookup = [&keys](std::string_view id) -> std::optional<std::string> {
    auto it = keys.find(std::string(id));
    if (it == keys.end()) return std::nullopt;
    return it->second.secret;
  };
  util::Result<Verified> v = util::Error("not verified");
  {
    std::lock_guard lock(mu_);
    // Locked because the nonce set is shared by the connection threads.
    v = verify(in, lookup, text::now());
  }
  // The first line says what did not match; the canonical request after it
  // is kept for the tests' failure output, not sent.
  if (!v) {
    const std::string& m = v.error().Message;
    s.detail = m;
    record(s);
    return jsonError(401, "signature", m.substr(0, m.find('\n')));
  }
  s.scope = *v;
  const Key& key = keys.at(v->accessKeyID);
  std::string token = req.header("X-VORN-Security-Token");
  // Must be equal even when empty: a key without a session token refuses a request that carries
  // one.
  if (token != key.sessionToken) {
    return refuse(key.sessionToken.empty() ? "unexpected X-VORN-Security-Token"
                                           : "X-VORN-Security-Token does not match the key");
  }
  s.verified = true;

  Script script;
  {
    std::lock_guard lock(mu_);
    script = script_;
  }
  // Logged before the script runs, so the script, and a test that has its reply, find this request
  // in seen().
  record(s);
  if (script) {
    if (auto r = script(req)) return *r;
  }
  std::string body = "{\"method\":";
  json::appendString(body, req.method);
  body += ",\"path\":";
  json::appendString(body, req.path());
  body += ",\"query\":";
  json::appendString(body, req.query());
  body += ",\"access_key_id\":";
  json::appendString(body, v->accessKeyID);
  body += ",\"service\":";
  json::appendString(body, v->service);
  body += ",\"region\":";
  json::appendString(body, v->region);
  body += ",\"variant\":";
  json::appendString(body, variantName(s.variant));
  body += ",\"signed_headers\":";
  json::appendString(body, v->signedHeaders);
  body += "}";
  return Reply::json(200, body);
}

Reply Platform::exchangeToken(const Recorded& req) {
  PlatformSeen s;
  s.request = req;
  record(s);
  auto form = parseForm(req.body);
  // operator[] adds an empty string for a missing field, so absent and empty parameters are
  // refused alike.
  if (form["grant_type"] != "urn:ietf:params:oauth:grant-type:token-exchange") {
    return Reply::json(400, "{\"error\":\"unsupported_grant_type\"}");
  }
  if (text::isBlank(form["subject_token"]) || text::isBlank(form["audience"])) {
    return Reply::json(400, "{\"error\":\"invalid_request\"}");
  }
  std::string token = mintWorkloadToken();
  std::string body = "{\"access_token\":";
  json::appendString(body, token);
  body +=
      ",\"issued_token_type\":\"urn:ietf:params:oauth:token-type:access_token\","
      "\"token_type\":\"Bearer\",\"expires_in\":900}";
  return Reply::json(200, body);
}

// Makes the token valid by storing it in workloadTokens_, which assumeRole searches.
std::string Platform::mintWorkloadToken() {
  std::string token = "wlt-" + randomHex(16);
  addMarkerSecret(token);
  std::lock_guard lock(mu_);
  workloadTokens_.insert(token);
  return token;
}

// Changes only the expiration reported by later assume-role replies; the keys themselves carry no
// expiry here.
void Platform::setSessionLifetime(std::chrono::seconds lifetime) {
  std::lock_guard lock(mu_);
  sessionLifetime_ = lifetime;
}

Reply Platform::assumeRole(const Recorded& req) {
  PlatformSeen s;
  s.request = req;
  record(s);
  std::string auth = req.header("Authorization");
  bool known = false;
  int64_t lifetime = 0;
  {
    std::lock_guard lock(mu_);
    // The prefix test comes first because substr(7) throws on a shorter header; 7 is the length of
    // "Bearer ".
    known = auth.rfind("Bearer ", 0) == 0 && workloadTokens_.count(auth.substr(7)) > 0;
    lifetime = sessionLifetime_.count();
  }
  if (!known) return jsonError(401, "unauthorized", "not a workload token issued here");

  boost::system::error_code ec;
  boost::json::value body = boost::json::parse(req.body, ec);
  // Null for unreadable JSON and for JSON that is not an object. field() then returns empty
  // strings, so these cases end in the same 400 as a missing or non-string field.
  const boost::json::object* o = ec ? nullptr : body.if_object();
  auto field = [o](const char* k) -> std::string {
    if (!o) return {};
    auto* v = o->if_contains(k);
    return v && v->is_string() ? std::string(v->as_string()) : std::string();
  };
  std::string role = field("role_vrn"), session = field("role_session_name");
  if (role.empty() || session.empty()) {
    return jsonError(400, "invalid_request", "role_vrn and role_session_name are required");
  }
  // 8 random bytes make 16 digits, so the id has 20 characters with its prefix.
  std::string id = "ASIA" + text::toUpper(randomHex(8));
  std::string secret = randomHex(20);
  std::string token = "st-" + randomHex(24);
  addMarkerSecret(secret);
  addMarkerSecret(token);
  // Added before the reply is built, so a client can sign with the key as soon as it reads the
  // answer.
  addKey(id, secret, token);

  std::string out = "{\"access_key_id\":";
  json::appendString(out, id);
  out += ",\"secret_access_key\":";
  json::appendString(out, secret);
  out += ",\"session_token\":";
  json::appendString(out, token);
  out += ",\"expiration\":";
  json::appendString(out, text::formatRFC3339Seconds(text::now().utc().addSeconds(lifetime)));
  out += ",\"account_id\":\"123456789012\",\"assumed_role_vrn\":";
  json::appendString(out, role + "/" + session);
  out += ",\"role_session_name\":";
  json::appendString(out, session);
  out += "}";
  return Reply::json(200, out);
}

}  // namespace vorn::fake
