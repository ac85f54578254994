// The canonical forms that go into a VORN-HMAC-SHA256 canonical request, and
// the small header-map helpers the signers and clients share.
#pragma once

#include <string>
#include <string_view>

#include "net/http.h"
#include "text/encoding.h"
#include "text/instant.h"
#include "util/result.h"

namespace vorn::signing {

inline constexpr std::string_view kAlgorithm = "VORN-HMAC-SHA256";
inline constexpr std::string_view kDefaultRegion = "ap-northeast-1";
inline constexpr std::string_view kScopeTerminator = "vorn4_request";
inline constexpr std::string_view kEmptyPayloadHash =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// UTC date and time in the basic ISO 8601 form, e.g. 20260102T030405Z.
std::string formatTimestamp(const text::Instant& t);

// Query of the plain and nonce forms: empty for a blank query, otherwise the
// "&"-separated pieces sorted by bytes, neither decoded nor re-encoded (empty
// pieces stay and sort first).
std::string canonicalQuery(std::string_view rawQuery);

// Query of the identity form: non-empty pieces split at their first "=",
// decoded ("+" is a blank, %XX a byte, a malformed escape gives ""), sorted by
// key then value, and written back with rfc3986Escape as key=value.
std::string identityCanonicalQuery(std::string_view rawQuery);

// Copies ASCII letters, digits, "-", ".", "_" and "~"; every other byte
// becomes %XX with upper-case hex digits.
inline std::string rfc3986Escape(std::string_view s) {
  return text::percentEncode(s);
}

// Decodes a query component: "+" is a blank, %XX a byte. Fails on a "%" that
// is not followed by two hexadecimal digits.
bool queryUnescape(std::string_view s, std::string& out);

// Decodes the percent-escapes of a URL path ("+" stays as it is). Fails with
// `invalid URL escape "%.."` on a malformed escape.
util::Result<std::string> decodePath(std::string_view escapedPath);

// Plain and nonce forms: trims Unicode white space and collapses every inner
// run of Unicode white space to one blank.
std::string normalizeHeaderValue(std::string_view v);

// Identity form: trims Unicode white space, then collapses runs of tab, line
// feed, form feed, carriage return and blank to one blank (vertical tab and
// non-ASCII spaces inside the value stay).
std::string normalizeIdentityHeaderValue(std::string_view v);

// Canonical capitalisation of a header name: each hyphen-separated word starts
// upper-case and continues lower-case ("x-vorn-date" -> "X-Vorn-Date"). A name
// with a byte that is not an HTTP token character is returned unchanged.
std::string canonicalHeaderName(std::string_view name);

// First value of a header (name compared case-insensitively), or nullptr.
const std::string* findHeader(const net::Headers& h, std::string_view name);
// Sets a header under its canonical name, replacing every value present under
// that name in any letter case.
void setHeader(net::Headers& h, std::string_view name, std::string value);

}  // namespace vorn::signing
