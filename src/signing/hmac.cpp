/*
 * Wraps the shared digest helpers for signing: hashes leave as hexadecimal text, and HMAC results
 * as raw bytes that deriveSigningKey chains into a key.
 */
#include "signing/hmac.h"

#include "text/encoding.h"
#include "util/digest.h"

namespace vorn::signing {

std::string sha256Hex(std::string_view data) {
  auto d = util::sha256(data);
  return text::hexLower(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

std::string hmacSum(std::string_view key, std::string_view data) {
  auto d = util::hmacSha256(key, data);
  return std::string(reinterpret_cast<const char*>(d.data()), d.size());
}

std::string deriveSigningKey(std::string_view secret, std::string_view date,
                             std::string_view region, std::string_view service) {
  std::string k = "VORN4";
  k += secret;
  // The intermediate keys must stay raw; feeding their hexadecimal form into the next step would
  // give a different signing key.
  std::string dateKey = hmacSum(k, date);
  std::string regionKey = hmacSum(dateKey, region);
  std::string serviceKey = hmacSum(regionKey, service);
  return hmacSum(serviceKey, "vorn4_request");
}

}  // namespace vorn::signing
