/*
 * Recomputes a request's HMAC-SHA256 signature from what was received and compares it with the one
 * in the Authorization header. verify() takes that header apart, checks scope, signed header list,
 * clock, body hash and nonce format, then builds the canonical text, derives the signing key and
 * compares. The first check that fails ends the call with an error saying what was sent and, in
 * many cases, what was wanted. The helpers hold no state between calls; the one thing that can
 * outlive a call is the caller's seenNonces set, which is changed only after the signature has
 * matched.
 */
#include "fake/verify.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace vorn::fake {
namespace {

// ---- hashing -----------------------------------------------------------------

std::string toHex(const unsigned char* p, size_t n) {
  std::string out;
  // Room for two digits and the terminating NUL that snprintf writes.
  char buf[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", p[i]);
    out += buf;
  }
  return out;
}

// Hex digest in lower case. verify() compares it byte for byte with the sent hash, so an
// upper-case hash from the client is refused.
std::string sha256(std::string_view data) {
  unsigned char md[32];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), md, &n, EVP_sha256(), nullptr);
  return toHex(md, n);
}

// Returns the 32 raw digest bytes, not hex, because each result serves as the key of the next call
// in the derivation chain.
std::string mac(std::string_view key, std::string_view data) {
  unsigned char md[32];
  unsigned int n = 0;
  unsigned char zero = 0;
  // An empty view may carry a null pointer, so an empty key is passed as a valid address with
  // length 0.
  HMAC(EVP_sha256(), key.empty() ? &zero : reinterpret_cast<const unsigned char*>(key.data()),
       static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), md, &n);
  return std::string(reinterpret_cast<char*>(md), n);
}

// ---- text --------------------------------------------------------------------

