#include "util/digest.h"

#include <sodium/crypto_auth_hmacsha256.h>
#include <sodium/crypto_hash_sha256.h>

#include <cstring>

namespace vorn::util {

// libsodium's SHA-256 and HMAC need no library initialisation (sodium_init
// only selects implementations of other primitives), so a signed request pays
// for the hashing alone.
Digest sha256(std::string_view data) {
  Digest d;
  crypto_hash_sha256(d.data(), reinterpret_cast<const unsigned char*>(data.data()), data.size());
  return d;
}

Digest hmacSha256(std::string_view key, std::string_view data) {
  crypto_auth_hmacsha256_state st;
  crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(key.data()), key.size());
  crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(data.data()),
                                data.size());
  Digest d;
  crypto_auth_hmacsha256_final(&st, d.data());
  explicit_bzero(&st, sizeof st);  // the state holds the padded key
  return d;
}

}  // namespace vorn::util
