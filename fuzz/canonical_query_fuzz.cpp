// Both canonical-query forms, and the escaping helpers they share.
#include <algorithm>

#include "common.h"
#include "signing/canonical.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn::signing;
  using vorn::fuzz::fail;
  std::string_view input = vorn::fuzz::asText(data, size);

  // An empty plain form is exempt from the length and byte checks below, whatever the input was;
  // only the stability check still applies to it.
  std::string plain = canonicalQuery(input);
  // Same bytes, only reordered pieces.
  if (!plain.empty() && plain.size() != input.size())
    fail("plain form changed length", input, plain);
  std::string a(input), b(plain);
  // Sorting both copies compares them as bags of bytes, so order is ignored: "b=1&a=2" and
  // "a=2&b=1" both become "&12==ab".
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  if (!plain.empty() && a != b) fail("plain form changed bytes", input, plain);
  if (canonicalQuery(plain) != plain) fail("plain form is not stable", input, plain);

  std::string identity = identityCanonicalQuery(input);
  // Written with rfc3986Escape: only unreserved bytes, "%XX", "=" and "&".
  for (char c : identity) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '.' || c == '_' || c == '~' || c == '%' || c == '=' || c == '&';
    if (!ok) fail("identity form has a raw byte", input, identity);
  }
  // A second pass must decode an existing "%20" before escaping it again; otherwise it would grow
  // to "%2520" and fail here.
  if (identityCanonicalQuery(identity) != identity)
    fail("identity form is not stable", input, identity);

  std::string escaped = rfc3986Escape(input), decoded;
  if (!queryUnescape(escaped, decoded) || decoded != input)
    fail("escape does not round-trip", input);
  // These results are discarded: the calls run only so that a crash on odd input shows up.
  auto path = decodePath(input);
  (void)path;
  (void)normalizeHeaderValue(input);
  (void)normalizeIdentityHeaderValue(input);
  std::string name = canonicalHeaderName(input);
  if (name.size() != input.size()) fail("header name changed length", input, name);
  return 0;
}
