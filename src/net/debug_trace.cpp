/*
 * Traces HTTP exchanges as text and decides which parts of a request or answer may be shown.
 * TracingClient::send collects the request lines, calls the inner client, adds the answer or the
 * error, and then writes the whole block to the trace stream. Header values, URLs and bodies pass
 * through redactHeader, redactURL and redactBody on the way; the last two rely on isSecretField to
 * judge names. Form and JSON text is scanned by position rather than rebuilt, so what surrounds a
 * replaced value keeps its spelling.
 */
#include "net/debug_trace.h"

#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <vector>

#include "json/json.h"
#include "text/encoding.h"
#include "text/text.h"

namespace vorn::net {

namespace {

constexpr std::string_view kPrefix = "vorn debug: ";

// Matches anywhere in the text, so "token" is found in "accesstoken". The parts must be lower
// case, as the text already is.
bool containsAny(const std::string& lower, std::initializer_list<std::string_view> parts) {
  for (std::string_view p : parts) {
    if (lower.find(p) != std::string::npos) return true;
  }
  return false;
}

// "k=v&k2=v2" with the values of secret keys redacted; the rest unchanged.
std::string redactForm(std::string_view form) {
  std::string out;
  size_t start = 0;
  while (start <= form.size()) {
    size_t end = form.find('&', start);
    if (end == std::string_view::npos) end = form.size();
    std::string_view pair = form.substr(start, end - start);
    size_t eq = pair.find('=');
    std::string_view key = eq == std::string_view::npos ? pair : pair.substr(0, eq);
    // The key is decoded for this test alone: "%74oken=x" counts as "token", yet the key is
    // written as it was spelled. A pair without "=" has no value to hide and is copied whole.
    if (eq != std::string_view::npos && isSecretField(text::percentDecodeLenient(key, true))) {
      out.append(key);
      out += '=';
      out.append(util::kRedacted);
    } else {
      out.append(pair);
    }
    if (end == form.size()) break;
    // Separators are put back one for one, so empty pairs as in "a=1&&b=2" survive.
    out += '&';
    start = end + 1;
  }
  return out;
}

size_t skipSpace(std::string_view s, size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  return i;
}

// End of the string literal that opens at s[i].
size_t stringEnd(std::string_view s, size_t i) {
  for (++i; i < s.size() && s[i] != '"'; ++i) {
    // Steps over the escaped character, so that an escaped quote does not end the literal.
    if (s[i] == '\\') ++i;
  }
  // A literal that is cut off, or ends in a backslash, leaves i at or beyond the end; the clamp
  // keeps the result usable as a position.
  return std::min(i + 1, s.size());
}

// End of the value that starts at s[i]: a string, a container with all it
// holds, or a literal.
size_t valueEnd(std::string_view s, size_t i) {
  if (i >= s.size()) return i;
  if (s[i] == '"') return stringEnd(s, i);
  if (s[i] != '{' && s[i] != '[') {
    // These characters cover numbers, true, false and null, so the scan stops at the comma,
    // bracket or space that follows.
    while (i < s.size() &&
           std::string_view("+-.0123456789Eaeflnrstu").find(s[i]) != std::string_view::npos)
      ++i;
    return i;
  }
  size_t depth = 0;
  while (i < s.size()) {
    char c = s[i];
    // Strings are skipped whole because brackets inside them do not nest: in {"a":"}"} the value
    // ends at the last brace.
    if (c == '"') {
      i = stringEnd(s, i);
      continue;
    }
    if (c == '{' || c == '[') ++depth;
    // One counter serves both bracket kinds, which relies on the text being balanced. s[i] was an
    // opening bracket on entry, so depth is at least 1 before the first decrement.
    if ((c == '}' || c == ']') && --depth == 0) return i + 1;
    ++i;
  }
  return i;
}

// The name an object key stands for: its escapes decoded.
std::string keyName(std::string_view literal) {
  std::string_view inner = literal.substr(1, literal.size() >= 2 ? literal.size() - 2 : 0);
  // Without a backslash there is nothing to decode, and the parser is not needed.
  if (inner.find('\\') == std::string_view::npos) return std::string(inner);
  boost::json::parse_options opts;
  opts.allow_invalid_utf8 = true;
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(literal, ec, {}, opts);
  return !ec && v.is_string() ? std::string(v.get_string()) : std::string(inner);
}

// Valid JSON text with the value of every secret member replaced by the
// string kRedacted; all other bytes are copied as they are.
std::string redactJSON(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::vector<char> open;  // '{' or '[' of each enclosing container
  bool keyNext = false;    // the next string is an object member's name
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '"') {
      size_t end = stringEnd(s, i);
      std::string_view literal = s.substr(i, end - i);
      out.append(literal);
      i = end;
      // Strings that are values or array elements end here; the copy above is all they need.
      if (!keyNext) continue;
      keyNext = false;
      if (!isSecretField(keyName(literal))) continue;
      size_t colon = skipSpace(s, i);
      size_t value = skipSpace(s, colon + 1);
      // Copies the colon and the white space around it as they stood.
      out.append(s.substr(i, value - i));
      out += '"';
      out.append(util::kRedacted);
      out += '"';
      // Jumps over the old value whole, so its brackets never reach the open stack. In
      // {"token":{"a":1},"b":2} the scan resumes at the comma, and "b" is then read as a name of
      // the outer object.
      i = valueEnd(s, value);
      continue;
    }
    if (c == '{' || c == '[') {
      open.push_back(c);
      keyNext = c == '{';
    } else if (c == '}' || c == ']') {
      if (!open.empty()) open.pop_back();
      keyNext = false;
    } else if (c == ',') {
      // A comma introduces a name inside an object but another element inside an array, so the
      // innermost open container decides.
      keyNext = !open.empty() && open.back() == '{';
    }
    out += c;
    ++i;
  }
  return out;
}