std::string lower(std::string_view s) {
  std::string o(s);
  // The cast to unsigned char is needed: tolower is undefined for negative values, which bytes
  // from 0x80 up give where char is signed.
  for (char& c : o) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return o;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the UTF-8 white-space character at s[i], or 0 when there is none.
// White space is Unicode's: the ASCII five plus VT, NEL, NBSP, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
size_t unicodeSpaceAt(std::string_view s, size_t i) {
  // Reading past the end gives 0, which matches no trailing byte, so a multi-byte character cut
  // off at the end of the text is not taken for white space.
  auto u = [&](size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
  unsigned char c = u(i);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c == 0xC2 && (u(i + 1) == 0x85 || u(i + 1) == 0xA0)) return 2;
  if (c == 0xE1 && u(i + 1) == 0x9A && u(i + 2) == 0x80) return 3;  // U+1680
  if (c == 0xE2 && u(i + 1) == 0x80) {
    unsigned char t = u(i + 2);
    if ((t >= 0x80 && t <= 0x8A) || t == 0xA8 || t == 0xA9 || t == 0xAF) return 3;
  }
  if (c == 0xE2 && u(i + 1) == 0x81 && u(i + 2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && u(i + 1) == 0x80 && u(i + 2) == 0x80) return 3;  // U+3000
  return 0;
}

std::string_view trimUnicode(std::string_view s) {
  while (!s.empty()) {
    size_t n = unicodeSpaceAt(s, 0);
    if (n == 0) break;
    s.remove_prefix(n);
  }
  bool again = true;
  while (again && !s.empty()) {
    again = false;
    // The end is searched by trying each possible character length. A match counts only if the
    // character fills exactly the last n bytes: for U+3000 (E3 80 80), n = 1 and n = 2 see only 80
    // bytes and fail, n = 3 matches.
    for (size_t n = 1; n <= 3 && n <= s.size(); ++n) {
      if (unicodeSpaceAt(s, s.size() - n) == n) {
        s.remove_suffix(n);
        again = true;
        break;
      }
    }
  }
  return s;
}

// Plain and nonce forms: every inner run of Unicode white space is one blank.
std::string normaliseUnicode(std::string_view v) {
  v = trimUnicode(v);
  std::string o;
  bool space = false;
  for (size_t i = 0; i < v.size();) {
    size_t n = unicodeSpaceAt(v, i);
    if (n) {
      if (!space) o += ' ';
      space = true;
      i += n;
    } else {
      o += v[i];
      space = false;
      ++i;
    }
  }
  return o;
}

// Identity form: only HT, LF, FF, CR and SP runs collapse.
std::string normaliseAscii(std::string_view v) {
  // The ends are still trimmed of Unicode white space; only the inner runs differ from
  // normaliseUnicode. Two NBSPs between words stay as they are here, but become one blank there.
  v = trimUnicode(v);
  std::string o;
  bool space = false;
  for (char c : v) {
    bool ws = c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
    if (ws) {
      if (!space) o += ' ';
    } else {
      o += c;
    }
    space = ws;
  }
  return o;
}

// Returns false at the first malformed escape and leaves the part decoded so far in out, so
// callers must not use out after a failure. A "+" becomes a blank only when plusIsSpace is set,
// which is done for query text but not for paths.
bool percentDecode(std::string_view s, bool plusIsSpace, std::string& out) {
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      if (i + 2 >= s.size()) return false;
      int a = hexDigit(s[i + 1]), b = hexDigit(s[i + 2]);
      if (a < 0 || b < 0) return false;
      out += static_cast<char>(a * 16 + b);
      i += 2;
    } else if (plusIsSpace && s[i] == '+') {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return true;
}

std::vector<std::string> splitOn(std::string_view s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Runs one step past the last character so that the final piece is closed too. Empty pieces are
  // kept: "a//b" gives "a", "", "b", and an empty text gives one empty piece.
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == sep) {
      parts.emplace_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Sorts the raw pieces by bytes without decoding them, so "b=%7e&a=1" becomes "a=1&b=%7e". Empty
// pieces stay and sort first: "a&&b" becomes "&a&b".
std::string plainQuery(std::string_view raw) {
  if (trimUnicode(raw).empty()) return "";
  std::vector<std::string> parts = splitOn(raw, '&');
  std::sort(parts.begin(), parts.end());
  std::string o;
  for (size_t i = 0; i < parts.size(); ++i) o += (i ? "&" : "") + parts[i];
  return o;
}

std::string escape3986(std::string_view s) {
  std::string o;
  char buf[4];
  // Iterating as unsigned char keeps isalnum defined and makes %02X print two digits, where a
  // negative char would be widened to more.
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      o += static_cast<char>(c);
    } else {
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      o += buf;
    }
  }
  return o;
}

// Decodes, sorts by key and then value, and encodes again, so different spellings of one query
// give the same text: "b=%7e&a" and "a=&b=~" both become "a=&b=~". Empty pieces are dropped, and a
// "+" comes out as "%20".
std::string identityQuery(std::string_view raw) {
  if (raw.empty()) return "";
  std::vector<std::pair<std::string, std::string>> kvs;
  for (const std::string& piece : splitOn(raw, '&')) {
    if (piece.empty()) continue;
    size_t eq = piece.find('=');
    std::string k, v;
    // A malformed escape empties that key or value instead of failing the request; clear()
    // discards what was decoded before the error.
    if (!percentDecode(piece.substr(0, eq), true, k)) k.clear();
    if (eq != std::string::npos && !percentDecode(piece.substr(eq + 1), true, v)) v.clear();
    kvs.emplace_back(k, v);
  }
  std::sort(kvs.begin(), kvs.end());
  std::string o;
  for (size_t i = 0; i < kvs.size(); ++i) {
    if (i) o += '&';
    o += escape3986(kvs[i].first) + "=" + escape3986(kvs[i].second);
  }
  return o;
}

// ---- time --------------------------------------------------------------------

int64_t daysSinceEpoch(int64_t y, int64_t m, int64_t d) {
  // Count days month by month from 1970; dates here are recent.
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  auto leap = [](int64_t yr) { return (yr % 4 == 0 && yr % 100 != 0) || yr % 400 == 0; };
  int64_t days = 0;
  for (int64_t yr = 1970; yr < y; ++yr) days += leap(yr) ? 366 : 365;
  // February's extra day counts only once the month is over. For 2024-03-01 the years give 19723
  // days, January and February 31 + 29, and the day itself 1 - 1, in total 19783. Needs m in 1 to
  // 12, as it indexes kDays.
  for (int64_t mo = 1; mo < m; ++mo) days += kDays[mo - 1] + (mo == 2 && leap(y) ? 1 : 0);
  return days + d - 1;
}

bool parseStamp(std::string_view s, int64_t& unix) {
  if (s.size() != 16 || s[8] != 'T' || s[15] != 'Z') return false;
  // All digit positions are checked first, so stoll below cannot throw or accept a sign or a
  // blank.
  for (size_t i : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14})
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  auto num = [&](size_t at, size_t n) { return std::stoll(std::string(s.substr(at, n))); };
  int64_t y = num(0, 4), mo = num(4, 2), d = num(6, 2), h = num(9, 2), mi = num(11, 2),
          se = num(13, 2);
  if (y < 1970 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 59)
    return false;
  unix = daysSinceEpoch(y, mo, d) * 86400 + h * 3600 + mi * 60 + se;
  return true;
}

