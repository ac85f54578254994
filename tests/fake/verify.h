// Verifier of VORN-HMAC-SHA256 signatures for the fake platform and the
// client tests. It rebuilds the canonical request from what was received,
// with its own canonicalisation, so that a fault in the client's signer
// cannot be hidden by a helper shared with it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/instant.h"
#include "util/result.h"

namespace vorn::fake {

enum class Variant {
  Plain,     // marketplace tier: no nonce
  Nonce,     // device-platform tier: X-Vorn-Nonce signed
  Identity,  // identity tier: nonce, RFC 3986 query, ASCII header normalisation
};

struct VerifyInput {
  std::string method;
  // Request target as received: origin form "/path?query" (an absolute
  // "http(s)://host/path?query" is accepted too).
  std::string target;
  // Headers as received, Host included, in order.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  Variant variant = Variant::Plain;
  std::string expectRegion;   // checked when non-empty
  std::string expectService;  // checked when non-empty
  int64_t maxSkewSeconds = 300;
  // When set, a nonce already in the set is refused as a replay; an accepted
  // request's nonce is added.
  std::set<std::string>* seenNonces = nullptr;
};

// What a verified signature was made with.
struct Verified {
  std::string accessKeyID;
  std::string date;
  std::string region;
  std::string service;
  std::string signedHeaders;
};

using SecretLookup = std::function<std::optional<std::string>(std::string_view accessKeyID)>;

// Checks the Authorization header, the date, payload-hash, nonce and
// security-token headers, and the signature. The error message says what did
// not match; it never contains the secret or the session token.
util::Result<Verified> verify(const VerifyInput& in, const SecretLookup& secretFor,
                              text::Instant now);

inline util::Status verifyRequest(const VerifyInput& in, const SecretLookup& secretFor,
                                  text::Instant now) {
  auto r = verify(in, secretFor, now);
  if (!r) return r.error();
  return {};
}

}  // namespace vorn::fake
