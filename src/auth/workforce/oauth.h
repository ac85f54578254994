// Building blocks of every workforce step: realm discovery at the identity
// service, issuer validation, the issuer's sign-in endpoints, the OAuth form
// request and its error value, and the shortening of error bodies.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>

#include "net/http.h"
#include "text/instant.h"
#include "util/deadline.h"
#include "util/result.h"

namespace vorn::auth::workforce {

inline constexpr const char* kClientID = "vorn-cli";
inline constexpr const char* kUserAgent = "vorn-cli";
inline constexpr const char* kIdentityPrefix = "/identity/v1";

// Form values; encoded with the keys in sorted order.
using Form = std::map<std::string, std::string>;

// An OAuth failure: kind "oauth", status = HTTP status, code = the OAuth
// error code ("http_<status>" when the body named none).
util::Error oauthError(int statusCode, const std::string& code, const std::string& description);
// True when err (possibly wrapped) is an OAuth error with that code.
bool isOAuthCode(const util::Error& err, std::string_view code);

struct RealmDiscovery {
  std::string Realm;
  std::string Issuer;
  std::string LoginHint;
};

struct SignInEndpoints {
  std::string DeviceAuthorization;
  std::string Token;
  std::string EndSession;
  // "revocation_endpoint" (RFC 7009); optional, empty when not published.
  std::string Revocation;
};

// base without trailing "/" + "/identity/v1" + path.
std::string identityURL(const std::string& apiBaseURL, std::string_view path);

// Standard form encoding: keys sorted, "+" for space, %XX for the rest.
std::string encodeForm(const Form& form);

// ": " + the body trimmed, white-space runs folded to one blank, cut to at
// most 300 bytes at a character boundary with "…" appended; "" for a blank body.
std::string detail(std::string_view body);

// The sentence for a realm-discovery error code, or "" when the code is unknown.
std::string_view realmErrorSentence(std::string_view code);
util::Error realmResolutionFailure(int status, std::string_view body);

util::Result<RealmDiscovery> discoverWorkforceRealm(util::Deadline deadline, net::HttpClient& http,
                                                    const std::string& apiBaseURL,
                                                    const std::string& email,
                                                    const std::string& accountID,
                                                    const std::string& organizationID);

// `devDomain` is the development domain without any leading "*." (empty:
// the build setting).
util::Status validateIssuer(const std::string& issuer, const std::string& devDomain = "");

util::Result<SignInEndpoints> discoverSignInEndpoints(util::Deadline deadline,
                                                      net::HttpClient& http,
                                                      const std::string& issuer);

// POSTs the form-encoded body with the sign-in headers and returns the answer
// whatever its status.
util::Result<net::Response> sendForm(util::Deadline deadline, net::HttpClient& http,
                                     const std::string& endpoint, const Form& form);

// The oauthError of a non-2xx answer: the body's "error" and
// "error_description", or the code "http_<status>" when it names none.
util::Error oauthFailure(int status, std::string_view body);

// POSTs the form; a 2xx JSON object answer is returned, any other status an
// oauthError.
util::Result<boost::json::object> postForm(util::Deadline deadline, net::HttpClient& http,
                                           const std::string& endpoint, const Form& form);

// POSTs `body` as compact JSON to the identity path under apiBaseURL with the
// access token as bearer and returns the body of a 2xx answer. Any other
// status fails as "<what> failed: HTTP <status>" plus the answer's detail,
// with any echo of the token redacted.
util::Result<std::string> postIdentityJSON(util::Deadline deadline, net::HttpClient& http,
                                           const std::string& apiBaseURL, std::string_view path,
                                           const std::string& accessToken, boost::json::object body,
                                           std::string_view what);

// JSON decoding shared by the workforce records: the body as an object
// (null reads as an empty object) and typed member reads in which a missing
// or null member leaves the field untouched.
util::Result<boost::json::object> decodeObject(std::string_view body);
util::Status readString(const boost::json::object& o, std::string_view key, std::string& out);
util::Status readInt(const boost::json::object& o, std::string_view key, int64_t& out);
util::Status readInstant(const boost::json::object& o, std::string_view key, text::Instant& out);

}  // namespace vorn::auth::workforce
