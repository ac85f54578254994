// SHA-256 and HMAC-SHA256 (libsodium), without library start-up cost:
// OpenSSL's digests would first set up its providers, which costs more than a
// whole signed request, so only TLS connections pay for that.
#pragma once

#include <array>
#include <string_view>

namespace vorn::util {

using Digest = std::array<unsigned char, 32>;

Digest sha256(std::string_view data);
Digest hmacSha256(std::string_view key, std::string_view data);

}  // namespace vorn::util