// ---- request -----------------------------------------------------------------

// All values of a header, compared case-insensitively.
std::vector<std::string> valuesOf(const VerifyInput& in, std::string_view name) {
  // Repeated headers are all kept, in the order sent, so that verify() can tell an absent header
  // from one sent twice.
  std::vector<std::string> out;
  std::string want = lower(name);
  for (const auto& [k, v] : in.headers)
    if (lower(k) == want) out.push_back(v);
  return out;
}

util::Error fail(std::string what) {
  return util::Error("signature check: " + what);
}

}  // namespace

util::Result<Verified> verify(const VerifyInput& in, const SecretLookup& secretFor,
                              text::Instant now) {
  // Authorization: VORN-HMAC-SHA256 Credential=..., SignedHeaders=..., Signature=...
  auto auths = valuesOf(in, "Authorization");
  if (auths.empty()) return fail("no Authorization header");
  if (auths.size() > 1) return fail("Authorization header sent more than once");
  const std::string& auth = auths[0];
  const std::string p1 = "VORN-HMAC-SHA256 Credential=", p2 = ", SignedHeaders=",
                    p3 = ", Signature=";
  // Searching from the end splits at the last separators, so the same text inside the credential
  // would stay part of the credential.
  size_t a = auth.rfind(p2), b = auth.rfind(p3);
  if (auth.compare(0, p1.size(), p1) != 0 || a == std::string::npos || b == std::string::npos ||
      b < a)
    return fail("malformed Authorization header (want \"" + p1 + "...\" + \"" + p2 + "...\" + \"" +
                p3 + "...\")");
  std::string credential = auth.substr(p1.size(), a - p1.size());
  std::string signedList = auth.substr(a + p2.size(), b - a - p2.size());
  std::string signature = auth.substr(b + p3.size());

  // The scope is read from its end because the access key id may itself contain "/". For
  // "a/b/20240301/eu/svc/vorn4_request" the last four parts are fixed and the id is "a/b".
  std::vector<std::string> scope = splitOn(credential, '/');
  if (scope.size() < 5) return fail("credential scope has fewer than five parts");
  Verified out;
  out.service = scope[scope.size() - 2];
  out.region = scope[scope.size() - 3];
  out.date = scope[scope.size() - 4];
  // Removes the last four parts and the four slashes before them; what is left is the id with its
  // own slashes intact.
  out.accessKeyID = credential.substr(0, credential.size() - out.date.size() - out.region.size() -
                                             out.service.size() - scope.back().size() - 4);
  out.signedHeaders = signedList;
  if (scope.back() != "vorn4_request")
    return fail("credential scope ends in \"" + scope.back() + "\", want \"vorn4_request\"");
  if (!in.expectRegion.empty() && out.region != in.expectRegion)
    return fail("scope region \"" + out.region + "\", want \"" + in.expectRegion + "\"");
  if (!in.expectService.empty() && out.service != in.expectService)
    return fail("scope service \"" + out.service + "\", want \"" + in.expectService + "\"");

  // Each signature header at most once.
  for (const char* h :
       {"Host", "X-VORN-Date", "X-VORN-Content-SHA256", "X-VORN-Nonce", "X-VORN-Security-Token"}) {
    if (valuesOf(in, h).size() > 1) return fail(std::string(h) + " header sent more than once");
  }
  bool withNonce = in.variant != Variant::Plain;
  bool withToken = !valuesOf(in, "X-VORN-Security-Token").empty();
  if (!withNonce && !valuesOf(in, "X-VORN-Nonce").empty())
    return fail("X-VORN-Nonce sent in the plain form");

  // This order is used both for the SignedHeaders list and for the canonical header lines. The
  // names are alphabetical, and the optional ones sort last, so appending keeps the order.
  std::vector<std::string> names = {"host", "x-vorn-content-sha256", "x-vorn-date"};
  if (withNonce) names.push_back("x-vorn-nonce");
  if (withToken) names.push_back("x-vorn-security-token");
  std::string wantList;
  for (size_t i = 0; i < names.size(); ++i) wantList += (i ? ";" : "") + names[i];
  if (signedList != wantList)
    return fail("SignedHeaders \"" + signedList + "\", want \"" + wantList + "\"");

  // Guarantees at least one value for each signed name; together with the at-most-once check
  // above, this makes the [0] lookups below valid and unambiguous.
  for (const std::string& n : names) {
    if (valuesOf(in, n).empty()) return fail("signed header " + n + " was not sent");
  }
  std::string stamp = valuesOf(in, "X-VORN-Date")[0];
  int64_t at = 0;
  if (!parseStamp(stamp, at)) return fail("X-VORN-Date \"" + stamp + "\" is not YYYYMMDDTHHMMSSZ");
  // The signing key is derived from the scope date, so it must name the same day as the signed
  // time stamp.
  if (out.date != stamp.substr(0, 8))
    return fail("scope date \"" + out.date + "\" is not the date of X-VORN-Date \"" + stamp + "\"");
  int64_t skew = at - now.UnixSeconds;
  // Both directions count, and a skew of exactly maxSkewSeconds still passes.
  if (skew > in.maxSkewSeconds || -skew > in.maxSkewSeconds)
    return fail("X-VORN-Date \"" + stamp + "\" is " + std::to_string(skew) +
                " seconds away from the verifier's clock");

  std::string bodyHash = sha256(in.body);
  std::string sentHash = valuesOf(in, "X-VORN-Content-SHA256")[0];
  if (sentHash != bodyHash)
    return fail("X-VORN-Content-SHA256 \"" + sentHash + "\" but the body hashes to \"" + bodyHash +
                "\"");
  if (withNonce) {
    std::string n = valuesOf(in, "X-VORN-Nonce")[0];
    bool hex = n.size() == 32 && std::all_of(n.begin(), n.end(), [](char c) {
                 return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
               });
    if (!hex) return fail("X-VORN-Nonce \"" + n + "\" is not 32 lowercase hex digits");
  }

  // Path and query from the request target.
  std::string_view target = in.target;
  for (std::string_view scheme : {"http://", "https://"}) {
    if (target.substr(0, scheme.size()) == scheme) {
      target.remove_prefix(scheme.size());
      size_t slash = target.find_first_of("/?");
      target = slash == std::string_view::npos ? std::string_view() : target.substr(slash);
    }
  }
  size_t q = target.find('?');
  std::string_view rawPath = target.substr(0, q);
  std::string_view rawQuery =
      q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
  std::string path;
  // The path is signed in decoded form: "/a%20b" enters the canonical text as "/a b".
  if (!percentDecode(rawPath, false, path))
    return fail("request path \"" + std::string(rawPath) + "\" has a malformed escape");
  if (path.empty()) path.push_back('/');

  std::string canonical =
      in.method + "\n" + path + "\n" +
      (in.variant == Variant::Identity ? identityQuery(rawQuery) : plainQuery(rawQuery)) + "\n";
  std::string shown = canonical;  // the same text with the session token hidden
  for (const std::string& n : names) {
    std::string v = valuesOf(in, n)[0];
    v = in.variant == Variant::Identity ? normaliseAscii(v) : normaliseUnicode(v);
    canonical += n + ":" + v + "\n";
    shown += n + ":" + (n == "x-vorn-security-token" ? std::string("<redacted>") : v) + "\n";
  }
  // The blank line ends the header block. The sent hash can stand for the body here because it was
  // already found equal to the hash of the body.
  canonical += "\n" + wantList + "\n" + sentHash;
  shown += "\n" + wantList + "\n" + sentHash;

  std::optional<std::string> secret = secretFor(out.accessKeyID);
  if (!secret) return fail("unknown access key id \"" + out.accessKeyID + "\"");
  // Each step keys the next, so the final key holds for one date, region and service only.
  std::string key = mac("VORN4" + *secret, out.date);
  key = mac(key, out.region);
  key = mac(key, out.service);
  key = mac(key, "vorn4_request");
  std::string raw = mac(key, canonical);
  std::string expected = toHex(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
  // The lengths must be compared first, since CRYPTO_memcmp reads expected.size() bytes from both
  // sides. It takes the same time wherever the texts differ.
  if (signature.size() != expected.size() ||
      CRYPTO_memcmp(signature.data(), expected.data(), expected.size()) != 0)
    return fail("signature does not match the canonical request\n" + shown);
  // Recorded only after the signature matches, so a rejected request does not use up its nonce.
  // Without a set from the caller, replays are not checked.
  if (withNonce && in.seenNonces) {
    std::string n = valuesOf(in, "X-VORN-Nonce")[0];
    if (!in.seenNonces->insert(n).second) return fail("X-VORN-Nonce \"" + n + "\" replayed");
  }
  return out;
}

}  // namespace vorn::fake
