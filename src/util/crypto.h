// SHA-256 and HMAC-SHA256 (libsodium) and the kernel's random source, all
// without library start-up cost: OpenSSL's digests would first set up its
// providers, which costs more than a whole signed request, so only TLS
// connections pay for that.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/result.h"

namespace vorn::util {

using Digest = std::array<unsigned char, 32>;

Digest sha256(std::string_view data);
Digest hmacSha256(std::string_view key, std::string_view data);

// Fills buf from getrandom(2) (the kernel's CSPRNG); the error names the cause.
Status secureRandom(unsigned char* buf, size_t n);

}  // namespace vorn::util
