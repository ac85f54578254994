/*
 * Makes the HTTP exchanges of a workforce sign-in: JSON POSTs to the identity service, then a GET
 * and form POSTs at the issuer it names. An answer is checked for a 2xx status and then decoded by
 * decodeObject and the typed readers, except where the raw answer is handed on. The issuer found
 * by realm discovery is the input of endpoint discovery, and both steps run validateIssuer, so an
 * issuer that arrives by another route is checked too. Nothing is kept between calls: the deadline
 * and the HTTP client come from the caller, and failures travel back as util::Error values.
 */
#include "auth/workforce/oauth.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <cmath>

#include "config/profile.h"
#include "json/json.h"
#include "net/url.h"
#include "text/encoding.h"
#include "text/text.h"
#include "util/redact.h"

namespace vorn::auth::workforce {

namespace bj = boost::json;

// Callers branch on Status and Code; the message is for people. Code "invalid_grant" with
// description "expired" reads "OAuth request failed: invalid_grant: expired", and an empty
// description drops the last part with its colon.
util::Error oauthError(int statusCode, const std::string& code, const std::string& description) {
  util::Error e(description.empty() ? "OAuth request failed: " + code
                                    : "OAuth request failed: " + code + ": " + description,
                util::ErrorKind::OAuth);
  e.Status = statusCode;
  e.Code = code;
  return e;
}

// The kind is tested along with the code, so an error of another kind that carries the same code
// does not match. The renewal deletes its stored secret on the strength of this test.
bool isOAuthCode(const util::Error& err, std::string_view code) {
  return err.is(util::ErrorKind::OAuth) && err.Code == code;
}

std::string identityURL(const std::string& apiBaseURL, std::string_view path) {
  return std::string(text::trimTrailingSlashes(apiBaseURL)) + kIdentityPrefix + std::string(path);
}

std::string encodeForm(const Form& form) {
  return text::formEncode(form);  // std::map iterates in key order
}

namespace {

// Counts bytes of the folded text alone. With the leading ": " and the three-byte ellipsis the
// result can reach 305 bytes.
constexpr size_t kDetailBytes = 300;

}  // namespace

// Folding keeps a body of several lines on one line of the error message: "a", a line break, two
// tabs and "b" become ": a b". The text is walked by character and not by byte, so white space
// outside ASCII can be folded too.
std::string detail(std::string_view body) {
  std::string_view trimmed = text::trimSpace(body);
  if (trimmed.empty()) return "";
  std::string folded;
  bool inSpace = false;
  for (size_t i = 0; i < trimmed.size();) {
    // The loop moves on by len alone, so len must stay at least 1 for it to end.
    size_t len = 1;
    int32_t r = text::decodeRune(trimmed, i, len);
    if (text::isSpace(r)) {
      if (!inSpace) folded += ' ';
      inSpace = true;
    } else {
      folded.append(trimmed.substr(i, len));
      inSpace = false;
    }
    i += len;
  }
  if (folded.size() > kDetailBytes) {
    // Cut before the character that would cross the limit, so no UTF-8
    // sequence is split.
    size_t cut = kDetailBytes;
    while (cut > 0 && (static_cast<unsigned char>(folded[cut]) & 0xC0) == 0x80) --cut;
    // If a three-byte character fills bytes 299 to 301, byte 300 is a continuation byte, cut steps
    // back to 299 and the whole character is dropped. If byte 300 starts a character, cut stays at
    // 300.
    folded.resize(cut);
    folded += "\xE2\x80\xA6";  // U+2026
  }
  return ": " + folded;
}

namespace {

struct RealmSentence {
  std::string_view Code;
  std::string_view Sentence;
};

// Each sentence is set between "workforce realm discovery: " and " [code]", hence no capital and
// no final full stop. A row needs a non-empty sentence, because an empty one is read as an unknown
// code.
constexpr RealmSentence kRealmErrors[] = {
    {"unknown_instance",
     "this account has no workforce sign-in directory (it is not an Identity Center instance); "
     "use \"vorn auth service-user configure\" with the identity's access keys"},
    {"unusable_email", "that email cannot be used to sign in"},
    {"unsupported_type", "this sign-in type is not supported by the identity service"},
    {"ambiguous_request", "the resolution carried both account and organization context"},
    {"ambiguous_instance", "the sign-in directory is ambiguous; contact support"},
};

const char* kindName(bj::kind k) {
  switch (k) {
    case bj::kind::null:
      return "null";
    case bj::kind::bool_:
      return "bool";
    case bj::kind::int64:
    case bj::kind::uint64:
    case bj::kind::double_:
      return "number";
    case bj::kind::string:
      return "string";
    case bj::kind::array:
      return "array";
    case bj::kind::object:
      return "object";
  }
  // Reached only by a kind value outside the cases above.
  return "value";
}

// Names the kind found but never the value, so the content of a mistyped member stays out of the
// message. A number under "realm" gives "json: cannot unmarshal number into field realm of type
// string".
util::Error typeError(const bj::value& v, std::string_view key, std::string_view want) {
  return util::Error("json: cannot unmarshal " + std::string(kindName(v.kind())) + " into field " +
                     std::string(key) + " of type " + std::string(want));
}

// A 3xx answer counts as a failure here, like 4xx and 5xx.
bool isSuccess(int status) {
  return status >= 200 && status <= 299;
}

}  // namespace

// The returned view points into the static table, so it stays valid after the call.
std::string_view realmErrorSentence(std::string_view code) {
  for (const auto& row : kRealmErrors) {
    if (row.Code == code) return row.Sentence;
  }
  return {};
}

// An empty body is a parse error, while "null" succeeds with no members. Callers that need a
// member must therefore test for it after reading.
util::Result<bj::object> decodeObject(std::string_view body) {
  boost::system::error_code ec;
  bj::value v = bj::parse(body, ec);
  if (ec) return util::Error("json: " + ec.message());
  if (v.is_null()) return bj::object();
  if (!v.is_object()) {
    return util::Error("json: cannot unmarshal " + std::string(kindName(v.kind())) +
                       " into an object");
  }
  // get_object gives a reference into the local value; the move hands over its members without
  // copying the tree.
  return std::move(v.get_object());
}

// Success does not mean the member was there. The caller gives out its default beforehand and
// checks it afterwards if the member is required.
util::Status readString(const bj::object& o, std::string_view key, std::string& out) {
  auto it = o.find(key);
  if (it == o.end() || it->value().is_null()) return {};
  if (!it->value().is_string()) return typeError(it->value(), key, "string");
  out = std::string(it->value().get_string());
  return {};
}

// Boost.JSON parses a number with a fraction or exponent as a double, so the kind alone does not
// settle whether it is whole. 3600, 3600.0 and 3.6e3 all read as 3600, while 3600.5 is a type
// error.
util::Status readInt(const bj::object& o, std::string_view key, int64_t& out) {
  auto it = o.find(key);
  if (it == o.end() || it->value().is_null()) return {};
  const bj::value& v = it->value();
  if (v.is_int64()) {
    out = v.get_int64();
  } else if (v.is_uint64() && v.get_uint64() <= static_cast<uint64_t>(INT64_MAX)) {
    out = static_cast<int64_t>(v.get_uint64());
  } else if (v.is_double() && std::trunc(v.get_double()) == v.get_double() &&
             std::fabs(v.get_double()) < 9.2e18) {
    // The bound lies just below 2^63 (about 9.223e18), beyond which the cast would be undefined.
    out = static_cast<int64_t>(v.get_double());
  } else {
    return typeError(v, key, "integer");
  }
  return {};
}

// out is assigned only after the text has parsed, so a malformed time leaves it as it was.
util::Status readInstant(const bj::object& o, std::string_view key, text::Instant& out) {
  auto it = o.find(key);
  if (it == o.end() || it->value().is_null()) return {};
  if (!it->value().is_string()) return typeError(it->value(), key, "time");
  auto t = text::parseRFC3339(it->value().get_string());
  if (!t.ok()) return util::wrap("json: field " + std::string(key), t.error());
  out = *t;
  return {};
}

// A known code gives its sentence, for example "workforce realm discovery: that email cannot be
// used to sign in [unusable_email]", followed by the service's message if there is one. An unknown
// code, a mistyped member or a body that is no JSON object falls through to the HTTP status and
// the shortened body.
util::Error realmResolutionFailure(int status, std::string_view body) {
  auto obj = decodeObject(body);
  if (obj.ok()) {
    std::string code, message;
    if (readString(*obj, "errorCode", code).ok() && readString(*obj, "message", message).ok()) {
      std::string_view sentence = realmErrorSentence(code);
      if (!code.empty() && !sentence.empty()) {
        std::string msg = "workforce realm discovery: " + std::string(sentence) + " [" + code + "]";
        if (!message.empty()) msg += ": " + message;
        return util::Error(msg);
      }
    }
  }
  return util::Error("workforce realm discovery failed: HTTP " + std::to_string(status) +
                     detail(body));
}

util::Result<RealmDiscovery> discoverWorkforceRealm(util::Deadline deadline, net::HttpClient& http,
                                                    const std::string& apiBaseURL,
                                                    const std::string& email,
                                                    const std::string& accountID,
                                                    const std::string& organizationID) {
  if (text::isBlank(email)) return util::Error("email is required");
  // A context of white space only counts as not given and is left out of the request.
  bool hasAccount = !text::isBlank(accountID);
  bool hasOrg = !text::isBlank(organizationID);
  if (hasAccount && hasOrg) {
    return util::Error(
        "realm resolution takes exactly one of account or organization context, not both");
  }
  bj::object body;
  body["type"] = "workforce";
  body["email"] = email;
  if (hasAccount) body["account_id"] = accountID;
  if (hasOrg) body["organization_id"] = organizationID;

  net::Request req;
  req.Method = "POST";
  req.Url = identityURL(apiBaseURL, "/realm-discovery");
  req.Headers = {{"Content-Type", "application/json"}, {"User-Agent", kUserAgent}};
  req.Body = json::write(bj::value(std::move(body)), {.Indent = false, .SortKeys = true});
  req.HasBody = true;
  auto resp = http.send(req, deadline);
  if (!resp.ok()) return resp.error();
  if (!isSuccess(resp->Status)) return realmResolutionFailure(resp->Status, resp->Body);
  std::string_view trimmed = text::trimSpace(resp->Body);
  // Caught before decoding, since decodeObject would turn "null" into an empty object and the
  // failure would then be blamed on a missing issuer.
  if (trimmed.empty() || trimmed == "null") {
    return util::Error("the identity service returned no realm resolution for this sign-in");
  }
  auto obj = decodeObject(resp->Body);
  if (!obj.ok()) return obj.error();
  RealmDiscovery out;
  // All the reads run while the list is built; the loop then reports the first failure in list
  // order.
  for (auto st : {readString(*obj, "realm", out.Realm), readString(*obj, "issuer", out.Issuer),
                  readString(*obj, "login_hint", out.LoginHint)}) {
    if (!st.ok()) return st.error();
  }
  // A missing issuer is still empty here and is refused by this check. Realm and LoginHint are not
  // checked and may be empty.
  if (auto st = validateIssuer(out.Issuer); !st.ok())
    return util::wrap("realm discovery", st.error());
  return out;
}

util::Status validateIssuer(const std::string& issuer, const std::string& devDomainOverride) {
  std::string trimmed(text::trimSpace(issuer));
  if (trimmed.empty()) {
    return util::Error(
        "the identity service did not publish an `issuer` for this realm, so there is no OIDC "
        "discovery document to read");
  }
  auto u = net::parseURL(trimmed);
  if (!u.ok())
    return util::wrap("published issuer " + text::quote(trimmed) + " is not a URL", u.error());
  if (u->Host.empty()) {
    return util::Error("published issuer " + text::quote(trimmed) + " is not an absolute URL");
  }
  std::string dev = devDomainOverride.empty() ? config::devDomain() : devDomainOverride;
  // "*.dev.test" and "dev.test" mean the same setting from here on.
  if (text::startsWith(dev, "*.")) dev = dev.substr(2);
  if (u->Scheme == "https") return {};
  if (u->Scheme == "http") {
    // Compared as written: "LOCALHOST" is not on the list.
    const std::string& h = u->HostAsWritten;
    // The added dot keeps the match on a label boundary: with "dev.test", the host "a.dev.test"
    // passes but "adev.test" does not.
    if (h == "localhost" || h == "127.0.0.1" || h == "::1" || (!dev.empty() && h == dev) ||
        (!dev.empty() && text::endsWith(h, "." + dev))) {
      return {};
    }
  }
  return util::Error(
      "published issuer " + text::quote(trimmed) +
      " must be https (plaintext http is accepted only for the dev lane: loopback or *." + dev +
      ")");
}

util::Result<SignInEndpoints> discoverSignInEndpoints(util::Deadline deadline,
                                                      net::HttpClient& http,
                                                      const std::string& issuer) {
  if (auto st = validateIssuer(issuer); !st.ok()) return st.error();
  net::Request req;
  req.Method = "GET";
  req.Url = issuer + "/.well-known/openid-configuration";
  req.Headers = {{"User-Agent", kUserAgent}};
  auto resp = http.send(req, deadline);
  if (!resp.ok()) return resp.error();
  if (!isSuccess(resp->Status)) {
    return util::Error("sign-in discovery failed: HTTP " + std::to_string(resp->Status) +
                       detail(resp->Body));
  }
  auto obj = decodeObject(resp->Body);
  if (!obj.ok()) return obj.error();
  SignInEndpoints e;
  for (auto st : {readString(*obj, "device_authorization_endpoint", e.DeviceAuthorization),
                  readString(*obj, "token_endpoint", e.Token),
                  readString(*obj, "end_session_endpoint", e.EndSession),
                  readString(*obj, "revocation_endpoint", e.Revocation)}) {
    if (!st.ok()) return st.error();
  }
  // A missing or null member was left empty by the reads and is caught here; one of the wrong type
  // has already failed above.
  if (e.DeviceAuthorization.empty() || e.Token.empty() || e.EndSession.empty()) {
    return util::Error(
        "sign-in discovery did not publish the device-authorization, token and end-session "
        "endpoints");
  }
  return e;
}

util::Result<std::string> postIdentityJSON(util::Deadline deadline, net::HttpClient& http,
                                           const std::string& apiBaseURL, std::string_view path,
                                           const std::string& accessToken, bj::object body,
                                           std::string_view what) {
  net::Request req;
  req.Method = "POST";
  req.Url = identityURL(apiBaseURL, path);
  req.Headers = {{"Authorization", "Bearer " + accessToken},
                 {"Content-Type", "application/json"},
                 {"User-Agent", kUserAgent}};
  req.Body = json::write(bj::value(std::move(body)), {.Indent = false, .SortKeys = true});
  req.HasBody = true;
  auto resp = http.send(req, deadline);
  // A transport error is redacted as well, in case its text quotes the token.
  if (!resp.ok()) return util::redactError(resp.error(), accessToken);
  if (!isSuccess(resp->Status)) {
    return util::redactError(util::Error(std::string(what) + " failed: HTTP " +
                                         std::to_string(resp->Status) + detail(resp->Body)),
                             accessToken);
  }
  return std::move(resp->Body);
}

util::Result<net::Response> sendForm(util::Deadline deadline, net::HttpClient& http,
                                     const std::string& endpoint, const Form& form) {
  net::Request req;
  req.Method = "POST";
  req.Url = endpoint;
  req.Headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"User-Agent", kUserAgent}};
  req.Body = encodeForm(form);
  req.HasBody = true;
  return http.send(req, deadline);
}

// A body that cannot be decoded does not replace the failure: a 502 with an HTML page becomes code
// "http_502" with no description.
util::Error oauthFailure(int status, std::string_view body) {
  std::string code, description;
  if (auto obj = decodeObject(body); obj.ok()) {
    if (!readString(*obj, "error", code).ok()) code.clear();
    if (!readString(*obj, "error_description", description).ok()) description.clear();
  }
  if (code.empty()) code = "http_" + std::to_string(status);
  return oauthError(status, code, description);
}

// Three kinds of failure come out: the client's own error unchanged, a decoding error for a 2xx
// body that is not an object, and an OAuth error for any other status.
util::Result<bj::object> postForm(util::Deadline deadline, net::HttpClient& http,
                                  const std::string& endpoint, const Form& form) {
  auto resp = sendForm(deadline, http, endpoint, form);
  if (!resp.ok()) return resp.error();
  if (isSuccess(resp->Status)) return decodeObject(resp->Body);
  return oauthFailure(resp->Status, resp->Body);
}

}  // namespace vorn::auth::workforce
