/*
 * Turns timestamps, queries, paths and header values into the exact text that gets signed, and
 * finds or replaces request headers. Queries and header values each have two rules: one query rule
 * sorts the raw pieces, the other decodes, sorts and re-encodes them, and the header rules differ
 * in what counts as inner white space. Both query rules start from splitAmp. A change in a single
 * output byte changes the signature, so the two rules must stay separate.
 */
#include "signing/canonical.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "text/text.h"

namespace vorn::signing {
namespace {

bool isTokenChar(unsigned char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// The pieces are views into s, so s must outlive them. Empty pieces are kept: "a&&b" gives "a", ""
// and "b", and an empty s gives one empty piece.
std::vector<std::string_view> splitAmp(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t amp = s.find('&', start);
    if (amp == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, amp - start));
    start = amp + 1;
  }
}

}  // namespace

// Dropping the two hyphens and two colons turns the 20 characters of 2026-01-02T03:04:05Z into the
// 16 of 20260102T030405Z. The first eight are the date that the signer cuts out.
std::string formatTimestamp(const text::Instant& t) {
  std::string rfc = text::formatRFC3339Seconds(t);  // 2026-01-02T03:04:05Z
  std::string out;
  out.reserve(16);
  for (char c : rfc) {
    if (c != '-' && c != ':') out += c;
  }
  return out;
}

std::string canonicalQuery(std::string_view rawQuery) {
  if (text::isBlank(rawQuery)) return {};
  std::vector<std::string_view> parts = splitAmp(rawQuery);
  // Whole pieces are compared as bytes, so "b=2&&a=1" becomes "&a=1&b=2", with the empty piece in
  // front.
  std::sort(parts.begin(), parts.end());
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '&';
    out += parts[i];
  }
  return out;
}

// On failure out still holds what was decoded before the bad escape, so a caller must not use it
// as a result.
bool queryUnescape(std::string_view s, std::string& out) {
  out.clear();
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      // A digit past the end counts as -1, so a trailing "%4" fails without reading beyond s.
      int hi = i + 1 < s.size() ? text::hexValue(s[i + 1]) : -1;
      int lo = i + 2 < s.size() ? text::hexValue(s[i + 2]) : -1;
      if (hi < 0 || lo < 0) return false;
      out += static_cast<char>(hi << 4 | lo);
      i += 2;
    } else {
      out += c;
    }
  }
  return true;
}

std::string identityCanonicalQuery(std::string_view rawQuery) {
  if (rawQuery.empty()) return {};
  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::string_view piece : splitAmp(rawQuery)) {
    if (piece.empty()) continue;
    size_t eq = piece.find('=');
    // Without "=", eq is npos and the key is the whole piece; the value is then empty, and "a" is
    // written back as "a=".
    std::string_view k = piece.substr(0, eq);
    std::string_view v = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    std::string dk, dv;
    // Clearing discards the partly decoded text; the key and the value are treated separately, so
    // a bad value keeps its key.
    if (!queryUnescape(k, dk)) dk.clear();
    if (!queryUnescape(v, dv)) dv.clear();
    pairs.emplace_back(std::move(dk), std::move(dv));
  }
  // Sorting works on decoded text, so the way the sender escaped a character cannot affect the
  // order. For example, "b=1&a=x+y" ends up as "a=x%20y&b=1".
  std::sort(pairs.begin(), pairs.end());
  std::string out;
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (i) out += '&';
    out += rfc3986Escape(pairs[i].first);
    out += '=';
    out += rfc3986Escape(pairs[i].second);
  }
  return out;
}

util::Result<std::string> decodePath(std::string_view p) {
  std::string out;
  out.reserve(p.size());
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] != '%') {
      out += p[i];
      continue;
    }
    int hi = i + 1 < p.size() ? text::hexValue(p[i + 1]) : -1;
    int lo = i + 2 < p.size() ? text::hexValue(p[i + 2]) : -1;
    if (hi < 0 || lo < 0) {
      // The message quotes at most three characters, fewer when the path ends inside the escape.
      return util::Error("invalid URL escape " +
                         text::quote(p.substr(i, std::min<size_t>(3, p.size() - i))));
    }
    out += static_cast<char>(hi << 4 | lo);
    i += 2;
  }
  return out;
}

std::string normalizeHeaderValue(std::string_view v) {
  std::string_view t = text::trimSpace(v);
  std::string out;
  out.reserve(t.size());
  bool inSpace = false;
  // The step is the byte length of the decoded character, so a multi-byte space is replaced as a
  // whole; a negative decode result is copied through as it stands.
  for (size_t i = 0; i < t.size();) {
    size_t len = 1;
    int32_t r = text::decodeRune(t, i, len);
    if (r >= 0 && text::isSpace(r)) {
      if (!inSpace) out += ' ';
      inSpace = true;
    } else {
      out.append(t.substr(i, len));
      inSpace = false;
    }
    i += len;
  }
  return out;
}

std::string normalizeIdentityHeaderValue(std::string_view v) {
  std::string_view t = text::trimSpace(v);
  std::string out;
  out.reserve(t.size());
  bool inSpace = false;
  // Going byte by byte is enough here, since the bytes of a multi-byte UTF-8 character never equal
  // an ASCII blank.
  for (char c : t) {
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ') {
      if (!inSpace) out += ' ';
      inSpace = true;
    } else {
      out += c;
      inSpace = false;
    }
  }
  return out;
}

std::string canonicalHeaderName(std::string_view name) {
  for (unsigned char c : name) {
    if (!isTokenChar(c)) return std::string(name);
  }
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    else if (!upper && c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    // Only a hyphen starts a new word, so "X-VORN-Content-SHA256" becomes "X-Vorn-Content-Sha256".
    upper = c == '-';
  }
  return out;
}

// The pointer refers into h, so use or copy the value before changing the headers.
const std::string* findHeader(const net::Headers& h, std::string_view name) {
  std::string want = text::toLower(name);
  for (const auto& [k, v] : h) {
    if (text::toLower(k) == want) return &v;
  }
  return nullptr;
}

void setHeader(net::Headers& h, std::string_view name, std::string value) {
  std::string want = text::toLower(name);
  // Removing all spellings first leaves exactly one entry, which goes to the end of the list
  // whatever its earlier position.
  std::erase_if(h, [&](const auto& kv) { return text::toLower(kv.first) == want; });
  h.emplace_back(canonicalHeaderName(name), std::move(value));
}

}  // namespace vorn::signing
