/*
 * Computes SHA-256 digests, HMAC-SHA256 values and the derived signing key through OpenSSL's
 * one-shot calls. Digests come back as hexadecimal text, while HMAC results stay raw because each
 * one serves as the key of the next step in deriveSigningKey. A failing library call aborts the
 * process, so callers get no error to handle.
 */
#include "signing/crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <cstdlib>

namespace vorn::signing {

std::string hexLower(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    // The high four bits go first, so byte 0xAF is written as "af".
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

std::string sha256Hex(std::string_view data) {
  // The buffer fits OpenSSL's largest digest; len receives the size really written, 32 for
  // SHA-256.
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr) != 1) {
    // SHA-256 is built into libcrypto; failing here means the library is broken.
    std::fputs("client: SHA-256 unavailable in libcrypto\n", stderr);
    std::abort();
  }
  return hexLower(std::string_view(reinterpret_cast<const char*>(md), len));
}

std::string hmacSum(std::string_view key, std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // An empty key is legal; OpenSSL wants a non-null pointer for it.
  static const unsigned char kEmpty = 0;
  const void* k = key.empty() ? static_cast<const void*>(&kEmpty) : key.data();
  if (HMAC(EVP_sha256(), k, static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(data.data()), data.size(), md, &len) == nullptr) {
    std::fputs("client: HMAC-SHA256 unavailable in libcrypto\n", stderr);
    std::abort();
  }
  // The length is passed explicitly because the raw result may contain zero bytes.
  return std::string(reinterpret_cast<const char*>(md), len);
}

std::string deriveSigningKey(std::string_view secret, std::string_view date,
                             std::string_view region, std::string_view service) {
  std::string k = "VORN4";
  k += secret;
  // Each result keys the next HMAC, so the order date, region, service is part of the key, and
  // changing any one of them gives another key.
  std::string dateKey = hmacSum(k, date);
  std::string regionKey = hmacSum(dateKey, region);
  std::string serviceKey = hmacSum(regionKey, service);
  return hmacSum(serviceKey, "vorn4_request");
}

}  // namespace vorn::signing