// Returns the first match in list order, ignoring case, or an empty string when the header is
// absent.
std::string headerValue(const Headers& headers, std::string_view name) {
  std::string want = text::toLower(name);
  for (const auto& [k, v] : headers) {
    if (text::toLower(k) == want) return v;
  }
  return {};
}

void writeHeaders(std::ostream& w, std::string_view dir, const Headers& headers) {
  for (const auto& [k, v] : headers) {
    w << kPrefix << dir << ' ' << text::escapeControls(k) << ": " << redactHeader(k, v) << '\n';
  }
}

void writeBody(std::ostream& w, std::string_view dir, std::string_view contentType,
               std::string_view body) {
  if (body.empty()) return;
  // The count is the body's size as sent, which can differ from the length of the redacted text
  // below it.
  w << kPrefix << dir << " body (" << body.size() << " bytes):\n";
  std::string shown = redactBody(contentType, body);
  size_t start = 0;
  while (start < shown.size()) {
    size_t end = shown.find('\n', start);
    if (end == std::string::npos) end = shown.size();
    w << kPrefix << dir << "   " << std::string_view(shown).substr(start, end - start) << '\n';
    // Steps past the line break. A break at the very end therefore adds no empty last line, while
    // empty lines in between still get their prefix.
    start = end + 1;
  }
}

}  // namespace

bool isSecretHeader(std::string_view name) {
  static constexpr std::string_view kShown[] = {
      "accept",
      "accept-encoding",
      "accept-language",
      "age",
      "cache-control",
      "connection",
      "content-encoding",
      "content-language",
      "content-length",
      "content-location",
      "content-type",
      "date",
      "etag",
      "expires",
      "host",
      "idempotency-key",
      "if-match",
      "if-modified-since",
      "if-none-match",
      "if-unmodified-since",
      "keep-alive",
      "last-modified",
      "location",
      "pragma",
      "retry-after",
      "server",
      "transfer-encoding",
      "user-agent",
      "vary",
      "x-account-id",
      "x-correlation-id",
      "x-expected-version",
      "x-request-id",
      "x-vorn-content-sha256",
      "x-vorn-date",
      "x-vorn-nonce",
  };
  std::string lower = text::toLower(name);
  // The whole lowered name must equal an entry, so entries have to be lower case. Adding one makes
  // that header's value visible in traces and dry runs.
  return std::find(std::begin(kShown), std::end(kShown), lower) == std::end(kShown);
}

std::string redactHeader(std::string_view name, std::string_view value) {
  if (isSecretHeader(name)) return std::string(util::kRedacted);
  std::string lower = text::toLower(name);
  // These two values are URLs and may carry user information or secret query parameters, so being
  // on the shown list is not enough.
  if (lower == "location" || lower == "content-location") return redactURL(value);
  return text::escapeControls(value);
}

bool isSecretField(std::string_view name) {
  // One spelling for api_key, apiKey, X-Api-Key and API-KEY.
  std::string key;
  key.reserve(name.size());
  for (char c : text::toLower(name)) {
    if (c != '-' && c != '_') key += c;
  }
  // Descriptions of a secret are not secrets: token_type, subject_token_type,
  // refresh_expires_in, device_authorization_endpoint.
  if (key.ends_with("type") || key.ends_with("endpoint") ||
      key.find("expires") != std::string::npos)
    return false;
  // The exemption above has to come first: "tokentype" contains "token" but is shown. "code" and
  // "devicecode" must match whole, so "status_code" is not taken for a secret.
  return containsAny(key, {"token", "secret", "password", "passwd", "passphrase", "refresh",
                           "assertion", "privatekey", "apikey", "authorization", "credential",
                           "session", "cookie", "verifier"}) ||
         key == "code" || key == "devicecode";
}

std::string redactURL(std::string_view url) {
  std::string out;
  // The authority follows "scheme://", or starts the text when there is no
  // scheme; user information is everything in it up to the last "@".
  size_t authority = url.find("://");
  authority = authority == std::string_view::npos ? 0 : authority + 3;
  // Bounds the search for "@" to the authority, since one in the path or query does not mark user
  // information.
  size_t authorityEnd = url.find_first_of("/?#", authority);
  if (authorityEnd == std::string_view::npos) authorityEnd = url.size();
  size_t at = url.substr(authority, authorityEnd - authority).rfind('@');
  if (at != std::string_view::npos) {
    out.append(url.substr(0, authority));
    out.append(util::kRedacted);
    url = url.substr(authority + at);
  }
  size_t q = url.find('?');
  if (q == std::string_view::npos) {
    out.append(url);
    return text::escapeControls(out);
  }
  size_t hash = url.find('#', q);
  if (hash == std::string_view::npos) hash = url.size();
  out.append(url.substr(0, q + 1));
  // The fragment is split off first, or redactForm would take it as part of the last parameter's
  // value.
  out += redactForm(url.substr(q + 1, hash - q - 1));
  out.append(url.substr(hash));
  return text::escapeControls(out);
}

std::string redactBody(std::string_view contentType, std::string_view body) {
  std::string type = text::toLower(contentType);
  std::string shown;
  if (type.find("application/x-www-form-urlencoded") != std::string::npos) {
    shown = redactForm(body);
  } else {
    size_t first = skipSpace(body, 0);
    bool looksJSON = first < body.size() && (body[first] == '{' || body[first] == '[');
    // Tried whatever the content type says, so JSON labelled as plain text is redacted too.
    // redactJSON does not validate and needs this test before it. Nesting beyond 512 levels fails
    // it, and such a body is then withheld below.
    if (json::valid(body, {.MaxDepth = 512, .AllowInvalidUTF8 = true})) {
      shown = redactJSON(body);
    } else if (type.find("json") != std::string::npos || looksJSON) {
      return "[body withheld: not valid JSON]";
    } else {
      shown = std::string(body);
    }
  }
  // The cut comes after redaction because JSON cut short would no longer parse. total is the
  // redacted length: 5000 bytes are shown as the first 2048 and a note naming both numbers.
  if (shown.size() > kTraceBodyLimit) {
    size_t total = shown.size();
    shown.resize(kTraceBodyLimit);
    shown += "\n[... cut at " + std::to_string(kTraceBodyLimit) + " of " + std::to_string(total) +
             " bytes]";
  }
  return text::escapeControls(shown);
}

// Null, as for an unset variable, means off, and so do values such as "true" or "10".
bool debugTraceEnabled(const char* value) {
  return value != nullptr && std::string_view(value) == "1";
}

util::Result<Response> TracingClient::send(const Request& req, util::Deadline deadline) {
  // The whole block is built first and written at once, so a trace is never
  // interleaved within one exchange.
  std::ostringstream w;
  w << kPrefix << "> " << text::escapeControls(req.Method) << ' ' << redactURL(req.Url) << '\n';
  writeHeaders(w, ">", req.Headers);
  writeBody(w, ">", headerValue(req.Headers, "Content-Type"), req.Body);
  // A steady clock keeps the elapsed time right when the system time is changed during the call.
  auto start = std::chrono::steady_clock::now();
  util::Result<Response> res = inner_.send(req, deadline);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  start)
                .count();
  // An answer with an error status such as 500 is still a result and takes the other branch; this
  // one is for exchanges that gave no response.
  if (!res) {
    w << kPrefix << "< transport error after " << ms
      << " ms: " << text::escapeControls(res.error().Message) << '\n';
  } else {
    w << kPrefix << "< HTTP " << res->Status << " (" << ms << " ms)\n";
    writeHeaders(w, "<", res->Headers);
    writeBody(w, "<", res->header("Content-Type"), res->Body);
  }
  trace_ << w.str() << std::flush;
  // The caller gets the inner client's result unchanged, with nothing redacted in it.
  return res;
}

}  // namespace vorn::net
